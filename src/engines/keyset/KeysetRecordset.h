#pragma once
// The recordset of the engines over SQL servers and files: the rows that a query gave at the
// open, kept with their values (a keyset), walked and edited as DatabaseEngine.h says. The
// engine gives what depends on it: the key of a row (its bookmark), the store of an edit, the
// place of a row in the whole query when rows were left out, and how error texts name the
// database and table. For the engines' folders only.

#include "engines/Wiring.h"

#include <array>
#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interfaces/DatabaseEngine.h"
#include "vb/Variant.h"

namespace outside::keyset {

// The cells of one row in the order of the columns.
using Values = std::vector<vb::Variant>;

// The columns of an edit as given: each column's place and its new value, each column once.
using Edits = std::vector<std::pair<std::size_t, vb::Variant>>;

// What a recordset was opened on: the columns' names as the query delivers them and each row's
// cells. `updatable`: every row has a key (Bookmark, Move from a bookmark and Edit work, else
// they raise 3251 / 3027). `selection`: the engine left rows of the query out, so RowNumber
// asks PlaceInQuery.
struct Opened {
  std::vector<std::string> columns;
  std::vector<Values> rows;
  bool updatable = false;
  bool selection = false;
};

class KeysetRecordset : public Recordset {
 public:
  bool Eof() const override;
  void MoveNext() override;
  vb::Variant Field(std::string_view column) const override;
  // Looks the names up at the first call with these texts and takes the places after.
  void Fields(std::span<const char* const> columns, std::span<vb::Variant> cells) const override;
  vb::Variant Bookmark() const override;
  void Move(long rows, const vb::Variant& startBookmark) override;
  void Edit() override;
  void SetField(std::string_view column, const vb::Variant& value) override;
  void Update() override;
  void Close() override;
  long RowNumber() const override;

 protected:
  explicit KeysetRecordset(Opened opened);

  // The table and the database as the descriptions of a row's errors name them ("'T' in
  // 'file'", "the query on ...").
  virtual std::string Where() const = 0;
  // The database as the descriptions of the recordset's own errors name it.
  virtual std::string On() const = 0;
  // False once the database the recordset reads was closed: every call then raises 3420.
  virtual bool DatabaseOpen() const { return true; }
  // The key of row `row` of an updatable recordset: its bookmark's bytes, another one for every
  // row.
  virtual vb::ByteArray KeyOf(std::size_t row) const = 0;
  // Stores `edits` (never empty) in row `row` on the condition that the row still holds what
  // was read of it, and then puts what is stored into `values`. Raises as Update does, with
  // RaiseNotStored when the row is gone or changed; `values` stays as it was then.
  virtual void Store(std::size_t row, const Edits& edits, Values& values) = 0;
  // In a selection: the place (from 1) of row `row` among the rows of the whole query, 0 when
  // the engine can't tell.
  virtual long PlaceInQuery(std::size_t row) const = 0;

  // 3167 when the row to be stored was `deleted`, else 3197: another program changed it.
  [[noreturn]] void RaiseNotStored(bool deleted) const;

 private:
  std::ptrdiff_t Size() const { return static_cast<std::ptrdiff_t>(rows_.size()); }
  void Live() const;
  std::size_t CurrentIndex() const;  // 3021 before the first row and after the last
  std::size_t ColumnIndex(std::string_view column) const;
  void RequireUpdatable(const char* what) const;
  std::ptrdiff_t IndexOf(const vb::Variant& bookmark) const;
  [[noreturn]] void RaiseUpdateWithoutEdit() const;
  void CancelEdit();

  std::vector<std::string> columns_;
  std::vector<Values> rows_;
  bool updatable_ = false;
  bool selection_ = false;
  std::ptrdiff_t pos_ = 0;
  bool closed_ = false;
  bool editing_ = false;
  Edits edits_;

  // Callers ask for the same few names row after row: the column a text found last time.
  struct Found {
    const char* data = nullptr;
    std::size_t size = 0;
    std::size_t index = 0;
  };
  mutable std::array<Found, 16> found_{};
  mutable std::vector<const char*> fieldNames_;   // of the last Fields
  mutable std::vector<std::size_t> fieldPlaces_;  // their columns
  // The rows by key, made at the first move by a bookmark: a read never needs it.
  mutable std::map<vb::ByteArray, std::size_t> byKey_;
};

}  // namespace outside::keyset
