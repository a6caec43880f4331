#include "engines/jet/JetFile.h"

#include <mdbtools.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "base/Text.h"
#include "interfaces/DatabaseEngine.h"
#include "vb/Error.h"

namespace outside {

namespace {

namespace fs = std::filesystem;

using enum dao::Number;
constexpr const char* kSource = "DBEngine";

// Values are bound as text into buffers of this size (libmdb writes up to it into each); a
// longer Memo is cut.
constexpr std::size_t kBindBytes = 1 << 16;

std::string Quoted(const std::string& path) {
  return "'" + path + "'";
}

[[noreturn]] void Damaged(const std::string& path, const std::string& why) {
  vb::Raise(
      kCorrupt,
      "The database " + Quoted(path) + " is damaged or not a complete Jet file (" + why + ").",
      kSource);
}

// Only meaningful for the two Jet formats; CheckJetFile has refused the others before it asks.
std::size_t PageSize(DatabaseFormat format) {
  return format == DatabaseFormat::Jet3 ? 2048 : 4096;
}

// Checks what libmdb itself does not: the file is a Jet 3 or 4 file of whole pages that holds
// at least its catalog. Raises as JetTableNames.
void CheckJetFile(const std::string& path) {
  const DatabaseFormat format = FormatOfFile(path);
  switch (format) {
    case DatabaseFormat::Jet3:
    case DatabaseFormat::Jet4:
      break;
    case DatabaseFormat::Missing:
      vb::Raise(kCouldNotFindFile, "Could not find file " + Quoted(path) + ".", kSource);
    case DatabaseFormat::Access2007:
      vb::Raise(kUnrecognizedFormat,
                "Unrecognized database format " + Quoted(path) +
                    ": an Access 2007 or later (.accdb) file, which this system does not read; "
                    "save it in the Access 2000-2003 format or as SQLite.",
                kSource);
    default:
      vb::Raise(kUnrecognizedFormat, "Unrecognized database format " + Quoted(path) + ".", kSource);
  }
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  // The error code is tested first, since the size means nothing when the query failed. A Jet 3
  // file needs at least 3 * 2048 = 6144 bytes; one of 10000 bytes is refused because 1808 bytes
  // are left over after four pages.
  const std::size_t page = PageSize(format);
  if (ec || size % page != 0 || size < 3 * page)
    Damaged(path, "its size is no whole number of pages");
}

// Used as the deleter of a unique_ptr, so that each way out of a function closes the handle; a
// null handle is not passed to it.
struct CloseMdb {
  void operator()(MdbHandle* mdb) const { mdb_close(mdb); }
};
using Mdb = std::unique_ptr<MdbHandle, CloseMdb>;

struct FreeTable {
  void operator()(MdbTableDef* table) const { mdb_free_tabledef(table); }
};
using Table = std::unique_ptr<MdbTableDef, FreeTable>;

// One nonzero byte in the header's password field is enough to count as protected.
bool HasPassword(const MdbHandle& mdb) {
  for (char c : mdb.f->db_passwd)
    if (c != 0) return true;
  return false;
}

// Opens the file read-only with its catalog read.
Mdb OpenJet(const std::string& path) {
  CheckJetFile(path);
  Mdb mdb(mdb_open(path.c_str(), MDB_NOFLAGS));
  if (!mdb) Damaged(path, "its header cannot be read");
  // Must match the buffers that ReadTable allocates, and must be set before any column is bound.
  mdb_set_bind_size(mdb.get(), kBindBytes);
  if (HasPassword(*mdb))
    vb::Raise(kNotValidPassword,
              "Not a valid password: " + Quoted(path) +
                  " is protected by a database password; remove the password in Access first.",
              kSource);
  if (!mdb_read_catalog(mdb.get(), MDB_TABLE) || mdb->num_catalog == 0)
    Damaged(path, "its catalog cannot be read");
  return mdb;
}

// The entries belong to the handle's catalog, so the pointers must not be used after the handle is
// closed. System tables are left out and therefore can be neither listed nor read.
std::vector<MdbCatalogEntry*> UserTables(MdbHandle& mdb) {
  std::vector<MdbCatalogEntry*> tables;
  for (unsigned i = 0; i < mdb.num_catalog; ++i) {
    auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb.catalog, i));
    if (entry->object_type == MDB_TABLE && mdb_is_user_table(entry)) tables.push_back(entry);
  }
  return tables;
}

// A type without a case here becomes Other, and Value then delivers it as libmdb's text.
JetType TypeOf(int mdbType) {
  switch (mdbType) {
    case MDB_BOOL:
      return JetType::Boolean;
    case MDB_BYTE:
      return JetType::Byte;
    case MDB_INT:
      return JetType::Integer;
    case MDB_LONGINT:
      return JetType::Long;
    case MDB_MONEY:
      return JetType::Currency;
    case MDB_FLOAT:
      return JetType::Single;
    case MDB_DOUBLE:
      return JetType::Double;
    case MDB_DATETIME:
      return JetType::Date;
    case MDB_TEXT:
      return JetType::Text;
    case MDB_MEMO:
      return JetType::Memo;
    case MDB_NUMERIC:
      return JetType::Decimal;
    case MDB_BINARY:
      return JetType::Binary;
    case MDB_OLE:
      return JetType::OLE;
    case MDB_REPID:
      return JetType::GUID;
    default:
      return JetType::Other;
  }
}

