// Writing the limits database under faults, through a file layer under SQLite, in the WAL
// journal and in the rollback journal (a network share): each file operation of the write
// fails in turn (no space, I/O error, read-only folder), and the power goes after each. The
// rows hold all their old or all their new values (one transaction), the database stays
// sound, no journal is left once it is opened again, a failure reaches the error report of
// INI_Datenbank_Schreiben, and the next write works.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "MService/Limits.h"
#include "end_of_test.h"
#include "engines/sqlite/SqliteEngine.h"
#include "faulty_vfs.h"
#include "fixture.h"
#include "interfaces/Services.h"
#include "runtime/InstallationFileNames.h"
#include "vb/Procedure.h"

namespace {

namespace fs = std::filesystem;
using MService::INI_Anzahl;
using MService::INI_Daten;
using xt_test::FaultyVfs;

constexpr const char* kName = "Tavolin\\Tavolin.mdb";

constexpr const char* kDatenbank = R"(
  CREATE TABLE PRESET_DEFS (machine_type INTEGER, var_name TEXT, offset_or_bitno INTEGER,
                            abs_min REAL, abs_max REAL, Min REAL, Max REAL, Pass INTEGER,
                            description TEXT);
  INSERT INTO PRESET_DEFS VALUES
    (0, 'auswurfma', 0, 0,   5, 0,  5, 2, 'order of service'),
    (1, 'drehfak',   0, 0, 300, 10, 250, 2, 'other machine type'),
    (0, 'drehfak',   0, 0, 250, 1, 200, 2, 'speed factor'),
    (0, 'mano',      0, 0,   1, 0,  1, 1, 'manometer');
)";

// A fresh folder in /dev/shm where the system has it (so that the many syncs cost nothing),
// else in the temporary folder; removed with its content.
class Ordner {
 public:
  Ordner() {
    const fs::path base =
        fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "xt_limits_faults_XXXXXX").string();
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~Ordner() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  Ordner(const Ordner&) = delete;
  Ordner& operator=(const Ordner&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct Bericht {
  int nummer;
  std::string beschreibung, prozedur;
};

class LimitsWriteFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() / "Tavolin");
    root = fs::canonical(dir.path());
    file = (root / "Tavolin" / "Tavolin.mdb").string();
    xt_test::MakeDatabase(file, kDatenbank);
    auto& s = outside::TheServices();
    s.Reset();
    s.makeFileNames = [this] { return std::make_unique<outside::InstallationFileNames>(root); };
    Journal(false);
    vb::SetReporter(
        [this](double n, const std::string& d, const std::string&, const std::string& p) {
          berichte.push_back({static_cast<int>(n), d, p});
        });
    alt = Tabelle();
  }
  void TearDown() override { xt_test::EndLimitsTest(); }

  // The journal the engine keeps the file in: the rollback journal for a network share.
  void Journal(bool netzwerk) {
    outside::InstallSqliteEngine(
        outside::TheServices(),
        {outside::kSqliteBusyTimeout, [netzwerk](const std::string&) { return netzwerk; }});
  }

  // The table as text, after a read-write open that puts back what a hot journal holds; fails
  // the test when the database is not sound.
  std::vector<std::string> Tabelle() {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    std::vector<std::string> rows;
    auto each = [&](const char* sql) {
      sqlite3_stmt* s = nullptr;
      EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
      std::vector<std::string> out;
      while (s && sqlite3_step(s) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(s); ++i)
          row += (i ? "|" : "") +
                 std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, i)));
        out.push_back(row);
      }
      sqlite3_finalize(s);
      return out;
    };
    EXPECT_EQ(each("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    rows = each(
        "SELECT machine_type, var_name, offset_or_bitno, abs_min, abs_max, Min, Max, Pass, "
        "description FROM PRESET_DEFS ORDER BY rowid");
    sqlite3_close(db);
    return rows;
  }

  // Reads machine type 0 and gives its rows new limits: Max 100 + r, Min r, Pass 5 for the
  // r-th row (from 0), plus `zugabe` on Max.
  void Aendern(int zugabe) {
    ASSERT_EQ(MService::INI_Datenbank_Einlesen(kName, "0", "alle"), 3);
    for (int r = 0; r < 3; ++r) {
      INI_Daten[r].Max = 100 + r + zugabe;
      INI_Daten[r].Min = r;
      INI_Daten[r].Pass = 5;
    }
  }

  // The table after a write of the first `p` rows of machine type 0 (rows 1, 3 and 4), by
  // hand: offset, abs_min and abs_max keep their values, Min, Max and Pass are new.
  std::vector<std::string> Nach(int p, int zugabe) const {
    std::vector<std::string> t = alt;
    const int zeilen[] = {0, 2, 3};
    const char* namen[] = {"auswurfma", "drehfak", "mano"};
    const char* absMax[] = {"5.0", "250.0", "1.0"};
    const char* text[] = {"order of service", "speed factor", "manometer"};
    for (int r = 0; r < p; ++r)
      t[zeilen[r]] = "0|" + std::string(namen[r]) + "|0|0.0|" + absMax[r] + "|" +
                     std::to_string(r) + ".0|" + std::to_string(100 + r + zugabe) + ".0|5|" +
                     text[r];
    return t;
  }

  // How many rows hold their new values; -1 when the table is no such prefix.
  int Geschrieben(const std::vector<std::string>& t, int zugabe) const {
    for (int p = 0; p <= 3; ++p)
      if (t == Nach(p, zugabe)) return p;
    return -1;
  }

  // The next write without a fault works, and the folder holds the database alone.
  void NaechsterGelingt() {
    berichte.clear();
    Aendern(100);
    MService::INI_Datenbank_Schreiben(kName, "alle");
    EXPECT_TRUE(berichte.empty()) << berichte[0].beschreibung;
    EXPECT_EQ(Tabelle(), Nach(3, 100));
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(root / "Tavolin"))
      names.insert(e.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>{"Tavolin.mdb"});
  }

  void Zuruecksetzen() {
    fs::remove_all(root / "Tavolin");
    fs::create_directories(root / "Tavolin");
    xt_test::MakeDatabase(file, kDatenbank);
    outside::TheServices().Reset();
    berichte.clear();
  }

  Ordner dir;
  fs::path root;
  std::string file;
  std::vector<std::string> alt;
  std::vector<Bericht> berichte;
};

