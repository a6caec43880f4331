#include "panel/DemoCopy.h"

#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <system_error>

#include "base/Files.h"

namespace panel {

namespace fs = std::filesystem;

namespace {

// Files of the demo sources that are not part of an installation.
bool BuildOnly(const fs::path& name) {
  return name == "CMakeLists.txt" || name == "limits.sql" || name == ".gitattributes";
}

// The files of an installation made from `source` and `built`, by their names in it: the built
// file where both have one (the build copies what it does not make); and its folders.
struct Plan {
  std::map<fs::path, fs::path> files;
  std::set<fs::path> folders;
};

bool AddTree(const fs::path& from, bool skipBuildOnly, Plan& plan, std::string* error) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const fs::path rel = fs::relative(it->path(), from, ec);
    if (ec) break;
    if (skipBuildOnly && it.depth() == 0 && BuildOnly(rel)) continue;
    if (it->is_directory(ec))
      plan.folders.insert(rel);
    else if (it->is_regular_file(ec))
      plan.files[rel] = it->path();
    if (ec) {
      if (error) *error = "cannot copy '" + it->path().string() + "': " + ec.message();
      return false;
    }
  }
  if (ec) {
    if (error) *error = "cannot read '" + from.string() + "': " + ec.message();
    return false;
  }
  return true;
}

// The copy lays itself out for the panel's screen: the demo's resolution line goes (the demo
// keeps it for the headless host and the hosts of others).
std::string LeaveResolutionToTheScreen(const std::string& ini) {
  std::istringstream in(ini);
  std::string text, line;
  while (std::getline(in, line)) {
    if (line.rfind("parameter<.aufloesung>", 0) == 0)
      line = "# parameter<.aufloesung> is not set: the panel takes the screen's resolution";
    text += line + "\n";
  }
  return text;
}

// Writes every file of `plan` below `to`, each file and folder on the disk (base/Files.h).
bool WriteTree(const Plan& plan, const fs::path& to, std::string* error) {
  outside::FileSystem& files = outside::TheDiskFileSystem();
  const fs::path* at = nullptr;
  try {
    files.MakeFolders(to.string());
    for (const fs::path& rel : plan.folders) files.MakeFolders((to / rel).string());
    for (const auto& [rel, from] : plan.files) {
      at = &from;
      const fs::path dest = to / rel;
      outside::FileContent c = files.ReadAll(from.string());
      if (!c.read) vb::Raise(c.error.number, c.error.description);
      if (rel == "runtime.ini") c.bytes = LeaveResolutionToTheScreen(c.bytes);
      files.WriteAtomically(dest.string(), c.bytes);
    }
  } catch (const vb::Error& e) {
    if (error)
      *error = at ? "cannot copy '" + at->string() + "': " + e.description
                  : "cannot create '" + to.string() + "': " + e.description;
    return false;
  }
  return true;
}

}  // namespace

fs::path DemoCopyFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // A variable that is set but empty counts as unset.
  if (data && *data) return fs::path(data) / "xtavolin" / "demo";
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home) / ".local" / "share" / "xtavolin" / "demo";
  return {};
}

bool EnsureDemoCopy(const fs::path& target, const fs::path& source, const fs::path& built,
                    std::string* error) {
  std::error_code ec;
  if (fs::exists(target / "runtime.ini", ec)) return true;
  if (fs::exists(target, ec)) {
    if (error) *error = "'" + target.string() + "' exists but holds no runtime.ini";
    return false;
  }
  if (!fs::is_regular_file(source / "runtime.ini", ec) &&
      !fs::is_regular_file(built / "runtime.ini", ec)) {
    if (error) *error = "the demo installation '" + source.string() + "' has no runtime.ini";
    return false;
  }
  if (!fs::is_directory(built, ec)) {
    if (error) *error = "the demo installation is not built: '" + built.string() + "' is missing";
    return false;
  }
  std::random_device rd;
  fs::path temp = target;
  temp += ".new-" + std::to_string(rd());
  try {
    if (target.has_parent_path())
      outside::TheDiskFileSystem().MakeFolders(target.parent_path().string());
  } catch (const vb::Error& e) {
    if (error) *error = "cannot create '" + target.string() + "': " + e.description;
    return false;
  }
  auto cleanup = [&] { fs::remove_all(temp, ec); };
  Plan plan;
  if (!AddTree(source, true, plan, error) || !AddTree(built, false, plan, error) ||
      !WriteTree(plan, temp, error)) {
    cleanup();
    return false;
  }
  try {
    // Fails when `target` is there meanwhile: nothing of it is removed.
    outside::TheDiskFileSystem().Rename(temp.string(), target.string());
  } catch (const vb::Error& e) {
    if (error) *error = "cannot create '" + target.string() + "': " + e.description;
    if (fs::exists(temp, ec)) cleanup();
    return false;
  }
  return true;
}

}  // namespace panel
