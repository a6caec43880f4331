// Arbitrary bytes as a picture file, named .gif and .bmp as the screen's resources are: the
// decoder either gives a picture whose pixel rows are all there or raises; it never crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "engines/pictures/Pictures.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  for (const char* name : {"fuzz.gif", "fuzz.bmp"}) {
    try {
      outside::PictureRef p = outside::DecodePicture(bytes, name, 15, 15);
      if (!p || p->widthPx <= 0 || p->heightPx <= 0 ||
          p->rgba.size() != static_cast<std::size_t>(p->widthPx) * p->heightPx * 4)
        std::abort();
    } catch (const vb::Error&) {
    }
  }
  return 0;
}
