// Operators sign in and out of the presets screen through the headless host's `signin` and
// `signout`, on copies of the demo installation with users made as xtavolin-users makes them.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engines/users/UserFile.h"
#include "xt_test/Files.h"
#include "xt_test/Host.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using xt_test::LinesStarting;
using xt_test::Printed;

constexpr const char* kAnnasPassword = "Gl4sfluss7";  // level 5
// ThePasswordIsInNoFileAndInNoOutput searches for this text literally, so it must not occur in the
// demo installation for any other reason.
constexpr const char* kBertsPassword = "Pumpe2000";   // level 2

// GoogleTest builds a new fixture for each test, so a test starts with its own demo copy holding
// just these two users. Within a test, the files stay as the previous Run left them.
class SignInHost : public ::testing::Test {
 protected:
  SignInHost() {
    users::UserFile f = users::UserFile::LoadOrEmpty(root().string());
    f.Add("anna", 5, kAnnasPassword);
    f.Add("bert", 2, kBertsPassword);
    // The users have to be on disk before the first Run;
    // BadInputGivesAClearMessageAndNobodySignsIn also reads the saved Users/users.json back.
    f.Save();
  }
  const fs::path& root() const { return demo.root(); }

  // Runs the script; its last dump is kept in `dump`.
  xt_test::HostRun Run(const std::string& script) {
    xt_test::HostRun r = xt_test::RunHost(demo, script);
    // Without this, a second Run in the same test would still count the dumps of the first.
    dumps.clear();
    // A dump is recognised by its opening brace and must fit on one line. A brace line that is not
    // valid JSON makes parse throw, which fails the test.
    for (const std::string& line : xt_test::Lines(r.out))
      if (!line.empty() && line.front() == '{') dumps.push_back(json::parse(line));
    dump = dumps.empty() ? json() : dumps.back();
    return r;
  }
  // Needs a run that dumped at least once: with no dump, `dump` is null and looking up a member in
  // it throws.
  const json& State(const std::string& member) const { return dump["control"]["state"][member]; }
  // The element `name`(index) of the last dump.
  const json& Element(const std::string& name, int index = -1) const {
    // A negative index takes the first element with that name, and the `index` member is then not
    // read.
    for (const json& e : dump["elements"])
      if (e["name"] == name && (index < 0 || e["index"] == index)) return e;
    // Static because the function returns a reference. Reading a member of this null value throws,
    // so a missing element fails the test instead of passing as false.
    static const json none;
    return none;
  }
  // The audit log's lines, parsed.
  std::vector<json> Audit() const {
    // The log is read afresh on each call and holds the lines of earlier runs on the same copy
    // too, unless the test deletes it.
    std::vector<json> lines;
    for (const std::string& l : xt_test::Lines(xt_test::ReadAll(root() / "Parameter/Program.log")))
      if (!l.empty()) lines.push_back(json::parse(l));
    return lines;
  }
  // Keeps the log's order, so index 0 is the oldest entry of that event.
  std::vector<json> AuditOf(const std::string& event) const {
    std::vector<json> found;
    for (const json& l : Audit())
      if (l["event"] == event) found.push_back(l);
    return found;
  }

  xt_test::DemoCopy demo;
  std::vector<json> dumps;  // every dump of the last run, in order
  json dump;                // the last one
};

// Gives one complete script line with its newline, ready to be joined to others. The quotes keep
// an empty password visible as an argument.
std::string SignIn(const std::string& name, const std::string& password) {
  return "signin " + name + " \"" + password + "\"\n";
}

TEST_F(SignInHost, TheLevelFollowsWhoIsSignedInAndTheScreenOpensAsAShowDoes) {
  const auto r = Run("create Tavolin\nshow\ndump\n" + SignIn("bert", kBertsPassword) + "dump\n" +
                     SignIn("anna", kAnnasPassword) + "footer 4\ndump\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(LinesStarting(r.out, "signin: "),
            (std::vector<std::string>{"signin: Signed in: bert, level 2.",
                                      "signin: Signed in: anna, level 5."}));
  EXPECT_EQ(State("Passwort"), 5);
  // No `signout` stands between the two sign-ins, so anna's replaces bert's directly.
  EXPECT_EQ(dump["host"]["user"], "anna");
  EXPECT_EQ(Element("Header")["Bediener"], "anna, level 5");
  EXPECT_EQ(State("GrenzenModus"), true) << "key 4 works at level 5 without a new instance";
  EXPECT_EQ(Element("Sollwert", 21)["Enabled"], true);
  // bert's switch to anna is recorded as his sign-out and her sign-in.
  const auto ins = AuditOf("sign in");
  ASSERT_EQ(ins.size(), 2u);
  EXPECT_EQ(ins[0]["user"], "bert");
  EXPECT_EQ(ins[0]["level"], 2);
  EXPECT_EQ(ins[1]["user"], "anna");
  // One entry for two sign-ins: anna is still signed in when the script ends, and that end writes
  // no sign-out.
  ASSERT_EQ(AuditOf("sign out").size(), 1u);
  EXPECT_EQ(AuditOf("sign out")[0]["user"], "bert");
  EXPECT_EQ(AuditOf("sign out")[0]["reason"], "operator");
}

