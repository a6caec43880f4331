// The web view's feed on the demo panel: the frame a browser gets holds the window's whole
// picture (its draw lists played back give the same pixels), names what the operator sees by
// element, and between two steps of an operator only what the step changed is sent again.

#include <QImage>
#include <QPainter>
#include <QtTest>
#include <functional>
#include <set>

#include "PanelFixture.h"
#include "panel/DrawList.h"
#include "panel/WebFeed.h"
#include "web/Frames.h"

using nlohmann::json;
using panel_test::Panel;

namespace {

// A set drops order and duplicates: the checks below ask only whether an id is present, not where
// it stands in the drawing order.
std::set<std::string> IdsOf(const json& elements) {
  std::set<std::string> ids;
  for (const json& e : elements) ids.insert(e["id"].get<std::string>());
  return ids;
}

// The pointer leads into `frame` itself, so it holds only while that frame lives unchanged. An id
// that is absent gives nullptr, which the caller has to rule out before dereferencing.
const json* Find(const json& frame, const std::string& id) {
  for (const json& e : frame["elements"])
    if (e["id"] == id) return &e;
  return nullptr;
}

QRect BoundsOf(const json& e) {
  return QRect(e["x"].get<int>(), e["y"].get<int>(), e["w"].get<int>(), e["h"].get<int>());
}

// The picture ids a frame names.
std::set<std::string> PicturesOf(const json& frame) {
  std::set<std::string> ids;
  // Operation name and arguments share one array: slot 0 tells the kind, and for "image" slot 5
  // holds the picture id. Other kinds are skipped before slot 5 is read.
  for (const json& e : frame["elements"])
    for (const json& op : e["ops"])
      if (op[0] == "image") ids.insert(op[5].get<std::string>());
  return ids;
}

// The frame's draw lists played back as a browser draws them, pictures fetched from the feed.
QImage Played(const json& frame, panel::WebFeed& feed) {
  std::map<std::string, QImage> pictures;
  // Pictures are fetched by id alone, as a browser would, so a picture the feed names but cannot
  // serve shows up as differing pixels.
  for (const std::string& id : PicturesOf(frame)) {
    const std::string png = feed.Png(id);
    pictures[id] = QImage::fromData(reinterpret_cast<const uchar*>(png.data()),
                                    static_cast<int>(png.size()), "PNG");
  }
  QImage img(frame["width"].get<int>(), frame["height"].get<int>(), QImage::Format_RGB32);
  // Black is the ground under the draw lists; a pixel that no operation covers stays black and is
  // compared with the window's pixel like the others.
  img.fill(Qt::black);
  QPainter p(&img);
  panel::PlayFrame(frame, pictures, p);
  return img;
}

// Pixels that differ between `a` and `b` outside `except`.
int Differing(const QImage& a, const QImage& b, const QRect& except) {
  // Unequal sizes count as every pixel of `a` differing, so they cannot pass as 0, and b.pixel()
  // is not asked for points outside `b`.
  if (a.size() != b.size()) return a.width() * a.height();
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (!except.contains(x, y) && a.pixel(x, y) != b.pixel(x, y)) ++n;
  return n;
}

// The sets need not be complete: an id in none of them is simply not checked by name. The
// comparison of the applied changes with the whole next frame covers the rest.
struct Step {
  const char* name;
  std::function<void(Panel&)> act;
  std::set<std::string> changed;    // sent again (new or different)
  std::set<std::string> removed;    // gone
  std::set<std::string> untouched;  // not sent again
};

}  // namespace

// Each slot builds its own Panel, so no step or open keypad carries over from one test to another.
class WebFeedTest : public QObject {
  Q_OBJECT

