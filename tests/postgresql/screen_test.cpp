// The presets screen on a line whose limits are on a PostgreSQL server, through the host's
// scripts: the limits come from the server and a limit entry is stored there; a server that
// is down at the show or stops during an entry locks or refuses with a clear report naming it,
// and the screen recovers once it answers; a role without UPDATE permission; and 20 panels
// (processes) entering limits at once on overlapping rows: no update lost, every conflict
// reported.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engines/postgresql/PostgresEngine.h"
#include "fixture.h"
#include "panel.h"
#include "xt_test/Installation.h"
#include "xt_test/Json.h"

namespace pg_test {
namespace {

namespace fs = std::filesystem;
using xt_test::BuildDir;
using xt_test::Json;
using xt_test::JsonLeser;
using xt_test::LinesStarting;
using xt_test::ReadAll;
using xt_test::SourceDir;
using xt_test::WriteAll;

const char* const kKinds[] = {"auswurfma", "drehfak", "dreh2te"};
// The first value field of each kind (machine 1).
const int kFirstField[] = {11, 16, 21};

class PostgresScreen : public OnServer {
 public:  // the tables of cases act on the fixture
  void SetUp() override {
    OnServer::SetUp();
    if (IsSkipped()) return;
    Sql(ReadAll(SourceDir() / "demo" / "limits.postgresql.sql"));
  }

  // A demo copy configured for the server as `user`, without a limits file of its own, at
  // level 5 while nobody is signed in.
  std::unique_ptr<xt_test::Installation> Line(const std::string& user = "postgres") {
    std::string ini = ReadAll(SourceDir() / "demo" / "runtime.ini");
    const std::string signedOut = "signed_out_level = 0";
    ini.replace(ini.find(signedOut), signedOut.size(), "signed_out_level = 5");
    auto line = std::make_unique<xt_test::Installation>(
        ini + "\n[limits]\nengine = postgresql\nconninfo = " + Conninfo(user) + "\n");
    fs::remove(line->root() / "Tavolin" / "Tavolin.mdb");
    return line;
  }

  // Runs `first`, then `between`, then `second` in one panel process.
  PanelRun Run(const xt_test::Installation& line, const std::string& first,
               const std::function<void()>& between = {}, const std::string& second = {}) {
    Panel panel(line.root(), {first, second});
    EXPECT_TRUE(panel.AwaitPart(1));
    if (between) between();
    panel.Go(1);
    PanelRun r = panel.Finish();
    EXPECT_EQ(r.status, 0) << r.out;
    return r;
  }

