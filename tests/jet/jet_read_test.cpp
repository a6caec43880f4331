// Jet 3 and Jet 4 files read through the database engine our runtime installs, every cell
// compared with what mdb-export prints for the same file; files that are no readable Jet file
// are refused naming the file; nothing can be written to a Jet file.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "MdbExport.h"
#include "engines/jet/JetEngine.h"
#include "engines/jet/JetFile.h"
#include "engines/sqlite/SqliteEngine.h"
#include "runtime/DatabaseByFormat.h"
#include "xt_test/Files.h"
#include "xt_test/Raised.h"

namespace jet_test {
namespace {

namespace fs = std::filesystem;
using outside::JetType;

fs::path Data(const std::string& name) {
  return xt_test::SourceDir() / "tests" / "jet" / "data" / name;
}

std::unique_ptr<outside::DatabaseEngine> Engine() {
  return outside::MakeDatabaseByFormat(outside::MakeSqliteEngine(), outside::MakeJetEngine());
}

std::string Hex(const vb::ByteArray& bytes) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string text;
  for (vb::Byte b : bytes) text += {kDigits[b >> 4], kDigits[b & 15]};
  return text;
}

std::string CurrencyText(std::int64_t scaled) {
  const std::int64_t whole = scaled / 10000, part = std::llabs(scaled % 10000);
  char text[40];
  std::snprintf(text, sizeof text, "%s%lld.%04lld", scaled < 0 && whole == 0 ? "-" : "",
                static_cast<long long>(whole), static_cast<long long>(part));
  return text;
}

// Why the value read through the engine differs from what mdb-export printed; "" when it
// does not. Numbers with a fraction compare to the digits mdb-export prints.
std::string Difference(const vb::Variant& v, JetType type, const Cell& printed) {
  auto differs = [&](const std::string& mine) {
    return printed && *printed == mine
               ? ""
               : "engine '" + mine + "', mdb-export '" + printed.value_or("<Null>") + "'";
  };
  if (v.IsNull()) return printed ? "engine Null, mdb-export '" + *printed + "'" : "";
  if (!printed) return "engine " + vb::CStr(v) + ", mdb-export Null";
  switch (type) {
    case JetType::Boolean:
      if (!v.Get<bool>()) return "no Boolean";
      return differs(*v.Get<bool>() ? "1" : "0");
    case JetType::Byte:
    case JetType::Integer:
    case JetType::Long:
      if (v.Type() != (type == JetType::Byte      ? vb::VarType::Byte
                       : type == JetType::Integer ? vb::VarType::Integer
                                                  : vb::VarType::Long))
        return "wrong type";
      return differs(std::to_string(vb::CLng(v)));
    case JetType::Currency:
      if (!v.Get<vb::CurrencyValue>()) return "no Currency";
      return differs(CurrencyText(v.Get<vb::CurrencyValue>()->scaled));
    case JetType::Single:
    case JetType::Double:
    case JetType::Decimal: {
      const double mine = vb::CDbl(v), theirs = std::strtod(printed->c_str(), nullptr);
      const double tolerance = (type == JetType::Single ? 1e-6 : 1e-12) * std::fabs(theirs);
      return std::fabs(mine - theirs) <= tolerance ? "" : differs(std::to_string(mine));
    }
    case JetType::Date:
      if (!v.Get<vb::DateValue>()) return "no Date";
      return differs(outside::IsoDateTime(*v.Get<vb::DateValue>()));
    case JetType::Binary:
    case JetType::OLE:
      if (!v.Get<vb::ByteArray>()) return "no byte array";
      return differs(Hex(*v.Get<vb::ByteArray>()));
    default:
      if (!v.Get<std::string>()) return "no String";
      return differs(*v.Get<std::string>());
  }
}

struct JetFile {
  const char* file;
  std::vector<std::string> tables;
};

const JetFile kFiles[] = {
    {"testV1997.mdb", {"Table1", "Table2", "Table3", "Table4"}},
    {"test2V1997.mdb", {"MSP_PROJECTS"}},
    {"fixedNumericTestV2000.mdb", {"test"}},
    {"testPromotionV2000.mdb", {"jobDB1"}},
    {"fixedTextTestV2003.mdb", {"users"}},
    {"testUnicodeCompV2003.mdb", {"Table"}},
};

// Every table of every file: the columns in their order, every row in the file's order, every
// cell with the value and the type mdb-export shows, Null where it shows none.
TEST(JetRead, EveryCellOfEveryTableIsWhatMdbExportPrints) {
  auto engine = Engine();
  for (const JetFile& f : kFiles) {
    const std::string path = Data(f.file).string();
    EXPECT_EQ(outside::JetTableNames(path), f.tables) << f.file;
    auto db = engine->Workspaces(0).OpenDatabase(path);
    for (const std::string& name : f.tables) {
      SCOPED_TRACE(std::string(f.file) + " " + name);
      const Rows expected = MdbExport(path, name);
      ASSERT_GE(expected.size(), 1u);
      const outside::JetTable table = outside::ReadJetTable(path, name);
      ASSERT_EQ(table.columns.size(), expected[0].size());
      for (std::size_t c = 0; c < table.columns.size(); ++c)
        EXPECT_EQ(table.columns[c].name, expected[0][c].value_or(""));
      auto rs = db->OpenRecordset("SELECT [" + name + "].* FROM [" + name + "]");
      std::size_t row = 1;
      for (; !rs->Eof(); rs->MoveNext(), ++row) {
        ASSERT_LT(row, expected.size()) << "more rows than mdb-export prints";
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
          const std::string why =
              Difference(rs->Field(table.columns[c].name), table.columns[c].type, expected[row][c]);
          EXPECT_EQ(why, "") << "row " << row << " column " << table.columns[c].name;
        }
      }
      EXPECT_EQ(row, expected.size()) << "fewer rows than mdb-export prints";
    }
  }
}

