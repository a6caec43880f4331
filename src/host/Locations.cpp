/*
 * Derives the library and demo paths from the running program's own folder; the error_code
 * overloads make a path that cannot be examined count as absent instead of throwing.
 */
#include "host/Locations.h"

#include <system_error>

namespace host {

namespace fs = std::filesystem;

fs::path ProgramFolder() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path(".") : self.parent_path();
}

fs::path DefaultLibrary(const fs::path& programFolder) {
  std::error_code ec;
  const fs::path beside = programFolder / "Tavolin.so";
  if (fs::is_regular_file(beside, ec)) return beside;
  // lexically_normal folds any `..` by text alone, so links are not resolved here.
  const fs::path installed =
      (programFolder / XT_LIBRARY_FROM_PROGRAM / "Tavolin.so").lexically_normal();
  if (fs::is_regular_file(installed, ec)) return installed;
  return beside;
}

fs::path InstalledDemo(const fs::path& programFolder) {
  std::error_code ec;
  const fs::path demo = (programFolder / XT_DEMO_FROM_PROGRAM).lexically_normal();
  return fs::is_directory(demo, ec) ? demo : fs::path();
}

}  // namespace host
