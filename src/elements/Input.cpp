/*
 * Turns touches, key presses and typed entries on a screen into the callbacks of its elements. A
 * touch by position goes through a hit test that finds the element, then a dispatch by element
 * kind that raises its events. Typed numbers, password levels and cancelling are played as single
 * key presses on whichever keypad is open. Input is checked for hidden or disabled elements before
 * anything is raised, and the outcome carries the element concerned plus a reason, which is empty
 * unless the input was refused. Nothing is stored here between calls; all state lives in the
 * elements.
 */
#include "elements/Input.h"

#include <vector>

namespace outside {

namespace {

// Offset of `e` from the origin of `root` (one of its containers), summing the positions of
// the containers in between.
void OffsetIn(const Element& e, const Element& root, vb::Single& x, vb::Single& y) {
  // The sum includes the position of `e` itself but not that of `root`, so passing `root` as `e`
  // gives 0, 0.
  x = 0;
  y = 0;
  for (const Element* p = &e; p && p != &root; p = p->Parent()) {
    x += p->Left;
    y += p->Top;
  }
}

// Here x and y are relative to the container of `e`, as Left and Top are. The right and bottom
// edges are excluded, so a point shared by two adjoining elements belongs to one of them only.
bool Inside(const Element& e, vb::Single x, vb::Single y) {
  return x >= e.Left && y >= e.Top && x < e.Left + e.Width && y < e.Top + e.Height;
}

// Whether (x, y), relative to `root`, lies on `e` and on every container between them (a
// container clips what lies in it).
bool Under(const Element& e, const Element& root, vb::Single x, vb::Single y) {
  for (const Element* p = &e; p && p != &root; p = p->Parent()) {
    vb::Single px = 0, py = 0;
    // Shifts the point into the container of `p` before the test. With a box at Left 100 and a
    // child at Left 10 in it, x = 115 becomes 15 and is compared with the child's 10.
    if (p->Parent()) OffsetIn(*p->Parent(), root, px, py);
    if (!Inside(*p, x - px, y - py)) return false;
  }
  return true;
}

// The element and every container it lies in are visible.
bool Shown(const Element& e) {
  for (const Element* p = &e; p; p = p->Parent())
    if (!p->Visible) return false;
  return true;
}

// An element outside a control array reports index 0 to its handlers.
vb::Integer IndexArg(const Element& e) {
  return static_cast<vb::Integer>(e.InArray() ? e.Index() : 0);
}

InputOutcome Refused(Element* e, std::string why) {
  return {e, std::move(why)};
}

// Runs one event of a touch if the element still takes input (an earlier handler of the same
// touch may have disabled or hidden it).
template <class F>
void Raise(Element& e, const F& event) {
  if (e.TakesInput()) event();
}

// Plays a full press in the order MouseDown, MouseUp, Click, with button 1 and no shift. Each
// event passes through Raise on its own, so a MouseDown handler that disables the key suppresses
// the two that follow.
InputOutcome TouchKey(VWSKey& key, vb::Single x, vb::Single y) {
  Raise(key, [&] {
    if (key.MouseDown) key.MouseDown(1, 0, x, y);
  });
  Raise(key, [&] {
    if (key.MouseUp) key.MouseUp(1, 0, x, y);
  });
  Raise(key, [&] {
    if (key.Click) key.Click(IndexArg(key));
  });
  return {&key, {}};
}

InputOutcome TouchField(VWSVarIn& field, vb::Single x, vb::Single y) {
  Raise(field, [&] {
    if (field.MouseDown) field.MouseDown(IndexArg(field), 1, 0, x, y);
  });
  return {&field, {}};
}

InputOutcome TouchSwitch(Schalter& s) {
  Raise(s, [&] {
    if (s.MouseDown) s.MouseDown();
  });
  // The switch's own press only counts while it can be operated; it never toggles itself.
  Raise(s, [&] {
    if (s.Bedienbar && s.SchalterGedrückt) s.SchalterGedrückt();
  });
  return {&s, {}};
}

// A touch on the input mask or the limit input presses the key under the point; a touch
// elsewhere on them (their display) reaches them and does nothing.
InputOutcome TouchKeypad(Element& element, vb::Single x, vb::Single y) {
  if (auto* m = dynamic_cast<Eingabemaske*>(&element)) {
    // A point between the keys or on the display yields no key and falls through to the plain
    // outcome. Touch has already ruled out hidden and disabled, so a false from Druecke leaves a
    // closed keypad as the reason.
    if (auto t = m->TasteBei(x, y); t && !m->Druecke(*t))
      return Refused(m, m->Label() + " is not open");
  } else if (auto* g = dynamic_cast<IniEingabe*>(&element)) {
    if (auto t = g->TasteBei(x, y); t && !g->Druecke(*t))
      return Refused(g, g->Label() + " is not open");
  }
  return {&element, {}};
}

// Goes by Aktiv alone and returns the first open keypad in element order. A hidden one is still
// found, and is refused later in PressKey with the proper reason.
Element* OpenKeypad(const Control& control) {
  for (Element* e : control.Elements()) {
    if (auto* m = dynamic_cast<Eingabemaske*>(e); m && m->Aktiv) return m;
    if (auto* m = dynamic_cast<IniEingabe*>(e); m && m->Aktiv) return m;
  }
  return nullptr;
}

// Presses one key of an open keypad; refused when it takes no input (hidden, disabled).
template <class K, class T>
bool PressKey(K& keypad, T key, InputOutcome& outcome) {
  if (keypad.Druecke(key)) return true;
  // An empty refusal means the keypad is visible and enabled, which leaves being closed as the
  // cause. This also happens midway through a sequence when a handler closes the keypad.
  std::string why = InputRefusal(keypad);
  outcome = Refused(&keypad, why.empty() ? keypad.Label() + " is not open" : why);
  return false;
}

}  // namespace

Element* HitTest(const Control& control, vb::Single x, vb::Single y) {
  const auto& elements = control.Elements();
  // Walks the list backwards, so where elements overlap the later one wins.
  for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
    Element* e = *it;
    if (!e->TakesInput() || !Under(*e, control, x, y)) continue;
    if (auto* nested = dynamic_cast<Control*>(e)) {
      vb::Single nx = 0, ny = 0;
      OffsetIn(*nested, control, nx, ny);
      // The nested control gets the point relative to its own origin. If nothing inside it takes
      // the point, the nested control itself is the hit.
      if (Element* inner = HitTest(*nested, x - nx, y - ny)) return inner;
    }
    return e;
  }
  return nullptr;
}

