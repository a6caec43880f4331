// The selection that the limits read hands to the engine: OpenRecordsetWhereEqual leaves out
// only rows whose column can't equal the value, so that the caller's own rule finds the same
// rows, in the same order, with the same cells and bookmarks, as over every row. And a file
// that changes between two opens is read as it is now.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engines/sqlite/SqliteEngine.h"
#include "fixture.h"
#include "interfaces/DatabaseEngine.h"
#include "vb/Variant.h"
#include "xt_test/Raised.h"

namespace {

using outside::Recordset;
using xt_test::MakeDatabase;
using xt_test::TempDir;

// Awkward cells: integers, reals, texts that read as numbers or nearly, Null, blobs, a large
// integer, duplicates; each stored by the column's affinity.
constexpr const char* kZellen = R"(
  (0), (0), (1), (-0.0), (0.5), (1.0), (5000000000), (9007199254740993), ('0'), (' 0'),
  ('00'), ('0 '), ('0.0'), ('1e0'), ('&H0'), ('&H1'), ('abc'), ('ABC'), ('abc '), (''),
  (NULL), (x''), (x'30'), (x'616263'), ('TypA'), ('typa'), ('TypA'), (1e300), ('1e999')
)";

struct Spalte {
  const char* name;
  const char* declaration;
};
constexpr Spalte kSpalten[] = {
    {"INTEGER", "INTEGER"}, {"REAL", "REAL"}, {"TEXT", "TEXT"},
    {"NUMERIC", "NUMERIC"}, {"no type", ""},  {"TEXT NOCASE", "TEXT COLLATE NOCASE"},
};

// The values compared with; a number beyond what a Double tells apart from its neighbours
// (2^53) is compared in every row.
struct Wert {
  const char* text;
  bool jedeZeile;
};
constexpr Wert kWerte[] = {
    {"0", false},       {" 0", false},         {"00", false},
    {"0.0", false},     {"-0", false},         {"1", false},
    {"1e0", false},     {"&H0", false},        {"&H1", false},
    {"0.5", false},     {"abc", false},        {"ABC", false},
    {"", false},        {"TypA", false},       {"x'30'", false},
    {"1e300", true},    {"5000000000", false}, {"9007199254740993", true},
    {"nothing", false},
};

// One row as the caller's rule sees it: its place, bookmark and every cell.
struct Gefunden {
  long platz = 0;
  vb::Variant bookmark, m, id;
  bool operator==(const Gefunden& o) const {
    const vb::ByteArray *a = bookmark.Get<vb::ByteArray>(), *b = o.bookmark.Get<vb::ByteArray>();
    return platz == o.platz && a && b && *a == *b && m.Type() == o.m.Type() &&
           (m.IsNull() || m == o.m) && id == o.id;
  }
};

// The rows of `rs` whose column m equals `wert` by the caller's rule; `gelesen` counts every
// row the recordset delivered.
std::vector<Gefunden> Auswahl(Recordset& rs, const vb::Variant& wert, int& gelesen) {
  std::vector<Gefunden> rows;
  gelesen = 0;
  for (; !rs.Eof(); rs.MoveNext()) {
    ++gelesen;
    if (vb::VariantEquals(rs.Field("m"), wert))
      rows.push_back({rs.RowNumber(), rs.Bookmark(), rs.Field("m"), rs.Field("id")});
  }
  return rows;
}

TEST(SqliteSelection, TheSelectionFindsTheRowsOfTheRuleOverEveryRowAndReadsFewerRows) {
  TempDir dir;
  const std::string file = dir.File("Tavolin.mdb");
  auto engine = outside::MakeSqliteEngine();
  int verglichen = 0;
  for (const Spalte& spalte : kSpalten) {
    SCOPED_TRACE(spalte.name);
    std::remove(file.c_str());
    MakeDatabase(file, std::string("CREATE TABLE T (m ") + spalte.declaration +
                           ", id INTEGER); CREATE TABLE W (m); INSERT INTO W VALUES " + kZellen +
                           "; INSERT INTO T (m) SELECT m FROM W; UPDATE T SET id = rowid;"
                           "CREATE INDEX T_m ON T (m);");
    auto db = engine->Workspaces(0).OpenDatabase(file);
    for (const Wert& w : kWerte) {
      SCOPED_TRACE(std::string("value \"") + w.text + "\"");
      const vb::Variant wert(w.text);
      int alle = 0, weniger = 0;
      std::vector<Gefunden> ueberAlle, ausgewaehlt;
      // A value whose comparison raises (a number beyond a Double) raises in both.
      std::string fehlerAlle, fehlerAuswahl;
      try {
        ueberAlle = Auswahl(*db->OpenRecordset("SELECT T.* FROM T"), wert, alle);
      } catch (const vb::Error& e) {
        fehlerAlle = std::to_string(e.number);
      }
      try {
        ausgewaehlt =
            Auswahl(*db->OpenRecordsetWhereEqual("SELECT T.* FROM T", "M", wert), wert, weniger);
      } catch (const vb::Error& e) {
        fehlerAuswahl = std::to_string(e.number);
      }
      EXPECT_EQ(fehlerAuswahl, fehlerAlle);
      EXPECT_TRUE(ausgewaehlt == ueberAlle)
          << ausgewaehlt.size() << " rows against " << ueberAlle.size();
      EXPECT_EQ(alle, 29);
      if (w.jedeZeile) {
        EXPECT_EQ(weniger, alle);
      } else {
        EXPECT_LT(weniger, alle) << "rows that can't be equal are left out";
      }
      ++verglichen;
    }
  }
  EXPECT_EQ(verglichen, 6 * 19);
}

