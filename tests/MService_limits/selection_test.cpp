// The limits read with the selection put into the query against the read of every row (the
// engine interface's default, through the same SQLite engine): over a table of awkward cells
// and machine types, the same rows, fields, reports (which name the row by its place among
// every row) and failures.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MService/Limits.h"
#include "engines/sqlite/SqliteEngine.h"
#include "fixture.h"
#include "interfaces/DatabaseEngine.h"
#include "interfaces/Services.h"
#include "vb/Procedure.h"
#include "xt_test/Fakes.h"

namespace {

using MService::INI_Anzahl;
using MService::INI_Daten;

// The SQLite engine as an engine without the selection: OpenRecordsetWhereEqual is the
// interface's default, which reads every row.
class OhneAuswahl : public outside::DatabaseEngine, outside::Workspace {
 public:
  // The class is both engine and workspace: it hands itself back, so the OpenDatabase that follows
  // lands in the wrapper below and not in the SQLite engine. The index still goes to the real
  // engine first, so whatever that does with it happens here too.
  outside::Workspace& Workspaces(int index) override {
    real_->Workspaces(index);
    return *this;
  }
  std::unique_ptr<outside::Database> OpenDatabase(const std::string& path) override {
    // Passes each call straight on to the SQLite database but leaves OpenRecordsetWhereEqual out.
    // If that were passed on as well, both reads of the test would take the same path and the
    // comparison would prove nothing.
    struct Db : outside::Database {
      std::unique_ptr<outside::Database> db;
      std::unique_ptr<outside::Recordset> OpenRecordset(std::string_view q) override {
        return db->OpenRecordset(q);
      }
      void BeginTrans() override { db->BeginTrans(); }
      void CommitTrans() override { db->CommitTrans(); }
      void Rollback() override { db->Rollback(); }
      void Close() override { db->Close(); }
    };
    auto d = std::make_unique<Db>();
    d->db = real_->Workspaces(0).OpenDatabase(path);
    return d;
  }

 private:
  std::unique_ptr<outside::DatabaseEngine> real_ = outside::MakeSqliteEngine();
};

// Machine types of every kind, and rows whose cells fail (Null, a text, a Pass of 7).
constexpr const char* kZeilen = R"(
  CREATE TABLE PRESET_DEFS (machine_type, var_name TEXT, offset_or_bitno INTEGER,
                            abs_min REAL, abs_max REAL, Min REAL, Max REAL, Pass INTEGER,
                            description TEXT);
  CREATE INDEX PRESET_DEFS_machine_type ON PRESET_DEFS (machine_type);
  INSERT INTO PRESET_DEFS VALUES
    (1, 'drehfak', 0, 0, 300, 10, 250, 2, ''), (0, 'auswurfma', 0, 0, 5, 0, 5, 2, ''),
    ('0', 'mano', 0, 0, 1, 0, 1, 1, ''), (' 0', 'mano', 1, 0, 1, 0, 1, NULL, ''),
    ('00', 'mano', 2, 0, 1, 0, 1, 1, ''), (0.0, 'dreh2te', 3, 'x', 5, 0, 5, 3, ''),
    (NULL, 'mano', 4, 0, 1, 0, 1, 1, ''), (x'30', 'mano', 5, 0, 1, 0, 1, 1, ''),
    (0, 'drehfak', 0, 0, 250, 1, 200, 7, ''), ('TypA', 'mano', 0, 0, 1, 0, 1, 1, ''),
    ('typa', 'mano', 1, 0, 1, 0, 1, 1, ''), ('TypA', 'Mano', 2, 0, 1, 0, NULL, 1, ''),
    (0.5, 'mano', 0, 0, 1, 0, 1, 1, ''), (2, 'mano', 0, 0, 1, 0, 1, 1, '');
)";

