// Operating the presets screen through its elements' events, as the operator's touches raise
// them: value selection in both modes, the input mask and the limit input reporting back, the
// footer keys 4, 10 and 11, the preview key and its overview.

#include <map>

#include "Fakes.h"
#include "engines/sqlite/SqliteEngine.h"
#include "runtime/ManualClock.h"

namespace presets::testing {
namespace {

using outside::kGruen;
using outside::kSilber;

// An overview that records what the screen gives its `Start`.
class RecordingView : public outside::Control {
 public:
  // The screen scales and centres this size, so the preview test's numbers hang on it: at 1280 the
  // left edge is (19200 - 9030) / 2 = 5085. Another Width here needs new expected positions there.
  RecordingView() : Control("Tavolin_View", "View") {
    Width = 9030;
    Height = 6120;
  }
  std::vector<std::vector<vb::Integer>> starts;  // count, order(1..5), value (-1 True)
  // Declares a single operation whose id and seven parameters must stay in step with the check in
  // `Invoke`: the count, five places and the flag.
  const std::vector<outside::OperationInfo>& Interface() const override {
    using T = vb::VarType;
    // Static because a reference to it is returned and has to stay valid after the call.
    static const std::vector<outside::OperationInfo> ops = {
        {"Start",
         0x68030000,
         outside::OperationInfo::Kind::PropertyPut,
         {{"MaschinenAnzahl", T::Integer, true},
          {"Ma1", T::Integer, true},
          {"Ma2", T::Integer, true},
          {"Ma3", T::Integer, true},
          {"Ma4", T::Integer, true},
          {"Ma5", T::Integer, true},
          {"value", T::Boolean, false}}}};
    return ops;
  }
  // Takes a put of `Start` with all seven arguments and raises `kNoMember` for anything else, so a
  // screen that passes a wrong id or leaves an argument out shows up as an error instead of as a
  // short record.
  void Invoke(vb::Long dispid, std::span<vb::Variant> args) override {
    if (dispid != 0x68030000 || args.size() != 7) vb::Raise(vb::kNoMember);
    std::vector<vb::Integer> a;
    // A Boolean is looked for first and stored as -1 or 0, which lets a whole call be compared as
    // one list of integers, for instance {3, 2, 1, 4, 0, 0, -1}.
    for (auto& v : args) a.push_back(v.Get<bool>() ? (vb::CBool(v) ? -1 : 0) : vb::CInt(v));
    starts.push_back(a);
  }
};

// Answers every request with a `RecordingView`, whatever class and name are asked for, and
// remembers the newest one for the test to inspect.
class ViewFactory : public outside::ControlFactory {
 public:
  std::shared_ptr<outside::Control> CreateControl(std::string_view, std::string) override {
    auto v = std::make_shared<RecordingView>();
    // A plain pointer without ownership: the caller gets the only shared reference, so `last` may
    // be used just as long as the screen that asked for the view is alive. Each new screen
    // replaces it.
    last = v.get();
    return v;
  }
  RecordingView* last = nullptr;
};

// Puts the key into the text, so that a test can tell from a message which entry was looked up:
// "text of Tavolin.100" stands for key Tavolin.100.
class FakeLanguage : public outside::LanguageTable {
 public:
  std::string LanguageText(std::string_view key) override { return "text of " + std::string(key); }
};

// Moves the focus and raises LostFocus on the limit input that had it, as a host does.
class HostFocus : public outside::FocusService {
 public:
  // Raises LostFocus only when a limit input really loses the focus to another element or to none;
  // setting the focus again on the element that has it raises nothing.
  void SetFocus(outside::Element* e) override {
    outside::Element* vorher = focused_;
    // The new focus is stored before LostFocus is raised, because the handler may call `SetFocus`
    // again. With the limit input focused and field 11 asked for, the inner call then finds field
    // 11 as the previous element and puts the limit input back; storing afterwards would overwrite
    // that.
    focused_ = e;
    if (vorher && vorher != e)
      if (auto* ini = dynamic_cast<outside::IniEingabe*>(vorher); ini && ini->LostFocus)
        ini->LostFocus();
  }
  outside::Element* Focused() const override { return focused_; }
  // Clears the pointer without raising LostFocus or looking at the old element, which `SetFocus`
  // would inspect with its cast even if its control were already destroyed.
  void Vergiss() { focused_ = nullptr; }  // the control that had the focus is gone

 private:
  outside::Element* focused_ = nullptr;
};

// Extends the base fixture with what operating the screen needs: recording overviews, texts, a
// clock the test moves by hand, a focus that reports its loss, and a limits database. Tests get a
// control from `Bereit`, act through the event helpers below and read the result from elements,
// state, `meldungen` and `berichte`.
class OperateTest : public TavolinTest {
 protected:
  void SetUp() override {
    // Has to run first: the base resets the whole service registry and fills in its own fakes,
    // which would undo the settings below.
    TavolinTest::SetUp();
    auto& s = outside::TheServices();
    // Replaces the base fixture's control factory, so `fabrik` gets no requests in these tests.
    s.controls = &views_;
    s.makeLanguage = [] { return std::make_unique<FakeLanguage>(); };
    s.clock = &uhr;
    s.focus = &fokus;
    // The base fixture signs in at level 4, but footer key 4 opens the limit entry only at level
    // 5.
    variablen_.werte["Ch-1.intern<.passwort>"] = vb::Variant(vb::Integer{5});
    // The demo's limits database, for the limit entry's write-back.
    outside::InstallSqliteEngine(s);
    // The folder must exist before the copy, since `copy_file` creates none. Each test works on
    // its own copy in the temporary installation, so levels stored by one test reach neither the
    // built demo nor another test.
    Ordner("Tavolin");
    std::filesystem::copy_file(
        std::filesystem::path(std::getenv("XT_BUILD_DIR")) / "demo/Tavolin/Tavolin.mdb",
        Pfad("Tavolin/Tavolin.mdb"));
    // The content does not matter, as the fake picture loader only checks that the file exists.
    // Both names carry 1280, the fixture's default resolution, at which the manometer keys are
    // toggled.
    Datei("Tavolin/Tavolin_Vacuum_1280.gif");
    Datei("Tavolin/Tavolin_Pressure_1280.gif");
  }
  // The clock and the focus belong to this fixture, so the registry has to let go of them before
  // the members are destroyed. The base part comes last because it clears the remaining services.
  void TearDown() override {
    auto& s = outside::TheServices();
    s.makeLanguage = nullptr;
    outside::InstallSqliteEngine(s);
    s.clock = nullptr;
    s.focus = nullptr;
    TavolinTest::TearDown();
  }

