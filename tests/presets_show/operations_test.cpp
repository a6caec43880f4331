// The public operations of the presets screen that a host (and the screen itself) calls
// through the dispatch interface: reading the values again, enabling values by password level,
// enabling and greying the footer keys, the raised frame and the write-back of the limits.
// Each test runs on a copy of the demo installation and calls the operation by name.

#include "DemoInstallation.h"

namespace presets::testing {
namespace {

using outside::Figure;
using vb::Variant;

constexpr outside::Colour kSilber = 0xC0C0C0, kWeiss = 0xFFFFFF, kGrau = 0x808080,
                          kGruenText = 0x008000, kGruen = 0x00FF00;

class OperationsTest : public DemoInstallation {};

// ---- WerteLesen ---------------------------------------------------------------------------

TEST_F(OperationsTest, ReadingRoundsHalvesToEvenAndANullKeepsThePreviousValue) {
  Zeige();
  ASSERT_EQ(Wert(13).Value, 3);
  Var("parameter<.drehfak_1>", Variant(2.5));
  Var("parameter<.drehfak_2>", Variant(3.5));
  Var("parameter<.auswurfma_3>", Variant::Null());
  Var("parameter<.dreh2te_2>", Variant("two"));
  Var("parameter<.auswurfma_4>", Variant(vb::Long{40000}));
  Var("parameter<.mano_1_5>", Variant(vb::Integer{7}));  // any non-zero number is vacuum
  Rufe("WerteLesen");

  EXPECT_EQ(vb::CInt(Zustand("Drehfaktor(1)")), 2);
  EXPECT_EQ(Wert(16).Value, 2);
  EXPECT_EQ(vb::CInt(Zustand("Drehfaktor(2)")), 4);
  EXPECT_EQ(Wert(17).Value, 4);
  // Null, a text that is no number and a number beyond 16 bits: reported, the member and the
  // field keep what they had.
  EXPECT_EQ(Meldungen(),
            (std::vector<Meldung>{{94, "WerteLesen"}, {6, "WerteLesen"}, {13, "WerteLesen"}}));
  EXPECT_EQ(vb::CInt(Zustand("Auswurf(3)")), 3);
  EXPECT_EQ(Wert(13).Value, 3);
  EXPECT_EQ(Wert(14).Value, 0);
  EXPECT_EQ(Wert(22).Value, 1);
  EXPECT_TRUE(vb::CBool(Zustand("ManoVakuum(5)")));
  EXPECT_EQ(Bild(Mano(5).KeyPicture), "Tavolin/Tavolin_Vacuum_1280.gif");
}

TEST_F(OperationsTest, ReadingPutsTheSaveAndExitKeysBackInTheirNormalState) {
  struct Fall {
    const char* name;
    vb::Integer maschine;
    bool taste10;  // key 10 is in use on that machine
    const char* bild10;
  } const faelle[] = {
      {"machine 1 uses key 10", 1, true, "Standard\\F_Save.gif"},
      {"machine 5 does not", 5, false, "Standard\\empty_1280.gif"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    TearDown();
    SetUp();
    Var("Ch-1.intern<.aktuelle_maschine>", Variant(f.maschine));
    Var("parameter<.maschinenanzahl>", Variant(vb::Integer{5}));
    Zeige();
    // A pending change had turned keys 10 and 11 into confirm and cancel.
    Fuss().Taste(10).bild = "Standard\\OK.wmf";
    Fuss().Taste(10).farbe = kGruen;
    Fuss().Taste(10).textNr = 10000;
    Fuss().Taste(11).bild = "Standard\\ESC.wmf";
    Fuss().Taste(11).textNr = 10000;
    Rufe("WerteLesen");
    EXPECT_EQ(Meldungen(), std::vector<Meldung>{});
    EXPECT_EQ(Fuss().Taste(10).aktiv, f.taste10);
    EXPECT_EQ(Fuss().Taste(10).bild, f.bild10);
    EXPECT_EQ(Fuss().Taste(10).farbe, kSilber);
    EXPECT_EQ(Fuss().Taste(10).textNr, f.maschine * 100 + 1010);
    EXPECT_EQ(Fuss().Taste(11).bild, "Standard\\F_Exit_1280.gif");
    EXPECT_EQ(Fuss().Taste(11).textNr, f.maschine * 100 + 1011);
    EXPECT_TRUE(Fuss().Taste(11).aktiv);
    EXPECT_FALSE(vb::CBool(Zustand("WerteGeaendert")));
  }
}

// ---- EingabeDarstellen ------------------------------------------------------------------------

TEST_F(OperationsTest, ValuesAreOpenWhereTheLevelReachesTheirKindsLevel) {
  // At level 3: the order of service needs 3 (open), the speed factor 4 (closed), the
  // manometers 4 (closed), the switch 3 (open).
  Sql("UPDATE PRESET_DEFS SET Pass = 3 WHERE machine_type = 0 AND var_name = 'auswurfma';"
      "UPDATE PRESET_DEFS SET Pass = 4 WHERE machine_type = 0 AND var_name IN ('drehfak', "
      "'mano');");
  Zeige();
  for (int m = 1; m <= 5; ++m) {
    EXPECT_TRUE(Wert(10 + m).Enabled) << m;
    EXPECT_EQ(Wert(10 + m).ForeColor, 0) << m;
    EXPECT_FALSE(Wert(15 + m).Enabled) << m;
    EXPECT_EQ(Wert(15 + m).ForeColor, kGrau) << m;
  }
  for (int k = 1; k <= 80; ++k) EXPECT_FALSE(Mano(k).Enabled) << k;
  EXPECT_TRUE(Schalter().Bedienbar);

  // The screen had marked an open and a closed field green.
  Wert(12).ForeColor = kGruenText;
  Wert(17).ForeColor = kGruenText;
  Wert(13).ForeColor = kGrau;
  Rufe("EingabeDarstellen", {Variant(true)});
  EXPECT_EQ(Wert(12).ForeColor, kGruenText);
  EXPECT_EQ(Wert(13).ForeColor, 0);
  EXPECT_EQ(Wert(17).ForeColor, kGrau);
  Wert(17).ForeColor = kGruenText;
  Rufe("EingabeDarstellen", {Variant(false)});
  EXPECT_EQ(Wert(12).ForeColor, 0);
  EXPECT_EQ(Wert(17).ForeColor, kGrau);
  EXPECT_EQ(Meldungen(), std::vector<Meldung>{});
}

TEST_F(OperationsTest, EachSlotIsOpenedByItsOwnRecord) {
  Zeige();
  // Level 3; slot 12 needs 3, slot 13 needs 4 (records the limit entry can give single slots).
  tavolin->TEST_WertGrenzen(12).Pass = 3;
  tavolin->TEST_WertGrenzen(13).Pass = 4;
  tavolin->TEST_WertGrenzen(33).Pass = 4;
  Rufe("EingabeDarstellen", {Variant(false)});
  EXPECT_TRUE(Wert(12).Enabled);
  EXPECT_EQ(Wert(12).ForeColor, 0);
  EXPECT_FALSE(Wert(13).Enabled);
  EXPECT_EQ(Wert(13).ForeColor, kGrau);
  EXPECT_FALSE(Mano(3).Enabled);
  EXPECT_TRUE(Mano(2).Enabled);
  EXPECT_TRUE(Wert(11).Enabled);
}

TEST_F(OperationsTest, TheSwitchAndTheHiddenColumnsFollowTheLevelToo) {
  Sql("UPDATE PRESET_DEFS SET Pass = 4 WHERE machine_type = 0 AND var_name = 'uhrzeiteingabe';");
  Zeige();
  EXPECT_FALSE(Schalter().Bedienbar);
  // Column 5 is hidden on the demo line and still enabled by the level.
  EXPECT_FALSE(Wert(15).Visible);
  EXPECT_TRUE(Wert(15).Enabled);
  EXPECT_TRUE(Mano(80).Enabled);
}

// ---- FußzeileFreigabe ------------------------------------------------------------------------

TEST_F(OperationsTest, GreyingTheFooterAndEnablingItAgainGivesBackTheColours) {
  Var("Ch-1.intern<.passwort>", Variant(vb::Integer{5}));
  Zeige();
  // Limit-entry mode colours key 4 green; key 5 has a colour of its own.
  Fuss().Taste(4).farbe = kGruen;
  Fuss().Taste(5).farbe = 0x123456;
  Rufe("FußzeileFreigabe", {Variant(false)});
  for (int k = 1; k <= 11; ++k) {
    EXPECT_FALSE(Fuss().Taste(k).aktiv) << k;
    EXPECT_EQ(Fuss().Taste(k).farbe, kSilber) << k;
  }
  EXPECT_EQ(vb::CLng(Zustand("TastenFarbe(4)")), kGruen);
  Rufe("FußzeileFreigabe", {Variant(true)});
  EXPECT_EQ(Fuss().Taste(4).farbe, kGruen);
  EXPECT_EQ(Fuss().Taste(5).farbe, 0x123456);
  EXPECT_EQ(Fuss().Taste(1).farbe, kSilber);
  // Keys in use come back, key 4 at level 5, key 11 always; key 11 keeps its silver.
  const std::set<int> aktiv = {1, 3, 4, 5, 8, 10, 11};
  for (int k = 1; k <= 11; ++k) EXPECT_EQ(Fuss().Taste(k).aktiv, aktiv.count(k) > 0) << k;
  EXPECT_EQ(Fuss().Taste(11).farbe, kSilber);
  EXPECT_EQ(Meldungen(), std::vector<Meldung>{});
}

TEST_F(OperationsTest, GreyingTwiceLosesTheColours) {
  Zeige();
  Fuss().Taste(4).farbe = kGruen;
  Fuss().Taste(8).farbe = 0x123456;
  Rufe("FußzeileFreigabe", {Variant(false)});
  Rufe("FußzeileFreigabe", {Variant(false)});
  Rufe("FußzeileFreigabe", {Variant(true)});
  for (int k = 1; k <= 11; ++k) EXPECT_EQ(Fuss().Taste(k).farbe, kSilber) << k;
}

TEST_F(OperationsTest, EnablingBelowLevelFiveNeitherEnablesNorDisablesOtherKeys) {
  Var("Ch-1.intern<.passwort>", Variant(vb::Integer{4}));
  Zeige();
  Fuss().Taste(2).aktiv = true;   // not in use on machine 1, enabled by someone else
  Fuss().Taste(4).aktiv = false;  // not in use, level 4
  Fuss().Taste(6).aktiv = false;
  Rufe("FußzeileFreigabe", {Variant(true)});
  EXPECT_TRUE(Fuss().Taste(2).aktiv);
  EXPECT_FALSE(Fuss().Taste(4).aktiv);
  EXPECT_FALSE(Fuss().Taste(6).aktiv);
  EXPECT_TRUE(Fuss().Taste(3).aktiv);
  EXPECT_TRUE(Fuss().Taste(11).aktiv);
}

// ---- Rahmen -----------------------------------------------------------------------------------

TEST_F(OperationsTest, TheFrameIsSixFiguresLightTopLeftDarkBottomRight) {
  tavolin = std::make_unique<Tavolin>();
  tavolin->Initialize();
  ASSERT_TRUE(tavolin->surface.Figures().empty());
  Rufe("Rahmen", {Variant(vb::Integer{0}), Variant(vb::Integer{2235}), Variant(vb::Integer{19200}),
                  Variant(vb::Integer{13695})});
  using K = Figure::Kind;
  const std::vector<Figure> erwartet = {
      {K::Box, 0, 2235, 19200, 2250, kWeiss},      {K::Box, 0, 13680, 19200, 13695, kGrau},
      {K::Line, 0, 2235, 0, 13695, kWeiss},        {K::Line, 15, 2235, 15, 13680, kWeiss},
      {K::Line, 19185, 2250, 19185, 13695, kGrau}, {K::Line, 19170, 2265, 19170, 13695, kGrau},
  };
  EXPECT_EQ(tavolin->surface.Figures(), erwartet);
  EXPECT_EQ(Meldungen(), std::vector<Meldung>{});
}

TEST_F(OperationsTest, AFrameWhoseBottomOverflowsLosesOnlyTheFiguresThatNeedIt) {
  tavolin = std::make_unique<Tavolin>();
  tavolin->Initialize();
  // y2 - 15 leaves 16 bits: figures 2 and 4 fail; the variants take any number type.
  Rufe("Rahmen",
       {Variant(1.5), Variant("100"), Variant(vb::Single{300}), Variant(vb::Integer{-32760})});
  using K = Figure::Kind;
  const std::vector<Figure> erwartet = {
      {K::Box, 1.5f, 100, 300, 115, kWeiss},
      {K::Line, 1.5f, 100, 1.5f, -32760, kWeiss},
      {K::Line, 285, 115, 285, -32760, kGrau},
      {K::Line, 270, 130, 270, -32760, kGrau},
  };
  EXPECT_EQ(tavolin->surface.Figures(), erwartet);
  EXPECT_EQ(Meldungen(), (std::vector<Meldung>{{6, "Rahmen"}, {6, "Rahmen"}}));
}

// ---- IniSchreiben -----------------------------------------------------------------------------

TEST_F(OperationsTest, WritingTheLimitsTakesTheRecordOfEachKindsFirstSlotOnly) {
  Zeige();
  // Another program changed a limit the screen does not change: it stays.
  Sql("UPDATE PRESET_DEFS SET Min = 2 WHERE machine_type = 0 AND var_name = 'drehfak';");
  tavolin->TEST_WertGrenzen(11).Pass = 4;
  tavolin->TEST_WertGrenzen(12).Pass = 5;  // not the kind's first slot: not written
  tavolin->TEST_WertGrenzen(31).Max = 0.5;
  Rufe("IniSchreiben");
  EXPECT_EQ(Meldungen(), std::vector<Meldung>{});
  const std::string typ0 = " FROM PRESET_DEFS WHERE machine_type = 0 AND var_name = ";
  EXPECT_EQ(SqlZahl("SELECT Pass" + typ0 + "'auswurfma'"), 4);
  EXPECT_EQ(SqlZahl("SELECT Max" + typ0 + "'mano'"), 0.5);
  EXPECT_EQ(SqlZahl("SELECT Min" + typ0 + "'drehfak'"), 2);
  EXPECT_EQ(meldungen.texts, std::vector<std::string>{});
  EXPECT_EQ(SqlZahl("SELECT Pass" + typ0 + "'dreh2te'"), 3);
  // Rows of another machine type are not in the table and stay as they are.
  EXPECT_EQ(SqlZahl("SELECT Pass FROM PRESET_DEFS WHERE machine_type = 1 AND var_name = 'mano'"),
            2);
}

TEST_F(OperationsTest, WritingSkipsAKindWithoutRowAndStillWritesTheOthers) {
  Zeige();
  // A later show finds no "dreh2te" row any more; the table then lacks it.
  Sql("DELETE FROM PRESET_DEFS WHERE machine_type = 0 AND var_name = 'dreh2te';");
  tavolin->Show();
  tavolin->TEST_WertGrenzen(16).Max = 180;
  tavolin->TEST_WertGrenzen(21).Max = 9;
  Rufe("IniSchreiben");
  EXPECT_EQ(Meldungen(), std::vector<Meldung>{});
  EXPECT_EQ(SqlZahl("SELECT Max FROM PRESET_DEFS WHERE machine_type = 0 AND var_name = 'drehfak'"),
            180);
  EXPECT_EQ(SqlZahl("SELECT COUNT(*) FROM PRESET_DEFS WHERE var_name = 'dreh2te'"), 1);
}

}  // namespace
}  // namespace presets::testing
