// The PostgreSQL engine against a real server: the same values and selections as the SQLite
// engine for one table of awkward cells, the compare-and-set write-back, the error numbers
// users see, and calls that never wait past the deadline on a server that hangs or is down.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engines/postgresql/PostgresEngine.h"
#include "engines/sqlite/SqliteEngine.h"
#include "fixture.h"
#include "vb/Error.h"
#include "xt_test/Files.h"
#include "xt_test/Raised.h"
#include "xt_test/Sqlite.h"

namespace pg_test {
namespace {

using outside::Database;
using outside::Recordset;
using xt_test::RaisedBy;

// The same stored value: of the same type and equal (texts and byte arrays byte for byte).
bool Same(const vb::Variant& a, const vb::Variant& b) {
  // Comparing the types first keeps a number and its text apart, and it makes the dereference of
  // b.Get below sound: once `a` holds a text, so does `b`. Two Nulls count as the same and return
  // before VariantEquals is asked.
  if (a.Type() != b.Type()) return false;
  if (a.IsNull()) return true;
  if (const auto* x = a.Get<std::string>()) return *x == *b.Get<std::string>();
  if (const auto* x = a.Get<vb::ByteArray>()) return *x == *b.Get<vb::ByteArray>();
  return vb::VariantEquals(a, b);
}

// `rows` with the line break each engine writes in SQL.
std::string WithLineBreak(std::string rows, const std::string& lineBreak) {
  // The search starts over after each replacement and ends because neither line break expression
  // contains "NL". The word NULL is left alone, as its N and L are not adjacent. For PostgreSQL,
  // 'a' || NL || 'b' becomes 'a' || chr(10) || 'b'.
  for (std::size_t at; (at = rows.find("NL")) != std::string::npos;) rows.replace(at, 2, lineBreak);
  return rows;
}

// One row of awkward cells: id, a 32-bit integer, a 64-bit integer, a double, a text.
struct Awkward {
  const char* name;
  const char* values;  // SQL literals, the same for both engines
};

// Tests below count on these rows by id: row 1 has an empty text, row 2 the text 'x', row 3 only
// Nulls beside its id, and there are eight in all. A changed or added row has to be followed up
// there.
const Awkward kAwkward[] = {
    {"32-bit bounds, 2^31 in 64 bits, an empty text", "1, 2147483647, 2147483648, 0.1, ''"},
    {"lowest values, below 2^53", "2, -2147483648, -9007199254740993, 1e-300, 'x'"},
    {"all Null", "3, NULL, NULL, NULL, NULL"},
    {"zero, the largest double, quotes", "4, 0, 0, 1.7976931348623157e308, 'it''s \"q\"'"},
    {"a fraction that decimal does not hold", "5, 1, 1, 0.30000000000000004, 'ü ß ä €'"},
    {"a long text and a line break", "6, -1, -1, 123456789.125, 'a' || NL || 'b'"},
    {"a text that is a number", "7, 7, 7, -2.5, '0'"},
    {"a number text with blanks", "8, 0, 8, 2.5e-5, ' 0 '"},
};

// Both engines get the same rows before each test, so the SQLite engine's answer can serve as the
// expected one without listing values by hand.
class PostgresEngine : public OnServer {
 public:  // the tables of cases act on the fixture
  void SetUp() override {
    OnServer::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be asked for here
    // before any SQL is sent.
    if (IsSkipped()) return;
    sqlitePath_ = (dir_.path() / "t.db").string();
    std::string rows;
    for (const Awkward& a : kAwkward)
      rows += std::string(rows.empty() ? "" : ", ") + "(" + a.values + ")";
    // The quotes keep the table's name in upper case; PostgreSQL would fold a bare T to t. The
    // engine is nevertheless asked for a plain T in most tests and has to find this table.
    Sql("CREATE TABLE \"T\" (id integer PRIMARY KEY, i integer, b bigint, r double precision, "
        "t text); INSERT INTO \"T\" VALUES " +
        WithLineBreak(rows, "chr(10)") + ";");
    xt_test::RunSql(sqlitePath_,
                    "CREATE TABLE T (id INTEGER PRIMARY KEY, i INTEGER, b INTEGER, r REAL, t TEXT);"
                    "INSERT INTO T VALUES " +
                        WithLineBreak(rows, "char(10)") + ";");
    // A numeric column beside the doubles, with their values exactly (through their text).
    Sql("ALTER TABLE \"T\" ADD n numeric; UPDATE \"T\" SET n = r::text::numeric;");
    // SQLite holds `n` as REAL, so the comparison demands that a PostgreSQL numeric arrives with
    // the type and value of a SQLite double.
    xt_test::RunSql(sqlitePath_, "ALTER TABLE T ADD n REAL; UPDATE T SET n = r;");
  }

