/*
 * Reduces error reports to one-line rows and keeps a limited number of them, found by key. Each
 * new line gets the next running number, and lines_ holds consecutive numbers from firstNumber_
 * on. A stored number minus firstNumber_ is therefore the deque index, even after old lines have
 * gone. The deque, the map and firstNumber_ must change together.
 */
#include "panel/ErrorList.h"

#include <algorithm>

#include "runtime/StandInErrorWindow.h"

namespace panel {

namespace {

std::string OneLine(std::string_view s) {
  std::string out(s);
  std::replace_if(
      out.begin(), out.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return out;
}

}  // namespace

ErrorLine LineOf(const outside::ErrorReport& report, std::chrono::system_clock::time_point at) {
  std::string_view text = report.report;
  // The last mark counts: "a###b###Save" gives "Save".
  if (const std::size_t marks = text.rfind("###"); marks != std::string_view::npos)
    text.remove_prefix(marks + 3);
  return {OneLine(text), outside::ErrorLog::NumberText(report.number), OneLine(report.description),
          at, 1};
}

ErrorList::ErrorList(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

std::string ErrorList::KeyOf(const ErrorLine& line) {
  // The unit separator cannot stand in a procedure name or an error number.
  return line.procedure + '\x1f' + line.number + '\x1f' + line.description;
}

std::optional<std::size_t> ErrorList::RowOf(const ErrorLine& line) const {
  auto it = numberOf_.find(KeyOf(line));
  if (it == numberOf_.end()) return std::nullopt;
  // Rows count from the back: with firstNumber_ 5 and three lines, number 5 has index 0 and is row
  // 2.
  return lines_.size() - 1 - static_cast<std::size_t>(it->second - firstNumber_);
}

std::size_t ErrorList::Add(const ErrorLine& line) {
  ++reports_;
  std::string key = KeyOf(line);
  if (auto it = numberOf_.find(key); it != numberOf_.end()) {
    // A repeat stays in its row; only its count and time change.
    ErrorLine& folded = lines_[static_cast<std::size_t>(it->second - firstNumber_)];
    folded.count += line.count;
    folded.last = line.last;
    return lines_.size() - 1 - static_cast<std::size_t>(it->second - firstNumber_);
  }
  if (Full()) DropLast();
  // Taken before push_back, while the size is still the new line's index.
  numberOf_.emplace(std::move(key), firstNumber_ + lines_.size());
  lines_.push_back(line);
  return 0;
}

void ErrorList::DropLast() {
  if (lines_.empty()) return;
  // Must come before pop_front, since the key is built from the front line.
  numberOf_.erase(KeyOf(lines_.front()));
  lines_.pop_front();
  ++firstNumber_;
  ++dropped_;
}

}  // namespace panel
