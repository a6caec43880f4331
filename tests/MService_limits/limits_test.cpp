// The limits table of MService: PRESET_DEFS read into INI_Daten, looked up and written back,
// through the SQLite engine on database files built from SQL text. The parts, in order: the
// fixture; reading and lookup; writing (only what changed, not over a row changed elsewhere);
// the conversions of offset, level and machine type; failures of the file and its values, a
// full table, a read-only file and a held lock; an engine that fails on purpose (Stoerung) while
// walking and moving; the demo database.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MService/Limits.h"
#include "end_of_test.h"
#include "engines/sqlite/SqliteEngine.h"
#include "fixture.h"
#include "interfaces/DatabaseEngine.h"
#include "interfaces/Services.h"
#include "vb/Procedure.h"
#include "vb/Variant.h"
#include "xt_test/Fakes.h"

namespace {

namespace fs = std::filesystem;
using MService::INI_Anzahl;
using MService::INI_Daten;
using MService::INI_Datensatz;
using xt_test::MakeDatabase;
using xt_test::Rows;
using xt_test::TempDir;

// Name the tests hand to the read and the write. `Dateinamen` resolves it below the temporary
// root, where it has to meet `file`, built from "Tavolin/Tavolin.mdb": change one and the other
// must follow.
constexpr const char* kName = "Tavolin\\Tavolin.mdb";

using xt_test::kTabelle;

// Delivery order is the row id order. Machine type 0 has six rows: "Mano" and "mano" differ in
// letter case only, the two "mano" rows have the same offset, "dreh2te" sits at offset 3.
constexpr const char* kZeilen = R"(
  INSERT INTO PRESET_DEFS VALUES
    (0, 'auswurfma', 0, 0,   5, 0,    5, 2, 'order of service'),
    (1, 'drehfak',   0, 0, 300, 10, 250, 2, 'other machine type'),
    (0, 'drehfak',   0, 0, 250, 1,  200, 2, 'speed factor'),
    (0, 'Mano',      0, 0,   1, 0,    1, 1, 'upper case'),
    (0, 'mano',      0, 0,   1, 0,    1, 1, 'first mano'),
    (0, 'mano',      0, 0,   9, 0.25, 8.5, 4, 'second mano'),
    (0, 'dreh2te',   3, -1,  5, 0,    5, 3, 'offset 3');
)";

using Dateinamen = xt_test::FakeFileNames;  // resource names below a root folder
using Meldungsfenster = xt_test::RecordingMessageBox;

// One call of the reporter. The number arrives as a double and is cut to an int, and the
// reporter's third argument is not kept.
struct Bericht {
  int nummer;
  std::string beschreibung, prozedur;
};

// A row of INI_Daten as one text, for compact comparisons.
std::string Zeile(const INI_Datensatz& s) {
  // Whole doubles come out of `vb::CStr` without a decimal part, so 250 reads "250" here while
  // `Tabelle()` shows the same cell as "250.0". Texts of the two kinds can't be compared with each
  // other. `Bookmark`, `PassFehler` and `Gelesen` are left out.
  return s.var_name + "|" + std::to_string(s.offset_or_bitno) + "|" + vb::CStr(s.abs_min) + "|" +
         vb::CStr(s.abs_max) + "|" + vb::CStr(s.Min) + "|" + vb::CStr(s.Max) + "|" +
         std::to_string(s.Pass);
}

// A record no read makes: var_name `name`, the limits 7 (offset), -7..7, -6..6, level `pass`.
INI_Datensatz Fremd(const std::string& name, vb::Integer pass) {
  // `Bookmark` and `Gelesen` keep their defaults, so the record differs from what it claims was
  // read and names no stored row. A test that wants the write to look for a row has to set a
  // bookmark itself.
  INI_Datensatz s;
  s.var_name = name;
  s.offset_or_bitno = 7;
  s.abs_min = -7;
  s.abs_max = 7;
  s.Min = -6;
  s.Max = 6;
  s.Pass = pass;
  return s;
}

// Stops at `INI_Anzahl`, so entries an earlier, longer read left behind don't show. A test that
// needs those looks at `INI_Daten` directly.
std::vector<std::string> Gelesen() {
  std::vector<std::string> z;
  for (int p = 0; p < INI_Anzahl; ++p) z.push_back(Zeile(INI_Daten[p]));
  return z;
}

// Gives each test its own folder and database file, while the table, its count, the read error and
// the services are global to the process. That is why `SetUp` puts all of these back before a test
// touches them. Reports are collected in `berichte` and message boxes in `fenster`, so a test can
// show that something was reported and that the operator was not told.
class LimitsTest : public ::testing::Test {
 protected:
  // The folder comes first because SQLite creates a missing file but not a missing directory.
  // `Reset` comes before the factories and the message box are set, so that the test starts
  // without an engine from an earlier one.
  void SetUp() override {
    fs::create_directories(dir.path() / "Tavolin");
    auto& s = outside::TheServices();
    s.Reset();
    s.makeFileNames = [root = dir.path()] { return std::make_unique<Dateinamen>(root); };
    outside::InstallSqliteEngine(s);
    s.messageBox = &fenster;
    // The lambda holds `this` and the services hold the address of `fenster`, so neither may be
    // used once the fixture is gone.
    vb::SetReporter(
        [this](double n, const std::string& d, const std::string&, const std::string& p) {
          berichte.push_back({static_cast<int>(n), d, p});
        });
    // A read leaves a field alone when its cell can't be converted, so contents of an earlier test
    // would show up in the results if the table were not emptied here.
    INI_Daten.fill(INI_Datensatz{});
    INI_Anzahl = 0;
    MService::INI_Lesefehler.clear();
  }
  void TearDown() override { xt_test::EndLimitsTest(); }

  // Adds to the file if it exists. A test that builds `PRESET_DEFS` a second time therefore
  // removes the file first, or the CREATE TABLE would fail.
  void Datenbank(const std::string& sql) { MakeDatabase(file, sql); }
  // Reads through a connection of its own, so it shows what is stored and not what the module
  // holds in memory. Machine type and description are included to catch writes to columns the
  // module must leave alone.
  std::vector<std::string> Tabelle() {
    return Rows(file,
                "SELECT machine_type, var_name, offset_or_bitno, abs_min, abs_max, Min, Max, Pass, "
                "description FROM PRESET_DEFS ORDER BY rowid");
  }
  // Fills the table with a row no read makes, so that a changed table shows.
  void Vorbelegen() {
    // Fills the whole array but sets the count to 3 only. A test can then see a change of the
    // count, of a counted entry and of one far beyond it, such as index 999.
    for (auto& s : INI_Daten) s = Fremd("alt", 5);
    INI_Anzahl = 3;
  }
  std::vector<int> Nummern() const {
    std::vector<int> n;
    for (const auto& b : berichte) n.push_back(b.nummer);
    return n;
  }

