// Reading only the end of the audit log: the lines of a file from its end in pieces, whatever
// the pieces cut; the show's check on a log of many megabytes reads only as far back as the
// last line that decides; the panel's view reads only the records it shows.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "AuditFixture.h"
#include "base/Lines.h"
#include "host/AuditView.h"
#include "xt_test/Files.h"

namespace presets {
namespace {

using namespace audit_test;
using outside::LineVerdict;
using ::testing::ElementsAre;

// The disk through whole-file reads only: its pieces come from the defaults of ReadPart and
// ReadEnd, as in a file system that keeps its files elsewhere.
class WholeFilesOnly : public outside::FileSystem {
 public:
  outside::FileContent ReadAll(const std::string& path) override { return disk_.ReadAll(path); }
  void WriteAtomically(const std::string& path, std::string_view bytes) override {
    disk_.WriteAtomically(path, bytes);
  }

 private:
  outside::DiskFileSystem disk_;
};

// Every line the reader gets from the text on the disk, read in pieces of `piece` bytes.
std::vector<std::string> Rueckwaerts(const xt_test::TempDir& t, const std::string& text,
                                     std::size_t piece, outside::FileSystem&& files) {
  const std::string path = t.Write("f", text).string();
  std::vector<std::string> lines;
  EXPECT_TRUE(outside::EachLineFromTheEnd(
      files, path,
      [&](std::string_view l) {
        lines.emplace_back(l);
        return LineVerdict::Next;
      },
      piece));
  return lines;
}

TEST(EachLineFromTheEnd, GivesEveryLineLastFirstWhereverThePiecesCut) {
  struct Fall {
    const char* name;
    std::string text;
    std::vector<std::string> zeilen;
  };
  const std::string lang(3000, 'x');
  const Fall faelle[] = {
      {"empty", "", {}},
      {"one line", "a\n", {"a"}},
      {"a last line without a line break", "a\nbc", {"bc", "a"}},
      {"CR LF", "a\r\nb\r\n", {"b", "a"}},
      {"empty lines", "\n\na\n\n", {"", "a", "", ""}},
      {"a long line between short ones", "a\n" + lang + "\nb\n", {"b", lang, "a"}},
  };
  xt_test::TempDir t;
  for (const Fall& f : faelle) {
    for (std::size_t piece : {1, 2, 3, 7, 64, 65536}) {
      SCOPED_TRACE(std::string(f.name) + ", pieces of " + std::to_string(piece));
      EXPECT_EQ(Rueckwaerts(t, f.text, piece, outside::DiskFileSystem()), f.zeilen);
      EXPECT_EQ(Rueckwaerts(t, f.text, piece, WholeFilesOnly()), f.zeilen)
          << "the same through whole-file reads";
      std::vector<std::string> ausText;
      outside::EachLineFromTheEnd(f.text, [&](std::string_view l) {
        ausText.emplace_back(l);
        return LineVerdict::Next;
      });
      EXPECT_EQ(ausText, f.zeilen) << "the same from memory";
    }
  }
}

TEST(EachLineFromTheEnd, StopsWhenTheReaderIsDoneAndPassesOverlongLinesOver) {
  xt_test::TempDir t;
  const std::string riesig(outside::kLongestLine + 10, 'y');
  const std::string path = t.Write("f", "first\n" + riesig + "\nsecond\nthird\n").string();
  outside::DiskFileSystem disk;
  std::vector<std::string> lines;
  EXPECT_TRUE(outside::EachLineFromTheEnd(disk, path, [&](std::string_view l) {
    lines.emplace_back(l);
    return lines.size() == 2 ? LineVerdict::Stop : LineVerdict::Next;
  }));
  EXPECT_THAT(lines, ElementsAre("third", "second"));
  lines.clear();
  outside::EachLineFromTheEnd(disk, path, [&](std::string_view l) {
    lines.emplace_back(l);
    return LineVerdict::Next;
  });
  EXPECT_THAT(lines, ElementsAre("third", "second", "first"));
  EXPECT_FALSE(outside::EachLineFromTheEnd(disk, t.File("missing"),
                                           [](std::string_view) { return LineVerdict::Next; }));
}

// A log of many megabytes on the disk: old saves, then the last one, then what follows it.
class LongLog : public ::testing::Test {
 protected:
  void SetUp() override {
    ini = t.Write("Parameter/Program.ini", "[Machine1]\r\nSpeedFactor=120\r\n").string();
    log = t.File("Parameter/Program.log");
    std::ofstream out(log, std::ios::binary);
    const std::string alt =
        "{\"time\":\"2026-12-22T18:00:00.000Z\",\"event\":\"value\",\"level\":5,\"machine\":2,"
        "\"variable\":\"parameter<.drehfak_2>\",\"old\":100,\"new\":120,\"checksum\":\"" +
        Pruefsumme("old") + "\"}\n";
    while (static_cast<std::uint64_t>(out.tellp()) < kGroesse) out << alt;
  }

