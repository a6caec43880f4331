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
  const std::string who =
      "  (level " + Member(m, "level") + ", machine " + Member(m, "machine") + ")";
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

// A reader that collects up to `count` records into `lines`.
outside::LineReader Collect(std::vector<std::string>& lines, std::size_t count) {
  return [&lines, count](std::string_view line) {
    if (lines.size() >= count) return outside::LineVerdict::Stop;
    if (auto text = Describe(line)) lines.push_back(std::move(*text));
    return lines.size() >= count ? outside::LineVerdict::Stop : outside::LineVerdict::Next;
  };
}

}  // namespace

std::vector<std::string> LastChanges(std::string_view log, std::size_t count) {
  std::vector<std::string> lines;
  outside::EachLineFromTheEnd(log, Collect(lines, count));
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
  if (count > 0) outside::EachLineFromTheEnd(files, path, Collect(lines, count));
  return lines;
}

}  // namespace host
