// The operator panel: a full repaint of the presets screen into an offscreen image, as the
// panel window renders it (Qt's offscreen platform), and the panel program's peak memory after
// showing the screen, measured on xtavolin-panel itself rendering a screenshot.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "BenchDir.h"
#include "HostBench.h"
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

}  // namespace