  // Must stay before `file`, whose initialiser uses it. It is also destroyed after `sperre`, so a
  // process that holds a lock has ended before the folder object goes.
  TempDir dir;
  std::string file = dir.File("Tavolin/Tavolin.mdb");
  Meldungsfenster fenster;
  std::unique_ptr<xt_test::OtherWriter> sperre;  // a lock another program holds
  std::vector<Bericht> berichte;
};

// `zeilen` is in the format of `Zeile`, and its length is also the count the read must return.
struct Lesefall {
  const char* name;
  const char* typ;
  const char* variable;
  std::vector<std::string> zeilen;
};

TEST_F(LimitsTest, ReadingSelectsByMachineTypeAndExactNameInDeliveryOrder) {
  Datenbank(std::string(kTabelle) + kZeilen);
  const Lesefall faelle[] = {
      {"type 0, alle",
       "0",
       "alle",
       {"auswurfma|0|0|5|0|5|2", "drehfak|0|0|250|1|200|2", "Mano|0|0|1|0|1|1", "mano|0|0|1|0|1|1",
        "mano|0|0|9|0.25|8.5|4", "dreh2te|3|-1|5|0|5|3"}},
      {"exact letter case", "0", "mano", {"mano|0|0|1|0|1|1", "mano|0|0|9|0.25|8.5|4"}},
      {"other letter case selects nothing", "0", "MANO", {}},
      {"'alle' only in lower case", "0", "Alle", {}},
      {"type 1", "1", "alle", {"drehfak|0|0|300|10|250|2"}},
      {"a type given as 1.0 is the number 1", "1.0", "drehfak", {"drehfak|0|0|300|10|250|2"}},
      {"no such type", "7", "alle", {}},
  };
  // The cases share one table without a reset between them. A case that selects nothing must
  // therefore set the count back to 0, or the rows of the case before it would still show.
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    const vb::Integer n = MService::INI_Datenbank_Einlesen(kName, f.typ, f.variable);
    EXPECT_EQ(n, static_cast<vb::Integer>(f.zeilen.size()));
    EXPECT_EQ(INI_Anzahl, n);
    EXPECT_EQ(Gelesen(), f.zeilen);
  }
  EXPECT_TRUE(berichte.empty());
  EXPECT_TRUE(fenster.texts.empty());
}

TEST_F(LimitsTest, LookupIgnoresLetterCaseAndTheLastMatchWins) {
  Datenbank(std::string(kTabelle) + kZeilen);
  ASSERT_EQ(MService::INI_Datenbank_Einlesen(kName, "0", "alle"), 6);
  // Positions count from 1, so position p is `INI_Daten[p - 1]`, and -1 means no match. Ignoring
  // letter case, "mano" matches positions 3, 4 and 5, and 5 is given. The offset has to match as
  // well: "dreh2te" is found with 3 and not with 0.
  struct {
    const char* name;
    vb::Integer offset;
    vb::Integer position;
  } const faelle[] = {
      {"auswurfma", 0, 1},
      {"DrehFak", 0, 2},
      {"mano", 0, 5},
      {"MANO", 0, 5},
      {"dreh2te", 0, -1},
      {"dreh2te", 3, 6},
      {"uhrzeiteingabe", 0, -1},
  };
  for (const auto& f : faelle)
    EXPECT_EQ(MService::INI_Daten_Lesen(f.name, f.offset), f.position) << f.name << " " << f.offset;
  EXPECT_EQ(INI_Daten[4].Max, 8.5) << "position 5 is the later of the two mano rows";
}

TEST_F(LimitsTest, ASecondReadWithFewerRowsHidesTheOldRowsFromLookupAndWrite) {
  Datenbank(std::string(kTabelle) + kZeilen);
  ASSERT_EQ(MService::INI_Datenbank_Einlesen(kName, "0", "alle"), 6);
  ASSERT_EQ(MService::INI_Datenbank_Einlesen(kName, "1", "alle"), 1);
  EXPECT_EQ(INI_Anzahl, 1);
  // The second read stored type 1's drehfak at index 0 and left index 1 alone, where type 0's
  // drehfak still stands. A lookup that ran past the count would answer 2 instead of 1.
  EXPECT_EQ(Zeile(INI_Daten[1]), "drehfak|0|0|250|1|200|2") << "left from the first read";
  EXPECT_EQ(MService::INI_Daten_Lesen("drehfak", 0), 1);
  EXPECT_EQ(MService::INI_Daten_Lesen("mano", 0), -1);

  const auto vorher = Tabelle();
  // Differs from what was read and still has a bookmark from the first read, so only the count of
  // 1 keeps it from being written.
  INI_Daten[1].Max = 99;  // type 0's drehfak row, beyond the count
  MService::INI_Datenbank_Schreiben(kName, "alle");
  EXPECT_EQ(Tabelle(), vorher);
  EXPECT_TRUE(berichte.empty());
}

TEST_F(LimitsTest, NoMatchingRowsGiveZeroAndAWriteChangesNothing) {
  Datenbank(std::string(kTabelle) + kZeilen);
  Vorbelegen();
  EXPECT_EQ(MService::INI_Datenbank_Einlesen(kName, "0", "uhrzeiteingabe"), 0);
  EXPECT_EQ(INI_Anzahl, 0);
  // "alt" with offset 7 is what `Vorbelegen` put into each entry, so it would be found if the
  // lookup ignored the count of 0. The empty name does the same for entries that a read might have
  // blanked.
  EXPECT_EQ(MService::INI_Daten_Lesen("alt", 7), -1);
  EXPECT_EQ(MService::INI_Daten_Lesen("", 0), -1);
  // Taken after the read, because the engine switches a file it reads to the WAL journal, which
  // changes bytes in it. A copy taken earlier would differ without any write.
  const auto vorher = xt_test::ReadBytes(file);
  MService::INI_Datenbank_Schreiben(kName, "alle");
  EXPECT_EQ(xt_test::ReadBytes(file), vorher);
  EXPECT_TRUE(berichte.empty());
}