// The bytes of a fixed-size value of the current row, as libmdb leaves them in its page.
template <class T>
T Raw(const MdbHandle& mdb, const MdbColumn& col) {
  // Stays zero when the value would reach beyond the page buffer. The bytes are copied with memcpy
  // because a field can start at any offset in the page, aligned for its type or not.
  T value{};
  if (col.cur_value_start >= 0 &&
      static_cast<std::size_t>(col.cur_value_start) + sizeof value <= sizeof mdb.pg_buf)
    std::memcpy(&value, mdb.pg_buf + col.cur_value_start, sizeof value);
  return value;
}

// One value of the current row.
vb::Variant Value(MdbHandle& mdb, MdbColumn& col, JetType type, const std::string& bound,
                  int boundLength) {
  // Decided before the null test, so a Yes/No column never gives Null: "1" is True and any other
  // text is False.
  if (type == JetType::Boolean) return vb::Variant(bound == "1");
  // A length of zero counts as Null, so an empty text also arrives as Null. OLE is exempt because
  // it judges by the column's own length below.
  if (boundLength <= 0 && type != JetType::OLE) return vb::Variant::Null();
  switch (type) {
    case JetType::Byte:
      return vb::Variant(Raw<vb::Byte>(mdb, col));
    case JetType::Integer:
      return vb::Variant(static_cast<vb::Integer>(Raw<std::int16_t>(mdb, col)));
    case JetType::Long:
      return vb::Variant(static_cast<vb::Long>(Raw<std::int32_t>(mdb, col)));
    // The stored integer is handed over without going through text or a floating-point number, so
    // no digit is rounded.
    case JetType::Currency:
      return vb::Variant(vb::CurrencyValue{Raw<std::int64_t>(mdb, col)});
    case JetType::Single:
      return vb::Variant(Raw<float>(mdb, col));
    case JetType::Double:
      return vb::Variant(Raw<double>(mdb, col));
    case JetType::Date:
      return vb::Variant(vb::DateValue{Raw<double>(mdb, col)});
    // Converted from text to a Double, which keeps about 15 significant digits.
    case JetType::Decimal:
      return vb::Variant(std::strtod(bound.c_str(), nullptr));
    case JetType::Binary: {
      const auto* start = mdb.pg_buf + col.cur_value_start;
      return vb::Variant(vb::ByteArray(start, start + col.cur_value_len));
    }
    case JetType::OLE: {
      if (col.cur_value_len <= 0) return vb::Variant::Null();
      std::size_t size = 0;
      // libmdb collects the whole object in a buffer that it allocates and the caller must free,
      // hence the copy into a byte array first.
      void* data = mdb_ole_read_full(&mdb, &col, &size);
      if (!data) return vb::Variant::Null();
      vb::ByteArray bytes(static_cast<vb::Byte*>(data), static_cast<vb::Byte*>(data) + size);
      free(data);
      return vb::Variant(std::move(bytes));
    }
    // Text, Memo, GUID and Other all end here, as the text libmdb has written into the bound
    // buffer.
    default:
      return vb::Variant(bound);
  }
}

// Reads every row of `entry`'s table.
JetTable ReadTable(MdbHandle& mdb, MdbCatalogEntry& entry, const std::string& path) {
  Table table(mdb_read_table(&entry));
  if (!table || !mdb_read_columns(table.get()))
    Damaged(path, "table '" + std::string(entry.object_name) + "' cannot be read");
  JetTable result;
  result.name = entry.object_name;
  const unsigned n = table->num_cols;
  // Both vectors get their final size here. libmdb keeps the addresses bound below and writes to
  // them on each fetch, so neither the vectors nor the strings may be resized until the last row
  // is read.
  std::vector<std::string> bound(n);
  std::vector<int> lengths(n, 0);
  for (unsigned i = 0; i < n; ++i) {
    auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
    result.columns.push_back({col->name, TypeOf(col->col_type)});
    // The extra byte is never written by libmdb and keeps the text terminated even when a value
    // fills the buffer. Each column takes 64 KB this way, whatever its type.
    bound[i].assign(kBindBytes + 1, '\0');
    // libmdb numbers columns from 1, the vectors from 0.
    mdb_bind_column(table.get(), static_cast<int>(i + 1), bound[i].data(), &lengths[i]);
  }
  mdb_rewind_table(table.get());
  while (mdb_fetch_row(table.get())) {
    std::vector<vb::Variant> row;
    row.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
      auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
      // The buffer string always has its full length, so the value is taken up to the first zero
      // byte.
      const std::string text(bound[i].c_str());
      // Value reads fixed-size fields straight from the current page, so the row must be converted
      // before the next fetch replaces it.
      row.push_back(Value(mdb, *col, result.columns[i].type, text, lengths[i]));
    }
    result.rows.push_back(std::move(row));
  }
  return result;
}

}  // namespace

