/*
 * Tests the in-memory services that take the place of a line's runtime: variables, language texts,
 * the error window with its log, and their installation into a Services registry. Most tests parse
 * the shared kRuntimeIni and check one service alone. The InstallStandIns tests write it to a
 * temporary installation and use the services through the registry, comparing them with the
 * objects that InstallStandIns returns. Error windows do not keep the reports themselves but pass
 * them to a shared ErrorLog, which is where the tests look for them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "interfaces/DatabaseEngine.h"
#include "runtime/StandIns.h"
#include "xt_test/Files.h"
#include "xt_test/Raised.h"

namespace outside {
namespace {

namespace fs = std::filesystem;

using xt_test::RaisedBy;

// A file that can't be opened gives an empty list, so a missing log shows up as a wrong count in
// the caller. A last line without a line break still counts.
std::vector<std::string> LinesOf(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines of an error log without their times; a line without a well-formed UTC time to
// the millisecond fails the test.
std::vector<std::string> LoggedLines(const fs::path& file) {
  // Static because building a regex is costly and the pattern never changes. Group 1 is what
  // follows the time and one blank.
  static const std::regex kTimed(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (.*)$)");
  std::vector<std::string> lines;
  std::smatch m;
  for (const std::string& line : LinesOf(file)) {
    // This check is not fatal. After a failed match m is empty, so the next line keeps the whole
    // text and the caller's comparison shows it.
    EXPECT_TRUE(std::regex_match(line, m, kTimed)) << line;
    lines.push_back(m.empty() ? line : m[1].str());
  }
  return lines;
}

// Chosen so that results differ from the defaults: input_permitted is 0 instead of 1, and the
// twips are 12 and 10 instead of 15, which needs the permission setting. Standard.15000 exists
// only in German, for the test that no other language steps in.
const char* const kRuntimeIni = R"([runtime]
input_permitted = 0
twips_per_pixel_x = 12
twips_per_pixel_y = 10
allow_other_twips_per_pixel = True
language = de

[variables]
Ch-1.intern<.aktuelle_maschine> = Integer 2
Ch-1.intern<.ocxname> = String ""
parameter<.mano_1_1> = Boolean False
parameter<.zaehler> = Long 7
Ch-1.param_client<.hintergrundgrafik> = Null

[audit]
max_bytes = 65536

[texts.de]
Standard.15000 = "Eingabe gesperrt"
Tavolin.0 = "Voreinstellungen"

[texts.en]
Tavolin.0 = "Presets"
)";

// ---- variables -----------------------------------------------------------------------------

TEST(StandInVariables, StartValuesByNameWithoutRegardToLetterCase) {
  StandInVariables vars(RuntimeConfig::Parse(kRuntimeIni).variables);
  EXPECT_EQ(vars.GetVariable("Ch-1.intern<.aktuelle_maschine>"), Variant(vb::Integer{2}));
  // Only the lookup ignores letter case; the name as first defined is what Names() reports.
  EXPECT_EQ(vars.GetVariable("CH-1.INTERN<.AKTUELLE_MASCHINE>"), Variant(vb::Integer{2}));
  EXPECT_TRUE(vars.GetVariable("ch-1.param_client<.hintergrundgrafik>").IsNull());
}

TEST(StandInVariables, AnUnknownNameRaisesNamingTheVariableAndDefinesNothing) {
  StandInVariables vars(RuntimeConfig::Parse(kRuntimeIni).variables);
  const std::string name = "parameter<.drehfak_6>";
  // Both calls run, in this order, before the loop looks at either error.
  for (vb::Error e : {RaisedBy([&] { vars.GetVariable(name); }),
                      RaisedBy([&] { vars.SetVariable(name, Variant(vb::Integer{1})); })}) {
    EXPECT_EQ(e.number, StandInVariables::kUnknownVariable);
    EXPECT_NE(e.description.find(name), std::string::npos) << e.description;
  }
  // Asked once more after the failed SetVariable: had that call created the variable, this would
  // return 1 instead of raising.
  EXPECT_EQ(RaisedBy([&] { vars.GetVariable(name); }).number, StandInVariables::kUnknownVariable);
}

// A variable keeps the type it was declared with, and each value is converted to it on the way in.
// So 2.5 set on an Integer is stored as 2, the even neighbour, and 40000 overflows because an
// Integer ends at 32767.
TEST(StandInVariables, SetVariableConvertsToTheDeclaredTypeAndKeepsTheValueWhenItCannot) {
  struct Case {
    const char* name;
    const char* variable;
    Variant given;
    Variant stored;   // Empty: the set fails
    vb::Long raised;  // when it fails
  } cases[] = {
      {"Integer rounds half to even", "Ch-1.intern<.aktuelle_maschine>", Variant(2.5),
       Variant(vb::Integer{2}), 0},
      {"Integer from a number text", "Ch-1.intern<.aktuelle_maschine>", Variant(" 4 "),
       Variant(vb::Integer{4}), 0},
      {"Integer overflow", "Ch-1.intern<.aktuelle_maschine>", Variant(vb::Long{40000}), Variant(),
       vb::kOverflow},
      {"Integer from Null", "Ch-1.intern<.aktuelle_maschine>", Variant::Null(), Variant(),
       vb::kInvalidNull},
      {"Integer from text", "Ch-1.intern<.aktuelle_maschine>", Variant("abc"), Variant(),
       vb::kTypeMismatch},
      {"Boolean from True as -1", "parameter<.mano_1_1>", Variant(vb::Integer{-1}), Variant(true),
       0},
      {"String from a number", "Ch-1.intern<.ocxname>", Variant(vb::Integer{3}), Variant("3"), 0},
      {"Long keeps its width", "parameter<.zaehler>", Variant(vb::Integer{5}), Variant(vb::Long{5}),
       0},
      {"untyped takes any value", "Ch-1.param_client<.hintergrundgrafik>", Variant(true),
       Variant(true), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new set of variables for each case, so that no case starts from a value stored by another.
    StandInVariables vars(RuntimeConfig::Parse(kRuntimeIni).variables);
    // Read before the set, because a failed conversion has to leave exactly this value in place.
    Variant before = vars.GetVariable(c.variable);
    if (c.raised == 0) {
      vars.SetVariable(c.variable, c.given);
      EXPECT_EQ(vars.GetVariable(c.variable), c.stored);
    } else {
      EXPECT_EQ(RaisedBy([&] { vars.SetVariable(c.variable, c.given); }).number, c.raised);
      EXPECT_EQ(vars.GetVariable(c.variable), before);
    }
  }
}

TEST(StandInVariables, DefineAddsOrRedefinesAndNamesKeepTheirOrder) {
  StandInVariables vars;
  vars.Define("parameter<.b>", Variant(vb::Integer{1}));
  vars.Define("parameter<.a>", Variant("x"));
  // Unlike SetVariable, Define replaces the type along with the value. The name matches the first
  // one despite its letter case, so no third variable appears.
  vars.Define("PARAMETER<.B>", Variant(2.5));  // now a Double
  EXPECT_EQ(vars.GetVariable("parameter<.b>"), Variant(2.5));
  vars.SetVariable("parameter<.b>", Variant(vb::Integer{3}));
  // The Integer 3 comes back as the Double 3.0, which proves that the redefinition changed the
  // declared type.
  EXPECT_EQ(vars.GetVariable("parameter<.b>"), Variant(3.0));
  // A redefined variable keeps both its place and its first spelling.
  EXPECT_EQ(vars.Names(), (std::vector<std::string>{"parameter<.b>", "parameter<.a>"}));
  EXPECT_EQ(RaisedBy([&] { vars.Define("", Variant()); }).number, vb::kInvalidCall);
}

// ---- language ------------------------------------------------------------------------------

TEST(StandInLanguage, TextsOfTheCurrentLanguageByKeyWithoutRegardToLetterCase) {
  StandInLanguage table(RuntimeConfig::Parse(kRuntimeIni));
  EXPECT_EQ(table.LanguageText("Standard.15000"), "Eingabe gesperrt");
  EXPECT_EQ(table.LanguageText("tavolin.0"), "Voreinstellungen");
  // A leading @ is accepted and has no effect on the lookup.
  EXPECT_EQ(table.LanguageText("@Tavolin.0"), "Voreinstellungen");
  // A missing text gives an empty string and does not raise, unlike an unknown variable.
  EXPECT_EQ(table.LanguageText("Tavolin.100"), "");
  table.SetLanguage("EN");
  // Asked for as "EN", but reported in the spelling of the [texts.en] section.
  EXPECT_EQ(table.Language(), "en");
  EXPECT_EQ(table.LanguageText("Tavolin.0"), "Presets");
  EXPECT_EQ(table.LanguageText("Standard.15000"), "") << "no fallback to another language";
  EXPECT_EQ(RaisedBy([&] { table.SetLanguage("fr"); }).number, vb::kInvalidCall);
  // The refused change leaves the current language as it was.
  EXPECT_EQ(table.Language(), "en");
  // With no languages configured at all the table can still be built, and each lookup is answered
  // like one for a missing text.
  EXPECT_EQ(StandInLanguage(RuntimeConfig{}).LanguageText("Tavolin.0"), "");
}

// ---- error window --------------------------------------------------------------------------

std::vector<Variant> ErrMessage(double number, const char* description, const char* procedure,
                                bool first) {
  // The window takes five arguments in this order: number, description, source, procedure and
  // whether it is the first report. The markers before the procedure name are passed on unchanged
  // and appear again in the log line; the last argument does not.
  return {Variant(number), Variant(description), Variant("XTavolin"),
          Variant(std::string("###U:### ###B:false### ###F:0###") + procedure), Variant(first)};
}

// Two reports, the second with a line break in its description, as their lines read.
const std::vector<std::string> kTwoLines = {
    "error: 53 | File not found | XTavolin | ###U:### ###B:false### ###F:0###WerteLesen",
    "error: 6 | Overflow in line | XTavolin | ###U:### ###B:false### ###F:0###Mano_Click"};

// Sends the two reports to `window`; what went to standard error meanwhile.
std::string ReportTwo(StandInErrorWindow& window) {
  // GoogleTest allows one capture of standard error at a time, so callers must not have their own
  // capture open around this function.
  testing::internal::CaptureStderr();
  auto first = ErrMessage(53, "File not found", "WerteLesen", true);
  // The line break is there to show that a report still takes a single log line: it becomes a
  // blank in the line, while the stored report keeps it.
  auto second = ErrMessage(6, "Overflow\nin line", "Mano_Click", false);
  window.Call("ErrMessage", first);
  // Written in lower case on purpose, because member names are matched without regard to letter
  // case.
  window.Call("errmessage", second);
  return testing::internal::GetCapturedStderr();
}

TEST(StandInErrorWindow, ReportsAreKeptInOrderAndWrittenToTheObserverAndTheLog) {
  xt_test::TempDir install;
  // The Log folder does not exist yet; the log has to create it when it writes.
  auto log = std::make_shared<ErrorLog>(install.path() / "Log" / "errors.log");
  std::vector<double> observed;
  std::vector<std::string> shown;
  // The observer belongs to the log and not to a window, so it also sees reports from windows
  // opened later. It captures locals by reference and must not be called once they are gone.
  log->observer = [&](const ErrorReport& r) {
    observed.push_back(r.number);
    shown.push_back(ErrorLog::Line(r));
  };
  StandInErrorWindow window(log);

  // With an observer set, nothing may go to standard error, or the host would show each report
  // twice.
  EXPECT_EQ(ReportTwo(window), "") << "the host that observes the window shows the reports";
  EXPECT_EQ(shown, kTwoLines);
  EXPECT_EQ(LoggedLines(install.path() / "Log" / "errors.log"), kTwoLines);
  ASSERT_EQ(log->Reports().size(), 2u);
  EXPECT_TRUE(log->Reports()[0].first);
  EXPECT_FALSE(log->Reports()[1].first);
  // The original text with its line break, in contrast to the log line above.
  EXPECT_EQ(log->Reports()[1].description, "Overflow\nin line");
  EXPECT_EQ(observed, (std::vector<double>{53, 6}));

  // A later window of the same installation appends to the same log.
  StandInErrorWindow later(log);
  auto third = ErrMessage(9, "Subscript out of range", "Rahmen", true);
  testing::internal::CaptureStderr();
  later.Call("ErrMessage", third);
  testing::internal::GetCapturedStderr();
  // Two lines from the first window and one from this one: a new window must not start the file
  // afresh.
  EXPECT_EQ(LinesOf(install.path() / "Log" / "errors.log").size(), 3u);
  EXPECT_FALSE(log->LogFailed());
}

TEST(StandInErrorWindow, WithoutAnObserverEachReportGoesToStandardErrorOnce) {
  xt_test::TempDir install;
  auto log = std::make_shared<ErrorLog>(install.path() / "Log" / "errors.log");
  StandInErrorWindow window(log);
  // The fallback when nobody observes: the same lines as in the log but without a time, each ended
  // by a line break.
  EXPECT_EQ(ReportTwo(window), kTwoLines[0] + "\n" + kTwoLines[1] + "\n");
  EXPECT_EQ(LoggedLines(install.path() / "Log" / "errors.log"), kTwoLines);
}

TEST(StandInErrorWindow, AnUnwritableLogDoesNotStopTheReport) {
  xt_test::TempDir install;
  // A plain file named Log keeps the folder from being created. Unlike removed permissions, this
  // also stops a user with full rights.
  install.Write("Log", "a file where the folder should be");
  auto log = std::make_shared<ErrorLog>(install.path() / "Log" / "errors.log");
  StandInErrorWindow window(log);
  auto args = ErrMessage(13, "Type mismatch", "WerteSchreiben", true);
  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(window.Call("ErrMessage", args));
  // The second call shows that an earlier failure to write does not make later reports raise or
  // get lost; both are counted below.
  EXPECT_NO_THROW(window.Call("ErrMessage", args));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log->Reports().size(), 2u);
  EXPECT_TRUE(log->LogFailed());
  EXPECT_NE(err.find("cannot write the log"), std::string::npos) << err;
}

TEST(StandInErrorWindow, CloseMeAndWrongCalls) {
  auto log = std::make_shared<ErrorLog>();
  StandInErrorWindow window(log);
  // ErrMessage takes five arguments and CloseMe none, so a list of four is wrong for both.
  std::vector<Variant> none, four(4, Variant("x"));
  EXPECT_EQ(RaisedBy([&] { window.Call("ShowMe", none); }).number, vb::kNoMember);
  EXPECT_EQ(RaisedBy([&] { window.Call("ErrMessage", four); }).number, 450);
  EXPECT_EQ(RaisedBy([&] { window.Call("CloseMe", four); }).number, 450);
  EXPECT_TRUE(log->Reports().empty());
  // The refused CloseMe call must not have closed the window, just as the refused ErrMessage call
  // left no report.
  EXPECT_FALSE(window.Closed());
  window.Call("CloseMe", none);
  EXPECT_TRUE(window.Closed());
  // The log counts closings as well, so a host that holds only the log can notice them.
  EXPECT_EQ(log->Closes(), 1);
}

// ---- installation --------------------------------------------------------------------------

TEST(InstallStandIns, TheRegistryGetsTheServicesOfTheInstallation) {
  xt_test::TempDir install;
  install.Write("runtime.ini", kRuntimeIni);
  install.Write("Standard/OK.wmf", "ok");
  Services services;
  // The returned pointers and the registry lead to the same objects. The checks below change one
  // side and read the other, in both directions.
  StandIns s = InstallStandIns(services, install.path());
  s.variables->Define("parameter<.maschinenanzahl>", Variant(vb::Integer{3}));  // host's `var`

  EXPECT_EQ(services.Variables().GetVariable("parameter<.maschinenanzahl>"),
            Variant(vb::Integer{3}));
  services.Variables().SetVariable("Ch-1.intern<.ocxname>", Variant("Tavolin"));
  EXPECT_EQ(s.variables->GetVariable("Ch-1.intern<.ocxname>"), Variant("Tavolin"));
  // The root is held with links resolved, so the expected path needs fs::canonical; a temporary
  // folder may itself lie behind a link.
  EXPECT_EQ(services.FileNames().FullPath("standard\\ok.WMF"),
            (fs::canonical(install.path()) / "Standard/OK.wmf").string());
  EXPECT_EQ(services.FileNames().InputPermitted(), 0);
  s.fileNames->SetInputPermitted(1);  // host's `permit 1`
  EXPECT_EQ(services.FileNames().InputPermitted(), 1);
  EXPECT_EQ(services.Language().LanguageText("Tavolin.0"), "Voreinstellungen");
  EXPECT_EQ(services.twipsPerPixelX, 12.0f);
  EXPECT_EQ(services.twipsPerPixelY, 10.0f);
  EXPECT_EQ(services.auditLogMaxBytes, 65536u);

  auto args = ErrMessage(91, "Object variable or With block variable not set", "Start", true);
  testing::internal::CaptureStderr();
  // No window is kept here. The report is read from the shared log in s.errors and from the file
  // in the installation's Log folder.
  services.NewErrorWindow()->Call("ErrMessage", args);
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(s.errors->Reports().size(), 1u);
  EXPECT_EQ(LinesOf(install.path() / "Log" / "errors.log").size(), 1u);
}

TEST(InstallStandIns, InMemoryTheLineHasNoServersAndABatchWritesEachValueAsSetVariable) {
  xt_test::TempDir install;
  install.Write("runtime.ini", kRuntimeIni);
  Services services;
  StandIns s = InstallStandIns(services, install.path());
  VariableService& vars = services.Variables();
  EXPECT_TRUE(vars.LineServers().empty());
  // -1 stands for no server, and the write results below carry it too.
  EXPECT_EQ(vars.ServerOf("parameter<.mano_1_1>"), -1);

  // The two writes in the middle fail for different reasons, and the last one has to be carried
  // out all the same: a batch neither stops at a refusal nor undoes earlier writes.
  std::vector<VariableWrite> writes = {{"parameter<.zaehler>", Variant(vb::Integer{8})},
                                       {"parameter<.mano_1_1>", Variant("abc")},
                                       {"parameter<.fehlt>", Variant(vb::Integer{1})},
                                       {"Ch-1.intern<.ocxname>", Variant("Tavolin")}};
  // Failures come back as results instead of being raised, one for each write and in the same
  // order.
  std::vector<WriteResult> results = vars.SetVariables(writes);
  ASSERT_EQ(results.size(), 4u);
  const WriteFate fates[] = {WriteFate::Written, WriteFate::Refused, WriteFate::Refused,
                             WriteFate::Written};
  const vb::Long numbers[] = {0, vb::kTypeMismatch, StandInVariables::kUnknownVariable, 0};
  for (std::size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(writes[i].name);
    EXPECT_EQ(results[i].fate, fates[i]);
    EXPECT_EQ(results[i].server, -1);
    EXPECT_EQ(results[i].error.number, numbers[i]);
  }
  // The Integer 8 is stored as a Long, so a batch converts to the declared type in the same way as
  // SetVariable.
  EXPECT_EQ(s.variables->GetVariable("parameter<.zaehler>"), Variant(vb::Long{8}));
  // Still the False from runtime.ini, because "abc" could not be converted.
  EXPECT_EQ(s.variables->GetVariable("parameter<.mano_1_1>"), Variant(false));
  EXPECT_EQ(s.variables->GetVariable("Ch-1.intern<.ocxname>"), Variant("Tavolin"));
}

TEST(InstallStandIns, AMalformedRuntimeIniInstallsNothing) {
  xt_test::TempDir good, bad;
  good.Write("runtime.ini", kRuntimeIni);
  bad.Write("runtime.ini", "[runtime]\ntwips_per_pixel_x = 9\n[variables]\np<.x> = Integer x\n");
  Services services;
  InstallStandIns(services, good.path());
  services.Variables();  // created from the good installation

  vb::Error e = RaisedBy([&] { InstallStandIns(services, bad.path()); });
  EXPECT_EQ(e.number, vb::kInvalidCall);
  EXPECT_NE(e.description.find("runtime.ini, line 4"), std::string::npos) << e.description;
  // Still 12 from the good file; a registry half changed to the bad installation would show 9 or
  // the default 15.
  EXPECT_EQ(services.twipsPerPixelX, 12.0f);
  EXPECT_EQ(services.Variables().GetVariable("Ch-1.intern<.aktuelle_maschine>"),
            Variant(vb::Integer{2}));
  // This is the first request for file names, made after the failed call, and it still gets the
  // good installation's 0 and not the default 1.
  EXPECT_EQ(services.FileNames().InputPermitted(), 0);

  Services fresh;
  EXPECT_EQ(RaisedBy([&] { InstallStandIns(fresh, bad.path()); }).number, vb::kInvalidCall);
  // A registry that never had a successful installation has nothing to create services from, so
  // asking for one raises.
  EXPECT_EQ(RaisedBy([&] { fresh.Variables(); }).number, vb::kCantCreateObject);
  EXPECT_EQ(RaisedBy([&] { fresh.NewErrorWindow(); }).number, vb::kCantCreateObject);
  // The folder itself is missing, yet the error is that of a missing file: runtime.ini is read
  // before the root is checked, which would raise kPathNotFound.
  EXPECT_EQ(RaisedBy([&] { InstallStandIns(fresh, bad.path() / "nowhere"); }).number,
            vb::kFileNotFound);
}

}  // namespace
}  // namespace outside
