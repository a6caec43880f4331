#include "panel/Canvas.h"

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
  p_.setPen(ToQPen(pen));
  p_.drawLine(a, b);
}

void PainterCanvas::Frame(const QRect& r, const Pen& pen) {
  p_.setPen(ToQPen(pen));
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

}  // namespace panel
