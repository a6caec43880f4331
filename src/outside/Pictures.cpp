/*
 * Decodes GIF and BMP files into pictures with four bytes per pixel and a size in twips, and keeps
 * them by path. FilePictureLoader::Load checks the file, answers from its cache while size and
 * modification time are unchanged, and otherwise goes through ReadFile and DecodePicture. Size
 * limits are tested before the costly steps, and each failure is raised as an error naming the
 * picture.
 */
#include "outside/Pictures.h"

#include <stb_image.h>

#include <fstream>
#include <memory>

namespace outside {

namespace fs = std::filesystem;

namespace {

// Files larger than this are no picture we accept (a BMP at the pixel limit stays below).
constexpr std::uintmax_t kMaxFileBytes = 128ull << 20;

bool LooksLikeGif(std::span<const std::uint8_t> b) {
  return b.size() >= 6 && b[0] == 'G' && b[1] == 'I' && b[2] == 'F' && b[3] == '8' &&
         (b[4] == '7' || b[4] == '9') && b[5] == 'a';
}

bool LooksLikeBmp(std::span<const std::uint8_t> b) {
  return b.size() >= 2 && b[0] == 'B' && b[1] == 'M';
}

[[noreturn]] void Invalid(const std::string& name, const std::string& why) {
  vb::Raise(kInvalidPicture, "Invalid picture: '" + name + "' (" + why + ")");
}

[[noreturn]] void TooLarge(const std::string& name, const std::string& why) {
  vb::Raise(vb::kOutOfMemory, "Out of memory: picture '" + name + "' is too large (" + why + ")");
}

// stb may give a null reason, from which no std::string may be built.
std::string Reason() {
  const char* r = stbi_failure_reason();
  return r ? r : "cannot be decoded";
}

// Pixels from stb must go back through stbi_image_free; as a deleter this also happens when a
// later step throws.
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
  // The last, short read fails but still delivers bytes, hence the gcount test: a file of 70000
  // bytes comes as 65536 and then 4464.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    if (bytes.size() > kMaxFileBytes) TooLarge(path, "file size");
  }
  if (in.bad())
    vb::Raise(vb::kPathFileAccess, "Path/File access error: '" + path + "' cannot be read");
  return bytes;
}

}  // namespace

PictureRef DecodePicture(std::span<const std::uint8_t> bytes, const std::string& name,
                         vb::Single twipsX, vb::Single twipsY) {
  if (bytes.empty()) Invalid(name, "the file is empty");
  // stb knows further formats, so the signature is checked before it sees the bytes.
  if (!LooksLikeGif(bytes) && !LooksLikeBmp(bytes)) Invalid(name, "no GIF or BMP picture");
  // Also keeps the cast to int below in range: 128 MiB is 134217728.
  if (bytes.size() > kMaxFileBytes) TooLarge(name, "file size");
  const int length = static_cast<int>(bytes.size());
  int w = 0, h = 0, channels = 0;
  // Reads only the picture's properties, so an oversized one is turned away before its pixels are
  // allocated.
  if (!stbi_info_from_memory(bytes.data(), length, &w, &h, &channels)) Invalid(name, Reason());
  if (w <= 0 || h <= 0) Invalid(name, "no pixels");
  // Widened before multiplying, since the product of two ints could overflow.
  if (static_cast<long long>(w) * h > kMaxPicturePixels)
    TooLarge(name, std::to_string(w) + " x " + std::to_string(h) + " pixels");

  // The final 4 asks for four channels whatever the file holds; the copy into `rgba` relies on it.
  // The call also sets w and h anew, so they are tested again.
  std::unique_ptr<stbi_uc, StbPixels> pixels(
      stbi_load_from_memory(bytes.data(), length, &w, &h, &channels, 4));
  if (!pixels) Invalid(name, Reason());
  if (w <= 0 || h <= 0 || static_cast<long long>(w) * h > kMaxPicturePixels)
    Invalid(name, "inconsistent size");

  auto p = std::make_shared<Picture>();
  p->path = name;
  p->widthPx = w;
  p->heightPx = h;
  p->widthTwips = static_cast<vb::Single>(w) * twipsX;
  p->heightTwips = static_cast<vb::Single>(h) * twipsY;
  p->rgba.assign(pixels.get(), pixels.get() + static_cast<std::size_t>(w) * h * 4);
  return p;
}

PictureRef FilePictureLoader::Load(const std::string& fullPath) {
  std::error_code ec;
  fs::file_status st = fs::status(fullPath, ec);
  if (st.type() == fs::file_type::not_found)
    vb::Raise(vb::kFileNotFound, "File not found: '" + fullPath + "'");
  if (ec || st.type() != fs::file_type::regular)
    vb::Raise(vb::kPathFileAccess, "Path/File access error: '" + fullPath + "' is no file");
  std::uintmax_t size = fs::file_size(fullPath, ec);
  // Skipped after a failed file_size, because a successful second call would clear `ec` and hide
  // that failure.
  fs::file_time_type mtime = ec ? fs::file_time_type{} : fs::last_write_time(fullPath, ec);
  if (ec) vb::Raise(vb::kPathFileAccess, "Path/File access error: '" + fullPath + "'");
  if (size > kMaxFileBytes) TooLarge(fullPath, "file size");

  const Services& s = TheServices();
  auto it = cache_.find(fullPath);
  if (it != cache_.end() && it->second.size == size && it->second.mtime == mtime) {
    PictureRef& cached = it->second.picture;
    if (cached->widthTwips != cached->widthPx * s.twipsPerPixelX ||
        cached->heightTwips != cached->heightPx * s.twipsPerPixelY) {
      // The display changed its twips per pixel: a new picture with the same pixels.
      auto again = std::make_shared<Picture>(*cached);
      // The copy is changed, not the cached picture, so holders of the old reference keep their
      // size. `cached` refers into the cache, so the assignment below updates the entry.
      again->widthTwips = again->widthPx * s.twipsPerPixelX;
      again->heightTwips = again->heightPx * s.twipsPerPixelY;
      cached = again;
    }
    return cached;
  }

  std::vector<std::uint8_t> bytes = ReadFile(fullPath, size);
  PictureRef picture = DecodePicture(bytes, fullPath, s.twipsPerPixelX, s.twipsPerPixelY);
  // Reached only after a successful decode, so a failure leaves the earlier entry alone. Size and
  // time date from before the read; if the file changes meanwhile, the next Load finds a
  // difference and reads again.
  cache_[fullPath] = Entry{size, mtime, picture};
  return picture;
}

PictureLoader& DefaultPictureLoader() {
  static FilePictureLoader loader;
  return loader;
}

}  // namespace outside
