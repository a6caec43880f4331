/*
 * Implements two canvases that take the same figure calls: one passes them on to a QPainter, the
 * other works out which pixels they may touch. The painting one shares its QPainter with the
 * caller, so a figure sets the pen and brush it needs itself, and wraps opacity, font and text
 * direction in save and restore. The measuring one reduces a figure to a rectangle in the current
 * translation and hands it to Add, which moves it to absolute pixels, cuts it to the clip and
 * collects it.
 */
#include "panel/Canvas.h"

#include <QFontMetrics>

namespace panel {

QPen ToQPen(const Pen& pen) {
  QPen q(pen.colour, pen.width);
  if (pen.dotted) q.setStyle(Qt::DotLine);
  if (pen.flatCap) q.setCapStyle(Qt::FlatCap);
  return q;
}

void PainterCanvas::Hatch(const QRect& r, const QColor& c) {
  p_.fillRect(r, QBrush(c, Qt::BDiagPattern));
}

void PainterCanvas::Line(QPoint a, QPoint b, const Pen& pen) {
  // A plain one-pixel line along a row or a column inks the pixels from a to b, both included:
  // a fill of them, which is much faster (bevels are made of such lines).
  if (pen.width <= 1 && !pen.dotted && !pen.flatCap && (a.x() == b.x() || a.y() == b.y()) &&
      !p_.testRenderHint(QPainter::Antialiasing)) {
    // QRect built from two points includes both, so a line from (2,5) to (6,5) becomes a fill 5
    // wide and 1 high.
    p_.fillRect(QRect(a, b).normalized(), pen.colour);
    return;
  }
  p_.setPen(ToQPen(pen));
  p_.drawLine(a, b);
}

void PainterCanvas::Frame(const QRect& r, const Pen& pen) {
  p_.setPen(ToQPen(pen));
  // A brush left on the painter would otherwise fill the inside of the outline.
  p_.setBrush(Qt::NoBrush);
  p_.drawRect(r);
}

void PainterCanvas::Triangle(const QPoint (&corners)[3], const QColor& fill, const Pen& pen) {
  p_.setPen(ToQPen(pen));
  p_.setBrush(fill);
  p_.drawPolygon(corners, 3);
  p_.setBrush(Qt::NoBrush);
}

void PainterCanvas::RoundedRect(const QRect& r, double radius, const QColor& fill, const Pen& pen) {
  p_.setRenderHint(QPainter::Antialiasing, true);
  p_.setPen(ToQPen(pen));
  p_.setBrush(fill);
  p_.drawRoundedRect(r, radius, radius);
  p_.setBrush(Qt::NoBrush);
  // Smoothing is switched off here, not put back to its earlier value. Line takes its fast path
  // only while it is off.
  p_.setRenderHint(QPainter::Antialiasing, false);
}

void PainterCanvas::Ellipse(const QRect& r, const QColor& fill, const Pen& pen) {
  p_.setRenderHint(QPainter::Antialiasing, true);
  p_.setPen(ToQPen(pen));
  p_.setBrush(fill);
  p_.drawEllipse(r);
  p_.setBrush(Qt::NoBrush);
  p_.setRenderHint(QPainter::Antialiasing, false);
}

void PainterCanvas::Image(QPoint at, const QImage& image, double opacity) {
  if (opacity >= 1.0) {
    p_.drawImage(at, image);
    return;
  }
  // Opacity is painter state and would fade the later figures too without this pair.
  p_.save();
  p_.setOpacity(opacity);
  p_.drawImage(at, image);
  p_.restore();
}

void PainterCanvas::Text(const QRect& r, int flags, const QString& text, const QFont& font,
                         const QColor& colour, bool rightToLeft) {
  p_.save();
  p_.setFont(font);
  p_.setPen(colour);
  p_.setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
  p_.drawText(r, flags, text);
  p_.restore();
}

// ---- bounds ----------------------------------------------------------------------------------

namespace {
QRect Grown(const QRect& r, int by) {
  return r.adjusted(-by, -by, by, by);
}
}  // namespace

void BoundsCanvas::Restore() {
  if (saved_.empty()) return;
  state_ = saved_.back();
  saved_.pop_back();
}

// Stored in absolute pixels, so a later Translate moves new figures but not this clip. With offset
// (10,5), clipping to 20x20 at (0,0) stores 20x20 at (10,5).
void BoundsCanvas::Clip(const QRect& r) {
  const QRect abs = r.translated(state_.offset);
  state_.clip = state_.clip.isNull() ? abs : (state_.clip & abs);
  // An empty intersection still clips everything away.
  if (state_.clip.isNull()) state_.clip = QRect(abs.topLeft(), QSize(0, 0));
}

// With offset (10,0) and a 20x20 clip at (10,0), an extent of 10x10 at (15,5) moves to (25,5) and
// is cut to 5x10.
void BoundsCanvas::Add(const QRect& extent) {
  QRect painted = extent.translated(state_.offset);
  if (!state_.clip.isNull()) painted &= state_.clip;
  if (painted.isEmpty()) return;
  areas_.push_back(painted);
  bounds_ |= painted;
}

void BoundsCanvas::ClearAreas() {
  areas_.clear();
  bounds_ = QRect();
}

void BoundsCanvas::Line(QPoint a, QPoint b, const Pen& pen) {
  // Grows by the full pen width on each side, more than the half a centred stroke needs, so the
  // estimate errs on the large side.
  Add(Grown(QRect(a, b).normalized(), pen.width));
}

void BoundsCanvas::Frame(const QRect& r, const Pen& pen) {
  Add(Grown(r.adjusted(0, 0, 1, 1), pen.width));
}

void BoundsCanvas::Triangle(const QPoint (&corners)[3], const QColor&, const Pen& pen) {
  // Starts null, which a union ignores, so the first corner alone sets the extent.
  QRect extent;
  for (const QPoint& c : corners) extent |= QRect(c, QSize(1, 1));
  Add(Grown(extent, pen.width));
}

void BoundsCanvas::RoundedRect(const QRect& r, double, const QColor&, const Pen& pen) {
  // The extra pixel leaves room for the smoothed edge.
  Add(Grown(r, pen.width + 1));
}

void BoundsCanvas::Ellipse(const QRect& r, const QColor&, const Pen& pen) {
  Add(Grown(r, pen.width + 1));
}

void BoundsCanvas::Image(QPoint at, const QImage& image, double) {
  if (!image.isNull()) Add(QRect(at, image.size()));
}

void BoundsCanvas::Text(const QRect& r, int flags, const QString& text, const QFont& font,
                        const QColor&, bool) {
  // A text may run over its rectangle: what it inks counts.
  Add(Grown(r | QFontMetrics(font).boundingRect(r, flags, text), 1));
}

}  // namespace panel