TEST_F(LimitsTest, WritingStoresOnlyTheChangedFieldsOfChangedRowsAndNeverTypeOrName) {
  Datenbank(std::string(kTabelle) + kZeilen);
  int engines = 0;
  // Replaces the factory `SetUp` installed, before the first read asks for an engine. The counter
  // then covers the read and both writes.
  outside::TheServices().makeDatabase = [&engines] {
    ++engines;
    return outside::MakeSqliteEngine();
  };
  ASSERT_EQ(MService::INI_Datenbank_Einlesen(kName, "0", "alle"), 6);
  // Another program changes two rows the screen does not change; they stay its own.
  MakeDatabase(file,
               "UPDATE PRESET_DEFS SET abs_min = 77, Pass = 9 WHERE rowid = 1;"
               "UPDATE PRESET_DEFS SET Min = 66 WHERE rowid = 7;");
  INI_Daten[1].Max = 180.75;        // drehfak of type 0
  INI_Daten[1].var_name = "other";  // never written
  const MService::INI_Schreibergebnis e = MService::INI_Datenbank_Schreiben(kName, "alle");
  // 77.0 and 9 in the first row and 66.0 in the last belong to the other program. Writing whole
  // records from memory would put 0.0, 2 and 0.0 back.
  EXPECT_EQ(Tabelle(), (std::vector<std::string>{
                           "0|auswurfma|0|77.0|5.0|0.0|5.0|9|order of service",
                           "1|drehfak|0|0.0|300.0|10.0|250.0|2|other machine type",
                           "0|drehfak|0|0.0|250.0|1.0|180.75|2|speed factor",
                           "0|Mano|0|0.0|1.0|0.0|1.0|1|upper case",
                           "0|mano|0|0.0|1.0|0.0|1.0|1|first mano",
                           "0|mano|0|0.0|9.0|0.25|8.5|4|second mano",
                           "0|dreh2te|3|-1.0|5.0|66.0|5.0|3|offset 3",
                       }));
  // The result names the record by its name in memory, here "other", although the table keeps
  // "drehfak".
  EXPECT_EQ(e.geschrieben, std::vector<std::string>{"other"});
  EXPECT_TRUE(e.anderswoGeaendert.empty());
  EXPECT_FALSE(e.gescheitert);
  EXPECT_TRUE(berichte.empty());
  EXPECT_EQ(engines, 1) << "the engine is made once and kept";

  // Nothing changed since: the next write does not even open the database.
  fs::rename(file, file + ".away");
  // With the file moved away, opening it would give a report, so the empty `berichte` below shows
  // that no open was tried. It also shows that the first write updated the record's stored values:
  // otherwise 180.75 would still count as a change.
  EXPECT_TRUE(MService::INI_Datenbank_Schreiben(kName, "alle").geschrieben.empty());
  fs::rename(file + ".away", file);
  EXPECT_TRUE(berichte.empty());
}

// The cells other programs put into the table stay exactly as they are, whatever the screen
// makes of them, unless the screen changes that very field.
TEST_F(LimitsTest, CellsTheScreenDidNotChangeStayAsStoredWhenAnotherRowIsWritten) {
  Datenbank(std::string(kTabelle) + R"(
    INSERT INTO PRESET_DEFS VALUES (0, 'auswurfma', 0, 0, 5, 0, 5, 2, ''),
                                   (0, 'drehfak', 0, 0, 250, 1, 'abc', NULL, ''),
                                   (0, 'dreh2te', 0, 0, 5, 0, 5, 2.5, ''),
                                   (0, 'mano', 0, 0, 1, 0, 1, 'x', '');
  )");
  // `quote` keeps the kind of a cell visible: a text comes out as 'abc' in quotes, a null as NULL
  // and a number bare. Plain column text would not tell a text from a number.
  const auto roh = [&] {
    return Rows(file, "SELECT quote(Max), quote(Pass), quote(Min) FROM PRESET_DEFS ORDER BY rowid");
  };
  const auto vorher = roh();
  ASSERT_EQ(MService::INI_Datenbank_Einlesen(kName, "0", "alle"), 4);
  // The read reports the cells it can't convert, such as 'abc' and 'x'. They are dropped here so
  // that the check after the write sees the write's reports only.
  berichte.clear();
  INI_Daten[0].Pass = 4;   // the limit entry on auswurfma
  INI_Daten[3].Min = 0.5;  // and a field of the row whose level is 'x'
  const auto e = MService::INI_Datenbank_Schreiben(kName, "alle");
  EXPECT_TRUE(berichte.empty());
  EXPECT_EQ(e.geschrieben, (std::vector<std::string>{"auswurfma", "mano"}));
  // The fields are Max, Pass, Min in the order of the query. Row 0 changes in its level, 2 to 4,
  // and row 3 in its Min, 0.0 to 0.5; its level stays the text 'x'.
  std::vector<std::string> erwartet = vorher;
  erwartet[0] = "5.0|4|0.0";
  erwartet[3] = "1.0|'x'|0.5";
  EXPECT_EQ(roh(), erwartet) << "'abc', NULL, 2.5 and 'x' are kept";
}

