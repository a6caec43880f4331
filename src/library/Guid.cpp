/*
 * Converts ids between their text form and the Guid struct, and defines the ids the library is
 * known by. Parse consumes a string_view from the front: each Take helper removes what it has
 * read, so the steps must follow the order of the text. The first step that fails ends the parse
 * with nullopt.
 */
#include <cstdio>

#include "library/Library.h"

namespace xtavolin {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `digits` hex digits from the front of `text`; false when they are not all there.
bool TakeHex(std::string_view& text, int digits, std::uint64_t& out) {
  // Checked first, so that the loop can't index past the end.
  if (text.size() < static_cast<std::size_t>(digits)) return false;
  out = 0;
  for (int i = 0; i < digits; ++i) {
    int d = HexDigit(text[static_cast<std::size_t>(i)]);
    if (d < 0) return false;
    // "3B06" builds up as 3, 59, 944, 15110, which is 0x3B06.
    out = out * 16 + static_cast<std::uint64_t>(d);
  }
  // Reached only on success: a failed read leaves the text as it was, though `out` may hold a
  // partial value.
  text.remove_prefix(static_cast<std::size_t>(digits));
  return true;
}

bool TakeDash(std::string_view& text) {
  if (text.empty() || text.front() != '-') return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

std::string Guid::ToString() const {
  // The text takes 38 characters (32 digits, 4 dashes, 2 braces) and the closing zero makes 39.
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(data1), static_cast<unsigned>(data2),
                static_cast<unsigned>(data3), data4[0], data4[1], data4[2], data4[3], data4[4],
                data4[5], data4[6], data4[7]);
  return buf;
}

std::optional<Guid> Guid::Parse(std::string_view text) {
  if (!text.empty() && text.front() == '{') {
    // Also refuses a lone "{", whose last character is the same brace, so the size is at least 2
    // when 2 is subtracted below.
    if (text.back() != '}') return std::nullopt;
    text = text.substr(1, text.size() - 2);
  }
  Guid g;
  std::uint64_t v = 0;
  if (!TakeHex(text, 8, v)) return std::nullopt;
  g.data1 = static_cast<std::uint32_t>(v);
  if (!TakeDash(text) || !TakeHex(text, 4, v)) return std::nullopt;
  g.data2 = static_cast<std::uint16_t>(v);
  if (!TakeDash(text) || !TakeHex(text, 4, v)) return std::nullopt;
  g.data3 = static_cast<std::uint16_t>(v);
  if (!TakeDash(text)) return std::nullopt;
  for (int i = 0; i < 8; ++i) {
    // The last dash stands after the second of the eight bytes, as in "8AFA-0020CB081F7A".
    if (i == 2 && !TakeDash(text)) return std::nullopt;
    if (!TakeHex(text, 2, v)) return std::nullopt;
    g.data4[i] = static_cast<std::uint8_t>(v);
  }
  // Refuses anything left over, such as a closing brace that had no opening one.
  if (!text.empty()) return std::nullopt;
  return g;
}

// The ids of the type library XTavolin. The interface ids of `Tavolin` (_Tavolin, __Tavolin)
// are ours, taken next to its class id.
const Guid kLIBID_XTavolin = {
    0xC7A8B3B2, 0x3B06, 0x11D4, {0x8A, 0xFA, 0x00, 0x20, 0xCB, 0x08, 0x1F, 0x7A}};
// A class id and its two interface ids differ only in the last digit of data1: B9 with B8 and BA
// here, B5 with B4 and B6 for Tavolin_View. The extern declarations in Library.h give these
// constants external linkage, which a const at namespace scope lacks by default.
const Guid kCLSID_Tavolin = {
    0xC7A8B3B9, 0x3B06, 0x11D4, {0x8A, 0xFA, 0x00, 0x20, 0xCB, 0x08, 0x1F, 0x7A}};
const Guid kIID__Tavolin = {
    0xC7A8B3B8, 0x3B06, 0x11D4, {0x8A, 0xFA, 0x00, 0x20, 0xCB, 0x08, 0x1F, 0x7A}};
const Guid kIID___Tavolin = {
    0xC7A8B3BA, 0x3B06, 0x11D4, {0x8A, 0xFA, 0x00, 0x20, 0xCB, 0x08, 0x1F, 0x7A}};
const Guid kCLSID_Tavolin_View = {
    0xC7A8B3B5, 0x3B06, 0x11D4, {0x8A, 0xFA, 0x00, 0x20, 0xCB, 0x08, 0x1F, 0x7A}};
const Guid kIID__Tavolin_View = {
    0xC7A8B3B4, 0x3B06, 0x11D4, {0x8A, 0xFA, 0x00, 0x20, 0xCB, 0x08, 0x1F, 0x7A}};
const Guid kIID___Tavolin_View = {
    0xC7A8B3B6, 0x3B06, 0x11D4, {0x8A, 0xFA, 0x00, 0x20, 0xCB, 0x08, 0x1F, 0x7A}};
// The platform's class factory interface, and our interface of the library as a whole.
const Guid kIID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const Guid kIID_ILibrary = {
    0xE38F1EE6, 0xC395, 0x4427, {0xBD, 0x2A, 0x9E, 0xF4, 0x54, 0x6C, 0x49, 0x9F}};

}  // namespace xtavolin
