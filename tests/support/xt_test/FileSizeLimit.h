#pragma once
// A disk that takes no more bytes, for the tests of writes that must fail cleanly: tests run
// as root, where a full disk cannot be had otherwise.

#include <sys/resource.h>

#include <csignal>

namespace xt_test {

// While it lives, no file of this process (or of a process it starts) may grow past `bytes`:
// a write beyond fails (EFBIG) as it does on a full disk, instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) : signal_(std::signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, signal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  void (*signal_)(int);
  rlimit old_{};
};

}  // namespace xt_test
