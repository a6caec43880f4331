// The installation as a customer gets it: `cmake --install` into a temporary root and the
// Debian package unpacked into one, each run from there on the installed demo; and a
// customer's host built apart from this project against the installed files.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "xt_test/Json.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

fs::path EnvOr(const char* name, const char* builtIn) {
  const char* v = std::getenv(name);
  return v && *v ? v : builtIn;
}
fs::path SourceDir() {
  return EnvOr("XT_SOURCE_DIR", XT_SOURCE_DIR_BUILT_IN);
}
fs::path BuildDir() {
  return EnvOr("XT_BUILD_DIR", XT_BUILD_DIR_BUILT_IN);
}

std::string Quoted(const fs::path& p) {
  std::string s = "'";
  for (char c : p.string()) s += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return s + "'";
}

struct Outcome {
  int status = -1;
  std::string output;  // standard output and error together
};

// Runs a shell command; its exit status and everything it printed.
Outcome Shell(const std::string& command) {
  Outcome o;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return o;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) o.output.append(buffer, n);
  int raw = pclose(pipe);
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return o;
}

void WriteFile(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Lines of `text` that start with `prefix`.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  return found;
}

class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "xt-package-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    temp_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(temp_, ec);
  }

  // `cmake --install` of the build tree with the prefix <temp>/usr; the prefix.
  fs::path InstallTree() {
    const fs::path prefix = temp_ / "usr";
    Outcome o = Shell(std::string(XT_CMAKE) + " --install " + Quoted(BuildDir()) + " --prefix " +
                      Quoted(prefix));
    EXPECT_EQ(o.status, 0) << o.output;
    return prefix;
  }

  // Runs the installed headless host on the installed demo with `script`, with the dynamic
  // loader telling which files it loads.
  Outcome RunInstalledHost(const fs::path& prefix, const std::string& script) {
    WriteFile(temp_ / "script.txt", script);
    return Shell("cd / && LD_DEBUG=files LD_DEBUG_OUTPUT=" + Quoted(temp_ / "loader") + " " +
                 Quoted(prefix / XT_INSTALL_BINDIR / "xtavolin-host") + " --install " +
                 Quoted(prefix / XT_INSTALL_DATADIR / "xtavolin/demo") + " " +
                 Quoted(temp_ / "script.txt"));
  }

  // What the dynamic loader wrote for the last run (LD_DEBUG_OUTPUT appends the process id).
  std::string LoaderLog() {
    std::string all;
    for (const auto& e : fs::directory_iterator(temp_))
      if (e.path().filename().string().rfind("loader", 0) == 0) all += ReadFile(e.path());
    return all;
  }

  // The installed host on the installed demo: the presets screen starts without an error
  // report, finds its pictures in the installed demo, and the library loaded is the installed
  // one, never the build tree's.
  void ExpectHostRunsFromInstallation(const fs::path& prefix) {
    Outcome o = RunInstalledHost(prefix, "create Tavolin\nshow\ndump\n");
    EXPECT_EQ(o.status, 0) << o.output;
    EXPECT_THAT(LinesStartingWith(o.output, "error:"), ::testing::IsEmpty()) << o.output;
    EXPECT_THAT(LinesStartingWith(o.output, "xtavolin-host:"), ::testing::IsEmpty()) << o.output;
    const std::vector<std::string> dumps = LinesStartingWith(o.output, "{\"control\"");
    ASSERT_EQ(dumps.size(), 1u) << o.output;
    EXPECT_EQ(xt_test::Element(xt_test::JsonLeser(dumps[0]).Alles(), "Vorschau")["KeyPicture"].text,
              "Tavolin/Tavolin_Vorschau_1280.gif");

    const std::string loader = LoaderLog();
    const fs::path installed = prefix / XT_INSTALL_LIBDIR / "xtavolin/Tavolin.so";
    // (Under the address sanitizer, its run-time library does the dlopen.)
    EXPECT_THAT(loader, HasSubstr("file=" + installed.string() + " [0];  dynamically loaded by "));
    EXPECT_THAT(loader, Not(HasSubstr(BuildDir().string())));
  }

  fs::path temp_;
};

