// The INI store on real files: reading from and writing to the disk, and the atomic write-back
// with a writer that fails at each step in turn.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <unistd.h>

#include "ini_fakes.h"
#include "runtime/InstallationFileNames.h"

namespace MService::testing {
namespace {

namespace fs = std::filesystem;

// The POSIX steps, one of which fails with `error`; a failing write writes half of its bytes
// first, as a full disk does.
class FailingSteps : public outside::FileSteps {
 public:
  // "writable", "create", "write", "flush", "close", "link", "rename", "folder flush"
  std::string failAt;
  // The errno value a chosen step hands back in place of its real result. While failAt is empty it
  // is not used, so an object with just takenNames set passes the other steps on to the disk.
  int error = 0;
  int takenNames = 0;  // so many names are taken before a create succeeds

  int Writable(const std::string& path) override {
    return failAt == "writable" ? error : real.Writable(path);
  }
  int Create(const std::string& path, unsigned mode, bool exact, int& fd) override {
    // Comes before the failAt check and uses up one name per call: with takenNames = 3 the first
    // three creates return EEXIST without touching the disk and the fourth reaches the real one.
    if (takenNames > 0) {
      --takenNames;
      return EEXIST;
    }
    return failAt == "create" ? error : real.Create(path, mode, exact, fd);
  }
  int Write(int fd, std::string_view bytes) override {
    if (failAt != "write") return real.Write(fd, bytes);
    // Half of the bytes do reach the file, 5 of 10 for example, so the caller is left with a
    // partly written file that it has to remove. The result of this real write is dropped in
    // favour of `error`.
    real.Write(fd, bytes.substr(0, bytes.size() / 2));
    return error;
  }
  int Flush(int fd) override { return failAt == "flush" ? error : real.Flush(fd); }
  int Close(int fd) override {
    // The descriptor is closed for real even when the step is to fail; otherwise each simulated
    // failure would leave one open in the test process.
    int closed = real.Close(fd);
    return failAt == "close" ? error : closed;
  }
  int Link(const std::string& a, const std::string& b) override {
    return failAt == "link" ? error : real.Link(a, b);
  }
  // The one step that fails a single time. The others compare failAt without clearing it, so they
  // fail again on each further call.
  int Rename(const std::string& a, const std::string& b) override {
    if (failAt == "rename") {
      failAt.clear();  // only the rename over the file fails, not the one that puts it back
      return error;
    }
    return real.Rename(a, b);
  }
  int FlushFolder(const std::string& folder) override {
    return failAt == "folder flush" ? error : real.FlushFolder(folder);
  }
  // Removing has no failure of its own: the tests expect a failed write-back to clean up after
  // itself, which needs a remove that reaches the disk.
  int Remove(const std::string& path) override { return real.Remove(path); }
  int MakeFolder(const std::string& path) override { return real.MakeFolder(path); }
  int OpenAppend(const std::string& path, unsigned mode, int& fd, long long& size,
                 bool& created) override {
    return real.OpenAppend(path, mode, fd, size, created);
  }
  int Truncate(int fd, long long size) override { return real.Truncate(fd, size); }
  int Own(int fd, long uid, long gid, unsigned mode) override {
    return failAt == "own" ? error : real.Own(fd, uid, gid, mode);
  }

 private:
  // A reference to steps owned elsewhere; this class adds no file access of its own and just
  // decides whether a call gets through.
  outside::FileSteps& real = outside::PosixFileSteps();
};

class IniDisk : public IniFixture {
 protected:
  void SetUp() override {
    // Has to run first: it sets `root`, which the path below needs, and installs the in-memory
    // files, which the next line takes out again. In the other order the tests would run against
    // memory.
    IniFixture::SetUp();
    outside::TheServices().files = nullptr;  // the real disk
    path = (root / "Program.ini").string();
  }

  // Binary mode keeps CR and LF as given. The temporary stream is closed at the end of the
  // statement, so the bytes are in the file before the test opens it through the store.
  void Write(const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
  // A missing file gives an empty string, just as an empty file does; tests that must tell the two
  // apart look at Folder() or fs::exists.
  std::string Read() const {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The names directly in the temporary folder. Comparing the whole set also catches a temporary
  // file left behind under a name the test cannot know.
  std::set<std::string> Folder() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(root)) names.insert(e.path().filename().string());
    return names;
  }

