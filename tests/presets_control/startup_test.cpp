// Start-up, resize and teardown of the presets screen: the operator context, the manometer
// section and the layout of all five machine columns for each resolution.
//
// The expected numbers are worked out by hand from the layout rules: a scaled length is
// Int(design * factor / 15) * 15 (15 twips per pixel), an explicit one is kept as given.

#include <filesystem>

#include "Fakes.h"
#include "elements/Input.h"

namespace presets::testing {
namespace {

using outside::Line;

// Positions are single precision and carry fractions at the smaller sizes, such as 8050.78125 at
// 800 x 600, so they are compared with a margin. 0.01 is far below one pixel of 15 twips, so a
// value that is off by a single pixel still fails.
constexpr float kToleranz = 0.01f;

// The layout that a resolution gives, independent of the manometer section unless noted.
struct Aufloesungsfall {
  const char* name;
  vb::Integer host;
  vb::Single breite, hoehe;  // the control
  // Free space between two value fields, checked as S(12).L - S(11).L - S(11).W: at 1280 x 1024
  // that is 8790 - 6540 - 2100 = 150. The column and row steps in the table contain it as well, so
  // a change here moves most of the other numbers.
  vb::Single abstand;
  // Field numbers run row by row with five to a row, so column k of row r is S(11 + 5 * r + k).
  // The column lefts also serve as the expected lefts of the manometer keys.
  vb::Single spalte[5];     // S(11)..S(15).L
  vb::Single zeile[3];      // S(11), S(16), S(21).T
  vb::Single feldW, feldH;  // S(11).W, .H
  vb::Single fussTop;
  vb::Single manoTop1, manoTop8;  // M(1).T, M(8).T
  vb::Single halbeBreite;         // M(1).W without 8 keys
  vb::Single m9Left, m25Left, m80Left;
  vb::Single hoY0, hoY3, hoY4, hoY5, hoY6, hoY13;  // HoLinie(n).Y1 = Y2
  vb::Single hoX1, hoX2, ho7X1;                    // HoLinie(0).X1, .X2, HoLinie(7).X1
  vb::Single veX[6];                               // VeLinie(1..6).X1 = X2
  vb::Single ve1Y1, ve5Y1;
  // The lines end at the bottom of the last visible row: endeMano when a manometer section exists,
  // endeGitter when the value grid is the last thing shown.
  vb::Single endeMano, endeGitter;  // Y2 of the vertical lines
  vb::Single beschDruckLinks;       // BeschDruck(i).L beside the double line
  vb::Single beschDruckDesign;      // BeschDruck(i).L, scaled, without manometers
  vb::Single feld1T, feld2T, feld2H, schalterT;
  // Whole numbers, compared without a margin. The design size is rounded at 1280 x 1024 (15.75
  // gives 16) but cut off at the scaled sizes (0.75 * 15.75 = 11.8125 gives 11), so the rows must
  // not be derived with one common rule.
  vb::Single wertSchrift;  // Sollwert font size
  // The number in front is the font size, rounded or cut off in the same way as wertSchrift: 26.25
  // gives 26, and 0.75 * 26.25 = 19.6875 gives 19.
  const char* überschriftKlasse;
  const char* beschriftungKlasse;
  vb::Single beschDruckSchrift;
  // Relative path of the preview picture. The layout test does not create this file, so the path
  // turns up in the one message it expects per start.
  const char* vorschauBild;
};

// The values are assigned by position and nearly all are vb::Single, so a value left out or
// swapped still compiles and shifts the meaning of those after it. A new field needs its value at
// the same place in all three entries.
const Aufloesungsfall kAufloesungen[] = {
    {
        // Factors 1 and 1: the design stays; Abstand = snap(120 + 30) = 150, h = snap(75) = 75.
        "1280 x 1024",
        1280,
        19200,
        15360,
        150,
        // columns 6540 + k * (2100 + 150); rows 4350 + r * (480 + 150)
        {6540, 8790, 11040, 13290, 15540},
        {4350, 4980, 5610},
        2100,
        480,
        13740,
        // M(1).T = 5610 + 480 + 150; M(8).T = 6240 + 7 * 630
        6240,
        10650,
        // (2100 - 3 * 15) / 2; M(9).L = 6540 + 2100 - 1027.5; + 2250 per column
        1027.5,
        7612.5,
        9862.5,
        16612.5,
        // S(15).T - 75 - 45; row tops - 90; M(1).T - 90, M(8).T - 90
        4230,
        4260,
        4890,
        5520,
        6150,
        10560,
        165,
        17340,
        5550,
        // column lefts - 90; VeLinie(6) = VeLinie(1) - 30
        {6450, 8700, 10950, 13200, 15450, 6420},
        2640,
        3120,
        // M(8).T + 480; S(21).T + 480
        11130,
        6090,
        // 6420 - 30 - 870; design 5550
        5520,
        5550,
        // 11130 + 10 * 15; + 135 - 30; 13740 - 11385 - 75; 11385 + 1290 / 2
        11280,
        11385,
        2280,
        12030,
        // CInt(15.75); CInt(26.25); 18
        16,
        "26LSU",
        "18LSU",
        18,
        "Tavolin/Tavolin_Vorschau_1280.gif",
    },
    {
        // Factors 0.8 and 0.75; Abstand = snap(0.75 * 120 + 30) = 120, h = snap(60) = 60.
        "1024 x 768",
        1024,
        15360,
        11520,
        120,
        // S(11): L Int(6540*.8/15)*15 = 5220, T Int(4350*.75/15)*15 = 3255, W 1680, H 360;
        // columns 5220 + k * 1800; rows 3255 + r * 480
        {5220, 7020, 8820, 10620, 12420},
        {3255, 3735, 4215},
        1680,
        360,
        // 13740 * 0.75
        10305,
        // 4215 + 360 + 120; + 7 * 480
        4695,
        8055,
        // (1680 - 3 * 0.8 * 15) / 2 = 822; 5220 + 1680 - 822; + 1800 per column
        822,
        6078,
        7878,
        13278,
        // 3255 - 60 - 45; row tops - 75; 4695 - 75; 8055 - 75
        3150,
        3180,
        3660,
        4140,
        4620,
        7980,
        // 165 * 0.8; 17340 * 0.8; 5550 * 0.8
        132,
        13872,
        4440,
        {5145, 6945, 8745, 10545, 12345, 5115},
        // 2640 * 0.75; 3120 * 0.75
        1980,
        2340,
        // 8055 + 360; 4215 + 360
        8415,
        4575,
        // BeschDruck W = Int(870*.8/15)*15 = 690: 5115 - 30 - 690; L = Int(5550*.8/15)*15
        4395,
        4440,
        // Feld(1).H = Int(135*.75/15)*15 = 90, Schalter.H = Int(1290*.75/15)*15 = 960:
        // 8415 + 150; 8565 + 90 - 30; 10305 - 8625 - 75; 8625 + 480
        8565,
        8625,
        1605,
        9105,
        // Int(.75 * 15.75); Int(.75 * 26.25); Int(.75 * 18)
        11,
        "19LSU",
        "13LSU",
        13,
        "Tavolin/Tavolin_Vorschau_1024.gif",
    },
    {
        // Factors 0.625 and 600/1024; Abstand = snap(70.3125 + 30) = 90, h = snap(45) = 45.
        "800 x 600",
        800,
        12000,
        9000,
        90,
        // S(11): L Int(4087.5/15)*15 = 4080, T Int(2548.83/15)*15 = 2535, W Int(87.5)*15 =
        // 1305, H Int(18.75)*15 = 270; columns 4080 + k * 1395; rows 2535 + r * 360
        {4080, 5475, 6870, 8265, 9660},
        {2535, 2895, 3255},
        1305,
        270,
        // 13740 * 600 / 1024
        8050.78125,
        // 3255 + 270 + 90; + 7 * 360
        3615,
        6135,
        // (1305 - 3 * 0.625 * 15) / 2; 4080 + 1305 - 638.4375; + 1395 per column
        638.4375,
        4746.5625,
        6141.5625,
        10326.5625,
        // 2535 - 45 - 45; row tops - 60; 3615 - 60; 6135 - 60
        2445,
        2475,
        2835,
        3195,
        3555,
        6075,
        // 165 * .625; 17340 * .625; 5550 * .625
        103.125,
        10837.5,
        3468.75,
        {4020, 5415, 6810, 8205, 9600, 3990},
        // 2640 * 600 / 1024; 3120 * 600 / 1024
        1546.875,
        1828.125,
        // 6135 + 270; 3255 + 270
        6405,
        3525,
        // BeschDruck W = Int(543.75/15)*15 = 540: 3990 - 30 - 540; L = Int(3468.75/15)*15
        3420,
        3465,
        // Feld(1).H = Int(79.1/15)*15 = 75, Schalter.H = Int(755.9/15)*15 = 750:
        // 6405 + 150; 6555 + 75 - 30; 8050.78125 - 6600 - 75; 6600 + 375
        6555,
        6600,
        1375.78125,
        6975,
        // Int(9.23); Int(15.38); Int(10.55)
        9,
        "15LSU",
        "10LSU",
        10,
        "Tavolin/Tavolin_Vorschau_800.gif",
    },
};

// One state of the two manometer folders, with the section that start-up must derive from it. The
// files are created afresh before the start, as the folders are emptied between cases.
struct Manometerfall {
  const char* name;
  std::vector<const char*> dateien;
  bool vorhanden;
  // Keys per column: 0 without a section, 8 for one key per row, 16 for two half-width keys side
  // by side.
  vb::Integer anzahl;
};

// A file in ManometerExt alone is enough for the section and also selects 16 keys, while a file in
// Manometer alone gives 8.
const Manometerfall kManometer[] = {
    {"no manometer folder", {}, false, 0},
    {"a file in Manometer only", {"Manometer/installed.txt"}, true, 8},
    {"a file in ManometerExt", {"ManometerExt/installed.txt"}, true, 16},
};

const char* const kNummern8[] = {"1", "2", "3", "4", "5", "6", "7", "8"};
// With 16 keys a row holds key i on the left and key i + 8 on the right, so its label names both.
// The doubled backslash is the C++ escape; the caption itself is 1\9.
const char* const kNummern16[] = {"1\\9",  "2\\10", "3\\11", "4\\12",
                                  "5\\13", "6\\14", "7\\15", "8\\16"};

class StartupTest : public TavolinTest {
 protected:
  // Cases in a loop share one directory, so what an earlier case left behind would decide the next
  // one. remove_all accepts a path that does not exist and also removes a plain file of that name,
  // which one of the folder cases creates.
  void LeereManometer() {
    std::filesystem::remove_all(Pfad("Manometer"));
    std::filesystem::remove_all(Pfad("ManometerExt"));
  }
  // Shorthand for the checks on X1, X2, Y1 and Y2, which need the element as a Line rather than
  // the general element that E is used for.
  const Line& L(const Tavolin& t, const char* name, int i) { return As<Line>(t, name, i); }
};

// Runs the 3 resolutions against the 3 folder states, nine starts in all, each with a fresh
// control. Most expected values come from the resolution alone; the ones that depend on the
// section are chosen by m.anzahl or m.vorhanden at the check itself.
TEST_F(StartupTest, LayoutForEachResolutionAndManometerSection) {
  for (const Aufloesungsfall& a : kAufloesungen) {
    for (const Manometerfall& m : kManometer) {
      SCOPED_TRACE(std::string(a.name) + ", " + m.name);
      // The folders, the host's resolution and the reset have to be in place before Starte,
      // because the section and the layout are settled during start-up.
      LeereManometer();
      for (const char* d : m.dateien) Datei(d);
      Aufloesung(a.host);
      MGlobal::TEST_Zuruecksetzen();
      // Messages and reports pile up over the passes. The comparisons below demand exact lists, so
      // the entries of the previous start must go first.
      meldungen.texts.clear();
      berichte.clear();
      auto t = Starte();
      const Tavolin& s = *t;

      EXPECT_EQ(berichte, std::vector<Bericht>{});
      // A missing preview picture yields one message and no error report, which is why berichte
      // stays empty while this list has an entry.
      EXPECT_EQ(meldungen.texts, std::vector<std::string>{"Picture '" + Pfad(a.vorschauBild) +
                                                          "' can not be loaded !"});
      EXPECT_EQ(Zustand(s, "ManometerVorhanden"), vb::Variant(m.vorhanden));
      EXPECT_EQ(Zustand(s, "ManometerAnzahl"), vb::Variant(m.anzahl));

      // The control and the value grid.
      EXPECT_NEAR(s.Width, a.breite, kToleranz);
      EXPECT_NEAR(s.Height, a.hoehe, kToleranz);
      const auto& s11 = E(s, "Sollwert", 11);
      EXPECT_NEAR(E(s, "Sollwert", 12).Left - s11.Left - s11.Width, a.abstand, kToleranz)
          << "Abstand";
      for (int k = 0; k < 5; ++k)
        for (int r = 0; r < 3; ++r) {
          // r = 0, k = 0 is S(11) and r = 2, k = 4 is S(25), so the two loops cover all fifteen
          // fields.
          const auto& f = E(s, "Sollwert", 11 + 5 * r + k);
          EXPECT_NEAR(f.Left, a.spalte[k], kToleranz) << f.Label();
          EXPECT_NEAR(f.Top, a.zeile[r], kToleranz) << f.Label();
          EXPECT_NEAR(f.Width, a.feldW, kToleranz) << f.Label();
          EXPECT_NEAR(f.Height, a.feldH, kToleranz) << f.Label();
          EXPECT_EQ(f.font.Size, a.wertSchrift) << f.Label();
        }
      // The row captions are not numbered in row order: 3 stands beside the first row, 0 beside
      // the second and 4 beside the third.
      EXPECT_NEAR(E(s, "Beschriftung", 3).Top, a.zeile[0], kToleranz);
      EXPECT_NEAR(E(s, "Beschriftung", 0).Top, a.zeile[1], kToleranz);
      EXPECT_NEAR(E(s, "Beschriftung", 4).Top, a.zeile[2], kToleranz);
      EXPECT_NEAR(E(s, "Vorschau").Top, a.zeile[0], kToleranz);
      EXPECT_NEAR(E(s, "Fußzeile").Top, a.fussTop, kToleranz);
      EXPECT_NEAR(E(s, "Fußzeile").Width, a.breite, kToleranz);
      EXPECT_EQ(As<outside::VWSIndex>(s, "Überschrift").FontClass, a.überschriftKlasse);
      EXPECT_EQ(As<outside::VWSIndex>(s, "Beschriftung", 7).FontClass, a.beschriftungKlasse);

      // The manometer block: rows below the grid, full or half keys.
      const auto& m1 = E(s, "Mano", 1);
      EXPECT_NEAR(m1.Left, a.spalte[0], kToleranz);
      EXPECT_NEAR(m1.Top, a.manoTop1, kToleranz);
      EXPECT_NEAR(m1.Height, a.feldH, kToleranz);
      // Half width applies to 16 keys and also to the case without a section, where the hidden
      // keys are laid out all the same. At 1280 x 1024 it is (2100 - 45) / 2 = 1027.5.
      EXPECT_NEAR(m1.Width, m.anzahl == 8 ? a.feldW : a.halbeBreite, kToleranz);
      EXPECT_EQ(m1.font.Size, 8) << "smallest key font";
      EXPECT_NEAR(E(s, "Mano", 8).Top, a.manoTop8, kToleranz);
      EXPECT_NEAR(E(s, "Mano", 8).Left, a.spalte[0], kToleranz);
      // M(9) opens the right half of the first column, level with M(1), and ends flush with the
      // value field above: 6540 + 2100 - 1027.5 = 7612.5.
      if (m.anzahl != 8) {
        EXPECT_NEAR(E(s, "Mano", 9).Left, a.m9Left, kToleranz);
        EXPECT_NEAR(E(s, "Mano", 9).Top, a.manoTop1, kToleranz);
      }
      // Key numbers advance by 16 per column even when just 8 are in use. M(17) therefore starts
      // the second column, and the last key in use is 4 * 16 + 8 = 72.
      if (m.anzahl == 8) {
        EXPECT_NEAR(E(s, "Mano", 17).Left, a.spalte[1], kToleranz);
        EXPECT_NEAR(E(s, "Mano", 72).Left, a.spalte[4], kToleranz);
        EXPECT_NEAR(E(s, "Mano", 72).Top, a.manoTop8, kToleranz);
        EXPECT_NEAR(E(s, "Mano", 72).Width, a.feldW, kToleranz);
      }
      // With both halves in use, M(25) = 16 + 9 starts the right half of the second column and
      // M(80) = 4 * 16 + 16 is the bottom right key.
      if (m.anzahl == 16) {
        EXPECT_NEAR(E(s, "Mano", 16).Left, a.m9Left, kToleranz);
        EXPECT_NEAR(E(s, "Mano", 16).Top, a.manoTop8, kToleranz);
        EXPECT_NEAR(E(s, "Mano", 17).Left, a.spalte[1], kToleranz);
        EXPECT_NEAR(E(s, "Mano", 25).Left, a.m25Left, kToleranz);
        EXPECT_NEAR(E(s, "Mano", 80).Left, a.m80Left, kToleranz);
        EXPECT_NEAR(E(s, "Mano", 80).Top, a.manoTop8, kToleranz);
        EXPECT_NEAR(E(s, "Mano", 80).Width, a.halbeBreite, kToleranz);
      }
      // Start-up places the keys but leaves all 80 hidden, also when a section exists; the row
      // labels and lines below do become visible then.
      for (int k = 1; k <= 80; ++k) EXPECT_FALSE(E(s, "Mano", k).Visible) << k;

      // Row numbers and the block's label.
      EXPECT_EQ(E(s, "Beschriftung", 6).Visible, m.vorhanden);
      EXPECT_NEAR(E(s, "Beschriftung", 6).Top, a.manoTop1, kToleranz);
      for (int i = 1; i <= 8; ++i) {
        const auto& n = As<outside::Label>(s, "BeschDruck", i);
        EXPECT_EQ(n.Visible, m.vorhanden) << i;
        // Compared with the key itself and not with the table, so the labels of rows 2 to 7 are
        // covered too, though the table holds just M(1) and M(8).
        EXPECT_NEAR(n.Top, E(s, "Mano", i).Top, kToleranz) << i;
        // With a section the label is moved to the left of the double line, 6420 - 30 - 870 =
        // 5520. Without one it keeps its scaled design position, 5550.
        EXPECT_NEAR(n.Left, m.vorhanden ? a.beschDruckLinks : a.beschDruckDesign, kToleranz) << i;
        EXPECT_EQ(n.font.Size, a.beschDruckSchrift) << i;
        if (m.vorhanden) {
          EXPECT_EQ(n.Caption, (m.anzahl == 16 ? kNummern16 : kNummern8)[i - 1]);
        }
      }

      // Horizontal lines above the value rows and, with manometers, above each key row.
      const vb::Single hoY[] = {a.hoY0, a.hoY3, a.hoY4, a.hoY5};
      const int hoNr[] = {0, 3, 4, 5};
      for (int j = 0; j < 4; ++j) {
        const Line& l = L(s, "HoLinie", hoNr[j]);
        EXPECT_TRUE(l.Visible) << hoNr[j];
        EXPECT_NEAR(l.Y1, hoY[j], kToleranz) << hoNr[j];
        EXPECT_NEAR(l.Y2, hoY[j], kToleranz) << hoNr[j];
        EXPECT_NEAR(l.X1, a.hoX1, kToleranz) << hoNr[j];
        EXPECT_NEAR(l.X2, a.hoX2, kToleranz) << hoNr[j];
      }
      for (int i = 6; i <= 13; ++i) EXPECT_EQ(L(s, "HoLinie", i).Visible, m.vorhanden) << i;
      if (m.vorhanden) {
        EXPECT_NEAR(L(s, "HoLinie", 6).Y1, a.hoY6, kToleranz);
        EXPECT_NEAR(L(s, "HoLinie", 13).Y1, a.hoY13, kToleranz);
        EXPECT_NEAR(L(s, "HoLinie", 13).Y2, a.hoY13, kToleranz);
        EXPECT_NEAR(L(s, "HoLinie", 7).X1, a.ho7X1, kToleranz);
      }

      // Vertical lines left of each column, down to the manometer block or the grid.
      for (int i = 1; i <= 6; ++i) {
        const Line& l = L(s, "VeLinie", i);
        EXPECT_NEAR(l.X1, a.veX[i - 1], kToleranz) << i;
        EXPECT_NEAR(l.X2, a.veX[i - 1], kToleranz) << i;
        EXPECT_NEAR(l.Y2, m.vorhanden ? a.endeMano : a.endeGitter, kToleranz) << i;
      }
      EXPECT_NEAR(L(s, "VeLinie", 1).Y1, a.ve1Y1, kToleranz);
      EXPECT_NEAR(L(s, "VeLinie", 5).Y1, a.ve5Y1, kToleranz);
      EXPECT_TRUE(L(s, "VeLinie", 1).Visible);
      EXPECT_TRUE(L(s, "VeLinie", 6).Visible);
      EXPECT_FALSE(L(s, "VeLinie", 3).Visible) << "the screen's activation shows it";

      // The lower area, below the last key row also without manometers.
      EXPECT_NEAR(E(s, "Feld", 1).Top, a.feld1T, kToleranz);
      EXPECT_NEAR(E(s, "Feld", 2).Top, a.feld2T, kToleranz);
      EXPECT_NEAR(E(s, "Feld", 2).Height, a.feld2H, kToleranz);
      EXPECT_NEAR(E(s, "Schalter").Top, a.schalterT, kToleranz);

      // A resize to any other size gets the resolution's size back.
      t->Width = 5000;
      t->Height = 25000;
      t->Resize();
      EXPECT_NEAR(t->Width, a.breite, kToleranz);
      EXPECT_NEAR(t->Height, a.hoehe, kToleranz);
      // Checked again because the list was last compared before Resize, which must not report an
      // error either.
      EXPECT_EQ(berichte, std::vector<Bericht>{});
    }
  }
}

// Covers what counts as a file: hidden files, sub-folders and empty folders do not, while a lookup
// that fails does. Each case states the reports as well, since a failure must be reported and
// still lead to a definite section.
TEST_F(StartupTest, TheManometerFoldersDecideTheSectionAndAFailedTestCountsAsAFile) {
  struct Fall {
    const char* name;
    std::vector<const char*> dateien;
    std::vector<const char*> ordner;
    // Holds folder names as in dateien and ordner, but for lookups that are made to fail instead
    // of returning a result.
    std::set<std::string> scheitern;  // lookups that fail
    bool vorhanden;
    vb::Integer anzahl;
    std::vector<Bericht> berichte;
  };
  const Bericht b52{52, "UserControl_Initialize"};
  // The number of reports tells the lookups apart. A failing Manometer is reported once and the
  // count still depends on ManometerExt, giving 8 or 16. A failing ManometerExt is reported twice,
  // once for the presence and once for the count, and so ends at 16.
  const Fall faelle[] = {
      {"only a sub-folder and a hidden file",
       {"Manometer/.hidden"},
       {"Manometer/sub"},
       {},
       false,
       0,
       {}},
      {"a file named Manometer, no folder", {"Manometer"}, {}, {}, false, 0, {}},
      {"an empty ManometerExt beside a file in Manometer",
       {"Manometer/a.txt"},
       {"ManometerExt"},
       {},
       true,
       8,
       {}},
      {"a hidden file in ManometerExt beside a file in Manometer",
       {"Manometer/a.txt", "ManometerExt/.keep"},
       {},
       {},
       true,
       8,
       {}},
      {"files in both", {"Manometer/a.txt", "ManometerExt/b.txt"}, {}, {}, true, 16, {}},
      {"the lookup of Manometer fails: present, the second test decides",
       {},
       {},
       {"Manometer"},
       true,
       8,
       {b52}},
      {"the lookup of Manometer fails, a file in ManometerExt",
       {"ManometerExt/b.txt"},
       {},
       {"Manometer"},
       true,
       16,
       {b52}},
      {"the lookup of ManometerExt fails: present with 16",
       {},
       {},
       {"ManometerExt"},
       true,
       16,
       {b52, b52}},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    LeereManometer();
    for (const char* d : f.dateien) Datei(d);
    for (const char* o : f.ordner) Ordner(o);
    // Replaces the whole set, so a failure requested by the previous case does not carry over.
    dateien_.scheitern = f.scheitern;
    berichte.clear();
    auto t = Starte();
    EXPECT_EQ(Zustand(*t, "ManometerVorhanden"), vb::Variant(f.vorhanden));
    EXPECT_EQ(Zustand(*t, "ManometerAnzahl"), vb::Variant(f.anzahl));
    EXPECT_EQ(E(*t, "Beschriftung", 6).Visible, f.vorhanden);
    EXPECT_EQ(E(*t, "BeschDruck", 3).Visible, f.vorhanden);
    EXPECT_EQ(berichte, f.berichte);
  }
}

TEST_F(StartupTest, TakesTheOperatorContextAndPublishesTheLibraryName) {
  dateien_.eingabe = 0;
  // Built by hand instead of through Starte, because both input masks have to be active before
  // Initialize runs. Otherwise the checks at the end could not show that start-up switches them
  // off.
  auto t = std::make_unique<Tavolin>();
  As<outside::Eingabemaske>(*t, "Eingabemaske").Aktiv = true;
  As<outside::IniEingabe>(*t, "IniEingabe").Aktiv = true;
  t->Initialize();

  // The host sees the library name first, then the reads of the operator context and the
  // resolution, in this order and nothing else.
  EXPECT_EQ(variablen_.zugriffe,
            (std::vector<std::string>{
                "write Ch-1.intern<.ocxname>", "read Ch-1.intern<.aktuelle_maschine>",
                "read parameter<.maschinenanzahl>", "read Ch-1.intern<.passwort>",
                "read parameter<.aufloesung>", "read Ch-1.param_client<.arabisch>"}));
  // Stops the test here if nothing was written, as the next lines read the first entry.
  ASSERT_FALSE(variablen_.geschrieben.empty());
  EXPECT_EQ(variablen_.geschrieben[0].first, "Ch-1.intern<.ocxname>");
  EXPECT_EQ(variablen_.geschrieben[0].second, vb::Variant("Tavolin"));
  EXPECT_EQ(Zustand(*t, "OcxName"), vb::Variant("Tavolin"));
  // Machine, machine count and password level have the distinct values 2, 3 and 4, so a read
  // stored in the wrong field is noticed.
  EXPECT_EQ(Zustand(*t, "AktMaschine"), vb::Variant(vb::Integer{2}));
  EXPECT_EQ(Zustand(*t, "MaschinenAnzahl"), vb::Variant(vb::Integer{3}));
  EXPECT_EQ(Zustand(*t, "Passwort"), vb::Variant(vb::Integer{4}));
  EXPECT_EQ(Zustand(*t, "EingabeErlaubt"), vb::Variant(vb::Integer{0}));
  for (const char* flag : {"WerteGeaendert", "GrenzenModus", "EingabeGeaendert"})
    EXPECT_EQ(Zustand(*t, flag), vb::Variant(false)) << flag;
  for (int k = 1; k <= 11; ++k)
    EXPECT_EQ(Zustand(*t, "TastenFarbe(" + std::to_string(k) + ")"),
              vb::Variant(vb::Long{12632256}))
        << k;
  auto& maske = As<outside::Eingabemaske>(*t, "Eingabemaske");
  auto& grenzen = As<outside::IniEingabe>(*t, "IniEingabe");
  EXPECT_FALSE(maske.Aktiv);
  EXPECT_FALSE(maske.Visible);
  EXPECT_FALSE(grenzen.Aktiv);
  EXPECT_FALSE(grenzen.Visible);
  EXPECT_EQ(berichte, std::vector<Bericht>{});
}

// Two kinds of failure in one start: a value that is there but Null, which cannot become an
// Integer (error 94), and a name the host does not know (error 5). Both fields stay 0, and the
// steps before, between and after them still take effect.
TEST_F(StartupTest, AFailedHostReadIsReportedAndStartUpGoesOn) {
  variablen_.werte["parameter<.maschinenanzahl>"] = vb::Variant::Null();
  variablen_.werte.erase("Ch-1.intern<.passwort>");
  auto t = Starte();
  EXPECT_EQ(berichte,
            (std::vector<Bericht>{{94, "UserControl_Initialize"}, {5, "UserControl_Initialize"}}));
  EXPECT_EQ(Zustand(*t, "MaschinenAnzahl"), vb::Variant(vb::Integer{0}));
  EXPECT_EQ(Zustand(*t, "Passwort"), vb::Variant(vb::Integer{0}));
  EXPECT_EQ(Zustand(*t, "AktMaschine"), vb::Variant(vb::Integer{2}));
  EXPECT_EQ(Zustand(*t, "TastenFarbe(11)"), vb::Variant(vb::Long{12632256}));
  // 15540 is the last column at 1280 x 1024, which applies here because the test sets no
  // resolution of its own.
  EXPECT_EQ(E(*t, "Sollwert", 15).Left, 15540) << "the layout is still done";
}

// The first start has the overview and checks its scaled place. The second cannot create it, and
// has to finish the remaining layout regardless.
TEST_F(StartupTest, TheOverviewIsScaledAndItsAbsenceOnlyCostsItsOwnSteps) {
  Aufloesung(1024);
  auto t = Starte();
  const auto& v = E(*t, "View");
  // Int(19000*.8/15)*15, Int(3600*.75/15)*15, Int(9030*.8/15)*15, Int(6120*.75/15)*15
  EXPECT_EQ(v.Left, 15195);
  // The horizontal factor 0.8 and the vertical factor 0.75 differ, so mixing up the axes would
  // show. For Left, 15200 / 15 = 1013.33 is cut to 1013 and gives 15195.
  EXPECT_EQ(v.Top, 2700);
  EXPECT_EQ(v.Width, 7215);
  EXPECT_EQ(v.Height, 4590);
  EXPECT_FALSE(v.Visible);
  EXPECT_EQ(berichte, std::vector<Bericht>{});

  // Creation now fails with 429, and the later use of the object that was not created gives 91.
  // The list needs no clearing, as it was just found empty.
  fabrik.scheitert = true;
  MGlobal::TEST_Zuruecksetzen();
  auto ohne = Starte();
  EXPECT_EQ(berichte, (std::vector<Bericht>{{429, "UserControl_Initialize"},
                                            {91, "UserControl_Initialize"}}));
  EXPECT_NEAR(E(*ohne, "Schalter").Top, 9105, kToleranz) << "the rest is laid out";
}

TEST_F(StartupTest, ARightToLeftLanguageTurnsTheLanguageTextsOnly) {
  // Has to be set before Starte, since the language flag is read from the host during Initialize.
  variablen_.werte["Ch-1.param_client<.arabisch>"] = vb::Variant(true);
  auto t = Starte();
  // The language texts are designed left-aligned (0) and become right-to-left (3); the row
  // numbers are plain labels and stay centred.
  EXPECT_EQ(As<outside::VWSIndex>(*t, "Überschrift").Alignment, 3);
  for (int n : {0, 3, 4, 6, 7})
    EXPECT_EQ(As<outside::VWSIndex>(*t, "Beschriftung", n).Alignment, 3) << n;
  EXPECT_EQ(As<outside::Label>(*t, "BeschDruck", 1).Alignment, 2);
  EXPECT_EQ(berichte, std::vector<Bericht>{});
}

// Reaches the fields in two ways, by coordinates through HitTest and TouchAt and directly through
// Touch, and expects both to respect Visible and Enabled.
TEST_F(StartupTest, OnlyWhatIsShownAndEnabledTakesATouch) {
  auto t = Starte();
  // Probes in place of the handlers, to see which touch raises an event.
  std::vector<int> gedrueckt;
  // S(12) is hidden after start-up, so its probe must stay silent. The handler receives the
  // field's index, which lets one list record both fields.
  for (int i : {11, 12})
    As<outside::VWSVarIn>(*t, "Sollwert", i).MouseDown = [&](vb::Integer index, vb::Integer,
                                                             vb::Integer, vb::Single, vb::Single) {
      gedrueckt.push_back(index);
    };
  int manoKlicks = 0;
  As<outside::VWSKey>(*t, "Mano", 1).Click = [&](vb::Integer) { ++manoKlicks; };

  // At 1280 x 1024 without manometers: S(11) at 6540, 4350, S(12) at 8790, M(1) at 6540, 6240.
  struct Fall {
    const char* name;
    vb::Single x, y;
    const char* getroffen;  // the element the touch reaches, or nullptr
  };
  // Each point lies well inside its target: 7000, 4500 is in S(11), which spans 6540 to 8640 by
  // 4350 to 4830, and 7000, 6400 is in the half-width M(1), which spans 6540 to 7567.5 by 6240 to
  // 6720. A miss is thus due to visibility, not position.
  const Fall faelle[] = {
      {"the first value field", 7000, 4500, "Sollwert(11)"},
      {"a hidden value field", 9000, 4500, nullptr},
      {"a hidden manometer key", 7000, 6400, nullptr},
      {"the header band over Pseudo", 100, 100, "Header"},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    const outside::Element* e = outside::HitTest(*t, f.x, f.y);
    if (f.getroffen) {
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->Label(), f.getroffen);
    } else {
      // The streamed text is evaluated when the check fails, that is when e is not null, so the
      // call to Label does not run on a null pointer.
      EXPECT_EQ(e, nullptr) << e->Label();
    }
    outside::TouchAt(*t, f.x, f.y);
  }
  // Four touches, one event: those on the hidden field, the hidden key and the header leave no
  // trace in either probe.
  EXPECT_EQ(gedrueckt, std::vector<int>{11});
  EXPECT_EQ(manoKlicks, 0);

