#pragma once
// Paints a control as an operator sees it: its surface (background colour or picture, the
// figures of its display list), then every element in stacking order, later above earlier,
// nested controls inside their rectangle. Painting only reads the element tree; it decides
// nothing and changes nothing.

#include <QImage>
#include <QPainter>
#include <QRect>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "elements/Control.h"
#include "elements/Elements.h"
#include "panel/Canvas.h"

namespace panel {

// What painting needs besides the element tree.
class PaintResources {
 public:
  virtual ~PaintResources() = default;
  // The language table's text for `key` ("Tavolin.0", "Standard.1203"); "" when it has none.
  virtual std::string Text(std::string_view key) = 0;
  // The picture file of a resource name ("Standard\OK.wmf"), fitted into `box` pixels; a null
  // image when it cannot be drawn (missing, unreadable, no picture).
  virtual QImage File(const std::string& resource, QSize box) = 0;
};

// Lengths of the element tree are twips; the display has this many twips per pixel.
struct Scale {
  double x = 15, y = 15;
  int Px(double twips) const;  // horizontal length in whole pixels
  int Py(double twips) const;
};

// &HBBGGRR to a Qt colour.
QColor ToColor(outside::Colour c);
// A decoded picture as an image (a copy of its pixels).
QImage ToImage(const outside::Picture& picture);
// The font a language text is drawn in: its font class ("18LSU") sets the size.
outside::Font LanguageTextFont(const outside::VWSIndex& e);
// The language-table key of a footer key's text number.
std::string FooterTextKey(vb::Integer textNr);
// Key `key` (1..11) of a footer whose rectangle is `footer`: the keys share the width evenly.
QRect FooterKeyRect(const QRect& footer, int key);

// What the panel draws over the screen besides its elements: marks, the keypad's title, the
// header's station and clock, the save's result. The elements stay where the screen put them.
struct Overlay {
  std::vector<const outside::Element*> targets;  // what the open keypad or limit input edits
  std::string title;                             // over the open keypad or limit input
  std::vector<const outside::Element*> changed;  // values entered and not saved yet
  std::string station, clock;                    // at the left and in the middle of the header
  std::string notice;                            // the save's confirmation, or why it failed
  bool noticeFailed = false;
};

// The colours of the marks, for whoever checks them.
QColor TargetMarkColour();
QColor ChangedMarkColour();
// Where the save's result lies in a control of `w` x `h` pixels: above the footer, at the right
// half, beside the screen's switch.
QRect NoticeRect(int wPx, int hPx);

// Decoded pictures converted to images, kept while the picture lives.
class ImageCache {
 public:
  const QImage& Get(const outside::PictureRef& picture);

 private:
  struct Entry {
    std::weak_ptr<outside::Picture> picture;
    QImage image;
  };
  std::map<const outside::Picture*, Entry> entries_;
};

// The id under which a frame of the web view names the painted item of `e`: its label
// ("Sollwert(17)", "Header").
std::string ItemId(const outside::Element& e);

class ElementPainter {
 public:
  // Paints through `canvas` (not owned), which names the painted items (BeginItem).
  ElementPainter(Canvas& canvas, Scale scale, PaintResources& resources, ImageCache& images);
  // Paints with `painter` as the window does.
  ElementPainter(QPainter& painter, Scale scale, PaintResources& resources, ImageCache& images);

  // Paints `control` with its top left at the canvas's origin, with the panel's `overlay`
  // over it when given (the top-level screen only).
  void PaintControl(const outside::Control& control, const Overlay* overlay = nullptr);

  // For repainting part of the screen: PaintControl leaves out the top-level elements whose
  // number (in stacking order) `skip` names. The surface and the overlays are always painted.
  void SetSkip(std::function<bool(std::size_t)> skip) { skip_ = std::move(skip); }
  // Element `e` of `root` alone, as PaintControl paints it (with the header's station and
  // clock of `overlay` when given).
  void PaintOne(const outside::Element& e, const outside::Control& root,
                const Overlay* overlay = nullptr);
  // What PaintControl paints over the elements: the marks and the notice of `overlay` (when
  // given) and the line's state over the header band.
  void PaintOverlays(const outside::Control& root, const Overlay* overlay);

