// The type library XTavolin: the dispatch interfaces of its classes with their members,
// dispatch ids, parameter types and by-reference flags, as a host reads them to call a member
// by name or by id. The classes implement exactly these (tests compare them).

#include "base/Text.h"
#include "library/ClassTable.h"

namespace library {

namespace {

using K = outside::OperationInfo::Kind;
using T = vb::VarType;

// The true marks the parameter as by reference, the only difference from ByVal, so swapping the
// two helpers changes the signature a host reads.
outside::ParamInfo ByRef(const char* name, T type) {
  return {name, type, true};
}
outside::ParamInfo ByVal(const char* name, T type) {
  return {name, type, false};
}

// The table behind DeclarationOf. Dispatch ids are unique only within one class: 0x60030001 is
// Rahmen in both classes, so an id means nothing without its class.
const std::vector<InterfaceDecl>& Declarations() {
  using namespace xtavolin;
  // Built on the first call and kept until the program ends, which is what lets DeclarationOf hand
  // out pointers into it. Parameters stand in call order; the property put Start has its arguments
  // first and the assigned value, RHS, last.
  static const std::vector<InterfaceDecl> decls = {
      {"Tavolin",
       "_Tavolin",
       &kIID__Tavolin,
       &kIID___Tavolin,
       {
           {"FußzeileFreigabe", 0x60030000, K::Method, {ByRef("Freigabe", T::Boolean)}},
           {"Rahmen",
            0x60030001,
            K::Method,
            {ByRef("x1", T::Variant), ByRef("y1", T::Variant), ByRef("x2", T::Variant),
             ByRef("y2", T::Integer)}},
           {"IniSchreiben", 0x60030002, K::Method, {}},
           {"EingabeDarstellen", 0x60030003, K::Method, {ByRef("MitGruen", T::Boolean)}},
           {"WerteLesen", 0x60030004, K::Method, {}},
           {"WerteSchreiben", 0x60030005, K::Method, {}},
           {"WertGedrueckt", 0x60030012, K::Method, {ByVal("index", T::Integer)}},
       }},
      {"Tavolin_View",
       "_Tavolin_View",
       &kIID__Tavolin_View,
       &kIID___Tavolin_View,
       {
           {"Start",
            0x68030000,
            K::PropertyPut,
            {ByRef("MaschinenAnzahl", T::Integer), ByRef("Ma1", T::Integer),
             ByRef("Ma2", T::Integer), ByRef("Ma3", T::Integer), ByRef("Ma4", T::Integer),
             ByRef("Ma5", T::Integer), ByVal("RHS", T::Boolean)}},
           {"Rahmen",
            0x60030001,
            K::Method,
            {ByRef("x1", T::Variant), ByRef("y1", T::Variant), ByRef("x2", T::Variant),
             ByRef("y2", T::Integer)}},
       }},
  };
  return decls;
}

}  // namespace

// Letter case does not matter: "tavolin_view" finds Tavolin_View. The interface name with its
// leading underscore is not matched, and an unknown name gives null.
const InterfaceDecl* DeclarationOf(std::string_view className) {
  for (const InterfaceDecl& d : Declarations())
    if (outside::EqualsNoCase(d.className, className)) return &d;
  return nullptr;
}

}  // namespace library

namespace xtavolin {

// The result points into operations, so it is valid only as long as that list is unchanged; null
// when no name matches.
const outside::OperationInfo* ClassInfo::Find(std::string_view op) const {
  for (const auto& o : operations)
    if (outside::EqualsNoCase(o.name, op)) return &o;
  return nullptr;
}

// Searches this class alone, since another class may use the same id for a different member.
const outside::OperationInfo* ClassInfo::FindId(vb::Long dispid) const {
  for (const auto& o : operations)
    if (o.dispid == dispid) return &o;
  return nullptr;
}

// Either the ProgID or the bare class name will do, in any letter case; the first class that
// matches on one of them wins.
const ClassInfo* TypeLibrary::FindProgId(std::string_view progIdOrName) const {
  for (const auto& c : classes)
    if (outside::EqualsNoCase(c.progId, progIdOrName) ||
        outside::EqualsNoCase(c.name, progIdOrName))
      return &c;
  return nullptr;
}

// Null when the library has no class of that id.
const ClassInfo* TypeLibrary::FindClass(const Guid& clsid) const {
  for (const auto& c : classes)
    if (c.clsid == clsid) return &c;
  return nullptr;
}

}  // namespace xtavolin