  // Every preset value of the line on the machine (0 and pressure), so that a read finds them.
  void AlleWerteAnDerMaschine() {
    // Builds names such as parameter<.drehfak_2>. The three kinds for five machines give 15
    // values, the loop below adds 5 * 16 = 80 manometers and the last line the switch: 96 in all,
    // one for each slot of the screen.
    for (int m = 1; m <= 5; ++m)
      for (const char* art : {"auswurfma", "drehfak", "dreh2te"})
        variablen_.werte["parameter<." + std::string(art) + "_" + std::to_string(m) + ">"] =
            vb::Variant(vb::Integer{0});
    for (int m = 1; m <= 5; ++m)
      for (int k = 1; k <= 16; ++k)
        variablen_.werte["parameter<.mano_" + std::to_string(m) + "_" + std::to_string(k) + ">"] =
            vb::Variant(false);
    variablen_.werte["parameter<.uhrzeiteingabe>"] = vb::Variant(false);
  }

  // Returns a started control with a clean record: what its creation reported or showed is
  // dropped, so the checks of a test see only what the test itself caused. Variables and the
  // resolution must be set before the call if the start-up is to find them.
  std::unique_ptr<Tavolin> Bereit() {
    // In a loop of cases the previous control is already destroyed here, and the focus may still
    // point at one of its elements.
    fokus.Vergiss();
    auto t = Starte();
    berichte.clear();
    meldungen.texts.clear();
    return t;
  }

  // The element events, raised as the elements raise them.
  static void Beruehre(Tavolin& t, int slot) {
    // Maps a slot to the element that shows it: 11 to 25 are value fields with the slot as index,
    // 31 to 110 are manometer keys with the slot less 30, so slot 35 is Mano(5). The switch, slot
    // 111, is not handled and fails the test, because its event depends on the mode; tests raise
    // it themselves.
    if (slot >= 11 && slot <= 25)
      As<outside::VWSVarIn>(t, "Sollwert", slot)
          .MouseDown(static_cast<vb::Integer>(slot), 1, 0, 0, 0);
    else if (slot >= 31 && slot <= 110)
      As<outside::VWSKey>(t, "Mano", slot - 30).Click(static_cast<vb::Integer>(slot - 30));
    else
      ADD_FAILURE() << "no element for slot " << slot;
  }
  // WertGedrueckt as a host calls it.
  static void Waehle(Tavolin& t, vb::Integer index) {
    // Goes in by the method's name rather than through an element, which lets a test pass slots
    // that no element has, such as 200.
    vb::Variant args[] = {vb::Variant(index)};
    t.Invoke("WertGedrueckt", args);
  }
  static void Fuss(Tavolin& t, vb::Integer taste) { Fz(t).TasteClick(taste); }
  static outside::Fußzeile& Fz(Tavolin& t) { return As<outside::Fußzeile>(t, "Fußzeile"); }
  static outside::Eingabemaske& Maske(Tavolin& t) {
    return As<outside::Eingabemaske>(t, "Eingabemaske");
  }
  static outside::IniEingabe& Grenzen(Tavolin& t) {
    return As<outside::IniEingabe>(t, "IniEingabe");
  }
  static bool Wahr(const vb::Variant& v) { return vb::CBool(v); }

