#pragma once
// Text helpers shared by the layers above: letter case without regard to the locale of the
// machine, and the words and whole numbers of settings. Strings are UTF-8; letters of
// Windows-1252 (ä/Ä, é/É, ...) compare in both cases.

#include <string>
#include <string_view>
#include <vector>

namespace outside {

// Upper-case copy: ASCII letters and the Latin-1 and Windows-1252 letters that have a
// capital (ä -> Ä, ÿ -> Ÿ, š -> Š, œ -> Œ, ž -> Ž). Other characters stay as they are.
std::string UpperCase(std::string_view utf8);
bool EqualsNoCase(std::string_view a, std::string_view b);

// The words of `s`, split at blanks and tabs.
std::vector<std::string_view> Words(std::string_view s);

// The whole number `text` (decimal digits, a leading + allowed) when it lies in min..max;
// false otherwise, with `why` saying so ("'x' is not a whole number", "'70000' is out of range
// (1 to 65535)") and `value` unchanged.
bool WholeNumberIn(std::string_view text, long long min, long long max, long long* value,
                   std::string* why);

}  // namespace outside
