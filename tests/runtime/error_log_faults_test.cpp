// The error log "Log/errors.log" under faults: each step of an append fails in turn (disk
// full, I/O error, write-protected folder), and the power goes after each step. The log keeps
// its old lines byte for byte or gains the whole new line, a failure is noted, and the next
// report is logged.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FileFaults.h"
#include "base/Files.h"
#include "interfaces/Services.h"
#include "runtime/StandInErrorWindow.h"
#include "xt_test/Files.h"

namespace outside {
namespace {

namespace fs = std::filesystem;
using xt_test::FaultySteps;
using xt_test::FileBytes;
using xt_test::FolderEntries;

const std::string kOld =
    "error: 53 | File not found | XTavolin | ###U:### ###B:false### ###F:0###WerteLesen\n"
    "error: 6 | Overflow | XTavolin | ###U:### ###B:false### ###F:0###Mano_Click\n";

ErrorReport Bericht(double number, const std::string& procedure) {
  return {number, "Disk full", "XTavolin", "###U:### ###B:false### ###F:0###" + procedure, true};
}

class ErrorLogFaults : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    root = fs::canonical(install.path());
    folder = root / "Log";
    fs::create_directories(folder);
    file = folder / "errors.log";
    if (HadOld()) std::ofstream(file, std::ios::binary) << kOld;
    line = ErrorLog::Line(Bericht(61, "WerteSchreiben")) + "\n";
  }
  void TearDown() override { TheServices().files = nullptr; }

  bool HadOld() const { return GetParam(); }
  std::optional<std::string> Old() const {
    return HadOld() ? std::optional<std::string>(kOld) : std::nullopt;
  }
  std::optional<std::string> Now() const {
    if (!fs::exists(file)) return std::nullopt;
    return FileBytes(file);
  }

  // One report through a log whose file goes through `steps`; whether writing it failed.
  bool Report(FileSteps& steps, const ErrorReport& r, std::string* err = nullptr) {
    DiskFileSystem disk(steps);
    TheServices().files = &disk;
    ErrorLog log(file);
    ::testing::internal::CaptureStderr();
    log.Add(r);
    std::string text = ::testing::internal::GetCapturedStderr();
    if (err) *err = text;
    TheServices().files = nullptr;
    return log.LogFailed();
  }

  void Restore() {
    for (const auto& e : fs::directory_iterator(folder)) fs::remove(e.path());
    if (HadOld()) std::ofstream(file, std::ios::binary) << kOld;
  }

  xt_test::TempDir install;
  fs::path root, folder, file;
  std::string line;
};

TEST_P(ErrorLogFaults, EachStepFailsInTurn) {
  FaultySteps probe(folder);
  ASSERT_FALSE(Report(probe, Bericht(61, "WerteSchreiben")));
  const int steps = static_cast<int>(probe.Steps().size());
  ASSERT_GE(steps, 4) << "open, write, flush, close";
  const std::string neu = (HadOld() ? kOld : "") + line;
  ASSERT_EQ(Now(), neu);
  Restore();

  int injected = 0;
  for (int e : {ENOSPC, EIO, EACCES}) {
    for (int n = 1; n <= steps; ++n) {
      ++injected;
      FaultySteps faulty(folder);
      faulty.failAt = n;
      faulty.error = e;
      std::string err;
      const bool failed = Report(faulty, Bericht(61, "WerteSchreiben"), &err);
      SCOPED_TRACE("step " + std::to_string(n) + " (" + faulty.Failed() + ") fails with errno " +
                   std::to_string(e));
      ASSERT_FALSE(faulty.Failed().empty());
      // A close after the flush cannot take the line back.
      if (faulty.Failed() == "close") {
        EXPECT_FALSE(failed);
        EXPECT_EQ(Now(), neu);
      } else {
        EXPECT_TRUE(failed);
        EXPECT_EQ(Now(), Old());
        EXPECT_NE(err.find("cannot write the log"), std::string::npos) << err;
        EXPECT_NE(err.find(file.string()), std::string::npos) << err;
      }
      std::set<std::string> expected;
      if (Now()) expected.insert("errors.log");
      EXPECT_EQ(FolderEntries(folder), expected);

      // The next report is logged after what stands there.
      const std::optional<std::string> before = Now();
      FaultySteps clean(folder);
      EXPECT_FALSE(Report(clean, Bericht(57, "IniSchreiben")));
      EXPECT_EQ(Now(), before.value_or("") + ErrorLog::Line(Bericht(57, "IniSchreiben")) + "\n");
      Restore();
    }
  }
  RecordProperty("operations_injected", injected);
}

TEST_P(ErrorLogFaults, ThePowerGoesAfterEachStep) {
  FaultySteps probe(folder);
  ASSERT_FALSE(Report(probe, Bericht(61, "WerteSchreiben")));
  const int steps = static_cast<int>(probe.Steps().size());
  const std::string neu = (HadOld() ? kOld : "") + line;
  Restore();

  int losses = 0;
  for (int k = 0; k <= steps; ++k) {
    for (bool torn : {false, true}) {
      for (std::size_t kept = 0;; ++kept) {
        ++losses;
        FaultySteps faulty(folder);
        faulty.crashAfter = k;
        Report(faulty, Bericht(61, "WerteSchreiben"));
        const std::size_t pending = faulty.PendingFolderChanges();
        faulty.PowerLoss(kept, torn);
        SCOPED_TRACE("power lost after step " + std::to_string(k) + " with " +
                     std::to_string(kept) + " of " + std::to_string(pending) +
                     " folder changes kept" + (torn ? ", unflushed data half kept" : ""));
        const std::string after = Now().value_or("");
        if (k == steps) {
          EXPECT_EQ(after, neu) << "a line that was logged is on the disk";
        }
        // The old lines stand; at most a part of the new one follows them.
        const std::string old = HadOld() ? kOld : "";
        ASSERT_EQ(after.compare(0, old.size(), old), 0) << after;
        EXPECT_EQ(line.compare(0, after.size() - old.size(), after, old.size()), 0) << after;
        if (torn) {
          // The next report starts a line of its own, after whatever part stands there.
          FaultySteps clean(folder);
          EXPECT_FALSE(Report(clean, Bericht(57, "IniSchreiben")));
          std::istringstream lines(FileBytes(file));
          std::vector<std::string> all;
          for (std::string l; std::getline(lines, l);) all.push_back(l);
          ASSERT_FALSE(all.empty());
          EXPECT_EQ(all.back(), ErrorLog::Line(Bericht(57, "IniSchreiben")));
          EXPECT_EQ(FileBytes(file).back(), '\n');
        }
        Restore();
        if (kept >= pending) break;
      }
    }
  }
  RecordProperty("power_losses", losses);
}

INSTANTIATE_TEST_SUITE_P(Log, ErrorLogFaults, ::testing::Bool(), [](const auto& info) {
  return info.param ? std::string("WithOldLines") : std::string("New");
});

}  // namespace
}  // namespace outside
