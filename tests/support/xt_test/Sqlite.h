#pragma once
// SQL on a database file straight through SQLite, for tests that prepare or change a limits
// database behind the code under test (link SQLite::SQLite3).

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

namespace xt_test {

// Runs the SQL text on the database file `path`, creating the file when it is missing. A
// failure fails the test with SQLite's message.
inline void RunSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
            SQLITE_OK);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  const std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

}  // namespace xt_test