 private slots:
  void anOperatorsStepsSendOnlyWhatChangedAndTheFrameIsTheWindowsPicture() {
    Panel p(5);
    REQUIRE_PANEL(p);
    panel::WebFeed feed(*p.session, *p.window);
    json frame = feed.Frame();
    QCOMPARE(frame["type"], "frame");
    QCOMPARE(frame["width"].get<int>(), p.session->WidthPx());
    const std::set<std::string> shown = IdsOf(frame["elements"]);
    for (const char* id : {"surface", "Header", "overlay:header", "Sollwert(17)", "Fußzeile"})
      QVERIFY2(shown.contains(id), id);
    QVERIFY2(!shown.contains("overlay:marks"), "nothing is marked yet");
    // Dereferencing Find's result relies on the loop above: QVERIFY2 leaves the test when
    // "Sollwert(17)" is missing, so the pointer is not null here.
    QVERIFY2(BoundsOf(*Find(frame, "Sollwert(17)")).contains(p.rectOf(p.element("Sollwert", 17))),
             "an element's item covers its rectangle");

    // The order matters, since each step starts from the screen the one before left: "15" needs
    // the open keypad, Enter needs the typed digits, and saving needs the changed field.
    // "overlay:marks" shows the course: it appears with the touch, rests while typing, changes
    // with Enter and is removed by saving.
    const std::vector<Step> steps = {
        {"a touch on a value opens the keypad over it",
         [](Panel& p) { p.click(p.centreOf("Sollwert", 17)); },
         {"Eingabemaske", "overlay:marks", "overlay:title"},
         {},
         {"Header", "surface"}},
        {"typing shows in the keypad only",
         [](Panel& p) { p.type("15"); },
         {"Eingabemaske"},
         {},
         {"Sollwert(17)", "overlay:marks", "Sollwert(16)", "Fußzeile"}},
        {"Enter puts the value into the field and closes the keypad",
         [](Panel& p) { p.key(Qt::Key_Return); },
         {"Sollwert(17)", "overlay:marks"},
         {"Eingabemaske", "overlay:title"},
         {"Header", "surface"}},
        {"saving shows the result and takes the change's mark away",
         [](Panel& p) { p.click(p.footerKey(10)); },
         {"overlay:notice"},
         {"overlay:marks"},
         {"Sollwert(16)", "Header", "surface"}},
    };
    for (const Step& step : steps) {
      step.act(p);
      const json next = feed.Frame();
      // The difference is taken between two complete frames, `frame` standing for what the browser
      // already holds.
      const json changes = web::Changes(frame, next);
      QVERIFY2(changes.is_object(), step.name);
      const std::set<std::string> sent = IdsOf(changes["elements"]);
      std::set<std::string> removed;
      for (const json& id : changes["removed"]) removed.insert(id.get<std::string>());
      for (const std::string& id : step.changed)
        QVERIFY2(sent.contains(id), qPrintable(QString("%1: %2 sent").arg(step.name, id.c_str())));
      for (const std::string& id : step.removed)
        QVERIFY2(removed.contains(id),
                 qPrintable(QString("%1: %2 removed").arg(step.name, id.c_str())));
      // Both lists are searched, because an element taken away and one sent again would each be
      // needless traffic for something the step left alone.
      for (const std::string& id : step.untouched)
        QVERIFY2(!sent.contains(id) && !removed.contains(id),
                 qPrintable(QString("%1: %2 not sent").arg(step.name, id.c_str())));
      // What the browser ends up with must equal the full frame. This catches an element that
      // changed but was left out of the difference, even when no set above names it.
      QCOMPARE(web::Applied(frame, changes), next);

      // The clock in the header may have moved on between the frame and the window's picture.
      const QImage window = p.window->Render();
      const json* header = Find(next, "overlay:header");
      QVERIFY(header);
      QCOMPARE(Differing(Played(next, feed), window, BoundsOf(*header)), 0);
      // The next step is measured against this state; kept at the first frame, the changes would
      // pile up and the untouched sets would fail.
      frame = next;
    }
    QCOMPARE(static_cast<outside::VWSVarIn&>(p.element("Sollwert", 17)).Value, 15);
  }

