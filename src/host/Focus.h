#pragma once
// The container's input focus: which element has it. An operator's input moves it to the
// element it reaches, a control moves it with SetFocus; the element that loses it gets its
// LostFocus event, whose handler may take it straight back (the open limit input does).

#include "elements/Control.h"
#include "interfaces/Services.h"

namespace host {

class Focus : public outside::FocusService {
 public:
  // Gives `element` the focus (nullptr: no element has it). Raises 5 "Invalid procedure call
  // or argument" for an element that cannot take the focus now (its kind takes no input, or
  // it or a container it lies in is hidden or disabled); the focus then stays where it was.
  void SetFocus(outside::Element* element) override;
  outside::Element* Focused() const override { return focused_; }

  // An operator's input reaches `element`: it takes the focus before its events run, when it
  // can (a touch on an image or on a hidden element leaves the focus where it is).
  void InputTo(outside::Element& element);

  // `control` is about to go: the focus forgets it and every element in it, nested controls
  // included, without raising LostFocus. Call while its elements are still alive.
  void Forget(const outside::Control& control);

 private:
  void MoveTo(outside::Element* element);

  outside::Element* focused_ = nullptr;
  int moving_ = 0;  // LostFocus handlers running that moved the focus on
};

}  // namespace host