// Another panel changes the speed factor's limits after this screen read them; a limit entry
// on the order of service writes that row only, and an entry on the speed factor is refused.
TEST_F(LimitsTest, ARowChangedElsewhereSinceTheReadIsNotWrittenAndIsNamed) {
  Datenbank(std::string(kTabelle) + kZeilen);
  ASSERT_EQ(MService::INI_Datenbank_Einlesen(kName, "0", "alle"), 6);
  MakeDatabase(file, "UPDATE PRESET_DEFS SET Max = 150, Pass = 4 WHERE rowid = 3;");
  INI_Daten[0].Pass = 3;  // auswurfma
  auto e = MService::INI_Datenbank_Schreiben(kName, "alle");
  EXPECT_EQ(e.geschrieben, std::vector<std::string>{"auswurfma"});
  // The speed factor row did change elsewhere, but the screen left it alone, so there is no
  // conflict to name.
  EXPECT_TRUE(e.anderswoGeaendert.empty());
  EXPECT_EQ(Rows(file, "SELECT Max, Pass FROM PRESET_DEFS WHERE rowid IN (1, 3) ORDER BY rowid"),
            (std::vector<std::string>{"5.0|3", "150.0|4"}));

  // Each case touches row 3, type 0's drehfak, in another way: a number, a cell that is no number
  // any more, a column that is never written, or the row itself. Each of them must count as
  // changed elsewhere.
  struct {
    const char* name;
    const char* anderswo;  // what another program does after the read
  } const faelle[] = {
      {"a limit changed", "UPDATE PRESET_DEFS SET Max = 150 WHERE rowid = 3"},
      {"the level changed", "UPDATE PRESET_DEFS SET Pass = 4 WHERE rowid = 3"},
      {"a text in a number's place", "UPDATE PRESET_DEFS SET Min = 'one' WHERE rowid = 3"},
      {"the level set to Null", "UPDATE PRESET_DEFS SET Pass = NULL WHERE rowid = 3"},
      {"renamed", "UPDATE PRESET_DEFS SET var_name = 'DREHFAK' WHERE rowid = 3"},
      {"another machine type", "UPDATE PRESET_DEFS SET machine_type = 1 WHERE rowid = 3"},
      {"deleted", "DELETE FROM PRESET_DEFS WHERE rowid = 3"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    // The table can only be created in a new file. The new read then refreshes the records and
    // bookmarks that the write compares with.
    fs::remove(file);
    Datenbank(std::string(kTabelle) + kZeilen);
    ASSERT_EQ(MService::INI_Datenbank_Einlesen(kName, "0", "alle"), 6);
    MakeDatabase(file, f.anderswo);
    const auto vorher = Tabelle();
    // One record whose row is untouched and one whose row was changed, in the same write. The
    // refusal of the second must not stop the first, and it is no failure: `gescheitert` stays
    // false and nothing is reported.
    INI_Daten[0].Pass = 5;  // auswurfma
    INI_Daten[1].Pass = 1;  // drehfak
    e = MService::INI_Datenbank_Schreiben(kName, "alle");
    EXPECT_FALSE(e.gescheitert);
    EXPECT_EQ(e.geschrieben, std::vector<std::string>{"auswurfma"});
    EXPECT_EQ(e.anderswoGeaendert, std::vector<std::string>{"drehfak"});
    // `vorher` was taken after the other program's change, so the expected table keeps that change
    // and differs only in the level of auswurfma, 2 to 5.
    auto erwartet = vorher;
    erwartet[0] = "0|auswurfma|0|0.0|5.0|0.0|5.0|5|order of service";
    EXPECT_EQ(Tabelle(), erwartet);
    EXPECT_TRUE(berichte.empty()) << berichte[0].beschreibung;
  }
}

TEST_F(LimitsTest, WritingOneVariableIgnoresItsLetterCase) {
  Datenbank(std::string(kTabelle) + kZeilen);
  ASSERT_EQ(MService::INI_Datenbank_Einlesen(kName, "0", "alle"), 6);
  // All six records now differ from their rows, so the name alone decides what is stored. "MANO"
  // reaches Mano and both mano rows. Unlike here, the read's filter compares the exact letter
  // case.
  for (int p = 0; p < INI_Anzahl; ++p) INI_Daten[p].Pass = 5;
  MService::INI_Datenbank_Schreiben(kName, "MANO");
  EXPECT_EQ(Rows(file, "SELECT var_name, Pass FROM PRESET_DEFS ORDER BY rowid"),
            (std::vector<std::string>{"auswurfma|2", "drehfak|2", "drehfak|2", "Mano|5", "mano|5",
                                      "mano|5", "dreh2te|3"}));
  EXPECT_TRUE(berichte.empty());
}

// Halves go to the even neighbour: offset 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2, and level
// 0.5 gives 0 and 1.5 gives 2. Plain rounding away from zero would give 3, 4, -3, 1 and 2. The
// values in quotes, '4' and ' 3 ', must give the numbers 4 and 3.
TEST_F(LimitsTest, OffsetAndLevelGoToTheNearestIntegerAndAHalfToTheEvenOne) {
  Datenbank(std::string(kTabelle) + R"(
    INSERT INTO PRESET_DEFS VALUES (0, 'a', 2.5, 0, 1, 0, 1, 0.5, ''), (0, 'b', 3.5, 0, 1, 0, 1, 1.5, ''),
                                   (0, 'c', -2.5, 0, 1, 0, 1, 2.6, ''), (0, 'd', '4', 0, 1, 0, 1, ' 3 ', '');
  )");
  ASSERT_EQ(MService::INI_Datenbank_Einlesen(kName, "0", "alle"), 4);
  EXPECT_EQ(Gelesen(), (std::vector<std::string>{"a|2|0|1|0|1|0", "b|4|0|1|0|1|2", "c|-2|0|1|0|1|3",
                                                 "d|4|0|1|0|1|3"}));
  EXPECT_TRUE(berichte.empty());
}

TEST_F(LimitsTest, ANumericMachineTypeComparesAsANumberATextOneAsText) {
  // In the numeric column 0 and 0.0 are the same number and both match type "0". In the text
  // column only the exact text '0' matches, so '00', ' 0' and '0.0' stay out. A null matches in
  // neither.
  struct {
    const char* name;
    const char* zeilen;
    std::vector<std::string> namen;
  } const faelle[] = {
      {"numeric column", "(0, 'a'), (0.0, 'b'), (1, 'c'), (NULL, 'd'), ('x', 'e')", {"a", "b"}},
      {"text column", "('0', 'a'), ('00', 'b'), (' 0', 'c'), (NULL, 'd'), ('0.0', 'e')", {"a"}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    fs::remove(file);
    // The column type hangs on the text of the case's name: renaming "text column" would turn that
    // case into a numeric one.
    const std::string typ = std::string(f.name) == "text column" ? "TEXT" : "NUMERIC";
    // The defaults give each row valid numbers in the remaining columns, so a report could only
    // come from the machine type or the name.
    Datenbank("CREATE TABLE PRESET_DEFS (machine_type " + typ +
              ", var_name TEXT, offset_or_bitno INTEGER DEFAULT 0, abs_min REAL DEFAULT 0, "
              "abs_max REAL DEFAULT 1, Min REAL DEFAULT 0, Max REAL DEFAULT 1, Pass INTEGER "
              "DEFAULT 0);"
              "INSERT INTO PRESET_DEFS (machine_type, var_name) VALUES " +
              f.zeilen);
    MService::INI_Datenbank_Einlesen(kName, "0", "alle");
    std::vector<std::string> namen;
    for (int p = 0; p < INI_Anzahl; ++p) namen.push_back(INI_Daten[p].var_name);
    EXPECT_EQ(namen, f.namen);
  }
  EXPECT_TRUE(berichte.empty());
}

// `Vorbelegen` makes kept content visible. Row a keeps level 5 for its null, row b keeps 7 for
// 'viel', the third keeps the name "alt", and c keeps offset 7 because 70000 does not fit a
// `vb::Integer`. The other fields of these rows are read normally, and all four rows count.
TEST_F(LimitsTest, AValueThatIsNoNumberIsReportedAndItsFieldKeepsItsContent) {
  Datenbank(std::string(kTabelle) + R"(
    INSERT INTO PRESET_DEFS VALUES (0, 'a', 0, 0, 1, 0, 1, NULL, ''), (0, 'b', 0, 0, 'viel', 0, 1, 2, ''),
                                   (0, NULL, 1, 0, 1, 0, 1, 3, ''), (0, 'c', 70000, 0, 1, 0, 1, 4, '');
  )");
  Vorbelegen();
  ASSERT_EQ(MService::INI_Datenbank_Einlesen(kName, "0", "alle"), 4);
  EXPECT_EQ(Gelesen(), (std::vector<std::string>{"a|0|0|1|0|1|5", "b|0|0|7|0|1|2",
                                                 "alt|1|0|1|0|1|3", "c|7|0|1|0|1|4"}));
  // In row order: 94 for a null, 13 for a text that is no number, 6 for an overflow.
  EXPECT_EQ(Nummern(), (std::vector<int>{94, 13, 94, 6}));
  const char* spalten[] = {"'Pass'", "'abs_max'", "'var_name'", "'offset_or_bitno'"};
  // The comparison above does not end the test when it fails, so the loop is bounded by both
  // lengths and can't run past a shorter list.
  for (std::size_t i = 0; i < berichte.size() && i < 4; ++i) {
    EXPECT_EQ(berichte[i].prozedur, "INI_Datenbank_Einlesen");
    EXPECT_NE(berichte[i].beschreibung.find(spalten[i]), std::string::npos)
        << berichte[i].beschreibung;
    EXPECT_NE(berichte[i].beschreibung.find(file), std::string::npos) << berichte[i].beschreibung;
  }
}

// Bad input that ends a read: reported once with a text that names the file (and the column
// where one is missing); the result is 0 and the table is as it was.
TEST_F(LimitsTest, AReadThatFailsReturnsZeroAndLeavesTheTableAsItWas) {
  // The length 20 is given because the literal holds zero bytes; built from the pointer alone, the
  // string would end at the first of them and be empty. Together with the filler the file has 2048
  // bytes.
  const std::string jet =
      std::string("\x00\x01\x00\x00Standard Jet DB\x00", 20) + std::string(2028, '\x01');
  // `anlegen` runs after the old file is removed and builds what the read will meet, or nothing
  // for the missing file. `genannt` is the text the report must contain: the path, or the table or
  // column that is not there.
  struct {
    const char* name;
    std::function<void()> anlegen;
    int nummer;
    std::string genannt;
  } const faelle[] = {
      {"missing file", [] {}, 3024, file},
      {"empty file", [&] { xt_test::WriteBytes(file, ""); }, 3343, file},
      {"random bytes", [&] { xt_test::WriteBytes(file, std::string(4096, '\x9e')); }, 3343, file},
      {"an Access file", [&] { xt_test::WriteBytes(file, jet); }, 3343, file},
      {"missing table", [&] { Datenbank("CREATE TABLE OTHER (x);"); }, 3078, "PRESET_DEFS"},
      {"missing column Pass",
       [&] {
         Datenbank(
             "CREATE TABLE PRESET_DEFS (machine_type, var_name, offset_or_bitno, abs_min, "
             "abs_max, Min, Max); INSERT INTO PRESET_DEFS VALUES (0, 'a', 0, 0, 1, 0, 1);");
       },
       3265, "'Pass'"},
      {"missing column machine_type",
       [&] {
         Datenbank(
             "CREATE TABLE PRESET_DEFS (var_name, offset_or_bitno, abs_min, abs_max, Min, Max, "
             "Pass); INSERT INTO PRESET_DEFS VALUES ('a', 0, 0, 1, 0, 1, 0);");
       },
       3265, "'machine_type'"},
      {"more than 1000 selected rows",
       [&] {
         // 1001 rows, one more than the table holds. The read must refuse them all instead of
         // giving the first 1000.
         Datenbank(std::string(kTabelle) +
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1001)"
                   " INSERT INTO PRESET_DEFS SELECT 0, 'v' || i, 0, 0, 1, 0, 1, 0, '' FROM n;");
       },
       9, file},
      {"locked by another program",
       [&] {
         // The file is new and no engine has read it yet, so it is still in the rollback journal,
         // where an exclusive transaction keeps readers out too. The hold time of -1 keeps the
         // lock until `sperre` is reset.
         Datenbank(std::string(kTabelle) + kZeilen);
         sperre = std::make_unique<xt_test::OtherWriter>(file, "UPDATE PRESET_DEFS SET Max = 1", -1,
                                                         "BEGIN EXCLUSIVE");
       },
       3045, file},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    // Ends the lock process of an earlier case, and waits for it, before its file is removed and a
    // new one takes the path.
    sperre.reset();
    fs::remove(file);
    f.anlegen();
    berichte.clear();
    fenster.texts.clear();
    Vorbelegen();
    EXPECT_EQ(MService::INI_Datenbank_Einlesen(kName, "0", "alle"), 0);
    EXPECT_EQ(INI_Anzahl, 3);
    EXPECT_EQ(Zeile(INI_Daten[0]), "alt|7|-7|7|-6|6|5");
    // The last entry is checked too, because the read of 1001 rows could have filled the whole
    // array before it met the one too many.
    EXPECT_EQ(Zeile(INI_Daten[999]), "alt|7|-7|7|-6|6|5");
    ASSERT_EQ(berichte.size(), 1u);
    EXPECT_EQ(berichte[0].nummer, f.nummer) << berichte[0].beschreibung;
    EXPECT_EQ(berichte[0].prozedur, "INI_Datenbank_Einlesen");
    EXPECT_NE(berichte[0].beschreibung.find(f.genannt), std::string::npos)
        << berichte[0].beschreibung;
    EXPECT_EQ(MService::INI_Lesefehler, berichte[0].beschreibung) << "the limits are unknown";
    EXPECT_TRUE(fenster.texts.empty()) << "telling the operator is the screen's";
  }
  sperre.reset();

  // A complete read makes them known again.
  fs::remove(file);
  Datenbank(std::string(kTabelle) + kZeilen);
  EXPECT_EQ(MService::INI_Datenbank_Einlesen(kName, "0", "alle"), 6);
  // Only a read that completes empties the text, so it tells a table that is current from one left
  // over from before a failure.
  EXPECT_EQ(MService::INI_Lesefehler, "");
}

TEST_F(LimitsTest, AMissingFileIsReportedWithItsPathAndNotCreated) {
  MService::INI_Datenbank_Einlesen(kName, "0", "alle");
  INI_Daten[0] = Fremd("auswurfma", 3);
  // With a bookmark, and limits that differ from the defaults in `Gelesen`, the record counts as a
  // changed row, so the write has a reason to open the database. An unchanged record would let it
  // finish without touching the file.
  INI_Daten[0].Bookmark = vb::Variant(vb::ByteArray(8, 1));
  INI_Anzahl = 1;
  const auto e = MService::INI_Datenbank_Schreiben(kName, "alle");
  EXPECT_TRUE(e.gescheitert);
  // `at` throws if the write gave no second report, where an index would read past the end.
  EXPECT_EQ(e.fehler, berichte.at(1).beschreibung);
  EXPECT_EQ(Nummern(), (std::vector<int>{3024, 3024}));
  EXPECT_EQ(berichte[1].prozedur, "INI_Datenbank_Schreiben");
  EXPECT_NE(berichte[1].beschreibung.find(file), std::string::npos) << berichte[1].beschreibung;
  EXPECT_TRUE(fenster.texts.empty());
  // SQLite's plain open creates a missing file, so this shows that neither the read nor the write
  // opened it that way.
  EXPECT_FALSE(fs::exists(file));
}

// A level is a whole number 0..5 (after rounding half to even, as CInt does); any other cell
// is reported and named in the row's PassFehler, which locks the row's value.
TEST_F(LimitsTest, APassThatGivesNoLevelIsReportedAndNamedInTheRow) {
  // The cells go into the SQL text as they stand, quotes included. 2.5 rounds to 2, which is a
  // level. 6 and -1 are whole numbers outside 0..5 and give 5, 99999 overflows with 6, and the
  // text 'x' and the blob x'01' give 13.
  struct {
    const char* zelle;
    int nummer;  // of the report, 0 for none
    vb::Integer stufe;
  } const faelle[] = {
      {"0", 0, 0},    {"5", 0, 5},     {"2.5", 0, 2}, {"' 3 '", 0, 3}, {"NULL", 94, 0},
      {"'x'", 13, 0}, {"99999", 6, 0}, {"6", 5, 0},   {"-1", 5, 0},    {"x'01'", 13, 0},
  };
  // One row for each cell, inserted in the order of `faelle`, so index i of the table belongs to
  // case i. The names are all "v" and tell nothing apart.
  std::string zeilen;
  for (const auto& f : faelle)
    zeilen +=
        std::string(zeilen.empty() ? "" : ", ") + "(0, 'v', 0, 0, 1, 0, 1, " + f.zelle + ", '')";
  Datenbank(std::string(kTabelle) + "INSERT INTO PRESET_DEFS VALUES " + zeilen + ";");
  for (auto& s : INI_Daten) s.Pass = 0;
  ASSERT_EQ(MService::INI_Datenbank_Einlesen(kName, "0", "alle"), 10);
  // Counts the reports used so far and moves on only at a bad cell. With the check after the loop,
  // each bad cell has exactly one report, in row order, and a good cell has none.
  std::size_t b = 0;
  for (std::size_t i = 0; i < std::size(faelle); ++i) {
    SCOPED_TRACE(faelle[i].zelle);
    const INI_Datensatz& s = INI_Daten[i];
    if (faelle[i].nummer == 0) {
      EXPECT_EQ(s.PassFehler, "");
      EXPECT_EQ(s.Pass, faelle[i].stufe);
      continue;
    }
    ASSERT_LT(b, berichte.size());
    EXPECT_EQ(berichte[b].nummer, faelle[i].nummer);
    EXPECT_EQ(s.PassFehler, berichte[b].beschreibung);
    EXPECT_NE(s.PassFehler.find("'Pass'"), std::string::npos) << s.PassFehler;
    EXPECT_NE(s.PassFehler.find(file), std::string::npos) << s.PassFehler;
    ++b;
  }
  EXPECT_EQ(b, berichte.size());
  EXPECT_EQ(MService::INI_Lesefehler, "") << "rows with a bad level do not fail the read";

  // Mended in the database, the next read clears it.
  MakeDatabase(file, "UPDATE PRESET_DEFS SET Pass = 1");
  ASSERT_EQ(MService::INI_Datenbank_Einlesen(kName, "0", "alle"), 10);
  // Cleared for each row: a text left standing would keep the value locked although its level is
  // now 1.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(INI_Daten[i].PassFehler, "") << i;
}

TEST_F(LimitsTest, ExactlyAThousandRowsFillTheTable) {
  Datenbank(std::string(kTabelle) +
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)"
            " INSERT INTO PRESET_DEFS SELECT 0, 'v' || i, 0, 0, i, 0, 1, 0, '' FROM n;");
  EXPECT_EQ(MService::INI_Datenbank_Einlesen(kName, "0", "alle"), 1000);
  EXPECT_EQ(INI_Daten[999].var_name, "v1000");
  // The last position is 1000, at index 999. The lookup ignores the capital V, and the write below
  // reaches this last entry as well.
  EXPECT_EQ(MService::INI_Daten_Lesen("V1000", 0), 1000);
  INI_Daten[999].Max = 3;
  MService::INI_Datenbank_Schreiben(kName, "v1000");
  EXPECT_EQ(Rows(file, "SELECT Max FROM PRESET_DEFS WHERE var_name = 'v1000'"),
            std::vector<std::string>{"3.0"});
  EXPECT_TRUE(berichte.empty());
}

