// The parts of the audit log on their own: the checksum against the system's sha256sum, the
// log's lines as a later show reads them back, appending to a line log on the disk, and a log
// whose file system refuses the write.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "base/Files.h"
#include "interfaces/Services.h"
#include "presets_control/Audit.h"

namespace presets {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::string Lies(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class TempFolder {
 public:
  TempFolder() {
    std::string tmpl = (fs::temp_directory_path() / "xt-audit-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string Sha256Sum(const fs::path& datei) {
  FILE* p = popen(("sha256sum '" + datei.string() + "'").c_str(), "r");
  char hex[65] = {};
  const bool ok = p && fscanf(p, "%64s", hex) == 1;
  if (p) pclose(p);
  EXPECT_TRUE(ok);
  return std::string("sha256:") + hex;
}

TEST(Pruefsumme, AgreesWithSha256sumAcrossTheBlockBoundaries) {
  EXPECT_EQ(Pruefsumme("abc"),
            "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  TempFolder t;
  // The padding takes one block up to 55 bytes of rest, two from 56; 64 fills a block.
  for (std::size_t n : {0, 1, 55, 56, 63, 64, 65, 119, 120, 128, 1000, 70000}) {
    SCOPED_TRACE(n);
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i) bytes += static_cast<char>((i * 131 + 7) % 256);
    std::ofstream(t.path() / "f", std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_EQ(Pruefsumme(bytes), Sha256Sum(t.path() / "f"));
  }
}

TEST(LetztePruefsumme, ReadsTheLastWholeLineThatHasOne) {
  struct Fall {
    const char* name;
    const char* log;
    bool gefunden;
    std::optional<std::string> summe;
  };
  const Fall faelle[] = {
      {"empty log", "", false, std::nullopt},
      {"only limit lines", "{\"event\": \"limit\", \"old\": 1, \"new\": 2}\n", false, std::nullopt},
      {"the last of two saves",
       "{\"event\": \"value\", \"checksum\": \"sha256:aa\"}\n"
       "{\"event\": \"value\", \"checksum\": \"sha256:bb\"}\n"
       "{\"event\": \"limit\", \"old\": 1, \"new\": 2}\n",
       true, "sha256:bb"},
      {"a line cut off by a power loss",
       "{\"event\": \"value\", \"checksum\": \"sha256:aa\"}\n{\"event\": \"value\", \"checksum\": "
       "\"sha256:b",
       true, "sha256:aa"},
      {"Windows line ends", "{\"event\": \"value\", \"checksum\": \"sha256:aa\"}\r\n", true,
       "sha256:aa"},
      {"a file that could not be read", "{\"event\": \"changed outside\", \"checksum\": null}\n",
       true, std::nullopt},
      // The key inside a text is no key.
      {"a text that looks like the key",
       "{\"event\": \"value\", \"checksum\": \"sha256:aa\"}\n"
       "{\"event\": \"value\", \"variable\": \"x\\\", \\\"checksum\\\": \\\"sha256:zz\"}\n",
       true, "sha256:aa"},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    bool gefunden = !f.gefunden;
    EXPECT_EQ(LetztePruefsumme(f.log, &gefunden), f.summe);
    EXPECT_EQ(gefunden, f.gefunden);
  }
}

TEST(JsonWert, HostValuesAndTexts) {
  EXPECT_EQ(JsonWert(vb::Variant(vb::Integer{-120})), "-120");
  EXPECT_EQ(JsonWert(vb::Variant(vb::Long{70000})), "70000");
  EXPECT_EQ(JsonWert(vb::Variant(true)), "true");
  EXPECT_EQ(JsonWert(vb::Variant(false)), "false");
  EXPECT_EQ(JsonWert(vb::Variant::Null()), "null");
  EXPECT_EQ(JsonText("a\"b\\c\n\x01ä"), "\"a\\\"b\\\\c\\n\\u0001ä\"");
}

TEST(Append, AddsWholeLinesAtTheEndOnTheDisk) {
  TempFolder t;
  outside::DiskFileSystem disk;
  const std::string log = (t.path() / "Program.log").string();
  disk.Append(log, "{\"a\": 1}\n");
  disk.Append(log, "{\"b\": 2}\n");
  EXPECT_EQ(Lies(log), "{\"a\": 1}\n{\"b\": 2}\n");
  // A last line left unfinished is ended, so that the new line stays whole.
  std::ofstream(log, std::ios::app) << "{\"c\": ";
  disk.Append(log, "{\"d\": 4}\n");
  EXPECT_EQ(Lies(log), "{\"a\": 1}\n{\"b\": 2}\n{\"c\": \n{\"d\": 4}\n");
}

TEST(Append, ALogThatCannotBeWrittenRaisesNamingIt) {
  TempFolder t;
  fs::create_directories(t.path() / "folder.log");
  outside::DiskFileSystem disk;
  struct Fall {
    const char* name;
    fs::path pfad;
    std::int32_t nummer;
  };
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

// Files in memory; appends fail with `fehler` like a read-only folder when it is set.
class MemoryFiles : public outside::FileSystem {
 public:
  std::map<std::string, std::string> dateien;
  std::int32_t fehler = 0;
  outside::FileContent ReadAll(const std::string& path) override {
    outside::FileContent c;
    auto it = dateien.find(path);
    if (it == dateien.end()) {
      c.error = {vb::kFileNotFound, "File not found: '" + path + "'"};
      return c;
    }
    c.read = true;
    c.bytes = it->second;
    return c;
  }
  void WriteAtomically(const std::string& path, std::string_view bytes) override {
    if (fehler) vb::Raise(fehler, vb::StandardDescription(fehler) + ": '" + path + "'");
    dateien[path] = std::string(bytes);
  }
};

class Names : public outside::FileNameService {
 public:
  std::string FullPath(std::string_view name) override {
    std::string n(name);
    std::replace(n.begin(), n.end(), '\\', '/');
    return "/line/" + n;
  }
  vb::Integer InputPermitted() override { return 1; }
};

class AuditLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = outside::TheServices();
    s.Reset();
    s.makeFileNames = [] { return std::make_unique<Names>(); };
    s.files = &files_;
    files_.dateien["/line/Parameter/Program.ini"] = "[Machine1]\r\nSpeedFactor=120\r\n";
    log_.TEST_Jetzt = [] { return std::string("2026-12-22T18:00:00.000Z"); };
  }
  void TearDown() override {
    auto& s = outside::TheServices();
    s.makeFileNames = nullptr;
    s.files = nullptr;
    s.Reset();
  }
  const std::string& Log() { return files_.dateien["/line/Parameter/Program.log"]; }

  MemoryFiles files_;
  AuditLog log_;
  Bedienung wer_{3, 1};
};

TEST_F(AuditLogTest, WritesTheRecordsInTheirForm) {
  log_.ValuesRead({{"parameter<.drehfak_1>", vb::Variant(vb::Integer{100})},
                   {"parameter<.mano_1_1>", vb::Variant(false)}});
  log_.ValuesSaved({{"parameter<.drehfak_1>", vb::Variant(vb::Integer{120})},
                    {"parameter<.mano_1_1>", vb::Variant(false)}},
                   wer_);
  log_.LimitEntered(wer_, "drehfak", 2, 4);
  EXPECT_EQ(Log(),
            "{\"time\": \"2026-12-22T18:00:00.000Z\", \"event\": \"value\", \"level\": 3, "
            "\"machine\": 1, \"variable\": \"parameter<.drehfak_1>\", \"old\": 100, \"new\": 120, "
            "\"checksum\": \"" +
                Pruefsumme("[Machine1]\r\nSpeedFactor=120\r\n") +
                "\"}\n"
                "{\"time\": \"2026-12-22T18:00:00.000Z\", \"event\": \"limit\", \"level\": 3, "
                "\"machine\": 1, \"kind\": \"drehfak\", \"old\": 2, \"new\": 4}\n");
}

TEST_F(AuditLogTest, WithoutAReadEveryValueIsRecordedWithAnUnknownOldValue) {
  log_.ValuesSaved({{"parameter<.drehfak_1>", vb::Variant(vb::Integer{120})}}, wer_);
  EXPECT_THAT(Log(), HasSubstr("\"old\": null, \"new\": 120"));
}

TEST_F(AuditLogTest, ALogOnAReadOnlyFolderRaisesAndTheNextSaveComparesWithTheWrittenValues) {
  files_.fehler = vb::kPermissionDenied;
  log_.ValuesRead({{"parameter<.drehfak_1>", vb::Variant(vb::Integer{100})}});
  try {
    log_.ValuesSaved({{"parameter<.drehfak_1>", vb::Variant(vb::Integer{120})}}, wer_);
    ADD_FAILURE() << "no error";
  } catch (const vb::Error& e) {
    EXPECT_EQ(e.number, vb::kPermissionDenied);
    EXPECT_THAT(e.description, HasSubstr("/line/Parameter/Program.log"));
  }
  files_.fehler = 0;
  log_.ValuesSaved({{"parameter<.drehfak_1>", vb::Variant(vb::Integer{120})}}, wer_);
  EXPECT_FALSE(files_.dateien.count("/line/Parameter/Program.log"));
}

TEST_F(AuditLogTest, AChangedProgramFileIsReportedThenNotedOnce) {
  log_.ValuesRead({{"parameter<.drehfak_1>", vb::Variant(vb::Integer{100})}});
  log_.ValuesSaved({{"parameter<.drehfak_1>", vb::Variant(vb::Integer{120})}}, wer_);
  EXPECT_NO_THROW(log_.CheckProgramFile());
  log_.RecordOutsideChange();  // nothing found, nothing noted
  EXPECT_EQ(std::count(Log().begin(), Log().end(), '\n'), 1);

  files_.dateien["/line/Parameter/Program.ini"] += "; edited\r\n";
  try {
    log_.CheckProgramFile();
    ADD_FAILURE() << "not reported";
  } catch (const vb::Error& e) {
    EXPECT_EQ(e.number, kProgrammdateiVeraendert);
    EXPECT_THAT(e.description,
                HasSubstr(Pruefsumme(files_.dateien["/line/Parameter/Program.ini"])));
  }
  log_.RecordOutsideChange();
  EXPECT_THAT(Log(), HasSubstr("\"event\": \"changed outside\""));
  EXPECT_NO_THROW(log_.CheckProgramFile());
}

}  // namespace
}  // namespace presets
