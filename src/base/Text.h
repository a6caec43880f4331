#pragma once
// Text helpers shared by the layers above: letter case without regard to the locale of the
// machine. Strings are UTF-8; letters of Windows-1252 (ä/Ä, é/É, ...) compare in both cases.

#include <string>
#include <string_view>

namespace outside {

// Upper-case copy: ASCII letters and the Latin-1 and Windows-1252 letters that have a
// capital (ä -> Ä, ÿ -> Ÿ, š -> Š, œ -> Œ, ž -> Ž). Other characters stay as they are.
std::string UpperCase(std::string_view utf8);
bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace outside
