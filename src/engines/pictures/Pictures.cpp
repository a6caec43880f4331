#include "engines/pictures/Pictures.h"

#include <stb_image.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "base/FolderWatch.h"
#include "engines/pictures/BmpDecoder.h"

namespace outside {

namespace {

// Files larger than this are no picture we accept (a BMP at the pixel limit stays below).
constexpr std::uintmax_t kMaxFileBytes = kMaxPictureFileBytes;

bool LooksLikeGif(std::span<const std::uint8_t> b) {
  return b.size() >= 6 && b[0] == 'G' && b[1] == 'I' && b[2] == 'F' && b[3] == '8' &&
         (b[4] == '7' || b[4] == '9') && b[5] == 'a';
}

bool LooksLikeBmp(std::span<const std::uint8_t> b) {
  return b.size() >= 2 && b[0] == 'B' && b[1] == 'M';
}

std::uint32_t U16(std::span<const std::uint8_t> b, std::size_t at) {
  return b[at] | (b[at + 1] << 8);
}
std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t at) {
  return U16(b, at) | (U16(b, at + 2) << 16);
}

// Skips the data sub-blocks at `i` up to their terminating empty block; false when the bytes
// end first.
bool SkipSubBlocks(std::span<const std::uint8_t> b, std::size_t& i) {
  for (;;) {
    if (i >= b.size()) return false;
    std::size_t n = b[i++];
    if (n == 0) return true;
    i += n;
  }
}

// Whether the GIF holds its first image completely. The decoder reads missing bytes as zeros,
// so a cut file would otherwise show as a partly empty picture.
bool GifComplete(std::span<const std::uint8_t> b) {
  if (b.size() < 13) return false;
  std::size_t i = 13;
  if (b[10] & 0x80) i += std::size_t{3} << ((b[10] & 7) + 1);  // global colour table
  while (i < b.size()) {
    switch (b[i]) {
      case 0x21:  // extension: label, then sub-blocks
        i += 2;
        if (!SkipSubBlocks(b, i)) return false;
        break;
      case 0x2C: {  // image: descriptor, local colour table, code size, sub-blocks
        if (i + 10 > b.size()) return false;
        std::uint8_t flags = b[i + 9];
        i += 10;
        if (flags & 0x80) i += std::size_t{3} << ((flags & 7) + 1);
        i += 1;
        return SkipSubBlocks(b, i);
      }
      default:
        return false;  // trailer before any image, or no block at all
    }
  }
  return false;
}

struct BmpHeader {
  std::uint64_t offset = 0, width = 0, height = 0, bpp = 0, compression = 0;
};

// The header fields of a BMP file (Windows or OS/2; a top-down picture has a negative
// height); false when the bytes end inside the header.
bool ReadBmpHeader(std::span<const std::uint8_t> b, BmpHeader& h) {
  if (b.size() < 26) return false;
  h.offset = U32(b, 10);
  if (U32(b, 14) == 12) {
    h.width = U16(b, 18);
    h.height = U16(b, 20);
    h.bpp = U16(b, 24);
    return true;
  }
  if (b.size() < 34) return false;
  auto magnitude = [](std::uint32_t v) {
    return static_cast<std::uint64_t>(
        std::abs(static_cast<long long>(static_cast<std::int32_t>(v))));
  };
  h.width = magnitude(U32(b, 18));
  h.height = magnitude(U32(b, 22));
  h.bpp = U16(b, 28);
  h.compression = U32(b, 30);
  return true;
}

// Whether a BMP holds all the pixel rows its header announces (a decoder may read missing bytes
// as zeros or leave rows blank). Other compressions are left to the decoder.
// Whether the run-length encoded pixels (4 or 8 bits) reach their end: the end mark, or the end
// of every row. The decoder leaves rows it does not get blank.
bool RleComplete(std::span<const std::uint8_t> b, const BmpHeader& h) {
  std::uint64_t i = h.offset, rows = 0;
  while (i + 2 <= b.size()) {
    const unsigned count = b[i], code = b[i + 1];
    i += 2;
    if (count > 0) continue;  // a run
    if (code == 0 && ++rows >= h.height) return true;
    if (code == 1) return true;
    if (code == 2) i += 2;  // a move
    if (code >= 3) {        // literal pixels, padded to whole 16-bit words
      const std::uint64_t bytes = h.compression == 2 ? (code + 1) / 2 : code;
      i += (bytes + 1) / 2 * 2;
    }
  }
  return false;
}

bool BmpComplete(std::span<const std::uint8_t> b, const BmpHeader& h) {
  if (h.compression == 1 || h.compression == 2) return RleComplete(b, h);
  if (h.compression != 0 && h.compression != 3) return true;
  std::uint64_t row = (h.width * h.bpp + 31) / 32 * 4;
  return h.offset + row * h.height <= b.size();
}

[[noreturn]] void Invalid(const std::string& name, const std::string& why) {
  vb::Raise(kInvalidPicture, "Invalid picture: '" + name + "' (" + why + ")");
}

[[noreturn]] void TooLarge(const std::string& name, const std::string& why) {
  vb::Raise(vb::kOutOfMemory, "Out of memory: picture '" + name + "' is too large (" + why + ")");
}

std::string Reason() {
  const char* r = stbi_failure_reason();
  return r ? r : "cannot be decoded";
}

struct StbPixels {
  void operator()(stbi_uc* p) const { stbi_image_free(p); }
};

// The whole file; it may have changed since its size was taken.
std::vector<std::uint8_t> ReadFile(const std::string& path, std::uintmax_t expected) {
  std::ifstream in(path, std::ios::binary);
  if (!in) vb::Raise(vb::kPathFileAccess, "Path/File access error: '" + path + "' cannot be read");
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(expected));
  char chunk[1 << 16];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    if (bytes.size() > kMaxFileBytes) TooLarge(path, "file size");
  }
  if (in.bad())
    vb::Raise(vb::kPathFileAccess, "Path/File access error: '" + path + "' cannot be read");
  return bytes;
}

