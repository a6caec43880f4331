/*
 * Converts text between Windows-1252 bytes and UTF-8 through one table of 256 code points. Towards
 * UTF-8, each byte indexes the table and its code point is encoded. The way back decodes one
 * sequence at a time and searches the table's irregular part for the byte. The round trip holds
 * because no code point appears twice in the table.
 */
#include "MService/Cp1252.h"

#include <array>

namespace MService {

namespace {

// The code point of every byte.
constexpr std::array<char16_t, 256> kZeichen = [] {
  std::array<char16_t, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = static_cast<char16_t>(b);
  constexpr char16_t k80bis9F[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
  };
  for (int i = 0; i < 32; ++i) t[0x80 + i] = k80bis9F[i];
  return t;
}();

// Three bytes are enough here, since the table's char16_t values stay below 0x10000.
void AlsUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

constexpr char32_t kKaputt = 0xFFFFFFFF;

// The code point of the UTF-8 sequence at s[i], or kKaputt for a broken one (then one byte).
char32_t NaechstesZeichen(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = byte(0);
  int laenge = c < 0x80                ? 1
               : c >= 0xC2 && c < 0xE0 ? 2
               : c >= 0xE0 && c < 0xF0 ? 3
               : c >= 0xF0 && c < 0xF5 ? 4
                                       : 0;
  // A stray continuation byte, a lead that is never valid or a sequence cut off by the end
  // consumes one byte, so decoding resumes at the next.
  if (laenge == 0 || i + laenge > s.size()) {
    ++i;
    return c < 0x80 ? c : kKaputt;
  }
  // The mask keeps the lead's payload bits: E2 82 AC starts with 0x02 and ends as 0x20AC.
  char32_t cp = laenge == 1 ? c : c & (0x7F >> laenge);
  for (int k = 1; k < laenge; ++k) {
    if ((byte(k) & 0xC0) != 0x80) {
      ++i;
      return kKaputt;
    }
    cp = (cp << 6) | (byte(k) & 0x3F);
  }
  constexpr char32_t kKleinstes[5] = {0, 0, 0x80, 0x800, 0x10000};
  // Rejects overlong forms (E0 80 80 gives 0, below 0x800), surrogates and values past Unicode's
  // end.
  if (cp < kKleinstes[laenge] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kKaputt;
  }
  i += laenge;
  return cp;
}

// U+0080 yields "?", because byte 0x80 stands for U+20AC.
char AlsByte(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  for (int b = 0x80; b < 0xA0; ++b) {
    if (kZeichen[b] == cp) return static_cast<char>(b);
  }
  return '?';
}

}  // namespace

std::string Cp1252ZuUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  // Without the cast, a signed char from 0x80 up would give a wrong index.
  for (char b : bytes) AlsUtf8(out, kZeichen[static_cast<unsigned char>(b)]);
  return out;
}

std::string Utf8ZuCp1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp = NaechstesZeichen(utf8, i);
    // A valid character outside the code page gives one "?", however many bytes it took.
    out += cp == kKaputt ? '?' : AlsByte(cp);
  }
  return out;
}

}  // namespace MService