  std::string path;
};

TEST_F(IniDisk, AMissingFileIsCreatedWithTheOutputsOnly) {
  EXPECT_FALSE(OpenIni(path, false, true));
  EXPECT_EQ(messages.texts, std::vector<std::string>{"File '" + path + "' not found"});
  // OpenIni returned false, yet the store is open and empty, so it has to be closed before the
  // next open is accepted.
  CloseIni();
  EXPECT_FALSE(fs::exists(path)) << "no output: nothing is created";

  EXPECT_FALSE(OpenIni(path, false, false));
  OutputIni(Zahl(5), "Machine1", "SpeedFactor");
  OutputIni(true, "Machine1", "Aktiv");
  CloseIni();
  // The first output creates the section, the second finds it and adds to it; the number 5 and the
  // Boolean become the texts "5" and "true".
  EXPECT_EQ(Read(), "[Machine1]\r\nSpeedFactor=5\r\nAktiv=true\r\n");
  EXPECT_EQ(Folder(), std::set<std::string>{"Program.ini"});
  EXPECT_TRUE(reports.empty());

  ASSERT_TRUE(OpenIni(path, false, true));
  EXPECT_TRUE(InputIniBoolean("machine1", "aktiv", true));
  CloseIni();
}

TEST_F(IniDisk, AFileWithoutOutputIsNotTouched) {
  // Mixed line ends, a comment and an entry in front of the first section: a write-back would drop
  // or change each of these, so equal bytes at the end show that none took place.
  const std::string bytes = "; comment\n\nvorne=1\r\n[A]\rk=1\r\n";
  Write(bytes);
  // The time stamp would also give away a rewrite with the same bytes, which the comparison of the
  // contents cannot see.
  const auto before = fs::last_write_time(path);
  ASSERT_TRUE(OpenIni(path, false, true));
  EXPECT_EQ(InputIniString("A", "k", true), "1");
  CloseIni();
  EXPECT_EQ(Read(), bytes);
  EXPECT_EQ(fs::last_write_time(path), before);
}

TEST_F(IniDisk, EveryByteValueSurvivesTheDisk) {
  std::string value;
  for (int b = 0; b < 256; ++b) {
    // A line end would cut the value short and a bracket could turn the line into a section line,
    // so these four are left out and 252 values remain.
    if (b != '\r' && b != '\n' && b != '[' && b != ']') value += static_cast<char>(b);
  }
  const std::string bytes = "[S]\r\nk=" + value + "\r\n";
  Write(bytes);
  ASSERT_TRUE(OpenIni(path, false, true));
  // OutputIni strips blanks around a string. This value starts with byte 0 and ends with byte 255,
  // so the blank inside it stays and the text comes back whole.
  OutputIni(InputIniString("S", "k", true), "S", "k");
  CloseIni();
  EXPECT_EQ(Read(), bytes);
  EXPECT_TRUE(messages.texts.empty());
}

TEST_F(IniDisk, AFolderInPlaceOfTheFileReadsAsMissingAndCannotBeWritten) {
  // A folder exists under the file's name, so a check for mere existence would pass; the read has
  // to fail and be treated like a missing file.
  fs::create_directory(path);
  EXPECT_FALSE(OpenIni(path, false, true));
  EXPECT_EQ(messages.texts, std::vector<std::string>{"File '" + path + "' not found"});
  OutputIni(Zahl(1), "A", "k");
  // CloseIni raises its error to the caller. InProcedure supplies that caller, which is why the
  // report carries its name and not that of CloseIni.
  InProcedure("WerteSchreiben", [] { CloseIni(); });
  EXPECT_EQ(reports, (std::vector<Report>{{vb::kPathFileAccess, "WerteSchreiben"}}));
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_EQ(Folder(), std::set<std::string>{"Program.ini"});
  // The store is closed although the write failed; if it stayed open, later opens would be
  // refused.
  EXPECT_FALSE(IniOffen);
}

TEST_F(IniDisk, AMissingFolderIsReportedToTheCallerOfCloseIni) {
  // The folder "Parameter" is not created here, so the file has no place to go. The empty folder
  // at the end shows that the write-back does not create it either.
  path = (root / "Parameter" / "Program.ini").string();
  EXPECT_FALSE(OpenIni(path, false, false));
  OutputIni(Zahl(1), "A", "k");
  InProcedure("WerteSchreiben", [] { CloseIni(); });
  EXPECT_EQ(reports, (std::vector<Report>{{vb::kPathNotFound, "WerteSchreiben"}}));
  EXPECT_TRUE(Folder().empty());
}

TEST_F(IniDisk, AWriteBackThatFailsAtAnyStepLeavesTheOldFileAndNoTemporaryFile) {
  struct Case {
    const char* step;
    int error;
    // The error number the errno value has to become. Several errno values may share one: EACCES
    // and EROFS both turn into "permission denied".
    int number;
  };
  const Case cases[] = {
      {"writable", EACCES, vb::kPermissionDenied},  // a write-protected file
      {"writable", EROFS, vb::kPermissionDenied},   // a read-only file system
      {"create", EACCES, vb::kPermissionDenied},    // a read-only folder
      {"create", ENOSPC, vb::kDiskFull},
      {"write", ENOSPC, vb::kDiskFull},
      {"write", EIO, vb::kDeviceIO},
      {"flush", EIO, vb::kDeviceIO},
      {"close", EIO, vb::kDeviceIO},
      {"link", EIO, vb::kDeviceIO},  // EPERM and the like mean no links here: a copy is kept
      {"rename", EBUSY, vb::kPathFileAccess},
      {"folder flush", EIO, vb::kDeviceIO},
  };
  // A finished write-back would drop the comment and turn 3 into 7, so finding exactly these bytes
  // afterwards proves that the old file stayed or was put back.
  const std::string old = "; the operator's comment\r\n[Machine1]\r\nSpeedFactor=3\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.step) + " fails with errno " + std::to_string(c.error));
    Write(old);
    reports.clear();
    // New for each case, since a failing rename clears failAt and would leave a shared object
    // without its failure.
    FailingSteps steps;
    steps.failAt = c.step;
    steps.error = c.error;
    outside::DiskFileSystem faulty(steps);
    outside::TheServices().files = &faulty;

    ASSERT_TRUE(OpenIni(path, false, true));
    OutputIni(Zahl(7), "Machine1", "SpeedFactor");
    InProcedure("WerteSchreiben", [] { CloseIni(); });

    // Exactly one report, with the translated number and under the caller's name: the clean-up
    // after the failure must not add a second one.
    EXPECT_EQ(reports, (std::vector<Report>{{c.number, "WerteSchreiben"}}));
    EXPECT_EQ(Read(), old);
    EXPECT_EQ(Folder(), std::set<std::string>{"Program.ini"});
    EXPECT_FALSE(IniOffen);

    // The service holds a plain pointer to `faulty`, which ends with this round. Null selects the
    // real disk again, on which the next open must succeed.
    outside::TheServices().files = nullptr;
    ASSERT_TRUE(OpenIni(path, false, true)) << "the next open works";
    EXPECT_EQ(InputIniString("Machine1", "SpeedFactor", true), "3");
    CloseIni();
  }
  // Failures of the write-back go to the reporter only; the message box is for the user's
  // messages, such as a file not found.
  EXPECT_TRUE(messages.texts.empty());
}

// There is no earlier file to put back here, so undoing the write means removing the new file, and
// the folder has to end up empty.
TEST_F(IniDisk, AFailedFolderFlushForANewFileLeavesNoFile) {
  FailingSteps steps;
  steps.failAt = "folder flush";
  steps.error = EIO;
  outside::DiskFileSystem faulty(steps);
  outside::TheServices().files = &faulty;
  EXPECT_FALSE(OpenIni(path, false, false));
  OutputIni(Zahl(1), "A", "k");
  InProcedure("WerteSchreiben", [] { CloseIni(); });
  EXPECT_EQ(reports, (std::vector<Report>{{vb::kDeviceIO, "WerteSchreiben"}}));
  EXPECT_TRUE(Folder().empty());
}

TEST_F(IniDisk, AWriteBackKeepsThePermissionBitsAndASymbolicLink) {
  const fs::path real = root / "real.ini";
  std::ofstream(real, std::ios::binary) << "[A]\r\nk=1\r\n";
  // The write bit for others is one that a usual umask takes away from a newly created file, so it
  // survives only if the bits are set explicitly on the replacement.
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_write);
  fs::create_symlink("real.ini", path);
  ASSERT_TRUE(OpenIni(path, false, true));
  OutputIni(Zahl(2), "A", "k");
  CloseIni();
  EXPECT_TRUE(reports.empty());
  // A rename onto the link's own name would replace the link by a plain file and leave real.ini
  // with k=1. The write-back has to go to the link's target.
  EXPECT_TRUE(fs::is_symlink(path));
  EXPECT_EQ(Read(), "[A]\r\nk=2\r\n");
  EXPECT_EQ(fs::status(real).permissions(), fs::perms::owner_read | fs::perms::owner_write |
                                                fs::perms::group_read | fs::perms::others_write);
  EXPECT_EQ(Folder(), (std::set<std::string>{"Program.ini", "real.ini"}));
}

