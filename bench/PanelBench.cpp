// The operator panel: a full repaint of the presets screen of the demo line into an offscreen
// image at each resolution, and the process's peak memory once the screen is shown.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "BenchDir.h"
#include "panel/DemoCopy.h"
#include "panel/ElementPainter.h"
#include "panel/Session.h"

namespace {

namespace fs = std::filesystem;

QGuiApplication& App() {
  static int argc = 1;
  static char name[] = "xt_bench";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QGuiApplication(argc, argv);
  }();
  return *app;
}

// The presets screen on a fresh copy of the demo installation, shown at `resolution`.
struct Shown {
  explicit Shown(int resolution) {
    App();
    root = BenchDir() / ("panel-demo-" + std::to_string(resolution));
    fs::remove_all(root);
    std::string why;
    if (!panel::EnsureDemoCopy(root, XT_PROJECT_SOURCE "/demo", XT_PROJECT_BUILD "/demo", &why))
      std::abort();
    host::HostOptions o;
    o.installation = root;
    o.library = XT_PROJECT_BUILD "/bin/Tavolin.so";
    session = std::make_unique<panel::Session>(o, out);
    if (session->Start(resolution).code != panel::kExitOk) std::abort();
  }
  fs::path root;
  std::ostringstream out;
  std::unique_ptr<panel::Session> session;
};

void BM_PanelRepaint(benchmark::State& state) {
  Shown shown(static_cast<int>(state.range(0)));
  panel::Session& s = *shown.session;
  QImage image(s.WidthPx(), s.HeightPx(), QImage::Format_RGB32);
  panel::ImageCache images;  // as the window keeps it between paints
  for (auto _ : state) {
    QPainter p(&image);
    panel::ElementPainter painter(p, s.PixelScale(), s.Resources(), images);
    painter.PaintControl(*s.Control());
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_PanelRepaint)->Arg(800)->Arg(1024)->Arg(1280)->Unit(benchmark::kMillisecond);

void BM_PanelPeakRss(benchmark::State& state) {
  Shown shown(1280);
  panel::Session& s = *shown.session;
  QImage image(s.WidthPx(), s.HeightPx(), QImage::Format_RGB32);
  panel::ImageCache images;
  for (auto _ : state) {
    QPainter p(&image);
    panel::ElementPainter painter(p, s.PixelScale(), s.Resources(), images);
    painter.PaintControl(*s.Control());
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_PanelPeakRss)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
