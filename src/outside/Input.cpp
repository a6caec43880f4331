/*
 * Turns operator input into calls of the elements' event callbacks. TouchAt finds the element
 * under a point with HitTest, converts the point to that element's own coordinates and hands it to
 * Touch, which chooses the events by the element's dynamic type. Press and Release raise the two
 * halves of a touch separately, so that a key can be held. An element that is hidden or disabled,
 * itself or through a container, is refused before a callback runs. The outcome holds the element
 * concerned and a reason, which is empty when the input was accepted.
 */
#include "outside/Input.h"

namespace outside {

namespace {

// Offset of `e` from the origin of `root` (one of its containers), summing the positions of
// the containers in between.
void OffsetIn(const Element& e, const Element& root, vb::Single& x, vb::Single& y) {
  x = 0;
  y = 0;
  // The position of `e` itself counts, that of `root` does not. A key at Left 100 in a box at Left
  // 300 directly on `root` gives x = 400; `e` equal to `root` gives 0.
  for (const Element* p = &e; p && p != &root; p = p->Parent()) {
    x += p->Left;
    y += p->Top;
  }
}

// The point is relative to the container of `e`. Left and top edges belong to the element, right
// and bottom edges don't, so neighbours never both claim their common edge: Left 100 with Width 50
// covers 100 up to, but not including, 150.
bool Inside(const Element& e, vb::Single x, vb::Single y) {
  return x >= e.Left && y >= e.Top && x < e.Left + e.Width && y < e.Top + e.Height;
}

// Whether (x, y), relative to `root`, lies on `e` and on every container between them (a
// container clips what lies in it).
bool Under(const Element& e, const Element& root, vb::Single x, vb::Single y) {
  for (const Element* p = &e; p && p != &root; p = p->Parent()) {
    vb::Single px = 0, py = 0;
    // Left and Top of `p` count from its container, so the point is moved into that container's
    // coordinates first. Directly on `root` the offset is 0.
    if (p->Parent()) OffsetIn(*p->Parent(), root, px, py);
    if (!Inside(*p, x - px, y - py)) return false;
  }
  return true;
}

// An element outside a control array reports index 0.
vb::Integer IndexArg(const Element& e) {
  return static_cast<vb::Integer>(e.InArray() ? e.Index() : 0);
}

InputOutcome Refused(Element* e, std::string why) { return {e, std::move(why)}; }

// Runs one event of a touch if the element still takes input (an earlier handler of the same
// touch may have disabled or hidden it).
template <class F>
void Raise(Element& e, const F& event) {
  if (e.TakesInput()) event();
}

// One touch is the whole sequence down, up, click with button 1 and no shift. Each step checks
// anew, so a MouseDown handler that hides the key suppresses MouseUp and Click; the touch still
// counts as accepted. The inner tests are needed because calling an unconnected std::function
// throws.
InputOutcome TouchKey(VWSKey& key, vb::Single x, vb::Single y) {
  Raise(key, [&] { if (key.MouseDown) key.MouseDown(1, 0, x, y); });
  Raise(key, [&] { if (key.MouseUp) key.MouseUp(1, 0, x, y); });
  Raise(key, [&] { if (key.Click) key.Click(IndexArg(key)); });
  return {&key, {}};
}

InputOutcome TouchField(VWSVarIn& field, vb::Single x, vb::Single y) {
  Raise(field, [&] { if (field.MouseDown) field.MouseDown(IndexArg(field), 1, 0, x, y); });
  return {&field, {}};
}

InputOutcome TouchSwitch(Schalter& s) {
  // Raised even when the switch is not Bedienbar; only the press below depends on that.
  Raise(s, [&] { if (s.MouseDown) s.MouseDown(); });
  // The switch's own press only counts while it can be operated; it never toggles itself.
  Raise(s, [&] { if (s.Bedienbar && s.SchalterGedrückt) s.SchalterGedrückt(); });
  return {&s, {}};
}

// The keypad of the input mask and the limit input comes with their behaviour; a touch on
// them reaches them and raises nothing yet.
InputOutcome TouchKeypad(Element& mask, vb::Single, vb::Single) { return {&mask, {}}; }

// The first active mask in the order of Elements() wins, whichever of the two kinds it is.
Element* OpenKeypad(const Control& control) {
  for (Element* e : control.Elements()) {
    if (auto* m = dynamic_cast<Eingabemaske*>(e); m && m->Aktiv) return m;
    if (auto* m = dynamic_cast<IniEingabe*>(e); m && m->Aktiv) return m;
  }
  return nullptr;
}

InputOutcome KeypadInput(const Control& control, const char* what) {
  Element* mask = OpenKeypad(control);
  if (!mask) return Refused(nullptr, std::string("no input mask is open for ") + what);
  return Refused(mask, mask->Label() + " does not take " + what + " yet");
}

}  // namespace

Element* HitTest(const Control& control, vb::Single x, vb::Single y) {
  const auto& elements = control.Elements();
  // Goes backwards, so of two overlapping elements the one listed later gets the touch.
  for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
    Element* e = *it;
    if (!e->TakesInput() || !Under(*e, control, x, y)) continue;
    if (auto* nested = dynamic_cast<Control*>(e)) {
      vb::Single nx = 0, ny = 0;
      OffsetIn(*nested, control, nx, ny);
      // The nested control is searched with the point in its own coordinates: at Left 1000, an x
      // of 1200 becomes 200. When nothing inside takes the point, the nested control itself is the
      // hit.
      if (Element* inner = HitTest(*nested, x - nx, y - ny)) return inner;
    }
    return e;
  }
  return nullptr;
}

