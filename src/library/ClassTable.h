#pragma once
// The classes of the library: one row per class with its ids and how to make an instance, and
// the type library that declares their dispatch interfaces. Adding a class is one row in
// ClassTable.cpp and its interface in TypeInfo.cpp.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "elements/Control.h"
#include "library/Library.h"

namespace library {

struct ClassEntry {
  const char* name;  // class name; the program id is "XTavolin." + name
  const xtavolin::Guid* clsid;
  // A new instance placed under the element name `name` ("" gives the class name), before
  // its start-up.
  std::unique_ptr<outside::Control> (*make)(std::string name);
};

// The classes this build of the library holds.
std::span<const ClassEntry> Classes();
const ClassEntry* FindClass(const xtavolin::Guid& clsid);

// The dispatch interface of a class as the type library declares it, with its ids; nullptr for
// a class the type library does not know.
struct InterfaceDecl {
  const char* className;
  const char* interfaceName;
  const xtavolin::Guid* interfaceId;
  const xtavolin::Guid* eventsId;
  std::vector<outside::OperationInfo> operations;
};
const InterfaceDecl* DeclarationOf(std::string_view className);

// The type information of the classes of this build.
const xtavolin::TypeLibrary& Types();

}  // namespace library
