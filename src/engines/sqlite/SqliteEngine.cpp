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
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/Text.h"
#include "vb/Error.h"

namespace outside {

namespace {

namespace fs = std::filesystem;

// Error numbers as users of the platform's data access objects know them.
enum DaoError : std::int32_t {
  kReservedError = 3000,
  kUpdateWithoutEdit = 3020,
  kNoCurrentRecord = 3021,
  kCouldNotFindFile = 3024,
  kReadOnly = 3027,
  kNoTransaction = 3034,
  kDiskError = 3043,
  kFileInUse = 3045,
  kCorrupt = 3049,
  kNoPermission = 3051,
  kTooFewParameters = 3061,
  kNoInputTable = 3078,
  kCharactersAfterEnd = 3142,
  kNotValidBookmark = 3159,
  kRecordDeleted = 3167,
  kWriteConflict = 3197,
  kTableInUse = 3211,
  kCurrentlyLocked = 3218,
  kInvalidOperation = 3219,
  kNotSupported = 3251,
  kItemNotFound = 3265,
  kUnrecognizedFormat = 3343,
  kObjectInvalid = 3420,
  kConversionError = 3421,
};

constexpr const char* kEngineSource = "DBEngine";
constexpr const char* kDatabaseSource = "Database";
constexpr const char* kRecordsetSource = "Recordset";

std::string Quoted(const std::string& path) {
  return "'" + path + "'";
}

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

std::string QuotedName(const std::string& name) {
  std::string out = "\"";
  for (char c : name) out += (c == '"') ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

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
      if (v >= std::numeric_limits<vb::Long>::min() && v <= std::numeric_limits<vb::Long>::max())
        return vb::Variant(static_cast<vb::Long>(v));
      return vb::Variant(static_cast<vb::Double>(v));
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

// Values of the platform that a column can hold.
bool Storable(const vb::Variant& v) {
  return v.Type() != vb::VarType::Object && v.Type() != vb::VarType::Error;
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
  if (n == 0 || !sqlite3_stmt_readonly(given.get()))
    vb::Raise(kInvalidOperation,
              "Invalid operation: \"" + query + "\" on " + Quoted(c.path) +
                  " is not a query that returns rows.",
              kDatabaseSource);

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

// ---- a selection pushed into the query -----------------------------------------------------

bool IsBlank(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string_view Trimmed(std::string_view t) {
  while (!t.empty() && (IsBlank(t.front()))) t.remove_prefix(1);
  while (!t.empty() && (IsBlank(t.back()) || t.back() == ';')) t.remove_suffix(1);
  return t;
}

// A table name as the query writes it: letters, digits and '_', or in double quotes.
bool IsTableName(std::string_view t) {
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"')
    return t.substr(1, t.size() - 2).find('"') == std::string_view::npos && t.size() > 2;
  if (t.empty() || std::isdigit(static_cast<unsigned char>(t.front()))) return false;
  return std::all_of(t.begin(), t.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  });
}

// "SELECT <list> FROM <table>" and nothing else: the list and the table as written.
struct PlainSelect {
  std::string list, table;
};

std::optional<PlainSelect> AsPlainSelect(std::string_view query) {
  const std::string_view q = Trimmed(query);
  if (q.size() < 7 || !EqualsNoCase(q.substr(0, 6), "SELECT") || !IsBlank(q[6]))
    return std::nullopt;
  for (std::size_t i = 7; i + 5 < q.size(); ++i) {
    if (!IsBlank(q[i - 1]) || !EqualsNoCase(q.substr(i, 4), "FROM") || !IsBlank(q[i + 4])) continue;
    const std::string_view list = Trimmed(q.substr(7, i - 7));
    const std::string_view table = Trimmed(q.substr(i + 5));
    if (list.empty() || !IsTableName(table)) return std::nullopt;
    return PlainSelect{std::string(list), std::string(table)};
  }
  return std::nullopt;
}

// What a cell must hold to equal the text `value` by vb::VariantEquals: that text, or (when
// the text is a number) that number. False when the selection can't be put into the query
// exactly: a value that is no text, or a number that a Double can't tell from its neighbours.
bool Candidates(const vb::Variant& value, std::string& text, std::optional<double>& number) {
  const std::string* t = value.Get<std::string>();
  if (!t) return false;
  text = *t;
  number.reset();
  if (!vb::IsNumber(value)) return true;
  try {
    number = vb::CDbl(value);
  } catch (const vb::Error&) {
    return false;  // the comparison itself raises: every row is to see it
  }
  constexpr double kExact = 9007199254740992.0;  // 2^53
  return std::isfinite(*number) && std::fabs(*number) < kExact;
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
  const std::optional<PlainSelect> plain = AsPlainSelect(query);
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

vb::ByteArray EncodeBookmark(sqlite3_int64 rowid) {
  vb::ByteArray b(8);
  auto u = static_cast<std::uint64_t>(rowid);
  for (auto& byte : b) {
    byte = static_cast<vb::Byte>(u & 0xFF);
    u >>= 8;
  }
  return b;
}

class SqliteRecordset : public Recordset {
 public:
  SqliteRecordset(ConnectionRef c, Keyset k) : c_(std::move(c)), k_(std::move(k)) {}

  bool Eof() const override {
    Live();
    return pos_ >= Size();
  }

  void MoveNext() override {
    Live();
    Current();
    CancelEdit();
    ++pos_;
  }

  vb::Variant Field(std::string_view column) const override {
    Live();
    const std::size_t i = ColumnIndex(column);
    const Row& row = Current();
    if (editing_)
      for (const auto& [j, value] : edits_)
        if (j == i) return value;
    return row.values[i];
  }

  void Fields(std::span<const char* const> columns, std::span<vb::Variant> cells) const override {
    Live();
    const Row& row = Current();
    if (editing_ || cells.size() < columns.size()) return Recordset::Fields(columns, cells);
    // The names are looked up at the first call with these texts; later calls take the places.
    if (!std::equal(columns.begin(), columns.end(), fieldNames_.begin(), fieldNames_.end())) {
      fieldNames_.clear();
      fieldPlaces_.clear();
      for (const char* name : columns) fieldPlaces_.push_back(ColumnIndex(name));
      fieldNames_.assign(columns.begin(), columns.end());
    }
    for (std::size_t i = 0; i < fieldPlaces_.size(); ++i) cells[i] = row.values[fieldPlaces_[i]];
  }

  vb::Variant Bookmark() const override {
    Live();
    RequireUpdatable("Bookmark");
    return vb::Variant(EncodeBookmark(Current().rowid));
  }

  void Move(long rows, const vb::Variant& startBookmark) override {
    Live();
    std::ptrdiff_t base = 0;
    if (startBookmark.IsEmpty()) {
      Current();
      base = pos_;
    } else {
      base = IndexOf(startBookmark);
    }
    CancelEdit();
    const std::ptrdiff_t target = base + rows;
    pos_ = target >= Size() ? Size() : (target < 0 ? -1 : target);
  }

  void Edit() override {
    Live();
    if (!k_.updatable)
      vb::Raise(kReadOnly,
                "Cannot update. Database or object is read-only: the query on " + Where() + ".",
                kRecordsetSource);
    Current();
    editing_ = true;
    edits_.clear();
  }

  void SetField(std::string_view column, const vb::Variant& value) override {
    Live();
    const std::size_t i = ColumnIndex(column);
    if (!editing_) RaiseUpdateWithoutEdit();
    if (!Storable(value))
      vb::Raise(kConversionError,
                "Data type conversion error: column " + Quoted(k_.columns[i].name) + " of " +
                    Where() + " can't hold " + vb::Describe(value) + ".",
                kRecordsetSource);
    for (auto& [j, v] : edits_)
      if (j == i) {
        v = value;
        return;
      }
    edits_.emplace_back(i, value);
  }

  void Update() override {
    Live();
    if (!editing_) RaiseUpdateWithoutEdit();
    Row& row = CurrentRow();
    if (!edits_.empty()) Store(row);
    CancelEdit();
  }

  void Close() override {
    closed_ = true;
    CancelEdit();
    k_.rows.clear();
    byRowid_.clear();
  }

  long RowNumber() const override {
    Live();
    const Row& row = Current();
    if (k_.countUpTo.empty() || !c_->handle) return static_cast<long>(pos_ + 1);
    int rc = SQLITE_OK;
    sqlite3_stmt* s = c_->handle->Prepared(k_.countUpTo, rc);
    if (!s) return 0;
    sqlite3_bind_int64(s, 1, row.rowid);
    const long n =
        sqlite3_step(s) == SQLITE_ROW ? static_cast<long>(sqlite3_column_int64(s, 0)) : 0;
    sqlite3_reset(s);
    return n;
  }

 private:
  std::ptrdiff_t Size() const { return static_cast<std::ptrdiff_t>(k_.rows.size()); }

  std::string Where() const {
    return (k_.table.empty() ? std::string("the query") : Quoted(k_.table)) + " in " +
           Quoted(c_->path);
  }

  void Live() const {
    if (closed_ || !c_->db)
      vb::Raise(
          kObjectInvalid,
          "Object invalid or no longer set: the recordset on " + Quoted(c_->path) + " is closed.",
          kRecordsetSource);
  }

  const Row& Current() const {
    if (pos_ < 0 || pos_ >= Size())
      vb::Raise(kNoCurrentRecord, "No current record in " + Where() + ".", kRecordsetSource);
    return k_.rows[static_cast<std::size_t>(pos_)];
  }
  Row& CurrentRow() { return const_cast<Row&>(Current()); }

  std::size_t ColumnIndex(std::string_view column) const {
    // Callers ask for the same few names row after row: the column a name found last time
    // is tried first (and confirmed, the text at an address may have changed).
    Found& last = found_[(reinterpret_cast<std::uintptr_t>(column.data()) >> 3) % found_.size()];
    if (last.data == column.data() && last.size == column.size() &&
        last.index < k_.columns.size() && EqualsNoCase(k_.columns[last.index].name, column))
      return last.index;
    for (std::size_t i = 0; i < k_.columns.size(); ++i)
      if (EqualsNoCase(k_.columns[i].name, column)) {
        last = {column.data(), column.size(), i};
        return i;
      }
    vb::Raise(kItemNotFound,
              "Item not found in this collection: no column " + Quoted(std::string(column)) +
                  " in " + Where() + ".",
              kRecordsetSource);
  }

  void RequireUpdatable(const char* what) const {
    if (!k_.updatable)
      vb::Raise(kNotSupported,
                std::string("Operation is not supported for this type of object: ") + what +
                    " of the query on " + Quoted(c_->path) + ".",
                kRecordsetSource);
  }

  std::ptrdiff_t IndexOf(const vb::Variant& bookmark) const {
    RequireUpdatable("Move from a bookmark");
    const vb::ByteArray* b = bookmark.Get<vb::ByteArray>();
    if (b && b->size() == 8) {
      std::uint64_t u = 0;
      for (std::size_t i = 8; i-- > 0;) u = (u << 8) | (*b)[i];
      // The index by row id is made at the first move by a bookmark: a read never needs it.
      if (byRowid_.empty())
        for (std::size_t i = 0; i < k_.rows.size(); ++i) byRowid_.emplace(k_.rows[i].rowid, i);
      auto it = byRowid_.find(static_cast<sqlite3_int64>(u));
      if (it != byRowid_.end()) return static_cast<std::ptrdiff_t>(it->second);
    }
    vb::Raise(kNotValidBookmark, "Not a valid bookmark for " + Where() + ".", kRecordsetSource);
  }

  [[noreturn]] void RaiseUpdateWithoutEdit() const {
    vb::Raise(kUpdateWithoutEdit,
              "Update or CancelUpdate without AddNew or Edit on " + Where() + ".",
              kRecordsetSource);
  }

  void CancelEdit() {
    editing_ = false;
    edits_.clear();
  }

  // One UPDATE of the edited columns in a write transaction, on the condition that every
  // column of the row still holds what was read; the row then takes the values as stored
  // (with the column affinity applied).
  void Store(Row& row) {
    std::string sql = "UPDATE main." + QuotedName(k_.table) + " SET ";
    for (std::size_t e = 0; e < edits_.size(); ++e)
      sql += (e ? ", " : "") + QuotedName(k_.columns[edits_[e].first].origin) + " = ?";
    sql += " WHERE rowid = ?";
    for (const Column& column : k_.columns)
      if (!column.origin.empty()) sql += " AND " + QuotedName(column.origin) + " IS ?";
    std::string reread = "SELECT ";
    for (std::size_t i = 0; i < k_.columns.size(); ++i)
      reread += (i ? ", " : "") + QuotedName(k_.columns[i].origin);
    reread += " FROM main." + QuotedName(k_.table) + " WHERE rowid = ?";

    Transaction tx(*c_, "BEGIN IMMEDIATE", Step::Write, k_.table, kRecordsetSource);
    Statement update(c_->db, sql);
    Check(update.rc());
    int p = 1;
    for (const auto& [i, value] : edits_) Bind(update.get(), p++, value);
    sqlite3_bind_int64(update.get(), p++, row.rowid);
    for (std::size_t i = 0; i < k_.columns.size(); ++i) {
      if (k_.columns[i].origin.empty()) continue;
      if (row.integers[i])
        sqlite3_bind_int64(update.get(), p++, *row.integers[i]);
      else
        Bind(update.get(), p++, row.values[i]);
    }
    Check(sqlite3_step(update.get()), SQLITE_DONE);
    if (sqlite3_changes(c_->db) == 0) RaiseNotStored(row);

    Statement stored(c_->db, reread);
    Check(stored.rc());
    sqlite3_bind_int64(stored.get(), 1, row.rowid);
    Check(sqlite3_step(stored.get()), SQLITE_ROW);
    const int n = static_cast<int>(k_.columns.size());
    std::vector<vb::Variant> values = RowValues(stored.get(), 0, n);
    std::vector<std::optional<sqlite3_int64>> integers = RowIntegers(stored.get(), 0, n);
    tx.Commit();
    row.values = std::move(values);
    row.integers = std::move(integers);
  }

  // The update found no row to store: it was deleted, or another program changed it.
  [[noreturn]] void RaiseNotStored(const Row& row) {
    Statement there(c_->db, "SELECT 1 FROM main." + QuotedName(k_.table) + " WHERE rowid = ?");
    Check(there.rc());
    sqlite3_bind_int64(there.get(), 1, row.rowid);
    const int rc = sqlite3_step(there.get());
    if (rc == SQLITE_DONE)
      vb::Raise(kRecordDeleted, "Record is deleted: the row is no longer in " + Where() + ".",
                kRecordsetSource);
    Check(rc, SQLITE_ROW);
    vb::Raise(kWriteConflict,
              "Could not update: another program changed the row of " + Where() +
                  " since it was read; nothing of the edit was stored.",
              kRecordsetSource);
  }

  void Check(int rc, int expected = SQLITE_OK) const {
    if (rc != expected) RaiseSqlite(c_->db, rc, c_->path, Step::Write, k_.table, kRecordsetSource);
  }

  struct Found {
    const char* data = nullptr;
    std::size_t size = 0;
    std::size_t index = 0;
  };
  mutable std::array<Found, 16> found_{};
  ConnectionRef c_;
  Keyset k_;
  mutable std::unordered_map<sqlite3_int64, std::size_t> byRowid_;
  mutable std::vector<const char*> fieldNames_;   // of the last Fields
  mutable std::vector<std::size_t> fieldPlaces_;  // their columns
  std::ptrdiff_t pos_ = 0;
  bool closed_ = false;
  bool editing_ = false;
  std::vector<std::pair<std::size_t, vb::Variant>> edits_;
};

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
    if (!sqlite3_get_autocommit(c_->db))
      vb::Raise(kInvalidOperation,
                "Invalid operation: a transaction is already open on " + Quoted(c_->path) + ".",
                kDatabaseSource);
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
    if (sqlite3_get_autocommit(c_->db))
      vb::Raise(kNoTransaction,
                "You tried to commit or rollback a transaction without first beginning a "
                "transaction on " +
                    Quoted(c_->path) + ".",
                kDatabaseSource);
  }
  void Exec(const char* sql) {
    const int rc = sqlite3_exec(c_->db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) RaiseSqlite(c_->db, rc, c_->path, Step::Write, {}, kDatabaseSource);
  }

  ConnectionRef c_;
};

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

class SqliteEngine : public DatabaseEngine {
 public:
  explicit SqliteEngine(SqliteOptions options) : workspace_(std::move(options)) {}

  Workspace& Workspaces(int index) override {
    if (index != 0)
      vb::Raise(kItemNotFound,
                "Item not found in this collection: workspace " + std::to_string(index) + ".",
                kEngineSource);
    return workspace_;
  }

 private:
  SqliteWorkspace workspace_;
};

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
  return std::make_unique<SqliteEngine>(std::move(options));
}

void InstallSqliteEngine(Services& services, std::chrono::milliseconds busyTimeout) {
  InstallSqliteEngine(services, SqliteOptions{busyTimeout, {}});
}

void InstallSqliteEngine(Services& services, SqliteOptions options) {
  services.makeDatabase = [options] { return MakeSqliteEngine(options); };
}

}  // namespace outside
