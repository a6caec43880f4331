/*
 * Gives the user a private, writable demo installation, built once and then left as it is.
 * EnsureDemoCopy does its checks first, then fills a temporary folder from the two source trees,
 * edits the ini there and renames the folder into place. The helpers report failure by returning
 * false, with a message in *error unless that pointer is null.
 */
#include "panel/DemoCopy.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <system_error>

namespace panel {

namespace fs = std::filesystem;

namespace {

// Files of the demo sources that are not part of an installation.
bool BuildOnly(const fs::path& name) {
  return name == "CMakeLists.txt" || name == "limits.sql" || name == ".gitattributes";
}

// Merges `from` into `to`. Files already there are overwritten, so of two trees copied in turn the
// later one wins. Entries that are neither folders nor regular files are not copied.
bool CopyTree(const fs::path& from, const fs::path& to, bool skipBuildOnly, std::string* error) {
  std::error_code ec;
  fs::create_directories(to, ec);
  if (ec) {
    if (error) *error = "cannot create '" + to.string() + "': " + ec.message();
    return false;
  }
  // A failed start or step of the walk ends the loop with `ec` set, and the test after the loop
  // tells that from a finished walk.
  for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const fs::path rel = fs::relative(it->path(), from, ec);
    if (ec) break;
    // Only the top level is filtered: a CMakeLists.txt in a subfolder is copied.
    if (skipBuildOnly && it.depth() == 0 && BuildOnly(rel)) continue;
    const fs::path dest = to / rel;
    if (it->is_directory(ec)) {
      fs::create_directories(dest, ec);
    } else if (it->is_regular_file(ec)) {
      fs::copy_file(it->path(), dest, fs::copy_options::overwrite_existing, ec);
      // A read-only source file can yield a read-only copy, yet the ini is rewritten afterwards
      // and the user's copy is meant to be writable.
      if (!ec)
        fs::permissions(dest, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add,
                        ec);
    }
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
bool LeaveResolutionToTheScreen(const fs::path& ini, std::string* error) {
  std::ifstream in(ini, std::ios::binary);
  std::string text, line;
  while (std::getline(in, line)) {
    if (line.rfind("parameter<.aufloesung>", 0) == 0)
      line = "# parameter<.aufloesung> is not set: the panel takes the screen's resolution";
    text += line + "\n";
  }
  // Reading must have reached the end of the file before it is reopened and truncated. An ini that
  // could not be opened never sets eof, so it is not touched.
  if (!in.eof() || !(std::ofstream(ini, std::ios::binary | std::ios::trunc) << text)) {
    if (error) *error = "cannot write '" + ini.string() + "'";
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
  // Either tree may supply the runtime.ini.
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
  // The suffix is added to the folder's own name, as in "demo.new-123", so the rename stays within
  // one parent folder. The random number keeps two simultaneous runs apart.
  fs::path temp = target;
  temp += ".new-" + std::to_string(rd());
  fs::create_directories(target.parent_path(), ec);
  auto cleanup = [&] { fs::remove_all(temp, ec); };
  // The order matters: the ini is edited last because the built tree may overwrite it.
  if (!CopyTree(source, temp, true, error) || !CopyTree(built, temp, false, error) ||
      !LeaveResolutionToTheScreen(temp / "runtime.ini", error)) {
    cleanup();
    return false;
  }
  fs::rename(temp, target, ec);  // fails when `target` exists: nothing of it is removed
  if (ec) {
    // The message is put together before cleanup, which reuses `ec`.
    if (error) *error = "cannot create '" + target.string() + "': " + ec.message();
    cleanup();
    return false;
  }
  return true;
}

}  // namespace panel
