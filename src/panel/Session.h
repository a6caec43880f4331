#pragma once
// The panel's session with the control library: the headless host's container side (library,
// site, clock, the control by program id, script commands) plus what a screen adds. Pointer
// input arrives in pixels of the control and goes to the core's hit test; key input goes to
// the footer and to the open input mask. Nothing here handles Qt events or decides what an
// input means; Qt appears only in what painting needs (PaintResources).

#include <filesystem>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "elements/Input.h"
#include "host/Host.h"
#include "panel/ElementPainter.h"
#include "panel/Options.h"
#include "runtime/InstallationFileNames.h"
#include "runtime/RuntimeConfig.h"
#include "runtime/StandInLanguage.h"

namespace panel {

struct Started {
  Exit code = kExitOk;
  std::string message;  // why it failed, for the operator
};

class Session {
 public:
  // `options` as for the headless host, with the panel's message boxes and error window.
  // Lines the host prints (msgbox, error, ignored, get, dump) go to `out`.
  Session(host::HostOptions options, std::ostream& out);
  ~Session();

  // Checks the installation and the library, sets the resolution's host variable (0 leaves
  // it; `fitting` then sets it when runtime.ini does not, 0 neither), creates the presets
  // control through the library's class factory and shows it.
  Started Start(int resolution, int fitting = 0);

  host::Host& Host() { return *host_; }
  // Where the host's lines go (and the panel's own: signin, signout).
  std::ostream& Out() { return out_; }
  // The library's sign-in desk, once the library is loaded; null before.
  xtavolin::SignInDesk* Desk() const;
  // The installation's folder.
  const std::filesystem::path& Installation() const { return options_.installation; }
  // The control shown, or none (before Start, after a script's destroy).
  outside::Control* Control() const { return host_->TheControl(); }
  // The display's twips per pixel, from the installation's runtime.ini (as the library read it).
  const Scale& PixelScale() const { return scale_; }
  // The control's size in pixels.
  int WidthPx() const;
  int HeightPx() const;

  // A press and the release of the mouse or a finger at a pixel of the control. A key that
  // acts while it is held (the preview key) gets the press and the release; any other element
  // a touch, on the press.
  outside::InputOutcome PressAt(int xPx, int yPx);
  void ReleasePress();
  // Whether a press is held that its release lets go: only then does a release change anything.
  bool Holding() const { return held_ != nullptr; }
  // Why the value under the pixel can't be changed, as the screen's query says; "" when nothing
  // locked lies there. A locked field is disabled and raises no event, so the panel asks.
  std::string LockedAt(int xPx, int yPx) const;
  // The footer key (1..11) under the pixel, 0 when the pixel is not on the screen's footer.
  int FooterKeyAt(int xPx, int yPx) const;
  // Why footer key k takes no touch, as the screen's query says; "" when it is active or the
  // control says nothing.
  std::string FooterKeyReason(int key) const;
  // Whether the control holds changes not saved yet (edited values or an open entry), which a
  // sign-in or sign-out withdraws.
  bool PendingEdits() const;
  // The marks of the screen as it stands: what the open keypad or limit input edits, with a
  // title naming the row and the machine ("Speed factor % - PressB"), and every value entered
  // and not saved yet. Station, clock and notice are left to the window.
  Overlay Marks() const;
  // The values entered and not saved yet, as the screen's query gives them.
  std::vector<outside::ScreenValue> EnteredValues() const;
  // The machine designations of the values' columns, each once, in column order ("PressA";
  // "machine 3" where the line names none); a value of the whole line (the switch) adds none.
  std::vector<std::string> MachinesOf(const std::vector<outside::ScreenValue>& which) const;
  // The name of the value's row as the screen shows it beside it ("Speed factor %"), "" when
  // none.
  std::string RowName(const outside::ScreenValue& value) const;
  // One changed value as the save's confirmation lists it ("Speed factor % - PressB: 150").
  std::string ChangeText(const outside::ScreenValue& value) const;
  // A line of the audit view with the host variables of the values named as the screen names
  // them ("parameter<.drehfak_2>" as "Speed factor % - PressB").
  std::string InScreenWords(std::string line) const;
  // A key that no open keypad has (a letter): the open input mask says which keys it has.
  // False when no input mask is open.
  bool RefuseKey();
  // Where the open limit input covers the group it edits, it moves aside: below the group,
  // above it, right or left of it, the first place that covers none of it and lies on the
  // screen above the footer. Called after each input; nothing happens while it is closed.
  void KeepLimitInputAside();
  // The panel's settings of the installation's runtime.ini.
  const outside::PanelConfig& PanelSettings() const { return panelConfig_; }
  // The exit key never closes the panel from here on, whatever runtime.ini says (a kiosk).
  void KeepOpen() { panelConfig_.exitCloses = false; }
  // The web view's settings ([web]) and the automatic sign-out time ([signin] idle_seconds).
  const outside::WebConfig& WebSettings() const { return webConfig_; }
  int IdleSeconds() const { return idleSeconds_; }
  // Input at the panel itself: while a browser is in control, it returns to the panel (the
  // browser's user is signed out). True when it did.
  bool PanelTakesControl();
  // Function key Fn (1..11) presses footer key n, as a touch on it would.
  outside::InputOutcome FunctionKey(int n);
  // A key typed on the keyboard ("0".."9", "-", "Backspace", "Enter", "Escape") for the open
  // input mask or limit input. Counts as operator input for the automatic sign-out.
  outside::InputOutcome TypeKey(std::string_view key);
  // Lets `ms` milliseconds pass on the host clock.
  void Tick(std::int64_t ms) { host_->Advance(ms); }
  // The container's size notification for a window of `w` x `h` pixels.
  void Resized(int wPx, int hPx);

  // Runs host script commands; false with the line and reason in *error when the script is
  // malformed (nothing of it runs then).
  bool RunScript(const std::string& text, std::string* error);

  // What painting needs: the language table and the picture files of the installation.
  PaintResources& Resources();

 private:
  class Paint;
  // The shown control's typed query; null without one.
  const outside::PresetsQuery* Screen() const;
  // The value's row or manometer key with its machine ("Speed factor % - PressB").
  std::string NameWithMachine(const outside::ScreenValue& value) const;
  // Marks the open limit input's group (a value row, the manometer keys, the switch) in `o`.
  void MarkLimitGroup(Overlay& o) const;

  host::HostOptions options_;
  std::ostream& out_;
  std::ostringstream diag_;
  std::unique_ptr<host::Host> host_;
  Scale scale_;
  std::unique_ptr<outside::StandInLanguage> language_;
  std::unique_ptr<outside::InstallationFileNames> fileNames_;
  std::unique_ptr<Paint> resources_;
  outside::Element* held_ = nullptr;
  outside::PanelConfig panelConfig_;
  outside::WebConfig webConfig_;
  int idleSeconds_ = 0;
};

}  // namespace panel
