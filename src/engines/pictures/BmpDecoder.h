#pragma once
// BMP files decoded with gdk-pixbuf's BMP reader (Debian libgdk-pixbuf-2.0-dev): every variant
// that paint programs wrote (1, 4, 8, 16, 24 and 32 bits, run-length encoded 4 and 8 bits,
// bottom-up and top-down, Windows and OS/2 headers). stb_image reads no run-length encoding.

#include "engines/Wiring.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace outside {

// The pixels as RGBA rows, top row first, with their size; `why` says what went wrong when the
// result is empty. Safe on any bytes.
struct BmpPixels {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  std::string why;
};
BmpPixels DecodeBmp(std::span<const std::uint8_t> bytes);

}  // namespace outside
