// Door minutes on the simulated clock: the caller's time limit with its
// warnings and its end, the carrier watch, giving and taking time, midnight.
#include "console/time_accounting.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "bbs/bbs_config.h"
#include "bbs/drop_files.h"
#include "console/key_input.h"
#include "core/door_state.h"
#include "core/program.h"
#include "lifecycle/door.h"
#include "output/std_channels.h"
#include "platform/sim_fossil.h"
#include "serial/fossil_port.h"
#include "support/program_end.h"
#include "support/sim_host.h"
#include "support/temp_dir.h"

namespace vesk {
namespace {

using testing::Captured;
using testing::EndOf;

using platform::SimFossil;



constexpr const char* kTimeOut = "Sorry, daily time limit exceeded -- call back tomorrow.\r\n";
std::string Warning(int m) { return "WARNING -- Time remaining: " + std::to_string(m) + " minutes!\a\r\n"; }

class TimeAccountingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDoorServices();
    testing::CaptureStdOutput();
    Config().SetLogFileName(dir / "DOOR.LOG");
    Config().SetStatusLineBackground(7);
    Door().DoorOpen = true;
    Door().LocalOnly = true;
    ExitInfo().SetStatusLinePage(1);
    TimeAccounting().MinuteHook = DefaultMinuteHook;
    TickUpdate();  // the reference count, as OpenDoor's first DoorTick takes it
  }
  void TearDown() override { ResetDoorServices(); }

  void AdvanceTicks(int n) {
    for (int i = 0; i < n; ++i) host.clock.AdvanceToNextTick();
  }
  // One door minute of ticks, then the watchdog.
  std::optional<ProgramEnd> OneMinute() {
    AdvanceTicks(kTicksPerMinute);
    return EndOf(DoorTick);
  }
  std::string Log() const { return dir.Read("DOOR.LOG"); }

  testing::SimHost host;
  testing::TempDir dir;
};

TEST_F(TimeAccountingTest, FiveMinutesLeftWarnAtThreeTwoAndOneThenTheCallEnds) {
  ExitInfo().SetTimeLeft(5);
  ExitInfo().SetMinutesUsedToday(10);
  // What the caller sees after each door minute, and whether the call ends.
  const struct {
    std::string text;
    bool ends;
  } minutes[] = {{"", false}, {Warning(3), false}, {Warning(2), false}, {Warning(1), false}, {kTimeOut, true}};
  int n = 0;
  for (const auto& m : minutes) {
    ++n;
    SCOPED_TRACE("minute " + std::to_string(n));
    Captured().clear();
    auto end = OneMinute();
    EXPECT_EQ(Captured(), m.text);
    EXPECT_EQ(end.has_value(), m.ends);
    if (end) {
      EXPECT_EQ(end->ExitCode, 0);
    }
    EXPECT_EQ(ExitInfo().TimeLeft(), 5 - n);
    EXPECT_EQ(ExitInfo().MinutesUsedToday(), 10 + n);
    // The status bar is redrawn with the time left.
    const std::string time = "Time: " + std::to_string(5 - n) + " mins ";
    EXPECT_EQ(host.Row(25).substr(16, time.size()), time);
  }
  EXPECT_EQ(Log(), "");
}

TEST_F(TimeAccountingTest, OneTickShortOfAMinuteCountsNothing) {
  ExitInfo().SetTimeLeft(5);
  AdvanceTicks(kTicksPerMinute - 1);
  DoorTick();
  EXPECT_EQ(ExitInfo().TimeLeft(), 5);
  EXPECT_EQ(TimeAccounting().MinuteTicks, kTicksPerMinute - 1);
  AdvanceTicks(1);
  DoorTick();
  EXPECT_EQ(ExitInfo().TimeLeft(), 4);
  EXPECT_EQ(TimeAccounting().MinuteTicks, 0);
}

TEST_F(TimeAccountingTest, OneMinuteLeftGivesNoWarningOnlyTheTimeOut) {
  ExitInfo().SetTimeLeft(1);
  auto end = OneMinute();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(Captured(), kTimeOut);
  EXPECT_EQ(ExitInfo().TimeLeft(), 0);
}

