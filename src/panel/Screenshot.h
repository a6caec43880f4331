#pragma once
// The panel's screenshot as a PNG file, written for speed: the rows unfiltered, deflated at
// zlib's fastest level in bands on several threads (on the demo's screen a file a few percent
// larger than Qt's writer makes, in a small part of its time). The pixels are the image's,
// exactly.

#include <QImage>
#include <string>

namespace panel {

// Writes `image` (its colours; no alpha) to the PNG file `path`, replacing it atomically
// (base/Files.h). False with the reason in `why` when the file cannot be written; the file
// before it is then left whole (or none).
bool WriteScreenshot(const QImage& image, const std::string& path, std::string* why);

}  // namespace panel