TEST_F(LimitsTest, AWriteToAReadOnlyFileIsReportedAndChangesNothing) {
  Datenbank(std::string(kTabelle) + kZeilen);
  ASSERT_EQ(MService::INI_Datenbank_Einlesen(kName, "0", "alle"), 6);
  // Taken after the read and before the mode changes, so only the refused write could make a
  // difference.
  const auto vorher = xt_test::ReadBytes(file);
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  // Root may write to a file whatever its mode says, so the write runs in a child under another
  // user. The child has its own copy of memory: the new Max and its reporter don't reach this
  // process, and a report added to `berichte` there would be lost. The reports are therefore
  // gathered in a string that `AsOtherUser` hands back.
  const std::string bericht = xt_test::AsOtherUser([] {
    std::string b;
    vb::SetReporter([&b](double n, const std::string& d, const std::string&, const std::string& p) {
      b += p + ":" + vb::Digits(static_cast<long long>(n)) + ":" + d + "\n";
    });
    INI_Daten[0].Max = 4;
    MService::INI_Datenbank_Schreiben(kName, "alle");
    return b;
  });
  // The skip is raised inside `AsOtherUser` and does not leave this function, so without the
  // return the checks would run on an empty report.
  if (::testing::Test::IsSkipped()) return;
  EXPECT_EQ(bericht.rfind("INI_Datenbank_Schreiben:3027:", 0), 0u) << bericht;
  EXPECT_EQ(std::count(bericht.begin(), bericht.end(), '\n'), 1) << "one report ends the write";
  EXPECT_NE(bericht.find(file), std::string::npos) << bericht;
  EXPECT_EQ(xt_test::ReadBytes(file), vorher);
}

