// A read of the limits again after the database changed, or did not, in the ways a plant
// changes it: another program commits (in the WAL, where the file itself stays as it was),
// a checkpoint moves the WAL into the file, the file is replaced or deleted or becomes no
// database, the screen writes back. The read through the engine that read before gives
// exactly what a read through a new engine, with nothing kept, gives.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MService/Limits.h"
#include "end_of_test.h"
#include "engines/sqlite/SqliteEngine.h"
#include "fixture.h"
#include "interfaces/Services.h"
#include "runtime/InstallationFileNames.h"
#include "vb/Procedure.h"
#include "vb/Variant.h"

namespace {

namespace fs = std::filesystem;
using MService::INI_Anzahl;
using MService::INI_Daten;
using MService::INI_Datensatz;
using xt_test::OtherWriter;

constexpr const char* kName = "Tavolin\\Tavolin.mdb";

constexpr const char* kZeilen = R"(
  INSERT INTO PRESET_DEFS VALUES
    (0, 'auswurfma', 0, 0,   5, 0,  5, 2, 'order of service'),
    (1, 'drehfak',   0, 0, 300, 10, 250, 2, 'other machine type'),
    (0, 'drehfak',   0, 0, 250, 1, 200, 2, 'speed factor'),
    ('0', 'mano',    0, 0,   1, 0,  1, 1, 'manometer'),
    (0, 'mano',      1, 0,   1, 0,  1, 1, 'second manometer');
)";

// A connection of its own (another program's, as far as the engine can tell) that stays open,
// so that its commits stay in the WAL until a checkpoint.
class Nachbar {
 public:
  explicit Nachbar(const std::string& path) {
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(db_, 10000);
  }
  ~Nachbar() { sqlite3_close(db_); }
  Nachbar(const Nachbar&) = delete;
  Nachbar& operator=(const Nachbar&) = delete;
  void Sql(const std::string& sql) {
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db_);
  }

 private:
  sqlite3* db_ = nullptr;
};

// What a read left: its result, the first rows of the table with everything a record holds,
// the failure text and the reports.
struct Ergebnis {
  vb::Integer anzahl = 0, tabelle = 0;  // the result, INI_Anzahl
  std::string lesefehler;
  std::vector<std::string> zeilen, berichte;
  bool operator==(const Ergebnis&) const = default;
};

std::string Ganz(const INI_Datensatz& s) {
  std::string t = vb::Describe(s.Bookmark) + "|" + s.var_name + "|" +
                  std::to_string(s.offset_or_bitno) + "|" + vb::CStr(s.abs_min) + "|" +
                  vb::CStr(s.abs_max) + "|" + vb::CStr(s.Min) + "|" + vb::CStr(s.Max) + "|" +
                  std::to_string(s.Pass) + "|" + s.PassFehler;
  for (const vb::Variant& z : s.Zellen) t += "|" + vb::Describe(z);
  const MService::INI_Grenzwerte& g = s.Gelesen;
  for (double d : {static_cast<double>(g.offset_or_bitno), g.abs_min, g.abs_max, g.Min, g.Max,
                   static_cast<double>(g.Pass)})
    t += "|" + vb::CStr(d);
  return t;
}

// The rows of machine type 0 as "var_name Max", for what a case expects.
std::vector<std::string> Kurz() {
  std::vector<std::string> z;
  for (int p = 0; p < INI_Anzahl; ++p)
    z.push_back(INI_Daten[p].var_name + " " + vb::CStr(INI_Daten[p].Max));
  return z;
}

class LimitsReread : public ::testing::Test {
 protected:
  void SetUp() override {
    vb::SetReporter(
        [this](double n, const std::string& d, const std::string&, const std::string& p) {
          berichte.push_back(p + ":" + std::to_string(static_cast<int>(n)) + ":" + d);
        });
    Anfang();
  }
  // The database of kZeilen, a new engine, and a table that no read filled.
  void Anfang() {
    fs::remove_all(dir.path() / "Tavolin");
    fs::create_directories(dir.path() / "Tavolin");
    root = fs::canonical(dir.path());
    file = (root / "Tavolin" / "Tavolin.mdb").string();
    xt_test::MakeDatabase(file, std::string(xt_test::kTabelle) + kZeilen);
    NeueMaschine();
    Vorbelegen();
    berichte.clear();
  }
  static void Vorbelegen() {
    for (auto& s : INI_Daten) s = INI_Datensatz{};
    for (auto& s : INI_Daten) s.var_name = "alt";
    INI_Anzahl = 0;
    MService::INI_Lesefehler.clear();
  }
  void TearDown() override { xt_test::EndLimitsTest(); }

