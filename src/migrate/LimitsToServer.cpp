/*
 * Copies the limits table from the installation's SQLite file to a PostgreSQL server. The file is
 * read into memory as text first, then the server is contacted, the columns of both tables are
 * matched, and the rows are inserted inside one transaction. Steps report trouble by throwing
 * Failure, which unwinds through the owners of the database handles and becomes one line of error
 * text and the exit status in LimitsToServer.
 */
#include "migrate/LimitsToServer.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/Text.h"
#include "engines/postgresql/PostgresEngine.h"
#include "runtime/RuntimeConfig.h"
#include "vb/Error.h"

namespace migrate {

namespace {

namespace fs = std::filesystem;

// Carries the finished text for the user; LimitsToServer only puts the program's name before it.
struct Failure {
  std::string message;
};

// Quotes a name for SQL, doubling quotes inside it: a"b becomes "a""b". Quoting also keeps the
// letter case, which PostgreSQL would otherwise fold to lower case.
std::string Identifier(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// libpq ends its messages with a line feed, which would break the one-line report. Null gives an
// empty string.
std::string Message(const char* m) {
  std::string s = m ? m : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// The rows of the SQLite table: its column names and each cell as text (nullopt for Null).
struct Rows {
  std::vector<std::string> columns;
  // Each row has one cell per entry of columns, in the same order, so a column's index also finds
  // its cell.
  std::vector<std::vector<std::optional<std::string>>> cells;
};

Rows ReadSqlite(const fs::path& file) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  // Owned before rc is tested, because SQLite usually hands out a handle even when opening fails,
  // and that handle must be closed too.
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
  if (rc != SQLITE_OK) throw Failure{"can't open '" + file.string() + "': " + sqlite3_errmsg(raw)};
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(raw, "SELECT * FROM PRESET_DEFS ORDER BY rowid", -1, &s, nullptr) !=
      SQLITE_OK)
    throw Failure{"'" + file.string() + "': " + sqlite3_errmsg(raw)};
  // Declared after db and so finalized before it; sqlite3_close refuses a connection that still
  // has open statements.
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(s, sqlite3_finalize);
  Rows rows;
  for (int i = 0; i < sqlite3_column_count(s); ++i)
    rows.columns.push_back(sqlite3_column_name(s, i));
  for (int step; (step = sqlite3_step(s)) != SQLITE_DONE;) {
    if (step != SQLITE_ROW) throw Failure{"'" + file.string() + "': " + sqlite3_errmsg(raw)};
    auto& row = rows.cells.emplace_back();
    for (int i = 0; i < sqlite3_column_count(s); ++i) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
      // Null stays apart from empty text, so that it reaches the server as Null and not as "".
      row.push_back(sqlite3_column_type(s, i) == SQLITE_NULL || !text
                        ? std::nullopt
                        : std::optional<std::string>(text));
    }
  }
  return rows;
}

// Owns the connection. conn is null until Copy connects, and PQfinish accepts null, so a failure
// before that point needs no special care. Closing the connection also discards a transaction that
// was not committed.
struct Server {
  PGconn* conn = nullptr;
  std::string name;
  ~Server() { PQfinish(conn); }
  // Runs `sql`; the result, or a Failure naming the server.
  std::unique_ptr<PGresult, void (*)(PGresult*)> Exec(const std::string& sql,
                                                      const std::vector<const char*>& params = {}) {
    // With no parameter types given the server infers them from the statement, and with no formats
    // given the values travel as text, as do the results. That is why cells can be passed on
    // without converting them here.
    std::unique_ptr<PGresult, void (*)(PGresult*)> r(
        PQexecParams(conn, sql.c_str(), static_cast<int>(params.size()), nullptr, params.data(),
                     nullptr, nullptr, 0),
        PQclear);
    const ExecStatusType s = PQresultStatus(r.get());
    if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK)
      throw Failure{"the PostgreSQL server '" + name + "': " + Message(PQerrorMessage(conn))};
    return r;
  }
};

// The server table's columns (letter case as stored), without the key it numbers itself.
std::vector<std::string> ServerColumns(Server& server) {
  // to_regclass gives Null for a missing table, so the query then returns no rows instead of
  // failing, and the test below can report it in plain words. Positive attnum leaves out system
  // columns; an empty attidentity leaves out identity columns.
  auto r = server.Exec(
      "SELECT a.attname FROM pg_attribute a WHERE a.attrelid = to_regclass('\"PRESET_DEFS\"') "
      "AND a.attnum > 0 AND NOT a.attisdropped AND a.attidentity = '' ORDER BY a.attnum");
  std::vector<std::string> columns;
  for (int i = 0; i < PQntuples(r.get()); ++i) columns.push_back(PQgetvalue(r.get(), i, 0));
  if (columns.empty())
    throw Failure{"the PostgreSQL server '" + server.name +
                  "' has no table \"PRESET_DEFS\" (demo/limits.postgresql.sql creates it)"};
  return columns;
}