  ViewFactory views_;
  outside::ManualClock uhr;
  HostFocus fokus;
};

// Key 4 still switches the mode without input permission; only the touches on values are refused.
// The messages are cleared after the switch so that the count below covers the touches alone.
TEST_F(OperateTest, WithoutInputPermissionEveryTouchOnlyShowsTheMessageInBothModes) {
  dateien_.eingabe = 0;
  auto t = Bereit();
  for (bool grenzen : {false, true}) {
    SCOPED_TRACE(grenzen ? "limit entry" : "normal");
    if (grenzen) Fuss(*t, 4);
    ASSERT_EQ(Wahr(Zustand(*t, "GrenzenModus")), grenzen);
    meldungen.texts.clear();
    Beruehre(*t, 17);
    Beruehre(*t, 35);
    As<outside::Schalter>(*t, "Schalter").SchalterGedrückt();
    As<outside::Schalter>(*t, "Schalter").MouseDown();
    // Four events give three messages in either mode: the field, the manometer key and one of the
    // switch's two events, since the normal mode answers only `SchalterGedrückt` and the limit
    // entry only `MouseDown`.
    EXPECT_EQ(meldungen.texts, std::vector<std::string>(3, "text of Standard.15000"));
    EXPECT_FALSE(Maske(*t).Aktiv);
    EXPECT_FALSE(Grenzen(*t).Aktiv);
    EXPECT_EQ(vb::CInt(Zustand(*t, "AktWert")), 0);
    EXPECT_FALSE(Wahr(Zustand(*t, "ManoVakuum(5)")));
    EXPECT_FALSE(Wahr(Zustand(*t, "WerteGeaendert")));
    // A refused touch must not leave the fields disabled, as opening the input mask would.
    EXPECT_TRUE(As<outside::VWSVarIn>(*t, "Sollwert", 12).Enabled);
  }
  EXPECT_EQ(berichte, std::vector<Bericht>{});
}

// Columns 1 to 3 put the mask at design left 13500, columns 4 and 5 at 7500, so that it does not
// cover the touched field; the row makes no difference to the top. Slot 20 is column 5 of row 2,
// as (20 - 11) % 5 + 1 = 5.
TEST_F(OperateTest, TheMaskOpensRightOfTheLeftColumnsAndLeftOfTheRightOnes) {
  struct Fall {
    const char* name;
    vb::Integer aufloesung;
    int slot;
    vb::Single left, top;
  };
  const Fall faelle[] = {
      {"column 3 at 1280", 1280, 13, 13500, 2235},
      {"column 4 at 1280", 1280, 14, 7500, 2235},
      {"column 1, row 3 at 1280", 1280, 21, 13500, 2235},
      {"column 5, row 2 at 1280", 1280, 20, 7500, 2235},
      {"column 3 at 800", 800, 13, 13500 * 0.625f, 2235 * (600.0f / 1024)},
      {"column 4 at 1024", 1024, 19, 7500 * 0.8f, 2235 * 0.75f},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    Aufloesung(f.aufloesung);
    auto t = Bereit();
    Beruehre(*t, f.slot);
    auto& m = Maske(*t);
    EXPECT_TRUE(m.Aktiv);
    EXPECT_TRUE(m.Visible);
    EXPECT_EQ(m.Ziel.get(), &E(*t, "Sollwert", f.slot));
    // The position is scaled but not rounded to whole pixels: 2235 * 600 / 1024 is about 1309.57,
    // which is no multiple of 15 twips. The tolerance only takes up single-precision differences.
    EXPECT_NEAR(m.Left, f.left, 0.01);
    EXPECT_NEAR(m.Top, f.top, 0.01);
    EXPECT_EQ(vb::CInt(Zustand(*t, "AktWert")), f.slot);
    // The touched field is disabled along with the others, which is what keeps a second touch from
    // moving the mask.
    for (int i = 11; i <= 25; ++i) EXPECT_FALSE(E(*t, "Sollwert", i).Enabled) << i;
    EXPECT_FALSE(E(*t, "Vorschau").Enabled);
    EXPECT_EQ(berichte, std::vector<Bericht>{});
  }
}

TEST_F(OperateTest, ATouchWhileAnInputIsOpenChangesNothing) {
  auto t = Bereit();
  Beruehre(*t, 13);
  Beruehre(*t, 18);  // the mask stays on 13
  Beruehre(*t, 40);
  EXPECT_EQ(Maske(*t).Ziel.get(), &E(*t, "Sollwert", 13));
  EXPECT_EQ(vb::CInt(Zustand(*t, "AktWert")), 13);
  EXPECT_FALSE(Wahr(Zustand(*t, "ManoVakuum(10)")));

  // A second control, because the first still has its mask open and key 4 would not switch the
  // mode there.
  auto u = Bereit();
  Fuss(*u, 4);
  Beruehre(*u, 16);
  Beruehre(*u, 40);  // the limit input stays on the speed factors
  // The slot kept in limit entry is the first of the group. Had the touch on slot 40 gone through,
  // it would be 31 and the manometer keys would be green.
  EXPECT_EQ(vb::CInt(Zustand(*u, "AktWert")), 16);
  EXPECT_EQ(E(*u, "Mano", 10).BackColor, kSilber);
}

TEST_F(OperateTest, AManometerKeyTouchedTwiceComesBackToItsFirstState) {
  auto t = Bereit();
  Beruehre(*t, 35);
  EXPECT_TRUE(Wahr(Zustand(*t, "ManoVakuum(5)")));
  auto& taste = As<outside::VWSKey>(*t, "Mano", 5);
  ASSERT_TRUE(taste.KeyPicture);
  EXPECT_EQ(taste.KeyPicture->path, Pfad("Tavolin/Tavolin_Vacuum_1280.gif"));
  EXPECT_TRUE(Wahr(Zustand(*t, "WerteGeaendert")));
  EXPECT_FALSE(Maske(*t).Aktiv) << "the toggle finishes the entry at once";
  EXPECT_EQ(Fz(*t).Taste(10).bild, "Standard\\OK.wmf");
  EXPECT_EQ(Fz(*t).Taste(11).bild, "Standard\\ESC.wmf");
  EXPECT_FALSE(E(*t, "Vorschau").Enabled);

  Beruehre(*t, 35);
  EXPECT_FALSE(Wahr(Zustand(*t, "ManoVakuum(5)")));
  ASSERT_TRUE(taste.KeyPicture);
  EXPECT_EQ(taste.KeyPicture->path, Pfad("Tavolin/Tavolin_Pressure_1280.gif"));
  // Touching the key back to where it started does not withdraw the change: the screen notes that
  // something was entered and does not compare with the old value, so keys 10 and 11 are still
  // needed.
  EXPECT_TRUE(Wahr(Zustand(*t, "WerteGeaendert")));
  EXPECT_EQ(vb::CInt(Zustand(*t, "AktWert")), 35);
  EXPECT_EQ(berichte, std::vector<Bericht>{});
}

// Each mode listens to just one of the switch's two events. If both modes acted on both, a press
// that raises the two would toggle the switch or open the limit input twice.
TEST_F(OperateTest, TheSwitchIsTakenFromItsOwnPressInNormalModeAndFromMouseDownInLimitEntry) {
  auto t = Bereit();
  auto& s = As<outside::Schalter>(*t, "Schalter");
  s.MouseDown();
  EXPECT_FALSE(s.Eingeschaltet) << "MouseDown does nothing in the normal mode";
  EXPECT_EQ(vb::CInt(Zustand(*t, "AktWert")), 0);
  s.SchalterGedrückt();
  EXPECT_TRUE(s.Eingeschaltet);
  EXPECT_EQ(vb::CInt(Zustand(*t, "AktWert")), 111);
  EXPECT_TRUE(Wahr(Zustand(*t, "WerteGeaendert")));

  auto u = Bereit();
  Fuss(*u, 4);
  auto& s2 = As<outside::Schalter>(*u, "Schalter");
  s2.SchalterGedrückt();
  EXPECT_FALSE(Grenzen(*u).Aktiv) << "the switch's own press does nothing in limit entry";
  s2.MouseDown();
  EXPECT_TRUE(Grenzen(*u).Aktiv);
  EXPECT_EQ(Grenzen(*u).Ziel.get(), &s2);
  EXPECT_FALSE(s2.Eingeschaltet);
  EXPECT_EQ(vb::CInt(Zustand(*u, "AktWert")), 111);
}

// `gruppe` is the first slot of the touched group, which stands for the whole group: 13 gives 11,
// 18 gives 16, 25 gives 21. The manometers of all machines form one group from 31, and its input
// is aimed at the element Pseudo rather than at the key touched.
TEST_F(OperateTest, LimitEntryMarksTheTouchedGroupAndOpensTheLimitInputOnIt) {
  struct Fall {
    const char* name;
    int slot;
    vb::Integer gruppe;
    const char* zielName;
    int zielIndex;
  };
  const Fall faelle[] = {
      {"order of service", 13, 11, "Sollwert", 13},
      {"speed factor", 18, 16, "Sollwert", 18},
      {"second machine", 25, 21, "Sollwert", 25},
      {"manometer", 75, 31, "Pseudo", -1},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    auto t = Bereit();
    Fuss(*t, 4);
    // Set beforehand so that the check for false below shows that opening the input resets it.
    Grenzen(*t).Merker = true;
    Beruehre(*t, f.slot);
    auto& g = Grenzen(*t);
    EXPECT_TRUE(g.Aktiv);
    EXPECT_TRUE(g.Visible);
    EXPECT_FALSE(g.Merker);
    EXPECT_EQ(g.Ziel.get(), &E(*t, f.zielName, f.zielIndex));
    EXPECT_EQ(g.Parameter1, "param_i1");
    EXPECT_EQ(g.Parameter2, "param_i2");
    EXPECT_FLOAT_EQ(g.Left, 10890);
    EXPECT_EQ(fokus.Focused(), &g);
    EXPECT_EQ(vb::CInt(Zustand(*t, "AktWert")), f.gruppe);
    EXPECT_FALSE(E(*t, "Vorschau").Enabled);
    for (int i = 11; i <= 25; ++i) {
      // A row has five fields, so group 16 marks 16 to 20. For the manometers, group 31, no value
      // field may be marked.
      const bool markiert = f.gruppe <= 25 && i >= f.gruppe && i < f.gruppe + 5;
      EXPECT_EQ(E(*t, "Sollwert", i).BackColor, markiert ? kGruen : kSilber) << i;
    }
    for (int k = 1; k <= 80; ++k)
      EXPECT_EQ(E(*t, "Mano", k).BackColor, f.gruppe == 31 ? kGruen : kSilber) << k;
    EXPECT_EQ(berichte, std::vector<Bericht>{});
  }
}

TEST_F(OperateTest, TheMaskReportingBackWithAndWithoutAChange) {
  auto t = Bereit();
  auto& feld = As<outside::VWSVarIn>(*t, "Sollwert", 17);
  // Gives the field an upper limit that admits the 4 typed later in this test.
  feld.UpperLimit = " 9";
  // A picture the screen does not set when a change is pending; it survives the first OK only if
  // finishing without a change leaves the footer alone.
  Fz(*t).Taste(10).bild = "Standard\\F10.gif";
  Beruehre(*t, 17);
  Maske(*t).Druecke(outside::Eingabemaske::Taste::OK);  // nothing typed: no change
  EXPECT_FALSE(Maske(*t).Aktiv);
  EXPECT_FALSE(Maske(*t).Visible);
  EXPECT_TRUE(E(*t, "Vorschau").Enabled);
  EXPECT_FALSE(Wahr(Zustand(*t, "WerteGeaendert")));
  EXPECT_FALSE(Wahr(Zustand(*t, "EingabeGeaendert")));
  EXPECT_EQ(Fz(*t).Taste(10).bild, "Standard\\F10.gif") << "keys 10 and 11 keep their form";

  Beruehre(*t, 17);
  Maske(*t).Druecke(outside::Eingabemaske::Taste::Ziffer4);
  Maske(*t).Druecke(outside::Eingabemaske::Taste::OK);
  EXPECT_EQ(feld.Value, 4);
  EXPECT_FALSE(Maske(*t).Aktiv);
  EXPECT_TRUE(Wahr(Zustand(*t, "WerteGeaendert")));
  EXPECT_TRUE(Wahr(Zustand(*t, "EingabeGeaendert")));
  for (int k : {10, 11}) {
    SCOPED_TRACE(k);
    EXPECT_EQ(Fz(*t).Taste(k).bild, k == 10 ? "Standard\\OK.wmf" : "Standard\\ESC.wmf");
    EXPECT_EQ(Fz(*t).Taste(k).textNr, 10000);
    EXPECT_TRUE(Fz(*t).Taste(k).aktiv);
  }
  EXPECT_FALSE(E(*t, "Vorschau").Enabled) << "the preview waits for key 10 or 11";
  EXPECT_EQ(berichte, std::vector<Bericht>{});
}

// The level goes into the record of the group's first slot and not into that of the touched one:
// slot 42 stores in record 31, slot 12 in record 11. With the database installed, an empty
// `berichte` also means that no step of the entry raised an error.
TEST_F(OperateTest, FinishingALimitEntryStoresTheLevelAndRestoresTheGroupsColour) {
  struct Fall {
    const char* name;
    int slot;
    const char* pass;  // the record that takes the level
  };
  const Fall faelle[] = {
      {"manometer", 42, "WertGrenzen(31).Pass"},
      {"order of service", 12, "WertGrenzen(11).Pass"},
      {"switch", 111, "WertGrenzen(111).Pass"},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    auto t = Bereit();
    Fuss(*t, 4);
    auto& s = As<outside::Schalter>(*t, "Schalter");
    // The switch starts green in every case, so that the check at the end can tell whether
    // finishing reset it. Only its own group may turn it silver; the other two cases must leave it
    // green.
    s.SchalterFarbe = kGruen;
    if (f.slot == 111)
      s.MouseDown();
    else
      Beruehre(*t, f.slot);
    auto& g = Grenzen(*t);
    g.Druecke(outside::IniEingabe::Taste::Stufe3);
    g.Druecke(outside::IniEingabe::Taste::OK);
    EXPECT_EQ(vb::CInt(Zustand(*t, f.pass)), 3);
    EXPECT_FALSE(g.Aktiv);
    EXPECT_FALSE(g.Visible);
    for (int k = 1; k <= 80; ++k) EXPECT_EQ(E(*t, "Mano", k).BackColor, kSilber) << k;
    for (int i = 11; i <= 25; ++i) EXPECT_EQ(E(*t, "Sollwert", i).BackColor, kSilber) << i;
    EXPECT_EQ(s.SchalterFarbe, f.slot == 111 ? kSilber : kGruen) << "only the switch's group";
    EXPECT_EQ(berichte, std::vector<Bericht>{});
  }
}

TEST_F(OperateTest, TheOpenLimitInputKeepsTheFocusAndLetsItGoWhenClosed) {
  auto t = Bereit();
  Fuss(*t, 4);
  Beruehre(*t, 16);
  auto& g = Grenzen(*t);
  ASSERT_EQ(fokus.Focused(), &g);
  fokus.SetFocus(&E(*t, "Sollwert", 11));
  EXPECT_EQ(fokus.Focused(), &g) << "the focus comes straight back";
  // ESC closes the input, and the handler of the lost focus pulls it back only while the input is
  // open. The same focus change as above therefore succeeds now.
  g.Druecke(outside::IniEingabe::Taste::ESC);
  fokus.SetFocus(&E(*t, "Sollwert", 11));
  EXPECT_EQ(fokus.Focused(), &E(*t, "Sollwert", 11));
  EXPECT_EQ(berichte, std::vector<Bericht>{});
}

TEST_F(OperateTest, KeyFourSwitchesLimitEntryOnlyAtLevelFiveWithNothingOpenOrPending) {
  struct Fall {
    const char* name;
    vb::Integer passwort;
    // Brings the screen into the state in which key 4 is pressed. The last case leaves no input
    // open but a value entered and not yet saved, which blocks the switch just like an open mask.
    std::function<void(Tavolin&)> vorher;
    bool schaltet;
  };
  const Fall faelle[] = {
      {"level 5, nothing open", 5, [](Tavolin&) {}, true},
      {"level 4", 4, [](Tavolin&) {}, false},
      {"input mask open", 5, [](Tavolin& t) { Beruehre(t, 12); }, false},
      {"a pending entry", 5,
       [](Tavolin& t) {
         Beruehre(t, 12);
         Maske(t).Druecke(outside::Eingabemaske::Taste::Ziffer2);
         Maske(t).Druecke(outside::Eingabemaske::Taste::OK);
       },
       false},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    variablen_.werte["Ch-1.intern<.passwort>"] = vb::Variant(f.passwort);
    auto t = Bereit();
    As<outside::VWSVarIn>(*t, "Sollwert", 12).UpperLimit = " 3";
    f.vorher(*t);
    // Taken before the key is pressed, as a refused press has to leave the key's colour as it was,
    // whatever that is; the state's TastenFarbe(4) must be silver then.
    const outside::Colour farbe = Fz(*t).Taste(4).farbe;
    Fuss(*t, 4);
    EXPECT_EQ(Wahr(Zustand(*t, "GrenzenModus")), f.schaltet);
    EXPECT_EQ(Fz(*t).Taste(4).farbe, f.schaltet ? kGruen : farbe);
    EXPECT_EQ(vb::CLng(Zustand(*t, "TastenFarbe(4)")), f.schaltet ? kGruen : kSilber);
    if (!f.schaltet) continue;
    Fuss(*t, 4);
    EXPECT_FALSE(Wahr(Zustand(*t, "GrenzenModus")));
    EXPECT_EQ(Fz(*t).Taste(4).farbe, kSilber);
    EXPECT_EQ(vb::CLng(Zustand(*t, "TastenFarbe(4)")), kSilber);
  }
}

TEST_F(OperateTest, KeysTenAndElevenWithoutPendingChangesOnlyEnableThePreview) {
  for (vb::Integer taste : {10, 11}) {
    SCOPED_TRACE(taste);
    auto t = Bereit();
    // Disabled by hand so that the key's single effect can be seen.
    E(*t, "Vorschau").Enabled = false;
    // Creating the control already reads variables; the lists are emptied so that the check below
    // sees only what the footer key does.
    variablen_.geschrieben.clear();
    variablen_.zugriffe.clear();
    Fuss(*t, taste);
    EXPECT_TRUE(E(*t, "Vorschau").Enabled);
    EXPECT_FALSE(Wahr(Zustand(*t, "EingabeGeaendert")));
    EXPECT_EQ(variablen_.zugriffe, std::vector<std::string>{}) << "nothing read or written";
  }
}

// `erste` holds each machine's place, while `start` expects the reverse, the machine at each
// place, after the count. From {2, 1, 0, 3, 0} machine 2 is first, machine 1 second and machine 4
// third, giving 3, then 2, 1, 4, 0, 0. When machines 1 and 2 both claim place 1, both count but
// only machine 2 is kept.
TEST_F(OperateTest, ThePreviewShowsTheOverviewInTheOrderOfServiceInsideTheControl) {
  struct Fall {
    const char* name;
    vb::Integer aufloesung;
    std::array<vb::Integer, 5> erste;
    std::vector<vb::Integer> start;
    vb::Single left, top;
  };
  const Fall faelle[] = {
      // (19200 - 9030) / 2 = 5085; the top is the design top 3600.
      {"2 1 0 3 0", 1280, {2, 1, 0, 3, 0}, {3, 2, 1, 4, 0, 0, -1}, 5085, 3600},
      {"1 1 0 0 0: the later column wins",
       1280,
       {1, 1, 0, 0, 0},
       {2, 2, 0, 0, 0, 0, -1},
       5085,
       3600},
      // 800: control 12000 wide, overview Int(9030 * 0.625 / 15) * 15 = 5640 wide, so
      // (12000 - 5640) / 2 = 3180; top Int(3600 * 600 / 1024 / 15) * 15 = 2100.
      {"at 800", 800, {1, 2, 0, 0, 0}, {2, 1, 2, 0, 0, 0, -1}, 3180, 2100},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    Aufloesung(f.aufloesung);
    auto t = Bereit();
    // Fetched anew in each case, since every control creates its own overview and the one of the
    // case before is gone.
    RecordingView* view = views_.last;
    ASSERT_NE(view, nullptr);
    for (int i = 0; i < 5; ++i) As<outside::VWSVarIn>(*t, "Sollwert", 11 + i).Value = f.erste[i];
    auto& vorschau = As<outside::VWSKey>(*t, "Vorschau");
    vorschau.MouseDown(1, 0, 0, 0);
    ASSERT_EQ(view->starts.size(), 1u);
    EXPECT_EQ(view->starts[0], f.start);
    EXPECT_TRUE(view->Visible);
    EXPECT_NEAR(view->Left, f.left, 0.01);
    EXPECT_NEAR(view->Top, f.top, 0.01);
    EXPECT_GE(view->Left, 0);
    EXPECT_LE(view->Left + view->Width, t->Width) << "wholly inside the control";
    vorschau.MouseUp(1, 0, 0, 0);
    EXPECT_FALSE(view->Visible);
    EXPECT_EQ(berichte, std::vector<Bericht>{});
  }
}

TEST_F(OperateTest, ThePreviewStaysHiddenWhileAnInputIsOpenAndReleasingAlwaysHides) {
  auto t = Bereit();
  RecordingView* view = views_.last;
  auto& vorschau = As<outside::VWSKey>(*t, "Vorschau");
  // The open mask is what holds the overview back: the press must neither call `Start` nor make
  // the view visible.
  Beruehre(*t, 11);
  vorschau.MouseDown(1, 0, 0, 0);
  EXPECT_TRUE(view->starts.empty());
  EXPECT_FALSE(view->Visible);
  view->Visible = true;  // shown some other way: the release hides it all the same
  vorschau.MouseUp(1, 0, 0, 0);
  EXPECT_FALSE(view->Visible);
}

// A message box that stays open two seconds of the clock and notes the colours of some
// fields at each half second, as the operator would see them flash.
class BlinkBeobachter : public outside::MessageBox {
 public:
  // Keeps references to the clock and the control, so both must outlive the box.
  BlinkBeobachter(outside::ManualClock& uhr, const Tavolin& t, std::vector<int> felder)
      : uhr_(uhr), t_(t), felder_(std::move(felder)) {}
  // Advancing the clock inside the call lets the screen's timers tick while the message is still
  // open, which a box that returns at once could not show. It records five samples, at 0, 500,
  // 1000, 1500 and 2000 ms, the first before any tick.
  void Show(const std::string& text) override {
    texte.push_back(text);
    for (int schritt = 0; schritt <= 4; ++schritt) {
      if (schritt > 0) uhr_.Advance(500);
      std::vector<outside::Colour> jetzt;
      for (int f : felder_) jetzt.push_back(t_.FindElement("Sollwert", f).BackColor);
      farben.push_back(jetzt);
    }
  }
  std::vector<std::string> texte;
  std::vector<std::vector<outside::Colour>> farben;  // per half second, per field