  // The engine is made once and kept, so `user` counts only on the first call; a test that wants
  // another role must reset pg_ first. The name passed to OpenDatabase does not choose the
  // database: other tests pass "x" and read the same table.
  std::unique_ptr<Database> Pg(const std::string& user = "postgres") {
    if (!pg_) pg_ = outside::MakePostgresEngine({Conninfo(user)});
    return pg_->Workspaces(0).OpenDatabase("Tavolin\\Tavolin.mdb");
  }
  std::unique_ptr<Database> Lite() {
    if (!sqlite_) sqlite_ = outside::MakeSqliteEngine();
    return sqlite_->Workspaces(0).OpenDatabase(sqlitePath_);
  }
  // The Pass column as the server holds it for one row.
  std::string Cell(const std::string& column, int id) {
    // Null comes back as "NULL", an empty text as "", and a missing row as "<no row>", so the
    // three can be told apart. The read goes through the fixture's own Sql, not through the engine
    // under test.
    const auto rows = Sql("SELECT coalesce(" + column +
                          "::text, 'NULL') FROM \"T\" WHERE id = " + std::to_string(id));
    return rows.empty() ? "<no row>" : rows[0];
  }

  // Members are destroyed in reverse order, so both engines go before the temporary directory that
  // holds the SQLite file.
  xt_test::TempDir dir_;
  std::string sqlitePath_;
  std::unique_ptr<outside::DatabaseEngine> pg_, sqlite_;
};

constexpr const char* kColumns[] = {"id", "i", "b", "r", "t", "n"};

TEST_F(PostgresEngine, AwkwardCellsGiveTheSameValuesOfTheSameTypesAsSqlite) {
  auto pg = Pg();
  auto lite = Lite();
  auto a = pg->OpenRecordset("SELECT * FROM T");
  auto b = lite->OpenRecordset("SELECT * FROM T");
  // Both recordsets advance in step and are compared row by row, so a different row order would
  // show as unequal cells.
  for (const Awkward& row : kAwkward) {
    SCOPED_TRACE(row.name);
    ASSERT_FALSE(a->Eof());
    ASSERT_FALSE(b->Eof());
    for (const char* c : kColumns)
      EXPECT_TRUE(Same(a->Field(c), b->Field(c)))
          << c << ": " << vb::Describe(a->Field(c)) << " vs " << vb::Describe(b->Field(c));
    a->MoveNext();
    b->MoveNext();
  }
  // After the eight known rows neither side may have one left over.
  EXPECT_TRUE(a->Eof());
  EXPECT_TRUE(b->Eof());
}

// The rows the caller keeps after its own check by vb::VariantEquals: each id with the row's
// place among the rows of the whole query, as the engine tells it.
std::vector<std::string> Confirmed(Recordset& rs, const char* column, const vb::Variant& value) {
  // An engine may hand over more rows than match, since the caller filters again here, but it must
  // not drop a matching one. The row number has to be the place in the unfiltered query, even when
  // the engine left rows out.
  std::vector<std::string> ids;
  for (; !rs.Eof(); rs.MoveNext())
    if (vb::VariantEquals(rs.Field(column), value))
      ids.push_back(vb::CStr(rs.Field("id")) + " at " + std::to_string(rs.RowNumber()));
  return ids;
}

TEST_F(PostgresEngine, ASelectionInTheQueryKeepsTheRowsSqliteKeeps) {
  struct Case {
    const char* name;
    const char* column;
    const char* value;
  };
  // "0" on the integers finds rows 4 and 8. "abc", "1.5" and "3000000000" equal no stored integer,
  // and they must lead to an empty result rather than a conversion error from the server. The last
  // case gives both the column name and the text in another case than stored.
  const Case cases[] = {
      {"zero on integers", "i", "0"},
      {"a fraction on integers", "i", "1.5"},
      {"a word on integers", "i", "abc"},
      {"a number with blanks", "i", " 7 "},
      {"2^31 on bigints", "b", "2147483648"},
      {"a fraction on doubles", "r", "-2.5"},
      {"a text", "t", "x"},
      {"a number text on texts", "t", "0"},
      {"the empty text", "t", ""},
      {"beyond 32 bits on integers", "i", "3000000000"},
      {"a fraction on numerics", "n", "0.1"},
      {"a large number on numerics", "n", "1.7976931348623157e308"},
      {"a letter case other than stored", "T", "X"},
  };
  auto pg = Pg();
  auto lite = Lite();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The value goes in as a text even for number columns, so matching it to the column's type is
    // the engine's task.
    const vb::Variant value{std::string(c.value)};
    auto a = pg->OpenRecordsetWhereEqual("SELECT T.* FROM T", c.column, value);
    auto b = lite->OpenRecordsetWhereEqual("SELECT T.* FROM T", c.column, value);
    EXPECT_EQ(Confirmed(*a, c.column, value), Confirmed(*b, c.column, value));
  }
}

TEST_F(PostgresEngine, AStatementThatIsNoQueryChangesNothing) {
  auto db = Pg();
  EXPECT_EQ(RaisedBy([&] { db->OpenRecordset("DELETE FROM \"T\""); }).number, 3219);
  // All eight rows must still be there: the refusal has to come without the DELETE having taken
  // effect.
  EXPECT_EQ(Sql("SELECT count(*) FROM \"T\""), std::vector<std::string>{"8"});
  EXPECT_FALSE(db->OpenRecordset("SELECT * FROM T")->Eof()) << "the connection still serves";
}

TEST_F(PostgresEngine, AnUpdateStoresOnlyWhileTheRowHoldsWhatWasReadNullIncluded) {
  auto db = Pg();
  auto rs = db->OpenRecordset("SELECT * FROM T");
  // Move counts from the current row, here the first, so 2 leads to the row with id 3.
  rs->Move(2, vb::Variant());  // row 3: every cell Null
  const vb::Variant nullRow = rs->Bookmark();
  // In SQL a comparison with NULL by = is not true, so a write-back that tested the old values
  // that way would find no row here and report a conflict that does not exist.
  rs->Edit();
  rs->SetField("r", vb::Variant(vb::Double(4.25)));
  rs->Update();
  EXPECT_EQ(Cell("r", 3), "4.25");
  EXPECT_TRUE(Same(rs->Field("r"), vb::Variant(4.25))) << "the row shows what is stored";

  struct Case {
    const char* name;
    const char* behind;  // what another program does to row 1 after the read
    int number;
  };
  // The cases build on each other in row 1: the text is changed, then `b` becomes Null, then the
  // row is deleted. An altered row and a vanished one have different numbers.
  const Case cases[] = {
      {"a changed text", "UPDATE \"T\" SET t = 'theirs' WHERE id = 1", 3197},
      {"a Null where a value was", "UPDATE \"T\" SET b = NULL WHERE id = 1", 3197},
      {"deleted", "DELETE FROM \"T\" WHERE id = 1", 3167},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The read has to come before the outside change, and it is done anew for each case so that
    // the values held are those the previous case left.
    auto again = db->OpenRecordset("SELECT * FROM T");
    Sql(c.behind);
    again->Edit();
    // Only `i` is written while the other program touched `t` or `b`, so the check must cover
    // columns that this update does not set.
    again->SetField("i", vb::Variant(vb::Long(5)));
    EXPECT_EQ(RaisedBy([&] { again->Update(); }).number, c.number);
    // Row 1 keeps its 2147483647, or Cell gives "<no row>" after the deletion; a 5 would mean the
    // update went through in spite of the error.
    EXPECT_NE(Cell("i", 1), "5");
  }
  // Moving by 0 from a bookmark lands on the bookmarked row itself. The first recordset must still
  // show its own stored value after the changes to row 1.
  rs->Move(0, nullRow);
  EXPECT_TRUE(Same(rs->Field("r"), vb::Variant(4.25)));
}

TEST_F(PostgresEngine, ATransactionStoresItsUpdatesTogetherOrNone) {
  // The rollback runs first because it leaves the table as it was; after a commit, row 1 would
  // hold "tx" and the check for an empty text in the second round would fail.
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    auto db = Pg();
    db->BeginTrans();
    auto rs = db->OpenRecordset("SELECT * FROM T");
    for (int row = 0; row < 2; ++row, rs->MoveNext()) {
      rs->Edit();
      rs->SetField("t", vb::Variant(std::string("tx")));
      rs->Update();
    }
    // Cell reads outside the transaction, so it must still see the empty text of row 1 although
    // the update has been made.
    EXPECT_EQ(Cell("t", 1), "") << "not seen outside before the commit";
    if (commit)
      db->CommitTrans();
    else
      db->Rollback();
    EXPECT_EQ(Cell("t", 2), commit ? "tx" : "x");
    // Both commit and rollback must have ended the transaction, so another commit finds none open
    // and raises.
    EXPECT_EQ(RaisedBy([&] { db->CommitTrans(); }).number, 3034);
  }
}

