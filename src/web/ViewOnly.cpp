// A screen for watching only, e.g. a monitor in the hall: its views get the pictures and
// nothing else, and every message they send is refused.
#include "web/Rules.h"

namespace web {

namespace {

class ViewOnlyRules final : public Rules {
 public:
  bool ShowsControl() const override { return false; }
  bool MayControl(const Standing&) const override { return false; }
  std::string Refusal(std::string_view, const Standing&) const override {
    return "this screen is for viewing only";
  }
};

}  // namespace

std::shared_ptr<const Rules> ViewOnly() {
  static const auto rules = std::make_shared<const ViewOnlyRules>();
  return rules;
}

}  // namespace web
