#pragma once
// The classes of the library: one row per class with its ids, how to make an instance and its
// dispatch interface. Adding a class is one row in ClassTable.cpp.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "library/Library.h"
#include "outside/Control.h"

namespace library {

struct ClassEntry {
  const char* name;  // class name; the program id is "XTavolin." + name
  const xtavolin::Guid* clsid;
  const char* interfaceName;
  const xtavolin::Guid* interfaceId;
  const xtavolin::Guid* eventsId;
  // A new instance placed under the element name `name`, before its start-up.
  std::unique_ptr<outside::Control> (*make)(std::string name);
  const std::vector<outside::OperationInfo>& (*operations)();
};

// The row of a control class C: C has kClassName, a constructor from its element name and a
// static Operations() with its dispatch interface.
template <class C>
ClassEntry Class(const char* interfaceName, const xtavolin::Guid& clsid,
                 const xtavolin::Guid& interfaceId, const xtavolin::Guid& eventsId) {
  return {C::kClassName,
          &clsid,
          interfaceName,
          &interfaceId,
          &eventsId,
          [](std::string name) -> std::unique_ptr<outside::Control> {
            return std::make_unique<C>(std::move(name));
          },
          &C::Operations};
}

std::span<const ClassEntry> Classes();

// The type information of the classes.
const xtavolin::TypeLibrary& Types();

}  // namespace library
