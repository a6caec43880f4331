#pragma once
// The screen the web server shows: the panel's window recorded as a frame of draw lists, with
// the same overlay (marks, header, notice, title) the window paints.

#include <QImage>
#include <map>
#include <string>

#include "panel/ElementPainter.h"
#include "web/Feed.h"

namespace panel {

class PanelWindow;
class Session;

class WebFeed : public web::Feed {
 public:
  // Both outlive the feed.
  WebFeed(Session& session, PanelWindow& window);

  // The screen now; a black frame of the window's size while no control is shown.
  nlohmann::json Frame() override;
  // The pictures named by the last two frames, so that a browser still loading the one before
  // finds its pictures.
  std::string Png(const std::string& id) override;

 private:
  Session& session_;
  PanelWindow& window_;
  ImageCache images_;
  std::map<std::string, QImage> pictures_, before_;
};

}  // namespace panel
