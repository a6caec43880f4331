// Reading the limits of one machine type: 50 rows of PRESET_DEFS through the database engine
// into the limits table, on a database file on disk.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>

#include "BenchDir.h"
#include "MService/Limits.h"
#include "engines/sqlite/SqliteEngine.h"
#include "interfaces/Services.h"
#include "runtime/InstallationFileNames.h"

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

}  // namespace
