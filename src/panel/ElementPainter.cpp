// Paints a control's elements on a Canvas (the window, a screenshot, the web view's draw lists).
// The parts, in order:
//   colours and small helpers: the marks' colours, twips to pixels, pictures as images, the
//     footer keys' texts and places, the image cache;
//   the control: PaintControl paints the surface and the elements in their stacking order,
//     then the overlays (the marks of the edited and the changed fields, the notice);
//   "the kinds": one Paint function per kind of element, from the value field to the limit
//     input;
//   "drawing helpers": bevels, pictures, fonts that fit, text;
//   "looks": a hash of everything painting an element reads, so that the window repaints only
//     the elements whose look changed (ScreenLooks).

#include "panel/ElementPainter.h"

#include <QFontMetrics>
#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace panel {

using namespace outside;

namespace {

const QColor kDisabledText = ToColor(kGrau);
const QColor kShadow = QColor(128, 128, 128);
const QColor kDarkShadow = QColor(64, 64, 64);
const QColor kLight = QColor(255, 255, 255);
const QColor kHeaderBand = QColor(0, 0, 128);
const QColor kHeaderLight = QColor(64, 96, 192);
// A value not read from the machine: amber hatching, no digits.
const QColor kNotReadHatch = QColor(224, 128, 0);
// The line-state banner over the header band.
const QColor kBannerBand = QColor(176, 0, 0);
// The field being edited and the values changed but not saved: colours no element uses.
const QColor kTargetMark = QColor(230, 0, 230);
const QColor kChangedMark = QColor(0, 112, 255);
const QColor kSavedNotice = QColor(0, 112, 0);
const QColor kFailedNotice = QColor(176, 0, 0);

// Offset of `e` from the origin of `root` (one of its containers), in twips.
void OffsetIn(const Element& e, const Element& root, double& x, double& y) {
  // Sums `Left` and `Top` from `e` up to, but not including, `root`, because a position is
  // relative to the element's container. An element at Left 100 in a box at Left 600 on the root
  // gives x = 700. For `e` equal to `root` the result is 0, 0.
  x = 0;
  y = 0;
  for (const Element* p = &e; p && p != &root; p = p->Parent()) {
    x += p->Left;
    y += p->Top;
  }
}

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

QColor TargetMarkColour() {
  return kTargetMark;
}
QColor ChangedMarkColour() {
  return kChangedMark;
}

// Lower right part of the screen in whole pixels, each division rounding down. On 1024 x 768 this
// gives x 520, y 552, width 488 and height 99, which leaves 16 pixels free at the right edge.
QRect NoticeRect(int wPx, int hPx) {
  return QRect(wPx / 2 + 8, hPx * 72 / 100, wPx / 2 - 24, hPx * 13 / 100);
}

// `x` and `y` are twips per pixel and must not be zero. Halves round away from zero: at 15 twips
// per pixel, 100 twips are 6.67 and become 7 pixels.
int Scale::Px(double twips) const {
  return static_cast<int>(std::lround(twips / x));
}
int Scale::Py(double twips) const {
  return static_cast<int>(std::lround(twips / y));
}

// Red is the lowest byte, then green, then blue, so 0x0000FF is pure red and 0xFF0000 pure blue.
// The top byte is not read.
QColor ToColor(Colour c) {
  auto u = static_cast<std::uint32_t>(c);
  return QColor(static_cast<int>(u & 0xFF), static_cast<int>((u >> 8) & 0xFF),
                static_cast<int>((u >> 16) & 0xFF));
}

// Gives a null image for an empty size or for a buffer shorter than width * height * 4 bytes,
// since QImage would otherwise read past its end. Callers test for the null image and draw
// nothing.
QImage ToImage(const Picture& picture) {
  if (picture.widthPx <= 0 || picture.heightPx <= 0 ||
      picture.rgba.size() < static_cast<std::size_t>(picture.widthPx) * picture.heightPx * 4)
    return {};
  // This QImage only borrows the pixel buffer. The copy returned below owns its pixels and so may
  // outlive the picture.
  QImage view(picture.rgba.data(), picture.widthPx, picture.heightPx, picture.widthPx * 4,
              QImage::Format_RGBA8888);
  return view.copy();
}

// Starts from the element's own font and replaces only what the class states. A class without
// leading digits keeps the size, and one that does not go on with exactly "LSU" keeps the face.
Font LanguageTextFont(const VWSIndex& e) {
  // The font class gives the size in points, then the face: "18LSU" is 18 points.
  Font f = e.font;
  std::size_t digits = 0;
  while (digits < e.FontClass.size() && e.FontClass[digits] >= '0' && e.FontClass[digits] <= '9')
    ++digits;
  // More than three digits are not taken as a size. The bound also keeps `std::stoi` within the
  // range of int.
  if (digits > 0 && digits <= 3)
    f.Size = static_cast<vb::Single>(std::stoi(e.FontClass.substr(0, digits)));
  if (e.FontClass.substr(digits) == "LSU") f.Name = "Lucida Sans Unicode";
  return f;
}

std::string FooterTextKey(vb::Integer textNr) {
  return "Fußzeile." + std::to_string(textNr);
}

// `key` counts from 1. Both edges are computed from the full width instead of adding up a rounded
// key width, so neighbouring keys meet without gap or overlap and the last one ends on the
// footer's last pixel, whatever the remainder of the division.
QRect FooterKeyRect(const QRect& footer, int key) {
  auto edge = [&](int k) {
    return footer.left() +
           static_cast<int>(static_cast<long long>(footer.width()) * k / Fußzeile::kKeys);
  };
  // QRect built from two points includes both corners, hence the - 1: the pixel at edge(key)
  // already belongs to the next key.
  return QRect(QPoint(edge(key - 1), footer.top()), QPoint(edge(key) - 1, footer.bottom()));
}

// Returns a reference into the cache, or to a shared null image for no picture. The cache does not
// keep pictures alive, so the reference holds only until a later call drops the entry of a picture
// that is gone.
const QImage& ImageCache::Get(const PictureRef& picture) {
  static const QImage none;
  if (!picture) return none;
  // Entries of pictures that are gone are dropped, so a new picture at a reused address is
  // converted anew.
  std::erase_if(entries_, [](const auto& kv) { return kv.second.picture.expired(); });
  // `try_emplace` makes an empty entry only for a new address, so the pixels are converted once
  // per picture. A picture that cannot be converted is kept as a null image and not tried again.
  auto [it, added] = entries_.try_emplace(picture.get());
  if (added) it->second = {picture, ToImage(*picture)};
  return it->second.image;
}

std::string ItemId(const Element& e) {
  return e.Label();
}

ElementPainter::ElementPainter(Canvas& canvas, Scale scale, PaintResources& resources,
                               ImageCache& images)
    : p_(canvas), scale_(scale), res_(resources), images_(images) {}

// Wraps the QPainter in a canvas of its own. `p_` refers to what `own_` holds, so `own_` has to be
// declared before `p_` in the class, as members are initialised in order of declaration.
ElementPainter::ElementPainter(QPainter& painter, Scale scale, PaintResources& resources,
                               ImageCache& images)
    : own_(std::make_unique<PainterCanvas>(painter)),
      p_(*own_),
      scale_(scale),
      res_(resources),
      images_(images) {}

// Items are switched off in the painter of a nested control. Its figures then all stay in the item
// of that control instead of opening items of their own.
void ElementPainter::Begin(const std::string& id) {
  if (items_) p_.BeginItem(id);
}

void ElementPainter::End() {
  if (items_) p_.EndItem();
}

// Paints in stacking order: surface, elements from first to last, overlays on top. `overlay_` is
// set only for the duration of the call, because PaintHeader reads it for the station and the
// clock and the caller's object need not live longer.
void ElementPainter::PaintControl(const Control& control, const Overlay* overlay) {
  QRect rect(0, 0, scale_.Px(control.Width), scale_.Py(control.Height));
  overlay_ = overlay;
  p_.Save();
  p_.Clip(rect);
  Begin("surface");
  PaintSurface(control, rect);
  End();
  const std::vector<Element*>& elements = control.Elements();
  // `skip_` is asked with the position in Elements(), not with the element. It leaves out elements
  // only: the surface before them and the overlays after them are painted regardless.
  for (std::size_t i = 0; i < elements.size(); ++i)
    if (!skip_ || !skip_(i)) PaintElement(*elements[i], control);
  PaintOverlays(control, overlay);
  p_.Restore();
  overlay_ = nullptr;
}

// Paints a single element in the place it has in PaintControl, without surface, marks, notice or
// banner. `overlay` is used here just for what a header shows of it.
void ElementPainter::PaintOne(const Element& e, const Control& root, const Overlay* overlay) {
  overlay_ = overlay;
  p_.Save();
  p_.Clip(QRect(0, 0, scale_.Px(root.Width), scale_.Py(root.Height)));
  PaintElement(e, root);
  p_.Restore();
  overlay_ = nullptr;
}

// `overlay` may be null, as it is for nested controls. The marks and the notice then fall away,
// but the banners are still painted, because their text belongs to the header element.
void ElementPainter::PaintOverlays(const Control& control, const Overlay* overlay) {
  if (overlay) {
    PaintMarks(control, *overlay);
    PaintNotice(QRect(0, 0, scale_.Px(control.Width), scale_.Py(control.Height)), *overlay);
  }
  // The line's state lies over everything in the header band.
  for (const Element* e : control.Elements())
    if (const auto* h = dynamic_cast<const Header*>(e); h && !h->Banner.empty() && h->Visible) {
      Place place;
      if (!Locate(*h, control, place)) continue;
      Begin(ItemId(*h) + ":banner");
      PaintBanner(*h, place);
      End();
    }
}

// The changed fields come first, so that the target frame lies over their marks where both meet.
// The title is an item of its own and is begun only after the marks' item has ended.
void ElementPainter::PaintMarks(const Control& root, const Overlay& o) {
  Begin("overlay:marks");
  for (const Element* e : o.changed) {
    Place place;
    if (!Locate(*e, root, place)) continue;
    // A frame and a corner wedge: seen at a glance, also on a green group.
    const QRect& r = place.rect;
    // Canvas::Frame draws one pixel wider and higher than its rectangle. Taking 1 off at the left
    // and 2 at the right puts the outline at left + 1 and right - 1, so the two-pixel pen stays
    // inside the field.
    p_.Frame(r.adjusted(1, 1, -2, -2), {kChangedMark, 2});
    // The wedge grows with the field but stays visible on low ones: a height of 30 gives 10
    // pixels, a height of 12 gives 6 instead of 4.
    const int w = std::max(6, r.height() / 3);
    const QPoint wedge[3] = {r.topLeft(), r.topLeft() + QPoint(w, 0), r.topLeft() + QPoint(0, w)};
    p_.Triangle(wedge, kChangedMark, {kChangedMark, 2});
  }
  // All visible targets share one frame around their united rectangles, so several fields edited
  // together appear as one group. With none visible the union stays null and no frame is drawn.
  QRect marked;
  for (const Element* e : o.targets) {
    Place place;
    if (Locate(*e, root, place)) marked |= place.rect;
  }
  // The outline runs two pixels outside the group on each side, + 1 rather than + 2 at the right
  // and bottom because Frame adds a pixel there. The four-pixel pen therefore surrounds the fields
  // instead of covering them.
  if (!marked.isNull()) p_.Frame(marked.adjusted(-2, -2, 1, 1), {kTargetMark, 4});
  End();
  if (o.title.empty()) return;
  for (const Element* e : root.Elements()) {
    const auto* mask = dynamic_cast<const Eingabemaske*>(e);
    const auto* input = dynamic_cast<const IniEingabe*>(e);
    // The title belongs to the input that is open, so masks and limit inputs that are not active
    // get none.
    if (!(mask && mask->Aktiv) && !(input && input->Aktiv)) continue;
    Place place;
    if (!Locate(*e, root, place)) continue;
    Begin("overlay:title");
    TitleOver(place.rect, o.title);
    End();
  }
}

void ElementPainter::TitleOver(const QRect& r, const std::string& title) {
  // The tab sits directly on top of the input: 420 pixels high gives a tab of 30, anything below
  // 308 the minimum of 22. What rises above the screen is cut by the control's clip.
  const int h = std::max(22, r.height() / 14);
  QRect tab(r.left(), r.top() - h, r.width(), h);
  p_.Fill(tab, kTargetMark);
  Font f;
  f.Name = "DejaVu Sans";
  f.Bold = true;
  // Turns a height in pixels into points: pixels times twips per pixel, divided by 20. A tab of 30
  // pixels at 15 twips per pixel gives 30 * 0.36 * 15 / 20 = 8.1 points, which FontOf turns back
  // into 11 pixels.
  f.Size = static_cast<float>(h * 0.36 * scale_.y / 20.0);
  Text(Q(title), tab.adjusted(4, 0, -4, 0), Qt::AlignCenter | Qt::TextWordWrap, f, kLight);
}

void ElementPainter::PaintNotice(const QRect& control, const Overlay& o) {
  if (o.notice.empty()) return;
  const QRect r = NoticeRect(control.width(), control.height());
  Begin("overlay:notice");
  p_.Fill(r, o.noticeFailed ? kFailedNotice : kSavedNotice);
  Bevel(r, true, 2);
  Font f;
  f.Name = "DejaVu Sans";
  f.Bold = true;
  f.Size = static_cast<float>(std::max(11.0, r.height() / 6.0) * scale_.y / 20.0);
  Text(Q(o.notice), r.adjusted(10, 4, -10, -4), Qt::AlignCenter | Qt::TextWordWrap, f, kLight);
  End();
}

void ElementPainter::PaintSurface(const Control& c, const QRect& rect) {
  p_.Fill(rect, ToColor(c.surface.BackColor));
  // The picture is drawn in its own size from the top left corner, neither stretched nor repeated.
  // The background colour shows wherever it does not reach.
  if (c.surface.Picture) {
    const QImage& img = images_.Get(c.surface.Picture);
    if (!img.isNull()) p_.Image(rect.topLeft(), img);
  }
  for (const Figure& f : c.surface.Figures()) {
    QPoint a(rect.left() + scale_.Px(f.x1), rect.top() + scale_.Py(f.y1));
    QPoint b(rect.left() + scale_.Px(f.x2), rect.top() + scale_.Py(f.y2));
    // The corners of a box may be given in any order, hence normalized(). The rectangle from 10 to
    // 50 is 41 pixels wide and Frame adds one, so one is taken off twice over: the rectangle
    // includes its end point and the outline must end exactly on pixel 50.
    if (f.kind == Figure::Kind::Line)
      p_.Line(a, b, {ToColor(f.color)});
    else
      p_.Frame(QRect(a, b).normalized().adjusted(0, 0, -1, -1), {ToColor(f.color)});
  }
}

// Works out where `e` lies in pixels of `root`, what clips it and whether it is enabled. False
// means that `e` or a container below `root` is invisible; `place` is then only partly filled and
// must not be used. The state of `root` itself is not asked.
bool ElementPainter::Locate(const Element& e, const Control& root, Place& place) const {
  double x = 0, y = 0;
  OffsetIn(e, root, x, y);
  // The offsets are added in twips and rounded once, so rounding errors do not pile up through
  // nested containers.
  place.rect = QRect(scale_.Px(x), scale_.Py(y), scale_.Px(e.Width), scale_.Py(e.Height));
  place.clip = QRect(0, 0, scale_.Px(root.Width), scale_.Py(root.Height));
  place.enabled = true;
  for (const Element* c = &e; c && c != &root; c = c->Parent()) {
    if (!c->Visible) return false;
    // One disabled container greys out everything inside it, even elements that are enabled
    // themselves.
    place.enabled = place.enabled && c->Enabled;
    // Each container narrows the clip, but the element's own rectangle does not. A kind that must
    // not paint beyond its own edges has to clip for itself, as Picture does.
    if (c != &e) {
      double cx = 0, cy = 0;
      OffsetIn(*c, root, cx, cy);
      place.clip &= QRect(scale_.Px(cx), scale_.Py(cy), scale_.Px(c->Width), scale_.Py(c->Height));
    }
  }
  return true;
}

// Chooses the Paint function by TypeName(), and the static_casts rely on that name standing for
// exactly that class. A new kind needs a branch here and one in LookOf, or its changes would not
// lead to a repaint.
void ElementPainter::PaintElement(const Element& e, const Control& root) {
  Place place;
  if (!Locate(e, root, place)) return;
  Begin(ItemId(e));
  p_.Save();
  p_.Clip(place.clip);
  const std::string kind = e.TypeName();
  // Controls are recognised by their class and before the names are compared, since each control
  // class has a type name of its own.
  if (auto* c = dynamic_cast<const Control*>(&e)) {
    // A nested control lists its own elements: it is painted whole inside its rectangle.
    p_.Clip(place.rect);
    // The clip above is in the coordinates of the outer control, so it must be set before the
    // origin moves. From here on 0, 0 is the nested control's top left corner, which is what its
    // own PaintControl starts from.
    p_.Translate(place.rect.topLeft());
    ElementPainter inner(p_, scale_, res_, images_);
    inner.items_ = false;
    // Called without an overlay, so a header inside shows neither station nor clock and no marks
    // are drawn.
    inner.PaintControl(*c);
  } else if (kind == "VWSVarIn") {
    PaintValueField(static_cast<const VWSVarIn&>(e), place);
  } else if (kind == "VWSKey") {
    PaintKey(static_cast<const VWSKey&>(e), place);
  } else if (kind == "VWSIndex") {
    PaintLanguageText(static_cast<const VWSIndex&>(e), place);
  } else if (kind == "Label") {
    PaintLabel(static_cast<const Label&>(e), place);
  } else if (kind == "Line") {
    PaintLine(static_cast<const Line&>(e), root, place);
  } else if (kind == "Image") {
    PaintImage(static_cast<const Image&>(e), place);
  } else if (kind == "PictureBox") {
    PaintPictureBox(static_cast<const PictureBox&>(e), place);
  } else if (kind == "Header") {
    PaintHeader(static_cast<const Header&>(e), place);
  } else if (kind == "Feld") {
    PaintFrame(static_cast<const Feld&>(e), place);
  } else if (kind == "Schalter") {
    PaintSwitch(static_cast<const Schalter&>(e), place);
  } else if (kind == "Fußzeile") {
    PaintFooter(static_cast<const Fußzeile&>(e), place);
  } else if (kind == "Eingabemaske") {
    PaintInputMask(static_cast<const Eingabemaske&>(e), place);
  } else if (kind == "IniEingabe") {
    PaintLimitInput(static_cast<const IniEingabe&>(e), place);
  }
  // Timers and the language selection have no look.
  p_.Restore();
  End();
}

// ---- the kinds ----------------------------------------------------------------------------

void ElementPainter::PaintValueField(const VWSVarIn& e, const Place& p) {
  p_.Fill(p.rect, ToColor(e.BackColor));
  Bevel(p.rect, false, 1);
  // The value may be left over or never set, so the function ends before any digit could be taken
  // for a reading.
  if (e.NotRead) {
    NotRead(p.rect.adjusted(1, 1, -1, -1));
    return;
  }
  QColor fg = p.enabled ? ToColor(e.ForeColor) : kDisabledText;
  Text(QString::number(e.Value), p.rect.adjusted(2, 1, -2, -1), Qt::AlignCenter, e.font, fg);
}

void ElementPainter::NotRead(const QRect& r) {
  p_.Hatch(r, kNotReadHatch);
  p_.Frame(r.adjusted(1, 1, -1, -1), {kNotReadHatch, 2});
}

void ElementPainter::PaintBanner(const Header& e, const Place& p) {
  p_.Fill(p.rect, kBannerBand);
  Font font;
  font.Name = "DejaVu Sans";
  // About a quarter of the band's height: room for two lines (points are 20 twips).
  font.Size = static_cast<float>(std::max(12.0, p.rect.height() / 4.0) * scale_.y / 20.0);
  font.Bold = true;
  Text(Q(e.Banner), p.rect.adjusted(8, 4, -8, -4), Qt::AlignCenter | Qt::TextWordWrap, font,
       kLight);
}

void ElementPainter::PaintKey(const VWSKey& e, const Place& p) {
  p_.Fill(p.rect, ToColor(e.BackColor));
  Bevel(p.rect, true, 2);
  // The hatching replaces only the picture, which would show a state. The text below is painted in
  // either case and lies over both.
  if (e.NotRead) {
    NotRead(p.rect.adjusted(2, 2, -2, -2));
  } else if (e.KeyPicture) {
    Picture(e.KeyPicture, p.rect.adjusted(2, 2, -2, -2), true, p.enabled);
  }
  if (!e.Text.empty())
    Text(Q(e.Text), p.rect.adjusted(3, 2, -3, -2), Qt::AlignCenter | Qt::TextWordWrap, e.font,
         p.enabled ? ToColor(e.ForeColor) : kDisabledText);
}

void ElementPainter::PaintLanguageText(const VWSIndex& e, const Place& p) {
  // The reference may carry a leading '@', which is not part of the key. An empty key gives no
  // text and is not looked up.
  std::string key = e.TextReference;
  if (!key.empty() && key.front() == '@') key.erase(0, 1);
  std::string text = key.empty() ? std::string() : res_.Text(key);
  // 0..2 left, right, centre; 3..5 the same read right to left, where the text starts at the
  // right: left alignment lies at the right edge, right alignment at the left.
  int a = std::clamp<int>(e.Alignment, 0, 5);
  // The clamp above draws a value outside the range as the nearest valid one: -1 as 0, 9 as 5.
  bool rtl = a >= 3;
  Qt::Alignment h = (a % 3 == 0) ? Qt::AlignLeft : (a % 3 == 1) ? Qt::AlignRight : Qt::AlignHCenter;
  Text(Q(text), p.rect, static_cast<int>(h | Qt::AlignVCenter),
       FittingWidth(Q(text), p.rect, LanguageTextFont(e)),
       p.enabled ? ToColor(e.ForeColor) : kDisabledText, rtl);
}

void ElementPainter::PaintLabel(const Label& e, const Place& p) {
  Qt::Alignment h = e.Alignment == 1   ? Qt::AlignRight
                    : e.Alignment == 2 ? Qt::AlignHCenter
                                       : Qt::AlignLeft;
  // FittingWidth measures the caption as a single line, while the text may wrap when drawn. A long
  // caption is therefore first made smaller, down to half its size, and then broken into lines if
  // it is still too wide.
  Text(Q(e.Caption), p.rect, static_cast<int>(h | Qt::AlignVCenter | Qt::TextWordWrap),
       FittingWidth(Q(e.Caption), p.rect, e.font),
       p.enabled ? ToColor(e.ForeColor) : kDisabledText);
}

void ElementPainter::PaintLine(const Line& e, const Control& root, const Place&) {
  // End points are in the coordinates of the line's container.
  double ox = 0, oy = 0;
  // Nothing is added for a line that lies directly on `root` or has no container, as its end
  // points already count from the origin. They are used instead of the place, which knows only a
  // rectangle and not the direction of the line.
  if (e.Parent() && e.Parent() != &root) OffsetIn(*e.Parent(), root, ox, oy);
  QPoint a(scale_.Px(ox + e.X1), scale_.Py(oy + e.Y1));
  QPoint b(scale_.Px(ox + e.X2), scale_.Py(oy + e.Y2));
  Pen pen{ToColor(e.ForeColor), 1};
  pen.flatCap = true;
  // Style 3 is dotted and 6 is two pixels wide; every other value gives a solid line of one pixel.
  if (e.BorderStyle == 3) {
    pen.dotted = true;
  } else if (e.BorderStyle == 6) {
    pen.width = 2;
  }
  p_.Line(a, b, pen);
}

void ElementPainter::PaintImage(const Image& e, const Place& p) {
  PictureRef pic = e.GetPicture();
  if (!pic) return;
  const QImage& img = images_.Get(pic);
  if (img.isNull()) return;
  // Drawn in its own size. The element's width and height neither scale nor cut it; only the
  // containers' clip does.
  p_.Image(p.rect.topLeft(), img);
}

void ElementPainter::PaintPictureBox(const PictureBox& e, const Place& p) {
  p_.Fill(p.rect, ToColor(e.BackColor));
}

void ElementPainter::PaintHeader(const Header& e, const Place& p) {
  // A dark band with a lighter edge at the bottom; the heading text lies above it.
  p_.Fill(p.rect, kHeaderBand);
  int edge = std::max(2, p.rect.height() / 12);
  // QRect::bottom() is the last row inside, so the + 1 makes the strip end exactly there. A band
  // 72 pixels high gets a strip of 6 rows.
  p_.Fill(QRect(p.rect.left(), p.rect.bottom() - edge + 1, p.rect.width(), edge), kHeaderLight);
  // Who works at the screen, at the right where the heading leaves room.
  Font font;
  font.Name = "DejaVu Sans";
  font.Size = static_cast<float>(std::max(10.0, p.rect.height() / 4.0) * scale_.y / 20.0);
  font.Bold = true;
  const QRect band = p.rect.adjusted(8, 2, -8, -edge - 2);
  Text(Q(e.Bediener), band, Qt::AlignRight | Qt::AlignVCenter, font, Qt::white);
  // With an overlay the item begun below replaces the header's own in the recording, and the End
  // in PaintElement closes it. A tick of the clock thus changes a small item and not the one with
  // the band.
  if (!overlay_) return;
  // The station and the clock are the panel's, not the element's: an item of their own.
  Begin("overlay:header");
  Text(Q(overlay_->station), band, Qt::AlignLeft | Qt::AlignVCenter, font, Qt::white);
  Text(Q(overlay_->clock), band, Qt::AlignHCenter | Qt::AlignVCenter, font, Qt::white);
}

void ElementPainter::PaintFrame(const Feld& e, const Place& p) {
  // A sunken edge on each side that is switched on.
  const QRect& r = p.rect;
  auto line = [&](QPoint a, QPoint b, QColor c) { p_.Line(a, b, {c}); };
  if (e.oben) {
    line(r.topLeft(), r.topRight(), kShadow);
    line(r.topLeft() + QPoint(0, 1), r.topRight() + QPoint(0, 1), kLight);
  }
  if (e.links) {
    line(r.topLeft(), r.bottomLeft(), kShadow);
    line(r.topLeft() + QPoint(1, 0), r.bottomLeft() + QPoint(1, 0), kLight);
  }
  // At the bottom and the right the light line takes the outermost pixels and the shadow lies
  // inside it, the reverse of the top and left. That order makes all four sides read as one
  // groove.
  if (e.unten) {
    line(r.bottomLeft() - QPoint(0, 1), r.bottomRight() - QPoint(0, 1), kShadow);
    line(r.bottomLeft(), r.bottomRight(), kLight);
  }
  if (e.rechts) {
    line(r.topRight() - QPoint(1, 0), r.bottomRight() - QPoint(1, 0), kShadow);
    line(r.topRight(), r.bottomRight(), kLight);
  }
}

void ElementPainter::PaintSwitch(const Schalter& e, const Place& p) {
  // A slide switch: the track in the switch's colour, the knob at the right when on.
  const QRect& r = p.rect;
  // Being operable changes only the shades of track and knob. The position still shows whether the
  // switch is on, also when nobody may operate it.
  bool operable = p.enabled && e.Bedienbar;
  p_.Fill(r, ToColor(e.SchalterFarbe));
  Bevel(r, false, 1);
  // A switch of 80 x 40 gets a track of 60 x 20. The knob is as wide as the track is high, 20
  // pixels, and the radius of 10 makes the track's ends half circles.
  QRect track = r.adjusted(r.width() / 8, r.height() / 4, -r.width() / 8, -r.height() / 4);
  QColor trackColour = e.Eingeschaltet ? ToColor(kGruen) : ToColor(kGrau);
  if (!operable) trackColour = trackColour.lighter(140);
  double radius = track.height() / 2.0;
  p_.RoundedRect(track, radius, trackColour, {kDarkShadow});
  int knob = track.height();
  QRect k(e.Eingeschaltet ? track.right() - knob + 1 : track.left(), track.top(), knob, knob);
  p_.Ellipse(k.adjusted(1, 1, -1, -1), operable ? kLight : ToColor(kSilber), {kDarkShadow});
  // Whether it is on is not known: the knob's place is no answer.
  if (e.NotRead) NotRead(r.adjusted(1, 1, -1, -1));
}

void ElementPainter::PaintFooter(const Fußzeile& e, const Place& p) {
  p_.Fill(p.rect, ToColor(kSilber));
  for (int key = 1; key <= Fußzeile::kKeys; ++key) {
    const Fußzeile::Key& k = e.Taste(key);
    QRect r = FooterKeyRect(p.rect, key).adjusted(1, 1, -1, -1);
    bool active = p.enabled && k.aktiv;
    p_.Fill(r, ToColor(k.farbe));
    Bevel(r, true, 2);
    QRect inner = r.adjusted(3, 3, -3, -3);
    // A key without a picture name, or whose picture cannot be had, ends up with a null image and
    // shows its text instead.
    QImage img = k.bild.empty() ? QImage() : res_.File(k.bild, inner.size());
    if (!img.isNull()) {
      // Larger pictures are shrunk with their proportions kept. Smaller ones are never enlarged,
      // only centred.
      if (img.width() > inner.width() || img.height() > inner.height())
        img = img.scaled(inner.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
      QPoint at(inner.left() + (inner.width() - img.width()) / 2,
                inner.top() + (inner.height() - img.height()) / 2);
      p_.Image(at, img, active ? 1.0 : 0.35);
    } else {
      std::string text = res_.Text(FooterTextKey(k.textNr));
      Font f = e.font;
      Text(Q(text), inner, Qt::AlignCenter | Qt::TextWordWrap, f,
           active ? ToColor(kSchwarz) : kDisabledText);
    }
  }
}

// The key's place is in twips from the top left corner of its input, so it is converted and moved
// to where the input was painted.
QRect ElementPainter::KeyRectPx(const KeyRect& k, const QRect& on) const {
  return QRect(on.left() + scale_.Px(k.Left), on.top() + scale_.Py(k.Top), scale_.Px(k.Width),
               scale_.Py(k.Height));
}

Font ElementPainter::FontFitting(const Font& font, double heightPx) const {
  // At least the element's own size; larger where the room allows (points are 20 twips).
  Font f = font;
  // A room of 24 pixels at 15 twips per pixel gives 18 points: a font of 10 grows to 18, one of 20
  // stays as it is.
  f.Size = std::max<vb::Single>(f.Size, static_cast<vb::Single>(heightPx * scale_.y / 20));
  return f;
}

void ElementPainter::Keypad(const QRect& r, const char* label, bool highlighted, const Font& font) {
  p_.Fill(r, highlighted ? ToColor(kGruen) : ToColor(kSilber));
  Bevel(r, true, 2);
  Font f = FontFitting(font, r.height() * 0.4);
  f.Bold = true;
  Text(QString::fromLatin1(label), r, Qt::AlignCenter, f, ToColor(kSchwarz));
}

void ElementPainter::PaintInputMask(const Eingabemaske& e, const Place& p) {
  // The upper part shows what is typed (or the field's present value), the range the field
  // accepts and why the last entry was refused; the keypad lies below, where the mask's own
  // layout puts its keys.
  const QRect& r = p.rect;
  p_.Fill(r, ToColor(e.BackColor));
  Bevel(r, true, 2);
  // Three equal rows share the upper 40 percent: the display, the range and the refusal. A mask
  // 300 pixels high has rows of 40, and rows never fall below 8.
  const int row = std::max(8, static_cast<int>(r.height() * 0.4 / 3));
  QRect display(r.left() + 6, r.top() + 4, r.width() - 12, row - 4);
  p_.Fill(display, ToColor(kWeiss));
  Bevel(display, false, 1);
  Font big = FontFitting(e.font, row * 0.5);
  big.Bold = true;
  const Font text = FontFitting(e.font, row * 0.3);
  const VWSVarIn* field = e.Zielfeld();
  // What is typed goes before the field's value, and without a field the display stays blank. The
  // value returns as soon as the entry is empty again.
  QString shown = !e.Eingabe.empty() ? Q(e.Eingabe)
                  : field            ? QString::number(field->Value)
                                     : QString();
  Text(shown, display.adjusted(4, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter, big,
       ToColor(kSchwarz));
  if (field) {
    QRect range(r.left() + 6, r.top() + row, r.width() - 12, row);
    Text(Q(field->LowerLimit + " .. " + field->UpperLimit), range, Qt::AlignCenter, text,
         ToColor(kSchwarz));
  }
  if (!e.Hinweis.empty()) {
    QRect hint(r.left() + 6, r.top() + 2 * row, r.width() - 12, row);
    Font bold = text;
    bold.Bold = true;
    Text(Q(e.Hinweis), hint, Qt::AlignCenter | Qt::TextWordWrap, bold, ToColor(0x0000FF));
  }
  for (int i = 0; i < Eingabemaske::kTasten; ++i) {
    auto t = Eingabemaske::TasteNr(i);
    Keypad(KeyRectPx(e.TastenRechteck(t), r), Eingabemaske::Beschriftung(t), false, e.font);
  }
}

void ElementPainter::PaintLimitInput(const IniEingabe& e, const Place& p) {
  // The upper half shows the group's limits and its password level; the level keys and OK,
  // ESC lie below, where the input's own layout puts them. The chosen level is green.
  const QRect& r = p.rect;
  p_.Fill(r, ToColor(e.BackColor));
  Bevel(r, true, 2);
  // A quarter of the height: at 200 pixels the limits and the question take 25 each, and the level
  // takes the next 50. The lower half is left to the keys.
  const int row = std::max(8, r.height() / 4);
  QRect limits(r.left() + 8, r.top() + 2, r.width() - 16, row / 2);
  Text(QStringLiteral("Limits %1 .. %2   (absolute %3 .. %4)")
           .arg(e.Minimum)
           .arg(e.Maximum)
           .arg(e.AbsMinimum)
           .arg(e.AbsMaximum),
       limits, Qt::AlignCenter, FontFitting(e.font, row * 0.25), ToColor(kSchwarz));
  // A negative `Gewaehlt` means that nothing has been chosen yet; the group's present level is
  // then shown and its key marked.
  vb::Integer level = e.Gewaehlt >= 0 ? e.Gewaehlt : e.Passwortstufe;
  QRect question(r.left() + 8, r.top() + row / 2, r.width() - 16, row / 2);
  Text(QStringLiteral("Level needed to change: 0..5"), question, Qt::AlignCenter,
       FontFitting(e.font, row * 0.25), ToColor(kSchwarz));
  Font big = FontFitting(e.font, row * 0.5);
  big.Bold = true;
  QRect levelRow(r.left() + 8, r.top() + row, r.width() - 16, row);
  Text(QString::number(level), levelRow, Qt::AlignCenter, big, ToColor(kSchwarz));
  for (int i = 0; i < IniEingabe::kTasten; ++i) {
    auto t = IniEingabe::TasteNr(i);
    // The first keys are the levels, key i standing for level i. The bound keeps the keys after
    // them from turning green.
    bool chosen = i <= IniEingabe::kHoechsteStufe && i == level;
    Keypad(KeyRectPx(e.TastenRechteck(t), r), IniEingabe::Beschriftung(t), chosen, e.font);
  }
}

// ---- drawing helpers ----------------------------------------------------------------------

void ElementPainter::Bevel(const QRect& r, bool raised, int width) {
  QColor tl = raised ? kLight : kShadow;
  QColor br = raised ? kDarkShadow : kLight;
  // Each pass draws one ring further inside and stops when less than two pixels would be left. A
  // rectangle 4 pixels wide gets at most two rings, since 4 > 3 holds for the second but 4 > 5
  // fails for a third.
  for (int i = 0; i < width && r.width() > 2 * i + 1 && r.height() > 2 * i + 1; ++i) {
    QRect q = r.adjusted(i, i, -i, -i);
    const Pen lit{tl};
    const Pen dark{i == 0 ? br : br.lighter(150)};
    // The dark lines are drawn last, so they take the two corners that both colours share, top
    // right and bottom left.
    p_.Line(q.topLeft(), q.topRight(), lit);
    p_.Line(q.topLeft(), q.bottomLeft(), lit);
    p_.Line(q.bottomLeft(), q.bottomRight(), dark);
    p_.Line(q.topRight(), q.bottomRight(), dark);
  }
}

void ElementPainter::Picture(const PictureRef& pic, const QRect& r, bool centred, bool enabled) {
  const QImage& img = images_.Get(pic);
  if (img.isNull()) return;
  QPoint at = r.topLeft();
  if (centred)
    at =
        QPoint(r.left() + (r.width() - img.width()) / 2, r.top() + (r.height() - img.height()) / 2);
  // A picture larger than `r` starts outside it: 40 pixels in 30 begin 5 to the left. The clip
  // cuts both sides evenly, and Restore takes it back for what is drawn next.
  p_.Save();
  p_.Clip(r);
  p_.Image(at, img, enabled ? 1.0 : 0.4);
  p_.Restore();
}

Font ElementPainter::FittingWidth(const QString& text, const QRect& r, const Font& font) const {
  // A text wider than its field is drawn smaller, down to half its size, rather than cut off
  // or run into the next element.
  Font f = font;
  const int width = QFontMetrics(FontOf(f)).horizontalAdvance(text);
  if (width <= r.width() || width == 0) return f;
  // A text of 300 pixels in a field of 200 is drawn at two thirds, 12 points instead of 18. At 500
  // pixels the factor stops at one half, and the text still runs over.
  const double factor = std::max(0.5, static_cast<double>(r.width()) / width);
  f.Size = static_cast<vb::Single>(f.Size * factor);
  return f;
}

QFont ElementPainter::FontOf(const Font& f) const {
  // Points are 20 twips.
  const int px = std::max(1, static_cast<int>(std::lround(f.Size * 20.0 / scale_.y)));
  // Made once per face, size and weight: a new QFont is resolved anew on each use.
  thread_local std::map<std::tuple<std::string, int, bool>, QFont> made;
  // The key holds the size in pixels, so fonts of different points that come out at the same pixel
  // size share one entry. The map belongs to the thread and needs no lock.
  auto [it, added] = made.try_emplace({f.Name, px, f.Bold}, Q(f.Name));
  if (added) {
    QFont& q = it->second;
    q.setStyleHint(QFont::SansSerif);
    q.setPixelSize(px);
    q.setBold(f.Bold);
  }
  return it->second;
}

void ElementPainter::Text(const QString& text, const QRect& r, int flags, const Font& font,
                          QColor colour, bool rightToLeft) {
  // Empty texts never reach the canvas, so a recording holds no figure for them.
  if (text.isEmpty() || r.isEmpty()) return;
  p_.Text(r, flags, text, FontOf(font), colour, rightToLeft);
}

// ---- looks -------------------------------------------------------------------------------

namespace {

// A running hash of the words painting reads; each word changes it (the steps are bijective).
class LookHash {
 public:
  // Takes whole numbers, booleans and enumerations. A string literal would land here as a pointer
  // and is refused by the assertion, which is why callers wrap literals in std::string_view.
  template <class T>
  LookHash& operator<<(T v) {
    static_assert(std::is_integral_v<T> || std::is_enum_v<T>, "a word of its own for others");
    h_ = (h_ ^ static_cast<std::uint64_t>(v)) * 0x100000001b3ULL;
    h_ ^= h_ >> 29;
    return *this;
  }
  LookHash& operator<<(std::string_view s) {
    // The length goes in beside the string's hash. `std::hash` need not give the same value in
    // another run of the program, so looks may be compared only within one run.
    return *this << s.size() << std::hash<std::string_view>{}(s);
  }
  LookHash& operator<<(const std::string& s) { return *this << std::string_view(s); }
  LookHash& operator<<(const QRect& r) {
    return *this << r.x() << r.y() << r.width() << r.height();
  }
  // Floating values go in by their bits, as a conversion to an integer would lose the fraction and
  // hide small changes.
  LookHash& operator<<(float v) { return *this << std::bit_cast<std::uint32_t>(v); }
  LookHash& operator<<(double v) { return *this << std::bit_cast<std::uint64_t>(v); }
  LookHash& operator<<(const Font& f) { return *this << f.Name << f.Size << f.Bold; }
  // A picture counts by its address, size and buffer, without reading the pixels, so a look stays
  // cheap to compute. No picture counts as 0.
  LookHash& operator<<(const PictureRef& p) {
    if (!p) return *this << 0;
    return *this << reinterpret_cast<std::uintptr_t>(p.get()) << p->widthPx << p->heightPx
                 << reinterpret_cast<std::uintptr_t>(p->rgba.data());
  }
  LookHash& operator<<(const KeyRect& k) { return *this << k.Left << k.Top << k.Width << k.Height; }
  std::uint64_t Value() const { return h_; }

 private:
  std::uint64_t h_ = 0xcbf29ce484222325ULL;
};

}  // namespace

// Hashes what PaintSurface reads, with the size already in pixels.
std::uint64_t ElementPainter::SurfaceLook(const Control& c) const {
  LookHash h;
  h << scale_.Px(c.Width) << scale_.Py(c.Height) << c.surface.BackColor << c.surface.Picture;
  for (const Figure& f : c.surface.Figures())
    h << (f.kind == Figure::Kind::Line) << f.x1 << f.y1 << f.x2 << f.y2 << f.color;
  return h.Value();
}

// Must take in everything that the element's Paint function reads. A property that is painted but
// missing here leaves the old picture on the screen when it changes; one too many only costs a
// repaint. All hidden elements have the same look.
std::uint64_t ElementPainter::LookOf(const Element& e, const Control& root,
                                     const Overlay* overlay) const {
  Place place;
  LookHash h;
  if (!Locate(e, root, place)) return (h << std::string_view("hidden")).Value();
  h << place.rect << place.clip << place.enabled << e.font << e.BackColor << e.ForeColor;
  const std::string kind = e.TypeName();
  if (auto* c = dynamic_cast<const Control*>(&e)) {
    // A nested control is painted whole, so its look covers its surface, its elements at any depth
    // and its banners. A change to one of them changes the look of the whole control.
    h << SurfaceLook(*c);
    for (const Element* inner : c->Elements()) h << LookOf(*inner, *c);
    h << OverlaysLook(*c, nullptr);
  } else if (kind == "VWSVarIn") {
    const auto& v = static_cast<const VWSVarIn&>(e);
    h << v.NotRead << v.Value;
  } else if (kind == "VWSKey") {
    const auto& k = static_cast<const VWSKey&>(e);
    h << k.NotRead << k.KeyPicture << k.Text;
  } else if (kind == "VWSIndex") {
    const auto& t = static_cast<const VWSIndex&>(e);
    std::string_view key = t.TextReference;
    if (!key.empty() && key.front() == '@') key.remove_prefix(1);
    // The resolved text goes in rather than just its key, so that a change of language changes the
    // look although the element stays the same.
    h << t.Alignment << t.FontClass << (key.empty() ? std::string() : res_.Text(key));
  } else if (kind == "Label") {
    const auto& l = static_cast<const Label&>(e);
    h << l.Caption << l.Alignment;
  } else if (kind == "Line") {
    const auto& l = static_cast<const Line&>(e);
    double ox = 0, oy = 0;
    if (l.Parent() && l.Parent() != &root) OffsetIn(*l.Parent(), root, ox, oy);
    h << ox << oy << l.X1 << l.Y1 << l.X2 << l.Y2 << l.BorderStyle;
  } else if (kind == "Image") {
    h << static_cast<const Image&>(e).GetPicture();
  } else if (kind == "Header") {
    // The banner is left to OverlaysLook, because it is painted with the overlays and not with the
    // header.
    h << static_cast<const Header&>(e).Bediener;
    if (overlay) h << overlay->station << overlay->clock;
  } else if (kind == "Feld") {
    const auto& f = static_cast<const Feld&>(e);
    h << f.oben << f.links << f.unten << f.rechts;
  } else if (kind == "Schalter") {
    const auto& w = static_cast<const Schalter&>(e);
    h << w.SchalterFarbe << w.Eingeschaltet << w.Bedienbar << w.NotRead;
  } else if (kind == "Fußzeile") {
    const auto& f = static_cast<const Fußzeile&>(e);
    for (int key = 1; key <= Fußzeile::kKeys; ++key) {
      const Fußzeile::Key& k = f.Taste(key);
      h << k.aktiv << k.farbe << k.bild << res_.Text(FooterTextKey(k.textNr));
    }
  } else if (kind == "Eingabemaske") {
    const auto& m = static_cast<const Eingabemaske&>(e);
    h << m.Eingabe << m.Hinweis;
    // The display and the range come from the target field, so a new value there must change the
    // mask's look as well.
    if (const VWSVarIn* field = m.Zielfeld())
      h << field->Value << field->LowerLimit << field->UpperLimit;
    else
      h << std::string_view("no field");
    for (int i = 0; i < Eingabemaske::kTasten; ++i) h << m.TastenRechteck(Eingabemaske::TasteNr(i));
  } else if (kind == "IniEingabe") {
    const auto& l = static_cast<const IniEingabe&>(e);
    h << l.Minimum << l.Maximum << l.AbsMinimum << l.AbsMaximum << l.Gewaehlt << l.Passwortstufe;
    for (int i = 0; i < IniEingabe::kTasten; ++i) h << l.TastenRechteck(IniEingabe::TasteNr(i));
  }
  // Picture boxes are their colour; timers and the language selection have no look.
  return h.Value();
}

// The counterpart of PaintOverlays: it takes in the places, texts and states that marks, title,
// notice and banners are painted from. With a null overlay the banners remain, as they do in
// painting.
std::uint64_t ElementPainter::OverlaysLook(const Control& root, const Overlay* overlay) const {
  LookHash h;
  auto placeOf = [&](const Element* e) {
    Place place;
    if (Locate(*e, root, place))
      h << place.rect;
    else
      h << std::string_view("hidden");
  };
  if (overlay) {
    // The counts keep the two lists apart. Without them, an element moving from `changed` to
    // `targets` could leave the same sequence of places and go unseen.
    h << overlay->changed.size();
    for (const Element* e : overlay->changed) placeOf(e);
    h << overlay->targets.size();
    for (const Element* e : overlay->targets) placeOf(e);
    // The size belongs here because the notice's rectangle is derived from it.
    h << overlay->title << overlay->notice << overlay->noticeFailed << scale_.Px(root.Width)
      << scale_.Py(root.Height);
  }
  // As PaintOverlays and PaintMarks find them.
  const bool titled = overlay && !overlay->title.empty();
  for (const Element* e : root.Elements()) {
    if (const auto* header = dynamic_cast<const Header*>(e)) {
      h << header->Banner << header->Visible;
      placeOf(e);
    } else if (!titled) {
      continue;
    } else if (const auto* mask = dynamic_cast<const Eingabemaske*>(e)) {
      h << mask->Aktiv;
      placeOf(e);
    } else if (const auto* input = dynamic_cast<const IniEingabe*>(e)) {
      h << input->Aktiv;
      placeOf(e);
    }
  }
  return h.Value();
}

}  // namespace panel
