// Rotation of the audit log on real files: at the size the registry gives, Program.log becomes
// Program.log.1 (one generation kept) and the new log starts with the state of the old one, so
// that the show's check survives it, also when the rotation itself was cut short.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "AuditFixture.h"
#include "xt_test/Files.h"

namespace presets {
namespace {

namespace fs = std::filesystem;
using namespace audit_test;
using ::testing::HasSubstr;

constexpr std::uint64_t kGrenze = 4096;

class Rotation : public ::testing::Test {
 protected:
  void SetUp() override {
    t.Write("Parameter/Program.ini", "[Machine1]\r\nSpeedFactor=100\r\n");
    outside::TheServices().auditLogMaxBytes = kGrenze;
  }

  std::string Log() const { return t.Read("Parameter/Program.log"); }
  std::string Alt() const { return t.Read("Parameter/Program.log.1"); }
  bool Rotiert() const { return fs::exists(t.path() / "Parameter/Program.log.1"); }
  std::set<std::string> Ordner() const {
    std::set<std::string> namen;
    for (const auto& e : fs::directory_iterator(t.path() / "Parameter"))
      namen.insert(e.path().filename().string());
    return namen;
  }
  // A save that changed the speed factor of machine 1 from the one before.
  void EinSpeichern(AuditLog& log) {
    const long long alt = drehfak++;
    Speichern(log, drehfak,
              {{"parameter<.drehfak_1>", vb::Variant::FromInt(alt), vb::Variant::FromInt(drehfak),
                Ankunft::Erreicht, ""}});
  }

