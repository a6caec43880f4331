#pragma once
// A test installation: a copy of the demo installation in a fresh temporary folder with a
// runtime.ini of the test's choosing, and running xtavolin-host on it with a script.

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace xt_test {

namespace fs = std::filesystem;

inline fs::path EnvOr(const char* name, const char* builtIn) {
  const char* v = std::getenv(name);
  return v && *v ? v : builtIn;
}
inline fs::path SourceDir() {
  return EnvOr("XT_SOURCE_DIR", XT_SOURCE_DIR_BUILT_IN);
}
inline fs::path BuildDir() {
  return EnvOr("XT_BUILD_DIR", XT_BUILD_DIR_BUILT_IN);
}

// The host variables of a line of machines whose designations are machine 1..5 and 7, for
// the resolution `aufloesung`.
inline std::string RuntimeIni(int aufloesung = 1280, std::string_view extraVariables = {}) {
  std::string s =
      "[runtime]\n"
      "input_permitted = 1\n"
      "[variables]\n"
      "parameter<.aufloesung> = Integer " +
      std::to_string(aufloesung) +
      "\n"
      "Ch-1.param_client<.arabisch> = Boolean False\n"
      "parameter<.maschinenbez_1> = String \"PressA\"\n"
      "parameter<.maschinenbez_2> = String \"PressB\"\n"
      "parameter<.maschinenbez_3> = String \"Wrapper\"\n"
      "parameter<.maschinenbez_4> = String \"Labeler\"\n"
      "parameter<.maschinenbez_5> = String \"Stacker\"\n"
      "parameter<.maschinenbez_7> = String \"Wrapper\"\n";
  s += extraVariables;
  s += "[texts.en]\nTavolin.0 = \"Presets\"\n";
  return s;
}

class Installation {
 public:
  explicit Installation(const std::string& runtimeIni = RuntimeIni()) {
    std::string tmpl = (fs::temp_directory_path() / "xt-host-XXXXXX").string();
    root_ = mkdtemp(tmpl.data());
    // The build's copy of the demo holds the limits database made from limits.sql.
    const fs::path demo = fs::exists(BuildDir() / "demo" / "Tavolin" / "Tavolin.mdb")
                              ? BuildDir() / "demo"
                              : SourceDir() / "demo";
    fs::copy(demo, root_, fs::copy_options::recursive);
    Write("runtime.ini", runtimeIni);
  }
  ~Installation() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  const fs::path& root() const { return root_; }
  fs::path Write(const std::string& relative, std::string_view content) const {
    fs::path p = root_ / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(content.data(), content.size());
    return p;
  }

 private:
  fs::path root_;
};

struct HostRun {
  int status = -1;
  std::string out, err;
};

inline std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs xtavolin-host on `install` with `script` on standard input; `options` go before it.
inline HostRun RunHost(const Installation& install, std::string_view script,
                       const std::string& options = {}) {
  const fs::path dir = install.root() / ".host-run";
  fs::create_directories(dir);
  const fs::path in = dir / "script", out = dir / "out", err = dir / "err";
  std::ofstream(in, std::ios::binary | std::ios::trunc).write(script.data(), script.size());
  const std::string cmd = "'" + (BuildDir() / "bin" / "xtavolin-host").string() + "' --install '" +
                          install.root().string() + "' " + options + " < '" + in.string() +
                          "' > '" + out.string() + "' 2> '" + err.string() + "'";
  HostRun r;
  int raw = std::system(cmd.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = ReadAll(out);
  r.err = ReadAll(err);
  return r;
}

// The value printed for `label` by get or getvar ("Bild(1).Left = 90" gives "90"), or
// "<missing>".
inline std::string Printed(const std::string& out, const std::string& label) {
  std::istringstream lines(out);
  std::string line;
  const std::string prefix = label + " = ";
  while (std::getline(lines, line))
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  return "<missing>";
}

}  // namespace xt_test
