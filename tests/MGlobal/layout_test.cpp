// Layout scaling: the resolution values read from the host and the placing of elements.

#include "Fakes.h"
#include "elements/Elements.h"

namespace MGlobal::testing {
namespace {

// Adds the host's side to the fixture. The layout values are globals of the module and stay from
// one call to the next within a test, so a test that needs a fresh start has to reset them itself.
class LayoutTest : public MGlobalTest {
 protected:
  // The host's resolution and language, then HoleAufloesung as the controls call it.
  void Bildschirm(vb::Integer aufloesung, bool arabisch = false) {
    // Both variables must be set before HoleAufloesung, which reads them and derives the factors.
    // The 1280 passed to it is the design width.
    variablen.werte["parameter<.aufloesung>"] = vb::Variant(aufloesung);
    variablen.werte["Ch-1.param_client<.arabisch>"] = vb::Variant(arabisch);
    MGlobal::HoleAufloesung(1280);
  }
};

// ---- HoleAufloesung ----------------------------------------------------------------------

// The table's resolutions have their layout; any other value is laid out at 1280 in both
// directions and reported, naming the variable and the value.
TEST_F(LayoutTest, ResolutionAndFactorsFromTheHost) {
  struct Fall {
    const char* name;
    vb::Integer host;
    vb::Integer aufloesung;
    const char* text;
    vb::Single faktorX, faktorY;
    bool gemeldet;
  };
  // The factors are the screen's size over the 1280 x 1024 design: 1024/1280 = 0.8 across and
  // 768/1024 = 0.75 down. At 800 they are 0.625 and 600/1024 = 0.586, so the two directions cannot
  // share one factor.
  const Fall faelle[] = {
      {"design resolution", 1280, 1280, "1280", 1.0f, 1.0f, false},
      {"1024", 1024, 1024, "1024", 0.8f, 0.75f, false},
      {"800", 800, 800, "800", 0.625f, 600.0f / 1024, false},
      {"above the design width", 1600, 1280, "1280", 1.0f, 1.0f, true},
      {"zero", 0, 1280, "1280", 1.0f, 1.0f, true},
      {"below 800", 799, 1280, "1280", 1.0f, 1.0f, true},
      {"900", 900, 1280, "1280", 1.0f, 1.0f, true},
      {"801", 801, 1280, "1280", 1.0f, 1.0f, true},
      {"1023", 1023, 1280, "1280", 1.0f, 1.0f, true},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    // The module remembers which bad value it has already reported, so each row starts from a
    // reset module and an empty record.
    MGlobal::TEST_Zuruecksetzen();
    fenster.aufrufe.clear();
    Bildschirm(f.host);
    EXPECT_EQ(MGlobal::Aufloesung, f.aufloesung);
    EXPECT_EQ(MGlobal::AufloesungText, f.text);
    EXPECT_FLOAT_EQ(MGlobal::FaktorX, f.faktorX);
    EXPECT_FLOAT_EQ(MGlobal::FaktorY, f.faktorY);
    if (!f.gemeldet) {
      EXPECT_TRUE(Meldungen().empty());
      continue;
    }
    EXPECT_EQ(Berichte(), std::vector<std::string>{"HoleAufloesung:5"});
    // Guards the [0] below: without a report the test stops here instead of reading past the end.
    ASSERT_FALSE(Meldungen().empty());
    const std::string text = Meldungen()[0].beschreibung;
    EXPECT_NE(text.find("parameter<.aufloesung> holds " + std::to_string(f.host)),
              std::string::npos)
        << text;
  }
}

// The controls ask at every start-up and every preview: one report per value, again only
// after a valid one.
TEST_F(LayoutTest, AResolutionOutsideTheTableIsReportedOnce) {
  // The first 900 is reported and its two repeats are silent; 801 is a new value and is reported
  // once; 1024 is valid and clears the memory, so the last 801 is reported again. That makes
  // three.
  for (vb::Integer a : {900, 900, 900, 801, 801, 1024, 801}) Bildschirm(a);
  EXPECT_EQ(Berichte(), (std::vector<std::string>(3, "HoleAufloesung:5")));
  EXPECT_FLOAT_EQ(MGlobal::FaktorY, 1.0f) << "never the zero height of the whole screen";
}

TEST_F(LayoutTest, DisplayTwipsAndLanguageDirectionAreTaken) {
  // The two values differ from each other and from the fixture's 15, so swapped axes or an unread
  // value would show.
  outside::TheServices().twipsPerPixelX = 12;
  outside::TheServices().twipsPerPixelY = 10;
  Bildschirm(1024, true);
  EXPECT_EQ(MGlobal::TwipsProPixelX, 12);
  EXPECT_EQ(MGlobal::TwipsProPixelY, 10);
  EXPECT_TRUE(MGlobal::Arabisch);
  // The second call checks that the flag is also taken back, not only set.
  Bildschirm(1024, false);
  EXPECT_FALSE(MGlobal::Arabisch);
}

TEST_F(LayoutTest, FailedHostReadsAreReportedAndLeaveTheirValues) {
  // A successful read first gives all values something other than their defaults, so that "kept"
  // can be told from "reset". Clearing the variables then makes both host reads fail, one report
  // each.
  Bildschirm(1024, true);
  variablen.werte.clear();
  MGlobal::HoleAufloesung(1280);
  EXPECT_EQ(Berichte(), (std::vector<std::string>{"HoleAufloesung:5", "HoleAufloesung:5"}));
  EXPECT_EQ(Meldungen().at(0).beschreibung, "Unknown variable 'parameter<.aufloesung>'");
  EXPECT_EQ(MGlobal::Aufloesung, 1024) << "the failed read keeps the value";
  EXPECT_FLOAT_EQ(MGlobal::FaktorY, 0.75f);
  EXPECT_TRUE(MGlobal::Arabisch);
}

TEST_F(LayoutTest, ADesignWidthOutsideTheTableKeepsFaktorY) {
  variablen.werte["parameter<.aufloesung>"] = vb::Variant(vb::Integer{800});
  variablen.werte["Ch-1.param_client<.arabisch>"] = vb::Variant(false);
  // Called directly because Bildschirm always passes 1280. Across, 800/1000 = 0.8 works. Down, the
  // width 1000 has no height in the table, the division fails with error 11 (division by zero),
  // and FaktorY stays at the 0 of the reset module.
  MGlobal::HoleAufloesung(1000);
  EXPECT_EQ(MGlobal::Aufloesung, 800);
  EXPECT_FLOAT_EQ(MGlobal::FaktorX, 0.8f);
  EXPECT_FLOAT_EQ(MGlobal::FaktorY, 0.0f);
  EXPECT_EQ(Berichte(), (std::vector<std::string>{"HoleAufloesung:11"}));
}

// ---- PosObjekt ---------------------------------------------------------------------------

TEST_F(LayoutTest, FontSizesAndFontClasses) {
  struct Fall {
    const char* name;
    bool sprachtext;  // a VWSIndex, else a VWSVarIn
    vb::Integer aufloesung;
    vb::Single schrift;
    vb::Integer kleinste;
    bool mitSchrift;
    vb::Single erwartet;    // font size afterwards
    const char* fontClass;  // of a language text afterwards
  };
  // Fonts follow the vertical factor: 26.25 * 600/1024 = 15.4 gives 15, where the horizontal 0.625
  // would give 16. A language text keeps its size and gets a font class, whose number is cut and
  // not rounded: 18 * 600/1024 = 10.55 gives "10LSU" and 26.25 * 0.75 = 19.69 gives "19LSU".
  const Fall faelle[] = {
      {"15.75 rounds to 16", false, 1280, 15.75f, 0, true, 16, ""},
      {"14.5 rounds half to even", false, 1280, 14.5f, 0, true, 14, ""},
      {"no font flag keeps the font", false, 800, 15.75f, 0, false, 15.75f, ""},
      {"smallest size only applies when scaling", false, 1280, 8.25f, 10, true, 8, ""},
      {"heading 26.25 at 800 with smallest 10", false, 800, 26.25f, 10, true, 15, ""},
      {"below the smallest at 800", false, 800, 12, 10, true, 10, ""},
      {"language text 18 at 1280", true, 1280, 18, 0, true, 18, "18LSU"},
      {"language text 18 at 800", true, 800, 18, 0, true, 18, "10LSU"},
      {"language text 26.25 at 1024", true, 1024, 26.25f, 0, true, 26.25f, "19LSU"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    Bildschirm(f.aufloesung);
    // A new element for each row, because PosObjekt changes the font size in place.
    std::unique_ptr<outside::Element> e;
    if (f.sprachtext)
      e = std::make_unique<outside::VWSIndex>("Text");
    else
      e = std::make_unique<outside::VWSVarIn>("Sollwert", 11);
    e->font.Size = f.schrift;
    MGlobal::PosObjekt(*e, 0, 0, 0, 0, f.mitSchrift, f.kleinste, 1280, 15, 15, false);
    EXPECT_FLOAT_EQ(e->font.Size, f.erwartet);
    if (f.sprachtext) {
      // The cast is valid only because `sprachtext` also chose the type that was created above.
      EXPECT_EQ(static_cast<outside::VWSIndex&>(*e).FontClass, f.fontClass);
    }
  }
  EXPECT_TRUE(Meldungen().empty());
}

TEST_F(LayoutTest, GeometryIsScaledToWholePixelsOnlyWhenZeroAndOffDesign) {
  // The fields stand in the order of PosObjekt's length arguments: height, left, top, width. The
  // rows are filled by position, so reordering the fields would silently mix up the lengths.
  struct Rechteck {
    vb::Single hoehe, links, oben, breite;
  };
  struct Fall {
    const char* name;
    vb::Integer aufloesung;
    vb::Single twipsProPixel;  // of the display
    Rechteck gegeben, erwartet;
  };
  const Rechteck entwurf{480, 1500, 100, 1000};
  // A 0 means "scale the element's own length". At 1024 the width is 1000 * 0.8 = 800 twips, or
  // 53.3 pixels of 15 twips, cut to 53 * 15 = 795. On the 12-twips display the height fits 480 *
  // 0.75 * 15/12 = 450, cut to 37 pixels, which is 444. Given values and the design resolution are
  // not cut: 100 stays 100.
  const Fall faelle[] = {
      {"1024: 480 -> 360", 1024, 15, {0, 0, 0, 0}, {360, 1200, 75, 795}},
      {"800", 800, 15, {0, 0, 0, 0}, {270, 930, 45, 615}},
      {"design resolution keeps the rectangle", 1280, 15, {0, 0, 0, 0}, entwurf},
      {"given values are set unscaled", 1024, 15, {100, 200, 300, 400}, {100, 200, 300, 400}},
      {"a given height, the rest scaled", 1024, 15, {500, 0, 0, 0}, {500, 1200, 75, 795}},
      {"a 12-twips display", 1024, 12, {0, 0, 0, 0}, {444, 1500, 84, 996}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    outside::TheServices().twipsPerPixelX = outside::TheServices().twipsPerPixelY = f.twipsProPixel;
    Bildschirm(f.aufloesung);
    outside::VWSVarIn e("Sollwert", 12);
    e.Height = entwurf.hoehe;
    e.Left = entwurf.links;
    e.Top = entwurf.oben;
    e.Width = entwurf.breite;
    const auto& g = f.gegeben;
    MGlobal::PosObjekt(e, g.hoehe, g.links, g.oben, g.breite, false, 0, 1280, 15, 15, false);
    EXPECT_FLOAT_EQ(e.Height, f.erwartet.hoehe);
    EXPECT_FLOAT_EQ(e.Left, f.erwartet.links);
    EXPECT_FLOAT_EQ(e.Top, f.erwartet.oben);
    EXPECT_FLOAT_EQ(e.Width, f.erwartet.breite);
  }
  EXPECT_TRUE(Meldungen().empty());
}

TEST_F(LayoutTest, RightToLeftMovesTheAlignmentOfLanguageTexts) {
  struct Fall {
    const char* name;
    bool arabisch, keineAusrichtung;
    vb::Integer vorher, nachher;
  };
  // The right-to-left values lie 3 above their counterparts: 0 becomes 3 and 2 becomes 5. A 4 is
  // already one of them and must not be moved again, as PosObjekt may run repeatedly on the same
  // element.
  const Fall faelle[] = {
      {"left becomes right-to-left left", true, false, 0, 3},
      {"centre becomes right-to-left centre", true, false, 2, 5},
      {"already right-to-left stays", true, false, 4, 4},
      {"alignment switch keeps it", true, true, 1, 1},
      {"left-to-right language keeps it", false, false, 1, 1},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    Bildschirm(1280, f.arabisch);
    outside::VWSIndex text("Ueberschrift");
    text.Alignment = f.vorher;
    MGlobal::PosObjekt(text, 0, 0, 0, 0, true, 0, 1280, 15, 15, f.keineAusrichtung);
    EXPECT_EQ(text.Alignment, f.nachher);
  }
  // The host is still right-to-left here, and a Label has an alignment too, so only the kind of
  // element can keep it from moving.
  Bildschirm(1280, true);
  outside::Label label("Bezeichnung");
  label.Alignment = 1;
  MGlobal::PosObjekt(label, 0, 0, 0, 0, true, 0, 1280, 15, 15, false);
  EXPECT_EQ(label.Alignment, 1) << "only language texts move";
  EXPECT_TRUE(Meldungen().empty());
}

TEST_F(LayoutTest, AnElementLackingAPropertyKeepsItAndTheNextStepRuns) {
  Bildschirm(1024);
  outside::Line linie("Linie");
  linie.X1 = 10;
  linie.Y2 = 20;
  // A line has end points but no font, height, left, top or width. Each missing property costs one
  // report with error 438, and the step after it still runs.
  MGlobal::PosObjekt(linie, 0, 0, 0, 0, true, 0, 1280, 15, 15, false);
  EXPECT_EQ(linie.X1, 10);
  EXPECT_EQ(linie.Y2, 20);
  // Font size read twice (rounded, scaled) and set, then the four lengths.
  EXPECT_EQ(Berichte(), std::vector<std::string>(7, "PosObjekt:438"));

  // Berichte() reads the whole record, so the line's seven reports must go before the image is
  // tried. The image has its four lengths, which leaves just the three font steps to fail; its
  // height becomes 480 * 0.75 = 360.
  fenster.aufrufe.clear();
  outside::Image bild("Bild");
  bild.Height = 480;
  MGlobal::PosObjekt(bild, 0, 0, 0, 0, true, 0, 1280, 15, 15, false);
  EXPECT_EQ(bild.Height, 360) << "an image has no font, but its size still scales";
  EXPECT_EQ(Berichte(), std::vector<std::string>(3, "PosObjekt:438"));
}

// ---- KorrekturTwipPix --------------------------------------------------------------------

TEST_F(LayoutTest, KorrekturTwipPixCutsToWholePixels) {
  struct Fall {
    const char* name;
    vb::Single display;  // twips per pixel
    vb::Single laenge;
    bool horizontal;
    vb::Integer tx, ty;
    vb::Integer erwartet;
    std::vector<std::string> berichte;
  };
  // With 15 twips on both sides, 100.3125 is 6.7 pixels, cut to 6 * 15 = 90. The axis not in use
  // gets 99, so reading the wrong design value would change the result. 600000 does not fit a
  // 16-bit Integer and ends as error 6 with result 0. Design twips of 0 make two statements fail,
  // hence two reports from one call.
  const std::vector<Fall> faelle = {
      {"150 stays", 15, 150, true, 15, 15, 150, {}},
      {"100.3125 becomes 90", 15, 100.3125f, true, 15, 15, 90, {}},
      {"45 stays", 15, 45, false, 15, 15, 45, {}},
      {"less than a pixel", 15, 14.9f, true, 15, 15, 0, {}},
      {"vertical uses the vertical design twips", 15, 100, false, 99, 12, 90, {}},
      {"12-twips display", 12, 100, true, 15, 99, 90, {}},
      {"result beyond 16 bits gives 0", 15, 600000, true, 15, 15, 0, {"KorrekturTwipPix:6"}},
      {"design twips 0 gives 0",
       15,
       150,
       true,
       0,
       15,
       0,
       {"KorrekturTwipPix:11", "KorrekturTwipPix:11"}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    outside::TheServices().twipsPerPixelX = outside::TheServices().twipsPerPixelY = f.display;
    Bildschirm(1280);
    // Emptied after Bildschirm, so that only the reports of KorrekturTwipPix itself are compared.
    fenster.aufrufe.clear();
    EXPECT_EQ(MGlobal::KorrekturTwipPix(f.laenge, f.horizontal, 1280, f.tx, f.ty), f.erwartet);
    EXPECT_EQ(Berichte(), f.berichte);
  }
}

}  // namespace
}  // namespace MGlobal::testing