  // A new engine: nothing of what the one before opened or read is left.
  void NeueMaschine() {
    auto& s = outside::TheServices();
    s.Reset();
    s.makeFileNames = [this] { return std::make_unique<outside::InstallationFileNames>(root); };
    outside::InstallSqliteEngine(s);
  }

  Ergebnis Lesen(const std::string& typ, const std::string& variable) {
    berichte.clear();
    Ergebnis e;
    e.anzahl = MService::INI_Datenbank_Einlesen(kName, typ, variable);
    e.tabelle = INI_Anzahl;
    e.lesefehler = MService::INI_Lesefehler;
    for (int p = 0; p < 8; ++p) e.zeilen.push_back(Ganz(INI_Daten[p]));
    e.berichte = berichte;
    return e;
  }

  // The read through the engine as it stands, then from the same table through a new engine:
  // both results. The table is left as the first read left it.
  std::pair<Ergebnis, Ergebnis> ZweimalLesen(const std::string& typ, const std::string& variable) {
    const auto daten = INI_Daten;
    const vb::Integer anzahl = INI_Anzahl;
    const std::string fehler = MService::INI_Lesefehler;
    Ergebnis behalten = Lesen(typ, variable);
    const auto danach = INI_Daten;
    const vb::Integer anzahlDanach = INI_Anzahl;
    const std::string fehlerDanach = MService::INI_Lesefehler;

    INI_Daten = daten;
    INI_Anzahl = anzahl;
    MService::INI_Lesefehler = fehler;
    NeueMaschine();
    Ergebnis neu = Lesen(typ, variable);
    INI_Daten = danach;
    INI_Anzahl = anzahlDanach;
    MService::INI_Lesefehler = fehlerDanach;
    return {behalten, neu};
  }

  xt_test::TempDir dir;
  fs::path root;
  std::string file;
  std::vector<std::string> berichte;
};

// What happens between the first read and the next; what it gives back is kept alive until
// after the next read (a connection that keeps its commits in the WAL).
using Aenderung = std::function<std::shared_ptr<void>(const std::string& file)>;

struct Fall {
  const char* name;
  Aenderung aendern;
  std::vector<std::string> erwartet;  // the next read's rows ("var_name Max"); none: it fails
};

std::shared_ptr<void> Nichts(const std::string&) {
  return nullptr;
}

std::shared_ptr<void> ImWal(const std::string& file, const std::string& sql) {
  auto n = std::make_shared<Nachbar>(file);
  n->Sql(sql);
  return n;
}

// Another database, with rows of other limits at the same row ids, renamed into the place.
std::shared_ptr<void> Ersetzt(const std::string& file) {
  const std::string neu = file + ".neu";
  xt_test::MakeDatabase(
      neu, std::string(xt_test::kTabelle) + kZeilen + "UPDATE PRESET_DEFS SET Max = Max + 100;");
  fs::rename(neu, file);
  return nullptr;
}

