/*
 * Checks the conversion between code page 1252 and UTF-8 in both directions, and the upper-casing
 * that relies on it. A round trip over all 256 bytes shows that nothing is lost, and fixed pairs
 * then pin the actual characters, which a round trip alone cannot prove. Text that does not fit
 * the code page must turn into question marks, and the last test walks every byte through the case
 * functions.
 */
#include <gtest/gtest.h>

#include <string>

#include "MService/Cp1252.h"
#include "base/Text.h"

namespace MService {
namespace {

// The counter is an int because a char could not reach 256 to end the loop. The string holds a NUL
// as its first byte, so it must be handled by length.
std::string AllBytes() {
  std::string b;
  for (int i = 0; i < 256; ++i) b += static_cast<char>(i);
  return b;
}

TEST(Cp1252, EveryByteSurvivesTheWayToUtf8AndBack) {
  const std::string bytes = AllBytes();
  const std::string utf8 = Cp1252ZuUtf8(bytes);
  EXPECT_EQ(Utf8ZuCp1252(utf8), bytes);
}

TEST(Cp1252, BytesBecomeTheCharactersOfTheCodePage) {
  struct Case {
    const char* name;
    std::string byte;
    std::string utf8;
  };
  // The NUL row builds its strings by length, since a plain literal would end at the NUL and be
  // empty.
  const Case cases[] = {
      {"NUL", std::string(1, '\0'), std::string(1, '\0')},
      {"ASCII letter", "A", "A"},
      {"0x80 euro sign", "\x80", "\u20AC"},
      {"0x81 free: control character U+0081", "\x81", "\u0081"},
      {"0x8D free", "\x8D", "\u008D"},
      {"0x8F free", "\x8F", "\u008F"},
      {"0x90 free", "\x90", "\u0090"},
      {"0x9D free", "\x9D", "\u009D"},
      {"0x8A S caron", "\x8A", "\u0160"},
      {"0x93 left double quote", "\x93", "\u201C"},
      {"0x9F Y diaeresis", "\x9F", "\u0178"},
      {"0xA0 no-break space", "\xA0", "\u00A0"},
      {"0xDF sharp s", "\xDF", "\u00DF"},
      {"0xE4 a umlaut", "\xE4", "\u00E4"},
      {"0xFF y diaeresis", "\xFF", "\u00FF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Cp1252ZuUtf8(c.byte), c.utf8);
    EXPECT_EQ(Utf8ZuCp1252(c.utf8), c.byte);
  }
}

TEST(Cp1252, TextTheCodePageCannotHoldBecomesQuestionMarks) {
  struct Case {
    const char* name;
    std::string utf8;
    std::string bytes;
  };
  // A valid character outside the code page costs one question mark whatever its length, so the
  // four-byte emoji gives "?". Malformed input costs one for each byte: two for the overlong
  // slash, three for the surrogate.
  const Case cases[] = {
      {"arrow outside the code page", "a\u2192b", "a?b"},
      {"C1 control U+0080 (0x80 is the euro sign)", "\u0080", "?"},
      {"emoji (four bytes)", "\U0001F600", "?"},
      {"stray continuation byte", "a\x80z", "a?z"},
      {"cut-off sequence at the end", "a\xC3", "a?"},
      {"overlong slash", "\xC0\xAF", "??"},
      {"encoded surrogate", "\xED\xA0\x80", "???"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8ZuCp1252(c.utf8), c.bytes);
  }
}

// Names and keys of the INI files are compared in upper case; every letter of the code page
// that has a capital in it must meet that capital, every other character stay as it is.
TEST(Cp1252, EveryLetterOfTheCodePageMeetsItsCapital) {
  auto capital = [](int b) -> int {
    if (b >= 'a' && b <= 'z') return b - 32;
    // The range stops before 0xFF because 0xFF - 32 is 0xDF, the sharp s; its real capital is at
    // 0x9F.
    if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return b - 32;  // à..þ except ÷
    switch (b) {
      case 0x9A:
        return 0x8A;  // š
      case 0x9C:
        return 0x8C;  // œ
      case 0x9E:
        return 0x8E;  // ž
      case 0xFF:
        return 0x9F;  // ÿ
      default:
        return b;  // capitals, ß, µ, digits, signs, controls
    }
  };
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE("byte " + std::to_string(b));
    const std::string letter = Cp1252ZuUtf8(std::string(1, static_cast<char>(b)));
    const std::string expected = Cp1252ZuUtf8(std::string(1, static_cast<char>(capital(b))));
    EXPECT_EQ(outside::UpperCase(letter), expected);
    EXPECT_TRUE(outside::EqualsNoCase(letter, expected));
  }
}

}  // namespace
}  // namespace MService
