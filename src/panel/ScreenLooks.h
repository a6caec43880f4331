#pragma once
// What the window last painted, element by element, so that a step repaints only what it
// changed: per top-level element of the shown control, in stacking order, its look
// (ElementPainter::LookOf) and the area its figures covered; the same for the overlays, and the
// surface's look. A step compares the screen as it stands with them.

#include <QRect>
#include <QRegion>
#include <cstdint>
#include <vector>

#include "panel/ElementPainter.h"

namespace panel {

class ScreenLooks {
 public:
  // The area to paint again so that the picture shows `control` (none: nothing shown) with
  // `overlay` as they stand now, and takes their looks as the ones painted. The whole `screen`
  // when the change is not known element by element: the first time, after Forget, another
  // control, stacking order, size or surface, or a `named` element (one the library asked to
  // repaint) that is not one of the control's own. Empty when nothing changed.
  QRegion Update(const outside::Control* control, Scale scale, PaintResources& resources,
                 ImageCache& images, const Overlay& overlay, const QRect& screen,
                 const std::vector<const outside::Element*>& named);
  // The next Update gives the whole screen.
  void Forget() { control_ = nullptr; }
  // Whether top-level element `i` of `control`, as last looked at, paints within `region`;
  // true when the looks are of another screen.
  bool Meets(const outside::Control* control, std::size_t i, const QRegion& region) const;

 private:
  struct Look {
    const outside::Element* element = nullptr;
    std::uint64_t look = 0;
    QRect area;  // null when it painted nothing
  };
  // Takes every look and area afresh.
  void TakeAll(const outside::Control& c, ElementPainter& painter, BoundsCanvas& canvas,
               const Overlay& overlay);

  const outside::Control* control_ = nullptr;
  Scale scale_;
  QRect screen_;
  std::uint64_t surface_ = 0;
  std::vector<Look> elements_;
  std::uint64_t overlays_ = 0;
  QRegion overlayArea_;
};

}  // namespace panel
