// The audit log "Parameter/Program.log" as an operator's session leaves it: xtavolin-host
// scripts on copies of the demo installation, the log read back line by line, and checksums
// taken with the system's sha256sum.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>

#include "Linie.h"
#include "xt_test/Json.h"

namespace operate_test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using xt_test::Json;
using xt_test::JsonLeser;

constexpr const char* kLog = "Parameter/Program.log";
// The report of a program file changed outside the screen (vbObjectError + 513).
constexpr const char* kVeraendert = "error: -2147220991 | ";

// The log's lines, each read as JSON (a line that is none fails the test).
std::vector<Json> Protokoll(const Installation& i) {
  std::vector<Json> zeilen;
  for (const std::string& l : Lines(i.Read(kLog))) {
    try {
      zeilen.push_back(JsonLeser(l).Alles());
    } catch (const std::exception& e) {
      ADD_FAILURE() << "not a JSON line: " << l << " (" << e.what() << ")";
    }
  }
  return zeilen;
}

// The log's lines of values of the demo's three machines and the line: the values a save
// changed. (The first save of a session also writes the manometers of machines 4 and 5, which
// nobody read: those lines have "old" null.)
std::vector<Json> Werte(const Installation& i) {
  std::vector<Json> werte;
  for (Json& z : Protokoll(i)) {
    if (z["event"].text.rfind("value", 0) != 0) continue;
    const std::string& v = z["variable"].text;
    if (v.rfind("parameter<.mano_4_", 0) == 0 || v.rfind("parameter<.mano_5_", 0) == 0) continue;
    werte.push_back(std::move(z));
  }
  return werte;
}

// The checksum of the file as sha256sum gives it, in the log's form.
std::string Sha256(const fs::path& datei) {
  const std::string cmd = "sha256sum '" + datei.string() + "'";
  FILE* p = popen(cmd.c_str(), "r");
  char hex[65] = {};
  const bool ok = p && fscanf(p, "%64s", hex) == 1;
  if (p) pclose(p);
  EXPECT_TRUE(ok) << cmd;
  return std::string("sha256:") + hex;
}

// Only the error reports of a run.
std::vector<std::string> Berichte(const HostRun& r) {
  return LinesStarting(r.out, "error: ");
}

