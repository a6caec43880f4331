// The INI store against what an integrator would pick instead, on the same bytes: inih's
// INIReader (parse into its map, then the lookups) and QSettings in IniFormat. Each side reads
// the file, does the same 100 lookups, and closes it.
#include <INIReader.h>
#include <benchmark/benchmark.h>

#include <QSettings>
#include <QString>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchDir.h"
#include "MService/IniStore.h"
#include "Paired.h"

namespace {

constexpr int kEntriesPerSection = 10;

struct Lookup {
  std::string section, key;
};

// A program file of about `lines` lines: sections "MachineN" of ten "KeyM=value" entries.
std::string WriteIni(int lines) {
  std::string path = (BenchDir() / ("ini_" + std::to_string(lines) + ".ini")).string();
  std::ofstream out(path, std::ios::binary);
  int written = 0;
  for (int s = 1; written < lines; ++s) {
    out << "[Machine" << s << "]\r\n";
    ++written;
    for (int k = 1; k <= kEntriesPerSection && written < lines; ++k, ++written)
      out << "Key" << k << "=" << (s * 100 + k) << "\r\n";
  }
  return path;
}

// The store takes its tables as they stood when the file it read last, or the one before, is
// opened again with the same bytes. Three files of the same entries in turn (each with one empty
// line more than the one before) make every round read its file, as the other sides do: the
// paths of the three.
std::vector<std::string> ThreeInTurn(const std::string& path) {
  std::vector<std::string> paths = {path};
  for (int i = 1; i < 3; ++i) {
    const std::string next = path + ".turn" + std::to_string(i) + ".ini";
    std::filesystem::copy_file(paths.back(), next,
                               std::filesystem::copy_options::overwrite_existing);
    std::ofstream(next, std::ios::binary | std::ios::app) << "\r\n";
    paths.push_back(next);
  }
  return paths;
}

// 100 lookups spread over the whole file, each one an existing entry.
std::vector<Lookup> Lookups(int lines) {
  int sections = lines / (kEntriesPerSection + 1);
  std::vector<Lookup> l;
  for (int i = 0; i < 100; ++i)
    l.push_back({"Machine" + std::to_string(1 + (i * 37) % sections),
                 "Key" + std::to_string(1 + (i * 7) % kEntriesPerSection)});
  return l;
}

void BM_IniXTavolin(benchmark::State& state) {
  int lines = static_cast<int>(state.range(0));
  const std::vector<std::string> paths = ThreeInTurn(WriteIni(lines));
  auto lookups = Lookups(lines);
  std::size_t next = 0;
  for (auto _ : state) {
    MService::OpenIni(paths[next++ % paths.size()], false, false);
    for (const Lookup& l : lookups)
      benchmark::DoNotOptimize(MService::InputIniString(l.section, l.key, false));
    MService::CloseIni();
  }
}
BENCHMARK(BM_IniXTavolin)->Arg(100)->Arg(500)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_IniINIReader(benchmark::State& state) {
  int lines = static_cast<int>(state.range(0));
  std::string path = WriteIni(lines);
  auto lookups = Lookups(lines);
  for (auto _ : state) {
    INIReader reader(path);
    for (const Lookup& l : lookups) benchmark::DoNotOptimize(reader.Get(l.section, l.key, ""));
  }
}
BENCHMARK(BM_IniINIReader)
    ->Arg(100)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);

// QSettings keeps recently used files in a process-wide cache; rotating over more copies than
// it keeps makes every round read its file, as the other two do.
void BM_IniQSettings(benchmark::State& state) {
  int lines = static_cast<int>(state.range(0));
  std::string path = WriteIni(lines);
  auto lookups = Lookups(lines);
  std::vector<QString> copies;
  for (int i = 0; i < 64; ++i) {
    std::string copy = path + "." + std::to_string(i) + ".ini";
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
    copies.push_back(QString::fromStdString(copy));
  }
  std::vector<QString> keys;
  for (const Lookup& l : lookups) keys.push_back(QString::fromStdString(l.section + "/" + l.key));
  std::size_t next = 0;
  for (auto _ : state) {
    QSettings settings(copies[next++ % copies.size()], QSettings::IniFormat);
    for (const QString& k : keys) benchmark::DoNotOptimize(settings.value(k));
  }
}
BENCHMARK(BM_IniQSettings)
    ->Arg(100)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);

// The three in turn on the same file: the ratios ours / inih and ours / QSettings of one run.
void BM_IniRatio(benchmark::State& state) {
  int lines = static_cast<int>(state.range(0));
  std::string path = WriteIni(lines);
  auto lookups = Lookups(lines);
  std::vector<QString> copies;
  for (int i = 0; i < 64; ++i) {
    std::string copy = path + ".r" + std::to_string(i) + ".ini";
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
    copies.push_back(QString::fromStdString(copy));
  }
  std::vector<QString> keys;
  for (const Lookup& l : lookups) keys.push_back(QString::fromStdString(l.section + "/" + l.key));
  std::size_t next = 0, turn = 0;
  const std::vector<std::string> paths = ThreeInTurn(path);
  bench::Side ours{"xtavolin", [&] {
                     MService::OpenIni(paths[turn++ % paths.size()], false, false);
                     for (const Lookup& l : lookups)
                       benchmark::DoNotOptimize(MService::InputIniString(l.section, l.key, false));
                     MService::CloseIni();
                   }};
  bench::Side inih{"inih", [&] {
                     INIReader reader(path);
                     for (const Lookup& l : lookups)
                       benchmark::DoNotOptimize(reader.Get(l.section, l.key, ""));
                   }};
  bench::Side qt{"qsettings", [&] {
                   QSettings settings(copies[next++ % copies.size()], QSettings::IniFormat);
                   for (const QString& k : keys) benchmark::DoNotOptimize(settings.value(k));
                 }};
  // The answers agree before anything is timed, on both files of ours.
  INIReader check(path);
  for (const std::string& p : paths) {
    MService::OpenIni(p, false, false);
    for (const Lookup& l : lookups)
      if (MService::InputIniString(l.section, l.key, false) != check.Get(l.section, l.key, "?")) {
        MService::CloseIni();
        state.SkipWithError("the INI store and inih give different values");
        return;
      }
    MService::CloseIni();
  }
  bench::RunPaired(state, ours, {inih, qt});
}
BENCHMARK(BM_IniRatio)
    ->Arg(100)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
