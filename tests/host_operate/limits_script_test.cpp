// The limits database as an operator meets it through xtavolin-host: limits that can't be read
// leave no value open, a row whose level is no level locks its value, and a database that
// another program holds keeps the screen waiting for no reader and refuses a limit entry with
// a clear report. Each case on a copy of the demo installation, with the limits database
// changed on disk or held by a second process.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "Linie.h"
#include "fixture.h"
#include "xt_test/Json.h"
#include "xt_test/Sqlite.h"

namespace operate_test {
namespace {

using xt_test::Json;
using xt_test::JsonLeser;

// The demo's table without its constraints, so that a cell may hold anything.
constexpr const char* kOhneZwang =
    "CREATE TABLE P2 AS SELECT * FROM PRESET_DEFS; DROP TABLE PRESET_DEFS;"
    "ALTER TABLE P2 RENAME TO PRESET_DEFS;";

class LimitsScript : public ::testing::Test {
 public:  // the table of cases acts on the fixture
  // A fresh copy of the demo for the line `linie`.
  void Neu(const Linie& linie = {}) { install_ = std::make_unique<Installation>(linie); }
  const Installation& install() const { return *install_; }

  std::string Db() const { return (install().root() / "Tavolin" / "Tavolin.mdb").string(); }
  void Sql(const std::string& sql) { xt_test::RunSql(Db(), sql); }
  std::string abgeschnitten;  // the bytes of a database cut short, which a show must not change

