#pragma once
// Ratio benchmarks: our path and the bare ones it is compared with run in turn, once each per
// iteration and each timed on its own, so that the load of the machine falls on all alike.
// The benchmark's time is ours; the counters are each side's median (`<name>_ms`) and the
// ratio of the medians (`ratio_<name>`: ours / theirs), which the console prints.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace bench {

struct Side {
  std::string name;
  std::function<void()> run;             // timed
  std::function<void()> before = [] {};  // untimed, before each run
};

inline double MedianMs(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Use with ->UseManualTime().
inline void RunPaired(benchmark::State& state, const Side& ours, const std::vector<Side>& theirs) {
  using Clock = std::chrono::steady_clock;
  auto timed = [](const Side& s) {
    s.before();
    const auto t0 = Clock::now();
    s.run();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  };
  std::vector<double> mine;
  std::vector<std::vector<double>> others(theirs.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < theirs.size(); ++i) others[i].push_back(timed(theirs[i]));
    const double t = timed(ours);
    mine.push_back(t);
    state.SetIterationTime(t / 1000.0);
  }
  const double m = MedianMs(mine);
  state.counters[ours.name + "_ms"] = m;
  for (std::size_t i = 0; i < theirs.size(); ++i) {
    const double o = MedianMs(others[i]);
    state.counters[theirs[i].name + "_ms"] = o;
    state.counters["ratio_" + theirs[i].name] = o > 0 ? m / o : 0;
  }
}

}  // namespace bench