  auto& s11 = E(*t, "Sollwert", 11);
  // The field stays visible here, so the checks that follow isolate the effect of Enabled.
  s11.Enabled = false;
  EXPECT_FALSE(outside::Touch(s11).Delivered());
  EXPECT_EQ(outside::HitTest(*t, 7000, 4500), nullptr);
  EXPECT_FALSE(outside::Touch(E(*t, "Mano", 1)).Delivered());
  EXPECT_EQ(gedrueckt, std::vector<int>{11}) << "a disabled or hidden field raises nothing";
  EXPECT_EQ(manoKlicks, 0);
}

TEST_F(StartupTest, ThePreviewKeyGetsThePictureOfTheResolution) {
  Aufloesung(800);
  // The counterpart of the layout test: with the file in place before the start, the key gets its
  // picture and the message is absent.
  Datei("Tavolin/Tavolin_Vorschau_800.gif");
  auto t = Starte();
  auto bild = As<outside::VWSKey>(*t, "Vorschau").KeyPicture;
  ASSERT_NE(bild, nullptr);
  EXPECT_EQ(bild->path, Pfad("Tavolin/Tavolin_Vorschau_800.gif"));
  EXPECT_TRUE(meldungen.texts.empty());
}

TEST_F(StartupTest, TeardownClosesTheErrorWindowOnlyAfterAReport) {
  std::vector<std::pair<std::string, std::vector<vb::Variant>>> fenster;
  // The windows write their calls into fenster by reference, so the list is declared first and has
  // to outlive them. The factory is replaced before Installieren and before any start that could
  // report.
  outside::TheServices().makeErrorWindow = [&] {
    return std::make_unique<RecordingErrorWindow>(fenster);
  };
  MGlobal::Installieren();

  Starte()->Terminate();
  EXPECT_TRUE(fenster.empty()) << "no report, nothing to close";

  // Provokes one report, as the missing password entry makes the read during start-up fail.
  variablen_.werte.erase("Ch-1.intern<.passwort>");
  auto t = Starte();
  ASSERT_EQ(fenster.size(), 1u);
  EXPECT_EQ(fenster[0].first, "ErrMessage");
  // The fourth argument carries the text, which ends with the procedure that failed. at(3) throws
  // if there are fewer arguments, so a shorter call fails the test instead of reading past the
  // end.
  EXPECT_EQ(vb::CStr(fenster[0].second.at(3)),
            "###U:### ###B:false### ###F:0###UserControl_Initialize");
  t->Terminate();
  // One more call than before Terminate, so the closing comes from the teardown and happens once.
  ASSERT_EQ(fenster.size(), 2u);
  EXPECT_EQ(fenster[1].first, "CloseMe");
}

}  // namespace
}  // namespace presets::testing
