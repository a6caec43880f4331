// The database engine over SQLite files (SqliteEngine.h). The recordset's walking and editing
// are shared with the other SQL engines (engines/keyset/); this file holds what is SQLite's own,
// in these parts, each opened by a "// ----" line:
//   errors as the data access objects number them: SQLite's result codes to vb::Error
//   statements and cells: a prepared statement, a cell by its stored type, a value bound
//   handles and their pool: an open SQLite handle kept for the next open of its file
//   connections and transactions: one open of a file, a transaction rolled back unless committed
//   reading a keyset: the rows of a query with the row id of each row of one table
//   a selection pushed into the query: only the rows whose column can equal a value
//   the recordset: bookmarks as row ids, the update on the condition that the row is as read
//   the database: recordsets, the write transaction, the data version
//   opening a file: the checks before SQLite sees it, the journal, the workspace
//   network shares and the entry points

#include "engines/sqlite/SqliteEngine.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/Text.h"
#include "engines/keyset/KeysetRecordset.h"
#include "engines/keyset/OneWorkspaceEngine.h"
#include "engines/keyset/QueryText.h"
#include "vb/Error.h"

namespace outside {

namespace {

namespace fs = std::filesystem;

using enum dao::Number;
using keyset::Quoted;
using keyset::QuotedName;

constexpr const char* kDatabaseSource = "Database";
constexpr const char* kRecordsetSource = "Recordset";

// ---- errors as the data access objects number them ------------------------------------------

// What a call was doing when SQLite failed: it decides the number of a lock failure.
enum class Step { Open, Read, Write };

[[noreturn]] void RaiseSqlite(sqlite3* db, int rc, const std::string& path, Step step,
                              const std::string& table, const char* source,
                              std::string message = {}) {
  if (message.empty()) message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  const std::string file = Quoted(path);
  const std::string tableText = table.empty() ? "the table" : "table " + Quoted(table);
  switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      if (step == Step::Write)
        vb::Raise(kCurrentlyLocked,
                  "Could not update; currently locked: " + tableText + " in " + file +
                      " is being written by another program.",
                  source);
      if (step == Step::Read)
        vb::Raise(kTableInUse,
                  "Could not lock " + tableText + " in " + file +
                      " because it is already in use by another person or process.",
                  source);
      vb::Raise(kFileInUse,
                "Could not use " + file + "; file already in use: another program holds it locked.",
                source);
    case SQLITE_NOTADB:
      vb::Raise(kUnrecognizedFormat, "Unrecognized database format " + file + ".", source);
    case SQLITE_CORRUPT:
      vb::Raise(kCorrupt,
                "Cannot open database " + file +
                    ". It may not be a database that your application recognizes, or the file "
                    "may be corrupt.",
                source);
    case SQLITE_READONLY:
      vb::Raise(kReadOnly, "Cannot update. Database or object is read-only: " + file + ".", source);
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      vb::Raise(kNoPermission,
                "Cannot open the file " + file +
                    ". It is already opened exclusively by another user, or you need permission "
                    "to view its data.",
                source);
    case SQLITE_IOERR:
    case SQLITE_FULL:
      vb::Raise(kDiskError, "Disk or network error on " + file + ": " + message + ".", source);
    case SQLITE_NOMEM:
      vb::Raise(vb::kOutOfMemory);
    default:
      vb::Raise(kReservedError, "Database error in " + file + ": " + message + ".", source);
  }
}

// The text after `prefix` in a SQLite message ("no such table: main.X" -> "X").
std::string NameAfter(const std::string& message, const std::string& prefix) {
  std::string name = message.substr(message.find(prefix) + prefix.size());
  if (name.rfind("main.", 0) == 0) name.erase(0, 5);
  return name;
}

// A query that can't be compiled: a missing table or column gets its own number.
[[noreturn]] void RaiseQuery(sqlite3* db, int rc, const std::string& path,
                             const std::string& query) {
  const std::string message = sqlite3_errmsg(db);
  if ((rc & 0xFF) == SQLITE_ERROR && message.find("no such table: ") != std::string::npos)
    vb::Raise(kNoInputTable,
              "Cannot find the input table or query " +
                  Quoted(NameAfter(message, "no such table: ")) + " in " + Quoted(path) +
                  ". Make sure it exists and that its name is spelled correctly.",
              kDatabaseSource);
  if ((rc & 0xFF) == SQLITE_ERROR && message.find("no such column: ") != std::string::npos)
    vb::Raise(kTooFewParameters,
              "Too few parameters. Expected 1: the query \"" + query + "\" on " + Quoted(path) +
                  " names the unknown column " + Quoted(NameAfter(message, "no such column: ")) +
                  ".",
              kDatabaseSource);
  if ((rc & 0xFF) == SQLITE_ERROR)
    vb::Raise(kReservedError,
              "Could not run the query \"" + query + "\" on " + Quoted(path) + ": " + message + ".",
              kDatabaseSource);
  RaiseSqlite(db, rc, path, Step::Read, {}, kDatabaseSource);
}

// ---- statements and cells -------------------------------------------------------------------

// A prepared statement, finalized when it goes.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) {
    const char* tail = nullptr;
    rc_ = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, &tail);
    if (tail) tail_ = tail;
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }

  int rc() const { return rc_; }
  sqlite3_stmt* get() const { return stmt_; }
  // True when the text went on after the first statement (other than blanks and ';').
  bool HasTail() const {
    for (char c : tail_)
      if (!std::isspace(static_cast<unsigned char>(c)) && c != ';') return true;
    return false;
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_OK;
  std::string tail_;
};

