#pragma once
// The screens as a host runs them: a fresh copy of the build's demo installation in the
// benchmark folder (a real disk folder), and the headless host's container side on it, which
// loads Tavolin.so and creates the control through the library's class factory.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "host/Host.h"
#include "host/Script.h"

namespace bench {

// A fresh copy of <build>/demo as BenchDir()/`name`.
std::filesystem::path DemoCopy(const std::string& name);

// Every picture file of the installation marked as changed on disk (a later modification
// time), so that the next load decodes it again.
void TouchPictures(const std::filesystem::path& root);

class HostOnDemo {
 public:
  explicit HostOnDemo(const std::filesystem::path& root);
  ~HostOnDemo();

  // Runs script commands (as xtavolin-host reads them). False, with the reason in Problem(),
  // when the script is malformed, a command could not be carried out, an error was reported or
  // a message box was shown (the demo line shows none on these paths).
  bool Run(const std::string& script);
  // Runs `script`; on a failure the benchmark is skipped with the reason. False then.
  bool RunOrSkip(benchmark::State& state, const std::string& script);
  // Runs parsed commands in a timed loop: nothing is checked until Verify.
  void Run(const host::ParsedScript& script) { host_->Run(script); }
  // After the timed loop: skips the benchmark with the reason when, since it was created, a
  // command could not be carried out, an error was reported or a message box shown. False then.
  bool Verify(benchmark::State& state);

  host::Host& Host() { return *host_; }
  const std::string& Problem() const { return problem_; }
  // What the host printed (message boxes, get, getvar, dump, error reports).
  std::string Output() const { return out_.str(); }

 private:
  bool Checked();
  std::ostringstream out_, diag_;
  std::unique_ptr<host::Host> host_;
  std::string problem_;
};

}  // namespace bench
