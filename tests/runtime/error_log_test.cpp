// The error log "Log/errors.log" on real files: every line begins with the time of its report
// in UTC, and the log is renamed to errors.log.1 before a line would make it longer than its
// size; the host still sees each report's line without the time.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/Files.h"
#include "interfaces/Services.h"
#include "runtime/StandInErrorWindow.h"
#include "xt_test/Files.h"

namespace outside {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using std::chrono::year;

sys_time<milliseconds> At(year y, int month, int day, int h, int min, int s, int ms) {
  return sys_days{y / month / day} + hours{h} + minutes{min} + seconds{s} + milliseconds{ms};
}

TEST(ErrorLogTime, IsUtcToTheMillisecond) {
  struct Case {
    const char* name;
    system_clock::time_point at;
    const char* text;
  } cases[] = {
      {"the epoch", system_clock::time_point{}, "1970-01-01T00:00:00.000Z"},
      {"an afternoon", At(year{2026}, 12, 24, 16, 40, 5, 123), "2026-12-24T16:40:05.123Z"},
      {"milliseconds with zeros", At(year{2026}, 1, 2, 3, 4, 5, 7), "2026-01-02T03:04:05.007Z"},
      {"a leap day's last millisecond", At(year{2028}, 2, 29, 23, 59, 59, 999),
       "2028-02-29T23:59:59.999Z"},
      {"microseconds are cut, not rounded",
       At(year{2026}, 12, 31, 23, 59, 59, 999) + microseconds{999}, "2026-12-31T23:59:59.999Z"},
      {"before the epoch", system_clock::time_point{} - milliseconds{1},
       "1969-12-31T23:59:59.999Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorLog::UtcTime(c.at), c.text);
  }
}

ErrorReport Bericht(double number, const std::string& description, const std::string& procedure) {
  return {number, description, "XTavolin", "###U:### ###B:false### ###F:0###" + procedure, true};
}

class ErrorLogFile : public ::testing::Test {
 protected:
  void SetUp() override { TheServices().files = nullptr; }  // the disk
  // A log of the installation no longer than `maxBytes`, whose reports come at kNow.
  std::unique_ptr<ErrorLog> Log(long long maxBytes = ErrorLog::kDefaultMaxBytes) {
    auto log = std::make_unique<ErrorLog>(file, maxBytes);
    log->TEST_Now = [this] { return now; };
    log->observer = [this](const ErrorReport& r) { shown.push_back(ErrorLog::Line(r)); };
    return log;
  }
  std::string Bytes(const fs::path& p) const { return fs::exists(p) ? xt_test::ReadAll(p) : ""; }

  xt_test::TempDir install;
  fs::path file = install.path() / "Log" / "errors.log";
  fs::path older = install.path() / "Log" / "errors.log.1";
  system_clock::time_point now = At(year{2026}, 12, 24, 16, 40, 5, 123);
  std::vector<std::string> shown;
};

TEST_F(ErrorLogFile, EachLineBeginsWithTheTimeOfItsReportAndTheHostSeesItWithout) {
  auto log = Log();
  log->Add(Bericht(53, "File not found", "WerteLesen"));
  now += milliseconds{1877};
  log->Add(Bericht(6, "Overflow\nin line", "Mano_Click"));
  EXPECT_EQ(Bytes(file),
            "2026-12-24T16:40:05.123Z error: 53 | File not found | XTavolin | ###U:### "
            "###B:false### ###F:0###WerteLesen\n"
            "2026-12-24T16:40:07.000Z error: 6 | Overflow in line | XTavolin | ###U:### "
            "###B:false### ###F:0###Mano_Click\n");
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "error: 53 | File not found | XTavolin | ###U:### ###B:false### "
                       "###F:0###WerteLesen",
                       "error: 6 | Overflow in line | XTavolin | ###U:### ###B:false### "
                       "###F:0###Mano_Click"}));
}

TEST_F(ErrorLogFile, WithoutATestClockTheTimeIsTheSystemClocks) {
  ErrorLog log(file);
  log.observer = [](const ErrorReport&) {};
  const auto before = system_clock::now();
  log.Add(Bericht(53, "File not found", "WerteLesen"));
  const auto after = system_clock::now();
  const std::string line = Bytes(file);
  const std::string stamp = line.substr(0, line.find(' '));
  // The times have one length, so they sort as text.
  EXPECT_LE(ErrorLog::UtcTime(before), stamp);
  EXPECT_GE(ErrorLog::UtcTime(after), stamp);
}

