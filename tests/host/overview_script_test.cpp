// The machine overview through xtavolin-host, as an integrator's script drives it: Start lays
// the boxes out by the number of machines and scales them to the resolution, each shown box
// holds its machine's symbol centred, a resize restores the scaled design size and redraws
// the frame.

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "xt_test/Installation.h"
#include "xt_test/Json.h"

namespace {

using xt_test::Installation;
using xt_test::Json;
using xt_test::Printed;
using xt_test::RunHost;
using xt_test::RuntimeIni;

struct Box {
  int index;
  double left, top, width, height;
};

// Script lines that print every box's rectangle and visibility and every image's place.
std::string GetAll() {
  std::string s;
  for (int i = 1; i <= 5; ++i)
    for (const char* p : {"Left", "Top", "Width", "Height", "Visible"})
      s += "get Bild " + std::to_string(i) + " " + p + "\n";
  for (int i = 1; i <= 5; ++i)
    for (const char* p : {"Left", "Top", "Visible", "Picture"})
      s += "get Ima " + std::to_string(i) + " " + p + "\n";
  return s;
}

double Number(const std::string& out, const std::string& label) {
  const std::string v = Printed(out, label);
  char* end = nullptr;
  double d = std::strtod(v.c_str(), &end);
  EXPECT_TRUE(end && *end == '\0' && !v.empty()) << label << " printed '" << v << "'";
  return d;
}

// The last dump a run printed, read as JSON.
Json LastDump(const std::string& out) {
  const std::vector<std::string> dumps = xt_test::LinesStarting(out, "{\"control\"");
  if (dumps.empty()) {
    ADD_FAILURE() << "no dump in " << out;
    return {};
  }
  return xt_test::JsonLeser(dumps.back()).Alles();
}

// A figure of the control's surface as the dump gives it.
struct Figure {
  std::string kind;
  double x1, y1, x2, y2;
  double color;
  bool operator==(const Figure&) const = default;
};

void PrintTo(const Figure& f, std::ostream* os) {
  *os << "{" << f.kind << " " << f.x1 << ", " << f.y1 << ", " << f.x2 << ", " << f.y2 << ", "
      << f.color << "}";
}

std::vector<Figure> Surface(const Json& dump) {
  std::vector<Figure> figures;
  for (const Json& f : dump["surface"].liste)
    figures.push_back({f["figure"].text, f["x1"].zahl, f["y1"].zahl, f["x2"].zahl, f["y2"].zahl,
                       f["color"].zahl});
  return figures;
}

constexpr double kWhite = 16777215, kGrey = 8421504;

void ExpectBox(const std::string& out, const Box& b) {
  const std::string l = "Bild(" + std::to_string(b.index) + ").";
  EXPECT_NEAR(Number(out, l + "Left"), b.left, 0.01) << l;
  EXPECT_NEAR(Number(out, l + "Top"), b.top, 0.01) << l;
  EXPECT_NEAR(Number(out, l + "Width"), b.width, 0.01) << l;
  EXPECT_NEAR(Number(out, l + "Height"), b.height, 0.01) << l;
}

struct LayoutCase {
  const char* name;
  int resolution;
  const char* start;  // arguments of Start
  std::vector<Box> shown;
  std::vector<int> hidden;
  // Centred image of the first shown box: the picture (w x h twips) and its place.
  const char* picture;
  double imaLeft, imaTop;
};

// Rectangles from the layout table in design twips, times FaktorX / FaktorY of the
// resolution (1 at 1280; 1024 / 1280 = 0.8 and 768 / 1024 = 0.75 at 1024). A 1280 symbol is
// 140 x 100 pixels = 2100 x 1500 twips, a 1024 symbol 112 x 75 pixels = 1680 x 1125 twips.
const LayoutCase kLayouts[] = {
    {"OneMachineTakesThePanel",
     1280,
     "1 7 0 0 0 0 true",
     {{1, 90, 90, 8850, 5940}},
     {2, 3, 4, 5},
     "\"Standard/machinesymbol_Wrapper_1280.gif\"",
     (8850 - 2100) / 2.0,
     (5940 - 1500) / 2.0},
    {"TwoSideBySide",
     1280,
     "2 1 2 0 0 0 true",
     {{1, 90, 90, 4380, 5940}, {2, 4560, 90, 4380, 5940}},
     {3, 4, 5},
     "\"Standard/machinesymbol_PressA_1280.gif\"",
     (4380 - 2100) / 2.0,
     (5940 - 1500) / 2.0},
    {"ThreeOneLeftTwoRight",
     1280,
     "3 1 2 3 0 0 true",
     {{1, 90, 90, 4380, 5940}, {2, 4560, 90, 4380, 2925}, {3, 4560, 3105, 4380, 2925}},
     {4, 5},
     "\"Standard/machinesymbol_PressA_1280.gif\"",
     (4380 - 2100) / 2.0,
     (5940 - 1500) / 2.0},
    {"FourInAGrid",
     1280,
     "4 4 3 2 1 0 true",
     {{1, 90, 90, 4380, 2925},
      {2, 90, 3105, 4380, 2925},
      {3, 4560, 90, 4380, 2925},
      {4, 4560, 3105, 4380, 2925}},
     {5},
     "\"Standard/machinesymbol_Labeler_1280.gif\"",
     (4380 - 2100) / 2.0,
     (2925 - 1500) / 2.0},
    {"FiveAt1024ScaledByPointEightAndPointSevenFive",
     1024,
     "5 1 2 3 4 5 true",
     {{1, 90 * 0.8, 90 * 0.75, 4380 * 0.8, 2925 * 0.75},
      {2, 90 * 0.8, 3105 * 0.75, 4380 * 0.8, 2925 * 0.75},
      {3, 4560 * 0.8, 90 * 0.75, 4380 * 0.8, 1920 * 0.75},
      {4, 4560 * 0.8, 2100 * 0.75, 4380 * 0.8, 1920 * 0.75},
      {5, 4560 * 0.8, 4110 * 0.75, 4380 * 0.8, 1920 * 0.75}},
     {},
     "\"Standard/machinesymbol_PressA_1024.gif\"",
     (4380 * 0.8 - 1680) / 2.0,
     (2925 * 0.75 - 1125) / 2.0},
    {"ThreeAt1024",
     1024,
     "3 1 2 3 0 0 true",
     {{1, 90 * 0.8, 90 * 0.75, 4380 * 0.8, 5940 * 0.75},
      {2, 4560 * 0.8, 90 * 0.75, 4380 * 0.8, 2925 * 0.75},
      {3, 4560 * 0.8, 3105 * 0.75, 4380 * 0.8, 2925 * 0.75}},
     {4, 5},
     "\"Standard/machinesymbol_PressA_1024.gif\"",
     (4380 * 0.8 - 1680) / 2.0,
     (5940 * 0.75 - 1125) / 2.0},
    {"CountZeroHidesAll", 1280, "0 1 2 3 4 5 true", {}, {1, 2, 3, 4, 5}, nullptr, 0, 0},
};

TEST(OverviewScript, StartLaysOutTheBoxesForTheNumberOfMachines) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.name);
    Installation install(RuntimeIni(c.resolution));
    auto r = RunHost(install,
                     "create Tavolin_View\ncall Start " + std::string(c.start) + "\n" + GetAll());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find("error:"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("msgbox:"), std::string::npos) << r.out;
    for (const Box& b : c.shown) {
      ExpectBox(r.out, b);
      const std::string i = std::to_string(b.index);
      EXPECT_EQ(Printed(r.out, "Bild(" + i + ").Visible"), "true") << i;
      EXPECT_EQ(Printed(r.out, "Ima(" + i + ").Visible"), "true") << i;
      EXPECT_NE(Printed(r.out, "Ima(" + i + ").Picture"), "null") << i;
    }
    for (int i : c.hidden) {
      EXPECT_EQ(Printed(r.out, "Bild(" + std::to_string(i) + ").Visible"), "false") << i;
      EXPECT_EQ(Printed(r.out, "Ima(" + std::to_string(i) + ").Visible"), "false") << i;
    }
    if (c.picture) {
      EXPECT_EQ(Printed(r.out, "Ima(1).Picture"), c.picture);
      EXPECT_NEAR(Number(r.out, "Ima(1).Left"), c.imaLeft, 0.01);
      EXPECT_NEAR(Number(r.out, "Ima(1).Top"), c.imaTop, 0.01);
    }
  }
}

