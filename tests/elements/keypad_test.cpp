// The keypads of the input mask and the limit input as an operator uses them: keys touched in
// the mask's rectangle or typed on a keyboard, the check on OK, and the events raised.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "elements/Elements.h"

namespace outside {
namespace {

using Taste = Eingabemaske::Taste;

// A mask opened on a value field, as the presets screen opens it, recording its events.
struct OffeneMaske : ::testing::Test {
  std::shared_ptr<VWSVarIn> feld = std::make_shared<VWSVarIn>("Sollwert", 17);
  Eingabemaske maske;
  std::vector<std::string> ereignisse;

  // One test calls this again in the middle of its run. It reopens the mask and restores the value
  // and limits, but leaves Visible, Enabled and the recorded events as they are.
  void SetUp() override {
    maske.Width = 4125;
    maske.Height = 9975;
    feld->Value = 3;
    // The limits are texts with a leading space. The mask's messages show them without it, as in
    // "Outside 1..7".
    feld->LowerLimit = " 1";
    feld->UpperLimit = " 7";
    maske.Ziel = feld;
    maske.Aktiv = true;
    maske.EingabeAenderung = [this] {
      // The value is read when the event is raised, so an entry "EingabeAenderung 5" also proves
      // that the field was set before the event. It reads `feld`, whatever target the mask has at
      // that time.
      ereignisse.push_back("EingabeAenderung " + std::to_string(feld->Value));
    };
    maske.Eingabefertig = [this] { ereignisse.push_back("Eingabefertig"); };
  }

  // Types a text key by key on the keyboard ("\b" for Backspace), then Enter.
  void Tippe(const std::string& text, const char* schluss = "Enter") {
    for (char c : text) {
      auto t = Eingabemaske::TasteFuer(c == '\b' ? "Backspace" : std::string(1, c));
      // A failed ASSERT leaves only this helper; the calling test goes on.
      ASSERT_TRUE(t) << "no key for '" << c << "'";
      EXPECT_TRUE(maske.Druecke(*t));
    }
    // A null `schluss` leaves the text typed but unconfirmed, so that a test can look at it before
    // OK.
    if (schluss) {
      // True means that the key was taken, not that the number was accepted: OK on a refused
      // number returns true as well.
      EXPECT_TRUE(maske.Druecke(*Eingabemaske::TasteFuer(schluss)));
    }
  }

