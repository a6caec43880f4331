#pragma once
// What an operator's input means, decided once for every host (the headless host and the
// panel): which element a touch at a point reaches, and which events its kind raises for it.
// An element that is hidden or disabled, or lies in a container that is, takes no input and
// raises no event. Nothing here keeps state or reaches the service registry, so a host may
// run it in its own copy of this layer.

#include <string>
#include <string_view>

#include "elements/Control.h"
#include "elements/Elements.h"

namespace outside {

// The outcome of one operator input: delivered to an element, or refused with the reason.
struct InputOutcome {
  Element* element = nullptr;  // the element the input reached, or none
  std::string refusal;         // empty when delivered
  bool Delivered() const { return refusal.empty(); }
};

// The topmost element under (x, y) (twips, relative to `control`) that takes input; elements of
// nested controls are searched inside them. An element hidden, disabled or in a hidden or
// disabled container is passed over. Returns nullptr when nothing under the point takes input.
Element* HitTest(const Control& control, vb::Single x, vb::Single y);

// The topmost visible element under (x, y) (twips, relative to `control`), whether it takes
// input or not; nested controls are searched inside them, hidden elements and hidden
// containers passed over. For telling an operator why a touch did nothing. nullptr for none.
Element* ElementAt(const Control& control, vb::Single x, vb::Single y);

// Why `element` takes no input ("Bild(2) is hidden", "Sollwert(11) is disabled", naming the
// container when it is the container), or "" when it takes input.
std::string InputRefusal(const Element& element);

// Whether `element` can take the input focus now: a kind that takes operator input (key, value
// field, switch, footer, input mask, limit input) that takes input (InputRefusal is "").
bool TakesFocus(const Element& element);

// An operator touch (press and release) on `element` at (x, y) relative to the element: raises
// the events its kind raises for a touch. Refused, raising nothing, when the element takes no
// input. Events run the owning control's handlers; an element that a handler disables or hides
// gets none of the touch's later events.
InputOutcome Touch(Element& element, vb::Single x, vb::Single y);
// The same at the element's centre.
InputOutcome Touch(Element& element);
// A touch at control coordinates: the element found by HitTest, at the point relative to it.
InputOutcome TouchAt(const Control& control, vb::Single x, vb::Single y);

// Press and release of a key that acts while it is held (the preview key): Press raises
// MouseDown, Release MouseUp. Refused like Touch; Release is refused for any other kind than a key.
InputOutcome Press(Element& element);
InputOutcome Release(Element& element);

// The footer key (1..Fußzeile::kKeys) under x, relative to the footer: the keys share the
// footer's width evenly. 0 when x lies outside the footer.
int FooterKeyAt(const Fußzeile& footer, vb::Single x);
// Presses footer key `key`: raises TasteClick(key) when the footer takes input and the key is
// active; refused otherwise (also for a key number outside 1..11).
InputOutcome PressFooterKey(Fußzeile& footer, int key);

// The keypad of the open input mask or limit input, pressed key by key as an operator does.
// The first open one (Aktiv True) among `control`'s elements is used; refused when none is
// open, when it takes no input, or when it is the other kind. EnterText clears the mask,
// types the text and presses OK; refused, raising nothing, for a character without a key or
// when the mask refuses the number (the reason is the mask's Hinweis). CancelEntry presses
// ESC. EnterLevel presses the level key (refused outside 0..5) and OK.
InputOutcome EnterText(const Control& control, std::string_view text);
InputOutcome CancelEntry(const Control& control);
InputOutcome EnterLevel(const Control& control, vb::Integer level);

}  // namespace outside
