#pragma once
// Our database engine on a PostgreSQL server: the interface of DatabaseEngine.h over libpq, for
// a limits table that several lines share.
//
// - Every database opened is the one of the connection string (a libpq conninfo); the path
//   given to OpenDatabase only names what the caller asked for. An idle connection is kept
//   and used again while the server has not closed it.
// - No call waits longer than the deadline (250 ms by default: the screens call on the
//   user-interface thread): the connect and every statement run through libpq's non-blocking
//   calls; past the deadline the statement is cancelled, the connection dropped and 3151
//   (connect) or 3146 (statement) raised naming the server. The next call connects anew.
// - OpenRecordset runs "SELECT list FROM table" over one table with a primary key as a keyset
//   ordered by that key (the table's name found with its letter case as written, else as
//   PostgreSQL folds it); its Bookmark is the key, so it locates the same row in any other
//   recordset over the table. Other queries run as given and are read-only (3251 for
//   Bookmark, 3027 for Edit).
// - Field gives the value by its column type: smallint, integer -> Long; bigint -> Long
//   (Double beyond 32 bits); real, double precision, numeric -> Double; boolean -> Boolean;
//   bytea -> byte array; every other type (text included) -> String; null -> Null.
// - Update stores the edited columns of the current row in one UPDATE whose WHERE also holds
//   every column as read (IS NOT DISTINCT FROM, so Null compares): 3197 when another program
//   changed the row since, 3167 when it was deleted.
// - Errors as the data access objects number them: 3151 connection failed, 3218 locked or a
//   serialization failure, 3112 / 3108 no read / update permission, 3078 no such table, 3061
//   no such column, 3146 any other failure of the server; the description names the server
//   and holds libpq's message.
// - The password never in the connection string: a conninfo with one is refused (3151), as is
//   a password or service file that others may read.

#include "engines/Wiring.h"

#include <chrono>
#include <memory>
#include <string>

#include "interfaces/DatabaseEngine.h"
#include "interfaces/Services.h"

namespace outside {

// How long a call waits for the server.
inline constexpr std::chrono::milliseconds kPostgresDeadline{250};

struct PostgresOptions {
  std::string conninfo;  // a libpq connection string, e.g. "host=/run/postgresql dbname=plant"
  std::chrono::milliseconds deadline = kPostgresDeadline;
};

// The server as reports name it ("host:port/database"), from the connection string and
// libpq's defaults; never holds a password.
std::string PostgresServerName(const std::string& conninfo);

// Why the connection string can't be used (a password in it, a password or service file that
// others may read), or "" when it can.
std::string PostgresConninfoProblem(const std::string& conninfo);

// A new engine; the caller owns it.
std::unique_ptr<DatabaseEngine> MakePostgresEngine(PostgresOptions options);

// Makes `services` create the PostgreSQL engine on the first use of Database().
void InstallPostgresEngine(Services& services, PostgresOptions options);

}  // namespace outside