// Queries the selection can't be put into, and a value that is no text: every row comes, as
// from OpenRecordset, and the rule then picks.
TEST(SqliteSelection, AQueryOfAnotherFormOrAValueThatIsNoTextGetsEveryRow) {
  TempDir dir;
  const std::string file = dir.File("Tavolin.mdb");
  MakeDatabase(file,
               "CREATE TABLE T (m, id INTEGER);"
               "INSERT INTO T VALUES (0, 1), ('0', 2), (' 0', 3), (1, 4), ('a', 5);");
  auto engine = outside::MakeSqliteEngine();
  auto db = engine->Workspaces(0).OpenDatabase(file);
  struct Fall {
    const char* name;
    const char* query;
    vb::Variant wert;
    int zeilen;  // rows delivered
  } const faelle[] = {
      {"the plain form", "SELECT T.* FROM T", vb::Variant("0"), 2},
      {"a condition of its own", "SELECT T.* FROM T WHERE id > 1", vb::Variant("0"), 4},
      {"an order of its own", "SELECT T.* FROM T ORDER BY id DESC", vb::Variant("0"), 5},
      {"a number to compare with", "SELECT T.* FROM T", vb::Variant(vb::Integer{0}), 5},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    auto rs = db->OpenRecordsetWhereEqual(f.query, "m", f.wert);
    int n = 0;
    for (; !rs->Eof(); rs->MoveNext()) ++n;
    EXPECT_EQ(n, f.zeilen);
  }
  // Rows left out or not, an edit through the selection stores as through any recordset.
  auto rs = db->OpenRecordsetWhereEqual("SELECT T.* FROM T", "m", vb::Variant("a"));
  ASSERT_FALSE(rs->Eof());
  EXPECT_EQ(rs->RowNumber(), 5) << "the place among every row of the query";
  rs->Edit();
  rs->SetField("id", vb::Variant(vb::Integer{50}));
  rs->Update();
  EXPECT_EQ(xt_test::Rows(file, "SELECT id FROM T WHERE m = 'a'"), std::vector<std::string>{"50"});
}

// Between two opens the file is replaced by another, rewritten in place, made read-only: each
// open reads and writes the file as it is then.
TEST(SqliteSelection, AFileChangedBetweenTwoOpensIsReadAsItIsNow) {
  TempDir dir;
  const std::string file = dir.File("Tavolin.mdb");
  const std::string other = dir.File("other.mdb");
  auto engine = outside::MakeSqliteEngine();
  auto erster = [&] {
    auto db = engine->Workspaces(0).OpenDatabase(file);
    auto rs = db->OpenRecordsetWhereEqual("SELECT T.* FROM T", "m", vb::Variant("a"));
    std::string s = rs->Eof() ? "none" : vb::CStr(rs->Field("id"));
    db->Close();
    return s;
  };
  MakeDatabase(file, "CREATE TABLE T (m, id INTEGER); INSERT INTO T VALUES ('a', 1);");
  EXPECT_EQ(erster(), "1");

  MakeDatabase(other, "CREATE TABLE T (m, id INTEGER); INSERT INTO T VALUES ('a', 2);");
  ASSERT_EQ(std::rename(other.c_str(), file.c_str()), 0);
  EXPECT_EQ(erster(), "2") << "replaced by another file";

  MakeDatabase(other, "CREATE TABLE T (x, m, id INTEGER); INSERT INTO T VALUES (0, 'a', 3);");
  xt_test::WriteBytes(file, xt_test::ReadBytes(other));
  EXPECT_EQ(erster(), "3") << "rewritten in place";

  xt_test::WriteBytes(file, "no database");
  int number = 0;
  try {
    erster();
  } catch (const vb::Error& e) {
    number = e.number;
  }
  EXPECT_EQ(number, 3343);

  // Made read-only between two opens by the user that owns it: the update is refused.
  std::remove(other.c_str());
  MakeDatabase(other, "CREATE TABLE T (m, id INTEGER); INSERT INTO T VALUES ('a', 4);");
  ASSERT_EQ(std::rename(other.c_str(), file.c_str()), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  }
  const std::string danach = xt_test::AsOtherUser([&] {
    auto own = outside::MakeSqliteEngine();
    std::string r;
    try {
      auto db = own->Workspaces(0).OpenDatabase(file);
      r = vb::CStr(
          db->OpenRecordsetWhereEqual("SELECT T.* FROM T", "m", vb::Variant("a"))->Field("id"));
      db->Close();
      if (chmod(file.c_str(), 0444) != 0) return std::string("chmod failed");
      db = own->Workspaces(0).OpenDatabase(file);
      auto rs = db->OpenRecordset("SELECT T.* FROM T");
      rs->Edit();
      rs->SetField("id", vb::Variant(vb::Integer{5}));
      rs->Update();
      r += "|stored";
    } catch (const vb::Error& e) {
      r += "|" + std::to_string(e.number);
    }
    return r;
  });
  if (::testing::Test::IsSkipped()) return;
  EXPECT_EQ(danach, "4|3027");
}

}  // namespace

