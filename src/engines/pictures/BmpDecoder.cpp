#include "engines/pictures/BmpDecoder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>

namespace outside {

namespace {

struct Unref {
  void operator()(GdkPixbufLoader* l) const { g_object_unref(l); }
};
struct FreeError {
  void operator()(GError* e) const { g_error_free(e); }
};

BmpPixels Failed(const GError* error) {
  BmpPixels result;
  result.why = error && error->message ? error->message : "cannot be decoded";
  return result;
}

}  // namespace

BmpPixels DecodeBmp(std::span<const std::uint8_t> bytes) {
  GError* raw = nullptr;
  std::unique_ptr<GdkPixbufLoader, Unref> loader(gdk_pixbuf_loader_new_with_type("bmp", &raw));
  std::unique_ptr<GError, FreeError> error(raw);
  if (!loader) return Failed(error.get());
  const bool written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &raw);
  error.reset(raw);
  raw = nullptr;
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &raw : nullptr);
  if (!written) return Failed(error.get());
  error.reset(raw);
  if (!closed) return Failed(error.get());
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) return Failed(nullptr);
  BmpPixels result;
  result.width = gdk_pixbuf_get_width(pixbuf);
  result.height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  result.rgba.reserve(static_cast<std::size_t>(result.width) * result.height * 4);
  for (int y = 0; y < result.height; ++y) {
    const guint8* row = pixels + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < result.width; ++x) {
      const guint8* p = row + static_cast<std::size_t>(x) * channels;
      result.rgba.insert(result.rgba.end(), {p[0], p[1], p[2], channels == 4 ? p[3] : guint8{255}});
    }
  }
  return result;
}

}  // namespace outside