// A cell by its stored type.
// The cell `i` of the current row; an integer cell as stored also into *integer when given.
vb::Variant Cell(sqlite3_stmt* s, int i, std::optional<sqlite3_int64>* integer = nullptr) {
  switch (sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER: {
      const sqlite3_int64 v = sqlite3_column_int64(s, i);
      if (integer) *integer = v;
      return keyset::IntegerCell(v);
    }
    case SQLITE_FLOAT:
      return vb::Variant(static_cast<vb::Double>(sqlite3_column_double(s, i)));
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
      return vb::Variant(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(s, i))));
    }
    case SQLITE_BLOB: {
      const auto* p = static_cast<const vb::Byte*>(sqlite3_column_blob(s, i));
      const auto n = static_cast<std::size_t>(sqlite3_column_bytes(s, i));
      return vb::Variant(p ? vb::ByteArray(p, p + n) : vb::ByteArray{});
    }
    default:
      return vb::Variant::Null();
  }
}

int Bind(sqlite3_stmt* s, int i, const vb::Variant& v) {
  switch (v.Type()) {
    case vb::VarType::Integer:
      return sqlite3_bind_int64(s, i, *v.Get<vb::Integer>());
    case vb::VarType::Long:
      return sqlite3_bind_int64(s, i, *v.Get<vb::Long>());
    case vb::VarType::Byte:
      return sqlite3_bind_int64(s, i, *v.Get<vb::Byte>());
    case vb::VarType::Boolean:
      return sqlite3_bind_int64(s, i, *v.Get<vb::Boolean>() ? -1 : 0);
    case vb::VarType::Single:
      return sqlite3_bind_double(s, i, *v.Get<vb::Single>());
    case vb::VarType::Double:
      return sqlite3_bind_double(s, i, *v.Get<vb::Double>());
    case vb::VarType::Currency:
      return sqlite3_bind_double(s, i,
                                 static_cast<double>(v.Get<vb::CurrencyValue>()->scaled) / 10000.0);
    case vb::VarType::Date:
      return sqlite3_bind_double(s, i, v.Get<vb::DateValue>()->days);
    case vb::VarType::String: {
      const std::string& t = *v.Get<std::string>();
      return sqlite3_bind_text(s, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    }
    case vb::VarType::ByteArray: {
      // An empty array is a blob of no bytes: a null pointer would bind Null.
      const vb::ByteArray& b = *v.Get<vb::ByteArray>();
      if (b.empty()) return sqlite3_bind_zeroblob(s, i, 0);
      return sqlite3_bind_blob(s, i, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
    }
    default:
      return sqlite3_bind_null(s, i);
  }
}

// ---- handles and their pool -----------------------------------------------------------------

// An open SQLite handle and the statements prepared on it; it may serve several opens of its
// file one after the other (HandlePool).
struct Handle {
  sqlite3* db = nullptr;
  bool settled = true;     // the file is in the journal it is to have
  bool immutable = false;  // opened as a file nobody writes: it sees no change
  int busyMs = 0;          // the busy timeout set on it
  // The file it has open (device and inode); unknown when its path named another file at the
  // end of the open than at its start.
  std::optional<std::pair<dev_t, ino_t>> file;
  sqlite3_int64 changesAtTake = 0;  // sqlite3_total_changes64 when the open took it
  // Tells this handle from every other one of the process, also one opened later on the same
  // path after this one was closed.
  const std::uint64_t serial = NextSerial();
  std::unordered_map<std::string, sqlite3_stmt*> prepared;

  static std::uint64_t NextSerial() {
    static std::atomic<std::uint64_t> next{1};
    return next++;
  }

  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    for (auto& [text, stmt] : prepared) sqlite3_finalize(stmt);
    if (db) sqlite3_close_v2(db);
  }

  // The statement of `sql`, prepared once and reset for each use; null with `rc` set when it
  // can't be prepared.
  sqlite3_stmt* Prepared(const std::string& sql, int& rc) {
    rc = SQLITE_OK;
    if (auto it = prepared.find(sql); it != prepared.end()) {
      sqlite3_reset(it->second);
      sqlite3_clear_bindings(it->second);
      return it->second;
    }
    sqlite3_stmt* stmt = nullptr;
    rc = sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()),
                            SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(stmt);
      return nullptr;
    }
    prepared.emplace(sql, stmt);
    return stmt;
  }
};

// What tells a file apart from one that replaced it or was changed behind SQLite's back: the
// device and inode, the size, the times of the last change of content and of the entry, and
// the mode.
struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{}, ctime{};
  mode_t mode = 0;
  bool operator==(const FileStamp& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
           ctime.tv_nsec == o.ctime.tv_nsec && mode == o.mode;
  }
};

std::optional<FileStamp> StampOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, st.st_mode};
}

// The file layer a handle reads and writes its file through.
sqlite3_vfs* LayerOf(sqlite3* db) {
  sqlite3_vfs* vfs = nullptr;
  sqlite3_file_control(db, "main", SQLITE_FCNTL_VFS_POINTER, &vfs);
  return vfs;
}

// The handles of closed databases, one per file, kept so that the next open of the same file
// skips the open, the checks and the compiling of its queries. A handle serves again only
// while its file has the stamp it had when the handle was parked and SQLite's default file
// layer is the system's one it was opened through; otherwise it is closed before the file is
// opened anew, so that no second handle of ours holds the file meanwhile.
class HandlePool {
 public:
  static constexpr std::size_t kFiles = 8;