// What one read left behind, as plain text, so that two reads can be compared after the global
// table has been overwritten by the second.
struct Ergebnis {
  long anzahl = 0;
  std::vector<std::string> zeilen, berichte;
  std::string fehler;
};

// Reads into the global table and copies the outcome out of it. The rows listed are the first
// INI_Anzahl ones, and a failed read can leave that count as it was, so the caller sets it to 0
// beforehand.
Ergebnis Lesen(const std::string& typ, const std::string& variable) {
  Ergebnis e;
  vb::SetReporter([&](double n, const std::string& d, const std::string&, const std::string& p) {
    e.berichte.push_back(std::to_string(static_cast<int>(n)) + " " + p + ": " + d);
  });
  e.anzahl = MService::INI_Datenbank_Einlesen("Tavolin\\Tavolin.mdb", typ, variable);
  // The reporter holds a reference to the local result and must be gone before the function
  // returns.
  vb::SetReporter(nullptr);
  for (int p = 0; p < INI_Anzahl; ++p) {
    const auto& s = INI_Daten[p];
    std::string z = s.var_name + "|" + std::to_string(s.offset_or_bitno) + "|" +
                    vb::CStr(s.abs_min) + "|" + vb::CStr(s.Max) + "|" + std::to_string(s.Pass) +
                    "|" + s.PassFehler + "|";
    // Only the type of each raw cell is noted, so a machine type stored as the number 0 and one
    // stored as the text '0' give different lines.
    for (const auto& c : s.Zellen) z += std::to_string(static_cast<int>(c.Type())) + ",";
    e.zeilen.push_back(z);
  }
  e.fehler = MService::INI_Lesefehler;
  return e;
}

// Each case runs twice against the same file, first through the wrapper and then through the plain
// engine, with the services reset before each read so that no engine is carried over.
TEST(LimitsSelection, TheSelectedReadGivesWhatTheReadOfEveryRowGives) {
  xt_test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "Tavolin");
  xt_test::MakeDatabase(dir.File("Tavolin/Tavolin.mdb"), kZeilen);
  auto& s = outside::TheServices();
  struct Fall {
    const char* typ;
    const char* variable;
  } const faelle[] = {{"0", "alle"},   {" 0", "alle"},   {"00", "mano"},     {"0.0", "alle"},
                      {"&H0", "alle"}, {"TypA", "alle"}, {"typa", "mano"},   {"0.5", "alle"},
                      {"2", "alle"},   {"", "alle"},     {"nothing", "alle"}};
  int gelesen = 0;
  for (const Fall& f : faelle) {
    SCOPED_TRACE(std::string("machine type \"") + f.typ + "\", " + f.variable);
    s.Reset();
    s.makeFileNames = [root = dir.path()] {
      return std::make_unique<xt_test::FakeFileNames>(root);
    };
    s.makeDatabase = [] { return std::make_unique<OhneAuswahl>(); };
    // Without this, a read that fails would list the rows of the case before it.
    INI_Anzahl = 0;
    const Ergebnis alle = Lesen(f.typ, f.variable);
    s.Reset();
    s.makeFileNames = [root = dir.path()] {
      return std::make_unique<xt_test::FakeFileNames>(root);
    };
    outside::InstallSqliteEngine(s);
    INI_Anzahl = 0;
    const Ergebnis ausgewaehlt = Lesen(f.typ, f.variable);
    EXPECT_EQ(ausgewaehlt.anzahl, alle.anzahl);
    EXPECT_EQ(ausgewaehlt.zeilen, alle.zeilen);
    EXPECT_EQ(ausgewaehlt.berichte, alle.berichte);
    EXPECT_EQ(ausgewaehlt.fehler, alle.fehler);
    gelesen += static_cast<int>(alle.anzahl);
  }
  // Two empty results are equal too; the sum over the cases shows that the comparisons had rows to
  // work on.
  EXPECT_GT(gelesen, 10) << "the cases select rows";
  xt_test::ClearServices();
}

}  // namespace