// Permission checks do not hold for the superuser, who may write anything.
TEST_F(IniDisk, AnUnreadableFileReadsAsMissingAndAWriteProtectedOneIsNotReplaced) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser passes every permission check";
  const std::string old = "[A]\r\nk=1\r\n";
  Write(old);
  fs::permissions(path, fs::perms::none);
  EXPECT_FALSE(OpenIni(path, false, true));
  EXPECT_EQ(messages.texts, std::vector<std::string>{"File '" + path + "' not found"});
  CloseIni();
  // Read permission alone: the file opens and can be compared, but it may not be written.
  fs::permissions(path, fs::perms::owner_read);
  EXPECT_EQ(Read(), old);

  ASSERT_TRUE(OpenIni(path, false, true));
  OutputIni(Zahl(2), "A", "k");
  // The folder is still writable, and a POSIX rename asks for rights on the folder, not on the
  // file it replaces. Without a check of the file itself the write-protected file would be
  // replaced.
  InProcedure("WerteSchreiben", [] { CloseIni(); });
  EXPECT_EQ(reports, (std::vector<Report>{{vb::kPermissionDenied, "WerteSchreiben"}}));
  EXPECT_EQ(Read(), old);

  reports.clear();
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  // Now the other way round: the file is writable, but the folder allows only listing and passing
  // through, so no temporary file can be created in it.
  fs::permissions(root, fs::perms::owner_read | fs::perms::owner_exec);
  ASSERT_TRUE(OpenIni(path, false, true));
  OutputIni(Zahl(2), "A", "k");
  InProcedure("WerteSchreiben", [] { CloseIni(); });
  // Given back before the checks, so that the temporary folder can be emptied when the test ends.
  fs::permissions(root, fs::perms::owner_all);
  EXPECT_EQ(reports, (std::vector<Report>{{vb::kPermissionDenied, "WerteSchreiben"}}));
  EXPECT_EQ(Read(), old);
  EXPECT_EQ(Folder(), std::set<std::string>{"Program.ini"});
}

