#include "runtime/StandInErrorWindow.h"

#include <cmath>
#include <cstdio>
#include <iostream>

#include "base/Files.h"
#include "base/Text.h"

namespace outside {

namespace fs = std::filesystem;

namespace {

constexpr vb::Long kWrongArguments = 450;

std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}

// An error number as a whole number when it is one ("53"), else with its fraction.
std::string NumberText(double n) {
  char buf[40];
  if (std::isfinite(n) && n == std::trunc(n) && std::fabs(n) < 1e15)
    std::snprintf(buf, sizeof buf, "%.0f", n);
  else
    std::snprintf(buf, sizeof buf, "%.17g", n);
  return buf;
}

void RequireArguments(std::string_view method, std::span<Variant> args, std::size_t count) {
  if (args.size() != count)
    vb::Raise(kWrongArguments, "Wrong number of arguments or invalid property assignment: " +
                                   std::string(method) + " takes " + std::to_string(count));
}

}  // namespace

ErrorLog::ErrorLog(fs::path logFile) : logFile_(std::move(logFile)) {}

std::string ErrorLog::Line(const ErrorReport& r) {
  return "error: " + NumberText(r.number) + " | " + OneLine(r.description) + " | " +
         OneLine(r.source) + " | " + OneLine(r.report);
}

void ErrorLog::Add(ErrorReport report) {
  reports_.push_back(std::move(report));
  const ErrorReport& r = reports_.back();
  std::string line = Line(r);
  Append(line);
  if (observer)
    observer(r);
  else
    std::cerr << line << std::endl;
}

void ErrorLog::NoteClose() {
  ++closes_;
  if (closeObserver) closeObserver();
}

void ErrorLog::Append(const std::string& line) {
  if (logFile_.empty()) return;
  std::error_code ec;
  fs::create_directories(logFile_.parent_path(), ec);
  logFailed_ = false;
  try {
    TheServices().Files().Append(logFile_.string(), line + "\n");
  } catch (const vb::Error& e) {
    logFailed_ = true;
    if (!failureNoted_) {
      std::cerr << "error window: cannot write the log: " << e.description << std::endl;
      failureNoted_ = true;
    }
  }
}

StandInErrorWindow::StandInErrorWindow(std::shared_ptr<ErrorLog> log) : log_(std::move(log)) {}

void StandInErrorWindow::Call(std::string_view method, std::span<Variant> args) {
  if (EqualsNoCase(method, "ErrMessage")) {
    RequireArguments(method, args, 5);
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
