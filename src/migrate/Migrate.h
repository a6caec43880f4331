#pragma once
// The migration of one installation folder: its Jet limits database Tavolin/Tavolin.mdb into
// a SQLite file with every table, column and row, and a check of the rest of the folder.

#include "engines/Wiring.h"

#include <filesystem>
#include <ostream>

namespace migrate {

// Converts `install`/Tavolin/Tavolin.mdb when it is a Jet file: writes Tavolin.mdb.new beside
// it, checks it (rows per table, PRESET_DEFS read through the SQLite engine), copies the Jet
// file to Tavolin.mdb.jet and renames the new file over Tavolin.mdb, each step on the disk
// before the next (base/Files.h). Prints each step and table to `out`, each problem to `err`
// (naming the file). A failure at any step leaves the folder as it was. With `dryRun` only prints.
// Then reports INI files that are not Windows-1252 text and pictures that do not decode
// (FolderCheck.h). Returns 0 when everything went well, 1 when anything failed or a problem was
// found.
int MigrateInstallation(const std::filesystem::path& install, bool dryRun, std::ostream& out,
                        std::ostream& err);

}  // namespace migrate