  // Repainting only the changed items' region keeps the picture of a full repaint.
  void repaintingOnlyTheChangedRegionGivesTheFullPicture() {
    Panel p(5);
    REQUIRE_PANEL(p);
    panel::ImageCache cache;
    auto overlay = [&] {
      panel::Overlay o = p.window->CurrentOverlay();
      o.clock = "12:00:00";  // the same in both pictures
      return o;
    };
    // With a region, the whole control is still painted, but the clip lets through only the pixels
    // inside it. Without one, everything is drawn.
    auto paint = [&](QImage& img, const QRegion* only) {
      QPainter painter(&img);
      if (only) painter.setClipRegion(*only);
      panel::ElementPainter e(painter, p.session->PixelScale(), p.session->Resources(), cache);
      const panel::Overlay o = overlay();
      e.PaintControl(p.control(), &o);
    };
    // The record uses the same fixed clock as the painting; a running one would put the header
    // into the changed region, even for the step that does nothing.
    auto record = [&] {
      const panel::Overlay o = overlay();
      return panel::RecordFrame(p.control(), p.session->PixelScale(), p.session->Resources(), cache,
                                &o, nullptr);
    };
    // `shown` gets one full paint and from then on only clipped ones, so a region that is too
    // small in one step leaves stale pixels that the comparison finds.
    QImage shown(p.session->WidthPx(), p.session->HeightPx(), QImage::Format_RGB32);
    shown.fill(Qt::black);
    paint(shown, nullptr);
    json before = record();
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"touch a value", [&] { p.click(p.centreOf("Sollwert", 17)); }},
        {"type", [&] { p.type("12"); }},
        {"confirm", [&] { p.key(Qt::Key_Return); }},
        {"touch the switch", [&] { p.click(p.centreOf("Schalter")); }},
        {"touch another value", [&] { p.click(p.centreOf("Sollwert", 11)); }},
        {"escape", [&] { p.key(Qt::Key_Escape); }},
        {"save", [&] { p.click(p.footerKey(10)); }},
        {"nothing", [] {}},
    };
    for (const auto& [name, act] : steps) {
      act();
      const json after = record();
      const QRegion region = panel::ChangedRegion(before, after);
      paint(shown, &region);
      // The reference picture is built anew from black in each round and owes nothing to earlier
      // repaints.
      QImage full(shown.size(), QImage::Format_RGB32);
      full.fill(Qt::black);
      paint(full, nullptr);
      QVERIFY2(shown == full, name);
      QVERIFY2(std::string(name) != "nothing" || region.isEmpty(), "nothing changed: no repaint");
      // Typing changes the keypad's display only: a small part of the screen.
      if (std::string(name) == "type") {
        // The rectangles of a QRegion do not overlap, so their areas add up without counting a
        // pixel twice. On a screen of 800 by 600 the sum would have to stay below 120000.
        long area = 0;
        for (const QRect& r : region) area += static_cast<long>(r.width()) * r.height();
        QVERIFY2(area > 0 && area < full.width() * full.height() / 4, name);
      }
      before = after;
    }
  }

  void picturesAreServedAsPngByTheirIdsAndUnknownIdsGetNothing() {
    Panel p;
    REQUIRE_PANEL(p);
    panel::WebFeed feed(*p.session, *p.window);
    const json frame = feed.Frame();
    const std::set<std::string> ids = PicturesOf(frame);
    QVERIFY2(!ids.empty(), "the demo's screen shows pictures");
    for (const std::string& id : ids) {
      const std::string png = feed.Png(id);
      QVERIFY2(png.starts_with("\x89PNG"), id.c_str());
      const QImage img = QImage::fromData(reinterpret_cast<const uchar*>(png.data()),
                                          static_cast<int>(png.size()), "PNG");
      // The id is worked out again from the decoded pixels, so the PNG has to carry the picture
      // without loss.
      QCOMPARE(panel::PictureId(img), id);  // the same pixels
    }
    QCOMPARE(feed.Png("0x0-0000000000000000"), std::string());
    QCOMPARE(feed.Png("../Parameter/Program.ini"), std::string());
    // The same screen again names the same pictures: a browser keeps what it fetched.
    QCOMPARE(PicturesOf(feed.Frame()), ids);
  }
};

// QTEST_MAIN supplies main() and runs the private slots as tests. The moc include after it is
// needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(WebFeedTest)
#include "web_feed_test.moc"
