/*
 * Ties each class name and id to a function that makes an instance, in one static table that both
 * the lookup by id and the type library walk.
 */
#include "library/ClassTable.h"

#include "base/Text.h"
#include "overview_control/Tavolin_View.h"
#include "presets_control/Tavolin.h"

namespace library {

using namespace xtavolin;

namespace {

std::unique_ptr<outside::Control> MakeView(std::string name) {
  return std::make_unique<overview_control::Tavolin_View>(std::move(name));
}

std::unique_ptr<outside::Control> MakePresets(std::string name) {
  auto control = std::make_unique<presets::Tavolin>();
  // With an empty name the control keeps the one its constructor left.
  if (!name.empty()) control->SetName(std::move(name));
  return control;
}

}  // namespace

std::span<const ClassEntry> Classes() {
  static const ClassEntry classes[] = {
      {"Tavolin", &kCLSID_Tavolin, &MakePresets},
      {"Tavolin_View", &kCLSID_Tavolin_View, &MakeView},
  };
  return classes;
}

const ClassEntry* FindClass(const Guid& clsid) {
  // Compares id values, not addresses, so a caller's own copy matches.
  for (const ClassEntry& c : Classes())
    if (*c.clsid == clsid) return &c;
  return nullptr;
}

const TypeLibrary& Types() {
  static const TypeLibrary types = [] {
    TypeLibrary t{"XTavolin", kLIBID_XTavolin, {}};
    for (const ClassEntry& c : Classes()) {
      const InterfaceDecl* d = DeclarationOf(c.name);
      if (!d) continue;  // a class without a declared interface is not offered
      // Values follow the field order of ClassInfo; swapping the interface and events ids would
      // still compile. The program id becomes, for example, "XTavolin.Tavolin_View".
      t.classes.push_back({c.name, t.name + "." + c.name, *c.clsid, d->interfaceName,
                           *d->interfaceId, *d->eventsId, d->operations});
    }
    return t;
  }();
  return types;
}

}  // namespace library
