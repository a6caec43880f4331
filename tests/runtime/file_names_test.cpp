/*
 * Tests how InstallationFileNames turns resource names written with backslashes and in any letter
 * case into paths below an installation root. The fixture fills a temporary folder and compares
 * each FullPath result with a path built from Root(), while the refusal cases expect a vb::Error
 * carrying a set number. Later tests change the folders between two lookups of one name, so the
 * resolver may not hold on to an outdated answer. The case variants need a file system that tells
 * letter case apart.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runtime/InstallationFileNames.h"
#include "xt_test/Files.h"

namespace outside {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

class FileNamesTest : public ::testing::Test {
 protected:
  // The resolver member is constructed before SetUp runs, so at that moment the root is still
  // empty. Every file written here has to be found by a lookup made afterwards.
  void SetUp() override {
    install.Write("Standard/OK.wmf", "ok");
    install.Write("Tavolin/Tavolin.ini", "[Footer]\n");
    install.Write("Tavolin/Tavolin_Mano_1280.gif", "gif");
    fs::create_directory(install.path() / "Manometer");
  }
  // Expectations start from Root() and not from install.path(), because the resolver may hold the
  // root in another form, for example with links resolved.
  std::string Under(const std::string& relative) const {
    return (names.Root() / relative).string();
  }
  // Must stay declared before names: members are initialized in this order, and the resolver needs
  // an existing folder as its root.
  xt_test::TempDir install;
  InstallationFileNames names{install.path()};
};

TEST_F(FileNamesTest, BackslashesAndLetterCaseResolveToTheExistingFiles) {
  struct Case {
    const char* name;
    const char* resource;
    const char* expected;  // below the root
  } cases[] = {
      {"exact", "Standard\\OK.wmf", "Standard/OK.wmf"},
      {"other case everywhere", "STANDARD\\ok.WMF", "Standard/OK.wmf"},
      {"forward slashes", "tavolin/tavolin.ini", "Tavolin/Tavolin.ini"},
      {"folder", "manometer", "Manometer"},
      {"doubled and dot components", "Tavolin\\\\.\\TAVOLIN_mano_1280.gif",
       "Tavolin/Tavolin_Mano_1280.gif"},
      {"missing file keeps its spelling", "standard\\Fehlt.GIF", "Standard/Fehlt.GIF"},
      {"below a missing folder as given", "ManometerExt\\x\\Y.gif", "ManometerExt/x/Y.gif"},
      {"dot-dot that stays inside", "Standard\\..\\tavolin\\Tavolin.INI", "Tavolin/Tavolin.ini"},
      {"dot-dot after a missing folder", "nix\\..\\standard", "Standard"},
  };
  // Matching goes component by component: "standard\Fehlt.GIF" becomes "Standard/Fehlt.GIF", the
  // folder taking its spelling on disk and the missing file keeping the one asked for. Nothing is
  // raised for a missing file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(names.FullPath(c.resource), Under(c.expected));
  }
  // The empty name stands for the root itself, with no separator appended.
  EXPECT_EQ(names.FullPath(""), names.Root().string());
}

TEST_F(FileNamesTest, TheExactSpellingWinsOverAnotherCase) {
  // Three separate files whose names differ only in case, so a lookup that stops at the first
  // case-insensitive match could return the wrong one.
  install.Write("Bilder/logo.gif", "a");
  install.Write("Bilder/LOGO.gif", "b");
  install.Write("Bilder/Logo.GIF", "c");
  EXPECT_EQ(names.FullPath("Bilder\\Logo.GIF"), Under("Bilder/Logo.GIF"));
  EXPECT_EQ(names.FullPath("Bilder\\logo.gif"), Under("Bilder/logo.gif"));
  // None spelled exactly: always the same one.
  EXPECT_EQ(names.FullPath("bilder\\lOgO.gIf"), names.FullPath("BILDER\\LoGo.GiF"));
}

TEST_F(FileNamesTest, AFileCreatedLaterIsFoundWithoutRestarting) {
  // This first lookup finds neither folder nor file and returns the name as given. That answer
  // must not survive the write below, which creates both in another case.
  EXPECT_EQ(names.FullPath("Parameter\\Program.ini"), Under("Parameter/Program.ini"));
  install.Write("parameter/PROGRAM.INI", "[Machine1]\n");
  EXPECT_EQ(names.FullPath("Parameter\\Program.ini"), Under("parameter/PROGRAM.INI"));
}

TEST_F(FileNamesTest, NamesThatLeaveTheRootOrAreAbsoluteRaiseAndNameTheResource) {
  fs::create_directories(install.path() / "inner");
  fs::create_directory_symlink("/etc", install.path() / "etc-link");
  fs::create_directory_symlink(install.path() / "Standard", install.path() / "inner/std-link");
  fs::create_symlink("/tmp/xt-outside-dangling-target", install.path() / "dangling");
  // The relative target is resolved in the link's own folder, so the link points to itself and can
  // never be followed to an end.
  fs::create_symlink("loop", install.path() / "loop");
  struct Case {
    const char* name;
    // A std::string, because the NUL case has text after the zero byte. As a plain C string it
    // would end at "Standard\OK.wmf", which resolves normally.
    std::string resource;
    vb::Long number;
  } cases[] = {
      {"dot-dot above the root", "..\\x", vb::kPathFileAccess},
      {"dot-dot deeper than the path", "a\\..\\..\\b", vb::kPathFileAccess},
      {"dot-dot after a folder", "Standard\\..\\..\\etc\\passwd", vb::kPathFileAccess},
      {"absolute Unix path", "/etc/passwd", vb::kBadFileName},
      {"leading backslash", "\\x", vb::kBadFileName},
      {"drive letter", "C:\\x", vb::kBadFileName},
      {"drive without backslash", "c:x", vb::kBadFileName},
      {"NUL byte", "Standard\\OK.wmf\0.gif"s, vb::kBadFileName},
      {"symbolic link to outside", "etc-link\\passwd", vb::kPathFileAccess},
      {"link itself", "ETC-LINK", vb::kPathFileAccess},
      {"dangling link to outside", "dangling", vb::kPathFileAccess},
      {"link loop", "loop\\x", vb::kPathFileAccess},
      {"link in another case after dot-dot", "inner\\..\\Etc-Link\\passwd", vb::kPathFileAccess},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // Returning at all is the failure here; the path is added to the message to show where the
      // name led.
      std::string path = names.FullPath(c.resource);
      ADD_FAILURE() << "resolved to " << path;
    } catch (const vb::Error& e) {
      EXPECT_EQ(e.number, c.number);
      // Cuts the name at a NUL byte, since the message is only required to show the part before
      // it. Without a NUL, find gives npos and substr keeps the whole name.
      std::string shown = c.resource.substr(0, c.resource.find('\0'));
      EXPECT_NE(e.description.find(shown), std::string::npos) << e.description;
    }
  }
  // A link that stays inside the installation is followed.
  EXPECT_EQ(names.FullPath("inner\\STD-LINK\\ok.wmf"), Under("inner/std-link/OK.wmf"));
}

TEST_F(FileNamesTest, TheRootMustBeAFolder) {
  try {
    // The check belongs to the constructor, so a wrong root is noticed before any name is looked
    // up.
    InstallationFileNames missing(install.path() / "nowhere");
    ADD_FAILURE() << "a missing root was taken";
  } catch (const vb::Error& e) {
    EXPECT_EQ(e.number, vb::kPathNotFound);
  }
}

// A name already looked up follows every change of the folders it was found in at its next
// lookup, as a fresh lookup would.
TEST(FileNamesOnDisk, EveryChangeOfTheFoldersIsSeenAtTheNextLookup) {
  struct Case {
    const char* name;
    const char* resource;
    const char* before;  // below the root
    // The cases' lambdas capture nothing, which lets them convert to this plain function pointer;
    // the folder to change comes in as the argument.
    void (*change)(const xt_test::TempDir& install);
    // Null means that the name must be refused after the change.
    const char* after;
  } cases[] = {
      {"a case variant with the exact spelling added", "Standard\\ok.wmf", "Standard/OK.wmf",
       [](const xt_test::TempDir& d) { d.Write("Standard/ok.wmf", "exact"); }, "Standard/ok.wmf"},
      {"the file renamed to another case", "standard\\ok.wmf", "Standard/OK.wmf",
       [](const xt_test::TempDir& d) {
         fs::rename(d.path() / "Standard/OK.wmf", d.path() / "Standard/Ok.WMF");
       },
       "Standard/Ok.WMF"},
      {"the file removed", "standard\\ok.wmf", "Standard/OK.wmf",
       [](const xt_test::TempDir& d) { fs::remove(d.path() / "Standard/OK.wmf"); },
       "Standard/ok.wmf"},
      {"a missing file added in another case", "standard\\Fehlt.GIF", "Standard/Fehlt.GIF",
       [](const xt_test::TempDir& d) { d.Write("Standard/fehlt.gif", "gif"); },
       "Standard/fehlt.gif"},
      {"the folder renamed", "standard\\ok.wmf", "Standard/OK.wmf",
       [](const xt_test::TempDir& d) { fs::rename(d.path() / "Standard", d.path() / "Alt"); },
       "standard/ok.wmf"},
      {"a missing folder created", "Neu\\x.GIF", "Neu/x.GIF",
       [](const xt_test::TempDir& d) { d.Write("NEU/X.gif", "gif"); }, "NEU/X.gif"},
      {"the folder replaced by a link to outside", "Standard\\OK.wmf", "Standard/OK.wmf",
       [](const xt_test::TempDir& d) {
         // The real folder has to move away first, because the link takes over its name.
         fs::rename(d.path() / "Standard", d.path() / "Alt");
         fs::create_directory_symlink("/etc", d.path() / "Standard");
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, since the changes rename and delete what the next case starts
    // from.
    xt_test::TempDir install;
    install.Write("Standard/OK.wmf", "ok");
    InstallationFileNames names{install.path()};
    const auto under = [&](const char* relative) { return (names.Root() / relative).string(); };
    ASSERT_EQ(names.FullPath(c.resource), under(c.before));
    // The repeated lookup gives the resolver the chance to answer from what it remembers, so the
    // change below meets a name that is already known.
    ASSERT_EQ(names.FullPath(c.resource), under(c.before)) << "looked up again unchanged";
    c.change(install);
    if (c.after) {
      EXPECT_EQ(names.FullPath(c.resource), under(c.after));
      continue;
    }
    try {
      // The same name resolved twice before the link was put in place, so an earlier success must
      // not spare it the check against leaving the root.
      names.FullPath(c.resource);
      ADD_FAILURE() << "a name through a link to outside resolves";
    } catch (const vb::Error& e) {
      EXPECT_EQ(e.number, vb::kPathFileAccess);
    }
  }
}

}  // namespace
}  // namespace outside