 private:
  outside::ManualClock& uhr_;
  const Tavolin& t_;
  std::vector<int> felder_;
};

TEST_F(OperateTest, WhileTheCheckMessageIsShownTheOffendingFieldsFlashEveryHalfSecond) {
  struct Fall {
    const char* name;
    // Slot 21 is the second machine of machine 1, so the value 1 names the machine itself. Slots
    // 11 and 13 holding 2 give machines 1 and 3 the same place in the order of service.
    std::map<int, vb::Integer> werte;  // fields 11..25 not named hold 0
    outside::Colour anfang;            // the fields' colour before the check
    const char* text;
    std::vector<int> blinken;  // fields that flash
    int eingabe;               // where the input opens
  };
  const Fall faelle[] = {
      {"own second machine", {{21, 1}}, kSilber, "text of Tavolin.100", {21}, 21},
      {"green before the check: silver first", {{21, 1}}, kGruen, "text of Tavolin.100", {21}, 21},
      {"the same place twice", {{11, 2}, {13, 2}}, kSilber, "text of Tavolin.102", {11, 13}, 11},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    auto t = Bereit();
    AlleWerteAnDerMaschine();
    t->Invoke("WerteLesen", {});  // a save writes only what was read or entered
    for (int s = 11; s <= 25; ++s) {
      auto& feld = As<outside::VWSVarIn>(*t, "Sollwert", s);
      feld.Value = f.werte.count(s) ? f.werte.at(s) : 0;
      feld.BackColor = f.anfang;
    }
    std::vector<int> beobachtet = f.blinken;
    // Appended after the flashing fields, so that an index below `f.blinken.size()` means a field
    // that should flash.
    beobachtet.push_back(12);  // a field that does not flash
    BlinkBeobachter box(uhr, *t, beobachtet);
    outside::TheServices().messageBox = &box;
    variablen_.geschrieben.clear();
    t->Invoke("WerteSchreiben", {});
    // Put back before the checks, because `box` lives only for this case and the registry would
    // keep a dangling pointer.
    outside::TheServices().messageBox = &meldungen;

    EXPECT_EQ(box.texte, std::vector<std::string>{f.text});
    const outside::Colour anders = f.anfang == kGruen ? kSilber : kGruen;
    ASSERT_EQ(box.farben.size(), 5u);
    for (std::size_t schritt = 0; schritt < 5; ++schritt)
      for (std::size_t i = 0; i < beobachtet.size(); ++i) {
        const bool blinkt = i < f.blinken.size();
        // The colour changes on each tick, so it differs from the start at the odd steps, 500 and
        // 1500 ms, and is back at the even ones: silver, green, silver, green, silver, or the
        // reverse for a field that began green.
        const outside::Colour soll = blinkt && schritt % 2 == 1 ? anders : f.anfang;
        EXPECT_EQ(box.farben[schritt][i], soll)
            << "field " << beobachtet[i] << " at " << schritt * 500 << " ms";
      }
    // The flashing ends in silver and not in the colour found before: the case that starts green
    // must be silver here too.
    for (int b : f.blinken) EXPECT_EQ(E(*t, "Sollwert", b).BackColor, kSilber) << "grey after";
    EXPECT_FALSE(As<outside::Timer>(*t, "Timer", 1).IsEnabled());
    EXPECT_FALSE(As<outside::Timer>(*t, "Timer", 2).IsEnabled());
    EXPECT_EQ(vb::CInt(Zustand(*t, "BlinkFeld(1)")), f.blinken[0]);
    EXPECT_TRUE(Maske(*t).Aktiv);
    EXPECT_EQ(Maske(*t).Ziel.get(), &E(*t, "Sollwert", f.eingabe));
    EXPECT_EQ(variablen_.geschrieben.size(), 0u) << "nothing is written";
    EXPECT_EQ(berichte, std::vector<Bericht>{});
  }
}

TEST_F(OperateTest, ASlotOutsideTheScreensValuesAsTheHostMayNameIt) {
  auto t = Bereit();
  // Normal mode: the value fields are disabled and the slot noted, nothing else.
  Waehle(*t, 200);
  EXPECT_EQ(vb::CInt(Zustand(*t, "AktWert")), 200);
  for (int i = 11; i <= 25; ++i) EXPECT_FALSE(E(*t, "Sollwert", i).Enabled) << i;
  EXPECT_FALSE(Maske(*t).Aktiv);
  EXPECT_FALSE(Grenzen(*t).Aktiv);
  EXPECT_TRUE(E(*t, "Vorschau").Enabled);
  EXPECT_EQ(berichte, std::vector<Bericht>{});

  // Limit entry: the limit input opens without a new target; the slot has no limit record,
  // so its five limit fields are reported and keep what they showed. Finishing it cannot
  // store the level in slot 200 and goes on with its other steps.
  Fuss(*t, 4);
  ASSERT_TRUE(Wahr(Zustand(*t, "GrenzenModus")));
  Grenzen(*t).Passwortstufe = 2;
  Waehle(*t, 300);
  EXPECT_TRUE(Grenzen(*t).Aktiv);
  EXPECT_EQ(Grenzen(*t).Ziel, nullptr);
  // One report for each of the five limit fields: a failing read does not stop the next, and the
  // input opens in spite of them.
  EXPECT_EQ(berichte, std::vector<Bericht>(5, Bericht{vb::kSubscript, "WertGedrueckt"}));
  berichte.clear();
  Grenzen(*t).Druecke(outside::IniEingabe::Taste::OK);
  EXPECT_FALSE(Grenzen(*t).Aktiv);
  EXPECT_EQ(berichte, (std::vector<Bericht>{{vb::kSubscript, "IniEingabe_EingabeFertig"}}));
  EXPECT_TRUE(E(*t, "Sollwert", 11).Enabled) << "the values are enabled again";
}

TEST_F(OperateTest, AManometerKeyNumberBeyondSixteenBitsIsReported) {
  auto t = Bereit();
  // The slot is the key number plus 30, and 32738 + 30 = 32768 is one more than a 16-bit Integer
  // holds. The overflow is raised before the slot is noted, so AktWert stays 0.
  As<outside::VWSKey>(*t, "Mano", 1).Click(32738);
  EXPECT_EQ(berichte, (std::vector<Bericht>{{vb::kOverflow, "Mano_Click"}}));
  EXPECT_EQ(vb::CInt(Zustand(*t, "AktWert")), 0);
}

TEST_F(OperateTest, ATimerWithoutAFieldToFlashReportsEveryTick) {
  auto t = Bereit();
  As<outside::Timer>(*t, "Timer", 1).SetEnabled(true);
  uhr.Advance(1500);
  // The timer ticks every half second, so 1500 ms give three ticks. Each one reports for itself,
  // which shows that the error does not stop the timer.
  EXPECT_EQ(berichte, std::vector<Bericht>(3, Bericht{vb::kNoArrayElement, "Timer_Timer"}));
  As<outside::Timer>(*t, "Timer", 1).SetEnabled(false);
}

// The typed query a host asks at each step says of every value what the state lists for it
// (its origin), and of the pending ones only those entered.
TEST_F(OperateTest, TheQuerysValuesAreWhatTheStateListsForThem) {
  auto t = Bereit();
  Beruehre(*t, 17);
  Maske(*t).Druecke(outside::Eingabemaske::Taste::Ziffer4);
  Maske(*t).Druecke(outside::Eingabemaske::Taste::OK);
  std::map<std::string, std::string> state;
  // All members are turned into text once, so that the typed answers can be compared with the
  // state by name below.
  for (const auto& [name, value] : t->State()) state[name] = vb::CStr(value);
  const outside::PresetsQuery& query = *t;
  const std::vector<outside::ScreenValue> values = query.Values();
  EXPECT_EQ(values.size(), 96u) << "slots 11..25 and 31..111";
  for (const outside::ScreenValue& v : values) {
    SCOPED_TRACE(v.key);
    const std::string origin = v.origin == outside::ValueOrigin::Read      ? "read"
                               : v.origin == outside::ValueOrigin::Entered ? "entered"
                                                                           : "not read";
    EXPECT_EQ(state["Herkunft(" + std::to_string(v.key) + ")"], origin);
    EXPECT_EQ(state["Sperrgrund(" + std::to_string(v.key) + ")"], v.locked);
  }
  const std::vector<outside::ScreenValue> pending =
      query.Values(outside::PresetsQuery::Which::Pending);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].key, 17);
  EXPECT_EQ(pending[0].origin, outside::ValueOrigin::Entered);
  EXPECT_TRUE(query.HasPendingChanges());
}

