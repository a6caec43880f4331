#pragma once
// The copy of an installation's limits (Tavolin/Tavolin.mdb, SQLite) to the PostgreSQL server
// its runtime.ini names ([limits] conninfo), for a line that moves its limits to the plant's
// server.

#include "engines/Wiring.h"

#include <filesystem>
#include <ostream>

namespace migrate {

// Copies every row of PRESET_DEFS of the installation's SQLite file into the server's
// "PRESET_DEFS" (which demo/limits.postgresql.sql creates), the columns both tables have, in
// one transaction. Refuses, copying nothing, when the server's table already holds rows of a
// machine type being copied, when runtime.ini gives no conninfo or the file no table. Prints
// what it copied to `out`, a failure to `err` (naming the server or the file). With `dryRun`
// only reads and prints. Returns 0 when the rows were copied, 1 otherwise.
int LimitsToServer(const std::filesystem::path& install, bool dryRun, std::ostream& out,
                   std::ostream& err);

}  // namespace migrate