  std::unique_ptr<Handle> Take(const std::string& path) {
    const std::optional<FileStamp> now = StampOf(path);
    std::lock_guard lock(mutex_);
    auto it = parked_.find(path);
    if (it == parked_.end()) return nullptr;
    std::unique_ptr<Handle> h = std::move(it->second.handle);
    const bool same = now && *now == it->second.stamp && SystemLayer() == LayerOf(h->db) &&
                      sqlite3_vfs_find(nullptr) == SystemLayer();
    parked_.erase(it);
    if (!same) return nullptr;  // closed here
    h->changesAtTake = sqlite3_total_changes64(h->db);
    return h;
  }

  // Keeps `h` for a later open of `path`, or closes it when it can't serve one: opened
  // through another file layer, in a transaction that does not end, a statement under way,
  // the journal not yet switched, or the file gone. A handle that wrote is closed too, so
  // that its close moves the journal into the file and removes it, as after every write.
  void Park(const std::string& path, std::unique_ptr<Handle> h) {
    if (!h || !h->settled || LayerOf(h->db) != SystemLayer()) return;
    if (!sqlite3_get_autocommit(h->db)) sqlite3_exec(h->db, "ROLLBACK", nullptr, nullptr, nullptr);
    if (!sqlite3_get_autocommit(h->db)) return;
    if (sqlite3_total_changes64(h->db) != h->changesAtTake) return;
    for (sqlite3_stmt* s = sqlite3_next_stmt(h->db, nullptr); s; s = sqlite3_next_stmt(h->db, s))
      if (sqlite3_stmt_busy(s)) return;
    const std::optional<FileStamp> stamp = StampOf(path);
    // Another file took the path while the database was open: the handle reads the old one.
    if (!stamp || h->file != std::make_pair(stamp->dev, stamp->ino)) return;
    std::lock_guard lock(mutex_);
    if (parked_.size() >= kFiles && parked_.count(path) == 0) return;
    parked_[path] = Parked{*stamp, std::move(h)};
  }

 private:
  static sqlite3_vfs* SystemLayer() {
    static sqlite3_vfs* const unix = sqlite3_vfs_find("unix");
    return unix;
  }
  struct Parked {
    FileStamp stamp;
    std::unique_ptr<Handle> handle;
  };
  std::mutex mutex_;
  std::unordered_map<std::string, Parked> parked_;
};

// ---- connections and transactions -----------------------------------------------------------

// One open of a database file; ends with Database::Close or when the last holder goes, and
// then hands its SQLite handle to the pool (or closes it).
struct Connection {
  sqlite3* db = nullptr;
  std::string path;
  std::unique_ptr<Handle> handle;
  std::weak_ptr<HandlePool> pool;
  ~Connection() { Close(); }
  void Close() {
    db = nullptr;
    if (!handle) return;
    if (auto p = pool.lock())
      p->Park(path, std::move(handle));
    else
      handle.reset();
  }
};
using ConnectionRef = std::shared_ptr<Connection>;

