// Showing the presets screen on copies of the demo installation: the limits of every value
// slot, the input limits, the footer configuration, the values of the line, the machine
// columns, the background and the footer keys; and what the screen does when the INI file or
// the limits database cannot be read.
//
// Expected numbers come from the demo files and the layout at 1280 x 1024 (15 twips per pixel):
// value columns start at 6540 + 2250 * (m - 1) and are 2100 wide; the vertical lines stand 90
// twips left of them; a machine symbol is 140 pixels = 2100 twips wide.

#include <cmath>
#include <functional>

#include "DemoInstallation.h"

namespace presets::testing {
namespace {

using outside::Figure;
using vb::Variant;

constexpr outside::Colour kSilber = 0xC0C0C0, kWeiss = 0xFFFFFF, kGrau = 0x808080;

const char* const kArten[] = {"auswurfma", "drehfak", "dreh2te", "mano", "uhrzeiteingabe"};

// The demo's limits of machine type 0, by kind: abs_min, abs_max, Min, Max, Pass.
struct Grenzen {
  const char* art;
  double absMin, absMax, min, max;
  vb::Integer pass;
};
const Grenzen kDemoGrenzen[] = {
    {"auswurfma", 0, 5, 0, 5, 2}, {"drehfak", 0, 250, 1, 200, 2},    {"dreh2te", 0, 5, 0, 5, 3},
    {"mano", 0, 1, 0, 1, 1},      {"uhrzeiteingabe", 0, 1, 0, 1, 3},
};

// The kind whose row a slot receives.
const Grenzen* ArtVon(long s) {
  if (s >= 11 && s <= 15) return &kDemoGrenzen[0];
  if (s >= 16 && s <= 20) return &kDemoGrenzen[1];
  if (s >= 21 && s <= 30) return &kDemoGrenzen[2];
  if (s >= 31 && s <= 110) return &kDemoGrenzen[3];
  if (s == 111) return &kDemoGrenzen[4];
  return nullptr;
}

class ShowTest : public DemoInstallation {
 protected:
  std::string Grenze(long s, const char* feld) {
    return vb::CStr(Zustand("WertGrenzen(" + std::to_string(s) + ")." + feld));
  }
  double GrenzeZahl(long s, const char* feld) {
    return vb::CDbl(Zustand("WertGrenzen(" + std::to_string(s) + ")." + feld));
  }
  std::vector<Figure> Figuren() const { return tavolin->surface.Figures(); }
};

// ---- the demo line as it is installed --------------------------------------------------------

TEST_F(ShowTest, TheDemoLineShowsItsLimitsInputLimitsAndFooterConfiguration) {
  Zeige();
  EXPECT_EQ(Meldungen(), std::vector<Meldung>{});
  EXPECT_EQ(meldungen.texts, std::vector<std::string>{});

  // Every slot of a kind has the kind's row, slots without a kind stay empty.
  for (long s = 1; s <= 120; ++s) {
    SCOPED_TRACE("slot " + std::to_string(s));
    const Grenzen* g = ArtVon(s);
    EXPECT_EQ(Grenze(s, "var_name"), g ? g->art : "");
    EXPECT_EQ(GrenzeZahl(s, "abs_min"), g ? g->absMin : 0);
    EXPECT_EQ(GrenzeZahl(s, "abs_max"), g ? g->absMax : 0);
    EXPECT_EQ(GrenzeZahl(s, "Min"), g ? g->min : 0);
    EXPECT_EQ(GrenzeZahl(s, "Max"), g ? g->max : 0);
    EXPECT_EQ(GrenzeZahl(s, "Pass"), g ? g->pass : 0);
    // The row's database position goes with it, so that it can be written back.
    EXPECT_EQ(Zustand("WertGrenzen(" + std::to_string(s) + ").Bookmark").IsEmpty(), g == nullptr);
  }

  // Machine numbers up to the line's three, in all five columns; speed factors 1..200.
  for (int m = 1; m <= 5; ++m) {
    EXPECT_EQ(Wert(10 + m).UpperLimit, " 3") << m;
    EXPECT_EQ(Wert(20 + m).UpperLimit, " 3") << m;
    EXPECT_EQ(Wert(15 + m).LowerLimit, " 1") << m;
    EXPECT_EQ(Wert(15 + m).UpperLimit, " 200") << m;
  }

  // Machine 1 uses keys 1, 3, 5, 8 and 10; key 3 shows the password level 3.
  const char* const texte[] = {"Standard\\F_Home.gif",        "Standard\\empty_1280.gif",
                               "Standard\\F_level3_1280.gif", "Standard\\empty_1280.gif",
                               "Standard\\F_Recipe.gif",      "Standard\\empty_1280.gif",
                               "Standard\\empty_1280.gif",    "Standard\\F_Service.gif",
                               "Standard\\empty_1280.gif",    "Standard\\F_Save.gif"};
  const bool benutzt[] = {true, false, true, false, true, false, false, true, false, true};
  for (int k = 1; k <= 10; ++k) {
    SCOPED_TRACE("key " + std::to_string(k));
    const std::string t = "TastenInfo(" + std::to_string(k) + ").";
    EXPECT_EQ(vb::CStr(Zustand(t + "Text")), texte[k - 1]);
    EXPECT_EQ(vb::CBool(Zustand(t + "Benutzt")), benutzt[k - 1]);
    const auto& taste = Fuss().Taste(k);
    EXPECT_EQ(taste.aktiv, benutzt[k - 1]);
    EXPECT_EQ(taste.bild, benutzt[k - 1] ? texte[k - 1] : "");
    EXPECT_EQ(taste.textNr, 1100 + k);
    EXPECT_EQ(taste.farbe, kSilber);
  }
  EXPECT_TRUE(Fuss().Taste(11).aktiv);
  EXPECT_EQ(Fuss().Taste(11).bild, "Standard\\F_Exit_1280.gif");
  EXPECT_EQ(Fuss().Taste(11).textNr, 1111);
}

TEST_F(ShowTest, TheDemoLineShowsTheValuesOfItsHostVariables) {
  Zeige();
  const int auswurf[] = {1, 2, 3, 0, 0}, dreh[] = {100, 100, 95, 100, 100},
            zweite[] = {0, 1, 2, 0, 0};
  for (int m = 1; m <= 5; ++m) {
    const std::string i = "(" + std::to_string(m) + ")";
    EXPECT_EQ(vb::CInt(Zustand("Auswurf" + i)), auswurf[m - 1]);
    EXPECT_EQ(vb::CInt(Zustand("Drehfaktor" + i)), dreh[m - 1]);
    EXPECT_EQ(vb::CInt(Zustand("Dreh2te" + i)), zweite[m - 1]);
    EXPECT_EQ(Wert(10 + m).Value, auswurf[m - 1]);
    EXPECT_EQ(Wert(15 + m).Value, dreh[m - 1]);
    EXPECT_EQ(Wert(20 + m).Value, zweite[m - 1]);
  }
  // Vacuum keys of the demo: machine 1 keys 1..4, machine 2 keys 1, 2, 3, 5, machine 3 keys
  // 1, 2, 9, 10. Machines 4 and 5 (keys 49..80) do not exist on this line and are not read,
  // although their host variables say vacuum for keys 1..4.
  const std::set<int> vakuum = {1, 2, 3, 4, 17, 18, 19, 21, 33, 34, 41, 42};
  for (int k = 1; k <= 80; ++k) {
    SCOPED_TRACE("Mano(" + std::to_string(k) + ")");
    EXPECT_EQ(vb::CBool(Zustand("ManoVakuum(" + std::to_string(k) + ")")), vakuum.count(k) > 0);
    if (k <= 48) {
      EXPECT_EQ(Bild(Mano(k).KeyPicture), vakuum.count(k) ? "Tavolin/Tavolin_Vacuum_1280.gif"
                                                          : "Tavolin/Tavolin_Pressure_1280.gif");
    } else {
      EXPECT_EQ(Mano(k).KeyPicture, nullptr);
    }
  }
  EXPECT_FALSE(vb::CBool(Zustand("Uhrzeiteingabe")));
  EXPECT_FALSE(Schalter().Eingeschaltet);
  EXPECT_FALSE(vb::CBool(Zustand("WerteGeaendert")));

  // Level 3 opens every value of the demo: enabled, black text.
  for (int s = 11; s <= 25; ++s) {
    EXPECT_TRUE(Wert(s).Enabled) << s;
    EXPECT_EQ(Wert(s).ForeColor, 0) << s;
  }
  for (int k = 1; k <= 80; ++k) EXPECT_TRUE(Mano(k).Enabled) << k;
  EXPECT_TRUE(Schalter().Bedienbar);
}

TEST_F(ShowTest, TheDemoLineShowsThreeColumnsWithSymbolsAndTheFrame) {
  Zeige();
  const char* const bez[] = {"PressA", "PressB", "Wrapper"};
  for (int m = 1; m <= 5; ++m) {
    SCOPED_TRACE("column " + std::to_string(m));
    const bool da = m <= 3;
    auto& bildElement = E<outside::Image>("Maschine", m);
    EXPECT_EQ(bildElement.Visible, da);
    EXPECT_EQ(E<outside::Line>("VeLinie", m).Visible, da);
    for (int s : {10 + m, 15 + m, 20 + m}) EXPECT_EQ(Wert(s).Visible, da) << s;
    if (da) {
      EXPECT_EQ(Bild(bildElement.GetPicture()),
                std::string("Standard/machinesymbol_") + bez[m - 1] + "_1280.gif");
      // Centred in the 2175 twips right of the column's line: 6450 + (2175 - 2100) / 2.
      EXPECT_FLOAT_EQ(bildElement.Left, 6450 + 2250 * (m - 1) + 37.5f);
    }
    // Eight keys per machine: 1..8, 17..24, 33..40; the right halves stay hidden.
    for (int j = 1; j <= 16; ++j) EXPECT_EQ(Mano(16 * (m - 1) + j).Visible, da && j <= 8) << j;
  }
  // The lines end at the right edge of Sollwert(13): 11040 + 2100.
  EXPECT_FLOAT_EQ(E<outside::Line>("HoLinie", 0).X2, 13140);
  for (int i = 3; i <= 13; ++i) EXPECT_FLOAT_EQ(E<outside::Line>("HoLinie", i).X2, 13140) << i;
  EXPECT_TRUE(E("Vorschau").Visible);
  EXPECT_FLOAT_EQ(E("Vorschau").Left, 13215);
  EXPECT_FALSE(E("View").Visible);

  // No background picture: the raised frame of Rahmen(0, 2235, 19200, 13695).
  EXPECT_EQ(tavolin->surface.Picture, nullptr);
  EXPECT_FALSE(tavolin->surface.AutoRedraw);
  EXPECT_EQ(Figuren().size(), 6u);
}

// ---- the size of the line --------------------------------------------------------------------

struct Linienfall {
  const char* name;
  vb::Integer maschinen;
  bool sechzehn;       // the 16-key manometer section
  vb::Single linienX;  // X2 of the horizontal lines
  bool vorschau;
  vb::Single vorschauLinks;
  std::set<int> sichtbareTasten;
  int gelesenBis;  // last manometer slot read
};

std::set<int> Tasten(std::initializer_list<std::pair<int, int>> bereiche) {
  std::set<int> s;
  for (auto [a, b] : bereiche)
    for (int k = a; k <= b; ++k) s.insert(k);
  return s;
}

TEST_F(ShowTest, TheLineSizeDecidesColumnsLinesPreviewKeyAndManometerReads) {
  const Linienfall faelle[] = {
      // Lines end at the right edge of Sollwert(11): 6540 + 2100; no preview key.
      {"one machine", 1, false, 8640, false, 0, Tasten({{1, 8}}), 46},
      {"two machines, 8 keys", 2, false, 10890, true, 10965, Tasten({{1, 8}, {17, 24}}), 62},
      {"two machines, 16 keys", 2, true, 10890, true, 10965, Tasten({{1, 32}}), 62},
      // The preview key stands 75 twips right of Sollwert(15): 15540 + 2100 + 75.
      {"five machines", 5, false, 17640, true, 17715,
       Tasten({{1, 8}, {17, 24}, {33, 40}, {49, 56}, {65, 72}}), 110},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    TearDown();
    SetUp();
    if (f.sechzehn) SechzehnTasten();
    Var("parameter<.maschinenanzahl>", Variant(f.maschinen));
    // Every manometer of the line says vacuum, so a key that was read shows it.
    for (int m = 1; m <= 5; ++m)
      for (int k = 1; k <= 16; ++k)
        Var("parameter<.mano_" + std::to_string(m) + "_" + std::to_string(k) + ">", Variant(true));
    Zeige();
    EXPECT_EQ(Meldungen(), std::vector<Meldung>{});
    for (int m = 1; m <= 5; ++m) {
      EXPECT_EQ(Wert(10 + m).Visible, m <= f.maschinen) << m;
      EXPECT_EQ(E("Maschine", m).Visible, m <= f.maschinen) << m;
      // The machine numbers go up to the line's count in every column.
      EXPECT_EQ(Wert(10 + m).UpperLimit, vb::Str(Variant(f.maschinen))) << m;
    }
    EXPECT_FLOAT_EQ(E<outside::Line>("HoLinie", 0).X2, f.linienX);
    EXPECT_FLOAT_EQ(E<outside::Line>("HoLinie", 13).X2, f.linienX);
    EXPECT_EQ(E("Vorschau").Visible, f.vorschau);
    if (f.vorschau) {
      EXPECT_FLOAT_EQ(E("Vorschau").Left, f.vorschauLinks);
    }
    for (int k = 1; k <= 80; ++k) {
      EXPECT_EQ(Mano(k).Visible, f.sichtbareTasten.count(k) > 0) << "Mano(" << k << ")";
      const bool gelesen = 30 + k <= f.gelesenBis;
      EXPECT_EQ(vb::CBool(Zustand("ManoVakuum(" + std::to_string(k) + ")")), gelesen) << k;
      EXPECT_EQ(Mano(k).KeyPicture != nullptr, gelesen) << k;
    }
  }
}

// ---- the limits database
// -------------------------------------------------------------------------

// A show after a failed one finds the limits again and opens the values; one after a good
// one that fails locks them again, whatever the records still hold.
TEST_F(ShowTest, TheLockFollowsEveryShowsRead) {
  const std::string db = Lies("Tavolin/Tavolin.mdb");
  Schreibe("Tavolin/Tavolin.mdb", "not yet");
  Zeige();
  EXPECT_FALSE(Wert(11).Enabled);
  Schreibe("Tavolin/Tavolin.mdb", db);
  tavolin->Show();
  EXPECT_TRUE(Wert(11).Enabled);
  EXPECT_EQ(vb::CStr(Zustand("GrenzenUnbekannt")), "");
  EXPECT_EQ(meldungen.texts.size(), 1u) << "no message for a read that worked";
  Schreibe("Tavolin/Tavolin.mdb", "gone again");
  tavolin->Show();
  EXPECT_FALSE(Wert(11).Enabled);
  EXPECT_EQ(GrenzeZahl(11, "Pass"), 2) << "the records of the good read stay, locked";
  EXPECT_EQ(meldungen.texts.size(), 2u);
}

TEST_F(ShowTest, EveryShowReadsTheLimitsAgainAndAMissingKindKeepsItsRecords) {
  Zeige();
  // Another screen changes the database: the speed-factor row goes, the second-machine row
  // gets a new upper limit.
  Sql("DELETE FROM PRESET_DEFS WHERE machine_type = 0 AND var_name = 'drehfak';"
      "UPDATE PRESET_DEFS SET Max = 4 WHERE machine_type = 0 AND var_name = 'dreh2te';");
  tavolin->Show();
  EXPECT_EQ(Meldungen(), std::vector<Meldung>{});
  for (long s = 16; s <= 20; ++s) {
    EXPECT_EQ(Grenze(s, "var_name"), "drehfak") << s;
    EXPECT_EQ(GrenzeZahl(s, "Max"), 200) << s;
  }
  for (long s = 21; s <= 30; ++s) EXPECT_EQ(GrenzeZahl(s, "Max"), 4) << s;
  EXPECT_EQ(GrenzeZahl(11, "Max"), 5);
  EXPECT_EQ(GrenzeZahl(111, "Pass"), 3);
  for (int s = 16; s <= 20; ++s) {
    EXPECT_EQ(Wert(s).LowerLimit, " 1") << s;
    EXPECT_EQ(Wert(s).UpperLimit, " 200") << s;
  }
}

// Limits that can't be read leave no value open: the screen shows the line's values, and
// every value field, manometer key and the switch is locked, with one message that names the
// database and the reason.
TEST_F(ShowTest, ADatabaseThatCanNotBeReadLocksEveryValueAndTheScreenStillShows) {
  struct {
    const char* name;
    std::function<void()> anlegen;
    const char* grund;
  } const faelle[] = {
      {"no database", [this] { Schreibe("Tavolin/Tavolin.mdb", "this is not a database"); },
       "Unrecognized database format"},
      {"missing", [this] { std::filesystem::remove(wurzel / "Tavolin" / "Tavolin.mdb"); },
       "Could not find file"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    TearDown();
    SetUp();
    meldungen.texts.clear();
    f.anlegen();
    Zeige();
    ASSERT_EQ(Meldungen().size(), 1u);
    EXPECT_EQ(Meldungen()[0].prozedur, "INI_Datenbank_Einlesen");
    ASSERT_EQ(meldungen.texts.size(), 1u);
    EXPECT_NE(meldungen.texts[0].find(f.grund), std::string::npos) << meldungen.texts[0];
    EXPECT_NE(meldungen.texts[0].find(Pfad("Tavolin/Tavolin.mdb")), std::string::npos)
        << meldungen.texts[0];
    for (int s = 11; s <= 25; ++s) {
      EXPECT_FALSE(Wert(s).Enabled) << s;
      EXPECT_EQ(Wert(s).ForeColor, kGrau) << s;
    }
    for (int k = 1; k <= 80; ++k) EXPECT_FALSE(Mano(k).Enabled) << k;
    EXPECT_FALSE(Schalter().Bedienbar);
    EXPECT_NE(vb::CStr(Zustand("GrenzenUnbekannt")).find(f.grund), std::string::npos);
    EXPECT_EQ(vb::CStr(Zustand("Sperrgrund(16)")), meldungen.texts[0]);
    // The values and the columns are there all the same.
    EXPECT_EQ(Wert(13).Value, 3);
    EXPECT_TRUE(Wert(13).Visible);
    EXPECT_EQ(Wert(17).Value, 100);
    EXPECT_TRUE(E("Maschine", 3).Visible);
    EXPECT_TRUE(Fuss().Taste(11).aktiv);
  }
}

// ---- the footer configuration ------------------------------------------------------------------

TEST_F(ShowTest, WithoutTheIniFileNoKeyIsInUseAndOnlyTheStemOfKeyThreeIsMissed) {
  std::filesystem::remove(wurzel / "Tavolin" / "Tavolin.ini");
  Zeige();
  // The file itself is not reported; the missing stem of key 3 is.
  EXPECT_EQ(meldungen.texts, std::vector<std::string>{"Section [Footer] or Entry 'F3' in file '" +
                                                      Pfad("Tavolin/Tavolin.ini") + "' not found"});
  EXPECT_EQ(Meldungen(), std::vector<Meldung>{});
  for (int k = 1; k <= 10; ++k) {
    EXPECT_FALSE(vb::CBool(Zustand("TastenInfo(" + std::to_string(k) + ").Benutzt"))) << k;
    EXPECT_FALSE(Fuss().Taste(k).aktiv) << k;
  }
  EXPECT_EQ(vb::CStr(Zustand("TastenInfo(3).Text")), "3_1280.gif");
  EXPECT_EQ(vb::CStr(Zustand("TastenInfo(10).Text")), "Standard\\empty_1280.gif");
  // Key 10 shows the picture of a key not in use; key 11 is the exit key.
  EXPECT_EQ(Fuss().Taste(10).bild, "Standard\\empty_1280.gif");
  EXPECT_TRUE(Fuss().Taste(11).aktiv);
  EXPECT_TRUE(Wert(11).Visible);
}

TEST_F(ShowTest, AKeyInUseWithoutAPictureEntryIsEnabledWithoutPicture) {
  Ersetze("Tavolin/Tavolin.ini", "F5=Standard\\F_Recipe.gif\r\n", "");
  Zeige();
  EXPECT_EQ(meldungen.texts, std::vector<std::string>{"Section [Footer] or Entry 'F5' in file '" +
                                                      Pfad("Tavolin/Tavolin.ini") + "' not found"});
  EXPECT_EQ(vb::CStr(Zustand("TastenInfo(5).Text")), "");
  EXPECT_TRUE(Fuss().Taste(5).aktiv);
  EXPECT_EQ(Fuss().Taste(5).bild, "");
  // A key not in use whose entry is missing is not looked up at all.
  EXPECT_EQ(Fuss().Taste(1).bild, "Standard\\F_Home.gif");
  // The frame drawn again covers the one of the first show.
  EXPECT_EQ(Figuren().size(), 6u);
}

TEST_F(ShowTest, KeyThreeCompletesItsStemWithLevelAndResolution) {
  Var("Ch-1.intern<.passwort>", Variant(vb::Integer{2}));
  Var("parameter<.aufloesung>", Variant(vb::Integer{1024}));
  Zeige();
  EXPECT_EQ(Meldungen(), std::vector<Meldung>{});
  EXPECT_EQ(vb::CStr(Zustand("TastenInfo(3).Text")), "Standard\\F_level2_1024.gif");
  EXPECT_EQ(Fuss().Taste(3).bild, "Standard\\F_level2_1024.gif");
  EXPECT_EQ(Fuss().Taste(11).bild, "Standard\\F_Exit_1024.gif");
  EXPECT_EQ(Bild(Mano(1).KeyPicture), "Tavolin/Tavolin_Vacuum_1024.gif");
  // The frame at 1024 x 768: y1 = 2235 * 0.75, x2 = 19200 * 0.8, y2 = CInt(13695 * 0.75).
  ASSERT_EQ(Figuren().size(), 6u);
  EXPECT_EQ(Figuren()[0], (Figure{Figure::Kind::Box, 0, 1676.25f, 15360, 1691.25f, kWeiss}));
  EXPECT_EQ(Figuren()[1], (Figure{Figure::Kind::Box, 0, 10256, 15360, 10271, kGrau}));
}

TEST_F(ShowTest, KeyFourIsTheLimitEntryKeyOnlyAtLevelFive) {
  struct Fall {
    vb::Integer stufe;
    const char* bild;
    bool aktiv;
  } const faelle[] = {{5, "Standard\\F_engine_1280.gif", true}, {4, "", false}, {0, "", false}};
  for (const auto& f : faelle) {
    SCOPED_TRACE("level " + std::to_string(f.stufe));
    TearDown();
    SetUp();
    Var("Ch-1.intern<.passwort>", Variant(f.stufe));
    Zeige();
    // Key 4 is in use on no machine of the demo.
    EXPECT_FALSE(vb::CBool(Zustand("TastenInfo(4).Benutzt")));
    EXPECT_EQ(Fuss().Taste(4).bild, f.bild);
    EXPECT_EQ(Fuss().Taste(4).aktiv, f.aktiv);
    EXPECT_EQ(Fuss().Taste(3).bild, "Standard\\F_level" + std::to_string(f.stufe) + "_1280.gif");
  }
}

TEST_F(ShowTest, ASecondShowRebuildsTheFooterConfiguration) {
  Zeige();
  ASSERT_TRUE(Fuss().Taste(1).aktiv);
  // Machine 1 gives up key 1 and takes key 2.
  Ersetze("Tavolin/Tavolin.ini", "[Machine1]\r\nF1=true\r\nF2=false",
          "[Machine1]\r\nF1=false\r\nF2=true");
  tavolin->Show();
  EXPECT_EQ(Meldungen(), std::vector<Meldung>{});
  EXPECT_FALSE(vb::CBool(Zustand("TastenInfo(1).Benutzt")));
  EXPECT_EQ(vb::CStr(Zustand("TastenInfo(1).Text")), "Standard\\empty_1280.gif");
  EXPECT_TRUE(vb::CBool(Zustand("TastenInfo(2).Benutzt")));
  EXPECT_EQ(Fuss().Taste(2).bild, "Standard\\F_Alarm.gif");
  EXPECT_TRUE(Fuss().Taste(2).aktiv);
  // Activation only ever enables keys: key 1 keeps its state and picture from the first show.
  EXPECT_TRUE(Fuss().Taste(1).aktiv);
  EXPECT_EQ(Fuss().Taste(1).bild, "Standard\\F_Home.gif");
}

// ---- background ------------------------------------------------------------------------------

TEST_F(ShowTest, TheBackgroundFlagChoosesTheBitmapOrTheFrame) {
  struct Fall {
    const char* name;
    Variant flagge;
    bool bitmap;
  } const faelle[] = {
      {"true", Variant(true), true},
      {"false", Variant(false), false},
      {"Null", Variant::Null(), false},
      {"Empty", Variant(), false},
      // clang-format off
      {"empty text", Variant(""), false},
      {"text TRUE", Variant("TRUE"), true},
      // clang-format on
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    TearDown();
    SetUp();
    Var("Ch-1.param_client<.hintergrundgrafik>", f.flagge);
    Zeige();
    EXPECT_EQ(Meldungen(), std::vector<Meldung>{});
    EXPECT_EQ(Bild(tavolin->surface.Picture), f.bitmap ? "Standard/service_1280.bmp" : "");
    EXPECT_EQ(Figuren().size(), f.bitmap ? 0u : 6u);
    EXPECT_FALSE(tavolin->surface.AutoRedraw);
  }
}

// ---- machine designations -----------------------------------------------------------------------

TEST_F(ShowTest, AnEmptyNullOrMissingDesignationLeavesTheMachineWithoutSymbol) {
  // Machine 3 has no designation in this installation's runtime at all.
  Ersetze("runtime.ini", "parameter<.maschinenbez_3> = String \"Wrapper\"\n", "");
  Installiere();
  Var("parameter<.maschinenbez_1>", Variant::Null());
  Var("parameter<.maschinenbez_2>", Variant(""));
  Zeige();
  const std::string ohne =
      "Picture '" + Pfad("Standard/machinesymbol__1280.gif") + "' can not be loaded !";
  EXPECT_EQ(meldungen.texts, (std::vector<std::string>{ohne, ohne, ohne}));
  // Only the read that failed is reported.
  ASSERT_EQ(Meldungen().size(), 1u);
  EXPECT_EQ(Meldungen()[0].prozedur, "UserControl_Show");
  EXPECT_NE(standIns.errors->Reports()[0].description.find("maschinenbez_3"), std::string::npos);
  for (int m = 1; m <= 3; ++m) {
    EXPECT_EQ(E<outside::Image>("Maschine", m).GetPicture(), nullptr) << m;
    EXPECT_TRUE(E("Maschine", m).Visible) << m;
  }
  EXPECT_TRUE(Wert(13).Visible);
}

}  // namespace
}  // namespace presets::testing
