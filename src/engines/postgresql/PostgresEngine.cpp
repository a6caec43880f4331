// The database engine on a PostgreSQL server (PostgresEngine.h). The recordset's walking and
// editing are shared with the other SQL engines (engines/keyset/), the connection and its
// statements are PostgresLink.h's; this file holds what is PostgreSQL's own, in these parts,
// each opened by a "// ----" line:
//   values: a cell by its column type, a value in the text form a column takes
//   queries over one table: the table from the catalog, its rows as a keyset by primary key
//   the recordset: bookmarks as keys, the update on the condition that the row is as read
//   a selection pushed into the query: only the rows whose column can equal a value
//   the database, its connections and the workspace

#include "engines/postgresql/PostgresEngine.h"

#include <libpq-fe.h>
#include <poll.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/Text.h"
#include "engines/keyset/KeysetRecordset.h"
#include "engines/keyset/OneWorkspaceEngine.h"
#include "engines/keyset/QueryText.h"
#include "engines/postgresql/PostgresLink.h"
#include "vb/Error.h"

namespace outside {

namespace {

using enum dao::Number;
using keyset::QuotedName;
using postgres::Connect;
using postgres::kDatabaseSource;
using postgres::Link;
using postgres::LinkRef;
using postgres::Param;
using postgres::Quoted;
using postgres::RaiseConnection;
using postgres::Result;
using postgres::Run;
using postgres::Step;

constexpr const char* kRecordsetSource = "Recordset";

// Column types by their PostgreSQL type ids (pg_type.h).
enum TypeId : Oid {
  kBool = 16,
  kBytea = 17,
  kInt8 = 20,
  kInt2 = 21,
  kInt4 = 23,
  kFloat4 = 700,
  kFloat8 = 701,
  kText = 25,
  kVarchar = 1043,
  kNumeric = 1700,
};

bool IsInteger(Oid t) {
  return t == kInt2 || t == kInt4 || t == kInt8;
}
bool IsFraction(Oid t) {
  return t == kFloat4 || t == kFloat8 || t == kNumeric;
}

Param Text(const PGresult* r, int row, int column) {
  // PQgetvalue gives an empty string for NULL as well, so this test has to come first to keep Null
  // and empty text apart.
  if (PQgetisnull(r, row, column)) return std::nullopt;
  return std::string(PQgetvalue(r, row, column),
                     static_cast<std::size_t>(PQgetlength(r, row, column)));
}

// ---- values ---------------------------------------------------------------------------------

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the hex text form of a bytea. It starts at index 2 to pass over the \x prefix and takes
// two digits a byte, so \x4a4b gives the bytes 0x4A and 0x4B, and a bare \x gives an empty array.
vb::ByteArray FromHex(const std::string& text) {
  vb::ByteArray bytes;
  for (std::size_t i = 2; i + 1 < text.size(); i += 2)
    bytes.push_back(static_cast<vb::Byte>(HexDigit(text[i]) * 16 + HexDigit(text[i + 1])));
  return bytes;
}

std::string ToHex(const vb::ByteArray& bytes) {
  static const char* const kHex = "0123456789abcdef";
  std::string text = "\\x";
  for (vb::Byte b : bytes) {
    text += kHex[b >> 4];
    text += kHex[b & 0x0F];
  }
  return text;
}

// The three special values are matched by the exact spelling the server uses; DoubleText writes
// the same spellings back.
double ParseDouble(const std::string& text) {
  if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (text == "Infinity") return std::numeric_limits<double>::infinity();
  if (text == "-Infinity") return -std::numeric_limits<double>::infinity();
  return std::strtod(text.c_str(), nullptr);
}

// A cell by its column type.
vb::Variant Cell(const Param& text, Oid type) {
  if (!text) return vb::Variant::Null();
  switch (type) {
    case kInt2:
    case kInt4:
    case kInt8:
      return keyset::IntegerCell(std::strtoll(text->c_str(), nullptr, 10));
    case kFloat4:
    case kFloat8:
    case kNumeric:
      return vb::Variant(ParseDouble(*text));
    case kBool:
      return vb::Variant(static_cast<vb::Boolean>(*text == "t"));
    case kBytea:
      return vb::Variant(FromHex(*text));
    default:
      return vb::Variant(*text);
  }
}

// Writes 17 significant digits, enough for any double to be read back as the same value: 42 gives
// 42, and 0.1 gives 0.10000000000000001. The longest result, with sign, point and a three-digit
// exponent, fits the 32 bytes.
std::string DoubleText(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.17g", d);
  return buffer;
}

// A value in the text form a column of type `type` takes.
Param ParamOf(const vb::Variant& v, Oid type) {
  switch (v.Type()) {
    // Null and Empty both become SQL NULL, so a value that was never set clears the column.
    case vb::VarType::Null:
    case vb::VarType::Empty:
      return std::nullopt;
    case vb::VarType::Boolean: {
      const bool b = *v.Get<vb::Boolean>();
      // A bool column takes true or false. For any other column type True is written as -1, the
      // number it has in Visual Basic.
      if (type == kBool) return std::string(b ? "true" : "false");
      return std::string(b ? "-1" : "0");
    }
    case vb::VarType::ByteArray:
      return ToHex(*v.Get<vb::ByteArray>());
    case vb::VarType::String:
      return *v.Get<std::string>();
    case vb::VarType::Integer:
      return std::to_string(*v.Get<vb::Integer>());
    case vb::VarType::Long:
      return std::to_string(*v.Get<vb::Long>());
    case vb::VarType::Byte:
      return std::to_string(*v.Get<vb::Byte>());
    default:
      // Whatever has no case of its own goes through CDbl as a number; Object and Error values
      // don't get here from an edit because SetField refuses them by Storable.
      return DoubleText(vb::CDbl(v));
  }
}

// ---- queries over one table -----------------------------------------------------------------

// "SELECT * FROM t" or "SELECT t.* FROM t" (t plain or in double quotes): the table as
// written, without quotes; nullopt for any other query.
std::optional<std::string> PlainTable(std::string_view query) {
  const std::optional<keyset::PlainSelect> plain = keyset::AsPlainSelect(query);
  if (!plain || (plain->list != "*" && plain->list != plain->table + ".*")) return std::nullopt;
  const std::string& t = plain->table;
  return t.front() == '"' ? t.substr(1, t.size() - 2) : t;
}

struct Column {
  std::string name;
  Oid type = 0;
  bool key = false;
};

// A table of the server as its catalog describes it.
struct Table {
  std::string name;  // as stored, with its letter case
  std::vector<Column> columns;
  // Follows the order of the columns in the table. KeyOf, OrderByKey and RowNumber all walk this
  // list, so they agree on the order of a key with several columns.
  std::vector<std::size_t> key;  // positions of the primary key's columns
};

// The table `written` (tried with its letter case first, then as PostgreSQL folds an unquoted
// name), with its columns and primary key; nullopt when the server has no such table.
std::optional<Table> Describe(Link& link, const std::string& written) {
  // Texts, not strings: they are used until the process ends, after its objects went.
  static constexpr const char* kSql =
      "SELECT c.relname, a.attname, a.atttypid::int8, "
      "COALESCE(a.attnum = ANY (i.indkey), false) "
      "FROM pg_class c JOIN pg_attribute a ON a.attrelid = c.oid "
      "LEFT JOIN pg_index i ON i.indrelid = c.oid AND i.indisprimary "
      "WHERE c.oid = COALESCE(to_regclass($1), to_regclass($2)) AND a.attnum > 0 "
      "AND NOT a.attisdropped ORDER BY a.attnum";
  std::string lower = written;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Both spellings are passed quoted, so to_regclass takes them literally and gives NULL, not an
  // error, for a missing table. For Orders it tries "Orders" first and "orders" second. The rows
  // come ordered by attnum, the order in which SELECT * delivers columns, and Rows depends on that
  // match.
  Result r = Run(link, kSql, {QuotedName(written), QuotedName(lower)}, Step::Read, written,
                 kDatabaseSource);
  if (PQntuples(r.get()) == 0) return std::nullopt;
  Table t;
  t.name = PQgetvalue(r.get(), 0, 0);
  for (int i = 0; i < PQntuples(r.get()); ++i) {
    Column c{PQgetvalue(r.get(), i, 1),
             static_cast<Oid>(std::strtoll(PQgetvalue(r.get(), i, 2), nullptr, 10)),
             std::strcmp(PQgetvalue(r.get(), i, 3), "t") == 0};
    // The size before the push is the position the column is about to get.
    if (c.key) t.key.push_back(t.columns.size());
    t.columns.push_back(std::move(c));
  }
  return t;
}

// The rows of one query, with the table when they are a keyset of it.
struct Keyset {
  std::vector<Column> columns;
  std::optional<Table> table;             // set when updatable
  std::vector<keyset::Values> values;     // of the rows
  std::vector<std::vector<Param>> cells;  // of the rows, as the server gave them
  bool selection = false;                 // rows of the query were left out
};

// Gives an empty string for a table without a key. ReadKeyset handles such tables before it calls
// this.
std::string OrderByKey(const Table& t) {
  std::string order;
  for (std::size_t k : t.key)
    order += (order.empty() ? " ORDER BY " : ", ") + QuotedName(t.columns[k].name);
  return order;
}

Keyset Rows(const PGresult* r, std::vector<Column> columns) {
  Keyset k;
  k.columns = std::move(columns);
  const int n = static_cast<int>(k.columns.size());
  k.values.reserve(static_cast<std::size_t>(PQntuples(r)));
  k.cells.reserve(static_cast<std::size_t>(PQntuples(r)));
  for (int i = 0; i < PQntuples(r); ++i) {
    std::vector<Param>& cells = k.cells.emplace_back();
    keyset::Values& values = k.values.emplace_back();
    for (int j = 0; j < n; ++j) {
      cells.push_back(Text(r, i, j));
      values.push_back(Cell(cells.back(), k.columns[static_cast<std::size_t>(j)].type));
    }
  }
  return k;
}

std::vector<Column> ColumnsOf(const PGresult* r) {
  std::vector<Column> columns;
  for (int j = 0; j < PQnfields(r); ++j) columns.push_back({PQfname(r, j), PQftype(r, j), false});
  return columns;
}

// The server as descriptions name it.
std::string ServerText(const Link& link) {
  return "the PostgreSQL server '" + link.server + "'";
}

// A query that is no plain one over a table with a key: its rows as given, read-only.
// Outside a transaction the query runs in a read-only one of its own, so that a text that is no
// query changes nothing.
Keyset ReadAsGiven(Link& link, const std::string& query, const std::string& table) {
  const bool own = link.conn && PQtransactionStatus(link.conn) == PQTRANS_IDLE;
  if (own) Run(link, "BEGIN READ ONLY", {}, Step::Read, table, kDatabaseSource);
  Result r;
  try {
    r = Run(link, query, {}, Step::Read, table, kDatabaseSource);
    if (own) Run(link, "COMMIT", {}, Step::Read, table, kDatabaseSource);
  } catch (const vb::Error&) {
    if (own && link.conn) {
      try {
        Run(link, "ROLLBACK", {}, Step::Read, table, kDatabaseSource);
      } catch (const vb::Error&) {
        link.Drop();  // the transaction ends with the connection
      }
    }
    throw;
  }
  if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) keyset::RaiseNoRows(query, ServerText(link));
  return Rows(r.get(), ColumnsOf(r.get()));
}

[[noreturn]] void RaiseNoTable(const Link& link, const std::string& table) {
  vb::Raise(kNoInputTable,
            "Cannot find the input table or query " + Quoted(table) +
                " on the PostgreSQL server '" + link.server +
                "'. Make sure it exists and that its name is spelled correctly.",
            kDatabaseSource);
}

// The rows of `query`, with a WHERE of its own when `where` is set (its parameters in
// `params`), as a keyset when it is a plain query over a table with a primary key.
Keyset ReadKeyset(Link& link, const std::string& query, const std::string& where = {},
                  const std::vector<Param>& params = {},
                  const std::optional<Table>& described = std::nullopt) {
  const std::optional<std::string> written = PlainTable(query);
  // This path and the one for a table without a key don't apply `where`: they return every row, so
  // a caller that asked for a selection must still compare the rows itself.
  if (!written) return ReadAsGiven(link, query, {});
  std::optional<Table> t = described ? described : Describe(link, *written);
  if (!t) RaiseNoTable(link, *written);
  if (t->key.empty()) return ReadAsGiven(link, "SELECT * FROM " + QuotedName(t->name), t->name);
  Result r = Run(link, "SELECT * FROM " + QuotedName(t->name) + where + OrderByKey(*t), params,
                 Step::Read, t->name, kDatabaseSource);
  // The columns are copied before the table is moved into the keyset on the next line; the reverse
  // order would read a moved-from table.
  Keyset k = Rows(r.get(), t->columns);
  k.table = std::move(t);
  k.selection = !where.empty();
  return k;
}

// ---- the recordset --------------------------------------------------------------------------

std::vector<std::string> NamesOf(const std::vector<Column>& columns) {
  std::vector<std::string> names;
  for (const Column& c : columns) names.push_back(c.name);
  return names;
}

class PostgresRecordset : public keyset::KeysetRecordset {
 public:
  // The base takes the names and values before the members take the rest.
  PostgresRecordset(LinkRef link, Keyset k)
      : KeysetRecordset(
            {NamesOf(k.columns), std::move(k.values), k.table.has_value(), k.selection}),
        link_(std::move(link)),
        columns_(std::move(k.columns)),
        table_(std::move(k.table)),
        cells_(std::move(k.cells)) {}

