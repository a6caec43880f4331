/*
 * Keeps the registry as lines of text grouped by section, so that an edit touches its own sections
 * and the rest is written back as read. LoadRegistry parses the file into a RegistryFile, Put and
 * Remove change it in memory, and nothing reaches the disk until SaveRegistry. RegistrationOf
 * builds the sections for a type library, and FindProgId follows the same names back from a
 * program id to a library path. Both must agree on the section and key names.
 */
#include "library/Registry.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/Files.h"
#include "base/Text.h"
#include "vb/Error.h"

namespace library {

namespace {

namespace fs = std::filesystem;

// The result is a view into the same text and lives no longer than it does.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// The section name of a header line "[name]", or nullopt for another line.
std::optional<std::string> HeaderName(std::string_view line) {
  line = Trimmed(line);
  // The size is tested first because front() and back() need a character and the length below
  // subtracts 2. "[ A ]" gives "A", and "[]" gives an empty name.
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return std::nullopt;
  return std::string(Trimmed(line.substr(1, line.size() - 2)));
}

// Creates the folder and replaces the file on the disk (Files.h: the old file or the new one
// after a crash, the old one whole after a failure); false with the reason when it can't.
bool WriteAtomically(const fs::path& path, const std::string& text, std::string& error) {
  // A bare file name such as "registry.ini" has no parent, so the current folder stands in.
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  try {
    outside::TheDiskFileSystem().MakeFolders(folder.string());
  } catch (const vb::Error& e) {
    error = "cannot create the folder '" + folder.string() + "': " + e.description;
    return false;
  }
  try {
    outside::TheDiskFileSystem().WriteAtomically(path.string(), text);
  } catch (const vb::Error& e) {
    error = "cannot write the registry: " + e.description;
    return false;
  }
  return true;
}

}  // namespace

fs::path RegistryPath() {
  // A variable that is set but empty is treated as unset, here and below.
  if (const char* r = std::getenv("XTAVOLIN_REGISTRY"); r && *r) return r;
  fs::path data;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) {
    data = x;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    data = fs::path(home) / ".local" / "share";
  } else {
    return {};
  }
  return data / "xtavolin" / "registry.ini";
}

RegistryFile RegistryFile::Parse(std::string_view text) {
  RegistryFile r;
  while (!text.empty()) {
    // Without a line feed the rest of the text is the last line. "a\nb" and "a\nb\n" both give two
    // lines, so a final line feed adds no empty line on each round of reading and writing.
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto name = HeaderName(line)) {
      r.sections_.push_back({*name, {std::string(line)}});
    } else if (r.sections_.empty()) {
      r.preamble_.emplace_back(line);
    } else {
      r.sections_.back().lines.emplace_back(line);
    }
  }
  return r;
}

std::string RegistryFile::Text() const {
  std::string out;
  for (const auto& l : preamble_) out += l + "\n";
  for (const auto& s : sections_)
    for (const auto& l : s.lines) out += l + "\n";
  return out;
}

RegistryFile::Section* RegistryFile::Find(std::string_view name) {
  // The first match wins when a file holds the same section twice; Put, Remove and Value all act
  // on that one.
  for (auto& s : sections_)
    if (outside::EqualsNoCase(s.name, name)) return &s;
  return nullptr;
}

const RegistryFile::Section* RegistryFile::Find(std::string_view name) const {
  return const_cast<RegistryFile*>(this)->Find(name);
}

void RegistryFile::Put(const std::string& name, const Values& values) {
  // The header goes in as lines[0], which Value relies on when it starts at 1. Name "ProgID\P"
  // with CLSID=x gives "[ProgID\P]" and "CLSID=x".
  Section s{name, {"[" + name + "]"}};
  for (const auto& [k, v] : values) s.lines.push_back(k + "=" + v);
  // An existing section keeps its place in the file but loses all its old lines, including any
  // comments up to the next header.
  if (Section* old = Find(name)) {
    *old = std::move(s);
  } else {
    sections_.push_back(std::move(s));
  }
}

bool RegistryFile::Remove(std::string_view name) {
  for (auto it = sections_.begin(); it != sections_.end(); ++it)
    if (outside::EqualsNoCase(it->name, name)) {
      // The iterator is invalid after the erase, so the loop must end here.
      sections_.erase(it);
      return true;
    }
  return false;
}

std::optional<std::string> RegistryFile::Value(std::string_view name, std::string_view key) const {
  const Section* s = Find(name);
  if (!s) return std::nullopt;
  for (std::size_t i = 1; i < s->lines.size(); ++i) {
    std::string_view line = s->lines[i];
    // Split at the first '=', so a value may hold more of them: "a=b=c" is key "a" with value
    // "b=c".
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (outside::EqualsNoCase(Trimmed(line.substr(0, eq)), key))
      return std::string(Trimmed(line.substr(eq + 1)));
  }
  return std::nullopt;
}

bool LoadRegistry(const fs::path& path, RegistryFile& registry, std::string& error) {
  std::error_code ec;
  // Missing counts as empty only when the test itself worked. After an error the code goes on to
  // open the file, and a failure there is reported.
  if (!fs::exists(path, ec) && !ec) {
    registry = RegistryFile{};
    return true;
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (!in || !(text << in.rdbuf())) {
    error = "cannot read the registry '" + path.string() + "'";
    return false;
  }
  registry = RegistryFile::Parse(text.str());
  return true;
}

bool SaveRegistry(const fs::path& path, const RegistryFile& registry, std::string& error) {
  // A line before the first section is enough to keep the file. Removing a file that is not there
  // is no error.
  if (registry.Empty()) {
    std::error_code ec;
    fs::remove(path, ec);
    if (ec) error = "cannot remove the registry '" + path.string() + "': " + ec.message();
    return !ec;
  }
  return WriteAtomically(path, registry.Text(), error);
}

std::vector<std::pair<std::string, RegistryFile::Values>> RegistrationOf(
    const xtavolin::TypeLibrary& types, const std::string& libraryPath) {
  const std::string libid = types.libid.ToString();
  std::vector<std::pair<std::string, RegistryFile::Values>> sections;
  // Two sections per class and one for the type library: two classes give five sections.
  for (const auto& c : types.classes) {
    const std::string clsid = c.clsid.ToString();
    sections.push_back(
        {"CLSID\\" + clsid,
         {{"Class", c.name}, {"ProgID", c.progId}, {"TypeLib", libid}, {"Library", libraryPath}}});
    sections.push_back({"ProgID\\" + c.progId, {{"CLSID", clsid}}});
  }
  sections.push_back({"TypeLib\\" + libid, {{"Name", types.name}, {"Library", libraryPath}}});
  return sections;
}

std::optional<RegisteredClass> FindProgId(const RegistryFile& registry, std::string_view progId) {
  auto clsidText = registry.Value("ProgID\\" + std::string(progId), "CLSID");
  if (!clsidText) return std::nullopt;
  // Parsing the id and printing it again brings a hand-edited spelling into the form that
  // RegistrationOf uses for section names.
  auto clsid = xtavolin::Guid::Parse(*clsidText);
  if (!clsid) return std::nullopt;
  auto library = registry.Value("CLSID\\" + clsid->ToString(), "Library");
  if (!library || library->empty()) return std::nullopt;
  return RegisteredClass{*clsid, *library};
}

}  // namespace library