TEST_F(TimeAccountingTest, ATimeLeftAboveTheMostACallMayHaveEndsAtTheNextMinute) {
  const struct {
    uint16_t before;
    bool ends;
  } cases[] = {{60002, true}, {60001, false}, {60000, false}, {65535, true}, {0, true}, {2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    Captured().clear();
    ExitInfo().SetTimeLeft(c.before);
    auto end = OneMinute();
    EXPECT_EQ(end.has_value(), c.ends);
    EXPECT_EQ(ExitInfo().TimeLeft(), static_cast<uint16_t>(c.before - 1));
  }
}

TEST_F(TimeAccountingTest, AGapWithoutPollsIsTakenAsThatManyMinutesAtOnce) {
  ExitInfo().SetTimeLeft(5);
  AdvanceTicks(3 * kTicksPerMinute + 7);
  DoorTick();
  EXPECT_EQ(ExitInfo().TimeLeft(), 2);
  EXPECT_EQ(Captured(), Warning(3) + Warning(2));
  EXPECT_EQ(TimeAccounting().MinuteTicks, 7);
}

TEST_F(TimeAccountingTest, TakingAMinuteByHandDropsThePartAlreadyCounted) {
  ExitInfo().SetTimeLeft(10);
  AdvanceTicks(500);
  DoorTick();
  ASSERT_EQ(TimeAccounting().MinuteTicks, 500);
  TimeAccounting().MinuteTicks = kTicksPerMinute;
  DoorTick();
  EXPECT_EQ(ExitInfo().TimeLeft(), 9);
  EXPECT_EQ(ExitInfo().MinutesUsedToday(), 1);
  EXPECT_EQ(TimeAccounting().MinuteTicks, 0);
}

TEST_F(TimeAccountingTest, APausedClockCountsIdleTicksButNoMinutes) {
  ExitInfo().SetTimeLeft(10);
  Door().ClockPaused = true;
  AdvanceTicks(2 * kTicksPerMinute);
  DoorTick();
  EXPECT_EQ(ExitInfo().TimeLeft(), 10);
  EXPECT_EQ(TimeAccounting().MinuteTicks, 0);
  EXPECT_EQ(KeyInput().InactivityTicks, 2 * kTicksPerMinute);
}

TEST_F(TimeAccountingTest, ALocalCallNeverAsksAboutTheCarrier) {
  SimFossil fossil(&host.clock);
  fossil.carrier = false;
  host.fossil = &fossil;
  host.Install();
  SelectPort(0);  // even with a port selected
  ExitInfo().SetTimeLeft(10);
  for (int i = 0; i < 3; ++i) {
    AdvanceTicks(400);
    EXPECT_FALSE(EndOf(DoorTick).has_value());
  }
  EXPECT_EQ(fossil.status_calls, 0u);
  EXPECT_EQ(ExitInfo().TimeLeft(), 9);
  EXPECT_EQ(Log(), "");
}

TEST_F(TimeAccountingTest, ARemoteCallWithoutCarrierEndsWithALogLineAndNothingSent) {
  SimFossil fossil(&host.clock);
  host.fossil = &fossil;
  host.Install();
  Door().LocalOnly = false;
  SelectPort(0);
  ExitInfo().SetTimeLeft(10);
  EXPECT_FALSE(EndOf(DoorTick).has_value());
  fossil.carrier = false;
  auto end = EndOf(DoorTick);
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->ExitCode, 0);
  EXPECT_EQ(end->ErrorCode, 0);
  EXPECT_NE(Log().find("Carrier lost."), std::string::npos);
  EXPECT_EQ(fossil.sent, "");
  EXPECT_EQ(Captured(), "");
}

TEST_F(TimeAccountingTest, AdjustTimeMovesMinutesBetweenLeftAndUsed) {
  const struct {
    int16_t used, n;
    uint16_t left;
    int16_t used_after;
    uint16_t left_after;
  } cases[] = {
      {1, 2, 30, -1, 32},     // giving may take the used count below zero
      {0, 2, 30, -2, 32},     {-32767, 1, 5, -32768, 6},
      {5, -3, 30, 8, 27},     {0, 0, 30, 0, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.used) + " " + std::to_string(c.n));
    ExitInfo().SetMinutesUsedToday(c.used);
    ExitInfo().SetTimeLeft(c.left);
    EXPECT_FALSE(EndOf([&] { AdjustTime(c.n); }).has_value());
    EXPECT_EQ(ExitInfo().MinutesUsedToday(), c.used_after);
    EXPECT_EQ(ExitInfo().TimeLeft(), c.left_after);
  }
}

