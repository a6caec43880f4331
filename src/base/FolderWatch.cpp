/*
 * Turns inotify notices into counters, so that a cache can compare numbers instead of looking at
 * its files again. Stamp sets the watch and returns the folder's current count; Unchanged drains
 * the queue into the counts and compares them with the stamps. Counts, epoch and the number of
 * open looks share one mutex. StampPlaceOf chains such stamps on the shared watch, from a file's
 * folder up to the root.
 */
#include "base/FolderWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace outside {

namespace {

constexpr std::uint32_t kItselfMask = IN_DELETE_SELF | IN_MOVE_SELF;
constexpr std::uint32_t kEntriesMask = kItselfMask | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                       IN_MOVED_TO | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE;

}  // namespace

FolderWatch::FolderWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

FolderWatch::~FolderWatch() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<FolderStamp> FolderWatch::Stamp(const std::string& folder, Scope scope,
                                              bool* missing) {
  if (missing) *missing = false;
  if (fd_ < 0) return std::nullopt;
  const std::uint32_t mask = scope == Scope::kEntries ? kEntriesMask : kItselfMask;
  // Adding to the mask keeps what another cache watches of the same folder.
  const int wd = ::inotify_add_watch(fd_, folder.c_str(), mask | IN_MASK_ADD | IN_ONLYDIR);
  if (wd < 0) {
    if (missing) *missing = errno == ENOENT || errno == ENOTDIR;
    return std::nullopt;
  }
  base::MutexLock lock(mu_);
  // A folder seen for the first time gets its entry here with count 0, which Unchanged must find
  // later.
  return FolderStamp{wd, changes_[wd], epoch_};
}

bool FolderWatch::Unchanged(const FolderStamps& stamps) {
  base::MutexLock lock(mu_);
  if (looks_ == 0) TakeNotices();
  for (const FolderStamp& s : stamps) {
    auto it = changes_.find(s.watch);
    // A stamp with count 5 is stale once one notice raises the count to 6; a new epoch makes all
    // older stamps stale, since the lost notice may concern any folder.
    if (s.epoch != epoch_ || it == changes_.end() || it->second != s.changes) return false;
  }
  return true;
}

void FolderWatch::TakeNotices() {
  if (fd_ < 0) return;
  alignas(inotify_event) char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;  // none pending (EAGAIN)
    }
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      // The overflow notice carries watch number -1, so it raises the epoch but no folder's count.
      if (e->mask & IN_Q_OVERFLOW) ++epoch_;
      // A folder no longer watched (removed, or its file system gone) keeps counting: its
      // watch number is not given out again, so a stamp of it stays stale.
      if (e->wd >= 0) ++changes_[e->wd];
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
    // One event is far smaller than half the buffer, so a read that leaves more than half free
    // stopped for lack of events, not of room.
    if (static_cast<std::size_t>(n) < sizeof buffer / 2) return;  // the queue is drained
  }
}

FolderWatch::OneLook::OneLook(FolderWatch& watch) : watch_(watch) {
  base::MutexLock lock(watch_.mu_);
  if (watch_.looks_++ == 0) watch_.TakeNotices();
}

FolderWatch::OneLook::~OneLook() {
  base::MutexLock lock(watch_.mu_);
  --watch_.looks_;
}

FolderWatch& FolderWatch::Shared() {
  static FolderWatch watch;
  return watch;
}

bool StampPlaceOf(const std::string& fullPath, FolderStamps& stamps) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(fullPath).parent_path();
  if (!folder.is_absolute()) return false;
  FolderWatch& watch = FolderWatch::Shared();
  auto scope = FolderWatch::Scope::kEntries;
  // For /a/b/f.txt this stamps /a/b with its entries, then /a and / for themselves only; the root
  // is its own parent and ends the loop.
  for (fs::path p = folder;; p = p.parent_path()) {
    auto stamp = watch.Stamp(p.string(), scope);
    if (!stamp) return false;
    stamps.push_back(*stamp);
    scope = FolderWatch::Scope::kItself;
    if (p == p.parent_path()) break;
  }
  std::error_code ec;
  return fs::canonical(folder, ec) == folder && !ec;
}

}  // namespace outside
