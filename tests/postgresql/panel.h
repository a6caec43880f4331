#pragma once
// A panel process (xt_pg_panel) on an installation: its script parts run one after the other,
// and the test acts between them (stops the server, lets other panels go).

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "xt_test/Files.h"
#include "xt_test/Json.h"

namespace pg_test {

namespace fs = std::filesystem;

// What one panel printed, and its dump when the last part made one.
struct PanelRun {
  int status = -1;
  std::string out;
  xt_test::Json dump;
};

class Panel {
 public:
  // Starts the panel on `root` with the parts; the last one ends with a dump.
  Panel(const fs::path& root, std::vector<std::string> parts) : root_(root) {
    parts.back() += "dump \"" + (root_ / "dump.json").string() + "\"\n";
    std::vector<std::string> args = {
        (xt_test::BuildDir() / "tests" / "postgresql" / "xt_pg_panel").string(), root_.string(),
        (xt_test::BuildDir() / "bin" / "Tavolin.so").string(), Out().string()};
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const fs::path file = root_ / ("part" + std::to_string(i + 1) + ".script");
      xt_test::WriteAll(file, parts[i]);
      args.push_back(file.string());
    }
    for (int n = 1; n <= static_cast<int>(parts.size()); ++n) {
      fs::remove(Signal("ready", n));
      fs::remove(Signal("go", n));
    }
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;
  ~Panel() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // True once part `n` ran (false when the process ended before).
  bool AwaitPart(int n) {
    while (!fs::exists(Signal("ready", n))) {
      if (Ended(WNOHANG)) return false;
      usleep(2000);
    }
    return true;
  }
  // Lets the part after `n` run.
  void Go(int n) { xt_test::WriteAll(Signal("go", n), ""); }

  PanelRun Finish() {
    Ended(0);
    PanelRun r{status_, xt_test::ReadAll(Out()), {}};
    if (fs::exists(root_ / "dump.json"))
      r.dump = xt_test::JsonLeser(xt_test::ReadAll(root_ / "dump.json")).Alles();
    return r;
  }

 private:
  fs::path Out() const { return root_ / "panel.out"; }
  fs::path Signal(const char* what, int n) const {
    return Out().string() + "." + what + std::to_string(n);
  }
  bool Ended(int flags) {
    if (pid_ <= 0) return true;
    int raw = 0;
    if (waitpid(pid_, &raw, flags) != pid_) return false;
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    pid_ = -1;
    return true;
  }

  fs::path root_;
  pid_t pid_ = -1;
  int status_ = -1;
};

}  // namespace pg_test
