// The limits database shared with other programs while the presets screen reads and writes
// it: another process writing at the same time, one holding a read open, and the file replaced
// or deleted between the screen's read and its write.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MService/Limits.h"
#include "end_of_test.h"
#include "engines/sqlite/SqliteEngine.h"
#include "fixture.h"
#include "interfaces/Services.h"
#include "runtime/InstallationFileNames.h"
#include "vb/Procedure.h"

namespace {

namespace fs = std::filesystem;
using MService::INI_Anzahl;
using MService::INI_Daten;
using xt_test::Rows;

constexpr const char* kName = "Tavolin\\Tavolin.mdb";

using xt_test::kTabelle;
constexpr const char* kZeilen = R"(
  INSERT INTO PRESET_DEFS VALUES
    (0, 'auswurfma', 0, 0,   5, 0,  5, 2, 'order of service'),
    (1, 'drehfak',   0, 0, 300, 10, 250, 2, 'other machine type'),
    (0, 'drehfak',   0, 0, 250, 1, 200, 2, 'speed factor'),
    (0, 'mano',      0, 0,   1, 0,  1, 1, 'manometer');
)";

struct Bericht {
  int nummer;
  std::string beschreibung, prozedur;
};

class LimitsSharing : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() / "Tavolin");
    root = fs::canonical(dir.path());
    file = (root / "Tavolin" / "Tavolin.mdb").string();
    xt_test::MakeDatabase(file, std::string(kTabelle) + kZeilen);
    auto& s = outside::TheServices();
    s.Reset();
    s.makeFileNames = [this] { return std::make_unique<outside::InstallationFileNames>(root); };
    outside::InstallSqliteEngine(s);
    vb::SetReporter(
        [this](double n, const std::string& d, const std::string&, const std::string& p) {
          berichte.push_back({static_cast<int>(n), d, p});
        });
  }
  void TearDown() override { xt_test::EndLimitsTest(); }

  // The rows of machine type 0, waiting for another program's lock as long as it takes.
  std::vector<std::string> Typ0() {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(db, 60000);
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT var_name, Min, Max, Pass FROM PRESET_DEFS WHERE "
                                 "machine_type = 0 ORDER BY rowid",
                                 -1, &s, nullptr),
              SQLITE_OK);
    std::vector<std::string> rows;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < 4; ++i)
        row +=
            (i ? "|" : "") + std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, i)));
      rows.push_back(row);
    }
    EXPECT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(db);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return rows;
  }

  xt_test::TempDir dir;
  fs::path root;
  std::string file;
  std::vector<Bericht> berichte;
};

// Another process that changes the rows of machine type 1 and every description in short
// transactions, with a pause of `pauseUs` after each, until it is stopped; it exits with 0
// when all its transactions were committed.
class BusyWriter {
 public:
  BusyWriter(const std::string& path, int pauseUs) {
    int ready[2];
    if (pipe(ready) != 0) ADD_FAILURE() << "pipe failed";
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      sqlite3* db = nullptr;
      if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) _exit(2);
      sqlite3_busy_timeout(db, 10000);
      if (write(ready[1], "R", 1) != 1) _exit(3);
      close(ready[1]);
      for (long i = 1;; ++i) {
        const std::string sql = "BEGIN IMMEDIATE; UPDATE PRESET_DEFS SET description = 'writer " +
                                std::to_string(i) +
                                "'; UPDATE PRESET_DEFS SET Max = " + std::to_string(i) +
                                " WHERE machine_type = 1; COMMIT;";
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) _exit(1);
        if (stop_) break;
        if (pauseUs > 0) usleep(static_cast<useconds_t>(pauseUs));
      }
      sqlite3_close(db);
      _exit(0);
    }
    close(ready[1]);
    char c = 0;
    if (read(ready[0], &c, 1) != 1) ADD_FAILURE() << "the writer did not start";
    close(ready[0]);
  }
  ~BusyWriter() { Stop(); }

  // Stops the process between two transactions; its exit status.
  int Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGUSR1);
      int status = 0;
      waitpid(pid_, &status, 0);
      exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 99;
      pid_ = -1;
    }
    return exit_;
  }

 private:
  static inline volatile sig_atomic_t stop_ = 0;
  pid_t pid_ = -1;
  int exit_ = -1;

 public:
  static void Install() {
    struct sigaction sa {};
    sa.sa_handler = [](int) { stop_ = 1; };
    sigaction(SIGUSR1, &sa, nullptr);
  }
};