TEST_F(PackageTest, InstallPutsEveryPartInItsPlace) {
  const fs::path prefix = InstallTree();
  const fs::path lib = XT_INSTALL_LIBDIR, inc = XT_INSTALL_INCLUDEDIR;
  const fs::path demo = fs::path(XT_INSTALL_DATADIR) / "xtavolin/demo";
  struct Row {
    const char* what;
    fs::path path;
  };
  std::vector<Row> present = {
      {"headless host", fs::path(XT_INSTALL_BINDIR) / "xtavolin-host"},
      {"users administration", fs::path(XT_INSTALL_BINDIR) / "xtavolin-users"},
      {"migration of an installation", fs::path(XT_INSTALL_BINDIR) / "xtavolin-migrate"},
      {"control library", lib / "xtavolin/Tavolin.so"},
      {"interface library", lib / "libxtavolin_interface.a"},
      {"element model library", lib / "libxtavolin_elements.a"},
      {"outside interfaces library", lib / "libxtavolin_interfaces.a"},
      {"file seam library", lib / "libxtavolin_base.a"},
      {"value model library", lib / "libxtavolin_vb.a"},
      {"library interface header", inc / "xtavolin/library/Library.h"},
      {"registry header", inc / "xtavolin/library/Registry.h"},
      {"control header", inc / "xtavolin/elements/Control.h"},
      {"services header", inc / "xtavolin/interfaces/Services.h"},
      {"value header", inc / "xtavolin/vb/Variant.h"},
      {"CMake package", lib / "cmake/XTavolin/XTavolinConfig.cmake"},
      {"CMake package version", lib / "cmake/XTavolin/XTavolinConfigVersion.cmake"},
      {"CMake targets", lib / "cmake/XTavolin/XTavolinTargets.cmake"},
      {"pkg-config file", lib / "pkgconfig/xtavolin.pc"},
      {"demo runtime settings", demo / "runtime.ini"},
      {"demo limits database", demo / "Tavolin/Tavolin.mdb"},
      {"demo footer configuration", demo / "Tavolin/Tavolin.ini"},
      {"demo program file", demo / "Parameter/Program.ini"},
      {"demo machine symbol", demo / "Standard/F_Exit_1280.gif"},
      {"demo manometer switch", demo / "Manometer/Manometer.txt"},
#ifdef XT_WITH_PANEL
      {"operator panel", fs::path(XT_INSTALL_BINDIR) / "xtavolin-panel"},
#endif
  };
  for (const Row& r : present)
    EXPECT_TRUE(fs::is_regular_file(prefix / r.path)) << r.what << ": " << r.path;
  // The engines and our runtime stay inside the library and the programs.
  for (const char* inside : {"engines", "runtime", "outside"})
    EXPECT_FALSE(fs::exists(prefix / inc / "xtavolin" / inside)) << inside;
  for (const char* engine : {"libxtavolin_engine_sqlite.a", "libxt_engine_sqlite.a",
                             "libxt_runtime.a", "libxtavolin_outside.a"})
    EXPECT_FALSE(fs::exists(prefix / lib / engine)) << engine;
  // Only what an installation holds: the build's sources of the demo stay behind, and the
  // database is the one the build made from them.
  for (const char* buildOnly : {"CMakeLists.txt", "limits.sql", "README.md", ".gitattributes"})
    EXPECT_FALSE(fs::exists(prefix / demo / buildOnly)) << buildOnly;
  EXPECT_EQ(ReadFile(prefix / demo / "Tavolin/Tavolin.mdb").substr(0, 16),
            std::string("SQLite format 3\0", 16));
  EXPECT_EQ(ReadFile(prefix / demo / "Tavolin/Tavolin.ini"),
            ReadFile(SourceDir() / "demo/Tavolin/Tavolin.ini"));
}

TEST_F(PackageTest, InstalledHostRunsTheInstalledDemoWithTheInstalledLibrary) {
  ExpectHostRunsFromInstallation(InstallTree());
}

