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
  // null image when the name does not resolve, the file is missing or unreadable, or it is no
  // picture. A file is read again only when its size or modification time changes.
  QImage Get(const std::string& resource, QSize box);

 private:
  struct Entry {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type mtime;
    QImage image;
  };
  std::function<std::string(std::string_view)> fullPath_;
  std::map<std::pair<std::string, std::pair<int, int>>, Entry> cache_;
};

}  // namespace panel
