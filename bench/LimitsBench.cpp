// Reading the limits of one machine type: 50 rows of PRESET_DEFS through the database engine
// into the limits table, on a database file on disk; alone, while another process holds a
// write transaction (WAL: the read does not wait), and while another process holds the file
// exclusively in the rollback journal (the read gives up after the engine's wait).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "BenchDir.h"
#include "MService/Limits.h"
#include "Paired.h"
#include "engines/sqlite/SqliteEngine.h"
#include "interfaces/Services.h"
#include "runtime/InstallationFileNames.h"
#include "vb/Procedure.h"

namespace {

// An installation folder with Tavolin/Tavolin.mdb holding `rows` rows of machine type 0 and as
// many of machine type 1.
std::filesystem::path MakeInstallation(int rows) {
  std::filesystem::path root = BenchDir() / "limits";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "Tavolin");
  sqlite3* db = nullptr;
  sqlite3_open((root / "Tavolin" / "Tavolin.mdb").c_str(), &db);
  std::string sql =
      "CREATE TABLE PRESET_DEFS (machine_type INTEGER, var_name TEXT, offset_or_bitno INTEGER,"
      " abs_min REAL, abs_max REAL, Min REAL, Max REAL, Pass INTEGER, description TEXT);"
      "BEGIN;";
  for (int type = 0; type < 2; ++type)
    for (int i = 0; i < rows; ++i)
      sql += "INSERT INTO PRESET_DEFS VALUES (" + std::to_string(type) + ", 'mano', " +
             std::to_string(i) + ", 0, 1, 0, 1, " + std::to_string(i % 6) + ", 'row');";
  sql += "COMMIT;";
  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return root;
}

