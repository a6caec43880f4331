#pragma once
// Fakes of the outside services that many tests put into the process registry, and the way
// back to a registry without them.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "elements/Control.h"
#include "interfaces/Services.h"
#include "runtime/StandIns.h"
#include "vb/Error.h"

namespace xt_test {

// The texts of every message box, in order; each is answered at once.
class RecordingMessageBox : public outside::MessageBox {
 public:
  void Show(const std::string& text) override { texts.push_back(text); }
  std::vector<std::string> texts;
};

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

// Resource names below the root folder `wurzel`, with "\" as "/"; a name in `scheitern` makes
// FullPath raise 52. InputPermitted gives `eingabe`.
class FakeFileNames : public outside::FileNameService {
 public:
  explicit FakeFileNames(std::filesystem::path root = {}) : wurzel(std::move(root)) {}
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

// The registry owns the services it creates; these forward to a test's fakes so that the test
// can look into them.
class VariablesOf : public outside::VariableService {
 public:
  explicit VariablesOf(outside::VariableService& f) : f_(f) {}
  vb::Variant GetVariable(std::string_view n) override { return f_.GetVariable(n); }
  void SetVariable(std::string_view n, const vb::Variant& v) override { f_.SetVariable(n, v); }

 private:
  outside::VariableService& f_;
};

class FileNamesOf : public outside::FileNameService {
 public:
  explicit FileNamesOf(outside::FileNameService& f) : f_(f) {}
  std::string FullPath(std::string_view n) override { return f_.FullPath(n); }
  vb::Integer InputPermitted() override { return f_.InputPermitted(); }

 private:
  outside::FileNameService& f_;
};

// A control without elements and without operations: the overview, where a screen only
// places and hides it.
class EmptyControl : public outside::Control {
 public:
  explicit EmptyControl(std::string className, std::string name = {})
      : Control(className, name.empty() ? className : std::move(name)) {}
  const std::vector<outside::OperationInfo>& Interface() const override {
    static const std::vector<outside::OperationInfo> none;
    return none;
  }
  void Invoke(vb::Long, std::span<vb::Variant>) override { vb::Raise(vb::kNoMember); }
};

// Creates EmptyControls of the class "Tavolin_View", or raises 429 while `scheitert`; logs the
// program ids asked for.
class FakeControlFactory : public outside::ControlFactory {
 public:
  bool scheitert = false;
  std::vector<std::string> verlangt;
  std::shared_ptr<outside::Control> CreateControl(std::string_view progId,
                                                  std::string name) override {
    verlangt.emplace_back(progId);
    if (scheitert) vb::Raise(vb::kCantCreateObject);
    return std::make_shared<EmptyControl>("Tavolin_View", std::move(name));
  }
};

// One error report: its number and the procedure that reported it.
struct Bericht {
  long nummer;
  std::string prozedur;
  bool operator==(const Bericht&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Bericht& b) {
  return os << b.prozedur << ":" << b.nummer;
}

// Puts the registry back as our runtime leaves it without a host: no service factories but
// the engine defaults (SQLite, stb_image), none of the host's services, the default twips per
// pixel, no library path; drops the services it created.
inline void ClearServices() {
  outside::Services& s = outside::TheServices();
  s.makeVariables = nullptr;
  s.makeFileNames = nullptr;
  s.makeLanguage = nullptr;
  s.makeErrorWindow = nullptr;
  s.makeDatabase = nullptr;
  s.messageBox = nullptr;
  s.pictures = nullptr;
  s.controls = nullptr;
  s.clock = nullptr;
  s.focus = nullptr;
  s.repaint = nullptr;
  s.files = nullptr;
  s.auditLogMaxBytes = 0;
  s.twipsPerPixelX = s.twipsPerPixelY = 15;
  s.libraryPath.clear();
  s.Reset();
  outside::InstallEngineDefaults(s);
}

}  // namespace xt_test
