#pragma once
// The panel's painting recorded for the web view: per painted item (the surface, each element,
// the panel's overlays) the list of figures that paint it, in the JSON of a "frame" message.
// A browser that draws the lists in order draws what the window shows (fonts may differ).

#include <QImage>
#include <QRegion>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "panel/Canvas.h"
#include "panel/ElementPainter.h"

namespace panel {

// A stable id of the picture `image` shows: the same pixels give the same id in any process.
std::string PictureId(const QImage& image);
// `image` as PNG bytes; "" when it cannot be encoded.
std::string PngOf(const QImage& image);

// Records what the painter draws as draw lists. Coordinates are pixels of the painted control,
// with translations applied; each item carries the rectangle it may paint (its ops' extents
// within their clip), which is what must be repainted when the item changes.
class RecordingCanvas : public Canvas {
 public:
  void Save() override;
  void Restore() override;
  void Clip(const QRect& r) override;
  void Translate(QPoint by) override;
  void Fill(const QRect& r, const QColor& c) override;
  void Hatch(const QRect& r, const QColor& c) override;
  void Line(QPoint a, QPoint b, const Pen& pen) override;
  void Frame(const QRect& r, const Pen& pen) override;
  void Triangle(const QPoint (&corners)[3], const QColor& fill, const Pen& pen) override;
  void RoundedRect(const QRect& r, double radius, const QColor& fill, const Pen& pen) override;
  void Ellipse(const QRect& r, const QColor& fill, const Pen& pen) override;
  void Image(QPoint at, const QImage& image, double opacity) override;
  void Text(const QRect& r, int flags, const QString& text, const QFont& font, const QColor& colour,
            bool rightToLeft) override;
  void BeginItem(const std::string& id) override;
  void EndItem() override;

  // The items painted so far, in painting order; items that drew nothing are left out. An id
  // met twice gets "#2", "#3" appended.
  nlohmann::json Items() const;
  // The pictures the items name by id.
  const std::map<std::string, QImage>& Pictures() const { return pictures_; }

 private:
  struct State {
    QPoint offset;
    QRect clip;  // absolute; null when nothing clips
  };
  struct Item {
    std::string id;
    nlohmann::json ops = nlohmann::json::array();
    QRect bounds;
    QRect clipShown;  // the clip the ops so far are drawn in; null none
  };
  // Appends `op`, which paints within `extent` (relative), to the open item.
  void Add(nlohmann::json op, const QRect& extent);
  QRect Abs(const QRect& r) const { return r.translated(state_.offset); }
  QPoint Abs(QPoint p) const { return p + state_.offset; }

  State state_;
  std::vector<State> saved_;
  std::vector<Item> items_;
  bool open_ = false;
  std::map<std::string, int> seen_;
  std::map<std::string, QImage> pictures_;
  std::map<qint64, std::string> ids_;  // by QImage::cacheKey: no hashing of the same image
};

// The whole screen: a "frame" message of `control` painted as the window paints it, with
// `overlay` over it. `pictures` gets the pictures it names.
nlohmann::json RecordFrame(const outside::Control& control, Scale scale, PaintResources& resources,
                           ImageCache& images, const Overlay* overlay,
                           std::map<std::string, QImage>* pictures);

// What must be painted again to turn the picture of frame `before` into that of `after`: the
// rectangles of the items that are new, gone or drawn differently, before and after, and the
// whole screen when the stacking order or the size changed. Painting everything clipped to it
// gives the picture of `after`.
QRegion ChangedRegion(const nlohmann::json& before, const nlohmann::json& after);

// Paints the draw lists of `frame` (a "frame" message) with `painter`, as a browser draws them:
// how a test sees that the lists hold the whole picture. `pictures` by id.
void PlayFrame(const nlohmann::json& frame, const std::map<std::string, QImage>& pictures,
               QPainter& painter);

}  // namespace panel
