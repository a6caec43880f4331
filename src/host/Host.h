#pragma once
// The container side of the headless host: loads the control library, hands it the site
// (installation, clock, message boxes), creates one control at a time by program id through
// the library's class factory, and runs script commands against it on one thread. Output
// lines (msgbox, error, ignored, get, getvar, dump) go to `out`; messages about commands that
// cannot be carried out go to `diag`, each with its line number.

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "host/Script.h"
#include "library/Library.h"
#include "outside/ManualClock.h"

namespace host {

struct HostOptions {
  std::filesystem::path installation;  // root of the installation (runtime.ini and resources)
  std::filesystem::path library;       // Tavolin.so
  // A host with a screen (the panel) gives its own modal message boxes and repaint requests;
  // left null, a message box prints its text and is answered after `msgbox-hold` ms.
  outside::MessageBox* messageBox = nullptr;
  outside::RepaintService* repaint = nullptr;
  // Told of every error report (besides its output line) and of the error window's closing.
  std::function<void(const outside::ErrorReport&)> errorReports{};
  std::function<void()> errorWindowClosed{};
};

class Host {
 public:
  Host(HostOptions options, std::ostream& out, std::ostream& diag);
  ~Host();  // destroys a control still alive and lets the library go
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Runs the commands in order. A command that cannot be carried out is reported to `diag`
  // and the next one runs.
  void Run(const ParsedScript& script);
  void Execute(const Command& command);

  // Lets `ms` milliseconds pass on the host clock; timers tick.
  void Wait(std::int64_t ms) { clock_.Advance(ms); }
  outside::Control* TheControl() const { return control_.get(); }
  std::int64_t Now() const { return clock_.NowMs(); }
  // How long a message box stays open before it is answered OK (`msgbox-hold`), ms.
  std::int64_t MessageBoxHold() const;

 private:
  class Boxes;
  bool Load(int line);
  bool NeedControl(const Command& c);
  // The element `path` ("Bild", "View.Bild") with `index` (-1 for a single element); raises
  // 340 or 438 naming it.
  outside::Element& FindElement(const std::string& path, int index) const;
  outside::Element& FindElementIn(const std::string& path, int index) const;
  void Diagnose(int line, const std::string& message);
  void Ignored(const std::string& why);
  std::string Shown(const vb::Variant& value) const;

  void Create(const Command& c);
  void Destroy();
  void Get(const Command& c);
  void Call(const Command& c);
  void Dump(const Command& c);

  HostOptions options_;
  std::ostream& out_;
  std::ostream& diag_;
  outside::ManualClock clock_;
  std::unique_ptr<Boxes> boxes_;
  void* handle_ = nullptr;
  bool loadFailed_ = false;
  xtavolin::Library* library_ = nullptr;
  xtavolin::DllGetClassObjectFn getClassObject_ = nullptr;
  xtavolin::DllCanUnloadNowFn canUnloadNow_ = nullptr;
  std::shared_ptr<outside::Control> control_;
  std::filesystem::path root_;  // the installation root with links resolved
};

// The whole control as JSON: class, size, picture, member state, surface figures and every
// element with its standard properties and its own members; nested controls inside their
// element. Pictures as paths relative to `root` (or null), element references as
// {"name", "index"}.
std::string DumpJson(const outside::Control& control, xtavolin::Library& library,
                     const std::filesystem::path& root);

}  // namespace host