// Same search as HitTest, but it asks for visibility only, so disabled elements are found too.
Element* ElementAt(const Control& control, vb::Single x, vb::Single y) {
  const auto& elements = control.Elements();
  for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
    Element* e = *it;
    if (!Shown(*e) || !Under(*e, control, x, y)) continue;
    if (auto* nested = dynamic_cast<Control*>(e)) {
      vb::Single nx = 0, ny = 0;
      OffsetIn(*nested, control, nx, ny);
      if (Element* inner = ElementAt(*nested, x - nx, y - ny)) return inner;
    }
    return e;
  }
  return nullptr;
}

// Climbs from the element outwards and names the nearest obstacle; hidden is reported ahead of
// disabled when both hold. An empty text means that nothing stands in the way.
std::string InputRefusal(const Element& element) {
  for (const Element* p = &element; p; p = p->Parent()) {
    const char* state = !p->Visible ? "hidden" : !p->Enabled ? "disabled" : nullptr;
    if (!state) continue;
    if (p == &element) return element.Label() + " is " + state;
    return element.Label() + " lies in " + p->Label() + ", which is " + state;
  }
  return {};
}

bool TakesFocus(const Element& element) {
  const bool kind =
      dynamic_cast<const VWSKey*>(&element) || dynamic_cast<const VWSVarIn*>(&element) ||
      dynamic_cast<const Schalter*>(&element) || dynamic_cast<const Fußzeile*>(&element) ||
      dynamic_cast<const Eingabemaske*>(&element) || dynamic_cast<const IniEingabe*>(&element);
  return kind && element.TakesInput();
}

InputOutcome Touch(Element& element, vb::Single x, vb::Single y) {
  if (std::string why = InputRefusal(element); !why.empty()) return Refused(&element, why);
  if (auto* key = dynamic_cast<VWSKey*>(&element)) return TouchKey(*key, x, y);
  if (auto* field = dynamic_cast<VWSVarIn*>(&element)) return TouchField(*field, x, y);
  if (auto* s = dynamic_cast<Schalter*>(&element)) return TouchSwitch(*s);
  if (auto* footer = dynamic_cast<Fußzeile*>(&element))
    return PressFooterKey(*footer, FooterKeyAt(*footer, x));
  if (dynamic_cast<Eingabemaske*>(&element) || dynamic_cast<IniEingabe*>(&element))
    return TouchKeypad(element, x, y);
  return {&element, {}};  // a kind without touch events: reached, nothing raised
}

// Touches the centre, which on a footer bar is key 6: half the width times 11 keys gives 5.5, cut
// to 5, plus 1.
InputOutcome Touch(Element& element) {
  return Touch(element, element.Width / 2, element.Height / 2);
}

InputOutcome TouchAt(const Control& control, vb::Single x, vb::Single y) {
  Element* e = HitTest(control, x, y);
  if (!e) return Refused(nullptr, "nothing that takes input lies there");
  vb::Single ex = 0, ey = 0;
  // The offset includes the element's own position, so the subtraction makes the point relative to
  // the element, as its mouse events and key rectangles expect.
  OffsetIn(*e, control, ex, ey);
  return Touch(*e, x - ex, y - ey);
}

