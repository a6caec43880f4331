#pragma once
// The database engine as the limits table uses it, shaped like the platform's data access
// objects: engine -> workspace 0 -> database (opened by full path, shared read-write) ->
// recordset over a query. Every failing call raises a vb::Error with the number (dao::Number
// below) and text that users of that platform know (3024 file not found, 3343 unrecognised
// format, 3078 no such table or query, 3265 item not found, 3021 no current record, 3020 update
// without edit, 3218 currently locked, 3197 changed by another program), naming the file, table
// or column.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "vb/Variant.h"

namespace outside {

// The error numbers of the data access objects that the engines raise (and callers test), by
// what they mean.
namespace dao {
enum Number : std::int32_t {
  kReservedError = 3000,  // an engine failure without a number of its own
  kUpdateWithoutEdit = 3020,
  kNoCurrentRecord = 3021,
  kCouldNotFindFile = 3024,
  kReadOnly = 3027,
  kNotValidPassword = 3031,
  kNoTransaction = 3034,
  kDiskError = 3043,
  kFileInUse = 3045,
  kCorrupt = 3049,
  kNoPermission = 3051,
  kTooFewParameters = 3061,  // an unknown column in a query
  kNoInputTable = 3078,
  kNoUpdatePermission = 3108,
  kNoReadPermission = 3112,
  kSyntaxInFrom = 3131,
  kCharactersAfterEnd = 3142,
  kCallFailed = 3146,
  kConnectionFailed = 3151,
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
}  // namespace dao

class Recordset {
 public:
  virtual ~Recordset() = default;
  // True after the last row, and at once for an empty result.
  virtual bool Eof() const = 0;
  virtual void MoveNext() = 0;
  // The current row's column as a Variant (Null possible); 3265 for an unknown column.
  virtual vb::Variant Field(std::string_view column) const = 0;
  // The current row's columns `columns` into `cells` (as many), each as Field gives it and in
  // that order (the first unknown column raises 3265), in one call for a reader that takes the
  // same columns of row after row. The names are texts that stay as they are while the
  // recordset lives (an engine may look them up once per recordset). By default one Field per
  // column.
  virtual void Fields(std::span<const char* const> columns, std::span<vb::Variant> cells) const {
    for (std::size_t i = 0; i < columns.size() && i < cells.size(); ++i)
      cells[i] = Field(columns[i]);
  }
  // An opaque byte array that locates the current row again in another recordset of the
  // same query.
  virtual vb::Variant Bookmark() const = 0;
  // Makes the row `rows` away from the bookmarked one current (the limits table moves by 0).
  virtual void Move(long rows, const vb::Variant& startBookmark) = 0;
  virtual void Edit() = 0;
  virtual void SetField(std::string_view column, const vb::Variant& value) = 0;
  // Stores the edited columns of the current row at once, only while the row still holds
  // every value this recordset read of it (3197 when another program changed it since, 3167
  // when it was deleted); afterwards the row shows what is stored.
  virtual void Update() = 0;
  virtual void Close() = 0;
  // The place (from 1) of the current row among the rows of the query as given, also in a
  // recordset that left rows out; 0 when the engine does not tell (then the caller counts).
  virtual long RowNumber() const { return 0; }
};

class Database {
 public:
  virtual ~Database() = default;
  virtual std::unique_ptr<Recordset> OpenRecordset(std::string_view query) = 0;
  // The recordset of OpenRecordset(query), of whose rows the engine may leave out those whose
  // `column` can't equal `value` by vb::VariantEquals; the rows it keeps come in the same
  // order. The caller still confirms each row by that rule. By default every row is kept.
  virtual std::unique_ptr<Recordset> OpenRecordsetWhereEqual(std::string_view query,
                                                             std::string_view column,
                                                             const vb::Variant& value) {
    (void)column;
    (void)value;
    return OpenRecordset(query);
  }
  // A write transaction (the platform keeps these on the workspace; here each database has
  // its own): BeginTrans takes the write lock (3218 when another program holds it past the
  // engine's wait), recordsets opened after it read what the transaction sees, CommitTrans
  // stores every Update since at once, Rollback (or Close) discards them. 3034 for a commit
  // or rollback without a transaction, 3219 for a second BeginTrans.
  virtual void BeginTrans() = 0;
  virtual void CommitTrans() = 0;
  virtual void Rollback() = 0;
  virtual void Close() = 0;
  // A text that two opens of the database give alike only while it holds the same data: a
  // commit by any program (this one included) and another file in its place give another
  // text. "" when the engine can't tell (then no two opens count as alike). Waits for no
  // lock and raises nothing. By default "".
  virtual std::string DataVersion() { return {}; }
};

class Workspace {
 public:
  virtual ~Workspace() = default;
  virtual std::unique_ptr<Database> OpenDatabase(const std::string& fullPath) = 0;
};

class DatabaseEngine {
 public:
  virtual ~DatabaseEngine() = default;
  // Workspace `index`; 0 is the default one. Raises 3265 for another index.
  virtual Workspace& Workspaces(int index) = 0;
};

}  // namespace outside
