#pragma once
// Fakes of the outside services for the presets screen tests, and a fixture that installs them
// in the process registry (over a temporary installation folder) and restores it afterwards.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "MGlobal/MGlobal.h"
#include "outside/Control.h"
#include "outside/Elements.h"
#include "outside/Services.h"
#include "presets_control/Tavolin.h"
#include "vb/Procedure.h"

namespace presets::testing {

// Host variables in memory. An unknown name raises 5 naming it; writes are logged in order,
// and every access as "read NAME" / "write NAME".
class FakeVariables : public outside::VariableService {
 public:
  std::map<std::string, vb::Variant, std::less<>> werte;
  std::vector<std::pair<std::string, vb::Variant>> geschrieben;
  std::vector<std::string> zugriffe;

  vb::Variant GetVariable(std::string_view name) override {
    zugriffe.push_back("read " + std::string(name));
    auto it = werte.find(name);
    if (it == werte.end())
      vb::Raise(vb::kInvalidCall, "Unknown variable '" + std::string(name) + "'");
    return it->second;
  }
  void SetVariable(std::string_view name, const vb::Variant& value) override {
    zugriffe.push_back("write " + std::string(name));
    werte[std::string(name)] = value;
    geschrieben.emplace_back(std::string(name), value);
  }
};

// Resource names below a root folder; a name in `scheitern` makes FullPath raise 52.
class FakeFileNames : public outside::FileNameService {
 public:
  std::filesystem::path wurzel;
  std::set<std::string> scheitern;
  vb::Integer eingabe = 1;

  std::string FullPath(std::string_view name) override {
    std::string n(name);
    if (scheitern.count(n)) vb::Raise(vb::kBadFileName, "Bad file name '" + n + "'");
    std::replace(n.begin(), n.end(), '\\', '/');
    return (wurzel / n).string();
  }
  vb::Integer InputPermitted() override { return eingabe; }
};

class RecordingMessageBox : public outside::MessageBox {
 public:
  void Show(const std::string& text) override { texte.push_back(text); }
  std::vector<std::string> texte;
};

// Loads a "picture" from any file that exists; raises 53 for a missing one.
class FakePictures : public outside::PictureLoader {
 public:
  outside::PictureRef Load(const std::string& pfad) override {
    if (!std::filesystem::is_regular_file(pfad)) vb::Raise(vb::kFileNotFound);
    auto p = std::make_shared<outside::Picture>();
    p->path = pfad;
    p->widthPx = p->heightPx = 1;
    p->widthTwips = p->heightTwips = 15;
    return p;
  }
};

// A stand-in overview: an empty control.
class FakeView : public outside::Control {
 public:
  explicit FakeView(std::string name) : Control("Tavolin_View", std::move(name)) {}
  const std::vector<outside::OperationInfo>& Interface() const override {
    static const std::vector<outside::OperationInfo> none;
    return none;
  }
  void Invoke(vb::Long, std::span<vb::Variant>) override { vb::Raise(vb::kNoMember); }
};

// Creates FakeViews, or raises 429 while `scheitert`; logs the program ids asked for.
class FakeControlFactory : public outside::ControlFactory {
 public:
  bool scheitert = false;
  std::vector<std::string> verlangt;
  std::shared_ptr<outside::Control> CreateControl(std::string_view progId,
                                                  std::string name) override {
    verlangt.emplace_back(progId);
    if (scheitert) vb::Raise(vb::kCantCreateObject);
    return std::make_shared<FakeView>(std::move(name));
  }
};

// The registry owns its services; these forward to a fixture's fakes so that a test can look
// into them.
class VariablesVon : public outside::VariableService {
 public:
  explicit VariablesVon(FakeVariables& f) : f_(f) {}
  vb::Variant GetVariable(std::string_view n) override { return f_.GetVariable(n); }
  void SetVariable(std::string_view n, const vb::Variant& v) override { f_.SetVariable(n, v); }

 private:
  FakeVariables& f_;
};

class FileNamesVon : public outside::FileNameService {
 public:
  explicit FileNamesVon(FakeFileNames& f) : f_(f) {}
  std::string FullPath(std::string_view n) override { return f_.FullPath(n); }
  vb::Integer InputPermitted() override { return f_.InputPermitted(); }

