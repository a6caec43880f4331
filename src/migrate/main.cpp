// xtavolin-migrate [--dry-run] INSTALL: see Migrate.h. Exit status 0 done, 1 a failure or a
// problem of the folder, 2 wrong arguments.

#include <filesystem>
#include <iostream>
#include <string>

#include "base/Journal.h"
#include "migrate/LimitsToServer.h"
#include "migrate/Migrate.h"

namespace {

constexpr const char* kUsage =
    "usage: xtavolin-migrate [--dry-run] [--limits-to postgresql] INSTALL\n"
    "  Converts the Jet limits database INSTALL/Tavolin/Tavolin.mdb into SQLite (the Jet file\n"
    "  is kept as Tavolin.mdb.jet) and names the INI files and pictures of INSTALL that can't\n"
    "  be read.\n"
    "  --limits-to postgresql\n"
    "              copies the SQLite limits of INSTALL to the PostgreSQL server of its\n"
    "              runtime.ini ([limits] conninfo) instead\n"
    "  --dry-run   print what would be done, change nothing\n"
    "  --help      this text\n"
    "Exit status: 0 done, 1 a failure or a problem found in the folder, 2 wrong arguments.\n";

}  // namespace

// Options may come in any order around the folder name. Arguments are read left to right, and only
// a non-empty `install` after the loop leads to any work.
int main(int argc, char** argv) {
  journal::PrefixStandardErrorForTheJournal();
  bool dryRun = false, toServer = false;
  std::string install;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes effect as soon as it is reached: arguments after it are not looked at.
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--dry-run") {
      dryRun = true;
    } else if (arg == "--limits-to" && i + 1 < argc && std::string(argv[i + 1]) == "postgresql") {
      toServer = true;
      // Steps over the value just used; otherwise "postgresql" would be taken for the folder in
      // the next round.
      ++i;
    } else if (install.empty() && !arg.starts_with("-")) {
      install = arg;
    } else {
      // An unknown option, a second folder or --limits-to without postgresql ends up here.
      // Emptying `install` leads to the usage text and status 2, and the break keeps a later
      // argument from filling it again.
      install.clear();
      break;
    }
  }
  if (install.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  if (!std::filesystem::is_directory(install)) {
    std::cerr << "xtavolin-migrate: '" << install << "' is no folder\n";
    return 2;
  }
  if (toServer) return migrate::LimitsToServer(install, dryRun, std::cout, std::cerr);
  return migrate::MigrateInstallation(install, dryRun, std::cout, std::cerr);
}
