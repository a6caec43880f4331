#pragma once
// Notice of changes to folders through the system's file-change notification (inotify), so that
// a cache can tell without looking at each file again whether what it took from a folder holds.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/ThreadSafety.h"

namespace outside {

// What a folder looked like to the watch when a cache read it: any later notice for the folder
// (or a lost notice) makes the stamp stale.
struct FolderStamp {
  int watch = -1;
  std::uint64_t changes = 0;
  std::uint64_t epoch = 0;
};
using FolderStamps = std::vector<FolderStamp>;

class FolderWatch {
 public:
  // What of a folder is watched: its entries (created, removed, renamed, written to, their
  // attributes changed) and the folder itself (moved, removed), or only the folder itself.
  enum class Scope { kEntries, kItself };

  // Without a notification queue (the system's limits reached) every Stamp fails, and callers
  // look at their files as they would without a watch.
  FolderWatch();
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  bool Usable() const { return fd_ >= 0; }

  // Starts watching `folder` (a path to an existing folder) and gives its stamp, to be taken
  // before the folder is read. None when it cannot be watched: it is missing or no folder
  // (`missing` then tells so: its appearing is a change of the folder above it), or the
  // system refuses (limits reached, no permission).
  std::optional<FolderStamp> Stamp(const std::string& folder, Scope scope, bool* missing = nullptr);

  // Whether none of the folders has changed since its stamp was taken. Reads the notices that
  // came in first: one system call when there are none.
  bool Unchanged(const FolderStamps& stamps);

  // While one lives, the notices are read once, at its start, and not on each Unchanged: the
  // lookups of one screen activation see the disk as it was when it began (a change made
  // meanwhile is seen at the next). Lives on the stack of one thread; may nest.
  class OneLook {
   public:
    explicit OneLook(FolderWatch& watch = Shared());
    ~OneLook();
    OneLook(const OneLook&) = delete;
    OneLook& operator=(const OneLook&) = delete;

   private:
    FolderWatch& watch_;
  };

  // The watch of the process, shared by the caches of file names and pictures so that one read
  // of the notices serves both.
  static FolderWatch& Shared();

 private:
  void TakeNotices() REQUIRES(mu_);
  int fd_ = -1;
  base::Mutex mu_;
  std::map<int, std::uint64_t> changes_ GUARDED_BY(mu_);  // notices per watched folder
  std::uint64_t epoch_ GUARDED_BY(mu_) = 0;               // grows when notices were lost
  int looks_ GUARDED_BY(mu_) = 0;                         // OneLook scopes alive
};

// Stamps, on the shared watch, the folder of the file at the absolute `fullPath` for its entries
// and every folder above it for being moved or removed; false when one cannot be watched or the
// folder's path holds a symbolic link (the link's own folder is not watched for its entries).
// The file itself may still be a link or have other names elsewhere: the caller checks that.
bool StampPlaceOf(const std::string& fullPath, FolderStamps& stamps);

}  // namespace outside