// Every kind of value as a host asks for it: where it lives, how it is changed, its text as the
// screen shows it and where it came from; an element that shows no value gives none.
TEST_F(OperateTest, TheQueryAnswersEveryKindOfValueAsTheScreenShowsIt) {
  auto t = Bereit();
  // Comes before the three assignments below because it sets every value to 0 or False and would
  // overwrite them; `WerteLesen` must follow them all to pick them up.
  AlleWerteAnDerMaschine();
  variablen_.werte["parameter<.drehfak_2>"] = vb::Variant(vb::Integer{150});
  variablen_.werte["parameter<.mano_2_3>"] = vb::Variant(true);
  variablen_.werte["parameter<.uhrzeiteingabe>"] = vb::Variant(true);
  t->Invoke("WerteLesen", {});
  using outside::ValueEntry;
  using outside::ValueOrigin;
  struct Fall {
    const char* name;
    // The key is the slot: 17 is 15 + 2 for the speed factor of machine 2, 49 is 30 + 1 * 16 + 3
    // for manometer 3 of machine 2, and 110 is 30 + 4 * 16 + 16. The line has three machines, so
    // that last one stays unread although its variable exists, while the order of service is read
    // for machine 5 as well.
    long key;
    int group, machine, keyNumber;
    ValueEntry entry;
    const char* wert;  // name
    const char* text;
    const char* variable;
    ValueOrigin origin;
    const char* element;
  };
  const Fall faelle[] = {
      {"order of service of machine 5", 15, 0, 5, 0, ValueEntry::Keypad, "order of service", "0",
       "parameter<.auswurfma_5>", ValueOrigin::Read, "Sollwert(15)"},
      {"speed factor of machine 2", 17, 1, 2, 0, ValueEntry::Keypad, "speed factor", "150",
       "parameter<.drehfak_2>", ValueOrigin::Read, "Sollwert(17)"},
      {"second machine of machine 1", 21, 2, 1, 0, ValueEntry::Keypad, "second machine", "0",
       "parameter<.dreh2te_1>", ValueOrigin::Read, "Sollwert(21)"},
      {"manometer 3 of machine 2", 49, 3, 2, 3, ValueEntry::Toggle, "manometer 3", "vacuum",
       "parameter<.mano_2_3>", ValueOrigin::Read, "Mano(19)"},
      {"a manometer of a machine the line lacks", 110, 3, 5, 16, ValueEntry::Toggle, "manometer 16",
       "pressure", "parameter<.mano_5_16>", ValueOrigin::NotRead, "Mano(80)"},
      {"the switch", 111, 4, 0, 0, ValueEntry::Toggle, "time-changing switch", "on",
       "parameter<.uhrzeiteingabe>", ValueOrigin::Read, "Schalter"},
  };
  const outside::PresetsQuery& query = *t;
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    const std::optional<outside::ScreenValue> v = query.Value(f.key);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->group, f.group);
    EXPECT_EQ(v->machine, f.machine);
    EXPECT_EQ(v->keyNumber, f.keyNumber);
    EXPECT_EQ(v->entry, f.entry);
    EXPECT_EQ(v->name, f.wert);
    EXPECT_EQ(v->text, f.text);
    EXPECT_EQ(v->variable, f.variable);
    EXPECT_EQ(v->origin, f.origin);
    EXPECT_FALSE(v->pending);
    ASSERT_NE(v->element, nullptr);
    EXPECT_EQ(v->element->Label(), f.element);
    // Goes the other way, from the element back to the value, and must arrive at the same key.
    const std::optional<outside::ScreenValue> shown = query.ValueShownBy(*v->element);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->key, f.key);
  }
  EXPECT_FALSE(query.Value(26)) << "the gap between the rows holds no value";
  EXPECT_FALSE(query.ValueShownBy(E(*t, "Header")));
  EXPECT_FALSE(query.ValueShownBy(E(*t, "Beschriftung", 3)));
  EXPECT_FALSE(query.HasPendingChanges());
}