 private:
  std::string Where() const override {
    return (table_ ? Quoted(table_->name) : std::string("the query")) +
           " on the PostgreSQL server '" + link_->server + "'";
  }
  std::string On() const override { return Where(); }

  // The key's cells, each as a length (4 bytes, 0xFFFFFFFF for Null) and its text.
  vb::ByteArray KeyOf(std::size_t row) const override {
    vb::ByteArray b;
    for (std::size_t k : table_->key) {
      const Param& cell = cells_[row][k];
      const std::uint32_t n = cell ? static_cast<std::uint32_t>(cell->size()) : 0xFFFFFFFFu;
      for (int s = 0; s < 32; s += 8) b.push_back(static_cast<vb::Byte>((n >> s) & 0xFF));
      if (cell) b.insert(b.end(), cell->begin(), cell->end());
    }
    return b;
  }

  // The rows of the whole table up to this one's key: the order of the query.
  long PlaceInQuery(std::size_t row) const override {
    std::string left, right;
    std::vector<Param> params;
    for (std::size_t k : table_->key) {
      params.push_back(cells_[row][k]);
      left += (left.empty() ? "" : ", ") + QuotedName(table_->columns[k].name);
      right += (right.empty() ? "$" : ", $") + std::to_string(params.size()) +
               "::" + TypeCast(table_->columns[k].type);
    }
    Result r = Run(*link_,
                   "SELECT count(*) FROM " + QuotedName(table_->name) + " WHERE (" + left +
                       ") <= (" + right + ")",
                   params, Step::Read, table_->name, kRecordsetSource);
    return std::strtol(PQgetvalue(r.get(), 0, 0), nullptr, 10);
  }

