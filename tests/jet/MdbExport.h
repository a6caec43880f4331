#pragma once
// What mdb-export prints for a table of a Jet file, read back cell by cell: the independent
// reading every test here compares with. Dates as ISO 8601, binary values in hex, Null as an
// unquoted empty cell (std::nullopt).

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace jet_test {

using Cell = std::optional<std::string>;
using Rows = std::vector<std::vector<Cell>>;

inline std::string Shell(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The CSV rows of `table` (the header row first).
inline Rows MdbExport(const std::string& file, const std::string& table) {
  const std::string command = std::string(XT_MDB_EXPORT) + " -T '%Y-%m-%dT%H:%M:%S' -b hex " +
                              Shell(file) + " " + Shell(table) + " 2>/dev/null";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    EXPECT_EQ(pclose(p), 0) << command;
  }
  Rows rows(1);
  Cell cell;
  bool quoted = false, inQuotes = false;
  auto endCell = [&] {
    rows.back().push_back(quoted || !cell->empty() ? cell : Cell{});
    cell = std::string();
    quoted = false;
  };
  cell = std::string();
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    if (inQuotes) {
      if (c == '"' && i + 1 < out.size() && out[i + 1] == '"') {
        *cell += '"';
        ++i;
      } else if (c == '"') {
        inQuotes = false;
      } else {
        *cell += c;
      }
    } else if (c == '"') {
      inQuotes = quoted = true;
    } else if (c == ',') {
      endCell();
    } else if (c == '\n') {
      endCell();
      rows.emplace_back();
    } else {
      *cell += c;
    }
  }
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

}  // namespace jet_test
