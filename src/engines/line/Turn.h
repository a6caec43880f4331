#pragma once
// The turn on a channel's link, which the polls and the saves of the line's core share.

#include "engines/Wiring.h"

#include <condition_variable>

#include "base/ThreadSafety.h"

namespace outside::line {

// Lets one request at a time onto a channel's link. A save that waits for its turn goes before
// every poll that waits, so a save waits at most for the one poll request under way.
class CAPABILITY("channel turn") Turn {
 public:
  void TakeForSave() ACQUIRE() {
    base::MutexLock lock(mutex_);
    ++savesWaiting_;
    while (busy_) lock.Wait(free_);
    --savesWaiting_;
    busy_ = true;
  }
  void TakeForPoll() ACQUIRE() {
    base::MutexLock lock(mutex_);
    while (busy_ || savesWaiting_ > 0) lock.Wait(free_);
    busy_ = true;
  }
  void Give() RELEASE() {
    {
      base::MutexLock lock(mutex_);
      busy_ = false;
    }
    free_.notify_all();
  }

 private:
  base::Mutex mutex_;
  std::condition_variable free_;
  int savesWaiting_ GUARDED_BY(mutex_) = 0;
  bool busy_ GUARDED_BY(mutex_) = false;
};

enum class For { Save, Poll };

class SCOPED_CAPABILITY TurnHeld {
 public:
  TurnHeld(Turn& turn, For purpose) ACQUIRE(turn) : turn_(turn) {
    if (purpose == For::Save)
      turn_.TakeForSave();
    else
      turn_.TakeForPoll();
  }
  ~TurnHeld() RELEASE() { turn_.Give(); }
  TurnHeld(const TurnHeld&) = delete;
  TurnHeld& operator=(const TurnHeld&) = delete;

 private:
  Turn& turn_;
};

}  // namespace outside::line