// The demo installation through the installation's file-name service, as the presets screen
// reaches its footer configuration and its program file.
TEST_F(IniDisk, TheDemoInstallationIsReadAndItsProgramFileChangedInOneLine) {
  const char* source = std::getenv("XT_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const fs::path demo = fs::path(source) / "demo";
  fs::create_directories(root / "Tavolin");
  fs::create_directories(root / "Parameter");
  fs::copy_file(demo / "Tavolin" / "Tavolin.ini", root / "Tavolin" / "Tavolin.ini");
  fs::copy_file(demo / "Parameter" / "Program.ini", root / "Parameter" / "Program.ini");
  // Takes the place of the fixture's simple service, because the test below opens a name whose
  // case differs from the one on the disk.
  outside::TheServices().makeFileNames = [this] {
    return std::make_unique<outside::InstallationFileNames>(root);
  };
  auto bytes = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  };
  const std::string footer = bytes(root / "Tavolin" / "Tavolin.ini");

  ASSERT_TRUE(OpenIni("Tavolin\\Tavolin.ini", true, false));
  EXPECT_TRUE(InputIniBoolean("Machine1", "F3", false));
  EXPECT_FALSE(InputIniBoolean("Machine1", "F2", false));
  EXPECT_EQ(InputIniString("Footer", "F3", true), "Standard\\F_level");
  CloseIni();
  EXPECT_EQ(bytes(root / "Tavolin" / "Tavolin.ini"), footer) << "read only: not touched";

  // The demo program file is in the written form, so a write-back changes just the one line.
  std::string expected = bytes(root / "Parameter" / "Program.ini");
  // The section line is part of the searched text, so that a SpeedFactor of another section cannot
  // be taken for this one.
  const std::string before = "[Machine2]\r\nSpeedFactor=100\r\n";
  const std::size_t machine2 = expected.find(before);
  ASSERT_NE(machine2, std::string::npos);
  expected.replace(machine2, before.size(), "[Machine2]\r\nSpeedFactor=5\r\n");
  // Backslash and other case, yet the path must come out as the existing file's spelling;
  // otherwise a case-sensitive disk would find nothing and get a second file.
  ASSERT_TRUE(OpenIni("parameter\\PROGRAM.INI", true, true));
  EXPECT_EQ(IniDatei, (root / "Parameter" / "Program.ini").string());
  OutputIni(vb::Integer{5}, "machine2", "speedfactor");
  CloseIni();
  EXPECT_EQ(bytes(root / "Parameter" / "Program.ini"), expected);
  EXPECT_TRUE(messages.texts.empty());
  EXPECT_TRUE(reports.empty());
}

TEST_F(IniDisk, AWriteBackThroughTheStepsReplacesTheFileAndLeavesNothingElse) {
  Write("[A]\r\nk=1\r\n");
  FailingSteps steps;
  steps.takenNames = 3;  // names left behind by an earlier crash
  outside::DiskFileSystem disk(steps);
  outside::TheServices().files = &disk;
  ASSERT_TRUE(OpenIni(path, false, true));
  OutputIni(Zahl(2), "A", "k");
  // Three creates are refused and the fourth succeeds, so the write-back must go on to other names
  // on EEXIST instead of reporting it.
  InProcedure("WerteSchreiben", [] { CloseIni(); });
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(Read(), "[A]\r\nk=2\r\n");
  EXPECT_EQ(Folder(), std::set<std::string>{"Program.ini"});
}

}  // namespace
}  // namespace MService::testing
