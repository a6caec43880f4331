#pragma once
// The lines of the panel's error window: each report as time, procedure, number and
// description, newest first; repeats of one report fold into its line with a count. Adding a
// report costs the same whether it is the first or the millionth: lines are found by a hash,
// and at most a fixed number of them are kept. Knows nothing of Qt.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "interfaces/Services.h"

namespace panel {

// One line of the error window.
struct ErrorLine {
  std::string procedure;                       // what follows the last "###" of the report text
  std::string number;                          // "53", or with its fraction
  std::string description;                     // line breaks become blanks
  std::chrono::system_clock::time_point last;  // when the last report of the line came
  long long count = 1;                         // reports folded into the line
};

// The line a report received at `at` shows. A report text without "###" is its procedure as a
// whole.
ErrorLine LineOf(const outside::ErrorReport& report, std::chrono::system_clock::time_point at);

class ErrorList {
 public:
  static constexpr std::size_t kCapacity = 1000;

  // Keeps at most `capacity` lines (at least one); a new line beyond that drops the line that
  // was begun first. Log/errors.log keeps every report.
  explicit ErrorList(std::size_t capacity = kCapacity);

  // The row (0 the newest) of the line that `line` folds into: the same procedure, number and
  // description; none when it begins a line of its own.
  std::optional<std::size_t> RowOf(const ErrorLine& line) const;
  // Whether a new line drops the last row first.
  bool Full() const { return lines_.size() >= capacity_; }
  // Adds one report: a repeat counts on in its row and takes its time, another report becomes
  // row 0 (after the last row was dropped when Full()). Returns the row it is in.
  std::size_t Add(const ErrorLine& line);
  // Drops the last row, the line that was begun first; nothing when there is none.
  void DropLast();

  std::size_t Size() const { return lines_.size(); }
  const ErrorLine& Row(std::size_t row) const { return lines_[lines_.size() - 1 - row]; }
  long long Reports() const { return reports_; }       // every report added
  long long DroppedLines() const { return dropped_; }  // lines dropped to make room

 private:
  static std::string KeyOf(const ErrorLine& line);

  std::size_t capacity_;
  std::deque<ErrorLine> lines_;                              // the oldest first
  std::unordered_map<std::string, std::uint64_t> numberOf_;  // key -> number of its line
  std::uint64_t firstNumber_ = 0;                            // the number of lines_.front()
  long long reports_ = 0, dropped_ = 0;
};

}  // namespace panel