TEST_F(TimeAccountingTest, TakingAllTheTimeEndsTheCallAtTheNextMinuteNotAtOnce) {
  ExitInfo().SetTimeLeft(4);
  EXPECT_FALSE(EndOf([] { AdjustTime(-4); }).has_value());
  EXPECT_EQ(ExitInfo().TimeLeft(), 0);
  EXPECT_EQ(ExitInfo().MinutesUsedToday(), 4);
  Captured().clear();
  auto end = OneMinute();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(ExitInfo().TimeLeft(), 65535);
  EXPECT_EQ(Captured(), "");  // the hook has nothing to say about 65535
}

TEST_F(TimeAccountingTest, CrossingMidnightLosesOnlyTheIntervalAcrossIt) {
  platform::DateTime late{1999, 12, 31, 5, 23, 59, 50, 0};
  host.clock.Set(late);
  TickUpdate();  // last look before: 23:59:50
  TimeAccounting().MinuteTicks = 0;
  KeyInput().InactivityTicks = 0;
  const uint32_t t0 = host.clock.Ticks();
  host.clock.AdvanceMs(5000);  // 23:59:55
  TickUpdate();
  const uint32_t before = host.clock.Ticks() - t0;
  host.clock.AdvanceMs(10000);  // 00:00:05 of the next day: this interval is lost
  TickUpdate();
  const uint32_t t1 = host.clock.Ticks();
  ASSERT_LT(t1, t0);
  host.clock.AdvanceMs(5000);  // 00:00:10
  TickUpdate();
  const uint32_t after = host.clock.Ticks() - t1;
  EXPECT_EQ(TimeAccounting().MinuteTicks, before + after);
  EXPECT_EQ(KeyInput().InactivityTicks, before + after);
  EXPECT_EQ(before, platform::TicksFromMs(86395000) - platform::TicksFromMs(86390000));
  EXPECT_EQ(after, platform::TicksFromMs(10000) - platform::TicksFromMs(5000));
}

TEST_F(TimeAccountingTest, TheFirstLookCountsNothing) {
  ResetDoorServices();
  testing::CaptureStdOutput();
  host.clock.AdvanceMs(3600 * 1000);
  TickUpdate();
  EXPECT_EQ(TimeAccounting().MinuteTicks, 0);
  EXPECT_EQ(TimeAccounting().LastTickCount, static_cast<int32_t>(host.clock.Ticks()));
}

// Past four minutes (a door that did not poll for a while skips minute 4) the
// caller is disconnected all the same.
TEST_F(TimeAccountingTest, TheInactivityHookWarnsAtThreeAndDisconnectsFromFourOn) {
  const struct {
    uint16_t idle;
    std::string text;
    bool disconnect;
  } cases[] = {
      {0, "", false},
      {2, "", false},
      {3, "You are about to be disconnected for inactivity!\a\r\n", false},
      {4, "* User Inactivity Timeout, Disconnecting *\a\r\n", true},
      {5, "* User Inactivity Timeout, Disconnecting *\a\r\n", true},
      {60, "* User Inactivity Timeout, Disconnecting *\a\r\n", true},
  };
  for (const auto& c : cases) {
    Captured().clear();
    EXPECT_EQ(DefaultInactivityHook(c.idle), c.disconnect) << c.idle;
    EXPECT_EQ(Captured(), c.text) << c.idle;
  }
}

TEST_F(TimeAccountingTest, TheMinuteHookSpeaksOnlyAtThreeTwoOneAndZero) {
  for (uint16_t m : {4, 5, 60, 60001, 65535}) {
    Captured().clear();
    DefaultMinuteHook(m);
    EXPECT_EQ(Captured(), "") << m;
  }
}

}  // namespace
}  // namespace vesk
