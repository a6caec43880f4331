// BMP files of every variant that paint programs wrote decode to the pixels they hold: the
// ones ImageMagick writes (8-bit run-length encoded, 4-bit, 16, 24 and 32 bits, the OS/2
// header) and the ones made here because ImageMagick writes none (4-bit run-length encoded,
// top-down, 1 bit). A cut run-length encoded file is refused.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engines/pictures/Pictures.h"
#include "xt_test/Files.h"

namespace outside {
namespace {

using Rgb = std::array<int, 3>;
constexpr int kW = 7, kH = 5;
const Rgb kColours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

// The colour index of each pixel of the test picture, top row first.
int Index(int x, int y) {
  return (x * 3 + y) % 4;
}

void Put16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// A BMP with a 40-byte header, `colours` palette entries of kColours and `pixels` as given.
std::string Bmp(int height, int bpp, int compression, int colours, const std::string& pixels) {
  std::string out = "BM";
  const std::uint32_t offset = 14 + 40 + 4 * colours;
  Put32(out, offset + static_cast<std::uint32_t>(pixels.size()));
  Put32(out, 0);
  Put32(out, offset);
  Put32(out, 40);
  Put32(out, kW);
  Put32(out, static_cast<std::uint32_t>(height));
  Put16(out, 1);
  Put16(out, static_cast<unsigned>(bpp));
  Put32(out, static_cast<std::uint32_t>(compression));
  Put32(out, static_cast<std::uint32_t>(pixels.size()));
  Put32(out, 2835);
  Put32(out, 2835);
  Put32(out, static_cast<std::uint32_t>(colours));
  Put32(out, 0);
  for (int i = 0; i < colours; ++i) {
    out += {static_cast<char>(kColours[i][2]), static_cast<char>(kColours[i][1]),
            static_cast<char>(kColours[i][0]), 0};
  }
  return out + pixels;
}

// 4-bit run-length encoding, bottom row first: each row as runs of two alternating indices
// (count, index pair), then end of line; end of picture at the end.
std::string Rle4() {
  std::string data;
  for (int y = kH - 1; y >= 0; --y) {
    for (int x = 0; x < kW; x += 2) {
      const int n = std::min(2, kW - x);
      const int second = n == 2 ? Index(x + 1, y) : 0;
      data += {static_cast<char>(n), static_cast<char>(Index(x, y) << 4 | second)};
    }
    data += {0, 0};
  }
  data += {0, 1};
  return Bmp(kH, 4, 2, 4, data);
}

// 24 bits with the top row first (a negative height).
std::string TopDown24() {
  std::string data;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const Rgb& c = kColours[Index(x, y)];
      data += {static_cast<char>(c[2]), static_cast<char>(c[1]), static_cast<char>(c[0])};
    }
    data.append((4 - (kW * 3) % 4) % 4, '\0');
  }
  return Bmp(-kH, 24, 0, 0, data);
}

// 1 bit: index 0 (red) and 1 (green) only, each row in 4 bytes.
std::string OneBit() {
  std::string data;
  for (int y = kH - 1; y >= 0; --y) {
    unsigned bits = 0;
    for (int x = 0; x < kW; ++x) bits |= static_cast<unsigned>(Index(x, y) % 2) << (7 - x);
    data += {static_cast<char>(bits), 0, 0, 0};
  }
  return Bmp(kH, 1, 0, 2, data);
}

// The test picture through ImageMagick's `convert` with `options` and `format` (BMP3:, ...).
std::string Converted(const xt_test::TempDir& dir, const std::string& options,
                      const std::string& format) {
  std::string ppm = "P3\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n255\n";
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int c : kColours[Index(x, y)]) ppm += std::to_string(c) + " ";
  xt_test::WriteAll(dir.path() / "in.ppm", ppm);
  const std::string out = (dir.path() / "out.bmp").string();
  const std::string command = std::string(XT_CONVERT) + " " + (dir.path() / "in.ppm").string() +
                              " " + options + " " + format + out;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return xt_test::ReadAll(out);
}

std::uint32_t U32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b.at(at + i));
  return v;
}

struct Variant {
  const char* name;
  std::string bytes;
  std::uint32_t header, bpp, compression;  // what the file must be, so the case tests it
  int palette;                             // colours of kColours that the picture uses (1 bit: two)
  int tolerance;                           // per channel, for colours of fewer bits
};

