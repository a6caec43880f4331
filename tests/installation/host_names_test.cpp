// The presets screen in the headless host's container on a copy of the demo installation whose
// outside input tries to leave it: machine designations that climb out or name a link to
// outside, footer entries that do, and a program file, footer configuration and limits
// database linked to files outside. A folder beside the installation holds what they point
// at; it is watched with inotify while the screen starts, shows its preview and saves: nothing
// there is opened, and each refused name reaches the operator or the error report.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/Host.h"
#include "host/Script.h"

namespace {

namespace fs = std::filesystem;

fs::path Dir(const char* variable, const char* builtIn) {
  const char* v = std::getenv(variable);
  return v && *v ? v : builtIn;
}

std::string Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Starting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (l.rfind(prefix, 0) == 0) lines.push_back(l);
  return lines;
}

class HostOutsideNames : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path build = Dir("XT_BUILD_DIR", XT_BUILD_DIR_BUILT_IN);
    std::string pattern = (fs::temp_directory_path() / "xt-host-escape-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    base = fs::canonical(pattern);
    root = base / "install";
    outside = base / "outside";
    fs::copy(build / "demo", root, fs::copy_options::recursive);
    fs::create_directories(outside);
    fs::copy_file(root / "Standard" / "F_Jog.gif", outside / "secret_1280.gif");
    fs::copy_file(root / "Standard" / "F_Jog.gif", outside / "secret.gif");
    fs::rename(root / "Parameter" / "Program.ini", outside / "Program.ini");
    fs::copy_file(root / "Tavolin" / "Tavolin.mdb", outside / "Tavolin.mdb");
    fs::copy_file(root / "Tavolin" / "Tavolin.ini", outside / "Tavolin.ini");
    for (const auto& e : fs::directory_iterator(outside))
      before[e.path().filename().string()] = Bytes(e.path());

    // Inside the installation: links to outside, and footer entries that climb out.
    fs::create_symlink(outside / "secret.gif", root / "Standard" / "machinesymbol_Evil_1280.gif");
    fs::create_symlink(outside / "Program.ini", root / "Parameter" / "Program.ini");
    std::string ini = Bytes(root / "Tavolin" / "Tavolin.ini");
    auto replace = [&ini](const std::string& from, const std::string& to) {
      const auto at = ini.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      ini.replace(at, from.size(), to);
    };
    replace("F1=Standard\\F_Home.gif", "F1=..\\..\\outside\\secret.gif");
    replace("F3=Standard\\F_level", "F3=..\\outside\\secret");
    replace("F5=Standard\\F_Recipe.gif", "F5=" + (outside / "secret.gif").string());
    std::ofstream(root / "Tavolin" / "Tavolin.ini", std::ios::binary) << ini;

    options.installation = root;
    options.library = build / "bin" / "Tavolin.so";
    watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, outside.c_str(), IN_ALL_EVENTS), 0);
  }
  void TearDown() override {
    if (watch >= 0) close(watch);
    std::error_code ec;
    fs::remove_all(base, ec);
  }

  std::vector<std::string> Events() {
    std::vector<std::string> events;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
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
    std::map<std::string, std::string> now;
    for (const auto& e : fs::directory_iterator(outside))
      now[e.path().filename().string()] = Bytes(e.path());
    EXPECT_EQ(now, before);
  }

  std::string Run(const std::string& script) {
    std::ostringstream out, diag;
    {
      host::Host h(options, out, diag);
      const host::ParsedScript s = host::ParseScript(script);
      EXPECT_FALSE(s.error);
      h.Run(s);
    }
    EXPECT_EQ(diag.str(), "");
    return out.str();
  }

  fs::path base, root, outside;
  std::map<std::string, std::string> before;
  host::HostOptions options;
  int watch = -1;
};

