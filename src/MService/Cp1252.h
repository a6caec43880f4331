#pragma once
// Windows-1252, the code page of the INI files on disk, to and from the UTF-8 used inside.

#include <string>
#include <string_view>

namespace MService {

// Every byte becomes one character: 0x80 the euro sign, the five bytes the code page leaves
// free (0x81, 0x8D, 0x8F, 0x90, 0x9D) the control characters of the same number. Never fails.
std::string Cp1252ZuUtf8(std::string_view bytes);

// The reverse, so that Utf8ZuCp1252(Cp1252ZuUtf8(b)) == b for all bytes. A character the code
// page does not hold, and each byte of a broken UTF-8 sequence, becomes "?". Never fails.
std::string Utf8ZuCp1252(std::string_view utf8);

}  // namespace MService
