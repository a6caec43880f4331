#pragma once
// Our database engine: the interface of DatabaseEngine.h over SQLite files.
//
// - OpenDatabase opens an existing file read-write in shared mode (never creates one; a file
//   that is write-protected opens for reading only and fails at Update with 3027). A missing
//   file raises 3024, a file that is not a SQLite database (shorter than 512 bytes, random
//   bytes, an Access file) 3343, a damaged one 3049, one held locked past the busy timeout 3045.
// - The journal: on a local file system a file that can be written is put into the WAL
//   journal, so that readers never wait for a writer (nor a writer for readers); the switch
//   does not wait, and while it can't be made (another program holds the file, a folder that
//   takes no journal files) the file keeps its journal until a later open. On a network share
//   (NFS, SMB and the like), where the shared memory of WAL does not work, the file keeps or
//   gets back the rollback journal. A file in WAL that can't be written (or lies in a folder
//   that can't) is read as it stands in the file (immutable). Every connection that can write
//   syncs with synchronous = EXTRA; one that can't set it is not used (the open fails).
// - No call waits longer than the busy timeout for another program's lock (250 ms by
//   default: the screens call on the user-interface thread).
// - OpenRecordset runs the query text as given and keeps its rows (a keyset with the values,
//   read in one read transaction, or in the open write transaction). A plain query over one
//   table also gets the row id of every row: its Bookmark is that row id as an 8-byte array,
//   so it locates the same row in any other recordset over the table. Other queries give
//   read-only recordsets (3251 for Bookmark, 3027 for Edit).
// - Field gives the value by its stored type: integer -> Long (Double beyond 32 bits),
//   real -> Double, text -> String, null -> Null, blob -> byte array.
// - Edit / SetField / Update store the edited columns of the current row in one UPDATE that
//   also requires every column of the row to hold what the recordset read (`IS`, so Null and
//   texts compare as stored): 3197 when another program changed the row since. Another
//   writer makes a call wait up to the busy timeout; after it, Update raises 3218.
// - DataVersion is the kept SQLite handle, SQLite's data_version of the file (it moves with
//   every commit of another connection, also one that stays in the WAL) and the handle's own
//   changes; a handle serves a later open only while its path still names the file it opened.
//   "" inside a transaction, for a file read as it stands (immutable) and while another
//   program's lock keeps the check from reading (it does not wait).
// Every failure raises a vb::Error whose text names the file, and the table or column where
// one is involved.

#include "engines/Wiring.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "interfaces/DatabaseEngine.h"
#include "interfaces/Services.h"

namespace outside {

// How long a call waits for another program that holds the database locked.
inline constexpr std::chrono::milliseconds kSqliteBusyTimeout{250};

// Whether `path` lies on a network share (by the type of its file system); false when that
// can't be told.
bool OnNetworkShare(const std::string& path);

struct SqliteOptions {
  std::chrono::milliseconds busyTimeout = kSqliteBusyTimeout;
  // Decides for each file whether it lies on a network share; OnNetworkShare when empty.
  std::function<bool(const std::string& path)> networkShare;
};

// A new engine; the caller owns it.
std::unique_ptr<DatabaseEngine> MakeSqliteEngine(
    std::chrono::milliseconds busyTimeout = kSqliteBusyTimeout);
std::unique_ptr<DatabaseEngine> MakeSqliteEngine(SqliteOptions options);

// Makes `services` create the SQLite engine on the first use of Database(). An engine that
// was already created stays until services.Reset().
void InstallSqliteEngine(Services& services,
                         std::chrono::milliseconds busyTimeout = kSqliteBusyTimeout);
void InstallSqliteEngine(Services& services, SqliteOptions options);

}  // namespace outside
