// The file seam on real files where the system meets other accounts and other file systems: a
// saved file keeps its group, owner and mode, a new file takes its folder's, and a save works
// where the file system refuses hard links; new folders are named on the disk.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "FileFaults.h"
#include "base/Files.h"
#include "xt_test/Files.h"
#include "xt_test/Raised.h"

namespace {

namespace fs = std::filesystem;

struct stat Stat(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st;
}

// Runs `what` in a child process as the account `uid` with the primary group `gid` and the
// supplementary groups `groups`; its exit status (0 when `what` returned true).
int As(uid_t uid, gid_t gid, std::vector<gid_t> groups, const std::function<bool()>& what) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
      ::_exit(90);
    ::_exit(what() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Save(const fs::path& file, const std::string& bytes) {
  try {
    outside::DiskFileSystem().WriteAtomically(file.string(), bytes);
    return true;
  } catch (const vb::Error&) {
    return false;
  }
}

// The operators' accounts of a panel: 2001 and 2002 of the group 3000; 2003 of none.
constexpr uid_t kErster = 2001, kZweiter = 2002, kFremder = 2003;
constexpr gid_t kGruppe = 3000;

class FilesAsAccounts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other accounts";
    folder = dir.path() / "Parameter";
    fs::create_directories(folder);
    // The installation's folder belongs to the panel's group, which may write it.
    ASSERT_EQ(::chown(dir.path().c_str(), 0, kGruppe), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chown(folder.c_str(), 0, kGruppe), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0775), 0);
    program = folder / "Program.ini";
    xt_test::WriteAll(program, "[Project]\r\nOrderOfServiceCounter1=1\r\n");
    ASSERT_EQ(::chown(program.c_str(), 2000, kGruppe), 0);
    ASSERT_EQ(::chmod(program.c_str(), 0664), 0);
  }
  xt_test::TempDir dir;
  fs::path folder, program;
};

TEST_F(FilesAsAccounts, ASecondAccountOfTheGroupSavesAfterTheFirstAndTheFileKeepsItsGroupAndMode) {
  EXPECT_EQ(As(kErster, kErster, {kGruppe}, [&] { return Save(program, "erster\n"); }), 0);
  EXPECT_EQ(Stat(program).st_gid, kGruppe);
  EXPECT_EQ(Stat(program).st_mode & 07777, 0664u);
  EXPECT_EQ(As(kZweiter, kZweiter, {kGruppe}, [&] { return Save(program, "zweiter\n"); }), 0);
  EXPECT_EQ(xt_test::ReadAll(program), "zweiter\n");
  EXPECT_EQ(Stat(program).st_gid, kGruppe);
  EXPECT_EQ(Stat(program).st_mode & 07777, 0664u);
}

TEST_F(FilesAsAccounts, RootKeepsTheOwnerOfTheFileItSaves) {
  ASSERT_TRUE(Save(program, "root\n"));
  EXPECT_EQ(Stat(program).st_uid, 2000u);
  EXPECT_EQ(Stat(program).st_gid, kGruppe);
}