TEST_F(HostOutsideNames, NothingOutsideTheInstallationIsOpenedAndEachAttemptIsReported) {
  const std::string out =
      Run("var Ch-1.intern<.passwort> 5\n"
          "var parameter<.maschinenbez_1> \"\\..\\..\\..\\outside\\secret\"\n"
          "var parameter<.maschinenbez_2> \"Evil\"\n"
          "var parameter<.maschinenbez_3> \"/../../../../../../etc/passwd\"\n"
          "create Tavolin\n"
          "show\n"
          "touch Sollwert 17\n"
          "enter 120\n"
          "footer 10\n"
          "preview down\n"
          "preview up\n"
          "dump\n"
          "destroy\n");
  EXPECT_EQ(Events(), std::vector<std::string>{});
  OutsideUnchanged();
  EXPECT_TRUE(fs::is_symlink(root / "Parameter" / "Program.ini"));

  // The three machine symbols, each refused with the message about the picture.
  const auto boxes = Starting(out, "msgbox: ");
  int pictures = 0;
  for (const auto& b : boxes) pictures += b.find("can not be loaded") != std::string::npos;
  EXPECT_GE(pictures, 3);
  for (const char* d : {"secret_1280.gif", "machinesymbol_Evil_1280.gif", "passwd_1280.gif"}) {
    bool told = false;
    for (const auto& b : boxes) told = told || b.find(d) != std::string::npos;
    EXPECT_TRUE(told) << d;
  }
  // The program file, refused by the file-name service (75), and so the save.
  const auto errors = Starting(out, "error: ");
  auto reported = [&errors](const std::string& what) {
    for (const auto& e : errors)
      if (e.find(what) != std::string::npos) return true;
    return false;
  };
  std::string shown;
  for (const auto& l : boxes) shown += l + "\n";
  for (const auto& l : errors) shown += l + "\n";
  EXPECT_TRUE(reported("Parameter\\Program.ini' leads outside the installation folder")) << shown;
  EXPECT_TRUE(reported("###WerteSchreiben")) << "the save is refused:\n" << shown;
  // The footer keeps the names it was given; nothing in the host loads them.
  const auto dump = Starting(out, "{\"control\"");
  ASSERT_EQ(dump.size(), 1u);
  EXPECT_NE(dump[0].find("..\\\\..\\\\outside\\\\secret.gif"), std::string::npos);
}

// The error log goes through the same confined resolution: neither a Log folder nor an
// errors.log that is a link to outside is written; a folder elsewhere is a setting.
TEST_F(HostOutsideNames, TheErrorLogIsNeverWrittenThroughALinkToOutside) {
  const std::string script = "var parameter<.aufloesung> \"x\"\ncreate Tavolin_View\n";
  struct Fall {
    const char* name;
    std::function<void()> link;
  };
  const Fall faelle[] = {
      {"Log a link to a folder outside",
       [&] { fs::create_directory_symlink(outside, root / "Log"); }},
      {"errors.log a link to a file outside",
       [&] {
         fs::create_directories(root / "Log");
         std::ofstream(outside / "victim.log") << "kept\n";
         before["victim.log"] = "kept\n";
         fs::create_symlink(outside / "victim.log", root / "Log" / "errors.log");
       }},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    fs::remove_all(root / "Log");
    f.link();
    Events();
    const std::string out = Run(script);
    EXPECT_EQ(Starting(out, "error: ").size(), 1u) << out << "the report reaches the host";
    EXPECT_EQ(Events(), std::vector<std::string>{});
    OutsideUnchanged();
  }
  // A log folder set in runtime.ini is written there.
  fs::remove_all(root / "Log");
  const fs::path logs = base / "logs";
  std::ofstream(root / "runtime.ini", std::ios::app)
      << "\n[log]\nfolder = \"" << logs.string() << "\"\n";
  Run(script);
  EXPECT_NE(Bytes(logs / "errors.log").find("HoleAufloesung"), std::string::npos);
  EXPECT_FALSE(fs::exists(root / "Log" / "errors.log"));
}

TEST_F(HostOutsideNames, ALimitsDatabaseLinkedOutsideIsNeitherReadNorWritten) {
  fs::remove(root / "Tavolin" / "Tavolin.mdb");
  fs::create_symlink("../../outside/Tavolin.mdb", root / "Tavolin" / "Tavolin.mdb");
  const std::string out =
      Run("var Ch-1.intern<.passwort> 5\ncreate Tavolin\nshow\nfooter 4\ntouch Sollwert 17\n"
          "level 2\nfooter 4\ndestroy\n");
  EXPECT_EQ(Events(), std::vector<std::string>{});
  OutsideUnchanged();
  const auto errors = Starting(out, "error: ");
  std::string shown;
  for (const auto& l : errors) shown += l + "\n";
  EXPECT_NE(shown.find("'Tavolin\\Tavolin.mdb' leads outside the installation folder"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("###INI_Datenbank_Einlesen"), std::string::npos) << shown;
}

}  // namespace
