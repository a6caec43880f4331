// The installation as outside input: resource names built from footer entries, machine
// designations and the program file's place that try to leave the installation folder (".."
// components, absolute names, symbolic links inside the folder that point outside). A folder
// beside the installation holds a picture, INI files and a limits database; it is watched with
// inotify, and no file or folder in it is ever opened, read or written. Each attempt is told to
// the operator or reported.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MGlobal/MGlobal.h"
#include "MService/IniStore.h"
#include "MService/Limits.h"
#include "interfaces/Services.h"
#include "runtime/InstallationFileNames.h"
#include "runtime/StandIns.h"
#include "vb/Procedure.h"

namespace {

namespace fs = std::filesystem;

// Reads in binary mode so that contents compare byte for byte. A file that cannot be opened gives
// an empty string.
std::string Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Stands in for the operator's message box: it keeps the texts, so a test can count them and
// nothing waits for an answer.
class Messages : public outside::MessageBox {
 public:
  void Show(const std::string& text) override { texts.push_back(text); }
  std::vector<std::string> texts;
};

struct Report {
  int number;
  std::string description, procedure;
};

// Builds an installation and an "outside" folder side by side under one temporary base, so a
// single ".." from the installation root reaches the folder being watched. Services, reporter and
// INI state are global, so TearDown has to undo what SetUp installs.
class OutsideNames : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "xt-escape-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in place, which is why the pattern is a
    // modifiable string.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // Resolves links in the temporary path itself, so that the only links in play are those the
    // tests create.
    base = fs::canonical(pattern);
    root = base / "install";
    outside = base / "outside";
    const char* source = std::getenv("XT_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const fs::path demo = fs::path(source) / "demo";
    // Program.ini, Tavolin.ini and Tavolin.mdb are left out of the installation on purpose: the
    // tests create links under these names, and creating a link fails if the name exists.
    for (const char* d : {"Standard", "Parameter", "Tavolin"}) fs::create_directories(root / d);
    fs::create_directories(outside);
    const fs::path gif = demo / "Standard" / "F_Jog.gif";
    fs::copy_file(gif, root / "Standard" / "machinesymbol_PressA_1024.gif");
    fs::copy_file(gif, outside / "secret_1024.gif");
    fs::copy_file(gif, outside / "secret.gif");
    fs::copy_file(demo / "Parameter" / "Program.ini", outside / "Program.ini");
    fs::copy_file(demo / "Tavolin" / "Tavolin.ini", outside / "Tavolin.ini");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((outside / "Tavolin.mdb").c_str(), &db), SQLITE_OK);
    // One real row for machine type 0, so a read that followed the link would find a limit to
    // return.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE PRESET_DEFS (machine_type, var_name, offset_or_bitno, "
                           "abs_min, abs_max, Min, Max, Pass); INSERT INTO PRESET_DEFS VALUES "
                           "(0, 'drehfak', 0, 0, 250, 1, 200, 2);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The database is closed before the snapshot below, so its file is complete and SQLite touches
    // it no more once the watch starts.
    sqlite3_close(db);
    for (const auto& e : fs::directory_iterator(outside))
      before[e.path().filename().string()] = Bytes(e.path());

    // Links inside the installation that point outside it.
    fs::create_symlink(outside / "secret.gif", root / "Standard" / "machinesymbol_Evil_1024.gif");
    // A relative target counts from the folder that holds the link: from install/Standard, two
    // steps up reach the base, and then outside/secret.gif.
    fs::create_symlink("../../outside/secret.gif", root / "Standard" / "relative_1024.gif");
    fs::create_directory_symlink(outside, root / "Standard" / "Ext");

    auto& s = outside::TheServices();
    s.Reset();
    // The factory captures this fixture and reads root on each call, so TearDown must remove it
    // before the fixture goes.
    s.makeFileNames = [this] { return std::make_unique<outside::InstallationFileNames>(root); };
    s.makeDatabase = nullptr;
    s.pictures = nullptr;
    outside::InstallEngineDefaults(s);  // SQLite, stb_image
    s.messageBox = &messages;
    vb::SetReporter(
        [this](double n, const std::string& d, const std::string&, const std::string& p) {
          reports.push_back({static_cast<int>(n), d, p});
        });

