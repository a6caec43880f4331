#include "library/ClassTable.h"

#include "overview_control/Tavolin_View.h"

namespace library {

using namespace xtavolin;

std::span<const ClassEntry> Classes() {
  static const ClassEntry classes[] = {
      Class<overview_control::Tavolin_View>("_Tavolin_View", kCLSID_Tavolin_View,
                                            kIID__Tavolin_View, kIID___Tavolin_View),
  };
  return classes;
}

const TypeLibrary& Types() {
  static const TypeLibrary types = [] {
    TypeLibrary t{"XTavolin", kLIBID_XTavolin, {}};
    for (const ClassEntry& c : Classes())
      t.classes.push_back({c.name, t.name + "." + c.name, *c.clsid, c.interfaceName,
                           *c.interfaceId, *c.eventsId, c.operations()});
    return t;
  }();
  return types;
}

}  // namespace library