void ErwarteZeit(const Json& zeile) {
  EXPECT_TRUE(
      std::regex_match(zeile["time"].text, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
      << zeile["time"].text;
}

// A save of two changed speed factors at password level 5 on machine 2 (the demo line:
// speed factors 100, 100, 95).
constexpr const char* kZweiAenderungen =
    "create Tavolin\nshow\n"
    "touch Sollwert 17\nenter 120\n"
    "touch Sollwert 18\nenter 110\n"
    "footer 10\n";

TEST(AuditLog, ASaveWithTwoChangedValuesGivesTwoRecordsWithTheFileAsWritten) {
  Installation install;
  auto r = RunHost(install, kZweiAenderungen);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(Berichte(r), IsEmpty()) << r.out;

  const std::vector<Json> log = Werte(install);
  ASSERT_EQ(log.size(), 2u) << install.Read(kLog);
  const std::string summe = Sha256(install.root() / "Parameter/Program.ini");
  struct Erwartet {
    const char* variable;
    double alt, neu;
  };
  const Erwartet erwartet[] = {{"parameter<.drehfak_2>", 100, 120},
                               {"parameter<.drehfak_3>", 95, 110}};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(erwartet[i].variable);
    const Json& z = log[i];
    ErwarteZeit(z);
    EXPECT_EQ(z["event"].text, "value");
    EXPECT_EQ(z["level"].zahl, 5);
    EXPECT_EQ(z["machine"].zahl, 2);
    EXPECT_EQ(z["variable"].text, erwartet[i].variable);
    EXPECT_EQ(z["old"].zahl, erwartet[i].alt);
    EXPECT_EQ(z["new"].zahl, erwartet[i].neu);
    EXPECT_EQ(z["checksum"].text, summe);
  }
}

TEST(AuditLog, ManometerKeysAndTheSwitchAreRecordedAsTrueAndFalse) {
  // Demo line: key 5 of machine 1 is on pressure, the switch is off.
  Installation install;
  auto r = RunHost(install, "create Tavolin\nshow\ntouch Mano 5\ntouch Schalter\nfooter 10\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<Json> log = Werte(install);
  ASSERT_EQ(log.size(), 2u) << install.Read(kLog);
  EXPECT_EQ(log[0]["variable"].text, "parameter<.mano_1_5>");
  EXPECT_EQ(log[0]["old"].art, Json::Art::Bool);
  EXPECT_FALSE(log[0]["old"].wahr);
  EXPECT_TRUE(log[0]["new"].wahr);
  EXPECT_EQ(log[1]["variable"].text, "parameter<.uhrzeiteingabe>");
  EXPECT_FALSE(log[1]["old"].wahr);
  EXPECT_TRUE(log[1]["new"].wahr);
}

TEST(AuditLog, ASaveWithoutChangesGivesNoRecord) {
  struct Fall {
    const char* name;
    const char* script;
    std::size_t zeilen;
  };
  const Fall faelle[] = {
      {"nothing changed", "create Tavolin\nshow\ncall WerteSchreiben\n", 0},
      // A change typed and taken back before the save is no change.
      {"a value set back",
       "create Tavolin\nshow\ntouch Sollwert 17\nenter 120\n"
       "touch Sollwert 17\nenter 100\nfooter 10\n",
       0},
      // The second save compares with what the first one wrote.
      {"saved twice",
       "create Tavolin\nshow\ntouch Sollwert 17\nenter 120\nfooter 10\n"
       "call WerteSchreiben\n",
       1},
      // A change the cancel key withdrew reads the machine's values again.
      {"a withdrawn change",
       "create Tavolin\nshow\ntouch Sollwert 17\nenter 120\nfooter 11\n"
       "call WerteSchreiben\n",
       0},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    Installation install;
    auto r = RunHost(install, f.script);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(Berichte(r), IsEmpty()) << r.out;
    EXPECT_EQ(Werte(install).size(), f.zeilen) << install.Read(kLog);
  }
}

TEST(AuditLog, EveryLimitEntryGivesOneRecord) {
  Installation install;
  const int vorher = install.Pass("auswurfma");
  ASSERT_NE(vorher, 4);
  const int schalter = install.Pass("uhrzeiteingabe");
  auto r = RunHost(install,
                   "create Tavolin\nshow\nfooter 4\n"
                   "touch Sollwert 12\nlevel 4\n"
                   "touch Schalter\ncancel\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(Berichte(r), IsEmpty()) << r.out;
  const std::vector<Json> log = Protokoll(install);
  ASSERT_EQ(log.size(), 2u) << install.Read(kLog);
  ErwarteZeit(log[0]);
  EXPECT_EQ(log[0]["event"].text, "limit");
  EXPECT_EQ(log[0]["level"].zahl, 5);
  EXPECT_EQ(log[0]["kind"].text, "auswurfma");
  EXPECT_EQ(log[0]["old"].zahl, vorher);
  EXPECT_EQ(log[0]["new"].zahl, 4);
  EXPECT_FALSE(log[0].Hat("checksum"));
  // Left with ESC: recorded all the same, with the level it keeps.
  EXPECT_EQ(log[1]["kind"].text, "uhrzeiteingabe");
  EXPECT_EQ(log[1]["old"].zahl, schalter);
  EXPECT_EQ(log[1]["new"].zahl, schalter);
}

TEST(AuditLog, AProgramFileEditedByHandIsReportedOnceAtTheNextShow) {
  Installation install;
  ASSERT_EQ(RunHost(install, kZweiAenderungen).status, 0);
  const std::string gespeichert = Sha256(install.root() / "Parameter/Program.ini");

  // Shown again unchanged: nothing to report.
  auto r = RunHost(install, "create Tavolin\nshow\n");
  EXPECT_THAT(Berichte(r), IsEmpty()) << r.out;

  std::string ini = install.Read("Parameter/Program.ini");
  const std::string alt = "SpeedFactor=120";
  ASSERT_NE(ini.find(alt), std::string::npos) << ini;
  ini.replace(ini.find(alt), alt.size(), "SpeedFactor=300");
  install.Write("Parameter/Program.ini", ini);
  const std::string vonHand = Sha256(install.root() / "Parameter/Program.ini");

  // Reported, not refused: the screen is shown and works as always.
  r = RunHost(install, "create Tavolin\nshow\nget Sollwert 17 Value\n");
  ASSERT_EQ(Berichte(r).size(), 1u) << r.out;
  EXPECT_EQ(Berichte(r)[0].rfind(kVeraendert, 0), 0u) << Berichte(r)[0];
  EXPECT_THAT(Berichte(r)[0], HasSubstr("UserControl_Show"));
  EXPECT_THAT(Berichte(r)[0], HasSubstr(vonHand));
  EXPECT_EQ(Printed(r.out, "Sollwert(17).Value"), "100") << "the machine's value, as always";
  EXPECT_EQ(install.Read("Parameter/Program.ini"), ini) << "the file is left as it is";

  const std::vector<Json> log = Protokoll(install);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back()["event"].text, "changed outside");
  EXPECT_EQ(log.back()["file"].text, "Parameter\\Program.ini");
  EXPECT_EQ(log.back()["expected"].text, gespeichert);
  EXPECT_EQ(log.back()["checksum"].text, vonHand);

  // Noted once: the next show compares with the file as it is now.
  r = RunHost(install, "create Tavolin\nshow\n");
  EXPECT_THAT(Berichte(r), IsEmpty()) << r.out;
}

TEST(AuditLog, AProgramFileThatIsGoneIsReportedAndWithoutALogNothingIsCompared) {
  {
    Installation install;
    ASSERT_EQ(RunHost(install, kZweiAenderungen).status, 0);
    fs::remove(install.root() / "Parameter/Program.ini");
    auto r = RunHost(install, "create Tavolin\nshow\n");
    ASSERT_EQ(Berichte(r).size(), 1u) << r.out;
    EXPECT_THAT(Berichte(r)[0], HasSubstr("missing"));
    EXPECT_EQ(Protokoll(install).back()["checksum"].art, Json::Art::Null);
  }
  {
    // The demo as shipped has no log: an edited program file has nothing to be compared with.
    Installation install;
    install.Write("Parameter/Program.ini", install.Read("Parameter/Program.ini") + "[Own]\r\n");
    auto r = RunHost(install, "create Tavolin\nshow\n");
    EXPECT_THAT(Berichte(r), IsEmpty()) << r.out;
    EXPECT_FALSE(fs::exists(install.root() / kLog));
  }
}

// A save whose program file differs from the one recorded though no value changed (the
// machine held other values than the file): its end records the file as written, so that the
// next show does not report it.
TEST(AuditLog, ARewrittenProgramFileWithoutChangedValuesIsNotedNotReported) {
  Installation install;
  ASSERT_EQ(RunHost(install, kZweiAenderungen).status, 0);
  const std::size_t vorher = Protokoll(install).size();
  auto r = RunHost(install,
                   "create Tavolin\nshow\nvar parameter<.drehfak_1> 90\ncall WerteLesen\n"
                   "call WerteSchreiben\n");
  EXPECT_THAT(Berichte(r), IsEmpty()) << r.out;
  const std::vector<Json> log = Protokoll(install);
  ASSERT_GT(log.size(), vorher) << install.Read(kLog);
  EXPECT_EQ(log.back()["event"].text, "save ended");
  EXPECT_EQ(log.back()["checksum"].text, Sha256(install.root() / "Parameter/Program.ini"));
  r = RunHost(install, "create Tavolin\nshow\n");
  EXPECT_THAT(Berichte(r), IsEmpty()) << r.out;
}

// The manometers of machines the line does not have are never read: a save writes them to the
// program file, but never to the line, and the log has no line for them. (The demo's machine 4
// holds True in its first manometer; the screen's member for it is False.)
TEST(AuditLog, ValuesNobodyReadNeverReachTheLine) {
  Installation install;
  auto r = RunHost(install,
                   "create Tavolin\nshow\ncall WerteSchreiben\ncall WerteSchreiben\n"
                   "getvar parameter<.mano_4_1>\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("parameter<.mano_4_1> = true\n"));
  for (const Json& z : Protokoll(install)) {
    if (!z.Hat("variable")) continue;
    EXPECT_NE(z["variable"].text.rfind("parameter<.mano_4_", 0), 0u)
        << z["event"].text << " " << z["variable"].text;
  }
  EXPECT_EQ(Werte(install).size(), 0u) << "the values of the line's machines did not change";
}

// A log rotated at the size runtime.ini gives: saves go on into a new log that starts with the
// last checksum, the one before it is kept beside it, and the show's check survives the move.
TEST(AuditLog, AtItsSizeTheLogIsRotatedAndTheCheckGoesOn) {
  Installation install;
  install.Write("runtime.ini", install.Read("runtime.ini") + "[audit]\nmax_bytes = 4096\n");
  std::string script = "create Tavolin\nshow\n";
  for (int i = 0; i < 30; ++i)
    script += "touch Sollwert 17\nenter " + std::to_string(110 + i % 2) + "\nfooter 10\n";
  auto r = RunHost(install, script);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(Berichte(r), IsEmpty()) << r.out;

  ASSERT_TRUE(fs::exists(install.root() / "Parameter/Program.log.1"));
  EXPECT_LE(fs::file_size(install.root() / "Parameter/Program.log.1"), 4096u);
  const std::vector<Json> log = Protokoll(install);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0]["event"].text, "log continued");
  EXPECT_EQ(log[0]["file"].text, "Parameter\\Program.log.1");
  const std::string summe = Sha256(install.root() / "Parameter/Program.ini");
  EXPECT_EQ(log.back()["checksum"].text, summe);

  r = RunHost(install, "create Tavolin\nshow\n");
  EXPECT_THAT(Berichte(r), IsEmpty()) << r.out;
  install.Write("Parameter/Program.ini", install.Read("Parameter/Program.ini") + "[Own]\r\n");
  r = RunHost(install, "create Tavolin\nshow\n");
  ASSERT_EQ(Berichte(r).size(), 1u) << r.out;
  EXPECT_EQ(Berichte(r)[0].rfind(kVeraendert, 0), 0u) << Berichte(r)[0];
}

// The save itself is never undone: the host variables are written, key 10 is back to its
// normal picture, and the log's failure is reported under WerteSchreiben.
void ErwarteGespeichertUndGemeldet(const Installation& install, const HostRun& r,
                                   const char* nummer) {
  EXPECT_EQ(Printed(r.out, "parameter<.drehfak_2>"), "120");
  EXPECT_EQ(Printed(r.out, "Fußzeile.TasteBild(10)"), "\"Standard\\\\F_Save.gif\"");
  bool gemeldet = false;
  for (const std::string& b : Berichte(r))
    if (b.rfind(std::string("error: ") + nummer + " | ", 0) == 0 &&
        b.find("WerteSchreiben") != std::string::npos && b.find("Program.log") != std::string::npos)
      gemeldet = true;
  EXPECT_TRUE(gemeldet) << r.out;
  (void)install;
}

constexpr const char* kEineAenderung =
    "create Tavolin\nshow\ntouch Sollwert 17\nenter 120\nfooter 10\n"
    "getvar parameter<.drehfak_2>\nget Fußzeile TasteBild 10\n";

TEST(AuditLog, ALogThatCannotBeWrittenIsReportedAndTheSaveStays) {
  Installation install;
  fs::create_directories(install.root() / kLog);  // the log's name is taken by a folder
  auto r = RunHost(install, kEineAenderung);
  ASSERT_EQ(r.status, 0) << r.err;
  ErwarteGespeichertUndGemeldet(install, r, "75");
  EXPECT_THAT(install.Read("Parameter/Program.ini"), HasSubstr("SpeedFactor=120"));
}

// The superuser passes every permission check, so then the host runs as "nobody", which owns
// the installation.
HostRun RunHostWithoutPrivileges(const Installation& install, std::string_view script) {
  if (::geteuid() != 0) return RunHost(install, script);
  const fs::path dir = install.root() / ".host-run";
  fs::create_directories(dir);
  // The host and its library are copied into the installation: "nobody" may not reach the
  // build tree (a checkout in a private folder).
  for (const char* file : {"xtavolin-host", "Tavolin.so"})
    fs::copy_file(BuildDir() / "bin" / file, dir / file, fs::copy_options::overwrite_existing);
  const fs::path in = dir / "script", out = dir / "out", err = dir / "err";
  std::ofstream(in, std::ios::binary | std::ios::trunc).write(script.data(), script.size());
  const std::string root = "'" + install.root().string() + "'";
  EXPECT_EQ(std::system(("chown -R 65534:65534 " + root).c_str()), 0);
  const std::string cmd = "setpriv --reuid=65534 --regid=65534 --clear-groups '" +
                          (dir / "xtavolin-host").string() + "' --install " + root + " < '" +
                          in.string() + "' > '" + out.string() + "' 2> '" + err.string() + "'";
  HostRun r;
  int raw = std::system(cmd.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = ReadAll(out);
  r.err = ReadAll(err);
  return r;
}

TEST(AuditLog, ALogInAReadOnlyFolderIsReportedAndTheHostVariablesAreWritten) {
  Installation install;
  fs::permissions(install.root() / "Parameter",
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  auto r = RunHostWithoutPrivileges(install, kEineAenderung);
  fs::permissions(install.root() / "Parameter", fs::perms::owner_write, fs::perm_options::add);
  ASSERT_EQ(r.status, 0) << r.err;
  // The program file cannot be replaced in that folder either; both are reported.
  ErwarteGespeichertUndGemeldet(install, r, "70");
  EXPECT_FALSE(fs::exists(install.root() / kLog));
}

}  // namespace

// A program file too full to take the save's new entries: one report, the file as it was.
TEST(ProgramFile, AnOverfullOneIsReportedOnceAndNotWrittenBack) {
  Installation install;
  std::string ini = "[Filler]\r\n";
  for (int i = 0; i < 9995; ++i) ini += "k" + std::to_string(i) + "=1\r\n";
  install.Write("Parameter/Program.ini", ini);
  auto r = RunHost(install, "create Tavolin\nshow\ncall WerteSchreiben\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto reports = Berichte(r);
  ASSERT_EQ(reports.size(), 1u) << r.out;
  EXPECT_NE(reports[0].find("10000 entries"), std::string::npos) << reports[0];
  EXPECT_NE(reports[0].find("is not written back"), std::string::npos) << reports[0];
  EXPECT_EQ(install.Read("Parameter/Program.ini"), ini);
}

}  // namespace operate_test
