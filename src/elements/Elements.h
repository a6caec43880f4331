#pragma once
// The element kinds of the two screens: the runtime's value field, key, language text and
// language selection; the platform's image, picture box, label, line and timer; and the
// companion controls. Each kind holds its members typed and lists them with their dispatch
// ids for late-bound access. Events are callbacks that the owning control connects; an
// element raises them only while it takes input (Element::TakesInput).

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "elements/Element.h"
#include "interfaces/Services.h"

namespace outside {

// ---- runtime controls --------------------------------------------------------------------

// Value field: shows and edits one 16-bit value.
class VWSVarIn : public Element {
 public:
  VWSVarIn(std::string name, int index = -1);
  vb::Integer Value = 0;         // dispid 8
  std::string UpperLimit;        // dispid 21, text
  std::string LowerLimit = "0";  // dispid 22, text
  std::string VarName;           // design-time host-variable binding ("" for none)
  // Holds no value read from the machine (its read failed or its server stopped answering):
  // shown without digits, so that nobody takes `Value` for what the machine holds.
  bool NotRead = false;
  std::function<void(vb::Integer index, vb::Integer button, vb::Integer shift, vb::Single x,
                     vb::Single y)>
      MouseDown;
  const MemberTable& Members() const override;
};

// Key with a picture.
class VWSKey : public Element {
 public:
  VWSKey(std::string name, int index = -1);
  PictureRef KeyPicture;  // dispid 40
  std::string Text;       // caption, when the key shows one
  bool NotRead = false;   // holds no value read from the machine: shown as such
  std::function<void(vb::Integer index)> Click;
  std::function<void(vb::Integer button, vb::Integer shift, vb::Single x, vb::Single y)> MouseDown;
  std::function<void(vb::Integer button, vb::Integer shift, vb::Single x, vb::Single y)> MouseUp;
  const MemberTable& Members() const override;
};

// Language text: shows the text of a language-table reference ("@Tavolin.3").
class VWSIndex : public Element {
 public:
  VWSIndex(std::string name, int index = -1);
  std::string TextReference;  // "@Tavolin.3"
  std::string FontClass;      // "18LSU"
  vb::Integer Alignment = 0;  // 0..2 left, right, centre; 3..5 the same right-to-left
  const MemberTable& Members() const override;
};

// Language selection: not visible; gives the texts of the language table.
class VWSLangSelect : public Element {
 public:
  VWSLangSelect(std::string name, LanguageTable* table = nullptr);
  // dispid 34. The table used is the one given, or the process's language table.
  std::string LanguageText(const std::string& key);
  const MemberTable& Members() const override;

 private:
  LanguageTable* table_;
};

// ---- platform elements ---------------------------------------------------------------------

// Image: shows its picture at the picture's own size (no stretching).
class Image : public Element {
 public:
  Image(std::string name, int index = -1);
  PictureRef GetPicture() const { return picture_; }
  // Takes the picture and its size in twips; none keeps the size.
  void SetPicture(PictureRef p);
  const MemberTable& Members() const override;

 private:
  PictureRef picture_;
};

// Picture box: a container with a background colour.
class PictureBox : public Element {
 public:
  PictureBox(std::string name, int index = -1);
  const MemberTable& Members() const override;
};

// Text label.
class Label : public Element {
 public:
  Label(std::string name, int index = -1);
  std::string Caption;
  vb::Integer Alignment = 0;  // 0 left, 1 right, 2 centre
  const MemberTable& Members() const override;
};

// Line between two end points (twips). BorderStyle is the extra line attribute: 1 solid,
// 3 dotted, 6 inside solid (drawn heavier).
class Line : public Element {
 public:
  Line(std::string name, int index = -1);
  vb::Single X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  vb::Integer BorderStyle = 1;
  const MemberTable& Members() const override;
};

// Timer: raises Timer(index) every Interval ms while Enabled, on the process clock.
class Timer : public Element {
 public:
  Timer(std::string name, int index = -1);
  ~Timer() override;
  vb::Long Interval = 0;
  bool IsEnabled() const { return Enabled; }
  void SetEnabled(bool on);
  void SetInterval(vb::Long ms);
  std::function<void(vb::Integer index)> OnTimer;
  const MemberTable& Members() const override;

