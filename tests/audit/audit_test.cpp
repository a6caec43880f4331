// The parts of the audit log on their own: the checksum against the system's sha256sum, the
// log's lines and their state as a later show reads them back, appending to a line log on the
// disk, the lines of a save by the fate of each value, and the show's check of the program file
// after saves that ended, saves cut short and changes made outside.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "AuditFixture.h"

namespace presets {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace audit_test;

// Reads in binary mode, so line ends reach the comparison byte for byte. A missing file gives an
// empty text, the same as an empty one.
std::string Lies(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A folder of its own for one test, made by the constructor and removed with its contents by the
// destructor. Files written below path() need no cleanup of their own, even when a check fails
// midway.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp writes the chosen letters over the six X in place, so it needs a writable buffer: a
    // std::string and its data(), not a literal.
    std::string tmpl = (fs::temp_directory_path() / "xt-audit-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempFolder() {
    // With an error_code remove_all reports a failure instead of throwing it, which a destructor
    // must not do. A folder that cannot be removed does not fail the test.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Asks the system's sha256sum, so that the expected value comes from another implementation than
// the one under test. The single quotes keep a path with spaces in one piece. The tool prints the
// digest and then the file name; reading one word takes the digest alone. If the command cannot be
// run or prints nothing, the check here fails, with only the prefix returned.
std::string Sha256Sum(const fs::path& datei) {
  FILE* p = popen(("sha256sum '" + datei.string() + "'").c_str(), "r");
  // SHA-256 gives 32 bytes, which are 64 hex digits; the 65th place is for the terminating zero.
  // The width in the fscanf format has to stay one below this size.
  char hex[65] = {};
  const bool ok = p && fscanf(p, "%64s", hex) == 1;
  if (p) pclose(p);
  EXPECT_TRUE(ok);
  return std::string("sha256:") + hex;
}

// The keys of a line in the order it has them.
std::vector<std::string> Schluessel(const std::string& zeile) {
  std::vector<std::string> keys;
  // ordered_json keeps the keys as the text has them, while the plain json type would sort them by
  // name and hide a wrong order. A line that is no valid JSON throws and so fails the test.
  const nlohmann::ordered_json j = nlohmann::ordered_json::parse(zeile);
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  return keys;
}

// The JSON text of the member `key` of a line.
std::string Feld(const std::string& zeile, const char* key) {
  // at() throws where the key is missing, so an absent member is not mistaken for null. dump()
  // gives JSON text: a null comes back as null, and a string keeps its quotes.
  return nlohmann::json::parse(zeile).at(key).dump();
}

// The lines of a log text, each as it stands.
std::vector<std::string> Texte(const std::string& log) {
  std::vector<std::string> zeilen;
  // getline drops the line feed and gives no empty line after the last one, but it does give an
  // unfinished last line. The size of the result is thus the number of records as long as the log
  // ends its lines.
  std::istringstream in(log);
  for (std::string l; std::getline(in, l);) zeilen.push_back(l);
  return zeilen;
}

// The lengths lie on both sides of each change in the number of blocks. 119 and 120 repeat the
// step from 55 to 56 after one full block, as 64 + 55 and 64 + 56.
TEST(Pruefsumme, AgreesWithSha256sumAcrossTheBlockBoundaries) {
  // The widely published test value for these three letters. It is checked without the external
  // tool, so a wrong digest and a missing sha256sum can be told apart.
  EXPECT_EQ(Pruefsumme("abc"),
            "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  TempFolder t;
  // The padding takes one block up to 55 bytes of rest, two from 56; 64 fills a block.
  for (std::size_t n : {0, 1, 55, 56, 63, 64, 65, 119, 120, 128, 1000, 70000}) {
    SCOPED_TRACE(n);
    std::string bytes;
    // 131 is odd, so the pattern runs through all 256 byte values before it repeats: 7, 138, 13
    // and so on. From 1000 bytes on, the text therefore holds zero bytes and bytes above 127,
    // which a slip in the handling of signed char would get wrong.
    for (std::size_t i = 0; i < n; ++i) bytes += static_cast<char>((i * 131 + 7) % 256);
    // The unnamed stream closes at the end of this statement, so the bytes are on the disk before
    // sha256sum opens the file in the next one.
    std::ofstream(t.path() / "f", std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_EQ(Pruefsumme(bytes), Sha256Sum(t.path() / "f"));
  }
}

// The newest line that carries a usable state decides, and lines without one are passed over. The
// rows check which lines count and whether the save they tell of is still open.
TEST(LetzterStand, IsThatOfTheLastWholeLineWithAChecksum) {
  // The three values of a state are the checksum the file should have, whether a save is still
  // open, and the checksum of the bytes that save was to write. The last one stays empty when no
  // save is open.
  const auto zu = [](std::optional<std::string> s) { return ProtokollStand{s, false, {}}; };
  const auto offen = [](std::optional<std::string> s, std::string n) {
    return ProtokollStand{s, true, n};
  };
  struct Fall {
    const char* name;
    std::string log;
    // Two kinds of nothing are kept apart here. No state at all means that no line of the log
    // decides; a state whose checksum is nullopt means that a line did decide and noted null, for
    // a file that was missing or could not be read.
    std::optional<ProtokollStand> stand;
  };
  const Fall faelle[] = {
      {"empty log", "", std::nullopt},
      {"only limit lines", "{\"event\": \"limit\", \"old\": 1, \"new\": 2}\n", std::nullopt},
      {"the last of two saves",
       "{\"event\": \"value\", \"checksum\": \"sha256:aa\"}\n"
       "{\"event\":\"value\",\"checksum\":\"sha256:bb\"}\n"
       "{\"event\": \"limit\", \"old\": 1, \"new\": 2}\n",
       zu("sha256:bb")},
      {"a line cut off by a power loss",
       "{\"event\": \"value\", \"checksum\": \"sha256:aa\"}\n{\"event\": \"value\", \"checksum\": "
       "\"sha256:b",
       zu("sha256:aa")},
      {"Windows line ends", "{\"event\": \"value\", \"checksum\": \"sha256:aa\"}\r\n",
       zu("sha256:aa")},
      {"a file that could not be read", "{\"event\": \"changed outside\", \"checksum\": null}\n",
       zu(std::nullopt)},
      // The key inside a text is no key.
      {"a text that looks like the key",
       "{\"event\": \"value\", \"checksum\": \"sha256:aa\"}\n"
       "{\"event\": \"limit\", \"kind\": \"x\\\", \\\"checksum\\\": \\\"sha256:zz\"}\n",
       zu("sha256:aa")},
      {"a checksum that is no text decides nothing",
       "{\"event\": \"save ended\", \"checksum\": \"sha256:aa\"}\n"
       "{\"event\": \"save ended\", \"checksum\": 5}\n",
       zu("sha256:aa")},
      {"an intent without its end",
       "{\"event\": \"save ended\", \"checksum\": \"sha256:aa\"}\n"
       "{\"event\": \"save begins\", \"checksum\": \"sha256:aa\", \"next\": \"sha256:bb\"}\n"
       "{\"event\": \"limit\", \"old\": 1, \"new\": 2}\n",
       offen("sha256:aa", "sha256:bb")},
      {"the first intent, on no file",
       "{\"event\": \"save begins\", \"checksum\": null, \"next\": \"sha256:bb\"}\n",
       offen(std::nullopt, "sha256:bb")},
      {"an intent and its end",
       "{\"event\": \"save begins\", \"checksum\": \"sha256:aa\", \"next\": \"sha256:bb\"}\n"
       "{\"event\": \"value\", \"checksum\": \"sha256:bb\"}\n"
       "{\"event\": \"save ended\", \"checksum\": \"sha256:bb\"}\n",
       zu("sha256:bb")},
      {"an intent noted as cut short",
       "{\"event\": \"save begins\", \"checksum\": \"sha256:aa\", \"next\": \"sha256:bb\"}\n"
       "{\"event\": \"save cut short\", \"expected\": \"sha256:aa\", \"next\": \"sha256:bb\", "
       "\"checksum\": \"sha256:aa\"}\n",
       zu("sha256:aa")},
      {"a log continued after an open save",
       "{\"event\": \"log continued\", \"checksum\": \"sha256:aa\", \"next\": \"sha256:bb\"}\n",
       offen("sha256:aa", "sha256:bb")},
      {"a log continued after an ended save",
       "{\"event\": \"log continued\", \"checksum\": \"sha256:aa\"}\n", zu("sha256:aa")},
      {"a log continued from one without a state",
       "{\"event\": \"log continued\", \"file\": \"Parameter\\\\Program.log.1\"}\n", std::nullopt},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(LetzterStand(f.log), f.stand);
  }
}

// The expected side is the exact JSON text, quotes and escapes included, so a change of number
// format shows here even where a parser would read the same value.
TEST(JsonWert, HostValuesAndTexts) {
  struct Fall {
    const char* name;
    vb::Variant wert;
    std::string json;
  };
  const Fall faelle[] = {
      {"Integer", vb::Variant(vb::Integer{-120}), "-120"},
      {"Long", vb::Variant(vb::Long{70000}), "70000"},
      {"true", vb::Variant(true), "true"},
      {"false", vb::Variant(false), "false"},
      {"Null", vb::Variant::Null(), "null"},
      {"Empty", vb::Variant(), "null"},
      {"a whole Single", vb::Variant(vb::Single{120}), "120"},
      {"a Single by its shortest text", vb::Variant(vb::Single{0.1f}), "0.1"},
      {"Double", vb::Variant(vb::Double{2.5}), "2.5"},
      {"escapes", vb::Variant(std::string("a\"b\\c\n\x01\xC3\xA4")),
       "\"a\\\"b\\\\c\\n\\u0001\xC3\xA4\""},
      // A controller's text with bytes that are no UTF-8: replaced, never refused.
      {"bytes that are no UTF-8", vb::Variant(std::string("Pr\xFF\xFEss\xC3")),
       "\"Pr\xEF\xBF\xBD\xEF\xBF\xBDss\xEF\xBF\xBD\""},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(JsonWert(f.wert), f.json);
  }
}

// The first Append has to create the file, since nothing else in the test does.
TEST(Append, AddsWholeLinesAtTheEndOnTheDisk) {
  TempFolder t;
  outside::DiskFileSystem disk;
  const std::string log = (t.path() / "Program.log").string();
  disk.Append(log, "{\"a\": 1}\n");
  disk.Append(log, "{\"b\": 2}\n");
  EXPECT_EQ(Lies(log), "{\"a\": 1}\n{\"b\": 2}\n");
  // A last line left unfinished is ended, so that the new line stays whole.
  std::ofstream(log, std::ios::app) << "{\"c\": ";
  // The text on the disk ends without a line feed here, so Append has to write one before its own
  // line. Otherwise the two would run together as one unreadable record and the new entry would be
  // lost with the old fragment.
  disk.Append(log, "{\"d\": 4}\n");
  EXPECT_EQ(Lies(log), "{\"a\": 1}\n{\"b\": 2}\n{\"c\": \n{\"d\": 4}\n");
}

TEST(Append, ALogThatCannotBeWrittenRaisesNamingIt) {
  TempFolder t;
  // A folder cannot be opened for writing whatever rights the test runs with, whereas a file made
  // read-only would still be writable for root.
  fs::create_directories(t.path() / "folder.log");
  outside::DiskFileSystem disk;
  struct Fall {
    const char* name;
    fs::path pfad;
    std::int32_t nummer;
  };
  // The number tells the caller what stood in the way, so each cause has its own: something
  // unusable at the path, a parent folder that does not exist, or an empty path.
  const Fall faelle[] = {
      {"a folder in its place", t.path() / "folder.log", vb::kPathFileAccess},
      {"no folder", t.path() / "missing" / "Program.log", vb::kPathNotFound},
      {"no name", "", vb::kBadFileName},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    try {
      disk.Append(f.pfad.string(), "x\n");
      ADD_FAILURE() << "no error";
    } catch (const vb::Error& e) {
      EXPECT_EQ(e.number, f.nummer);
      EXPECT_THAT(e.description, HasSubstr(f.pfad.string()));
    }
  }
}

// Runs the audit log on files held in memory. Tests play the part of the save by changing
// files_.dateien[kIni] themselves, between the calls that write the log, and read the outcome
// through Log().
class AuditLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files_.dateien[kIni] = "[Machine1]\r\nSpeedFactor=120\r\n";
    // A fixed clock makes the time member predictable. Neu() hands it on to the further log
    // objects.
    log_.TEST_Jetzt = [] { return std::string("2026-12-22T18:00:00.000Z"); };
  }
  // Looks the log up with find, since operator[] would create an empty entry and is not available
  // on a const map. A log not yet written reads as an empty text.
  std::string Log() const {
    auto it = files_.dateien.find(kLog);
    return it == files_.dateien.end() ? std::string() : it->second;
  }
  // A fresh log object, as the next show of a new screen has.
  AuditLog Neu() const {
    // Only the clock is taken over from log_. Whatever the new object knows about earlier saves
    // must therefore come from the log text in files_, as after a restart of the screen.
    AuditLog log;
    log.TEST_Jetzt = log_.TEST_Jetzt;
    return log;
  }

  static constexpr const char* kIni = "/line/Parameter/Program.ini";
  static constexpr const char* kLog = "/line/Parameter/Program.log";
  // The order of these members matters: registry_ gets the address of files_, so files_ has to be
  // built before it and destroyed after it.
  MemoryFiles files_;
  Registry registry_{&files_, "/line"};
  AuditLog log_;
  // The level comes first and then the machine: the records below are expected to show level 3 and
  // machine 1.
  Bedienung wer_{3, 1};
};

// Two values go in, but the second is false before and after. The log therefore holds three lines:
// the changed value, the end of the save and the limit entry. The order of the keys is checked on
// the raw text, the contents on the parsed records.
TEST_F(AuditLogTest, WritesTheRecordsInTheirForm) {
  log_.SaveEnded(
      {{"parameter<.drehfak_1>", vb::Variant(vb::Integer{100}), vb::Variant(vb::Integer{120}),
        Ankunft::Erreicht, ""},
       {"parameter<.mano_1_1>", vb::Variant(false), vb::Variant(false), Ankunft::Erreicht, ""}},
      wer_);
  log_.LimitEntered(wer_, "drehfak", 2, 4);
  const std::vector<std::string> zeilen = Texte(Log());
  ASSERT_EQ(zeilen.size(), 3u) << Log();
  EXPECT_THAT(Schluessel(zeilen[0]), ElementsAre("time", "event", "user", "from", "level",
                                                 "machine", "variable", "old", "new", "checksum"));
  EXPECT_THAT(Schluessel(zeilen[1]),
              ElementsAre("time", "event", "user", "from", "level", "machine", "checksum"));
  EXPECT_THAT(Schluessel(zeilen[2]), ElementsAre("time", "event", "user", "from", "level",
                                                 "machine", "kind", "old", "new"));
  const std::vector<Json> log = Zeilen(Log());
  EXPECT_EQ(log[0]["time"].text, "2026-12-22T18:00:00.000Z");
  EXPECT_EQ(log[0]["event"].text, "value");
  EXPECT_EQ(log[0]["from"].text, "panel");  // nobody works it from a browser
  EXPECT_EQ(log[0]["level"].zahl, 3);
  EXPECT_EQ(log[0]["machine"].zahl, 1);
  EXPECT_EQ(log[0]["variable"].text, "parameter<.drehfak_1>");
  EXPECT_EQ(log[0]["old"].zahl, 100);
  EXPECT_EQ(log[0]["new"].zahl, 120);
  // The checksum is that of the program file as it lies in files_ when SaveEnded runs. It ties the
  // value to the file the save left behind.
  EXPECT_EQ(log[0]["checksum"].text, Pruefsumme("[Machine1]\r\nSpeedFactor=120\r\n"));
  EXPECT_EQ(log[1]["event"].text, "save ended");
  EXPECT_EQ(log[2]["event"].text, "limit");
  EXPECT_EQ(log[2]["kind"].text, "drehfak");
  EXPECT_EQ(log[2]["old"].zahl, 2);
  EXPECT_EQ(log[2]["new"].zahl, 4);
}

TEST_F(AuditLogTest, ALogOnAReadOnlyFolderRaisesNamingIt) {
  // Makes the files in memory fail with this error. The log must pass it on with its own path in
  // the description instead of swallowing it, because a save without its record would go
  // unnoticed.
  files_.fehler = vb::kPermissionDenied;
  try {
    log_.SaveEnded({{"parameter<.drehfak_1>", vb::Variant(vb::Integer{100}),
                     vb::Variant(vb::Integer{120}), Ankunft::Erreicht, ""}},
                   wer_);
    ADD_FAILURE() << "no error";
  } catch (const vb::Error& e) {
    EXPECT_EQ(e.number, vb::kPermissionDenied);
    EXPECT_THAT(e.description, HasSubstr(kLog));
  }
  EXPECT_FALSE(files_.dateien.count(kLog));
}

// CheckProgramFile finds and reports a change, and RecordOutsideChange then notes what was found,
// so they run in this order on the same object. The noted line carries the checksum of the edited
// file and becomes the new state, which is why the last check is quiet.
TEST_F(AuditLogTest, AChangedProgramFileIsReportedThenNotedOnce) {
  log_.SaveBegins(wer_, files_.dateien[kIni]);
  log_.SaveEnded({{"parameter<.drehfak_1>", vb::Variant(vb::Integer{100}),
                   vb::Variant(vb::Integer{120}), Ankunft::Erreicht, ""}},
                 wer_);
  EXPECT_NO_THROW(log_.CheckProgramFile());
  log_.RecordOutsideChange();  // nothing found, nothing noted
  // The intent, the one changed value and the end of the save. A fourth line would mean that
  // RecordOutsideChange wrote without a finding.
  EXPECT_EQ(Zeilen(Log()).size(), 3u);

  // Changes the file without any call to the log, as an editor would. The state in the log still
  // has the checksum from before.
  files_.dateien[kIni] += "; edited\r\n";
  try {
    log_.CheckProgramFile();
    ADD_FAILURE() << "not reported";
  } catch (const vb::Error& e) {
    EXPECT_EQ(e.number, kProgrammdateiVeraendert);
    EXPECT_THAT(e.description, HasSubstr(Pruefsumme(files_.dateien[kIni])));
  }
  log_.RecordOutsideChange();
  EXPECT_EQ(Zeilen(Log()).back()["event"].text, "changed outside");
  EXPECT_NO_THROW(log_.CheckProgramFile());
}

// SaveBegins only writes to the log. It takes the checksum of the file as it finds it and the next
// one from the bytes it is given, so it has to be called before the file is replaced.
TEST_F(AuditLogTest, TheIntentNotesTheFileAsFoundAndTheBytesItIsAboutToGet) {
  const std::string alt = files_.dateien[kIni];
  log_.SaveBegins(wer_, "[Machine1]\r\nSpeedFactor=130\r\n");
  // With the file gone the second intent has nothing to sum up. It must note null, not the
  // checksum of an empty text, which would stand for an existing empty file.
  files_.dateien.erase(kIni);
  log_.SaveBegins(wer_, "[Machine1]\r\nSpeedFactor=140\r\n");

  const std::vector<std::string> zeilen = Texte(Log());
  ASSERT_EQ(zeilen.size(), 2u);
  EXPECT_THAT(Schluessel(zeilen[0]), ElementsAre("time", "event", "user", "from", "level",
                                                 "machine", "file", "checksum", "next"));
  const std::vector<Json> log = Zeilen(Log());
  EXPECT_EQ(log[0]["event"].text, "save begins");
  EXPECT_EQ(log[0]["level"].zahl, 3);
  EXPECT_EQ(log[0]["file"].text, "Parameter\\Program.ini");
  EXPECT_EQ(log[0]["checksum"].text, Pruefsumme(alt));
  EXPECT_EQ(log[0]["next"].text, Pruefsumme("[Machine1]\r\nSpeedFactor=130\r\n"));
  EXPECT_EQ(log[1]["checksum"].art, Json::Art::Null) << "no file before the first save";
  EXPECT_EQ(log[1]["next"].text, Pruefsumme("[Machine1]\r\nSpeedFactor=140\r\n"));
}

// The lines after a save, by what became of each value and what the machine held before.
TEST_F(AuditLogTest, TheEndOfASaveRecordsEachChangedValueByItsFate) {
  using vb::Integer;
  using vb::Variant;
  struct Fall {
    const char* name;
    GespeicherterWert wert;
    const char* ereignis;  // nullptr: no line for it
  };
  // A line is written only where the old and the new value differ, whatever became of it. The
  // comparison goes by value and not by type, so Integer 100 and Long 100 are the same. A value
  // never read, Null or Empty, counts as different from any number given here.
  const Fall faelle[] = {
      {"reached, changed",
       {"v", Variant(Integer{100}), Variant(Integer{120}), Ankunft::Erreicht, ""},
       "value"},
      {"reached, the same",
       {"v", Variant(Integer{100}), Variant(Integer{100}), Ankunft::Erreicht, ""},
       nullptr},
      {"reached, the same number as a Long",
       {"v", Variant(Integer{100}), Variant(vb::Long{100}), Ankunft::Erreicht, ""},
       nullptr},
      {"reached, never read",
       {"v", Variant::Null(), Variant(Integer{100}), Ankunft::Erreicht, ""},
       "value"},
      {"reached, a switch turned on",
       {"v", Variant(false), Variant(true), Ankunft::Erreicht, ""},
       "value"},
      {"failed, changed",
       {"v", Variant(Integer{100}), Variant(Integer{120}), Ankunft::Fehlgeschlagen, "refused"},
       "value failed"},
      {"failed, the same",
       {"v", Variant(Integer{100}), Variant(Integer{100}), Ankunft::Fehlgeschlagen, "refused"},
       nullptr},
      {"fate unknown, changed",
       {"v", Variant(Integer{100}), Variant(Integer{120}), Ankunft::Unbekannt, "no answer"},
       "value unknown"},
      {"fate unknown, never read",
       {"v", Variant(), Variant(Integer{120}), Ankunft::Unbekannt, "no answer"},
       "value unknown"},
  };
  const std::string summe = Pruefsumme(files_.dateien[kIni]);
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    // Each row starts with no log, so that its value line, if there is one, is the first record.
    files_.dateien.erase(kLog);
    log_.SaveEnded({f.wert}, wer_);
    const std::vector<std::string> zeilen = Texte(Log());
    const std::vector<Json> log = Zeilen(Log());
    // The end of the save is noted in each row, even where no value changed or a value failed.
    // With a value line that makes two records, without it one.
    ASSERT_EQ(log.size(), f.ereignis ? 2u : 1u) << Log();
    EXPECT_EQ(log.back()["event"].text, "save ended");
    EXPECT_EQ(log.back()["level"].zahl, 3);
    EXPECT_EQ(log.back()["checksum"].text, summe);
    // Without a value line the first record is the end of the save, which has no variable, old or
    // new to compare.
    if (!f.ereignis) continue;
    const Json& z = log[0];
    EXPECT_EQ(z["event"].text, f.ereignis);
    EXPECT_EQ(z["variable"].text, "v");
    EXPECT_EQ(z["checksum"].text, summe);
    // Never read is null, never 0.
    EXPECT_EQ(Feld(zeilen[0], "old"), JsonWert(f.wert.alt));
    EXPECT_EQ(Feld(zeilen[0], "new"), JsonWert(f.wert.neu));
    // Only values that did not arrive carry the reason, placed between the new value and the
    // checksum. Readers can tell from the missing key that the value reached the machine.
    if (f.wert.ankunft == Ankunft::Erreicht) {
      EXPECT_THAT(Schluessel(zeilen[0]),
                  ElementsAre("time", "event", "user", "from", "level", "machine", "variable",
                              "old", "new", "checksum"));
    } else {
      EXPECT_THAT(Schluessel(zeilen[0]),
                  ElementsAre("time", "event", "user", "from", "level", "machine", "variable",
                              "old", "new", "error", "checksum"));
      EXPECT_EQ(z["error"].text, f.wert.fehler);
    }
  }
}

TEST_F(AuditLogTest, TextsThatAreNoUtf8AreReplacedAndTheLogStaysReadable) {
  // FF cannot occur in UTF-8, and E4 opens a three-byte character that the following s does not
  // continue. Each is replaced by one U+FFFD, and the letters around them survive.
  log_.SaveEnded({{"parameter<.maschinenbez_1>", vb::Variant(std::string("Press")),
                   vb::Variant(std::string("Pr\xFF\xE4ss")), Ankunft::Erreicht, ""}},
                 wer_);
  const std::vector<Json> log = Zeilen(Log());  // a strict reader: valid UTF-8 throughout
  ASSERT_EQ(log.size(), 2u) << Log();
  EXPECT_EQ(log[0]["new"].text, "Pr\xEF\xBF\xBD\xEF\xBF\xBDss");
  EXPECT_EQ(log[0]["old"].text, "Press");
  EXPECT_EQ(LetzterStand(Log()), (ProtokollStand{Pruefsumme(files_.dateien[kIni]), false, {}}));
  // A later show has only the written log to go by. If the odd bytes had made a line unreadable,
  // it could miss the state and report a change nobody made.
  AuditLog neu = Neu();
  EXPECT_NO_THROW(neu.CheckProgramFile());
}

// The next show after every way a save can end, and after changes made outside: a save cut
// short is reported as such (once), never as a change made outside.
TEST_F(AuditLogTest, TheShowTellsASaveCutShortFromAChangeMadeOutside) {
  const std::string neueDatei = "[Machine1]\r\nSpeedFactor=130\r\n";
  const std::string vonHand = "[Machine1]\r\nSpeedFactor=999\r\n";
  struct Fall {
    const char* name;
    // Plays the history before the show: it gets the log and the files, and makes the calls and
    // file changes of a save up to the point where the case ends it.
    std::function<void(AuditLog&, std::map<std::string, std::string>&)> vorher;
    std::int32_t bericht;  // 0: none
    const char* vermerkt;  // the line noted, or nullptr
  };
  // After an ended save the file must have the noted checksum, or it was changed outside. With a
  // save still open there are two files it may have left, the one before and the one it was
  // writing; either means cut short. The contents with 999 match neither 120 nor 130, so that case
  // counts as changed outside although a save was open. Without a state there is nothing to
  // compare with.
  const Fall faelle[] = {
      {"no log", [](AuditLog&, auto&) {}, 0, nullptr},
      {"a log of limit entries only",
       [&](AuditLog& l, auto&) { l.LimitEntered(wer_, "drehfak", 1, 2); }, 0, nullptr},
      {"a save that ended",
       [&](AuditLog& l, auto& d) {
         l.SaveBegins(wer_, neueDatei);
         d[kIni] = neueDatei;
         l.SaveEnded({}, wer_);
       },
       0, nullptr},
      {"a save that ended, then an edit by hand",
       [&](AuditLog& l, auto& d) {
         l.SaveBegins(wer_, neueDatei);
         d[kIni] = neueDatei;
         l.SaveEnded({}, wer_);
         d[kIni] = vonHand;
       },
       kProgrammdateiVeraendert, "changed outside"},
      {"cut short before the file was replaced",
       [&](AuditLog& l, auto&) { l.SaveBegins(wer_, neueDatei); }, kSpeichernAbgebrochen,
       "save cut short"},
      {"cut short after the file was replaced",
       [&](AuditLog& l, auto& d) {
         l.SaveBegins(wer_, neueDatei);
         d[kIni] = neueDatei;
       },
       kSpeichernAbgebrochen, "save cut short"},
      {"cut short, then an edit by hand",
       [&](AuditLog& l, auto& d) {
         l.SaveBegins(wer_, neueDatei);
         d[kIni] = vonHand;
       },
       kProgrammdateiVeraendert, "changed outside"},
      {"the first save cut short before its file was made",
       [&](AuditLog& l, auto& d) {
         // Before a first save the state is null. A file that is still missing matches it, so the
         // save was cut short and nobody deleted anything.
         d.erase(kIni);
         l.SaveBegins(wer_, neueDatei);
       },
       kSpeichernAbgebrochen, "save cut short"},
      {"the first save cut short after its file was made",
       [&](AuditLog& l, auto& d) {
         d.erase(kIni);
         l.SaveBegins(wer_, neueDatei);
         d[kIni] = neueDatei;
       },
       kSpeichernAbgebrochen, "save cut short"},
      {"cut short after a save that ended, a limit entry after it",
       [&](AuditLog& l, auto& d) {
         // The limit entry is newer than the intent but says nothing about the file. The search
         // must go past it to find the open save.
         l.SaveEnded({}, wer_);
         l.SaveBegins(wer_, neueDatei);
         d[kIni] = neueDatei;
         l.LimitEntered(wer_, "drehfak", 1, 2);
       },
       kSpeichernAbgebrochen, "save cut short"},
      {"a save that ended after one cut short",
       [&](AuditLog& l, auto& d) {
         // The second intent follows one that was never ended, and its own end closes the matter.
         // Nothing of the first attempt may be reported any more.
         l.SaveBegins(wer_, vonHand);
         l.SaveBegins(wer_, neueDatei);
         d[kIni] = neueDatei;
         l.SaveEnded({}, wer_);
       },
       0, nullptr},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    // Clears the log along with the program file, so that no state carries over from the row
    // before.
    files_.dateien.clear();
    files_.dateien[kIni] = "[Machine1]\r\nSpeedFactor=120\r\n";
    f.vorher(log_, files_.dateien);
    const std::size_t zeilen = Zeilen(Log()).size();
    // Taken before the show runs, because the noted line must hold the checksum of the file that
    // was found. A missing file is nullopt here and null in the log.
    const std::optional<std::string> gefunden =
        files_.dateien.count(kIni) ? std::optional(Pruefsumme(files_.dateien[kIni])) : std::nullopt;

    AuditLog show = Neu();
    // Zeigen gives the numbers of the errors the show reports, at most one in these cases. The
    // line noted in the log must also come from this call, since nothing else here writes after
    // the count above.
    EXPECT_EQ(Zeigen(show),
              f.bericht ? std::vector<std::int32_t>{f.bericht} : std::vector<std::int32_t>{});
    const std::vector<Json> log = Zeilen(Log());
    ASSERT_EQ(log.size(), zeilen + (f.vermerkt ? 1 : 0));
    if (f.vermerkt) {
      const Json& z = log.back();
      EXPECT_EQ(z["event"].text, f.vermerkt);
      EXPECT_EQ(z["file"].text, "Parameter\\Program.ini");
      if (gefunden) {
        EXPECT_EQ(z["checksum"].text, *gefunden);
      } else {
        EXPECT_EQ(z["checksum"].art, Json::Art::Null);
      }
      // In each case noted this way the open save was about to write neueDatei, so the note must
      // repeat that checksum from the intent.
      if (std::string(f.vermerkt) == "save cut short") {
        EXPECT_EQ(z["next"].text, Pruefsumme(neueDatei));
      }
    }
    // Reported once: the next show finds nothing.
    AuditLog danach = Neu();
    EXPECT_EQ(Zeigen(danach), std::vector<std::int32_t>{});
  }
}

TEST_F(AuditLogTest, TheReportOfASaveCutShortSaysWhichFileItFound) {
  const std::string neueDatei = "[Machine1]\r\nSpeedFactor=130\r\n";
  log_.SaveBegins(wer_, neueDatei);
  struct Fall {
    const char* name;
    std::optional<std::string> datei;
    const char* text;
  };
  // The first row copies the file with 120 before the loop changes anything, and the second has
  // the bytes announced in the intent. The same open save must be described differently depending
  // on which of the two is found.
  const Fall faelle[] = {
      {"the file from before", files_.dateien[kIni], "the one before it"},
      {"the file the save wrote", neueDatei, "the one the save wrote"},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    files_.dateien[kIni] = *f.datei;
    try {
      // CheckProgramFile only reports and notes nothing, so the one intent written above stays
      // open for both rows. Each row uses a new log object.
      Neu().CheckProgramFile();
      ADD_FAILURE() << "not reported";
    } catch (const vb::Error& e) {
      EXPECT_EQ(e.number, kSpeichernAbgebrochen);
      EXPECT_THAT(e.description, HasSubstr("Parameter\\Program.ini"));
      EXPECT_THAT(e.description, HasSubstr(f.text));
      EXPECT_THAT(e.description, HasSubstr(Pruefsumme(*f.datei)));
    }
  }
}

}  // namespace
}  // namespace presets
