// xtavolin-host [--install DIR] [--library FILE] [SCRIPT]: runs a commissioning script (from
// the file, or from standard input) against the control library. Exit status 0, or 2 for a
// malformed script (nothing of it runs) and for wrong program arguments.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "host/Host.h"
#include "host/Locations.h"
#include "host/Script.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: xtavolin-host [--install DIR] [--library FILE] [SCRIPT]\n"
    "  --install DIR   the installation root (default: $XTAVOLIN_INSTALL, else the current "
    "folder)\n"
    "  --library FILE  the control library (default: Tavolin.so beside this program, else the\n"
    "                  installed one)\n"
    "  SCRIPT          the script file (default: standard input)\n";

}  // namespace

int main(int argc, char** argv) {
  host::HostOptions options;
  if (const char* install = std::getenv("XTAVOLIN_INSTALL"); install && *install)
    options.installation = install;
  else
    options.installation = fs::current_path();
  options.library = host::DefaultLibrary(host::ProgramFolder());
  std::string scriptFile;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "--install" || a == "--library") && i + 1 < argc) {
      (a == "--install" ? options.installation : options.library) = argv[++i];
    } else if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      std::cerr << "xtavolin-host: unknown option '" << a << "'\n" << kUsage;
      return 2;
    } else if (scriptFile.empty()) {
      scriptFile = a;
    } else {
      std::cerr << "xtavolin-host: more than one script given\n" << kUsage;
      return 2;
    }
  }

  std::ostringstream text;
  if (scriptFile.empty() || scriptFile == "-") {
    text << std::cin.rdbuf();
  } else {
    std::ifstream in(scriptFile, std::ios::binary);
    if (!in) {
      std::cerr << "xtavolin-host: cannot read the script '" << scriptFile << "'\n";
      return 2;
    }
    text << in.rdbuf();
  }

  host::ParsedScript script = host::ParseScript(text.str());
  if (script.error) {
    std::cerr << "xtavolin-host: " << (scriptFile.empty() ? "stdin" : scriptFile) << ", line "
              << script.error->line << ": " << script.error->message << '\n';
    return 2;
  }
  {
    host::Host h(options, std::cout, std::cerr);
    h.Run(script);
  }
  std::cout.flush();
  return 0;
}
