// Standard error under systemd: each line with its syslog priority when standard error is the
// journal stream named by $JOURNAL_STREAM, the lines as they were anywhere else.

#include "base/Journal.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "xt_test/Files.h"

namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

// The rows pair lines that look alike but differ in one feature. A name before the colon makes
// "xtavolin-host: unknown option" an error, while "exit status: 0 done" stays informational, and
// "warning:" counts both at the start and after a program's name.
TEST(JournalTest, EachLineGetsThePriorityOfWhatItSays) {
  struct Row {
    const char* name;
    const char* line;
    int priority;
  } rows[] = {
      {"a program's complaint", "xtavolin-host: unknown option '--x'", journal::kError},
      {"an error report without a host", "error: 53 | File not found | XTavolin | x",
       journal::kError},
      {"a warning of its own", "warning: the log is full", journal::kWarning},
      {"a program's warning", "xtavolin-panel: warning: no touch screen", journal::kWarning},
      {"a part of the program that complains", "error window: cannot write the log",
       journal::kError},
      {"words before the colon are no name", "exit status: 0 done", journal::kInfo},
      {"the list of commands", "commands:", journal::kInfo},
      {"a line of the usage text", "names are 1..32 letters; passwords 1..1024 bytes",
       journal::kInfo},
      {"the usage line", "usage: xtavolin-host [--install DIR]", journal::kInfo},
      {"a usage line indented", "  --install DIR   the installation root", journal::kInfo},
      {"an empty line", "", journal::kInfo},
  };
  // EXPECT lets the loop go on after a wrong row, and the row's name tells which one it was.
  for (const Row& r : rows) EXPECT_EQ(journal::PriorityOf(r.line), r.priority) << r.name;
}

// The priority depends on the text of the whole line, so the buffer has to hold a line back until
// its newline arrives, even when the stream is flushed in between.
TEST(JournalTest, ALineWrittenInPiecesAndFlushedHalfwayGetsOnePrefix) {
  // Declared before the buffer that points to it, so that it is destroyed after the buffer.
  std::stringbuf target;
  journal::PriorityPrefixBuffer buffer(&target);
  std::ostream out(&buffer);
  out << "xtavolin-host: line " << 3 << std::flush << ": bad\n"
      << "usage: xtavolin-host\n"
      << "warning: cut";
  // "warning: cut" has no newline yet and must not show up here.
  EXPECT_EQ(target.str(), "<3>xtavolin-host: line 3: bad\n<6>usage: xtavolin-host\n");
  buffer.Flush();  // the unfinished last line is passed on as one
  EXPECT_EQ(target.str(),
            "<3>xtavolin-host: line 3: bad\n<6>usage: xtavolin-host\n<4>warning: cut\n");
}

