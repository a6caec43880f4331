#pragma once
// Our stand-in for the error window: each report is kept in order, appended as the line
// "TIME error: NUMBER | DESCRIPTION | SOURCE | REPORT" to the log file of the installation
// ("Log/errors.log", TIME in UTC as 2026-12-24T16:40:05.123Z) and shown by the host that
// observes the window as "error: ..." without the time (xtavolin-host prints it on its output).
// A window that no host observes shows that line on standard error instead.

#include "engines/Wiring.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "interfaces/Services.h"

namespace outside {

// The reports of every error window of one installation, and their log file. Shared by the
// windows that the error-window factory creates, so a host can reach them at any time.
class ErrorLog {
 public:
  static constexpr long long kDefaultMaxBytes = 1LL << 20;

  // `logFile` is appended to; its folder is created when missing. An empty path: no file.
  // Before an append would make the file longer than `maxBytes`, it is renamed to the same
  // name with ".1" added (replacing the one before) and a new file is begun; a single line
  // longer than that still goes to a file of its own.
  explicit ErrorLog(std::filesystem::path logFile = {}, long long maxBytes = kDefaultMaxBytes);

  // Keeps the report, appends its line with the time to the log file through the file seam
  // (TheServices().Files()), then tells the observer, or without one writes the line to
  // standard error. A log that cannot be written or renamed is noted once on standard error
  // (a failed rename leaves the lines in the file, a failed append keeps its old lines); it
  // never throws. The file's length is learnt on the first append and after a failure and
  // counted on otherwise, so an append costs the same however long the file is.
  void Add(ErrorReport report);

  // The last kKeptReports reports, oldest first (the log file has them all), and how many there
  // were in all: a long run keeps its memory flat.
  static constexpr std::size_t kKeptReports = 1000;
  const std::deque<ErrorReport>& Reports() const { return reports_; }
  std::uint64_t ReportCount() const { return reportCount_; }
  const std::filesystem::path& LogFile() const { return logFile_; }
  // Where the file is, checked before every write: for a log inside the installation, the
  // file-name service's confined resolution, which raises for a name that leads outside (a
  // link); the write is then refused and noted like any other failure. Unset: LogFile().
  std::function<std::string()> resolve;
  // Whether the last attempt to write the log file failed.
  bool LogFailed() const { return logFailed_; }
  // Number of "CloseMe" calls received.
  int Closes() const { return closes_; }
  // Counts a "CloseMe" and tells the close observer.
  void NoteClose();

  // Called after each report (the host's, which shows it); must not throw.
  std::function<void(const ErrorReport&)> observer;
  // Called after each "CloseMe" (the host's, which closes its window); must not throw.
  std::function<void()> closeObserver;

  // The wall clock of the log's times; empty: the system clock. For tests that need a
  // known time.
  std::function<std::chrono::system_clock::time_point()> TEST_Now;

  // "error: 53 | File not found | XTavolin | ###U:...": line breaks in a field become blanks.
  static std::string Line(const ErrorReport& report);
  // An error number as a whole number when it is one ("53"), else with its fraction.
  static std::string NumberText(double number);
  // The time in UTC to the millisecond, ISO 8601: "2026-12-24T16:40:05.123Z".
  static std::string UtcTime(std::chrono::system_clock::time_point t);

 private:
  void Append(const std::string& line);
  // Renames the file when `bytes` more would make it too long.
  void MakeRoomFor(std::size_t bytes);
  void NoteFailure(const char* what, const vb::Error& e);

  std::filesystem::path logFile_;
  long long maxBytes_;
  long long size_ = -1;  // the file's length as last learnt and counted on; -1: to be learnt
  std::deque<ErrorReport> reports_;
  std::uint64_t reportCount_ = 0;
  bool logFailed_ = false, failureNoted_ = false, rotationFailureNoted_ = false;
  int closes_ = 0;
};

class StandInErrorWindow : public ErrorWindow {
 public:
  explicit StandInErrorWindow(std::shared_ptr<ErrorLog> log);

  // "ErrMessage" (number, description, source, report text, first report) adds a report;
  // "CloseMe" closes the window. Names match without regard to letter case. Raises 438 for
  // another name, 450 for a wrong number of arguments, and a conversion error (13, 94) for
  // an argument of the wrong type.
  void Call(std::string_view method, std::span<Variant> args) override;

  bool Closed() const { return closed_; }
  ErrorLog& Log() { return *log_; }

 private:
  std::shared_ptr<ErrorLog> log_;
  bool closed_ = false;
};

}  // namespace outside
