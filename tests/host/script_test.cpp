// The script language read from strings: literals, words and texts, and the checks that make
// a script malformed (with the line that fails).

#include <gtest/gtest.h>

#include "host/Script.h"

namespace {

using host::FormatLiteral;
using host::ParseLiteral;
using host::ParseScript;
using vb::Variant;
using vb::VarType;

// A bare whole number takes the narrowest type that holds it: 32768 is one past the Integer range,
// so it becomes a Long. A point or an exponent gives a floating-point value, so 1e3 reads as
// 1000.0 and not as an Integer.
TEST(ScriptLiteral, ReadsEachKindOfValue) {
  struct Case {
    const char* word;
    // Quoting overrides the content: 123 in quotes stays a text.
    bool quoted;
    Variant value;
  } cases[] = {
      {"123", false, Variant(vb::Integer{123})},
      {"-32768", false, Variant(vb::Integer{-32768})},
      {"32768", false, Variant(vb::Long{32768})},
      {"-2147483648", false, Variant(vb::Long{-2147483647 - 1})},
      {"2.5", false, Variant(2.5)},
      {"-0.125", false, Variant(-0.125)},
      {"1e3", false, Variant(1000.0)},
      {"true", false, Variant(true)},
      {"FALSE", false, Variant(false)},
      {"null", false, Variant::Null()},
      {"empty", false, Variant()},
      {"123", true, Variant("123")},
      {"Standard\\OK.wmf", true, Variant("Standard\\OK.wmf")},
  };
  for (const Case& c : cases) {
    auto v = ParseLiteral(c.word, c.quoted);
    ASSERT_TRUE(v) << c.word;
    // The type is checked apart from the value, so a number read into the wrong numeric type fails
    // whatever the equality below makes of mixed types.
    EXPECT_EQ(v->Type(), c.value.Type()) << c.word;
    EXPECT_EQ(*v, c.value) << c.word;
  }
}

TEST(ScriptLiteral, RefusesWhatIsNoLiteral) {
  // 2147483648 is one above the largest Long and is refused rather than widened to floating point.
  // A point or an exponent needs digits after it, and an empty word counts as a text only when
  // quoted.
  for (const char* w : {"Bild", "2147483648", "1.", ".", "1e", "0x10", "12abc", "--1", ""})
    EXPECT_FALSE(ParseLiteral(w, false)) << w;
}

TEST(ScriptLiteral, WritesValuesBackAsTheyAreRead) {
  EXPECT_EQ(FormatLiteral(Variant("say \"hi\" in C:\\")), "\"say \\\"hi\\\" in C:\\\\\"");
  // A Single without a fraction is written without a point, so reading 8850 back gives an Integer:
  // the number survives the round trip, its type does not.
  EXPECT_EQ(FormatLiteral(Variant(vb::Single{8850})), "8850");
  EXPECT_EQ(FormatLiteral(Variant(vb::Single{2193.75f})), "2193.75");
  EXPECT_EQ(FormatLiteral(Variant(0.1)), "0.1");
  EXPECT_EQ(FormatLiteral(Variant(true)), "true");
  EXPECT_EQ(FormatLiteral(Variant::Null()), "null");
  EXPECT_EQ(FormatLiteral(Variant()), "empty");
  EXPECT_EQ(FormatLiteral(Variant(vb::Integer{-7})), "-7");
}

TEST(Script, SplitsWordsTextsAndComments) {
  auto s = ParseScript(
      "# a line of its own\n"
      "\n"
      "var parameter<.maschinenbez_1> \"Press \\\"A\\\" #1\"   # trailing comment\n"
      "  call   Start 1 7 0 0 0 0 true\n"
      "get Fußzeile TasteAktiv 3\n"
      "get Sollwert 11 Value\n");
  // The streamed message is evaluated only when the assertion fails, which is exactly when there
  // is an error to dereference.
  ASSERT_FALSE(s.error) << s.error->message;
  ASSERT_EQ(s.commands.size(), 4u);
  const auto& var = s.commands[0];
  EXPECT_EQ(var.line, 3);
  EXPECT_EQ(var.verb, host::Verb::Var);
  EXPECT_EQ(var.args[0].text, "parameter<.maschinenbez_1>");
  // A # inside quotes belongs to the text; only the one after the closing quote starts a comment.
  EXPECT_EQ(*var.args[1].value, Variant("Press \"A\" #1"));
  const auto& call = s.commands[1];
  EXPECT_EQ(call.line, 4);
  // The verb is not an argument: the name Start and its seven values make eight.
  ASSERT_EQ(call.args.size(), 8u);
  EXPECT_EQ(call.args[1].value->Type(), VarType::Integer);
  EXPECT_EQ(*call.args[7].value, Variant(true));
  EXPECT_EQ(s.commands[2].args[2].value->Type(), VarType::Integer);
  EXPECT_EQ(s.commands[3].args.size(), 3u);
}

TEST(Script, ReadsEveryCommandOfTheLanguage) {
  auto s = ParseScript(
      "var x 1\ngetvar x\npermit 0\npermit 1\ntwips 12\ncreate Tavolin\ncreate Tavolin_View\n"
      "show\nresize 19200 15360\ndestroy\ntouch Schalter\ntouch Sollwert 11\nclick 100 2.5\n"
      "enter 42\nenter \"4 2\"\ncancel\nlevel 3\nfooter 10\npreview down\npreview up\nwait 500\n"
      "msgbox-hold 1000\ncall WerteLesen\ncall Start 1 2 3 4 5 6 false\nget Header Left\n"
      "get Bild 1 Left\ndump\ndump out.json\nfocus\n");
  ASSERT_FALSE(s.error) << s.error->line << ": " << s.error->message;
  // Each script line holds one command, so a line added above must raise this count.
  EXPECT_EQ(s.commands.size(), 29u);
}

TEST(Script, AMalformedLineNamesItsLineAndNothingRuns) {
  struct Case {
    const char* name;
    const char* script;
    int line;
    // Matching only a fragment leaves the rest of the wording free to change.
    const char* says;  // part of the message
  } cases[] = {
      {"not a command", "show\njump 3\n", 2, "'jump' is not a command"},
      {"too few arguments", "resize 100\n", 1, "resize takes 2"},
      {"too many arguments", "show now\n", 1, "show takes 0"},
      {"focus names nothing", "focus Sollwert\n", 1, "focus takes 0"},
      {"no literal", "call Start 1 x 0 0 0 0 true\n", 1, "'x' is no value"},
      {"unknown class", "create Tavolino\n", 1, "'Tavolino' is not Tavolin or Tavolin_View"},
      {"text not closed", "var a \"open\n", 1, "not closed"},
      {"index no whole number", "touch Sollwert 1.5\n", 1, "no whole number"},
      {"negative wait", "wait -1\n", 1, "outside"},
      {"choice", "preview sideways\n", 1, "not down or up"},
      {"permit", "permit 2\n", 1, "not 0 or 1"},
      {"twips range", "twips 0\n", 1, "1..1440"},
      {"click text", "click \"1\" 2\n", 1, "no number"},
      {"get without property", "get Bild 1\n", 1, "property is missing"},
      {"quoted verb", "\"show\"\n", 1, "not a command"},
      {"late line", "show\n\n# c\nlevel x\n", 4, "no whole number"},
  };
  for (const Case& c : cases) {
    auto s = ParseScript(c.script);
    // This must stop the test, because the checks below dereference the error.
    ASSERT_TRUE(s.error) << c.name;
    EXPECT_EQ(s.error->line, c.line) << c.name;
    EXPECT_NE(s.error->message.find(c.says), std::string::npos)
        << c.name << ": " << s.error->message;
    // Where a valid show precedes the bad line, as in "late line", this proves that commands
    // already read are discarded too.
    EXPECT_TRUE(s.commands.empty()) << c.name;
  }
}

}  // namespace