TEST_F(LimitsReread, TheNextReadGivesWhatAFreshReadGives) {
  const std::vector<std::string> wieGelesen = {"auswurfma 5", "drehfak 200", "mano 1", "mano 1"};
  const Fall faelle[] = {
      {"nothing changed", Nichts, wieGelesen},
      {"another connection commits and stays open (the file stays as it was)",
       [](const std::string& f) {
         return ImWal(f, "UPDATE PRESET_DEFS SET Max = 7 WHERE var_name = 'drehfak'");
       },
       {"auswurfma 5", "drehfak 7", "mano 1", "mano 1"}},
      {"another process commits and stays open",
       [](const std::string& f) -> std::shared_ptr<void> {
         return std::make_shared<OtherWriter>(
             f, "UPDATE PRESET_DEFS SET Max = 3 WHERE var_name = 'auswurfma'", -1, "");
       },
       {"auswurfma 3", "drehfak 200", "mano 1", "mano 1"}},
      {"another process adds a row and deletes one",
       [](const std::string& f) -> std::shared_ptr<void> {
         return std::make_shared<OtherWriter>(
             f,
             "BEGIN; DELETE FROM PRESET_DEFS WHERE var_name = 'auswurfma';"
             "INSERT INTO PRESET_DEFS VALUES (0, 'neu', 0, 0, 1, 0, 4, 1, ''); COMMIT;",
             -1, "");
       },
       {"drehfak 200", "mano 1", "mano 1", "neu 4"}},
      {"a change of the other machine type only",
       [](const std::string& f) {
         return ImWal(f, "UPDATE PRESET_DEFS SET Max = 7 WHERE machine_type = 1");
       },
       wieGelesen},
      {"a commit, then a checkpoint into the file",
       [](const std::string& f) {
         return ImWal(f,
                      "UPDATE PRESET_DEFS SET Min = 0.5 WHERE var_name = 'mano';"
                      "UPDATE PRESET_DEFS SET Max = 6 WHERE var_name = 'mano';"
                      "PRAGMA wal_checkpoint(TRUNCATE)");
       },
       {"auswurfma 5", "drehfak 200", "mano 6", "mano 6"}},
      {"a checkpoint with nothing new",
       [](const std::string& f) { return ImWal(f, "PRAGMA wal_checkpoint(TRUNCATE)"); },
       wieGelesen},
      {"a level that gives no password level (reported in the row)",
       [](const std::string& f) {
         return ImWal(f, "UPDATE PRESET_DEFS SET Pass = 9 WHERE var_name = 'drehfak'");
       },
       wieGelesen},
      {"the file replaced by another database",
       Ersetzt,
       {"auswurfma 105", "drehfak 300", "mano 101", "mano 101"}},
      {"the file turned into no database",
       [](const std::string& f) {
         xt_test::WriteBytes(f, std::string(8192, 'Z'));
         return nullptr;
       },
       {}},
      {"the file deleted",
       [](const std::string& f) {
         fs::remove(f);
         return nullptr;
       },
       {}},
      {"the screen's own write-back",
       [](const std::string&) {
         INI_Daten[1].Max = 9;
         INI_Daten[2].Min = 0.5;
         EXPECT_EQ(MService::INI_Datenbank_Schreiben(kName, "alle").geschrieben.size(), 2u);
         return nullptr;
       },
       {"auswurfma 5", "drehfak 9", "mano 1", "mano 1"}},
  };
  for (const Fall& fall : faelle) {
    SCOPED_TRACE(fall.name);
    Anfang();
    ASSERT_EQ(MService::INI_Datenbank_Einlesen(kName, "0", "alle"), 4);
    ASSERT_TRUE(berichte.empty()) << berichte[0];
    const std::shared_ptr<void> offen = fall.aendern(file);
    const auto [behalten, neu] = ZweimalLesen("0", "alle");
    EXPECT_EQ(behalten, neu);
    INI_Anzahl = behalten.anzahl;
    EXPECT_EQ(Kurz(), fall.erwartet);
    if (fall.erwartet.empty()) {
      EXPECT_FALSE(behalten.berichte.empty());
    }
  }
}

// Reads of other selections from one engine, one after the other and twice round, each
// against a read of its own through a new engine: a selection never gets the rows of another
// one, a bad cell is reported at every read.
TEST_F(LimitsReread, EachSelectionGetsItsOwnRowsAndEveryReadItsReports) {
  xt_test::MakeDatabase(file, "UPDATE PRESET_DEFS SET Pass = 'x' WHERE machine_type = 1");
  const struct {
    const char* typ;
    const char* variable;
    vb::Integer anzahl;
    std::size_t berichte;
  } lesungen[] = {
      {"0", "alle", 4, 0}, {"0", "mano", 2, 0},  {"1", "alle", 1, 1},
      {"0", "Mano", 0, 0}, {"00", "alle", 4, 0}, {"1", "drehfak", 1, 1},
  };
  std::vector<Ergebnis> frisch;
  for (const auto& l : lesungen) {
    NeueMaschine();
    Vorbelegen();
    frisch.push_back(Lesen(l.typ, l.variable));
  }
  NeueMaschine();
  for (int runde = 1; runde <= 2; ++runde)
    for (std::size_t i = 0; i < std::size(lesungen); ++i) {
      SCOPED_TRACE(std::to_string(runde) + ": " + lesungen[i].typ + " " + lesungen[i].variable);
      Vorbelegen();
      const Ergebnis e = Lesen(lesungen[i].typ, lesungen[i].variable);
      EXPECT_EQ(e, frisch[i]);
      EXPECT_EQ(e.anzahl, lesungen[i].anzahl);
      EXPECT_EQ(e.berichte.size(), lesungen[i].berichte);
    }
}

}  // namespace
