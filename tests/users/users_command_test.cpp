// xtavolin-users as an administrator runs it: the commands one after another on an
// installation, what it refuses with which exit status, and that no password is left in any
// file of the installation or in what the program printed.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engines/users/UserFile.h"
#include "xt_test/Files.h"

namespace {

namespace fs = std::filesystem;
using xt_test::ReadAll;
using xt_test::TempDir;
using xt_test::WriteAll;

// -1 lies outside the exit statuses 0 to 255, so a run that did not end normally cannot match an
// expected status.
struct ProgramRun {
  int status = -1;
  std::string out, err;
};

// The output of every run, to look for passwords in.
std::string& Printed() {
  // Lives as long as the test process and collects from every test in it, so a test that searches
  // it clears it first.
  static std::string all;
  return all;
}

// Runs the built xtavolin-users with `args` (as the shell takes them) and `input` on standard
// input. The input and the output are kept in a folder of their own, outside the installation.
ProgramRun RunUsers(const std::string& args, const std::string& input = {},
                    const std::string& env = {}) {
  // One folder for all runs, made at the first call. Each run overwrites the files of the one
  // before, so two runs must not overlap.
  static TempDir io;
  WriteAll(io.path() / "in", input);
  // `env` and `args` reach the shell unquoted, so callers quote their own paths and `env` may even
  // be a "cd ... &&" in front of the program. The paths added here are in single quotes, which
  // allows blanks but no single quote in them. The password travels through the input file and
  // never appears on the command line.
  const std::string cmd = env + " '" + (xt_test::BuildDir() / "bin/xtavolin-users").string() +
                          "' " + args + " < '" + io.File("in") + "' > '" + io.File("out") +
                          "' 2> '" + io.File("err") + "'";
  const int raw = std::system(cmd.c_str());
  ProgramRun r;
  // std::system gives a wait status, not the exit status, so it has to be unpacked before it is
  // compared.
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = ReadAll(io.path() / "out");
  r.err = ReadAll(io.path() / "err");
  Printed() += r.out + r.err;
  // Overwrites the input so that the password does not stay in the folder after the run.
  WriteAll(io.path() / "in", "");
  return r;
}

class UsersCommandTest : public ::testing::Test {
 protected:
  // The command on the installation, the password (if any) given on standard input.
  ProgramRun Users(const std::string& args, const std::string& password = {}) {
    const std::string options = "--install '" + install.path().string() + "'";
    // An empty password means that the option is left out, not that an empty line is sent. A case
    // that wants an empty password read from standard input therefore writes --password-stdin into
    // `args` itself.
    if (password.empty()) return RunUsers(options + " " + args);
    return RunUsers(options + " --password-stdin " + args, password + "\n");
  }
  // The list's lines after its heading, each cut to name and level.
  std::vector<std::string> Listed() {
    const ProgramRun r = Users("list");
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> rows;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      char name[64] = {};
      int level = -1;
      // A line counts only if a word and then a number can be read from it, which drops the
      // heading. The width 63 leaves room for the closing NUL in `name`.
      if (std::sscanf(line.c_str(), "%63s %d", name, &level) == 2)
        rows.push_back(std::string(name) + " " + std::to_string(level));
    }
    return rows;
  }
  // Reads the file anew on each call, so it sees what the last command, a process of its own, has
  // written.
  users::UserFile Loaded() const { return users::UserFile::Load(install.path().string()); }
  fs::path UserFilePath() const { return install.path() / "Users/users.json"; }
  TempDir install;
};

TEST_F(UsersCommandTest, AddListPasswdSetLevelRemoveOneAfterAnother) {
  // Without a user file the list is empty and the status still 0, as Listed also checks.
  EXPECT_EQ(Listed(), std::vector<std::string>{});
  EXPECT_EQ(Users("add anna --level 3", "Sonnenblume-17").status, 0);
  EXPECT_EQ(Users("add bert --level 0", "Kiesel").status, 0);
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(Listed(), (std::vector<std::string>{"anna 3", "bert 0"}));

  EXPECT_EQ(Users("passwd anna", "Mondlicht-42").status, 0);
  // A new password must leave the level alone, so 3 from the add is still expected.
  EXPECT_EQ(Loaded().Verify("anna", "Mondlicht-42"), 3);
  EXPECT_EQ(Loaded().Verify("anna", "Sonnenblume-17"), std::nullopt);

  EXPECT_EQ(Users("set-level bert 5").status, 0);
  EXPECT_EQ(Loaded().Verify("bert", "Kiesel"), 5);
  EXPECT_EQ(Users("remove anna").status, 0);
  EXPECT_EQ(Listed(), std::vector<std::string>{"bert 5"});
  EXPECT_EQ(Loaded().Verify("anna", "Mondlicht-42"), std::nullopt);
}