// Raises only the MouseDown half of a touch, so that a key can be held until Release. Kinds
// without that event are accepted and nothing is raised.
InputOutcome Press(Element& element) {
  if (std::string why = InputRefusal(element); !why.empty()) return Refused(&element, why);
  vb::Single x = element.Width / 2, y = element.Height / 2;
  if (auto* key = dynamic_cast<VWSKey*>(&element)) {
    if (key->MouseDown) key->MouseDown(1, 0, x, y);
  } else if (auto* field = dynamic_cast<VWSVarIn*>(&element)) {
    if (field->MouseDown) field->MouseDown(IndexArg(*field), 1, 0, x, y);
  } else if (auto* s = dynamic_cast<Schalter*>(&element)) {
    if (s->MouseDown) s->MouseDown();
  }
  return {&element, {}};
}

InputOutcome Release(Element& element) {
  if (std::string why = InputRefusal(element); !why.empty()) return Refused(&element, why);
  auto* key = dynamic_cast<VWSKey*>(&element);
  if (!key) return Refused(&element, element.Label() + " is no key that can be held");
  if (key->MouseUp) key->MouseUp(1, 0, key->Width / 2, key->Height / 2);
  return {&element, {}};
}

int FooterKeyAt(const Fußzeile& footer, vb::Single x) {
  if (footer.Width <= 0 || x < 0 || x >= footer.Width) return 0;
  // With Width 1100 and x = 250 this gives 2.5, cut to 2, plus 1: key 3. Rounding just below the
  // right edge could give 12, hence the cap that follows. The test above keeps a zero width out of
  // the division.
  int key = static_cast<int>(x * Fußzeile::kKeys / footer.Width) + 1;
  return key > Fußzeile::kKeys ? Fußzeile::kKeys : key;
}

InputOutcome PressFooterKey(Fußzeile& footer, int key) {
  if (std::string why = InputRefusal(footer); !why.empty()) return Refused(&footer, why);
  // FooterKeyAt returns 0 for a point off the bar, which ends here. The range must be checked
  // before Taste, which raises an error outside 1..11.
  if (key < 1 || key > Fußzeile::kKeys)
    return Refused(&footer, "there is no footer key " + std::to_string(key));
  if (!footer.Taste(key).aktiv)
    return Refused(&footer, "footer key " + std::to_string(key) + " is not active");
  if (footer.TasteClick) footer.TasteClick(static_cast<vb::Integer>(key));
  return {&footer, {}};
}

InputOutcome EnterText(const Control& control, std::string_view text) {
  Element* open = OpenKeypad(control);
  auto* mask = dynamic_cast<Eingabemaske*>(open);
  if (!mask)
    return Refused(open, open ? open->Label() + " takes a password level, not a number"
                              : "no input mask is open for typed text");
  // All characters are translated before the first key is pressed, so a text with an unknown
  // character leaves the mask as it was.
  std::vector<Eingabemaske::Taste> keys;
  for (char c : text) {
    auto key = Eingabemaske::TasteFuer(std::string_view(&c, 1));
    if (!key) return Refused(mask, std::string("the input mask has no key for '") + c + "'");
    keys.push_back(*key);
  }
  // The operator clears what the mask holds, types the number and confirms it.
  InputOutcome outcome{mask, {}};
  if (!PressKey(*mask, Eingabemaske::Taste::Loeschen, outcome)) return outcome;
  for (Eingabemaske::Taste key : keys)
    if (!PressKey(*mask, key, outcome)) return outcome;
  if (!PressKey(*mask, Eingabemaske::Taste::OK, outcome)) return outcome;
  // A refused number leaves the mask open with its reason in Hinweis. Once the screen has closed
  // the mask, the entry counts as done.
  if (mask->Aktiv && !mask->Hinweis.empty())
    return Refused(mask,
                   mask->Label() + " refused \"" + std::string(text) + "\": " + mask->Hinweis);
  return outcome;
}

InputOutcome CancelEntry(const Control& control) {
  Element* open = OpenKeypad(control);
  InputOutcome outcome{open, {}};
  // The result of PressKey can be ignored because it has already written any refusal into
  // `outcome`.
  if (auto* mask = dynamic_cast<Eingabemaske*>(open))
    PressKey(*mask, Eingabemaske::Taste::ESC, outcome);
  else if (auto* limits = dynamic_cast<IniEingabe*>(open))
    PressKey(*limits, IniEingabe::Taste::ESC, outcome);
  else
    return Refused(nullptr, "no input mask or limit input is open to cancel");
  return outcome;
}

InputOutcome EnterLevel(const Control& control, vb::Integer level) {
  Element* open = OpenKeypad(control);
  auto* limits = dynamic_cast<IniEingabe*>(open);
  if (!limits)
    return Refused(open, open ? open->Label() + " takes a number, not a password level"
                              : "no limit input is open for a password level");
  auto key = IniEingabe::StufenTaste(level);
  if (!key)
    return Refused(limits, "there is no password level " + std::to_string(level) + " (0..5)");
  InputOutcome outcome{limits, {}};
  // OK is pressed only after the level key was accepted; otherwise `outcome` keeps the refusal of
  // the first key.
  if (PressKey(*limits, *key, outcome)) PressKey(*limits, IniEingabe::Taste::OK, outcome);
  return outcome;
}

}  // namespace outside
