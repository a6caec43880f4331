// A save of the presets screen on the demo line served over Modbus TCP by the project's test
// server on loopback: how many write requests a save sends (the counter requests_per_save;
// one per contiguous block of the line's map), and how long the save takes.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "DemoLine.h"
#include "HostBench.h"
#include "ModbusTestServer.h"

namespace {

int WriteRequests(xt_test::ModbusTestServer& line) {
  return line.Requests(5) + line.Requests(6) + line.Requests(15) + line.Requests(16);
}

void BM_ModbusSave(benchmark::State& state) {
  xt_test::ModbusTestServer line;
  xt_test::LoadDemoLine(line);
  const auto root = bench::DemoCopy("modbus");
  std::ofstream(root / "runtime.ini", std::ios::app)
      << "\n[modbus]\npoll_interval_ms = 60000\nstale_after_ms = 600000\n"
      << xt_test::DemoLineIni(line.port());
  bench::HostOnDemo h(root);
  if (!h.RunOrSkip(state, "create Tavolin\nshow\ncall WerteSchreiben\n")) return;
  const host::ParsedScript write = host::ParseScript("call WerteSchreiben\n");
  line.ResetCounts();
  for (auto _ : state) h.Run(write);
  if (!h.Verify(state)) return;
  const double saves = static_cast<double>(state.iterations());
  state.counters["requests_per_save"] = WriteRequests(line) / saves;
  state.counters["register_blocks_per_save"] = line.Requests(16) / saves;
  state.counters["coil_blocks_per_save"] = (line.Requests(15) + line.Requests(5)) / saves;
}
BENCHMARK(BM_ModbusSave)->Unit(benchmark::kMillisecond);

}  // namespace
