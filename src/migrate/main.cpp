// xtavolin-migrate [--dry-run] INSTALL: see Migrate.h. Exit status 0 done, 1 a failure or a
// problem of the folder, 2 wrong arguments.

#include <filesystem>
#include <iostream>
#include <string>

#include "migrate/Migrate.h"

int main(int argc, char** argv) {
  bool dryRun = false;
  std::string install;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--dry-run") {
      dryRun = true;
    } else if (install.empty() && !arg.starts_with("-")) {
      install = arg;
    } else {
      install.clear();
      break;
    }
  }
  if (install.empty()) {
    std::cerr << "usage: xtavolin-migrate [--dry-run] INSTALL\n";
    return 2;
  }
  if (!std::filesystem::is_directory(install)) {
    std::cerr << "xtavolin-migrate: '" << install << "' is no folder\n";
    return 2;
  }
  return migrate::MigrateInstallation(install, dryRun, std::cout, std::cerr);
}