 private:
  void Restart();
  Clock::TimerId running_ = 0;
  Clock* clock_ = nullptr;
};

// ---- companion controls --------------------------------------------------------------------

// A key's rectangle relative to the element it lies on (twips).
struct KeyRect {
  vb::Single Left = 0, Top = 0, Width = 0, Height = 0;
  bool Contains(vb::Single x, vb::Single y) const {
    return x >= Left && y >= Top && x < Left + Width && y < Top + Height;
  }
};

// Input mask: edits the Value of its target field with a numeric keypad inside its rectangle
// (or the same keys typed on a keyboard). The typed number is checked on OK only: a text that
// is no whole number, or one outside the target's LowerLimit..UpperLimit or outside
// -32768..32767, keeps the mask open with the reason in `Hinweis`, changes nothing and raises
// nothing. OK with a new number sets the target's Value and raises EingabeAenderung, then
// Eingabefertig; OK with the present number (or with nothing typed) and ESC raise only
// Eingabefertig. The screen, not the mask, closes it.
class Eingabemaske : public Element {
 public:
  enum class Taste {
    Ziffer0,
    Ziffer1,
    Ziffer2,
    Ziffer3,
    Ziffer4,
    Ziffer5,
    Ziffer6,
    Ziffer7,
    Ziffer8,
    Ziffer9,
    Minus,
    Zurueck,
    Loeschen,
    OK,
    ESC
  };
  static constexpr int kTasten = 15;
  static constexpr std::size_t kLaengste = 12;  // longest text the display takes

  explicit Eingabemaske(std::string name = "Eingabemaske");
  bool Aktiv = false;             // &H68030000
  std::shared_ptr<Element> Ziel;  // &H68030001, the value field being edited
  std::function<void()> Eingabefertig;
  std::function<void()> EingabeAenderung;

  std::string Eingabe;  // the text typed since the mask opened
  std::string Hinweis;  // why the last OK was refused; "" otherwise

  // The value field being edited, or none when the target is none or no value field. The
  // mask shows its present Value and the range LowerLimit..UpperLimit it accepts (members
  // "Istwert", "Untergrenze", "Obergrenze" for hosts; Null without a value field).
  VWSVarIn* Zielfeld() const;

  // The keypad: three columns and five rows over the lower part of the mask, laid out for
  // the mask's present size. Labels are what the key shows ("7", "-", "<-", "C", "OK", "ESC").
  static Taste TasteNr(int i) { return static_cast<Taste>(i); }
  static const char* Beschriftung(Taste t);
  KeyRect TastenRechteck(Taste t) const;
  // The key under (x, y), relative to the mask; none when no key lies there.
  std::optional<Taste> TasteBei(vb::Single x, vb::Single y) const;
  // A keyboard key by name: "0".."9", "-", "Backspace", "Enter", "Escape"; none for others.
  static std::optional<Taste> TasteFuer(std::string_view taste);

  // Presses a key. Returns false, doing nothing, while the mask is closed (Aktiv False) or
  // takes no input (hidden, disabled).
  bool Druecke(Taste t);
  // A key the keypad does not have was typed (a letter): the display says which keys it has,
  // until the next key. Nothing happens while the mask takes no input.
  void KeineTaste();

  const MemberTable& Members() const override;

