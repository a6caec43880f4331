// xtavolin-host as a program: exit status and messages for bad scripts and bad surroundings,
// host variables, input permission and twips, and the host clock with message boxes that stay
// open while time passes.

#include <gtest/gtest.h>

#include <sstream>

#include "host/Host.h"
#include "host/Script.h"
#include "xt_test/FileOpens.h"
#include "xt_test/FileSizeLimit.h"
#include "xt_test/Installation.h"
#include "xt_test/Json.h"

namespace {

using xt_test::Installation;
using xt_test::Json;
using xt_test::JsonLeser;
using xt_test::Printed;
using xt_test::RunHost;
using xt_test::RuntimeIni;

TEST(HostProgram, AMalformedScriptExitsTwoWithItsLineAndRunsNothing) {
  Installation install;
  auto r = RunHost(install, "create Tavolin_View\ndump\nresize 1\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");  // the dump of line 2 did not run
  EXPECT_NE(r.err.find("line 3: resize takes 2"), std::string::npos) << r.err;
}

TEST(HostProgram, CommandsThatCannotBeCarriedOutAreNamedByLineAndTheScriptGoesOn) {
  Installation install;
  auto r = RunHost(install,
                   "show\n"                             // 1: nothing created yet
                   "create Tavolin_View\n"              // 2
                   "call Nichts\n"                      // 3: no such member
                   "call Start 1 2\n"                   // 4: wrong number of arguments
                   "call Start \"x\" 1 1 1 1 1 true\n"  // 5: no number
                   "get Bild 9 Left\n"                  // 6: no such element number
                   "get Bild 1 Farbe\n"                 // 7: no such property
                   "get Nirgends Left\n"                // 8: no such element
                   "getvar nicht.da\n"                  // 9: no such host variable
                   "create Tavolin_View\n"              // 10: one lives already
                   "get Bild 1 Left\n");                // 11: still works
  EXPECT_EQ(r.status, 0);
  for (const char* part :
       {"line 1: show: no control", "line 3: call Nichts: 438", "line 4: call Start: 450",
        "line 5: call Start: 13", "line 6: get: 340 no element Bild(9)",
        "line 7: get Bild(1).Farbe: 438", "line 8: get: 438 no element Nirgends",
        "line 9: getvar nicht.da: 5", "line 10: create: Tavolin_View lives"})
    EXPECT_NE(r.err.find(part), std::string::npos) << part << "\n" << r.err;
  EXPECT_EQ(r.out, "Bild(1).Left = 90\n");
}

TEST(HostProgram, ALibraryThatCannotBeLoadedIsNamedAtTheFirstLineThatNeedsIt) {
  Installation install;
  auto r = RunHost(install, "wait 10\ncreate Tavolin_View\ndump\n",
                   "--library '" + (install.root() / "nowhere.so").string() + "'");
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.err.find("line 2: cannot load the control library"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nowhere.so"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("line 3: dump: no control"), std::string::npos) << r.err;
}

TEST(HostProgram, AnInstallationWithoutItsRuntimeSettingsIsNamed) {
  Installation install;
  std::filesystem::remove(install.root() / "runtime.ini");
  auto r = RunHost(install, "create Tavolin_View\n");
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("line 1: the installation"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("runtime.ini"), std::string::npos) << r.err;
}

// What CI reads of a run: one exit status per kind of failure; the control's error reports
// fail a run only with --strict.
TEST(HostProgram, EachKindOfFailureHasItsExitStatus) {
  struct Fall {
    const char* name;
    std::string script, options;
    int status;
  };
  Installation install;
  const std::string report = "var parameter<.aufloesung> \"x\"\ncreate Tavolin_View\n";
  const Fall faelle[] = {
      {"done", "create Tavolin_View\n", "", 0},
      {"an error report", report, "", 0},
      {"an error report, strict", report, "--strict", 1},
      {"strict without a report", "create Tavolin_View\n", "--strict", 0},
      {"malformed script", "resize 1\n", "", 2},
      {"unknown option", "", "--loud", 2},
      {"no such installation", "create Tavolin_View\n",
       "--install '" + (install.root() / "nowhere").string() + "'", 3},
      {"no such library", "create Tavolin_View\n",
       "--library '" + (install.root() / "nowhere.so").string() + "'", 4},
      {"a library that is no library", "create Tavolin_View\n",
       "--library '" + (install.root() / "runtime.ini").string() + "'", 4},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    auto r = RunHost(install, f.script, f.options);
    EXPECT_EQ(r.status, f.status) << r.err;
  }
}

// The screens are laid out for 15 twips per pixel: runtime.ini takes another value only with
// the setting that says so, and the refusal names the line and the setting.
TEST(HostProgram, TwipsPerPixelOtherThan15AreRefusedUnlessTheSettingTakesThem) {
  struct {
    const char* name;
    const char* runtime;
    bool angenommen;
  } const faelle[] = {
      {"15", "[runtime]\ntwips_per_pixel_x = 15\ntwips_per_pixel_y = 15\n", true},
      {"12 refused", "[runtime]\ntwips_per_pixel_x = 12\n", false},
      {"12 with the setting",
       "[runtime]\ntwips_per_pixel_x = 12\nallow_other_twips_per_pixel = True\n", true},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    Installation install(f.runtime + RuntimeIni().substr(std::string("[runtime]\n").size()));
    auto r = RunHost(install, "create Tavolin_View\nget Bild 1 Width\n");
    EXPECT_EQ(r.status, f.angenommen ? 0 : 3) << "a refused installation";
    if (f.angenommen) {
      EXPECT_EQ(r.err, "");
      EXPECT_NE(Printed(r.out, "Bild(1).Width"), "<missing>");
      continue;
    }
    EXPECT_NE(r.err.find("runtime.ini, line 2: twips_per_pixel_x = 12"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("allow_other_twips_per_pixel = True"), std::string::npos) << r.err;
    EXPECT_EQ(Printed(r.out, "Bild(1).Width"), "<missing>") << "nothing of it is used";
  }
}

// The library reads runtime.ini when the host sets its site; the host takes what it needs of
// it (whether the line runs in real time) from there, not from the file again.
TEST(HostProgram, RuntimeIniIsReadOnce) {
  Installation install;
  xt_test::FileOpens opens(install.root() / "runtime.ini");
  ASSERT_TRUE(opens.Watching());
  auto r = RunHost(install, "create Tavolin\nshow\nwait 1000\ndump\ndestroy\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"control\""), std::string::npos) << "the screen was there";
  EXPECT_EQ(opens.Count(), 1);
}

TEST(HostProgram, VarDefinesAndSetsHostVariablesThatTheControlReads) {
  Installation install;
  auto r = RunHost(install,
                   "var parameter<.maschinenbez_7> \"Stacker\"\n"
                   "var neu.zahl 32768\n"
                   "getvar parameter<.maschinenbez_7>\n"
                   "getvar neu.zahl\n"
                   "var parameter<.aufloesung> 1024\n"
                   "create Tavolin_View\n"
                   "call Start 1 7 0 0 0 0 true\n"
                   "get Ima 1 Picture\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Printed(r.out, "parameter<.maschinenbez_7>"), "\"Stacker\"");
  EXPECT_EQ(Printed(r.out, "neu.zahl"), "32768");
  EXPECT_EQ(Printed(r.out, "Ima(1).Picture"), "\"Standard/machinesymbol_Stacker_1024.gif\"");
}

TEST(HostProgram, TwipsPerPixelDecidesThePicturesSize) {
  // A 140 x 100 pixel symbol at 12 twips per pixel is 1680 x 1200 twips.
  Installation install;
  auto r = RunHost(install,
                   "twips 12\ncreate Tavolin_View\ncall Start 1 7 0 0 0 0 true\n"
                   "get Ima 1 Width\nget Ima 1 Height\nget Ima 1 Left\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Printed(r.out, "Ima(1).Width"), "1680");
  EXPECT_EQ(Printed(r.out, "Ima(1).Height"), "1200");
  EXPECT_EQ(Printed(r.out, "Ima(1).Left"), "3585");
}

TEST(HostProgram, DumpWritesTheJsonToAFile) {
  Installation install;
  const auto file = install.root() / "view.json";
  auto r = RunHost(install, "create Tavolin_View\ndump \"" + file.string() + "\"\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const std::string json = xt_test::ReadAll(file);
  ASSERT_EQ(json.back(), '\n');
  const Json dump = JsonLeser(json).Alles();
  EXPECT_EQ(dump["control"]["class"].text, "Tavolin_View");
  EXPECT_EQ(xt_test::Element(dump, "Ima", 5)["kind"].text, "Image");
}

// A dump that does not fit on the disk is named by its line, and the file keeps the dump
// that was there before, whole.
TEST(HostProgram, ADumpThatCannotBeWrittenKeepsTheOldFile) {
  Installation install;
  const auto file = install.root() / "view.json";
  const std::string script = "create Tavolin_View\ndump \"" + file.string() + "\"\n";
  ASSERT_EQ(RunHost(install, script).status, 0);
  const std::string before = xt_test::ReadAll(file);
  xt_test::HostRun r;
  {
    const xt_test::FileSizeLimit full(before.size() / 2);
    r = RunHost(install, script);
  }
  EXPECT_NE(r.err.find("line 2: dump: cannot write '" + file.string() + "'"), std::string::npos)
      << r.err;
  EXPECT_EQ(xt_test::ReadAll(file), before);
  for (const auto& e : std::filesystem::directory_iterator(install.root()))
    EXPECT_EQ(e.path().filename().string().find(".view.json."), std::string::npos)
        << e.path() << " left behind";
}

// A controller's text may hold bytes that are no UTF-8 (here a designation, and with it the
// picture the screen shows): the dump replaces them and stays JSON a strict reader takes.
TEST(HostProgram, DumpReplacesBytesThatAreNoUtf8) {
  Installation install;
  std::filesystem::copy_file(install.root() / "Standard/machinesymbol_PressA_1280.gif",
                             install.root() / "Standard/machinesymbol_Pr\xFFss_1280.gif");
  auto r = RunHost(install,
                   "var parameter<.maschinenbez_1> \"Pr\xFFss\"\ncreate Tavolin_View\n"
                   "call Start 1 1 0 0 0 0 true\ndump\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> dumps = xt_test::LinesStarting(r.out, "{\"control\"");
  ASSERT_EQ(dumps.size(), 1u) << r.out;
  const Json dump = JsonLeser(dumps[0]).Alles();
  EXPECT_EQ(xt_test::Element(dump, "Ima", 1)["Picture"].text,
            "Standard/machinesymbol_Pr\xEF\xBF\xBDss_1280.gif");
}

// The host in this process, for what a script cannot show: the host clock.
struct InProcess {
  explicit InProcess(const Installation& install)
      : host({install.root(), xt_test::BuildDir() / "bin" / "Tavolin.so"}, out, diag) {}
  void Run(const std::string& script) {
    auto parsed = host::ParseScript(script);
    ASSERT_FALSE(parsed.error) << parsed.error->message;
    host.Run(parsed);
  }
  std::ostringstream out, diag;
  host::Host host;
};

TEST(HostClock, WaitAndEachMessageBoxLetTheirTimePass) {
  Installation install(RuntimeIni(1280, "parameter<.maschinenbez_6> = String \"Ghost\"\n"));
  InProcess p(install);
  p.Run("wait 250\ncreate Tavolin_View\n");
  EXPECT_EQ(p.host.Now(), 250);
  // Without a hold a message box is answered at once.
  p.Run("call Start 1 6 0 0 0 0 true\n");
  EXPECT_EQ(p.host.Now(), 250);
  // Two missing symbols: two boxes, each open 700 ms.
  p.Run("msgbox-hold 700\ncall Start 2 6 6 0 0 0 true\n");
  EXPECT_EQ(p.host.Now(), 250 + 2 * 700);
  std::size_t boxes = 0;
  for (std::size_t at = 0; (at = p.out.str().find("msgbox: Picture '", at)) != std::string::npos;
       ++at)
    ++boxes;
  EXPECT_EQ(boxes, 3u) << p.out.str();
  EXPECT_EQ(p.diag.str(), "");
}

}  // namespace

namespace {

// The host variables the presets screen reads at start-up, for a line of three machines.
std::string PresetsVariables() {
  return "Ch-1.intern<.ocxname> = String \"Tavolin\"\n"
         "Ch-1.intern<.aktuelle_maschine> = Integer 1\n"
         "parameter<.maschinenanzahl> = Integer 3\n"
         "Ch-1.intern<.passwort> = Integer 2\n";
}

TEST(HostProgram, PermitDecidesWhetherTheScreenPermitsInput) {
  Installation install(RuntimeIni(1280, PresetsVariables()));
  auto permitted = RunHost(install, "create Tavolin\ndump\n");
  ASSERT_EQ(permitted.status, 0) << permitted.err;
  EXPECT_EQ(JsonLeser(permitted.out).Alles()["control"]["state"]["EingabeErlaubt"].zahl, 1)
      << permitted.out;
  auto refused = RunHost(install, "permit 0\ncreate Tavolin\ndump\n");
  ASSERT_EQ(refused.status, 0) << refused.err;
  EXPECT_EQ(JsonLeser(refused.out).Alles()["control"]["state"]["EingabeErlaubt"].zahl, 0)
      << refused.out;
}

TEST(HostProgram, ThePresetsScreenRefusesInputOnHiddenElementsAndInactiveKeys) {
  Installation install(RuntimeIni(1280, PresetsVariables()));
  auto r = RunHost(install,
                   "create Tavolin\n"
                   "touch View.Bild 1\n"  // the overview is hidden until the preview key is held
                   "preview down\n"       // the preview key is shown at activation only
                   "footer 10\n"          // no footer key is active before activation
                   "enter 12\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("ignored: Bild(1) lies in View, which is hidden\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("ignored: Vorschau is hidden\n"), std::string::npos) << r.out;
  // The refusal of an inactive key says why.
  EXPECT_NE(r.out.find("ignored: footer key 10 is not active: Key 10 is not in use"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("ignored: no input mask is open for typed text\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("error:"), std::string::npos) << r.out;
}

}  // namespace
