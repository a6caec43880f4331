#include "host/AuditView.h"

#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "runtime/InstallationFileNames.h"

namespace host {

namespace {

// The members of a flat JSON object (strings, numbers, true, false, null) as text: a string
// unescaped, anything else as written. nullopt for a line that is no whole object of that kind.
std::optional<std::map<std::string, std::string>> FlatObject(std::string_view s) {
  std::map<std::string, std::string> members;
  std::size_t i = 0;
  auto blanks = [&] {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r')) ++i;
  };
  auto text = [&]() -> std::optional<std::string> {
    if (i >= s.size() || s[i] != '"') return std::nullopt;
    std::string out;
    for (++i; i < s.size() && s[i] != '"'; ++i) {
      if (s[i] != '\\') {
        out += s[i];
        continue;
      }
      if (++i >= s.size()) return std::nullopt;
      switch (s[i]) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'u':
          if (i + 4 >= s.size()) return std::nullopt;
          out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 4)), nullptr, 16));
          i += 4;
          break;
        default:
          out += s[i];
      }
    }
    if (i >= s.size()) return std::nullopt;
    ++i;
    return out;
  };
  blanks();
  if (i >= s.size() || s[i++] != '{') return std::nullopt;
  for (;;) {
    blanks();
    auto key = text();
    if (!key) return std::nullopt;
    blanks();
    if (i >= s.size() || s[i++] != ':') return std::nullopt;
    blanks();
    std::optional<std::string> value;
    if (i < s.size() && s[i] == '"') {
      value = text();
    } else {
      std::size_t end = i;
      while (end < s.size() && s[end] != ',' && s[end] != '}' && s[end] != ' ') ++end;
      if (end > i) value = std::string(s.substr(i, end - i));
      i = end;
    }
    if (!value) return std::nullopt;
    members[*key] = *value;
    blanks();
    if (i < s.size() && s[i] == ',') {
      ++i;
      continue;
    }
    if (i < s.size() && s[i] == '}') {
      ++i;
      blanks();
      return i == s.size() ? std::optional(members) : std::nullopt;
    }
    return std::nullopt;
  }
}

std::string Member(const std::map<std::string, std::string>& m, const char* key) {
  auto it = m.find(key);
  return it == m.end() ? std::string() : it->second;
}

// "2026-12-22T18:30:05.123Z" as "2026-12-22 18:30:05".
std::string Time(std::string t) {
  if (t.size() >= 19 && t[10] == 'T') return t.substr(0, 10) + " " + t.substr(11, 8);
  return t;
}

std::string Describe(const std::map<std::string, std::string>& m) {
  const std::string event = Member(m, "event");
  const std::string who =
      "  (level " + Member(m, "level") + ", machine " + Member(m, "machine") + ")";
  std::string text = Time(Member(m, "time")) + "  ";
  if (event == "value")
    return text + Member(m, "variable") + "  " + Member(m, "old") + " -> " + Member(m, "new") + who;
  if (event == "limit")
    return text + "limit " + Member(m, "kind") + "  level " + Member(m, "old") + " -> " +
           Member(m, "new") + who;
  if (event == "changed outside") return text + Member(m, "file") + " changed outside the screen";
  if (event == "program file") return text + "program file written again" + who;
  return text + event;
}

}  // namespace

std::vector<std::string> LastChanges(std::string_view log, std::size_t count) {
  std::vector<std::string> lines;
  std::size_t end = log.size();
  while (end > 0 && lines.size() < count) {
    std::size_t begin = log.rfind('\n', end - 1);
    begin = begin == std::string_view::npos ? 0 : begin + 1;
    if (auto m = FlatObject(log.substr(begin, end - begin))) lines.push_back(Describe(*m));
    if (begin == 0) break;
    end = begin - 1;
  }
  return lines;
}

std::vector<std::string> LastChangesOf(const std::filesystem::path& root, std::size_t count) {
  // The log's name as the screen resolves it: without regard to letter case, inside the root.
  std::string path;
  try {
    path = outside::InstallationFileNames(root).FullPath("Parameter\\Program.log");
  } catch (const vb::Error& e) {
    return {"the audit log cannot be read: " + e.description};
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return LastChanges(text.str(), count);
}

}  // namespace host