// A writer that lets go within the engine's wait (250 ms) is waited for.
TEST_F(LimitsTest, AnotherWriterMakesTheWriteWaitAndItThenSucceeds) {
  Datenbank(std::string(kTabelle) + kZeilen);
  ASSERT_EQ(MService::INI_Datenbank_Einlesen(kName, "0", "alle"), 6);
  INI_Daten[0].Max = 4;
  {
    // The constructor returns once the lock is held, so the write below starts while the other
    // process still has its 60 ms to go. The other process changes row 2, which the screen has not
    // touched, so this is a wait and no conflict.
    xt_test::OtherWriter other(file, "UPDATE PRESET_DEFS SET description = 'tool' WHERE rowid = 2",
                               60);
    MService::INI_Datenbank_Schreiben(kName, "alle");
    EXPECT_EQ(other.Wait(), 0);
  }
  EXPECT_TRUE(berichte.empty()) << berichte[0].beschreibung;
  // Both changes are in the table: the 4.0 of this write and the description of the other one.
  EXPECT_EQ(Rows(file, "SELECT Max, description FROM PRESET_DEFS WHERE rowid IN (1, 2)"),
            (std::vector<std::string>{"4.0|order of service", "250.0|tool"}));
}

TEST_F(LimitsTest, AWriterThatHoldsTheLockTooLongMakesTheWriteFailWithoutAChange) {
  Datenbank(std::string(kTabelle) + kZeilen);
  // Set before the read, because the engine is made once and kept; set later, the shorter wait of
  // 150 ms would not be used.
  outside::TheServices().makeDatabase = [] {
    return outside::MakeSqliteEngine(std::chrono::milliseconds(150));
  };
  ASSERT_EQ(MService::INI_Datenbank_Einlesen(kName, "0", "alle"), 6);
  const auto vorher = Tabelle();
  INI_Daten[0].Max = 4;
  INI_Daten[1].Max = 4;
  // `SELECT 1` changes nothing; the lock comes from the BEGIN IMMEDIATE of the default argument.
  // With -1 it is held until `Release`, so it outlasts any wait of the engine.
  xt_test::OtherWriter other(file, "SELECT 1", -1);
  MService::INI_Datenbank_Schreiben(kName, "alle");
  other.Release();
  EXPECT_EQ(other.Wait(), 0);
  // Two records were changed but only one report is given: a lock that is not obtained ends the
  // whole write, not one row of it.
  ASSERT_EQ(Nummern(), std::vector<int>{3218});
  EXPECT_EQ(berichte[0].prozedur, "INI_Datenbank_Schreiben");
  EXPECT_NE(berichte[0].beschreibung.find(file), std::string::npos) << berichte[0].beschreibung;
  EXPECT_EQ(Tabelle(), vorher);
}

