// The operator panel: a full repaint of the presets screen into an offscreen image, as the
// panel window renders it (Qt's offscreen platform), the panel program's peak memory after
// showing the screen, measured on xtavolin-panel itself rendering a screenshot, and one report
// added to the error window after many before it.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "BenchDir.h"
#include "HostBench.h"
#include "Paired.h"
#include "panel/ErrorWindow.h"
#include "panel/PanelWindow.h"
#include "panel/Session.h"

namespace {

namespace fs = std::filesystem;

// Qt's offscreen platform, with a runtime folder of its own when the session has none (Qt
// warns without one); for this process and the panel programs it starts.
void OffscreenEnvironment() {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return;
  const fs::path dir = BenchDir() / "xdg-runtime";
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
}

// One application for the process, kept to the end.
void NeedApplication() {
  if (QApplication::instance()) return;
  OffscreenEnvironment();
  static int argc = 1;
  static char name[] = "xt_bench";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

void BM_PanelRepaint(benchmark::State& state) {
  NeedApplication();
  const fs::path root = bench::DemoCopy("panel");
  host::HostOptions options;
  options.installation = root;
  options.library = XT_BENCH_LIBRARY;
  std::ostringstream out;
  panel::Session session(options, out);
  const panel::Started started = session.Start(static_cast<int>(state.range(0)));
  if (started.code != panel::kExitOk) {
    state.SkipWithError(started.message.c_str());
    return;
  }
  panel::PanelWindow window(session, 0);
  QImage first = window.Render();
  if (first.width() != state.range(0)) {
    state.SkipWithError(
        ("the screen is " + std::to_string(first.width()) + " pixels wide").c_str());
    return;
  }
  for (auto _ : state) {
    QImage image = window.Render();
    benchmark::DoNotOptimize(image.constBits());
  }
  if (out.str().find("error: ") != std::string::npos ||
      out.str().find("msgbox: ") != std::string::npos)
    state.SkipWithError(out.str().c_str());
}
BENCHMARK(BM_PanelRepaint)->Arg(800)->Arg(1024)->Arg(1280)->Unit(benchmark::kMillisecond);

// Sends `type` of the left button at `at` to `window`, as Qt delivers a touch's.
void SendMouse(QWidget& window, QEvent::Type type, QPoint at) {
  QMouseEvent e(type, QPointF(at), window.mapToGlobal(QPointF(at)), Qt::LeftButton,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&window, &e);
}

// A touch at the panel until its picture is repainted, as the window does it: the touch on
// Sollwert(17) (press and release through the window's own handlers; the keypad opens over
// it, Escape closes it between the runs), the area the window then asks to have repainted,
// and the window's own paint of that area (QWidget::render with the region). Theirs: a plain
// widget rendering the same region. The counter ratio_plain is ours over theirs.
void BM_PanelTouchRepaint(benchmark::State& state) {
  NeedApplication();
  const fs::path root = bench::DemoCopy("panel-touch");
  {
    // Nobody signed in works at level 5: the touch opens the keypad.
    std::ifstream in(root / "runtime.ini");
    std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string key = "signed_out_level = 0";
    if (const auto at = ini.find(key); at != std::string::npos)
      ini.replace(at, key.size(), "signed_out_level = 5");
    std::ofstream(root / "runtime.ini", std::ios::trunc) << ini;
  }
  host::HostOptions options;
  options.installation = root;
  options.library = XT_BENCH_LIBRARY;
  std::ostringstream out;
  panel::Session session(options, out);
  if (const panel::Started s = session.Start(1280); s.code != panel::kExitOk) {
    state.SkipWithError(s.message.c_str());
    return;
  }
  panel::PanelWindow window(session, 0);
  window.TEST_Clock = [] { return std::string("12:00:00"); };
  QImage screen = window.Render();
  window.TEST_TakeRequested();
  const outside::Element& field = session.Control()->FindElement("Sollwert", 17);
  const panel::Scale& scale = session.PixelScale();
  const QPoint at(scale.Px(field.AbsoluteLeft() + field.Width / 2),
                  scale.Py(field.AbsoluteTop() + field.Height / 2));
  // What render paints lies at the offset of the region's top left.
  auto paint = [&](QWidget& w, QImage& into, const QRegion& r) {
    if (!r.isEmpty()) w.render(&into, r.boundingRect().topLeft(), r);
  };
  QRegion region;
  long long pixels = 0;
  QWidget plain;
  plain.setAttribute(Qt::WA_DontShowOnScreen);
  plain.resize(screen.size());
  QImage plainImage(screen.size(), QImage::Format_RGB32);
  bench::Side ours{"touch", [&] {
                     SendMouse(window, QEvent::MouseButtonPress, at);
                     SendMouse(window, QEvent::MouseButtonRelease, at);
                     region = window.TEST_TakeRequested();
                     paint(window, screen, region);
                   }};
  ours.before = [&] {
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &escape);
    paint(window, screen, window.TEST_TakeRequested());
  };
  bench::Side theirs{"plain", [&] { paint(plain, plainImage, region); }};
  bench::RunPaired(state, ours, {theirs});
  for (const QRect& r : region) pixels += static_cast<long long>(r.width()) * r.height();
  state.counters["region_px"] = static_cast<double>(pixels);
  if (region.isEmpty())
    state.SkipWithError("the touch changed nothing on the screen");
  else if (screen != window.Render())
    state.SkipWithError("the partial repaints did not give the window's full picture");
}
BENCHMARK(BM_PanelTouchRepaint)->UseManualTime()->Unit(benchmark::kMillisecond);

// Runs xtavolin-panel rendering the screen at 1280 into a screenshot; the child's peak
// resident memory is the counter peak_rss_mb.
void BM_PanelPeakRss(benchmark::State& state) {
  OffscreenEnvironment();
  const fs::path root = bench::DemoCopy("panel-rss");
  const std::string program = XT_BENCH_PANEL, install = root.string(),
                    shot = (root / "shot.png").string();
  double peakMb = 0;
  for (auto _ : state) {
    const pid_t pid = fork();
    if (pid == 0) {
      if (!freopen("/dev/null", "w", stdout)) _exit(127);
      execl(program.c_str(), program.c_str(), "--install", install.c_str(), "--resolution", "1280",
            "--screenshot", shot.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      state.SkipWithError("xtavolin-panel --screenshot failed");
      return;
    }
    peakMb = std::max(peakMb, usage.ru_maxrss / 1024.0);  // ru_maxrss is in KiB
  }
  if (!fs::exists(shot)) state.SkipWithError("no screenshot was written");
  state.counters["peak_rss_mb"] = peakMb;
}
BENCHMARK(BM_PanelPeakRss)->Iterations(3)->Unit(benchmark::kMillisecond);

// Runs the program with `args` to its end, its output to /dev/null; whether it ended with 0.
bool RunToEnd(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (!freopen("/dev/null", "w", stdout)) _exit(127);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// xtavolin-panel from its start to a finished screenshot of the demo at 1280, against a
// minimal Qt program rendering an empty widget of the same size to PNG; both as new processes,
// in turn. Each screenshot is removed before its run and must be there after it.
void BM_PanelStartScreenshot(benchmark::State& state) {
  OffscreenEnvironment();
  const fs::path root = bench::DemoCopy("panel-start");
  const std::string shot = (root / "shot.png").string(), empty = (root / "empty.png").string();
  bool ran = true;
  bench::Side ours{"panel",
                   [&] {
                     ran = RunToEnd({XT_BENCH_PANEL, "--install", root.string(), "--resolution",
                                     "1280", "--screenshot", shot}) &&
                           fs::exists(shot) && ran;
                   },
                   [&] { fs::remove(shot); }};
  bench::Side minimal{"minimal_qt",
                      [&] {
                        ran = RunToEnd({XT_BENCH_MINIMAL_QT, empty}) && fs::exists(empty) && ran;
                      },
                      [&] { fs::remove(empty); }};
  bench::RunPaired(state, ours, {minimal});
  if (!ran) state.SkipWithError("a program did not write its screenshot");
}
BENCHMARK(BM_PanelStartScreenshot)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

// Report n of a failed save, as the variable service words it: one of `lines` variables.
outside::ErrorReport FailedWrite(long long n, long long lines) {
  const std::string variable = "parameter<.drehfak_" + std::to_string(n % lines) + ">";
  return {57, "Device I/O error: '" + variable + "' on press (127.0.0.1:1502, unit 1): no answer",
          "XTavolin", "###U:### ###B:false### ###F:0###WerteSchreiben", true};
}

// The N-th report (the argument) to the panel's error window over a shown screen at 1280,
// until the screen has processed its events (the table laid out and painted). Before each
// timed report, outside the timing, a new window gets the N - 1 reports before it, as the
// panel's does at start, and is shown. Of the reports, `lines` differ; with lines = 0 each
// begins a line of its own, so the full window drops a line for it. The first report also
// opens the window; the second is the first to an open one.
void ErrorWindowReport(benchmark::State& state, long long lines) {
  NeedApplication();
  const long long before = state.range(0) - 1;
  const long long kinds = lines > 0 ? lines : before + 1;
  for (auto _ : state) {
    QWidget screen;
    screen.resize(1280, 1024);
    panel::ErrorListModel model;
    for (long long n = 0; n < before; ++n) model.Add(FailedWrite(n, kinds));
    auto* window = new panel::ErrorListWindow(model, &screen);
    screen.show();
    QCoreApplication::processEvents();
    const outside::ErrorReport next = FailedWrite(before, kinds);

    const auto start = std::chrono::steady_clock::now();
    model.Add(next);
    QCoreApplication::processEvents();
    const auto took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(took).count());

    const auto row = model.Lines().RowOf(panel::LineOf(next, {}));
    const long long count = lines > 0 ? (before / lines) + 1 : 1;
    if (!window->isVisible() || model.Lines().Reports() != before + 1 || !row ||
        model.Lines().Row(*row).count != count || window->View().rowAt(0) != 0) {
      state.SkipWithError("the report is not in the open window");
      return;
    }
  }
}

void BM_ErrorWindowNewLine(benchmark::State& state) {
  ErrorWindowReport(state, 0);
}
// Reports of failed saves of 96 values each: the first begins a line, later ones fold.
void BM_ErrorWindowFailedSaves(benchmark::State& state) {
  ErrorWindowReport(state, 96);
}
BENCHMARK(BM_ErrorWindowNewLine)
    ->Arg(1)
    ->Arg(2)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ErrorWindowFailedSaves)
    ->Arg(1)
    ->Arg(2)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