TEST_F(PostgresEngine, FailuresCarryTheNumbersUsersKnowAndNameTheServer) {
  // `reader` may select but not update, `stranger` may only log in, and the role "nobody" is not
  // created here, which gives three separate failures of permission and login.
  Sql("CREATE ROLE reader LOGIN; GRANT SELECT ON \"T\" TO reader; CREATE ROLE stranger LOGIN;");
  const std::string name = outside::PostgresServerName(Conninfo());
  struct Case {
    const char* name;
    std::function<void(PostgresEngine&)> act;
    int number;
    const char* says;
  };
  const Case cases[] = {
      {"no such table",
       [](PostgresEngine& t) { t.Pg()->OpenRecordset("SELECT * FROM PRESET_DEFS"); }, 3078,
       "PRESET_DEFS"},
      {"no such column",
       [](PostgresEngine& t) { t.Pg()->OpenRecordset("SELECT nothing FROM \"T\""); }, 3061,
       "nothing"},
      {"no read permission",
       [](PostgresEngine& t) { t.Pg("stranger")->OpenRecordset("SELECT * FROM T"); }, 3112,
       "permission denied"},
      {"no update permission",
       [](PostgresEngine& t) {
         // Opening and reading succeed for this role; the refusal comes only with the write-back,
         // hence a number other than that for a refused read.
         auto db = t.Pg("reader");
         auto rs = db->OpenRecordset("SELECT * FROM T");
         rs->Edit();
         rs->SetField("i", vb::Variant(vb::Long(1)));
         rs->Update();
       },
       3108, "permission denied"},
      {"an unknown role",
       [](PostgresEngine& t) { t.Pg("nobody")->OpenRecordset("SELECT * FROM T"); }, 3151, "nobody"},
      {"a password in the connection string",
       [](PostgresEngine& t) {
         outside::MakePostgresEngine({t.Conninfo() + " password=secret"})
             ->Workspaces(0)
             .OpenDatabase("x");
       },
       3151, "holds a password"},
      {"the server stopped",
       [](PostgresEngine& t) {
         // The server goes down before Pg() is called, so there is no connection to fall back on.
         t.server().Stop();
         t.Pg()->OpenRecordset("SELECT * FROM T");
       },
       3151, "failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Dropping the engine makes the role of the next case count, as Pg() would otherwise hand out
    // the one already made. Start then brings the server up whatever the case before did to it.
    pg_.reset();
    server().Start();
    const vb::Error e = RaisedBy([&] { c.act(*this); });
    EXPECT_EQ(e.number, c.number) << e.description;
    EXPECT_NE(e.description.find(name), std::string::npos) << e.description;
    EXPECT_NE(e.description.find(c.says), std::string::npos) << e.description;
    // This is checked for every case, but it bites where the connection string holds the password:
    // the message has to name the server without repeating the string.
    EXPECT_EQ(e.description.find("secret"), std::string::npos) << e.description;
  }
}

TEST_F(PostgresEngine, APasswordFileOthersMayReadIsRefused) {
  const std::string file = (dir_.path() / "pgpass").string();
  xt_test::WriteAll(file, "*:*:*:*:secret\n");
  // The same file is tried first readable by others, then by its owner alone, so only the mode can
  // explain the different outcome. The trace prints it in decimal: 0644 shows as 420 and 0600 as
  // 384.
  for (const mode_t mode : {mode_t{0644}, mode_t{0600}}) {
    SCOPED_TRACE(mode);
    chmod(file.c_str(), mode);
    // A new engine for each mode keeps the result of one round from influencing the other.
    auto engine = outside::MakePostgresEngine({Conninfo() + " passfile=" + file});
    if (mode == 0600) {
      EXPECT_FALSE(
          engine->Workspaces(0).OpenDatabase("x")->OpenRecordset("SELECT * FROM T")->Eof());
      continue;
    }
    const vb::Error e = RaisedBy([&] { engine->Workspaces(0).OpenDatabase("x"); });
    EXPECT_EQ(e.number, 3151);
    EXPECT_NE(e.description.find(file), std::string::npos) << e.description;
  }
}

TEST_F(PostgresEngine, AServiceFileOthersMayReadIsRefused) {
  const std::string file = (dir_.path() / "services").string();
  xt_test::WriteAll(file, "[plant]\nhost=" + server().SocketDir() + "\ndbname=plant\n");
  setenv("PGSERVICEFILE", file.c_str(), 1);
  // Read permission for the group alone, 0640, is already enough for the refusal.
  for (const mode_t mode : {mode_t{0640}, mode_t{0600}}) {
    SCOPED_TRACE(mode);
    chmod(file.c_str(), mode);
    // Host and database are left out here and come from the service file, so the successful read
    // with mode 0600 also proves that the file was used.
    auto engine = outside::MakePostgresEngine({"service=plant user=postgres"});
    if (mode == 0600) {
      EXPECT_FALSE(
          engine->Workspaces(0).OpenDatabase("x")->OpenRecordset("SELECT * FROM T")->Eof());
      continue;
    }
    const vb::Error e = RaisedBy([&] { engine->Workspaces(0).OpenDatabase("x"); });
    EXPECT_EQ(e.number, 3151);
    EXPECT_NE(e.description.find(file), std::string::npos) << e.description;
  }
  // The variable belongs to the whole test process, so it is taken back before other tests open
  // connections.
  unsetenv("PGSERVICEFILE");
}

// A statement held up behind another session's lock is cancelled at the deadline; the call
// raises and the next one, after the lock is gone, reads again.
TEST_F(PostgresEngine, AStatementPastTheDeadlineIsCancelledAndTheNextCallWorks) {
  // The table lock conflicts even with a plain SELECT and lasts while pg_sleep keeps the
  // transaction open. The & sends psql to the background, so the status 0 checked next speaks for
  // the shell, not for the lock.
  const std::string holder = "'" + (xt_test::kPostgresBin / "psql").string() + "' -X -q '" +
                             Conninfo() + " application_name=holder' -c " +
                             "'BEGIN; LOCK TABLE \"T\"; SELECT pg_sleep(60);' > /dev/null 2>&1 &";
  ASSERT_EQ(std::system(holder.c_str()), 0);
  bool held = false;
  // Only pg_locks tells when the lock is really granted. The loop asks up to 1000 times with 10 ms
  // between, so it gives up after about ten seconds plus the time of the queries.
  for (int i = 0; i < 1000 && !held; ++i, usleep(10000))
    held = Sql("SELECT count(*) FROM pg_locks l JOIN pg_stat_activity a USING (pid) WHERE "
               "a.application_name = 'holder' AND l.mode = 'AccessExclusiveLock' AND "
               "l.granted")[0] == "1";
  ASSERT_TRUE(held);
  // The open succeeds, as the lock concerns the table and not the connection; the wait begins with
  // the SELECT.
  auto db = Pg();
  const vb::Error e = RaisedBy([&] { db->OpenRecordset("SELECT * FROM T"); });
  EXPECT_EQ(e.number, 3146) << e.description;
  EXPECT_NE(e.description.find("did not answer within 250 ms"), std::string::npos) << e.description;
  // The cancelled statement leaves the server: no session of ours still waits for the lock.
  bool gone = false;
  // A cancel takes effect on the server a moment later, so this is polled too. It must happen
  // while the holder still has the lock; otherwise the waiting statement could simply finish and
  // prove nothing.
  for (int i = 0; i < 1000 && !gone; ++i, usleep(10000))
    gone = Sql("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'")[0] == "0";
  EXPECT_TRUE(gone);
  // Ending the holder's session frees the table at once instead of after the rest of its 60
  // seconds.
  Sql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = 'holder'");
  EXPECT_EQ(RaisedBy([&] { db->OpenRecordset("SELECT * FROM T"); }).number, 3151)
      << "the database whose connection was dropped";
  // The engine in pg_ is the same as before: only the old database object stays unusable, not the
  // engine.
  EXPECT_FALSE(Pg()->OpenRecordset("SELECT * FROM T")->Eof()) << "a new open connects again";
}

// A server that takes no connection (its main process held): the open gives up at the
// deadline naming the server; once the server goes on, the same engine connects again.
TEST_F(PostgresEngine, AServerThatHangsFailsTheOpenAtTheDeadlineAndRecovers) {
  auto engine = outside::MakePostgresEngine({Conninfo()});
  server().Pause();
  const vb::Error e = RaisedBy([&] { engine->Workspaces(0).OpenDatabase("x"); });
  // The server goes on before any result is checked, so the reads that follow meet one that
  // answers.
  server().Continue();
  EXPECT_EQ(e.number, 3151) << e.description;
  EXPECT_NE(e.description.find("no answer within 250 ms"), std::string::npos) << e.description;
  EXPECT_FALSE(engine->Workspaces(0).OpenDatabase("x")->OpenRecordset("SELECT * FROM T")->Eof());
}

// A kept connection that the server closed (a restart between two shows) is not used again.
TEST_F(PostgresEngine, AKeptConnectionIsDroppedWhenTheServerRestarted) {
  auto engine = outside::MakePostgresEngine({Conninfo()});
  // Closing the database leaves its connection with the engine for the next open, which is the
  // state this test needs.
  engine->Workspaces(0).OpenDatabase("x")->Close();
  server().Stop();
  server().Start();
  // The engine has to notice that the kept connection is dead and make a new one; an error from
  // the old one would be raised here and fail the test.
  EXPECT_FALSE(engine->Workspaces(0).OpenDatabase("x")->OpenRecordset("SELECT * FROM T")->Eof());
}

}  // namespace
}  // namespace pg_test
