// A save killed at every point: a child process makes one save (intent, program file through the
// INI store, end) and is killed with SIGKILL before each of its file-system steps in turn. A
// fresh log object in this process then never reports a change made outside (a save cut short
// it reports once), while a real change made outside after a save that ended is still reported.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "AuditFixture.h"
#include "xt_test/Files.h"

namespace presets {
namespace {

namespace fs = std::filesystem;
using namespace audit_test;

// The POSIX steps, counted; before step `killAt` (from 1) the process kills itself.
class KillingSteps : public outside::FileSteps {
 public:
  explicit KillingSteps(int killAt) : killAt_(killAt) {}
  int taken = 0;

  int Writable(const std::string& path) override { return Step(), real_.Writable(path); }
  int Create(const std::string& path, unsigned mode, bool exact, int& fd) override {
    return Step(), real_.Create(path, mode, exact, fd);
  }
  int Write(int fd, std::string_view bytes) override { return Step(), real_.Write(fd, bytes); }
  int Flush(int fd) override { return Step(), real_.Flush(fd); }
  int Close(int fd) override { return Step(), real_.Close(fd); }
  int Link(const std::string& existing, const std::string& newName) override {
    return Step(), real_.Link(existing, newName);
  }
  int Rename(const std::string& from, const std::string& to) override {
    return Step(), real_.Rename(from, to);
  }
  int FlushFolder(const std::string& folder) override { return Step(), real_.FlushFolder(folder); }
  int Remove(const std::string& path) override { return Step(), real_.Remove(path); }
  int MakeFolder(const std::string& path) override { return Step(), real_.MakeFolder(path); }
  int OpenAppend(const std::string& path, unsigned mode, int& fd, long long& size,
                 bool& created) override {
    return Step(), real_.OpenAppend(path, mode, fd, size, created);
  }
  int Truncate(int fd, long long size) override { return Step(), real_.Truncate(fd, size); }
  int Own(int fd, long uid, long gid, unsigned mode) override {
    return Step(), real_.Own(fd, uid, gid, mode);
  }

 private:
  void Step() {
    if (++taken == killAt_) ::kill(::getpid(), SIGKILL);
  }
  int killAt_;
  outside::FileSteps& real_ = outside::PosixFileSteps();
};

class KilledSave : public ::testing::TestWithParam<std::uint64_t> {
 protected:
  void SetUp() override {
    ini = xt_test::ReadAll(xt_test::SourceDir() / "demo/Parameter/Program.ini");
    t.Write("Parameter/Program.ini", ini);
    AuditLog frueher;
    Speichern(frueher, 90);
    ini = t.Read("Parameter/Program.ini");
    log = t.Read("Parameter/Program.log");
    outside::TheServices().auditLogMaxBytes = GetParam();
  }

  void Restore() {
    for (const auto& e : fs::directory_iterator(t.path() / "Parameter")) fs::remove(e.path());
    t.Write("Parameter/Program.ini", ini);
    t.Write("Parameter/Program.log", log);
  }

  // The save of speed factor 5 through the disk with `steps`.
  static void Save(outside::FileSteps& steps) {
    outside::DiskFileSystem disk(steps);
    outside::TheServices().files = &disk;
    AuditLog log;
    Speichern(log, 5,
              {{"parameter<.drehfak_1>", vb::Variant::FromInt(90), vb::Variant::FromInt(5),
                Ankunft::Erreicht, ""}});
    outside::TheServices().files = nullptr;
  }

  // The save in a child process killed before step `killAt`; whether it was killed.
  static bool KilledAt(int killAt) {
    const pid_t child = ::fork();
    if (child == 0) {
      KillingSteps steps(killAt);
      Save(steps);
      ::_exit(0);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  xt_test::TempDir t;
  Registry registry{nullptr, t.path().string()};
  std::string ini, log;
};

TEST_P(KilledSave, TheNextShowNeverTakesItForAChangeMadeOutside) {
  KillingSteps probe(0);
  Save(probe);
  const int steps = probe.taken;
  ASSERT_GE(steps, 15) << "three appends and the atomic replace of the program file";
  Restore();

  int cutShort = 0;
  for (int n = 1; n <= steps + 1; ++n) {
    SCOPED_TRACE("killed before step " + std::to_string(n) + " of " + std::to_string(steps));
    EXPECT_EQ(KilledAt(n), n <= steps);
    AuditLog show;
    const std::vector<std::int32_t> bericht = Zeigen(show);
    if (!bericht.empty()) {
      EXPECT_EQ(bericht, std::vector<std::int32_t>{kSpeichernAbgebrochen});
      ++cutShort;
    }
    AuditLog danach;
    EXPECT_TRUE(Zeigen(danach).empty()) << "reported once";

    // A change made outside after the next save is still reported.
    AuditLog weiter;
    Speichern(weiter, 7);
    t.Write("Parameter/Program.ini", t.Read("Parameter/Program.ini") + "[Own]\r\n");
    AuditLog nachher;
    EXPECT_EQ(Zeigen(nachher), std::vector<std::int32_t>{kProgrammdateiVeraendert});
    Restore();
  }
  // Between the intent and the end, the save is cut short.
  EXPECT_GT(cutShort, 0);
  EXPECT_LT(cutShort, steps);
  RecordProperty("kills", steps);
}

INSTANTIATE_TEST_SUITE_P(Rotation, KilledSave, ::testing::Values(0, 1), [](const auto& info) {
  return std::string(info.param ? "RotatedAtEachAppend" : "NotRotated");
});

}  // namespace
}  // namespace presets