// A value's limits and lock as the limits give them, and the machines with their designations.
TEST_F(OperateTest, TheQueryGivesLimitsLocksAndTheMachinesOfTheLine) {
  variablen_.werte["parameter<.maschinenbez_2>"] = vb::Variant(std::string("PressB"));
  auto t = Bereit();
  const outside::PresetsQuery& query = *t;
  // A reference to the control's own record, so the changes made through `g` further down take
  // effect at the next query. The values already returned are copies, which is why `v` is fetched
  // again after the level is raised.
  INI_Datensatz& g = t->TEST_WertGrenzen(17);
  g.Min = 5;
  g.Max = 200;
  g.Pass = 3;
  std::optional<outside::ScreenValue> v = query.Value(17);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->limits.min, 5);
  EXPECT_EQ(v->limits.max, 200);
  EXPECT_EQ(v->limits.level, 3);
  EXPECT_EQ(v->locked, "") << "level 5 reaches 3";
  g.Pass = 6;
  v = query.Value(17);
  EXPECT_NE(v->locked.find("The speed factor needs password level 6"), std::string::npos)
      << v->locked;

  const std::vector<outside::ScreenMachine> m = query.Machines();
  ASSERT_EQ(m.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(m[i].number, i + 1);
    EXPECT_EQ(m[i].present, i < 3) << "the line has three machines";
  }
  EXPECT_EQ(m[1].designation, "PressB");
  EXPECT_EQ(m[3].designation, "") << "a designation the line does not give";
  ASSERT_TRUE(query.Machine(2));
  EXPECT_EQ(query.Machine(2)->designation, "PressB");
  EXPECT_FALSE(query.Machine(0));
  EXPECT_FALSE(query.Machine(6));

  EXPECT_EQ(query.FooterKeyReason(0), "");
  EXPECT_EQ(query.FooterKeyReason(12), "");
  // Back to a level that the signed-in level 5 reaches; at 6 the value would be locked and the
  // touch could not open the mask.
  g.Pass = 3;
  Beruehre(*t, 17);
  ASSERT_TRUE(Maske(*t).Aktiv);
  EXPECT_NE(query.FooterKeyReason(10).find("finish the entry first"), std::string::npos);
  EXPECT_FALSE(query.HasPendingChanges()) << "nothing entered yet";
  Maske(*t).Druecke(outside::Eingabemaske::Taste::Ziffer4);
  Maske(*t).Druecke(outside::Eingabemaske::Taste::OK);
  EXPECT_TRUE(query.HasPendingChanges());
  ASSERT_EQ(query.Values(outside::PresetsQuery::Which::Pending).size(), 1u);
  EXPECT_EQ(query.Values(outside::PresetsQuery::Which::Pending)[0].text, "4");
}