// A transaction that is rolled back unless committed: the reads of one query see the same rows,
// and an update is stored whole or not at all. Inside the database's open write transaction
// it is that one: nothing is begun, committed or rolled back.
class Transaction {
 public:
  Transaction(Connection& c, const char* begin, Step step, const std::string& table,
              const char* source)
      : c_(c), step_(step), table_(table), source_(source) {
    open_ = sqlite3_get_autocommit(c_.db) != 0;
    if (open_) Exec(begin);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit() {
    if (!open_) return;
    Exec("COMMIT");
    open_ = false;
  }
  ~Transaction() {
    if (open_) sqlite3_exec(c_.db, "ROLLBACK", nullptr, nullptr, nullptr);
  }

 private:
  void Exec(const char* sql) {
    const int rc = sqlite3_exec(c_.db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) RaiseSqlite(c_.db, rc, c_.path, step_, table_, source_);
  }
  Connection& c_;
  Step step_;
  const std::string& table_;
  const char* source_;
  bool open_ = false;
};

// ---- reading a keyset -----------------------------------------------------------------------

struct Column {
  std::string name;    // as the query delivers it
  std::string origin;  // the table column it comes from ("" for an expression)
};

struct Row {
  sqlite3_int64 rowid = 0;
  std::vector<vb::Variant> values;
  // Each integer cell as stored (a Double in `values` beyond 32 bits may not hold it exactly),
  // for the update's condition that the row is as read.
  std::vector<std::optional<sqlite3_int64>> integers;
};

// The rows of one query, with the row ids when the query is a plain one over one table.
struct Keyset {
  std::vector<Column> columns;
  std::string table;  // the one table all columns come from, or ""
  bool updatable = false;
  std::vector<Row> rows;
  // Set when rows of the query were left out: counts the rows of the query up to a row id.
  std::string countUpTo;
};

// The one table (of the main database) every column of the query comes from, or "".
std::string SingleTable(sqlite3_stmt* s) {
  std::string table;
  for (int i = 0; i < sqlite3_column_count(s); ++i) {
    const char* t = sqlite3_column_table_name(s, i);
    const char* d = sqlite3_column_database_name(s, i);
    if (!t || !d || std::strcmp(d, "main") != 0) return {};
    if (i > 0 && table != t) return {};
    table = t;
  }
  return table;
}

// The query with the table's row id put in front of its select list, or "" when the text
// does not start with SELECT.
std::string WithRowid(const std::string& query, const std::string& table) {
  std::size_t i = 0;
  while (i < query.size() && std::isspace(static_cast<unsigned char>(query[i]))) ++i;
  if (query.size() < i + 7 || !EqualsNoCase(query.substr(i, 6), "SELECT") ||
      !std::isspace(static_cast<unsigned char>(query[i + 6])))
    return {};
  return "SELECT " + QuotedName(table) + ".rowid, " + query.substr(i + 7);
}

std::vector<std::optional<sqlite3_int64>> RowIntegers(sqlite3_stmt* s, int first, int count) {
  std::vector<std::optional<sqlite3_int64>> integers(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    if (sqlite3_column_type(s, first + i) == SQLITE_INTEGER)
      integers[static_cast<std::size_t>(i)] = sqlite3_column_int64(s, first + i);
  return integers;
}

std::vector<vb::Variant> RowValues(sqlite3_stmt* s, int first, int count) {
  std::vector<vb::Variant> values;
  values.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) values.push_back(Cell(s, first + i));
  return values;
}

// The row with its values and integer cells from the columns first.. of the current row, in
// one pass over them.
Row ReadRow(sqlite3_stmt* s, sqlite3_int64 rowid, int first, int count) {
  Row row{rowid, {}, std::vector<std::optional<sqlite3_int64>>(static_cast<std::size_t>(count))};
  row.values.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    row.values.push_back(Cell(s, first + i, &row.integers[static_cast<std::size_t>(i)]));
  return row;
}

// Runs the query as given and, beside it, the same query with the row id; the recordset is
// updatable when both deliver the same rows.
Keyset ReadKeyset(Connection& c, const std::string& query) {
  Statement given(c.db, query);
  if (given.rc() != SQLITE_OK) RaiseQuery(c.db, given.rc(), c.path, query);
  if (given.HasTail())
    vb::Raise(
        kCharactersAfterEnd,
        "Characters found after end of SQL statement \"" + query + "\" on " + Quoted(c.path) + ".",
        kDatabaseSource);
  const int n = sqlite3_column_count(given.get());
  if (n == 0 || !sqlite3_stmt_readonly(given.get())) keyset::RaiseNoRows(query, Quoted(c.path));

  Keyset k;
  for (int i = 0; i < n; ++i) {
    const char* origin = sqlite3_column_origin_name(given.get(), i);
    k.columns.push_back({sqlite3_column_name(given.get(), i), origin ? origin : ""});
  }
  k.table = SingleTable(given.get());
  std::unique_ptr<Statement> keyed;
  if (!k.table.empty()) {
    const std::string text = WithRowid(query, k.table);
    if (!text.empty()) keyed = std::make_unique<Statement>(c.db, text);
    if (keyed && (keyed->rc() != SQLITE_OK || sqlite3_column_count(keyed->get()) != n + 1))
      keyed.reset();
  }

  Transaction tx(c, "BEGIN", Step::Read, k.table, kDatabaseSource);
  for (;;) {
    const int rc = sqlite3_step(given.get());
    if (rc == SQLITE_DONE) {
      if (keyed && sqlite3_step(keyed->get()) != SQLITE_DONE) keyed.reset();
      break;
    }
    if (rc != SQLITE_ROW) RaiseSqlite(c.db, rc, c.path, Step::Read, k.table, kDatabaseSource);
    Row row{0, RowValues(given.get(), 0, n), RowIntegers(given.get(), 0, n)};
    if (keyed) {
      if (sqlite3_step(keyed->get()) == SQLITE_ROW &&
          sqlite3_column_type(keyed->get(), 0) == SQLITE_INTEGER &&
          RowValues(keyed->get(), 1, n) == row.values)
        row.rowid = sqlite3_column_int64(keyed->get(), 0);
      else
        keyed.reset();
    }
    k.rows.push_back(std::move(row));
  }
  tx.Commit();
  k.updatable = keyed != nullptr;
  return k;
}

// ---- a selection pushed into the query ------------------------------------------------------

// What a cell must hold to equal the text `value` by vb::VariantEquals: that text, or (when
// the text is a number) that number. False when the selection can't be put into the query
// exactly: a value that is no text, or a number that a Double can't tell from its neighbours.
bool Candidates(const vb::Variant& value, std::string& text, std::optional<double>& number) {
  const std::string* t = value.Get<std::string>();
  if (!t) return false;
  text = *t;
  return keyset::ExactNumber(value, number);
}

void BindNumber(sqlite3_stmt* s, int i, const std::optional<double>& number) {
  if (!number) {
    sqlite3_bind_null(s, i);
  } else if (std::trunc(*number) == *number) {
    sqlite3_bind_int64(s, i, static_cast<sqlite3_int64>(*number));
  } else {
    sqlite3_bind_double(s, i, *number);
  }
}

// The rows of the plain query `query` whose column `column` holds `value` as a text or as a
// number (a superset of those vb::VariantEquals finds equal, since a column's affinity and
// collation only add rows), each read once with its row id, in row-id order as the plain
// query delivers them. Nullopt when the query is not of that kind, or the selection can't be
// put into it exactly: the caller then reads every row.
std::optional<Keyset> ReadSelection(Connection& c, const std::string& query,
                                    std::string_view column, const vb::Variant& value) {
  std::string text;
  std::optional<double> number;
  const std::optional<keyset::PlainSelect> plain = keyset::AsPlainSelect(query);
  if (!plain || !c.handle || !Candidates(value, text, number)) return std::nullopt;
  int rc = SQLITE_OK;
  sqlite3_stmt* given = c.handle->Prepared(query, rc);
  if (!given || !sqlite3_stmt_readonly(given)) return std::nullopt;
  const int n = sqlite3_column_count(given);
  Keyset k;
  k.table = SingleTable(given);
  if (n == 0 || k.table.empty()) return std::nullopt;
  const char* origin = nullptr;
  for (int i = 0; i < n; ++i) {
    const char* o = sqlite3_column_origin_name(given, i);
    k.columns.push_back({sqlite3_column_name(given, i), o ? o : ""});
    if (!origin && EqualsNoCase(k.columns.back().name, column)) origin = o;
  }
  if (!origin) return std::nullopt;

  const std::string& t = plain->table;
  sqlite3_stmt* s =
      c.handle->Prepared("SELECT " + t + ".rowid, " + plain->list + " FROM " + t + " WHERE " + t +
                             "." + QuotedName(origin) + " IN (?1, ?2)",
                         rc);
  if (!s || sqlite3_column_count(s) != n + 1) return std::nullopt;
  sqlite3_bind_text(s, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  BindNumber(s, 2, number);
  for (;;) {
    rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      sqlite3_reset(s);
      RaiseSqlite(c.db, rc, c.path, Step::Read, k.table, kDatabaseSource);
    }
    if (sqlite3_column_type(s, 0) != SQLITE_INTEGER) {
      sqlite3_reset(s);
      return std::nullopt;  // a column of its own named rowid: the plain read decides
    }
    k.rows.push_back(ReadRow(s, sqlite3_column_int64(s, 0), 1, n));
  }
  sqlite3_reset(s);
  // In the order of the plain query, which reads the table by row id (the index delivers the
  // rows of each value in that order, the values one after the other).
  const auto byRowid = [](const Row& a, const Row& b) { return a.rowid < b.rowid; };
  if (!std::is_sorted(k.rows.begin(), k.rows.end(), byRowid))
    std::sort(k.rows.begin(), k.rows.end(), byRowid);
  k.updatable = true;
  k.countUpTo = "SELECT count(*) FROM " + t + " WHERE " + t + ".rowid <= ?1";
  return k;
}

// ---- the recordset --------------------------------------------------------------------------

vb::ByteArray EncodeBookmark(sqlite3_int64 rowid) {
  vb::ByteArray b(8);
  auto u = static_cast<std::uint64_t>(rowid);
  for (auto& byte : b) {
    byte = static_cast<vb::Byte>(u & 0xFF);
    u >>= 8;
  }
  return b;
}

// What the recordset keeps of a row beside its values: the row id, and each integer cell as
// stored, for the update's condition that the row is as read.
struct Stored {
  sqlite3_int64 rowid = 0;
  std::vector<std::optional<sqlite3_int64>> integers;
};

// What the recordset keeps of a keyset beside the names and values.
struct Kept {
  std::vector<std::string> origins;  // of the columns, in their order
  std::string table;
  std::vector<Stored> stored;  // of the rows, in their order
  std::string countUpTo;
};

// The keyset as the shared recordset takes it, and the rest as this engine keeps it.
std::pair<keyset::Opened, Kept> Split(Keyset k) {
  std::pair<keyset::Opened, Kept> parts;
  auto& [opened, kept] = parts;
  for (Column& c : k.columns) {
    opened.columns.push_back(std::move(c.name));
    kept.origins.push_back(std::move(c.origin));
  }
  opened.rows.reserve(k.rows.size());
  kept.stored.reserve(k.rows.size());
  for (Row& row : k.rows) {
    opened.rows.push_back(std::move(row.values));
    kept.stored.push_back({row.rowid, std::move(row.integers)});
  }
  opened.updatable = k.updatable;
  opened.selection = !k.countUpTo.empty();
  kept.table = std::move(k.table);
  kept.countUpTo = std::move(k.countUpTo);
  return parts;
}

class SqliteRecordset : public keyset::KeysetRecordset {
 public:
  SqliteRecordset(ConnectionRef c, Keyset k) : SqliteRecordset(std::move(c), Split(std::move(k))) {}

