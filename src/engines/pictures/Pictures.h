#pragma once
// Picture decoding: GIF and BMP files (told by their content), GIF with stb_image, BMP with
// gdk-pixbuf (BmpDecoder.h).

#include "engines/Wiring.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>

#include "base/FolderWatch.h"
#include "interfaces/Services.h"

namespace outside {

// Number raised for bytes that are no GIF or BMP picture, or a truncated or corrupt one.
inline constexpr vb::Long kInvalidPicture = 481;  // "Invalid picture"
// Largest picture accepted, in pixels, and largest picture file, in bytes; a larger one raises
// 7 "Out of memory". Every loader of the system (the library's and the panel's) keeps to both.
inline constexpr long long kMaxPicturePixels = 16'000'000;
inline constexpr std::uintmax_t kMaxPictureFileBytes = 128ull << 20;
// How many bytes of decoded pixels a picture cache keeps by default.
inline constexpr std::size_t kPictureCacheBudget = 256u << 20;

// Decodes the bytes of a GIF (its first frame) or BMP file into RGBA rows; `name` names the
// file in errors. Sizes in twips are the pixel sizes times `twipsX`, `twipsY`. Raises
// kInvalidPicture for bytes that are no such picture or are broken, 7 for a picture larger
// than kMaxPicturePixels. Safe on any bytes.
PictureRef DecodePicture(std::span<const std::uint8_t> bytes, const std::string& name,
                         vb::Single twipsX, vb::Single twipsY);

// Loads picture files. A file is decoded once and the same picture is given again while the
// file keeps its size and modification time. While the system tells of no change to the file's
// folder (nor to a folder above it being moved), the file is not looked at again; without that
// notice (limits reached, a symbolic link, a file of several names) it is on each load. The twips
// per pixel are those of TheServices() at the time of the call. A failed load is not remembered.
// The cache keeps at most its budget of decoded pixels: the pictures used longest ago are let go
// first (a picture still shown lives on with its element; it is only decoded again at its next
// load).
class FilePictureLoader : public PictureLoader {
 public:
  void SetCacheBudget(std::size_t bytes) { budget_ = bytes; }
  std::size_t CachedBytes() const { return cached_; }
  // Raises a vb::Error naming the file: 53 when it is missing, 75 when it is no ordinary file
  // or cannot be read, 7 when it is too large, kInvalidPicture when it is no GIF or BMP
  // picture or is truncated or corrupt. The picture is shared; callers do not change it.
  PictureRef Load(const std::string& fullPath) override;

 private:
  struct Entry {
    std::uintmax_t size;
    std::int64_t mtime;  // nanoseconds since the epoch
    PictureRef picture;
    std::uint64_t used = 0;  // when it was last given out, in loads
    FolderStamps stamps;     // of the file's folder and those above it
    bool watched = false;    // whether the stamps tell every change of the file
  };
  PictureRef Given(Entry& entry);
  void Keep(const std::string& path, Entry entry);
  std::map<std::string, Entry> cache_;
  std::size_t budget_ = kPictureCacheBudget, cached_ = 0;
  std::uint64_t loads_ = 0;
};

// The loader used when the host installs none.
PictureLoader& DefaultPictureLoader();

}  // namespace outside
