// The audit log under faults, as the program file's write-back is tested in
// tests/MService_ini/write_faults_test.cpp: one save (intent, program file through the INI store,
// end) with each file-system step failing in turn (disk full, I/O error, write-protected folder),
// and with the power going after each step; on a log that exists, one that does not yet, and
// logs that are rotated by the save. The log keeps its old lines and gains only whole ones,
// nothing is left beside it, a failure reaches the save's error report, the next show never
// takes the save for a change made outside, and the next save works.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "AuditFixture.h"
#include "FileFaults.h"
#include "xt_test/Files.h"

namespace presets {
namespace {

namespace fs = std::filesystem;
using namespace audit_test;
using xt_test::FaultySteps;
using xt_test::FileBytes;
using xt_test::FolderEntries;

struct Lage {
  const char* name;
  bool log;              // the log exists before the save
  bool alterLog;         // so does the one of an earlier rotation
  std::uint64_t grenze;  // the rotation size; 1: every append rotates
};

const Lage kLagen[] = {
    {"ExistingLog", true, false, 0},
    {"NewLog", false, false, 0},
    {"RotatedAtEachAppend", true, false, 1},
    {"RotatedOverAnOldOne", true, true, 1},
};

const std::pair<int, std::int32_t> kFehler[] = {
    {ENOSPC, vb::kDiskFull},
    {EIO, vb::kDeviceIO},
    {EACCES, vb::kPermissionDenied},
};

// How many lines of a log are no whole JSON object, and whether only its last one is.
struct Kaputt {
  int zeilen = 0;
  bool nurDieLetzte = true;
};
Kaputt KaputteZeilen(const std::string& log) {
  Kaputt k;
  std::istringstream in(log);
  bool danach = false;
  for (std::string l; std::getline(in, l);) {
    if (danach) k.nurDieLetzte = false;
    try {
      xt_test::JsonLeser(l).Alles();
    } catch (const std::exception&) {
      ++k.zeilen;
      danach = true;
    }
  }
  return k;
}

class AuditFaults : public ::testing::TestWithParam<Lage> {
 protected:
  void SetUp() override {
    root = fs::canonical(install.path());
    folder = root / "Parameter";
    fs::create_directories(folder);
    ini = FileBytes(xt_test::SourceDir() / "demo/Parameter/Program.ini");
    std::ofstream(folder / "Program.ini", std::ios::binary) << ini;
    // The log as an earlier save left it.
    if (GetParam().log) {
      AuditLog vorher;
      Speichern(vorher, 90,
                {{"parameter<.drehfak_1>", vb::Variant::FromInt(100), vb::Variant::FromInt(90),
                  Ankunft::Erreicht, ""}});
      ini = FileBytes(folder / "Program.ini");
      log = FileBytes(folder / "Program.log");
    }
    if (GetParam().alterLog) alterLog = log;
    Restore();
    outside::TheServices().auditLogMaxBytes = GetParam().grenze;
  }

  // The folder as the test starts it: the program file, the logs of the case.
  void Restore() {
    for (const auto& e : fs::directory_iterator(folder)) fs::remove(e.path());
    std::ofstream(folder / "Program.ini", std::ios::binary) << ini;
    if (log) std::ofstream(folder / "Program.log", std::ios::binary) << *log;
    if (alterLog) std::ofstream(folder / "Program.log.1", std::ios::binary) << *alterLog;
  }

  std::set<std::string> Erwartet() const {
    std::set<std::string> namen{"Program.ini"};
    if (fs::exists(folder / "Program.log")) namen.insert("Program.log");
    if (fs::exists(folder / "Program.log.1")) namen.insert("Program.log.1");
    return namen;
  }
  // The old logs and the new one as one text: what the lines of the logs are in order.
  std::string AlleLogs() const {
    std::string alle;
    for (const char* n : {"Program.log.1", "Program.log"})
      if (fs::exists(folder / n)) alle += FileBytes(folder / n);
    return alle;
  }

  // One save through the disk with `steps`; the numbers it reported.
  std::vector<std::int32_t> Save(outside::FileSteps& steps) {
    outside::DiskFileSystem disk(steps);
    outside::TheServices().files = &disk;
    std::vector<std::int32_t> nummern;
    {
      Reports r;
      AuditLog log;
      Speichern(log, 5,
                {{"parameter<.drehfak_1>", vb::Variant::FromInt(90), vb::Variant::FromInt(5),
                  Ankunft::Erreicht, ""}});
      nummern = r.nummern;
    }
    outside::TheServices().files = nullptr;
    return nummern;
  }

  // The next show never finds a change made outside; a save cut short it reports once.
  void NextShowFindsNoOutsideChange() {
    AuditLog show;
    const std::vector<std::int32_t> bericht = Zeigen(show);
    EXPECT_TRUE(bericht.empty() || bericht == std::vector<std::int32_t>{kSpeichernAbgebrochen});
    AuditLog danach;
    EXPECT_TRUE(Zeigen(danach).empty()) << "reported once";
  }

