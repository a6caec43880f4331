#pragma once
// The element model: every screen element has a name, an element number (element arrays), a
// type name, the standard properties and its kind's own members. Members are reachable typed
// (for our code) and by name or dispatch id (for hosts, scripts and PosObjekt). A missing
// member raises 438, a missing array element 340.

#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vb/Variant.h"

namespace outside {

using vb::Variant;
using Colour = vb::Long;  // &HBBGGRR

inline constexpr Colour kSilber = 0xC0C0C0;
inline constexpr Colour kGruen = 0x00FF00;
inline constexpr Colour kDunkelgruen = 0x008000;
inline constexpr Colour kGrau = 0x808080;
inline constexpr Colour kWeiss = 0xFFFFFF;
inline constexpr Colour kSchwarz = 0x000000;

struct Font {
  std::string Name = "MS Sans Serif";
  vb::Single Size = 8.25f;
  bool Bold = false;
};

class Element;
using Args = std::span<const Variant>;

// One member reachable by name: a property (get and/or let, with `arity` index arguments)
// or a method (call, arguments by reference).
struct MemberDef {
  std::string name;
  vb::Long dispid = 0;  // 0: a standard member without an id of its own
  int arity = 0;
  std::function<Variant(const Element&, Args)> get;
  std::function<void(Element&, Args, const Variant&)> let;
  std::function<Variant(Element&, std::span<Variant>)> call;
  bool inDump = true;  // listed by dump
};

class MemberTable {
 public:
  MemberTable() = default;
  // The members of `bases` in order, then `own`; an own member replaces a base one of its name.
  MemberTable(std::initializer_list<const MemberTable*> bases, std::vector<MemberDef> own);
  // Case-insensitive name lookup; nullptr when missing.
  const MemberDef* Find(std::string_view name) const;
  const MemberDef* FindId(vb::Long dispid) const;
  const std::vector<MemberDef>& All() const { return defs_; }

 private:
  std::vector<MemberDef> defs_;
};

class Element : public vb::Object {
 public:
  // `index` is the element number inside its array, or -1 for a single element.
  Element(std::string kind, std::string name, int index = -1);
  ~Element() override;

  std::string TypeName() const override { return kind_; }
  const std::string& Name() const { return name_; }
  int Index() const { return index_; }
  bool InArray() const { return index_ >= 0; }
  // "Sollwert(17)" or "Header".
  std::string Label() const;

  // The element name under which a container places a control it created by program id.
  void SetName(std::string name) { name_ = std::move(name); }

  // The container this element lies in (a picture box, a nested control), or none.
  Element* Parent() const { return parent_; }
  void SetParent(Element* p) { parent_ = p; }

  // Standard properties (twips; colours &HBBGGRR).
  vb::Single Left = 0, Top = 0, Width = 0, Height = 0;
  bool Visible = true;
  bool Enabled = true;
  Font font;
  Colour BackColor = kSilber;
  Colour ForeColor = kSchwarz;

  // Late-bound access by name; raises 438 when the kind has no such member.
  Variant Get(std::string_view member, Args args = {}) const;
  void Let(std::string_view member, const Variant& value, Args args = {});
  Variant Call(std::string_view member, std::span<Variant> args = {});
  // The same by dispatch id.
  Variant GetId(vb::Long dispid, Args args = {}) const;
  void LetId(vb::Long dispid, const Variant& value, Args args = {});
  bool Has(std::string_view member) const { return Members().Find(member) != nullptr; }

  // Every member of the kind, the standard ones first.
  virtual const MemberTable& Members() const;

  // Whether this element and every container it lies in are visible and enabled: only
  // such an element takes input and raises events.
  bool TakesInput() const;
  // Left/Top relative to the outermost control.
  vb::Single AbsoluteLeft() const;
  vb::Single AbsoluteTop() const;

  // Tables of standard members for kinds to combine: geometry with Visible and Enabled;
  // the font (Font, FontName, FontSize, FontBold); the colours (BackColor, ForeColor).
  static const MemberTable& StandardMembers();
  static const MemberTable& FontMembers();
  static const MemberTable& ColourMembers();

 private:
  std::string kind_, name_;
  int index_;
  Element* parent_ = nullptr;
};

using ElementRef = std::shared_ptr<Element>;

// An element array: elements of one kind addressed by element number, with gaps.
template <class E>
class ElementArray {
 public:
  explicit ElementArray(std::string name) : name_(std::move(name)) {}
  E& Add(int index, std::shared_ptr<E> e) {
    items_.push_back({index, std::move(e)});
    return *items_.back().second;
  }
  // Raises 340 "Control array element 'N' doesn't exist" for a missing number.
  E& operator()(long index) const;
  std::shared_ptr<E> Ref(long index) const;
  bool Contains(long index) const { return Find(index) != nullptr; }
  const std::string& Name() const { return name_; }
  template <class F>
  void ForEach(F&& f) const {
    for (const auto& [i, e] : items_) f(*e);
  }

 private:
  const std::shared_ptr<E>* Find(long index) const {
    for (const auto& it : items_)
      if (it.first == index) return &it.second;
    return nullptr;
  }
  std::string name_;
  std::vector<std::pair<int, std::shared_ptr<E>>> items_;
};

[[noreturn]] void RaiseNoArrayElement(long index);
[[noreturn]] void RaiseNoMember(std::string_view member);

template <class E>
E& ElementArray<E>::operator()(long index) const {
  if (auto* p = Find(index)) return **p;
  RaiseNoArrayElement(index);
}

template <class E>
std::shared_ptr<E> ElementArray<E>::Ref(long index) const {
  if (auto* p = Find(index)) return *p;
  RaiseNoArrayElement(index);
}

// Typed converters used by member tables.
template <class T>
T FromVariant(const Variant& v);
template <>
inline vb::Integer FromVariant<vb::Integer>(const Variant& v) {
  return vb::CInt(v);
}
template <>
inline vb::Long FromVariant<vb::Long>(const Variant& v) {
  return vb::CLng(v);
}
template <>
inline vb::Single FromVariant<vb::Single>(const Variant& v) {
  return vb::CSng(v);
}
template <>
inline vb::Double FromVariant<vb::Double>(const Variant& v) {
  return vb::CDbl(v);
}
template <>
inline bool FromVariant<bool>(const Variant& v) {
  return vb::CBool(v);
}
template <>
inline std::string FromVariant<std::string>(const Variant& v) {
  return vb::CStr(v);
}
template <>
inline vb::Byte FromVariant<vb::Byte>(const Variant& v) {
  return vb::CByte(v);
}

// A property bound to a data member of kind E.
template <class E, class T>
MemberDef Field(std::string name, vb::Long dispid, T E::*field) {
  MemberDef d;
  d.name = std::move(name);
  d.dispid = dispid;
  d.get = [field](const Element& e, Args) { return Variant(static_cast<const E&>(e).*field); };
  d.let = [field](Element& e, Args, const Variant& v) {
    static_cast<E&>(e).*field = FromVariant<T>(v);
  };
  return d;
}

}  // namespace outside