  // Touches the key that shows `beschriftung` at the centre of its rectangle.
  void Beruehre(const std::string& beschriftung) {
    for (int i = 0; i < Eingabemaske::kTasten; ++i) {
      const Taste t = Eingabemaske::TasteNr(i);
      if (beschriftung != Eingabemaske::Beschriftung(t)) continue;
      const KeyRect r = maske.TastenRechteck(t);
      // Going from key to rectangle and back through a point tests the hit test too, not just the
      // key's action.
      auto getroffen = maske.TasteBei(r.Left + r.Width / 2, r.Top + r.Height / 2);
      ASSERT_TRUE(getroffen);
      EXPECT_TRUE(maske.Druecke(*getroffen));
      return;
    }
    FAIL() << "no key " << beschriftung;
  }
};

TEST_F(OffeneMaske, ANewNumberInRangeSetsTheValueAndRaisesChangeThenDone) {
  Beruehre("5");
  EXPECT_EQ(maske.Eingabe, "5");
  EXPECT_TRUE(ereignisse.empty()) << "nothing is raised before OK";
  Beruehre("OK");
  EXPECT_EQ(feld->Value, 5);
  EXPECT_EQ(ereignisse, (std::vector<std::string>{"EingabeAenderung 5", "Eingabefertig"}));
  EXPECT_EQ(maske.Eingabe, "");
}

// The keypad accepts a minus at any place and any size of number while typing; only OK judges the
// text. Text that is no whole number gets one message, a number out of range the other.
TEST_F(OffeneMaske, RefusedNumbersKeepTheMaskOpenAndSayWhy) {
  struct Fall {
    const char* name;
    const char* text;
    const char* hinweis;
  };
  const Fall faelle[] = {
      {"above the field's range", "8", "Outside 1..7"},
      {"below the field's range", "0", "Outside 1..7"},
      {"negative", "-2", "Outside 1..7"},
      {"minus inside the number", "5-", "Not a whole number"},
      {"minus alone", "-", "Not a whole number"},
      {"beyond 16 bits: the keypad's range", "32768", "Outside 1..7"},
      {"far beyond 16 bits: the keypad's range", "99999999999", "Outside 1..7"},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    // A refused text stays in the display, so without this the next row would be appended to it.
    maske.Druecke(Taste::Loeschen);
    Tippe(f.text);
    EXPECT_EQ(maske.Hinweis, f.hinweis);
    EXPECT_EQ(feld->Value, 3) << "the value stays";
    EXPECT_TRUE(ereignisse.empty()) << "no event";
    EXPECT_EQ(maske.Eingabe, f.text) << "the text stays for correcting";
  }
  // Correcting the text clears the reason; a good number then goes through.
  Tippe("\b\b\b\b\b\b\b\b\b\b\b4", nullptr);
  // The eleven backspaces removed the eleven nines of the last row, so only the 4 is left.
  EXPECT_EQ(maske.Hinweis, "");
  EXPECT_EQ(maske.Eingabe, "4");
  maske.Druecke(Taste::OK);
  EXPECT_EQ(feld->Value, 4);
  EXPECT_EQ(ereignisse, (std::vector<std::string>{"EingabeAenderung 4", "Eingabefertig"}));
}

// OK raises the change event only if the number differs from the field's value. The comparison is
// by number, so "03" equals 3. ESC drops the text without checking it.
TEST_F(OffeneMaske, TheSameNumberNothingTypedAndEscOnlyFinish) {
  struct Fall {
    const char* name;
    std::string text;
    const char* schluss;
    bool erstAbgelehnt;  // OK refused the text before the closing key
  };
  const Fall faelle[] = {
      {"the same number", "3", "Enter", false},
      {"the same number with a leading zero", "03", "Enter", false},
      {"nothing typed", "", "Enter", false},
      {"ESC after a new number", "6", "Escape", false},
      {"ESC after a refused number", "9", "Escape", true},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    // Each row ends with one Eingabefertig, which would otherwise still be in the list for the
    // next row. The mask itself stays active after finishing, so the next row can type at once.
    ereignisse.clear();
    if (f.erstAbgelehnt) {
      // Enter refuses the 9 because it is above 7. The text is then deleted and typed again below,
      // this time closed with Escape.
      Tippe(f.text);
      ASSERT_FALSE(maske.Hinweis.empty());
      maske.Druecke(Taste::Loeschen);
    }
    Tippe(f.text, f.schluss);
    EXPECT_EQ(feld->Value, 3);
    EXPECT_EQ(ereignisse, (std::vector<std::string>{"Eingabefertig"}));
    EXPECT_EQ(maske.Eingabe, "");
    EXPECT_EQ(maske.Hinweis, "");
  }
}

TEST_F(OffeneMaske, EditingKeysAndTheWidestNumbers) {
  feld->LowerLimit = "";  // no bound of the field: only the 16-bit range applies
  feld->UpperLimit = "";
  Tippe("12\b", nullptr);
  EXPECT_EQ(maske.Eingabe, "1");
  // Loeschen empties the whole text, while Zurueck takes off one character.
  maske.Druecke(Taste::Loeschen);
  EXPECT_EQ(maske.Eingabe, "");
  maske.Druecke(Taste::Zurueck);  // on an empty text: nothing
  EXPECT_EQ(maske.Eingabe, "");
  Tippe("-32768");
  EXPECT_EQ(feld->Value, -32768);
  Tippe("32767");
  EXPECT_EQ(feld->Value, 32767);
  Tippe("99999");
  EXPECT_EQ(maske.Hinweis, "Outside -32768..32767") << "no bound of the field: the 16-bit range";
  // The refused 99999 is still in the display and has to go before the next number.
  maske.Druecke(Taste::Loeschen);
  feld->UpperLimit = " 100000";  // wider than a value can hold: the value's own bound shows
  // 40000 lies below the field's limit of 100000 but above 32767, so only the 16-bit bound can
  // refuse it.
  Tippe("40000");
  EXPECT_EQ(maske.Hinweis, "Outside -32768..32767");
  maske.Druecke(Taste::Loeschen);
  // Tippe expects true for each of the 20 digits, so a digit that no longer fits still counts as
  // taken; it is just not added.
  Tippe(std::string(20, '1'), nullptr);
  EXPECT_EQ(maske.Eingabe.size(), Eingabemaske::kLaengste) << "the display takes no more";
}

TEST_F(OffeneMaske, AKeyTheKeypadLacksSaysWhichKeysItHasUntilTheNextKey) {
  Tippe("5", nullptr);
  maske.KeineTaste();
  // Only the part "0-9" is checked, which leaves the rest of the wording free.
  EXPECT_NE(maske.Hinweis.find("0-9"), std::string::npos) << maske.Hinweis;
  EXPECT_EQ(maske.Eingabe, "5") << "the text stays";
  // With an empty text the closing key is the only one pressed: Backspace removes the 5 and clears
  // the message.
  Tippe("", "Backspace");
  EXPECT_EQ(maske.Hinweis, "");
  maske.Aktiv = false;
  maske.KeineTaste();
  EXPECT_EQ(maske.Hinweis, "") << "a closed mask shows nothing";
}

// The limits are compared as fractions, not rounded first: between 0.5 and 2.5 the 0 is refused
// and the 2 accepted. The message shows them unrounded too.
TEST_F(OffeneMaske, AFractionalLimitBoundsTheWholeNumbers) {
  feld->LowerLimit = " 0.5";
  feld->UpperLimit = " 2.5";
  Tippe("0");
  EXPECT_EQ(maske.Hinweis, "Outside 0.5..2.5");
  // The backspace removes the refused 0, so the text is "2" and not "02".
  Tippe("\b2");
  EXPECT_EQ(feld->Value, 2);
}

TEST_F(OffeneMaske, AClosedHiddenOrDisabledMaskTakesNoKey) {
  struct Fall {
    const char* name;
    std::function<void(Eingabemaske&)> zustand;
  };
  const Fall faelle[] = {
      {"closed", [](Eingabemaske& m) { m.Aktiv = false; }},
      {"hidden", [](Eingabemaske& m) { m.Visible = false; }},
      {"disabled", [](Eingabemaske& m) { m.Enabled = false; }},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    SetUp();
    // SetUp sets only Aktiv, so the state left by the row before must be undone here. Otherwise
    // the "disabled" row would run on a mask that is still hidden.
    maske.Visible = maske.Enabled = true;
    f.zustand(maske);
    EXPECT_FALSE(maske.Druecke(Taste::Ziffer5));
    EXPECT_FALSE(maske.Druecke(Taste::OK));
    EXPECT_EQ(maske.Eingabe, "");
    EXPECT_EQ(feld->Value, 3);
    EXPECT_TRUE(ereignisse.empty());
  }
}

TEST_F(OffeneMaske, ANewTargetStartsANewEntry) {
  Tippe("6", nullptr);
  auto anderes = std::make_shared<VWSVarIn>("Sollwert", 18);
  anderes->Value = 1;
  // Changing the target drops the unfinished "6". If it were kept, the 2 would make 62 and go to
  // the wrong field.
  maske.Ziel = anderes;
  Tippe("2");
  EXPECT_EQ(anderes->Value, 2) << "not 62";
  EXPECT_EQ(feld->Value, 3);
}

TEST_F(OffeneMaske, TheMaskShowsTheTargetsValueAndRangeByName) {
  EXPECT_EQ(vb::CInt(maske.Get("Istwert")), 3);
  // The limits come through as the field's own text, with the leading space.
  EXPECT_EQ(vb::CStr(maske.Get("Untergrenze")), " 1");
  EXPECT_EQ(vb::CStr(maske.Get("Obergrenze")), " 7");
  maske.Ziel = nullptr;
  // Reading through a missing target gives Null instead of raising an error.
  EXPECT_TRUE(maske.Get("Istwert").IsNull());
  // Without a target OK only finishes.
  Tippe("5");
  EXPECT_EQ(ereignisse, (std::vector<std::string>{"Eingabefertig"}));
}

TEST(Tastenfeld, EveryKeyLiesInsideTheMaskBelowItsDisplayAtEverySize) {
  for (auto [w, h] : {std::pair{4125.0f, 9975.0f}, {2580.0f, 5850.0f}}) {
    Eingabemaske m;
    m.Width = w;
    m.Height = h;
    for (int i = 0; i < Eingabemaske::kTasten; ++i) {
      const KeyRect r = m.TastenRechteck(Eingabemaske::TasteNr(i));
      EXPECT_GT(r.Width, 0);
      EXPECT_GE(r.Left, 0);
      EXPECT_LE(r.Left + r.Width, w);
      EXPECT_GE(r.Top, h * 0.4f) << "keys lie below the display";
      EXPECT_LE(r.Top + r.Height, h);
      // A point just inside the top left corner must lead back to the same key, which fails if an
      // earlier key in the hit test covers that corner.
      EXPECT_EQ(m.TasteBei(r.Left + 1, r.Top + 1), Eingabemaske::TasteNr(i));
    }
    EXPECT_FALSE(m.TasteBei(w / 2, h / 10)) << "the display is no key";
  }
}

// ---- limit input ------------------------------------------------------------------------------

struct OffeneGrenzeingabe : ::testing::Test {
  IniEingabe eingabe;
  // A counter is enough here, since this input has a single event and OK and ESC both raise it.
  int fertig = 0;
  void SetUp() override {
    eingabe.Width = 7530;
    eingabe.Height = 4920;
    eingabe.Passwortstufe = 2;
    eingabe.Aktiv = true;
    eingabe.EingabeFertig = [this] { ++fertig; };
  }
  void Beruehre(IniEingabe::Taste t) {
    const KeyRect r = eingabe.TastenRechteck(t);
    auto getroffen = eingabe.TasteBei(r.Left + r.Width / 2, r.Top + r.Height / 2);
    // Comparing the optional with the key also fails when the point hits no key.
    ASSERT_EQ(getroffen, t);
    EXPECT_TRUE(eingabe.Druecke(*getroffen));
  }
};

// A touched level is only remembered; Passwortstufe changes on OK.
TEST_F(OffeneGrenzeingabe, OkTakesTheChosenLevelEscKeepsTheOldOne) {
  Beruehre(IniEingabe::Taste::Stufe4);
  EXPECT_EQ(eingabe.Passwortstufe, 2) << "chosen, not yet confirmed";
  EXPECT_EQ(fertig, 0);
  Beruehre(IniEingabe::Taste::OK);
  EXPECT_EQ(eingabe.Passwortstufe, 4);
  EXPECT_EQ(fertig, 1);

  Beruehre(IniEingabe::Taste::Stufe0);
  Beruehre(IniEingabe::Taste::ESC);
  EXPECT_EQ(eingabe.Passwortstufe, 4);
  EXPECT_EQ(fertig, 2);

  // This also shows that ESC dropped the chosen 0: had it been kept, OK would now set the level to
  // 0.
  Beruehre(IniEingabe::Taste::OK);  // nothing chosen: the level stays
  EXPECT_EQ(eingabe.Passwortstufe, 4);
  EXPECT_EQ(fertig, 3);
}

TEST_F(OffeneGrenzeingabe, TypedLevelsAndTheirLimits) {
  EXPECT_EQ(IniEingabe::TasteFuer("5"), IniEingabe::Taste::Stufe5);
  // Levels run from 0 to 5, for typed keys as well as for StufenTaste; anything outside gives an
  // empty result.
  EXPECT_FALSE(IniEingabe::TasteFuer("6"));
  EXPECT_FALSE(IniEingabe::StufenTaste(6));
  EXPECT_FALSE(IniEingabe::StufenTaste(-1));
  EXPECT_TRUE(eingabe.Druecke(*IniEingabe::TasteFuer("0")));
  EXPECT_TRUE(eingabe.Druecke(*IniEingabe::TasteFuer("Enter")));
  EXPECT_EQ(eingabe.Passwortstufe, 0);
  eingabe.Aktiv = false;
  EXPECT_FALSE(eingabe.Druecke(IniEingabe::Taste::OK));
  // Only the Enter above counted; OK on the closed input raised nothing.
  EXPECT_EQ(fertig, 1);
}

}  // namespace
}  // namespace outside