 private:
  SqliteRecordset(ConnectionRef c, std::pair<keyset::Opened, Kept> parts)
      : KeysetRecordset(std::move(parts.first)), c_(std::move(c)), k_(std::move(parts.second)) {}

  std::string Where() const override {
    return (k_.table.empty() ? std::string("the query") : Quoted(k_.table)) + " in " +
           Quoted(c_->path);
  }
  std::string On() const override { return Quoted(c_->path); }
  bool DatabaseOpen() const override { return c_->db != nullptr; }
  vb::ByteArray KeyOf(std::size_t row) const override {
    return EncodeBookmark(k_.stored[row].rowid);
  }

  long PlaceInQuery(std::size_t row) const override {
    if (!c_->handle) return static_cast<long>(row + 1);
    int rc = SQLITE_OK;
    sqlite3_stmt* s = c_->handle->Prepared(k_.countUpTo, rc);
    if (!s) return 0;
    sqlite3_bind_int64(s, 1, k_.stored[row].rowid);
    const long n =
        sqlite3_step(s) == SQLITE_ROW ? static_cast<long>(sqlite3_column_int64(s, 0)) : 0;
    sqlite3_reset(s);
    return n;
  }

  // One UPDATE of the edited columns in a write transaction, on the condition that every
  // column of the row still holds what was read; the row then takes the values as stored
  // (with the column affinity applied).
  void Store(std::size_t r, const keyset::Edits& edits, keyset::Values& values) override {
    Stored& row = k_.stored[r];
    std::string sql = "UPDATE main." + QuotedName(k_.table) + " SET ";
    for (std::size_t e = 0; e < edits.size(); ++e)
      sql += (e ? ", " : "") + QuotedName(k_.origins[edits[e].first]) + " = ?";
    sql += " WHERE rowid = ?";
    for (const std::string& origin : k_.origins)
      if (!origin.empty()) sql += " AND " + QuotedName(origin) + " IS ?";
    std::string reread = "SELECT ";
    for (std::size_t i = 0; i < k_.origins.size(); ++i)
      reread += (i ? ", " : "") + QuotedName(k_.origins[i]);
    reread += " FROM main." + QuotedName(k_.table) + " WHERE rowid = ?";

    Transaction tx(*c_, "BEGIN IMMEDIATE", Step::Write, k_.table, kRecordsetSource);
    Statement update(c_->db, sql);
    Check(update.rc());
    int p = 1;
    for (const auto& [i, value] : edits) Bind(update.get(), p++, value);
    sqlite3_bind_int64(update.get(), p++, row.rowid);
    for (std::size_t i = 0; i < k_.origins.size(); ++i) {
      if (k_.origins[i].empty()) continue;
      if (row.integers[i])
        sqlite3_bind_int64(update.get(), p++, *row.integers[i]);
      else
        Bind(update.get(), p++, values[i]);
    }
    Check(sqlite3_step(update.get()), SQLITE_DONE);
    if (sqlite3_changes(c_->db) == 0) RaiseNotStored(Deleted(row));

    Statement stored(c_->db, reread);
    Check(stored.rc());
    sqlite3_bind_int64(stored.get(), 1, row.rowid);
    Check(sqlite3_step(stored.get()), SQLITE_ROW);
    const int n = static_cast<int>(k_.origins.size());
    std::vector<vb::Variant> now = RowValues(stored.get(), 0, n);
    std::vector<std::optional<sqlite3_int64>> integers = RowIntegers(stored.get(), 0, n);
    tx.Commit();
    values = std::move(now);
    row.integers = std::move(integers);
  }

