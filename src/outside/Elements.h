#pragma once
// The element kinds of the two screens: the runtime's value field, key, language text and
// language selection; the platform's image, picture box, label, line and timer; and the
// companion controls. Each kind holds its members typed and lists them with their dispatch
// ids for late-bound access. Events are callbacks that the owning control connects; an
// element raises them only while it takes input (Element::TakesInput).

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "outside/Element.h"
#include "outside/Services.h"

namespace outside {

// ---- runtime controls --------------------------------------------------------------------

// Value field: shows and edits one 16-bit value.
class VWSVarIn : public Element {
 public:
  VWSVarIn(std::string name, int index = -1);
  vb::Integer Value = 0;       // dispid 8
  std::string UpperLimit;      // dispid 21, text
  std::string LowerLimit = "0";  // dispid 22, text
  std::string VarName;         // design-time host-variable binding ("" for none)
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

// Input mask: edits the Value of its target field.
class Eingabemaske : public Element {
 public:
  explicit Eingabemaske(std::string name = "Eingabemaske");
  bool Aktiv = false;                  // &H68030000
  std::shared_ptr<Element> Ziel;       // &H68030001, the value field being edited
  std::function<void()> Eingabefertig;
  std::function<void()> EingabeAenderung;
  const MemberTable& Members() const override;
};

// Limit input: shows a group's limits and lets the operator choose its password level.
class IniEingabe : public Element {
 public:
  explicit IniEingabe(std::string name = "IniEingabe");
  bool Merker = false;              // &H68030000
  std::string Parameter1;           // &H68030002
  std::string Parameter2;           // &H68030003
  vb::Integer Passwortstufe = 0;    // &H68030004
  vb::Double Maximum = 0;           // &H68030005
  vb::Double Minimum = 0;           // &H68030006
  vb::Double AbsMaximum = 0;        // &H68030007
  vb::Double AbsMinimum = 0;        // &H68030008
  bool Aktiv = false;               // &H68030009
  std::shared_ptr<Element> Ziel;    // &H6803000A
  bool passwort = true, grenzen = true;  // designer settings
  std::function<void()> EingabeFertig;
  std::function<void()> LostFocus;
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
  bool Eingeschaltet = false;   // &H68030000
  bool Bedienbar = true;        // &H68030001
  Colour SchalterFarbe = kSilber;  // &H68030002
  std::function<void()> SchalterGedrückt;
  std::function<void()> MouseDown;
  const MemberTable& Members() const override;
};

// Header band.
class Header : public Element {
 public:
  explicit Header(std::string name = "Header");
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