TEST(OverviewScript, EachShownBoxHoldsItsOwnMachinesSymbol) {
  Installation install;
  auto r = RunHost(install, "create Tavolin_View\ncall Start 3 3 1 2 0 0 true\n" + GetAll());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Printed(r.out, "Ima(1).Picture"), "\"Standard/machinesymbol_Wrapper_1280.gif\"");
  EXPECT_EQ(Printed(r.out, "Ima(2).Picture"), "\"Standard/machinesymbol_PressA_1280.gif\"");
  EXPECT_EQ(Printed(r.out, "Ima(3).Picture"), "\"Standard/machinesymbol_PressB_1280.gif\"");
  // Boxes 2 and 3 are 4380 x 2925: the 2100 x 1500 symbol sits at (1140, 712.5) in them.
  EXPECT_NEAR(Number(r.out, "Ima(3).Left"), 1140, 0.01);
  EXPECT_NEAR(Number(r.out, "Ima(3).Top"), 712.5, 0.01);
}

TEST(OverviewScript, StartFalseOnlyRecordsTheNumbers) {
  Installation install;
  auto r = RunHost(install,
                   "create Tavolin_View\n"
                   "call Start 1 7 0 0 0 0 true\n"
                   "call Start 5 5 4 3 2 1 false\n" +
                       GetAll() + "dump\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // The screen is that of the first Start.
  ExpectBox(r.out, {1, 90, 90, 8850, 5940});
  EXPECT_EQ(Printed(r.out, "Bild(2).Visible"), "false");
  EXPECT_EQ(Printed(r.out, "Ima(1).Picture"), "\"Standard/machinesymbol_Wrapper_1280.gif\"");
  // The members hold the second.
  const Json state = LastDump(r.out)["control"]["state"];
  EXPECT_EQ(state["StartWert"].art, Json::Art::Bool);
  EXPECT_FALSE(state["StartWert"].wahr);
  for (int i = 1; i <= 5; ++i)
    EXPECT_EQ(state["MaschinenNr(" + std::to_string(i) + ")"].zahl, 6 - i) << i;
}

TEST(OverviewScript, StartUpScalesTheControlToTheResolution) {
  struct Case {
    int resolution;
    const char* width;
    const char* height;
  } cases[] = {{1280, "9030", "6120"}, {1024, "7224", "4590"}, {800, "5643.75", "3585.9375"}};
  // 800: FaktorX 800 / 1280 = 0.625, FaktorY 600 / 1024 = 0.5859375.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resolution);
    Installation install(RuntimeIni(c.resolution));
    auto r = RunHost(install,
                     "create Tavolin_View\nget Tavolin_View Width\nget Tavolin_View Height\n"
                     "resize 100 200\nget Tavolin_View Width\nget Tavolin_View Height\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Printed(r.out, "Tavolin_View.Width"), c.width);
    EXPECT_EQ(Printed(r.out, "Tavolin_View.Height"), c.height);
    EXPECT_EQ(r.out.find("Tavolin_View.Width = 100"), std::string::npos) << r.out;
  }
}

// The frame of Rahmen(0, 0, 9030, 6120): six figures in order, white top and left, grey
// bottom and right.
const std::vector<Figure> kFrame9030 = {
    {"box", 0, 0, 9030, 15, kWhite},       {"box", 0, 6090, 9030, 6120, kGrey},
    {"line", 0, 0, 0, 6105, kWhite},       {"line", 15, 0, 15, 6090, kWhite},
    {"line", 9015, 15, 9015, 6120, kGrey}, {"line", 9000, 30, 9000, 6120, kGrey},
};

TEST(OverviewScript, ResizeRestoresTheSizeAndRedrawsTheFrameOnce) {
  Installation install;
  auto r = RunHost(install, "create Tavolin_View\nresize 20000 300\nresize 50 50\ndump\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const Json dump = LastDump(r.out);
  EXPECT_EQ(dump["control"]["Width"].zahl, 9030);
  EXPECT_EQ(dump["control"]["Height"].zahl, 6120);
  // The second resize cleared the first frame before drawing its own.
  EXPECT_EQ(Surface(dump), kFrame9030);
}

TEST(OverviewScript, RahmenDrawsARaisedFrame) {
  Installation install;
  auto r = RunHost(install, "create Tavolin_View\ncall Rahmen 100 200 1100 1200\ndump\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Surface(LastDump(r.out)), (std::vector<Figure>{
                                          {"box", 100, 200, 1100, 215, kWhite},
                                          {"box", 100, 1170, 1100, 1200, kGrey},
                                          {"line", 100, 200, 100, 1185, kWhite},
                                          {"line", 115, 200, 115, 1170, kWhite},
                                          {"line", 1085, 215, 1085, 1200, kGrey},
                                          {"line", 1070, 230, 1070, 1200, kGrey},
                                      }));
}

