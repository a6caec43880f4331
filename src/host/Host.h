#pragma once
// The container side of the headless host: loads the control library, hands it the site
// (installation, clock, message boxes), creates one control at a time by program id through
// the library's class factory, and runs script commands against it on one thread. The input
// focus is the host's (Focus.h). Output lines (msgbox, error, ignored, get, getvar, dump,
// focus) go to `out`; messages about commands that cannot be carried out go to `diag`, each
// with its line number.

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "elements/Input.h"
#include "host/Focus.h"
#include "host/Script.h"
#include "interfaces/PresetsQuery.h"
#include "library/Library.h"
#include "runtime/ManualClock.h"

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

// What went wrong beyond single commands, for the program's exit status.
enum class HostFailure {
  None,
  Installation,  // the library refused the installation (folder, runtime.ini)
  Library,       // the control library is missing or cannot be loaded
  Control,       // a control could not be created
};

// What a step asked of the host through its C++ interface did: done (None), or the kind of
// failure with its message as the host's diagnostic line gives it (without the line number).
struct StepResult {
  HostFailure failure = HostFailure::None;
  std::string message;
  bool Ok() const { return failure == HostFailure::None && message.empty(); }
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

  // The steps of a script's commands, for a host that drives this one in C++ (the panel); the
  // diagnostic output stays silent, the result says what went wrong.
  // Loads the control library and hands it the site (as the first command that needs it
  // does); a failure is remembered and given again.
  StepResult Open();
  // `var`: defines or sets a host variable of the runtime; loads the library first.
  StepResult DefineVariable(const std::string& name, const vb::Variant& value);
  // `create`: the control of class `className` of the library; Control when it cannot be
  // created, or when one lives already.
  StepResult CreateControl(const std::string& className);
  // `show` and `resize` of the control created; nothing without one.
  void ShowControl();
  void ResizeControl(vb::Single width, vb::Single height);

  // Lets `ms` milliseconds pass on the host clock; timers tick. On an installation whose
  // variables are on the line's controllers (`variables = modbus`), the line lives in real
  // time, so the wait does too: the clock moves in steps of 50 ms as the wall clock does.
  void Wait(std::int64_t ms);
  // The first failure of the kinds above, if any.
  HostFailure Failure() const { return failure_; }
  // Error reports the control made (each is an "error:" line of the output).
  int ErrorReports() const { return errorReports_; }

  // Moves the host clock by `ms` at once: for a host whose own timer follows the wall clock.
  void Advance(std::int64_t ms) { clock_.Advance(ms); }
  outside::Control* TheControl() const { return control_.get(); }
  // The presets screen's typed query of the control created; null without a control or for a
  // control that is no presets screen.
  const outside::PresetsQuery* TheScreen() const {
    return dynamic_cast<const outside::PresetsQuery*>(control_.get());
  }
  std::int64_t Now() const { return clock_.NowMs(); }
  // How long a message box stays open before it is answered OK (`msgbox-hold`), ms.
  std::int64_t MessageBoxHold() const;
  // The input focus this host gives the library.
  Focus& TheFocus() { return focus_; }

  // Operator input as the container delivers it, for scripts and screens alike: the element
  // the input reaches takes the focus first (the one losing it gets LostFocus), then the
  // core's input rules (Input.h) raise its events. Refused without a control.
  // A touch at the element's centre.
  outside::InputOutcome Touch(outside::Element& element);
  // A touch at control coordinates (twips), on the element the hit test finds.
  outside::InputOutcome TouchAt(vb::Single x, vb::Single y);
  // Press and release of a key that acts while it is held (the preview key).
  outside::InputOutcome Press(outside::Element& element);
  outside::InputOutcome Release(outside::Element& element);
  // Footer key `key` of the control's footer, as a touch on it. A refusal of a locked value or
  // an inactive footer key says why, as the control keeps it.
  outside::InputOutcome PressFooterKey(int key);
  // Why the value of the element can't be changed now (locked, or a higher level needed), as
  // the control keeps it; "" when it can or the element holds no value.
  std::string LockedReason(const outside::Element& e) const;
  // Operator input: the time without input starts again (the automatic sign-out).
  void Activity();
  // Input at the panel's own screen: while a browser is in control (the sign-in desk says so),
  // control returns to the panel and the browser's user is signed out. True when it did.
  bool PanelTakesControl();
  // The library, once loaded (the first command that needs it loads it); null before.
  xtavolin::Library* TheLibrary() const { return library_; }
  // Loads the library and hands it the site, as the first command that needs it does; true
  // when it is (or was already) loaded. A failure goes to `diag` under `line`, once, and
  // counts for Failure(). The installation's runtime.ini is then the library's
  // (TheLibrary()->TheRuntime().Configuration()).
  bool Load(int line);

 private:
  class Boxes;
  StepResult LoadLibrary();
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
  outside::InputOutcome Explained(outside::InputOutcome r, const outside::Element* e) const;
  // "View.Bild(2)": the element as a script names it.
  std::string ScriptName(const outside::Element& e) const;

  HostOptions options_;
  std::ostream& out_;
  std::ostream& diag_;
  outside::ManualClock clock_;
  std::unique_ptr<Boxes> boxes_;
  Focus focus_;  // declared before control_: it is still there while the control goes
  void* handle_ = nullptr;
  bool loadFailed_ = false;
  StepResult loadFailure_;  // why the library could not be loaded
  bool realTime_ = false;   // the installation's variables are on a real line
  HostFailure failure_ = HostFailure::None;
  int errorReports_ = 0;
  void Fail(HostFailure f) {
    if (failure_ == HostFailure::None) failure_ = f;
  }
  xtavolin::Library* library_ = nullptr;
  xtavolin::DllGetClassObjectFn getClassObject_ = nullptr;
  xtavolin::DllCanUnloadNowFn canUnloadNow_ = nullptr;
  std::shared_ptr<outside::Control> control_;
  std::filesystem::path root_;  // the installation root with links resolved
};

// The whole control as JSON: class, size, picture, member state, surface figures and every
// element with its standard properties and its own members; nested controls inside their
// element; and the host's part, "host": {"user", "level"} (who is signed in, null for nobody,
// and the level variable). Pictures as paths relative to `root` (or null), element references as
// {"name", "index"}.
std::string DumpJson(const outside::Control& control, xtavolin::Library& library,
                     const std::filesystem::path& root);

}  // namespace host
