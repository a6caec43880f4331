#pragma once
// A clock that only moves when the host moves it: timers tick in order of their due time
// while Advance runs. The headless host, the panel's QTimer and the tests drive it.

#include "engines/Wiring.h"

#include <cstdint>
#include <functional>
#include <map>

#include "interfaces/Services.h"

namespace outside {

class ManualClock : public Clock {
 public:
  std::int64_t NowMs() const override { return now_; }
  TimerId Start(int intervalMs, std::function<void()> tick) override;
  void Stop(TimerId id) override;
  // Lets `ms` milliseconds pass; every timer that falls due ticks, in order of due time. A
  // tick may start or stop timers.
  void Advance(std::int64_t ms);
  bool AnyRunning() const { return !timers_.empty(); }

 private:
  struct Timer {
    int interval;
    std::int64_t due;
    std::function<void()> tick;
  };
  std::int64_t now_ = 0;
  TimerId next_ = 1;
  std::map<TimerId, Timer> timers_;
};

}  // namespace outside