  // One UPDATE of the edited columns whose WHERE holds the key and every column as read; the
  // row then takes the values as stored.
  void Store(std::size_t row, const keyset::Edits& edits, keyset::Values& values) override {
    const Table& t = *table_;
    std::vector<Param> params;
    std::string sql = "UPDATE " + QuotedName(t.name) + " SET ";
    for (std::size_t e = 0; e < edits.size(); ++e) {
      const Column& c = columns_[edits[e].first];
      params.push_back(ParamOf(edits[e].second, c.type));
      sql += (e ? ", " : "") + QuotedName(c.name) + " = $" + std::to_string(params.size());
    }
    const char* glue = " WHERE ";
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      params.push_back(cells_[row][i]);
      sql += glue + QuotedName(columns_[i].name) + " IS NOT DISTINCT FROM $" +
             std::to_string(params.size()) + "::" + TypeCast(columns_[i].type);
      glue = " AND ";
    }
    sql += " RETURNING *";
    Result r = Run(*link_, sql, params, Step::Write, t.name, kRecordsetSource);
    if (PQntuples(r.get()) == 0) RaiseNotStored(Deleted(row));
    Keyset stored = Rows(r.get(), columns_);
    values = std::move(stored.values.front());
    cells_[row] = std::move(stored.cells.front());
  }

