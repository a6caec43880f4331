/*
 * Scans a folder just until the first visible regular file turns up, and converts listing failures
 * into VB errors.
 */
#include "presets_control/Verzeichnis.h"

#include <filesystem>
#include <system_error>

#include "vb/Error.h"

namespace presets {

namespace fs = std::filesystem;

bool OrdnerHatDatei(const std::string& ordner) {
  std::error_code ec;
  if (!fs::is_directory(ordner, ec)) return false;
  fs::directory_iterator it(ordner, ec);
  if (ec) vb::Raise(vb::kPathFileAccess, "Path/File access error: " + ordner);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().filename().string().starts_with(".")) continue;
    std::error_code typeEc;
    if (it->is_regular_file(typeEc)) return true;
  }
  // A failed increment also leaves the iterator at the end, so only ec tells a broken listing from
  // a finished one.
  if (ec) vb::Raise(vb::kPathFileAccess, "Path/File access error: " + ordner);
  return false;
}

}  // namespace presets
