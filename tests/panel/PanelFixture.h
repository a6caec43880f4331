#pragma once
// The operator panel as xtavolin-panel composes it, on a fresh copy of the demo installation,
// for the Qt Test programs that drive it with real mouse and key events.

#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "elements/Elements.h"
#include "panel/DemoCopy.h"
#include "panel/ErrorWindow.h"
#include "panel/PanelWindow.h"
#include "panel/Session.h"

namespace panel_test {

namespace fs = std::filesystem;
using namespace outside;

inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The panel as xtavolin-panel composes it, on a fresh copy of the demo installation whose
// operator has password level `level` (the level while nobody is signed in).
class Panel {
 public:
  // `fitting`: the layout for the screen, taken when neither `resolution` nor runtime.ini
  // sets one.
  explicit Panel(int level = 3, int resolution = 1280,
                 const std::function<void(const fs::path&)>& prepare = {}, int fitting = 0) {
    root = fs::path(tmp.path().toStdString()) / "demo";
    std::string why;
    const fs::path src = fs::path(qgetenv("XT_SOURCE_DIR").toStdString()) / "demo";
    const fs::path built = fs::path(qgetenv("XT_BUILD_DIR").toStdString()) / "demo";
    ok = panel::EnsureDemoCopy(root, src, built, &why);
    if (!ok) {
      failure = why;
      return;
    }
    std::string ini = ReadFile(root / "runtime.ini");
    // Nobody is signed in: the screen works at the signed-out level.
    ini = std::regex_replace(ini, std::regex(R"((signed_out_level\s*=) *\d+)"),
                             "$1 " + std::to_string(level));
    std::ofstream(root / "runtime.ini", std::ios::binary) << ini;
    if (prepare) prepare(root);

    host::HostOptions o;
    o.installation = root;
    o.library = fs::path(qgetenv("XT_BUILD_DIR").toStdString()) / "bin" / "Tavolin.so";
    o.messageBox = &boxes;
    o.repaint = &repaints;
    o.errorReports = [this](const ErrorReport& r) { errors.Add(r); };
    o.errorWindowClosed = [this] { errors.Close(); };
    session = std::make_unique<panel::Session>(o, out);
    boxes.SetSession(session.get());
    panel::Started s = session->Start(resolution, fitting);
    ok = s.code == panel::kExitOk;
    failure = s.message;
    if (!ok) return;
    window = std::make_unique<panel::PanelWindow>(*session, 0);
    // Two pictures taken a second apart would differ in the header's clock.
    window->TEST_Clock = [] { return std::string("12:00:00"); };
    repaints.widget = window.get();
    window->SetMessageBoxes(&boxes);
    boxes.SetParent(window.get());  // as xtavolin-panel does once the window is there
    errorWindow = new panel::ErrorListWindow(errors, window.get());
    window->show();
    boxes.answeredByScript = false;
  }
  ~Panel() {
    window.reset();
    session.reset();
  }

  Control& control() { return *session->Control(); }
  Element& element(std::string_view name, int index = -1) {
    return control().FindElement(name, index);
  }
  QRect rectOf(const Element& e) {
    const panel::Scale& s = session->PixelScale();
    return QRect(s.Px(e.AbsoluteLeft()), s.Py(e.AbsoluteTop()), s.Px(e.Width), s.Py(e.Height));
  }
  QPoint centreOf(std::string_view name, int index = -1) {
    return rectOf(element(name, index)).center();
  }
  QPoint footerKey(int key) {
    return panel::FooterKeyRect(rectOf(element("Fußzeile")), key).center();
  }
  QPoint maskKey(Eingabemaske::Taste t) {
    auto& mask = static_cast<Eingabemaske&>(element("Eingabemaske"));
    KeyRect k = mask.TastenRechteck(t);
    const panel::Scale& s = session->PixelScale();
    QRect m = rectOf(mask);
    return QPoint(m.left() + s.Px(k.Left + k.Width / 2), m.top() + s.Py(k.Top + k.Height / 2));
  }
  Eingabemaske& mask() { return static_cast<Eingabemaske&>(element("Eingabemaske")); }
  Variant state(const std::string& member) {
    for (auto& [name, value] : control().State())
      if (name == member) return value;
    return Variant();
  }
  // The host variable as `getvar` prints it.
  std::string getvar(const std::string& name) {
    out.str({});
    std::string why;
    session->RunScript("getvar " + name, &why);
    return out.str();
  }
  void click(QPoint at) { QTest::mouseClick(window.get(), Qt::LeftButton, {}, at); }
  void key(Qt::Key k) { QTest::keyClick(window.get(), k); }
  void type(const char* digits) {
    for (const char* c = digits; *c; ++c) QTest::keyClick(window.get(), *c);
  }

  QTemporaryDir tmp;
  fs::path root;
  bool ok = false;
  std::string failure;
  std::ostringstream out;
  panel::ErrorListModel errors;                   // before the session, as in xtavolin-panel
  panel::ErrorListWindow* errorWindow = nullptr;  // over the screen, owned by the window
  panel::PanelMessageBox boxes{out, nullptr};
  panel::Repaints repaints;
  std::unique_ptr<panel::Session> session;
  std::unique_ptr<panel::PanelWindow> window;
};

}  // namespace panel_test

#define REQUIRE_PANEL(p) QVERIFY2((p).ok, (p).failure.c_str())
