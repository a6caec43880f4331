#include "runtime/ManualClock.h"

#include <algorithm>

namespace outside {

Clock::TimerId ManualClock::Start(int intervalMs, std::function<void()> tick) {
  TimerId id = next_++;
  int interval = std::max(intervalMs, 1);
  timers_[id] = Timer{interval, now_ + interval, std::move(tick)};
  return id;
}

void ManualClock::Stop(TimerId id) {
  timers_.erase(id);
}

void ManualClock::Advance(std::int64_t ms) {
  const std::int64_t end = now_ + std::max<std::int64_t>(ms, 0);
  for (;;) {
    auto due = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it)
      if (it->second.due <= end && (due == timers_.end() || it->second.due < due->second.due))
        due = it;
    if (due == timers_.end()) break;
    now_ = due->second.due;
    due->second.due += due->second.interval;
    auto tick = due->second.tick;  // the tick may stop this timer
    tick();
  }
  // A tick that waited itself (a message box it opened) may have moved the clock further.
  if (now_ < end) now_ = end;
}

}  // namespace outside