// The installed panel, without --install, makes its demo copy from the installed demo (not the
// build tree's) and loads the installed library.
TEST_F(PackageTest, InstalledPanelCopiesTheInstalledDemoAndLoadsTheInstalledLibrary) {
  const fs::path prefix = InstallTree();
  const fs::path panel = prefix / XT_INSTALL_BINDIR / "xtavolin-panel";
  if (!fs::exists(panel)) GTEST_SKIP() << "the panel is not part of this build";
  const fs::path demo = prefix / XT_INSTALL_DATADIR / "xtavolin/demo";
  WriteFile(demo / "installed.txt", "from the installation\n");
  const fs::path home = temp_ / "home";
  fs::create_directories(home);
  Outcome o = Shell(
      "cd / && env -u XDG_DATA_HOME HOME=" + Quoted(home) +
      " QT_QPA_PLATFORM=offscreen LD_DEBUG=files LD_DEBUG_OUTPUT=" + Quoted(temp_ / "loader") +
      // Under LeakSanitizer, Qt's one-time allocations that it never frees are no finding.
      " LSAN_OPTIONS=suppressions=" + Quoted(SourceDir() / "tests/panel/lsan.supp") + " " +
      Quoted(panel) + " --screenshot " + Quoted(temp_ / "screen.png"));
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(fs::is_regular_file(temp_ / "screen.png")) << o.output;
  const fs::path copy = home / ".local/share/xtavolin/demo";
  EXPECT_EQ(ReadFile(copy / "installed.txt"), "from the installation\n");
  EXPECT_TRUE(fs::is_regular_file(copy / "Tavolin/Tavolin.mdb"));
  const std::string loader = LoaderLog();
  EXPECT_THAT(loader,
              HasSubstr("file=" + (prefix / XT_INSTALL_LIBDIR / "xtavolin/Tavolin.so").string()));
  EXPECT_THAT(loader, Not(HasSubstr(BuildDir().string())));
}

// A customer's host, built with CMake from find_package(XTavolin), loads the installed library
// through the path the package gives and creates the overview on the installed demo.
TEST_F(PackageTest, CustomerHostBuildsWithTheCMakePackage) {
  const fs::path prefix = InstallTree();
  const fs::path build = temp_ / "customer";
  Outcome configure =
      Shell(std::string(XT_CMAKE) + " -S " + Quoted(SourceDir() / "tests/package/customer_host") +
            " -B " + Quoted(build) + " -G " + Quoted(XT_GENERATOR) + " -DCMAKE_MAKE_PROGRAM=" +
            Quoted(XT_MAKE_PROGRAM) + " -DCMAKE_CXX_COMPILER=" + Quoted(XT_CXX) +
            " -DCMAKE_CXX_FLAGS=" + Quoted(XT_CXX_FLAGS) +
            " -DCMAKE_EXE_LINKER_FLAGS=" + Quoted(XT_EXE_LINKER_FLAGS) +
            " -DCMAKE_PREFIX_PATH=" + Quoted(prefix) + " -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF");
  ASSERT_EQ(configure.status, 0) << configure.output;
  Outcome make = Shell(std::string(XT_CMAKE) + " --build " + Quoted(build));
  ASSERT_EQ(make.status, 0) << make.output;

  Outcome run = Shell(Quoted(build / "customer-host") + " " +
                      Quoted(prefix / XT_INSTALL_DATADIR / "xtavolin/demo"));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_THAT(run.output,
              HasSubstr("class XTavolin.Tavolin {C7A8B3B9-3B06-11D4-8AFA-0020CB081F7A}\n"));
  EXPECT_THAT(run.output,
              HasSubstr("class XTavolin.Tavolin_View {C7A8B3B5-3B06-11D4-8AFA-0020CB081F7A}\n"));
  // The overview's design size at the demo's 1280 pixels and 15 twips per pixel (factor 1).
  EXPECT_THAT(run.output, HasSubstr("Tavolin_View 9030x6120\n"));
}

// The first fenced block of `language` in `markdown`; "" when there is none.
std::string FencedBlock(const std::string& markdown, const std::string& language) {
  const std::string open = "\n```" + language + "\n";
  const auto begin = markdown.find(open);
  if (begin == std::string::npos) return {};
  const auto from = begin + open.size();
  const auto end = markdown.find("\n```", from);
  return end == std::string::npos ? std::string() : markdown.substr(from, end - from + 1);
}

