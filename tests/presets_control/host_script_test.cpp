// The presets screen through xtavolin-host, as an integrator runs it: an installation on disk,
// a script, and the dump the host writes. The expected numbers are worked out by hand from the
// layout rules (scaled length = Int(design * factor / 15) * 15 at 15 twips per pixel).

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "xt_test/Host.h"
#include "xt_test/Json.h"

namespace presets::testing {
namespace {

namespace fs = std::filesystem;

using xt_test::Element;
using xt_test::Json;
using xt_test::JsonLeser;

class PresetsHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(xt_test::HostProgram())) << xt_test::HostProgram();
  }
  void TearDown() override { Weg(); }

  // A new installation of a three-machine line at the given resolution, in place of the last;
  // the host variable `ohne` is left out.
  void Installation(int aufloesung, const std::string& ohne = {}) {
    Weg();
    ordner_ = std::make_unique<xt_test::TempDir>();
    wurzel_ = ordner_->path();
    const std::vector<std::pair<std::string, std::string>> variablen = {
        {"Ch-1.intern<.ocxname>", "String \"\""},
        {"Ch-1.intern<.aktuelle_maschine>", "Integer 2"},
        {"parameter<.maschinenanzahl>", "Integer 3"},
        {"Ch-1.intern<.passwort>", "Integer 2"},
        {"parameter<.aufloesung>", "Integer " + std::to_string(aufloesung)},
        {"Ch-1.param_client<.arabisch>", "Boolean False"},
    };
    std::ofstream ini(wurzel_ / "runtime.ini");
    ini << "[runtime]\ninput_permitted = 1\n[variables]\n";
    for (const auto& [name, wert] : variablen)
      if (name != ohne) ini << name << " = " << wert << "\n";
    ini << "[texts.en]\nTavolin.0 = \"Presets\"\n";
    ini.close();
    fs::create_directories(wurzel_ / "Tavolin");
    const fs::path bild = "Tavolin_Vorschau_" + std::to_string(aufloesung) + ".gif";
    fs::copy_file(fs::path(XT_DEMO_DIR) / "Tavolin" / bild, wurzel_ / "Tavolin" / bild);
  }
  void Datei(const std::string& relativ) { ordner_->Write(relativ, "x"); }
  void Weg() {
    ordner_.reset();
    wurzel_.clear();
  }
  std::string Pfad(const std::string& relativ) const { return (wurzel_ / relativ).string(); }

  // Runs the script; returns what the host printed on its output (standard error, where the
  // host names the commands it could not carry out, is kept apart). The host must exit with 0.
  std::string Lauf(const std::string& skript) {
    xt_test::HostRun r = xt_test::RunHost(wurzel_, skript);
    EXPECT_EQ(r.status, 0) << r.out;
    fehlerausgabe_ = r.err;
    return r.out;
  }

  std::string Fehlerausgabe() const { return fehlerausgabe_; }

  Json Dump(const std::string& relativ) {
    try {
      return JsonLeser(xt_test::ReadAll(wurzel_ / relativ)).Alles();
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      return {};
    }
  }

 private:
  std::unique_ptr<xt_test::TempDir> ordner_;
  fs::path wurzel_;
  std::string fehlerausgabe_;
};

float Single(const Json& j) {
  return static_cast<float>(j.zahl);
}

struct Fall {
  const char* name;
  int aufloesung;
  const char* manometerDatei;  // nullptr: neither folder holds a file
  bool vorhanden;
  int anzahl;
  float breite, hoehe;
  // Lengths are single-precision numbers; the dump writes the shortest text that reads back
  // as the same single.
  float s15Left, s25Top;  // last column of row 1, third row
  float mano1Width, mano80Left;
  const char* beschDruck3;
  float veLinie1Y2, feld1Top, fussTop;
};

const Fall kFaelle[] = {
    // 1280: factors 1; Abstand 150; columns 6540 + k * 2250; rows 4350 + r * 630.
    // Keys half width (2100 - 45) / 2; M(80) is placed only with 16 keys and keeps its design
    // place otherwise.
    // The vertical lines end at the third row: 5610 + 480; Feld(1).T = M(8).T + 480 + 150
    // with M(8).T = 6240 + 7 * 630.
    {"1280 x 1024, no manometer", 1280, nullptr, false, 0, 19200, 15360, 15540, 5610, 1027.5, 16320,
     "3", 6090, 11280, 13740},
    // 1024: factors 0.8 and 0.75; S(11) 5220, 3255, 1680 x 360; Abstand 120; columns + 1800,
    // rows + 480; full keys; M(8).T = 4695 + 7 * 480; lines end at 8055 + 360; footer
    // 13740 * 0.75.
    {"1024 x 768, Manometer", 1024, "Manometer/installed.txt", true, 8, 15360, 11520, 12420, 4215,
     1680, 16320, "3", 8415, 8565, 10305},
    // 800: factors 0.625 and 600/1024; S(11) 4080, 2535, 1305 x 270; Abstand 90; columns
    // + 1395, rows + 360; half keys (1305 - 28.125) / 2, M(80).L = 4746.5625 + 4 * 1395;
    // M(8).T = 3615 + 7 * 360, lines end at 6135 + 270; footer 13740 * 600 / 1024.
    {"800 x 600, ManometerExt", 800, "ManometerExt/installed.txt", true, 16, 12000, 9000, 9660,
     3255, 638.4375, 10326.5625, "3\\11", 6405, 6555, 8050.78125},
};

