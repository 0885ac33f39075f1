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

}  // namespace
}  // namespace vesk::platform