// The README's CMakeLists.txt for a host of one's own, used as written (no C++ standard set by
// the customer), builds the customer's host against the installation, and the host runs.
TEST_F(PackageTest, TheReadmesCMakeRecipeBuildsAHostAsWritten) {
  const fs::path prefix = InstallTree();
  const std::string recipe = FencedBlock(ReadFile(SourceDir() / "README.md"), "cmake");
  ASSERT_THAT(recipe, HasSubstr("find_package(XTavolin"));
  const fs::path source = temp_ / "my-host";
  fs::create_directories(source);
  WriteFile(source / "CMakeLists.txt", recipe);
  fs::copy_file(SourceDir() / "tests/package/customer_host/main.cpp", source / "host.cpp");
  const fs::path build = source / "build";
  Outcome configure = Shell(
      std::string(XT_CMAKE) + " -S " + Quoted(source) + " -B " + Quoted(build) + " -G " +
      Quoted(XT_GENERATOR) + " -DCMAKE_MAKE_PROGRAM=" + Quoted(XT_MAKE_PROGRAM) +
      " -DCMAKE_CXX_COMPILER=" + Quoted(XT_CXX) + " -DCMAKE_CXX_FLAGS=" + Quoted(XT_CXX_FLAGS) +
      " -DCMAKE_EXE_LINKER_FLAGS=" + Quoted(XT_EXE_LINKER_FLAGS) +
      " -DCMAKE_PREFIX_PATH=" + Quoted(prefix) + " -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF");
  ASSERT_EQ(configure.status, 0) << configure.output;
  Outcome make = Shell(std::string(XT_CMAKE) + " --build " + Quoted(build));
  ASSERT_EQ(make.status, 0) << make.output;
  Outcome run = Shell(Quoted(build / "my-host") + " " +
                      Quoted(prefix / XT_INSTALL_DATADIR / "xtavolin/demo"));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr("Tavolin_View 9030x6120\n"));
}

// The same host built with nothing but the compiler and pkg-config.
TEST_F(PackageTest, CustomerHostBuildsWithPkgConfig) {
  const fs::path prefix = InstallTree();
  const std::string pkgConfig =
      "PKG_CONFIG_PATH=" + Quoted(prefix / XT_INSTALL_LIBDIR / "pkgconfig") + " pkg-config ";
  Outcome module = Shell(pkgConfig + "--variable=module xtavolin");
  ASSERT_EQ(module.status, 0) << module.output;
  const fs::path modulePath = module.output.substr(0, module.output.find('\n'));
  EXPECT_TRUE(fs::equivalent(modulePath, prefix / XT_INSTALL_LIBDIR / "xtavolin/Tavolin.so"))
      << modulePath;

  const fs::path program = temp_ / "customer-host";
  Outcome make = Shell(
      std::string(XT_CXX) + " " + XT_CXX_FLAGS + " -DTAVOLIN_MODULE='\"" + modulePath.string() +
      "\"' " + Quoted(SourceDir() / "tests/package/customer_host/main.cpp") + " -o " +
      Quoted(program) + " $(" + pkgConfig + "--cflags --libs xtavolin) " + XT_EXE_LINKER_FLAGS);
  ASSERT_EQ(make.status, 0) << make.output;
  Outcome run =
      Shell(Quoted(program) + " " + Quoted(prefix / XT_INSTALL_DATADIR / "xtavolin/demo"));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr("Tavolin_View 9030x6120\n"));
}

