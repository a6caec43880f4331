// Entry point of the benchmarks; the file benchmarks work in XT_BENCH_DIR (a real disk folder,
// set by scripts/bench), or in the current folder.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