  // Runs the script; its dump (the last `dump` line of the script writes to "dump.json").
  HostRun Run(const std::string& script) {
    HostRun r = RunHost(install(), script + "dump \"" + Pfad("dump.json") + "\"\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "");
    return r;
  }
  Json Dump() const { return JsonLeser(ReadAll(install().root() / "dump.json")).Alles(); }
  std::string Pfad(const std::string& relativ) const {
    return (install().root() / relativ).string();
  }
  static const Json& State(const Json& dump, const std::string& name) {
    return dump["control"]["state"][name];
  }
  // The cells of a row of machine type 0 as SQLite quotes them: Min|Max|Pass.
  std::vector<std::string> Zellen(const std::string& art) const {
    return xt_test::Rows(Db(),
                         "SELECT quote(Min) || '|' || quote(Max) || '|' || quote(Pass) FROM "
                         "PRESET_DEFS WHERE machine_type = 0 AND var_name = '" +
                             art + "'");
  }

  std::unique_ptr<Installation> install_ = std::make_unique<Installation>();
};

struct Unbekannt {
  const char* name;
  std::function<void(LimitsScript&)> anlegen;
  const char* grund;  // what the one message says is wrong
};

// The limits are unknown: every value field, manometer key and the switch is locked; the one
// message of the show names the database and the reason; a value selected by the interface
// and the limit-entry key are refused with the reason; the dump keeps it.
TEST_F(LimitsScript, WithTheLimitsUnknownNoValueCanBeChangedAndOneMessageSaysWhy) {
  std::unique_ptr<xt_test::OtherWriter> sperre;
  const Unbekannt faelle[] = {
      {"missing", [](LimitsScript& t) { fs::remove(t.Db()); }, "Could not find file"},
      {"no database",
       [](LimitsScript& t) { xt_test::WriteBytes(t.Db(), std::string(3000, '\x11')); },
       "Unrecognized database format"},
      {"cut short (no whole number of pages), left as it is",
       [](LimitsScript& t) {
         fs::resize_file(t.Db(), fs::file_size(t.Db()) - 1000);
         t.abgeschnitten = xt_test::ReadAll(t.Db());
       },
       "Unrecognized database format"},
      {"a Jet file without the table",
       [](LimitsScript& t) {
         fs::copy_file(xt_test::SourceDir() / "tests/jet/data/testV1997.mdb", t.Db(),
                       fs::copy_options::overwrite_existing);
       },
       "Cannot find the input table or query 'PRESET_DEFS'"},
      {"more rows than the table holds",
       [](LimitsScript& t) {
         t.Sql(
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)"
             " INSERT INTO PRESET_DEFS SELECT 0, 'v' || i, 0, 0, 1, 0, 1, 0, '' FROM n;");
       },
       "more than 1000 rows"},
      {"no column Pass", [](LimitsScript& t) { t.Sql("ALTER TABLE PRESET_DEFS DROP COLUMN Pass"); },
       "no column 'Pass'"},
      {"no column Max", [](LimitsScript& t) { t.Sql("ALTER TABLE PRESET_DEFS DROP COLUMN Max"); },
       "no column 'Max'"},
      {"held by another program",
       [&sperre](LimitsScript& t) {
         sperre = std::make_unique<xt_test::OtherWriter>(t.Db(), "UPDATE PRESET_DEFS SET Max = 9",
                                                         -1, "BEGIN EXCLUSIVE");
       },
       "another program holds it locked"},
  };
  for (const Unbekannt& f : faelle) {
    SCOPED_TRACE(f.name);
    Neu();
    f.anlegen(*this);
    const HostRun r =
        Run("create Tavolin\nshow\ntouch Sollwert 16\ntouch Mano 2\ncall WertGedrueckt 13\n"
            "footer 4\ntouch Sollwert 11\n");
    sperre.reset();
    const Json d = Dump();

    const auto meldungen = LinesStarting(r.out, "msgbox: ");
    ASSERT_EQ(meldungen.size(), 3u) << r.out;
    const std::string text =
        "msgbox: No value can be changed: the limits database could not be read. ";
    EXPECT_EQ(meldungen[0].rfind(text, 0), 0u) << meldungen[0];
    EXPECT_NE(meldungen[0].find(f.grund), std::string::npos) << meldungen[0];
    EXPECT_NE(meldungen[0].find(Db()), std::string::npos) << meldungen[0];
    EXPECT_EQ(meldungen[1], meldungen[0]) << "the value selected through the interface";
    EXPECT_EQ(meldungen[2].rfind("msgbox: The limit entry is not possible", 0), 0u) << meldungen[2];
    EXPECT_NE(meldungen[2].find(f.grund), std::string::npos) << meldungen[2];

    // Each refusal says why, as the message does.
    const std::vector<std::string> ignoriert = LinesStarting(r.out, "ignored: ");
    ASSERT_EQ(ignoriert.size(), 3u) << r.out;
    const char* felder[] = {"Sollwert(16)", "Mano(2)", "Sollwert(11)"};
    for (std::size_t i = 0; i < 3; ++i)
      EXPECT_EQ(ignoriert[i], "ignored: " + std::string(felder[i]) + " is disabled: " +
                                  meldungen[0].substr(std::string("msgbox: ").size()));
    const auto fehler = LinesStarting(r.out, "error: ");
    ASSERT_EQ(fehler.size(), 1u) << r.out;
    EXPECT_NE(fehler[0].find("###INI_Datenbank_Einlesen"), std::string::npos);

    for (int s = 11; s <= 25; ++s)
      EXPECT_FALSE(xt_test::Element(d, "Sollwert", s)["Enabled"].wahr) << s;
    for (int k = 1; k <= 80; ++k) EXPECT_FALSE(xt_test::Element(d, "Mano", k)["Enabled"].wahr) << k;
    EXPECT_FALSE(xt_test::Element(d, "Schalter")["Bedienbar"].wahr);
    EXPECT_FALSE(State(d, "GrenzenModus").wahr);
    EXPECT_FALSE(xt_test::Element(d, "Eingabemaske")["Aktiv"].wahr);
    EXPECT_EQ("msgbox: " + State(d, "Sperrgrund(111)").text, meldungen[0]);
    if (!abgeschnitten.empty()) {
      EXPECT_EQ(xt_test::ReadAll(Db()), abgeschnitten);
    }
    abgeschnitten.clear();
    EXPECT_NE(State(d, "GrenzenUnbekannt").text.find(f.grund), std::string::npos);
    EXPECT_EQ(xt_test::Element(d, "Sollwert", 17)["Value"].zahl, 100) << "the values are shown";
  }
}

// A row whose Pass is no level 0..5 locks its value, even for an operator at level 0 whom
// every other value is open to; rows that are missing keep their records as before.
TEST_F(LimitsScript, ARowWhoseLevelIsNoLevelLocksItsValueAtEveryLevel) {
  struct {
    const char* name;
    const char* pass;
    const char* grund;
  } const faelle[] = {
      {"Null", "NULL", "Invalid use of Null"},
      {"too big", "99999", "Overflow"},
      {"a text", "'x'", "Type mismatch"},
      {"above 5", "6", "a password level is 0 to 5"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    Linie null;
    null.passwort = 0;
    Neu(null);
    Sql(std::string(kOhneZwang) + "UPDATE PRESET_DEFS SET Pass = 0 WHERE machine_type = 0;" +
        "UPDATE PRESET_DEFS SET Pass = " + f.pass +
        " WHERE machine_type = 0 AND var_name = 'drehfak';");
    const HostRun r =
        Run("create Tavolin\nshow\ntouch Sollwert 17\ncall WertGedrueckt 16\ntouch Sollwert 12\n"
            "cancel\n");
    const Json d = Dump();
    for (int s = 11; s <= 25; ++s)
      EXPECT_EQ(xt_test::Element(d, "Sollwert", s)["Enabled"].wahr, s < 16 || s > 20) << s;
    EXPECT_TRUE(xt_test::Element(d, "Mano", 1)["Enabled"].wahr);
    const std::string grund = State(d, "Sperrgrund(18)").text;
    EXPECT_EQ(grund.rfind("The speed factor can't be changed", 0), 0u) << grund;
    EXPECT_NE(grund.find(f.grund), std::string::npos) << grund;
    EXPECT_NE(grund.find(Db()), std::string::npos) << grund;
    EXPECT_EQ(State(d, "Sperrgrund(12)").text, "");
    EXPECT_EQ(LinesStarting(r.out, "msgbox: "), std::vector<std::string>(2, "msgbox: " + grund))
        << "once at the show, once for the value selected through the interface";
    EXPECT_EQ(LinesStarting(r.out, "ignored: "),
              std::vector<std::string>{"ignored: Sollwert(17) is disabled: " + grund});
    EXPECT_EQ(xt_test::Element(d, "Sollwert", 16)["Value"].zahl, 100) << "not changed";
  }
}

// The file is in the WAL journal (a show put it there). Another program then holds a write
// transaction: the show reads the limits as last committed and opens the values; the limit
// entry can't get the write lock, says so once (error report and message) and stores nothing.
TEST_F(LimitsScript, AnotherProgramsWriteLockKeepsNoShowWaitingAndRefusesALimitEntryClearly) {
  Run("create Tavolin\nshow\n");
  ASSERT_EQ(xt_test::Rows(Db(), "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  const auto vorher = Zellen("auswurfma");
  HostRun r;
  {
    xt_test::OtherWriter other(Db(), "UPDATE PRESET_DEFS SET description = 'theirs'", -1);
    r = Run("create Tavolin\nshow\nfooter 4\ntouch Sollwert 11\nlevel 4\n");
    EXPECT_EQ(other.Wait(), 0);
  }
  const Json d = Dump();
  EXPECT_TRUE(xt_test::Element(d, "Sollwert", 11)["Enabled"].wahr) << "the show read the limits";
  EXPECT_EQ(State(d, "GrenzenUnbekannt").text, "");
  const auto fehler = LinesStarting(r.out, "error: ");
  ASSERT_EQ(fehler.size(), 1u) << r.out;
  EXPECT_EQ(fehler[0].rfind("error: 3218 |", 0), 0u) << fehler[0];
  EXPECT_NE(fehler[0].find("###INI_Datenbank_Schreiben"), std::string::npos) << fehler[0];
  const auto meldungen = LinesStarting(r.out, "msgbox: ");
  ASSERT_EQ(meldungen.size(), 1u) << r.out;
  EXPECT_EQ(meldungen[0].rfind("msgbox: The limits were not stored. Could not update; "
                               "currently locked",
                               0),
            0u)
      << meldungen[0];
  EXPECT_NE(meldungen[0].find(Db()), std::string::npos);
  EXPECT_EQ(Zellen("auswurfma"), vorher);
  EXPECT_EQ(State(d, "WertGrenzen(11).Pass").zahl, 2) << "read again: the level as stored";
  EXPECT_EQ(ReadAll(install().root() / "Parameter" / "Program.log").find("\"limit\""),
            std::string::npos)
      << "the audit log records no entry that was not stored";
}

// Before any show put the file into the WAL journal, another program holds it exclusively in
// the rollback journal: the show waits the engine's wait at most, then locks the values and
// says why (the previous case without WAL).
TEST_F(LimitsScript, AFileHeldExclusivelyInTheRollbackJournalLocksTheShowWithAClearMessage) {
  ASSERT_EQ(xt_test::Rows(Db(), "PRAGMA journal_mode"), std::vector<std::string>{"delete"});
  HostRun r;
  {
    xt_test::OtherWriter other(Db(), "UPDATE PRESET_DEFS SET Max = 9", -1, "BEGIN EXCLUSIVE");
    r = Run("create Tavolin\nshow\n");
  }
  const auto meldungen = LinesStarting(r.out, "msgbox: ");
  ASSERT_EQ(meldungen.size(), 1u) << r.out;
  EXPECT_NE(meldungen[0].find("another program holds it locked"), std::string::npos)
      << meldungen[0];
  EXPECT_FALSE(xt_test::Element(Dump(), "Sollwert", 11)["Enabled"].wahr);
  // Let go, the next show opens the values and puts the file into WAL.
  r = Run("create Tavolin\nshow\n");
  EXPECT_EQ(LinesStarting(r.out, "msgbox: "), std::vector<std::string>{});
  EXPECT_TRUE(xt_test::Element(Dump(), "Sollwert", 11)["Enabled"].wahr);
  EXPECT_EQ(xt_test::Rows(Db(), "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
}

}  // namespace
}  // namespace operate_test