// The SQLite engine with one call that fails: the n-th MoveNext or the n-th Move.
class Stoerung : public outside::DatabaseEngine {
 public:
  // The numbers count down in place and are shared by reference with all recordsets of the engine,
  // so calls are counted across them and not for each recordset anew.
  struct Zaehler {
    int moveNext = 0, move = 0;  // the call that fails (from 1), 0 for none
  };

  // `ws_` receives `*this` before `z_` has its value. That holds because `Ws` only keeps the
  // reference and reads `z_` later, when a database is opened.
  explicit Stoerung(Zaehler z) : inner_(outside::MakeSqliteEngine()), ws_(*this), z_(z) {}
  outside::Workspace& Workspaces(int index) override {
    // Called for its effect only: what the real engine raises for an index still comes through,
    // while the caller gets the workspace that wraps.
    inner_->Workspaces(index);
    return ws_;
  }

 private:
  class Rs : public outside::Recordset {
   public:
    Rs(std::unique_ptr<outside::Recordset> r, Zaehler& z) : r_(std::move(r)), z_(z) {}
    bool Eof() const override { return r_->Eof(); }
    void MoveNext() override {
      // A start of 3 goes 2, 1, 0 and raises on the third call; a start of 0 goes to -1 and
      // further down, so it does not raise. The raise comes before the forwarding, so the real
      // recordset stays on its row.
      if (--z_.moveNext == 0) vb::Raise(3000, "MoveNext failed");
      r_->MoveNext();
    }
    vb::Variant Field(std::string_view c) const override { return r_->Field(c); }
    vb::Variant Bookmark() const override { return r_->Bookmark(); }
    void Move(long n, const vb::Variant& b) override {
      // Same countdown as in `MoveNext`, on its own counter, so a test can let the walk succeed
      // and fail the jump to a bookmark.
      if (--z_.move == 0) vb::Raise(3000, "Move failed");
      r_->Move(n, b);
    }
    void Edit() override { r_->Edit(); }
    void SetField(std::string_view c, const vb::Variant& v) override { r_->SetField(c, v); }
    void Update() override { r_->Update(); }
    void Close() override { r_->Close(); }

   private:
    std::unique_ptr<outside::Recordset> r_;
    Zaehler& z_;
  };
  class Db : public outside::Database {
   public:
    Db(std::unique_ptr<outside::Database> d, Zaehler& z) : d_(std::move(d)), z_(z) {}
    // Wraps what the real database opens, since a recordset handed out bare would not be counted.
    std::unique_ptr<outside::Recordset> OpenRecordset(std::string_view q) override {
      return std::make_unique<Rs>(d_->OpenRecordset(q), z_);
    }
    void BeginTrans() override { d_->BeginTrans(); }
    void CommitTrans() override { d_->CommitTrans(); }
    void Rollback() override { d_->Rollback(); }
    void Close() override { d_->Close(); }

   private:
    std::unique_ptr<outside::Database> d_;
    Zaehler& z_;
  };
  class Ws : public outside::Workspace {
   public:
    explicit Ws(Stoerung& s) : s_(s) {}
    std::unique_ptr<outside::Database> OpenDatabase(const std::string& p) override {
      return std::make_unique<Db>(s_.inner_->Workspaces(0).OpenDatabase(p), s_.z_);
    }

   private:
    // A reference back to the engine, as `z_` in `Db` and `Rs` refers to its counters: the engine
    // must outlive the databases and recordsets opened through it.
    Stoerung& s_;
  };

  std::unique_ptr<outside::DatabaseEngine> inner_;
  Ws ws_;
  Zaehler z_;
};

