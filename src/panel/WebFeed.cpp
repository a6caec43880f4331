/*
 * Records the panel's screen as JSON draw lists and hands out the pictures they name; Png finds
 * only what earlier Frame calls stored.
 */
#include "panel/WebFeed.h"

#include "panel/DrawList.h"
#include "panel/PanelWindow.h"
#include "panel/Session.h"

namespace panel {

WebFeed::WebFeed(Session& session, PanelWindow& window) : session_(session), window_(window) {}

nlohmann::json WebFeed::Frame() {
  // Moved before the control is checked, so frames without a control age the pictures too: after
  // two of them none is left.
  before_ = std::move(pictures_);
  pictures_.clear();
  const outside::Control* c = session_.Control();
  if (!c)
    return {{"type", "frame"},
            {"width", session_.WidthPx()},
            {"height", session_.HeightPx()},
            {"elements", nlohmann::json::array()}};
  const Overlay o = window_.CurrentOverlay();
  return RecordFrame(*c, session_.PixelScale(), session_.Resources(), images_, &o, &pictures_);
}

std::string WebFeed::Png(const std::string& id) {
  for (const auto* pictures : {&pictures_, &before_})
    if (auto it = pictures->find(id); it != pictures->end()) return PngOf(it->second);
  return {};
}

}  // namespace panel