  // Whether the row that an update did not find is gone (else another program changed it).
  bool Deleted(const Stored& row) const {
    Statement there(c_->db, "SELECT 1 FROM main." + QuotedName(k_.table) + " WHERE rowid = ?");
    Check(there.rc());
    sqlite3_bind_int64(there.get(), 1, row.rowid);
    const int rc = sqlite3_step(there.get());
    if (rc == SQLITE_DONE) return true;
    Check(rc, SQLITE_ROW);
    return false;
  }

  void Check(int rc, int expected = SQLITE_OK) const {
    if (rc != expected) RaiseSqlite(c_->db, rc, c_->path, Step::Write, k_.table, kRecordsetSource);
  }

  ConnectionRef c_;
  Kept k_;
};

// ---- the database ---------------------------------------------------------------------------

class SqliteDatabase : public Database {
 public:
  explicit SqliteDatabase(ConnectionRef c) : c_(std::move(c)) {}

  std::unique_ptr<Recordset> OpenRecordset(std::string_view query) override {
    Live();
    return std::make_unique<SqliteRecordset>(c_, ReadKeyset(*c_, std::string(query)));
  }

  std::unique_ptr<Recordset> OpenRecordsetWhereEqual(std::string_view query,
                                                     std::string_view column,
                                                     const vb::Variant& value) override {
    Live();
    const std::string text(query);
    if (std::optional<Keyset> k = ReadSelection(*c_, text, column, value))
      return std::make_unique<SqliteRecordset>(c_, std::move(*k));
    return std::make_unique<SqliteRecordset>(c_, ReadKeyset(*c_, text));
  }

  void BeginTrans() override {
    Live();
    if (!sqlite3_get_autocommit(c_->db)) keyset::RaiseTransactionOpen(Quoted(c_->path));
    Exec("BEGIN IMMEDIATE");
  }

  void CommitTrans() override {
    RequireTransaction();
    const int rc = sqlite3_exec(c_->db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return;
    // A commit that did not go through stores nothing; the transaction does not stay open.
    const std::string message = sqlite3_errmsg(c_->db);
    if (!sqlite3_get_autocommit(c_->db))
      sqlite3_exec(c_->db, "ROLLBACK", nullptr, nullptr, nullptr);
    RaiseSqlite(nullptr, rc, c_->path, Step::Write, {}, kDatabaseSource, message);
  }

  void Rollback() override {
    RequireTransaction();
    Exec("ROLLBACK");
  }

  void Close() override { c_->Close(); }

  // The handle, SQLite's data version of the file (which moves with every commit of another
  // connection) and the handle's own changes. The check takes a read lock without waiting:
  // when another program holds the file, "" sends the caller to the read, which waits.
  std::string DataVersion() override {
    if (!c_->db || !c_->handle || c_->handle->immutable || !sqlite3_get_autocommit(c_->db))
      return {};
    Handle& h = *c_->handle;
    int rc = SQLITE_OK;
    sqlite3_stmt* s = h.Prepared("PRAGMA data_version", rc);
    if (!s) return {};
    sqlite3_busy_timeout(c_->db, 0);
    std::string version;
    if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_type(s, 0) == SQLITE_INTEGER)
      version = std::to_string(h.serial) + ":" + std::to_string(sqlite3_column_int64(s, 0)) + ":" +
                std::to_string(sqlite3_total_changes64(c_->db));
    sqlite3_reset(s);
    sqlite3_busy_timeout(c_->db, h.busyMs);
    return version;
  }

