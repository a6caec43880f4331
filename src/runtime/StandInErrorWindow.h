#pragma once
// Our stand-in for the error window: each report is kept in order, appended as the line
// "error: NUMBER | DESCRIPTION | SOURCE | REPORT" to the log file of the installation
// ("Log/errors.log") and shown by the host that observes the window (xtavolin-host prints it
// on its output). A window that no host observes shows the line on standard error instead.

#include "engines/Wiring.h"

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
  // `logFile` is appended to; its folder is created when missing. An empty path: no file.
  explicit ErrorLog(std::filesystem::path logFile = {});

  // Keeps the report, appends its line to the log file through the file seam
  // (TheServices().Files()), then tells the observer, or without one writes the line to
  // standard error. A log that cannot be written is noted once on standard error, the file
  // keeps its old lines; it never throws.
  void Add(ErrorReport report);

  const std::vector<ErrorReport>& Reports() const { return reports_; }
  const std::filesystem::path& LogFile() const { return logFile_; }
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

  // "error: 53 | File not found | XTavolin | ###U:...": line breaks in a field become blanks.
  static std::string Line(const ErrorReport& report);

 private:
  void Append(const std::string& line);
  std::filesystem::path logFile_;
  std::vector<ErrorReport> reports_;
  bool logFailed_ = false, failureNoted_ = false;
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