namespace {

// The same cell: of the same type and value (Null equal to Null, blobs byte for byte).
bool SameCell(const vb::Variant& a, const vb::Variant& b) {
  if (a.Type() != b.Type()) return false;
  if (a.IsNull() || a.IsEmpty()) return true;
  if (const auto* x = a.Get<vb::ByteArray>()) return *x == *b.Get<vb::ByteArray>();
  return a == b;
}

// Every row's cells of `names` through Fields, each compared with what Field gives; the
// number of rows compared.
int CompareFields(Recordset& rs, std::span<const char* const> names) {
  int rows = 0;
  for (; !rs.Eof(); rs.MoveNext(), ++rows) {
    std::vector<vb::Variant> cells(names.size());
    rs.Fields(names, cells);
    for (std::size_t i = 0; i < names.size(); ++i)
      EXPECT_TRUE(SameCell(cells[i], rs.Field(names[i])))
          << "row " << rows << ", column " << names[i] << ": " << vb::Describe(cells[i]);
  }
  return rows;
}

}  // namespace

// The cells of a row in one call: what Field gives for each name, in every kind of recordset,
// also when the names change between rows, while a row is edited, and after an unknown name.
TEST(SqliteFields, GiveWhatFieldGivesInEveryKindOfRecordset) {
  TempDir dir;
  const std::string file = dir.File("Tavolin.mdb");
  MakeDatabase(file, std::string("CREATE TABLE T (m, id INTEGER, t TEXT); CREATE TABLE W (m);"
                                 " INSERT INTO W VALUES ") +
                         kZellen +
                         "; INSERT INTO T (m) SELECT m FROM W; UPDATE T SET id = rowid,"
                         " t = 'text ' || rowid;");
  auto db = outside::MakeSqliteEngine()->Workspaces(0).OpenDatabase(file);
  static constexpr const char* kNames[] = {"id", "M", "m", "t"};
  static constexpr const char* kOthers[] = {"t", "id"};
  struct Case {
    const char* name;
    std::function<std::unique_ptr<Recordset>()> open;
  };
  const Case cases[] = {
      {"every row", [&] { return db->OpenRecordset("SELECT T.* FROM T"); }},
      {"the rows a selection leaves",
       [&] { return db->OpenRecordsetWhereEqual("SELECT T.* FROM T", "m", vb::Variant("0")); }},
      {"a query that is no plain one",
       [&] { return db->OpenRecordset("SELECT t, m, id FROM T WHERE id > 3"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int rows = 0;
    for (auto counted = c.open(); !counted->Eof(); counted->MoveNext()) ++rows;
    EXPECT_GT(rows, 0);
    EXPECT_EQ(CompareFields(*c.open(), kNames), rows);
    // Other names every other row: each call gives its own names' cells.
    auto rs = c.open();
    for (int row = 0; !rs->Eof(); rs->MoveNext(), ++row) {
      const std::span<const char* const> names =
          row % 2 ? std::span<const char* const>(kOthers) : std::span<const char* const>(kNames);
      std::vector<vb::Variant> cells(names.size());
      rs->Fields(names, cells);
      for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_TRUE(SameCell(cells[i], rs->Field(names[i]))) << "row " << row << " " << names[i];
    }
  }

  auto rs = db->OpenRecordset("SELECT T.* FROM T");
  rs->Edit();
  rs->SetField("m", vb::Variant(vb::Long{42}));
  std::vector<vb::Variant> cells(4);
  rs->Fields(kNames, cells);
  EXPECT_EQ(cells[1], vb::Variant(vb::Long{42})) << "the edited cell, as Field gives it";
  EXPECT_EQ(cells[2], vb::Variant(vb::Long{42}));
  EXPECT_EQ(cells[0], rs->Field("id"));

  static constexpr const char* kUnknown[] = {"id", "nope"};
  auto other = db->OpenRecordset("SELECT T.* FROM T");
  std::vector<vb::Variant> two(2);
  EXPECT_EQ(xt_test::RaisedBy([&] { other->Fields(kUnknown, two); }).number, 3265);
  EXPECT_EQ(CompareFields(*other, kNames), 29) << "the next call looks its names up again";
  EXPECT_EQ(xt_test::RaisedBy([&] { other->Fields(kNames, cells); }).number, 3021)
      << "no current row after the last";
}