// Climbs from the element through its containers and names the nearest one that blocks input.
// Empty means that nothing does. An element both hidden and disabled is reported as hidden.
std::string InputRefusal(const Element& element) {
  for (const Element* p = &element; p; p = p->Parent()) {
    const char* state = !p->Visible ? "hidden" : !p->Enabled ? "disabled" : nullptr;
    if (!state) continue;
    if (p == &element) return element.Label() + " is " + state;
    return element.Label() + " lies in " + p->Label() + ", which is " + state;
  }
  return {};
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

// Touches the middle. On a footer bar that is key 6, since half the width times 11 gives 5.5, cut
// to 5, plus 1.
InputOutcome Touch(Element& element) { return Touch(element, element.Width / 2, element.Height / 2); }

InputOutcome TouchAt(const Control& control, vb::Single x, vb::Single y) {
  Element* e = HitTest(control, x, y);
  if (!e) return Refused(nullptr, "nothing that takes input lies there");
  vb::Single ex = 0, ey = 0;
  OffsetIn(*e, control, ex, ey);
  // The offset includes the element's own Left and Top, so the point handed on counts from its top
  // left corner.
  return Touch(*e, x - ex, y - ey);
}

// Raises MouseDown alone, without the Click of a key or the SchalterGedrückt of a switch. Kinds
// not listed here are reached and raise nothing.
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
  // Checked again at release: a key that its own MouseDown handler disabled gets no MouseUp.
  if (std::string why = InputRefusal(element); !why.empty()) return Refused(&element, why);
  auto* key = dynamic_cast<VWSKey*>(&element);
  if (!key) return Refused(&element, element.Label() + " is no key that can be held");
  if (key->MouseUp) key->MouseUp(1, 0, key->Width / 2, key->Height / 2);
  return {&element, {}};
}

// Divides the width into 11 equal strips and returns 1..11, or 0 for a point off the bar. With
// Width 1100, x = 250 gives 2.5, cut to 2, so key 3. The first test also keeps a zero width out of
// the division.
int FooterKeyAt(const Fußzeile& footer, vb::Single x) {
  if (footer.Width <= 0 || x < 0 || x >= footer.Width) return 0;
  int key = static_cast<int>(x * Fußzeile::kKeys / footer.Width) + 1;
  // Rounding just below the right edge could otherwise yield key 12.
  return key > Fußzeile::kKeys ? Fußzeile::kKeys : key;
}

InputOutcome PressFooterKey(Fußzeile& footer, int key) {
  if (std::string why = InputRefusal(footer); !why.empty()) return Refused(&footer, why);
  // Must come before Taste, which raises an error outside 1..11. The 0 that FooterKeyAt returns
  // for a miss is refused here too.
  if (key < 1 || key > Fußzeile::kKeys)
    return Refused(&footer, "there is no footer key " + std::to_string(key));
  if (!footer.Taste(key).aktiv)
    return Refused(&footer, "footer key " + std::to_string(key) + " is not active");
  if (footer.TasteClick) footer.TasteClick(static_cast<vb::Integer>(key));
  return {&footer, {}};
}

InputOutcome EnterText(const Control& control, std::string_view) {
  return KeypadInput(control, "typed text");
}

InputOutcome CancelEntry(const Control& control) { return KeypadInput(control, "a cancel"); }

InputOutcome EnterLevel(const Control& control, vb::Integer) {
  return KeypadInput(control, "a password level");
}

}  // namespace outside
