#pragma once
// Directory listing as the screen uses it to tell whether an optional section is installed.

#include <string>

namespace presets {

// Whether a listing of `ordner` + "\*.*" finds an ordinary file: sub-folders and hidden files
// (names starting with a dot) do not count. A missing folder, or a path that is no folder,
// finds nothing. Raises 75 "Path/File access error" when the folder exists but cannot be
// listed.
bool OrdnerHatDatei(const std::string& ordner);

}  // namespace presets
