// Every write-back of the INI store under faults, on the demo installation's program file and
// footer configuration and on a program file that does not exist yet: each step of the atomic
// replace fails in turn (disk full, I/O error, write-protected folder), and the power goes
// after each step. The old file stays byte for byte or the new one is there whole, nothing is
// left beside it, a failure reaches the caller's error report, and the next save works.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "FileFaults.h"
#include "ini_fakes.h"
#include "runtime/InstallationFileNames.h"

namespace MService::testing {
namespace {

namespace fs = std::filesystem;
using xt_test::FaultySteps;
using xt_test::FileBytes;
using xt_test::FolderEntries;

struct Datei {
  const char* name;     // resource name
  const char* folder;   // its folder below the root
  const char* file;     // its file name
  const char* demo;     // the demo file it starts as, or nullptr: it does not exist yet
  const char* sektion;  // one output of the save
  const char* eintrag;
};

const Datei kDateien[] = {
    {"Parameter\\Program.ini", "Parameter", "Program.ini", "Parameter/Program.ini", "Machine2",
     "SpeedFactor"},
    {"Tavolin\\Tavolin.ini", "Tavolin", "Tavolin.ini", "Tavolin/Tavolin.ini", "Machine1", "F3"},
    {"Parameter\\Program.ini", "Parameter", "Program.ini", nullptr, "Machine1", "SpeedFactor"},
};

struct Fehler {
  int errnoValue;
  int number;  // the error number of the report
};

const Fehler kFehler[] = {
    {ENOSPC, vb::kDiskFull},
    {EIO, vb::kDeviceIO},
    {EACCES, vb::kPermissionDenied},  // a write-protected folder
};

class IniWriteFaults : public IniFixture, public ::testing::WithParamInterface<Datei> {
 protected:
  void SetUp() override {
    IniFixture::SetUp();
    root = fs::canonical(root);
    const Datei& d = GetParam();
    folder = root / d.folder;
    fs::create_directories(folder);
    path = folder / d.file;
    if (d.demo) {
      const char* source = std::getenv("XT_SOURCE_DIR");
      ASSERT_NE(source, nullptr);
      fs::copy_file(fs::path(source) / "demo" / d.demo, path);
      old = FileBytes(path);
    }
    outside::TheServices().makeFileNames = [this] {
      return std::make_unique<outside::InstallationFileNames>(root);
    };
  }
  void TearDown() override {
    outside::TheServices().files = nullptr;
    IniFixture::TearDown();
  }

  // The bytes as they stand, or none for a missing file.
  std::optional<std::string> Now() const {
    if (!fs::exists(path)) return std::nullopt;
    return FileBytes(path);
  }

  // One save as the presets screen makes it: open with the file-name service, output `wert`,
  // close, under the caller procedure "WerteSchreiben", through the disk with `steps`.
  void Save(outside::FileSteps& steps, long long wert) {
    outside::DiskFileSystem disk(steps);
    outside::TheServices().files = &disk;
    const Datei& d = GetParam();
    InProcedure("WerteSchreiben", [&] {
      OpenIni(d.name, true, false);
      OutputIni(Zahl(wert), d.sektion, d.eintrag);
      CloseIni();
    });
    outside::TheServices().files = nullptr;
    IniOffen = false;  // a power loss ends the program with the store in any state
  }

  // The file as a save of `wert` writes it: the same save into files in memory.
  std::string Expected(long long wert) {
    MemoryFiles inMemory;
    if (old) inMemory.files[path.string()] = *old;
    outside::TheServices().files = &inMemory;
    const Datei& d = GetParam();
    InProcedure("WerteSchreiben", [&] {
      OpenIni(d.name, true, false);
      OutputIni(Zahl(wert), d.sektion, d.eintrag);
      CloseIni();
    });
    outside::TheServices().files = nullptr;
    EXPECT_EQ(inMemory.writes, 1);
    return inMemory.files[path.string()];
  }

  // The file back as it was before the test, with nothing beside it.
  void Restore() {
    for (const auto& e : fs::directory_iterator(folder)) fs::remove(e.path());
    if (old) std::ofstream(path, std::ios::binary) << *old;
  }

