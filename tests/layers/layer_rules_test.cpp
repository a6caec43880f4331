// The layer check on small trees laid out like src/ and checked against the project's own table:
// an include against the layers is found and named with its file, line and rule; what the
// layers allow, and headers that are not the tree's, pass.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "LayerRules.h"
#include "xt_test/Files.h"

namespace {

using xt_test::ReadAll;
using xt_test::SourceDir;
using xt_test::TempDir;
using xt_test::WriteAll;

// Reads the real cmake/Layers.txt again for each case, so a malformed project table fails the
// cases here as well as the layer check itself. The expectation isn't fatal: the rows that parsed
// are still returned and checked.
std::vector<layers::Layer> ProjectTable() {
  std::vector<std::string> errors;
  auto table = layers::ParseTable(ReadAll(SourceDir() / "cmake/Layers.txt"), &errors);
  // front() on an empty vector would be undefined, but gtest evaluates the streamed message only
  // when the expectation fails, and then there is at least one error.
  EXPECT_TRUE(errors.empty()) << errors.front();
  return table;
}

// Headers the cases include, as the real tree has them.
const std::map<std::string, std::string> kHeaders{
    {"presets_control/Tavolin.h", "#pragma once\n"},
    {"web/Feed.h", "#pragma once\n"},
    {"interfaces/DatabaseEngine.h", "#pragma once\n"},
    {"engines/Wiring.h", "#pragma once\n"},
    {"engines/sqlite/SqliteEngine.h", "#pragma once\n#include \"engines/Wiring.h\"\n"},
    {"elements/Element.h", "#pragma once\n"},
};

// One tree: the shared kHeaders plus this single file. The file must not be one of kHeaders, since
// it would overwrite that header and the expected file count would be one too high.
struct Case {
  const char* name;
  const char* file;     // below src/
  const char* content;  // its text
  const char* breach;   // the breach it gives, "" for none; "..." stands for the row's list
};

// Each case yields at most one breach, so includes that are allowed may stand beside the forbidden
// one to prove that they pass and that the line number is right. The message shows the path in
// double quotes even where the source used angle brackets, and a relative path as it was written.
// The outcomes depend on the project's table: a row changed there can change what is expected
// here.
const Case kCases[] = {
    {"ElementIncludesThePresetsControl", "elements/Element.cpp",
     "#include \"elements/Element.h\"\n#include \"presets_control/Tavolin.h\"\n",
     "src/elements/Element.cpp:2: #include \"presets_control/Tavolin.h\": elements may include "
     "only ... (not presets_control)"},
    {"ElementHeaderIncludesTheWebFeed", "elements/Input.h",
     "#pragma once\n\n  #  include   \"web/Feed.h\"  // spaced\n",
     "src/elements/Input.h:3: #include \"web/Feed.h\": elements may include only ... (not web)"},
    {"ControlIncludesAnEngine", "presets_control/Write.cpp",
     "#include \"engines/sqlite/SqliteEngine.h\"\n",
     "src/presets_control/Write.cpp:1: #include \"engines/sqlite/SqliteEngine.h\": "
     "presets_control may include only ... (not engines/sqlite)"},
    {"EngineIncludesAnotherEngine", "engines/postgresql/PostgresEngine.cpp",
     "#include \"engines/Wiring.h\"\n#include \"engines/sqlite/SqliteEngine.h\"\n",
     "src/engines/postgresql/PostgresEngine.cpp:2: #include \"engines/sqlite/SqliteEngine.h\": "
     "engines/postgresql may include only ... (not engines/sqlite)"},
    {"RelativeIncludeOfAnotherFolder", "elements/Keypads.cpp",
     "#include \"../presets_control/Tavolin.h\"\n",
     "src/elements/Keypads.cpp:1: #include \"../presets_control/Tavolin.h\": elements may include "
     "only ... (not presets_control)"},
    {"FolderWithoutARow", "screens/Screen.cpp", "#include \"elements/Element.h\"\n",
     "src/screens/Screen.cpp:1: the folder 'screens' has no row in the layer table"},
    {"ControlIncludesTheInterfacesAndItsOwn", "presets_control/Tavolin.cpp",
     "#include \"presets_control/Tavolin.h\"\n#include \"Tavolin.h\"\n"
     "#include \"interfaces/DatabaseEngine.h\"\n#include \"elements/Element.h\"\n",
     ""},
    {"RuntimeIncludesTheEngines", "runtime/StandIns.cpp",
     "#include \"engines/sqlite/SqliteEngine.h\"\n#include \"interfaces/DatabaseEngine.h\"\n", ""},
    {"OutsideHeadersAreNotChecked", "elements/Element.cpp",
     "#include <QWidget>\n#include \"stb_image.h\"\n// #include \"web/Feed.h\" in a comment\n", ""},
    {"AngleBracketsReachTheTreeToo", "elements/Control.cpp",
     "#include <vector>\n#include <presets_control/Tavolin.h>\n",
     "src/elements/Control.cpp:2: #include \"presets_control/Tavolin.h\": elements may include "
     "only ... (not presets_control)"},
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Failures then show the case's name instead of the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// Empty because TEST_P only needs a fixture type that carries the parameter; the name ties the
// test to its instantiation below.
class LayerCheck : public testing::TestWithParam<Case> {};

TEST_P(LayerCheck, FindsTheIncludesAgainstTheLayers) {
  const Case& c = GetParam();
  TempDir tmp;
  const auto src = tmp.path() / "src";
  // The headers have to exist on disk, because an include counts as the tree's own only when its
  // path names something in the tree. They are scanned too, so SqliteEngine.h including
  // engines/Wiring.h must itself be allowed or every case would gain a breach.
  for (const auto& [path, text] : kHeaders) WriteAll(src / path, text);
  WriteAll(src / c.file, c.content);

  const layers::Check check = layers::CheckIncludes(ProjectTable(), src);

  // With the six headers this is 7: each header and the case's file are read once, whether or not
  // they include anything.
  EXPECT_EQ(check.files, static_cast<int>(kHeaders.size()) + 1);
  // An empty breach string means the tree must pass. Comparing with an empty vector, not just
  // testing empty(), prints the unexpected breaches on failure.
  if (!*c.breach) {
    EXPECT_EQ(check.breaches, std::vector<std::string>{});
    return;
  }
  // Fatal, because breaches[0] is read below.
  ASSERT_EQ(check.breaches.size(), 1u) << testing::PrintToString(check.breaches);
  const std::string expected = c.breach;
  // The "..." spares the cases from repeating a row of cmake/Layers.txt, which may grow. Messages
  // without it, such as the one for a folder that has no row, are compared whole.
  const std::size_t list = expected.find("...");
  const std::string& got = check.breaches[0];
  if (list == std::string::npos) {
    EXPECT_EQ(got, expected);
  } else {  // the row's list is as the table has it; the rest is exact
    // For the web feed case the text must start with everything up to "elements may include only "
    // and end with " (not web)"; the + 3 below skips the dots themselves.
    EXPECT_TRUE(got.starts_with(expected.substr(0, list))) << got;
    EXPECT_TRUE(got.ends_with(expected.substr(list + 3))) << got;
  }
}

// The rule in the message is the row of the file's layer, as the table writes it.
TEST(LayerCheckMessage, NamesWhatTheLayerMayInclude) {
  // Uses a table of its own, so the list that the cases above leave open can be compared word for
  // word.
  TempDir tmp;
  const auto src = tmp.path() / "src";
  WriteAll(src / "elements/Element.h", "#pragma once\n");
  WriteAll(src / "base/Files.cpp", "#include \"vb/Variant.h\"\n#include \"elements/Element.h\"\n");
  WriteAll(src / "vb/Variant.h", "#pragma once\n");
  std::vector<std::string> errors;
  const auto table = layers::ParseTable("vb\nbase vb\nelements vb base\n", &errors);
  ASSERT_TRUE(errors.empty());

  EXPECT_EQ(layers::CheckIncludes(table, src).breaches,
            std::vector<std::string>{"src/base/Files.cpp:2: #include \"elements/Element.h\": base "
                                     "may include only vb (not elements)"});
}

// The generator turns the case's name into part of the test's name, so names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Trees, LayerCheck, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A table text with the exact errors and the folders that survive; a row with an error appears in
// the first list and is missing from the second.
struct TableCase {
  const char* name;
  const char* text;
  std::vector<std::string> errors;
  std::vector<std::string> folders;  // the rows kept
};

void PrintTo(const TableCase& c, std::ostream* os) {
  *os << c.name;
}

class LayerTable : public testing::TestWithParam<TableCase> {};

TEST_P(LayerTable, KeepsDependenciesPointingDown) {
  const TableCase& c = GetParam();
  std::vector<std::string> errors;
  std::vector<std::string> folders;
  // The returned vector is a temporary that the range-for keeps alive for the whole loop. Only the
  // folder of each row is collected, in table order.
  for (const layers::Layer& layer : layers::ParseTable(c.text, &errors))
    folders.push_back(layer.folder);
  EXPECT_EQ(errors, c.errors);
  EXPECT_EQ(folders, c.folders);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, LayerTable,
    testing::Values(TableCase{"RowsWithContinuationsAndComments",
                              "# folder  may include\nvb\nbase vb  # the files\n"
                              "elements vb\n  base\n",
                              {},
                              {"vb", "base", "elements"}},
                    TableCase{"LayerNamesOneAboveIt",
                              "vb base\nbase\n",
                              {"line 1: vb names base, which is not below it"},
                              {"base"}},
                    TableCase{"LayerNamesAFolderWithoutARow",
                              "vb\nbase vb web\n",
                              {"line 2: base names web, which has no row"},
                              {"vb"}},
                    TableCase{"LayerNamesItself",
                              "vb vb\n",
                              {"line 1: vb names itself (its own headers are always allowed)"},
                              {}},
                    TableCase{"FolderOnTwoRows",
                              "vb\nbase vb\nvb\n",
                              {"line 3: vb has a row already"},
                              {"vb", "base"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
