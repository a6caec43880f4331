// What reaches the presets screen from outside while it runs on a line, through xtavolin-host
// against a real server (the host's wait then runs in real time): another panel's change of
// the limits between this screen's show and its limit entry, and a machine count register that
// holds no machine count.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "ModbusHost.h"
#include "xt_test/Json.h"

namespace modbus_host {
namespace {

using xt_test::Json;

class OutsideTest : public ModbusHostTest {
 protected:
  std::string Db() const { return (install_.path() / "Tavolin" / "Tavolin.mdb").string(); }
  // SQL run by a second process on the limits database (the sqlite3 program), as another
  // panel or a commissioning tool changes it; its output, one line per row.
  std::string Sql(const std::string& sql) const {
    const fs::path out = install_.path() / "sql.out";
    const std::string cmd = "sqlite3 '" + Db() + "' \"" + sql + "\" > '" + out.string() + "' 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << Text("sql.out");
    return Text("sql.out");
  }
};

// The demo's limits with cells only another program puts there; this screen shows, another
// panel changes rows, then this screen's limit entry on the order of service. An entry never
// writes over the other's change: a row the other changed is written by nobody, and every cell
// the screen did not change stays exactly as stored.
TEST_F(OutsideTest, ALimitEntryNeverWritesOverAnotherPanelsChangeMadeAfterTheShow) {
  struct {
    const char* name;
    const char* anderswo;  // what the other panel does after this screen's show
    bool gespeichert;      // the entry on the order of service is stored
  } const faelle[] = {
      {"another row changed",
       "UPDATE PRESET_DEFS SET Max = 150, Pass = 4 WHERE machine_type = 0 AND var_name = "
       "'drehfak'",
       true},
      {"the entered row changed",
       "UPDATE PRESET_DEFS SET Min = 1 WHERE machine_type = 0 AND var_name = 'auswurfma'", false},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    ModbusTestServer line;
    xt_test::LoadDemoLine(line);
    fs::remove_all(install_.path());
    fs::create_directories(install_.path());
    Install(xt_test::DemoLineIni(line.port()));
    Sql("CREATE TABLE P2 AS SELECT * FROM PRESET_DEFS; DROP TABLE PRESET_DEFS;"
        "ALTER TABLE P2 RENAME TO PRESET_DEFS;"
        "UPDATE PRESET_DEFS SET Max = 'abc' WHERE machine_type = 0 AND var_name = 'dreh2te';"
        "UPDATE PRESET_DEFS SET Pass = 2.5 WHERE machine_type = 0 AND var_name = 'mano';"
        "UPDATE PRESET_DEFS SET Pass = NULL WHERE machine_type = 0 AND "
        "var_name = 'uhrzeiteingabe';");
    const std::string zellen =
        "SELECT var_name, quote(Min), quote(Max), quote(Pass) FROM PRESET_DEFS WHERE "
        "machine_type = 0 ORDER BY rowid";
    std::string vorher;
    std::string out;
    {
      Sobald anderes(install_.path() / "shown.json", [&] {
        Sql(f.anderswo);
        vorher = Sql(zellen);
      });
      out = Run("create Tavolin\nshow\n" + DumpTo("shown.json") +
                "wait 1500\nfooter 4\ntouch Sollwert 11\nlevel 3\n" + DumpTo("entered.json"));
    }
    const Json d = Dump("entered.json");
    const std::string nachher = Sql(zellen);
    const std::string auswurf = "auswurfma|0.0|5.0|2\n";
    ASSERT_NE(vorher.find(f.gespeichert ? auswurf : "auswurfma|1.0|5.0|2\n"), std::string::npos)
        << vorher;
    std::string erwartet = vorher;
    if (f.gespeichert)
      erwartet.replace(erwartet.find(auswurf), auswurf.size(), "auswurfma|0.0|5.0|3\n");
    EXPECT_EQ(nachher, erwartet) << "the other panel's cells, 'abc', 2.5 and NULL as stored";

    const auto meldungen = xt_test::LinesStarting(out, "msgbox: ");
    if (f.gespeichert) {
      EXPECT_EQ(State(d, "WertGrenzen(11).Pass").zahl, 3);
      EXPECT_NE(Text("Parameter/Program.log").find("\"kind\":\"auswurfma\",\"old\":2,\"new\":3"),
                std::string::npos)
          << Text("Parameter/Program.log");
    } else {
      ASSERT_FALSE(meldungen.empty()) << out;
      EXPECT_EQ(meldungen.back(),
                "msgbox: The limits of the order of service were not stored: another panel or "
                "program changed them after this screen read them. The screen now shows them as "
                "the database holds them; enter them again if they still need changing.");
      EXPECT_EQ(State(d, "WertGrenzen(11).Pass").zahl, 2) << "read again";
      EXPECT_EQ(State(d, "WertGrenzen(13).Min").zahl, 1) << "the other panel's limit shown";
      EXPECT_EQ(Text("Parameter/Program.log").find("\"event\":\"limit\""), std::string::npos)
          << "no entry logged that the database did not take";
    }
    EXPECT_EQ(
        State(d, "Sperrgrund(111)").text.rfind("The time-changing switch can't be changed", 0), 0u)
        << "the Null level locks the switch";
  }
}

// A machine count register holding 32767: one report that names the variable, no machine
// column, and a save that writes nothing and says why. Once the register holds a count, the
// next show has the columns and the save goes through.
TEST_F(OutsideTest, AMachineCountOutsideZeroToFiveIsReportedOnceAndShowsNoColumn) {
  ModbusTestServer line;
  xt_test::LoadDemoLine(line);
  line.SetRegister(100, 32767);
  Install(xt_test::DemoLineIni(line.port()));
  const std::string programm = Text("Parameter/Program.ini");
  std::string out;
  {
    Sobald repariert(install_.path() / "invalid.json", [&] { line.SetRegister(100, 3); });
    out = Run("create Tavolin\nshow\ncall WertGedrueckt 16\nenter 90\nfooter 10\n" +
              DumpTo("invalid.json") + "wait 1000\nshow\n" + DumpTo("valid.json"));
  }
  EXPECT_EQ(Count(out,
                  "error: 5 | Invalid procedure call or argument: "
                  "parameter<.maschinenanzahl> holds 32767"),
            1u)
      << out;
  EXPECT_LT(Count(out, "error: "), 5u) << out;
  EXPECT_NE(out.find("msgbox: Nothing was saved: the line reports no valid number of machines "
                     "(parameter<.maschinenanzahl> holds 32767; a line has 1 to 5 machines)."),
            std::string::npos)
      << out;
  EXPECT_EQ(Text("Parameter/Program.ini"), programm);

  const Json invalid = Dump("invalid.json");
  EXPECT_EQ(State(invalid, "MaschinenAnzahl").zahl, 0);
  for (int m = 1; m <= 5; ++m) {
    EXPECT_FALSE(xt_test::Element(invalid, "Maschine", m)["Visible"].wahr) << m;
    EXPECT_FALSE(xt_test::Element(invalid, "Sollwert", 10 + m)["Visible"].wahr) << m;
  }

  const Json valid = Dump("valid.json");
  EXPECT_EQ(State(valid, "MaschinenAnzahl").zahl, 3);
  EXPECT_EQ(State(valid, "MaschinenAnzahlFehler").text, "");
  for (int m = 1; m <= 5; ++m)
    EXPECT_EQ(xt_test::Element(valid, "Maschine", m)["Visible"].wahr, m <= 3) << m;
}

}  // namespace
}  // namespace modbus_host
