#pragma once
// The presets screen tests' fixture: installs fakes of the outside services (xt_test/Fakes.h,
// and a picture loader and an error window of their own) in the process registry, over a
// temporary installation folder, and restores it afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "MGlobal/MGlobal.h"
#include "elements/Control.h"
#include "elements/Elements.h"
#include "interfaces/Services.h"
#include "presets_control/Tavolin.h"
#include "vb/Procedure.h"
#include "xt_test/Fakes.h"
#include "xt_test/Files.h"

namespace presets::testing {

using xt_test::Bericht;
using xt_test::FakeControlFactory;
using xt_test::FakeFileNames;
using xt_test::FakeVariables;
using xt_test::RecordingMessageBox;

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

class TavolinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dateien_.wurzel = ordner_.path();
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
    s.makeVariables = [this] { return std::make_unique<xt_test::VariablesOf>(variablen_); };
    s.makeFileNames = [this] { return std::make_unique<xt_test::FileNamesOf>(dateien_); };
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
    xt_test::ClearServices();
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

  xt_test::TempDir ordner_;  // the installation folder
  FakeVariables variablen_;
  FakeFileNames dateien_;
  RecordingMessageBox meldungen;
  FakeControlFactory fabrik;
  std::vector<Bericht> berichte;

 private:
  FakePictures bilder_;
};

}  // namespace presets::testing
