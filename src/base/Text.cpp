/*
 * Compares and converts UTF-8 text one code point at a time, and splits and parses the text of
 * settings. UpperCase and the slower half of EqualsNoCase share a path: Next decodes a code point
 * and moves the index on, Upper maps it, and UpperCase then has Append encode the result. Nothing
 * is kept between calls, and the locale plays no part.
 */
#include "base/Text.h"

#include <charconv>

namespace outside {

namespace {

// Decodes one UTF-8 sequence at s[i]; a broken sequence is taken as one byte.
char32_t Next(std::string_view s, std::size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  auto cont = [&](std::size_t k) {
    // The bound is tested before the read, so a sequence cut off by the end of the text ends up as
    // stray bytes.
    return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  };
  // 0xC0 and 0xC1 are left out because they could only start a two-byte form of an ASCII
  // character. Example: ä is C3 A4, which gives (3 << 6) | 0x24 = 0xE4.
  if (c >= 0xC2 && c < 0xE0 && cont(1)) {
    char32_t cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
    i += 2;
    return cp;
  }
  if (c >= 0xE0 && c < 0xF0 && cont(1) && cont(2)) {
    char32_t cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
    i += 3;
    return cp;
  }
  if (c >= 0xF0 && c < 0xF5 && cont(1) && cont(2) && cont(3)) {
    char32_t cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) |
                  (s[i + 3] & 0x3F);
    i += 4;
    return cp;
  }
  ++i;
  // A lone byte 0xE4 becomes 0xDCE4, so it does not equal a real ä (0xE4); Upper leaves it alone
  // and Append writes the byte 0xE4 again.
  return 0xDC00 | c;  // a stray byte: kept apart from every real letter
}

void Append(std::string& out, char32_t cp) {
  if ((cp & 0xFF00) == 0xDC00) {  // a stray byte goes back as it was
    out += static_cast<char>(cp & 0xFF);
  } else if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

char32_t Upper(char32_t cp) {
  if (cp >= 'a' && cp <= 'z') return cp - 32;
  // 0xF7 - 32 would turn ÷ into ×. ÿ (0xFF) needs its own case below, since 0xFF - 32 is ß.
  if ((cp >= 0xE0 && cp <= 0xFE && cp != 0xF7)) return cp - 32;  // à..þ except ÷
  switch (cp) {
    case 0xFF:
      return 0x178;  // ÿ -> Ÿ
    case 0x161:
      return 0x160;  // š -> Š
    case 0x153:
      return 0x152;  // œ -> Œ
    case 0x17E:
      return 0x17D;  // ž -> Ž
    default:
      return cp;
  }
}

}  // namespace

std::string UpperCase(std::string_view utf8) {
  std::string out;
  // The capitals in Upper encode to as many bytes as their small letters, so the input's size is
  // enough.
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) Append(out, Upper(Next(utf8, i)));
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  // Fast path for ASCII: the common case for member and key names.
  if (a.size() == b.size()) {
    bool ascii = true;
    for (std::size_t i = 0; i < a.size(); ++i) {
      unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
      // Every byte before this one was ASCII and matched, so the slower loop can start over from
      // the front without changing the answer.
      if ((x | y) & 0x80) {
        ascii = false;
        break;
      }
      if (x != y && (x | 0x20) != (y | 0x20)) return false;
      // Bit 0x20 separates the cases only for letters: '[' (0x5B) and '{' (0x7B) also differ in
      // just that bit and must stay unequal.
      if (x != y && !((x | 0x20) >= 'a' && (x | 0x20) <= 'z')) return false;
    }
    if (ascii) return true;
  }
  // Letter by letter, without building the upper-case copies (column and element lookups
  // compare many names of other lengths).
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size())
    if (Upper(Next(a, i)) != Upper(Next(b, j))) return false;
  // Both texts must be used up, or "Name" would equal "Names".
  return i == a.size() && j == b.size();
}

// The words are views into `s`, so they are valid only as long as its characters are.
std::vector<std::string_view> Words(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && blank(s[i])) ++i;
    std::size_t start = i;
    while (i < s.size() && !blank(s[i])) ++i;
    // Blanks at the end leave i == start, which must not add an empty word.
    if (i > start) words.push_back(s.substr(start, i - start));
  }
  return words;
}

bool WholeNumberIn(std::string_view text, long long min, long long max, long long* value,
                   std::string* why) {
  std::string_view digits = text;
  // std::from_chars takes a minus sign but no plus, so the plus is removed first.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  long long v = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // `p` stops at the first character that is no digit, so "12x" fails here. Digits too many for a
  // long long still move `p` to the end and reach the range message below.
  if (digits.empty() || ec == std::errc::invalid_argument || p != digits.data() + digits.size()) {
    *why = "'" + std::string(text) + "' is not a whole number";
    return false;
  }
  // On overflow `v` is still 0, which may lie within min..max, so the error code has to be tested
  // too.
  if (ec == std::errc::result_out_of_range || v < min || v > max) {
    *why = "'" + std::string(text) + "' is out of range (" + std::to_string(min) + " to " +
           std::to_string(max) + ")";
    return false;
  }
  *value = v;
  return true;
}

}  // namespace outside
