#pragma once
// Our database engine: the interface of DatabaseEngine.h over SQLite files.
//
// - OpenDatabase opens an existing file read-write in shared mode (never creates one; a file
//   that is write-protected opens for reading only and fails at Update with 3027). A missing
//   file raises 3024, a file that is not a SQLite database (empty, random bytes, an Access
//   file) 3343, a damaged one 3049, one held locked past the busy timeout 3045.
// - OpenRecordset runs the query text as given and keeps its rows (a keyset with the values,
//   read in one read transaction). A plain query over one table also gets the row id of every
//   row: its Bookmark is that row id as an 8-byte array, so it locates the same row in any
//   other recordset over the table. Other queries give read-only recordsets (3251 for
//   Bookmark, 3027 for Edit).
// - Field gives the value by its stored type: integer -> Long (Double beyond 32 bits),
//   real -> Double, text -> String, null -> Null, blob -> byte array.
// - Edit / SetField / Update store the edited columns of the current row in one UPDATE. Another
//   writer makes a call wait up to the busy timeout; after it, Update raises 3218.
// Every failure raises a vb::Error whose text names the file, and the table or column where
// one is involved.

#include "engines/Wiring.h"

#include <chrono>
#include <memory>

#include "interfaces/DatabaseEngine.h"
#include "interfaces/Services.h"

namespace outside {

// How long a call waits for another program that holds the database locked.
inline constexpr std::chrono::milliseconds kSqliteBusyTimeout{5000};

// A new engine; the caller owns it.
std::unique_ptr<DatabaseEngine> MakeSqliteEngine(
    std::chrono::milliseconds busyTimeout = kSqliteBusyTimeout);

// Makes `services` create the SQLite engine on the first use of Database(). An engine that
// was already created stays until services.Reset().
void InstallSqliteEngine(Services& services,
                         std::chrono::milliseconds busyTimeout = kSqliteBusyTimeout);

}  // namespace outside