  // The type a parameter is read as, so that IS NOT DISTINCT FROM compares like with like.
  static std::string TypeCast(Oid type) {
    // The schema is spelled out so that a type of the same name elsewhere on the search path can't
    // be picked.
    return "pg_catalog." + std::string(type == kInt2      ? "int2"
                                       : type == kInt4    ? "int4"
                                       : type == kInt8    ? "int8"
                                       : type == kFloat4  ? "float4"
                                       : type == kFloat8  ? "float8"
                                       : type == kNumeric ? "numeric"
                                       : type == kBool    ? "bool"
                                       : type == kBytea   ? "bytea"
                                                          : "text");
  }

  // Whether the row that an update did not find is gone (else another program changed it).
  bool Deleted(std::size_t row) const {
    const Table& t = *table_;
    std::string sql = "SELECT 1 FROM " + QuotedName(t.name);
    std::vector<Param> params;
    for (std::size_t k : t.key) {
      params.push_back(cells_[row][k]);
      sql += (params.size() == 1 ? " WHERE " : " AND ") + QuotedName(t.columns[k].name) + " = $" +
             std::to_string(params.size());
    }
    Result r = Run(*link_, sql, params, Step::Read, t.name, kRecordsetSource);
    return PQntuples(r.get()) == 0;
  }

