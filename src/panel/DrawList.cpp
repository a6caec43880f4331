/*
 * Records painting as JSON draw lists, finds what differs between two frames, and plays a frame
 * back through a QPainter. RecordFrame runs the element painter on a RecordingCanvas, whose figure
 * methods build an op in absolute pixels and pass it to Add, which files it under the current item
 * with its clip and bounds. An op is an array read by position, so its layout is a contract
 * between the recording methods and PlayOp: a change to one needs the same change in the other.
 * Optional trailing entries are recognised by the array's length.
 */
#include "panel/DrawList.h"

#include <QBuffer>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <functional>
#include <string_view>

#include "web/Frames.h"

namespace panel {

using nlohmann::json;

namespace {

// Seven characters and the terminator fill the buffer exactly, as in "#ff8000" for (255,128,0).
// The alpha value is not recorded.
std::string Hex(const QColor& c) {
  char s[8];
  std::snprintf(s, sizeof s, "#%02x%02x%02x", c.red(), c.green(), c.blue());
  return s;
}

QColor FromHex(const json& v) {
  return v.is_string() ? QColor(QString::fromStdString(v.get<std::string>())) : QColor();
}

// The size is recorded in pixels, so the font must have been sized that way: Qt reports -1 for a
// font set in points.
json FontJson(const QFont& f) {
  return {{"family", f.family().toStdString()},
          {"px", f.pixelSize()},
          {"bold", f.bold()},
          {"italic", f.italic()}};
}

// Qt's alignment flags in the words of the draw lists. Read right to left, left and right
// trade places (Qt's AlignLeft then lies at the right edge).
std::string Align(int flags, bool rightToLeft) {
  // Centre wins over the others, and without a horizontal flag the text counts as left. AlignLeft
  // read right to left gives false != true, hence "right".
  if (flags & Qt::AlignHCenter) return "center";
  const bool right = (flags & Qt::AlignRight) != 0;
  return right != rightToLeft ? "right" : "left";
}

std::string VAlign(int flags) {
  if (flags & Qt::AlignTop) return "top";
  if (flags & Qt::AlignBottom) return "bottom";
  return "middle";
}

QRect Grown(const QRect& r, int by) {
  return r.adjusted(-by, -by, by, by);
}

}  // namespace

std::string PictureId(const QImage& image) {
  // One common format makes the bytes comparable however the image was stored. At four bytes a
  // pixel the rows carry no padding that could disturb the hash.
  const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
  const std::string_view pixels(reinterpret_cast<const char*>(rgba.constBits()),
                                static_cast<std::size_t>(rgba.sizeInBytes()));
  char s[48];
  std::snprintf(s, sizeof s, "%dx%d-%016zx", rgba.width(), rgba.height(),
                std::hash<std::string_view>{}(pixels));
  return s;
}

std::string PngOf(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (image.isNull() || !image.save(&buffer, "PNG")) return {};
  return bytes.toStdString();
}

void RecordingCanvas::Save() {
  saved_.push_back(state_);
}

void RecordingCanvas::Restore() {
  if (saved_.empty()) return;
  state_ = saved_.back();
  saved_.pop_back();
}

void RecordingCanvas::Clip(const QRect& r) {
  const QRect abs = Abs(r);
  // The first clip is taken as it is, and later ones narrow it until Restore brings back the saved
  // state.
  state_.clip = state_.clip.isNull() ? abs : (state_.clip & abs);
  // An empty intersection still clips everything away.
  if (state_.clip.isNull()) state_.clip = QRect(abs.topLeft(), QSize(0, 0));
}

void RecordingCanvas::Translate(QPoint by) {
  state_.offset += by;
}

// ChangedRegion looks items up by id, so a repeated id needs a suffix. A new item starts with no
// clip shown, so the first figure in it writes the clip op again if one is in force, and its list
// can be played on its own.
void RecordingCanvas::BeginItem(const std::string& id) {
  const int n = ++seen_[id];
  items_.push_back({n == 1 ? id : id + "#" + std::to_string(n), json::array(), {}, {}});
  open_ = true;
}

void RecordingCanvas::EndItem() {
  // Only the flag changes: a figure drawn after this still goes to the last item.
  open_ = false;
}

void RecordingCanvas::Add(json op, const QRect& extent) {
  // Figures outside any item belong to the one before (never expected: the painter names all).
  if (!open_ && items_.empty()) BeginItem("surface");
  Item& item = items_.back();
  // Clip ops are written late, when a figure is drawn under another clip than the one before it.
  // Clips under which nothing is drawn thus leave no trace. Going from clip A to clip B writes
  // "unclip" and then "clip" with B.
  if (item.clipShown != state_.clip || (item.clipShown.isNull() != state_.clip.isNull())) {
    if (!item.clipShown.isNull()) item.ops.push_back(json::array({"unclip"}));
    if (!state_.clip.isNull())
      item.ops.push_back(
          {"clip", state_.clip.x(), state_.clip.y(), state_.clip.width(), state_.clip.height()});
    item.clipShown = state_.clip;
  }
  item.ops.push_back(std::move(op));
  // The op is kept even when the clip hides it entirely; just its share of the bounds is dropped.
  QRect painted = Abs(extent);
  if (!state_.clip.isNull()) painted &= state_.clip;
  if (!painted.isEmpty()) item.bounds |= painted;
}

void RecordingCanvas::Fill(const QRect& r, const QColor& c) {
  const QRect a = Abs(r);
  // The op takes absolute coordinates but the extent stays relative, because Add translates it:
  // passing `a` would shift it twice. "rect" also serves Frame, and null in the fill or outline
  // place means that part is not drawn.
  Add({"rect", a.x(), a.y(), a.width(), a.height(), Hex(c), nullptr, 0}, r);
}

void RecordingCanvas::Hatch(const QRect& r, const QColor& c) {
  const QRect a = Abs(r);
  Add({"hatch", a.x(), a.y(), a.width(), a.height(), Hex(c)}, r);
}

// A pen that is both dotted and flat is recorded as "dotted"; PlayOp gives flat ends to both
// words.
void RecordingCanvas::Line(QPoint a, QPoint b, const Pen& pen) {
  const QPoint p = Abs(a), q = Abs(b);
  json op = {"line", p.x(), p.y(), q.x(), q.y(), Hex(pen.colour), pen.width};
  // Dots, or solid with flat ends; a plain line has square ends.
  if (pen.dotted)
    op.push_back("dotted");
  else if (pen.flatCap)
    op.push_back("flat");
  Add(std::move(op), Grown(QRect(a, b).normalized(), pen.width));
}

void RecordingCanvas::Frame(const QRect& r, const Pen& pen) {
  // QPainter's outline runs through the pixel centres from the left edge to one past the right.
  const QRect a = Abs(r);
  // A 10x4 rectangle is recorded as 11x5, the area its one-pixel outline covers. PlayOp takes the
  // extra pixel off again before drawRect.
  Add({"rect", a.x(), a.y(), a.width() + 1, a.height() + 1, nullptr, Hex(pen.colour), pen.width},
      Grown(r.adjusted(0, 0, 1, 1), pen.width));
}

// The corners go out as one flat list: (0,0), (8,0), (4,6) become 0,0,8,0,4,6 when nothing is
// translated. The extent is collected from the relative corners and is 9x7 here, before the pen
// width is added.
void RecordingCanvas::Triangle(const QPoint (&corners)[3], const QColor& fill, const Pen& pen) {
  json points = json::array();
  QRect extent;
  for (const QPoint& c : corners) {
    const QPoint a = Abs(c);
    points.push_back(a.x());
    points.push_back(a.y());
    extent |= QRect(c, QSize(1, 1));
  }
  Add({"polygon", points, Hex(fill), Hex(pen.colour), pen.width}, Grown(extent, pen.width));
}

void RecordingCanvas::RoundedRect(const QRect& r, double radius, const QColor& fill,
                                  const Pen& pen) {
  const QRect a = Abs(r);
  // The radius comes before the colours, so they sit one place further on than in "ellipse";
  // PlayOp allows for this.
  Add({"roundrect", a.x(), a.y(), a.width(), a.height(), radius, Hex(fill), Hex(pen.colour),
       pen.width},
      Grown(r, pen.width + 1));
}

void RecordingCanvas::Ellipse(const QRect& r, const QColor& fill, const Pen& pen) {
  const QRect a = Abs(r);
  Add({"ellipse", a.x(), a.y(), a.width(), a.height(), Hex(fill), Hex(pen.colour), pen.width},
      Grown(r, pen.width + 1));
}

void RecordingCanvas::Image(QPoint at, const QImage& image, double opacity) {
  if (image.isNull()) return;
  // A key not seen before inserts an empty string, which marks the id as still to be computed.
  // Different images with equal pixels get the same id, and the first is kept as the picture.
  std::string& id = ids_[image.cacheKey()];
  if (id.empty()) id = PictureId(image);
  pictures_.try_emplace(id, image);
  const QPoint a = Abs(at);
  json op = {"image", a.x(), a.y(), image.width(), image.height(), id};
  if (opacity < 1.0) op.push_back(opacity);
  Add(std::move(op), QRect(at, image.size()));
}

void RecordingCanvas::Text(const QRect& r, int flags, const QString& text, const QFont& font,
                           const QColor& colour, bool rightToLeft) {
  // The alignment words name the edge the text really lies at, with the reading direction already
  // worked in. PlayOp has to undo that for Qt.
  const QRect a = Abs(r);
  json op = {"text",
             a.x(),
             a.y(),
             a.width(),
             a.height(),
             text.toStdString(),
             FontJson(font),
             Hex(colour),
             Align(flags, rightToLeft),
             VAlign(flags),
             (flags & Qt::TextWordWrap) != 0};
  if (rightToLeft) op.push_back("rtl");
  // A text may run over its rectangle: what it inks counts.
  const QRect inked = QFontMetrics(font).boundingRect(r, flags, text);
  Add(std::move(op), Grown(r | inked, 1));
}

json RecordingCanvas::Items() const {
  json out = json::array();
  for (const Item& item : items_) {
    // An item whose figures were all clipped away still has ops and is listed, with a size of 0 by
    // 0.
    if (item.ops.empty()) continue;
    out.push_back({{"id", item.id},
                   {"x", item.bounds.x()},
                   {"y", item.bounds.y()},
                   {"w", item.bounds.width()},
                   {"h", item.bounds.height()},
                   {"ops", item.ops}});
  }
  return out;
}

json RecordFrame(const outside::Control& control, Scale scale, PaintResources& resources,
                 ImageCache& images, const Overlay* overlay,
                 std::map<std::string, QImage>* pictures) {
  RecordingCanvas canvas;
  ElementPainter painter(canvas, scale, resources, images);
  painter.PaintControl(control, overlay);
  // Insert leaves ids already in the map alone, so one map can collect the pictures of several
  // frames.
  if (pictures) pictures->insert(canvas.Pictures().begin(), canvas.Pictures().end());
  return {{"type", "frame"},
          {"width", scale.Px(control.Width)},
          {"height", scale.Py(control.Height)},
          {"elements", canvas.Items()}};
}

// Relies on web::Changes for the comparison: null means nothing to repaint. Otherwise its result
// must hold "elements" and "removed" unless it reports a new order or width, since both are read
// without a check.
QRegion ChangedRegion(const json& before, const json& after) {
  const json changes = web::Changes(before, after);
  if (changes.is_null()) return {};
  const QRect whole(0, 0, after.value("width", 0), after.value("height", 0));
  if (changes.contains("order") || changes.contains("width")) return whole;
  auto boundsOf = [](const json& e) {
    return QRect(e["x"].get<int>(), e["y"].get<int>(), e["w"].get<int>(), e["h"].get<int>());
  };
  std::map<std::string, QRect> old;
  for (const json& e : before["elements"]) old[e["id"].get<std::string>()] = boundsOf(e);
  QRegion region;
  for (const json& e : changes["elements"]) {
    // An item that moved from (0,0) to (20,0) needs both places painted: the new one to show it,
    // the old one to clear it. A new item has no old place.
    region += boundsOf(e);
    if (auto it = old.find(e["id"].get<std::string>()); it != old.end()) region += it->second;
  }
  for (const json& id : changes["removed"])
    if (auto it = old.find(id.get<std::string>()); it != old.end()) region += it->second;
  return region;
}

// ---- playing a frame back ------------------------------------------------------------------

namespace {

QRect RectAt(const json& op) {
  return QRect(op[1].get<int>(), op[2].get<int>(), op[3].get<int>(), op[4].get<int>());
}

QPen PenOf(const json& colour, const json& width) {
  // A null colour stands for no outline, and the width is then not read.
  if (!colour.is_string()) return QPen(Qt::NoPen);
  return QPen(FromHex(colour), width.get<int>());
}

// Translates the words one to one, without regard to reading direction, which the caller handles.
int TextFlags(const json& op) {
  const std::string align = op[8], valign = op[9];
  int f = align == "center" ? Qt::AlignHCenter : align == "right" ? Qt::AlignRight : Qt::AlignLeft;
  f |= valign == "top" ? Qt::AlignTop : valign == "bottom" ? Qt::AlignBottom : Qt::AlignVCenter;
  if (op[10].get<bool>()) f |= Qt::TextWordWrap;
  return f;
}

// Draws a single op; a kind it does not know draws nothing. Clip ops are handled in PlayFrame
// because they span several figures.
void PlayOp(const json& op, const std::map<std::string, QImage>& pictures, QPainter& p) {
  const std::string kind = op[0];
  if (kind == "rect") {
    const QRect r = RectAt(op);
    if (op[5].is_string()) p.fillRect(r, FromHex(op[5]));
    if (op[6].is_string()) {
      p.setPen(PenOf(op[6], op[7]));
      p.setBrush(Qt::NoBrush);
      p.drawRect(r.adjusted(0, 0, -1, -1));
    }
  } else if (kind == "hatch") {
    p.fillRect(RectAt(op), QBrush(FromHex(op[5]), Qt::BDiagPattern));
  } else if (kind == "line") {
    QPen pen = PenOf(op[5], op[6]);
    if (op.size() > 7 && op[7] == "dotted") pen.setStyle(Qt::DotLine);
    if (op.size() > 7) pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.drawLine(op[1].get<int>(), op[2].get<int>(), op[3].get<int>(), op[4].get<int>());
  } else if (kind == "polygon") {
    QPolygon poly;
    // Takes the numbers in pairs; the bound keeps an odd one at the end from being read as half a
    // point.
    for (std::size_t i = 0; i + 1 < op[1].size(); i += 2)
      poly << QPoint(op[1][i].get<int>(), op[1][i + 1].get<int>());
    p.setPen(PenOf(op[3], op[4]));
    p.setBrush(FromHex(op[2]));
    p.drawPolygon(poly);
  } else if (kind == "roundrect" || kind == "ellipse") {
    const bool round = kind == "roundrect";
    // Index of the fill colour, with the outline colour and the pen width in the two places after
    // it.
    const std::size_t c = round ? 6 : 5;
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(PenOf(op[c + 1], op[c + 2]));
    p.setBrush(FromHex(op[c]));
    if (round)
      p.drawRoundedRect(RectAt(op), op[5].get<double>(), op[5].get<double>());
    else
      p.drawEllipse(RectAt(op));
    p.setRenderHint(QPainter::Antialiasing, false);
  } else if (kind == "image") {
    auto it = pictures.find(op[5].get<std::string>());
    // A picture that was not supplied is skipped, and the rest of the frame is still drawn.
    if (it == pictures.end()) return;
    p.save();
    if (op.size() > 6) p.setOpacity(op[6].get<double>());
    p.drawImage(QPoint(op[1].get<int>(), op[2].get<int>()), it->second);
    p.restore();
  } else if (kind == "text") {
    const json& f = op[6];
    QFont font(QString::fromStdString(f["family"].get<std::string>()));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(f["px"].get<int>());
    font.setBold(f["bold"].get<bool>());
    font.setItalic(f["italic"].get<bool>());
    // Entries 0 to 10 are always recorded, so a twelfth can only be the "rtl" mark.
    const bool rtl = op.size() > 11;
    // Exactly one of left and right is set when the text is not centred, so flipping both bits
    // swaps them. A recorded "right" becomes AlignLeft, which Qt mirrors back to the right edge
    // under a right-to-left layout.
    int flags = TextFlags(op);
    // Back to Qt's sense of left and right for a text read right to left.
    if (rtl && !(flags & Qt::AlignHCenter)) flags ^= (Qt::AlignLeft | Qt::AlignRight);
    p.save();
    p.setFont(font);
    p.setPen(FromHex(op[7]));
    p.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    p.drawText(RectAt(op), flags, QString::fromStdString(op[5].get<std::string>()));
    p.restore();
  }
}

}  // namespace

void PlayFrame(const json& frame, const std::map<std::string, QImage>& pictures,
               QPainter& painter) {
  for (const json& e : frame["elements"]) {
    // Keeps the painter state of one item from reaching the next.
    painter.save();
    bool clipped = false;
    for (const json& op : e["ops"]) {
      const std::string kind = op[0];
      if (kind == "clip") {
        // Each clip has its own save, so the old one is popped before the next is pushed. The flag
        // keeps saves and restores in balance even for an "unclip" with no clip before it. Pen and
        // brush are lost on restore, which does no harm because an op sets what it needs.
        if (clipped) painter.restore();
        painter.save();
        painter.setClipRect(RectAt(op));
        clipped = true;
      } else if (kind == "unclip") {
        if (clipped) painter.restore();
        clipped = false;
      } else {
        PlayOp(op, pictures, painter);
      }
    }
    // A list may end while clipped, since the recorder writes "unclip" only when another figure
    // follows. This pops the clip's save before the item's own.
    if (clipped) painter.restore();
    painter.restore();
  }
}

}  // namespace panel
