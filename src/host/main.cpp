// xtavolin-host [--install DIR] [--library FILE] [--strict] [SCRIPT]: runs a commissioning
// script (from the file, or from standard input) against the control library. Exit status:
//   0  the script ran (error reports of the control and ignored input included)
//   1  with --strict: the control made at least one error report
//   2  wrong program arguments, or a malformed or unreadable script (nothing of it runs)
//   3  the installation is missing or unusable (folder, runtime.ini)
//   4  the control library is missing or cannot be loaded
//   5  a control could not be created

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "base/Journal.h"
#include "host/Host.h"
#include "host/Locations.h"
#include "host/Script.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: xtavolin-host [--install DIR] [--library FILE] [--strict] [--version] [SCRIPT]\n"
    "  --install DIR   the installation root (default: $XTAVOLIN_INSTALL, else the current "
    "folder)\n"
    "  --library FILE  the control library (default: Tavolin.so beside this program, else the\n"
    "                  installed one)\n"
    "  --strict        an error report of the control makes the exit status 1\n"
    "  SCRIPT          the script file (default: standard input)\n"
    "exit status: 0 done, 1 error reports (--strict), 2 arguments or script, 3 installation\n"
    "  missing or unusable, 4 control library missing or not loadable, 5 control not created\n";

enum Exit {
  kExitOk = 0,
  kExitReports = 1,
  kExitScript = 2,
  kExitInstallation = 3,
  kExitLibrary = 4,
  kExitControl = 5,
};

}  // namespace

int main(int argc, char** argv) {
  journal::PrefixStandardErrorForTheJournal();
  host::HostOptions options;
  if (const char* install = std::getenv("XTAVOLIN_INSTALL"); install && *install)
    options.installation = install;
  else
    options.installation = fs::current_path();
  options.library = host::DefaultLibrary(host::ProgramFolder());
  std::string scriptFile;
  bool strict = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--strict") {
      strict = true;
    } else if ((a == "--install" || a == "--library") && i + 1 < argc) {
      (a == "--install" ? options.installation : options.library) = argv[++i];
    } else if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (a == "--version") {
      std::cout << "xtavolin-host " XT_VERSION "\n";
      return 0;
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      std::cerr << "xtavolin-host: unknown option '" << a << "'\n" << kUsage;
      return kExitScript;
    } else if (scriptFile.empty()) {
      scriptFile = a;
    } else {
      std::cerr << "xtavolin-host: more than one script given\n" << kUsage;
      return kExitScript;
    }
  }

  std::ostringstream text;
  if (scriptFile.empty() || scriptFile == "-") {
    text << std::cin.rdbuf();
  } else {
    std::ifstream in(scriptFile, std::ios::binary);
    if (!in) {
      std::cerr << "xtavolin-host: cannot read the script '" << scriptFile << "'\n";
      return kExitScript;
    }
    text << in.rdbuf();
  }

  host::ParsedScript script = host::ParseScript(text.str());
  if (script.error) {
    std::cerr << "xtavolin-host: " << (scriptFile.empty() ? "stdin" : scriptFile) << ", line "
              << script.error->line << ": " << script.error->message << '\n';
    return kExitScript;
  }
  int status = kExitOk;
  {
    host::Host h(options, std::cout, std::cerr);
    h.Run(script);
    switch (h.Failure()) {
      case host::HostFailure::Installation:
        status = kExitInstallation;
        break;
      case host::HostFailure::Library:
        status = kExitLibrary;
        break;
      case host::HostFailure::Control:
        status = kExitControl;
        break;
      case host::HostFailure::None:
        if (strict && h.ErrorReports() > 0) status = kExitReports;
        break;
    }
  }
  std::cout.flush();
  return status;
}
