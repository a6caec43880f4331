// Operating the presets screen through the host's container side on a copy of the demo
// installation: a touch on a value field until the input mask is open, and WerteSchreiben
// (through the control's dispatch interface, as a host calls it) with the program file
// replaced durably in a real disk folder, for the demo line and for one to five machines.
#include <benchmark/benchmark.h>
#include <linux/magic.h>
#include <sys/vfs.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "BenchDir.h"
#include "HostBench.h"
#include "Paired.h"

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

std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteText(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

bool OnTmpfs(const std::filesystem::path& p) {
  struct statfs disk {};
  return statfs(p.c_str(), &disk) == 0 && disk.f_type == TMPFS_MAGIC;
}

// Appends `bytes` to `path` and flushes it, as the audit log is written.
void AppendFlushed(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (::write(fd, bytes.data(), bytes.size()) < 0) benchmark::DoNotOptimize(fd);
  ::fsync(fd);
  ::close(fd);
}

// The bare durable replace of `path` by `bytes`: a temporary file written and flushed, renamed
// over the old one, the folder flushed.
void ReplaceFlushed(const std::filesystem::path& path, const std::string& bytes) {
  const std::string tmp = path.string() + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (::write(fd, bytes.data(), bytes.size()) < 0) benchmark::DoNotOptimize(fd);
  ::fsync(fd);
  ::close(fd);
  ::rename(tmp.c_str(), path.c_str());
  const int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ::fsync(dir);
  ::close(dir);
}

// The lines of the last save in the log: its intent, and what follows it.
bool LastSave(const std::string& log, std::string& intent, std::string& rest) {
  const std::size_t begins = log.rfind("{\"time\"", log.rfind("\"event\":\"save begins\""));
  if (begins == std::string::npos) return false;
  const std::size_t after = log.find('\n', begins);
  if (after == std::string::npos) return false;
  intent = log.substr(begins, after + 1 - begins);
  rest = log.substr(after + 1);
  return rest.find("\"event\":\"save ended\"") != std::string::npos;
}

// A save that changes a value each time (the speed factor of machine 2, entered through the
// input mask outside the timing), so that it writes a "value" line to the audit log and flushes
// three times (the intent, the program file, the end), against the bare durable writes of the
// same bytes: the intent appended and flushed, the program file replaced, the rest appended and
// flushed. `lines`: the program file is padded to that many lines (0: the demo's own).
void BM_SaveChange(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const auto root = bench::DemoCopy("save" + std::to_string(lines));
  if (OnTmpfs(root)) {
    state.SkipWithError("the benchmark folder is in memory (tmpfs); set XT_BENCH_DIR to a disk");
    return;
  }
  const auto program = root / "Parameter" / "Program.ini";
  const auto log = root / "Parameter" / "Program.log";
  std::string ini = ReadText(root / "runtime.ini");
  const std::size_t level = ini.find("signed_out_level = 0");
  if (level != std::string::npos) ini.replace(level, 20, "signed_out_level = 5");
  WriteText(root / "runtime.ini", ini);
  if (lines > 0) {
    std::string text = ReadText(program);
    int n = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    for (int s = 1; n < lines; ++s) {
      text += "[Extra" + std::to_string(s) + "]\r\n";
      for (int k = 1; k <= 10 && ++n < lines; ++k)
        text += "Key" + std::to_string(k) + "=" + std::to_string(s * 100 + k) + "\r\n";
      ++n;
    }
    WriteText(program, text);
  }
  HostOnDemo h(root);
  if (!h.RunOrSkip(state,
                   "create Tavolin\nshow\ntouch Sollwert 17\nenter 91\ncall WerteSchreiben\n"))
    return;
  std::string intent, rest;
  if (!LastSave(ReadText(log), intent, rest) || rest.find("drehfak_2") == std::string::npos) {
    state.SkipWithError("the save wrote no value line to the audit log");
    return;
  }
  const std::string bytes = ReadText(program);
  const auto bare = BenchDir() / ("save-bare" + std::to_string(lines));
  std::filesystem::remove_all(bare);
  std::filesystem::create_directories(bare);
  const std::string bareLog = (bare / "Program.log").string();

  int value = 90;
  const host::ParsedScript write = host::ParseScript("call WerteSchreiben\n");
  bench::Side ours{
      "save", [&] { h.Run(write); },
      [&] {
        h.Run(host::ParseScript("touch Sollwert 17\nenter " + std::to_string(value) + "\n"));
        value = value == 90 ? 91 : 90;
      }};
  bench::Side theirs{"bare", [&] {
                       AppendFlushed(bareLog, intent);
                       ReplaceFlushed(bare / "Program.ini", bytes);
                       AppendFlushed(bareLog, rest);
                     }};
  const std::size_t before = ReadText(log).size();
  bench::RunPaired(state, ours, {theirs});
  if (!h.Verify(state)) return;
  const std::string after = ReadText(log).substr(before);
  std::size_t values = 0;
  for (std::size_t p = 0; (p = after.find("parameter<.drehfak_2>", p)) != std::string::npos; ++p)
    ++values;
  if (values < static_cast<std::size_t>(state.iterations()))
    state.SkipWithError("not every save wrote its change to the audit log");
  state.counters["program_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_SaveChange)->Arg(0)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
