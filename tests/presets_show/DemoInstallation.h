#pragma once
// A copy of the demo installation that the build made, with our stand-in runtime, the SQLite
// engine and the real picture loader installed over it, as a host would: each test changes
// its copy (host variables, INI file, limits database) and then creates and shows a presets
// screen on it. Message boxes and error reports are recorded.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "MGlobal/MGlobal.h"
#include "outside/Control.h"
#include "outside/Elements.h"
#include "outside/Services.h"
#include "outside/SqliteEngine.h"
#include "outside/StandIns.h"
#include "presets_control/Tavolin.h"

namespace presets::testing {

namespace fs = std::filesystem;

class RecordingMessages : public outside::MessageBox {
 public:
  void Show(const std::string& text) override { texts.push_back(text); }
  std::vector<std::string> texts;
};

// The overview as an empty control: the presets screen only hides and places it here.
class LeereUebersicht : public outside::Control {
 public:
  LeereUebersicht() : Control("Tavolin_View") {}
  const std::vector<outside::OperationInfo>& Interface() const override {
    static const std::vector<outside::OperationInfo> none;
    return none;
  }
  void Invoke(vb::Long, std::span<vb::Variant>) override { vb::Raise(vb::kNoMember); }
};

class UebersichtFabrik : public outside::ControlFactory {
 public:
  std::shared_ptr<outside::Control> CreateControl(std::string_view, std::string name) override {
    auto c = std::make_shared<LeereUebersicht>();
    c->SetName(name.empty() ? "Tavolin_View" : name);
    return c;
  }
};

// One error report as the error window received it: number and reporting procedure.
struct Meldung {
  long nummer;
  std::string prozedur;
  bool operator==(const Meldung&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Meldung& m) {
  return os << m.prozedur << ":" << m.nummer;
}

class DemoInstallation : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* build = std::getenv("XT_BUILD_DIR");
    ASSERT_NE(build, nullptr) << "XT_BUILD_DIR is not set";
    quelle_ = fs::path(build);
    ASSERT_TRUE(fs::is_regular_file(quelle_ / "demo" / "runtime.ini"))
        << "the build made no demo installation";
    char muster[] = "/tmp/presets_show_XXXXXX";
    ASSERT_NE(mkdtemp(muster), nullptr);
    wurzel = muster;
    fs::copy(quelle_ / "demo", wurzel, fs::copy_options::recursive);
    Installiere();
  }

  void TearDown() override {
    tavolin.reset();
    vb::SetReporter(nullptr);
    MGlobal::TEST_Zuruecksetzen();
    auto& s = outside::TheServices();
    s.makeVariables = nullptr;
    s.makeFileNames = nullptr;
    s.makeLanguage = nullptr;
    s.makeErrorWindow = nullptr;
    s.makeDatabase = nullptr;
    s.messageBox = nullptr;
    s.controls = nullptr;
    s.libraryPath.clear();
    s.Reset();
    fs::remove_all(wurzel);
  }

  // The runtime of the copy as it now stands on disk (after a change of runtime.ini).
  void Installiere() {
    auto& s = outside::TheServices();
    MGlobal::TEST_Zuruecksetzen();
    standIns = outside::InstallStandIns(s, wurzel);
    outside::InstallSqliteEngine(s);
    s.messageBox = &meldungen;
    s.controls = &fabrik_;
    s.libraryPath = "/opt/xtavolin/Tavolin.so";
    MGlobal::Installieren();
  }

  // The 16-key manometer section: the variant copied over the installation.
  void SechzehnTasten() {
    fs::copy(quelle_ / "demo-variants" / "manometer16", wurzel,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }

  // Sets a host variable, with the type of the value.
  void Var(const std::string& name, const vb::Variant& wert) {
    standIns.variables->Define(name, wert);
  }

  // Runs SQL on the copy's limits database.
  void Sql(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((wurzel / "Tavolin" / "Tavolin.mdb").c_str(), &db), SQLITE_OK);
    char* fehler = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &fehler);
    const std::string text = fehler ? fehler : "";
    sqlite3_free(fehler);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << text;
  }

  // One number from the copy's limits database.
  double SqlZahl(const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    double wert = -99999;
    if (sqlite3_open((wurzel / "Tavolin" / "Tavolin.mdb").c_str(), &db) == SQLITE_OK &&
        sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      wert = sqlite3_column_double(st, 0);
    else
      ADD_FAILURE() << "query failed: " << sql << ": " << sqlite3_errmsg(db);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return wert;
  }

  std::string Lies(const std::string& relativ) {
    std::ifstream in(wurzel / relativ, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void Schreibe(const std::string& relativ, const std::string& inhalt) {
    std::ofstream(wurzel / relativ, std::ios::binary | std::ios::trunc) << inhalt;
  }
  // Replaces the first occurrence of `alt` in a file of the copy.
  void Ersetze(const std::string& relativ, const std::string& alt, const std::string& neu) {
    std::string inhalt = Lies(relativ);
    const auto pos = inhalt.find(alt);
    ASSERT_NE(pos, std::string::npos) << alt << " not in " << relativ;
    inhalt.replace(pos, alt.size(), neu);
    Schreibe(relativ, inhalt);
  }

  // Creates the screen as a host does (composition, start-up) and shows it.
  outside::Control& Zeige() {
    tavolin = std::make_unique<Tavolin>();
    tavolin->Initialize();
    tavolin->Show();
    return *tavolin;
  }

  // Calls a public operation through the dispatch interface, as a host does.
  void Rufe(const std::string& name, std::vector<vb::Variant> args = {}) {
    tavolin->Invoke(name, std::span<vb::Variant>(args));
  }

  std::vector<Meldung> Meldungen() const {
    std::vector<Meldung> m;
    const std::string marke = "###F:0###";
    for (const auto& r : standIns.errors->Reports()) {
      const auto pos = r.report.find(marke);
      m.push_back({static_cast<long>(r.number),
                   pos == std::string::npos ? r.report : r.report.substr(pos + marke.size())});
    }
    return m;
  }

  template <class K = outside::Element>
  K& E(std::string_view name, int index = -1) const {
    return dynamic_cast<K&>(tavolin->FindElement(name, index));
  }
  outside::VWSVarIn& Wert(int i) const { return E<outside::VWSVarIn>("Sollwert", i); }
  outside::VWSKey& Mano(int i) const { return E<outside::VWSKey>("Mano", i); }
  outside::Fußzeile& Fuss() const { return E<outside::Fußzeile>("Fußzeile"); }
  outside::Schalter& Schalter() const { return E<outside::Schalter>("Schalter"); }

  vb::Variant Zustand(const std::string& name) const {
    for (auto& [n, v] : tavolin->State())
      if (n == name) return v;
    ADD_FAILURE() << "no member " << name;
    return {};
  }

  // The resource a picture was loaded from, relative to the installation, or "" for none.
  std::string Bild(const outside::PictureRef& p) const {
    if (!p) return "";
    return fs::relative(p->path, wurzel).string();
  }
  std::string Pfad(const std::string& relativ) const { return (wurzel / relativ).string(); }

  fs::path wurzel;
  outside::StandIns standIns;
  RecordingMessages meldungen;
  std::unique_ptr<Tavolin> tavolin;

 private:
  fs::path quelle_;
  UebersichtFabrik fabrik_;
};

}  // namespace presets::testing
