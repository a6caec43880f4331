#pragma once
// The interface of DatabaseEngine.h over Jet 3 and Jet 4 files, for reading only (libmdb writes
// no Jet file).
//
// - OpenDatabase raises as JetTableNames (JetFile.h) for a file that is missing, no Jet file, an
//   .accdb file, a Jet 3 file protected by a database password, truncated or damaged (libmdb
//   tells no database password of a Jet 4 file: such a file is read as any other).
// - OpenRecordset takes a table name or `SELECT * FROM T` / `SELECT T.* FROM T` (names may be
//   in brackets) and keeps every row of the table as read at that time; 3078 for a missing
//   table, 3131 for any other query. Field gives the value by the column's type (JetFile.h);
//   the bookmark is the row's position as an 8-byte array.
// - Edit, SetField, Update and BeginTrans raise 3027 "Cannot update. Database or object is
//   read-only." naming the file and telling to convert it with xtavolin-migrate; CommitTrans
//   and Rollback raise 3034 (there is never a transaction).

#include "engines/Wiring.h"

#include <memory>

#include "interfaces/DatabaseEngine.h"

namespace outside {

// A new engine; the caller owns it.
std::unique_ptr<DatabaseEngine> MakeJetEngine();

}  // namespace outside
