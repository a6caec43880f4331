/*
 * Runs the host with its control library for the panel: start-up fills the scale, settings,
 * language table and file names from the library's configuration, and the later methods work on
 * whatever control the host then shows. Pointer input comes in pixels, is turned into twips and
 * goes to a hit test or to the host; typed keys go to the first open input element. The naming and
 * marking methods read the screen's query afresh on each call, so they follow the control as it
 * stands. Start must succeed before painting asks for resources, and a press is remembered in
 * held_ until its release.
 */
#include "panel/Session.h"

#include <algorithm>
#include <iostream>
#include <system_error>

#include "base/Text.h"
#include "host/Script.h"
#include "panel/PictureFiles.h"
#include "vb/Error.h"

namespace panel {

namespace fs = std::filesystem;
using outside::InputOutcome;

namespace {

// None shares the library's code because Start also comes here when creating the control reported
// no failure and yet left no control.
Exit ExitFor(host::HostFailure f) {
  switch (f) {
    case host::HostFailure::Installation:
      return kExitInstallation;
    case host::HostFailure::Control:
      return kExitControl;
    case host::HostFailure::Library:
    case host::HostFailure::None:
      break;
  }
  return kExitLibrary;
}

}  // namespace

// The language table of the installation's runtime.ini and its picture files by resource
// name, as the library's stand-ins give them.
class Session::Paint : public PaintResources {
 public:
  // Keeps references to both services, the file names through the lambda, so they must outlive
  // this object. The session declares them before resources_, which is therefore destroyed first.
  Paint(outside::StandInLanguage& language, outside::InstallationFileNames& names,
        std::size_t cacheBytes)
      : language_(language), files_([&names](std::string_view n) { return names.FullPath(n); }) {
    files_.SetCacheBudget(cacheBytes);
  }
  std::string Text(std::string_view key) override { return language_.LanguageText(key); }
  QImage File(const std::string& resource, QSize box) override { return files_.Get(resource, box); }

