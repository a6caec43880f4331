/*
 * Checks the conversions between Variant values and numbers, texts and Booleans, along with the
 * checked Integer arithmetic, the comparison of Variants and their type codes. Most tests walk a
 * table of named inputs with the expected result, and the name goes into the trace so that a
 * failure tells its row. A refused value raises vb::Error; where the kind of refusal matters, the
 * test catches it and compares the number. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "vb/Error.h"
#include "vb/Variant.h"

namespace vb {
namespace {

// A case either has a result or raises: `error` is read only when `out` is empty and is 0 in the
// other rows.
struct IntCase {
  const char* name;
  Variant in;
  std::optional<Integer> out;  // nullopt: raises `error`
  int error;
};

// A half goes to the even neighbour, and the range is checked after rounding. So 32767.5 becomes
// 32768 and overflows, while -32768.5 becomes -32768 and still fits. The text "&HFFFF" is taken as
// a 16-bit pattern and gives -1, not 65535.
TEST(Conversions, CIntRoundsHalfToEvenAndRaisesByTheRules) {
  const IntCase cases[] = {
      {"2.5 to even below", Variant(2.5), 2, 0},
      {"3.5 to even above", Variant(3.5), 4, 0},
      {"-0.5 to zero", Variant(-0.5), 0, 0},
      {"-2.5 to -2", Variant(-2.5), -2, 0},
      {"32767.4 fits", Variant(32767.4), 32767, 0},
      {"32767.5 overflows", Variant(32767.5), std::nullopt, kOverflow},
      {"-32768.5 rounds to -32768", Variant(-32768.5), -32768, 0},
      {"-32769 overflows", Variant(static_cast<Long>(-32769)), std::nullopt, kOverflow},
      {"Null", Variant::Null(), std::nullopt, kInvalidNull},
      {"text abc", Variant("abc"), std::nullopt, kTypeMismatch},
      {"blanks around 12", Variant(" 12 "), 12, 0},
      {"text 2.5", Variant("2.5"), 2, 0},
      {"empty text", Variant(""), std::nullopt, kTypeMismatch},
      {"True is -1", Variant(true), -1, 0},
      {"False is 0", Variant(false), 0, 0},
      {"Empty is 0", Variant(), 0, 0},
      {"hex text", Variant("&HFFFF"), -1, 0},
      {"Single 1.5", Variant(1.5f), 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.out) {
      EXPECT_EQ(CInt(c.in), *c.out);
    } else {
      // Caught by hand because EXPECT_THROW would check only the type, and here Overflow, Invalid
      // Null and Type Mismatch have to be told apart.
      try {
        CInt(c.in);
        ADD_FAILURE() << "no error raised";
      } catch (const Error& e) {
        EXPECT_EQ(e.number, c.error);
      }
    }
  }
}

TEST(Conversions, CLngRangeAndBoolean) {
  EXPECT_EQ(CLng(Variant(2147483647.4)), 2147483647);
  // A double holds this value exactly; the half rounds to the even 2147483648, one above the
  // largest Long.
  EXPECT_THROW(CLng(Variant(2147483647.5)), Error);
  EXPECT_TRUE(CBool(Variant(static_cast<Integer>(2))));
  // True although 0.1 would round to 0, so CBool has to test the value itself and not a rounded
  // integer.
  EXPECT_TRUE(CBool(Variant(0.1)));
  EXPECT_FALSE(CBool(Variant(0.0)));
  EXPECT_TRUE(CBool(Variant("tRuE")));
  EXPECT_FALSE(CBool(Variant(" false ")));
  EXPECT_TRUE(CBool(Variant("-1")));
  EXPECT_THROW(CBool(Variant("yes")), Error);
  EXPECT_THROW(CBool(Variant::Null()), Error);
  EXPECT_FALSE(CBool(Variant()));
}

struct TextCase {
  const char* name;
  Variant in;
  // The blank stands where a negative number has its minus, so -2.5 has none and zero has one.
  const char* str;   // number text with its leading blank
  const char* cstr;  // plain text
};

// The Single 0.1f is about 0.100000001490116 as a double, so its text comes out as 0.1 only if it
// is cut to 7 digits before it is written.
TEST(Conversions, NumberTextsUseAPointAndALeadingBlank) {
  const TextCase cases[] = {
      {"integer 3", Variant(static_cast<Integer>(3)), " 3", "3"},
      {"double -2.5", Variant(-2.5), "-2.5", "-2.5"},
      {"double 1.5", Variant(1.5), " 1.5", "1.5"},
      {"zero", Variant(0.0), " 0", "0"},
      {"single keeps 7 digits", Variant(0.1f), " 0.1", "0.1"},
      {"double keeps 15 digits", Variant(1.0 / 3.0), " 0.333333333333333", "0.333333333333333"},
      {"long", Variant(static_cast<Long>(-100000)), "-100000", "-100000"},
      {"large double", Variant(1e20), " 1E+20", "1E+20"},
      {"byte", Variant(static_cast<Byte>(200)), " 200", "200"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Str(c.in), c.str);
    EXPECT_EQ(CStr(c.in), c.cstr);
  }
  EXPECT_EQ(CStr(Variant(true)), "True");
  // Day 46013, counted from 30 December 1899 as day 0, is 22 December 2025.
  EXPECT_EQ(CStr(Variant(DateValue{46013})), "12/22/2025");
  EXPECT_EQ(Digits(2), "2");
  EXPECT_EQ(Trim("  a b  "), "a b");
}

TEST(Conversions, CheckedIntegerArithmetic) {
  EXPECT_EQ(IAdd(32766, 1), 32767);
  EXPECT_EQ(IMul(2, 100) + 1000 + 3, 1203);
  // 32767 + 1 is one past the Integer range; the call must raise and not wrap to -32768. Caught by
  // hand to check the text along with the number.
  try {
    IAdd(32767, 1);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.number, kOverflow);
    EXPECT_EQ(e.description, "Overflow");
  }
  EXPECT_THROW(ISub(-32768, 1), Error);
}

// A number and a number text compare by value, but two texts compare character by character, so
// "0" and "0.0" differ. Null equals nothing, not even another Null. Text that is no number makes
// the result false and raises no error.
TEST(Conversions, VariantComparisonForTheLimitsTable) {
  struct {
    const char* name;
    Variant a, b;
    bool equal;
  } cases[] = {
      {"number with number text", Variant(static_cast<Long>(0)), Variant("0"), true},
      {"double with integer", Variant(1.0), Variant(static_cast<Integer>(1)), true},
      {"number with other text", Variant(static_cast<Long>(0)), Variant("x"), false},
      {"text exact", Variant("mano"), Variant("mano"), true},
      {"text other case", Variant("Mano"), Variant("mano"), false},
      {"text 0 with text 0.0 stays text", Variant("0"), Variant("0.0"), false},
      {"null never", Variant::Null(), Variant::Null(), false},
      {"null with text", Variant::Null(), Variant("0"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VariantEquals(c.a, c.b), c.equal);
  }
}

// IsNumber judges the form and not the size: "1e999" counts as a number although CDbl overflows on
// it. That is why this row is left out of the check in the loop and tested on its own at the end.
TEST(Conversions, IsNumberTellsWhetherCDblTakesTheValue) {
  struct {
    const char* name;
    Variant v;
    bool number;
  } cases[] = {
      {"double", Variant(2.5), true},
      {"empty", Variant(), true},
      {"number text with blanks", Variant(" -1.5e2 "), true},
      {"hexadecimal text", Variant("&H1F"), true},
      {"text beyond a double", Variant("1e999"), true},
      {"word", Variant("viel"), false},
      {"empty text", Variant(""), false},
      {"null", Variant::Null(), false},
      {"byte array", Variant(ByteArray{1}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsNumber(c.v), c.number);
    if (!c.number) {
      EXPECT_THROW(CDbl(c.v), vb::Error);
    } else if (std::string(c.name) != "text beyond a double") {
      EXPECT_NO_THROW(CDbl(c.v));
    }
  }
  EXPECT_THROW(CDbl(Variant("1e999")), vb::Error) << "a number text, but Overflow";
}

TEST(Variant, TypeCodes) {
  EXPECT_EQ(static_cast<int>(Variant().Type()), 0);
  EXPECT_EQ(static_cast<int>(Variant::Null().Type()), 1);
  EXPECT_EQ(static_cast<int>(Variant(static_cast<Integer>(1)).Type()), 2);
  EXPECT_EQ(static_cast<int>(Variant(DateValue{1}).Type()), 7);
  EXPECT_EQ(static_cast<int>(Variant(true).Type()), 11);
  EXPECT_EQ(static_cast<int>(Variant(ByteArray{1}).Type()), 8209);
  // FromInt picks the smallest type that holds the value: 40000 is above 32767 and becomes a Long,
  // -5 stays an Integer.
  EXPECT_EQ(Variant::FromInt(40000).Type(), VarType::Long);
  EXPECT_EQ(Variant::FromInt(-5).Type(), VarType::Integer);
}

}  // namespace
}  // namespace vb
