// Operating the presets screen through the host's container side on a copy of the demo
// installation: a touch on a value field until the input mask is open, and WerteSchreiben
// (through the control's dispatch interface, as a host calls it) with the program file
// replaced durably in a real disk folder, for the demo line and for one to five machines.
#include <benchmark/benchmark.h>
#include <linux/magic.h>
#include <sys/vfs.h>

#include <filesystem>
#include <string>

#include "HostBench.h"

namespace {

using bench::HostOnDemo;

void BM_TouchOpensMask(benchmark::State& state) {
  HostOnDemo h(bench::DemoCopy("touch"));
  if (!h.RunOrSkip(state,
                   "create Tavolin\nshow\ntouch Sollwert 16\nget Eingabemaske Aktiv\n"
                   "cancel\nget Eingabemaske Aktiv\n"))
    return;
  if (h.Output().find("Eingabemaske.Aktiv = true\nEingabemaske.Aktiv = false") ==
      std::string::npos) {
    state.SkipWithError(("the touch did not open the input mask: " + h.Output()).c_str());
    return;
  }
  const host::ParsedScript touch = host::ParseScript("touch Sollwert 16\n");
  const host::ParsedScript cancel = host::ParseScript("cancel\n");
  for (auto _ : state) {
    h.Run(touch);
    state.PauseTiming();
    h.Run(cancel);
    state.ResumeTiming();
  }
  if (h.Output().find("ignored:") != std::string::npos)
    state.SkipWithError(("a touch was refused: " + h.Output()).c_str());
  h.Verify(state);
}
BENCHMARK(BM_TouchOpensMask)->Unit(benchmark::kMillisecond);

// WerteSchreiben on the screen of `machines` machines (0: the demo line as it is).
void WriteValues(benchmark::State& state, int machines) {
  const auto root = bench::DemoCopy("write");
  const auto program = root / "Parameter" / "Program.ini";
  // The flushes are what a real disk makes slow; in memory they cost nothing.
  struct statfs disk {};
  if (statfs(root.c_str(), &disk) == 0 && disk.f_type == TMPFS_MAGIC) {
    state.SkipWithError("the benchmark folder is in memory (tmpfs); set XT_BENCH_DIR to a disk");
    return;
  }
  HostOnDemo h(root);
  const std::string count =
      machines ? "var parameter<.maschinenanzahl> " + std::to_string(machines) + "\n" : "";
  if (!h.RunOrSkip(state, count + "create Tavolin\nshow\ncall WerteSchreiben\n")) return;
  const auto before = std::filesystem::last_write_time(program);
  const host::ParsedScript write = host::ParseScript("call WerteSchreiben\n");
  for (auto _ : state) h.Run(write);
  if (!h.Verify(state)) return;
  if (std::filesystem::last_write_time(program) == before)
    state.SkipWithError("Program.ini was not written");
}

void BM_WerteSchreiben(benchmark::State& state) {
  WriteValues(state, 0);
}
BENCHMARK(BM_WerteSchreiben)->Unit(benchmark::kMillisecond);

void BM_WriteMachines(benchmark::State& state) {
  WriteValues(state, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_WriteMachines)->DenseRange(1, 5)->Unit(benchmark::kMillisecond);

}  // namespace