DatabaseFormat FormatOfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that exists but cannot be opened for reading is also reported as Missing.
  if (!in) return DatabaseFormat::Missing;
  std::array<char, 32> head{};
  in.read(head.data(), head.size());
  // Cut to the bytes really read, so a shorter or empty file fails the comparisons and ends as
  // Other.
  const std::string bytes(head.data(), static_cast<std::size_t>(in.gcount()));
  if (bytes.starts_with(std::string("SQLite format 3\0", 16))) return DatabaseFormat::Sqlite;
  // The length is given because the signature starts with a zero byte, at which a plain C string
  // would end: 4 bytes, 15 characters and a closing zero make 20.
  const std::string jet("\x00\x01\x00\x00Standard Jet DB\x00", 20);
  const std::string ace("\x00\x01\x00\x00Standard ACE DB\x00", 20);
  if (bytes.size() >= 21 && bytes.starts_with(jet)) {
    // The byte after the signature tells the version. Values above 1 are taken as the later
    // format, even under the Jet signature.
    if (bytes[20] == 0) return DatabaseFormat::Jet3;
    if (bytes[20] == 1) return DatabaseFormat::Jet4;
    return DatabaseFormat::Access2007;
  }
  if (bytes.starts_with(ace)) return DatabaseFormat::Access2007;
  return DatabaseFormat::Other;
}

const char* FormatName(DatabaseFormat format) {
  switch (format) {
    case DatabaseFormat::Missing:
      return "missing";
    case DatabaseFormat::Sqlite:
      return "SQLite";
    case DatabaseFormat::Jet3:
      return "Jet 3 (Access 97)";
    case DatabaseFormat::Jet4:
      return "Jet 4 (Access 2000-2003)";
    case DatabaseFormat::Access2007:
      return "Access 2007 or later (.accdb)";
    default:
      return "unknown";
  }
}

const char* JetTypeName(JetType type) {
  // Indexed by the enum's value, so the names must stay in the order in which JetType declares its
  // members.
  static constexpr const char* kNames[] = {"Yes/No",  "Byte",   "Integer",    "Long", "Currency",
                                           "Single",  "Double", "Date/Time",  "Text", "Memo",
                                           "Decimal", "Binary", "OLE Object", "GUID", "other"};
  return kNames[static_cast<int>(type)];
}

std::string IsoDateTime(vb::DateValue date) {
  // Days since 1899-12-30; the fraction is the time of day also before that day.
  const double whole = std::trunc(date.days);
  long long days = static_cast<long long>(whole);
  // The fraction is taken without its sign: -1.25 is day -1 and 0.25 * 86400 = 21600 seconds,
  // which gives 1899-12-29T06:00:00.
  long long rest = std::llround(std::fabs(date.days - whole) * 86400.0);
  if (rest >= 86400) {
    rest -= 86400;
    days += date.days < 0 ? -1 : 1;
  }
  // Civil date from days since 1970-01-01 (1899-12-30 is 25569 days before it).
  long long z = days - 25569 + 719468;
  // Integer division rounds toward zero, so a negative z is shifted first to round down: z = -1
  // belongs to era -1, not 0.
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  // Takes out the leap days before dividing by 365; the last term keeps the final day of the 400
  // years in year 399.
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts months from March as 0, so 10 and 11 are January and February, which the next line
  // moves into the following calendar year.
  const long long m = mp < 10 ? mp + 3 : mp - 9;
  const long long y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  char text[128];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld", y, m, d,
                rest / 3600, rest / 60 % 60, rest % 60);
  return text;
}

std::vector<std::string> JetTableNames(const std::string& path) {
  Mdb mdb = OpenJet(path);
  std::vector<std::string> names;
  // Each name is copied into a string before the handle, and the catalog with it, goes away at the
  // end of the function.
  for (MdbCatalogEntry* entry : UserTables(*mdb)) names.push_back(entry->object_name);
  return names;
}

JetTable ReadJetTable(const std::string& path, const std::string& table) {
  Mdb mdb = OpenJet(path);
  // Names are compared without regard to case and the first match wins. The table is read while
  // `mdb` is still open, since the entry belongs to it.
  for (MdbCatalogEntry* entry : UserTables(*mdb))
    if (UpperCase(entry->object_name) == UpperCase(table)) return ReadTable(*mdb, *entry, path);
  vb::Raise(kNoInputTable,
            "Cannot find the input table or query " + Quoted(table) + " in " + Quoted(path) + ".",
            kSource);
}

}  // namespace outside
