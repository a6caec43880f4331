/*
 * Defines the member tables of the concrete element kinds, and the behaviour of the few that do
 * more than store values. Each Members() builds one static table on first use, from the shared
 * tables it wants plus its own fields, and the access functions of Element work on that table. Its
 * functions cast the element to the kind without a check, which holds because a table is reached
 * through Members() of that same kind. Where a change must have an effect, as with a picture or a
 * timer, the table entry goes through the setter instead of the data member.
 */
#include "elements/Elements.h"

namespace outside {

namespace {

// Object-valued member helpers: a picture or an element reference, Nothing allowed.
template <class T>
std::shared_ptr<T> ObjectFrom(const Variant& v) {
  // Nothing is an object value holding a null pointer and yields null; a value that is no object
  // at all falls through to the type mismatch.
  if (const auto* o = v.Get<vb::ObjectRef>()) {
    if (!*o) return nullptr;
    // The cast gives null for an object of another class, which then also ends in the type
    // mismatch.
    if (auto t = std::dynamic_pointer_cast<T>(*o)) return t;
  }
  vb::Raise(vb::kTypeMismatch);
}

// The counterpart of Field for shared pointers. An unset field reads as an object value holding
// Nothing, not as Null. On a let the conversion comes first, so a value of the wrong type raises
// and leaves the old reference in place.
template <class E, class T>
MemberDef ObjectField(std::string name, vb::Long dispid, std::shared_ptr<T> E::*field) {
  MemberDef d;
  d.name = std::move(name);
  d.dispid = dispid;
  d.get = [field](const Element& e, Args) {
    return Variant(vb::ObjectRef(static_cast<const E&>(e).*field));
  };
  d.let = [field](Element& e, Args, const Variant& v) {
    static_cast<E&>(e).*field = ObjectFrom<T>(v);
  };
  return d;
}

// Only call is set, so Let on such a member raises 438, while Get and GetId run it as a method.
MemberDef Method(std::string name, vb::Long dispid,
                 std::function<Variant(Element&, std::span<Variant>)> call) {
  MemberDef d;
  d.name = std::move(name);
  d.dispid = dispid;
  d.call = std::move(call);
  d.inDump = false;
  return d;
}

using E = Element;
// These are functions so that a shared table is built when first asked for, whatever the order in
// which static objects are initialised.
const MemberTable* kStd() {
  return &E::StandardMembers();
}
const MemberTable* kFont() {
  return &E::FontMembers();
}
const MemberTable* kColour() {
  return &E::ColourMembers();
}

}  // namespace

VWSVarIn::VWSVarIn(std::string name, int index) : Element("VWSVarIn", std::move(name), index) {}

// Members with an id other than 0 can be reached by name and by id, the others by name only:
// GetId(8) reads Value, but VarName has to be asked for by its name.
const MemberTable& VWSVarIn::Members() const {
  static const MemberTable t({kStd(), kFont(), kColour()},
                             {
                                 Field("Value", 8, &VWSVarIn::Value),
                                 Field("UpperLimit", 21, &VWSVarIn::UpperLimit),
                                 Field("LowerLimit", 22, &VWSVarIn::LowerLimit),
                                 Field("VarName", 0, &VWSVarIn::VarName),
                                 Field("NotRead", 0, &VWSVarIn::NotRead),
                             });
  return t;
}

VWSKey::VWSKey(std::string name, int index) : Element("VWSKey", std::move(name), index) {}

const MemberTable& VWSKey::Members() const {
  static const MemberTable t({kStd(), kFont(), kColour()},
                             {
                                 ObjectField("KeyPicture", 40, &VWSKey::KeyPicture),
                                 Field("Text", 0, &VWSKey::Text),
                                 Field("NotRead", 0, &VWSKey::NotRead),
                             });
  return t;
}

VWSIndex::VWSIndex(std::string name, int index) : Element("VWSIndex", std::move(name), index) {}

// The member called Text is bound to the data member TextReference, so a Let on "Text" changes
// that one.
const MemberTable& VWSIndex::Members() const {
  static const MemberTable t({kStd(), kFont(), kColour()},
                             {
                                 Field("Text", 0, &VWSIndex::TextReference),
                                 Field("FontClass", 0, &VWSIndex::FontClass),
                                 Field("Alignment", 0, &VWSIndex::Alignment),
                             });
  return t;
}

// The table may be null; LanguageText then turns to the services.
VWSLangSelect::VWSLangSelect(std::string name, LanguageTable* table)
    : Element("VWSLangSelect", std::move(name)), table_(table) {
  // Being invisible also makes TakesInput false for this element.
  Visible = false;
}

std::string VWSLangSelect::LanguageText(const std::string& key) {
  // A table given at construction wins. The services are asked at each call and not in the
  // constructor, so the element can be built before they are ready.
  return (table_ ? *table_ : TheServices().Language()).LanguageText(key);
}

const MemberTable& VWSLangSelect::Members() const {
  static const MemberTable t(
      {kStd()}, {Method("LanguageText", 34, [](Element& e, std::span<Variant> args) {
        // CheckArity covers only get and let, so a method has to count its arguments itself before
        // it touches args[0].
        if (args.size() != 1) vb::Raise(vb::kInvalidCall);
        return Variant(static_cast<VWSLangSelect&>(e).LanguageText(vb::CStr(args[0])));
      })});
  return t;
}

Image::Image(std::string name, int index) : Element("Image", std::move(name), index) {}

// A new picture sets the size of the element, overwriting a Width or Height set before. Taking the
// picture away with null keeps the last size.
void Image::SetPicture(PictureRef p) {
  picture_ = std::move(p);
  if (picture_) {
    Width = picture_->widthTwips;
    Height = picture_->heightTwips;
  }
}

const MemberTable& Image::Members() const {
  // Written by hand because ObjectField would assign the pointer alone; the let must run
  // SetPicture so that the size follows the picture.
  MemberDef pic;
  pic.name = "Picture";
  pic.get = [](const Element& e, Args) {
    return Variant(vb::ObjectRef(static_cast<const Image&>(e).GetPicture()));
  };
  pic.let = [](Element& e, Args, const Variant& v) {
    static_cast<Image&>(e).SetPicture(ObjectFrom<Picture>(v));
  };
  static const MemberTable t({kStd()}, {pic});
  return t;
}

PictureBox::PictureBox(std::string name, int index)
    : Element("PictureBox", std::move(name), index) {}

// No members of its own, but the override is needed: the one in Element offers neither font nor
// colours.
const MemberTable& PictureBox::Members() const {
  static const MemberTable t({kStd(), kFont(), kColour()}, {});
  return t;
}

Label::Label(std::string name, int index) : Element("Label", std::move(name), index) {}

const MemberTable& Label::Members() const {
  static const MemberTable t({kStd(), kFont(), kColour()},
                             {
                                 Field("Caption", 0, &Label::Caption),
                                 Field("Alignment", 0, &Label::Alignment),
                             });
  return t;
}

Line::Line(std::string name, int index) : Element("Line", std::move(name), index) {}

// With no base table, Get("Left") on a line raises 438 although the inherited data member exists.
const MemberTable& Line::Members() const {
  // A line has no rectangle: only its end points, visibility and style.
  static const MemberTable t({}, {
                                     Field("X1", 0, &Line::X1),
                                     Field("Y1", 0, &Line::Y1),
                                     Field("X2", 0, &Line::X2),
                                     Field("Y2", 0, &Line::Y2),
                                     Field("Visible", 0, &Element::Visible),
                                     Field("BorderStyle", 0, &Line::BorderStyle),
                                 });
  return t;
}

// A new timer is off; it starts ticking only once it is enabled and has an interval above 0, set
// in either order.
Timer::Timer(std::string name, int index) : Element("Timer", std::move(name), index) {
  Enabled = false;
  Visible = false;
}

Timer::~Timer() {
  // The clock's callback holds a bare this, so it must be stopped before the timer goes away.
  if (running_ && clock_) clock_->Stop(running_);
}

// Use this and SetInterval instead of writing the data members, which would leave the clock as it
// was. Setting the same value again still stops the running entry and starts a new one.
void Timer::SetEnabled(bool on) {
  Enabled = on;
  Restart();
}

void Timer::SetInterval(vb::Long ms) {
  Interval = ms;
  Restart();
}

// Brings the clock into line with Enabled and Interval. The old entry is stopped first, otherwise
// two callbacks would run side by side; running_ is then 0, meaning none, and stays so if the
// timer is off or the interval is 0 or negative.
void Timer::Restart() {
  if (running_ && clock_) clock_->Stop(running_);
  running_ = 0;
  if (!Enabled || Interval <= 0) return;
  // The clock is remembered so that a later Stop goes to the one that issued the id in running_.
  clock_ = &TheServices().TheClock();
  running_ = clock_->Start(Interval, [this] {
    // The handler is looked up at each tick, so it may be set or replaced while the timer runs. A
    // single timer (index -1) passes 0, number 3 of an array passes 3.
    if (OnTimer) OnTimer(static_cast<vb::Integer>(Index() < 0 ? 0 : Index()));
  });
}

const MemberTable& Timer::Members() const {
  // Both members are written by hand because Field would change the value without calling Restart.
  // No base table is used, so these two are all a timer offers by name.
  MemberDef enabled;
  enabled.name = "Enabled";
  enabled.get = [](const Element& e, Args) { return Variant(e.Enabled); };
  enabled.let = [](Element& e, Args, const Variant& v) {
    static_cast<Timer&>(e).SetEnabled(vb::CBool(v));
  };
  MemberDef interval;
  interval.name = "Interval";
  interval.get = [](const Element& e, Args) {
    return Variant(static_cast<const Timer&>(e).Interval);
  };
  interval.let = [](Element& e, Args, const Variant& v) {
    static_cast<Timer&>(e).SetInterval(vb::CLng(v));
  };
  static const MemberTable t({}, {enabled, interval});
  return t;
}

Eingabemaske::Eingabemaske(std::string name) : Element("Eingabemaske", std::move(name)) {}

namespace {

// A read-only member of the input mask that shows something of its target field, Null when
// there is none.
MemberDef ZielAnzeige(std::string name, std::function<Variant(const VWSVarIn&)> wert) {
  // Without a let, setting the member raises 438. The value is taken from the target field at each
  // read, so it follows later changes there and a change of target.
  MemberDef d;
  d.name = std::move(name);
  d.get = [wert = std::move(wert)](const Element& e, Args) {
    const VWSVarIn* f = static_cast<const Eingabemaske&>(e).Zielfeld();
    return f ? wert(*f) : Variant::Null();
  };
  return d;
}

// Takes the setter out of a finished definition, so that LetDef raises 438 as for an unknown name.
// Typed code can still write the data member itself.
MemberDef NurLesen(MemberDef d) {
  d.let = nullptr;
  return d;
}

}  // namespace

const MemberTable& Eingabemaske::Members() const {
  static const MemberTable t(
      {kStd()},
      {
          Field("Aktiv", 0x68030000, &Eingabemaske::Aktiv),
          ObjectField("Ziel", 0x68030001, &Eingabemaske::Ziel),
          NurLesen(Field("Eingabe", 0, &Eingabemaske::Eingabe)),
          NurLesen(Field("Hinweis", 0, &Eingabemaske::Hinweis)),
          ZielAnzeige("Istwert", [](const VWSVarIn& f) { return Variant(f.Value); }),
          ZielAnzeige("Untergrenze", [](const VWSVarIn& f) { return Variant(f.LowerLimit); }),
          ZielAnzeige("Obergrenze", [](const VWSVarIn& f) { return Variant(f.UpperLimit); }),
      });
  return t;
}

IniEingabe::IniEingabe(std::string name) : Element("IniEingabe", std::move(name)) {}

// Ids need to be unique only within one table, since FindId searches that of a single kind:
// 0x68030000 is Merker here and Aktiv in Eingabemaske, and Ziel has a different id in each.
const MemberTable& IniEingabe::Members() const {
  static const MemberTable t({kStd()},
                             {
                                 Field("Merker", 0x68030000, &IniEingabe::Merker),
                                 Field("Parameter1", 0x68030002, &IniEingabe::Parameter1),
                                 Field("Parameter2", 0x68030003, &IniEingabe::Parameter2),
                                 Field("Passwortstufe", 0x68030004, &IniEingabe::Passwortstufe),
                                 Field("Maximum", 0x68030005, &IniEingabe::Maximum),
                                 Field("Minimum", 0x68030006, &IniEingabe::Minimum),
                                 Field("AbsMaximum", 0x68030007, &IniEingabe::AbsMaximum),
                                 Field("AbsMinimum", 0x68030008, &IniEingabe::AbsMinimum),
                                 Field("Aktiv", 0x68030009, &IniEingabe::Aktiv),
                                 ObjectField("Ziel", 0x6803000A, &IniEingabe::Ziel),
                                 Field("passwort", 0, &IniEingabe::passwort),
                                 Field("grenzen", 0, &IniEingabe::grenzen),
                                 NurLesen(Field("Gewaehlt", 0, &IniEingabe::Gewaehlt)),
                             });
  return t;
}

Fußzeile::Fußzeile(std::string name) : Element("Fußzeile", std::move(name)) {}

// Keys count from 1: key 1 is keys_[0] and key kKeys the last entry. The range is tested before
// the conversion to an unsigned type, where 0 - 1 would turn into a huge index. The reference
// points into this element and must not outlive it.
Fußzeile::Key& Fußzeile::Taste(long key) {
  if (key < 1 || key > kKeys) vb::Raise(vb::kSubscript);
  return keys_[static_cast<std::size_t>(key - 1)];
}

const Fußzeile::Key& Fußzeile::Taste(long key) const {
  // Reuses the range check above; nothing is modified, and the result goes out as const again.
  return const_cast<Fußzeile*>(this)->Taste(key);
}

namespace {

// A per-key property of the footer: one index argument, the key number.
template <class T>
MemberDef KeyProperty(std::string name, vb::Long dispid, T Fußzeile::Key::*field, bool readable,
                      bool writable) {
  MemberDef d;
  d.name = std::move(name);
  d.dispid = dispid;
  // With arity 1, CheckArity refuses a call without exactly one argument, so a[0] below exists.
  d.arity = 1;
  // A direction that is not wanted keeps an empty function, and GetDef or LetDef then raises 438.
  if (readable)
    d.get = [field](const Element& e, Args a) {
      return Variant(static_cast<const Fußzeile&>(e).Taste(vb::CLng(a[0])).*field);
    };
  if (writable)
    d.let = [field](Element& e, Args a, const Variant& v) {
      // A key number out of range or a value that cannot be converted raises before anything is
      // assigned.
      static_cast<Fußzeile&>(e).Taste(vb::CLng(a[0])).*field = FromVariant<T>(v);
    };
  return d;
}

}  // namespace

// TasteFarbe and TasteFarbeAktuell show the same data member, the second read-only: a colour set
// through the first is at once seen through the second.
const MemberTable& Fußzeile::Members() const {
  static const MemberTable t(
      {kStd()}, {
                    KeyProperty("TasteAktiv", 0x68030004, &Key::aktiv, true, true),
                    KeyProperty("TasteTextNr", 0x68030005, &Key::textNr, true, true),
                    KeyProperty("TasteFarbe", 0x68030006, &Key::farbe, true, true),
                    KeyProperty("TasteBild", 0x68030007, &Key::bild, true, true),
                    KeyProperty("TasteFarbeAktuell", 0x68030008, &Key::farbe, true, false),
                    Field("mithilfe", 0, &Fußzeile::mithilfe),
                });
  return t;
}

Schalter::Schalter(std::string name) : Element("Schalter", std::move(name)) {}

// Font and colour tables are left out, so BackColor raises 438 by name here; SchalterFarbe is a
// data member apart from it.
const MemberTable& Schalter::Members() const {
  static const MemberTable t({kStd()},
                             {
                                 Field("Eingeschaltet", 0x68030000, &Schalter::Eingeschaltet),
                                 Field("Bedienbar", 0x68030001, &Schalter::Bedienbar),
                                 Field("SchalterFarbe", 0x68030002, &Schalter::SchalterFarbe),
                                 Field("NotRead", 0, &Schalter::NotRead),
                             });
  return t;
}

Header::Header(std::string name) : Element("Header", std::move(name)) {}

const MemberTable& Header::Members() const {
  static const MemberTable t(
      {kStd()}, {Field("Banner", 0, &Header::Banner), Field("Bediener", 0, &Header::Bediener)});
  return t;
}

Feld::Feld(std::string name, int index) : Element("Feld", std::move(name), index) {}

// The four values are stored apart from Left, Top, Width and Height; setting one by name changes
// none of the others.
const MemberTable& Feld::Members() const {
  static const MemberTable t({kStd()}, {
                                           Field("links", 0, &Feld::links),
                                           Field("rechts", 0, &Feld::rechts),
                                           Field("oben", 0, &Feld::oben),
                                           Field("unten", 0, &Feld::unten),
                                       });
  return t;
}

}  // namespace outside
