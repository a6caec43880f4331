#include "host/Focus.h"

#include "elements/Elements.h"
#include "elements/Input.h"
#include "vb/Error.h"

namespace host {

namespace {

// Two handlers that each take the focus back would pass it to and fro for ever; after this
// many nested moves the last one stands.
constexpr int kMostNestedMoves = 8;

bool Holds(const outside::Control& control, const outside::Element* element) {
  if (element == &control) return true;
  for (const outside::Element* e : control.Elements()) {
    if (e == element) return true;
    if (auto* nested = dynamic_cast<const outside::Control*>(e); nested && Holds(*nested, element))
      return true;
  }
  return false;
}

}  // namespace

void Focus::SetFocus(outside::Element* element) {
  if (element && !outside::TakesFocus(*element))
    vb::Raise(vb::kInvalidCall, element->Label() + " cannot take the focus");
  MoveTo(element);
}

void Focus::InputTo(outside::Element& element) {
  if (outside::TakesFocus(element)) MoveTo(&element);
}

void Focus::Forget(const outside::Control& control) {
  if (focused_ && Holds(control, focused_)) focused_ = nullptr;
}

void Focus::MoveTo(outside::Element* element) {
  if (element == focused_) return;
  outside::Element* losing = focused_;
  focused_ = element;
  // The limit input is the one kind with a focus event; a hidden or disabled element raises
  // none.
  auto* limits = dynamic_cast<outside::IniEingabe*>(losing);
  if (!limits || !limits->LostFocus || !limits->TakesInput() || moving_ >= kMostNestedMoves) return;
  struct Nested {
    int& depth;
    explicit Nested(int& d) : depth(++d) {}
    ~Nested() { --depth; }
  } nested(moving_);
  limits->LostFocus();
}

}  // namespace host
