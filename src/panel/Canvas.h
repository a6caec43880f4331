#pragma once
// What the element painter draws with: a few figures in pixels of the painted control. The
// window paints them with a QPainter (PainterCanvas); the web view records them per painted
// item (panel/DrawList.h). Both see the same calls in the same order.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <QString>
#include <string>
#include <vector>

namespace panel {

struct Pen {
  QColor colour;
  int width = 1;
  bool dotted = false;   // dots instead of a solid line
  bool flatCap = false;  // ends exactly at the end points
};

class Canvas {
 public:
  virtual ~Canvas() = default;

  // Clip and translation are kept until the matching Restore.
  virtual void Save() = 0;
  virtual void Restore() = 0;
  // Intersects the clip with `r`.
  virtual void Clip(const QRect& r) = 0;
  virtual void Translate(QPoint by) = 0;

  virtual void Fill(const QRect& r, const QColor& c) = 0;
  // Diagonal hatching (bottom left to top right) in `c` over `r`.
  virtual void Hatch(const QRect& r, const QColor& c) = 0;
  virtual void Line(QPoint a, QPoint b, const Pen& pen) = 0;
  // The outline of `r` as QPainter::drawRect draws it (one pixel wider and higher than `r`).
  virtual void Frame(const QRect& r, const Pen& pen) = 0;
  // A filled triangle with its outline.
  virtual void Triangle(const QPoint (&corners)[3], const QColor& fill, const Pen& pen) = 0;
  // Smoothed figures: a rectangle with round corners of `radius` and an ellipse inside `r`.
  virtual void RoundedRect(const QRect& r, double radius, const QColor& fill, const Pen& pen) = 0;
  virtual void Ellipse(const QRect& r, const QColor& fill, const Pen& pen) = 0;
  // `image` with its top left at `at`, at `opacity` (1 opaque).
  virtual void Image(QPoint at, const QImage& image, double opacity = 1.0) = 0;
  // `text` laid out in `r` by Qt's alignment and word-wrap `flags`.
  virtual void Text(const QRect& r, int flags, const QString& text, const QFont& font,
                    const QColor& colour, bool rightToLeft) = 0;

  // What follows up to the next BeginItem or EndItem is painted item `id` (an element, the
  // surface, an overlay). A window ignores it; a recorder groups by it.
  virtual void BeginItem(const std::string& id) { (void)id; }
  virtual void EndItem() {}
};

// The window's canvas: each call is the QPainter call the panel has always made.
class PainterCanvas : public Canvas {
 public:
  explicit PainterCanvas(QPainter& painter) : p_(painter) {}
  void Save() override { p_.save(); }
  void Restore() override { p_.restore(); }
  void Clip(const QRect& r) override { p_.setClipRect(r, Qt::IntersectClip); }
  void Translate(QPoint by) override { p_.translate(by); }
  void Fill(const QRect& r, const QColor& c) override { p_.fillRect(r, c); }
  void Hatch(const QRect& r, const QColor& c) override;
  void Line(QPoint a, QPoint b, const Pen& pen) override;
  void Frame(const QRect& r, const Pen& pen) override;
  void Triangle(const QPoint (&corners)[3], const QColor& fill, const Pen& pen) override;
  void RoundedRect(const QRect& r, double radius, const QColor& fill, const Pen& pen) override;
  void Ellipse(const QRect& r, const QColor& fill, const Pen& pen) override;
  void Image(QPoint at, const QImage& image, double opacity) override;
  void Text(const QRect& r, int flags, const QString& text, const QFont& font, const QColor& colour,
            bool rightToLeft) override;

 private:
  QPainter& p_;
};

// Paints nothing: collects where the figures drawn through it may ink, within their clip, in
// pixels of the painted control (the extents the web view's recorder gives its items). What
// must be repainted when those figures change.
class BoundsCanvas : public Canvas {
 public:
  void Save() override { saved_.push_back(state_); }
  void Restore() override;
  void Clip(const QRect& r) override;
  void Translate(QPoint by) override { state_.offset += by; }
  void Fill(const QRect& r, const QColor&) override { Add(r); }
  void Hatch(const QRect& r, const QColor&) override { Add(r); }
  void Line(QPoint a, QPoint b, const Pen& pen) override;
  void Frame(const QRect& r, const Pen& pen) override;
  void Triangle(const QPoint (&corners)[3], const QColor& fill, const Pen& pen) override;
  void RoundedRect(const QRect& r, double radius, const QColor& fill, const Pen& pen) override;
  void Ellipse(const QRect& r, const QColor& fill, const Pen& pen) override;
  void Image(QPoint at, const QImage& image, double opacity) override;
  void Text(const QRect& r, int flags, const QString& text, const QFont& font, const QColor& colour,
            bool rightToLeft) override;

  // The extent of each figure so far that shows within its clip, in painting order.
  const std::vector<QRect>& Areas() const { return areas_; }
  // Their union; null when nothing showed.
  QRect Bounds() const { return bounds_; }
  // Forgets the figures (not the clip and translation).
  void ClearAreas();

 private:
  struct State {
    QPoint offset;
    QRect clip;  // absolute; null when nothing clips
  };
  void Add(const QRect& extent);  // relative to the translation
  State state_;
  std::vector<State> saved_;
  std::vector<QRect> areas_;
  QRect bounds_;
};

// The QPen of `pen`.
QPen ToQPen(const Pen& pen);

}  // namespace panel
