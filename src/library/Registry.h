#pragma once
// The hosts' registry file: which library holds which class. An INI-style text file (UTF-8)
// with one section per key:
//   [CLSID\{C7A8B3B5-...}]  Class, ProgID, TypeLib, Library (full path of the library)
//   [ProgID\XTavolin.Tavolin_View]  CLSID
//   [TypeLib\{C7A8B3B2-...}]  Name, Library
// Registration adds or replaces exactly these sections; unregistration removes exactly them.
// Every other line of the file is kept as it is.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "library/Library.h"

namespace library {

// $XTAVOLIN_REGISTRY, or xtavolin/registry.ini under the user's data folder ($XDG_DATA_HOME,
// else ~/.local/share). Empty when none of these is known.
std::filesystem::path RegistryPath();

class RegistryFile {
 public:
  using Values = std::vector<std::pair<std::string, std::string>>;

  // Reads the text of a registry file; lines that are not understood are kept as they are.
  static RegistryFile Parse(std::string_view text);
  // The text, each line ended by a line feed.
  std::string Text() const;

  // Replaces section `name` (its letter case does not matter) with `values`, or appends it.
  void Put(const std::string& name, const Values& values);
  // Removes section `name`; false when there is none.
  bool Remove(std::string_view name);
  // The value of `key` in section `name`, in any letter case; nullopt when missing.
  std::optional<std::string> Value(std::string_view name, std::string_view key) const;
  bool Empty() const { return preamble_.empty() && sections_.empty(); }

 private:
  struct Section {
    std::string name;
    std::vector<std::string> lines;  // the header and its entries, as written
  };
  Section* Find(std::string_view name);
  const Section* Find(std::string_view name) const;
  std::vector<std::string> preamble_;  // lines before the first section
  std::vector<Section> sections_;
};

// Reads the file; a missing file is an empty registry. False with a message when it cannot
// be read.
bool LoadRegistry(const std::filesystem::path& path, RegistryFile& registry, std::string& error);
// Replaces the file atomically (creating its folder); an empty registry removes the file.
// False with a message when it cannot be written; the old file is then left as it was.
bool SaveRegistry(const std::filesystem::path& path, const RegistryFile& registry,
                  std::string& error);

// The sections that register the classes of `types` as held by the library at `libraryPath`.
std::vector<std::pair<std::string, RegistryFile::Values>> RegistrationOf(
    const xtavolin::TypeLibrary& types, const std::string& libraryPath);

// A registered class as found by its program id.
struct RegisteredClass {
  xtavolin::Guid clsid;
  std::string library;  // full path of the library
};
// Follows ProgID\<progId> to its class id and that class's library; nullopt when either entry
// is missing or malformed.
std::optional<RegisteredClass> FindProgId(const RegistryFile& registry, std::string_view progId);

}  // namespace library
