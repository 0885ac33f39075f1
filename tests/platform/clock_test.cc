// The BIOS clock: ticks at 1193180 / 65536 Hz counted from local midnight.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace vesk::platform {
namespace {

TEST(ClockTest, TickArithmeticRoundTrips) {
  EXPECT_EQ(TicksFromMs(0), 0u);
  EXPECT_EQ(TicksFromMs(1000), 18u);
  for (uint64_t t : {1ull, 18ull, 1092ull, 1573039ull}) {
    EXPECT_EQ(TicksFromMs(MsFromTicks(t)), t);
    EXPECT_EQ(TicksFromMs(MsFromTicks(t) - 1), t - 1);
  }
}

TEST(ClockTest, SimulatedClockCrossesMidnightIntoTheNextDay) {
  SimClock clock;
  clock.Set({1999, 12, 31, 5, 23, 59, 59, 99});
  // The count stops just short of 1800B0h and wraps to 0 at midnight.
  EXPECT_EQ(clock.Ticks(), kTicksPerDay - 1);
  clock.AdvanceToNextTick();
  EXPECT_EQ(clock.Ticks(), 0u);
  DateTime d = clock.Now();
  EXPECT_EQ(d.year, 2000);
  EXPECT_EQ(d.month, 1);
  EXPECT_EQ(d.day, 1);
  EXPECT_EQ(d.weekday, 6);
}

TEST(ClockTest, RealTicksFollowTheTimeOfDayAndNeverGoBackWithinADay) {
  RealClock clock;
  DateTime now = clock.Now();
  uint64_t of_day = ((now.hour * 60ULL + now.minute) * 60ULL + now.second) * 1000ULL + now.hundredths * 10ULL;
  uint32_t ticks = clock.Ticks();
  // Within a second of the wall clock's local time of day (unless midnight is
  // just passing).
  int64_t diff = static_cast<int64_t>(ticks) - static_cast<int64_t>(TicksFromMs(of_day));
  if (of_day > 2000 && of_day < 86'398'000) {
    EXPECT_LE(diff < 0 ? -diff : diff, 19);
  }
  uint32_t wait = clock.MsUntilNextTick();
  EXPECT_GE(wait, 1u);
  EXPECT_LE(wait, 56u);
  timespec ts{0, 60'000'000};
  nanosleep(&ts, nullptr);
  uint32_t later = clock.Ticks();
  if (later >= ticks) {  // (a wrap at midnight aside)
    EXPECT_GE(later - ticks, 1u);
  }
}

// The key poll reads the tick through PollTicks, which a real clock answers
// inline from the tick it holds: it must agree with Ticks at every reading,
// the moment the count moves included; a simulated clock's every move must be
// seen by the next PollTicks.
TEST(ClockTest, PollTicksAnswersWhatTicksAnswers) {
  SimClock sim;
  const uint64_t moves[] = {0, 1, 53, 1, 1, 54, 55, 1000, 60'000, 3'600'000};
  for (uint64_t ms : moves) {
    sim.AdvanceMs(ms);
    EXPECT_EQ(sim.PollTicks(), sim.Ticks()) << "after " << ms << " ms";
  }
  sim.Set({1999, 12, 31, 5, 23, 59, 59, 99});
  EXPECT_EQ(sim.PollTicks(), kTicksPerDay - 1);
  sim.AdvanceToNextTick();
  EXPECT_EQ(sim.PollTicks(), 0u) << "the count wraps at midnight";

  RealClock real;
  const uint32_t first = real.Ticks();
  uint32_t last = first;
  int moved = 0;
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += 10;
  // Readings until the count has moved three times: each Ticks lies between
  // the PollTicks before and after it.
  while (moved < 3) {
    const uint32_t before = real.PollTicks();
    const uint32_t ticks = real.Ticks();
    const uint32_t after = real.PollTicks();
    if (after >= before) {  // (a wrap at midnight aside)
      ASSERT_LE(before, ticks);
      ASSERT_LE(ticks, after);
    }
    if (after != last) {
      ++moved;
      last = after;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    ASSERT_LT(now.tv_sec, deadline.tv_sec + (now.tv_nsec >= deadline.tv_nsec ? 0 : 1)) << "the count never moved";
  }
  EXPECT_NE(last, first);
}

}  // namespace
}  // namespace vesk::platform
