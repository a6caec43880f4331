#pragma once
// How often a file is opened, by this process or any other (a program a test runs), seen
// through inotify: for a test that a program reads a file once.

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>

namespace xt_test {

class FileOpens {
 public:
  // Watches `file` from now on; Watching() is false when the file cannot be watched.
  explicit FileOpens(const std::filesystem::path& file)
      : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // Closes are watched too: inotify merges an event with an identical one still unread, so
    // two opens in a row without their closes between them would count once.
    if (fd_ >= 0 && inotify_add_watch(fd_, file.c_str(), IN_OPEN | IN_CLOSE) < 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~FileOpens() {
    if (fd_ >= 0) close(fd_);
  }
  FileOpens(const FileOpens&) = delete;
  FileOpens& operator=(const FileOpens&) = delete;

  bool Watching() const { return fd_ >= 0; }

  // The opens since the watch began, as far as they have been reported (a program that has
  // ended has reported all of its own).
  int Count() {
    alignas(inotify_event) char buf[4096];
    for (ssize_t n; fd_ >= 0 && (n = read(fd_, buf, sizeof buf)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        if (e->mask & IN_OPEN) ++opens_;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    return opens_;
  }

 private:
  int fd_;
  int opens_ = 0;
};

}  // namespace xt_test
