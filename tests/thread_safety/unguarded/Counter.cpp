// A member read outside its lock, for ThreadSafety.FindsAnUnguardedRead: the analysis must
// reject Read() and accept ReadLocked().
#include "base/ThreadSafety.h"

class Counter {
 public:
  int Read() { return value_; }
  int ReadLocked() {
    base::MutexLock lock(mu_);
    return value_;
  }

 private:
  base::Mutex mu_;
  int value_ GUARDED_BY(mu_) = 0;
};

int Both() {
  Counter c;
  return c.Read() + c.ReadLocked();
}
