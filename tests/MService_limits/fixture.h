#pragma once
// Test fixtures for the database tests: database files built from SQL text, direct looks into
// a file, and another process that holds a file's write lock. Temporary folders come from
// xt_test/Files.h.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "xt_test/Files.h"
#include "xt_test/Sqlite.h"

namespace xt_test {

namespace fs = std::filesystem;

// The limits table as the databases of the tests create it.
inline constexpr const char* kTabelle = R"(
  CREATE TABLE PRESET_DEFS (machine_type INTEGER, var_name TEXT, offset_or_bitno INTEGER,
                            abs_min REAL, abs_max REAL, Min REAL, Max REAL, Pass INTEGER,
                            description TEXT);
)";

// Creates the database `path` from SQL text.
inline void MakeDatabase(const std::string& path, const std::string& sql) {
  RunSql(path, sql);
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadBytes(const std::string& path) {
  return ReadAll(path);
}

// The rows of a query on `path`, each row its columns as text ("NULL" for a null), joined by
// '|'. Opened read-only, so looking never changes the file.
inline std::vector<std::string> Rows(const std::string& path, const std::string& query) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << path;
    sqlite3_close(db);
    return rows;
  }
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, query.c_str(), -1, &s, nullptr) != SQLITE_OK)
    ADD_FAILURE() << sqlite3_errmsg(db);
  while (s && sqlite3_step(s) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(s); ++i) {
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
      row += (i ? "|" : "") + std::string(t ? t : "NULL");
    }
    rows.push_back(row);
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return rows;
}

// Another process that opens `path`, runs `sql` in a transaction begun by `begin` (BEGIN
// IMMEDIATE holds the write lock; BEGIN EXCLUSIVE in the rollback journal keeps readers out
// too) and keeps the lock until Release(), or for `holdMs` when that is not negative. The
// constructor returns once the lock is held. With `begin` empty, `sql` commits on its own and
// the process keeps its connection open instead (its commit stays in the WAL).
class OtherWriter {
 public:
  OtherWriter(const std::string& path, const std::string& sql, int holdMs,
              const std::string& begin = "BEGIN IMMEDIATE") {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) ADD_FAILURE() << "pipe failed";
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      sqlite3* db = nullptr;
      int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
      sqlite3_busy_timeout(db, 10000);
      if (rc == SQLITE_OK && !begin.empty())
        rc = sqlite3_exec(db, begin.c_str(), nullptr, nullptr, nullptr);
      if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
      const char state = rc == SQLITE_OK ? 'L' : 'F';
      if (write(ready[1], &state, 1) != 1) _exit(3);
      if (holdMs >= 0) {
        usleep(static_cast<useconds_t>(holdMs) * 1000);
      } else {
        char c;
        while (read(release[0], &c, 1) > 0) {
        }
      }
      if (rc == SQLITE_OK && !begin.empty())
        rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      sqlite3_close(db);
      _exit(rc == SQLITE_OK ? 0 : 1);
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char state = 0;
    if (read(ready[0], &state, 1) != 1 || state != 'L') ADD_FAILURE() << "no lock taken";
    close(ready[0]);
  }
  ~OtherWriter() { Wait(); }
  OtherWriter(const OtherWriter&) = delete;
  OtherWriter& operator=(const OtherWriter&) = delete;

  void Release() {
    if (release_ >= 0) close(release_);
    release_ = -1;
  }
  // Waits for the process to end; its exit status (0: its transaction was committed).
  int Wait() {
    Release();
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
      exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 99;
      pid_ = -1;
    }
    return exit_;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  int exit_ = -1;
};

// Exit status of the child of AsOtherUser that could not switch its user.
inline constexpr int kNoOtherUser = 77;

// Runs `work` in a child process as the user "nobody", who can't write files it does not own.
// Returns what `work` returned. Only root can switch users: run by another (a sudo user's
// scripts/test), the test is skipped with that reason, and the caller checks IsSkipped() after
// the call.
inline std::string AsOtherUser(const std::function<std::string()>& work) {
  int out[2];
  if (pipe(out) != 0) ADD_FAILURE() << "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    if (geteuid() != 0) _exit(kNoOtherUser);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    const std::string result = work();
    const bool written =
        write(out[1], result.data(), result.size()) == static_cast<ssize_t>(result.size());
    _exit(written ? 0 : 3);
  }
  close(out[1]);
  std::string result;
  char buffer[512];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) result.append(buffer, n);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNoOtherUser) {
    [] {
      GTEST_SKIP() << "acting as another user needs root; run the tests as root (sudo "
                      "scripts/test) for this one";
    }();
    return result;
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child failed";
  return result;
}

}  // namespace xt_test
