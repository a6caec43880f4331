/*
 * Runs scripts on a host over a throwaway copy of the demo and judges success from the text it
 * printed. Both streams gather output from construction on and are not cleared here, so one
 * reported failure makes later checks fail too.
 */
#include "HostBench.h"

#include <chrono>

#include "BenchDir.h"

namespace bench {

namespace fs = std::filesystem;

fs::path DemoCopy(const std::string& name) {
  const fs::path root = BenchDir() / name;
  // Without an overwrite option the copy fails on files already there, so the old folder goes
  // first.
  fs::remove_all(root);
  fs::copy(XT_BENCH_DEMO_DIR, root, fs::copy_options::recursive);
  return root;
}

void TouchPictures(const fs::path& root) {
  static auto next = fs::file_time_type::clock::now();
  // The time is kept between calls, so two calls within the same second still stamp different
  // times.
  next += std::chrono::seconds(1);
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string ext = e.path().extension().string();
    if (e.is_regular_file() && (ext == ".gif" || ext == ".bmp" || ext == ".wmf"))
      fs::last_write_time(e.path(), next);
  }
}

HostOnDemo::HostOnDemo(const fs::path& root) {
  host::HostOptions options;
  options.installation = root;
  options.library = XT_BENCH_LIBRARY;
  host_ = std::make_unique<host::Host>(options, out_, diag_);
}

HostOnDemo::~HostOnDemo() = default;

bool HostOnDemo::Run(const std::string& script) {
  host::ParsedScript parsed = host::ParseScript(script);
  // A malformed script ends here, before any of its commands run.
  if (parsed.error) {
    problem_ = "line " + std::to_string(parsed.error->line) + ": " + parsed.error->message;
    return false;
  }
  host_->Run(parsed);
  return Checked();
}

bool HostOnDemo::Checked() {
  const std::string out = out_.str();
  // Diagnostics win over printed errors as the reason.
  if (!diag_.str().empty()) {
    problem_ = diag_.str();
  } else if (out.find("error: ") != std::string::npos ||
             out.find("msgbox: ") != std::string::npos) {
    problem_ = out;
  } else {
    return true;
  }
  return false;
}

bool HostOnDemo::RunOrSkip(benchmark::State& state, const std::string& script) {
  if (Run(script)) return true;
  state.SkipWithError(problem_.c_str());
  return false;
}

bool HostOnDemo::Verify(benchmark::State& state) {
  if (Checked()) return true;
  state.SkipWithError(problem_.c_str());
  return false;
}

}  // namespace bench