TEST_F(ErrorLogFile, IsRenamedBeforeALineWouldMakeItLongerThanItsSize) {
  // Every line has the same length here: three fit exactly.
  const std::string one = ErrorLog::UtcTime(now) + " " +
                          ErrorLog::Line(Bericht(11, "Division by zero", "Rechne")) + "\n";
  auto log = Log(static_cast<long long>(3 * one.size()));
  std::vector<std::string> lines;
  for (int n = 11; n <= 17; ++n) {
    log->Add(Bericht(n, "Division by zero", "Rechne"));
    lines.push_back(ErrorLog::UtcTime(now) + " " + shown.back() + "\n");
    ASSERT_EQ(lines.back().size(), one.size());
    if (n == 13) {
      EXPECT_EQ(Bytes(file), lines[0] + lines[1] + lines[2]) << "exactly full, not renamed";
      EXPECT_FALSE(fs::exists(older));
    }
    if (n == 14) {
      EXPECT_EQ(Bytes(older), lines[0] + lines[1] + lines[2]);
      EXPECT_EQ(Bytes(file), lines[3]);
    }
  }
  // One generation is kept: the second renaming replaced the first.
  EXPECT_EQ(Bytes(older), lines[3] + lines[4] + lines[5]);
  EXPECT_EQ(Bytes(file), lines[6]);
  EXPECT_EQ(shown.size(), 7u);
  EXPECT_EQ(log->Reports().size(), 7u);
  EXPECT_FALSE(log->LogFailed());
}

TEST_F(ErrorLogFile, TheSizeCountsWhatTheFileHeldBefore) {
  struct Case {
    const char* name;
    std::string before;  // the file before the first report; "" none
    long long maxBytes;
    std::string older, log;  // the files after the report
  } cases[] = {
      {"no file yet, the line fits", "", 1000, "", "LINE"},
      {"old lines and the line fit", std::string(800, 'x') + "\n", 1000, "",
       std::string(800, 'x') + "\nLINE"},
      {"old lines leave no room", std::string(950, 'x') + "\n", 1000, std::string(950, 'x') + "\n",
       "LINE"},
      {"a line longer than the size, in a new log", "", 10, "", "LINE"},
      {"a line longer than the size, after old lines", "x\n", 10, "x\n", "LINE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(file.parent_path());
    if (!c.before.empty()) xt_test::WriteAll(file, c.before);
    shown.clear();
    auto log = Log(c.maxBytes);
    log->Add(Bericht(53, "File not found", "WerteLesen"));
    const std::string line = ErrorLog::UtcTime(now) + " " + shown.back() + "\n";
    ASSERT_LT(line.size(), 150u) << "the cases are made for a line of about 110 bytes";
    auto expand = [&](std::string s) {
      if (const auto at = s.find("LINE"); at != std::string::npos) s.replace(at, 4, line);
      return s;
    };
    EXPECT_EQ(Bytes(older), expand(c.older));
    EXPECT_EQ(Bytes(file), expand(c.log));
  }
}

// The disk, counting how often the log's length is asked for and the file read.
class CountingDisk : public DiskFileSystem {
 public:
  long long SizeOf(const std::string& path) override {
    ++sizes;
    return DiskFileSystem::SizeOf(path);
  }
  FileContent ReadAll(const std::string& path) override {
    ++reads;
    return DiskFileSystem::ReadAll(path);
  }
  int sizes = 0, reads = 0;
};

TEST_F(ErrorLogFile, TheLengthIsLearntOnceAndCountedOn) {
  xt_test::WriteAll(file, std::string(5000, 'x') + "\n");
  CountingDisk disk;
  TheServices().files = &disk;
  auto log = Log(8000);
  for (int n = 0; n < 100; ++n) log->Add(Bericht(n, "File not found", "WerteLesen"));
  TheServices().files = nullptr;
  EXPECT_EQ(disk.sizes, 1);
  EXPECT_EQ(disk.reads, 0);
  // Counted right: the log was renamed exactly when it would have passed 8000 bytes.
  ASSERT_TRUE(fs::exists(older));
  const std::string first = Bytes(file).substr(0, Bytes(file).find('\n') + 1);
  EXPECT_LE(fs::file_size(older), 8000u);
  EXPECT_GT(fs::file_size(older) + first.size(), 8000u);
  EXPECT_EQ(Bytes(older).substr(0, 5001), std::string(5000, 'x') + "\n");
}

}  // namespace

// A long run keeps only the last reports in memory; the file has them all.
TEST(ErrorLogMemory, KeepsTheLastReportsAndCountsThemAll) {
  outside::ErrorLog log;  // no file
  log.observer = [](const outside::ErrorReport&) {};
  const std::size_t viele = outside::ErrorLog::kKeptReports + 500;
  for (std::size_t i = 1; i <= viele; ++i)
    log.Add({static_cast<double>(i), "report " + std::to_string(i), "XTavolin", "", i == 1});
  EXPECT_EQ(log.Reports().size(), outside::ErrorLog::kKeptReports);
  EXPECT_EQ(log.ReportCount(), viele);
  EXPECT_EQ(log.Reports().front().number, 501);
  EXPECT_EQ(log.Reports().back().description, "report " + std::to_string(viele));
}

}  // namespace outside
