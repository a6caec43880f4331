// The SQLite database engine through the engine interface of the limits table.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engines/sqlite/SqliteEngine.h"
#include "fixture.h"
#include "interfaces/DatabaseEngine.h"
#include "vb/Error.h"
#include "vb/Variant.h"

namespace {

using outside::Database;
using outside::Recordset;
using xt_test::MakeDatabase;
using xt_test::Rows;
using xt_test::TempDir;

// No ORDER BY: the tests that expect row 'a' first rely on the rows coming as they were inserted.
// Each row is a row of one table, which Edit and Bookmark need; the count(*) query in the failure
// table has neither.
constexpr const char* kQuery = "SELECT T.* FROM T";

// Number 0 with an empty description stands for "nothing was raised", so a call that wrongly
// succeeds fails the comparison with the expected number.
struct Raised {
  int number = 0;
  std::string description;
};

// Takes vb::Error alone; an exception of another type passes through and fails the test by itself.
Raised Catch(const std::function<void()>& f) {
  try {
    f();
  } catch (const vb::Error& e) {
    return {e.number, e.description};
  }
  return {};
}

class SqliteEngineTest : public ::testing::Test {
 public:  // the table of failure cases acts on the fixture
  void SetUp() override { Fresh(); }
  // The three-row table T in a new file.
  void Fresh() {
    std::error_code ec;
    // MakeDatabase works on whatever file is there, so a leftover T would make CREATE TABLE fail.
    // With the error code, a removal that fails doesn't throw.
    xt_test::fs::remove(file, ec);
    MakeDatabase(file, R"(
      CREATE TABLE T (name TEXT, n INTEGER, x REAL, note TEXT);
      INSERT INTO T VALUES ('a', 1, 1.5, 'first'), ('b', 2, 2.5, 'second'),
                           ('c', 3, 3.5, 'third');
    )");
  }
  // Every open of a test goes through the same engine, so what the engine keeps from a closed
  // database can reach the next open.
  std::unique_ptr<Database> Open(const std::string& path) {
    return engine->Workspaces(0).OpenDatabase(path);
  }
  std::unique_ptr<Database> Open() { return Open(file); }

