/*
 * Reads a Jet database wholly into memory, writes it out as a SQLite file beside it, reads that
 * file back and only then swaps the two. Convert drives the steps in that order, so a failure in
 * an early one has touched nothing but the new file. Helpers signal trouble by throwing Failure;
 * vb::Error from the Jet reader, the engine and the file layer is turned into Failure where it is
 * caught. MigrateInstallation turns a Failure into an error line and status 1, then lists the
 * folder's other problems either way.
 */
#include "migrate/Migrate.h"

#include <sqlite3.h>

#include <cmath>
#include <memory>

#include "base/Files.h"
#include "engines/jet/JetFile.h"
#include "engines/sqlite/SqliteEngine.h"
#include "migrate/FolderCheck.h"
#include "vb/Error.h"

namespace migrate {

namespace {

namespace fs = std::filesystem;
using outside::JetTable;
using outside::JetType;

// Compared exactly with the Jet table names in CheckSqlite, whose query spells the name out again,
// so the two have to change together.
constexpr const char* kLimitsTable = "PRESET_DEFS";

// A failed step: the folder is to be left as it was.
struct Failure {
  std::string message;
};

// Each type has to agree with what Bind stores: Currency goes in as a double, hence REAL, and
// dates fall to the default because Bind writes them as text.
const char* SqliteType(JetType type) {
  switch (type) {
    case JetType::Boolean:
    case JetType::Byte:
    case JetType::Integer:
    case JetType::Long:
      return "INTEGER";
    case JetType::Currency:
    case JetType::Single:
    case JetType::Double:
    case JetType::Decimal:
      return "REAL";
    case JetType::Binary:
    case JetType::OLE:
      return "BLOB";
    default:
      return "TEXT";
  }
}

// Quotes a name for SQL, so that spaces and keywords are allowed in it. An inner quote is doubled:
// a"b becomes "a""b".
std::string Identifier(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
// A statement has to be finalized before its connection closes, because sqlite3_close refuses with
// SQLITE_BUSY while one is open. Declaring Statement after Db in a scope, or in an inner function,
// gives that order.
struct FinalizeStatement {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// Three codes count as success: SQLITE_OK from prepare and exec, SQLITE_DONE from a finished
// INSERT, SQLITE_ROW from a SELECT that has a row.
void Check(sqlite3* db, int rc, const std::string& path) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw Failure{"'" + path + "': " + sqlite3_errmsg(db)};
}

void Execute(sqlite3* db, const std::string& sql, const std::string& path) {
  Check(db, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), path);
}

// Binds a Jet value as its SQLite column stores it.
void Bind(sqlite3_stmt* s, int at, const vb::Variant& v) {
  if (v.IsNull()) {
    sqlite3_bind_null(s, at);
  } else if (const auto* b = v.Get<bool>()) {
    sqlite3_bind_int(s, at, *b ? -1 : 0);  // as the platform gives Yes/No
  } else if (const auto* c = v.Get<vb::CurrencyValue>()) {
    // The scaled integer counts ten-thousandths: 125000 is stored as 12.5.
    sqlite3_bind_double(s, at, static_cast<double>(c->scaled) / 10000.0);
  } else if (const auto* d = v.Get<vb::DateValue>()) {
    // The text is a temporary that dies with this statement, so SQLITE_TRANSIENT is needed to make
    // SQLite take its own copy.
    sqlite3_bind_text(s, at, outside::IsoDateTime(*d).c_str(), -1, SQLITE_TRANSIENT);
  } else if (const auto* t = v.Get<std::string>()) {
    sqlite3_bind_text(s, at, t->data(), static_cast<int>(t->size()), SQLITE_TRANSIENT);
  } else if (const auto* bytes = v.Get<vb::ByteArray>()) {
    sqlite3_bind_blob(s, at, bytes->data(), static_cast<int>(bytes->size()), SQLITE_TRANSIENT);
  } else if (v.Get<vb::Single>() || v.Get<vb::Double>()) {
    sqlite3_bind_double(s, at, vb::CDbl(v));
  } else {
    sqlite3_bind_int64(s, at, vb::CLng(v));
  }
}

// Builds both statements in one pass over the columns. For a table T with a Long A and a text B
// they are CREATE TABLE "T" ("A" INTEGER, "B" TEXT) and INSERT INTO "T" VALUES (?, ?).
void WriteTable(sqlite3* db, const JetTable& t, const std::string& path) {
  std::string create = "CREATE TABLE " + Identifier(t.name) + " (", insert, marks;
  for (std::size_t c = 0; c < t.columns.size(); ++c) {
    const char* comma = c ? ", " : "";
    create += comma + Identifier(t.columns[c].name) + " " + SqliteType(t.columns[c].type);
    marks += comma + std::string("?");
  }
  Execute(db, create + ")", path);
  insert = "INSERT INTO " + Identifier(t.name) + " VALUES (" + marks + ")";
  sqlite3_stmt* raw = nullptr;
  Check(db, sqlite3_prepare_v2(db, insert.c_str(), -1, &raw, nullptr), path);
  Statement s(raw);
  for (const auto& row : t.rows) {
    // SQLite numbers parameters from 1, the row's values from 0.
    for (std::size_t c = 0; c < row.size(); ++c) Bind(s.get(), static_cast<int>(c + 1), row[c]);
    Check(db, sqlite3_step(s.get()), path);
    // Makes the statement ready to run again. A reset keeps the old bindings, so the next row has
    // to bind every column anew.
    sqlite3_reset(s.get());
  }
}

// Writes every table into a new SQLite file at `path` in one transaction, flushed to disk.
void WriteSqlite(const std::vector<JetTable>& tables, const std::string& path) {
  sqlite3* raw = nullptr;
  const int rc =
      sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // Takes ownership before rc is looked at, because a failed open usually still hands back a
  // handle that must be closed.
  Db db(raw);
  if (rc != SQLITE_OK) throw Failure{"'" + path + "' cannot be created: " + sqlite3_errstr(rc)};
  // The commit reaches the disk before the file is renamed over the Jet file.
  Execute(db.get(), "PRAGMA synchronous = FULL", path);
  Execute(db.get(), "BEGIN", path);
  for (const JetTable& t : tables) WriteTable(db.get(), t, path);
  Execute(db.get(), "COMMIT", path);
  // Closed by hand so that the result can be tested; release keeps the destructor from closing a
  // second time.
  if (sqlite3_close(db.release()) != SQLITE_OK) throw Failure{"'" + path + "' cannot be closed"};
}

long long RowCount(sqlite3* db, const std::string& table, const std::string& path) {
  sqlite3_stmt* raw = nullptr;
  Check(db,
        sqlite3_prepare_v2(db, ("SELECT count(*) FROM " + Identifier(table)).c_str(), -1, &raw,
                           nullptr),
        path);
  Statement s(raw);
  Check(db, sqlite3_step(s.get()), path);
  return sqlite3_column_int64(s.get(), 0);
}

// Reads the new file back: rows per table, and the limits table through the engine the
// screens use, every column of every row.
void CheckSqlite(const std::vector<JetTable>& tables, const std::string& path, std::ostream& out,
                 std::ostream& err) {
  {
    // The inner block closes this connection before the engine opens the same file.
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    Db db(raw);
    if (rc != SQLITE_OK) throw Failure{"'" + path + "' cannot be read back"};
    for (const JetTable& t : tables)
      if (RowCount(db.get(), t.name, path) != static_cast<long long>(t.rows.size()))
        throw Failure{"'" + path + "': table '" + t.name + "' does not hold every row"};
  }
  for (const JetTable& t : tables) {
    if (t.name != kLimitsTable) continue;
    try {
      auto engine = outside::MakeSqliteEngine();
      auto db = engine->Workspaces(0).OpenDatabase(path);
      auto rs = db->OpenRecordset("SELECT PRESET_DEFS.* FROM PRESET_DEFS");
      std::size_t rows = 0;
      // The field values are dropped; reading them is the test, since an unreadable one raises
      // vb::Error.
      for (; !rs->Eof(); rs->MoveNext(), ++rows)
        for (const auto& column : t.columns) rs->Field(column.name);
      rs->Close();
      db->Close();
      if (rows != t.rows.size()) throw Failure{"'" + path + "': PRESET_DEFS lost rows"};
    } catch (const vb::Error& e) {
      throw Failure{"PRESET_DEFS of '" + path + "' can't be read: " + e.description};
    }
    out << "checked: PRESET_DEFS reads through the database engine, " << t.rows.size() << " rows\n";
    return;
  }
  // Cuts the four characters of ".new", so the warning names Tavolin.mdb and not Tavolin.mdb.new.
  err << "warning: '" << path.substr(0, path.size() - 4)
      << "' has no table PRESET_DEFS; the screens will report their "
      << "limits as unknown\n";
}

void PrintTable(const JetTable& t, std::ostream& out) {
  out << "table '" << t.name << "': " << t.rows.size() << " rows;";
  for (const auto& c : t.columns)
    out << " " << c.name << " " << outside::JetTypeName(c.type) << " -> " << SqliteType(c.type)
        << ";";
  out << "\n";
}

// The error_code overloads do not throw on file errors, so cleaning up cannot hide the failure
// being reported. The three suffixes are those of SQLite's own side files.
void RemoveQuietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  fs::remove(path.string() + "-journal", ec);
  fs::remove(path.string() + "-wal", ec);
  fs::remove(path.string() + "-shm", ec);
}

// Copies the Jet file to `kept`, on the disk before the file itself is replaced; throws Failure
// with `kept` still absent.
void KeepCopy(const fs::path& jet, const fs::path& kept) {
  outside::FileSystem& files = outside::TheDiskFileSystem();
  const outside::FileContent original = files.ReadAll(jet.string());
  try {
    // ReadAll reports failure in its result; raising it here sends read and write errors through
    // the same handler.
    if (!original.read) vb::Raise(original.error.number, original.error.description);
    files.WriteAtomically(kept.string(), original.bytes);
  } catch (const vb::Error& e) {
    throw Failure{"'" + jet.string() + "' cannot be copied to '" + kept.string() +
                  "': " + e.description};
  }
}

// Renames the new file over the Jet file, the change on the disk; throws Failure with the Jet
// file in its place again and `kept` gone.
void ReplaceWith(const fs::path& next, const fs::path& jet, const fs::path& kept) {
  outside::FileSystem& files = outside::TheDiskFileSystem();
  try {
    files.Rename(next.string(), jet.string());
  } catch (const vb::Error& e) {
    std::string message =
        "'" + next.string() + "' cannot be renamed to '" + jet.string() + "': " + e.description;
    std::error_code ec;
    // If the new file still has its old name, the rename did not happen and the Jet file is
    // untouched, so only the copy has to go.
    if (fs::exists(next, ec)) {
      RemoveQuietly(kept);
      throw Failure{message};
    }
    // Only the folder's flush failed, the rename stands: the Jet file goes back.
    try {
      // Renaming the copy back restores the Jet file and removes `kept` in one step.
      files.Rename(kept.string(), jet.string());
    } catch (const vb::Error&) {
      if (fs::exists(kept, ec)) message += "; the Jet file is kept as '" + kept.string() + "'";
    }
    throw Failure{message};
  }
}

// Converts the Jet file `jet`; throws Failure with the folder as it was.
void Convert(const fs::path& jet, bool dryRun, std::ostream& out, std::ostream& err) {
  const fs::path next = jet.string() + ".new", kept = jet.string() + ".jet";
  std::vector<JetTable> tables;
  try {
    // Every table is read before anything is written, so a dry run also reports a Jet file that
    // cannot be read.
    for (const std::string& name : outside::JetTableNames(jet.string()))
      tables.push_back(outside::ReadJetTable(jet.string(), name));
  } catch (const vb::Error& e) {
    throw Failure{e.description};
  }
  out << "'" << jet.string() << "' is a " << outside::FormatName(outside::FormatOfFile(jet))
      << " file with " << tables.size() << " tables\n";
  for (const JetTable& t : tables) PrintTable(t, out);
  if (dryRun) {
    out << "dry run: nothing written\n";
    return;
  }
  std::error_code ec;
  // A leftover `next` would be opened as an existing database, and a leftover `kept` may be the
  // only copy of an earlier Jet file.
  if (fs::exists(kept, ec) || fs::exists(next, ec))
    throw Failure{"'" + kept.string() + "' or '" + next.string() +
                  "' is there already; move it away first"};
  try {
    WriteSqlite(tables, next.string());
    CheckSqlite(tables, next.string(), out, err);
    KeepCopy(jet, kept);
    ReplaceWith(next, jet, kept);
  } catch (const Failure&) {
    RemoveQuietly(next);
    throw;
  }
  out << "converted: the Jet file is kept as '" << kept.string() << "', '" << jet.string()
      << "' is SQLite now\n";
}

}  // namespace

// Running it again after a success is harmless: the format is then Sqlite and Convert is skipped.
// The folder check runs in every case, also after a failed conversion or a dry run, and any
// problem makes the status 1.
int MigrateInstallation(const fs::path& install, bool dryRun, std::ostream& out,
                        std::ostream& err) {
  int status = 0;
  const fs::path db = install / "Tavolin" / "Tavolin.mdb";
  const outside::DatabaseFormat format = outside::FormatOfFile(db.string());
  if (format == outside::DatabaseFormat::Sqlite) {
    out << "'" << db.string() << "' is SQLite already: nothing to convert\n";
  } else {
    try {
      Convert(db, dryRun, out, err);
    } catch (const Failure& f) {
      err << "error: " << f.message << "; nothing was changed\n";
      status = 1;
    }
  }
  for (const std::string& problem : FolderProblems(install)) {
    err << "problem: " << problem << "\n";
    status = 1;
  }
  return status;
}

}  // namespace migrate