  // The next save without a fault works and leaves the file alone in its folder.
  void NextSaveWorks() {
    reports.clear();
    FaultySteps clean(folder);
    Save(clean, 42);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(FileBytes(path), Expected(42));
    EXPECT_EQ(FolderEntries(folder), std::set<std::string>{GetParam().file});
  }

  fs::path folder, path;
  std::optional<std::string> old;
};

TEST_P(IniWriteFaults, EachStepFailsInTurn) {
  const std::string neu = Expected(5);
  ASSERT_NE(std::optional<std::string>(neu), old) << "the save must change the file";
  FaultySteps probe(folder);
  Save(probe, 5);
  const int steps = static_cast<int>(probe.Steps().size());
  ASSERT_GE(steps, old ? 8 : 6) << "writable, create, write, flush, close, link, rename, ...";
  Restore();

  int injected = 0;
  for (const Fehler& f : kFehler) {
    for (int n = 1; n <= steps; ++n) {
      FaultySteps faulty(folder);
      faulty.failAt = n;
      faulty.error = f.errnoValue;
      reports.clear();
      Save(faulty, 5);
      const std::string step = faulty.Failed();
      SCOPED_TRACE("step " + std::to_string(n) + " (" + step + ") fails with errno " +
                   std::to_string(f.errnoValue));
      ASSERT_FALSE(step.empty());
      ++injected;
      // Only the removal of the extra name of the old file comes after the file is replaced;
      // should it fail, the save has succeeded and the next save removes the extra name.
      if (step == "remove") {
        EXPECT_TRUE(reports.empty());
        EXPECT_EQ(Now(), neu);
      } else {
        EXPECT_EQ(reports, (std::vector<Report>{{f.number, "WerteSchreiben"}}));
        EXPECT_EQ(Now(), old);
        std::set<std::string> expected;
        if (old) expected.insert(GetParam().file);
        EXPECT_EQ(FolderEntries(folder), expected) << "no temporary file is left";
      }
      NextSaveWorks();
      Restore();
    }
  }
  RecordProperty("operations_injected", injected);
  EXPECT_TRUE(messages.texts.empty());
}

TEST_P(IniWriteFaults, ThePowerGoesAfterEachStep) {
  const std::string neu = Expected(5);
  FaultySteps probe(folder);
  Save(probe, 5);
  const int steps = static_cast<int>(probe.Steps().size());
  Restore();

  int losses = 0;
  for (int k = 0; k <= steps; ++k) {
    for (bool torn : {false, true}) {
      for (std::size_t kept = 0;; ++kept) {
        FaultySteps faulty(folder);
        faulty.crashAfter = k;
        Save(faulty, 5);
        const std::size_t pending = faulty.PendingFolderChanges();
        faulty.PowerLoss(kept, torn);
        ++losses;
        SCOPED_TRACE("power lost after step " + std::to_string(k) + " with " +
                     std::to_string(kept) + " of " + std::to_string(pending) +
                     " folder changes kept" + (torn ? ", unflushed data half kept" : ""));
        const std::optional<std::string> after = Now();
        EXPECT_TRUE(after == old || after == neu);
        if (k == steps) {
          EXPECT_EQ(after, neu) << "a save that returned is on the disk";
        }
        if (k == 0) {
          EXPECT_EQ(after, old);
        }
        // What the store reads is one of the two whole files.
        if (after) {
          ASSERT_TRUE(OpenIni(GetParam().name, true, false));
          EXPECT_TRUE(IniEintragAnzahl > 0);
          CloseIni();
        }
        NextSaveWorks();
        Restore();
        if (kept >= pending) break;
      }
    }
  }
  RecordProperty("power_losses", losses);
}

// Printed as its name in the test names.
void PrintTo(const Datei& d, std::ostream* os) {
  *os << (d.demo ? "" : "new ") << d.name;
}

INSTANTIATE_TEST_SUITE_P(Files, IniWriteFaults, ::testing::ValuesIn(kDateien),
                         [](const auto& info) {
                           return std::string(info.param.demo ? "" : "New") +
                                  std::string(info.param.folder);
                         });

}  // namespace
}  // namespace MService::testing
