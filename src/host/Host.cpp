// The headless host's container side (Host.h). The parts, in order:
//   message boxes     Boxes: print the text, hold it open on the host clock
//   the library       Load, Open, LoadLibrary: dlopen, entry points, the site
//   C++ steps         DefineVariable, ShowControl, ResizeControl, CreateControl (typed results)
//   the clock         Wait: host time, or real time on a line of controllers
//   script commands   Execute and its verbs (Create, Call, Get, Dump)
//   operator input    Touch, TouchAt, Press, Release, PressFooterKey, with the screen's reasons
//                     for a refusal from its typed query (LockedReason, Explained)

#include "host/Host.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <thread>

#include "base/Files.h"
#include "base/Text.h"
#include "runtime/RuntimeConfig.h"
#include "runtime/StandInErrorWindow.h"

namespace host {

namespace fs = std::filesystem;
using vb::Variant;

// Modal message boxes: each prints its text and stays open `hold` ms of the host clock, while
// timers tick, before it is answered OK.
class Host::Boxes : public outside::MessageBox {
 public:
  Boxes(std::ostream& out, outside::ManualClock& clock) : out_(out), clock_(clock) {}
  void Show(const std::string& text) override {
    out_ << "msgbox: " << text << '\n';
    if (hold > 0) clock_.Advance(hold);
  }
  // Milliseconds of host time that a box stays open. At 0 Show returns without moving the clock,
  // so no timer ticks behind the box.
  std::int64_t hold = 0;

