#pragma once
// What a screen of the web server lets its views do: the one place where a screen's control
// rules live. The server asks them for every message a view sends, after checking its form;
// a screen whose rules refuse a message answers with an "error" and does nothing else.

#include <memory>
#include <string>
#include <string_view>

namespace web {

// A view's standing on its screen when it sends a message.
struct Standing {
  int level = 0;                // of the view's session
  int controlLevel = 0;         // the level a user needs to take control ([web] control_level)
  bool inControl = false;       // the view's session works the screen now
  bool otherInControl = false;  // another open session does
};

class Rules {
 public:
  virtual ~Rules() = default;
  // Whether the views get "state" (who works the screen) and the screen's message boxes beside
  // its pictures ("frame", "changes").
  virtual bool ShowsControl() const = 0;
  // The state's "mayControl": whether the view may ask for control at all.
  virtual bool MayControl(const Standing& view) const = 0;
  // Why the message of `type` is refused now (the "error" text), or "" when the screen takes it.
  virtual std::string Refusal(std::string_view type, const Standing& view) const = 0;
};

// The presets screen as the panel offers it: one browser at a time of at least the control
// level takes control; only it works the screen, until it gives control back.
std::shared_ptr<const Rules> WithControl();
// Pictures only: no state, no message boxes, every message refused.
std::shared_ptr<const Rules> ViewOnly();

}  // namespace web