// The Debian packages of this build, made once by CPack for every test below, each unpacked
// into a root of its own and both into one.
class DebianPackageTest : public PackageTest {
 protected:
  static void SetUpTestSuite() {
    std::string tmpl = (fs::temp_directory_path() / "xt-debian-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    packed_ = tmpl;
    Outcome pack = Shell(std::string(XT_CPACK) + " -G DEB --config " +
                         Quoted(BuildDir() / "CPackConfig.cmake") + " -B " + Quoted(packed_));
    ASSERT_EQ(pack.status, 0) << pack.output;
    for (const auto& e : fs::directory_iterator(packed_)) {
      const std::string name = e.path().filename().string();
      if (e.path().extension() != ".deb") continue;
      (name.rfind("xtavolin-dev_", 0) == 0 ? dev_ : runtime_) = e.path();
    }
    ASSERT_FALSE(runtime_.empty()) << pack.output;
    ASSERT_FALSE(dev_.empty()) << pack.output;
    for (const auto& [deb, root] :
         {std::pair{runtime_, packed_ / "runtime"}, std::pair{dev_, packed_ / "dev"}}) {
      Outcome unpack = Shell("dpkg-deb -x " + Quoted(deb) + " " + Quoted(root) +
                             " && dpkg-deb -x " + Quoted(deb) + " " + Quoted(packed_ / "both"));
      ASSERT_EQ(unpack.status, 0) << unpack.output;
    }
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(packed_, ec);
  }

  // The files below `root`, as paths relative to it.
  static std::vector<std::string> FilesBelow(const fs::path& root) {
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
      if (!e.is_directory()) files.push_back(fs::relative(e.path(), root).string());
    return files;
  }

  static fs::path packed_, runtime_, dev_;
};
fs::path DebianPackageTest::packed_, DebianPackageTest::runtime_, DebianPackageTest::dev_;

// The two packages unpacked together run as the installation does, wherever the build's prefix
// was: the package installs under /usr.
TEST_F(DebianPackageTest, BothPackagesUnpackedRunTheInstalledDemo) {
  ExpectHostRunsFromInstallation(packed_ / "both" / "usr");
}

// What each package holds and needs: the programs and what they run on in xtavolin, what a
// host is built with in xtavolin-dev, which needs the library of the same version.
TEST_F(DebianPackageTest, EachPackageHoldsItsPartAndNamesWhatItNeeds) {
  Outcome fields = Shell("dpkg-deb --field " + Quoted(runtime_) + " Package Depends");
  ASSERT_EQ(fields.status, 0) << fields.output;
  EXPECT_THAT(fields.output, HasSubstr("Package: xtavolin\n"));
  for (const char* needed : {"libsqlite3-0", "libqt6widgets6",  // found by dpkg-shlibdeps
                             "fonts-dejavu-core", "qt6-wayland", "cage", "xwayland", "adduser"})
    EXPECT_THAT(fields.output, HasSubstr(needed)) << needed;
  Outcome version = Shell("dpkg-deb --field " + Quoted(runtime_) + " Version");
  Outcome devFields = Shell("dpkg-deb --field " + Quoted(dev_) + " Package Depends");
  EXPECT_THAT(devFields.output, HasSubstr("Package: xtavolin-dev\n"));
  EXPECT_THAT(
      devFields.output,
      HasSubstr("xtavolin (= " + version.output.substr(0, version.output.find('\n')) + ")"));

  for (const std::string& file : FilesBelow(packed_ / "runtime")) {
    EXPECT_THAT(file, Not(HasSubstr("usr/include/"))) << "runtime package";
    EXPECT_FALSE(file.size() > 2 && file.substr(file.size() - 2) == ".a") << file;
    EXPECT_THAT(file, Not(HasSubstr("/cmake/"))) << file;
  }
  for (const std::string& file : FilesBelow(packed_ / "dev")) {
    const bool allowed = file.rfind("usr/include/xtavolin/", 0) == 0 ||
                         file.find("/cmake/XTavolin/") != std::string::npos ||
                         file.find("/pkgconfig/xtavolin.pc") != std::string::npos ||
                         (file.size() > 2 && file.substr(file.size() - 2) == ".a") ||
                         file.rfind("usr/share/doc/xtavolin-dev/", 0) == 0 ||
                         file == "usr/share/lintian/overrides/xtavolin-dev";
    EXPECT_TRUE(allowed) << "development package: " << file;
  }
  const fs::path doc = packed_ / "runtime/usr/share/doc/xtavolin";
  for (const char* shipped : {"README.md", "host.md", "runtime-ini.md", "kiosk.md"})
    EXPECT_TRUE(fs::is_regular_file(doc / shipped)) << shipped;
}

// Each package's documents hold a machine-readable copyright and the Debian changelog of this
// version, compressed as Debian keeps it.
TEST_F(DebianPackageTest, EachPackageHasItsCopyrightAndChangelog) {
  for (const auto& [root, package] :
       {std::pair{packed_ / "runtime", "xtavolin"}, std::pair{packed_ / "dev", "xtavolin-dev"}}) {
    const fs::path doc = root / "usr/share/doc" / package;
    EXPECT_EQ(ReadFile(doc / "copyright").rfind("Format: https://www.debian.org/doc/", 0), 0u)
        << package;
    Outcome changelog = Shell("gzip -dc " + Quoted(doc / "changelog.Debian.gz") +
                              " | dpkg-parsechangelog -l- -S Version");
    Outcome version =
        Shell("dpkg-deb --field " + Quoted(root == packed_ / "dev" ? dev_ : runtime_) + " Version");
    EXPECT_EQ(changelog.status, 0) << package << ": " << changelog.output;
    EXPECT_EQ(changelog.output, version.output) << package;
  }
}

// lintian, Debian's check of a package, finds no error in either package.
TEST_F(DebianPackageTest, LintianFindsNoError) {
  Outcome o = Shell("lintian --fail-on error " + Quoted(runtime_) + " " + Quoted(dev_));
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_THAT(LinesStartingWith(o.output, "E: "), ::testing::IsEmpty()) << o.output;
}

// The kiosk unit as installed passes systemd's own check (its programs, its manual page), and
// it starts the panel of the package under cage again whatever the panel's end was.
TEST_F(DebianPackageTest, TheKioskUnitPassesSystemdsCheck) {
  const fs::path root = packed_ / "runtime";
  const fs::path unit = root / "lib/systemd/system/xtavolin-kiosk.service";
  ASSERT_TRUE(fs::is_regular_file(unit));
  Outcome verify = Shell("MANPATH=" + Quoted(root / "usr/share/man") + " systemd-analyze verify " +
                         Quoted(unit));
  EXPECT_EQ(verify.status, 0) << verify.output;
  EXPECT_EQ(verify.output, "");
  const std::string text = ReadFile(unit);
  const std::vector<std::string> exec = LinesStartingWith(text, "ExecStart=");
  ASSERT_EQ(exec.size(), 1u) << text;
  EXPECT_THAT(exec[0], HasSubstr("/usr/bin/cage "));
  EXPECT_THAT(exec[0], HasSubstr(" -- /usr/bin/xtavolin-panel "));
  EXPECT_THAT(exec[0], HasSubstr(" --no-exit ")) << "an operator's EXIT must not end the kiosk";
  EXPECT_TRUE(fs::is_regular_file(root / "usr/bin/xtavolin-panel"));
  EXPECT_THAT(LinesStartingWith(text, "Restart="), ::testing::ElementsAre("Restart=always"));
  EXPECT_THAT(LinesStartingWith(text, "User="), ::testing::ElementsAre("User=xtavolin"));
}

// What a booted seat needs besides the programs' libraries, which neither dpkg-shlibdeps nor
// `systemd-analyze verify` sees: without any of these cage gets no session at boot ("Could not
// activate session: Permission denied"). Each row names the part of the unit that needs it.
TEST_F(DebianPackageTest, TheRuntimePackageBringsWhatTheKiosksSeatNeeds) {
  const std::string unit = ReadFile(packed_ / "runtime/lib/systemd/system/xtavolin-kiosk.service");
  const std::string depends = Shell("dpkg-deb --field " + Quoted(runtime_) + " Depends").output;
  struct Row {
    const char* setting;  // in the unit
    const char* package;  // what a clean Debian lacks without it
  } const rows[] = {
      {"PAMName=login", "libpam-systemd"},  // pam_systemd opens the logind session
      {"PAMName=login", "dbus"},            // over which pam_systemd and cage talk to logind
      {"Wants=dbus.service polkit.service", "polkitd"},  // logind asks it for the devices
      {"ExecStop=/bin/sh -c 'pkill ", "procps"},
      {"exec /usr/bin/cage ", "cage"},
      {"exec /usr/bin/cage ", "libgl1-mesa-dri"},  // its renderer's drivers
      {"exec /usr/bin/cage ", "libegl-mesa0"},
      {"QT_QPA_PLATFORM=wayland", "qt6-wayland"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.setting) + " -> " + row.package);
    EXPECT_THAT(unit, HasSubstr(row.setting));
    EXPECT_THAT(", " + depends, HasSubstr(", " + std::string(row.package) + ","));
  }
}