// systemd writes the variable as device and inode in decimal, joined by a colon. A regular file
// can play the stream here, because the check compares just these two numbers with those of the
// descriptor.
TEST(JournalTest, OnlyTheStreamThatTheVariableNamesIsTheJournal) {
  xt_test::TempDir dir;
  const int fd = open(dir.File("stream").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  struct stat st {};
  ASSERT_EQ(fstat(fd, &st), 0);
  const std::string dev = std::to_string(st.st_dev), ino = std::to_string(st.st_ino);
  struct Row {
    const char* name;
    const char* value;  // null: the variable is not set
    int fd;
    bool journal;
  };
  // Both values begin with the correct text: inode 42 would become 421 or 42x. A comparison that
  // stops early would accept them. They are named strings because the rows keep pointers into
  // them.
  const std::string same = dev + ":" + ino, otherInode = dev + ":" + ino + "1",
                    trailing = same + "x";
  // Descriptor 1000 is taken to be unused in the test process, so its device and inode cannot be
  // read and the answer must be no.
  const Row rows[] = {
      {"the same device and inode", same.c_str(), fd, true},
      {"another inode", otherInode.c_str(), fd, false},
      {"trailing text", trailing.c_str(), fd, false},
      {"no colon", ino.c_str(), fd, false},
      {"empty", "", fd, false},
      {"not set", nullptr, fd, false},
      {"a descriptor that is not open", same.c_str(), 1000, false},
  };
  for (const Row& r : rows) EXPECT_EQ(journal::IsJournalStream(r.value, r.fd), r.journal) << r.name;
  close(fd);
}

// Runs `program` with `arguments`, its standard error going to the file `err`, with
// $JOURNAL_STREAM naming that file when `asUnderSystemd`; the lines it wrote there.
std::vector<std::string> StandardErrorLines(const std::string& program,
                                            const std::string& arguments, bool asUnderSystemd,
                                            int exitCode = 2, const std::string& environment = "") {
  xt_test::TempDir dir;
  // The file has to exist before the program starts, since its inode goes into the program's
  // environment.
  const xt_test::fs::path err = dir.Write("err", "");
  struct stat st {};
  // A function that returns a value cannot use ASSERT, so failures here are recorded and the run
  // goes on.
  EXPECT_EQ(stat(err.c_str(), &st), 0);
  // The shell's "2>" empties the file and keeps its inode.
  const std::string journal = asUnderSystemd ? "JOURNAL_STREAM=" + std::to_string(st.st_dev) + ":" +
                                                   std::to_string(st.st_ino)
                                             : "JOURNAL_STREAM=";
  // An empty JOURNAL_STREAM hides one inherited from a test run that is itself under systemd.
  // `arguments` and `environment` reach the shell unquoted: they can hold several words, and the
  // caller quotes paths in them.
  const std::string cmd = "env " + journal + " " + environment + " '" +
                          (xt_test::BuildDir() / "bin" / program).string() + "' " + arguments +
                          " </dev/null >/dev/null 2>'" + err.string() + "'";
  // The result is a wait status, not the exit code, hence the macros on the next line.
  const int raw = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == exitCode) << cmd;
  std::vector<std::string> lines;
  std::istringstream in(xt_test::ReadAll(err));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// An unknown option gives the complaint first, as an error, and then the usage text, whose lines
// are informational. At least two lines are required so that the loop over the usage text checks
// something.
TEST(JournalTest, ProgramsUnderSystemdTellThePriorityOfEachLine) {
  for (const char* program : {"xtavolin-host", "xtavolin-users"}) {
    const std::vector<std::string> lines = StandardErrorLines(program, "--no-such-option", true);
    ASSERT_GE(lines.size(), 2u) << program;
    EXPECT_THAT(lines[0], StartsWith(std::string("<3>") + program + ": ")) << program;
    for (std::size_t i = 1; i < lines.size(); ++i)
      EXPECT_THAT(lines[i], StartsWith("<6>")) << program << " line " << i << ": " << lines[i];
  }
}

// The same call as above with the variable empty: the text must come without any prefix.
TEST(JournalTest, ProgramsElsewhereWriteTheirLinesAsTheyAre) {
  for (const char* program : {"xtavolin-host", "xtavolin-users"}) {
    const std::vector<std::string> lines = StandardErrorLines(program, "--no-such-option", false);
    ASSERT_FALSE(lines.empty()) << program;
    EXPECT_THAT(lines[0], StartsWith(std::string(program) + ": ")) << program;
    for (const std::string& line : lines) EXPECT_THAT(line, ::testing::Not(StartsWith("<")));
  }
}

// Qt's own messages: a platform that cannot be loaded gives Qt's warning, then the panel's
// error (exit code 7), each one line with its priority; Qt's text spans lines and stays one.
TEST(JournalTest, ThePanelGivesQtsMessagesTheirPriority) {
  // The inner quotes keep a build path with spaces in one argument.
  const std::string args = "--install '" + (xt_test::BuildDir() / "demo").string() + "'";
  const std::vector<std::string> lines =
      StandardErrorLines("xtavolin-panel", args, true, 7, "QT_QPA_PLATFORM=no-such-platform");
  // The exact count shows that Qt's list of plugins, checked below as part of the panel's error,
  // does not turn into further entries.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], StartsWith("<4>qt.qpa.plugin: "));
  EXPECT_THAT(lines[1], StartsWith("<3>xtavolin-panel: cannot open the display: "));
  EXPECT_THAT(lines[1], ::testing::HasSubstr("Available platform plugins are:"));
}

}  // namespace
