// Literals that the host writes back (getvar, get) read back as the same value, also whole
// numbers beyond the range of a Long (a finding of the script fuzz target).
#include <gtest/gtest.h>

#include <string>

#include "host/Script.h"

namespace {

TEST(LiteralsReadBack, WholeNumbersOfEveryRangeAndTexts) {
  const vb::Variant values[] = {
      vb::Variant(70.0),         vb::Variant(-0.125),          vb::Variant(123456789012.0),
      vb::Variant(-3e15),        vb::Variant(1e300),           vb::Variant(2147483648.0),
      vb::Variant(vb::Long{-5}), vb::Variant("a \"b\" \\c\\"), vb::Variant(true)};
  for (const vb::Variant& v : values) {
    const std::string literal = host::FormatLiteral(v);
    SCOPED_TRACE(literal);
    const host::ParsedScript s = host::ParseScript("var x " + literal);
    ASSERT_FALSE(s.error) << s.error->message;
    ASSERT_EQ(s.commands.size(), 1u);
    const auto& back = s.commands[0].args[1].value;
    ASSERT_TRUE(back) << "reads back as a literal";
    EXPECT_TRUE(vb::VariantEquals(*back, v));
  }
  EXPECT_EQ(host::FormatLiteral(vb::Variant(70.0)), "70") << "small whole numbers stay short";
}

}  // namespace
