#pragma once
// The folder the file benchmarks write in: XT_BENCH_DIR, else bench-work in the current folder.

#include <cstdlib>
#include <filesystem>

inline std::filesystem::path BenchDir() {
  const char* dir = std::getenv("XT_BENCH_DIR");
  std::filesystem::path p = dir && *dir ? dir : "bench-work";
  std::filesystem::create_directories(p);
  return p;
}