 private:
  std::ostream& out_;
  outside::ManualClock& clock_;
};

namespace {

// The cast to unsigned makes a negative result print as its bit pattern: -2147467259 gives
// "0x80004005". The text takes ten characters and the closing zero, so it fits the buffer.
std::string HexResult(xtavolin::HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
  return buf;
}

std::string ErrorText(const vb::Error& e) {
  return std::to_string(e.number) + " " + e.description;
}

}  // namespace

Host::Host(HostOptions options, std::ostream& out, std::ostream& diag)
    : options_(std::move(options)),
      out_(out),
      diag_(diag),
      boxes_(std::make_unique<Boxes>(out, clock_)) {
  // root_ is the base for the relative picture paths that Shown and DumpJson print. Where the path
  // cannot be resolved, the option's path is used as given and construction goes on without an
  // exception.
  std::error_code ec;
  root_ = fs::weakly_canonical(options_.installation, ec);
  if (ec) root_ = options_.installation;
}

// The order matters. The control goes first, because its code lies in the library. The library
// then leaves the site, which points at members of this host, and is released before its code may
// be unmapped. The handle is closed only when the library answers S_OK; with any other answer it
// stays mapped, since something may still use its code.
Host::~Host() {
  Destroy();
  if (library_) library_->LeaveSite();
  if (library_) library_->Release();
  library_ = nullptr;
  if (handle_ && canUnloadNow_ && canUnloadNow_() == xtavolin::S_OK) dlclose(handle_);
}

std::int64_t Host::MessageBoxHold() const {
  return boxes_->hold;
}

void Host::Diagnose(int line, const std::string& message) {
  diag_ << "xtavolin-host: line " << line << ": " << message << '\n';
}

void Host::Ignored(const std::string& why) {
  out_ << "ignored: " << why << '\n';
}

// The form of Open for script commands: it reports on the command's line. The first failing
// command prints the full reason, later ones a short reference to it, so a long script does not
// repeat the same text.
bool Host::Load(int line) {
  if (library_) return true;
  if (loadFailed_) {
    Diagnose(line, "the control library is not loaded (see above)");
    return false;
  }
  const StepResult r = LoadLibrary();
  if (!r.Ok()) Diagnose(line, r.message);
  return r.Ok();
}

// Loads on first use. A failure is kept and handed out again on every later call, without another
// attempt at dlopen.
StepResult Host::Open() {
  if (library_) return {};
  if (loadFailed_) return loadFailure_;
  return LoadLibrary();
}

StepResult Host::LoadLibrary() {
  // Every failure of the load ends here: it bars further attempts, marks the host as failed with
  // the kind given and keeps the result for Open.
  auto fail = [&](HostFailure kind, const std::string& why) {
    loadFailed_ = true;
    Fail(kind);
    loadFailure_ = {kind, why};
    return loadFailure_;
  };
  // RTLD_NOW makes an unresolved function fail here, where it can be reported, and not at its
  // first call in the middle of a script. RTLD_LOCAL keeps the library's symbols out of the lookup
  // for libraries loaded later.
  handle_ = dlopen(options_.library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    // dlerror clears its message when read, so it is called once and kept. It can return null,
    // hence the substitute text below.
    const char* why = dlerror();
    return fail(HostFailure::Library, "cannot load the control library '" +
                                          options_.library.string() +
                                          "': " + (why ? why : "unknown reason"));
  }
  getClassObject_ =
      reinterpret_cast<xtavolin::DllGetClassObjectFn>(dlsym(handle_, "DllGetClassObject"));
  canUnloadNow_ = reinterpret_cast<xtavolin::DllCanUnloadNowFn>(dlsym(handle_, "DllCanUnloadNow"));
  if (!getClassObject_ || !canUnloadNow_)
    return fail(HostFailure::Library,
                "'" + options_.library.string() + "' has no DllGetClassObject/DllCanUnloadNow");
  void* lib = nullptr;
  xtavolin::HRESULT hr =
      getClassObject_(&xtavolin::kLIBID_XTavolin, &xtavolin::kIID_ILibrary, &lib);
  if (hr != xtavolin::S_OK || !lib)
    return fail(HostFailure::Library,
                "the control library does not hand out its interface (" + HexResult(hr) + ")");
  library_ = static_cast<xtavolin::Library*>(lib);

  // The site holds pointers to clock_, focus_ and boxes_, and a callback that captures this. They
  // must stay valid until LeaveSite in the destructor.
  xtavolin::Site site;
  site.installationRoot = options_.installation;
  // A message box given in the options takes the place of Boxes, whose Show then neither prints
  // nor advances the clock.
  site.messageBox = options_.messageBox ? options_.messageBox : boxes_.get();
  site.clock = &clock_;
  site.repaint = options_.repaint;
  site.focus = &focus_;
  // A report is counted and printed before it is passed on, so the output has it whatever the
  // option's callback does.
  site.errorReports = [this](const outside::ErrorReport& r) {
    ++errorReports_;
    out_ << outside::ErrorLog::Line(r) << '\n';
    if (options_.errorReports) options_.errorReports(r);
  };
  site.errorWindowClosed = options_.errorWindowClosed;
  vb::Error why;
  hr = library_->SetSite(site, &why);
  if (hr != xtavolin::S_OK) {
    // library_ must not stay set here: Load and Open take a non-null library_ as loaded and ready
    // for use.
    library_->Release();
    library_ = nullptr;
    return fail(HostFailure::Installation, "the installation '" + options_.installation.string() +
                                               "' cannot be used: " + ErrorText(why));
  }
  // Variables held in memory let Wait jump ahead on the host clock. With any other source the
  // waiting has to take real time.
  realTime_ = library_->TheRuntime().Configuration().variableSource != outside::kInMemory;
  return {};
}

StepResult Host::DefineVariable(const std::string& name, const Variant& value) {
  if (StepResult r = Open(); !r.Ok()) return r;
  vb::Error e;
  // A refused variable gives a message with HostFailure::None and does not go through Fail: the
  // step went wrong, but the host is not marked as failed.
  if (!library_->TheRuntime().DefineVariable(name, value, &e))
    return {HostFailure::None, "var " + name + ": " + ErrorText(e)};
  return {};
}

void Host::ShowControl() {
  if (control_) control_->Show();
}

// Both measures are set before Resize runs, so its handler sees the new size. Without a control
// nothing happens.
void Host::ResizeControl(vb::Single width, vb::Single height) {
  if (!control_) return;
  control_->Width = width;
  control_->Height = height;
  control_->Resize();
}

void Host::Wait(std::int64_t ms) {
  if (!realTime_) {
    clock_.Advance(ms);
    return;
  }
  // Real time passes in steps of at most 50 ms, so that timers tick during the wait and not all at
  // its end. For 120 ms the steps are 50, 50 and 20.
  constexpr std::int64_t kStep = 50;
  const auto start = std::chrono::steady_clock::now();
  for (std::int64_t done = 0; done < ms;) {
    const std::int64_t step = std::min(kStep, ms - done);
    // The wake-up time is counted from the start, not from the last step. Time spent in timer
    // handlers is therefore absorbed by the next sleep and does not add up over a long wait.
    std::this_thread::sleep_until(start + std::chrono::milliseconds(done + step));
    clock_.Advance(step);
    done += step;
  }
}

bool Host::NeedControl(const Command& c) {
  if (control_) return true;
  Diagnose(c.line, c.name + ": no control has been created");
  return false;
}

// Looks the element up and, on failure, raises the same error number with the path as the script
// wrote it, for example "no element View.Bild(2): ...". An index below 0 stands for no index.
outside::Element& Host::FindElement(const std::string& path, int index) const {
  try {
    return FindElementIn(path, index);
  } catch (const vb::Error& e) {
    const std::string label = path + (index >= 0 ? "(" + std::to_string(index) + ")" : "");
    vb::Raise(e.number, "no element " + label + ": " + e.description);
  }
}

outside::Element& Host::FindElementIn(const std::string& path, int index) const {
  // "View.Bild": an element of a nested control; the control's own name is the control.
  const outside::Control* in = control_.get();
  std::string_view rest = path;
  // Each round goes one control deeper. For "View.Bild" the dot is at 4: "View" is looked up, five
  // characters are dropped and "Bild" is left for the lookup after the loop. The index applies to
  // that last name alone.
  for (std::size_t dot; (dot = rest.find('.')) != std::string_view::npos;) {
    outside::Element& e = in->FindElement(rest.substr(0, dot));
    in = dynamic_cast<const outside::Control*>(&e);
    if (!in) vb::Raise(vb::kNoMember, std::string(rest.substr(0, dot)) + " holds no elements");
    rest.remove_prefix(dot + 1);
  }
  // The control's own name is accepted only at the top level and without an index. It is compared
  // before the elements are searched, so it wins over an element of the same name.
  if (index < 0 && in == control_.get() && outside::EqualsNoCase(rest, control_->Name()))
    return *control_;
  return in->FindElement(rest, index);
}

// The text of a value for getvar and get: a picture by its path relative to the installation, an
// element by its label, an empty reference as null. The casts give null for an empty reference, so
// it passes both tests and reaches the third. Other objects are left to FormatLiteral.
std::string Host::Shown(const Variant& value) const {
  if (auto* obj = value.Get<vb::ObjectRef>()) {
    if (auto* pic = dynamic_cast<const outside::Picture*>(obj->get())) {
      std::error_code ec;
      fs::path rel = fs::relative(pic->path, root_, ec);
      return FormatLiteral(Variant(ec ? pic->path : rel.generic_string()));
    }
    if (auto* e = dynamic_cast<const outside::Element*>(obj->get())) return e->Label();
    if (!*obj) return "null";
  }
  return FormatLiteral(value);
}

// Execute catches the errors of a command and reports them with its line, so the commands after a
// failed one still run.
void Host::Run(const ParsedScript& script) {
  for (const Command& c : script.commands) Execute(c);
}

void Host::Execute(const Command& c) {
  // Requires that the parsed script holds argument i and that it has a value; neither is checked
  // here.
  auto arg = [&](std::size_t i) -> const Variant& { return *c.args[i].value; };
  try {
    switch (c.verb) {
      case Verb::Var: {
        if (!Load(c.line)) return;
        if (StepResult r = DefineVariable(c.args[0].text, arg(1)); !r.Ok())
          Diagnose(c.line, r.message);
        return;
      }
      case Verb::Getvar: {
        if (!Load(c.line)) return;
        vb::Error e;
        Variant v;
        if (!library_->TheRuntime().ReadVariable(c.args[0].text, &v, &e))
          Diagnose(c.line, "getvar " + c.args[0].text + ": " + ErrorText(e));
        else
          out_ << c.args[0].text << " = " << Shown(v) << '\n';
        return;
      }
      case Verb::Permit:
        if (Load(c.line)) library_->TheRuntime().SetInputPermitted(c.args[0].text == "1");
        // The text "1" permits input; every other text withdraws the permission.
        return;
      case Verb::Twips:
        if (Load(c.line)) {
          const auto t = vb::CSng(arg(0));
          library_->TheRuntime().SetTwipsPerPixel(t, t);
        }
        return;
      case Verb::Create:
        return Create(c);
      case Verb::Show:
        if (NeedControl(c)) ShowControl();
        return;
      case Verb::Resize:
        if (NeedControl(c)) ResizeControl(vb::CSng(arg(0)), vb::CSng(arg(1)));
        return;
      case Verb::Destroy:
        if (NeedControl(c)) Destroy();
        return;
      case Verb::Touch: {
        if (!NeedControl(c)) return;
        const int index = c.args.size() > 1 ? vb::CInt(arg(1)) : -1;
        // An unknown element raises an error, which ends up in the diagnostics. A refusal by an
        // element that exists is part of the normal output, as an "ignored:" line.
        outside::InputOutcome r = Touch(FindElement(c.args[0].text, index));
        if (!r.Delivered()) Ignored(r.refusal);
        return;
      }
      case Verb::Click: {
        if (!NeedControl(c)) return;
        outside::InputOutcome r = TouchAt(vb::CSng(arg(0)), vb::CSng(arg(1)));
        if (!r.Delivered())
          Ignored(r.refusal + " (" + c.args[0].text + ", " + c.args[1].text + ")");
        return;
      }
      case Verb::Enter:
      case Verb::Cancel:
      case Verb::Level: {
        if (!NeedControl(c)) return;
        // These three go straight to the input functions, so the desk is told of the operator
        // here. Touch, TouchAt and PressFooterKey do that themselves.
        Activity();
        outside::InputOutcome r =
            c.verb == Verb::Enter    ? outside::EnterText(*control_, c.args[0].text)
            : c.verb == Verb::Cancel ? outside::CancelEntry(*control_)
                                     : outside::EnterLevel(*control_, vb::CInt(arg(0)));
        if (!r.Delivered()) Ignored(r.refusal);
        return;
      }
      case Verb::Footer: {
        if (!NeedControl(c)) return;
        outside::InputOutcome r = PressFooterKey(vb::CInt(arg(0)));
        if (!r.Delivered()) Ignored(r.refusal);
        return;
      }
      case Verb::Preview: {
        if (!NeedControl(c)) return;
        // The first direct element with this name gets the input, in whatever case the name is
        // written. "down" presses it; any other text releases it.
        for (outside::Element* e : control_->Elements())
          if (outside::EqualsNoCase(e->Name(), "Vorschau")) {
            outside::InputOutcome r = c.args[0].text == "down" ? Press(*e) : Release(*e);
            if (!r.Delivered()) Ignored(r.refusal);
            return;
          }
        Ignored(control_->Label() + " has no preview key");
        return;
      }
      case Verb::Wait:
        Wait(vb::CLng(arg(0)));
        return;
      case Verb::MsgboxHold:
        boxes_->hold = vb::CLng(arg(0));
        return;
      case Verb::Call:
        return Call(c);
      case Verb::Get:
        return Get(c);
      case Verb::Dump:
        return Dump(c);
      case Verb::Focus:
        if (!NeedControl(c)) return;
        out_ << "focus = " << (focus_.Focused() ? ScriptName(*focus_.Focused()) : "null") << '\n';
        return;
      case Verb::Signin:
        // The password is the script's; it is neither echoed nor kept.
        if (Load(c.line))
          out_ << "signin: " << library_->Desk().SignIn(c.args[0].text, c.args[1].text) << '\n';
        return;
      case Verb::Signout:
        if (Load(c.line)) {
          library_->Desk().SignOut();
          out_ << "signout: signed out, level " << library_->Desk().Level() << '\n';
        }
        return;
    }
  } catch (const vb::Error& e) {
    Diagnose(c.line, c.name + ": " + ErrorText(e));
  } catch (const std::exception& e) {
    Diagnose(c.line, c.name + ": " + e.what());
  }
}

void Host::Create(const Command& c) {
  if (!Load(c.line)) return;
  if (StepResult r = CreateControl(c.args[0].text); !r.Ok()) Diagnose(c.line, r.message);
}

StepResult Host::CreateControl(const std::string& className) {
  if (StepResult r = Open(); !r.Ok()) return r;
  auto fail = [&](const std::string& why) {
    // From here on a failure marks the host as failed, unlike the second create below, which
    // returns HostFailure::None.
    Fail(HostFailure::Control);
    return StepResult{HostFailure::Control, "create: " + why};
  };
  // A second create is the script's mistake, not a failure of the host.
  if (control_)
    return {HostFailure::None, "create: " + control_->Label() + " lives already; destroy it first"};
  const std::string progId = library_->Types().name + "." + className;
  const xtavolin::ClassInfo* info = library_->Types().FindProgId(progId);
  if (!info) return fail("the control library has no class with the program id '" + progId + "'");
  void* f = nullptr;
  xtavolin::HRESULT hr = getClassObject_(&info->clsid, &xtavolin::kIID_IClassFactory, &f);
  if (hr != xtavolin::S_OK || !f)
    return fail("no class factory for " + progId + " (" + HexResult(hr) + ")");
  auto* factory = static_cast<xtavolin::ClassFactory*>(f);
  hr = factory->CreateInstance(&control_);
  // The factory is released before the result is checked, so the failing path gives it back as
  // well.
  factory->Release();
  if (hr != xtavolin::S_OK || !control_) {
    // Clears what a failing factory may have left, since a non-null control_ counts as a living
    // control everywhere else.
    control_.reset();
    return fail(progId + " could not be created (" + HexResult(hr) + ")");
  }
  return {};
}

void Host::Destroy() {
  if (!control_) return;
  // Terminate runs while the control is still whole. Forget must come before the reset, because it
  // walks the control's elements to see whether one of them has the focus.
  control_->Terminate();
  focus_.Forget(*control_);
  control_.reset();
}

void Host::Activity() {
  if (library_) library_->Desk().Input();
}

// Returns true only when control really changed hands, and false when the panel had it already or
// no library is loaded.
bool Host::PanelTakesControl() {
  if (!library_ || library_->Desk().From() == "panel") return false;
  library_->Desk().TakeBack("panel");
  return true;
}

// The desk learns of the input first, then the focus moves, so a LostFocus handler of another
// element has run before this element's own events.
outside::InputOutcome Host::Touch(outside::Element& element) {
  Activity();
  focus_.InputTo(element);
  return Explained(outside::Touch(element), &element);
}

outside::InputOutcome Host::TouchAt(vb::Single x, vb::Single y) {
  if (!control_) return {nullptr, "no control has been created"};
  Activity();
  // The focus must move before the touch is delivered, so the element hit is determined here ahead
  // of the call that delivers it.
  if (outside::Element* e = outside::HitTest(*control_, x, y)) focus_.InputTo(*e);
  outside::InputOutcome r = outside::TouchAt(*control_, x, y);
  // After a refusal the element at that point is looked up for the reason. Where there is none,
  // Explained gets null and returns the refusal unchanged.
  return r.Delivered() ? r : Explained(r, outside::ElementAt(*control_, x, y));
}

outside::InputOutcome Host::Press(outside::Element& element) {
  Activity();
  focus_.InputTo(element);
  return outside::Press(element);
}

// Does not report activity or move the focus: Press has done both when the key went down.
outside::InputOutcome Host::Release(outside::Element& element) {
  return outside::Release(element);
}

outside::InputOutcome Host::PressFooterKey(int key) {
  if (!control_) return {nullptr, "no control has been created"};
  Activity();
  for (outside::Element* e : control_->Elements())
    if (auto* footer = dynamic_cast<outside::Fußzeile*>(e)) {
      focus_.InputTo(*footer);
      outside::InputOutcome r = outside::PressFooterKey(*footer, key);
      // A refusal is extended by the screen's reason for this key, as "refusal: reason". Without a
      // screen or a reason the plain refusal stands.
      if (const outside::PresetsQuery* screen = TheScreen(); screen && !r.Delivered())
        if (std::string why = screen->FooterKeyReason(key); !why.empty()) r.refusal += ": " + why;
      return r;
    }
  return {nullptr, control_->Label() + " has no footer"};
}

// Empty when there is no screen, when the element shows no value of it, or when that value has no
// reason for being locked.
std::string Host::LockedReason(const outside::Element& e) const {
  const outside::PresetsQuery* screen = TheScreen();
  const std::optional<outside::ScreenValue> value = screen ? screen->ValueShownBy(e) : std::nullopt;
  return value ? value->locked : std::string();
}

outside::InputOutcome Host::Explained(outside::InputOutcome r, const outside::Element* e) const {
  if (r.Delivered() || !e) return r;
  if (std::string why = LockedReason(*e); !why.empty()) r.refusal += ": " + why;
  return r;
}

std::string Host::ScriptName(const outside::Element& e) const {
  std::string name = e.Label();
  // Goes from the element outwards and puts each enclosing control's name in front, up to but
  // without the top control: "Bild" in "View" becomes "View.Bild". Parents that are no controls
  // are left out, because FindElementIn steps only through controls.
  for (const outside::Element* p = e.Parent(); p && p != control_.get(); p = p->Parent())
    if (dynamic_cast<const outside::Control*>(p)) name = p->Name() + "." + name;
  return name;
}

void Host::Call(const Command& c) {
  if (!NeedControl(c)) return;
  std::vector<Variant> args;
  for (std::size_t i = 1; i < c.args.size(); ++i) args.push_back(*c.args[i].value);
  xtavolin::DispatchResult r = library_->Invoke(*control_, c.args[0].text, args);
  if (!r.Succeeded())
    Diagnose(c.line,
             "call " + c.args[0].text + ": " + ErrorText(r.error) + " (" + HexResult(r.hr) + ")");
}

void Host::Get(const Command& c) {
  if (!NeedControl(c)) return;
  std::size_t prop = 1;
  int index = -1;
  // Decides whether the second argument is an index or the property. In "get Bild 2 Left" the
  // unquoted integer is the index and "Left" the property; in "get Bild Left 2" the property comes
  // first and 2 is its argument. At least three arguments are required, so a property name still
  // follows the index.
  if (c.args.size() > 2 && !c.args[1].quoted && c.args[1].value &&
      (c.args[1].value->Type() == vb::VarType::Integer)) {
    index = vb::CInt(*c.args[1].value);
    prop = 2;
  }
  const outside::Element& e = FindElement(c.args[0].text, index);
  std::vector<Variant> args;
  for (std::size_t i = prop + 1; i < c.args.size(); ++i) args.push_back(*c.args[i].value);
  xtavolin::DispatchResult r = library_->GetProperty(e, c.args[prop].text, args);
  std::string label = c.args[0].text + (index >= 0 ? "(" + std::to_string(index) + ")" : "") + "." +
                      c.args[prop].text;
  // Arguments of the property are shown in the label, so "get Bild Left 2" is reported as
  // "Bild.Left(2)".
  if (!args.empty()) {
    label += "(";
    for (std::size_t i = 0; i < args.size(); ++i) label += (i ? ", " : "") + FormatLiteral(args[i]);
    label += ")";
  }
  if (!r.Succeeded()) {
    Diagnose(c.line, "get " + label + ": " + ErrorText(r.error));
    return;
  }
  out_ << label << " = " << Shown(r.value) << '\n';
}

void Host::Dump(const Command& c) {
  if (!NeedControl(c)) return;
  // The whole text is built before the file is touched, so an error while reading the control
  // leaves an existing dump as it was.
  std::string json = DumpJson(*control_, *library_, root_);
  if (c.args.empty()) {
    out_ << json << '\n';
    return;
  }
  try {
    outside::TheDiskFileSystem().WriteAtomically(c.args[0].text, json + '\n');
  } catch (const vb::Error& e) {
    Diagnose(c.line, "dump: cannot write '" + c.args[0].text + "': " + e.description);
  }
}

}  // namespace host