  xt_test::TempDir t;
  Registry registry{nullptr, t.path().string()};
  long long drehfak = 100;
};

TEST_F(Rotation, AtTheSizeTheLogBecomesTheOldOneAndTheNewOneCarriesTheLastChecksum) {
  AuditLog log;
  Reports berichte;
  while (!Rotiert()) EinSpeichern(log);
  EXPECT_LE(Alt().size(), kGrenze) << "the old log ends before it would pass the size";
  // The rotation falls between a save's intent and its end, or between two saves.
  const std::string letztes = Zeilen(Alt()).back()["event"].text;
  ASSERT_TRUE(letztes == "save ended" || letztes == "save begins") << letztes;

  const std::vector<Json> neu = Zeilen(Log());
  ASSERT_GE(neu.size(), 2u);
  EXPECT_EQ(neu[0]["event"].text, "log continued");
  EXPECT_EQ(neu[0]["file"].text, "Parameter\\Program.log.1");
  EXPECT_EQ(neu[0]["checksum"].text, LetzterStand(Alt())->pruefsumme);
  // A save open at the rotation is carried over as open.
  EXPECT_EQ(neu[0].Hat("next"), letztes == "save begins");
  EXPECT_EQ(neu.back()["event"].text, "save ended");

  // A second rotation replaces the old log by the one before it: one generation only.
  const std::string ersteAlte = Alt();
  std::string vorher;
  for (int i = 0; i < 1000 && Alt() == ersteAlte; ++i) {
    vorher = Log();
    EinSpeichern(log);
  }
  EXPECT_EQ(Alt().rfind(vorher, 0), 0u) << "the log before it, with what fitted in";
  const std::optional<ProtokollStand> alt = LetzterStand(Alt());
  ASSERT_TRUE(alt);
  const Json weiter = Zeilen(Log())[0];
  EXPECT_EQ(weiter["event"].text, "log continued");
  EXPECT_EQ(weiter["checksum"].text, alt->pruefsumme);
  EXPECT_EQ(weiter.Hat("next"), alt->offen);
  EXPECT_EQ(Ordner(), (std::set<std::string>{"Program.ini", "Program.log", "Program.log.1"}));
  EXPECT_LE(Log().size(), kGrenze);
  EXPECT_TRUE(berichte.nummern.empty()) << berichte.texte.front();

  AuditLog show;
  EXPECT_TRUE(Zeigen(show).empty());
  t.Write("Parameter/Program.ini", "[Machine1]\r\nSpeedFactor=999\r\n");
  AuditLog show2;
  EXPECT_EQ(Zeigen(show2), std::vector<std::int32_t>{kProgrammdateiVeraendert});
}

TEST_F(Rotation, ASaveThatHadNotEndedIsCarriedIntoTheNewLog) {
  AuditLog log;
  log.SaveBegins(kWer, "[Machine1]\r\nSpeedFactor=101\r\n");
  // The next append passes the size, whatever it is.
  outside::TheServices().auditLogMaxBytes = Log().size();
  AuditLog show;
  EXPECT_EQ(Zeigen(show), std::vector<std::int32_t>{kSpeichernAbgebrochen});
  ASSERT_TRUE(Rotiert());
  const std::vector<Json> neu = Zeilen(Log());
  ASSERT_EQ(neu.size(), 2u) << Log();
  EXPECT_EQ(neu[0]["event"].text, "log continued");
  EXPECT_EQ(neu[0]["checksum"].text, Pruefsumme("[Machine1]\r\nSpeedFactor=100\r\n"));
  EXPECT_EQ(neu[0]["next"].text, Pruefsumme("[Machine1]\r\nSpeedFactor=101\r\n"));
  EXPECT_EQ(neu[1]["event"].text, "save cut short");
  AuditLog danach;
  EXPECT_TRUE(Zeigen(danach).empty());
}

TEST_F(Rotation, ARotationCutShortAfterTheRenameKeepsTheCheck) {
  AuditLog log;
  EinSpeichern(log);
  // Killed between the rename and the new log's first line.
  fs::rename(t.path() / "Parameter/Program.log", t.path() / "Parameter/Program.log.1");
  AuditLog show;
  EXPECT_TRUE(Zeigen(show).empty()) << "compared with the old log";
  // A limit entry starts a log that decides nothing: the old one still does.
  log.LimitEntered(kWer, "drehfak", 1, 2);
  EXPECT_EQ(Zeilen(Log()).size(), 1u);
  AuditLog show2;
  EXPECT_TRUE(Zeigen(show2).empty());
  t.Write("Parameter/Program.ini", "[Machine1]\r\nSpeedFactor=999\r\n");
  AuditLog show3;
  EXPECT_EQ(Zeigen(show3), std::vector<std::int32_t>{kProgrammdateiVeraendert});
}

TEST_F(Rotation, WithoutASizeTheLogIsNeverRotated) {
  outside::TheServices().auditLogMaxBytes = 0;
  AuditLog log;
  while (Log().size() < 4 * kGrenze) EinSpeichern(log);
  EXPECT_FALSE(Rotiert());
  EXPECT_EQ(Zeilen(Log())[0]["event"].text, "save begins");
}

// A file system that cannot rename (the default of the seam): the lines are kept all the same
// and the rotation's failure is raised.
class OhneUmbenennen : public MemoryFiles {
 public:
  void Rename(const std::string& from, const std::string& to) override {
    outside::FileSystem::Rename(from, to);
  }
};

TEST(RotationFails, TheLinesAreKeptAndTheFailureRaised) {
  OhneUmbenennen files;
  Registry registry{&files, "/line"};
  files.dateien["/line/Parameter/Program.log"] = "{\"event\":\"" + std::string(100, 'x') + "\"}\n";
  outside::TheServices().auditLogMaxBytes = 100;
  AuditLog log;
  try {
    log.LimitEntered(kWer, "drehfak", 1, 2);
    ADD_FAILURE() << "no error";
  } catch (const vb::Error& e) {
    EXPECT_EQ(e.number, vb::kPathFileAccess);
    EXPECT_THAT(e.description, HasSubstr("/line/Parameter/Program.log"));
  }
  EXPECT_FALSE(files.dateien.count("/line/Parameter/Program.log.1"));
  EXPECT_EQ(Ereignisse(files.dateien["/line/Parameter/Program.log"]),
            (std::vector<std::string>{std::string(100, 'x'), "limit"}));
}

}  // namespace
}  // namespace presets
