// xtavolin-migrate --limits-to postgresql on a copy of the demo: the installation's SQLite
// limits land on the server with every cell as the SQLite engine reads them; a second run
// copies nothing and says why.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "engines/postgresql/PostgresEngine.h"
#include "engines/sqlite/SqliteEngine.h"
#include "fixture.h"
#include "xt_test/Installation.h"

namespace pg_test {
namespace {

// Runs the migration program twice as a child process on one installation folder and compares the
// limits table through both database engines. Migrate hands back exit status and output, and Cells
// flattens the table into strings so that two engines compare as plain vectors. The table must
// exist on the server, and be empty, before the first run. The SQLite cells are read once, between
// the runs, and serve both comparisons.
struct MigrateRun {
  int status = -1;
  std::string out;  // standard output and error
};

MigrateRun Migrate(const xt_test::fs::path& install) {
  const std::string command = "'" + (xt_test::BuildDir() / "bin" / "xtavolin-migrate").string() +
                              "' --limits-to postgresql '" + install.string() + "' 2>&1";
  MigrateRun r;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    // Reads to the end of the output before pclose, so the program can't block on a full pipe.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) r.out.append(buffer, n);
    const int rc = pclose(p);
    // A program ended by a signal has no exit code and keeps -1, as does a failed popen.
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  return r;
}

// Every cell of PRESET_DEFS but the server's own key, row by row, as "column=type:value".
std::vector<std::string> Cells(outside::DatabaseEngine& engine, const std::string& path) {
  static const char* const kColumns[] = {"machine_type", "var_name", "offset_or_bitno",
                                         "abs_min",      "abs_max",  "Min",
                                         "Max",          "Pass",     "description"};
  std::vector<std::string> cells;
  // The query names no order, so the vectors match only if both engines return the rows alike.
  auto rs = engine.Workspaces(0).OpenDatabase(path)->OpenRecordset(
      "SELECT PRESET_DEFS.* FROM PRESET_DEFS");
  for (; !rs->Eof(); rs->MoveNext())
    for (const char* c : kColumns) {
      const vb::Variant v = rs->Field(c);
      // The type number makes equal text of different types count as a difference.
      cells.push_back(std::string(c) + "=" + std::to_string(static_cast<int>(v.Type())) + ":" +
                      vb::Describe(v));
    }
  return cells;
}

class MigrateToServer : public OnServer {};

TEST_F(MigrateToServer, TheInstallationsLimitsLandOnTheServerOnce) {
  // The DELETE leaves the table without rows, since limits already there make the program refuse.
  Sql(xt_test::ReadAll(xt_test::SourceDir() / "demo" / "limits.postgresql.sql") +
      "DELETE FROM \"PRESET_DEFS\";");
  xt_test::Installation line(xt_test::ReadAll(xt_test::SourceDir() / "demo" / "runtime.ini") +
                             "\n[limits]\nconninfo = " + Conninfo() + "\n");
  const std::string file = (line.root() / "Tavolin" / "Tavolin.mdb").string();

  const MigrateRun first = Migrate(line.root());
  ASSERT_EQ(first.status, 0) << first.out;
  EXPECT_NE(first.out.find("copied 8 rows"), std::string::npos) << first.out;
  auto sqlite = outside::MakeSqliteEngine();
  auto server = outside::MakePostgresEngine({Conninfo()});
  const auto expected = Cells(*sqlite, file);
  // 8 rows of 9 columns give 72 cells; without this check two empty results would compare equal.
  ASSERT_EQ(expected.size(), 8u * 9u);
  EXPECT_EQ(Cells(*server, "x"), expected);

  const MigrateRun second = Migrate(line.root());
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.out.find("holds limits of machine type 0 already"), std::string::npos)
      << second.out;
  EXPECT_EQ(Cells(*server, "x"), expected) << "nothing copied twice";
}

}  // namespace
}  // namespace pg_test
