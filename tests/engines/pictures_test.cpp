/*
 * Builds small GIF and BMP files byte by byte and checks what the decoder and the caching loader
 * make of them. Most tests write the bytes into a temporary folder and load them through
 * FilePictureLoader; the fuzzing test hands them straight to DecodePicture. Good files are judged
 * by size and RGBA pixels, bad ones by the number and text of the vb::Error raised. The cache
 * tests compare PictureRefs: the same reference means the kept picture, another one a new decode.
 * Sizes in twips depend on the shared values in TheServices, which the fixture therefore sets and
 * restores.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/FolderWatch.h"
#include "engines/pictures/Pictures.h"
#include "xt_test/Files.h"

namespace outside {
namespace {

namespace fs = std::filesystem;
using Bytes = std::string;

// GIF palettes store the channels in this order, BMP pixels in the reverse one, so each builder
// writes them out one by one.
struct Rgb {
  std::uint8_t r, g, b;
};

// Both formats store numbers low byte first: 0x0102 becomes the bytes 02 01. Higher bits are cut
// off.
void Put16(Bytes& out, unsigned v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(Bytes& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// A GIF87a with a four-colour palette. The LZW codes are 3 bits wide throughout: a clear code
// before every second pixel keeps the code table from growing.
Bytes Gif(int w, int h, const std::vector<std::uint8_t>& indices,
          const std::array<Rgb, 4>& palette) {
  Bytes out = "GIF87a";
  Put16(out, w);
  Put16(out, h);
  // The top bit announces the table. The low three bits hold 1, which means 2^(1+1) = 4 entries,
  // so the palette must have exactly four colours.
  out += '\x91';  // global colour table of 4 entries
  out += '\0';
  out += '\0';
  for (const Rgb& c : palette)
    out += {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
  // One image at 0,0 that fills the whole screen; the zero flags after its size mean no palette of
  // its own and no interlacing.
  out += ',';
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, w);
  Put16(out, h);
  out += '\0';
  out += '\x02';  // minimum code size: clear = 4, end = 5

  Bytes data;
  std::uint32_t bits = 0;
  int count = 0;
  // Codes are packed from the lowest bit up and may cross byte borders. The codes 4, 1, 2 give 4 +
  // (1 << 3) + (2 << 6) = 140, so the byte 0x8C goes out and one bit waits for the next code.
  auto code = [&](unsigned c) {
    bits |= c << count;
    count += 3;
    while (count >= 8) {
      data += static_cast<char>(bits & 0xFF);
      bits >>= 8;
      count -= 8;
    }
  };
  for (std::size_t i = 0; i < indices.size(); ++i) {
    // Codes 0 to 5 exist after a clear, and the second pixel adds 6. A third pixel would add 7 and
    // make the following codes 4 bits wide, which `code` cannot write. The indices must be 0 to 3,
    // because 4 and 5 are the control codes.
    if (i % 2 == 0) code(4);
    code(indices[i]);
  }
  code(5);
  // The last bits rarely fill a byte. Six pixels make ten codes, or 30 bits: three full bytes and
  // six bits that would be lost without this.
  if (count > 0) data += static_cast<char>(bits & 0xFF);
  // GIF data comes in blocks whose length is a single byte, hence at most 255 bytes each. The
  // empty block after the loop ends the data.
  for (std::size_t at = 0; at < data.size(); at += 255) {
    Bytes block = data.substr(at, 255);
    out += static_cast<char>(block.size());
    out += block;
  }
  out += '\0';
  out += ';';
  return out;
}

// The file and info headers of an uncompressed 24-bit BMP.
Bytes BmpHeader(int w, int h) {
  // Rows are padded to a multiple of 4 bytes: at width 3, 9 bytes become 12, and two rows after
  // the 54 header bytes give a size of 78.
  const std::uint32_t row = (w * 3 + 3) / 4 * 4, size = 54 + row * h;
  Bytes out = "BM";
  Put32(out, size);
  Put32(out, 0);
  Put32(out, 54);
  Put32(out, 40);
  Put32(out, w);
  Put32(out, h);
  Put16(out, 1);
  Put16(out, 24);
  // In order: no compression, the bytes of pixel data, the two resolutions, and no palette
  // colours.
  for (std::uint32_t v : {0u, row * h, 2835u, 2835u, 0u, 0u}) Put32(out, v);
  return out;
}

// An uncompressed 24-bit BMP; `pixels` are rows from the top.
Bytes Bmp(int w, int h, const std::vector<Rgb>& pixels) {
  Bytes out = BmpHeader(w, h);
  const std::size_t row = (w * 3 + 3) / 4 * 4;
  // A positive height in the header means that the bottom row is stored first, while `pixels`
  // starts at the top.
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      const Rgb& c = pixels[y * w + x];
      out += {static_cast<char>(c.b), static_cast<char>(c.g), static_cast<char>(c.r)};
    }
    // At width 3 this adds 12 - 9 = 3 zero bytes to each row.
    out.append(row - w * 3, '\0');
  }
  return out;
}

// The position is the pixel value in a GIF, so index 2 is green.
const std::array<Rgb, 4> kPalette = {{{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}}};

// 3 x 2: red, green, blue / blue, black, red.
Bytes SmallGif() {
  return Gif(3, 2, {1, 2, 3, 3, 0, 1}, kPalette);
}
// The same pixels as SmallGif, so one set of expectations serves both formats.
Bytes SmallBmp() {
  return Bmp(3, 2, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 255}, {0, 0, 0}, {255, 0, 0}});
}

// Rows start at the top and have no padding. Pixel (1, 1) of a picture 3 wide starts at byte (1 *
// 3 + 1) * 4 = 16. The point must lie inside the picture.
std::array<std::uint8_t, 4> PixelAt(const Picture& p, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(y) * p.widthPx + x) * 4;
  return {p.rgba[at], p.rgba[at + 1], p.rgba[at + 2], p.rgba[at + 3]};
}

class PicturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = {TheServices().twipsPerPixelX, TheServices().twipsPerPixelY};
    // The two values differ so that a mix-up of width and height in the conversion to twips shows.
    TheServices().twipsPerPixelX = 12;
    TheServices().twipsPerPixelY = 10;
  }
  void TearDown() override {
    // These values are shared by the whole process; left changed, they would alter the sizes seen
    // by tests that run later.
    TheServices().twipsPerPixelX = saved.first;
    TheServices().twipsPerPixelY = saved.second;
  }
  // Rewrites a file and moves its modification time on, as a later copy would.
  void Replace(const fs::path& file, const Bytes& content, int secondsLater) {
    // The new time is counted from the old one and set after writing. It thus differs even if both
    // writes fall within one tick of the file clock.
    auto before = fs::last_write_time(file);
    dir.Write(fs::relative(file, dir.path()).string(), content);
    fs::last_write_time(file, before + std::chrono::seconds(secondsLater));
  }
  std::pair<vb::Single, vb::Single> saved;
  xt_test::TempDir dir;
  FilePictureLoader loader;
};

TEST_F(PicturesTest, GifAndBmpDecodeByContentWithTheirSizeInPixelsAndTwips) {
  struct Case {
    const char* file;  // the name's extension does not decide the format
    Bytes content;
  } cases[] = {{"Standard/a.gif", SmallGif()},
               {"Standard/b.bmp", SmallBmp()},
               {"Standard/gif-named.bmp", SmallGif()},
               {"Standard/bmp-named.GIF", SmallBmp()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    PictureRef p = loader.Load(dir.Write(c.file, c.content).string());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->path, (dir.path() / c.file).string());
    EXPECT_EQ(p->widthPx, 3);
    EXPECT_EQ(p->heightPx, 2);
    // 3 pixels at 12 twips each; the height is 2 pixels at 10.
    EXPECT_EQ(p->widthTwips, 36.0f);
    EXPECT_EQ(p->heightTwips, 20.0f);
    ASSERT_EQ(p->rgba.size(), 3u * 2u * 4u);
    EXPECT_EQ(PixelAt(*p, 0, 0), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(PixelAt(*p, 1, 0), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
    EXPECT_EQ(PixelAt(*p, 2, 0), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_EQ(PixelAt(*p, 1, 1), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
    EXPECT_EQ(PixelAt(*p, 2, 1), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  }
}

TEST_F(PicturesTest, AFileThatIsNoGoodPictureRaisesNamingIt) {
  Bytes gif = SmallGif(), bmp = SmallBmp();
  Bytes badCodeSize = gif;
  // 13 bytes of signature and screen, 12 of palette and 10 of image descriptor come before the
  // code size, which is byte 35.
  badCodeSize[13 + 12 + 10] = 15;  // LZW minimum code size beyond 12
  Bytes badDepth = bmp;
  badDepth[28] = 7;  // 7 bits per pixel
  // The signature, screen and palette are whole, but the end mark follows at once.
  Bytes noImage = gif.substr(0, 13 + 12) + ";";
  // No pixel rows follow, so the error for memory instead of the one for a bad picture shows that
  // the size is judged before the rows are missed.
  Bytes hugeBmp = BmpHeader(5000, 4000);  // header only, 20 million pixels
  Bytes hugeGif = gif;
  // Only the screen size is changed; the image descriptor still says 3 x 2. The claimed screen
  // alone must lead to the refusal.
  hugeGif[6] = hugeGif[7] = hugeGif[8] = hugeGif[9] = '\xFF';  // 65535 x 65535
  struct Case {
    const char* name;
    const char* file;
    Bytes content;  // none: the file is not written
    vb::Long number;
  } cases[] = {
      {"missing", "Standard/missing.gif", {}, vb::kFileNotFound},
      {"empty", "Standard/empty.gif", "", kInvalidPicture},
      {"text file named .gif", "Standard/notes.gif", "Hello, this is no picture.\n",
       kInvalidPicture},
      {"other format", "Standard/logo.gif", "\x89PNG\r\n\x1a\n0000000000000", kInvalidPicture},
      {"GIF signature only", "Standard/sig.gif", "GIF89a", kInvalidPicture},
      {"GIF cut in the palette", "Standard/cut1.gif", gif.substr(0, 20), kInvalidPicture},
      {"GIF cut in the pixel data", "Standard/cut2.gif", gif.substr(0, gif.size() - 4),
       kInvalidPicture},
      {"GIF without an image", "Standard/none.gif", noImage, kInvalidPicture},
      {"GIF with a corrupt code size", "Standard/corrupt.gif", badCodeSize, kInvalidPicture},
      {"BMP cut in the header", "Standard/cut1.bmp", bmp.substr(0, 30), kInvalidPicture},
      {"BMP cut in the pixel rows", "Standard/cut2.bmp", bmp.substr(0, bmp.size() - 5),
       kInvalidPicture},
      {"BMP with a corrupt depth", "Standard/corrupt.bmp", badDepth, kInvalidPicture},
      {"BMP of 20 million pixels", "Standard/huge.bmp", hugeBmp, vb::kOutOfMemory},
      {"GIF of 4 billion pixels", "Standard/huge.gif", hugeGif, vb::kOutOfMemory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path file = dir.path() / c.file;
    // The row "empty" has the same empty content but needs its file on disk, so the name decides.
    if (std::string(c.name) != "missing") dir.Write(c.file, c.content);
    try {
      PictureRef p = loader.Load(file.string());
      ADD_FAILURE() << "decoded " << p->widthPx << " x " << p->heightPx;
    } catch (const vb::Error& e) {
      EXPECT_EQ(e.number, c.number);
      // The text must name the file, since the number alone does not tell which picture failed.
      EXPECT_NE(e.description.find(file.string()), std::string::npos) << e.description;
    }
  }
  // A folder with a picture's name gets an error number of its own, neither that of a missing file
  // nor that of a bad picture.
  fs::create_directories(dir.path() / "Standard/folder.gif");
  try {
    loader.Load((dir.path() / "Standard/folder.gif").string());
    ADD_FAILURE() << "a folder was decoded";
  } catch (const vb::Error& e) {
    EXPECT_EQ(e.number, vb::kPathFileAccess);
  }
}

TEST_F(PicturesTest, NoBytesCrashTheDecoder) {
  for (const Bytes& valid :
       {SmallGif(), SmallBmp(), Gif(40, 3, std::vector<std::uint8_t>(120, 2), kPalette)}) {
    std::vector<Bytes> variants;
    // Every cut from no bytes at all up to one byte short of the whole.
    for (std::size_t n = 0; n < valid.size(); ++n) variants.push_back(valid.substr(0, n));
    // Each byte in turn is replaced by four values. For the 78 bytes of SmallBmp that makes 312
    // variants on top of the 78 cuts.
    for (std::size_t at = 0; at < valid.size(); ++at)
      for (unsigned char v : {0x00, 0xFF, 0x80, 0x01}) {
        Bytes m = valid;
        m[at] = static_cast<char>(v);
        variants.push_back(m);
      }
    for (const Bytes& bytes : variants) {
      std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                         bytes.size());
      try {
        PictureRef p = DecodePicture(span, "fuzzed", 15, 15);
        // A damaged file may still decode, for instance when only a colour changed. The size and
        // the pixel buffer must then agree.
        EXPECT_GT(p->widthPx, 0);
        EXPECT_EQ(p->rgba.size(), static_cast<std::size_t>(p->widthPx) * p->heightPx * 4);
      } catch (const vb::Error& e) {
        // Only these two errors are allowed. An exception of another type is not caught here and
        // fails the test.
        EXPECT_TRUE(e.number == kInvalidPicture || e.number == vb::kOutOfMemory) << e.number;
      }
    }
  }
}

TEST_F(PicturesTest, AnUnchangedFileIsDecodedOnceAndAChangedOneAgain) {
  fs::path file = dir.Write("Standard/key.gif", SmallGif());
  PictureRef first = loader.Load(file.string());
  // Comparing the references, not the pixels, tells a kept picture from one decoded again.
  EXPECT_EQ(loader.Load(file.string()), first) << "unchanged: the same picture";

  Replace(file, Gif(4, 1, {3, 3, 3, 3}, kPalette), 5);
  PictureRef changed = loader.Load(file.string());
  EXPECT_NE(changed, first);
  EXPECT_EQ(changed->widthPx, 4);
  EXPECT_EQ(PixelAt(*changed, 0, 0), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_EQ(first->widthPx, 3) << "a picture already given out stays as it was";

  // The same size with another time: the content may differ, so it is read again.
  Replace(file, Gif(4, 1, {1, 1, 1, 1}, kPalette), 10);
  PictureRef sameSize = loader.Load(file.string());
  // Index 1 is red where the version before was blue, so a picture kept because of the equal file
  // size would be noticed.
  EXPECT_EQ(PixelAt(*sameSize, 0, 0), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));

  // Broken on disk: the remembered picture is not given instead.
  Replace(file, "broken", 15);
  // Once the file has changed, its old picture must not hide the error, nor may it after the file
  // is removed.
  EXPECT_THROW(loader.Load(file.string()), vb::Error);
  fs::remove(file);
  EXPECT_THROW(loader.Load(file.string()), vb::Error);
}

TEST_F(PicturesTest, ANewTwipsPerPixelGivesTheSizeInTheNewTwips) {
  fs::path file = dir.Write("Standard/key.bmp", SmallBmp());
  PictureRef at12 = loader.Load(file.string());
  TheServices().twipsPerPixelX = 15;
  TheServices().twipsPerPixelY = 15;
  PictureRef at15 = loader.Load(file.string());
  // 3 pixels at 15 twips. The file is unchanged, so the loader has to compare the twips per pixel
  // as well before it reuses a picture.
  EXPECT_EQ(at15->widthTwips, 45.0f);
  EXPECT_EQ(at15->heightTwips, 30.0f);
  EXPECT_EQ(at12->widthTwips, 36.0f);
  // The picture in the new twips is now the one that is kept.
  EXPECT_EQ(loader.Load(file.string()), at15);
}

}  // namespace
// Many large pictures do not pile up in the cache: it keeps its budget of decoded pixels and
// lets the one used longest ago go first.
TEST_F(PicturesTest, TheCacheKeepsItsBudgetAndLetsTheLeastRecentlyUsedGo) {
  // A loader of its own hides the fixture's, so the small budget applies to this test only.
  FilePictureLoader loader;
  const std::size_t eins = 40 * 3 * 4;  // RGBA bytes of one 40 x 3 picture
  // 480 bytes a picture and a budget of 960: two fit, and the third pushes one out.
  loader.SetCacheBudget(2 * eins);
  std::vector<std::string> dateien;
  for (const char* n : {"a", "b", "c"})
    dateien.push_back(dir.Write(std::string("Standard/") + n + ".gif",
                                Gif(40, 3, std::vector<std::uint8_t>(120, 2), kPalette))
                          .string());
  auto a = loader.Load(dateien[0]);
  auto b = loader.Load(dateien[1]);
  EXPECT_EQ(loader.Load(dateien[0]), a) << "used again: now b is the oldest";
  auto c = loader.Load(dateien[2]);
  EXPECT_EQ(loader.CachedBytes(), 2 * eins);
  EXPECT_EQ(loader.Load(dateien[0]), a) << "kept";
  // `b` still holds the old picture, so a new one cannot get the same address and pass for it.
  // Loading b again in turn pushes out c, which was used longer ago than a.
  EXPECT_NE(loader.Load(dateien[1]), b) << "let go, decoded anew";
  // A picture larger than the whole budget is given out but not kept.
  loader.SetCacheBudget(eins / 2);
  auto gross = loader.Load(dateien[2]);
  EXPECT_NE(gross, nullptr);
  // Had the first load kept the picture, this one would return it again.
  EXPECT_NE(loader.Load(dateien[2]), gross);
  EXPECT_LE(loader.CachedBytes(), 2 * eins);
}

// Each change on disk after a picture was given out is seen at its next load, also while the
// file is not looked at because the system tells of no change.
TEST(PicturesOnDisk, EveryChangeOnDiskIsSeenAtTheNextLoad) {
  // Another size, so that a rewrite within one tick of the file times is seen as well.
  const Bytes three = SmallGif(), other = Gif(40, 3, std::vector<std::uint8_t>(120, 2), kPalette);
  struct Case {
    const char* name;
    void (*change)(const fs::path& root, const Bytes& other);
    int widthAfter;  // 0: the load raises 53
  } cases[] = {
      {"rewritten in place",
       [](const fs::path& r, const Bytes& b) {
         // The stream is a temporary that closes at the end of the statement, so the whole file is
         // on disk before the next load.
         std::ofstream(r / "Standard/key.gif", std::ios::binary | std::ios::trunc)
             .write(reinterpret_cast<const char*>(b.data()),
                    static_cast<std::streamsize>(b.size()));
       },
       40},
      {"replaced by a rename over it",
       [](const fs::path& r, const Bytes& b) {
         // Written outside the picture's folder first, so that in the folder itself only the
         // rename is to be noticed.
         std::ofstream(r / "new.gif", std::ios::binary)
             .write(reinterpret_cast<const char*>(b.data()),
                    static_cast<std::streamsize>(b.size()));
         fs::rename(r / "new.gif", r / "Standard/key.gif");
       },
       40},
      {"renamed away",
       [](const fs::path& r, const Bytes&) {
         fs::rename(r / "Standard/key.gif", r / "Standard/Key2.gif");
       },
       0},
      {"its folder renamed",
       [](const fs::path& r, const Bytes&) { fs::rename(r / "Standard", r / "Standard2"); }, 0},
      {"its folder replaced by another",
       [](const fs::path& r, const Bytes& b) {
         fs::create_directory(r / "Other");
         std::ofstream(r / "Other/key.gif", std::ios::binary)
             .write(reinterpret_cast<const char*>(b.data()),
                    static_cast<std::streamsize>(b.size()));
         // The path stays the same but now leads into another folder. A watch bound to the old
         // folder would follow it to "Old" and miss the new file.
         fs::rename(r / "Standard", r / "Old");
         fs::rename(r / "Other", r / "Standard");
       },
       40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder and loader, since some of them rename the folder that the next
    // one would need.
    xt_test::TempDir dir;
    const fs::path file = dir.Write("Standard/key.gif", three);
    FilePictureLoader loader;
    PictureRef first = loader.Load(file.string());
    ASSERT_EQ(loader.Load(file.string()), first) << "unchanged: the same picture";
    // The change uses the path with links resolved, while the loader keeps the path as given; both
    // must lead to the same file.
    c.change(fs::canonical(dir.path()), other);
    if (c.widthAfter == 0) {
      try {
        loader.Load(file.string());
        ADD_FAILURE() << "a missing picture loads";
      } catch (const vb::Error& e) {
        // The picture is still in the cache at this point and must not be given out for a file
        // that is gone.
        EXPECT_EQ(e.number, vb::kFileNotFound);
      }
      continue;
    }
    PictureRef after = loader.Load(file.string());
    EXPECT_EQ(after->widthPx, c.widthAfter);
    EXPECT_EQ(first->widthPx, 3) << "a picture already given out stays as it was";
  }
}

// Within one look (a show) the notices are read once, at its start: a change made meanwhile is
// seen at the next look.
TEST(PicturesOnDisk, AChangeDuringOneLookIsSeenAtTheNext) {
  xt_test::TempDir dir;
  const fs::path file = dir.Write("Standard/key.gif", SmallGif());
  FilePictureLoader loader;
  PictureRef first = loader.Load(file.string());
  {
    FolderWatch::OneLook look;
    ASSERT_EQ(loader.Load(file.string()), first);
    dir.Write("Standard/key.gif", Gif(4, 1, {3, 3, 3, 3}, kPalette));
    // Only with working change notices is the old picture certain within the look; without them
    // the result is left open.
    if (FolderWatch::Shared().Usable()) {
      EXPECT_EQ(loader.Load(file.string()), first);
    }
  }
  // The first look ended with its block, so this one reads the notices afresh and learns of the
  // rewrite before the load.
  FolderWatch::OneLook next;
  EXPECT_EQ(loader.Load(file.string())->widthPx, 4);
}

}  // namespace outside
