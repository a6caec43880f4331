// xtavolin-users on a terminal (a pseudo-terminal the test answers on): the password is asked
// twice without echo, and two different entries are refused.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engines/users/UserFile.h"
#include "xt_test/Files.h"

namespace {

namespace fs = std::filesystem;

struct TerminalRun {
  int status = -1;
  std::string screen;  // everything the program showed on the terminal
  std::size_t prompts = 0;
};

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Runs the built program with `args` on a new terminal and types one of `answers` after each
// password prompt. A program that stops answering for 20 s is killed (a hang, not a figure).
TerminalRun OnTerminal(std::vector<std::string> args, const std::vector<std::string>& answers) {
  const std::string program = (xt_test::BuildDir() / "bin/xtavolin-users").string();
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  // The pointers lead into the strings of `args`, so the program name is inserted first and `args`
  // must not change afterwards. execv needs the null pointer at the end.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    // execv returns only if it fails. _exit then ends the child without running the exit handlers
    // and stream flushes it inherited from the test process.
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  TerminalRun r;
  if (pid < 0) {
    ADD_FAILURE() << "forkpty failed";
    return r;
  }
  std::size_t typed = 0;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    // The 20 s apply to each wait for output and not to the whole run, so a slow program that
    // keeps writing is not killed.
    if (poll(&p, 1, 20000) <= 0) {
      ADD_FAILURE() << "the program hangs; it showed: " << r.screen;
      kill(pid, SIGKILL);
      break;
    }
    char buf[256];
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // the program has ended (EIO on Linux)
    r.screen.append(buf, static_cast<std::size_t>(n));
    // Counted over the whole screen because a prompt may be split between two reads. Neither
    // prompt text contains the other, so none is counted twice.
    r.prompts = Count(r.screen, "Password: ") + Count(r.screen, "Password again: ");
    // An answer goes out only once its prompt is there; typed earlier, the terminal might still
    // echo it. If the program asks more often than there are answers, nothing is typed and the
    // wait above runs out.
    for (; typed < r.prompts && typed < answers.size(); ++typed) {
      const std::string line = answers[typed] + "\n";
      EXPECT_EQ(write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
  }
  int raw = 0;
  // Reached after a kill as well, so the child is always reaped; its status is then -1, as it did
  // not exit by itself.
  waitpid(pid, &raw, 0);
  close(master);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

class UsersTerminalTest : public ::testing::Test {
 protected:
  std::vector<std::string> Args(std::vector<std::string> command) const {
    command.insert(command.begin(), {"--install", install.path().string()});
    return command;
  }
  xt_test::TempDir install;
};

TEST_F(UsersTerminalTest, AddAsksTwiceWithoutEcho) {
  const TerminalRun r =
      OnTerminal(Args({"add", "anna", "--level", "2"}), {"Tastatur-Echo-771", "Tastatur-Echo-771"});
  EXPECT_EQ(r.status, 0) << r.screen;
  EXPECT_EQ(r.prompts, 2u) << r.screen;
  EXPECT_EQ(r.screen.find("Tastatur-Echo-771"), std::string::npos) << r.screen;
  const auto file = users::UserFile::Load(install.path().string());
  EXPECT_EQ(file.Verify("anna", "Tastatur-Echo-771"), 2);
}

TEST_F(UsersTerminalTest, PasswdAsksTwiceAndKeepsTheNewOne) {
  ASSERT_EQ(OnTerminal(Args({"add", "anna", "--level", "4"}), {"alt-1", "alt-1"}).status, 0);
  const TerminalRun r = OnTerminal(Args({"passwd", "anna"}), {"neu-22", "neu-22"});
  EXPECT_EQ(r.status, 0) << r.screen;
  EXPECT_EQ(r.prompts, 2u) << r.screen;
  const auto file = users::UserFile::Load(install.path().string());
  EXPECT_EQ(file.Verify("anna", "neu-22"), 4);
  EXPECT_EQ(file.Verify("anna", "alt-1"), std::nullopt);
}

TEST_F(UsersTerminalTest, RefusesEntriesThatDifferOrAreEmpty) {
  struct Case {
    const char* name;
    // The case with a single empty answer also shows that the program refuses at once: a second
    // prompt would get no answer and end as a hang.
    std::vector<std::string> answers;
    const char* says;
  } cases[] = {
      {"the two differ", {"eins-Eins", "eins-Zwei"}, "differ"},
      {"empty", {""}, "empty"},
      {"the second empty", {"eins-Eins", ""}, "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TerminalRun r = OnTerminal(Args({"add", "anna", "--level", "1"}), c.answers);
    EXPECT_EQ(r.status, 5) << r.screen;
    EXPECT_NE(r.screen.find(c.says), std::string::npos) << r.screen;
    // No file may be left by a refused add, which also means that each case starts from the same
    // empty installation.
    EXPECT_FALSE(fs::exists(install.path() / "Users/users.json"));
  }
}

}  // namespace
