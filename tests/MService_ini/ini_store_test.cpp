// The INI store on files in memory: the format as read and written, lookups, outputs, the
// open and closed states, the messages and the capacity. The parts, in order (each opens with a
// "----" line): reading; OutputIni; open and closed states, missing files, the file-name
// service; capacity and malformed files; bad input.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "ini_fakes.h"

namespace MService::testing {
namespace {

using namespace std::string_literals;

class IniStore : public IniFixture {
 protected:
  // A key into memory.files, not a path on the disk; opened without the file-name service it is
  // used as it stands.
  const std::string datei = "Program.ini";

  // Puts the bytes in place and opens them with the "not found" message switched on. An open store
  // refuses a second open, so a test that calls this again must first close or reset the store.
  // Passing Datei() itself is fine: the string is then assigned to itself.
  bool Oeffnen(const std::string& bytes) {
    memory.files[datei] = bytes;
    return OpenIni(datei, false, true);
  }
  // The lookup creates an empty entry when the file is missing. A test that has to show that a
  // file stayed missing therefore asks files.count instead.
  const std::string& Datei() { return memory.files[datei]; }

  std::string NotFound(const std::string& s, const std::string& e) {
    return "Section [" + s + "] or Entry '" + e + "' in file '" + datei + "' not found";
  }
};

// ---- reading: line classification, matching, line ends -------------------------------------

TEST_F(IniStore, LinesAreReadByTheirClassAndLookedUpWithoutRegardToCase) {
  struct Case {
    const char* name;
    std::string file, section, entry;
    std::optional<std::string> value;  // nullopt: not found, with the message
  };
  // Each case is a whole file and one lookup. A line with "[" and a later "]" is a section line
  // whatever else it holds, so "Name=[x]" opens the section x; a line with "[" alone is ignored;
  // any other line is split at its first "=", so "k=a=b" gives the key k and the value "a=b".
  const Case cases[] = {
      {"blanks around = belong to key and value", "[A]\r\nSpeed = 5\r\n", "A", "Speed ", " 5"},
      {"key without its trailing blank is not found", "[A]\r\nSpeed = 5\r\n", "A", "Speed",
       std::nullopt},
      {"Name=[x] is the section x", "[A]\r\nName=[x]\r\nk=v\r\n", "x", "k", "v"},
      {"Name=[x] is no entry", "[A]\r\nName=[x]\r\n", "A", "Name", std::nullopt},
      {"[Open with = is ignored", "[A]\r\n[Open=1\r\nk=2\r\n", "A", "k", "2"},
      {"[Open is no entry", "[A]\r\n[Open=1\r\n", "A", "[Open", std::nullopt},
      {"text around the brackets is ignored", "xx[Sek]yy=3\r\nk=4\r\n", "Sek", "k", "4"},
      {"] in front of [ and one behind it", "]x[y]\r\nk=5\r\n", "y", "k", "5"},
      {"empty section name", "[]\r\nk=1\r\n", "", "k", "1"},
      {"; a=b is an entry with key '; a'", "[A]\r\n; a=b\r\n", "A", "; a", "b"},
      {"further = belong to the value", "[A]\r\nk=a=b\r\n", "A", "k", "a=b"},
      {"an empty value is found", "[A]\r\nk=\r\n", "A", "k", ""},
      {"case-insensitive, value keeps its case", "[Footer]\r\nF3=AbC\r\n", "footer", "f3", "AbC"},
      {"Windows-1252 letters in both cases", "[\xC4rger]\r\n\xD6l=\xE4\r\n", "\u00E4RGER",
       "\u00F6L", "\u00E4"},
      {"two sections of one name: the first", "[A]\r\nk=1\r\n[a]\r\nk=2\r\n", "A", "k", "1"},
      {"the first key of the next section is not found", "[A]\r\nx=1\r\n[B]\r\nk=2\r\n", "A", "k",
       std::nullopt},
      {"entries in front of the first section belong to none", "k=0\r\n[A]\r\nx=1\r\n", "A", "k",
       std::nullopt},
      {"a missing section", "[A]\r\nk=1\r\n", "B", "k", std::nullopt},
      {"lone LF ends a line", "[A]\nx=1\ny=2\n", "A", "y", "2"},
      {"lone CR ends a line", "[A]\rx=1\ry=2", "A", "y", "2"},
      {"last line without line end", "[A]\r\nk=1", "A", "k", "1"},
      {"NUL bytes stay in names and values", "[A\0B]\r\nk\0=v\0w\r\n"s, "A\0B"s, "k\0"s, "v\0w"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetStore();
    messages.texts.clear();
    ASSERT_TRUE(Oeffnen(c.file));
    // A missing entry and an empty value both come back as "". Only the message tells them apart,
    // which is why the cases keep nullopt and "" separate.
    EXPECT_EQ(InputIniString(c.section, c.entry, true), c.value.value_or(""));
    // The same lookup with the message switched off: the answer must be equal, and the message
    // list checked next must still hold one text at most.
    EXPECT_EQ(FindeIniEintrag(c.section, c.entry, false), c.value.value_or(""));
    if (c.value) {
      EXPECT_TRUE(messages.texts.empty());
    } else {
      EXPECT_EQ(messages.texts, std::vector<std::string>{NotFound(c.section, c.entry)});
    }
    CloseIni();
  }
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(memory.writes, 0) << "no output, no write-back";
}

TEST_F(IniStore, InputIniBooleanIsTrueOnlyForTrueInAnyCase) {
  // The value is compared as read, without stripping: " true" and "true " are false because their
  // blank belongs to the value.
  const std::pair<std::string, bool> cases[] = {
      {"true", true}, {"TRUE", true}, {"True", true},   {"1", false},     {"-1", false},
      {"yes", false}, {"", false},    {" true", false}, {"true ", false},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE("value '" + value + "'");
    ResetStore();
    ASSERT_TRUE(Oeffnen("[A]\r\nk=" + value + "\r\n"));
    EXPECT_EQ(InputIniBoolean("a", "K", true), expected);
    CloseIni();
  }
  EXPECT_TRUE(messages.texts.empty());

  ResetStore();
  ASSERT_TRUE(Oeffnen("[A]\r\nk=true\r\n"));
  EXPECT_FALSE(InputIniBoolean("A", "missing", true));
  // Asked without a message, so the list checked below holds one text after two failed lookups.
  EXPECT_FALSE(InputIniBoolean("A", "missing", false));
  EXPECT_EQ(messages.texts, std::vector<std::string>{NotFound("A", "missing")});
}

// ---- OutputIni: value texts, replacing, inserting, appending --------------------------------

TEST_F(IniStore, OutputIniWritesTheValueTextOfEachType) {
  const vb::Variant date{vb::DateValue{45284.5}};
  struct Case {
    // `messages` and `reports` hold what the one output must cause: a type the store does not
    // expect still gets stored, but is announced in the message box.
    const char* name;
    vb::Variant value;
    std::string text;
    std::vector<std::string> messages;
    std::vector<Report> reports;
  };
  // The number in the message is the type code of the Variant: 0 empty, 1 null, 6 currency, 7
  // date. Currency is held in ten-thousandths, so 15000 is stored as "1.5". Null has no text: its
  // conversion fails and is reported under OutputIni, and the entry is still written with an empty
  // value.
  const Case cases[] = {
      {"Boolean true", true, "true", {}, {}},
      {"Boolean false", false, "false", {}, {}},
      {"16-bit 5", vb::Integer{5}, "5", {}, {}},
      {"32-bit -70000", vb::Long{-70000}, "-70000", {}, {}},
      {"single 1.5", vb::Single{1.5f}, "1.5", {}, {}},
      {"double -2.5", -2.5, "-2.5", {}, {}},
      {"double 0.1", 0.1, "0.1", {}, {}},
      {"byte 200", vb::Byte{200}, "200", {}, {}},
      {"string with blanks around", "  abc  ", "abc", {}, {}},
      {"string that looks like a number", " 007 ", "007", {}, {}},
      {"date: message with 7, its text stored",
       date,
       vb::CStr(date),
       {"Ini Save:  wrong data type  7"},
       {}},
      {"currency: message with 6",
       vb::CurrencyValue{15000},
       "1.5",
       {"Ini Save:  wrong data type  6"},
       {}},
      {"empty: message with 0", vb::Variant{}, "", {"Ini Save:  wrong data type  0"}, {}},
      {"null: message with 1, its failing text reported",
       vb::Variant::Null(),
       "",
       {"Ini Save:  wrong data type  1"},
       {{vb::kInvalidNull, "OutputIni"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetStore();
    messages.texts.clear();
    reports.clear();
    // With no file present each case starts from an empty store, so the file written at the end
    // holds this one entry and nothing else.
    memory.files.clear();
    EXPECT_FALSE(OpenIni(datei, false, false));
    OutputIni(c.value, "S", "k");
    EXPECT_EQ(InputIniString("s", "K", false), c.text);
    CloseIni();
    EXPECT_EQ(Datei(), "[S]\r\nk=" + c.text + "\r\n");
    EXPECT_EQ(messages.texts, c.messages);
    EXPECT_EQ(reports, c.reports);
  }
}

TEST_F(IniStore, AnEntryNewToASectionThatIsNotTheLastGoesBehindItsLastEntry) {
  // Covers three places for an insertion: behind the last entry of a section with entries, into a
  // section without any between two others, and into an empty one at the end of the file.
  ASSERT_TRUE(Oeffnen("[A]\r\na=1\r\n[Leer]\r\n[B]\r\nb=2\r\nc=3\r\n[C]\r\n"));
  OutputIni(Zahl(9), "a", "Neu");
  OutputIni(Zahl(8), "LEER", "x");
  // "c" names the section [C] here, not the entry c of section B; sections and entries are looked
  // up separately.
  OutputIni(Zahl(7), "c", "z");
  OutputIni(Zahl(6), "B", "B");  // replaces, keeps the key as read
  EXPECT_EQ(InputIniString("A", "a", false), "1");
  EXPECT_EQ(InputIniString("A", "neu", false), "9");
  EXPECT_EQ(InputIniString("Leer", "x", false), "8");
  EXPECT_EQ(InputIniString("B", "b", false), "6");
  EXPECT_EQ(InputIniString("B", "c", false), "3");
  EXPECT_EQ(InputIniString("C", "z", false), "7");
  // x=8 went in directly in front of the entries of B. If the limits of the later sections did not
  // move along with the insertion, B would now find it.
  EXPECT_EQ(InputIniString("B", "x", false), "") << "the new entry stays in its own section";
  CloseIni();
  EXPECT_EQ(Datei(), "[A]\r\na=1\r\nNeu=9\r\n[Leer]\r\nx=8\r\n[B]\r\nb=6\r\nc=3\r\n[C]\r\nz=7\r\n");
  EXPECT_TRUE(messages.texts.empty());
}

TEST_F(IniStore, NamesAreWrittenAsReadOrFirstOutputAndTheFirstOfTwoSectionsIsUsed) {
  ASSERT_TRUE(Oeffnen("[Footer]\r\nF3=a\r\n[A]\r\nk=1\r\n[a]\r\nk=2\r\n"));
  OutputIni("b", "FOOTER", "f3");
  // [A] and [a] are the same name to the store. The output goes to the first one, and the second
  // keeps its k=2.
  OutputIni("x", "A", "K");
  OutputIni(Zahl(1), "Neue", "Eintrag");
  // Only the first of these outputs creates the section and the entry. The others find them in
  // spite of the different case, so "Neue" and "Eintrag" keep the spelling they were created with.
  OutputIni(Zahl(2), "NEUE", "EINTRAG");
  OutputIni(Zahl(3), "neue", "Zweiter");
  CloseIni();
  EXPECT_EQ(Datei(),
            "[Footer]\r\nF3=b\r\n[A]\r\nk=x\r\n[a]\r\nk=2\r\n[Neue]\r\nEintrag=2\r\nZweiter=3\r\n");
}

TEST_F(IniStore, AWriteBackKeepsOnlySectionsAndTheirEntries) {
  // Holds one of each line the tables do not keep: a comment, an entry in front of the first
  // section, blank lines, text without "=" and an unclosed bracket. The section [B] has no entries
  // but is kept.
  ASSERT_TRUE(Oeffnen("; comment\r\nvorne=0\r\n\r\n[A]\r\nk=1\r\njunk\r\n[Open\r\n\r\n[B]\r\n"));
  OutputIni(Zahl(1), "A", "k");  // the same value: still a write-back
  CloseIni();
  EXPECT_EQ(Datei(), "[A]\r\nk=1\r\n[B]\r\n");
}

TEST_F(IniStore, AFileWithLfLineEndsIsWrittenBackWithoutLoss) {
  // Only x is output, but the file is not in its written form, so every line is written anew and
  // all five line ends become CR LF.
  ASSERT_TRUE(Oeffnen("[A]\nx=1\ny=2\n[B]\nz=3\n"));
  OutputIni(Zahl(1), "A", "x");
  CloseIni();
  EXPECT_EQ(Datei(), "[A]\r\nx=1\r\ny=2\r\n[B]\r\nz=3\r\n");
}

// A file already in its written form is written back from its own bytes with only the changed
// lines replaced; any other file as before, from the tables. Either way the bytes are exactly
// those the tables give (IniDateiBytes), which the test checks besides the expected file.
TEST_F(IniStore, AFileInItsWrittenFormKeepsEveryLineThatStayed) {
  // One call of OutputIni. The calls of a case run in the order given, which need not be the order
  // of the lines in the file.
  struct Output {
    std::string section, entry, value;
  };
  struct Case {
    const char* name;
    std::string file;
    std::vector<Output> outputs;
    std::string written;
  };
  const std::string drei = "[A]\r\nx=1\r\ny=2\r\nz=3\r\n";
  // The cases down to the one with blanks and "]" start from a file in its written form. The empty
  // file has no lines to keep, and the last four each break the form in one way, so that the file
  // is built from the tables.
  const Case cases[] = {
      {"a value in the middle, longer",
       drei,
       {{"A", "y", "222"}},
       "[A]\r\nx=1\r\ny=222\r\nz=3\r\n"},
      {"the first and the last value, shorter and empty",
       "[A]\r\nx=11\r\ny=2\r\nz=33\r\n",
       {{"A", "z", ""}, {"A", "x", "1"}},
       "[A]\r\nx=1\r\ny=2\r\nz=\r\n"},
      {"the same values again: the same bytes", drei, {{"A", "x", "1"}, {"a", "Z", "3"}}, drei},
      {"a key new to a section goes at its end, not the file's",
       "[A]\r\nx=1\r\n[B]\r\ny=2\r\n",
       {{"A", "k", "7"}},
       "[A]\r\nx=1\r\nk=7\r\n[B]\r\ny=2\r\n"},
      {"a key new to an empty section",
       "[A]\r\n[B]\r\ny=2\r\n",
       {{"A", "k", "7"}},
       "[A]\r\nk=7\r\n[B]\r\ny=2\r\n"},
      {"a new section goes at the end",
       drei,
       {{"Neu", "k", "1"}, {"A", "y", "5"}},
       "[A]\r\nx=1\r\ny=5\r\nz=3\r\n[Neu]\r\nk=1\r\n"},
      {"of two keys of one name the first changes",
       "[A]\r\nk=1\r\nk=2\r\n",
       {{"A", "K", "9"}},
       "[A]\r\nk=9\r\nk=2\r\n"},
      {"Windows-1252 stays, also in a new value",
       "[\xC4rger]\r\n\xD6l=\xE4\r\nk=1\r\n",
       {{"\u00E4rger", "k", "\u00FC"}},
       "[\xC4rger]\r\n\xD6l=\xE4\r\nk=\xFC\r\n"},
      {"blanks, ] and further = stay",
       "[A b]\r\n k = a=b] \r\nz=3\r\n",
       {{"A b", "z", "4"}},
       "[A b]\r\n k = a=b] \r\nz=4\r\n"},
      {"an empty file", "", {{"A", "k", "1"}}, "[A]\r\nk=1\r\n"},
      {"LF line ends become CR LF", "[A]\nx=1\ny=2\n", {{"A", "y", "3"}}, "[A]\r\nx=1\r\ny=3\r\n"},
      {"a last line without its line end gets one",
       "[A]\r\nx=1\r\ny=2",
       {{"A", "x", "0"}},
       "[A]\r\nx=0\r\ny=2\r\n"},
      {"a blank line, a comment and an entry in front of the first section go",
       "k=0\r\n[A]\r\n\r\n;note\r\nx=1\r\n",
       {{"A", "x", "2"}},
       "[A]\r\nx=2\r\n"},
      {"text around a section name goes",
       "[A]\r\nx=1\r\n [B]x\r\ny=2\r\n",
       {{"A", "x", "2"}},
       "[A]\r\nx=2\r\n[B]\r\ny=2\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetStore();
    ASSERT_TRUE(Oeffnen(c.file));
    for (const Output& o : c.outputs) OutputIni(o.value, o.section, o.entry);
    // Has to be taken before CloseIni, while the tables stand as the outputs left them. It is a
    // second way to the same bytes and would show a replaced line that ended up in the wrong
    // place.
    const std::string fromTables = IniDateiBytes(IniSektionen, IniSektionAnzahl, IniEintraege);
    CloseIni();
    EXPECT_EQ(Datei(), c.written);
    EXPECT_EQ(Datei(), fromTables);
    // Read again, the file is in its written form and stays so through a second save.
    ASSERT_TRUE(Oeffnen(Datei()));
    // Replaces x where section A has one and otherwise adds the entry, or the whole section, so
    // the second save meets both changed and added lines.
    OutputIni("neu", "A", "x");
    const std::string again = IniDateiBytes(IniSektionen, IniSektionAnzahl, IniEintraege);
    CloseIni();
    EXPECT_EQ(Datei(), again);
  }
  EXPECT_TRUE(reports.empty());
}

// A file opened again as the store last read or wrote it, or as the file before (another file
// opened in between), takes the tables as they stood.
// Whatever happened in between (the file changed by another program, outputs while closed,
// another file opened), the store then holds what reading the file gives.
TEST_F(IniStore, AFileOpenedAgainHoldsWhatReadingItGives) {
  const std::string andere = "Other.ini";
  memory.files[andere] = "[X]\r\nk=1\r\n";
  // Mixed case and names that are missing at first, so that the random outputs replace entries,
  // add entries and add sections.
  const char* const sektionen[] = {"A", "b", "Neu", "X"};
  const char* const schluessel[] = {"x", "Y", "z", "w"};
  std::mt19937 zufall(20261225);  // the generator's sequence is fixed by the standard
  // The store starts out having read and closed this file, so the first round can already meet
  // tables kept from before.
  ASSERT_TRUE(Oeffnen("vorne=1\r\n[A]\r\nx=1\r\n[B]\r\n"));
  CloseIni();
  for (int runde = 0; runde < 400; ++runde) {
    SCOPED_TRACE("round " + std::to_string(runde));
    // Of six outcomes three do nothing, so about half of the rounds open the file just as the
    // store left it, which is the case where the tables may be taken over.
    switch (zufall() % 6) {
      case 0:  // another program changes the file
        switch (runde % 4) {
          case 0:
            memory.files[datei] = "[A]\r\nx=1\r\n";
            break;
          case 1:
            memory.files[datei] = "[\xC4]\r\nx=1\r\n[A]\r\n";
            break;
          case 2:
            // Adds to whatever the file holds, so "frei" falls into its last section and repeated
            // rounds produce several sections named C.
            memory.files[datei] += "frei=0\r\n[C]\r\ny=" + std::to_string(runde) + "\r\n";
            break;
          default:
            memory.files[datei] = "vorne=1\r\n[B]\r\nx=1\r\n";
            break;
        }
        break;
      case 1:  // an output while closed is never written
        // Changes the tables but not the file. The next open must notice that the tables no longer
        // stand for the file and must not take them over.
        OutputIni(Zahl(runde), "A", "x");
        break;
      case 2:
        OpenIni(andere, false, false);
        // The other file is really changed and written here, so the store has to keep the contents
        // of two files apart.
        OutputIni(Zahl(runde), "X", "k");
        CloseIni();
        break;
      default:
        break;
    }
    ASSERT_TRUE(OpenIni(datei, false, false));
    // Reads the same bytes directly, without anything the store may have kept, and so gives the
    // answer the open store is measured against.
    const IniInhalt gelesen = IniZerlegen(Datei());
    // The tables from reading hold one element more than there are sections or entries, hence the
    // 1 taken off here and below.
    const auto anzahl = static_cast<vb::Integer>(gelesen.sektionen.size() - 1);
    EXPECT_EQ(IniSektionAnzahl, anzahl);
    EXPECT_EQ(IniEintragAnzahl, static_cast<vb::Integer>(gelesen.eintraege.size() - 1));
    // Turning both sides into file bytes compares names, values, order and the assignment of
    // entries to sections in one step.
    EXPECT_EQ(IniDateiBytes(IniSektionen, IniSektionAnzahl, IniEintraege),
              IniDateiBytes(gelesen.sektionen, anzahl, gelesen.eintraege));
    // Between none and three outputs. With none the round ends without a write-back, so a file
    // changed from outside keeps lines that are not in the written form.
    for (unsigned k = zufall() % 4; k > 0; --k) {
      OutputIni(Zahl(zufall() % 50), sektionen[zufall() % 4], schluessel[zufall() % 4]);
    }
    CloseIni();
  }
  EXPECT_TRUE(reports.empty());
}

TEST_F(IniStore, EveryByteValueSurvivesAReadAndAWriteBack) {
  // Brackets and line ends cannot stand in a value; they stand in the section line and the
  // line ends, so that the file holds all 256 byte values.
  std::string value;
  for (int b = 0; b < 256; ++b) {
    if (b != '\r' && b != '\n' && b != '[' && b != ']') value += static_cast<char>(b);
  }
  const std::string file = "[S]\r\nk=" + value + "\r\n";
  ASSERT_TRUE(Oeffnen(file));
  const std::string read = InputIniString("S", "k", true);
  // The store hands out UTF-8 while the file holds one byte per character, so a value that passes
  // through unconverted would fail here even though the bytes written back were right.
  EXPECT_NE(read.find("\u20AC"), std::string::npos) << "0x80 reads as the euro sign";
  EXPECT_NE(read.find("\u00E4"), std::string::npos) << "0xE4 reads as a umlaut";
  // Written under a new key, so the value has to be converted back from UTF-8 and cannot simply be
  // kept from the old line.
  OutputIni(read, "S", "kopie");
  // U+0081 has no letter in Windows-1252. It must still come out as the single byte 0x81, or such
  // a byte would be lost on its way through the store.
  OutputIni("\u20AC\u00E4\u0081", "S", "utf8");
  CloseIni();
  EXPECT_EQ(Datei(), file + "kopie=" + value + "\r\nutf8=\x80\xE4\x81\r\n");
  EXPECT_TRUE(messages.texts.empty());
}

TEST_F(IniStore, AnOutputThatWouldNotReadBackIsRefusedAndChangesNothing) {
  struct Case {
    const char* name;
    std::string value, section, entry;
  };
  // Each text would change its meaning when read again: the key "k=x" with the value 1 gives the
  // line "k=x=1", which reads as k with "x=1", and the value "[x]" makes its line the section x.
  const Case cases[] = {
      {"line end in the value", "1\r\n[Evil]", "A", "k"},
      {"lone LF in the value", "1\nx=2", "A", "k"},
      {"[ in the value (the line would be a section or ignored)", "[x]", "A", "k"},
      {"[ alone in the value", "a[b", "A", "k"},
      {"] in the section name", "1", "A]x", "k"},
      {"line end in the section name", "1", "A\r\nB", "k"},
      {"= in the key", "1", "A", "k=x"},
      {"[ in the key", "1", "A", "[k"},
      {"CR in the key", "1", "A", "k\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetStore();
    reports.clear();
    memory.writes = 0;
    ASSERT_TRUE(Oeffnen("[A]\r\nk=0\r\n"));
    OutputIni(c.value, c.section, c.entry);
    // Reported under OutputIni itself: the refusal is handled inside it and does not break off the
    // caller's statement.
    EXPECT_EQ(reports, (std::vector<Report>{{vb::kInvalidCall, "OutputIni"}}));
    EXPECT_FALSE(IniGeaendert);
    // The check has to come before anything is stored: a refused entry for a new section must not
    // leave that section behind without entries.
    EXPECT_EQ(IniSektionAnzahl, 1);
    EXPECT_EQ(IniEintragAnzahl, 1);
    EXPECT_EQ(InputIniString("A", "k", false), "0");
    CloseIni();
    EXPECT_EQ(memory.writes, 0);
  }
  // What does read back is taken: "]" in a value or key, "[" in a section name, "=" in a value.
  ResetStore();
  reports.clear();
  ASSERT_TRUE(Oeffnen("[A]\r\nk=0\r\n"));
  // The line "k]=a]b=c" holds no "[", so it is no section line and is split at its first "=". The
  // next open below confirms that both names and the value return unchanged.
  OutputIni("a]b=c", "x[y", "k]");
  CloseIni();
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(Datei(), "[A]\r\nk=0\r\n[x[y]\r\nk]=a]b=c\r\n");
  ASSERT_TRUE(Oeffnen(Datei()));
  EXPECT_EQ(InputIniString("X[Y", "K]", true), "a]b=c");
}

// ---- open and closed states, missing files, the file-name service -------------------------

TEST_F(IniStore, AMissingFileOpensAnEmptyStoreThatOutputsCreate) {
  EXPECT_FALSE(OpenIni(datei, false, true));
  EXPECT_EQ(messages.texts, std::vector<std::string>{"File '" + datei + "' not found"});
  // The return value says only that no file was read. The store is open all the same, and the
  // outputs that follow create the file when it is closed.
  EXPECT_TRUE(IniOffen);
  OutputIni(Zahl(5), "Machine2", "SpeedFactor");
  OutputIni("x", "Machine2", "Name");
  CloseIni();
  EXPECT_EQ(Datei(), "[Machine2]\r\nSpeedFactor=5\r\nName=x\r\n");
  EXPECT_FALSE(IniOffen);
  EXPECT_TRUE(reports.empty());
}

TEST_F(IniStore, WithoutOutputNothingIsWritten) {
  EXPECT_FALSE(OpenIni(datei, false, false));
  EXPECT_TRUE(messages.texts.empty()) << "no message unless asked for";
  CloseIni();
  // Asked with count, because Datei() would itself create the entry whose absence is to be shown.
  EXPECT_EQ(memory.files.count(datei), 0u) << "a missing file stays missing";

  ASSERT_TRUE(Oeffnen("; keep me\r\n[A]\r\nk=1\r\n"));
  EXPECT_EQ(InputIniString("A", "k", false), "1");
  CloseIni();
  EXPECT_EQ(memory.writes, 0);
  EXPECT_EQ(Datei(), "; keep me\r\n[A]\r\nk=1\r\n");
}

// What a save notes before the file is replaced is what CloseIni then writes, byte for byte.
TEST_F(IniStore, IniBytesAreWhatCloseIniWrites) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // nullopt: missing
  };
  const Case cases[] = {
      {"a file with comments, LF line ends and Windows-1252 letters",
       "; dropped\n[Machine1]\nSpeedFactor=100\n[\xC4rger]\n\xD6l=\xE4\n"},
      {"a missing file", std::nullopt},
      {"an empty file", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what the case before wrote; without it the case of the missing file would find that
    // file.
    memory.files.erase(datei);
    if (c.file) memory.files[datei] = *c.file;
    // The result is not checked, since it is false for the missing file and true for the others.
    OpenIni(datei, false, false);
    OutputIni(Zahl(120), "Machine1", "SpeedFactor");
    OutputIni("\u00FC", "Neu", "Text");
    // Taken while the store is still open and with outputs pending: CloseIni ends that state, and
    // IniBytes raises an error once no file is open.
    const std::string before = IniBytes();
    CloseIni();
    EXPECT_EQ(before, Datei());
  }
  EXPECT_TRUE(reports.empty());
  // Without an open file there is nothing it would write.
  try {
    // Called without a procedure around it, so the error arrives here as an exception. The line
    // after it is reached only if none was raised.
    IniBytes();
    ADD_FAILURE() << "no error";
  } catch (const vb::Error& e) {
    EXPECT_EQ(e.number, vb::kInvalidCall);
  }
}

// A file of many sections is looked up through an index of its section names: the same
// answers as by going through the sections, also after outputs add sections, and after a
// smaller file is opened in its place. Bytes noted before an output are not what is written.
TEST_F(IniStore, AFileOfManySectionsAnswersAsAFewDoAndEveryOutputReachesTheFile) {
  std::string viele;
  // Each section carries its own number as the value of the same key, so an answer from a wrong
  // section shows at once.
  for (int s = 1; s <= 40; ++s)
    viele += "[Machine" + std::to_string(s) + "]\r\nKey=" + std::to_string(s) + "\r\n";
  // A second section 7 in another case: an index that let later names overwrite earlier ones would
  // answer "second" instead of "7".
  viele += "[machine7]\r\nKey=second\r\n[\xC4rger]\r\n\xD6l=\xE4\r\n";
  ASSERT_TRUE(Oeffnen(viele));
  struct Case {
    const char* name;
    const char* section;
    const char* entry;
    const char* value;  // "" also when not found
  } const cases[] = {
      {"the first and the last", "Machine1", "Key", "1"},
      {"the last of its kind", "MACHINE40", "key", "40"},
      {"of two sections of one name the first", "MaChInE7", "Key", "7"},
      {"Windows-1252 letters in any case", "\u00E4RGER", "\u00F6l", "\u00E4"},
      {"a section the file lacks", "Machine41", "Key", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(InputIniString(c.section, c.entry, false), c.value);
  }
  // Machine41 was looked up in vain just before. The new section must be found from now on, so
  // neither the index nor an earlier answer may be out of date.
  OutputIni("new", "Machine41", "Key");
  // Has to join the section just added. If the index did not know it, a second [MACHINE41] would
  // be created.
  OutputIni("again", "MACHINE41", "Other");
  EXPECT_EQ(InputIniString("machine41", "key", false), "new") << "a section an output added";
  // A copy of the bytes before the last output. If the store kept these bytes for the write-back,
  // the change to Machine2 would be lost.
  const std::string vorher = IniBytes();
  OutputIni("changed", "Machine2", "Key");
  CloseIni();
  EXPECT_NE(Datei(), vorher);
  EXPECT_NE(Datei().find("[Machine2]\r\nKey=changed\r\n"), std::string::npos);
  EXPECT_NE(Datei().find("[Machine41]\r\nKey=new\r\nOther=again\r\n"), std::string::npos);

  // A smaller file in its place knows none of the sections of the larger one.
  ASSERT_TRUE(Oeffnen("[A]\r\nk=1\r\n[B]\r\nk=2\r\n[C]\r\nk=3\r\n[D]\r\nk=4\r\n[E]\r\nk=5\r\n"));
  // Machine3 stood in the file before. An index left over from it would point to a section that
  // now belongs to other names.
  EXPECT_EQ(InputIniString("Machine3", "Key", false), "");
  EXPECT_EQ(InputIniString("e", "K", false), "5");
  CloseIni();
}

TEST_F(IniStore, OpenWhileOpenIsRefusedAndChangesNothing) {
  ASSERT_TRUE(Oeffnen("[A]\r\nk=1\r\n"));
  OutputIni(Zahl(2), "A", "neu");
  memory.files["Other.ini"] = "[B]\r\nx=9\r\n";
  // Refused with false and without a message, although one was asked for: the message speaks of a
  // file not found, and here the file was not even looked for.
  EXPECT_FALSE(OpenIni("Other.ini", false, true));
  EXPECT_TRUE(IniOffen);
  EXPECT_EQ(IniDatei, datei);
  EXPECT_TRUE(IniGeaendert);
  EXPECT_EQ(InputIniString("A", "neu", false), "2");
  EXPECT_EQ(InputIniString("B", "x", false), "");
  EXPECT_TRUE(messages.texts.empty());
  CloseIni();
  // The output made before the refused open is still pending and goes to the first file, so the
  // second open disturbed neither the name nor the contents.
  EXPECT_EQ(Datei(), "[A]\r\nk=1\r\nneu=2\r\n");
}

TEST_F(IniStore, OutputsWhileClosedAreNeverWrittenAndTheNextOpenEmptiesTheStore) {
  ASSERT_TRUE(Oeffnen("[A]\r\nk=1\r\n"));
  CloseIni();
  // The closed store still holds its tables and accepts the change, but without an open file it is
  // not meant for writing: the CloseIni below has nothing to do.
  OutputIni(Zahl(2), "A", "k");
  EXPECT_EQ(InputIniString("A", "k", false), "2") << "lookups work on the closed store";
  CloseIni();
  EXPECT_EQ(memory.writes, 0);
  memory.files["Other.ini"] = "[B]\r\nx=9\r\n";
  // Replaces the tables along with the value put there while closed; a lookup for it must now find
  // nothing.
  ASSERT_TRUE(OpenIni("Other.ini", false, false));
  EXPECT_EQ(InputIniString("A", "k", false), "");
  CloseIni();
  EXPECT_EQ(memory.writes, 0);
}

TEST_F(IniStore, TheFileNameServiceGivesThePath) {
  // What the fixture's service makes of "Parameter\Program.ini": the root, a slash and the name
  // with its backslash turned into a slash.
  const std::string path = root.string() + "/Parameter/Program.ini";
  memory.files[path] = "[A]\r\nk=1\r\n";
  ASSERT_TRUE(OpenIni("Parameter\\Program.ini", true, true));
  // The store keeps the resolved path, not the name it was given, so that CloseIni writes to the
  // file that was read.
  EXPECT_EQ(IniDatei, path);
  EXPECT_EQ(InputIniString("A", "k", true), "1");
  OutputIni(Zahl(2), "A", "k");
  CloseIni();
  EXPECT_EQ(memory.files[path], "[A]\r\nk=2\r\n");
}

TEST_F(IniStore, AFailingFileNameServiceIsReportedAndNoEarlierPathIsUsed) {
  ASSERT_TRUE(Oeffnen("[A]\r\nk=1\r\n"));
  CloseIni();
  // The service holds a reference to this flag, so setting it is enough to make its next lookup
  // fail.
  fileNamesFail = true;
  EXPECT_FALSE(OpenIni("Parameter\\Program.ini", true, true));
  // The error is caught inside OpenIni, which then goes on with an empty path. That is why the
  // message names no file, and why the path of the earlier open must be gone: outputs would
  // otherwise end up in that file.
  EXPECT_EQ(reports, (std::vector<Report>{{vb::kPathNotFound, "OpenIni"}}));
  EXPECT_EQ(IniDatei, "");
  EXPECT_EQ(messages.texts, std::vector<std::string>{"File '' not found"});
  EXPECT_EQ(InputIniString("A", "k", false), "") << "the store is empty";
  CloseIni();
  EXPECT_EQ(Datei(), "[A]\r\nk=1\r\n");
}

TEST_F(IniStore, AnUnreadableFileReadsAsMissing) {
  memory.files[datei] = "[A]\r\nk=1\r\n";
  memory.unreadable.insert(datei);
  // An access error is treated like a missing file, with the same message and no report. The file
  // does exist, though, and closing without an output must leave it alone.
  EXPECT_FALSE(OpenIni(datei, false, true));
  EXPECT_EQ(messages.texts, std::vector<std::string>{"File '" + datei + "' not found"});
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(InputIniString("A", "k", false), "");
  CloseIni();
  EXPECT_EQ(Datei(), "[A]\r\nk=1\r\n");
}

// ---- capacity and malformed files ----------------------------------------------------------

std::string Sections(int n) {
  // For n = 2 this gives [S1] with k=1 and [S2] with k=2: as many entries as sections, and a value
  // that names its section.
  std::string s;
  for (int i = 1; i <= n; ++i)
    s += "[S" + std::to_string(i) + "]\r\nk=" + std::to_string(i) + "\r\n";
  return s;
}

std::string Entries(int n) {
  // One section A with the entries k1 to kn, so that the limit for entries is reached without
  // touching the one for sections.
  std::string s = "[A]\r\n";
  for (int i = 1; i <= n; ++i) s += "k" + std::to_string(i) + "=1\r\n";
  return s;
}

TEST_F(IniStore, AReadThatFailsPartWayReachesTheCallerAndIsNeverWrittenBack) {
  struct Case {
    const char* name;
    std::string file;
    int error;
  };
  // One more than the 1000 sections or 10000 entries the store can hold. Entries in front of the
  // first section belong to none but take room as well: 1 + 10000 is one too many. In "ab]c[d" the
  // bracket closes before it opens and no "]" follows.
  const Case cases[] = {
      {"1001 sections", Sections(1001), vb::kSubscript},
      {"10001 entries", Entries(10001), vb::kSubscript},
      {"10001 entries, some in front of the first section", "x=1\r\n" + Entries(10000),
       vb::kSubscript},
      {"] only in front of the first [", "[A]\r\nk=1\r\nab]c[d\r\n", vb::kInvalidCall},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetStore();
    reports.clear();
    memory.files[datei] = c.file;
    memory.files["Good.ini"] = "[G]\r\ng=1\r\n";
    bool result = true;  // keeps its value: OpenIni does not return
    InProcedure("UserControl_Show", [&] { result = OpenIni(datei, false, true); });
    // The caller carries on after the failed open, as a control would. This output must neither
    // raise a second error nor mark the half-read store for writing.
    InProcedure("UserControl_Show", [&] { OutputIni(Zahl(1), "A", "k"); });
    InProcedure("UserControl_Show", [&] { CloseIni(); });
    EXPECT_TRUE(result);
    // One report for three statements, under the caller's name: the error left OpenIni, and the
    // two calls after it stayed quiet.
    EXPECT_EQ(reports, (std::vector<Report>{{c.error, "UserControl_Show"}}));
    EXPECT_EQ(memory.writes, 0);
    EXPECT_EQ(Datei(), c.file);
    EXPECT_TRUE(messages.texts.empty());

    // The failed open must not leave the store open, or this one would be refused.
    EXPECT_TRUE(OpenIni("Good.ini", false, true)) << "later opens work";
    EXPECT_EQ(InputIniString("G", "g", true), "1");
    CloseIni();
  }
}

// A store that runs out of room refuses the output once, with one report, takes no further
// output and writes nothing back: a file with part of a save's values would be worse than the
// old one.
TEST_F(IniStore, AFileAtFullCapacityIsReadAndAnOutputBeyondItRefusesTheWriteBack) {
  // Exactly the 1000 sections that fit. The last one must be found too, so the limit itself is
  // still inside the range.
  ASSERT_TRUE(Oeffnen(Sections(1000)));
  EXPECT_EQ(IniSektionAnzahl, 1000);
  EXPECT_EQ(InputIniString("S1000", "k", false), "1000");
  const std::string vorher = Datei();
  OutputIni(Zahl(1), "New", "k");
  EXPECT_EQ(reports, (std::vector<Report>{{vb::kSubscript, "OutputIni"}}));
  // The refused output left no trace in the tables; what changed is the flag checked next, which
  // stops further outputs and the write-back.
  EXPECT_EQ(IniSektionAnzahl, 1000);
  EXPECT_TRUE(IniVoll);
  OutputIni(Zahl(1), "S1", "other");  // would fit, but the set is no longer whole
  EXPECT_EQ(reports.size(), 1u) << "one report";
  EXPECT_EQ(InputIniString("S1", "other", false), "");
  CloseIni();
  EXPECT_EQ(Datei(), vorher) << "not written back";

  ResetStore();
  reports.clear();
  // 9999 entries in A and one in B make 10000. The new entry would go in front of B's, so a
  // refusal that came only after entries were moved would damage b.
  ASSERT_TRUE(Oeffnen(Entries(9999) + "[B]\r\nb=1\r\n"));
  EXPECT_EQ(IniEintragAnzahl, 10000);
  // The first of the 91 outputs is refused and reported; the other 90 meet a store already marked
  // as full and add no report.
  for (int i = 0; i < 91; ++i) OutputIni(Zahl(2), "A", "new" + std::to_string(i));
  EXPECT_EQ(reports, (std::vector<Report>{{vb::kSubscript, "OutputIni"}}));
  EXPECT_EQ(IniEintragAnzahl, 10000);
  EXPECT_EQ(InputIniString("B", "b", false), "1");
  CloseIni();
  EXPECT_EQ(memory.writes, 0) << "neither store wrote its file back";

  ResetStore();
  reports.clear();
  // ResetStore does not touch IniVoll, so it is this open that has to clear the mark left by the
  // part above.
  ASSERT_TRUE(Oeffnen(Entries(9999) + "[B]\r\nb=1\r\n"));
  // The value is replaced in its existing entry, so even a store with 10000 entries accepts it and
  // writes the file back.
  OutputIni(Zahl(5), "b", "B");  // replacing needs no room
  CloseIni();
  EXPECT_TRUE(Datei().ends_with("[B]\r\nb=5\r\n"));
  EXPECT_TRUE(reports.empty());
  EXPECT_FALSE(IniVoll) << "a new open starts with room";
}

// ---- bad input -------------------------------------------------------------------------------

TEST_F(IniStore, ATenMegabyteLineIsReadAndWrittenBack) {
  const std::string big(10 * 1024 * 1024, 'x');
  // The long text stands here twice: as a value, which has to survive, and as a line without "=",
  // which the write-back drops.
  ASSERT_TRUE(Oeffnen("[A]\r\nk=" + big + "\r\n" + big + "\r\n[B]\r\nz=1\r\n"));
  EXPECT_EQ(InputIniString("A", "k", false), big);
  EXPECT_EQ(InputIniString("B", "z", false), "1");
  OutputIni(Zahl(2), "B", "z");
  CloseIni();
  EXPECT_EQ(Datei(), "[A]\r\nk=" + big + "\r\n[B]\r\nz=2\r\n");
  EXPECT_TRUE(reports.empty());
}

TEST_F(IniStore, BinaryGarbageNeverCrashesNorChangesTheFile) {
  std::mt19937 random(20240611);  // the generator's sequence is fixed by the standard
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string garbage(4096, '\0');
    for (char& c : garbage) c = static_cast<char>(random() & 0xFF);
    // Even rounds keep their brackets and may hold a malformed section line; odd rounds have none,
    // so nothing in them can be refused.
    const bool withBrackets = round % 2 == 0;
    if (!withBrackets) {
      for (char& c : garbage) {
        if (c == '[' || c == ']') c = '-';
      }
    }
    ResetStore();
    reports.clear();
    bool result = false;
    memory.files[datei] = garbage;
    // Run inside a procedure because a malformed file raises an error out of OpenIni; `result`
    // then stays false.
    InProcedure("UserControl_Show", [&] { result = OpenIni(datei, false, true); });
    InProcedure("UserControl_Show", [&] { CloseIni(); });
    if (withBrackets) {
      // Either read, or refused as malformed with a report to the caller.
      const std::vector<Report> malformed{{vb::kInvalidCall, "UserControl_Show"}};
      EXPECT_TRUE(reports.empty() || reports == malformed);
    } else {
      // Without brackets all lines are entries or ignored, and 4096 bytes cannot hold more than
      // the 10000 entries allowed, so the open must succeed.
      EXPECT_TRUE(result);
      EXPECT_TRUE(reports.empty());
    }
    // Holds for both outcomes: closed by CloseIni after a read, or never left open after a
    // refusal.
    EXPECT_FALSE(IniOffen);
    EXPECT_EQ(Datei(), garbage);
  }
  // Counted over all 50 rounds: with no output made, no round may write its file.
  EXPECT_EQ(memory.writes, 0);
}

}  // namespace
}  // namespace MService::testing