TEST_F(PresetsHostTest, CreateLaysTheScreenOutAndDumpShowsEveryElement) {
  for (const Fall& f : kFaelle) {
    SCOPED_TRACE(f.name);
    Installation(f.aufloesung);
    if (f.manometerDatei) Datei(f.manometerDatei);
    const std::string out = Lauf(
        "create Tavolin\n"
        "dump \"" +
        Pfad("start.json") +
        "\"\n"
        "touch Mano 1\n"
        "touch Sollwert 12\n"
        "resize 5000 25000\n"
        "dump \"" +
        Pfad("resize.json") + "\"\n");
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_EQ(Fehlerausgabe(), "");
    EXPECT_EQ(out.find("msgbox:"), std::string::npos) << "the preview picture loads\n" << out;
    // Keys and further value columns stay hidden until the screen is shown: a touch on them
    // is refused.
    EXPECT_NE(out.find("ignored: Mano(1)"), std::string::npos) << out;
    EXPECT_NE(out.find("ignored: Sollwert(12)"), std::string::npos) << out;

    const Json d = Dump("start.json");
    const Json& c = d["control"];
    EXPECT_EQ(c["class"].text, "Tavolin");
    EXPECT_EQ(Single(c["Width"]), f.breite);
    EXPECT_EQ(Single(c["Height"]), f.hoehe);
    EXPECT_EQ(c["state"]["OcxName"].text, "Tavolin");
    EXPECT_EQ(c["state"]["AktMaschine"].zahl, 2);
    EXPECT_EQ(c["state"]["ManometerVorhanden"].wahr, f.vorhanden);
    EXPECT_EQ(c["state"]["ManometerAnzahl"].zahl, f.anzahl);

    // Every element of the screen, by name and count.
    std::map<std::string, int> anzahl;
    for (const Json& e : d["elements"].liste) ++anzahl[e["name"].text];
    const std::map<std::string, int> erwartet = {
        {"Header", 1},       {"Überschrift", 1},  {"Maschine", 5},   {"Sollwert", 15},
        {"Beschriftung", 5}, {"Vorschau", 1},     {"Mano", 80},      {"BeschDruck", 8},
        {"HoLinie", 12},     {"VeLinie", 6},      {"Feld", 2},       {"Schalter", 1},
        {"Fußzeile", 1},     {"Eingabemaske", 1}, {"IniEingabe", 1}, {"View", 1},
        {"Pseudo", 1},       {"VWLanguage", 1},   {"Timer", 2}};
    EXPECT_EQ(anzahl, erwartet);

    EXPECT_EQ(Single(Element(d, "Sollwert", 15)["Left"]), f.s15Left);
    EXPECT_EQ(Single(Element(d, "Sollwert", 25)["Top"]), f.s25Top);
    EXPECT_EQ(Element(d, "Sollwert", 17)["VarName"].text, "Ch-1.intern_v<.i2_01>");
    EXPECT_EQ(Element(d, "Sollwert", 17)["LowerLimit"].text, "0");
    EXPECT_EQ(Element(d, "Beschriftung", 0)["Text"].text, "@Tavolin.4");
    EXPECT_EQ(Single(Element(d, "Mano", 1)["Width"]), f.mano1Width);
    EXPECT_EQ(Single(Element(d, "Mano", 80)["Left"]), f.mano80Left);
    EXPECT_EQ(Element(d, "BeschDruck", 3)["Caption"].text, f.beschDruck3);
    EXPECT_EQ(Element(d, "BeschDruck", 3)["Visible"].wahr, f.vorhanden);
    EXPECT_EQ(Element(d, "Beschriftung", 6)["Visible"].wahr, f.vorhanden);
    EXPECT_EQ(Element(d, "HoLinie", 6)["Visible"].wahr, f.vorhanden);
    EXPECT_EQ(Single(Element(d, "VeLinie", 1)["Y2"]), f.veLinie1Y2);
    EXPECT_EQ(Single(Element(d, "VeLinie", 6)["Y2"]), f.veLinie1Y2);
    EXPECT_EQ(Single(Element(d, "Feld", 1)["Top"]), f.feld1Top);
    EXPECT_EQ(Single(Element(d, "Fußzeile")["Top"]), f.fussTop);
    EXPECT_EQ(Element(d, "Vorschau")["KeyPicture"].text,
              "Tavolin/Tavolin_Vorschau_" + std::to_string(f.aufloesung) + ".gif");
    EXPECT_FALSE(Element(d, "Eingabemaske")["Visible"].wahr);
    EXPECT_FALSE(Element(d, "View")["Visible"].wahr);
    EXPECT_EQ(Element(d, "View")["kind"].text, "Tavolin_View");

    // A resize to another size gets the resolution's size back.
    const Json r = Dump("resize.json");
    EXPECT_EQ(Single(r["control"]["Width"]), f.breite);
    EXPECT_EQ(Single(r["control"]["Height"]), f.hoehe);
  }
}

TEST_F(PresetsHostTest, AFailedHostReadIsReportedAndTheScreenIsStillLaidOut) {
  Installation(1024, "Ch-1.intern<.aktuelle_maschine>");
  const std::string out = Lauf(
      "create Tavolin\n"
      "get Sollwert 15 Left\n"
      "get Mano 1 Width\n");
  // One report, under the start-up's name; the steps after it still run.
  std::size_t fehler = 0;
  for (std::size_t p = out.find("error: "); p != std::string::npos; p = out.find("error: ", p + 1))
    ++fehler;
  EXPECT_EQ(fehler, 1u) << out;
  EXPECT_NE(out.find("error: 5 | "), std::string::npos) << out;
  EXPECT_NE(out.find("###U:### ###B:false### ###F:0###UserControl_Initialize"), std::string::npos)
      << out;
  // 5220 + 4 * (1680 + 120); half keys (1680 - 36) / 2.
  EXPECT_NE(out.find("Sollwert(15).Left = 12420\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Mano(1).Width = 822\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace presets::testing
