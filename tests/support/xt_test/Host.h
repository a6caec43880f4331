#pragma once
// Copies of the demo installation and runs of the built xtavolin-host on them, with what it
// printed taken apart by line.

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "xt_test/Files.h"

namespace xt_test {

// The demo installation as the build makes it (with its limits database made from
// limits.sql; the sources' demo when the build has none), copied into a fresh folder.
class DemoCopy : public TempDir {
 public:
  DemoCopy() {
    const fs::path demo = fs::exists(BuildDir() / "demo" / "Tavolin" / "Tavolin.mdb")
                              ? BuildDir() / "demo"
                              : SourceDir() / "demo";
    fs::copy(demo, path(), fs::copy_options::recursive);
  }
  DemoCopy(DemoCopy&&) noexcept = default;
  const fs::path& root() const { return path(); }
};

inline fs::path HostProgram() {
  return BuildDir() / "bin" / "xtavolin-host";
}

struct HostRun {
  int status = -1;
  std::string out, err;
};

// Runs xtavolin-host on the installation `root` with `script` on standard input; `options` go
// before it. The script and what the host printed are kept in `root`/.host-run.
inline HostRun RunHost(const fs::path& root, std::string_view script,
                       const std::string& options = {}) {
  const fs::path dir = root / ".host-run";
  fs::create_directories(dir);
  const fs::path in = dir / "script", out = dir / "out", err = dir / "err";
  WriteAll(in, script);
  const std::string cmd = "'" + HostProgram().string() + "' --install '" + root.string() + "' " +
                          options + " < '" + in.string() + "' > '" + out.string() + "' 2> '" +
                          err.string() + "'";
  HostRun r;
  int raw = std::system(cmd.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = ReadAll(out);
  r.err = ReadAll(err);
  return r;
}
inline HostRun RunHost(const TempDir& install, std::string_view script,
                       const std::string& options = {}) {
  return RunHost(install.path(), script, options);
}

// The lines of `out` in order.
inline std::vector<std::string> Lines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines of `out` that start with `prefix`.
inline std::vector<std::string> LinesStarting(const std::string& out, std::string_view prefix) {
  std::vector<std::string> found;
  for (const std::string& l : Lines(out))
    if (l.rfind(prefix, 0) == 0) found.push_back(l);
  return found;
}

// The value printed for `label` by get or getvar ("Sollwert(17).Value = 120" gives "120"), the
// last one when it was printed more than once; "<missing>" when it was not printed.
inline std::string Printed(const std::string& out, const std::string& label) {
  std::string found = "<missing>";
  const std::string prefix = label + " = ";
  for (const std::string& l : Lines(out))
    if (l.rfind(prefix, 0) == 0) found = l.substr(prefix.size());
  return found;
}

}  // namespace xt_test
