#pragma once
// A copy of the demo installation that the build made, with our stand-in runtime, the SQLite
// engine and the real picture loader installed over it, as a host would: each test changes
// its copy (host variables, INI file, limits database) and then creates and shows a presets
// screen on it. Message boxes and error reports are recorded.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "MGlobal/MGlobal.h"
#include "elements/Control.h"
#include "elements/Elements.h"
#include "engines/sqlite/SqliteEngine.h"
#include "interfaces/Services.h"
#include "presets_control/Tavolin.h"
#include "runtime/StandIns.h"
#include "xt_test/Fakes.h"
#include "xt_test/Host.h"
#include "xt_test/Sqlite.h"

namespace presets::testing {

namespace fs = std::filesystem;

// One error report as the error window received it: number and reporting procedure.
using Meldung = xt_test::Bericht;

class DemoInstallation : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* build = std::getenv("XT_BUILD_DIR");
    ASSERT_NE(build, nullptr) << "XT_BUILD_DIR is not set";
    quelle_ = fs::path(build);
    ASSERT_TRUE(fs::is_regular_file(quelle_ / "demo" / "runtime.ini"))
        << "the build made no demo installation";
    kopie_ = std::make_unique<xt_test::DemoCopy>();
    wurzel = kopie_->root();
    Installiere();
  }

  void TearDown() override {
    tavolin.reset();
    vb::SetReporter(nullptr);
    MGlobal::TEST_Zuruecksetzen();
    xt_test::ClearServices();
    kopie_.reset();
  }

  // The runtime of the copy as it now stands on disk (after a change of runtime.ini).
  void Installiere() {
    auto& s = outside::TheServices();
    MGlobal::TEST_Zuruecksetzen();
    standIns = outside::InstallStandIns(s, wurzel);
    // The screens work at the level of an operator, as a commissioning script would set it.
    Var("Ch-1.intern<.passwort>", vb::Variant(vb::Integer{3}));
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
    xt_test::RunSql((wurzel / "Tavolin" / "Tavolin.mdb").string(), sql);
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

  std::string Lies(const std::string& relativ) { return xt_test::ReadAll(wurzel / relativ); }
  void Schreibe(const std::string& relativ, const std::string& inhalt) {
    xt_test::WriteAll(wurzel / relativ, inhalt);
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
  xt_test::RecordingMessageBox meldungen;
  std::unique_ptr<Tavolin> tavolin;

 private:
  fs::path quelle_;
  std::unique_ptr<xt_test::DemoCopy> kopie_;
  xt_test::FakeControlFactory fabrik_;
};

}  // namespace presets::testing