 private:
  void Bestaetige();
  void Fertig(bool geaendert);
  const Element* bearbeitet_ = nullptr;  // the target the typed text belongs to
};

// Limit input: shows a group's limits (read only) and lets the operator choose its password
// level 0..5 with the level keys, or the digits typed on a keyboard. OK takes the chosen
// level into Passwortstufe, ESC leaves it as it was; both raise EingabeFertig. The screen
// closes it.
class IniEingabe : public Element {
 public:
  enum class Taste { Stufe0, Stufe1, Stufe2, Stufe3, Stufe4, Stufe5, OK, ESC };
  static constexpr int kTasten = 8;
  static constexpr vb::Integer kHoechsteStufe = 5;

  explicit IniEingabe(std::string name = "IniEingabe");
  bool Merker = false;                   // &H68030000
  std::string Parameter1;                // &H68030002
  std::string Parameter2;                // &H68030003
  vb::Integer Passwortstufe = 0;         // &H68030004
  vb::Double Maximum = 0;                // &H68030005
  vb::Double Minimum = 0;                // &H68030006
  vb::Double AbsMaximum = 0;             // &H68030007
  vb::Double AbsMinimum = 0;             // &H68030008
  bool Aktiv = false;                    // &H68030009
  std::shared_ptr<Element> Ziel;         // &H6803000A
  bool passwort = true, grenzen = true;  // designer settings
  std::function<void()> EingabeFertig;
  std::function<void()> LostFocus;

  // The level chosen since the input opened and not yet confirmed, or -1 for none.
  vb::Integer Gewaehlt = -1;

  // The keys: the six level keys in a row, OK and ESC below them, over the lower half of the
  // input; the upper half shows the limits and the level.
  static Taste TasteNr(int i) { return static_cast<Taste>(i); }
  static const char* Beschriftung(Taste t);
  KeyRect TastenRechteck(Taste t) const;
  std::optional<Taste> TasteBei(vb::Single x, vb::Single y) const;
  // "0".."5", "Enter", "Escape"; none for others.
  static std::optional<Taste> TasteFuer(std::string_view taste);
  // The level key of `stufe`; none outside 0..5.
  static std::optional<Taste> StufenTaste(vb::Integer stufe);

  // Presses a key; false, doing nothing, while the input is closed or takes no input.
  bool Druecke(Taste t);

  const MemberTable& Members() const override;
};

// Footer key bar: keys 1..11.
class Fußzeile : public Element {
 public:
  static constexpr int kKeys = 11;
  explicit Fußzeile(std::string name = "Fußzeile");
  struct Key {
    bool aktiv = false;
    vb::Integer textNr = 0;
    Colour farbe = kSilber;
    std::string bild;  // relative file name of the key's picture
  };
  // Raises 9 "Subscript out of range" outside 1..11.
  Key& Taste(long key);
  const Key& Taste(long key) const;
  bool mithilfe = false;  // designer setting
  std::function<void(vb::Integer key)> TasteClick;
  const MemberTable& Members() const override;

 private:
  std::array<Key, kKeys> keys_{};
};

// Switch: on or off.
class Schalter : public Element {
 public:
  explicit Schalter(std::string name = "Schalter");
  bool Eingeschaltet = false;      // &H68030000
  bool Bedienbar = true;           // &H68030001
  Colour SchalterFarbe = kSilber;  // &H68030002
  bool NotRead = false;            // holds no value read from the machine: shown as such
  std::function<void()> SchalterGedrückt;
  std::function<void()> MouseDown;
  const MemberTable& Members() const override;
};

// Header band. `Banner` is a line-state message shown over the band ("" for none);
// `Bediener` says who works at the screen and at which level ("" for nothing to say).
class Header : public Element {
 public:
  explicit Header(std::string name = "Header");
  std::string Banner;
  std::string Bediener;
  const MemberTable& Members() const override;
};

// Framed field with a border on each side that is switched on.
class Feld : public Element {
 public:
  Feld(std::string name, int index = -1);
  bool links = true, rechts = true, oben = true, unten = true;
  const MemberTable& Members() const override;
};

}  // namespace outside
