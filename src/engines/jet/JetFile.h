#pragma once
// Jet files (Access 97 = Jet 3, Access 2000 to 2003 = Jet 4) read through libmdb: the formats
// of database files told apart by their first bytes, and the user tables of a Jet file with
// their columns and every row, in the order the file keeps them. Nothing here writes a Jet file.

#include "engines/Wiring.h"

#include <string>
#include <vector>

#include "vb/Variant.h"

namespace outside {

enum class DatabaseFormat {
  Missing,  // no such file, or it cannot be read
  Sqlite,
  Jet3,
  Jet4,
  Access2007,  // an .accdb file (Access 2007 and later), which is not read here
  Other,
};

// The format of the file at `path` by its first bytes; never raises.
DatabaseFormat FormatOfFile(const std::string& path);
// "SQLite", "Jet 3 (Access 97)" and so on, for messages.
const char* FormatName(DatabaseFormat format);

// The type of a Jet column as Access names it.
enum class JetType {
  Boolean,
  Byte,
  Integer,
  Long,
  Currency,
  Single,
  Double,
  Date,
  Text,
  Memo,
  Decimal,
  Binary,
  OLE,
  GUID,
  Other
};
const char* JetTypeName(JetType type);

struct JetColumn {
  std::string name;  // UTF-8
  JetType type = JetType::Other;
};

// One table and its rows; each row has one Variant per column: Null, or by the column's type
// Boolean, Byte, Integer, Long, Currency, Single, Double, Date, String (UTF-8, for Text, Memo
// and GUID), Double (Decimal) or a byte array (Binary, OLE). A zero-length Text is read as Null.
struct JetTable {
  std::string name;
  std::vector<JetColumn> columns;
  std::vector<std::vector<vb::Variant>> rows;
};

// A date as ISO 8601 text `YYYY-MM-DDTHH:MM:SS`, to the nearest second.
std::string IsoDateTime(vb::DateValue date);

// The names of the user tables of the Jet file `path`, in the order of its catalog. Raises a
// vb::Error naming the file: 3024 when it is missing, 3343 when it is no Jet 3 or Jet 4 file
// (an .accdb file included, so said), 3031 when it is a Jet 3 file protected by a database
// password (libmdb tells none of a Jet 4 file), 3049 when it is truncated or damaged.
std::vector<std::string> JetTableNames(const std::string& path);

// The table `table` (found in any letter case) of the Jet file `path` with every row. Raises
// as JetTableNames, and 3078 naming the table when the file has no such table.
JetTable ReadJetTable(const std::string& path, const std::string& table);

}  // namespace outside