TEST(OverviewScript, RahmenReportsAFigureThatFailsAndDrawsTheOthers) {
  // y2 - 30 leaves 16 bits for y2 = -32768: figure 2 fails with Overflow; so do 3 and 4,
  // whose ends are y2 - 15 and y2 - 30. Figures 1, 5 and 6 are drawn.
  Installation install;
  auto r = RunHost(install, "create Tavolin_View\ncall Rahmen 0 0 100 -32768\ndump\n");
  ASSERT_EQ(r.status, 0) << r.err;
  std::size_t reports = 0;
  for (std::size_t p = 0; (p = r.out.find("error: 6 | Overflow |", p)) != std::string::npos; ++p)
    ++reports;
  EXPECT_EQ(reports, 3u) << r.out;
  EXPECT_NE(r.out.find("###F:0###Rahmen"), std::string::npos) << r.out;
  EXPECT_EQ(Surface(LastDump(r.out)), (std::vector<Figure>{
                                          {"box", 0, 0, 100, 15, kWhite},
                                          {"line", 85, 15, 85, -32768, kGrey},
                                          {"line", 70, 30, 70, -32768, kGrey},
                                      }));
}

TEST(OverviewScript, AMissingSymbolIsReportedAndTheBoxShownAllTheSame) {
  Installation install(RuntimeIni(1280, "parameter<.maschinenbez_6> = String \"Ghost\"\n"));
  auto r = RunHost(install, "create Tavolin_View\ncall Start 1 6 0 0 0 0 true\n" + GetAll());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string path = (install.root() / "Standard" / "machinesymbol_Ghost_1280.gif").string();
  EXPECT_NE(r.out.find("msgbox: Picture '" + path + "' can not be loaded !\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(Printed(r.out, "Bild(1).Visible"), "true");
  EXPECT_EQ(Printed(r.out, "Ima(1).Visible"), "true");
  EXPECT_EQ(Printed(r.out, "Ima(1).Picture"), "null");
}

TEST(OverviewScript, AnUnknownDesignationVariableIsReportedUnderStart) {
  // Machine 9 has no designation variable: the read is reported, the symbol name lacks the
  // designation, its picture is missing, and the box is shown.
  Installation install;
  auto r = RunHost(install, "create Tavolin_View\ncall Start 1 9 0 0 0 0 true\n" + GetAll());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("error: 5 | "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("parameter<.maschinenbez_9>"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" | ###U:### ###B:false### ###F:0###Start\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("machinesymbol__1280.gif' can not be loaded !"), std::string::npos) << r.out;
  EXPECT_EQ(Printed(r.out, "Bild(1).Visible"), "true");
}

// A box whose designation can't be read shows no symbol, never the one of the box before it.
TEST(OverviewScript, AFailedDesignationReadLeavesItsBoxWithoutSymbol) {
  Installation install;
  auto r = RunHost(install, "create Tavolin_View\ncall Start 3 1 9 2 0 0 true\n" + GetAll());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("parameter<.maschinenbez_9>"), std::string::npos) << r.out;
  EXPECT_EQ(Printed(r.out, "Ima(1).Picture"), "\"Standard/machinesymbol_PressA_1280.gif\"");
  EXPECT_EQ(Printed(r.out, "Ima(2).Picture"), "null") << "not PressA's symbol";
  EXPECT_EQ(Printed(r.out, "Ima(3).Picture"), "\"Standard/machinesymbol_PressB_1280.gif\"");
  const std::string path = (install.root() / "Standard" / "machinesymbol__1280.gif").string();
  EXPECT_NE(r.out.find("msgbox: Picture '" + path + "' can not be loaded !\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(Printed(r.out, "Bild(2).Visible"), "true");
}

// The "error: " lines the host printed, each with its line break.
std::string PrintedReports(const std::string& out) {
  std::string printed;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("error: ", 0) == 0) printed += line + "\n";
  return printed;
}

// The lines of an error log without their times; a line without a well-formed UTC time to
// the millisecond fails the test.
std::string WithoutTimes(const std::string& log) {
  static const std::regex kTimed(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (error: .*)$)");
  std::string text;
  std::istringstream lines(log);
  std::smatch m;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(std::regex_match(line, m, kTimed)) << line;
    text += (m.empty() ? line : m[1].str()) + "\n";
  }
  return text;
}

TEST(OverviewScript, ReportsGoToTheInstallationsErrorLog) {
  Installation install;
  auto quiet = RunHost(install, "create Tavolin_View\ncall Start 1 1 0 0 0 0 true\ndestroy\n");
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_FALSE(std::filesystem::exists(install.root() / "Log" / "errors.log"));
  auto failing = RunHost(install, "create Tavolin_View\ncall Start 1 9 0 0 0 0 true\ndestroy\n");
  ASSERT_EQ(failing.status, 0) << failing.err;
  const std::string log = xt_test::ReadAll(install.root() / "Log" / "errors.log");
  EXPECT_NE(log.find(" error: 5 | "), std::string::npos);
  // Each report appears once: on standard output as the log has it after the time; none on
  // standard error.
  EXPECT_EQ(PrintedReports(failing.out), WithoutTimes(log));
  EXPECT_EQ(failing.err.find("error: "), std::string::npos) << failing.err;
}

TEST(OverviewScript, TheErrorLogIsRenamedAtTheSizeRuntimeIniSets) {
  Installation install(RuntimeIni() + "[log]\nerrors_max_bytes = 1024\n");
  std::string script = "create Tavolin_View\n";
  for (int i = 0; i < 30; ++i) script += "call Start 1 9 0 0 0 0 true\n";
  auto r = RunHost(install, script + "destroy\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto folder = install.root() / "Log";
  const std::string older = xt_test::ReadAll(folder / "errors.log.1");
  const std::string log = xt_test::ReadAll(folder / "errors.log");
  ASSERT_FALSE(older.empty()) << "the log reached its size";
  ASSERT_FALSE(log.empty());
  EXPECT_LE(older.size(), 1024u);
  EXPECT_LE(log.size(), 1024u);
  // Renamed when the next line would have made it longer.
  EXPECT_GT(older.size() + log.find('\n') + 1, 1024u);
  // The two files hold the last reports, in order; the first ones went with the generation
  // before.
  const std::string printed = PrintedReports(r.out), kept = WithoutTimes(older + log);
  ASSERT_LT(kept.size(), printed.size());
  EXPECT_EQ(printed.substr(printed.size() - kept.size()), kept);
}

TEST(OverviewScript, HiddenBoxesTakeNoTouch) {
  Installation install;
  auto r = RunHost(install,
                   "create Tavolin_View\ncall Start 1 7 0 0 0 0 true\n"
                   "touch Bild 2\ntouch Ima 3\ntouch Ima 1\nclick 4500 3000\nclick 20 20\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "ignored: Bild(2) is hidden\n"
            "ignored: Ima(3) is hidden\n"
            "ignored: nothing that takes input lies there (20, 20)\n");
}

}  // namespace