TEST_F(LimitsTest, AFailureWhileWalkingTheRowsIsReportedOnceAndEndsTheRead) {
  Datenbank(std::string(kTabelle) + kZeilen);
  outside::TheServices().makeDatabase = [] {
    // The third MoveNext fails when rows have already been read. The prefilled table must still be
    // whole afterwards, so a read may not put rows into it before the walk is complete. No `Reset`
    // is needed, as no engine has been made in this test yet.
    return std::make_unique<Stoerung>(Stoerung::Zaehler{3, 0});
  };
  Vorbelegen();
  EXPECT_EQ(MService::INI_Datenbank_Einlesen(kName, "0", "alle"), 0);
  EXPECT_EQ(INI_Anzahl, 3);
  EXPECT_EQ(Zeile(INI_Daten[0]), "alt|7|-7|7|-6|6|5");
  ASSERT_EQ(Nummern(), std::vector<int>{3000});
  EXPECT_EQ(berichte[0].prozedur, "INI_Datenbank_Einlesen");
}

TEST_F(LimitsTest, AFailingMoveToARowEndsTheWriteAndStoresNothing) {
  Datenbank(std::string(kTabelle) + kZeilen);
  ASSERT_EQ(MService::INI_Datenbank_Einlesen(kName, "0", "alle"), 6);
  // The read above made the plain engine, which is kept. `Reset` drops it, so that the write asks
  // the factory set next and gets the failing one.
  outside::TheServices().Reset();
  outside::TheServices().makeDatabase = [] {
    return std::make_unique<Stoerung>(Stoerung::Zaehler{0, 2});
  };
  // Six changed records, 50 to 55, so the write has a second row to move to, and that move is the
  // one that fails.
  for (int p = 0; p < INI_Anzahl; ++p) INI_Daten[p].Max = 50 + p;
  const auto e = MService::INI_Datenbank_Schreiben(kName, "alle");
  EXPECT_EQ(Rows(file, "SELECT Max FROM PRESET_DEFS ORDER BY rowid"),
            (std::vector<std::string>{"5.0", "250.0", "200.0", "1.0", "1.0", "8.5", "5.0"}))
      << "the first row was updated, but in the transaction the failure discards";
  ASSERT_EQ(Nummern(), std::vector<int>{3000});
  EXPECT_EQ(berichte[0].prozedur, "INI_Datenbank_Schreiben");
  EXPECT_TRUE(e.gescheitert);
  EXPECT_TRUE(e.geschrieben.empty());
  // The stored value is still 5 while Max is 50, so a later write would see the change again. Had
  // the record taken over 50 although the row was discarded, the entry would be lost without a
  // word.
  EXPECT_EQ(INI_Daten[0].Gelesen.Max, 5) << "the record still compares with the stored row";
}

TEST_F(LimitsTest, ARowWithoutABookmarkIsNotWrittenOverTheRowBeforeIt) {
  Datenbank(std::string(kTabelle) + kZeilen);
  ASSERT_EQ(MService::INI_Datenbank_Einlesen(kName, "0", "alle"), 6);
  // Replaces the drehfak record, so its bookmark is gone. The level 9 occurs nowhere in the table
  // and would show in whichever row it was written to, above all in that of auswurfma, the record
  // before it.
  INI_Daten[1] = Fremd("drehfak", 9);  // a record never read
  MService::INI_Datenbank_Schreiben(kName, "alle");
  EXPECT_EQ(Rows(file, "SELECT Pass FROM PRESET_DEFS ORDER BY rowid"),
            (std::vector<std::string>{"2", "2", "2", "1", "1", "4", "3"}));
  ASSERT_EQ(Nummern(), std::vector<int>{3159});
}

// The demo installation's database, as the build makes it from demo/limits.sql: the presets
// screen finds each of its five kinds for machine type 0, with limits that admit the values of
// the demo's program file.
TEST(DemoLimits, TheBuiltDatabaseHoldsTheFiveKindsOfMachineTypeZero) {
  // The path of the build comes from the environment. The assertion ends the test when it is not
  // set, before a path is made from a null pointer.
  const char* build = std::getenv("XT_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  ASSERT_TRUE(fs::is_regular_file(fs::path(build) / "demo" / "Tavolin" / "Tavolin.mdb"));
  // A copy: the engine puts a file it reads into the WAL journal.
  TempDir dir;
  const fs::path root = dir.path();
  fs::create_directories(root / "Tavolin");
  fs::copy_file(fs::path(build) / "demo" / "Tavolin" / "Tavolin.mdb",
                root / "Tavolin" / "Tavolin.mdb");
  auto& s = outside::TheServices();
  s.Reset();
  s.makeFileNames = [root] { return std::make_unique<Dateinamen>(root); };
  outside::InstallSqliteEngine(s);
  std::vector<std::string> berichte;
  // Captures the local `berichte` by reference, so the reporter has to be taken away before the
  // test returns.
  vb::SetReporter([&](double, const std::string& d, const std::string&, const std::string&) {
    berichte.push_back(d);
  });

  EXPECT_EQ(MService::INI_Datenbank_Einlesen(kName, "0", "alle"), 5);
  struct {
    const char* kind;
    // The limits must enclose both values: for drehfak, Min at most 95 and Max at least 100.
    // Together with the checks on abs_min and abs_max this gives the chain abs_min <= Min <= Max
    // <= abs_max.
    double kleinster, groesster;  // values the demo installation uses
  } const werte[] = {{"auswurfma", 0, 3},
                     {"drehfak", 95, 100},
                     {"dreh2te", 0, 2},
                     {"mano", 0, 1},
                     {"uhrzeiteingabe", 0, 1}};
  for (const auto& w : werte) {
    SCOPED_TRACE(w.kind);
    const vb::Integer p = MService::INI_Daten_Lesen(w.kind, 0);
    // Ends the test when the kind is not found: the -1 of the lookup would otherwise become index
    // -2 in the next line.
    ASSERT_GT(p, 0);
    const INI_Datensatz& z = INI_Daten[p - 1];
    EXPECT_LE(z.abs_min, z.Min);
    EXPECT_LE(z.Max, z.abs_max);
    EXPECT_LE(z.Min, w.kleinster);
    EXPECT_GE(z.Max, w.groesster);
    EXPECT_GE(z.Pass, 0);
    EXPECT_LE(z.Pass, 5);
  }
  EXPECT_GT(MService::INI_Datenbank_Einlesen(kName, "1", "alle"), 0) << "another machine type";
  EXPECT_TRUE(berichte.empty());
  // This test has no fixture, so it puts the global state back itself. The reporter refers to a
  // local of this function and the file names point into the temporary folder, and both are about
  // to go. The table is emptied so that the demo's limits don't reach another test.
  vb::SetReporter(nullptr);
  s.makeFileNames = nullptr;
  s.Reset();
  INI_Daten.fill(INI_Datensatz{});
  INI_Anzahl = 0;
}

}  // namespace
