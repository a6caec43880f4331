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

// The language table of the installation's runtime.ini and its picture files by resource
// name, as the library's stand-ins give them.
class Session::Paint : public PaintResources {
 public:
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

Session::Session(host::HostOptions options, std::ostream& out)
    : options_(std::move(options)),
      out_(out),
      host_(std::make_unique<host::Host>(options_, out_, diag_)) {}

Session::~Session() {
  held_ = nullptr;
  host_.reset();  // destroys the control while the panel's services still live
}

Started Session::Start(int resolution) {
  const fs::path& root = options_.installation;
  std::error_code ec;
  if (!fs::is_directory(root, ec))
    return {kExitInstallation, "the installation '" + root.string() + "' is not there"};
  outside::RuntimeConfig config;
  try {
    config = outside::RuntimeConfig::Load(root / "runtime.ini");
    fileNames_ = std::make_unique<outside::InstallationFileNames>(root, config.inputPermitted);
    language_ = std::make_unique<outside::StandInLanguage>(config);
  } catch (const vb::Error& e) {
    return {kExitInstallation,
            "the installation '" + root.string() + "' cannot be used: " + e.description};
  }
  scale_ = {config.twipsPerPixelX, config.twipsPerPixelY};
  resources_ = std::make_unique<Paint>(*language_, *fileNames_,
                                       static_cast<std::size_t>(config.pictureCacheBytes));

  if (!fs::is_regular_file(options_.library, ec))
    return {kExitLibrary, "the control library '" + options_.library.string() + "' is not there"};

  diag_.str({});
  if (resolution != 0) Execute("var parameter<.aufloesung> " + std::to_string(resolution));
  Execute("create Tavolin");
  if (!Control()) {
    std::string why = diag_.str();
    if (!why.empty() && why.back() == '\n') why.pop_back();
    // The host names the step that failed: loading the library, taking the installation as
    // the library's site, or creating the control.
    Exit code = why.find("create: ") != std::string::npos         ? kExitControl
                : why.find("cannot be used") != std::string::npos ? kExitInstallation
                                                                  : kExitLibrary;
    return {code, why.empty() ? "the presets control could not be created" : why};
  }
  Execute("show");
  return {};
}

void Session::Execute(const std::string& command) {
  host::ParsedScript s = host::ParseScript(command);
  for (const host::Command& c : s.commands) host_->Execute(c);
  std::cerr << diag_.str();
}

bool Session::RunScript(const std::string& text, std::string* error) {
  host::ParsedScript s = host::ParseScript(text);
  if (s.error) {
    if (error) *error = "line " + std::to_string(s.error->line) + ": " + s.error->message;
    return false;
  }
  held_ = nullptr;
  diag_.str({});
  for (const host::Command& c : s.commands) {
    host_->Execute(c);
    std::cerr << diag_.str();
    diag_.str({});
  }
  return true;
}

PaintResources& Session::Resources() {
  return *resources_;
}

int Session::WidthPx() const {
  return Control() ? scale_.Px(Control()->Width) : 0;
}
int Session::HeightPx() const {
  return Control() ? scale_.Py(Control()->Height) : 0;
}

void Session::Resized(int wPx, int hPx) {
  if (!Control()) return;
  Execute("resize " + std::to_string(static_cast<long>(wPx * scale_.x)) + " " +
          std::to_string(static_cast<long>(hPx * scale_.y)));
}

InputOutcome Session::PressAt(int xPx, int yPx) {
  held_ = nullptr;
  outside::Control* c = Control();
  if (!c) return {nullptr, "no control is shown"};
  auto x = static_cast<vb::Single>((xPx + 0.5) * scale_.x);
  auto y = static_cast<vb::Single>((yPx + 0.5) * scale_.y);
  outside::Element* e = outside::HitTest(*c, x, y);
  if (e && e->TypeName() == "VWSKey" && outside::EqualsNoCase(e->Name(), "Vorschau")) {
    InputOutcome r = host_->Press(*e);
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
  // An element of the screen itself, not of its overview.
  const auto& own = c->Elements();
  if (!e || std::find(own.begin(), own.end(), e) == own.end()) return {};
  long slot = 0;
  if (e->Name() == "Sollwert" && e->InArray())
    slot = e->Index();
  else if (e->Name() == "Mano" && e->InArray())
    slot = 30 + e->Index();
  else if (e->Name() == "Schalter")
    slot = 111;
  if (slot == 0) return {};
  return StateText("Sperrgrund(" + std::to_string(slot) + ")");
}

std::string Session::StateText(const std::string& member) const {
  outside::Control* c = Control();
  if (!c) return {};
  for (const auto& [name, value] : c->State())
    if (name == member) return value.IsNull() || value.IsEmpty() ? std::string() : vb::CStr(value);
  return {};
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
      if (y < top || y >= top + footer->Height) return 0;
      return outside::FooterKeyAt(*footer, x - footer->AbsoluteLeft());
    }
  return 0;
}

std::string Session::FooterKeyReason(int key) const {
  return StateText("Tastengrund(" + std::to_string(key) + ")");
}

bool Session::PendingEdits() const {
  outside::Control* c = Control();
  if (!c) return false;
  for (const auto& [name, value] : c->State())
    if ((name == "WerteGeaendert" || name == "EingabeGeaendert") && !value.IsNull() &&
        !value.IsEmpty() && vb::CBool(value))
      return true;
  return false;
}

void Session::ReleasePress() {
  outside::Element* e = held_;
  held_ = nullptr;
  if (e && Control()) host_->Release(*e);
}

InputOutcome Session::FunctionKey(int n) {
  if (!Control()) return {nullptr, "no control is shown"};
  return host_->PressFooterKey(n);
}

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
