/*
 * Takes error reports through a late-bound call and keeps them in memory and in a size-limited log
 * file. Call matches the method name without regard to case, checks and converts the arguments,
 * and passes the report to the shared ErrorLog. Add stores it, appends one UTC-stamped line
 * through Append, then tells the observer or, without one, stderr. Append tracks the file's length
 * in size_, where a negative value means unknown, and lets MakeRoomFor rename a full log first.
 */
#include "runtime/StandInErrorWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>

#include "base/Files.h"
#include "base/Text.h"

namespace outside {

namespace fs = std::filesystem;

namespace {

constexpr vb::Long kWrongArguments = 450;

std::string OneLine(std::string s) {
  // A line break inside a description would split one report over several log lines.
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}

void RequireArguments(std::string_view method, std::span<Variant> args, std::size_t count) {
  if (args.size() != count)
    vb::Raise(kWrongArguments, "Wrong number of arguments or invalid property assignment: " +
                                   std::string(method) + " takes " + std::to_string(count));
}

}  // namespace

ErrorLog::ErrorLog(fs::path logFile, long long maxBytes)
    : logFile_(std::move(logFile)), maxBytes_(maxBytes) {}

std::string ErrorLog::NumberText(double n) {
  char buf[40];
  // Whole numbers below 1e15 print without exponent or fraction, so 53.0 gives "53"; others get 17
  // digits, enough to read the same double back.
  if (std::isfinite(n) && n == std::trunc(n) && std::fabs(n) < 1e15)
    std::snprintf(buf, sizeof buf, "%.0f", n);
  else
    std::snprintf(buf, sizeof buf, "%.17g", n);
  return buf;
}

std::string ErrorLog::UtcTime(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  // floor, unlike a truncating cast, keeps the milliseconds within 0..999 before 1970 too: -1 ms
  // gives second -1 and .999.
  const auto ms = floor<milliseconds>(t.time_since_epoch());
  const auto secs = floor<seconds>(ms);
  const std::time_t whole = static_cast<std::time_t>(secs.count());
  std::tm utc{};
  gmtime_r(&whole, &utc);
  char buf[96];  // room for any year the compiler can imagine
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>((ms - secs).count()));
  return buf;
}

std::string ErrorLog::Line(const ErrorReport& r) {
  return "error: " + NumberText(r.number) + " | " + OneLine(r.description) + " | " +
         OneLine(r.source) + " | " + OneLine(r.report);
}

void ErrorLog::Add(ErrorReport report) {
  reports_.push_back(std::move(report));
  ++reportCount_;
  if (reports_.size() > kKeptReports) reports_.pop_front();
  const ErrorReport& r = reports_.back();
  std::string line = Line(r);
  const auto now = TEST_Now ? TEST_Now() : std::chrono::system_clock::now();
  Append(UtcTime(now) + " " + line + "\n");
  if (observer)
    observer(r);
  else
    std::cerr << line << std::endl;
}

void ErrorLog::NoteClose() {
  ++closes_;
  if (closeObserver) closeObserver();
}

void ErrorLog::Append(const std::string& text) {
  if (logFile_.empty()) return;
  FileSystem& files = TheServices().Files();
  if (resolve) {
    try {
      const fs::path where = resolve();
      // The counted length belongs to the old path and would rotate the new file at the wrong
      // moment.
      if (where != logFile_) size_ = -1;  // another file: its length is learnt anew
      logFile_ = where;
    } catch (const vb::Error& e) {
      logFailed_ = true;
      if (!failureNoted_) NoteFailure("refused to write the log", e);
      // Shared with the append failure below: only the first of either kind reaches stderr, while
      // logFailed_ follows the latest attempt.
      failureNoted_ = true;
      return;
    }
  }
  if (size_ < 0) {
    try {
      files.MakeFolders(logFile_.parent_path().string());
    } catch (const vb::Error&) {
      // The append that follows fails as well and is noted with its reason.
    }
    size_ = std::max(0LL, files.SizeOf(logFile_.string()));
  }
  MakeRoomFor(text.size());
  logFailed_ = false;
  try {
    files.Append(logFile_.string(), text);
    size_ += static_cast<long long>(text.size());
  } catch (const vb::Error& e) {
    logFailed_ = true;
    // Part of the text may have been written, so the next append asks for the length again.
    size_ = -1;
    if (!failureNoted_) NoteFailure("cannot write the log", e);
    failureNoted_ = true;
  }
}

void ErrorLog::MakeRoomFor(std::size_t bytes) {
  // With a limit of 1000, a size of 950 and 60 new bytes, 1010 exceeds it and the file is renamed.
  // An empty log is never renamed, so a text longer than the limit is still written whole.
  if (size_ == 0 || size_ + static_cast<long long>(bytes) <= maxBytes_) return;
  FileSystem& files = TheServices().Files();
  try {
    files.Rename(logFile_.string(), logFile_.string() + ".1");
    size_ = 0;
  } catch (const vb::Error& e) {
    // Whether the name changed is not known for sure: the length is learnt again.
    size_ = std::max(0LL, files.SizeOf(logFile_.string()));
    // The caller appends anyway: the log may outgrow its limit, but the report is not dropped.
    if (!rotationFailureNoted_) NoteFailure("cannot rename the full log", e);
    rotationFailureNoted_ = true;
  }
}

void ErrorLog::NoteFailure(const char* what, const vb::Error& e) {
  std::cerr << "error window: " << what << ": " << e.description << std::endl;
}

StandInErrorWindow::StandInErrorWindow(std::shared_ptr<ErrorLog> log) : log_(std::move(log)) {}

void StandInErrorWindow::Call(std::string_view method, std::span<Variant> args) {
  if (EqualsNoCase(method, "ErrMessage")) {
    RequireArguments(method, args, 5);
    // All conversions run before Add, so an argument that raises leaves no partial report.
    ErrorReport r{vb::CDbl(args[0]), vb::CStr(args[1]), vb::CStr(args[2]), vb::CStr(args[3]),
                  vb::CBool(args[4])};
    log_->Add(std::move(r));
  } else if (EqualsNoCase(method, "CloseMe")) {
    RequireArguments(method, args, 0);
    closed_ = true;
    log_->NoteClose();
  } else {
    vb::Raise(vb::kNoMember);
  }
}

}  // namespace outside
