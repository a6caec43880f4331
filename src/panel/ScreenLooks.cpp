/*
 * Finds what must be repainted by comparing each element's look with the one recorded last time.
 * Update first decides whether the records still describe the same screen; if not, TakeAll records
 * everything afresh and the whole screen is returned. Otherwise only changed or named elements are
 * measured again, by painting them into a canvas that collects areas. Meets then answers from
 * those same records.
 */
#include "panel/ScreenLooks.h"

#include <algorithm>

namespace panel {

using namespace outside;

namespace {

QRect AreaOf(const Element& e, const Control& c, ElementPainter& painter, BoundsCanvas& canvas,
             const Overlay& overlay) {
  // The canvas is shared by all measurements, so areas left from the one before would be counted
  // in this one.
  canvas.ClearAreas();
  painter.PaintOne(e, c, &overlay);
  return canvas.Bounds();
}

QRegion OverlayArea(const Control& c, ElementPainter& painter, BoundsCanvas& canvas,
                    const Overlay& overlay) {
  canvas.ClearAreas();
  painter.PaintOverlays(c, &overlay);
  QRegion area;
  // Kept as separate rectangles, so that marks far apart do not cause the space between them to be
  // repainted.
  for (const QRect& r : canvas.Areas()) area += r;
  return area;
}

bool SameScale(const Scale& a, const Scale& b) {
  return a.x == b.x && a.y == b.y;
}

}  // namespace

void ScreenLooks::TakeAll(const Control& c, ElementPainter& painter, BoundsCanvas& canvas,
                          const Overlay& overlay) {
  elements_.clear();
  elements_.reserve(c.Elements().size());
  for (const Element* e : c.Elements())
    elements_.push_back(
        {e, painter.LookOf(*e, c, &overlay), AreaOf(*e, c, painter, canvas, overlay)});
  surface_ = painter.SurfaceLook(c);
  overlays_ = painter.OverlaysLook(c, &overlay);
  overlayArea_ = OverlayArea(c, painter, canvas, overlay);
  control_ = &c;
}

QRegion ScreenLooks::Update(const Control* control, Scale scale, PaintResources& resources,
                            ImageCache& images, const Overlay& overlay, const QRect& screen,
                            const std::vector<const Element*>& named) {
  // Looks are read; areas are painted into the canvas.
  BoundsCanvas canvas;
  ElementPainter painter(canvas, scale, resources, images);
  // The null test guards the calls on control, and the equal counts let the loop below index both
  // lists by i.
  const bool same = control && control == control_ && screen == screen_ &&
                    SameScale(scale, scale_) && control->Elements().size() == elements_.size() &&
                    painter.SurfaceLook(*control) == surface_;
  std::vector<bool> forced(elements_.size(), false);
  bool whole = !same;
  // Order matters: elements A, B that became B, A differ at index 0 and give the whole screen.
  for (std::size_t i = 0; i < elements_.size() && !whole; ++i)
    whole = control->Elements()[i] != elements_[i].element;
  for (const Element* e : named) {
    if (whole) break;
    auto it = std::find_if(elements_.begin(), elements_.end(),
                           [e](const Look& l) { return l.element == e; });
    if (it == elements_.end())
      whole = true;
    else
      forced[static_cast<std::size_t>(it - elements_.begin())] = true;
  }
  screen_ = screen;
  scale_ = scale;
  if (whole) {
    control_ = nullptr;
    elements_.clear();
    if (control) TakeAll(*control, painter, canvas, overlay);
    return QRegion(screen);
  }
  QRegion changed;
  for (std::size_t i = 0; i < elements_.size(); ++i) {
    Look& l = elements_[i];
    const std::uint64_t now = painter.LookOf(*l.element, *control, &overlay);
    if (now == l.look && !forced[i]) continue;
    // Both areas are needed, the old one before it is overwritten: an element moved from x 0-9 to
    // 20-29 must be erased at the first and drawn at the second.
    changed += l.area;
    l.look = now;
    l.area = AreaOf(*l.element, *control, painter, canvas, overlay);
    changed += l.area;
  }
  if (const std::uint64_t now = painter.OverlaysLook(*control, &overlay); now != overlays_) {
    changed += overlayArea_;
    overlays_ = now;
    overlayArea_ = OverlayArea(*control, painter, canvas, overlay);
    changed += overlayArea_;
  }
  return changed & screen;
}

bool ScreenLooks::Meets(const Control* control, std::size_t i, const QRegion& region) const {
  // When the records cannot tell, the answer is to paint.
  if (control != control_ || i >= elements_.size()) return true;
  const QRect& area = elements_[i].area;
  return !area.isNull() && region.intersects(area);
}

}  // namespace panel
