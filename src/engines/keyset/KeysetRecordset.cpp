#include "engines/keyset/KeysetRecordset.h"

#include <algorithm>
#include <cstdint>

#include "base/Text.h"
#include "engines/keyset/QueryText.h"
#include "vb/Error.h"

namespace outside::keyset {

namespace {

constexpr const char* kRecordsetSource = "Recordset";

// Values of the platform that a column can hold.
bool Storable(const vb::Variant& v) {
  return v.Type() != vb::VarType::Object && v.Type() != vb::VarType::Error;
}

}  // namespace

KeysetRecordset::KeysetRecordset(Opened opened)
    : columns_(std::move(opened.columns)),
      rows_(std::move(opened.rows)),
      updatable_(opened.updatable),
      selection_(opened.selection) {}

bool KeysetRecordset::Eof() const {
  Live();
  return pos_ >= Size();
}

void KeysetRecordset::MoveNext() {
  Live();
  CurrentIndex();
  CancelEdit();
  ++pos_;
}

vb::Variant KeysetRecordset::Field(std::string_view column) const {
  Live();
  const std::size_t i = ColumnIndex(column);
  const Values& row = rows_[CurrentIndex()];
  if (editing_)
    for (const auto& [j, value] : edits_)
      if (j == i) return value;
  return row[i];
}

void KeysetRecordset::Fields(std::span<const char* const> columns,
                             std::span<vb::Variant> cells) const {
  Live();
  const Values& row = rows_[CurrentIndex()];
  if (editing_ || cells.size() < columns.size()) return Recordset::Fields(columns, cells);
  if (!std::equal(columns.begin(), columns.end(), fieldNames_.begin(), fieldNames_.end())) {
    fieldNames_.clear();
    fieldPlaces_.clear();
    for (const char* name : columns) fieldPlaces_.push_back(ColumnIndex(name));
    fieldNames_.assign(columns.begin(), columns.end());
  }
  for (std::size_t i = 0; i < fieldPlaces_.size(); ++i) cells[i] = row[fieldPlaces_[i]];
}

vb::Variant KeysetRecordset::Bookmark() const {
  Live();
  RequireUpdatable("Bookmark");
  return vb::Variant(KeyOf(CurrentIndex()));
}

void KeysetRecordset::Move(long rows, const vb::Variant& startBookmark) {
  Live();
  std::ptrdiff_t base = 0;
  if (startBookmark.IsEmpty()) {
    CurrentIndex();
    base = pos_;
  } else {
    base = IndexOf(startBookmark);
  }
  CancelEdit();
  const std::ptrdiff_t target = base + rows;
  pos_ = target >= Size() ? Size() : (target < 0 ? -1 : target);
}

void KeysetRecordset::Edit() {
  Live();
  if (!updatable_)
    vb::Raise(dao::kReadOnly,
              "Cannot update. Database or object is read-only: the query on " + Where() + ".",
              kRecordsetSource);
  CurrentIndex();
  editing_ = true;
  edits_.clear();
}

void KeysetRecordset::SetField(std::string_view column, const vb::Variant& value) {
  Live();
  const std::size_t i = ColumnIndex(column);
  if (!editing_) RaiseUpdateWithoutEdit();
  if (!Storable(value))
    vb::Raise(dao::kConversionError,
              "Data type conversion error: column " + Quoted(columns_[i]) + " of " + Where() +
                  " can't hold " + vb::Describe(value) + ".",
              kRecordsetSource);
  for (auto& [j, v] : edits_)
    if (j == i) {
      v = value;
      return;
    }
  edits_.emplace_back(i, value);
}

void KeysetRecordset::Update() {
  Live();
  if (!editing_) RaiseUpdateWithoutEdit();
  const std::size_t row = CurrentIndex();
  if (!edits_.empty()) Store(row, edits_, rows_[row]);
  CancelEdit();
}

void KeysetRecordset::Close() {
  closed_ = true;
  CancelEdit();
  rows_.clear();
  byKey_.clear();
}

long KeysetRecordset::RowNumber() const {
  Live();
  const std::size_t row = CurrentIndex();
  if (!selection_) return static_cast<long>(row + 1);
  return PlaceInQuery(row);
}

void KeysetRecordset::RaiseNotStored(bool deleted) const {
  if (deleted)
    vb::Raise(dao::kRecordDeleted, "Record is deleted: the row is no longer in " + Where() + ".",
              kRecordsetSource);
  vb::Raise(dao::kWriteConflict,
            "Could not update: another program changed the row of " + Where() +
                " since it was read; nothing of the edit was stored.",
            kRecordsetSource);
}

void KeysetRecordset::Live() const {
  if (closed_ || !DatabaseOpen())
    vb::Raise(dao::kObjectInvalid,
              "Object invalid or no longer set: the recordset on " + On() + " is closed.",
              kRecordsetSource);
}

std::size_t KeysetRecordset::CurrentIndex() const {
  if (pos_ < 0 || pos_ >= Size())
    vb::Raise(dao::kNoCurrentRecord, "No current record in " + Where() + ".", kRecordsetSource);
  return static_cast<std::size_t>(pos_);
}

std::size_t KeysetRecordset::ColumnIndex(std::string_view column) const {
  // The column a text found last time is tried first, and confirmed: the text at an address
  // may have changed.
  Found& last = found_[(reinterpret_cast<std::uintptr_t>(column.data()) >> 3) % found_.size()];
  if (last.data == column.data() && last.size == column.size() && last.index < columns_.size() &&
      EqualsNoCase(columns_[last.index], column))
    return last.index;
  for (std::size_t i = 0; i < columns_.size(); ++i)
    if (EqualsNoCase(columns_[i], column)) {
      last = {column.data(), column.size(), i};
      return i;
    }
  vb::Raise(dao::kItemNotFound,
            "Item not found in this collection: no column " + Quoted(std::string(column)) + " in " +
                Where() + ".",
            kRecordsetSource);
}

void KeysetRecordset::RequireUpdatable(const char* what) const {
  if (!updatable_)
    vb::Raise(dao::kNotSupported,
              std::string("Operation is not supported for this type of object: ") + what +
                  " of the query on " + On() + ".",
              kRecordsetSource);
}

std::ptrdiff_t KeysetRecordset::IndexOf(const vb::Variant& bookmark) const {
  RequireUpdatable("Move from a bookmark");
  if (byKey_.empty())
    for (std::size_t i = 0; i < rows_.size(); ++i) byKey_.emplace(KeyOf(i), i);
  if (const vb::ByteArray* b = bookmark.Get<vb::ByteArray>())
    if (auto it = byKey_.find(*b); it != byKey_.end())
      return static_cast<std::ptrdiff_t>(it->second);
  vb::Raise(dao::kNotValidBookmark, "Not a valid bookmark for " + Where() + ".", kRecordsetSource);
}

void KeysetRecordset::RaiseUpdateWithoutEdit() const {
  vb::Raise(dao::kUpdateWithoutEdit,
            "Update or CancelUpdate without AddNew or Edit on " + Where() + ".", kRecordsetSource);
}

void KeysetRecordset::CancelEdit() {
  editing_ = false;
  edits_.clear();
}

}  // namespace outside::keyset
