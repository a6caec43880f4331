// The error log "Log/errors.log" under faults: each step of an append fails in turn (disk
// full, I/O error, write-protected folder), and the power goes after each step. The log keeps
// its old lines byte for byte or gains the whole new line, a failure is noted, and the next
// report is logged. The same for an append that first renames the full log to errors.log.1:
// no old line is lost.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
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
    "2026-12-24T16:40:01.000Z error: 53 | File not found | XTavolin | ###U:### ###B:false### "
    "###F:0###WerteLesen\n"
    "2026-12-24T16:40:02.000Z error: 6 | Overflow | XTavolin | ###U:### ###B:false### "
    "###F:0###Mano_Click\n";
const std::string kOlder =
    "2026-12-24T15:00:00.000Z error: 9 | Subscript out of range | XTavolin | ###Rahmen\n";

// The time of every report of these tests.
const auto kNow = std::chrono::sys_days{std::chrono::year{2026} / 12 / 24} +
                  std::chrono::hours{16} + std::chrono::minutes{40} +
                  std::chrono::milliseconds{5123};

ErrorReport Bericht(double number, const std::string& procedure) {
  return {number, "Disk full", "XTavolin", "###U:### ###B:false### ###F:0###" + procedure, true};
}

// The report's line in the log.
std::string Logged(const ErrorReport& r) {
  return "2026-12-24T16:40:05.123Z " + ErrorLog::Line(r) + "\n";
}

// One report through `log`, whose file goes through `steps` for it; whether writing it failed.
// What went to standard error meanwhile goes to *err.
bool ReportThrough(FileSteps& steps, ErrorLog& log, const ErrorReport& r, std::string* err) {
  DiskFileSystem disk(steps);
  TheServices().files = &disk;
  ::testing::internal::CaptureStderr();
  log.Add(r);
  std::string text = ::testing::internal::GetCapturedStderr();
  if (err) *err = text;
  TheServices().files = nullptr;
  return log.LogFailed();
}

// A log of `file` no longer than `maxBytes` whose reports come at kNow.
std::unique_ptr<ErrorLog> LogOf(const fs::path& file, long long maxBytes) {
  auto log = std::make_unique<ErrorLog>(file, maxBytes);
  log->TEST_Now = [] { return kNow; };
  return log;
}

class ErrorLogFaults : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    root = fs::canonical(install.path());
    folder = root / "Log";
    fs::create_directories(folder);
    file = folder / "errors.log";
    if (HadOld()) std::ofstream(file, std::ios::binary) << kOld;
    line = Logged(Bericht(61, "WerteSchreiben"));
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

  // One report through a fresh log.
  bool Report(FileSteps& steps, const ErrorReport& r, std::string* err = nullptr) {
    return ReportThrough(steps, *LogOf(file, ErrorLog::kDefaultMaxBytes), r, err);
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
      EXPECT_EQ(Now(), before.value_or("") + Logged(Bericht(57, "IniSchreiben")));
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
          EXPECT_EQ(all.back() + "\n", Logged(Bericht(57, "IniSchreiben")));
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

// An append that renames the full log first: errors.log holds kOld and the next line makes it
// too long (two new lines would fit), errors.log.1 holds the generation before.
class RotationFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::canonical(install.path()) / "Log";
    fs::create_directories(folder);
    file = folder / "errors.log";
    older = folder / "errors.log.1";
    Restore();
  }
  void TearDown() override { TheServices().files = nullptr; }

  void Restore() {
    for (const auto& e : fs::directory_iterator(folder)) fs::remove(e.path());
    std::ofstream(file, std::ios::binary) << kOld;
    std::ofstream(older, std::ios::binary) << kOlder;
  }
  std::unique_ptr<ErrorLog> Log() const { return LogOf(file, kMax); }
  // One report through a fresh log.
  bool Report(FileSteps& steps, const ErrorReport& r, std::string* err = nullptr) {
    return ReportThrough(steps, *Log(), r, err);
  }
  static std::string Bytes(const fs::path& p) { return fs::exists(p) ? FileBytes(p) : ""; }

  // The old lines are whole in one of the two files, in no other place, and nothing else is
  // in the folder.
  void ExpectOldLinesKept() const {
    const std::string one = Bytes(older), log = Bytes(file);
    const bool renamed = one.compare(0, kOld.size(), kOld) == 0;
    if (!renamed) {
      EXPECT_EQ(one, kOlder);
      EXPECT_EQ(log.compare(0, kOld.size(), kOld), 0) << log;
    } else {
      EXPECT_EQ(log.find(kOld), std::string::npos) << log;
    }
    for (const std::string& name : FolderEntries(folder))
      EXPECT_TRUE(name == "errors.log" || name == "errors.log.1") << name;
  }

  xt_test::TempDir install;
  fs::path folder, file, older;
  const std::string neu = Logged(Bericht(61, "WerteSchreiben"));
  const std::string next = Logged(Bericht(57, "IniSchreiben"));
  const long long kMax = static_cast<long long>(kOld.size() + 16);
};

