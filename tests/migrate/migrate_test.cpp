// xtavolin-migrate as a commissioning engineer runs it on a copied installation: the Jet limits
// database becomes SQLite with every cell as mdb-export prints it, the Jet file is kept beside
// it; a failure leaves the folder as it was; the other files this system can't read are named.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "MdbExport.h"
#include "xt_test/FileSizeLimit.h"
#include "xt_test/Files.h"

namespace jet_test {
namespace {

namespace fs = std::filesystem;

// The status stays -1 when the command could not be started or did not exit normally, so it can't
// be mistaken for one of the tool's own exit codes.
struct MigrateRun {
  int status = -1;
  std::string out;  // standard output and error
};

// Runs the built tool through the shell. The options go in unquoted, so one string may hold
// several words; 2>&1 merges the error output so that a test can search both in one text.
MigrateRun Migrate(const fs::path& install, const std::string& options = "") {
  const std::string command = Shell((xt_test::BuildDir() / "bin" / "xtavolin-migrate").string()) +
                              " " + options + " " + Shell(install.string()) + " 2>&1";
  MigrateRun r;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    // Reads until the pipe is at its end before pclose, since a tool with much to print would
    // otherwise block or lose its output. Appending by count keeps any zero bytes.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) r.out.append(buffer, n);
    const int rc = pclose(p);
    // pclose returns a wait status, not the exit code: an exit with 1 has to be unpacked by
    // WEXITSTATUS.
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  return r;
}

fs::path Data(const std::string& name) {
  return xt_test::SourceDir() / "tests" / "jet" / "data" / name;
}

// Every file below `root` with its bytes.
std::map<std::string, std::string> Folder(const fs::path& root) {
  // Keys are paths relative to the root, so two snapshots compare with == and a file that is
  // added, removed or changed shows up as a difference. Directories themselves are not recorded.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = xt_test::ReadAll(e);
  return files;
}

// An installation whose limits database holds `bytes`.
fs::path Installation(const xt_test::TempDir& dir, const std::string& bytes) {
  xt_test::WriteAll(dir.path() / "Tavolin" / "Tavolin.mdb", bytes);
  return dir.path();
}

// Two upper-case digits for each byte, the form in which the export's binary cells are compared. A
// size of 0 gives "" without touching data, which SQLite returns as null for an empty blob.
std::string Hex(const void* data, int size) {
  std::string text;
  char two[3];
  for (int i = 0; i < size; ++i) {
    // Without the unsigned cast a byte such as 0xFC could be sign-extended to FFFFFFFC and be cut
    // to "FF". The buffer holds two digits and the terminating zero.
    std::snprintf(two, sizeof two, "%02X", static_cast<const unsigned char*>(data)[i]);
    text += two;
  }
  return text;
}

// The cell as mdb-export prints its Jet value: Yes/No stored as -1/0 prints as 1/0, REAL
// compares by number, Null as no cell.
std::string Difference(sqlite3_stmt* s, int c, const Cell& printed) {
  // Returns "" when the cells agree and otherwise a text for the failure message. The type is
  // asked first, because SQLite leaves it undefined once a column read has converted the value.
  const int type = sqlite3_column_type(s, c);
  if (type == SQLITE_NULL) return printed ? "Null, mdb-export '" + *printed + "'" : "";
  if (!printed) return "a value, mdb-export Null";
  std::string mine;
  if (type == SQLITE_FLOAT) {
    const double v = sqlite3_column_double(s, c), theirs = std::strtod(printed->c_str(), nullptr);
    // The tolerance is relative: for a printed 1000 the values may differ by 0.001, while a
    // printed 0 demands exactly 0. It absorbs the digits lost in the printed decimal.
    return std::fabs(v - theirs) <= 1e-6 * std::fabs(theirs) ? "" : std::to_string(v);
  }
  if (type == SQLITE_INTEGER) {
    const long long v = sqlite3_column_int64(s, c);
    mine = std::to_string(v);
    // Only a -1 that was printed as "1" is rewritten; an ordinary number -1 is printed as "-1" and
    // compares unchanged, as does No, which is 0 on both sides.
    if (*printed == "1" && v == -1) mine = "1";  // Yes
  } else if (type == SQLITE_BLOB) {
    mine = Hex(sqlite3_column_blob(s, c), sqlite3_column_bytes(s, c));
  } else {
    mine = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
  }
  return mine == *printed ? "" : "'" + mine + "', mdb-export '" + *printed + "'";
}

// The Jet files of the test data and the tables compared in each. A table left out here is still
// migrated but not checked cell by cell.
const std::map<std::string, std::vector<std::string>> kTables = {
    {"testV1997.mdb", {"Table1", "Table2", "Table3", "Table4"}},
    {"test2V1997.mdb", {"MSP_PROJECTS"}},
    {"fixedNumericTestV2000.mdb", {"test"}},
    {"testPromotionV2000.mdb", {"jobDB1"}},
    {"fixedTextTestV2003.mdb", {"users"}},
    {"testUnicodeCompV2003.mdb", {"Table"}},
};

// Migrates each file in a folder of its own, then exports the kept Jet copy with mdb-export and
// walks both results side by side.
TEST(Migrate, EveryJetFileBecomesSqliteWithEveryCellAndKeepsTheJetFileBeside) {
  for (const auto& [file, tables] : kTables) {
    SCOPED_TRACE(file);
    xt_test::TempDir dir;
    const std::string jet = xt_test::ReadAll(Data(file));
    const fs::path root = Installation(dir, jet);
    const MigrateRun r = Migrate(root);
    EXPECT_EQ(r.status, 0) << r.out;
    // These databases have no presets table, which the tool must report without failing the run.
    EXPECT_NE(r.out.find("no table PRESET_DEFS"), std::string::npos) << r.out;
    const fs::path db = root / "Tavolin" / "Tavolin.mdb";
    // The kept file must match byte for byte; it is also the source of the expected cells below,
    // so a damaged copy would spoil that comparison.
    EXPECT_EQ(xt_test::ReadAll(db.string() + ".jet"), jet);
    EXPECT_EQ(Folder(root).size(), 2u) << "only the database and the kept Jet file";
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // Declared before the statements, so it is destroyed after them: sqlite3_close refuses to
    // close a connection that still has open statements.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> sql(raw, sqlite3_close);
    for (const std::string& table : tables) {
      EXPECT_NE(r.out.find("table '" + table + "'"), std::string::npos) << r.out;
      // Row 0 of the export holds the column names and the data starts at row 1.
      const Rows expected = MdbExport(db.string() + ".jet", table);
      sqlite3_stmt* s = nullptr;
      ASSERT_EQ(
          sqlite3_prepare_v2(sql.get(), ("SELECT * FROM \"" + table + "\" ORDER BY rowid").c_str(),
                             -1, &s, nullptr),
          SQLITE_OK);
      std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(s, sqlite3_finalize);
      ASSERT_EQ(static_cast<std::size_t>(sqlite3_column_count(s)), expected[0].size());
      // Starts at 1 to skip the names. With three data rows expected.size() is 4 and row ends at
      // 4, so the check after the loop catches missing rows.
      std::size_t row = 1;
      for (; sqlite3_step(s) == SQLITE_ROW; ++row) {
        // Fatal, because a surplus row in SQLite would index past the end of expected.
        ASSERT_LT(row, expected.size());
        for (int c = 0; c < sqlite3_column_count(s); ++c)
          EXPECT_EQ(Difference(s, c, expected[row][c]), "")
              << table << " row " << row << " column " << sqlite3_column_name(s, c);
      }
      EXPECT_EQ(row, expected.size()) << table;
    }
  }
}

// Checks the declared column types and the stored form of a date, a number and a Yes, which the
// cell comparison above treats leniently.
TEST(Migrate, TypesAreMappedAsTheScreensReadThem) {
  xt_test::TempDir dir;
  const fs::path root = Installation(dir, xt_test::ReadAll(Data("testV1997.mdb")));
  ASSERT_EQ(Migrate(root).status, 0);
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open((root / "Tavolin" / "Tavolin.mdb").c_str(), &raw), SQLITE_OK);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> sql(raw, sqlite3_close);
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(sql.get(),
                               "SELECT group_concat(type, ' ') FROM pragma_table_info('Table1');"
                               " ",
                               -1, &s, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  // group_concat joins the types of the nine columns of Table1 into one string, so a single
  // comparison covers them all.
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
               "TEXT TEXT INTEGER INTEGER INTEGER REAL TEXT REAL INTEGER");
  // The statement must be finalized before s is reused and before the connection closes.
  sqlite3_finalize(s);
  ASSERT_EQ(sqlite3_prepare_v2(sql.get(), "SELECT G, H, I FROM Table1 WHERE A = 'abcdefg'", -1, &s,
                               nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "1974-09-21T00:00:00");
  // An exact comparison is right here: 3.5 has an exact binary form.
  EXPECT_EQ(sqlite3_column_double(s, 1), 3.5);
  EXPECT_EQ(sqlite3_column_int(s, 2), -1);  // Yes as the platform gives it
  sqlite3_finalize(s);
}

// The output must still name the table and its row count, while the snapshots before and after the
// run are equal: no SQLite file and no kept copy.
TEST(Migrate, ADryRunPrintsTheTablesAndChangesNothing) {
  xt_test::TempDir dir;
  const fs::path root = Installation(dir, xt_test::ReadAll(Data("testUnicodeCompV2003.mdb")));
  const auto before = Folder(root);
  const MigrateRun r = Migrate(root, "--dry-run");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("table 'Table': 8 rows"), std::string::npos) << r.out;
  EXPECT_EQ(Folder(root), before);
}

// Each failure names the file and leaves every file of the folder as it was.
TEST(Migrate, AFailureLeavesTheFolderAsItWas) {
  const std::string jet4 = xt_test::ReadAll(Data("fixedNumericTestV2000.mdb"));
  std::string ace = jet4;
  // The replacement is as long as the text it replaces, 15 bytes from offset 4, so everything
  // behind it stays in place and only the header tells the file apart from a Jet 4 one.
  ace.replace(4, 15, "Standard ACE DB");
  ace[20] = 2;
  const struct {
    const char* name;
    std::string bytes;
    // Changes the folder after the database is written; null when the case needs nothing more.
    std::function<void(const fs::path&)> more;
    const char* says;
    rlim_t disk = 0;  // when not 0: no file may grow past so many bytes during the run
  } cases[] = {
      {"a truncated Jet file", jet4.substr(0, 5000), nullptr, "damaged"},
      {"an Access 2007 file", ace, nullptr, "Access 2007"},
      {"a kept Jet file there already", jet4,
       [](const fs::path& root) { xt_test::WriteAll(root / "Tavolin" / "Tavolin.mdb.jet", "x"); },
       "there already"},
      {"no limits database", "",
       [](const fs::path& root) { fs::remove(root / "Tavolin" / "Tavolin.mdb"); },
       "Could not find file"},
      // The new SQLite file fits, the copy of the Jet file does not.
      {"a disk full for the kept Jet file", jet4, nullptr, "Tavolin.mdb.jet", jet4.size() / 2},
  };
  for (const auto& c : cases) {
    xt_test::TempDir dir;
    const fs::path root = Installation(dir, c.bytes);
    // Must run before the snapshot, so that the extra or removed file belongs to the state the
    // tool has to preserve.
    if (c.more) c.more(root);
    const auto before = Folder(root);
    std::optional<xt_test::FileSizeLimit> full;
    // Set after the folder is written and the snapshot taken, and lifted right after the run, so
    // that the limit doesn't hit the test's own files. Half the Jet file's size makes its copy
    // fail.
    if (c.disk) full.emplace(c.disk);
    const MigrateRun r = Migrate(root);
    full.reset();
    EXPECT_EQ(r.status, 1) << c.name << ": " << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.name << ": " << r.out;
    EXPECT_NE(r.out.find("Tavolin.mdb"), std::string::npos) << c.name << ": " << r.out;
    EXPECT_EQ(Folder(root), before) << c.name;
  }
}

// Every problem of the folder at once, each naming its file; a SQLite database is left alone.
TEST(Migrate, IniFilesThatAreNoWindows1252AndBrokenPicturesAreNamed) {
  xt_test::TempDir dir;
  const fs::path root = dir.path();
  // The demo's database is SQLite already, so the tool has nothing to convert and goes on to the
  // other files.
  xt_test::WriteAll(root / "Tavolin" / "Tavolin.mdb",
                    xt_test::ReadAll(xt_test::BuildDir() / "demo" / "Tavolin" / "Tavolin.mdb"));
  // In Windows-1252 the byte FC is ü and 80 is the euro sign. Neither is valid UTF-8 at its place,
  // so this file must pass without being named.
  xt_test::WriteAll(root / "good.ini",
                    "[Texte]\r\nName=M\xFC"
                    "ller \x80\r\n");
  xt_test::WriteAll(root / "Parameter" / "utf8.ini", "[Texte]\r\nName=M\xC3\xBCller\r\n");
  // The explicit length of 8 is needed because the text holds zero bytes; without it the string
  // would end after "[". FF FE is the byte order mark of little-endian UTF-16, and the upper-case
  // extension shows that .INI files are examined too.
  xt_test::WriteAll(root / "utf16.INI", std::string("\xFF\xFE[\0a\0]\0", 8));
  // The picture has a valid signature but ends inside its header.
  xt_test::WriteAll(root / "Standard" / "cut.gif", "GIF89a\x10\x00");
  // The system's own settings are UTF-8 by design.
  xt_test::WriteAll(root / "runtime.ini",
                    "[texts.de]\nTavolin.0 = \"Voreinstellungen f\xC3\xBCr\"\n");
  const auto before = Folder(root);
  const MigrateRun r = Migrate(root);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("SQLite already"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("'Parameter/utf8.ini' is no Windows-1252 text: UTF-8"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("'utf16.INI' is no Windows-1252 text: UTF-16"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("'Standard/cut.gif' can not be loaded"), std::string::npos) << r.out;
  // Files in order must not be mentioned at all, so that the output lists only what needs work.
  EXPECT_EQ(r.out.find("good.ini"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("runtime.ini"), std::string::npos) << r.out;
  EXPECT_EQ(Folder(root), before);
}

}  // namespace
}  // namespace jet_test