TEST_F(UsersCommandTest, ListShowsTheTimesAndNoHash) {
  ASSERT_EQ(Users("add anna --level 2", "pw-anna").status, 0);
  const ProgramRun r = Users("list");
  ASSERT_EQ(r.status, 0) << r.err;
  const users::UserFile file = Loaded();
  // `u` refers into the list of `file`, so the loaded object is kept in a variable; a temporary
  // would be gone by the next line.
  const users::User& u = file.Users().at(0);
  EXPECT_NE(r.out.find(u.created), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("argon2"), std::string::npos) << r.out;
  // In a hash that starts with "$argon2id$v=19$m=65536,t=2,p=1" those 30 characters name the
  // method and its parameters. What follows is the salt and the hash value, the part that belongs
  // to this user. substr throws if the hash is shorter than 30.
  EXPECT_EQ(r.out.find(u.hash.substr(30)), std::string::npos) << r.out;
}

TEST_F(UsersCommandTest, NoPasswordIsLeftInTheInstallationOrTheOutput) {
  // Drops the output of earlier tests, so that only the runs below are searched.
  Printed().clear();
  const std::vector<std::string> passwords = {"Geheim-Erstes-9931", "Geheim-Zweites-4417"};
  ASSERT_EQ(Users("add anna --level 4", passwords[0]).status, 0);
  ASSERT_EQ(Users("passwd anna", passwords[1]).status, 0);
  // Both passwords joined, so a leaked piece holding either one is still found by the search.
  ASSERT_EQ(Users("add bert --level 1", passwords[0] + passwords[1]).status, 0);
  ASSERT_EQ(Users("passwd carl", passwords[0]).status, 4);  // refused with the password read
  ASSERT_EQ(Users("list").status, 0);
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(install.path())) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string bytes = ReadAll(entry.path());
    for (const std::string& p : passwords)
      EXPECT_EQ(bytes.find(p), std::string::npos) << entry.path();
  }
  // Without this and the next check the search would also pass if it had found no file and no
  // output to look through.
  EXPECT_GE(files, 1u);
  EXPECT_FALSE(Printed().empty());
  for (const std::string& p : passwords)
    EXPECT_EQ(Printed().find(p), std::string::npos) << Printed();
}