TEST(BmpVariants, EveryVariantDecodesToThePixelsItHolds) {
  xt_test::TempDir dir;
  const Variant cases[] = {
      {"8-bit run-length encoded", Converted(dir, "-type palette -compress RLE", "BMP3:"), 40, 8, 1,
       4, 0},
      {"4-bit palette", Converted(dir, "-type palette", "BMP3:"), 40, 4, 0, 4, 0},
      {"24 bits", Converted(dir, "-type truecolor", "BMP3:"), 40, 24, 0, 4, 0},
      {"32 bits with alpha", Converted(dir, "-type truecolormatte", "BMP:"), 124, 32, 3, 4, 0},
      {"16 bits", Converted(dir, "-define bmp:subtype=RGB565", "BMP:"), 124, 16, 3, 4, 8},
      {"OS/2 header", Converted(dir, "-type palette", "BMP2:"), 12, 4, 0, 4, 0},
      {"4-bit run-length encoded", Rle4(), 40, 4, 2, 4, 0},
      {"top-down", TopDown24(), 40, 24, 0, 4, 0},
      {"1 bit", OneBit(), 40, 1, 0, 2, 0},
  };
  for (const Variant& v : cases) {
    SCOPED_TRACE(v.name);
    ASSERT_GT(v.bytes.size(), 30u);
    ASSERT_EQ(U32(v.bytes, 14), v.header);
    if (v.header == 12) {
      EXPECT_EQ(v.bytes[24], static_cast<char>(v.bpp));
    } else {
      EXPECT_EQ(static_cast<unsigned char>(v.bytes[28]), v.bpp);
      EXPECT_EQ(U32(v.bytes, 30), v.compression);
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(v.bytes.data());
    PictureRef p = DecodePicture({data, v.bytes.size()}, v.name, 15, 15);
    ASSERT_EQ(p->widthPx, kW);
    ASSERT_EQ(p->heightPx, kH);
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const Rgb& want = kColours[Index(x, y) % v.palette];
        const std::uint8_t* got = &p->rgba[(static_cast<std::size_t>(y) * kW + x) * 4];
        for (int c = 0; c < 3; ++c) wrong += std::abs(got[c] - want[c]) > v.tolerance;
        wrong += got[3] != 255;
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(BmpVariants, ACutRunLengthEncodedFileIsRefused) {
  xt_test::TempDir dir;
  for (const std::string& whole :
       {Converted(dir, "-type palette -compress RLE", "BMP3:"), Rle4()}) {
    const std::string cut = whole.substr(0, whole.size() - 12);
    const auto* data = reinterpret_cast<const std::uint8_t*>(cut.data());
    try {
      DecodePicture({data, cut.size()}, "cut.bmp", 15, 15);
      ADD_FAILURE() << "a cut file decoded";
    } catch (const vb::Error& e) {
      EXPECT_EQ(e.number, kInvalidPicture);
      EXPECT_NE(e.description.find("cut.bmp"), std::string::npos);
    }
  }
}

// Headers the decoder would size its buffers from are checked first: a damaged one is refused
// before anything is allocated for it.
TEST(BmpVariants, ADamagedHeaderIsRefusedBeforeTheDecoderSizesItsBuffers) {
  auto header = [](unsigned info, int width, int height, unsigned offset) {
    std::string b = "BM";
    Put32(b, 1000);  // file size
    Put32(b, 0);
    Put32(b, offset);
    Put32(b, info);
    Put32(b, static_cast<unsigned>(width));
    Put32(b, static_cast<unsigned>(height));
    b += std::string("\x01\x00\x08\x00", 4);  // one plane, 8 bits per pixel
    b.resize(200, '\0');
    return b;
  };
  std::string colours = header(40, 4, 3, 54);
  colours[46] = '\xB8';
  colours[48] = colours[49] = '\xBB';
  const struct {
    const char* name;
    std::string bytes;
    std::int32_t number;
    const char* says;
  } cases[] = {
      {"an information header of 4 GB", header(0xFFFFFF05u, 4, 4, 54), kInvalidPicture,
       "information header"},
      {"a picture of 65536 x 65536 pixels", header(40, 65536, 65536, 54), vb::kOutOfMemory,
       "too large (65536 x 65536 pixels)"},
      {"no width", header(40, 0, 4, 54), kInvalidPicture, "no pixels"},
      {"pixels past the end", header(40, 4, 4, 100000), kInvalidPicture, "truncated"},
      {"only the magic", std::string("BM"), kInvalidPicture, "truncated"},
      {"a colour table of 3 billion colours", colours, kInvalidPicture, "colour table"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto* data = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
    try {
      DecodePicture({data, c.bytes.size()}, "damaged.bmp", 15, 15);
      ADD_FAILURE() << "decoded";
    } catch (const vb::Error& e) {
      EXPECT_EQ(e.number, c.number);
      EXPECT_NE(e.description.find("damaged.bmp"), std::string::npos) << e.description;
      EXPECT_NE(e.description.find(c.says), std::string::npos) << e.description;
    }
  }
}

}  // namespace
}  // namespace outside
