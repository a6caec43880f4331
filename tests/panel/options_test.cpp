// The panel's command line as ParseOptions reads it: what each option sets, and the message for
// each way a command line can be wrong (the program prints it after "xtavolin-panel: ").

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "panel/Options.h"

namespace {

// Checks panel::ParseOptions from both sides: command lines it must refuse, with the exact
// message, and ones it must accept, with the fields they fill. The refusals are rows of a table
// run through one parameterised test, while the accepted lines have tests of their own.
struct Refusal {
  const char* name;
  std::vector<std::string> args;
  const char* why;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Refusal; a failing row is then printed by its name.
void PrintTo(const Refusal& r, std::ostream* os) {
  *os << r.name;
}

class Refused : public testing::TestWithParam<Refusal> {};

TEST_P(Refused, WithItsReason) {
  std::string why;
  EXPECT_FALSE(panel::ParseOptions(GetParam().args, &why).has_value());
  EXPECT_EQ(why, GetParam().why);
}

// In UnknownAfterValues the first "colour" is taken as the value of --install, so the complaint is
// about "-colour". The lambda at the end turns each name into part of the test's name, so names
// must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Options, Refused,
    testing::Values(
        Refusal{"UnknownOption", {"--colour"}, "unknown argument '--colour'"},
        Refusal{"UnknownOptionWithValue", {"--colour=red"}, "unknown argument '--colour=red'"},
        Refusal{
            "UnknownAfterValues", {"--install", "colour", "-colour"}, "unknown argument '-colour'"},
        Refusal{"SwitchWithValue", {"--fullscreen=1"}, "unknown argument '--fullscreen=1'"},
        Refusal{"NoOption", {"--fullscreen", "demo"}, "unknown argument 'demo'"},
        Refusal{"EndOfOptions", {"--", "--fullscreen"}, "unknown argument '--'"},
        Refusal{"ValueMissingAtTheEnd", {"--fullscreen", "--script"}, "--script needs a value"},
        Refusal{"ValueEmpty", {"--web", ""}, "--web needs a value"},
        Refusal{"ValueEmptyAfterEquals", {"--install="}, "--install needs a value"},
        Refusal{"ResolutionNotKnown",
                {"--resolution", "900"},
                "--resolution takes 800, 1024 or 1280, not '900'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Options, EachOptionSetsItsField) {
  std::string why;
  auto o = panel::ParseOptions({"--install", "/srv/line", "--resolution", "1024", "--fullscreen",
                                "--screenshot", "s.png", "--script", "a.script", "--library",
                                "T.so", "--web", "0.0.0.0:8443", "--no-window", "--no-exit"},
                               &why);
  // Stops here on a refusal, since the lines below dereference the result.
  ASSERT_TRUE(o) << why;
  EXPECT_EQ(o->install, "/srv/line");
  EXPECT_EQ(o->resolution, 1024);
  EXPECT_TRUE(o->fullscreen);
  EXPECT_EQ(o->screenshot, "s.png");
  EXPECT_EQ(o->script, "a.script");
  EXPECT_EQ(o->library, "T.so");
  EXPECT_EQ(o->web, "0.0.0.0:8443");
  EXPECT_TRUE(o->noWindow);
  EXPECT_TRUE(o->noExit);
  EXPECT_FALSE(o->help || o->version);
}

TEST(Options, NoneGiveTheDefaults) {
  // A null reason pointer is accepted when nothing is refused.
  auto o = panel::ParseOptions({}, nullptr);
  ASSERT_TRUE(o);
  EXPECT_FALSE(o->install);
  // 0 means that no resolution was asked for.
  EXPECT_EQ(o->resolution, 0);
  EXPECT_TRUE(o->screenshot.empty() && o->script.empty() && o->library.empty() && o->web.empty());
  EXPECT_FALSE(o->fullscreen || o->noWindow || o->noExit || o->help || o->version);
}

TEST(Options, ValuesAfterEqualsTheLastOneCountsAndHelpHasAShortName) {
  // The later "/b" replaces "/a". After an equals sign a value may itself start with dashes, so
  // "--x" is the script and not an unknown option.
  auto o = panel::ParseOptions({"--install=/a", "--install", "/b", "--script=--x", "-h"}, nullptr);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->install, "/b");
  EXPECT_EQ(o->script, "--x");
  EXPECT_TRUE(o->help);
  // --help does not end the parsing: the --version after it is still recorded.
  EXPECT_TRUE(panel::ParseOptions({"--help", "--version"}, nullptr)->version);
}

}  // namespace