TEST_F(UsersCommandTest, TheFileIsForOwnerAndGroupOfTheInstallation) {
  const gid_t group = 4343;
  if (::geteuid() == 0) {
    // Has to come before the first command, since the folder and file it creates are expected to
    // take this group.
    ASSERT_EQ(::chown(install.path().c_str(), static_cast<uid_t>(-1), group), 0);
  }
  ASSERT_EQ(Users("add anna --level 1", "pw").status, 0);
  // The second command rewrites the existing file, so the checks below cover the replacement and
  // not only the first write.
  ASSERT_EQ(Users("set-level anna 2").status, 0);
  struct stat st {};
  ASSERT_EQ(::stat(UserFilePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (::geteuid() == 0) {
    EXPECT_EQ(st.st_gid, group);
  }
  ASSERT_EQ(::stat(UserFilePath().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  if (::geteuid() == 0) {
    EXPECT_EQ(st.st_gid, group);
  }
}

TEST_F(UsersCommandTest, RefusesWrongInputWithItsExitStatusAndChangesNothing) {
  ASSERT_EQ(Users("add anna --level 3", "pw-anna").status, 0);
  // Taken from a file the program wrote itself, so the kGood cases can be refused only for their
  // arguments or password.
  const std::string good = ReadAll(UserFilePath());
  // The state of the user file before the command runs.
  enum class Setup { kGood, kMissing, kTruncated, kWorldReadable, kGarbage };
  struct Case {
    const char* name;
    Setup setup;
    std::string args;
    std::string password;  // empty: none on standard input
    int status;
    // Must appear in the error text, so that a case refused with the right status for another
    // reason still fails.
    const char* says;  // a word of the message
  } cases[] = {
      {"unknown user for passwd", Setup::kGood, "passwd bert", "pw", 4, "bert"},
      {"unknown user for set-level", Setup::kGood, "set-level bert 2", "", 4, "bert"},
      {"unknown user for remove", Setup::kGood, "remove bert", "", 4, "bert"},
      {"user exists", Setup::kGood, "add anna --level 1", "pw", 4, "exists"},
      {"empty password", Setup::kGood, "--password-stdin add bert --level 1", "", 5, "empty"},
      {"password of 10 kB", Setup::kGood, "add bert --level 1", std::string(10240, 'k'), 5, "1024"},
      {"no terminal for the password", Setup::kGood, "add bert --level 1", "", 5, "terminal"},
      {"name not allowed", Setup::kGood, "add 'b rt' --level 1", "pw", 2, "name"},
      {"name too long", Setup::kGood, "remove " + std::string(33, 'n'), "", 2, "name"},
      {"level 6", Setup::kGood, "set-level anna 6", "", 2, "level"},
      {"level not a number", Setup::kGood, "add bert --level drei", "pw", 2, "level"},
      {"add without level", Setup::kGood, "add bert", "pw", 2, "add"},
      {"unknown command", Setup::kGood, "rename anna", "", 2, "rename"},
      {"no command", Setup::kGood, "", "", 2, "command"},
      {"user file missing", Setup::kMissing, "passwd anna", "pw", 3, "users.json"},
      {"user file truncated", Setup::kTruncated, "list", "", 3, "users.json"},
      {"user file truncated, add", Setup::kTruncated, "add bert --level 1", "pw", 3, "users.json"},
      {"user file readable by all", Setup::kWorldReadable, "list", "", 3, "others"},
      {"user file of garbage", Setup::kGarbage, "set-level anna 1", "", 3, "users.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh file, so a command that wrongly changed it does not affect the
    // cases after it.
    fs::remove_all(install.path() / "Users");
    std::string before;
    if (c.setup != Setup::kMissing) {
      before = c.setup == Setup::kTruncated ? good.substr(0, good.size() - 20)
               : c.setup == Setup::kGarbage ? std::string("\x89PNG\r\n\x1a\n garbage")
                                            : good;
      WriteAll(UserFilePath(), before);
      fs::permissions(UserFilePath(),
                      static_cast<fs::perms>(c.setup == Setup::kWorldReadable ? 0644 : 0640));
    }
    const ProgramRun r = Users(c.args, c.password);
    EXPECT_EQ(r.status, c.status) << r.err;
    // rfind from position 0 can match only at the very start, so this tests for the prefix.
    EXPECT_EQ(r.err.rfind("xtavolin-users: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // The bytes must be the same after the refusal. For kMissing `before` is still empty, so the
    // command must not have written any users.
    EXPECT_EQ(ReadAll(UserFilePath()), before);
  }
}

TEST_F(UsersCommandTest, AMissingInstallationIsRefused) {
  const ProgramRun r = RunUsers("--install '" + install.File("nowhere") + "' list");
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("nowhere"), std::string::npos) << r.err;
  // A mistyped path must not leave a new folder behind.
  EXPECT_FALSE(fs::exists(install.path() / "nowhere"));
}

TEST_F(UsersCommandTest, FindsTheInstallationAsTheHostsDo) {
  const std::string where = "'" + install.path().string() + "'";
  EXPECT_EQ(
      RunUsers("--password-stdin add anna --level 1", "pw-a\n", "XTAVOLIN_INSTALL=" + where).status,
      0);
  // RunUsers puts a blank after `env`, so the variable is set but empty. That has to count as not
  // given, and the current folder is taken instead. Setting it also hides a value from the
  // environment of the test itself.
  EXPECT_EQ(RunUsers("--password-stdin add bert --level 2", "pw-b\n",
                     "cd " + where + " && XTAVOLIN_INSTALL=")
                .status,
            0);
  // Listed names the folder with --install, so both users must have reached the same file
  // whichever way it was found.
  EXPECT_EQ(Listed(), (std::vector<std::string>{"anna 1", "bert 2"}));
}

TEST_F(UsersCommandTest, HelpNamesEveryCommandAndExitStatus) {
  // Asked without naming an installation, and the text has to come on standard output with status
  // 0.
  const ProgramRun r = RunUsers("--help");
  EXPECT_EQ(r.status, 0);
  for (const char* word :
       {"add NAME --level N", "passwd NAME", "set-level NAME N", "remove NAME", "list",
        "--install DIR", "--password-stdin", "XTAVOLIN_INSTALL", "0 done", "2 wrong arguments",
        "3 installation", "4 unknown user", "5 bad password"})
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

}  // namespace
