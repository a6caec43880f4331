#pragma once
// The MGlobal tests' fixture: puts fakes of the outside services (xt_test/Fakes.h, and an
// error window of its own) into the process registry and restores it afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "MGlobal/MGlobal.h"
#include "interfaces/Services.h"
#include "vb/Procedure.h"
#include "xt_test/Fakes.h"
#include "xt_test/Files.h"

namespace MGlobal::testing {

using xt_test::FakeFileNames;
using xt_test::FakeVariables;
using xt_test::RecordingMessageBox;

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
    dateinamen.wurzel = ordner.path();
    auto& s = outside::TheServices();
    s.Reset();
    s.makeVariables = [this] { return std::make_unique<xt_test::VariablesOf>(variablen); };
    s.makeFileNames = [this] { return std::make_unique<xt_test::FileNamesOf>(dateinamen); };
    s.makeErrorWindow = [this] { return std::make_unique<RecordingErrorWindow>(fenster); };
    s.messageBox = &meldungsfenster;
    s.twipsPerPixelX = s.twipsPerPixelY = 15;
    MGlobal::TEST_Zuruecksetzen();
    MGlobal::Installieren();
  }

  void TearDown() override {
    MGlobal::TEST_Zuruecksetzen();
    vb::SetReporter(nullptr);
    xt_test::ClearServices();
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

  xt_test::TempDir ordner;  // the installation folder
  FakeVariables variablen;
  FakeFileNames dateinamen;
  RecordingMessageBox meldungsfenster;
  Fensterprotokoll fenster;
};

}  // namespace MGlobal::testing
