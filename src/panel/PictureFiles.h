#pragma once
// Picture files that the panel loads itself by resource name: the footer keys' pictures.
// GIF and BMP go through the core's decoder, Windows metafiles through libwmf.

#include <QImage>
#include <QSize>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace panel {

class PictureFiles {
 public:
  // `fullPath` turns a resource name into a full path (the file-name service); it may throw.
  explicit PictureFiles(std::function<std::string(std::string_view)> fullPath);

  // The picture of `resource`: a metafile drawn to fit `box`, a GIF or BMP at its own size. A
  // null image when the name does not resolve, the file is missing or unreadable, larger than
  // the system's limits (file size, pixels), or it is no picture. A file is read again only
  // when its size or modification time changes. The cache keeps at most its budget of image
  // bytes, letting the images used longest ago go first.
  QImage Get(const std::string& resource, QSize box);
  void SetCacheBudget(std::size_t bytes) { budget_ = bytes; }
  std::size_t CachedBytes() const { return cached_; }

 private:
  struct Entry {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type mtime;
    QImage image;
    std::uint64_t used = 0;
  };
  using Key = std::pair<std::string, std::pair<int, int>>;
  void Keep(const Key& key, Entry entry);
  std::function<std::string(std::string_view)> fullPath_;
  std::map<Key, Entry> cache_;
  std::size_t budget_, cached_ = 0;
  std::uint64_t gets_ = 0;
};

}  // namespace panel
