// Showing the presets screen through xtavolin-host, as an integrator does it: a copy of the demo
// installation the build made, a script (`var` before `create`, `show`, `call`, `dump`), and the
// host's output and dump. Expected values come from the demo files (runtime.ini, Tavolin.ini,
// limits.sql) and the layout at 1280 x 1024: columns at 6540 + 2250 * (m - 1), 2100 wide.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "xt_test/Host.h"
#include "xt_test/Json.h"
#include "xt_test/Sqlite.h"

namespace presets::testing {
namespace {

namespace fs = std::filesystem;
using xt_test::Element;
using xt_test::Json;
using xt_test::JsonLeser;

// Numbers as the dump gives colours. Each value has three equal bytes, so the comparison does not
// depend on whether red or blue comes first.
constexpr double kSilber = 0xC0C0C0, kWeiss = 0xFFFFFF, kGrau = 0x808080;

// Result of one host run. If the dump cannot be read or parsed, `dump` stays as constructed and a
// failure has already been recorded.
struct Lauf {
  std::string ausgabe;
  Json dump;
};

// GoogleTest builds a new fixture for each test, so a test may delete or overwrite files of its
// copy without touching the next one. Several runs inside one test share the same copy and write
// the same dump.json.
class HostShowTest : public ::testing::Test {
 protected:
  // A failed ASSERT here leaves SetUp, and GoogleTest then skips the test body, so no script
  // starts without a host or a demo. TearDown still runs, and resetting the empty `kopie_` does
  // nothing.
  void SetUp() override {
    ASSERT_TRUE(fs::exists(xt_test::HostProgram())) << xt_test::HostProgram();
    ASSERT_TRUE(fs::exists(xt_test::BuildDir() / "demo" / "runtime.ini"))
        << xt_test::BuildDir() / "demo";
    kopie_ = std::make_unique<xt_test::DemoCopy>();
    wurzel_ = kopie_->root();
  }
  void TearDown() override { kopie_.reset(); }

  std::string Pfad(const std::string& relativ) const { return (wurzel_ / relativ).string(); }

  // Runs the script on the copy and reads the dump it wrote to "dump.json". The host must exit
  // with 0; its standard error is kept apart.
  Lauf Starte(const std::string& skript) {
    // The dump is looked for under the fixed name dump.json in the copy, so each script passed in
    // must end by dumping to that path.
    xt_test::HostRun r = xt_test::RunHost(wurzel_, skript);
    Lauf l;
    l.ausgabe = r.out;
    EXPECT_EQ(r.status, 0) << l.ausgabe;
    // A missing or malformed dump becomes a recorded failure that carries the host's output.
    // ADD_FAILURE is used because the fatal ASSERT macros cannot be used in a function that
    // returns a value.
    try {
      l.dump = JsonLeser(xt_test::ReadAll(wurzel_ / "dump.json")).Alles();
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what() << "\n" << l.ausgabe;
    }
    return l;
  }
  // create, show and dump, with the given lines in front.
  Lauf Zeige(const std::string& vorher = "", const std::string& nachher = "") {
    // The screen at the level of an operator, as a commissioning script sets it.
    return Starte("var Ch-1.intern<.passwort> 3\n" + vorher + "create Tavolin\nshow\n" + nachher +
                  "dump \"" + Pfad("dump.json") + "\"\n");
  }

  // Changes the database file itself, so call it before `Zeige` if the run is to see the change.
  void Sql(const std::string& sql) { xt_test::RunSql(Pfad("Tavolin/Tavolin.mdb"), sql); }

  // The result refers into `dump`, so the Json passed in must outlive it. The whole text, index
  // and field included, is one key, as in "WertGrenzen(13).var_name".
  static const Json& Zustand(const Json& dump, const std::string& name) {
    return dump["control"]["state"][name];
  }
  // Lines of the output that start with `anfang`.
  static std::vector<std::string> Zeilen(const std::string& ausgabe, const std::string& anfang) {
    return xt_test::LinesStarting(ausgabe, anfang);
  }

