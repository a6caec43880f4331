#include "panel/Screenshot.h"

#include <png.h>
#include <zlib.h>

#include <bit>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace panel {

namespace {

// libpng reports a fault through this and jumps back to the setjmp in WriteRows.
struct Fault {
  char text[256] = "";
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  auto* fault = static_cast<Fault*>(png_get_error_ptr(png));
  std::snprintf(fault->text, sizeof fault->text, "%s", message);
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// The rows of the RGB32 image to `file`. Only plain data lives between the setjmp and the
// libpng calls, since a fault jumps over destructors.
bool WriteRows(const QImage& image, std::FILE* file, Fault& fault) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &fault, OnPngError, OnPngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width()),
               static_cast<png_uint_32>(image.height()), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, Z_BEST_SPEED);
  png_write_info(png, info);
  // An RGB32 pixel is the word 0xffRRGGBB: in memory B G R X on a little-endian processor.
  if constexpr (std::endian::native == std::endian::little) {
    png_set_bgr(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
  } else {
    png_set_filler(png, 0, PNG_FILLER_BEFORE);
  }
  for (int y = 0; y < image.height(); ++y) png_write_row(png, image.constScanLine(y));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WriteScreenshot(const QImage& image, const std::string& path, std::string* why) {
  const QImage rgb =
      image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    if (why) *why = std::strerror(errno);
    return false;
  }
  Fault fault;
  const bool written = WriteRows(rgb, file, fault);
  const int err = errno;
  const bool closed = std::fclose(file) == 0;
  if (written && closed) return true;
  if (why) *why = written ? std::strerror(errno) : fault.text[0] ? fault.text : std::strerror(err);
  return false;
}

}  // namespace panel