  // The next save without a fault works, and so does the show after it.
  void NextSaveWorks() {
    FaultySteps clean(folder);
    EXPECT_TRUE(Save(clean).empty());
    EXPECT_EQ(FolderEntries(folder), Erwartet());
    AuditLog show;
    EXPECT_TRUE(Zeigen(show).empty());
    // (A line an earlier power loss cut short may stand before its lines.)
    const std::string log = FileBytes(folder / "Program.log");
    const std::size_t letzte = log.rfind('\n', log.size() - 2);
    EXPECT_EQ(Zeilen(log.substr(letzte + 1)).at(0)["event"].text, "save ended");
  }

  xt_test::TempDir install;
  fs::path root, folder;
  std::string ini;
  std::optional<std::string> log, alterLog;
  Registry registry{nullptr, install.path().string()};
};

TEST_P(AuditFaults, EachStepFailsInTurn) {
  FaultySteps probe(folder);
  ASSERT_TRUE(Save(probe).empty());
  const int steps = static_cast<int>(probe.Steps().size());
  ASSERT_GE(steps, 15) << "three appends and the atomic replace of the program file";
  Restore();

  int injected = 0;
  for (const auto& [errnoValue, nummer] : kFehler) {
    for (int n = 1; n <= steps; ++n) {
      const std::string alle = (alterLog ? *alterLog : "") + log.value_or("");
      FaultySteps faulty(folder);
      faulty.failAt = n;
      faulty.error = errnoValue;
      const std::vector<std::int32_t> berichte = Save(faulty);
      const std::string step = faulty.Failed();
      SCOPED_TRACE("step " + std::to_string(n) + " (" + step + ") fails with errno " +
                   std::to_string(errnoValue));
      ASSERT_FALSE(step.empty());
      ++injected;
      // A failure is reported once under the save; only the steps after which nothing is
      // undone (the extra name of the replaced file, a close after the data is on the disk)
      // fail silently.
      if (berichte.empty()) {
        EXPECT_TRUE(step == "remove" || step == "close");
      } else {
        EXPECT_EQ(berichte, std::vector<std::int32_t>{nummer});
      }
      // Without a rotation the old lines stay as they were, in front of whole new ones; with
      // one, each log holds whole lines only.
      if (!GetParam().grenze) {
        const std::string jetzt = FileBytes(folder / "Program.log");
        EXPECT_EQ(jetzt.rfind(alle, 0), 0u) << jetzt;
        EXPECT_FALSE(fs::exists(folder / "Program.log.1"));
      }
      for (const char* n : {"Program.log", "Program.log.1"}) {
        if (!fs::exists(folder / n)) continue;
        EXPECT_EQ(KaputteZeilen(FileBytes(folder / n)).zeilen, 0) << n;
      }
      if (step != "remove") {
        EXPECT_EQ(FolderEntries(folder), Erwartet()) << "nothing is left beside the files";
      }
      NextShowFindsNoOutsideChange();
      NextSaveWorks();
      Restore();
    }
  }
  RecordProperty("operations_injected", injected);
}

TEST_P(AuditFaults, ThePowerGoesAfterEachStep) {
  FaultySteps probe(folder);
  ASSERT_TRUE(Save(probe).empty());
  const int steps = static_cast<int>(probe.Steps().size());
  Restore();

  int losses = 0;
  for (int k = 0; k <= steps; ++k) {
    for (bool torn : {false, true}) {
      for (std::size_t kept = 0;; ++kept) {
        FaultySteps faulty(folder);
        faulty.crashAfter = k;
        Save(faulty);
        const std::size_t pending = faulty.PendingFolderChanges();
        faulty.PowerLoss(kept, torn);
        ++losses;
        SCOPED_TRACE("power lost after step " + std::to_string(k) + " with " +
                     std::to_string(kept) + " of " + std::to_string(pending) +
                     " folder changes kept" + (torn ? ", unflushed data half kept" : ""));
        // At most the last line is cut short, and the next append ends it first.
        const Kaputt kaputt = KaputteZeilen(AlleLogs());
        EXPECT_LE(kaputt.zeilen, 1);
        EXPECT_TRUE(kaputt.nurDieLetzte);
        NextShowFindsNoOutsideChange();
        NextSaveWorks();
        EXPECT_LE(KaputteZeilen(AlleLogs()).zeilen, kaputt.zeilen);
        Restore();
        if (kept >= pending) break;
      }
    }
  }
  RecordProperty("power_losses", losses);
}

void PrintTo(const Lage& l, std::ostream* os) {
  *os << l.name;
}

INSTANTIATE_TEST_SUITE_P(Logs, AuditFaults, ::testing::ValuesIn(kLagen),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace presets
