// The host clock: timers tick in order of their due time while time passes, also while a
// tick itself lets time pass (a message box held open); a timer element ticks while enabled.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "elements/Elements.h"
#include "runtime/ManualClock.h"

namespace {

using outside::ManualClock;

TEST(ManualClock, TimersTickInOrderOfTheirDueTime) {
  ManualClock clock;
  std::vector<std::string> ticks;
  clock.Start(500, [&] { ticks.push_back("A" + std::to_string(clock.NowMs())); });
  clock.Start(300, [&] { ticks.push_back("B" + std::to_string(clock.NowMs())); });
  clock.Advance(1000);
  EXPECT_EQ(ticks, (std::vector<std::string>{"B300", "A500", "B600", "B900", "A1000"}));
  EXPECT_EQ(clock.NowMs(), 1000);
}

TEST(ManualClock, TimeThatATickLetsPassIsNotTakenBack) {
  // The first tick opens a message box held 700 ms: the clock runs on inside it (the tick at
  // 1000 comes while it is open) and ends at 1200, not at the 600 of the outer wait.
  ManualClock clock;
  std::vector<std::int64_t> ticks;
  bool boxOpen = false;
  clock.Start(500, [&] {
    ticks.push_back(clock.NowMs());
    if (!boxOpen && ticks.size() == 1) {
      boxOpen = true;
      clock.Advance(700);
      boxOpen = false;
    }
  });
  clock.Advance(600);
  EXPECT_EQ(ticks, (std::vector<std::int64_t>{500, 1000}));
  EXPECT_EQ(clock.NowMs(), 1200);
  clock.Advance(300);
  EXPECT_EQ(ticks, (std::vector<std::int64_t>{500, 1000, 1500}));
}

TEST(TimerElement, TicksOnTheProcessClockWhileEnabled) {
  ManualClock clock;
  outside::TheServices().clock = &clock;
  {
    outside::Timer timer("Timer", 1);
    std::vector<int> ticks;
    timer.OnTimer = [&](vb::Integer i) { ticks.push_back(i); };
    timer.SetInterval(500);
    timer.SetEnabled(true);
    clock.Advance(1200);
    EXPECT_EQ(ticks.size(), 2u);
    timer.SetEnabled(false);
    clock.Advance(1000);
    EXPECT_EQ(ticks.size(), 2u);
    timer.SetEnabled(true);
    clock.Advance(500);
    EXPECT_EQ(ticks, (std::vector<int>{1, 1, 1}));
  }
  EXPECT_FALSE(clock.AnyRunning());  // a timer that goes stops
  outside::TheServices().clock = nullptr;
}

}  // namespace