int Copy(const fs::path& install, bool dryRun, std::ostream& out) {
  const outside::RuntimeConfig config = outside::RuntimeConfig::Load(install / "runtime.ini");
  if (config.limits.conninfo.empty())
    throw Failure{"'" + (install / "runtime.ini").string() +
                  "' names no server: [limits] conninfo = a libpq connection string"};
  const fs::path file = install / "Tavolin" / "Tavolin.mdb";
  // The file is read completely before the server is contacted, so an unreadable file fails
  // without a connection.
  const Rows rows = ReadSqlite(file);
  Server server;
  server.name = outside::PostgresServerName(config.limits.conninfo);
  if (const std::string problem = outside::PostgresConninfoProblem(config.limits.conninfo);
      !problem.empty())
    throw Failure{"the PostgreSQL server '" + server.name + "': " + problem};
  server.conn = PQconnectdb(config.limits.conninfo.c_str());
  // PQconnectdb reports a failed connection only through the status, and the connection object
  // holds the message.
  if (PQstatus(server.conn) != CONNECTION_OK)
    throw Failure{"the PostgreSQL server '" + server.name +
                  "': " + Message(PQerrorMessage(server.conn))};

  // The columns both have, matched without regard to letter case.
  std::vector<std::pair<std::size_t, std::string>> common;
  std::optional<std::size_t> typeColumn;
  for (const std::string& c : ServerColumns(server))
    for (std::size_t i = 0; i < rows.columns.size(); ++i)
      if (outside::EqualsNoCase(rows.columns[i], c)) {
        // Keeps the file's index beside the server's spelling: the index picks the cell, the
        // spelling goes into the INSERT. Columns only one side has are left out.
        common.emplace_back(i, c);
        if (c == "machine_type") typeColumn = i;
      }
  if (!typeColumn) throw Failure{"'" + file.string() + "' has no column machine_type"};
  std::set<std::string> types;
  // A set, so that each machine type is looked up once however many rows carry it.
  for (const auto& row : rows.cells) types.insert(row[*typeColumn].value_or(""));

  // From here on a Failure leaves the transaction uncommitted, and Server's destructor ends it
  // with the connection. The search for existing limits must come before the first insert, or it
  // would find the rows just copied.
  server.Exec("BEGIN");
  for (const std::string& type : types) {
    // The cast lets the type be compared as text whatever the column's own type is.
    auto r = server.Exec("SELECT count(*) FROM \"PRESET_DEFS\" WHERE machine_type::text = $1",
                         {type.c_str()});
    if (std::string(PQgetvalue(r.get(), 0, 0)) != "0")
      throw Failure{"the PostgreSQL server '" + server.name + "' holds limits of machine type " +
                    type + " already; nothing was copied"};
  }
  // For two common columns a and b this gives INSERT INTO "PRESET_DEFS" ("a", "b") VALUES ($1,
  // $2). The numbering starts at 1 and follows the order of common.
  std::string insert = "INSERT INTO \"PRESET_DEFS\" (";
  for (std::size_t k = 0; k < common.size(); ++k)
    insert += (k ? ", " : "") + Identifier(common[k].second);
  insert += ") VALUES (";
  for (std::size_t k = 0; k < common.size(); ++k)
    insert += (k ? ", $" : "$") + std::to_string(k + 1);
  insert += ")";
  for (const auto& row : rows.cells) {
    std::vector<const char*> params;
    // The pointers refer to the strings in rows, which outlive the call. The order must be that of
    // common, as in the statement; a null pointer is sent as Null.
    for (const auto& [i, name] : common) params.push_back(row[i] ? row[i]->c_str() : nullptr);
    server.Exec(insert, params);
  }
  // By now the inserts have run on the server, so a dry run also meets its type and constraint
  // errors before the rows are rolled back.
  if (dryRun) {
    server.Exec("ROLLBACK");
    out << "would copy " << rows.cells.size() << " rows of '" << file.string()
        << "' to the PostgreSQL server '" << server.name << "'\n";
    return 0;
  }
  server.Exec("COMMIT");
  out << "copied " << rows.cells.size() << " rows of '" << file.string()
      << "' to the PostgreSQL server '" << server.name << "'\n";
  return 0;
}

}  // namespace

// Failure comes from the steps above, vb::Error from the library calls they make; both end in
// status 1. A dry run that succeeds returns 0 as well.
int LimitsToServer(const fs::path& install, bool dryRun, std::ostream& out, std::ostream& err) {
  try {
    return Copy(install, dryRun, out);
  } catch (const Failure& f) {
    err << "xtavolin-migrate: " << f.message << "\n";
  } catch (const vb::Error& e) {
    err << "xtavolin-migrate: " << e.description << "\n";
  }
  return 1;
}

}  // namespace migrate