PictureRef MakePicture(const std::string& name, int w, int h, const std::uint8_t* rgba,
                       vb::Single twipsX, vb::Single twipsY) {
  auto p = std::make_shared<Picture>();
  p->path = name;
  p->widthPx = w;
  p->heightPx = h;
  p->widthTwips = static_cast<vb::Single>(w) * twipsX;
  p->heightTwips = static_cast<vb::Single>(h) * twipsY;
  p->rgba.assign(rgba, rgba + static_cast<std::size_t>(w) * h * 4);
  return p;
}

void CheckPixels(const std::string& name, long long w, long long h) {
  if (w <= 0 || h <= 0) Invalid(name, "no pixels");
  if (w * h > kMaxPicturePixels)
    TooLarge(name, std::to_string(w) + " x " + std::to_string(h) + " pixels");
}

PictureRef DecodeGif(std::span<const std::uint8_t> bytes, const std::string& name,
                     vb::Single twipsX, vb::Single twipsY) {
  const int length = static_cast<int>(bytes.size());
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_memory(bytes.data(), length, &w, &h, &channels)) Invalid(name, Reason());
  CheckPixels(name, w, h);
  if (!GifComplete(bytes)) Invalid(name, "the file is truncated");
  std::unique_ptr<stbi_uc, StbPixels> pixels(
      stbi_load_from_memory(bytes.data(), length, &w, &h, &channels, 4));
  if (!pixels) Invalid(name, Reason());
  if (w <= 0 || h <= 0 || static_cast<long long>(w) * h > kMaxPicturePixels)
    Invalid(name, "inconsistent size");
  return MakePicture(name, w, h, pixels.get(), twipsX, twipsY);
}

PictureRef DecodeBmpFile(std::span<const std::uint8_t> bytes, const std::string& name,
                         vb::Single twipsX, vb::Single twipsY) {
  BmpHeader header;
  if (!ReadBmpHeader(bytes, header)) Invalid(name, "the file is truncated");
  if (header.width > (1u << 30) || header.height > (1u << 30))
    TooLarge(name, "its header announces more pixels than any picture has");
  CheckPixels(name, static_cast<long long>(header.width), static_cast<long long>(header.height));
  if (!BmpComplete(bytes, header)) Invalid(name, "the file is truncated");
  const BmpPixels pixels = DecodeBmp(bytes);
  if (pixels.rgba.empty()) Invalid(name, pixels.why);
  if (static_cast<std::uint64_t>(pixels.width) != header.width ||
      static_cast<std::uint64_t>(pixels.height) != header.height)
    Invalid(name, "inconsistent size");
  return MakePicture(name, pixels.width, pixels.height, pixels.rgba.data(), twipsX, twipsY);
}