// The unit as systemd rates its exposure (at most 4.0 of 10), and the rights it is run with.
TEST_F(DebianPackageTest, TheKioskUnitIsConfined) {
  const fs::path unit = packed_ / "runtime/lib/systemd/system/xtavolin-kiosk.service";
  Outcome rated = Shell("systemd-analyze security --offline=yes --threshold=40 " + Quoted(unit));
  EXPECT_EQ(rated.status, 0) << rated.output;
  const auto at = rated.output.find("Overall exposure level for xtavolin-kiosk.service: ");
  ASSERT_NE(at, std::string::npos) << rated.output;
  const double level = std::stod(rated.output.substr(at + 51));
  EXPECT_LE(level, 4.0) << rated.output;
  const std::string text = ReadFile(unit);
  for (const char* line :
       {"NoNewPrivileges=yes", "ProtectSystem=strict", "ProtectHome=yes", "PrivateTmp=yes",
        "SyslogIdentifier=xtavolin-kiosk", "Environment=XTAVOLIN_STATE=/var/lib/xtavolin"})
    EXPECT_THAT(LinesStartingWith(text, line), ::testing::SizeIs(1)) << line;
  EXPECT_THAT(LinesStartingWith(text, "SystemCallFilter="), Not(::testing::IsEmpty()));
  EXPECT_THAT(LinesStartingWith(text, "LimitNOFILE="), Not(::testing::IsEmpty()));
}

