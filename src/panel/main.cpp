// xtavolin-panel: the operator panel. Hosts the presets screen in a window of the resolution's
// pixel size (or full screen), or renders it to a PNG file with --screenshot. Exit codes are
// those of panel::Exit.

#include <sys/stat.h>
#include <unistd.h>
#include <QApplication>
#include <QScreen>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "base/Journal.h"
#include "engines/users/Rights.h"
#include "host/Locations.h"
#include "panel/DemoCopy.h"
#include "panel/ErrorWindow.h"
#include "panel/Options.h"
#include "panel/PanelWindow.h"
#include "panel/Screenshot.h"
#include "panel/Session.h"
#include "panel/WebFeed.h"
#include "panel/WebScreen.h"
#include "web/Server.h"

namespace {

namespace fs = std::filesystem;

fs::path ProgramFolder() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path(".") : self.parent_path();
}

int Fail(panel::Exit code, const std::string& message) {
  std::cerr << "xtavolin-panel: " << message << std::endl;
  return code;
}

// Qt stops the program when no platform can be opened (a display that does not answer): the
// panel says so and ends with its exit code instead of aborting.
QtMessageHandler previousHandler = nullptr;
bool starting = true;

// Under systemd Qt's own messages go to the journal with the priority of their kind, one line
// each (Qt's texts may span lines).
int JournalPriority(QtMsgType type) {
  switch (type) {
    case QtDebugMsg:
      return journal::kDebug;
    case QtInfoMsg:
      return journal::kInfo;
    case QtWarningMsg:
      return journal::kWarning;
    case QtCriticalMsg:
      return journal::kError;
    case QtFatalMsg:
      return journal::kCritical;
  }
  return journal::kWarning;
}

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg && starting) {
    std::cerr << "xtavolin-panel: cannot open the display: " << message.simplified().toStdString()
              << std::endl;
    std::_Exit(panel::kExitDisplay);
  }
  if (journal::Prefixing() && type != QtFatalMsg) {
    journal::WriteLine(JournalPriority(type),
                       qFormatLogMessage(type, context, message).simplified().toStdString());
    return;
  }
  if (previousHandler) previousHandler(type, context, message);
}

// Qt wants a private runtime folder and warns on every start without one (a session started
// without a login manager has none): the panel makes one of its own.
void EnsureRuntimeFolder() {
  if (const char* d = std::getenv("XDG_RUNTIME_DIR"); d && *d) return;
  const fs::path folder =
      fs::temp_directory_path() / ("xtavolin-runtime-" + std::to_string(getuid()));
  std::error_code ec;
  fs::create_directories(folder, ec);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  struct stat st {};
  if (!ec && lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid())
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}

// The largest layout that fits the screen; 1280 without one (a screenshot).
int ResolutionFitting(const QScreen* screen, bool screenshot) {
  if (!screen || screenshot) return 1280;
  const QSize s = screen->size();
  if (s.width() >= 1280 && s.height() >= 1024) return 1280;
  if (s.width() >= 1024 && s.height() >= 768) return 1024;
  return 800;
}

// A screen smaller than the layout cuts off its lower and right part, the footer with the
// sign-in, SAVE and EXIT among them: the operator could not tell why, so the journal says so.
void WarnWhenTheScreenIsSmaller(const QScreen* screen, const panel::Session& session) {
  if (!screen) return;
  const QSize s = screen->size();
  if (s.width() >= session.WidthPx() && s.height() >= session.HeightPx()) return;
  std::cerr << "xtavolin-panel: warning: the screen (" << s.width() << " x " << s.height()
            << ") is smaller than the layout (" << session.WidthPx() << " x " << session.HeightPx()
            << "), whose lower and right part it cuts off; set a resolution that fits "
               "(--resolution, XTAVOLIN_RESOLUTION, \"parameter<.aufloesung>\" in runtime.ini) "
               "or none, and the panel picks the largest that fits"
            << std::endl;
}

// A path of the [web] section: relative to the installation; empty gives `fallback` there.
fs::path InInstallation(const fs::path& install, const std::string& path, const char* fallback) {
  if (path.empty()) return install / fallback;
  const fs::path p(path);
  return p.is_absolute() ? p : install / p;
}

web::Settings WebSettings(const panel::Session& session, const fs::path& install) {
  const outside::WebConfig& c = session.WebSettings();
  web::Settings s;
  s.webFolder = install / "Web";
  s.cert = InInstallation(install, c.cert, "Web/tls/cert.pem");
  s.key = InInstallation(install, c.key, "Web/tls/key.pem");
  s.viewLevel = c.viewLevel;
  s.controlLevel = c.controlLevel;
  s.maxSessions = c.maxSessions;
  s.idleSeconds = session.IdleSeconds();
  return s;
}

