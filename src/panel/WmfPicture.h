#pragma once
// Windows metafiles (the footer's "Standard\OK.wmf", "Standard\ESC.wmf") drawn with libwmf.

#include <QImage>
#include <QSize>
#include <string>

namespace panel {

// Draws the metafile `bytes` into an image that fits `size` with the picture's aspect ratio
// kept; what the picture does not cover is transparent. A null image with the reason in
// *error (when given) for bytes that are no metafile or cannot be played, or an empty size.
QImage RenderWmf(const std::string& bytes, QSize size, std::string* error = nullptr);

}  // namespace panel
