#pragma once
// The connection to a PostgreSQL server that the limits engine and the audit trail share; for
// this folder only. A connect and every statement run through libpq's non-blocking calls and
// never wait past the link's deadline; the server's failures are raised as vb::Error with the
// numbers of the data access objects, the description naming the server.

#include <libpq-fe.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engines/keyset/QueryText.h"

namespace outside::postgres {

// The source of errors that the connection and the database raise.
inline constexpr const char* kDatabaseSource = "Database";

using keyset::Quoted;

// libpq's message on one line, without its line break at the end; "" for null.
std::string Trimmed(const char* message);

// One connection to the server, shared by a database and its recordsets; `conn` is null once
// it was lost or dropped.
struct Link {
  PGconn* conn = nullptr;
  std::string server;  // as reports name it
  std::chrono::milliseconds deadline{};
  Link() = default;
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;
  ~Link() { Drop(); }
  void Drop() {
    if (conn) PQfinish(conn);
    conn = nullptr;
  }
};
using LinkRef = std::shared_ptr<Link>;

// 3151 naming the server, with `why` it failed.
[[noreturn]] void RaiseConnection(const std::string& server, const std::string& why,
                                  const char* source);

// A connection made within `deadline` (the same deadline then holds for each statement on
// it), or 3151 naming the server; a connection string that PostgresConninfoProblem refuses
// is refused without connecting.
LinkRef Connect(const std::string& conninfo, std::chrono::milliseconds deadline);

// What a statement was doing: it decides the number of a permission failure.
enum class Step { Read, Write };

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// A parameter in text form; nullopt is Null.
using Param = std::optional<std::string>;

// Runs one statement within the link's deadline and gives its result (rows or a command done).
// A failure of the server raises by its SQLSTATE (3151 lost connection, 3218 locked or a
// serialization failure, 3112 / 3108 no read / update permission by `step`, 3078 no table
// `table`, 3061 no such column, 3219 a write in a read-only transaction, 3421 a conversion,
// 3146 any other); a lost connection is dropped. Past the deadline the statement is cancelled,
// the connection dropped and 3146 raised naming the server.
Result Run(Link& link, const std::string& sql, const std::vector<Param>& params, Step step,
           const std::string& table, const char* source);

}  // namespace outside::postgres
