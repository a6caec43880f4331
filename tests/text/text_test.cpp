#include <gtest/gtest.h>

#include "outside/Text.h"

namespace outside {
namespace {

TEST(Text, UpperCaseKnowsAsciiAndWindows1252Letters) {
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
      {"stray byte kept", "a\xff" "b", "A\xff" "B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UpperCase(c.in), c.out);
  }
  EXPECT_TRUE(EqualsNoCase("Footer", "fOOTER"));
  EXPECT_TRUE(EqualsNoCase("Ärger", "ärger"));
  EXPECT_FALSE(EqualsNoCase("F1", "F10"));
  EXPECT_FALSE(EqualsNoCase("a[", "A{"));
}

}  // namespace
}  // namespace outside
