#include "library/Library.h"
#include "outside/Text.h"

namespace xtavolin {

const outside::OperationInfo* ClassInfo::Find(std::string_view op) const {
  for (const auto& o : operations)
    if (outside::EqualsNoCase(o.name, op)) return &o;
  return nullptr;
}

const outside::OperationInfo* ClassInfo::FindId(vb::Long dispid) const {
  for (const auto& o : operations)
    if (o.dispid == dispid) return &o;
  return nullptr;
}

const ClassInfo* TypeLibrary::FindProgId(std::string_view progIdOrName) const {
  for (const auto& c : classes)
    if (outside::EqualsNoCase(c.progId, progIdOrName) || outside::EqualsNoCase(c.name, progIdOrName))
      return &c;
  return nullptr;
}

const ClassInfo* TypeLibrary::FindClass(const Guid& clsid) const {
  for (const auto& c : classes)
    if (c.clsid == clsid) return &c;
  return nullptr;
}

}  // namespace xtavolin
