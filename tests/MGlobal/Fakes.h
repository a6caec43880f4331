#pragma once
// Fakes of the outside services for the MGlobal tests, and a fixture that puts them into the
// process registry and restores it afterwards.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "MGlobal/MGlobal.h"
#include "outside/Services.h"
#include "vb/Procedure.h"

namespace MGlobal::testing {

// Host variables in memory; an unknown name raises an error naming it.
struct Variablen {
  std::map<std::string, vb::Variant, std::less<>> werte;
};

class FakeVariables : public outside::VariableService {
 public:
  explicit FakeVariables(Variablen& v) : v_(v) {}
  vb::Variant GetVariable(std::string_view name) override {
    auto it = v_.werte.find(name);
    if (it == v_.werte.end())
      vb::Raise(vb::kInvalidCall, "Unknown variable '" + std::string(name) + "'");
    return it->second;
  }
  void SetVariable(std::string_view name, const vb::Variant& value) override {
    v_.werte[std::string(name)] = value;
  }

 private:
  Variablen& v_;
};

// Resource names below a root folder; the names in `scheitern` make FullPath raise 52.
struct Dateinamen {
  std::filesystem::path wurzel;
  std::set<std::string> scheitern;
};

class FakeFileNames : public outside::FileNameService {
 public:
  explicit FakeFileNames(Dateinamen& d) : d_(d) {}
  std::string FullPath(std::string_view name) override {
    std::string n(name);
    if (d_.scheitern.count(n)) vb::Raise(vb::kBadFileName, "Bad file name '" + n + "'");
    std::replace(n.begin(), n.end(), '\\', '/');
    return (d_.wurzel / n).string();
  }
  vb::Integer InputPermitted() override { return 1; }

 private:
  Dateinamen& d_;
};

class RecordingMessageBox : public outside::MessageBox {
 public:
  void Show(const std::string& text) override { texte.push_back(text); }
  std::vector<std::string> texte;
};

// What every error window of a test received, in order.
struct Fensterprotokoll {
  struct Aufruf {
    int fenster;  // 1 for the first window created, 2 for the second, ...
    std::string methode;
    std::vector<vb::Variant> args;
  };
  int erzeugt = 0;
  std::vector<Aufruf> aufrufe;
  std::function<void()> beiMeldung;  // runs inside "ErrMessage" (a window that misbehaves)
};

class RecordingErrorWindow : public outside::ErrorWindow {
 public:
  explicit RecordingErrorWindow(Fensterprotokoll& p) : p_(p), nr_(++p.erzeugt) {}
  void Call(std::string_view method, std::span<vb::Variant> args) override {
    if (method != "ErrMessage" && method != "CloseMe") outside::RaiseNoMember(method);
    p_.aufrufe.push_back({nr_, std::string(method), {args.begin(), args.end()}});
    if (method == "ErrMessage" && p_.beiMeldung) p_.beiMeldung();
  }

 private:
  Fensterprotokoll& p_;
  int nr_;
};

// One "ErrMessage" as the window received it.
struct Meldung {
  int fenster;
  double nummer;
  std::string beschreibung, quelle, text;
  bool erste;
  std::string prozedur() const {
    const std::string kopf = "###U:### ###B:false### ###F:0###";
    return text.rfind(kopf, 0) == 0 ? text.substr(kopf.size()) : "<malformed: " + text + ">";
  }
};

class MGlobalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char muster[] = "/tmp/mglobal_test_XXXXXX";
    ASSERT_NE(mkdtemp(muster), nullptr);
    dateinamen.wurzel = muster;
    auto& s = outside::TheServices();
    s.Reset();
    s.makeVariables = [this] { return std::make_unique<FakeVariables>(variablen); };
    s.makeFileNames = [this] { return std::make_unique<FakeFileNames>(dateinamen); };
    s.makeErrorWindow = [this] { return std::make_unique<RecordingErrorWindow>(fenster); };
    s.messageBox = &meldungsfenster;
    s.twipsPerPixelX = s.twipsPerPixelY = 15;
    MGlobal::TEST_Zuruecksetzen();
    MGlobal::Installieren();
  }

  void TearDown() override {
    MGlobal::TEST_Zuruecksetzen();
    vb::SetReporter(nullptr);
    auto& s = outside::TheServices();
    s.makeVariables = nullptr;
    s.makeFileNames = nullptr;
    s.makeErrorWindow = nullptr;
    s.messageBox = nullptr;
    s.pictures = nullptr;
    s.libraryPath.clear();
    s.twipsPerPixelX = s.twipsPerPixelY = 15;
    s.Reset();
    std::filesystem::remove_all(dateinamen.wurzel);
  }

  std::vector<Meldung> Meldungen() const {
    std::vector<Meldung> m;
    for (const auto& a : fenster.aufrufe) {
      if (a.methode != "ErrMessage") continue;
      m.push_back({a.fenster, vb::CDbl(a.args.at(0)), vb::CStr(a.args.at(1)),
                   vb::CStr(a.args.at(2)), vb::CStr(a.args.at(3)), vb::CBool(a.args.at(4))});
    }
    return m;
  }

  // "Procedure:number" of every report, in order, for compact comparisons.
  std::vector<std::string> Berichte() const {
    std::vector<std::string> b;
    for (const auto& m : Meldungen())
      b.push_back(m.prozedur() + ":" + std::to_string(static_cast<long>(m.nummer)));
    return b;
  }

  Variablen variablen;
  Dateinamen dateinamen;
  RecordingMessageBox meldungsfenster;
  Fensterprotokoll fenster;
};

}  // namespace MGlobal::testing