  // Appends `zeilen` to the log as they stand.
  void Dazu(const std::string& zeilen) { std::ofstream(log, std::ios::app) << zeilen; }
  std::string Ende() const {
    return "{\"event\":\"save ended\",\"checksum\":\"" + Pruefsumme(xt_test::ReadAll(ini)) +
           "\"}\n";
  }
  static std::string Grenzen(std::uint64_t bytes) {
    const std::string zeile =
        "{\"time\":\"2026-12-22T18:31:10.456Z\",\"event\":\"limit\",\"level\":5,\"machine\":2,"
        "\"kind\":\"auswurfma\",\"old\":3,\"new\":4}\n";
    std::string s;
    while (s.size() < bytes) s += zeile;
    return s;
  }

  static constexpr std::uint64_t kGroesse = 24 * 1024 * 1024;
  xt_test::TempDir t;
  std::string ini, log;
  outside::DiskFileSystem disk;
  CountingFiles gezaehlt{disk};
  Registry registry{&gezaehlt, t.path().string()};
};

TEST_F(LongLog, TheShowReadsOnlyAsFarBackAsTheLastLineThatDecides) {
  struct Fall {
    const char* name;
    std::string dahinter;      // after the old saves
    std::int32_t bericht;      // 0: none
    std::uint64_t hoechstens;  // bytes of the log read
  };
  const std::uint64_t programmdatei = xt_test::ReadAll(ini).size();
  const Fall faelle[] = {
      {"the last save at the end", Ende(), 0, 2 * outside::kLinePiece},
      {"the last save behind a megabyte of limit entries", Ende() + Grenzen(1 << 20), 0,
       (1 << 20) + 2 * outside::kLinePiece},
      {"old saves only: the file was changed since", "", kProgrammdateiVeraendert,
       2 * outside::kLinePiece},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    SetUp();
    Dazu(f.dahinter);
    gezaehlt.gelesen = 0;
    AuditLog show;
    try {
      show.CheckProgramFile();
      EXPECT_EQ(f.bericht, 0);
    } catch (const vb::Error& e) {
      EXPECT_EQ(e.number, f.bericht);
    }
    EXPECT_LE(gezaehlt.gelesen, f.hoechstens + programmdatei)
        << "of a log of " << std::filesystem::file_size(log) << " bytes";
  }
}

TEST_F(LongLog, ThePanelsViewReadsOnlyTheRecordsItShows) {
  Dazu(Grenzen(1000));
  gezaehlt.gelesen = 0;
  const std::vector<std::string> zeilen = host::LastChangesOf(t.path(), 10, gezaehlt);
  ASSERT_EQ(zeilen.size(), 10u);
  EXPECT_EQ(zeilen[0], "2026-12-22 18:31:10  limit auswurfma  level 3 -> 4  (level 5, machine 2)");
  EXPECT_LE(gezaehlt.gelesen, 2 * outside::kLinePiece);
}

}  // namespace
}  // namespace presets
