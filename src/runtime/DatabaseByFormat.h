#pragma once
// The database engine our runtime installs: it opens each file with the engine of its format,
// told by the file's first bytes (FormatOfFile): Jet 3 and Jet 4 files with the Jet engine
// (read only), every other file with the SQLite engine, which also reports the ones that are
// no database. An .accdb file raises 3343 saying so. The format of a file is read again only
// after the folder watch told of a change to its folder (FolderWatch), so that an open of an
// unchanged file makes no system call of its own.

#include "engines/Wiring.h"

#include <memory>

#include "interfaces/DatabaseEngine.h"

namespace outside {

// A new engine over the two given ones; the caller owns it.
std::unique_ptr<DatabaseEngine> MakeDatabaseByFormat(std::unique_ptr<DatabaseEngine> sqlite,
                                                     std::unique_ptr<DatabaseEngine> jet);

}  // namespace outside