 private:
  void Live() const {
    if (!c_->db)
      vb::Raise(kObjectInvalid,
                "Object invalid or no longer set: the database " + Quoted(c_->path) + " is closed.",
                kDatabaseSource);
  }
  void RequireTransaction() const {
    Live();
    if (sqlite3_get_autocommit(c_->db)) keyset::RaiseNoTransaction(Quoted(c_->path));
  }
  void Exec(const char* sql) {
    const int rc = sqlite3_exec(c_->db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) RaiseSqlite(c_->db, rc, c_->path, Step::Write, {}, kDatabaseSource);
  }

  ConnectionRef c_;
};

// ---- opening a file: the checks, the journal, the workspace ---------------------------------

// A database file holds at least one page of the smallest page size.
constexpr std::uintmax_t kSmallestDatabase = 512;

// A SQLite file whose length is no whole number of its pages: cut short or damaged. SQLite would
// open it and, at the switch to WAL, fill up its last page, so the file would change on a read.
bool CutShort(const std::string& path, std::uintmax_t size) {
  std::array<unsigned char, 18> header{};
  std::ifstream in(path, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(header.data()), header.size())) return false;
  static constexpr char kMagic[16] = "SQLite format 3";  // with its terminating zero
  if (std::memcmp(header.data(), kMagic, sizeof kMagic) != 0) return false;
  const unsigned raw = (header[16] << 8) | header[17];
  const std::uintmax_t page = raw == 1 ? 65536 : raw;
  const bool valid = page >= kSmallestDatabase && page <= 65536 && (page & (page - 1)) == 0;
  return valid && size % page != 0;
}

// Reads the header and the schema, so that a file that is no database fails at the open; the
// SQLite result (SQLITE_ROW when it worked).
int Probe(Connection& c) {
  Statement s(c.db, "SELECT count(*) FROM sqlite_master");
  int rc = s.rc();
  if (rc == SQLITE_OK) rc = sqlite3_step(s.get());
  return rc;
}

// The file's header marks it as kept in the WAL journal (read and write versions 2).
bool HeaderSaysWal(const std::string& path) {
  std::array<char, 20> header{};
  std::ifstream in(path, std::ios::binary);
  if (!in.read(header.data(), header.size())) return false;
  return header[18] == 2 && header[19] == 2;
}

// Nobody may write `path`: no write permission for us, or no write bit at all (which root
// would pass over).
bool WriteProtected(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  return access(path.c_str(), W_OK) != 0 || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// The file can't be written, or no journal can be made beside it.
bool NobodyWrites(const std::string& path) {
  const fs::path folder = fs::path(path).parent_path();
  return WriteProtected(path) || WriteProtected(folder.empty() ? "." : folder.string());
}

// The path as a URI for sqlite3_open_v2 ("file:" with '%', '?' and '#' escaped).
std::string FileUri(const std::string& path) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char ch : path) {
    if (ch == '%' || ch == '?' || ch == '#' || ch < 0x20 || ch == 0x7F) {
      uri += '%';
      uri += kHex[ch >> 4];
      uri += kHex[ch & 0x0F];
    } else {
      uri += static_cast<char>(ch);
    }
  }
  return uri;
}

ConnectionRef Connect(const std::string& path, const std::string& name, int flags) {
  auto c = std::make_shared<Connection>();
  c->path = path;
  c->handle = std::make_unique<Handle>();
  const int rc = sqlite3_open_v2(name.c_str(), &c->handle->db, flags, nullptr);
  c->db = c->handle->db;
  if (rc != SQLITE_OK) {
    std::error_code ec;
    if (!fs::exists(path, ec))
      vb::Raise(kCouldNotFindFile, "Could not find file " + Quoted(path) + ".", kDatabaseSource);
    RaiseSqlite(c->db, rc, path, Step::Open, {}, kDatabaseSource);
  }
  return c;
}

// The text of a one-row pragma's answer, or "" with its SQLite result in `rc`.
std::string PragmaAnswer(Connection& c, const char* sql, int& rc) {
  Statement s(c.db, sql);
  rc = s.rc();
  std::string answer;
  if (rc == SQLITE_OK) rc = sqlite3_step(s.get());
  if (rc == SQLITE_ROW) {
    if (const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0))) answer = t;
    rc = sqlite3_step(s.get());
  }
  if (rc == SQLITE_DONE) rc = SQLITE_OK;
  return answer;
}

class SqliteWorkspace : public Workspace {
 public:
  explicit SqliteWorkspace(SqliteOptions options) : options_(std::move(options)) {
    if (!options_.networkShare) options_.networkShare = OnNetworkShare;
  }