TEST_F(SignInHost, AScreenNotShownYetTakesTheLevelAtItsFirstShow) {
  const auto r = Run("create Tavolin\n" + SignIn("bert", kBertsPassword) + "dump\nshow\ndump\n");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(dumps.size(), 2u);
  // State() reads only the last dump, so the first one is addressed directly here.
  EXPECT_EQ(dumps[0]["control"]["state"]["Passwort"], 2);
  // Element() searches `dump`, so the dump to be examined is put there first.
  dump = dumps[0];
  EXPECT_EQ(Element("Maschine", 2)["Visible"], false) << "the sign-in does not show the screen";
  dump = dumps[1];
  EXPECT_EQ(Element("Maschine", 2)["Visible"], true);
  EXPECT_EQ(Element("Sollwert", 16)["Enabled"], true) << "level 2 opens the speed factor";
  EXPECT_EQ(Element("Sollwert", 21)["Enabled"], false) << "the second machine needs level 3";
}

TEST_F(SignInHost, SignedOutTheScreenWorksAtTheSignedOutLevelAndSaysWhy) {
  // Both inputs are refused for lack of level, yet the run still ends with status 0; the refusals
  // appear only as "ignored: " lines.
  const auto r = Run("create Tavolin\nshow\ntouch Sollwert 17\nfooter 4\ndump\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(State("Passwort"), 0);
  EXPECT_TRUE(dump["host"]["user"].is_null());
  EXPECT_EQ(Element("Header")["Bediener"], "Signed out, level 0");
  EXPECT_EQ(LinesStarting(r.out, "ignored: "),
            (std::vector<std::string>{
                "ignored: Sollwert(17) is disabled: The speed factor needs password level 2. "
                "Nobody is signed in (level 0): sign in with a user of level 2 or higher.",
                "ignored: footer key 4 is not active: The limit entry (key 4) needs password "
                "level 5; the level now is 0: sign in with a user of level 5."}));
}

TEST_F(SignInHost, ACommissioningScriptMaySetTheLevelItselfAndTheSignedOutLevelIsASetting) {
  // The level is set by writing its variable before the screen is created, with nobody signed in.
  auto r = Run("var Ch-1.intern<.passwort> 4\ncreate Tavolin\ndump\n");
  EXPECT_EQ(State("Passwort"), 4);
  std::string ini = xt_test::ReadAll(root() / "runtime.ini");
  // 20 is the length of "signed_out_level = 0". If runtime.ini does not hold exactly this text,
  // find gives npos and replace throws, so the test cannot go on with an unchanged setting.
  ini.replace(ini.find("signed_out_level = 0"), 20, "signed_out_level = 2");
  xt_test::WriteAll(root() / "runtime.ini", ini);
  r = Run("create Tavolin\ndump\n" + SignIn("anna", kAnnasPassword) + "signout\ndump\n");
  EXPECT_EQ(LinesStarting(r.out, "signout: "),
            std::vector<std::string>{"signout: signed out, level 2"});
  EXPECT_EQ(State("Passwort"), 2);
  const auto outs = AuditOf("sign out");
  ASSERT_EQ(outs.size(), 1u);
  // The entry carries the level that holds after the sign-out, 2, not anna's 5.
  EXPECT_EQ(outs[0]["level"], 2);
}

TEST_F(SignInHost, FailuresLookAlikeAndLockTheUserAlsoAcrossARestart) {
  // The script makes seven attempts: one unknown name, five wrong passwords for bert, then bert's
  // right one.
  std::string script = "create Tavolin\nshow\n" + SignIn("nobody-here", "x");
  for (int i = 0; i < 5; ++i) script += SignIn("bert", "wrong" + std::to_string(i));
  script += SignIn("bert", kBertsPassword) + "dump\n";
  auto r = Run(script);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto said = LinesStarting(r.out, "signin: ");
  ASSERT_EQ(said.size(), 7u) << r.out;
  // Indexes 0 to 5 are the unknown name and bert's five failures. The fifth failure sets the lock
  // but still gets the ordinary message.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(said[i], "signin: Unknown user or wrong password.") << i;
  // Only the beginning is compared, since the remaining time follows in the text. This attempt
  // used the right password and is refused all the same.
  EXPECT_EQ(said[6].rfind("signin: Too many failed sign-ins: try again in ", 0), 0u) << said[6];
  EXPECT_EQ(State("Passwort"), 0);
  EXPECT_TRUE(dump["host"]["user"].is_null());

  const auto failed = AuditOf("sign in failed");
  // The refused attempt with the right password counts as failed as well: 1 + 5 + 1 = 7.
  ASSERT_EQ(failed.size(), 7u);
  EXPECT_TRUE(failed[0]["name"].is_null()) << "a name that is no user is never written";
  EXPECT_EQ(failed[1]["name"], "bert");
  const auto locked = AuditOf("locked");
  // Neither the unknown name nor the attempt made during the lock adds a second entry.
  ASSERT_EQ(locked.size(), 1u);
  EXPECT_EQ(locked[0]["name"], "bert");
  EXPECT_EQ(locked[0]["seconds"], 60);

  // A restart does not end the lock.
  r = Run("create Tavolin\n" + SignIn("bert", kBertsPassword) + "dump\n");
  EXPECT_EQ(LinesStarting(r.out, "signin: ").at(0).rfind("signin: Too many failed", 0), 0u)
      << r.out;
  EXPECT_EQ(State("Passwort"), 0);
}

TEST_F(SignInHost, ASignOutWithdrawsPendingEditsByCommandAndAfterTheIdleTime) {
  struct Case {
    const char* name;
    const char* signOut;
    const char* reason;
  };
  // Waits are in milliseconds: 301000 is one second more than the five minutes of idle time.
  const Case cases[] = {
      {"the operator signs out", "signout\n", "operator"},
      {"nobody touches the panel for five minutes", "wait 301000\n", "timeout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases run on the same copy, so the log is deleted to count only this case's sign-out.
    // Removing a file that does not exist is no error here.
    fs::remove(root() / "Parameter/Program.log");
    const auto r = Run("create Tavolin\nshow\n" + SignIn("bert", kBertsPassword) +
                       "touch Sollwert 17\nenter 120\ndump\n" + c.signOut + "dump\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // The entered 120 is never confirmed with footer key 10, so it is still pending when bert is
    // signed out.
    EXPECT_EQ(State("Passwort"), 0);
    EXPECT_TRUE(dump["host"]["user"].is_null());
    EXPECT_EQ(State("WerteGeaendert"), false) << "the pending edit is withdrawn";
    EXPECT_EQ(State("Drehfaktor(2)"), 100) << "the machine's value is read back";
    EXPECT_EQ(Element("Eingabemaske")["Visible"], false);
    // Searches the whole file for the digits, so the demo's Program.ini must not contain 120
    // anywhere itself.
    EXPECT_EQ(xt_test::ReadAll(root() / "Parameter/Program.ini").find("120"), std::string::npos);
    const auto outs = AuditOf("sign out");
    ASSERT_EQ(outs.size(), 1u);
    EXPECT_EQ(outs[0]["user"], "bert");
    EXPECT_EQ(outs[0]["reason"], c.reason);
    EXPECT_TRUE(AuditOf("value").empty()) << "nothing was saved";
  }
}

TEST_F(SignInHost, InputKeepsTheOperatorSignedIn) {
  // The input at 200 s restarts the idle time. The first dump comes at 400 s, 200 s after the
  // input; the second at 501 s, 301 s after it and so past the limit of 300 s.
  const auto r = Run("create Tavolin\nshow\n" + SignIn("bert", kBertsPassword) +
                     "wait 200000\ntouch Sollwert 17\nenter 110\nwait 200000\ndump\n"
                     "wait 101000\ndump\n");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(dumps.size(), 2u);
  EXPECT_EQ(dumps[0]["host"]["user"], "bert") << "400 s after the sign-in, 200 s after the input";
  const auto outs = AuditOf("sign out");
  ASSERT_EQ(outs.size(), 1u);
  EXPECT_EQ(outs[0]["reason"], "timeout");
  EXPECT_TRUE(dump["host"]["user"].is_null()) << "signed out 300 s after the last input";
}

TEST_F(SignInHost, EveryAuditLineNamesTheUserOrNullWhenNobodyIsSignedIn) {
  // Two saves in one run: the first at level 3 set by the variable with nobody signed in, the
  // second by bert at level 2.
  const auto r =
      Run("var Ch-1.intern<.passwort> 3\ncreate Tavolin\nshow\n"
          "touch Sollwert 16\nenter 90\nfooter 10\n" +
          SignIn("bert", kBertsPassword) + "touch Sollwert 17\nenter 120\nfooter 10\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = Audit();
  ASSERT_FALSE(lines.empty());
  // The member must be present even when its value is null; contains() is true for a null value.
  for (const json& l : lines) EXPECT_TRUE(l.contains("user")) << l.dump();
  // Only the two speed factors are kept, so other values logged by a save do not disturb the
  // count.
  std::vector<json> values;
  for (const json& v : AuditOf("value"))
    if (v["variable"].get<std::string>().rfind("parameter<.drehfak_", 0) == 0) values.push_back(v);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_TRUE(values[0]["user"].is_null());
  EXPECT_EQ(values[0]["variable"], "parameter<.drehfak_1>");
  EXPECT_EQ(values[1]["user"], "bert");
  EXPECT_EQ(values[1]["variable"], "parameter<.drehfak_2>");
  // Signing in replaced the level 3 that the script had set, so the second save is logged with
  // bert's own level.
  EXPECT_EQ(values[1]["level"], 2);
}

TEST_F(SignInHost, BadInputGivesAClearMessageAndNobodySignsIn) {
  struct Case {
    const char* name;
    // Damages the user file after the loop has restored it; the first two cases leave it intact
    // and vary only the password.
    std::function<void(const fs::path&)> prepare;
    std::string password;
    const char* says;
  };
  const fs::path file = root() / "Users/users.json";
  const Case cases[] = {
      {"an empty password", [](const fs::path&) {}, "", "Unknown user or wrong password."},
      {"a 10 kB password", [](const fs::path&) {}, std::string(10240, 'k'),
       "Unknown user or wrong password."},
      {"no user file", [](const fs::path& f) { fs::remove(f); }, kBertsPassword,
       "xtavolin-users --install"},
      {"a truncated user file",
       [](const fs::path& f) {
         const std::string t = xt_test::ReadAll(f);
         xt_test::WriteAll(f, t.substr(0, t.size() / 2));
         // Mode 0640 shuts out others, so the file is refused for its content and not for its
         // permissions.
         fs::permissions(f, fs::perms(0640));
       },
       kBertsPassword, "users.json' is unusable"},
      {"a user file edited into garbage",
       [](const fs::path& f) {
         xt_test::WriteAll(f, "\x01\x02 not json at all");
         fs::permissions(f, fs::perms(0640));
       },
       kBertsPassword, "users.json' is unusable"},
      {"a world-readable user file", [](const fs::path& f) { fs::permissions(f, fs::perms(0644)); },
       kBertsPassword, "open to others than its owner and group; refused"},
  };
  // Taken before any case runs, because the cases delete or overwrite the file.
  const std::string good = xt_test::ReadAll(file);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(file.parent_path());
    xt_test::WriteAll(file, good);
    // A file written anew after the "no user file" case gets default permissions, which could be
    // open to others and lead to the wrong message.
    fs::permissions(file, fs::perms(0640));
    c.prepare(file);
    const auto r = Run("create Tavolin\nshow\n" + SignIn("bert", c.password) + "dump\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto said = LinesStarting(r.out, "signin: ");
    ASSERT_EQ(said.size(), 1u) << r.out;
    // The expected text is only a part of the message, which may also name the file's path.
    EXPECT_NE(said[0].find(c.says), std::string::npos) << said[0];
    EXPECT_EQ(State("Passwort"), 0);
    EXPECT_TRUE(dump["host"]["user"].is_null());
  }
}

TEST_F(SignInHost, ThePasswordIsInNoFileAndInNoOutput) {
  // Used as a user name too, as when someone types the password into the name field; the audit log
  // must not keep it then either.
  const std::string wrong = "Zz9-not-berts";
  const auto r = Run("create Tavolin\nshow\n" + SignIn("bert", kBertsPassword) + "dump\n" +
                     SignIn(wrong, wrong) + SignIn("bert", wrong) + "signout\n");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const std::string& secret : {std::string(kBertsPassword), wrong}) {
    EXPECT_EQ(r.out.find(secret), std::string::npos) << secret;
    EXPECT_EQ(r.err.find(secret), std::string::npos) << secret;
    // Goes through the whole installation after the run, including the user file and the audit
    // log.
    for (const auto& e : fs::recursive_directory_iterator(root())) {
      // The script itself (the test's own file) holds them, as any commissioning script does.
      if (!e.is_regular_file() || e.path().parent_path().filename() == ".host-run") continue;
      EXPECT_EQ(xt_test::ReadAll(e.path()).find(secret), std::string::npos)
          << secret << " in " << e.path();
    }
  }
}

}  // namespace
