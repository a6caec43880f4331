/*
 * Loads picture files by resource name and caches the decoded images within a byte budget. Get
 * checks the file's size and time on each call and returns the cached image while both match;
 * otherwise it reads and decodes the file and passes the result to Keep, which evicts the least
 * recently used. The counter gets_ is the clock for that order.
 */
#include "panel/PictureFiles.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/Text.h"
#include "engines/pictures/Pictures.h"
#include "panel/ElementPainter.h"
#include "panel/WmfPicture.h"
#include "vb/Error.h"

namespace panel {

namespace {

bool ReadAll(const std::filesystem::path& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool IsMetafile(const std::string& path) {
  // For a path under four characters size() - 4 would wrap around and substr would throw, hence
  // the length test first.
  return path.size() >= 4 && outside::EqualsNoCase(path.substr(path.size() - 4), ".wmf");
}

}  // namespace

PictureFiles::PictureFiles(std::function<std::string(std::string_view)> fullPath)
    : fullPath_(std::move(fullPath)), budget_(outside::kPictureCacheBudget) {}

void PictureFiles::Keep(const Key& key, Entry entry) {
  // A stale entry of the same key must go first: emplace would not replace it.
  if (auto old = cache_.find(key); old != cache_.end()) {
    cached_ -= static_cast<std::size_t>(old->second.image.sizeInBytes());
    cache_.erase(old);
  }
  const auto bytes = static_cast<std::size_t>(entry.image.sizeInBytes());
  // With a budget of 100, 80 cached and 30 coming, images go until at most 70 remain.
  while (!cache_.empty() && cached_ + bytes > budget_) {
    auto oldest = std::min_element(cache_.begin(), cache_.end(), [](const auto& a, const auto& b) {
      return a.second.used < b.second.used;
    });
    cached_ -= static_cast<std::size_t>(oldest->second.image.sizeInBytes());
    cache_.erase(oldest);
  }
  if (bytes > budget_) return;
  cached_ += bytes;
  cache_.emplace(key, std::move(entry));
}

QImage PictureFiles::Get(const std::string& resource, QSize box) {
  std::string path;
  try {
    path = fullPath_(resource);
  } catch (const vb::Error&) {
    return {};  // a name the file-name service refuses cannot be drawn
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return {};
  auto size = std::filesystem::file_size(path, ec);
  if (ec) return {};
  auto mtime = std::filesystem::last_write_time(path, ec);
  if (ec) return {};

  bool wmf = IsMetafile(path);
  // A metafile asked for at 40x20 and 80x40 takes two entries; other pictures ignore the box and
  // share one.
  auto key = std::make_pair(resource,
                            wmf ? std::make_pair(box.width(), box.height()) : std::make_pair(0, 0));
  ++gets_;
  auto it = cache_.find(key);
  if (it != cache_.end() && it->second.size == size && it->second.mtime == mtime) {
    it->second.used = gets_;
    return it->second.image;
  }
  // The system's one limit of picture files, before anything is read.
  if (size > outside::kMaxPictureFileBytes) return {};

  std::string bytes;
  if (!ReadAll(path, bytes)) return {};
  QImage image;
  if (wmf) {
    image = RenderWmf(bytes, box);
  } else {
    try {
      auto data = reinterpret_cast<const std::uint8_t*>(bytes.data());
      auto pic = outside::DecodePicture({data, bytes.size()}, path, 15, 15);
      image = ToImage(*pic);
    } catch (const vb::Error&) {
      image = {};  // no GIF or BMP picture: the key shows its text
    }
  }
  // A failed decode is kept too, as a null image of no bytes, so it is not retried until the file
  // changes.
  Keep(key, {size, mtime, image, gets_});
  return image;
}

}  // namespace panel
