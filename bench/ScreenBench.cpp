// The presets screen through the host's container side on a copy of the demo installation:
// start-up (create through the class factory), and the activation the host triggers with
// show, with the pictures already decoded and decoded afresh from their files, and for one to
// five machines.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <map>
#include <string>

#include "HostBench.h"

namespace {

using bench::HostOnDemo;

const host::ParsedScript& Parsed(const char* text) {
  // Parsed once, outside the timed loops.
  static std::map<std::string, host::ParsedScript> scripts;
  auto it = scripts.find(text);
  if (it == scripts.end()) it = scripts.emplace(text, host::ParseScript(text)).first;
  return it->second;
}

void BM_Startup(benchmark::State& state) {
  HostOnDemo h(bench::DemoCopy("startup"));
  if (!h.RunOrSkip(state, "var parameter<.aufloesung> " + std::to_string(state.range(0)) +
                              "\ncreate Tavolin\ndestroy\n"))
    return;
  const auto& create = Parsed("create Tavolin\n");
  const auto& destroy = Parsed("destroy\n");
  for (auto _ : state) {
    h.Run(create);
    state.PauseTiming();
    h.Run(destroy);
    state.ResumeTiming();
  }
  h.Verify(state);
}
BENCHMARK(BM_Startup)->Arg(800)->Arg(1024)->Arg(1280)->Unit(benchmark::kMillisecond);

// The screen of `machines` machines at 1280, created and shown once.
bool Shown(benchmark::State& state, HostOnDemo& h, int machines) {
  return h.RunOrSkip(state, "var parameter<.maschinenanzahl> " + std::to_string(machines) +
                                "\ncreate Tavolin\nshow\n");
}

void ShowWarm(benchmark::State& state, int machines) {
  HostOnDemo h(bench::DemoCopy("show"));
  // A save first, so that each show compares the program file with the audit log's state.
  if (!h.RunOrSkip(state, "create Tavolin\nshow\ncall WerteSchreiben\ndestroy\n")) return;
  if (!Shown(state, h, machines)) return;
  const auto& show = Parsed("show\n");
  for (auto _ : state) h.Run(show);
  h.Verify(state);
}

void BM_ShowWarm(benchmark::State& state) {
  ShowWarm(state, 3);
}
BENCHMARK(BM_ShowWarm)->Unit(benchmark::kMillisecond);

void BM_ShowMachines(benchmark::State& state) {
  ShowWarm(state, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_ShowMachines)->DenseRange(1, 5)->Unit(benchmark::kMillisecond);

// Every show finds its picture files changed on disk and decodes them again.
void BM_ShowCold(benchmark::State& state) {
  const auto root = bench::DemoCopy("show-cold");
  HostOnDemo h(root);
  if (!Shown(state, h, 3)) return;
  const auto& show = Parsed("show\n");
  for (auto _ : state) {
    state.PauseTiming();
    bench::TouchPictures(root);
    state.ResumeTiming();
    h.Run(show);
  }
  h.Verify(state);
}
BENCHMARK(BM_ShowCold)->Unit(benchmark::kMillisecond);

// The show on the demo whose limits table holds `N` rows in all: the demo's own and rows of
// 1000 other machine types, with the index of the documented schema and an audit log present.
void BM_ShowLimitsRows(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const auto root = bench::DemoCopy("show-rows" + std::to_string(rows));
  const std::string file = (root / "Tavolin" / "Tavolin.mdb").string();
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* count = nullptr;
  sqlite3_prepare_v2(db, "SELECT count(*) FROM PRESET_DEFS", -1, &count, nullptr);
  sqlite3_step(count);
  const int own = sqlite3_column_int(count, 0);
  sqlite3_finalize(count);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO PRESET_DEFS (machine_type, var_name, offset_or_bitno, abs_min, "
                     "abs_max, Min, Max, Pass, description) VALUES (?1, 'mano', ?2, 0, 1, 0, 1, "
                     "2, 'another machine type')",
                     -1, &s, nullptr);
  for (int i = own; i < rows; ++i) {
    sqlite3_bind_int(s, 1, 2 + i % 1000);
    sqlite3_bind_int(s, 2, i / 1000);
    sqlite3_step(s);
    sqlite3_reset(s);
  }
  sqlite3_finalize(s);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  HostOnDemo h(root);
  if (!h.RunOrSkip(state, "create Tavolin\nshow\ncall WerteSchreiben\ndestroy\n")) return;
  if (!Shown(state, h, 3)) return;
  const auto& show = Parsed("show\n");
  for (auto _ : state) h.Run(show);
  h.Verify(state);
}
BENCHMARK(BM_ShowLimitsRows)->Arg(50)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
