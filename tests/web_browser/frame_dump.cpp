// Writes what the web view's browser tests draw: the demo panel's frame as the feed gives it,
// the window's own picture of the same state, the pictures the frame names, and the changes
// after an operator's touch on a value, into the folder given as the argument.

#include <QApplication>
#include <QDir>
#include <QImage>
#include <fstream>
#include <iostream>

#include "../panel/PanelFixture.h"
#include "panel/WebFeed.h"
#include "web/Frames.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

void Write(const fs::path& file, const json& j) {
  std::ofstream(file, std::ios::binary) << j.dump();
}

void WritePictures(const json& frame, panel::WebFeed& feed, const fs::path& dir) {
  fs::create_directories(dir);
  for (const json& e : frame["elements"])
    for (const json& op : e["ops"])
      if (op[0] == "image") {
        const std::string id = op[5];
        std::ofstream(dir / (id + ".png"), std::ios::binary) << feed.Png(id);
      }
}

json PointOf(QPoint p) {
  return {{"x", p.x()}, {"y", p.y()}};
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::cerr << "usage: web_frame_dump FOLDER\n";
    return 2;
  }
  const fs::path out = argv[1];
  fs::create_directories(out);
  panel_test::Panel p(5);
  if (!p.ok) {
    std::cerr << "web_frame_dump: " << p.failure << "\n";
    return 1;
  }
  panel::WebFeed feed(*p.session, *p.window);
  const json first = feed.Frame();
  Write(out / "frame0.json", first);
  p.window->Render().save(QString::fromStdString((out / "panel0.png").string()));
  WritePictures(first, feed, out / "picture");

  // The operator touches a value: the keypad opens over the screen.
  p.click(p.centreOf("Sollwert", 17));
  const json second = feed.Frame();
  Write(out / "changes1.json", web::Changes(first, second));
  Write(out / "frame1.json", second);
  p.window->Render().save(QString::fromStdString((out / "panel1.png").string()));
  WritePictures(second, feed, out / "picture");

  Write(out / "places.json", {{"Sollwert(17)", PointOf(p.centreOf("Sollwert", 17))},
                              {"width", p.session->WidthPx()},
                              {"height", p.session->HeightPx()}});
  return 0;
}