// Another process that holds `path` in a transaction begun by `begin` (with an uncommitted
// update) until it goes.
class OtherProgram {
 public:
  OtherProgram(const std::string& path, const char* begin) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      sqlite3* db = nullptr;
      int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
      sqlite3_busy_timeout(db, 10000);
      if (rc == SQLITE_OK) rc = sqlite3_exec(db, begin, nullptr, nullptr, nullptr);
      if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "UPDATE PRESET_DEFS SET Max = 2", nullptr, nullptr, nullptr);
      const char state = rc == SQLITE_OK ? 'L' : 'F';
      if (write(ready[1], &state, 1) != 1) _exit(3);
      char c;
      while (read(release[0], &c, 1) > 0) {
      }
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(db);
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char state = 0;
    held_ = read(ready[0], &state, 1) == 1 && state == 'L';
    close(ready[0]);
  }
  ~OtherProgram() {
    if (release_ >= 0) close(release_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;
  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

void BM_LimitsRead50(benchmark::State& state) {
  std::filesystem::path root = MakeInstallation(50);
  outside::Services& services = outside::TheServices();
  services.makeFileNames = [root] {
    return std::make_unique<outside::InstallationFileNames>(root);
  };
  outside::InstallSqliteEngine(services);
  for (auto _ : state) {
    vb::Integer n = MService::INI_Datenbank_Einlesen("Tavolin\\Tavolin.mdb", "0", "alle");
    if (n != 50) state.SkipWithError("the read did not give 50 rows");
  }
  services.Reset();
}
BENCHMARK(BM_LimitsRead50)->Unit(benchmark::kMillisecond);

// The file in WAL (a first read puts it there), another process in the middle of a write.
void BM_LimitsRead50WhileAnotherWrites(benchmark::State& state) {
  std::filesystem::path root = MakeInstallation(50);
  outside::Services& services = outside::TheServices();
  services.makeFileNames = [root] {
    return std::make_unique<outside::InstallationFileNames>(root);
  };
  outside::InstallSqliteEngine(services);
  MService::INI_Datenbank_Einlesen("Tavolin\\Tavolin.mdb", "0", "alle");
  OtherProgram other((root / "Tavolin" / "Tavolin.mdb").string(), "BEGIN IMMEDIATE");
  if (!other.held()) state.SkipWithError("the other process holds no write lock");
  for (auto _ : state) {
    vb::Integer n = MService::INI_Datenbank_Einlesen("Tavolin\\Tavolin.mdb", "0", "alle");
    if (n != 50) state.SkipWithError("the read did not give 50 rows");
  }
  services.Reset();
}
BENCHMARK(BM_LimitsRead50WhileAnotherWrites)->Unit(benchmark::kMillisecond);

// The file in the rollback journal (as on a network share), held exclusively: the read waits
// the engine's wait and fails. The error report goes to standard error.
void BM_LimitsReadHeldExclusively(benchmark::State& state) {
  std::filesystem::path root = MakeInstallation(50);
  outside::Services& services = outside::TheServices();
  services.makeFileNames = [root] {
    return std::make_unique<outside::InstallationFileNames>(root);
  };
  outside::InstallSqliteEngine(
      services, {outside::kSqliteBusyTimeout, [](const std::string&) { return true; }});
  OtherProgram other((root / "Tavolin" / "Tavolin.mdb").string(), "BEGIN EXCLUSIVE");
  if (!other.held()) state.SkipWithError("the other process holds no exclusive lock");
  vb::SetReporter([](double, const std::string&, const std::string&, const std::string&) {});
  for (auto _ : state) {
    vb::Integer n = MService::INI_Datenbank_Einlesen("Tavolin\\Tavolin.mdb", "0", "alle");
    if (n != 0 || MService::INI_Lesefehler.empty()) state.SkipWithError("the read did not fail");
  }
  vb::SetReporter(nullptr);
  services.Reset();
}
BENCHMARK(BM_LimitsReadHeldExclusively)->Unit(benchmark::kMillisecond)->Iterations(5);

// `types` machine types of `perType` rows each, numbered from 1, into the limits table of
// `path`, with the index of the documented schema.
void AddOtherTypes(const std::string& path, int rows) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db,
               "CREATE INDEX IF NOT EXISTS PRESET_DEFS_machine_type ON PRESET_DEFS (machine_type);"
               "BEGIN",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO PRESET_DEFS (machine_type, var_name, offset_or_bitno, abs_min, "
                     "abs_max, Min, Max, Pass, description) VALUES (?1, 'mano', ?2, 0, 1, 0, 1, "
                     "2, 'another machine type')",
                     -1, &s, nullptr);
  for (int i = 0; i < rows; ++i) {
    sqlite3_bind_int(s, 1, 2 + i % 1000);
    sqlite3_bind_int(s, 2, i / 1000);
    sqlite3_step(s);
    sqlite3_reset(s);
  }
  sqlite3_finalize(s);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// The limits read of 50 rows of machine type 0 among `N` rows of 1000 other machine types,
// against the bare SQLite read of the same selection: one connection and one prepared
// statement kept, the rows of machine type 0 found through the index, each column read as a
// C value.
// The bare read of the same selection: `s` (machine type in ?1) stepped through for machine
// type 0, every cell touched; the number of rows.
int BareRead(sqlite3_stmt* s) {
  int rows = 0;
  sqlite3_bind_int(s, 1, 0);
  double sum = 0;
  while (sqlite3_step(s) == SQLITE_ROW) {
    ++rows;
    for (int c = 0; c < sqlite3_column_count(s); ++c)
      if (sqlite3_column_type(s, c) == SQLITE_TEXT)
        sum += static_cast<double>(sqlite3_column_bytes(s, c));
      else
        sum += sqlite3_column_double(s, c);
  }
  sqlite3_reset(s);
  benchmark::DoNotOptimize(sum);
  return rows;
}

// An installation of 50 rows of machine type 0 among `others` of other types, taken by the
// limits read, and a connection of its own for the bare read with its query prepared.
class Among {
 public:
  explicit Among(int others) : root_(MakeInstallation(50)) {
    file_ = (root_ / "Tavolin" / "Tavolin.mdb").string();
    AddOtherTypes(file_, others);
    outside::Services& services = outside::TheServices();
    services.makeFileNames = [root = root_] {
      return std::make_unique<outside::InstallationFileNames>(root);
    };
    outside::InstallSqliteEngine(services);
    sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_prepare_v2(db_, "SELECT rowid, * FROM PRESET_DEFS WHERE machine_type = ?1", -1, &query_,
                       nullptr);
  }
  ~Among() {
    sqlite3_finalize(query_);
    sqlite3_close(db_);
    outside::TheServices().Reset();
  }
  Among(const Among&) = delete;
  Among& operator=(const Among&) = delete;

  const std::string& file() const { return file_; }
  // The limits read of machine type 0; an error for the benchmark unless it gives 50 rows.
  static void Ours(benchmark::State& state) {
    if (MService::INI_Datenbank_Einlesen("Tavolin\\Tavolin.mdb", "0", "alle") != 50)
      state.SkipWithError("the read did not give 50 rows");
  }
  // The bare read of the same selection; its rows.
  int Bare() { return BareRead(query_); }

 private:
  std::filesystem::path root_;
  std::string file_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* query_ = nullptr;
};

void BM_LimitsReadAmong(benchmark::State& state) {
  Among among(static_cast<int>(state.range(0)));
  int bareRows = 0;
  bench::Side ours{"limits_read", [&] { Among::Ours(state); }};
  bench::Side bare{"bare", [&] { bareRows = among.Bare(); }};
  bench::RunPaired(state, ours, {bare});
  if (bareRows != 50) state.SkipWithError("the bare read did not give 50 rows");
}
BENCHMARK(BM_LimitsReadAmong)
    ->Arg(0)
    ->Arg(5000)
    ->Arg(50000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The same pair when another connection has committed a change (to a row of another machine
// type) before each read: nothing the limits read kept serves, it reads the rows again.
void BM_LimitsReadAmongAfterCommit(benchmark::State& state) {
  Among among(static_cast<int>(state.range(0)));
  Among::Ours(state);  // the file in WAL
  sqlite3* other = nullptr;
  sqlite3_open_v2(among.file().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_stmt* change = nullptr;
  sqlite3_prepare_v2(other,
                     "UPDATE PRESET_DEFS SET Max = Max + 1 WHERE rowid = (SELECT max(rowid) "
                     "FROM PRESET_DEFS)",
                     -1, &change, nullptr);
  bool committed = true;
  auto commit = [&] {
    committed = committed && sqlite3_step(change) == SQLITE_DONE;
    sqlite3_reset(change);
  };
  int bareRows = 0;
  bench::Side ours{"limits_read", [&] { Among::Ours(state); }, commit};
  bench::Side bare{"bare", [&] { bareRows = among.Bare(); }, commit};
  bench::RunPaired(state, ours, {bare});
  if (bareRows != 50) state.SkipWithError("the bare read did not give 50 rows");
  if (!committed) state.SkipWithError("the other connection's change was not committed");
  sqlite3_finalize(change);
  sqlite3_close(other);
}
BENCHMARK(BM_LimitsReadAmongAfterCommit)
    ->Arg(50000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