 private:
  FakeFileNames& f_;
};

// Every call an error window received, by method name.
class RecordingErrorWindow : public outside::ErrorWindow {
 public:
  explicit RecordingErrorWindow(std::vector<std::pair<std::string, std::vector<vb::Variant>>>& log)
      : log_(log) {}
  void Call(std::string_view method, std::span<vb::Variant> args) override {
    if (method != "ErrMessage" && method != "CloseMe") outside::RaiseNoMember(method);
    log_.emplace_back(std::string(method), std::vector<vb::Variant>(args.begin(), args.end()));
  }

 private:
  std::vector<std::pair<std::string, std::vector<vb::Variant>>>& log_;
};

struct Bericht {
  long nummer;
  std::string prozedur;
  bool operator==(const Bericht&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Bericht& b) {
  return os << b.prozedur << ":" << b.nummer;
}

class TavolinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char muster[] = "/tmp/presets_test_XXXXXX";
    ASSERT_NE(mkdtemp(muster), nullptr);
    dateien_.wurzel = muster;
    // Every installation has the folder of the program file and the audit log.
    std::filesystem::create_directories(dateien_.wurzel / "Parameter");
    variablen_.werte = {
        {"parameter<.aufloesung>", vb::Variant(vb::Integer{1280})},
        {"Ch-1.param_client<.arabisch>", vb::Variant(false)},
        {"Ch-1.intern<.aktuelle_maschine>", vb::Variant(vb::Integer{2})},
        {"parameter<.maschinenanzahl>", vb::Variant(vb::Integer{3})},
        {"Ch-1.intern<.passwort>", vb::Variant(vb::Integer{4})},
    };
    auto& s = outside::TheServices();
    s.Reset();
    s.makeVariables = [this] { return std::make_unique<VariablesVon>(variablen_); };
    s.makeFileNames = [this] { return std::make_unique<FileNamesVon>(dateien_); };
    s.messageBox = &meldungen;
    s.pictures = &bilder_;
    s.controls = &fabrik;
    s.twipsPerPixelX = s.twipsPerPixelY = 15;
    s.libraryPath = "/opt/xtavolin/Tavolin.so";
    MGlobal::TEST_Zuruecksetzen();
    vb::SetReporter([this](double n, const std::string&, const std::string&, const std::string& p) {
      berichte.push_back({static_cast<long>(n), p});
    });
  }

  void TearDown() override {
    vb::SetReporter(nullptr);
    MGlobal::TEST_Zuruecksetzen();
    auto& s = outside::TheServices();
    s.makeVariables = nullptr;
    s.makeFileNames = nullptr;
    s.makeErrorWindow = nullptr;
    s.messageBox = nullptr;
    s.pictures = nullptr;
    s.controls = nullptr;
    s.libraryPath.clear();
    s.Reset();
    std::filesystem::remove_all(dateien_.wurzel);
  }

  // A file of the installation, with the folders on its way.
  void Datei(const std::string& relativ, const std::string& inhalt = "x") {
    const auto pfad = dateien_.wurzel / relativ;
    std::filesystem::create_directories(pfad.parent_path());
    std::ofstream(pfad) << inhalt;
  }
  void Ordner(const std::string& relativ) {
    std::filesystem::create_directories(dateien_.wurzel / relativ);
  }
  std::string Pfad(const std::string& relativ) const {
    return (dateien_.wurzel / relativ).string();
  }

  void Aufloesung(vb::Integer a) { variablen_.werte["parameter<.aufloesung>"] = vb::Variant(a); }

  // A control as a host creates it: composed, then started.
  std::unique_ptr<Tavolin> Starte() {
    auto t = std::make_unique<Tavolin>();
    t->Initialize();
    return t;
  }

  static outside::Element& E(const outside::Control& c, std::string_view name, int index = -1) {
    return c.FindElement(name, index);
  }
  template <class K>
  static K& As(const outside::Control& c, std::string_view name, int index = -1) {
    return dynamic_cast<K&>(c.FindElement(name, index));
  }
  static vb::Variant Zustand(const outside::Control& c, const std::string& name) {
    for (auto& [n, v] : c.State())
      if (n == name) return v;
    ADD_FAILURE() << "no member " << name;
    return {};
  }

  FakeVariables variablen_;
  FakeFileNames dateien_;
  RecordingMessageBox meldungen;
  FakeControlFactory fabrik;
  std::vector<Bericht> berichte;

 private:
  FakePictures bilder_;
};

}  // namespace presets::testing
