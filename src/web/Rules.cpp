// The control rules of the presets screen on the web: who may take control, and that only the
// browser in control works the screen.
#include "web/Rules.h"

namespace web {

namespace {

class ControlRules final : public Rules {
 public:
  bool ShowsControl() const override { return true; }
  bool MayControl(const Standing& view) const override { return view.level >= view.controlLevel; }
  std::string Refusal(std::string_view type, const Standing& view) const override {
    if (type == "control") {
      if (!MayControl(view)) return "your level does not allow control";
      if (view.otherInControl) return "another browser is in control";
      return "";
    }
    return view.inControl ? "" : "you are not in control";
  }
};

}  // namespace

std::shared_ptr<const Rules> WithControl() {
  static const auto rules = std::make_shared<const ControlRules>();
  return rules;
}

}  // namespace web
