/*
 * Turns the bytes of a BMP file into tightly packed RGBA rows. The headers are checked first, and
 * only bytes that pass reach a gdk-pixbuf loader, which gets them in one write and is then closed.
 * The finished pixbuf is copied out, since it goes with the loader. Every refusal or decoder error
 * comes back as a result with empty `rgba` and the reason in `why`.
 */
#include "engines/pictures/BmpDecoder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <memory>
#include <string>

namespace outside {

namespace {

struct Unref {
  void operator()(GdkPixbufLoader* l) const { g_object_unref(l); }
};
struct FreeError {
  void operator()(GError* e) const { g_error_free(e); }
};

// A null `error`, or one without a message, gives the general text, so `why` is never left null.
BmpPixels Failed(const GError* error) {
  BmpPixels result;
  result.why = error && error->message ? error->message : "cannot be decoded";
  return result;
}

BmpPixels Refused(std::string why) {
  BmpPixels result;
  result.why = std::move(why);
  return result;
}

// Little-endian and without a bounds check: the caller makes sure that `at + 4` lies within `b`.
// The top byte is widened to unsigned before its shift, to keep it out of an int's sign bit.
std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t U16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// The largest picture taken: far beyond any screen, well below what the memory holds.
constexpr std::uint64_t kMostPixels = 1u << 25;

// Why the file's headers are no BMP worth decoding ("" when they are): the decoder sizes its
// buffers from them before it reads a pixel, so a header size or picture size from a damaged
// file is refused here.
std::string HeaderFault(std::span<const std::uint8_t> b) {
  // 26 bytes are the 14 of the file header and the 12 of the smallest information header.
  if (b.size() < 26 || b[0] != 'B' || b[1] != 'M') return "no BMP header";
  const std::uint32_t info = U32(b, 14);
  if (info != 12 && info != 16 && info != 40 && info != 52 && info != 56 && info != 64 &&
      info != 108 && info != 124)
    return "a BMP information header of " + std::to_string(info) + " bytes";
  // From here on the whole information header can be read: with `info` 40 the file has at least 54
  // bytes, enough for the colour count at 46 to 49.
  if (b.size() < 14 + std::size_t{info}) return "cut short in its information header";
  std::int64_t width = 0, height = 0;
  if (info == 12) {
    width = U16(b, 18);
    height = U16(b, 20);
  } else {
    // Read as signed, because a negative height marks a top-down picture; its magnitude counts
    // below.
    width = static_cast<std::int32_t>(U32(b, 18));
    height = static_cast<std::int32_t>(U32(b, 22));
  }
  if (width <= 0 || height == 0 || height == INT32_MIN) return "no picture size";
  const std::uint64_t pixels =
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height < 0 ? -height : height);
  // 8192 x 4096 is exactly the limit and passes.
  if (pixels > kMostPixels)
    return std::to_string(width) + " x " + std::to_string(height < 0 ? -height : height) +
           " pixels, more than a picture may have";
  if (U32(b, 10) > b.size()) return "its pixels begin past its end";
  const std::uint16_t bits = U16(b, info == 12 ? 24 : 28);
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return std::to_string(bits) + " bits per pixel";
  // The colour table is sized from this count: a palette has at most 256 colours.
  if (info >= 40 && U32(b, 46) > 256)
    return "a colour table of " + std::to_string(U32(b, 46)) + " colours";
  return {};
}

}  // namespace

BmpPixels DecodeBmp(std::span<const std::uint8_t> bytes) {
  if (std::string fault = HeaderFault(bytes); !fault.empty()) return Refused(std::move(fault));
  GError* raw = nullptr;
  std::unique_ptr<GdkPixbufLoader, Unref> loader(gdk_pixbuf_loader_new_with_type("bmp", &raw));
  std::unique_ptr<GError, FreeError> error(raw);
  if (!loader) return Failed(error.get());
  const bool written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &raw);
  error.reset(raw);
  // A GError pointer must be null before it is handed to the next call; `error` owns the old one.
  raw = nullptr;
  // A loader must be closed before its last reference goes, even after a failed write; null then
  // keeps the write's error as the one reported.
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
    // Rows may be padded: 3 RGB pixels take 9 bytes, but the stride can be 12.
    const guint8* row = pixels + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < result.width; ++x) {
      const guint8* p = row + static_cast<std::size_t>(x) * channels;
      result.rgba.insert(result.rgba.end(), {p[0], p[1], p[2], channels == 4 ? p[3] : guint8{255}});
    }
  }
  return result;
}

}  // namespace outside
