// A door that sleeps from one due tick to the next sees what a door that
// wakes on every tick sees. Each scenario runs twice on the simulated clock:
// once with every wait ending at the next tick, once with every wait of the
// key poll moving the clock straight to the tick the door said was due (or
// to the next scripted key, as a real key ends a real wait). What the caller
// got, the local screen, the log, the caller's record, the counters and the
// tick at which each of those changed must be the same both ways; the
// sleeping door must have waited only a few times.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "bbs/bbs_config.h"
#include "bbs/drop_files.h"
#include "console/key_input.h"
#include "console/status_line.h"
#include "console/time_accounting.h"
#include "core/door_state.h"
#include "core/program.h"
#include "lifecycle/door.h"
#include "output/std_channels.h"
#include "support/program_end.h"
#include "support/sim_host.h"
#include "support/temp_dir.h"

namespace vesk {
namespace {

using testing::Captured;
using testing::EndOf;

// A key the sysop types when the simulated tick count reaches `at` (ticks
// after the start).
struct ScriptedKey {
  uint32_t at;
  char key;
};

struct Scenario {
  const char* name;
  platform::DateTime start;
  uint16_t time_left;
  uint8_t page;
  bool clock_paused;
  // What the door does: read keys until 'q' ('d': then delay), or delay in a loop.
  enum class Body { kReadKeys, kDelays } body;
  std::vector<ScriptedKey> keys;
};

// Everything a person or the BBS could see, and the counters the door keeps.
struct Outcome {
  std::vector<std::string> trace;  // "tick: what changed"
  std::string sent, screen, log;
  bool ended = false;
  uint16_t time_left = 0;
  int16_t used = 0;
  uint16_t minute_ticks = 0, inactivity_ticks = 0, last_check = 0;
  int32_t last_tick = 0;
  uint64_t waits = 0;
};

std::string Screen(const testing::SimHost& host) {
  std::string s;
  for (int row = 1; row <= 25; ++row) s += host.Row(row) + "\n";
  return s;
}

Outcome RunScenario(const Scenario& sc, bool sleeping) {
  ResetDoorServices();
  testing::SimHost host;
  testing::TempDir dir;
  testing::CaptureStdOutput();
  host.clock.Set(sc.start);
  host.waiter.to_due_tick = sleeping;
  Config().SetLogFileName(dir / "DOOR.LOG");
  Config().SetStatusLineBackground(7);
  Door().DoorOpen = true;
  Door().LocalOnly = true;
  Door().ClockPaused = sc.clock_paused;
  ExitInfo().SetTimeLeft(sc.time_left);
  ExitInfo().SetStatusLinePage(10);
  TimeAccounting().MinuteHook = DefaultMinuteHook;
  SetInactivityHook(DefaultInactivityHook);
  EnableHotKeys(false);
  ShowStatusPage(static_cast<uint8_t>(sc.page + 10));
  TickUpdate();  // the reference count, as the door's opening takes it

  const uint32_t t0 = host.clock.Ticks();
  Outcome out;
  size_t next_key = 0;
  std::string seen_sent, seen_screen, seen_log;
  uint32_t polled_at = 0;  // ticks after t0 at the end of the last wait
  auto ticks_now = [&] {
    uint32_t t = host.clock.Ticks();
    return t >= t0 ? t - t0 : t + platform::kTicksPerDay - t0;
  };
  auto note_changes = [&] {
    std::string screen = Screen(host), log = dir.Read("DOOR.LOG");
    if (Captured() != seen_sent) out.trace.push_back(std::to_string(polled_at) + ": sent " + Captured().substr(seen_sent.size()));
    if (screen != seen_screen) out.trace.push_back(std::to_string(polled_at) + ": screen\n" + screen);
    if (log != seen_log) out.trace.push_back(std::to_string(polled_at) + ": log " + log.substr(seen_log.size()));
    seen_sent = Captured();
    seen_screen = screen;
    seen_log = log;
  };
  auto tell_next_key = [&] {
    host.waiter.input_at_tick = next_key < sc.keys.size() ? (t0 + sc.keys[next_key].at) % platform::kTicksPerDay : 0;
  };
  host.waiter.on_wait = [&] {
    note_changes();
    polled_at = ticks_now();
    while (next_key < sc.keys.size() && polled_at >= sc.keys[next_key].at) host.keyboard.Type(std::string(1, sc.keys[next_key++].key));
    tell_next_key();
  };
  tell_next_key();

  auto end = EndOf([&] {
    if (sc.body == Scenario::Body::kDelays) {
      for (int i = 0; i < 40; ++i) {
        DoorDelay(static_cast<uint16_t>(1000 + 300 * i));
        StdWrite(".");
      }
      return;
    }
    for (;;) {
      char c = ReadDoorKey();
      if (c == 'q') return;
      if (c == 'd') DoorDelay(5000);
      StdWrite(std::string(1, c));
    }
  });
  note_changes();
  out.sent = Captured();
  out.screen = Screen(host);
  out.log = dir.Read("DOOR.LOG");
  out.ended = end.has_value();
  out.time_left = ExitInfo().TimeLeft();
  out.used = ExitInfo().MinutesUsedToday();
  out.minute_ticks = TimeAccounting().MinuteTicks;
  out.inactivity_ticks = KeyInput().InactivityTicks;
  out.last_check = KeyInput().LastInactivityCheck;
  out.last_tick = TimeAccounting().LastTickCount;
  out.waits = host.waiter.waits;
  ResetDoorServices();
  return out;
}

constexpr platform::DateTime kAfternoon{1999, 12, 21, 2, 16, 20, 5, 0};
constexpr platform::DateTime kBeforeMidnight{1999, 12, 31, 5, 23, 57, 30, 0};
constexpr uint32_t kMinute = kTicksPerMinute;

const Scenario kScenarios[] = {
    // No key: the warning at three idle minutes, the disconnection at four.
    {"idle caller is warned then disconnected", kAfternoon, 60, 1, false, Scenario::Body::kReadKeys, {}},
    // Keys now and then keep the caller in; the time limit's warnings and end.
    {"time runs out with warnings", kAfternoon, 5, 1, false, Scenario::Body::kReadKeys,
     {{2 * kMinute + 7, 'a'}, {4 * kMinute + 500, 'b'}}},
    // The status bar's clock redraws once a door minute; keys in between.
    {"status bar clock on page 4", kAfternoon, 60, 4, false, Scenario::Body::kReadKeys,
     {{100, 'x'}, {kMinute + 3, 'y'}, {2 * kMinute + 900, 'd'}, {3 * kMinute + 1, 'q'}}},
    // A blank bar: only the door minutes and the inactivity checks are due.
    {"blank bar and a delay", kAfternoon, 60, 8, false, Scenario::Body::kReadKeys,
     {{30, 'd'}, {2 * kMinute, 'z'}, {2 * kMinute + 1, 'q'}}},
    // Across midnight: what the count loses there must be what it always lost.
    {"across midnight on page 4", kBeforeMidnight, 60, 4, false, Scenario::Body::kReadKeys,
     {{2 * kMinute + 400, 'm'}, {4 * kMinute + 200, 'n'}, {5 * kMinute, 'q'}}},
    {"delays across midnight", kBeforeMidnight, 60, 1, false, Scenario::Body::kDelays, {}},
    // A paused clock takes no minutes; the inactivity timer still runs.
    {"paused clock", kAfternoon, 2, 1, true, Scenario::Body::kReadKeys, {{3 * kMinute + 10, 'p'}, {6 * kMinute, 'q'}}},
};

void PrintTo(const Scenario& sc, std::ostream* os) { *os << sc.name; }

class SleepingWaitTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(SleepingWaitTest, SeesWhatATickingDoorSees) {
  const Scenario& sc = GetParam();
  const Outcome ticking = RunScenario(sc, false);
  const Outcome sleeping = RunScenario(sc, true);
  ASSERT_EQ(sleeping.trace.size(), ticking.trace.size());
  for (size_t i = 0; i < ticking.trace.size(); ++i) EXPECT_EQ(sleeping.trace[i], ticking.trace[i]) << "change " << i;
  EXPECT_EQ(sleeping.sent, ticking.sent);
  EXPECT_EQ(sleeping.screen, ticking.screen);
  EXPECT_EQ(sleeping.log, ticking.log);
  EXPECT_EQ(sleeping.ended, ticking.ended);
  EXPECT_EQ(sleeping.time_left, ticking.time_left);
  EXPECT_EQ(sleeping.used, ticking.used);
  EXPECT_EQ(sleeping.minute_ticks, ticking.minute_ticks);
  EXPECT_EQ(sleeping.inactivity_ticks, ticking.inactivity_ticks);
  EXPECT_EQ(sleeping.last_check, ticking.last_check);
  EXPECT_EQ(sleeping.last_tick, ticking.last_tick);
  // The ticking door waits about once a tick; the sleeping one a few times
  // per door minute (and every tick only around midnight and in delays).
  EXPECT_GT(ticking.waits, 1000U);
  EXPECT_LT(sleeping.waits * 8, ticking.waits) << sleeping.waits << " waits against " << ticking.waits;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, SleepingWaitTest, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p != '\0'; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// The due tick follows the state: the next door minute, the next inactivity
// check, the bar's clock, whichever is first; around midnight every tick.
TEST(NextDueTickTest, IsTheFirstOfWhatIsDue) {
  ResetDoorServices();
  testing::SimHost host;
  Door().DoorOpen = true;
  TimeAccountingState& t = TimeAccounting();
  KeyInputState& k = KeyInput();
  ExitInfo().SetStatusLinePage(8);
  t.LastTickCount = 1000;
  t.MinuteTicks = 100;
  k.InactivityTicks = 50;
  k.LastInactivityCheck = 0;
  EXPECT_EQ(NextDueTick(), 1000U + (kTicksPerMinute - 100));  // the minute comes before the inactivity check
  k.InactivityTicks = 300;
  EXPECT_EQ(NextDueTick(), 1000U + (kTicksPerMinute + 1 - 300));  // the check comes first now
  Door().ClockPaused = true;
  k.InactivityTicks = 50;
  EXPECT_EQ(NextDueTick(), 1000U + (kTicksPerMinute + 1 - 50));  // no minute while paused
  EnableInactivityTimer(false);
  EXPECT_EQ(NextDueTick(), platform::kTicksPerDay - 1);  // nothing but the day's end
  ExitInfo().SetStatusLinePage(4);
  StatusLine().ClockRefreshTick = 900;
  EXPECT_EQ(NextDueTick(), 900U + kTicksPerMinute + 1);
  StatusLine().ClockRefreshTick = 1200;  // the count went back (midnight): due now
  EXPECT_EQ(NextDueTick(), 1000U);
  t.LastTickCount = static_cast<int32_t>(platform::kTicksPerDay - 1);
  EXPECT_EQ(NextDueTick(), platform::kTicksPerDay);
  t.LastTickCount = 0;
  EXPECT_EQ(NextDueTick(), 1U);
  ResetDoorServices();
}

}  // namespace
}  // namespace vesk