    // Non-blocking, so that reading an empty queue returns at once and ends the loop in Events.
    // The watch is added last, because the copying and the snapshot above would otherwise be
    // recorded as events.
    watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, outside.c_str(), IN_ALL_EVENTS), 0);
  }

  void TearDown() override {
    // TearDown also runs when an assertion ended SetUp early; the watch may then still be -1.
    if (watch >= 0) close(watch);
    vb::SetReporter(nullptr);
    auto& s = outside::TheServices();
    s.makeFileNames = nullptr;
    s.messageBox = nullptr;
    s.Reset();
    // This state belongs to the module, not the fixture, and would carry over into the next test.
    MService::IniOffen = false;
    MService::INI_Anzahl = 0;
    std::error_code ec;
    // Removes links as links without following them. The error_code form keeps a failed cleanup
    // from throwing.
    fs::remove_all(base, ec);
  }

  // What happened in the outside folder since the last call: one text per event.
  std::vector<std::string> Events() {
    std::vector<std::string> events;
    // The buffer is aligned for the event structure because its bytes are read through a cast
    // pointer below.
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
      // One read can return several records of different length: a fixed header followed by len
      // bytes of name. An event on the folder itself has no name and is noted as ".".
      for (char* p = buffer; p < buffer + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        events.push_back(std::string(e->len ? e->name : ".") + " mask " + std::to_string(e->mask));
        p += sizeof(inotify_event) + e->len;
      }
    }
    return events;
  }

  // The outside folder holds what it held at the start, byte for byte.
  void OutsideUnchanged() {
    // Keyed by file name, so an added, removed or altered file each makes the maps differ. Listing
    // and reading the folder here raises events of its own, so call Events before this, not after.
    std::map<std::string, std::string> now;
    for (const auto& e : fs::directory_iterator(outside))
      now[e.path().filename().string()] = Bytes(e.path());
    EXPECT_EQ(now, before);
  }

  fs::path base, root, outside;
  std::map<std::string, std::string> before;
  Messages messages;
  std::vector<Report> reports;
  int watch = -1;
};

// The machine symbol of a designation, as the presets screen and the overview load it.
std::string Symbol(const std::string& designation) {
  // The folder is written in lower case although it is called Standard on disk, so even the
  // picture that loads depends on a lookup that ignores letter case.
  return "standard\\machinesymbol_" + designation + "_1024.gif";
}

TEST_F(OutsideNames, PicturesOfDesignationsAndFooterEntriesStayInside) {
  // A picture inside the installation loads, so the watch below sees the refusals only.
  ASSERT_NE(MGlobal::LadeBild(Symbol("PressA")), nullptr);
  ASSERT_TRUE(messages.texts.empty());
  struct Case {
    const char* what;
    std::string name;
  };
  // Names that climb out aim at files that do exist. In the first, "machinesymbol_" counts as a
  // folder: standard, machinesymbol_, then three steps up reach the base, and
  // outside\secret_1024.gif is there. A null result therefore comes from the refusal and not from
  // a missing file.
  const Case cases[] = {
      {"designation climbing out", Symbol("\\..\\..\\..\\outside\\secret")},
      {"designation climbing out with slashes", Symbol("/../../../outside/secret")},
      {"designation through a link inside", Symbol("Evil")},
      {"designation through a link in another letter case", Symbol("EVIL")},
      {"link with a relative target", "Standard\\relative_1024.gif"},
      {"folder link", "Standard\\Ext\\secret.gif"},
      {"folder link in another letter case", "standard\\ext\\SECRET.GIF"},
      {"footer entry climbing out", "..\\outside\\secret.gif"},
      {"footer entry passwd", "..\\..\\..\\..\\..\\..\\etc\\passwd"},
      {"footer entry absolute", (outside / "secret.gif").string()},
      {"footer entry with a drive", "C:\\outside\\secret.gif"},
      {"footer entry of key 3, a stem completed with level and resolution",
       "..\\outside\\secret" + std::string("") + "_1024.gif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.name);
    // Cleared for each case so that exactly one message can be required. Events empties its queue
    // as well, so anything recorded belongs to the case named in the trace.
    messages.texts.clear();
    EXPECT_EQ(MGlobal::LadeBild(c.name), nullptr);
    ASSERT_EQ(messages.texts.size(), 1u) << "the operator is told";
    EXPECT_NE(messages.texts[0].find("can not be loaded"), std::string::npos);
    EXPECT_EQ(Events(), std::vector<std::string>{}) << "nothing outside is opened";
  }
  OutsideUnchanged();
}

TEST_F(OutsideNames, AProgramFileLinkedOutsideIsNeitherReadNorWritten) {
  fs::create_symlink(outside / "Program.ini", root / "Parameter" / "Program.ini");
  {
    // The block ends the procedure before the checks. The steps run one after another even though
    // the open is refused, so the write and the close are tried as well.
    vb::Procedure on{"WerteSchreiben"};
    on([] { MService::OpenIni("Parameter\\Program.ini", true, true); });
    on([] { MService::OutputIni(vb::Variant::FromInt(5), "Machine2", "SpeedFactor"); });
    on([] { MService::CloseIni(); });
  }
  EXPECT_EQ(Events(), std::vector<std::string>{});
  OutsideUnchanged();
  // A write-back that replaced the link with a new file would leave the outside folder unchanged;
  // this check would catch it.
  EXPECT_TRUE(fs::is_symlink(root / "Parameter" / "Program.ini"));
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports[0].procedure, "OpenIni");
  EXPECT_EQ(reports[0].number, vb::kPathFileAccess);
  EXPECT_NE(reports[0].description.find("Parameter\\Program.ini"), std::string::npos);
  EXPECT_EQ(reports.back().procedure, "WerteSchreiben") << "the write-back is refused";
}