TEST_F(FilesAsAccounts, AnAccountThatCannotGiveTheGroupBackIsRefusedBeforeAnythingIsWritten) {
  // The file is writable for everybody, but its group would be lost.
  ASSERT_EQ(::chmod(program.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  const std::string old = xt_test::ReadAll(program);
  const int refused = As(kFremder, kFremder, {}, [&] {
    try {
      outside::DiskFileSystem().CheckKeepsGroup(program.string());
      return false;
    } catch (const vb::Error& e) {
      return e.number == vb::kPermissionDenied &&
             e.description.find("group") != std::string::npos &&
             e.description.find(program.string()) != std::string::npos;
    }
  });
  EXPECT_EQ(refused, 0) << "the check names the file and its group";
  EXPECT_EQ(As(kFremder, kFremder, {}, [&] { return Save(program, "fremd\n"); }), 1);
  EXPECT_EQ(xt_test::ReadAll(program), old);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
      << "no temporary file stays";
}

TEST_F(FilesAsAccounts, ANewLogTakesItsFoldersGroupAndModeSoTheSecondAccountAppendsToo) {
  const fs::path log = folder / "Program.log";
  auto append = [&](const char* line) {
    return [&log, line] {
      try {
        outside::DiskFileSystem().Append(log.string(), line);
        return true;
      } catch (const vb::Error&) {
        return false;
      }
    };
  };
  EXPECT_EQ(As(kErster, kErster, {kGruppe}, append("erster\n")), 0);
  EXPECT_EQ(Stat(log).st_gid, kGruppe);
  EXPECT_EQ(Stat(log).st_mode & 07777, 0664u);
  EXPECT_EQ(As(kZweiter, kZweiter, {kGruppe}, append("zweiter\n")), 0);
  EXPECT_EQ(xt_test::ReadAll(log), "erster\nzweiter\n");
}

// Where link(2) is refused (FAT, exFAT, some shares), the old file is kept by a copy until the
// folder is flushed; the save succeeds and leaves nothing beside the file.
TEST(FilesWithoutLinks, ASaveWorksWhereHardLinksAreRefused) {
  for (int error : {EPERM, ENOTSUP, EMLINK}) {
    SCOPED_TRACE(error);
    xt_test::TempDir dir;
    const fs::path file = dir.path() / "Program.ini";
    xt_test::WriteAll(file, "alt\n");
    // Which step is the link: a run without faults tells.
    int link = 0;
    {
      xt_test::FaultySteps probe(dir.path());
      outside::DiskFileSystem(probe).WriteAtomically(file.string(), "alt\n");
      const auto& steps = probe.Steps();
      link = static_cast<int>(std::find(steps.begin(), steps.end(), "link") - steps.begin()) + 1;
      ASSERT_LE(link, static_cast<int>(steps.size()));
    }
    xt_test::FaultySteps steps(dir.path());
    steps.failAt = link;
    steps.error = error;
    outside::DiskFileSystem(steps).WriteAtomically(file.string(), "neu\n");
    EXPECT_EQ(xt_test::ReadAll(file), "neu\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  }
}

// A log that is a link (to the users file, say) is refused with its name, whoever appends, and
// what the link points to is left as it was; a link to a folder above the log still works.
TEST(FilesAppend, ALogThatIsALinkIsRefusedAndItsTargetKept) {
  xt_test::TempDir dir;
  const fs::path users = dir.path() / "users.json";
  xt_test::WriteAll(users, "{}\n");
  const fs::path log = dir.path() / "Program.log";
  fs::create_symlink(users, log);
  const std::string raised = xt_test::RaisedBy([&] {
                               outside::DiskFileSystem().Append(log.string(), "save\n");
                             }).description;
  EXPECT_NE(raised.find("Program.log"), std::string::npos) << raised;
  EXPECT_EQ(xt_test::ReadAll(users), "{}\n");

  fs::create_directory(dir.path() / "Parameter");
  fs::create_directory_symlink(dir.path() / "Parameter", dir.path() / "Linked");
  outside::DiskFileSystem().Append((dir.path() / "Linked" / "Program.log").string(), "save\n");
  EXPECT_EQ(xt_test::ReadAll(dir.path() / "Parameter" / "Program.log"), "save\n");
}

// Each folder made is named on the disk before the next one is made inside it; folders that
// are there take no step at all.
TEST(FilesMakeFolders, EachNewFolderIsFlushedIntoTheOneAboveIt) {
  xt_test::TempDir dir;
  const fs::path deep = dir.path() / "a" / "b" / "c";
  xt_test::FaultySteps steps(dir.path());
  outside::DiskFileSystem(steps).MakeFolders(deep.string() + "/");
  EXPECT_TRUE(fs::is_directory(deep));
  using Steps = std::vector<std::string>;
  const std::string make = "make folder", flush = "folder flush";
  EXPECT_EQ(steps.Steps(), (Steps{make, flush, make, flush, make, flush}));
  outside::DiskFileSystem(steps).MakeFolders(deep.string());
  EXPECT_EQ(steps.Steps().size(), 6u) << "nothing to make";
}

// A failure names the folder asked for; the folders made before it stay.
TEST(FilesMakeFolders, AFailureIsRaisedWithTheFolder) {
  const struct {
    const char* name;
    int failAt, error;
    std::int32_t number;
    bool made;  // whether "a" stays
  } cases[] = {
      {"a file in the place of a folder", 0, 0, vb::kPathFileAccess, false},
      {"the first folder cannot be made", 1, EACCES, vb::kPermissionDenied, false},
      {"its name does not reach the disk", 2, EIO, vb::kDeviceIO, true},
      {"the second folder cannot be made", 3, ENOSPC, vb::kDiskFull, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    xt_test::TempDir dir;
    if (c.failAt == 0) xt_test::WriteAll(dir.path() / "a", "file");
    const std::string deep = (dir.path() / "a" / "b").string();
    xt_test::FaultySteps steps(dir.path());
    steps.failAt = c.failAt;
    steps.error = c.error;
    const vb::Error e =
        xt_test::RaisedBy([&] { outside::DiskFileSystem(steps).MakeFolders(deep); });
    EXPECT_EQ(e.number, c.number);
    EXPECT_NE(e.description.find(deep), std::string::npos) << e.description;
    EXPECT_FALSE(fs::exists(deep));
    if (c.failAt != 0) {
      EXPECT_EQ(fs::is_directory(dir.path() / "a"), c.made);
    }
  }
}

}  // namespace