// xtavolin-dev depends on the package of every header its headers include from outside the
// C++ library, and its static libraries carry no debug sections.
TEST_F(DebianPackageTest, TheDevelopmentPackageNamesWhatItsHeadersIncludeAndIsStripped) {
  const std::string depends = Shell("dpkg-deb --field " + Quoted(dev_) + " Depends").output;
  Outcome included = Shell("grep -rhoE '^#include <[^>]+[./][^>]*>' " +
                           Quoted(packed_ / "dev/usr/include") + " | sort -u");
  ASSERT_EQ(included.status, 0) << included.output;
  std::istringstream lines(included.output);
  for (std::string line; std::getline(lines, line);) {
    const std::string header = line.substr(10, line.size() - 11);
    Outcome owner = Shell("dpkg -S " + Quoted("/usr/include/" + header) + " | cut -d: -f1");
    ASSERT_EQ(owner.status, 0) << header << ": " << owner.output;
    const std::string package = owner.output.substr(0, owner.output.find('\n'));
    EXPECT_THAT(depends, HasSubstr(package)) << header;
  }
  for (const std::string& file : FilesBelow(packed_ / "dev")) {
    if (file.size() < 2 || file.substr(file.size() - 2) != ".a") continue;
    Outcome sections = Shell("objdump -h " + Quoted(packed_ / "dev" / file));
    EXPECT_EQ(sections.status, 0) << sections.output;
    EXPECT_THAT(sections.output, Not(HasSubstr(".debug_"))) << file;
  }
}

