// A save of one changed value (machine 2's speed factor, entered anew each time) of the
// presets screen on the demo line served over Modbus TCP by the project's test server on
// loopback: how many write requests a save sends (the counter requests_per_save; one per
// contiguous block of changed values), and how long the entry and the save take.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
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
  // Signed out at level 5, so that the speed factor takes an entry.
  std::string ini;
  {
    std::ifstream in(root / "runtime.ini");
    ini.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::size_t level = ini.find("signed_out_level = 0");
  if (level != std::string::npos) ini.replace(level, 20, "signed_out_level = 5");
  std::ofstream(root / "runtime.ini") << ini;
  std::ofstream(root / "runtime.ini", std::ios::app)
      << "\n[modbus]\npoll_interval_ms = 60000\nstale_after_ms = 600000\n"
      << xt_test::DemoLineIni(line.port());
  bench::HostOnDemo h(root);
  if (!h.RunOrSkip(state, "create Tavolin\nshow\ncall WerteSchreiben\n")) return;
  const host::ParsedScript write[2] = {
      host::ParseScript("touch Sollwert 17\nenter 90\ncall WerteSchreiben\n"),
      host::ParseScript("touch Sollwert 17\nenter 91\ncall WerteSchreiben\n")};
  line.ResetCounts();
  int i = 0;
  for (auto _ : state) h.Run(write[i++ % 2]);
  if (!h.Verify(state)) return;
  const double saves = static_cast<double>(state.iterations());
  state.counters["requests_per_save"] = WriteRequests(line) / saves;
  state.counters["register_blocks_per_save"] = line.Requests(16) / saves;
  state.counters["coil_blocks_per_save"] = (line.Requests(15) + line.Requests(5)) / saves;
}
BENCHMARK(BM_ModbusSave)->Unit(benchmark::kMillisecond);

}  // namespace