TEST_F(OutsideNames, AFooterConfigurationLinkedOutsideIsNotRead) {
  fs::create_symlink(outside / "Tavolin.ini", root / "Tavolin" / "Tavolin.ini");
  {
    vb::Procedure on{"UserControl_Show"};
    on([] {
      EXPECT_FALSE(MService::OpenIni("Tavolin\\Tavolin.ini", true, false));
      // With no file open, the read gives back the default passed in.
      EXPECT_FALSE(MService::InputIniBoolean("Machine1", "F3", false));
      MService::CloseIni();
    });
  }
  EXPECT_EQ(Events(), std::vector<std::string>{});
  // Exactly one report: the read and the close that follow the refused open add none.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].number, vb::kPathFileAccess);
  EXPECT_EQ(reports[0].procedure, "OpenIni");
  OutsideUnchanged();
}

TEST_F(OutsideNames, ALimitsDatabaseLinkedOutsideIsNeitherReadNorWritten) {
  fs::create_symlink(outside / "Tavolin.mdb", root / "Tavolin" / "Tavolin.mdb");
  EXPECT_EQ(MService::INI_Datenbank_Einlesen("Tavolin\\Tavolin.mdb", "0", "alle"), 0);
  // The read delivered nothing, so one record is filled in by hand to give the write something to
  // do. Its Max of 4 differs from the 200 in the outside database, so a write that got through
  // would change that file.
  MService::INI_Anzahl = 1;
  MService::INI_Daten[0].Bookmark = vb::Variant(vb::ByteArray{1, 0, 0, 0, 0, 0, 0, 0});
  MService::INI_Daten[0].var_name = "drehfak";
  MService::INI_Daten[0].Max = 4;  // a change to write
  EXPECT_TRUE(MService::INI_Datenbank_Schreiben("Tavolin\\Tavolin.mdb", "alle").gescheitert);
  EXPECT_EQ(Events(), std::vector<std::string>{});
  OutsideUnchanged();
  ASSERT_EQ(reports.size(), 2u) << "the lookup fails the read and the write, once each";
  EXPECT_EQ(reports[0].procedure, "INI_Datenbank_Einlesen");
  EXPECT_EQ(reports[0].number, vb::kPathFileAccess);
  EXPECT_EQ(reports[1].procedure, "INI_Datenbank_Schreiben");
  EXPECT_EQ(reports[1].number, vb::kPathFileAccess);
  // The read error is still set after the write attempt.
  EXPECT_FALSE(MService::INI_Lesefehler.empty()) << "the limits are unknown";
}

}  // namespace