struct Journalart {
  const char* name;
  bool netzwerk;
};
constexpr Journalart kJournale[] = {{"WAL journal", false},
                                    {"rollback journal (network share)", true}};

TEST_F(LimitsWriteFaults, EachFileOperationFailsInTurn) {
  int injected = 0;
  for (const Journalart& j : kJournale) {
    SCOPED_TRACE(j.name);
    Zuruecksetzen();
    Journal(j.netzwerk);
    Aendern(0);
    int schritte = 0;
    {
      FaultyVfs probe;
      MService::INI_Datenbank_Schreiben(kName, "alle");
      schritte = static_cast<int>(probe.Steps().size());
    }
    ASSERT_TRUE(berichte.empty()) << berichte[0].beschreibung;
    ASSERT_EQ(Tabelle(), Nach(3, 0));
    ASSERT_GE(schritte, 4) << "at least: journal open, write, sync, database write";
    Zuruecksetzen();

    for (auto art :
         {FaultyVfs::Kind::kNoSpace, FaultyVfs::Kind::kIoError, FaultyVfs::Kind::kReadOnlyFolder}) {
      for (int n = 1; n <= schritte; ++n) {
        Aendern(0);
        std::string schritt;
        {
          FaultyVfs faulty;
          faulty.failAt = n;
          faulty.kind = art;
          MService::INI_Datenbank_Schreiben(kName, "alle");
          schritt = faulty.Failed();
        }
        SCOPED_TRACE("operation " + std::to_string(n) + " (" + schritt + ") fails as kind " +
                     std::to_string(static_cast<int>(art)));
        ++injected;
        const int p = Geschrieben(Tabelle(), 0);
        EXPECT_TRUE(p == 0 || p == 3) << "all rows old or all new, not " << p;
        if (berichte.empty()) {
          EXPECT_EQ(p, 3) << "no report: every row is written";
        } else {
          ASSERT_EQ(berichte.size(), 1u) << "the first failure ends the write";
          EXPECT_EQ(berichte[0].prozedur, "INI_Datenbank_Schreiben");
          EXPECT_GE(berichte[0].nummer, 3000) << berichte[0].beschreibung;
          EXPECT_NE(berichte[0].beschreibung.find(file), std::string::npos)
              << berichte[0].beschreibung;
          EXPECT_EQ(p, 0) << "a reported failure has stored nothing";
        }
        NaechsterGelingt();
        Zuruecksetzen();
      }
    }
  }
  RecordProperty("operations_injected", injected);
}

TEST_F(LimitsWriteFaults, ThePowerGoesAfterEachFileOperation) {
  int losses = 0;
  for (const Journalart& j : kJournale) {
    SCOPED_TRACE(j.name);
    Zuruecksetzen();
    Journal(j.netzwerk);
    Aendern(0);
    int schritte = 0;
    {
      FaultyVfs probe;
      MService::INI_Datenbank_Schreiben(kName, "alle");
      schritte = static_cast<int>(probe.Steps().size());
    }
    Zuruecksetzen();

    for (int k = 0; k <= schritte; ++k) {
      for (bool deletionsLost : {false, true}) {
        ++losses;
        Aendern(0);
        {
          FaultyVfs faulty;
          faulty.crashAfter = k;
          MService::INI_Datenbank_Schreiben(kName, "alle");
          outside::TheServices().Reset();  // the program ends with the power
          faulty.PowerLoss(deletionsLost);
        }
        SCOPED_TRACE("power lost after operation " + std::to_string(k) +
                     (deletionsLost ? ", unsynced deletions undone" : ""));
        const int p = Geschrieben(Tabelle(), 0);
        EXPECT_TRUE(p == 0 || p == 3) << "all rows old or all new, not " << p;
        if (k == schritte) {
          EXPECT_EQ(p, 3) << "a write that returned is on the disk";
        }
        if (k == 0) {
          EXPECT_EQ(p, 0);
        }
        NaechsterGelingt();
        Zuruecksetzen();
      }
    }
  }
  RecordProperty("power_losses", losses);
}

}  // namespace
