#include "panel/WmfPicture.h"

#include <cstring>
#include <vector>

extern "C" {
#include <libwmf/api.h>
#include <libwmf/gd.h>
}

namespace panel {

namespace {

QImage Fail(std::string* error, const char* why) {
  if (error) *error = why;
  return {};
}

// Owns one libwmf player and closes it however the rendering ends.
struct Player {
  wmfAPI* api = nullptr;
  bool open = false;
  ~Player() {
    if (open) wmf_mem_close(api);
    if (api) wmf_api_destroy(api);
  }
};

// libwmf paints the page white before the picture: the white reachable from the edge is the
// page, not the picture, and becomes transparent so the picture lies on the key's colour.
void ClearBackground(QImage& image) {
  const QRgb page = qRgba(255, 255, 255, 255);
  int w = image.width(), h = image.height();
  std::vector<QPoint> todo;
  for (int x = 0; x < w; ++x) todo.insert(todo.end(), {QPoint(x, 0), QPoint(x, h - 1)});
  for (int y = 0; y < h; ++y) todo.insert(todo.end(), {QPoint(0, y), QPoint(w - 1, y)});
  while (!todo.empty()) {
    QPoint pt = todo.back();
    todo.pop_back();
    if (pt.x() < 0 || pt.y() < 0 || pt.x() >= w || pt.y() >= h) continue;
    auto* px = reinterpret_cast<QRgb*>(image.scanLine(pt.y())) + pt.x();
    if (*px != page) continue;
    *px = qRgba(0, 0, 0, 0);
    todo.insert(todo.end(),
                {pt + QPoint(1, 0), pt - QPoint(1, 0), pt + QPoint(0, 1), pt - QPoint(0, 1)});
  }
}

}  // namespace

QImage RenderWmf(const std::string& bytes, QSize size, std::string* error) {
  if (size.isEmpty()) return Fail(error, "empty size");
  if (bytes.size() < 18) return Fail(error, "too short for a metafile");

  Player p;
  wmfAPI_Options options;
  std::memset(&options, 0, sizeof options);
  options.function = wmf_gd_function;
  unsigned long flags =
      WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
  if (wmf_api_create(&p.api, flags, &options) != wmf_E_None) return Fail(error, "libwmf failed");

  // libwmf reads the buffer only; it wants it writable.
  std::vector<unsigned char> data(bytes.begin(), bytes.end());
  if (wmf_mem_open(p.api, data.data(), static_cast<long>(data.size())) != wmf_E_None)
    return Fail(error, "not a metafile");
  p.open = true;

  wmfD_Rect bbox;
  if (wmf_scan(p.api, 0, &bbox) != wmf_E_None) return Fail(error, "not a metafile");
  double bw = bbox.BR.x - bbox.TL.x, bh = bbox.BR.y - bbox.TL.y;
  if (!(bw > 0) || !(bh > 0)) return Fail(error, "metafile without extent");

  // The largest size inside `size` with the picture's aspect ratio.
  QSize fit = QSize(static_cast<int>(bw * 1000), static_cast<int>(bh * 1000))
                  .scaled(size, Qt::KeepAspectRatio);
  if (fit.isEmpty()) return Fail(error, "metafile without extent");

  wmf_gd_t* gd = WMF_GD_GetData(p.api);
  gd->type = wmf_gd_image;
  gd->bbox = bbox;
  gd->width = static_cast<unsigned>(fit.width());
  gd->height = static_cast<unsigned>(fit.height());
  if (wmf_play(p.api, 0, &bbox) != wmf_E_None || !gd->gd_image)
    return Fail(error, "the metafile cannot be played");

  const int* pixels = wmf_gd_image_pixels(gd->gd_image);
  if (!pixels) return Fail(error, "the metafile cannot be played");

  // gd keeps 0xAARRGGBB with a 7-bit alpha where 0 is opaque and 127 transparent.
  QImage out(fit, QImage::Format_ARGB32);
  for (int y = 0; y < fit.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < fit.width(); ++x) {
      auto v = static_cast<unsigned>(pixels[y * fit.width() + x]);
      unsigned gdAlpha = (v >> 24) & 0x7F;
      int alpha = static_cast<int>(255 - (gdAlpha * 255 + 63) / 127);
      row[x] = qRgba(static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                     static_cast<int>(v & 0xFF), alpha);
    }
  }
  ClearBackground(out);
  return out;
}

}  // namespace panel