// The kinds of column the corpus holds, with the Variant type each comes as.
TEST(JetRead, ColumnTypesComeAsTheirVariantTypes) {
  const outside::JetTable t = outside::ReadJetTable(Data("testV1997.mdb").string(), "Table1");
  const std::vector<JetType> types = {JetType::Text,    JetType::Text,     JetType::Byte,
                                      JetType::Integer, JetType::Long,     JetType::Double,
                                      JetType::Date,    JetType::Currency, JetType::Boolean};
  ASSERT_EQ(t.columns.size(), types.size());
  for (std::size_t c = 0; c < types.size(); ++c) EXPECT_EQ(t.columns[c].type, types[c]) << c;
  const auto& second = t.rows.at(1);
  EXPECT_EQ(second[3].Type(), vb::VarType::Integer);
  EXPECT_EQ(second[4], vb::Variant(vb::Long{333333333}));
  EXPECT_EQ(second[7], vb::Variant(vb::CurrencyValue{35000}));
  EXPECT_EQ(second[8], vb::Variant(true));
  EXPECT_EQ(outside::IsoDateTime(*second[6].Get<vb::DateValue>()), "1974-09-21T00:00:00");
}

TEST(JetRead, DatesBeforeAndAfterTheEpochOfTheFormat) {
  const struct {
    const char* name;
    double days;
    const char* iso;
  } cases[] = {
      {"the epoch", 0, "1899-12-30T00:00:00"},
      {"noon the day before, counted forward", -1.5, "1899-12-29T12:00:00"},
      {"a leap day", 36585.75, "2000-02-29T18:00:00"},
      {"rounded to the second", 45000.99999, "2023-03-15T23:59:59"},
      {"rounded up to midnight", 45000.999995, "2023-03-16T00:00:00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outside::IsoDateTime(vb::DateValue{c.days}), c.iso) << c.name;
}

// The recordset as the limits read uses it: a bookmark finds its row again; unknown columns,
// other queries and missing tables raise the numbers the limits code knows.
TEST(JetRead, RecordsetMovesByBookmarkAndRefusesWhatItCannotDo) {
  auto db = Engine()->Workspaces(0).OpenDatabase(Data("testV1997.mdb").string());
  auto rs = db->OpenRecordset("SELECT * FROM Table1");
  rs->MoveNext();
  const vb::Variant second = rs->Bookmark();
  auto other = db->OpenRecordset("Table1");
  other->Move(0, second);
  EXPECT_EQ(other->Field("a"), vb::Variant("abcdefg"));
  EXPECT_EQ(xt_test::RaisedBy([&] { rs->Field("nope"); }).number, 3265);
  rs->MoveNext();
  EXPECT_TRUE(rs->Eof());
  EXPECT_EQ(xt_test::RaisedBy([&] { rs->Field("A"); }).number, 3021);
  EXPECT_EQ(xt_test::RaisedBy([&] { db->OpenRecordset("SELECT * FROM PRESET_DEFS"); }).number,
            3078);
  EXPECT_EQ(xt_test::RaisedBy([&] { db->OpenRecordset("SELECT A FROM Table1 WHERE C=2"); }).number,
            3131);
}

// A limit entry on a Jet file: the write transaction is refused as read-only, naming the file
// and the way out; so is any edit.
TEST(JetRead, WritingIsRefusedAsReadOnlyWithTheWayToMigrate) {
  const std::string path = Data("testV1997.mdb").string();
  const std::string before = xt_test::ReadAll(path);
  auto db = Engine()->Workspaces(0).OpenDatabase(path);
  const auto begin = xt_test::RaisedBy([&] { db->BeginTrans(); });
  EXPECT_EQ(begin.number, 3027);
  EXPECT_NE(begin.description.find(path), std::string::npos) << begin.description;
  EXPECT_NE(begin.description.find("xtavolin-migrate"), std::string::npos);
  auto rs = db->OpenRecordset("Table1");
  EXPECT_EQ(xt_test::RaisedBy([&] { rs->Edit(); }).number, 3027);
  EXPECT_EQ(xt_test::RaisedBy([&] { rs->Update(); }).number, 3027);
  EXPECT_EQ(xt_test::RaisedBy([&] { db->CommitTrans(); }).number, 3034);
  EXPECT_EQ(xt_test::ReadAll(path), before);
}

// Files that look like Jet files but can't be read: each refused with its number and a text
// naming the file, the file left as it was.
TEST(JetRead, BrokenAndForeignFilesAreRefusedNamingTheFile) {
  const std::string jet3 = xt_test::ReadAll(Data("testV1997.mdb"));
  const std::string jet4 = xt_test::ReadAll(Data("fixedNumericTestV2000.mdb"));
  auto withPassword = [](std::string bytes, std::size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);  // the header is XOR-coded: a password
    return bytes;
  };
  std::string ace = jet4;
  ace.replace(4, 15, "Standard ACE DB");
  ace[20] = 2;
  std::string garbage = jet4.substr(0, 4096);
  for (std::size_t i = 0; garbage.size() < 16 * 4096; ++i)
    garbage += static_cast<char>((i * 2654435761u) >> 13);
  const struct {
    const char* name;
    std::string bytes;
    std::int32_t number;
  } cases[] = {
      {"cut in a page", jet4.substr(0, 4096 * 3 + 100), 3049},
      {"only its header page", jet3.substr(0, 2048), 3049},
      {"a Jet header with garbage after it", garbage, 3049},
      {"an Access 2007 file", ace, 3343},
      {"a Jet 3 file with a database password", withPassword(jet3, 0x42), 3031},
      {"no database at all", std::string(5000, '\x11'), 3343},
  };
  xt_test::TempDir dir;
  auto engine = Engine();
  for (const auto& c : cases) {
    const std::string path = (dir.path() / "Tavolin.mdb").string();
    xt_test::WriteAll(path, c.bytes);
    const auto e = xt_test::RaisedBy([&] { engine->Workspaces(0).OpenDatabase(path); });
    EXPECT_EQ(e.number, c.number) << c.name << ": " << e.description;
    EXPECT_NE(e.description.find(path), std::string::npos) << c.name << ": " << e.description;
    EXPECT_EQ(xt_test::ReadAll(path), c.bytes) << c.name;
  }
}

}  // namespace
}  // namespace jet_test