  // What painting reads, as hashes: two equal looks paint the same figures. An element's look
  // holds its placement (visible, rectangle, clip, enabled), its kind's painted properties and,
  // for a nested control, its whole content; the overlays' the marked elements' places, the
  // title, the notice and the banners. Whoever paints a property more must add it here.
  std::uint64_t LookOf(const outside::Element& e, const outside::Control& root,
                       const Overlay* overlay = nullptr) const;
  std::uint64_t OverlaysLook(const outside::Control& root, const Overlay* overlay) const;
  std::uint64_t SurfaceLook(const outside::Control& c) const;

 private:
  struct Place {
    QRect rect;    // the element's rectangle in pixels, relative to the painted control
    QRect clip;    // what its containers let show
    bool enabled;  // the element and its containers are enabled
  };
  void PaintSurface(const outside::Control& c, const QRect& rect);
  void PaintElement(const outside::Element& e, const outside::Control& root);
  bool Locate(const outside::Element& e, const outside::Control& root, Place& place) const;

  void PaintValueField(const outside::VWSVarIn& e, const Place& p);
  void PaintKey(const outside::VWSKey& e, const Place& p);
  void PaintLanguageText(const outside::VWSIndex& e, const Place& p);
  void PaintLabel(const outside::Label& e, const Place& p);
  void PaintLine(const outside::Line& e, const outside::Control& root, const Place& p);
  void PaintImage(const outside::Image& e, const Place& p);
  void PaintPictureBox(const outside::PictureBox& e, const Place& p);
  void PaintHeader(const outside::Header& e, const Place& p);
  void PaintFrame(const outside::Feld& e, const Place& p);
  void PaintSwitch(const outside::Schalter& e, const Place& p);
  void PaintFooter(const outside::Fußzeile& e, const Place& p);
  // The line's state over the header band (Header::Banner).
  void PaintBanner(const outside::Header& e, const Place& p);
  // A value that was not read from the machine: a pattern, never digits.
  void NotRead(const QRect& r);
  void PaintInputMask(const outside::Eingabemaske& e, const Place& p);
  void PaintLimitInput(const outside::IniEingabe& e, const Place& p);
  void PaintMarks(const outside::Control& root, const Overlay& o);
  // A title tab over the top edge of `r`, in the target's colour.
  void TitleOver(const QRect& r, const std::string& title);
  void PaintNotice(const QRect& control, const Overlay& o);

  outside::Font FontFitting(const outside::Font& font, double heightPx) const;
  QRect KeyRectPx(const outside::KeyRect& k, const QRect& on) const;
  void Keypad(const QRect& r, const char* label, bool highlighted, const outside::Font& font);
  void Bevel(const QRect& r, bool raised, int width = 2);
  void Picture(const outside::PictureRef& pic, const QRect& r, bool centred, bool enabled);
  void Text(const QString& text, const QRect& r, int flags, const outside::Font& font,
            QColor colour, bool rightToLeft = false);
  QFont FontOf(const outside::Font& f) const;
  // `font`, smaller where `text` in it would be wider than `r` on one line.
  outside::Font FittingWidth(const QString& text, const QRect& r, const outside::Font& font) const;

  // Items are named at the top level only: a nested control is one item.
  void Begin(const std::string& id);
  void End();

  std::unique_ptr<PainterCanvas> own_;  // when painting with a QPainter
  Canvas& p_;
  bool items_ = true;
  Scale scale_;
  PaintResources& res_;
  ImageCache& images_;
  const Overlay* overlay_ = nullptr;
  std::function<bool(std::size_t)> skip_;
};

}  // namespace panel