  std::string Pass(const std::string& kind) {
    return Sql("SELECT \"Pass\" FROM \"PRESET_DEFS\" WHERE machine_type = 0 AND var_name = '" +
               kind + "'")
        .at(0);
  }
  static std::vector<std::string> LimitRecords(const xt_test::Installation& line) {
    std::vector<std::string> records;
    for (const std::string& l : xt_test::Lines(ReadAll(line.root() / "Parameter" / "Program.log")))
      if (l.find("\"event\":\"limit\"") != std::string::npos) records.push_back(l);
    return records;
  }
  static const Json& State(const Json& dump, const std::string& name) {
    return dump["control"]["state"][name];
  }
  std::string ServerName() { return outside::PostgresServerName(Conninfo()); }
};

TEST_F(PostgresScreen, TheLimitsComeFromTheServerAndALimitEntryIsStoredThere) {
  Sql("UPDATE \"PRESET_DEFS\" SET \"Pass\" = 1, \"Max\" = 4 WHERE machine_type = 0 AND "
      "var_name = 'auswurfma';"
      "UPDATE \"PRESET_DEFS\" SET \"Max\" = 150 WHERE machine_type = 0 AND var_name = 'drehfak'");
  auto line = Line();
  const PanelRun r =
      Run(*line, "create Tavolin\nshow\ntouch Sollwert 17\nget Eingabemaske Obergrenze\n", {},
          "enter 120\nfooter 10\nfooter 4\ntouch Sollwert 11\nlevel 4\n");
  EXPECT_EQ(xt_test::Printed(r.out, "Eingabemaske.Obergrenze"), "\" 150\"")
      << "the value's input range from the server";
  EXPECT_NE(ReadAll(line->root() / "Parameter" / "Program.ini").find("SpeedFactor=120"),
            std::string::npos)
      << "saved";
  EXPECT_EQ(LinesStarting(r.out, "msgbox: "), std::vector<std::string>{}) << r.out;
  EXPECT_EQ(LinesStarting(r.out, "error: "), std::vector<std::string>{}) << r.out;
  EXPECT_EQ(Pass("auswurfma"), "4");
  EXPECT_EQ(State(r.dump, "WertGrenzen(11).Pass").zahl, 4);
  EXPECT_EQ(State(r.dump, "WertGrenzen(11).Max").zahl, 4) << "the server's Max, not the demo's 5";
  const auto records = LimitRecords(*line);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records[0].find("\"old\":1"), std::string::npos) << records[0];
  EXPECT_NE(records[0].find("\"new\":4"), std::string::npos) << records[0];
}

// Down at the show: every value is locked and the one message names the server; the next
// show after the server is back opens them.
TEST_F(PostgresScreen, AServerDownAtTheShowLocksTheValuesNamingItAndTheNextShowRecovers) {
  auto line = Line();
  server().Stop();
  const PanelRun down = Run(
      *line, "create Tavolin\nshow\n", [&] { server().Start(); },
      "destroy\ncreate Tavolin\nshow\n");
  const auto meldungen = LinesStarting(down.out, "msgbox: ");
  ASSERT_EQ(meldungen.size(), 1u) << down.out;
  EXPECT_EQ(meldungen[0].rfind("msgbox: No value can be changed: the limits database could "
                               "not be read. ",
                               0),
            0u)
      << meldungen[0];
  EXPECT_NE(meldungen[0].find(ServerName()), std::string::npos) << meldungen[0];
  EXPECT_EQ(LinesStarting(down.out, "error: 3151 |").size(), 1u) << down.out;
  EXPECT_TRUE(xt_test::Element(down.dump, "Sollwert", 11)["Enabled"].wahr)
      << "the second show read the limits";
  EXPECT_EQ(State(down.dump, "GrenzenUnbekannt").text, "");
}

struct Failing {
  const char* name;
  std::function<void(PostgresScreen&)> between;  // after the show, before the entry
  std::string user;
  const char* error;   // the number of the one error report
  const char* reason;  // in the message
};

// The entry can't be stored: the message says why, nothing is stored or recorded, and the
// screen shows the limits as the server holds them when it answers.
TEST_F(PostgresScreen, AnEntryTheServerDoesNotTakeIsRefusedClearlyAndStoresNothing) {
  Sql("CREATE ROLE panel LOGIN; GRANT SELECT ON \"PRESET_DEFS\" TO panel;");
  const Failing cases[] = {
      {"the server stopped during the entry", [](PostgresScreen& t) { t.server().Stop(); },
       "postgres", "3151", "Connection to the PostgreSQL server"},
      {"a role without UPDATE permission",
       {},
       "panel",
       "3108",
       "Record(s) cannot be edited; no update permission"},
  };
  for (const Failing& f : cases) {
    SCOPED_TRACE(f.name);
    server().Start();
    auto line = Line(f.user);
    const PanelRun r = Run(
        *line, "create Tavolin\nshow\nfooter 4\ntouch Sollwert 11\n",
        [&] {
          if (f.between) f.between(*this);
        },
        "level 4\n");
    server().Start();
    const auto fehler = LinesStarting(r.out, "error: ");
    ASSERT_GE(fehler.size(), 1u) << r.out;
    EXPECT_EQ(fehler[0].rfind(std::string("error: ") + f.error + " |", 0), 0u) << fehler[0];
    const auto meldungen = LinesStarting(r.out, "msgbox: ");
    ASSERT_EQ(meldungen.size(), 1u) << r.out;
    EXPECT_EQ(meldungen[0].rfind(std::string("msgbox: The limits were not stored. ") + f.reason, 0),
              0u)
        << meldungen[0];
    EXPECT_NE(meldungen[0].find(ServerName()), std::string::npos) << meldungen[0];
    EXPECT_EQ(Pass("auswurfma"), "2");
    EXPECT_EQ(LimitRecords(*line), std::vector<std::string>{});
  }
}

// Another program moves or changes the row between the show and the entry: it is not written
// and the operator is told; the row keeps what the other program stored.
TEST_F(PostgresScreen, ARowChangedBetweenTheShowAndTheEntryIsNotWrittenAndReported) {
  struct Case {
    const char* name;
    const char* change;
    const char* left;  // the row's Pass afterwards
  };
  const Case cases[] = {
      {"another level", "\"Pass\" = 3", "3"},
      {"another machine type", "machine_type = 7", "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sql("UPDATE \"PRESET_DEFS\" SET machine_type = 0, \"Pass\" = 2 WHERE var_name = "
        "'auswurfma' AND id = 1");
    auto line = Line();
    const PanelRun r = Run(
        *line, "create Tavolin\nshow\nfooter 4\ntouch Sollwert 11\n",
        [&] { Sql(std::string("UPDATE \"PRESET_DEFS\" SET ") + c.change + " WHERE id = 1"); },
        "level 4\n");
    const auto meldungen = LinesStarting(r.out, "msgbox: ");
    ASSERT_EQ(meldungen.size(), 1u) << r.out;
    EXPECT_NE(meldungen[0].find("another panel or program changed them"), std::string::npos)
        << meldungen[0];
    EXPECT_EQ(Sql("SELECT \"Pass\" FROM \"PRESET_DEFS\" WHERE id = 1"),
              std::vector<std::string>{c.left});
    EXPECT_EQ(LimitRecords(*line), std::vector<std::string>{});
  }
}

// 20 panels read the same rows, then all enter a level for one of three rows at once: per row
// exactly one entry is stored, and each of the others is reported as changed elsewhere and
// leaves the stored level alone (the server's history of updates shows no lost one).
TEST_F(PostgresScreen, TwentyPanelsAtOnceLoseNoUpdateAndReportEveryConflict) {
  Sql("CREATE TABLE history (var_name text, old_pass integer, new_pass integer);"
      "CREATE FUNCTION record() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
      "INSERT INTO history VALUES (NEW.var_name, OLD.\"Pass\", NEW.\"Pass\"); RETURN NEW; END $$;"
      "CREATE TRIGGER record AFTER UPDATE ON \"PRESET_DEFS\" FOR EACH ROW EXECUTE FUNCTION "
      "record();");
  constexpr int kPanels = 20;
  std::vector<std::unique_ptr<xt_test::Installation>> lines;
  std::vector<std::unique_ptr<Panel>> panels;
  const int levels[] = {0, 1, 4, 5};
  for (int i = 0; i < kPanels; ++i) {
    lines.push_back(Line());
    const int kind = i % 3;
    panels.push_back(std::make_unique<Panel>(
        lines.back()->root(),
        std::vector<std::string>{"create Tavolin\nshow\nfooter 4\ntouch Sollwert " +
                                     std::to_string(kFirstField[kind]) + "\n",
                                 "level " + std::to_string(levels[i % 4]) + "\n"}));
  }
  for (auto& p : panels) ASSERT_TRUE(p->AwaitPart(1));
  for (auto& p : panels) p->Go(1);
  std::map<std::string, std::vector<int>> stored;  // kind -> the levels panels stored
  for (int i = 0; i < kPanels; ++i) {
    SCOPED_TRACE("panel " + std::to_string(i));
    const PanelRun r = panels[static_cast<std::size_t>(i)]->Finish();
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string kind = kKinds[i % 3];
    const auto meldungen = LinesStarting(r.out, "msgbox: ");
    const bool recorded = LimitRecords(*lines[static_cast<std::size_t>(i)]).size() == 1;
    if (meldungen.empty()) {
      EXPECT_TRUE(recorded) << "a stored entry is in the audit log";
      stored[kind].push_back(levels[i % 4]);
      continue;
    }
    EXPECT_FALSE(recorded);
    ASSERT_EQ(meldungen.size(), 1u) << r.out;
    const bool elsewhere =
        meldungen[0].find("another panel or program changed them") != std::string::npos ||
        meldungen[0].find("another program changed the row") != std::string::npos;
    EXPECT_TRUE(elsewhere) << meldungen[0];
  }
  for (const char* kind : kKinds) {
    SCOPED_TRACE(kind);
    ASSERT_EQ(stored[kind].size(), 1u) << "all read the same row: only one entry can be stored";
    EXPECT_EQ(Pass(kind), std::to_string(stored[kind][0]));
    EXPECT_EQ(Sql("SELECT count(*) FROM history WHERE var_name = '" + std::string(kind) + "'"),
              std::vector<std::string>{"1"});
  }
}

}  // namespace
}  // namespace pg_test