  LinkRef link_;
  std::vector<Column> columns_;
  std::optional<Table> table_;             // set when updatable
  std::vector<std::vector<Param>> cells_;  // of the rows, as the server gave them
};

// ---- a selection pushed into the query ------------------------------------------------------

// What a cell of a column of type `type` must hold to equal the text `value` by
// vb::VariantEquals, as a WHERE condition on `column` with its parameter; nullopt when the
// selection can't be put into the query exactly (every row is then read).
std::optional<std::pair<std::string, Param>> Selection(const Column& column,
                                                       const vb::Variant& value) {
  const std::string* text = value.Get<std::string>();
  if (!text) return std::nullopt;
  const std::string name = QuotedName(column.name);
  if (column.type == kText || column.type == kVarchar)
    return std::make_pair(" WHERE " + name + " = $1", Param(*text));
  if (!IsInteger(column.type) && !IsFraction(column.type)) return std::nullopt;
  std::optional<double> exact;
  if (!keyset::ExactNumber(value, exact)) return std::nullopt;
  if (!exact) return std::make_pair(std::string(" WHERE false"), Param());
  const double number = *exact;
  constexpr double kExact = 9007199254740992.0;  // 2^53
  const double largest = column.type == kInt2 ? 32767 : column.type == kInt4 ? 2147483647 : kExact;
  if (IsInteger(column.type) && (std::trunc(number) != number || std::fabs(number) > largest))
    return std::make_pair(std::string(" WHERE false"), Param());
  // A numeric cell is read as the Double nearest to it: it is compared as that Double.
  if (column.type == kNumeric)
    return std::make_pair(" WHERE " + name + "::float8 = $1::float8", Param(DoubleText(number)));
  return std::make_pair(" WHERE " + name + " = $1", Param(DoubleText(number)));
}

// ---- the database, its connections and the workspace ----------------------------------------

// The workspace's idle connection, kept for the next open.
class LinkPool {
 public:
  LinkRef Take() {
    std::lock_guard lock(mutex_);
    // Moving the link out empties the pool, so two databases opened at the same time never get the
    // same connection.
    LinkRef l = std::move(idle_);
    if (l && !Alive(*l)) l.reset();
    return l;
  }
  void Park(LinkRef l) {
    // A connection still inside a transaction is not kept, because the next user would inherit
    // that transaction.
    if (!l || !l->conn || PQtransactionStatus(l->conn) != PQTRANS_IDLE) return;
    std::lock_guard lock(mutex_);
    // The pool holds a single link; one parked earlier is let go.
    idle_ = std::move(l);
  }

 private:
  // An idle connection that the server closed has something to read (its notice, the end).
  static bool Alive(Link& l) {
    if (!l.conn || PQstatus(l.conn) != CONNECTION_OK) return false;
    pollfd p{PQsocket(l.conn), POLLIN, 0};
    // A timeout of 0 makes poll return at once, and 0 means that nothing is waiting, as it should
    // be on an idle connection.
    if (poll(&p, 1, 0) == 0) return true;
    // Something was waiting. A mere notice is used up by PQconsumeInput and the second poll finds
    // silence; a closed socket fails the read or stays readable, and the link is given up.
    return PQconsumeInput(l.conn) && PQstatus(l.conn) == CONNECTION_OK && !PQisBusy(l.conn) &&
           poll(&p, 1, 0) == 0;
  }
  std::mutex mutex_;
  LinkRef idle_;
};

class PostgresDatabase : public Database {
 public:
  PostgresDatabase(LinkRef link, std::shared_ptr<LinkPool> pool)
      : link_(std::move(link)), pool_(std::move(pool)) {}
  ~PostgresDatabase() override { Close(); }

  std::unique_ptr<Recordset> OpenRecordset(std::string_view query) override {
    Live();
    return std::make_unique<PostgresRecordset>(link_, ReadKeyset(*link_, std::string(query)));
  }