// The panel of the package under cage, as the kiosk starts it, on cage's screen-less backend:
// it opens its window through Qt's Wayland platform and ends; cage then ends with 0 also when
// the panel ended with an error, which is why the unit restarts it whatever the status.
TEST_F(DebianPackageTest, UnderCageThePanelOpensOnWaylandAndCageEndsWithZero) {
  const fs::path root = packed_ / "runtime";
  const fs::path run = temp_ / "run", install = temp_ / "install";
  fs::create_directories(run);
  fs::copy(root / "usr/share/xtavolin/demo", install, fs::copy_options::recursive);
  // (Under LeakSanitizer, Qt's one-time allocations; a copy the unprivileged user can read.)
  fs::copy_file(SourceDir() / "tests/panel/lsan.supp", temp_ / "lsan.supp");
  // cage refuses to run as root: the kiosk's way, as an unprivileged user, on an installation
  // of its own (the panel refuses one whose sign-in parts another's account could change).
  const bool root_user = geteuid() == 0;
  Outcome own = Shell(
      "chmod a+rx " + Quoted(packed_) + " && chmod -R a+rwX " + Quoted(temp_) + " && chmod 0700 " +
      Quoted(run) +
      (root_user ? " && chown nobody " + Quoted(run) + " && chown -R nobody " + Quoted(install)
                 : std::string()));
  ASSERT_EQ(own.status, 0) << own.output;
  const std::string as = root_user ? "runuser -u nobody -- " : "";
  const std::string cage = as + "env XDG_RUNTIME_DIR=" + Quoted(run) + " HOME=" + Quoted(run) +
                           " WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman"
                           " QT_QPA_PLATFORM=wayland LSAN_OPTIONS=suppressions=" +
                           Quoted(temp_ / "lsan.supp") + " cage -d -- " +
                           Quoted(root / "usr/bin/xtavolin-panel") + " --install " +
                           Quoted(install);

  Outcome shown = Shell(cage + " --screenshot " + Quoted(run / "screen.png"));
  EXPECT_EQ(shown.status, 0) << shown.output;
  EXPECT_TRUE(fs::is_regular_file(run / "screen.png")) << shown.output;
  EXPECT_THAT(shown.output, Not(HasSubstr("xtavolin-panel:"))) << shown.output;

  Outcome failed = Shell(cage + " --no-such-option");
  EXPECT_THAT(failed.output, HasSubstr("xtavolin-panel: unknown argument"));
  EXPECT_EQ(failed.status, 0) << failed.output;
}

// The words of `text` that are long options ("--install").
std::vector<std::string> LongOptions(const std::string& text) {
  std::vector<std::string> found;
  for (std::size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
    if (at > 0 && text[at - 1] != ' ' && text[at - 1] != '[' && text[at - 1] != '\n') continue;
    std::size_t end = at + 2;
    while (end < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-'))
      ++end;
    if (end > at + 2) found.push_back(text.substr(at, end - at));
  }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

// Every program of the package has its manual page; each page renders without a warning, and
// it names exactly the options that the program's --help names.
TEST_F(DebianPackageTest, EveryProgramHasAManualPageThatAgreesWithItsHelp) {
  const fs::path root = packed_ / "runtime";
  const fs::path man = root / "usr/share/man";
  for (const auto& e : fs::directory_iterator(root / "usr/bin")) {
    const std::string program = e.path().filename().string();
    fs::path page;
    for (const char* section : {"1", "8"})
      if (fs::exists(man / ("man" + std::string(section)) / (program + "." + section + ".gz")))
        page = man / ("man" + std::string(section)) / (program + "." + section + ".gz");
    ASSERT_FALSE(page.empty()) << program << " has no manual page";
    Outcome rendered = Shell("MANWIDTH=200 MAN_KEEP_STDERR=1 man --warnings -l " + Quoted(page) +
                             " 2>&1 >/dev/null");
    EXPECT_EQ(rendered.status, 0) << program;
    EXPECT_EQ(rendered.output, "") << program << ": the page has warnings";
    Outcome text = Shell("MANWIDTH=200 man -l " + Quoted(page) + " | col -b");
    Outcome help = Shell("QT_QPA_PLATFORM=offscreen " + Quoted(e.path()) + " --help");
    EXPECT_EQ(help.status, 0) << program << ": " << help.output;
    std::vector<std::string> inHelp = LongOptions(help.output);
    inHelp.push_back("--help");  // the page names the option that prints the help
    std::sort(inHelp.begin(), inHelp.end());
    inHelp.erase(std::unique(inHelp.begin(), inHelp.end()), inHelp.end());
    EXPECT_EQ(LongOptions(text.output), inHelp) << program << "\n" << text.output;
  }
  // The file format has its page too.
  Outcome ini = Shell("man --warnings -l " + Quoted(man / "man5/xtavolin-runtime.ini.5.gz") +
                      " 2>&1 >/dev/null");
  EXPECT_EQ(ini.status, 0);
  EXPECT_EQ(ini.output, "");
}

}  // namespace