 private:
  outside::StandInLanguage& language_;
  PictureFiles files_;
};

// The host is built from the members, not from the parameter, which has been moved from by then.
// This relies on options_, out_ and diag_ being declared before host_.
Session::Session(host::HostOptions options, std::ostream& out)
    : options_(std::move(options)),
      out_(out),
      host_(std::make_unique<host::Host>(options_, out_, diag_)) {}

// Left to the implicit order, host_ would go last, after the language table and file names
// declared below it. The explicit reset turns that round.
Session::~Session() {
  held_ = nullptr;
  host_.reset();  // destroys the control while the panel's services still live
}

// Each step needs the one before: the configuration exists only once the host has opened the
// library, and the resolution variable is set before the control is created. The first failure
// ends the start with its exit code and message; the empty result at the end means success.
Started Session::Start(int resolution, int fitting) {
  const fs::path& root = options_.installation;
  // With an error code the checks don't throw: a path that can't be examined counts as not there.
  std::error_code ec;
  if (!fs::is_directory(root, ec))
    return {kExitInstallation, "the installation '" + root.string() + "' is not there"};
  if (!fs::is_regular_file(options_.library, ec))
    return {kExitLibrary, "the control library '" + options_.library.string() + "' is not there"};

  // The host names the step that failed: loading the library, taking the installation as the
  // library's site, or creating the control.
  host::StepResult r = host_->Open();
  if (!r.Ok()) return {ExitFor(r.failure), r.message};
  // runtime.ini as the library read it when it took the installation: it is read once.
  const outside::RuntimeConfig& config = host_->TheLibrary()->TheRuntime().Configuration();
  try {
    fileNames_ = std::make_unique<outside::InstallationFileNames>(root, config.inputPermitted);
    language_ = std::make_unique<outside::StandInLanguage>(config);
  } catch (const vb::Error& e) {
    return {kExitInstallation,
            "the installation '" + root.string() + "' cannot be used: " + e.description};
  }
  scale_ = {config.twipsPerPixelX, config.twipsPerPixelY};
  // A copy, so that KeepOpen can change exitCloses without touching the library's configuration.
  panelConfig_ = config.panel;
  webConfig_ = config.web;
  idleSeconds_ = config.signIn.idleSeconds;
  resources_ = std::make_unique<Paint>(*language_, *fileNames_,
                                       static_cast<std::size_t>(config.pictureCacheBytes));

  // A resolution given by the caller wins, then the variable in runtime.ini, then `fitting`. With
  // resolution 0, fitting 2 and no such variable, 2 is defined; with the variable present,
  // resolution stays 0 and nothing is defined.
  if (resolution == 0 && std::none_of(config.variables.begin(), config.variables.end(),
                                      [](const outside::HostVariable& v) {
                                        return outside::EqualsNoCase(v.name,
                                                                     "parameter<.aufloesung>");
                                      }))
    resolution = fitting;
  if (resolution != 0) {
    r = host_->DefineVariable("parameter<.aufloesung>", vb::Variant::FromInt(resolution));
    // Not fatal: the start goes on without the variable, and only the error stream tells of it.
    if (!r.Ok()) std::cerr << "xtavolin-panel: " << r.message << '\n';
  }
  r = host_->CreateControl("Tavolin");
  if (!r.Ok() || !Control())
    return {ExitFor(r.failure),
            r.message.empty() ? "the presets control could not be created" : r.message};
  host_->ShowControl();
  return {};
}

// The whole text is parsed before the first command runs. The held key is forgotten, since a
// command may destroy the control it belongs to.
bool Session::RunScript(const std::string& text, std::string* error) {
  host::ParsedScript s = host::ParseScript(text);
  if (s.error) {
    if (error) *error = "line " + std::to_string(s.error->line) + ": " + s.error->message;
    return false;
  }
  held_ = nullptr;
  // The host writes its diagnostics here. Emptying it first drops what earlier input left, so that
  // each command is followed by its own lines only.
  diag_.str({});
  for (const host::Command& c : s.commands) {
    host_->Execute(c);
    KeepLimitInputAside();
    std::cerr << diag_.str();
    diag_.str({});
  }
  return true;
}

// Valid only after Start has built the resources; before that there is nothing to dereference.
PaintResources& Session::Resources() {
  return *resources_;
}

int Session::WidthPx() const {
  return Control() ? scale_.Px(Control()->Width) : 0;
}
int Session::HeightPx() const {
  return Control() ? scale_.Py(Control()->Height) : 0;
}

// The cast to long cuts fractions off: at 12.5 twips per pixel, 801 pixels are 10012.5 twips and
// the control gets 10012.
void Session::Resized(int wPx, int hPx) {
  // Whole twips, as the container gives them.
  host_->ResizeControl(static_cast<vb::Single>(static_cast<long>(wPx * scale_.x)),
                       static_cast<vb::Single>(static_cast<long>(hPx * scale_.y)));
}

// The half pixel aims at the pixel's centre: at 15 twips per pixel, pixel 10 covers 150 to 165 and
// gives 157.5, clear of an edge shared by two elements.
InputOutcome Session::PressAt(int xPx, int yPx) {
  held_ = nullptr;
  outside::Control* c = Control();
  if (!c) return {nullptr, "no control is shown"};
  auto x = static_cast<vb::Single>((xPx + 0.5) * scale_.x);
  auto y = static_cast<vb::Single>((yPx + 0.5) * scale_.y);
  outside::Element* e = outside::HitTest(*c, x, y);
  if (e && e->TypeName() == "VWSKey" && outside::EqualsNoCase(e->Name(), "Vorschau")) {
    InputOutcome r = host_->Press(*e);
    // A refused press is not held, so its release does nothing.
    if (r.Delivered()) held_ = e;
    return r;
  }
  return host_->TouchAt(x, y);
}

std::string Session::LockedAt(int xPx, int yPx) const {
  outside::Control* c = Control();
  if (!c) return {};
  outside::Element* e = outside::ElementAt(*c, static_cast<vb::Single>((xPx + 0.5) * scale_.x),
                                           static_cast<vb::Single>((yPx + 0.5) * scale_.y));
  return e ? host_->LockedReason(*e) : std::string();
}

const outside::PresetsQuery* Session::Screen() const {
  return host_->TheScreen();
}

std::vector<outside::ScreenValue> Session::EnteredValues() const {
  const outside::PresetsQuery* screen = Screen();
  return screen ? screen->Values(outside::PresetsQuery::Which::Pending)
                : std::vector<outside::ScreenValue>{};
}

// Columns are sorted first because unique drops only neighbouring duplicates: 3, 1, 0, 3 becomes
// 1, 3, the 0 standing for no machine.
std::vector<std::string> Session::MachinesOf(const std::vector<outside::ScreenValue>& which) const {
  std::vector<int> columns;
  for (const outside::ScreenValue& v : which)
    if (v.machine != 0) columns.push_back(v.machine);
  std::sort(columns.begin(), columns.end());
  columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
  std::vector<std::string> names;
  const outside::PresetsQuery* screen = Screen();
  for (int m : columns) {
    const std::optional<outside::ScreenMachine> machine =
        screen ? screen->Machine(m) : std::nullopt;
    const std::string name = machine ? machine->designation : std::string();
    names.push_back(name.empty() ? "machine " + std::to_string(m) : name);
  }
  return names;
}

// A text qualifies when it is visible, starts left of the field and spans the field's middle. For
// a field at 1000 with height 400 the middle is 1200, so a text from 1100 to 1300 is in its row;
// of several, the one starting furthest right wins.
std::string Session::RowName(const outside::ScreenValue& value) const {
  outside::Control* c = Control();
  const outside::Element* field = value.element;
  if (!c || !field) return {};
  // The language text beside the field's row, left of it, nearest to it.
  const vb::Single mid = field->AbsoluteTop() + field->Height / 2;
  const outside::VWSIndex* best = nullptr;
  for (const outside::Element* e : c->Elements()) {
    const auto* text = dynamic_cast<const outside::VWSIndex*>(e);
    if (!text || !text->Visible || text->AbsoluteLeft() >= field->AbsoluteLeft()) continue;
    if (mid < text->AbsoluteTop() || mid > text->AbsoluteTop() + text->Height) continue;
    if (!best || text->AbsoluteLeft() > best->AbsoluteLeft()) best = text;
  }
  if (!best) return {};
  std::string key = best->TextReference;
  if (!key.empty() && key.front() == '@') key.erase(0, 1);
  return language_ ? language_->LanguageText(key) : std::string();
}

// The separator appears only between two non-empty parts; a value without a machine keeps the bare
// row name, and one without a row name gives the machine alone.
std::string Session::NameWithMachine(const outside::ScreenValue& value) const {
  std::string name =
      value.keyNumber != 0 ? "Manometer " + std::to_string(value.keyNumber) : RowName(value);
  const std::vector<std::string> machine = MachinesOf({value});
  if (!machine.empty()) name += (name.empty() ? "" : " - ") + machine.front();
  return name;
}

std::string Session::ChangeText(const outside::ScreenValue& value) const {
  return NameWithMachine(value) + ": " + value.text;
}

// Replaces the first occurrence of each variable in the line; a value for which no name is found
// leaves its variable as it was.
std::string Session::InScreenWords(std::string line) const {
  const outside::PresetsQuery* screen = Screen();
  if (!screen) return line;
  // The variables of the values entered on a keypad (the value rows), as the screen names them.
  for (const outside::ScreenValue& v : screen->Values()) {
    if (v.entry != outside::ValueEntry::Keypad) continue;
    const std::size_t at = line.find(v.variable);
    if (at == std::string::npos) continue;
    if (const std::string name = NameWithMachine(v); !name.empty())
      line.replace(at, v.variable.size(), name);
  }
  return line;
}

// Counts as operator activity even though the key is refused.
bool Session::RefuseKey() {
  outside::Control* c = Control();
  if (!c) return false;
  for (outside::Element* e : c->Elements())
    if (auto* mask = dynamic_cast<outside::Eingabemaske*>(e); mask && mask->Aktiv) {
      host_->Activity();
      mask->KeineTaste();
      return true;
    }
  return false;
}

// Once moved, the input no longer meets the group, so further calls leave it where it is.
void Session::KeepLimitInputAside() {
  outside::Control* c = Control();
  if (!c) return;
  outside::IniEingabe* input = nullptr;
  const outside::Fußzeile* footer = nullptr;
  for (outside::Element* e : c->Elements()) {
    if (auto* i = dynamic_cast<outside::IniEingabe*>(e); i && i->Aktiv && i->Ziel) input = i;
    if (auto* f = dynamic_cast<outside::Fußzeile*>(e)) footer = f;
  }
  // Left and Top are compared with absolute positions below, which holds only for a direct child
  // of the control.
  if (!input || input->Parent() != c) return;
  Overlay group;
  MarkLimitGroup(group);
  struct Box {
    double l, t, r, b;
    bool Meets(const Box& o) const { return l < o.r && o.l < r && t < o.b && o.t < b; }
  };
  // Starts inside out, so the first target sets all four edges; with no target it stays so, and
  // the check after the loop returns.
  Box covered{1e9, 1e9, -1e9, -1e9};
  for (const outside::Element* e : group.targets) {
    covered.l = std::min<double>(covered.l, e->AbsoluteLeft());
    covered.t = std::min<double>(covered.t, e->AbsoluteTop());
    covered.r = std::max<double>(covered.r, e->AbsoluteLeft() + e->Width);
    covered.b = std::max<double>(covered.b, e->AbsoluteTop() + e->Height);
  }
  if (covered.r < covered.l) return;
  const double w = input->Width, h = input->Height, gap = 120;
  // Room for the title tab above it as well (as ElementPainter draws it).
  const double tab = std::max(22 * scale_.y, h / 14);
  const double top = tab + gap, bottom = footer ? footer->AbsoluteTop() : c->Height;
  auto box = [&](double l, double t) { return Box{l, t, l + w, t + h}; };
  const Box here = box(input->Left, input->Top);
  if (!here.Meets(covered)) return;
  // The inner max keeps the upper bound from falling below the lower, which clamp requires, when
  // the input is larger than the room.
  const double left = std::clamp<double>(input->Left, 0, std::max<double>(0, c->Width - w));
  const double middle = std::clamp<double>(covered.t, top, std::max(top, bottom - h));
  // With the group from 3000 to 4000, an input 2000 high and a tab of 330, below starts at 4000 +
  // 120 + 330 = 4450 and above at 3000 - 120 - 2000 = 880, under the limit `top` of 450.
  const Box places[] = {box(left, covered.b + gap + tab), box(left, covered.t - gap - h),
                        box(covered.r + gap, middle), box(covered.l - gap - w, middle)};
  // The clamped sides can still stick out or meet the group, so each place is checked in full.
  // When none fits, the input stays put.
  for (const Box& p : places)
    if (p.l >= 0 && p.r <= c->Width && p.t >= top && p.b <= bottom && !p.Meets(covered)) {
      input->Left = static_cast<vb::Single>(p.l);
      input->Top = static_cast<vb::Single>(p.t);
      return;
    }
}

// The marks point at the control's elements, so they must not be used after the control is gone.
Overlay Session::Marks() const {
  Overlay o;
  outside::Control* c = Control();
  const outside::PresetsQuery* screen = Screen();
  if (!c || !screen) return o;
  for (const outside::ScreenValue& v : EnteredValues())
    if (v.element) o.changed.push_back(v.element);
  for (const outside::Element* e : c->Elements()) {
    if (const auto* mask = dynamic_cast<const outside::Eingabemaske*>(e);
        mask && mask->Aktiv && mask->Ziel) {
      o.targets.push_back(mask->Ziel.get());
      const std::optional<outside::ScreenValue> value = screen->ValueShownBy(*mask->Ziel);
      o.title = value ? NameWithMachine(*value) : std::string();
    }
    if (const auto* input = dynamic_cast<const outside::IniEingabe*>(e);
        input && input->Aktiv && input->Ziel)
      MarkLimitGroup(o);
  }
  return o;
}

// Adds to the targets but replaces the title. Hidden elements are not marked, though the first
// value still names the row even if its own element is hidden.
void Session::MarkLimitGroup(Overlay& o) const {
  // The limits belong to a group: a value row, all manometer keys, or the switch.
  const outside::PresetsQuery* screen = Screen();
  const std::vector<outside::ScreenValue> group =
      screen ? screen->LimitEntryValues() : std::vector<outside::ScreenValue>{};
  for (const outside::ScreenValue& v : group)
    if (v.element && v.element->Visible) o.targets.push_back(v.element);
  const std::string row = group.empty() ? std::string() : RowName(group.front());
  o.title = "Limits" + (row.empty() ? std::string() : ": " + row);
}

xtavolin::SignInDesk* Session::Desk() const {
  xtavolin::Library* library = host_->TheLibrary();
  return library ? &library->Desk() : nullptr;
}

int Session::FooterKeyAt(int xPx, int yPx) const {
  outside::Control* c = Control();
  if (!c) return 0;
  const auto x = static_cast<vb::Single>((xPx + 0.5) * scale_.x);
  const auto y = static_cast<vb::Single>((yPx + 0.5) * scale_.y);
  for (outside::Element* e : c->Elements())
    if (auto* footer = dynamic_cast<outside::Fußzeile*>(e)) {
      const vb::Single top = footer->AbsoluteTop();
      // The lower edge is excluded: a footer at 9000 with height 600 takes 9000 but not 9600.
      if (y < top || y >= top + footer->Height) return 0;
      return outside::FooterKeyAt(*footer, x - footer->AbsoluteLeft());
    }
  return 0;
}

std::string Session::FooterKeyReason(int key) const {
  const outside::PresetsQuery* screen = Screen();
  return screen ? screen->FooterKeyReason(key) : std::string();
}

bool Session::PendingEdits() const {
  const outside::PresetsQuery* screen = Screen();
  return screen && screen->HasPendingChanges();
}

bool Session::PanelTakesControl() {
  return host_->PanelTakesControl();
}

// held_ is cleared before the host is called, so one press gets at most one release; if the
// control has gone meanwhile, the element is not touched.
void Session::ReleasePress() {
  outside::Element* e = held_;
  held_ = nullptr;
  if (e && Control()) host_->Release(*e);
}

InputOutcome Session::FunctionKey(int n) {
  if (!Control()) return {nullptr, "no control is shown"};
  return host_->PressFooterKey(n);
}

// The first open input in element order takes the key. An unknown key returns before the focus
// moves, and an empty reason in the result means the key was taken.
InputOutcome Session::TypeKey(std::string_view key) {
  outside::Control* c = Control();
  if (!c) return {nullptr, "no control is shown"};
  host_->Activity();
  for (outside::Element* e : c->Elements()) {
    if (auto* mask = dynamic_cast<outside::Eingabemaske*>(e); mask && mask->Aktiv) {
      auto t = outside::Eingabemaske::TasteFuer(key);
      if (!t) return {mask, "the input mask has no key " + std::string(key)};
      host_->TheFocus().InputTo(*mask);
      if (!mask->Druecke(*t)) return {mask, outside::InputRefusal(*mask)};
      return {mask, {}};
    }
    if (auto* input = dynamic_cast<outside::IniEingabe*>(e); input && input->Aktiv) {
      auto t = outside::IniEingabe::TasteFuer(key);
      if (!t) return {input, "the limit input has no key " + std::string(key)};
      host_->TheFocus().InputTo(*input);
      if (!input->Druecke(*t)) return {input, outside::InputRefusal(*input)};
      return {input, {}};
    }
  }
  return {nullptr, "no input mask is open"};
}

}  // namespace panel