TEST_F(LimitsSharing, AnotherProcessWritingAtTheSameTimeNeverMixesIntoTheScreensRows) {
  BusyWriter::Install();
  BusyWriter other(file, 5000);
  for (int runde = 1; runde <= 40; ++runde) {
    ASSERT_EQ(MService::INI_Datenbank_Einlesen(kName, "0", "alle"), 3);
    // What the screen wrote last is what it reads back, whatever the other process did.
    if (runde > 1) {
      for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(INI_Daten[r].Max, 1000 * (runde - 1) + r);
        EXPECT_EQ(INI_Daten[r].Pass, (runde - 1) % 5);
      }
    }
    for (int r = 0; r < 3; ++r) {
      INI_Daten[r].Max = 1000 * runde + r;
      INI_Daten[r].Pass = runde % 5;
    }
    MService::INI_Datenbank_Schreiben(kName, "alle");
    ASSERT_TRUE(berichte.empty()) << berichte[0].nummer << " " << berichte[0].beschreibung;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the operator's next touch
  }
  EXPECT_EQ(other.Stop(), 0) << "every transaction of the other process was committed";
  EXPECT_EQ(Typ0(), (std::vector<std::string>{"auswurfma|0.0|40000.0|0", "drehfak|1.0|40001.0|0",
                                              "mano|0.0|40002.0|0"}));
  // The other process's rows and texts are its own: Max counts its transactions.
  const auto typ1 = Rows(file, "SELECT CAST(Max AS INTEGER), description FROM PRESET_DEFS");
  ASSERT_EQ(typ1.size(), 4u);
  const long n = std::stol(typ1[1].substr(0, typ1[1].find('|')));
  EXPECT_GE(n, 2) << "the other process wrote while the screen did";
  for (const auto& row : typ1)
    EXPECT_EQ(row.substr(row.find('|')), "|writer " + std::to_string(n)) << row;
  EXPECT_EQ(Rows(file, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

// A writer that never pauses can keep the screen from the lock: its write then ends with a
// clear report after the busy timeout, and each row holds the old or the new values.
TEST_F(LimitsSharing, AWriterThatNeverPausesGivesAClearReportOrASuccess) {
  outside::TheServices().makeDatabase = [] {
    return outside::MakeSqliteEngine(std::chrono::milliseconds(200));
  };
  BusyWriter::Install();
  BusyWriter other(file, 0);
  std::vector<std::string> stand = Typ0();
  bool gelesen = false;
  for (int runde = 1; runde <= 5; ++runde) {
    berichte.clear();
    // A read waits as long; it then fails with a clear report and leaves the table as it was.
    if (MService::INI_Datenbank_Einlesen(kName, "0", "alle") != 3) {
      ASSERT_EQ(berichte.size(), 1u);
      EXPECT_TRUE(berichte[0].nummer == 3211 || berichte[0].nummer == 3045)
          << berichte[0].nummer << " " << berichte[0].beschreibung;
      EXPECT_EQ(berichte[0].prozedur, "INI_Datenbank_Einlesen");
      berichte.clear();
      if (!gelesen) continue;  // nothing read yet to write back
    } else {
      gelesen = true;
    }
    for (int r = 0; r < 3; ++r) INI_Daten[r].Max = 1000 * runde + r;
    MService::INI_Datenbank_Schreiben(kName, "alle");
    const std::vector<std::string> jetzt = Typ0();
    for (std::size_t i = 0; i < jetzt.size(); ++i) {
      EXPECT_TRUE(jetzt[i] == stand[i] || jetzt[i].find("|" + std::to_string(1000 * runde + i) +
                                                        ".0|") != std::string::npos)
          << jetzt[i];
    }
    if (!berichte.empty()) {
      // Locked at the open (3045), at the read of the rows (3211) or at an update (3218).
      ASSERT_EQ(berichte.size(), 1u);
      const int n = berichte[0].nummer;
      EXPECT_TRUE(n == 3218 || n == 3045 || n == 3211) << n << " " << berichte[0].beschreibung;
      EXPECT_EQ(berichte[0].prozedur, "INI_Datenbank_Schreiben");
      EXPECT_NE(berichte[0].beschreibung.find(file), std::string::npos);
    } else {
      for (std::size_t i = 0; i < jetzt.size(); ++i)
        EXPECT_NE(jetzt[i].find("|" + std::to_string(1000 * runde + i) + ".0|"), std::string::npos);
    }
    stand = jetzt;
  }
  EXPECT_EQ(other.Stop(), 0);
  EXPECT_EQ(Rows(file, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

// In the WAL journal a reader and a writer never keep each other waiting: the write goes
// through while another program holds a read open, which still sees the rows as before.
TEST_F(LimitsSharing, AReaderHoldingTheFileDoesNotKeepTheWriteWaiting) {
  ASSERT_EQ(MService::INI_Datenbank_Einlesen(kName, "0", "alle"), 3);
  INI_Daten[1].Max = 123;
  int ready[2], release[2], seen[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  ASSERT_EQ(pipe(seen), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    close(release[1]);
    close(seen[0]);
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT Max FROM PRESET_DEFS WHERE rowid = 3", -1, &s, nullptr);
    const bool read = sqlite3_step(s) == SQLITE_ROW;
    sqlite3_reset(s);
    if (write(ready[1], read ? "R" : "F", 1) != 1) _exit(3);
    char c;
    while (::read(release[0], &c, 1) > 0) {
    }
    // The same read transaction, after the screen's write.
    const int max = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
    if (write(seen[1], &max, sizeof max) != sizeof max) _exit(3);
    sqlite3_finalize(s);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    _exit(read ? 0 : 1);
  }
  close(ready[1]);
  close(release[0]);
  close(seen[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'R');
  const auto e = MService::INI_Datenbank_Schreiben(kName, "alle");
  EXPECT_TRUE(berichte.empty()) << berichte[0].beschreibung;
  EXPECT_EQ(e.geschrieben, std::vector<std::string>{"drehfak"});
  close(release[1]);
  int max = 0;
  ASSERT_EQ(read(seen[0], &max, sizeof max), static_cast<ssize_t>(sizeof max));
  EXPECT_EQ(max, 200) << "the reader's transaction still sees the rows it began with";
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(ready[0]);
  close(seen[0]);
  EXPECT_EQ(Typ0()[1], "drehfak|1.0|123.0|2");
}

// A writer that holds its transaction (even an exclusive one) keeps no read of the screen
// waiting once the file is in the WAL journal: the read gives the rows as last committed.
// On a network share the file stays in the rollback journal, and the same writer makes the
// read fail, after the engine's wait, with a report that names the file.
TEST_F(LimitsSharing, AWriterHoldingTheFileKeepsNoReadWaitingButOnANetworkShare) {
  struct {
    const char* name;
    bool netz;
  } const faelle[] = {{"local file system: WAL", false}, {"network share: rollback", true}};
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    fs::remove(file);
    xt_test::MakeDatabase(file, std::string(kTabelle) + kZeilen);
    berichte.clear();
    auto& s = outside::TheServices();
    s.Reset();
    outside::InstallSqliteEngine(
        s, {outside::kSqliteBusyTimeout, [&](const std::string&) { return f.netz; }});
    ASSERT_EQ(MService::INI_Datenbank_Einlesen(kName, "0", "alle"), 3);
    EXPECT_EQ(Rows(file, "PRAGMA journal_mode"),
              std::vector<std::string>{f.netz ? "delete" : "wal"});
    {
      xt_test::OtherWriter other(file, "UPDATE PRESET_DEFS SET Max = 7", -1, "BEGIN EXCLUSIVE");
      const vb::Integer n = MService::INI_Datenbank_Einlesen(kName, "0", "alle");
      if (!f.netz) {
        EXPECT_EQ(n, 3);
        EXPECT_TRUE(berichte.empty()) << berichte[0].beschreibung;
        EXPECT_EQ(INI_Daten[1].Max, 200) << "the rows as last committed";
      } else {
        EXPECT_EQ(n, 0);
        ASSERT_EQ(berichte.size(), 1u);
        EXPECT_TRUE(berichte[0].nummer == 3045 || berichte[0].nummer == 3211)
            << berichte[0].nummer << " " << berichte[0].beschreibung;
        EXPECT_NE(berichte[0].beschreibung.find(file), std::string::npos);
        EXPECT_EQ(MService::INI_Lesefehler, berichte[0].beschreibung);
      }
      EXPECT_EQ(other.Wait(), 0);
    }
    EXPECT_EQ(Typ0()[1], "drehfak|1.0|7.0|2") << "the other program's transaction went through";
  }
}

// The file another database took the place of: a row whose cells are no longer those read is
// not written but named; one that still holds them (the same row id, type, name and limits)
// is written.
TEST_F(LimitsSharing, AFileReplacedAfterTheReadGetsNoLimitsOfOtherRows) {
  ASSERT_EQ(MService::INI_Datenbank_Einlesen(kName, "0", "alle"), 3);
  INI_Daten[0].Max = 4;  // auswurfma
  INI_Daten[1].Max = 9;  // drehfak
  // Another database takes the file's place: the same row ids hold other variables.
  const std::string neu = (root / "Tavolin" / "neu.mdb").string();
  xt_test::MakeDatabase(neu, std::string(kTabelle) + R"(
    INSERT INTO PRESET_DEFS VALUES
      (0, 'mano',      0, 0,   1, 0,  1, 1, 'manometer'),
      (0, 'uhrzeit',   0, 0,   1, 0,  1, 3, 'time'),
      (0, 'drehfak',   0, 0, 250, 1, 200, 2, 'speed factor');
  )");
  fs::rename(neu, file);
  const auto vorher = Rows(file, "SELECT * FROM PRESET_DEFS ORDER BY rowid");
  const auto e = MService::INI_Datenbank_Schreiben(kName, "alle");
  EXPECT_TRUE(berichte.empty()) << berichte[0].beschreibung;
  EXPECT_EQ(e.anderswoGeaendert, std::vector<std::string>{"auswurfma"});
  EXPECT_EQ(e.geschrieben, std::vector<std::string>{"drehfak"});
  auto erwartet = vorher;
  erwartet[2] = "0|drehfak|0|0.0|250.0|1.0|9.0|2|speed factor";
  EXPECT_EQ(Rows(file, "SELECT * FROM PRESET_DEFS ORDER BY rowid"), erwartet)
      << "the mano row at auswurfma's row id keeps its limits";

  // A read of the new file and its write work.
  ASSERT_EQ(MService::INI_Datenbank_Einlesen(kName, "0", "alle"), 3);
  INI_Daten[2].Max = 150;
  MService::INI_Datenbank_Schreiben(kName, "alle");
  EXPECT_TRUE(berichte.empty());
  EXPECT_EQ(Typ0()[2], "drehfak|1.0|150.0|2");
}

TEST_F(LimitsSharing, AFileRewrittenInPlaceIsWrittenWhereTheRowsStillHoldWhatWasRead) {
  ASSERT_EQ(MService::INI_Datenbank_Einlesen(kName, "0", "alle"), 3);
  INI_Daten[1].Max = 9;
  INI_Daten[2].Max = 8;
  xt_test::MakeDatabase(file,
                        "UPDATE PRESET_DEFS SET description = 'edited';"
                        "UPDATE PRESET_DEFS SET abs_max = 2 WHERE var_name = 'mano'");
  const auto e = MService::INI_Datenbank_Schreiben(kName, "alle");
  EXPECT_TRUE(berichte.empty());
  EXPECT_EQ(e.geschrieben, std::vector<std::string>{"drehfak"});
  EXPECT_EQ(e.anderswoGeaendert, std::vector<std::string>{"mano"});
  EXPECT_EQ(Typ0()[1], "drehfak|1.0|9.0|2");
  EXPECT_EQ(Typ0()[2], "mano|0.0|1.0|1");
}

TEST_F(LimitsSharing, NamesOfEveryStoredTypeAreWrittenBack) {
  xt_test::MakeDatabase(file,
                        "DELETE FROM PRESET_DEFS; INSERT INTO PRESET_DEFS VALUES "
                        "(0, x'6d616e6f', 0, 0, 1, 0, 1, 1, 'bytes'), "
                        "(0, 12, 0, 0, 1, 0, 1, 1, 'number'), "
                        "(0, 'drehfak', 0, 0, 250, 1, 200, 2, 'text');");
  ASSERT_EQ(MService::INI_Datenbank_Einlesen(kName, "0", "alle"), 3);
  for (int r = 0; r < 3; ++r) INI_Daten[r].Max = 10 + r;
  MService::INI_Datenbank_Schreiben(kName, "alle");
  EXPECT_TRUE(berichte.empty()) << berichte[0].beschreibung;
  EXPECT_EQ(Rows(file, "SELECT Max FROM PRESET_DEFS ORDER BY rowid"),
            (std::vector<std::string>{"10.0", "11.0", "12.0"}));
}

TEST_F(LimitsSharing, AFileDeletedAfterTheReadIsReportedAndNotCreatedAndComesBackLater) {
  ASSERT_EQ(MService::INI_Datenbank_Einlesen(kName, "0", "alle"), 3);
  const std::string kopie = xt_test::ReadBytes(file);
  fs::remove(file);
  INI_Daten[1].Max = 9;
  MService::INI_Datenbank_Schreiben(kName, "alle");
  ASSERT_EQ(berichte.size(), 1u);
  EXPECT_EQ(berichte[0].nummer, 3024);
  EXPECT_EQ(berichte[0].prozedur, "INI_Datenbank_Schreiben");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(INI_Anzahl, 3) << "the table stays as it was read";

  // The file is put back: the same write now works.
  berichte.clear();
  xt_test::WriteBytes(file, kopie);
  MService::INI_Datenbank_Schreiben(kName, "alle");
  EXPECT_TRUE(berichte.empty());
  EXPECT_EQ(Typ0()[1], "drehfak|1.0|9.0|2");
}

TEST_F(LimitsSharing, AFileReplacedByOneThatIsNoDatabaseIsReportedAndLeftAlone) {
  ASSERT_EQ(MService::INI_Datenbank_Einlesen(kName, "0", "alle"), 3);
  INI_Daten[0].Pass = 4;
  const std::string fremd(4096, '\x5a');
  xt_test::WriteBytes(file, fremd);
  MService::INI_Datenbank_Schreiben(kName, "alle");
  EXPECT_EQ(MService::INI_Datenbank_Einlesen(kName, "0", "alle"), 0);
  ASSERT_EQ(berichte.size(), 2u);
  EXPECT_EQ(berichte[0].nummer, 3343);
  EXPECT_EQ(berichte[1].nummer, 3343);
  EXPECT_EQ(INI_Anzahl, 3);
  EXPECT_EQ(xt_test::ReadBytes(file), fremd);
}

}  // namespace