 private:
  std::unique_ptr<xt_test::DemoCopy> kopie_;
  fs::path wurzel_;
};

TEST_F(HostShowTest, TheShownDemoLineMatchesItsHostVariablesLimitsAndFooterConfiguration) {
  const Lauf l = Zeige();
  EXPECT_EQ(Zeilen(l.ausgabe, "error:"), std::vector<std::string>{}) << l.ausgabe;
  EXPECT_EQ(Zeilen(l.ausgabe, "msgbox:"), std::vector<std::string>{}) << l.ausgabe;
  const Json& d = l.dump;

  // Host variables: values of all five columns, three columns shown.
  const int werte[] = {1, 2, 3, 0, 0, 100, 100, 95, 100, 100, 0, 1, 2, 0, 0};
  // Fields are numbered row by row with five columns each: 11 to 15, 16 to 20, 21 to 25. Field 18
  // has offset 7, so its value is werte[7] = 95, and 7 % 5 = 2 makes it the third column, which is
  // visible. Field 19 gives 3 and is hidden, yet its value is still filled.
  for (int s = 11; s <= 25; ++s) {
    SCOPED_TRACE("Sollwert(" + std::to_string(s) + ")");
    const Json& e = Element(d, "Sollwert", s);
    EXPECT_EQ(e["Value"].zahl, werte[s - 11]);
    EXPECT_EQ(e["Visible"].wahr, (s - 11) % 5 < 3);
    EXPECT_TRUE(e["Enabled"].wahr);
  }
  // The limits are texts with a blank before the number, so the expected strings need it too.
  EXPECT_EQ(Element(d, "Sollwert", 14)["UpperLimit"].text, " 3");
  EXPECT_EQ(Element(d, "Sollwert", 25)["UpperLimit"].text, " 3");
  EXPECT_EQ(Element(d, "Sollwert", 18)["LowerLimit"].text, " 1");
  EXPECT_EQ(Element(d, "Sollwert", 18)["UpperLimit"].text, " 200");
  // Each column has 16 manometer keys, so key k of column m is 16 * (m - 1) + k. Number 19 is key
  // 3 of column 2; number 49 is key 1 of column 4, which is hidden with three machines and has no
  // picture.
  EXPECT_EQ(Element(d, "Mano", 19)["KeyPicture"].text, "Tavolin/Tavolin_Vacuum_1280.gif");
  EXPECT_EQ(Element(d, "Mano", 20)["KeyPicture"].text, "Tavolin/Tavolin_Pressure_1280.gif");
  EXPECT_EQ(Element(d, "Mano", 49)["KeyPicture"].art, Json::Art::Null);
  EXPECT_EQ(Element(d, "Maschine", 2)["Picture"].text, "Standard/machinesymbol_PressB_1280.gif");
  EXPECT_FALSE(Element(d, "Maschine", 4)["Visible"].wahr);
  EXPECT_FALSE(Element(d, "Schalter")["Eingeschaltet"].wahr);
  EXPECT_TRUE(Element(d, "Schalter")["Bedienbar"].wahr);

  // Limits: the rows of machine type 0, by kind.
  EXPECT_EQ(Zustand(d, "WertGrenzen(13).var_name").text, "auswurfma");
  EXPECT_EQ(Zustand(d, "WertGrenzen(20).Max").zahl, 200);
  EXPECT_EQ(Zustand(d, "WertGrenzen(30).Pass").zahl, 3);
  EXPECT_EQ(Zustand(d, "WertGrenzen(110).var_name").text, "mano");
  EXPECT_EQ(Zustand(d, "WertGrenzen(111).var_name").text, "uhrzeiteingabe");
  // An entry that no row has filled shows an empty var_name; here 111 is filled and 112 is not.
  EXPECT_EQ(Zustand(d, "WertGrenzen(112).var_name").text, "");

  // Footer configuration of machine 1: keys 1, 3, 5, 8, 10 in use; key 3 at level 3.
  const Json& f = Element(d, "Fußzeile");
  // The arrays count from 0 and the keys from 1, hence the k - 1 below. Key 11, the exit key, is
  // active as well, although it is not among the configured keys.
  const bool aktiv[] = {true, false, true, false, true, false, false, true, false, true, true};
  const char* const bild[] = {"Standard\\F_Home.gif",
                              "",
                              "Standard\\F_level3_1280.gif",
                              "",
                              "Standard\\F_Recipe.gif",
                              "",
                              "",
                              "Standard\\F_Service.gif",
                              "",
                              "Standard\\F_Save.gif",
                              "Standard\\F_Exit_1280.gif"};
  for (int k = 1; k <= 11; ++k) {
    SCOPED_TRACE("key " + std::to_string(k));
    // The dumped lists are read at the key number itself, so position 0 belongs to no key, and
    // `at` throws if a list is too short for key 11.
    EXPECT_EQ(f["TasteAktiv"].liste.at(k).wahr, aktiv[k - 1]);
    EXPECT_EQ(f["TasteBild"].liste.at(k).text, bild[k - 1]);
    EXPECT_EQ(f["TasteTextNr"].liste.at(k).zahl, 1100 + k);
    EXPECT_EQ(f["TasteFarbe"].liste.at(k).zahl, kSilber);
    // TastenInfo is compared for the ten configurable keys only; the exit key is left out.
    if (k <= 10) {
      EXPECT_EQ(Zustand(d, "TastenInfo(" + std::to_string(k) + ").Benutzt").wahr, aktiv[k - 1]);
    }
  }

  // The drawn frame: Rahmen(0, 2235, 19200, 13695).
  const auto& figuren = d["surface"].liste;
  // Fatal on purpose, because the lines below index up to figuren[5]. Edges are 15 twips wide: the
  // top box ends at 2235 + 15 = 2250, and the innermost right line stands at 19200 - 30 = 19170
  // and starts at 2235 + 30 = 2265.
  ASSERT_EQ(figuren.size(), 6u);
  EXPECT_EQ(figuren[0]["figure"].text, "box");
  EXPECT_EQ(figuren[0]["y2"].zahl, 2250);
  EXPECT_EQ(figuren[0]["color"].zahl, kWeiss);
  EXPECT_EQ(figuren[5]["figure"].text, "line");
  EXPECT_EQ(figuren[5]["x1"].zahl, 19170);
  EXPECT_EQ(figuren[5]["y1"].zahl, 2265);
  EXPECT_EQ(figuren[5]["color"].zahl, kGrau);
  EXPECT_EQ(d["control"]["Picture"].art, Json::Art::Null);
}

// One line of machines. `vorher` is an extra script line, empty for the demo's own three machines.
// `linienEnde` is the right edge of the last column: for three, 6540 + 2 * 2250 + 2100 = 13140.
// The preview key starts 75 further right, at 13215; with one machine it is hidden and
// `vorschauLinks` is not compared.
struct Linie {
  const char* name;
  const char* vorher;
  int spalten;
  double linienEnde;
  bool vorschau;
  double vorschauLinks;
};

TEST_F(HostShowTest, OneToFiveMachinesShowTheirColumnsAndThePreviewKey) {
  const Linie faelle[] = {
      {"one machine", "var parameter<.maschinenanzahl> 1\n", 1, 8640, false, 0},
      {"three machines", "", 3, 13140, true, 13215},
      {"five machines", "var parameter<.maschinenanzahl> 5\n", 5, 17640, true, 17715},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    const Lauf l = Zeige(f.vorher);
    EXPECT_EQ(Zeilen(l.ausgabe, "error:"), std::vector<std::string>{}) << l.ausgabe;
    for (int m = 1; m <= 5; ++m) {
      EXPECT_EQ(Element(l.dump, "Sollwert", 15 + m)["Visible"].wahr, m <= f.spalten) << m;
      // Takes the first key of each column: 1, 17, 33, 49 and 65.
      EXPECT_EQ(Element(l.dump, "Mano", 16 * (m - 1) + 1)["Visible"].wahr, m <= f.spalten) << m;
      // The upper limit of fields 11 to 15 follows the number of machines, also in the hidden
      // columns.
      EXPECT_EQ(Element(l.dump, "Sollwert", 10 + m)["UpperLimit"].text,
                " " + std::to_string(f.spalten));
    }
    EXPECT_EQ(Element(l.dump, "HoLinie", 0)["X2"].zahl, f.linienEnde);
    EXPECT_EQ(Element(l.dump, "HoLinie", 7)["X2"].zahl, f.linienEnde);
    EXPECT_EQ(Element(l.dump, "Vorschau")["Visible"].wahr, f.vorschau);
    if (f.vorschau) {
      EXPECT_EQ(Element(l.dump, "Vorschau")["Left"].zahl, f.vorschauLinks);
    }
  }
}

TEST_F(HostShowTest, LevelFiveGivesTheLimitEntryKeyAndKeyThreeShowsTheLevel) {
  // `Zeige` puts its own level 3 line first, so the level 5 given here comes later in the script
  // and replaces it.
  const Lauf l = Zeige(
      "var Ch-1.intern<.passwort> 5\n"
      "var parameter<.aufloesung> 1024\n");
  EXPECT_EQ(Zeilen(l.ausgabe, "error:"), std::vector<std::string>{}) << l.ausgabe;
  const Json& f = Element(l.dump, "Fußzeile");
  // At level 3 this key is inactive and has no picture; at level 5 it gets both. The level also
  // goes into the picture name of key 3, and the resolution into the suffix.
  EXPECT_EQ(f["TasteBild"].liste.at(4).text, "Standard\\F_engine_1024.gif");
  EXPECT_TRUE(f["TasteAktiv"].liste.at(4).wahr);
  EXPECT_EQ(f["TasteBild"].liste.at(3).text, "Standard\\F_level5_1024.gif");
  EXPECT_EQ(f["TasteBild"].liste.at(11).text, "Standard\\F_Exit_1024.gif");
}

TEST_F(HostShowTest, TheBackgroundFlagShowsTheBitmapInsteadOfTheFrame) {
  const Lauf l = Zeige("var Ch-1.param_client<.hintergrundgrafik> true\n");
  EXPECT_EQ(Zeilen(l.ausgabe, "msgbox:"), std::vector<std::string>{}) << l.ausgabe;
  EXPECT_EQ(l.dump["control"]["Picture"].text, "Standard/service_1280.bmp");
  EXPECT_EQ(l.dump["surface"].liste.size(), 0u);
}

TEST_F(HostShowTest, ReadingAgainRoundsAndANullValueIsReportedAndKept) {
  // The null arrives only after the screen has been shown with good values, so the second reading
  // has something to keep.
  const Lauf l = Zeige("var parameter<.drehfak_1> 2.5\nvar parameter<.drehfak_2> 3.5\n",
                       "var parameter<.auswurfma_3> null\ncall WerteLesen\n");
  const auto fehler = Zeilen(l.ausgabe, "error:");
  ASSERT_EQ(fehler.size(), 1u) << l.ausgabe;
  // Finding the text at position 0 makes this a test of how the line begins.
  EXPECT_EQ(fehler[0].rfind("error: 94 |", 0), 0u) << fehler[0];
  EXPECT_NE(fehler[0].find("###F:0###WerteLesen"), std::string::npos) << fehler[0];
  // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Both cases are needed, since
  // rounding half up would give 3 and 4, and cutting off 2 and 3.
  EXPECT_EQ(Element(l.dump, "Sollwert", 16)["Value"].zahl, 2);
  EXPECT_EQ(Element(l.dump, "Sollwert", 17)["Value"].zahl, 4);
  // Field and member both still hold the 3 from the first reading.
  EXPECT_EQ(Element(l.dump, "Sollwert", 13)["Value"].zahl, 3);
  EXPECT_EQ(Zustand(l.dump, "Auswurf(3)").zahl, 3);
}

TEST_F(HostShowTest, TheFooterIsGreyedAndEnabledAgainThroughTheInterface) {
  // Two dumps in one run: grey.json holds the state between the calls, dump.json the state after
  // them.
  const Lauf l =
      Starte("create Tavolin\nshow\ncall FußzeileFreigabe false\ndump \"" + Pfad("grey.json") +
             "\"\ncall FußzeileFreigabe true\ndump \"" + Pfad("dump.json") + "\"\n");
  EXPECT_EQ(Zeilen(l.ausgabe, "error:"), std::vector<std::string>{}) << l.ausgabe;
  // `Starte` parses only dump.json, so the intermediate dump is read here.
  std::ifstream in(Pfad("grey.json"));
  std::stringstream text;
  text << in.rdbuf();
  const Json grau = JsonLeser(text.str()).Alles();
  for (int k = 1; k <= 11; ++k) {
    // Greying switches off all eleven keys, the exit key too, while their colour stays silver.
    EXPECT_FALSE(Element(grau, "Fußzeile")["TasteAktiv"].liste.at(k).wahr) << k;
    EXPECT_EQ(Element(grau, "Fußzeile")["TasteFarbe"].liste.at(k).zahl, kSilber) << k;
  }
  const Json& f = Element(l.dump, "Fußzeile");
  // Enabling brings back just the keys that were in use; 2, 4, 6, 7 and 9 stay inactive.
  const bool aktiv[] = {true, false, true, false, true, false, false, true, false, true, true};
  for (int k = 1; k <= 11; ++k) EXPECT_EQ(f["TasteAktiv"].liste.at(k).wahr, aktiv[k - 1]) << k;
}

TEST_F(HostShowTest, TheFrameOperationDrawsExactlyItsSixFigures) {
  // There is no `show` here, because showing draws a frame of its own and the surface would not
  // hold this call's figures alone.
  const Lauf l = Starte("create Tavolin\ncall Rahmen 0 2235 19200 13695\ndump \"" +
                        Pfad("dump.json") + "\"\n");
  EXPECT_EQ(Zeilen(l.ausgabe, "error:"), std::vector<std::string>{}) << l.ausgabe;
  // Figures in drawing order, white at the top and left, grey at the bottom and right. The second
  // line on each side lies 15 twips further in, which is one pixel at 19200 twips for 1280 pixels.
  struct F {
    const char* art;
    double x1, y1, x2, y2, farbe;
  } const erwartet[] = {
      {"box", 0, 2235, 19200, 2250, kWeiss},      {"box", 0, 13680, 19200, 13695, kGrau},
      {"line", 0, 2235, 0, 13695, kWeiss},        {"line", 15, 2235, 15, 13680, kWeiss},
      {"line", 19185, 2250, 19185, 13695, kGrau}, {"line", 19170, 2265, 19170, 13695, kGrau},
  };
  const auto& figuren = l.dump["surface"].liste;
  ASSERT_EQ(figuren.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE("figure " + std::to_string(i + 1));
    EXPECT_EQ(figuren[i]["figure"].text, erwartet[i].art);
    EXPECT_EQ(figuren[i]["x1"].zahl, erwartet[i].x1);
    EXPECT_EQ(figuren[i]["y1"].zahl, erwartet[i].y1);
    EXPECT_EQ(figuren[i]["x2"].zahl, erwartet[i].x2);
    EXPECT_EQ(figuren[i]["y2"].zahl, erwartet[i].y2);
    EXPECT_EQ(figuren[i]["color"].zahl, erwartet[i].farbe);
  }
}

TEST_F(HostShowTest, AMissingIniFileAndAnUnreadableDatabaseGiveTheirMessagesAndTheScreenShows) {
  fs::remove(Pfad("Tavolin/Tavolin.ini"));
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // host starts.
  std::ofstream(Pfad("Tavolin/Tavolin.mdb"), std::ios::trunc) << "not a database";
  const Lauf l = Zeige();
  // Comparing the whole list fixes the order and the number: one message for the INI file,
  // although several keys are missing, then one for the database.
  EXPECT_EQ(Zeilen(l.ausgabe, "msgbox:"),
            (std::vector<std::string>{
                "msgbox: Section [Footer] or Entry 'F3' in file '" + Pfad("Tavolin/Tavolin.ini") +
                    "' not found",
                "msgbox: No value can be changed: the limits database could not be read. "
                "Unrecognized database format '" +
                    Pfad("Tavolin/Tavolin.mdb") + "'."}))
      << l.ausgabe;
  const auto fehler = Zeilen(l.ausgabe, "error:");
  // Only the database failure is also reported as an error; the missing INI file gives just its
  // message box.
  ASSERT_EQ(fehler.size(), 1u) << l.ausgabe;
  EXPECT_NE(fehler[0].find("###INI_Datenbank_Einlesen"), std::string::npos) << fehler[0];
  // Values, columns and the exit key are there all the same; no limits, no keys in use, and
  // no value that can be changed.
  EXPECT_EQ(Element(l.dump, "Sollwert", 18)["Value"].zahl, 95);
  EXPECT_TRUE(Element(l.dump, "Sollwert", 18)["Visible"].wahr);
  EXPECT_FALSE(Element(l.dump, "Sollwert", 18)["Enabled"].wahr);
  EXPECT_EQ(Element(l.dump, "Sollwert", 18)["UpperLimit"].text, " 0");
  EXPECT_EQ(Zustand(l.dump, "WertGrenzen(11).var_name").text, "");
  const Json& f = Element(l.dump, "Fußzeile");
  for (int k = 1; k <= 10; ++k) EXPECT_FALSE(f["TasteAktiv"].liste.at(k).wahr) << k;
  EXPECT_TRUE(f["TasteAktiv"].liste.at(11).wahr);
  // Without the INI file an unused key gets the empty picture, whereas a key unused by
  // configuration has no picture name at all.
  EXPECT_EQ(f["TasteBild"].liste.at(10).text, "Standard\\empty_1280.gif");
}

// A resolution the screens have no layout for is laid out for 1280 in both directions, with
// one report that names the variable: the screen keeps its height and finds its pictures.
TEST_F(HostShowTest, AResolutionOutsideTheTableIsLaidOutFor1280AndReportedOnce) {
  // These values lie between 800 and 1024, two of them only one away, so a nearest match would be
  // noticed.
  for (const char* aufloesung : {"900", "801", "1023"}) {
    SCOPED_TRACE(aufloesung);
    // The extra lines open and close the preview and show the screen again; the report must still
    // come only once.
    const Lauf l = Zeige(std::string("var parameter<.aufloesung> ") + aufloesung + "\n",
                         "preview down\npreview up\nshow\n");
    const auto fehler = Zeilen(l.ausgabe, "error:");
    ASSERT_EQ(fehler.size(), 1u) << l.ausgabe;
    EXPECT_NE(fehler[0].find(std::string("parameter<.aufloesung> holds ") + aufloesung),
              std::string::npos)
        << fehler[0];
    EXPECT_EQ(Zeilen(l.ausgabe, "msgbox:"), std::vector<std::string>{}) << l.ausgabe;
    // 1024 and 1280 pixels at 15 twips each.
    EXPECT_EQ(l.dump["control"]["Height"].zahl, 15360);
    EXPECT_EQ(l.dump["control"]["Width"].zahl, 19200);
    EXPECT_EQ(Element(l.dump, "Sollwert", 16)["Height"].zahl, 480);
    EXPECT_EQ(Element(l.dump, "Fußzeile")["TasteBild"].liste.at(11).text,
              "Standard\\F_Exit_1280.gif");
    EXPECT_GT(Element(l.dump, "View")["Height"].zahl, 0) << "the overview too";
  }
}

TEST_F(HostShowTest, TheDatabaseLevelsDecideWhichFieldsAreOpen) {
  // Level 4 lies above the 3 that `Zeige` sets, so the whole drehfak row, fields 16 to 20, must be
  // locked and grey, hidden columns included. Field 11 belongs to another row and stays open.
  Sql("UPDATE PRESET_DEFS SET Pass = 4 WHERE machine_type = 0 AND var_name = 'drehfak';");
  const Lauf l = Zeige();
  for (int s = 16; s <= 20; ++s) {
    EXPECT_FALSE(Element(l.dump, "Sollwert", s)["Enabled"].wahr) << s;
    EXPECT_EQ(Element(l.dump, "Sollwert", s)["ForeColor"].zahl, kGrau) << s;
  }
  EXPECT_TRUE(Element(l.dump, "Sollwert", 11)["Enabled"].wahr);
}

// The overview placed in the presets screen hears of the size it is scaled to, as from a
// host's resize: it takes its design size at the resolution and draws its frame.
TEST_F(HostShowTest, TheOverviewInsideTheScreenTakesItsScaledSizeAndDrawsItsFrame) {
  // Width and height scale separately: 1024 gives 9030 * 0.8 = 7224 and 6120 * 0.75 = 4590; 800
  // gives the factors 0.625 and 0.5859375, which is 600 / 1024.
  struct Fall {
    int aufloesung;
    double breite, hoehe;  // 9030 x 6120 twips at 1280, by FaktorX and FaktorY
  };
  for (const Fall& f :
       {Fall{1280, 9030, 6120}, Fall{1024, 7224, 4590}, Fall{800, 5643.75, 3585.9375}}) {
    SCOPED_TRACE(f.aufloesung);
    Lauf l = Zeige("var parameter<.aufloesung> " + std::to_string(f.aufloesung) + "\n");
    const Json& view = Element(l.dump, "View");
    EXPECT_NEAR(view["Width"].zahl, f.breite, 0.01);
    EXPECT_NEAR(view["Height"].zahl, f.hoehe, 0.01);
    // The outer width is that of the placed element, this one that of the control inside it; they
    // agree only if the new size was passed on.
    EXPECT_NEAR(view["control"]["Width"].zahl, f.breite, 0.01);
    EXPECT_FALSE(view["surface"].liste.empty()) << "the frame";
  }
}

}  // namespace
}  // namespace presets::testing