TEST_F(RotationFaults, EachStepFailsInTurnAndNoOldLineIsLost) {
  FaultySteps probe(folder);
  ASSERT_FALSE(Report(probe, Bericht(61, "WerteSchreiben")));
  ASSERT_EQ(Bytes(older), kOld) << "the full log was renamed, the one before replaced";
  ASSERT_EQ(Bytes(file), neu);
  ASSERT_EQ(probe.Steps().front(), "rename");
  ASSERT_GT(kOld.size() + neu.size(), static_cast<std::size_t>(kMax));
  ASSERT_LE(neu.size() + next.size(), static_cast<std::size_t>(kMax));
  const int steps = static_cast<int>(probe.Steps().size());
  Restore();

  int injected = 0;
  for (int e : {ENOSPC, EIO, EACCES}) {
    for (int n = 1; n <= steps; ++n) {
      ++injected;
      FaultySteps faulty(folder);
      faulty.failAt = n;
      faulty.error = e;
      std::string err;
      auto log = Log();
      const bool failed = ReportThrough(faulty, *log, Bericht(61, "WerteSchreiben"), &err);
      SCOPED_TRACE("step " + std::to_string(n) + " (" + faulty.Failed() + ") fails with errno " +
                   std::to_string(e));
      ASSERT_FALSE(faulty.Failed().empty());
      ExpectOldLinesKept();
      const bool renamed = Bytes(older) == kOld;
      EXPECT_EQ(Bytes(file), (renamed ? "" : kOld) + (failed ? "" : neu));
      if (faulty.Failed() == "rename") {
        // The lines stay in the full log: one too long is better than one lost.
        EXPECT_FALSE(renamed);
        EXPECT_FALSE(failed);
        EXPECT_NE(err.find("cannot rename the full log"), std::string::npos) << err;
        EXPECT_NE(err.find(file.string()), std::string::npos) << err;
      }
      if (failed) {
        EXPECT_NE(err.find("cannot write the log"), std::string::npos) << err;
      }

      // The next report to the same log goes after what stands there, or to a new log when
      // that is full: the log knows the file's length whatever the fault left.
      const std::string oneBefore = Bytes(older), logBefore = Bytes(file);
      FaultySteps clean(folder);
      EXPECT_FALSE(ReportThrough(clean, *log, Bericht(57, "IniSchreiben"), nullptr));
      if (logBefore.size() + next.size() > static_cast<std::size_t>(kMax)) {
        EXPECT_EQ(Bytes(older), logBefore);
        EXPECT_EQ(Bytes(file), next);
      } else {
        EXPECT_EQ(Bytes(older), oneBefore);
        EXPECT_EQ(Bytes(file), logBefore + next);
      }
      Restore();
    }
  }
  RecordProperty("operations_injected", injected);
}

TEST_F(RotationFaults, ThePowerGoesAfterEachStepAndNoOldLineIsLost) {
  FaultySteps probe(folder);
  ASSERT_FALSE(Report(probe, Bericht(61, "WerteSchreiben")));
  const int steps = static_cast<int>(probe.Steps().size());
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
        ExpectOldLinesKept();
        if (k == steps) {
          EXPECT_EQ(Bytes(older), kOld);
          EXPECT_EQ(Bytes(file), neu) << "a line that was logged is on the disk";
        }
        Restore();
        if (kept >= pending) break;
      }
    }
  }
  RecordProperty("power_losses", losses);
}

}  // namespace
}  // namespace outside
