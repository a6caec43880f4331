#pragma once
// What of a copied installation folder this system can't read, besides its limits database.

#include "engines/Wiring.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace migrate {

// Why the bytes of an INI file are no Windows-1252 text ("" when they are): NUL bytes or a
// UTF-16 byte order mark, bytes that code page leaves undefined, UTF-8 (a byte order mark, or
// sequences of two or more bytes that form UTF-8 characters).
std::string NotWindows1252(std::string_view bytes);

// One line per problem below `install`, each naming the file (relative to `install`): INI
// files that are no Windows-1252 text (but runtime.ini in the root, which is UTF-8), GIF and
// BMP files that do not decode.
std::vector<std::string> FolderProblems(const std::filesystem::path& install);

}  // namespace migrate
