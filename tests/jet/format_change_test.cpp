// The engine our runtime installs remembers the format of each file it opened while the folder
// watch tells of no change: a file that becomes another format on the disk, however it gets
// there, is opened with the engine of its new format at the next open.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "engines/jet/JetEngine.h"
#include "engines/sqlite/SqliteEngine.h"
#include "runtime/DatabaseByFormat.h"
#include "xt_test/Files.h"
#include "xt_test/Raised.h"
#include "xt_test/Sqlite.h"

namespace jet_test {
namespace {

namespace fs = std::filesystem;

const fs::path kJetFile = xt_test::SourceDir() / "tests" / "jet" / "data" / "testV1997.mdb";

// Which engine read the file: "jet" for the corpus file's table, "sqlite" for the table only
// the SQLite file has, else the number the open or the query raised.
std::string ReadBy(outside::DatabaseEngine& engine, const std::string& path) {
  try {
    auto db = engine.Workspaces(0).OpenDatabase(path);
    try {
      db->OpenRecordset("SELECT * FROM Table1");
      return "jet";
    } catch (const vb::Error&) {
      auto rs = db->OpenRecordset("SELECT * FROM OnlyInSqlite");
      return rs->Field("x") == vb::Variant("sqlite") ? "sqlite" : "other sqlite";
    }
  } catch (const vb::Error& e) {
    return std::to_string(e.number);
  }
}

void MakeSqlite(const std::string& path) {
  xt_test::RunSql(path,
                  "CREATE TABLE OnlyInSqlite(x TEXT); INSERT INTO OnlyInSqlite VALUES('sqlite');");
}

void Copy(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

TEST(FormatChange, AFileThatBecomesAnotherFormatIsOpenedByItsNewEngine) {
  struct Case {
    const char* name;
    const char* before;  // "sqlite" or "jet": the file at first
    std::function<void(const fs::path& file, const xt_test::TempDir& t)> change;
    const char* after;
  };
  const Case cases[] = {
      {"rewritten in place with a Jet file's bytes", "sqlite",
       [](const fs::path& f, const xt_test::TempDir&) {
         xt_test::WriteAll(f, xt_test::ReadAll(kJetFile));
       },
       "jet"},
      {"replaced by a SQLite file through a rename", "jet",
       [](const fs::path& f, const xt_test::TempDir& t) {
         MakeSqlite(t.File("new.db"));
         fs::rename(t.File("new.db"), f);
       },
       "sqlite"},
      {"removed, then a Jet file copied to its name", "sqlite",
       [](const fs::path& f, const xt_test::TempDir&) {
         fs::remove(f);
         Copy(kJetFile, f);
       },
       "jet"},
      {"its folder renamed away and another put in its place", "jet",
       [](const fs::path& f, const xt_test::TempDir& t) {
         fs::rename(f.parent_path(), t.File("old"));
         fs::create_directories(f.parent_path());
         MakeSqlite(f.string());
       },
       "sqlite"},
      {"the folder above renamed away and another put in its place", "sqlite",
       [](const fs::path& f, const xt_test::TempDir& t) {
         fs::rename(f.parent_path().parent_path(), t.File("old"));
         fs::create_directories(f.parent_path());
         Copy(kJetFile, f);
       },
       "jet"},
      {"replaced by a symbolic link to a Jet file", "sqlite",
       [](const fs::path& f, const xt_test::TempDir& t) {
         Copy(kJetFile, t.File("elsewhere.mdb"));
         fs::remove(f);
         fs::create_symlink(t.File("elsewhere.mdb"), f);
       },
       "jet"},
      {"gone", "jet", [](const fs::path& f, const xt_test::TempDir&) { fs::remove(f); }, "3024"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xt_test::TempDir t;
    const fs::path file = t.path() / "install" / "Daten" / "limits.db";
    fs::create_directories(file.parent_path());
    if (std::string(c.before) == "jet")
      Copy(kJetFile, file);
    else
      MakeSqlite(file.string());
    auto engine =
        outside::MakeDatabaseByFormat(outside::MakeSqliteEngine(), outside::MakeJetEngine());
    ASSERT_EQ(ReadBy(*engine, file.string()), c.before);
    ASSERT_EQ(ReadBy(*engine, file.string()), c.before) << "opened again, unchanged";
    c.change(file, t);
    EXPECT_EQ(ReadBy(*engine, file.string()), c.after);
  }
}

// A second name of the file in another folder, which the watch of the file's folder does not
// see written to: the file is looked at on every open.
TEST(FormatChange, AFileWithAnotherNameElsewhereIsLookedAtOnEveryOpen) {
  xt_test::TempDir t;
  const fs::path file = t.path() / "Daten" / "limits.db";
  const fs::path other = t.path() / "elsewhere" / "same.db";
  fs::create_directories(file.parent_path());
  fs::create_directories(other.parent_path());
  MakeSqlite(file.string());
  fs::create_hard_link(file, other);
  auto engine =
      outside::MakeDatabaseByFormat(outside::MakeSqliteEngine(), outside::MakeJetEngine());
  ASSERT_EQ(ReadBy(*engine, file.string()), "sqlite");
  ASSERT_EQ(ReadBy(*engine, file.string()), "sqlite");
  xt_test::WriteAll(other, xt_test::ReadAll(kJetFile));
  EXPECT_EQ(ReadBy(*engine, file.string()), "jet");
}

}  // namespace
}  // namespace jet_test
