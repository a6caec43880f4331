#include "panel/Screenshot.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "base/Files.h"

namespace panel {

namespace {

// A band of rows deflated on its own: the bands' raw streams, joined in order, are the one
// stream of the whole image (each but the last ends on a byte boundary with an empty block).
struct Band {
  int first = 0, last = 0;  // rows [first, last)
  bool finish = false;      // the last band: ends the stream
  std::string deflated;
  uLong adler = 1;          // Adler-32 of the band's scanlines
  std::uint64_t bytes = 0;  // their length
  bool ok = false;
};

// The PNG scanlines of the band's rows (filter byte 0, then R G B of each pixel) through zlib's
// fastest level.
void Deflate(const QImage& rgb, Band& band) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
  const std::size_t rowBytes = 3 * static_cast<std::size_t>(rgb.width());
  std::vector<unsigned char> line(rowBytes + 1, 0);
  band.deflated.resize(
      deflateBound(&z, static_cast<uLong>((rowBytes + 1) *
                                          static_cast<std::size_t>(band.last - band.first))) +
      64);
  z.next_out = reinterpret_cast<Bytef*>(band.deflated.data());
  z.avail_out = static_cast<uInt>(band.deflated.size());
  auto run = [&](int flush) {
    for (;;) {
      if (z.avail_out == 0) {
        const std::size_t done = band.deflated.size();
        band.deflated.resize(done * 2);
        z.next_out = reinterpret_cast<Bytef*>(band.deflated.data() + done);
        z.avail_out = static_cast<uInt>(band.deflated.size() - done);
      }
      const int rc = deflate(&z, flush);
      if (rc == Z_STREAM_END) return true;
      if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
      // Room left: the input is taken and flushed; at the finish the end should have come.
      if (z.avail_out > 0) return flush != Z_FINISH;
    }
  };
  bool ok = true;
  for (int y = band.first; ok && y < band.last; ++y) {
    std::memcpy(line.data() + 1, rgb.constScanLine(y), rowBytes);
    band.adler = adler32(band.adler, line.data(), static_cast<uInt>(line.size()));
    band.bytes += line.size();
    z.next_in = line.data();
    z.avail_in = static_cast<uInt>(line.size());
    ok = run(Z_NO_FLUSH);
  }
  ok = ok && run(band.finish ? Z_FINISH : Z_SYNC_FLUSH);
  band.deflated.resize(band.deflated.size() - z.avail_out);
  deflateEnd(&z);
  band.ok = ok;
}

void Put32(std::string& out, std::uint32_t v) {
  const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 8), static_cast<char>(v)};
  out.append(b, 4);
}

// A PNG chunk: its length, type, data and the CRC-32 of type and data.
void Chunk(std::string& out, const char* type, const std::string& data) {
  Put32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t from = out.size();
  out.append(type, 4);
  out += data;
  Put32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(out.data() + from),
                                              static_cast<uInt>(out.size() - from))));
}

// The PNG file of the RGB888 image; empty when deflating failed. The rows are deflated in
// bands on several threads, as a screen of a million pixels takes milliseconds on one.
std::string Png(const QImage& rgb) {
  const int height = rgb.height();
  const int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
  const int bands = std::max(1, std::min(threads, height / 64));
  std::vector<Band> band(static_cast<std::size_t>(bands));
  for (int i = 0; i < bands; ++i) {
    band[static_cast<std::size_t>(i)].first =
        static_cast<int>(static_cast<long long>(height) * i / bands);
    band[static_cast<std::size_t>(i)].last =
        static_cast<int>(static_cast<long long>(height) * (i + 1) / bands);
  }
  band.back().finish = true;
  std::vector<std::thread> others;
  for (std::size_t i = 1; i < band.size(); ++i)
    others.emplace_back([&rgb, &b = band[i]] { Deflate(rgb, b); });
  Deflate(rgb, band[0]);
  for (std::thread& t : others) t.join();

  std::string zlib("\x78\x01", 2);  // deflate, 32 kB window, fastest
  uLong adler = adler32(0, nullptr, 0);
  for (const Band& b : band) {
    if (!b.ok) return {};
    zlib += b.deflated;
    adler = adler32_combine(adler, b.adler, static_cast<z_off_t>(b.bytes));
  }
  Put32(zlib, static_cast<std::uint32_t>(adler));

  std::string header;
  Put32(header, static_cast<std::uint32_t>(rgb.width()));
  Put32(header, static_cast<std::uint32_t>(height));
  header.append("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter set, no interlace
  std::string png("\x89PNG\r\n\x1a\n", 8);
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", zlib);
  Chunk(png, "IEND", {});
  return png;
}

}  // namespace

bool WriteScreenshot(const QImage& image, const std::string& path, std::string* why) {
  const std::string png = Png(image.convertToFormat(QImage::Format_RGB888));
  if (png.empty()) {
    if (why) *why = "the image could not be compressed";
    return false;
  }
  try {
    outside::TheDiskFileSystem().WriteAtomically(path, png);
  } catch (const vb::Error& e) {
    if (why) *why = e.description;
    return false;
  }
  return true;
}

}  // namespace panel
