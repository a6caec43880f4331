/*
 * Checks the #include lines of a source tree against a table of layers. ParseTable reads the table
 * top down and accepts a row only if the folders it names were accepted before it, so the accepted
 * layers can't form a cycle. CheckIncludes then walks the tree and passes the source files in
 * sorted order to a Checker, which finds the folder each included header lies in and looks it up
 * in the including folder's layer. Breaches and counts gather in one Check, which is returned to
 * the caller.
 */
#include "LayerRules.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

namespace layers {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Words(std::string_view line) {
  std::istringstream in{std::string(line)};
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

struct Row {
  int line = 0;
  std::vector<std::string> words;  // the folder, then what it may include
};

// The rows of the text with their continuation lines joined, comments and empty lines left out.
std::vector<Row> Rows(std::string_view text) {
  std::vector<Row> rows;
  std::istringstream in{std::string(text)};
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    // Without a '#', find gives npos and substr keeps the whole line.
    line = line.substr(0, line.find('#'));
    std::vector<std::string> words = Words(line);
    if (words.empty()) continue;
    // line[0] exists because the line holds at least one word. An indented line with no row before
    // it starts a row of its own.
    const bool continues = line[0] == ' ' || line[0] == '\t';
    if (continues && !rows.empty()) {
      rows.back().words.insert(rows.back().words.end(), words.begin(), words.end());
    } else {
      // The number stays that of the row's first line, so an error in a continuation line is
      // reported there.
      rows.push_back({number, std::move(words)});
    }
  }
  return rows;
}

// Why `row` may not stand after the layers in `below` and beside `all`; nothing when it may.
std::optional<std::string> RowError(const Row& row, const std::set<std::string>& below,
                                    const std::set<std::string>& all) {
  const std::string& folder = row.words[0];
  if (below.count(folder)) return folder + " has a row already";
  for (std::size_t i = 1; i < row.words.size(); ++i) {
    const std::string& other = row.words[i];
    // Tested first: the folder is in `all` but not yet in `below`, so the last test would
    // otherwise report it as not below itself.
    if (other == folder) return folder + " names itself (its own headers are always allowed)";
    if (!all.count(other)) return folder + " names " + other + ", which has no row";
    if (!below.count(other)) return folder + " names " + other + ", which is not below it";
  }
  return std::nullopt;
}

bool IsSource(const fs::path& p) {
  static const std::set<std::string> kExtensions{".h", ".hpp", ".cpp", ".cc", ".c"};
  return kExtensions.count(p.extension().string()) > 0;
}

// The folder below `root` of the header that `include` names from `file`; nothing when the
// header is not one of the tree's.
std::optional<std::string> HeaderFolder(const fs::path& root, const fs::path& file,
                                        const std::string& include, bool quoted) {
  // The root is tried first, so a quoted name found both there and beside the including file
  // counts as the root's.
  std::vector<fs::path> bases{root};
  if (quoted) bases.push_back(file.parent_path());
  for (const fs::path& base : bases) {
    const fs::path header = (base / include).lexically_normal();
    if (!fs::is_regular_file(header)) continue;
    const fs::path below = header.lexically_relative(root);
    if (below.empty() || *below.begin() == "..") return std::nullopt;
    // "ui/Box.h" gives "ui"; a header directly in the root gives an empty string.
    return below.parent_path().generic_string();
  }
  return std::nullopt;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) s += (s.empty() ? "" : " ") + w;
  return s.empty() ? "nothing" : s;
}

class Checker {
 public:
  Checker(const std::vector<Layer>& table, fs::path root) : root_(std::move(root)) {
    // Keeps pointers into `table`, which must outlive the Checker.
    for (const Layer& layer : table) rows_[layer.folder] = &layer;
  }

  void File(const fs::path& file, Check& check) const {
    ++check.files;
    const std::string folder = file.parent_path().lexically_relative(root_).generic_string();
    const std::string name = Named(file);
    // The relative path of the root itself is "."; it becomes "" to match what HeaderFolder
    // returns. The lookup is exact: "ui/widgets" needs its own row even when "ui" has one.
    auto row = rows_.find(folder == "." ? "" : folder);
    if (row == rows_.end()) {
      check.breaches.push_back(name + ":1: the folder '" + folder +
                               "' has no row in the layer table");
      return;
    }
    Includes(file, name, *row->second, check);
  }

 private:
  std::string Named(const fs::path& file) const {
    return (root_.filename() / file.lexically_relative(root_)).generic_string();
  }

  void Includes(const fs::path& file, const std::string& name, const Layer& layer,
                Check& check) const {
    // Group 1 is the opening quote or bracket, group 2 the path. Lines are matched as text, so an
    // include inside an inactive #if counts too.
    static const std::regex kInclude(R"(^\s*#\s*include\s*(["<])([^">]+)[">])");
    std::ifstream in(file);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      std::smatch m;
      if (!std::regex_search(line, m, kInclude)) continue;
      const std::string include = m[2];
      std::optional<std::string> folder = HeaderFolder(root_, file, include, m[1] == "\"");
      // Headers outside the tree, such as <map>, are neither counted nor judged.
      if (!folder) continue;
      ++check.includes;
      if (Allowed(layer, *folder)) continue;
      check.breaches.push_back(name + ":" + std::to_string(number) + ": #include \"" + include +
                               "\": " + layer.folder + " may include only " +
                               Joined(layer.mayInclude) + " (not " +
                               (folder->empty() ? "the root" : *folder) + ")");
    }
  }

  static bool Allowed(const Layer& layer, const std::string& folder) {
    return folder == layer.folder || std::find(layer.mayInclude.begin(), layer.mayInclude.end(),
                                               folder) != layer.mayInclude.end();
  }

  fs::path root_;
  std::map<std::string, const Layer*> rows_;
};

}  // namespace

std::vector<Layer> ParseTable(std::string_view text, std::vector<std::string>* errors) {
  const std::vector<Row> rows = Rows(text);
  std::set<std::string> all;
  // Gathered before any row is judged, so that RowError can tell a folder whose row comes later
  // from one with no row.
  for (const Row& row : rows) all.insert(row.words[0]);
  std::vector<Layer> table;
  std::set<std::string> below;
  for (const Row& row : rows) {
    if (std::optional<std::string> why = RowError(row, below, all)) {
      if (errors) errors->push_back("line " + std::to_string(row.line) + ": " + *why);
      // A refused row stays out of `below`, so later rows naming its folder are refused too,
      // unless an earlier row for that folder was accepted.
      continue;
    }
    below.insert(row.words[0]);
    table.push_back({row.words[0], {row.words.begin() + 1, row.words.end()}});
  }
  return table;
}

Check CheckIncludes(const std::vector<Layer>& table, const fs::path& root) {
  std::vector<fs::path> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file() && IsSource(e.path())) files.push_back(e.path());
  // Directory iteration has no specified order; sorting keeps the order of breaches the same from
  // run to run.
  std::sort(files.begin(), files.end());
  Check check;
  const Checker checker(table, root);
  for (const fs::path& file : files) checker.File(file, check);
  return check;
}

}  // namespace layers
