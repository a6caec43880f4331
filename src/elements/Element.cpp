/*
 * Gives late-bound access to an element's members through tables of getters, setters and methods.
 * A call by name or dispatch id looks the member up in the table that the virtual Members()
 * returns, raises an error when there is none, and then runs the function stored there on the
 * element. Kinds build their tables from the shared ones at the end, which are created once and
 * then only read. Separately, elements are linked by parent pointers, which the input and position
 * queries follow outwards.
 */
#include "elements/Element.h"

#include "base/Text.h"

namespace outside {

// Base members are copied, so the base tables must be complete by now. Names shared by two bases
// are both kept, and Find returns the first.
MemberTable::MemberTable(std::initializer_list<const MemberTable*> bases,
                         std::vector<MemberDef> own) {
  for (const MemberTable* b : bases)
    for (const MemberDef& d : b->defs_) defs_.push_back(d);
  for (MemberDef& d : own) {
    bool replaced = false;
    for (MemberDef& existing : defs_)
      if (EqualsNoCase(existing.name, d.name)) {
        // The replacement takes the base member's place in the order. It is copied, not moved,
        // because the loop goes on and may replace a second member of the same name.
        existing = d;
        replaced = true;
      }
    if (!replaced) defs_.push_back(std::move(d));
  }
}

const MemberDef* MemberTable::Find(std::string_view name) const {
  for (const MemberDef& d : defs_)
    if (EqualsNoCase(d.name, name)) return &d;
  return nullptr;
}

const MemberDef* MemberTable::FindId(vb::Long dispid) const {
  // 0 marks a member without an id. Without this test, id 0 would find the first such member, for
  // instance Left.
  if (dispid == 0) return nullptr;
  for (const MemberDef& d : defs_)
    if (d.dispid == dispid) return &d;
  return nullptr;
}

void RaiseNoArrayElement(long index) {
  vb::Raise(vb::kNoArrayElement,
            "Control array element '" + std::to_string(index) + "' doesn't exist");
}

// The name is not used: the error carries only its number.
void RaiseNoMember(std::string_view) {
  vb::Raise(vb::kNoMember);
}

Element::Element(std::string kind, std::string name, int index)
    : kind_(std::move(kind)), name_(std::move(name)), index_(index) {}

Element::~Element() = default;

std::string Element::Label() const {
  return InArray() ? name_ + "(" + std::to_string(index_) + ")" : name_;
}

namespace {

// The dereference relies on RaiseNoMember not returning.
const MemberDef& Need(const MemberDef* d, std::string_view name) {
  if (!d) RaiseNoMember(name);
  return *d;
}

// Only getters and setters are checked this way; a method's `call` gets its arguments uncounted
// and must check them itself.
void CheckArity(const MemberDef& d, std::size_t given) {
  if (static_cast<std::size_t>(d.arity) != given) vb::Raise(vb::kInvalidCall);
}

Variant GetDef(const Element& e, const MemberDef& d, Args args) {
  // Tested before the argument count, so a member that cannot be read raises 438 whatever
  // arguments came with it.
  if (!d.get) vb::Raise(vb::kNoMember);  // write-only or a method
  CheckArity(d, args.size());
  return d.get(e, args);
}

void LetDef(Element& e, const MemberDef& d, const Variant& value, Args args) {
  if (!d.let) vb::Raise(vb::kNoMember);
  CheckArity(d, args.size());
  d.let(e, args, value);
}

}  // namespace

Variant Element::Get(std::string_view member, Args args) const {
  const MemberDef& d = Need(Members().Find(member), member);
  // A method may be read like a property, but a getter wins when the member has both; Call prefers
  // the method.
  if (d.call && !d.get) {
    // `call` takes its arguments by reference and may write to them, while `args` is read-only. It
    // works on a copy, so what it writes there does not reach the caller.
    std::vector<Variant> copy(args.begin(), args.end());
    return d.call(const_cast<Element&>(*this), copy);
  }
  return GetDef(*this, d, args);
}

void Element::Let(std::string_view member, const Variant& value, Args args) {
  LetDef(*this, Need(Members().Find(member), member), value, args);
}

Variant Element::Call(std::string_view member, std::span<Variant> args) {
  const MemberDef& d = Need(Members().Find(member), member);
  // The method gets the caller's own arguments, so its changes to them are seen by the caller. A
  // member without `call` is read as a property instead.
  if (d.call) return d.call(*this, args);
  return GetDef(*this, d, args);
}

Variant Element::GetId(vb::Long dispid, Args args) const {
  // Members with id 0, such as Left or Visible in the standard table, raise 438 here and can be
  // reached only by name.
  const MemberDef& d = Need(Members().FindId(dispid), std::to_string(dispid));
  if (d.call && !d.get) {  // a method with a result, as by name (LanguageText, id 34)
    std::vector<Variant> copy(args.begin(), args.end());
    return d.call(const_cast<Element&>(*this), copy);
  }
  return GetDef(*this, d, args);
}

void Element::LetId(vb::Long dispid, const Variant& value, Args args) {
  LetDef(*this, Need(Members().FindId(dispid), std::to_string(dispid)), value, args);
}

// A kind with more members overrides this; otherwise only the six standard ones can be found by
// name.
const MemberTable& Element::Members() const {
  return StandardMembers();
}

bool Element::TakesInput() const {
  // The walk starts at the element itself, so an enabled element in a hidden container gives
  // false. It ends at a null parent, so parents must never form a ring.
  for (const Element* e = this; e; e = e->parent_)
    if (!e->Visible || !e->Enabled) return false;
  return true;
}

vb::Single Element::AbsoluteLeft() const {
  vb::Single x = 0;
  // The outermost element is left out because positions are relative to it. With Left 500 for the
  // outermost, 100 for a box in it and 40 for a label in the box, the label gives 140.
  for (const Element* e = this; e && e->parent_; e = e->parent_) x += e->Left;
  return x;
}

vb::Single Element::AbsoluteTop() const {
  vb::Single y = 0;
  for (const Element* e = this; e && e->parent_; e = e->parent_) y += e->Top;
  return y;
}

const MemberTable& Element::StandardMembers() {
  // Built on the first call, so a table elsewhere can use it as a base whatever the order of
  // static initialization.
  static const MemberTable table({}, {
                                         Field("Left", 0, &Element::Left),
                                         Field("Top", 0, &Element::Top),
                                         Field("Width", 0, &Element::Width),
                                         Field("Height", 0, &Element::Height),
                                         Field("Visible", 0, &Element::Visible),
                                         Field("Enabled", 0, &Element::Enabled),
                                     });
  return table;
}

const MemberTable& Element::FontMembers() {
  // Field binds only direct data members of an element; these values lie one level deeper, inside
  // `font`, and so need their own accessors. Id and arity stay 0, so index arguments are refused.
  auto fontField = [](std::string name, auto get, auto let) {
    MemberDef d;
    d.name = std::move(name);
    d.get = [get](const Element& e, Args) { return get(e.font); };
    d.let = [let](Element& e, Args, const Variant& v) { let(e.font, v); };
    return d;
  };
  static const MemberTable table({},
                                 {
                                     fontField(
                                         "FontName", [](const Font& f) { return Variant(f.Name); },
                                         [](Font& f, const Variant& v) { f.Name = vb::CStr(v); }),
                                     fontField(
                                         "FontSize", [](const Font& f) { return Variant(f.Size); },
                                         [](Font& f, const Variant& v) { f.Size = vb::CSng(v); }),
                                     fontField(
                                         "FontBold", [](const Font& f) { return Variant(f.Bold); },
                                         [](Font& f, const Variant& v) { f.Bold = vb::CBool(v); }),
                                 });
  return table;
}

// Each element has these two fields, but they can be reached by name only if its kind's table
// includes this one or defines them itself.
const MemberTable& Element::ColourMembers() {
  static const MemberTable table({}, {
                                         Field("BackColor", 0, &Element::BackColor),
                                         Field("ForeColor", 0, &Element::ForeColor),
                                     });
  return table;
}

}  // namespace outside