bool HasDisplay() {
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (const char* s = std::getenv(v); s && *s) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  journal::PrefixStandardErrorForTheJournal();
  std::string why;
  auto parsed = panel::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), &why);
  if (!parsed) {
    std::cerr << "xtavolin-panel: " << why << '\n' << panel::kUsage;
    return panel::kExitUsage;
  }
  panel::Options options = *parsed;
  if (options.help) {
    std::cout << panel::kUsage;
    return panel::kExitOk;
  }
  if (options.version) {
    std::cout << "xtavolin-panel " XT_VERSION "\n";
    return panel::kExitOk;
  }

  // A screenshot needs no display: Qt's offscreen platform renders it; nor does a panel that
  // serves browsers only.
  if (!options.screenshot.empty()) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (options.noWindow) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (!HasDisplay())
    return Fail(panel::kExitDisplay,
                "there is no display to open the panel on (DISPLAY is not set); "
                "--screenshot FILE renders the screen without one");

  std::string script;
  if (!options.script.empty()) {
    std::ifstream in(options.script, std::ios::binary);
    std::ostringstream text;
    if (!in || !(text << in.rdbuf()))
      return Fail(panel::kExitUsage, "cannot read the script '" + options.script.string() + "'");
    script = text.str();
  }

  fs::path install;
  if (options.install) {
    install = *options.install;
  } else {
    install = panel::DemoCopyFolder();
    if (install.empty())
      return Fail(panel::kExitInstallation,
                  "no folder for the demo installation (neither XDG_DATA_HOME nor HOME is set); "
                  "give one with --install DIR");
    // An installed panel copies the installed demo; in the build tree, the demo sources and
    // the built limits database.
    const fs::path installed = host::InstalledDemo(ProgramFolder());
    const fs::path source = installed.empty() ? fs::path(XT_DEMO_SOURCE) : installed;
    const fs::path built = installed.empty() ? fs::path(XT_DEMO_BUILD) : installed;
    if (!panel::EnsureDemoCopy(install, source, built, &why))
      return Fail(panel::kExitInstallation, "cannot make the demo installation: " + why);
  }

  // A kiosk account that could change who signs in at which level gets no panel.
  if (const std::string problem = users::KioskRightsProblem(install.string()); !problem.empty())
    return Fail(panel::kExitInstallation, "refusing the installation: " + problem);

  EnsureRuntimeFolder();
  previousHandler = qInstallMessageHandler(OnQtMessage);
  QApplication app(argc, argv);
  starting = false;
  app.setApplicationName(QStringLiteral("xtavolin-panel"));

  // Declared before the session: they outlive the control, which may still report or close
  // the error window while it is destroyed.
  panel::ErrorListModel errors;
  panel::PanelMessageBox boxes(std::cout, nullptr);
  panel::Repaints repaints;

  host::HostOptions ho;
  ho.installation = install;
  ho.library = options.library.empty() ? host::DefaultLibrary(ProgramFolder()) : options.library;
  ho.messageBox = &boxes;
  ho.repaint = &repaints;
  ho.errorReports = [&errors](const outside::ErrorReport& r) { errors.Add(r); };
  ho.errorWindowClosed = [&errors] { errors.Close(); };

  panel::Session session(ho, std::cout);
  boxes.SetSession(&session);
  panel::Started started = session.Start(
      options.resolution, ResolutionFitting(app.primaryScreen(), !options.screenshot.empty()));
  if (started.code != panel::kExitOk) return Fail(started.code, started.message);
  if (options.noExit) session.KeepOpen();

  panel::PanelWindow window(session, options.screenshot.empty() ? 100 : 0);
  repaints.widget = &window;
  window.SetMessageBoxes(&boxes);
  new panel::ErrorListWindow(errors, &window);  // over the screen, owned by the window
  if (!script.empty() && !session.RunScript(script, &why))
    return Fail(panel::kExitUsage, options.script.string() + ", " + why);

  if (!options.screenshot.empty()) {
    if (!panel::WriteScreenshot(window.Render(), options.screenshot.string(), &why))
      return Fail(panel::kExitScreenshot,
                  "cannot write the screenshot '" + options.screenshot.string() + "': " + why);
    std::cout << options.screenshot.string() << std::endl;
    return panel::kExitOk;
  }

  boxes.answeredByScript = false;
  boxes.SetParent(&window);
  WarnWhenTheScreenIsSmaller(app.primaryScreen(), session);

  // The web view: declared after the session, so that it stops before the session goes.
  const std::string listen = options.web.empty() ? session.WebSettings().listen : options.web;
  if (options.noWindow && listen.empty())
    return Fail(panel::kExitUsage, "--no-window needs --web ADDRESS:PORT or [web] listen");
  panel::WebFeed feed(session, window);
  panel::WebScreen webScreen(session, feed, boxes, options.noWindow ? nullptr : &window);
  std::unique_ptr<web::Server> server;
  if (!listen.empty()) {
    web::Settings settings = WebSettings(session, install);
    if (!web::ParseListen(listen, &settings.address, &settings.port))
      return Fail(panel::kExitUsage,
                  "'" + listen + "' is no ADDRESS:PORT to serve the web view on");
    server = std::make_unique<web::Server>(settings, webScreen, panel::PostTo(&app), std::cout);
    // The presets screen to work, and the same screen to watch only.
    if (!server->Show({"/", web::WithControl()}, webScreen) ||
        !server->Show({"/view", web::ViewOnly()}, webScreen))
      return Fail(panel::kExitWeb, "the web view cannot show its screens");
    if (const std::string why = server->Start(); !why.empty())
      return Fail(panel::kExitWeb, "the web view cannot start: " + why);
  }
  if (options.noWindow) return app.exec();
  if (options.fullscreen) {
    // Without a window manager showFullScreen alone keeps the layout's size: the geometry is
    // the screen's, and the control follows the window's size.
    if (const QScreen* screen = app.primaryScreen()) window.setGeometry(screen->geometry());
    window.showFullScreen();
  } else {
    window.setFixedSize(window.size());
    window.show();
  }
  return app.exec();
}