bool NotALink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

PictureRef DecodePicture(std::span<const std::uint8_t> bytes, const std::string& name,
                         vb::Single twipsX, vb::Single twipsY) {
  if (bytes.empty()) Invalid(name, "the file is empty");
  if (!LooksLikeGif(bytes) && !LooksLikeBmp(bytes)) Invalid(name, "no GIF or BMP picture");
  if (bytes.size() > kMaxFileBytes) TooLarge(name, "file size");
  return LooksLikeGif(bytes) ? DecodeGif(bytes, name, twipsX, twipsY)
                             : DecodeBmpFile(bytes, name, twipsX, twipsY);
}

PictureRef FilePictureLoader::Load(const std::string& fullPath) {
  ++loads_;
  auto it = cache_.find(fullPath);
  // Unchanged by the system's notice: the file is not looked at again.
  if (it != cache_.end() && it->second.watched &&
      FolderWatch::Shared().Unchanged(it->second.stamps))
    return Given(it->second);

  // The stamps come before the look at the file, so that a change right after it is noticed.
  FolderStamps stamps;
  const bool stamped = StampPlaceOf(fullPath, stamps);
  // One look at the file gives its kind, size and modification time.
  struct stat st {};
  if (::stat(fullPath.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR)
      vb::Raise(vb::kFileNotFound, "File not found: '" + fullPath + "'");
    vb::Raise(vb::kPathFileAccess, "Path/File access error: '" + fullPath + "'");
  }
  if (!S_ISREG(st.st_mode))
    vb::Raise(vb::kPathFileAccess, "Path/File access error: '" + fullPath + "' is no file");
  const auto size = static_cast<std::uintmax_t>(st.st_size);
  const std::int64_t mtime = std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
  if (size > kMaxFileBytes) TooLarge(fullPath, "file size");
  // Another name of the same file, in another folder, could change it unnoticed.
  const bool watched = stamped && st.st_nlink == 1 && NotALink(fullPath);

  if (it != cache_.end() && it->second.size == size && it->second.mtime == mtime) {
    it->second.stamps = std::move(stamps);
    it->second.watched = watched;
    return Given(it->second);
  }

  const Services& s = TheServices();
  std::vector<std::uint8_t> bytes = ReadFile(fullPath, size);
  PictureRef picture = DecodePicture(bytes, fullPath, s.twipsPerPixelX, s.twipsPerPixelY);
  Keep(fullPath, Entry{size, mtime, picture, loads_, std::move(stamps), watched});
  return picture;
}

PictureRef FilePictureLoader::Given(Entry& entry) {
  const Services& s = TheServices();
  entry.used = loads_;
  PictureRef& cached = entry.picture;
  if (cached->widthTwips != cached->widthPx * s.twipsPerPixelX ||
      cached->heightTwips != cached->heightPx * s.twipsPerPixelY) {
    // The display changed its twips per pixel: a new picture with the same pixels.
    auto again = std::make_shared<Picture>(*cached);
    again->widthTwips = again->widthPx * s.twipsPerPixelX;
    again->heightTwips = again->heightPx * s.twipsPerPixelY;
    cached = again;
  }
  return cached;
}

void FilePictureLoader::Keep(const std::string& path, Entry entry) {
  if (auto old = cache_.find(path); old != cache_.end()) {
    cached_ -= old->second.picture->rgba.size();
    cache_.erase(old);
  }
  const std::size_t bytes = entry.picture->rgba.size();
  // The least recently used go until the new one fits; one larger than the budget is not kept.
  while (!cache_.empty() && cached_ + bytes > budget_) {
    auto oldest = std::min_element(cache_.begin(), cache_.end(), [](const auto& a, const auto& b) {
      return a.second.used < b.second.used;
    });
    cached_ -= oldest->second.picture->rgba.size();
    cache_.erase(oldest);
  }
  if (bytes > budget_) return;
  cached_ += bytes;
  cache_.emplace(path, std::move(entry));
}

PictureLoader& DefaultPictureLoader() {
  static FilePictureLoader loader;
  return loader;
}

}  // namespace outside