  std::unique_ptr<Database> OpenDatabase(const std::string& fullPath) override {
    if (std::unique_ptr<Handle> kept = pool_->Take(fullPath)) {
      auto c = std::make_shared<Connection>();
      c->path = fullPath;
      c->db = kept->db;
      c->handle = std::move(kept);
      c->pool = pool_;
      return std::make_unique<SqliteDatabase>(std::move(c));
    }
    std::error_code ec;
    const fs::file_status st = fs::status(fullPath, ec);
    if (fullPath.empty() || !fs::is_regular_file(st))
      vb::Raise(kCouldNotFindFile, "Could not find file " + Quoted(fullPath) + ".",
                kDatabaseSource);
    // SQLite takes a file shorter than its smallest page (512 bytes) for an empty database, and
    // the switch to WAL would write one into it; for us it is none, as is a file cut short.
    if (const auto size = fs::file_size(fullPath, ec);
        !ec && (size < kSmallestDatabase || CutShort(fullPath, size)))
      vb::Raise(kUnrecognizedFormat, "Unrecognized database format " + Quoted(fullPath) + ".",
                kDatabaseSource);

    const std::optional<FileStamp> before = StampOf(fullPath);
    // Read-write if the file allows it, shared, and never created.
    // A database and its recordsets are used by one thread at a time (the pool hands a handle
    // on under its lock): SQLite's lock around each call is not needed.
    ConnectionRef c = Connect(fullPath, fullPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    Wait(*c);
    int rc = Probe(*c);
    // A file in WAL that can't be written, or in a folder that can't, gets no shared memory
    // for reading: nobody writes it, so it is read as the file holds it.
    if (rc != SQLITE_ROW && ((rc & 0xFF) == SQLITE_READONLY || (rc & 0xFF) == SQLITE_CANTOPEN) &&
        HeaderSaysWal(fullPath) && NobodyWrites(fullPath)) {
      c = Connect(fullPath, FileUri(fullPath) + "?mode=ro&immutable=1",
                  SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
      c->handle->immutable = true;
      Wait(*c);
      rc = Probe(*c);
    }
    if (rc != SQLITE_ROW) RaiseSqlite(c->db, rc, c->path, Step::Open, {}, kDatabaseSource);
    if (!sqlite3_db_readonly(c->db, "main")) {
      c->handle->settled = Journal(*c);
      Synchronous(*c);
    }
    c->handle->changesAtTake = sqlite3_total_changes64(c->db);
    if (const std::optional<FileStamp> after = StampOf(fullPath);
        before && after && before->dev == after->dev && before->ino == after->ino)
      c->handle->file = std::make_pair(after->dev, after->ino);
    c->pool = pool_;
    return std::make_unique<SqliteDatabase>(std::move(c));
  }

 private:
  void Wait(Connection& c) const {
    const int ms = static_cast<int>(options_.busyTimeout.count());
    sqlite3_busy_timeout(c.db, ms);
    if (c.handle) c.handle->busyMs = ms;
  }

  // WAL on a local file system, the rollback journal on a network share; true when the file
  // is in the journal it is to have.
  bool Journal(Connection& c) const {
    int rc = SQLITE_OK;
    if (options_.networkShare(c.path)) {
      if (PragmaAnswer(c, "PRAGMA journal_mode", rc) != "wal" || rc != SQLITE_OK)
        return rc == SQLITE_OK;
      // Another machine may hold the file open in WAL: then the switch back waits its turn.
      const std::string mode = PragmaAnswer(c, "PRAGMA journal_mode = DELETE", rc);
      if (rc != SQLITE_OK) RaiseSqlite(c.db, rc, c.path, Step::Open, {}, kDatabaseSource);
      if (mode != "delete")
        vb::Raise(kFileInUse,
                  "Could not use " + Quoted(c.path) +
                      "; file already in use: it is kept in the WAL journal, which does not work "
                      "on a network share, and could not be switched back to the rollback "
                      "journal.",
                  kDatabaseSource);
      return true;
    }
    // The switch does not wait. When it can't be made (another program holds the file, the
    // folder takes no journal files), the file keeps its journal, in which every call works
    // as well; a fault of the file itself shows at the reads.
    sqlite3_busy_timeout(c.db, 0);
    const bool wal = PragmaAnswer(c, "PRAGMA journal_mode = WAL", rc) == "wal" && rc == SQLITE_OK;
    Wait(c);
    return wal;
  }

  // A commit returns only once it is on the disk: in WAL the journal is synced, in the
  // rollback journal the folder too after the journal is deleted, so that a power loss can't
  // bring it back and undo an update that has returned.
  static void Synchronous(Connection& c) {
    const int rc = sqlite3_exec(c.db, "PRAGMA synchronous = EXTRA", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) RaiseSqlite(c.db, rc, c.path, Step::Open, {}, kDatabaseSource);
  }

  SqliteOptions options_;
  std::shared_ptr<HandlePool> pool_ = std::make_shared<HandlePool>();
};

// ---- network shares and the entry points ----------------------------------------------------

// File systems whose files other machines share: their locks and shared memory don't reach
// across machines as WAL needs (linux/magic.h).
constexpr std::array<unsigned long, 14> kNetworkFileSystems = {
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x564C,      // NCP
    0x73757245,  // Coda
    0x5346414F,  // AFS
    0x6B414653,  // kAFS
    0x01021997,  // 9P
    0x65735546,  // FUSE (sshfs and the like)
    0x00C36400,  // Ceph
    0x01161970,  // GFS2
    0x7461636F,  // OCFS2
    0x0BD00BD0,  // Lustre
};

}  // namespace

bool OnNetworkShare(const std::string& path) {
  struct statfs fs {};
  if (statfs(path.c_str(), &fs) != 0) return false;
  const auto type = static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFUL;
  for (unsigned long t : kNetworkFileSystems)
    if (type == t) return true;
  return false;
}

std::unique_ptr<DatabaseEngine> MakeSqliteEngine(std::chrono::milliseconds busyTimeout) {
  return MakeSqliteEngine(SqliteOptions{busyTimeout, {}});
}

std::unique_ptr<DatabaseEngine> MakeSqliteEngine(SqliteOptions options) {
  return std::make_unique<keyset::OneWorkspaceEngine<SqliteWorkspace>>(std::move(options));
}

void InstallSqliteEngine(Services& services, std::chrono::milliseconds busyTimeout) {
  InstallSqliteEngine(services, SqliteOptions{busyTimeout, {}});
}

void InstallSqliteEngine(Services& services, SqliteOptions options) {
  services.makeDatabase = [options] { return MakeSqliteEngine(options); };
}

}  // namespace outside