  // Lets the server select the rows where it can do so exactly. In the other cases, such as a
  // query that is not plain, an unknown column or a value that is no string, the recordset holds
  // all rows, so the caller can't rely on each one matching.
  std::unique_ptr<Recordset> OpenRecordsetWhereEqual(std::string_view query,
                                                     std::string_view column,
                                                     const vb::Variant& value) override {
    Live();
    const std::string text(query);
    const std::optional<std::string> written = PlainTable(text);
    if (!written) return OpenRecordset(query);
    std::optional<Table> t = Describe(*link_, *written);
    if (!t) RaiseNoTable(*link_, *written);
    for (const Column& c : t->columns) {
      if (!EqualsNoCase(c.name, column)) continue;
      if (auto where = Selection(c, value)) {
        std::vector<Param> params;
        // Conditions without a $1, such as WHERE false, must be sent without parameters.
        if (where->second) params.push_back(where->second);
        // Passing the described table along saves ReadKeyset a second trip to the catalog.
        return std::make_unique<PostgresRecordset>(
            link_, ReadKeyset(*link_, text, where->first, params, t));
      }
      break;
    }
    return std::make_unique<PostgresRecordset>(link_, ReadKeyset(*link_, text, {}, {}, t));
  }

  void BeginTrans() override {
    Live();
    if (PQtransactionStatus(link_->conn) != PQTRANS_IDLE)
      keyset::RaiseTransactionOpen(ServerText(*link_));
    Run(*link_, "BEGIN", {}, Step::Write, {}, kDatabaseSource);
  }

  void CommitTrans() override {
    RequireTransaction();
    Run(*link_, "COMMIT", {}, Step::Write, {}, kDatabaseSource);
  }

  void Rollback() override {
    RequireTransaction();
    Run(*link_, "ROLLBACK", {}, Step::Write, {}, kDatabaseSource);
  }

  void Close() override {
    // Makes a second Close harmless, which matters because the destructor calls it as well.
    if (!link_) return;
    if (link_->conn && PQtransactionStatus(link_->conn) == PQTRANS_INTRANS) {
      try {
        Run(*link_, "ROLLBACK", {}, Step::Write, {}, kDatabaseSource);
      } catch (const vb::Error&) {
        link_->Drop();  // closing the connection ends the transaction as well
      }
    }
    // Only the last holder may park the link. A recordset that is still around holds a reference,
    // even after its own Close, and the connection then lives on with it and doesn't return to the
    // pool.
    if (link_.use_count() == 1) pool_->Park(std::move(link_));
    link_.reset();
  }

 private:
  void Live() const {
    if (!link_)
      vb::Raise(kObjectInvalid, "Object invalid or no longer set: the database is closed.",
                kDatabaseSource);
    if (!link_->conn) RaiseConnection(link_->server, "the connection was lost", kDatabaseSource);
  }
  void RequireTransaction() const {
    Live();
    if (PQtransactionStatus(link_->conn) == PQTRANS_IDLE)
      keyset::RaiseNoTransaction(ServerText(*link_));
  }

  LinkRef link_;
  std::shared_ptr<LinkPool> pool_;
};

class PostgresWorkspace : public Workspace {
 public:
  explicit PostgresWorkspace(PostgresOptions options) : options_(std::move(options)) {}

  std::unique_ptr<Database> OpenDatabase(const std::string& fullPath) override {
    (void)fullPath;  // the server's database is the one of the connection string
    // Reuses the parked connection if it is still alive, and otherwise makes a new one, also when
    // another open database holds the first.
    LinkRef link = pool_->Take();
    if (!link) link = Connect(options_.conninfo, options_.deadline);
    return std::make_unique<PostgresDatabase>(std::move(link), pool_);
  }

 private:
  PostgresOptions options_;
  // Shared with each database opened, so a database that outlives its workspace still has a pool
  // to park its link in.
  std::shared_ptr<LinkPool> pool_ = std::make_shared<LinkPool>();
};

}  // namespace

std::unique_ptr<DatabaseEngine> MakePostgresEngine(PostgresOptions options) {
  return std::make_unique<keyset::OneWorkspaceEngine<PostgresWorkspace>>(std::move(options));
}

void InstallPostgresEngine(Services& services, PostgresOptions options) {
  // The options are captured by copy because the function is called after this one has returned,
  // perhaps more than once. Each call makes an engine with its own workspace and pool.
  services.makeDatabase = [options] { return MakePostgresEngine(options); };
}

}  // namespace outside
