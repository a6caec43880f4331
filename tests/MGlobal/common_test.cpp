// The common services: library name, resource lookup, picture loading, the error report and the
// error window's life.

#include <unistd.h>

#include <fstream>

#include "Fakes.h"
#include "engines/pictures/Pictures.h"

namespace MGlobal::testing {
namespace {

namespace fs = std::filesystem;

// Missing parent folders are made first because an ofstream creates none. The stream is a
// temporary, so it is flushed and closed by the end of the statement, and the content is on disk
// when the function returns.
void Schreibe(const fs::path& datei, const std::string& inhalt) {
  fs::create_directories(datei.parent_path());
  std::ofstream(datei, std::ios::binary) << inhalt;
}

// A procedure of the system whose one statement fails with `nummer`.
void ScheiterndeProzedur(const std::string& name, vb::Integer nummer) {
  // The error has to be raised inside the callable given to `on`, which catches it and reports it
  // under `name`. The function then returns normally, so callers can check the recorded reports
  // straight away.
  vb::Procedure on{name};
  on([&] { vb::Raise(nummer); });
}

// ---- FehlerMelden and the error window -----------------------------------------------------

TEST_F(MGlobalTest, TheFirstReportCreatesTheWindowAndLaterOnesPassFalse) {
  // Set by the statement after the failing one, so it shows that an error ends only its own
  // statement and not the rest of the procedure.
  bool weiter = false;
  {
    vb::Procedure on{"WertGedrueckt"};
    on([] { vb::Raise(vb::kTypeMismatch); });
    on([&] { weiter = true; });
  }
  EXPECT_TRUE(weiter) << "the reporting procedure goes on";
  // Reports directly, without a vb::Procedure around it. The source "DAO" must arrive as given,
  // whereas the error raised above carries "XTavolin".
  MGlobal::FehlerMelden(53, "File not found", "DAO", "INI_Datenbank_Einlesen");

  const auto m = Meldungen();
  // An ASSERT, because the lines below index m[0] and m[1].
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(fenster.erzeugt, 1) << "one window for both reports";
  EXPECT_EQ(m[0].nummer, 13);
  EXPECT_EQ(m[0].beschreibung, "Type mismatch");
  EXPECT_EQ(m[0].quelle, "XTavolin");
  // The window gets a fixed prefix followed by the procedure name. Meldung::prozedur() strips
  // exactly this prefix, so a changed prefix makes every Berichte() comparison read "<malformed:
  // ...".
  EXPECT_EQ(m[0].text, "###U:### ###B:false### ###F:0###WertGedrueckt");
  EXPECT_TRUE(m[0].erste);
  EXPECT_EQ(m[1].nummer, 53);
  EXPECT_EQ(m[1].beschreibung, "File not found");
  EXPECT_EQ(m[1].quelle, "DAO");
  EXPECT_EQ(m[1].text, "###U:### ###B:false### ###F:0###INI_Datenbank_Einlesen");
  EXPECT_FALSE(m[1].erste);
  EXPECT_EQ(MGlobal::Meldungsanzahl(), 2);
}

TEST_F(MGlobalTest, ErrMessageGetsItsFiveArgumentsWithTheirTypes) {
  MGlobal::FehlerMelden(438, "Object doesn't support this property or method", "X", "PosObjekt");
  ASSERT_EQ(fenster.aufrufe.size(), 1u);
  // The raw variants are checked here because Meldungen() converts with CDbl, CStr and CBool and
  // would hide a wrong type. The number goes in as the integer 438 and must arrive as a Double.
  const auto& args = fenster.aufrufe[0].args;
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(args[0].Type(), vb::VarType::Double);
  EXPECT_EQ(args[1].Type(), vb::VarType::String);
  EXPECT_EQ(args[2].Type(), vb::VarType::String);
  EXPECT_EQ(args[3].Type(), vb::VarType::String);
  EXPECT_EQ(args[4].Type(), vb::VarType::Boolean);
}

TEST_F(MGlobalTest, TeardownBeforeAnyErrorClosesNothing) {
  // Closing must not create a window just to close it, so the creation counter has to stay at 0.
  MGlobal::FehlerfensterSchliessen();
  EXPECT_EQ(fenster.erzeugt, 0);
  EXPECT_TRUE(fenster.aufrufe.empty());
}

TEST_F(MGlobalTest, TeardownClosesTheWindowAndALaterReportOpensANewOneWithFalse) {
  // The recorded calls grow in this order: ErrMessage to window 1, CloseMe to window 1, ErrMessage
  // to window 2, CloseMe to window 2. The second FehlerfensterSchliessen() in between adds
  // nothing.
  ScheiterndeProzedur("UserControl_Show", vb::kOverflow);
  MGlobal::FehlerfensterSchliessen();
  ASSERT_EQ(fenster.aufrufe.size(), 2u);
  EXPECT_EQ(fenster.aufrufe[1].methode, "CloseMe");
  EXPECT_EQ(fenster.aufrufe[1].fenster, 1);
  EXPECT_TRUE(fenster.aufrufe[1].args.empty());
  EXPECT_EQ(MGlobal::Meldungsanzahl(), 1) << "the count is not reset";

  MGlobal::FehlerfensterSchliessen();
  EXPECT_EQ(fenster.aufrufe.size(), 2u) << "a closed window is not closed twice";

  ScheiterndeProzedur("UserControl_Show", vb::kOverflow);
  // Meldungen() skips CloseMe, so m[1] is the third recorded call. Its "first" flag is false
  // although window 2 is new: the flag belongs to the whole run, not to one window.
  const auto m = Meldungen();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[1].fenster, 2) << "a new window after the teardown";
  EXPECT_FALSE(m[1].erste);
  MGlobal::FehlerfensterSchliessen();
  EXPECT_EQ(fenster.aufrufe.back().methode, "CloseMe");
  EXPECT_EQ(fenster.aufrufe.back().fenster, 2);
}

TEST_F(MGlobalTest, AWindowThatCannotBeCreatedLosesTheReportButNotTheProcedure) {
  // The factory yields a null pointer instead of throwing, so the report has no window to go to.
  outside::TheServices().makeErrorWindow = [] { return std::unique_ptr<outside::ErrorWindow>(); };
  bool weiter = false;
  {
    vb::Procedure on{"WerteLesen"};
    on([] { vb::Raise(vb::kTypeMismatch); });
    on([&] { weiter = true; });
  }
  EXPECT_TRUE(weiter);
  EXPECT_EQ(MGlobal::Meldungsanzahl(), 0) << "a lost report is not counted";
  MGlobal::FehlerfensterSchliessen();  // nothing to close, and no crash

  // A working factory is put back without resetting the module. The earlier lost report must not
  // have used up the "first" flag.
  outside::TheServices().makeErrorWindow = [this] {
    return std::make_unique<RecordingErrorWindow>(fenster);
  };
  ScheiterndeProzedur("WerteLesen", vb::kTypeMismatch);
  const auto m = Meldungen();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_TRUE(m[0].erste) << "the first report the window takes is the first";
}

TEST_F(MGlobalTest, AReportFromInsideTheWindowDoesNotRecurse) {
  int tiefe = 0;
  // RecordingErrorWindow records the call before it runs this hook, so a nested report that got
  // through would show up as a second entry and raise `tiefe` to 2. The hook refers to the local
  // `tiefe`, so no ErrMessage may follow once the test body has ended.
  fenster.beiMeldung = [&] {
    ++tiefe;
    ScheiterndeProzedur("Fenster", vb::kDeviceIO);
  };
  ScheiterndeProzedur("Rahmen", vb::kSubscript);
  EXPECT_EQ(tiefe, 1);
  EXPECT_EQ(Berichte(), (std::vector<std::string>{"Rahmen:9"}));
  EXPECT_EQ(MGlobal::Meldungsanzahl(), 1);
}

TEST_F(MGlobalTest, TheCountStopsAt32767AndReportsGoOn) {
  // 32767 is the largest value of a 16-bit VB Integer. One more report has to leave the count
  // there instead of overflowing inside the error handling itself.
  for (int i = 0; i < 32767; ++i) MGlobal::FehlerMelden(5, "x", "y", "Timer_Timer");
  ASSERT_EQ(MGlobal::Meldungsanzahl(), 32767);
  bool weiter = false;
  {
    vb::Procedure on{"Timer_Timer"};
    on([] { vb::Raise(vb::kInvalidCall); });
    on([&] { weiter = true; });
  }
  EXPECT_TRUE(weiter);
  EXPECT_EQ(MGlobal::Meldungsanzahl(), 32767);
  const auto m = Meldungen();
  // 32767 reports from the loop plus one from the procedure. ASSERT also guards the back() below.
  ASSERT_EQ(m.size(), 32768u) << "the report beyond the count still reaches the window";
  EXPECT_FALSE(m.back().erste);
}

// ---- HoleOCXNamen ------------------------------------------------------------------------

TEST_F(MGlobalTest, TheLibraryNameIsTheFileNameWithoutFolderAndExtension) {
  struct Fall {
    const char* name;
    const char* pfad;
    const char* erwartet;
  };
  // The Windows path needs its own handling of backslashes, since std::filesystem on Linux does
  // not split at them. The dotted folder rules out a cut at the first dot, which would leave
  // "/opt/v1".
  const Fall faelle[] = {
      {"shared library", "/opt/xtavolin/lib/Tavolin.so", "Tavolin"},
      {"windows path", "C:\\Programme\\Linie\\Tavolin.ocx", "Tavolin"},
      {"no extension", "/opt/Tavolin", "Tavolin"},
      {"dotted folder", "/opt/v1.2/Tavolin.so", "Tavolin"},
  };
  for (const auto& f : faelle) {
    outside::TheServices().libraryPath = f.pfad;
    EXPECT_EQ(MGlobal::HoleOCXNamen(), f.erwartet) << f.name;
  }
  EXPECT_TRUE(Meldungen().empty());
}

TEST_F(MGlobalTest, WithoutAGivenPathTheLibraryNameIsTheLoadedFile) {
  // Linked statically into this test program, the module lives in the program's file.
  const fs::path programm = fs::read_symlink("/proc/self/exe");
  // stem() drops the folder and the last extension, the same cut that the table above expects of
  // given paths.
  EXPECT_EQ(MGlobal::HoleOCXNamen(), programm.stem().string());
}

// ---- HoleDateiNamen ----------------------------------------------------------------------

TEST_F(MGlobalTest, HoleDateiNamenFindsOrdinaryFilesOnly) {
  Schreibe(dateinamen.wurzel / "Parameter/Program.ini", "[Machine1]\n");
  fs::create_directories(dateinamen.wurzel / "Parameter/Ordner.ini");
  // Link targets are relative to the folder of the link, so "Program.ini" means the file next to
  // Verweis.ini.
  fs::create_symlink("Program.ini", dateinamen.wurzel / "Parameter/Verweis.ini");
  // The two links point at each other. A path through them fails with an error instead of "not
  // found", which makes the existence test itself fail, unlike a merely missing file.
  fs::create_symlink("Schleife2", dateinamen.wurzel / "Schleife1");
  fs::create_symlink("Schleife1", dateinamen.wurzel / "Schleife2");
  dateinamen.scheitern = {"Verboten\\x.mdb"};
  const std::string w = dateinamen.wurzel.string();

  struct Fall {
    const char* name;
    std::string ressource, ergebnis, nachricht;
    std::vector<std::string> berichte;
  };
  // Three outcomes are kept apart: a missing file or a folder gives an empty result and a message
  // box, a failing lookup gives an empty result and a report, and a failing existence test gives a
  // report but still returns the path.
  const std::vector<Fall> faelle = {
      {"existing file", "Parameter\\Program.ini", w + "/Parameter/Program.ini", "", {}},
      {"link to a file", "Parameter\\Verweis.ini", w + "/Parameter/Verweis.ini", "", {}},
      {"missing file",
       "Parameter\\Fehlt.ini",
       "",
       "File '" + w + "/Parameter/Fehlt.ini' can not be loaded !",
       {}},
      {"missing folder",
       "Fehlt\\Fehlt.ini",
       "",
       "File '" + w + "/Fehlt/Fehlt.ini' can not be loaded !",
       {}},
      {"a folder is no file",
       "Parameter\\Ordner.ini",
       "",
       "File '" + w + "/Parameter/Ordner.ini' can not be loaded !",
       {}},
      {"failing lookup", "Verboten\\x.mdb", "", "", {"HoleDateiNamen:52"}},
      {"failing existence test gives the path",
       "Schleife1\\x.ini",
       w + "/Schleife1/x.ini",
       "",
       {"HoleDateiNamen:75"}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    // Both recorders collect over the whole test, so they are emptied for each case. Otherwise a
    // case would also see the messages of the earlier ones.
    meldungsfenster.texts.clear();
    fenster.aufrufe.clear();
    EXPECT_EQ(MGlobal::HoleDateiNamen(f.ressource), f.ergebnis);
    EXPECT_EQ(meldungsfenster.texts, f.nachricht.empty() ? std::vector<std::string>{}
                                                         : std::vector<std::string>{f.nachricht});
    EXPECT_EQ(Berichte(), f.berichte);
  }
}

// ---- LadeBild ----------------------------------------------------------------------------

// Knows a picture by its first bytes, as far as these tests need one.
class KleinerBildlader : public outside::PictureLoader {
 public:
  outside::PictureRef Load(const std::string& pfad) override {
    std::ifstream f(pfad, std::ios::binary);
    std::string kopf(6, '\0');
    // A missing file and one shorter than six bytes both fail at the read, and a wrong signature
    // fails at the comparison. All of them raise the same error, as LadeBild has to treat them
    // alike.
    if (!f.read(kopf.data(), 6) || kopf != "GIF89a") vb::Raise(vb::kFileNotFound);
    auto bild = std::make_shared<outside::Picture>();
    bild->path = pfad;
    return bild;
  }
};

TEST_F(MGlobalTest, LadeBildShowsTheMessageAndGivesNoPicture) {
  KleinerBildlader lader;
  // Ten bytes with no more than a GIF signature: enough for KleinerBildlader, but not a picture
  // that a real decoder could read.
  Schreibe(dateinamen.wurzel / "Standard/OK_1280.gif", "GIF89a....");
  Schreibe(dateinamen.wurzel / "Standard/Kaputt_1280.gif", "not a picture");
  dateinamen.scheitern = {"..\\Hinaus.gif"};
  const std::string w = dateinamen.wurzel.string();

  struct Fall {
    const char* name;
    std::string ressource;
    bool bild;
    std::string nachricht;
  };
  // The message names the full path once the lookup has given one. If the lookup itself fails
  // there is no path, so it names the resource as it was asked for.
  const std::vector<Fall> faelle = {
      {"picture", "Standard\\OK_1280.gif", true, ""},
      {"missing file", "Standard\\Fehlt_1280.gif", false,
       "Picture '" + w + "/Standard/Fehlt_1280.gif' can not be loaded !"},
      {"not a picture", "Standard\\Kaputt_1280.gif", false,
       "Picture '" + w + "/Standard/Kaputt_1280.gif' can not be loaded !"},
      {"failing lookup names the resource", "..\\Hinaus.gif", false,
       "Picture '..\\Hinaus.gif' can not be loaded !"},
  };
  // The failing cases run with both loaders, since the message must not depend on which one is
  // installed. That makes four cases with the test's loader and three with the process's own.
  for (bool eigenerLader : {true, false}) {
    outside::TheServices().pictures = eigenerLader ? &lader : &outside::DefaultPictureLoader();
    for (const auto& f : faelle) {
      if (f.bild && !eigenerLader) continue;  // the process's own loader decodes real files
      SCOPED_TRACE(std::string(f.name) + (eigenerLader ? "" : " (process loader)"));
      meldungsfenster.texts.clear();
      const auto bild = MGlobal::LadeBild(f.ressource);
      EXPECT_EQ(bild != nullptr, f.bild);
      EXPECT_EQ(meldungsfenster.texts, f.nachricht.empty() ? std::vector<std::string>{}
                                                           : std::vector<std::string>{f.nachricht});
    }
  }
  // A failing lookup ends in the message box here, while the same failure in HoleDateiNamen goes
  // to the error window.
  EXPECT_EQ(fenster.erzeugt, 0) << "LadeBild never reports to the error window";
  EXPECT_EQ(MGlobal::Meldungsanzahl(), 0);
}

}  // namespace
}  // namespace MGlobal::testing