  // The order counts: file is built from dir, and engine, declared last, is destroyed first,
  // before the folder object goes.
  TempDir dir;
  std::string file = dir.File("Tavolin.mdb");
  std::unique_ptr<outside::DatabaseEngine> engine = outside::MakeSqliteEngine();
};

TEST_F(SqliteEngineTest, ValuesComeAsVariantsOfTheirStoredType) {
  // Adds V beside the T that SetUp made; the columns cover each storage class, and "loose" has no
  // declared type, so its value alone decides.
  MakeDatabase(file, R"(
    CREATE TABLE V (i INTEGER, r REAL, t TEXT, n INTEGER, b BLOB, big INTEGER, loose);
    INSERT INTO V VALUES (7, 2.5, 'drehfak', NULL, x'0102', 5000000000, 'abc');
  )");
  auto db = Open();
  auto rs = db->OpenRecordset("SELECT V.* FROM V");
  ASSERT_FALSE(rs->Eof());
  EXPECT_EQ(rs->Field("i"), vb::Variant(vb::Long{7}));
  EXPECT_EQ(rs->Field("r"), vb::Variant(2.5));
  EXPECT_EQ(rs->Field("t"), vb::Variant("drehfak"));
  EXPECT_TRUE(rs->Field("n").IsNull());
  EXPECT_EQ(rs->Field("b"), vb::Variant(vb::ByteArray{1, 2}));
  // 5000000000 is above 2147483647, the largest Long, but far below 2^53, so the Double holds it
  // exactly.
  EXPECT_EQ(rs->Field("big"), vb::Variant(5000000000.0)) << "beyond 32 bits: a Double";
  EXPECT_EQ(rs->Field("loose"), vb::Variant("abc"));
  EXPECT_EQ(rs->Field("T"), vb::Variant("drehfak")) << "column names in any letter case";
}

TEST_F(SqliteEngineTest, TheQueryRunsAsGivenAndEofFollowsTheLastRow) {
  auto db = Open();
  std::vector<std::string> names;
  auto rs = db->OpenRecordset("SELECT T.* FROM T WHERE n > 1 ORDER BY n DESC");
  // n > 1 leaves b (2) and c (3); DESC puts c first. The loop ends after exactly two steps if Eof
  // turns true right behind the last row.
  for (; !rs->Eof(); rs->MoveNext()) names.push_back(vb::CStr(rs->Field("name")));
  EXPECT_EQ(names, (std::vector<std::string>{"c", "b"}));

  auto none = db->OpenRecordset("SELECT T.* FROM T WHERE n > 99");
  EXPECT_TRUE(none->Eof()) << "an empty result is at its end at once";
}

TEST_F(SqliteEngineTest, ABookmarkLocatesItsRowInAnotherRecordsetWhereUpdateStoresTheEdit) {
  std::vector<vb::Variant> bookmarks;
  {
    // The bookmarks are taken in a database that is closed before they are used, so they can't
    // lean on an open recordset or connection.
    auto db = Open();
    auto rs = db->OpenRecordset(kQuery);
    for (; !rs->Eof(); rs->MoveNext()) bookmarks.push_back(rs->Bookmark());
    db->Close();
  }
  ASSERT_EQ(bookmarks.size(), 3u);
  ASSERT_NE(bookmarks[1].Get<vb::ByteArray>(), nullptr) << "a bookmark is a byte array";

  auto db = Open();
  auto rs = db->OpenRecordset(kQuery);
  while (!rs->Eof()) rs->MoveNext();
  // The recordset stands behind its last row here, so the bookmark alone must bring back a current
  // row. Offset 0 means the bookmarked row itself.
  rs->Move(0, bookmarks[1]);
  EXPECT_EQ(rs->Field("name"), vb::Variant("b"));
  rs->Edit();
  rs->SetField("n", vb::Variant(vb::Integer{42}));
  // The name differs from the column x in letter case, and an Integer goes into a REAL column: it
  // is read back as 9.0 once Update has stored it.
  rs->SetField("X", vb::Variant(vb::Integer{9}));
  EXPECT_EQ(rs->Field("n"), vb::Variant(vb::Integer{42})) << "the edit shows before Update";
  // Rows reads the file by its path and not through rs, so it sees what is stored and not the
  // pending edit.
  EXPECT_EQ(Rows(file, "SELECT n FROM T WHERE name = 'b'"), std::vector<std::string>{"2"})
      << "nothing is stored before Update";
  rs->Update();
  EXPECT_EQ(rs->Field("x"), vb::Variant(9.0)) << "after Update the row shows what is stored";
  // The whole table is compared, so a write that hits a neighbouring row or an unedited column
  // shows too.
  EXPECT_EQ(Rows(file, "SELECT name, n, x, note FROM T"),
            (std::vector<std::string>{"a|1|1.5|first", "b|42|9.0|second", "c|3|3.5|third"}));
}

TEST_F(SqliteEngineTest, OpeningNeverCreatesOrChangesAFile) {
  const std::string missing = dir.File("none.mdb");
  EXPECT_EQ(Catch([&] { Open(missing); }).number, 3024);
  EXPECT_FALSE(xt_test::fs::exists(missing));

  // The explicit length 20 is needed: without it the string would end at the first zero byte. 20 +
  // 4076 gives 4096 bytes.
  const std::string access =
      std::string("\x00\x01\x00\x00Standard Jet DB\x00", 20) + std::string(4076, '\x5a');
  const std::string bytes[] = {access, std::string(3000, '\xA7'), "{", std::string(511, '\0')};
  for (const std::string& content : bytes) {
    xt_test::WriteBytes(file, content);
    EXPECT_EQ(Catch([&] { Open(); }).number, 3343);
    // The refusal must come before any write: the bytes are the same afterwards, and no journal is
    // left beside them.
    EXPECT_EQ(xt_test::ReadBytes(file), content);
    EXPECT_FALSE(xt_test::fs::exists(file + "-journal"));
  }
}

// One way to fail: act runs on a fresh table and must raise number. An empty named is found at
// position 0 of any text, so such a case checks the number alone.
struct FailureCase {
  const char* name;
  int number;
  std::string named;  // a text the description must contain
  std::function<void(SqliteEngineTest&)> act;
};

TEST_F(SqliteEngineTest, FailuresRaiseTheirNumberWithATextNamingWhatFailed) {
  const std::string jet =
      std::string("\x00\x01\x00\x00Standard Jet DB\x00", 20) + std::string(2028, '\x01');
  // The Database object is gone when the recordset is returned, so a recordset must go on working
  // without it. An explicit Close is different: it ends the recordsets too, with 3420, as a case
  // below shows.
  auto reopened = [](SqliteEngineTest& t) {
    auto db = t.Open();
    return db->OpenRecordset(kQuery);
  };
  const FailureCase cases[] = {
      {"missing file", 3024, "none.mdb",
       [](SqliteEngineTest& t) { t.Open(t.dir.File("none.mdb")); }},
      {"no file name", 3024, "", [](SqliteEngineTest& t) { t.Open(""); }},
      {"a folder", 3024, "xt-test-", [](SqliteEngineTest& t) { t.Open(t.dir.path().string()); }},
      {"empty file", 3343, "Tavolin.mdb",
       [](SqliteEngineTest& t) {
         // To SQLite itself a file of no bytes is a valid empty database; the engine has to refuse
         // it all the same.
         xt_test::WriteBytes(t.file, "");
         t.Open();
       }},
      {"random bytes", 3343, "Tavolin.mdb",
       [](SqliteEngineTest& t) {
         xt_test::WriteBytes(t.file, std::string(5000, '\x3c'));
         t.Open();
       }},
      {"an Access file", 3343, "Tavolin.mdb",
       [jet](SqliteEngineTest& t) {
         xt_test::WriteBytes(t.file, jet);
         t.Open();
       }},
      {"missing table", 3078, "PRESET_DEFS",
       [](SqliteEngineTest& t) {
         t.Open()->OpenRecordset("SELECT PRESET_DEFS.* FROM PRESET_DEFS");
       }},
      {"missing column in the query", 3061, "Max",
       [](SqliteEngineTest& t) { t.Open()->OpenRecordset("SELECT Max FROM T"); }},
      {"a statement that changes data", 3219, "DELETE",
       [](SqliteEngineTest& t) { t.Open()->OpenRecordset("DELETE FROM T"); }},
      {"text after the query", 3142, "DELETE",
       [](SqliteEngineTest& t) { t.Open()->OpenRecordset("SELECT * FROM T; DELETE FROM T"); }},
      {"unknown column", 3265, "abs_max",
       [reopened](SqliteEngineTest& t) { reopened(t)->Field("abs_max"); }},
      {"field after the last row", 3021, "Tavolin.mdb",
       [reopened](SqliteEngineTest& t) {
         auto rs = reopened(t);
         while (!rs->Eof()) rs->MoveNext();
         rs->Field("name");
       }},
      {"move after the last row", 3021, "Tavolin.mdb",
       [reopened](SqliteEngineTest& t) {
         auto rs = reopened(t);
         while (!rs->Eof()) rs->MoveNext();
         rs->MoveNext();
       }},
      {"edit after the last row", 3021, "Tavolin.mdb",
       [reopened](SqliteEngineTest& t) {
         auto rs = reopened(t);
         // With an empty Variant as bookmark the move counts from the current row: five on from
         // the first of three rows is past the end.
         rs->Move(5, vb::Variant());
         rs->Edit();
       }},
      {"update without edit", 3020, "Tavolin.mdb",
       [reopened](SqliteEngineTest& t) { reopened(t)->Update(); }},
      {"column write without edit", 3020, "Tavolin.mdb",
       [reopened](SqliteEngineTest& t) { reopened(t)->SetField("n", vb::Variant(1.0)); }},
      {"column write to an unknown column", 3265, "Pass",
       [reopened](SqliteEngineTest& t) {
         auto rs = reopened(t);
         // Without this Edit the write would have two reasons to fail, and 3020 could hide the
         // unknown column.
         rs->Edit();
         rs->SetField("Pass", vb::Variant(1.0));
       }},
      {"a byte array that is no bookmark", 3159, "Tavolin.mdb",
       [reopened](SqliteEngineTest& t) {
         // The right Variant type with the wrong content: the bytes themselves have to be checked,
         // not just the type.
         reopened(t)->Move(0, vb::Variant(vb::ByteArray{1, 2}));
       }},
      {"a bookmark of a deleted row", 3159, "Tavolin.mdb",
       [reopened](SqliteEngineTest& t) {
         // The bookmark is of the first row, 'a', which is then deleted; the second recordset is
         // opened after that and no longer contains it.
         auto bookmark = reopened(t)->Bookmark();
         MakeDatabase(t.file, "DELETE FROM T WHERE name = 'a'");
         reopened(t)->Move(0, bookmark);
       }},
      {"a row changed by another program before update", 3197, "Tavolin.mdb",
       [reopened](SqliteEngineTest& t) {
         auto rs = reopened(t);
         rs->Edit();
         rs->SetField("n", vb::Variant(vb::Integer{5}));
         // The other program changes note while the edit is of n: the conflict is judged by the
         // whole row, not by the edited column.
         MakeDatabase(t.file, "UPDATE T SET note = 'theirs' WHERE name = 'a'");
         rs->Update();
       }},
      {"a commit without a transaction", 3034, "Tavolin.mdb",
       [](SqliteEngineTest& t) { t.Open()->CommitTrans(); }},
      {"a rollback without a transaction", 3034, "Tavolin.mdb",
       [](SqliteEngineTest& t) { t.Open()->Rollback(); }},
      {"a second transaction", 3219, "Tavolin.mdb",
       [](SqliteEngineTest& t) {
         auto db = t.Open();
         db->BeginTrans();
         db->BeginTrans();
       }},
      {"a transaction while another program writes", 3218, "Tavolin.mdb",
       [](SqliteEngineTest& t) {
         // The named object keeps the other writer in place until the lambda ends. That BeginTrans
         // itself raises means it asks for the right to write at once, not at the first update.
         xt_test::OtherWriter other(t.file, "UPDATE T SET n = 9", -1);
         t.Open()->BeginTrans();
       }},
      {"a row deleted before update", 3167, "Tavolin.mdb",
       [reopened](SqliteEngineTest& t) {
         auto rs = reopened(t);
         rs->Edit();
         rs->SetField("n", vb::Variant(vb::Integer{5}));
         // Told apart from a changed row: a row that is gone gives 3167, a changed one 3197.
         MakeDatabase(t.file, "DELETE FROM T WHERE name = 'a'");
         rs->Update();
       }},
      {"edit of a computed query", 3027, "Tavolin.mdb",
       [](SqliteEngineTest& t) { t.Open()->OpenRecordset("SELECT count(*) AS c FROM T")->Edit(); }},
      {"bookmark of a computed query", 3251, "Tavolin.mdb",
       [](SqliteEngineTest& t) {
         t.Open()->OpenRecordset("SELECT count(*) AS c FROM T")->Bookmark();
       }},
      {"a closed recordset", 3420, "Tavolin.mdb",
       [reopened](SqliteEngineTest& t) {
         auto rs = reopened(t);
         rs->Close();
         // Even asking for the end raises once the recordset is closed, so a loop over it can't
         // end quietly as if it were empty.
         rs->Eof();
       }},
      {"a recordset of a closed database", 3420, "Tavolin.mdb",
       [](SqliteEngineTest& t) {
         auto db = t.Open();
         auto rs = db->OpenRecordset(kQuery);
         db->Close();
         rs->Field("name");
       }},
      {"a query on a closed database", 3420, "Tavolin.mdb",
       [](SqliteEngineTest& t) {
         auto db = t.Open();
         db->Close();
         db->OpenRecordset(kQuery);
       }},
      {"workspace 1", 3265, "workspace 1", [](SqliteEngineTest& t) { t.engine->Workspaces(1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases overwrite the file or change its rows, so each one starts from a new one and their
    // order doesn't matter.
    Fresh();
    const Raised r = Catch([&] { c.act(*this); });
    EXPECT_EQ(r.number, c.number) << r.description;
    EXPECT_NE(r.description.find(c.named), std::string::npos) << r.description;
  }
}

// An update stores only over the row as the recordset read it: another program's change
// since (Null, text and numbers compared as stored) makes it fail and stay unstored.
TEST_F(SqliteEngineTest, AnUpdateNeverStoresOverAChangeItDidNotRead) {
  // What is stored follows the column's affinity: 'abc' can't become a REAL and stays text, x''
  // stays a blob in the INTEGER column, and the large number in the TEXT column is kept as its
  // digits.
  MakeDatabase(file, R"(
    CREATE TABLE L (name TEXT, x REAL, p INTEGER, note TEXT);
    INSERT INTO L VALUES ('a', 'abc', NULL, 9007199254740993), ('b', 2.5, x'', 'n');
  )");
  auto db = Open();
  auto rs = db->OpenRecordset("SELECT L.* FROM L");
  // Just p is edited, but the other columns are compared as well. In SQL, NULL = NULL is not true,
  // so a plain = on the old p would find no row and report a conflict that isn't there.
  rs->Edit();
  rs->SetField("p", vb::Variant(vb::Integer{3}));
  rs->Update();  // 'abc', Null and 2^53 + 1 (no Double holds it) are what it read: stored
  // quote() shows the stored type: text in quotes, an empty blob as X'', Null as NULL. Plain
  // output could not tell the last two apart.
  EXPECT_EQ(Rows(file, "SELECT quote(x), quote(p), note FROM L WHERE name = 'a'"),
            std::vector<std::string>{"'abc'|3|9007199254740993"});
  rs->MoveNext();
  rs->Edit();
  rs->SetField("note", vb::Variant("m"));
  rs->Update();  // an empty blob is no Null
  EXPECT_EQ(Rows(file, "SELECT quote(p), note FROM L WHERE name = 'b'"),
            std::vector<std::string>{"X''|m"});
  MakeDatabase(file, "UPDATE L SET x = 2.75 WHERE name = 'b'");
  // This Edit comes after the other program's change and must not pass it off as read: the
  // comparison is with the row rs last showed, x = 2.5, so Update finds 2.75 and refuses.
  rs->Edit();
  rs->SetField("p", vb::Variant(vb::Integer{4}));
  EXPECT_EQ(Catch([&] { rs->Update(); }).number, 3197);
  EXPECT_EQ(Rows(file, "SELECT x, quote(p) FROM L WHERE name = 'b'"),
            std::vector<std::string>{"2.75|X''"});
}

TEST_F(SqliteEngineTest, ATransactionStoresItsUpdatesAtOnceOrNone) {
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    Fresh();
    auto db = Open();
    db->BeginTrans();
    auto rs = db->OpenRecordset(kQuery);
    // The three rows get 10, 11 and 12; each is updated before the recordset moves on.
    for (int n = 10; !rs->Eof(); rs->MoveNext(), ++n) {
      rs->Edit();
      rs->SetField("n", vb::Variant(vb::Integer(n)));
      rs->Update();
    }
    // The read goes through while the transaction is still open: in WAL a reader sees the last
    // committed state and isn't blocked by the writer.
    EXPECT_EQ(Rows(file, "SELECT n FROM T"), (std::vector<std::string>{"1", "2", "3"}))
        << "nobody else sees them before the commit";
    if (commit)
      db->CommitTrans();
    else
      db->Rollback();
    EXPECT_EQ(Rows(file, "SELECT n FROM T"), commit ? (std::vector<std::string>{"10", "11", "12"})
                                                    : (std::vector<std::string>{"1", "2", "3"}));
  }
  // Closing with a transaction open discards it.
  auto db = Open();
  // The loop's last pass rolled back, so row 'a' holds 1 again, and a 99 could come from this
  // transaction alone.
  db->BeginTrans();
  auto rs = db->OpenRecordset(kQuery);
  rs->Edit();
  rs->SetField("n", vb::Variant(vb::Integer{99}));
  rs->Update();
  db->Close();
  EXPECT_EQ(Rows(file, "SELECT n FROM T WHERE name = 'a'"), std::vector<std::string>{"1"});
}

// The journal a file is kept in: WAL on a local file system (a reader never waits for a
// writer), the rollback journal on a network share, where WAL does not work; a file already
// in WAL goes back. A write-protected file in WAL is read as the file holds it.
TEST_F(SqliteEngineTest, TheJournalIsWalLocallyAndTheRollbackJournalOnANetworkShare) {
  // WAL is recorded in the file, so a new connection reports it; a file not in WAL reports
  // SQLite's default, "delete".
  auto journal = [&] { return Rows(file, "PRAGMA journal_mode"); };
  // The function given to the engine answers whether a path is on a network share, so both kinds
  // are tried on one local file.
  auto mit = [](bool netz) {
    return outside::MakeSqliteEngine(
        {outside::kSqliteBusyTimeout, [netz](const std::string&) { return netz; }});
  };
  mit(true)->Workspaces(0).OpenDatabase(file)->Close();
  EXPECT_EQ(journal(), std::vector<std::string>{"delete"});
  mit(false)->Workspaces(0).OpenDatabase(file)->Close();
  // Checked before journal(), which opens the file itself and could make or remove a -wal file.
  EXPECT_FALSE(xt_test::fs::exists(file + "-wal")) << "nothing is left beside the file";
  EXPECT_EQ(journal(), std::vector<std::string>{"wal"});
  mit(true)->Workspaces(0).OpenDatabase(file)->Close();
  EXPECT_EQ(journal(), std::vector<std::string>{"delete"});

  // Puts the file back into WAL, the state the write-protected part below needs.
  mit(false)->Workspaces(0).OpenDatabase(file)->Close();
  const std::string kopie = xt_test::ReadBytes(file);
  const std::string nurLesen = xt_test::AsOtherUser([&] {
    std::string r;
    try {
      // The engine is a temporary and is gone after this line, so the database has to work on
      // without it.
      auto db = mit(false)->Workspaces(0).OpenDatabase(file);
      auto rs = db->OpenRecordset(kQuery);
      // Stored in r before the edit, so the result tells how far it got: "first|3027" means the
      // read worked and a later step raised.
      r = vb::CStr(rs->Field("note"));
      rs->Edit();
      rs->SetField("n", vb::Variant(vb::Integer{5}));
      rs->Update();
    } catch (const vb::Error& e) {
      r += "|" + std::to_string(e.number);
    }
    return r;
  });
  // A skip inside a helper ends just the helper; the test has to ask for it and return, or it
  // would compare a result that was never made.
  if (::testing::Test::IsSkipped()) return;
  EXPECT_EQ(nurLesen, "first|3027") << "read, and refused at the update";
  EXPECT_EQ(xt_test::ReadBytes(file), kopie);

  // A file others may write in a folder they may not: no journal can be made beside it, in
  // either journal; it is read all the same.
  for (const char* vorher : {"delete", "wal"}) {
    SCOPED_TRACE(vorher);
    Fresh();
    MakeDatabase(file, std::string("PRAGMA journal_mode = ") + vorher);
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    // Mode 0555 forbids new entries in the folder, while 0666 lets the other user write the file
    // itself.
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
    const std::string gelesen = xt_test::AsOtherUser([&] {
      try {
        auto db = mit(false)->Workspaces(0).OpenDatabase(file);
        return vb::CStr(db->OpenRecordset(kQuery)->Field("note"));
      } catch (const vb::Error& e) {
        return std::to_string(e.number) + " " + e.description;
      }
    });
    // Given back before any return and before the next Fresh, which has to remove and create the
    // file in this folder.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    if (::testing::Test::IsSkipped()) return;
    EXPECT_EQ(gelesen, "first");
  }
}

TEST_F(SqliteEngineTest, RefusedStatementsLeaveTheTableAlone) {
  auto db = Open();
  // The number raised is checked in the failure table; here the result is dropped and just the
  // three rows count.
  Catch([&] { db->OpenRecordset("DELETE FROM T"); });
  Catch([&] { db->OpenRecordset("SELECT * FROM T; DELETE FROM T"); });
  EXPECT_EQ(Rows(file, "SELECT count(*) FROM T"), std::vector<std::string>{"3"});
}

// The data version of two opens, one after the other, with a step between them: alike only
// when nothing was committed and the file is the same one.
TEST_F(SqliteEngineTest, TheDataVersionMovesWithEveryCommitAndAnotherFile) {
  // gleich says whether the two versions must be equal; schritt runs while the first database is
  // still open.
  struct {
    const char* name;
    bool gleich;
    std::function<void(SqliteEngineTest&, Database&)> schritt;
  } const faelle[] = {
      {"nothing", true, [](SqliteEngineTest&, Database&) {}},
      {"a read", true,
       [](SqliteEngineTest&, Database& db) { db.OpenRecordset(kQuery)->MoveNext(); }},
      {"another connection's commit", false,
       [](SqliteEngineTest& t, Database&) { MakeDatabase(t.file, "UPDATE T SET n = 5"); }},
      {"an update through this database", false,
       [](SqliteEngineTest&, Database& db) {
         auto rs = db.OpenRecordset(kQuery);
         rs->Edit();
         rs->SetField("n", vb::Variant(vb::Long{9}));
         rs->Update();
       }},
      {"the same file put in its place", false,
       [](SqliteEngineTest& t, Database&) {
         // The new file has the same bytes as the old one, so the version can't rest on the
         // content alone.
         const std::string kopie = xt_test::ReadBytes(t.file);
         xt_test::fs::remove(t.file);
         xt_test::WriteBytes(t.file, kopie);
       }},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    Fresh();
    // A new engine for each case, so nothing kept from the case before plays in; both opens within
    // a case share it.
    engine = outside::MakeSqliteEngine();
    std::string vorher;
    {
      auto db = Open();
      vorher = db->DataVersion();
      // An empty text means there is no version to give. Two of them would be equal and let the
      // "alike" cases pass without testing anything.
      ASSERT_FALSE(vorher.empty());
      f.schritt(*this, *db);
      db->Close();
    }
    auto db = Open();
    EXPECT_EQ(db->DataVersion() == vorher, f.gleich) << vorher << " " << db->DataVersion();
  }
}

TEST_F(SqliteEngineTest, NoDataVersionInsideATransactionNorWhileTheFileIsHeld) {
  auto db = Open();
  db->BeginTrans();
  EXPECT_EQ(db->DataVersion(), "");
  db->Rollback();
  EXPECT_NE(db->DataVersion(), "");
  db->Close();
  // Unlike a query on a closed database, which raises 3420, this gives the empty text.
  EXPECT_EQ(db->DataVersion(), "") << "closed";

  // In the rollback journal, another program's exclusive lock: "" at once, no wait.
  engine = outside::MakeSqliteEngine(
      {std::chrono::milliseconds(60000), [](const std::string&) { return true; }});
  // The engine is told that the file is on a share, so it is in the rollback journal, where an
  // exclusive lock shuts out readers too. With a busy timeout of 60 seconds, a DataVersion that
  // waited would hold the test up for a minute.
  auto kept = Open();
  kept->Close();  // parked: the next open takes it without a read
  // Taken after kept is closed and before the next open: the open has to succeed under the lock,
  // and DataVersion then finds the file held.
  xt_test::OtherWriter sperre(file, "UPDATE T SET n = 4", -1, "BEGIN EXCLUSIVE");
  auto wieder = Open();
  EXPECT_EQ(wieder->DataVersion(), "");
}

}  // namespace