// The limit input edits a whole group; the query names its values while it is open.
TEST_F(OperateTest, TheQueryNamesTheGroupTheOpenLimitInputEdits) {
  struct Fall {
    const char* name;
    int slot;  // the value touched in the limit-entry mode
    // First and last slot of the group, both included: a row gives 20 - 16 + 1 = 5 values, the
    // manometers 80 and the switch 1.
    long erster, letzter;
  };
  const Fall faelle[] = {
      {"a speed factor: its row", 17, 16, 20},
      {"a manometer key: all of them", 35, 31, 110},
      {"the switch", 111, 111, 111},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    auto t = Bereit();
    const outside::PresetsQuery& query = *t;
    Fuss(*t, 4);
    ASSERT_TRUE(Wahr(Zustand(*t, "GrenzenModus")));
    // Switching to limit entry is not enough: the query names a group only once a touch has opened
    // the input.
    EXPECT_TRUE(query.LimitEntryValues().empty()) << "closed";
    // In this mode the switch answers `MouseDown`, and `Beruehre` has no element for slot 111.
    if (f.slot == 111)
      As<outside::Schalter>(*t, "Schalter").MouseDown();
    else
      Beruehre(*t, f.slot);
    ASSERT_TRUE(Grenzen(*t).Aktiv);
    const std::vector<outside::ScreenValue> group = query.LimitEntryValues();
    ASSERT_EQ(group.size(), static_cast<std::size_t>(f.letzter - f.erster + 1));
    EXPECT_EQ(group.front().key, f.erster);
    EXPECT_EQ(group.back().key, f.letzter);
    for (const outside::ScreenValue& v : group) EXPECT_EQ(v.group, group.front().group);
  }
}

}  // namespace
}  // namespace presets::testing
