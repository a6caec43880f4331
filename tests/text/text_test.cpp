/*
 * Checks UpperCase and EqualsNoCase from base/Text.h against tables of UTF-8 texts, where
 * SCOPED_TRACE names the failing row.
 */
#include <gtest/gtest.h>

#include "base/Text.h"

namespace outside {
namespace {

TEST(Text, UpperCaseKnowsAsciiAndWindows1252Letters) {
  // In the stray byte row the literals are split after \xff because a hex escape takes in every
  // hex digit that follows, and b is one.
  struct {
    const char* name;
    const char* in;
    const char* out;
  } cases[] = {
      {"ascii", "VWSIndex", "VWSINDEX"},
      {"umlauts", "fußzeile äöü", "FUßZEILE ÄÖÜ"},
      {"y diaeresis", "ÿ", "Ÿ"},
      {"s caron and oe", "šœž", "ŠŒŽ"},
      {"division sign stays", "÷", "÷"},
      {"stray byte kept",
       "a\xff"
       "b",
       "A\xff"
       "B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UpperCase(c.in), c.out);
  }
  EXPECT_TRUE(EqualsNoCase("Footer", "fOOTER"));
  EXPECT_TRUE(EqualsNoCase("Ärger", "ärger"));
  EXPECT_FALSE(EqualsNoCase("F1", "F10"));
  // '[' (0x5B) and '{' (0x7B) differ only in bit 0x20, just as 'A' and 'a' do, so folding case by
  // that bit alone would wrongly make them equal.
  EXPECT_FALSE(EqualsNoCase("a[", "A{"));
}

// Names of other lengths, with letters beyond ASCII: one that begins like the other is not it.
TEST(Text, EqualsNoCaseComparesWholeNamesOfOtherLengths) {
  struct {
    const char* name;
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"longer second", "Ärger", "ärgerlich", false},
      {"longer first", "ÄRGERLICH", "ärger", false},
      {"umlaut against ascii", "Fußzeile", "Fusszeile", false},
      {"mixed case with caron", "ŠkodaÄ", "škodaä", true},
      {"empty against one letter", "", "ä", false},
      {"stray byte against itself", "xÿ", "Xÿ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EqualsNoCase(c.a, c.b), c.equal);
    // The swapped call catches a comparison that stops at the end of its first argument.
    EXPECT_EQ(EqualsNoCase(c.b, c.a), c.equal);
  }
}

}  // namespace
}  // namespace outside
