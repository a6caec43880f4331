#include "host/AuditView.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "base/Lines.h"
#include "runtime/InstallationFileNames.h"

namespace host {

namespace {

using nlohmann::json;

// A member as the operator reads it: a text as it stands, anything else as its JSON text; ""
// when missing.
std::string Member(const json& m, const char* key) {
  auto it = m.find(key);
  if (it == m.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  return it->dump(-1, ' ', false, json::error_handler_t::replace);
}

// "2026-12-22T18:30:05.123Z" as "2026-12-22 18:30:05".
std::string Time(std::string t) {
  if (t.size() >= 19 && t[10] == 'T') return t.substr(0, 10) + " " + t.substr(11, 8);
  return t;
}

// The text of one record; nullopt for a line that is none or one of the log's bookkeeping.
std::optional<std::string> Describe(std::string_view line) {
  const json m = json::parse(line, nullptr, false);
  if (m.is_discarded() || !m.is_object()) return std::nullopt;
  const std::string event = Member(m, "event");
  if (event == "save begins" || event == "save ended" || event == "log continued")
    return std::nullopt;
  // The signed-in user where there was one.
  const auto user = m.find("user");
  const std::string by =
      user != m.end() && user->is_string() ? user->get<std::string>() + ", " : "";
  const std::string who =
      "  (" + by + "level " + Member(m, "level") + ", machine " + Member(m, "machine") + ")";
  const std::string text = Time(Member(m, "time")) + "  ";
  const std::string change =
      text + Member(m, "variable") + "  " + Member(m, "old") + " -> " + Member(m, "new");
  if (event == "value") return change + who;
  if (event == "value failed") return change + " failed: " + Member(m, "error") + who;
  if (event == "value unknown") return change + " unknown: " + Member(m, "error") + who;
  if (event == "limit")
    return text + "limit " + Member(m, "kind") + "  level " + Member(m, "old") + " -> " +
           Member(m, "new") + who;
  if (event == "changed outside") return text + Member(m, "file") + " changed outside the screen";
  if (event == "save cut short")
    return text + "the save of " + Member(m, "file") + " was cut short";
  if (event == "program file") return text + "program file written again" + who;
  return text + event;
}

// Whether the line records a value written that nobody had read ("old" null): a save writes
// those of machines the line does not have as well, so they come many at a time.
bool NieGelesen(std::string_view line) {
  const json m = json::parse(line, nullptr, false);
  return m.is_object() && m.value("event", "") == "value" && m.contains("old") &&
         m["old"].is_null();
}

// Collects up to `count` records into `lines`, newest first; values nobody had read, one after
// the other, fold into one record.
class Sammler {
 public:
  Sammler(std::vector<std::string>& lines, std::size_t count) : lines_(lines), count_(count) {}

  outside::LineReader Leser() {
    return [this](std::string_view line) {
      if (lines_.size() >= count_) return outside::LineVerdict::Stop;
      if (NieGelesen(line)) {
        if (anzahl_++ == 0) erste_ = Describe(line).value_or("");
        return outside::LineVerdict::Next;
      }
      auto text = Describe(line);
      if (!text) return outside::LineVerdict::Next;  // bookkeeping: a save's intent or end
      Ende();
      if (lines_.size() < count_) lines_.push_back(std::move(*text));
      return lines_.size() >= count_ ? outside::LineVerdict::Stop : outside::LineVerdict::Next;
    };
  }
  // The fold under way, if any, as its record.
  void Ende() {
    if (anzahl_ == 1 && lines_.size() < count_) lines_.push_back(erste_);
    if (anzahl_ > 1 && lines_.size() < count_)
      lines_.push_back(erste_ + "  and " + std::to_string(anzahl_ - 1) +
                       " more values that had not been read");
    anzahl_ = 0;
  }

 private:
  std::vector<std::string>& lines_;
  std::size_t count_;
  std::size_t anzahl_ = 0;
  std::string erste_;
};

}  // namespace

std::vector<std::string> LastChanges(std::string_view log, std::size_t count) {
  std::vector<std::string> lines;
  Sammler sammler(lines, count);
  outside::EachLineFromTheEnd(log, sammler.Leser());
  sammler.Ende();
  return lines;
}

std::vector<std::string> LastChangesOf(const std::filesystem::path& root, std::size_t count,
                                       outside::FileSystem& files) {
  // The log's name as the screen resolves it: without regard to letter case, inside the root.
  std::string path;
  try {
    path = outside::InstallationFileNames(root).FullPath("Parameter\\Program.log");
  } catch (const vb::Error& e) {
    return {"the audit log cannot be read: " + e.description};
  }
  std::vector<std::string> lines;
  Sammler sammler(lines, count);
  if (count > 0) outside::EachLineFromTheEnd(files, path, sammler.Leser());
  sammler.Ende();
  return lines;
}

}  // namespace host
