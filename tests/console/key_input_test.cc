// Key input against the simulated host and FOSSIL driver: the caller's bytes
// and sequences turned into PC keys, the sysop's keys and the status keys, the
// precedence of the two sources, the buffer limit, the door's delay and the
// inactivity timer.
#include "console/key_input.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bbs/bbs_config.h"
#include "bbs/drop_files.h"
#include "bbs/language.h"
#include "console/time_accounting.h"
#include "core/door_state.h"
#include "core/program.h"
#include "lifecycle/door.h"
#include "lifecycle/run_program.h"
#include "output/std_channels.h"
#include "output/text_channel.h"
#include "platform/sim_fossil.h"
#include "serial/caller_charset.h"
#include "serial/fossil_port.h"
#include "session/hot_keys.h"
#include "support/printable.h"
#include "support/sim_host.h"
#include "support/temp_dir.h"

namespace vesk {
namespace {

using platform::SimFossil;

// Bytes the caller sends, each at a time given in simulated milliseconds from
// the start of the test.
struct Arrival {
  uint64_t at_ms;
  std::string bytes;
};

// Thrown by the waiter when a loop keeps waiting far longer than it should.
struct RunawayWait {};

std::string written;  // every write request to the standard output, joined
void CaptureWrite(std::string_view bytes) { written.append(bytes); }

class KeyInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDoorServices();
    written.clear();
    SetStdChannels({CaptureWrite, nullptr});

    fossil_ = SimFossil(&host_.clock);
    host_.keyboard.keys.clear();
    arrivals_.clear();
    extra_on_wait_ = nullptr;
    waits_ = 0;
    wait_limit_ = 100000;
    host_.fossil = &fossil_;
    host_.Install();
    Door().DoorOpen = true;
    Door().ClockPaused = true;  // door minutes do not matter here
    Door().NodeNumber = 1;
    ExitInfo().SetTimeLeft(60);
    ExitInfo().SetStatusLinePage(2);
    Config().SetLogFileName(dir_ / "door.log");
    SelectPort(0);
    start_ms_ = host_.clock.MonotonicMs();
    host_.waiter.on_wait = [this] { OnWait(); };
  }

  void TearDown() override { SetStdChannels({}); }

  void OnWait() {
    uint64_t now = host_.clock.MonotonicMs() - start_ms_;
    for (auto& a : arrivals_) {
      if (!a.bytes.empty() && a.at_ms <= now) {
        fossil_.Script(a.bytes);
        a.bytes.clear();
      }
    }
    if (extra_on_wait_) extra_on_wait_();
    if (++waits_ > wait_limit_) throw RunawayWait{};
  }

  void Arrive(std::vector<Arrival> arrivals) {
    arrivals_ = std::move(arrivals);
    OnWait();  // what is there at once
    waits_ = 0;
  }

  std::string ReadKeys(size_t n) {
    std::string keys;
    for (size_t i = 0; i < n; ++i) keys.push_back(ReadDoorKey());
    return keys;
  }

  uint64_t ElapsedMs() { return host_.clock.MonotonicMs() - start_ms_; }

  testing::TempDir dir_;
  testing::SimHost host_;
  SimFossil fossil_{&host_.clock};
  std::vector<Arrival> arrivals_;
  std::function<void()> extra_on_wait_;
  uint64_t start_ms_ = 0;
  uint64_t waits_ = 0;
  uint64_t wait_limit_ = 100000;
};

std::string Ext(uint8_t scan) { return std::string(1, '\0') + static_cast<char>(scan); }

// --- the caller's bytes -----------------------------------------------------

struct RemoteCase {
  const char* name;
  std::vector<Arrival> arrivals;
  std::string expected;       // what ReadDoorKey returns, in order
  uint64_t min_elapsed_ms;    // simulated time that must have passed by then
};

TEST_F(KeyInputTest, CallerBytesBecomePcKeys) {
  const std::string esc = "\x1b";
  const std::string nul(1, '\0');
  const std::vector<RemoteCase> cases = {
      {"ESC [ A at once", {{0, esc + "[A"}}, Ext(0x48), 0},
      {"ESC [ B", {{0, esc + "[B"}}, Ext(0x50), 0},
      {"ESC [ C", {{0, esc + "[C"}}, Ext(0x4D), 0},
      {"ESC [ D", {{0, esc + "[D"}}, Ext(0x4B), 0},
      {"ESC [ H", {{0, esc + "[H"}}, Ext(0x47), 0},
      {"ESC [ K", {{0, esc + "[K"}}, Ext(0x4F), 0},
      {"ESC, [ 30 ms later, A half a second later", {{0, esc}, {30, "["}, {530, "A"}}, Ext(0x48), 530},
      {"lone ESC, then x a second later", {{0, esc}, {1000, "x"}}, esc + "x", 1000},
      {"ESC x", {{0, esc + "x"}}, esc + "x", 0},
      {"ESC [ Z passes through", {{0, esc + "[Z"}}, esc + "[Z", 0},
      {"ESC ESC: the second is not translated", {{0, esc + esc}}, esc + esc, 0},
      {"ESC [ ESC: the final byte is not translated", {{0, esc + "[" + esc}}, esc + "[" + esc, 0},
      {"00h with its scan code", {{0, nul + "H"}}, Ext(0x48), 0},
      {"00h with a scan code that would be translated", {{0, nul + "\x01"}}, nul + "\x01", 0},
      {"lone 00h dropped", {{0, nul}, {200, "a"}}, "a", 200},
      {"Ctrl-A", {{0, "\x01"}}, Ext(0x73), 0},
      {"Ctrl-C", {{0, "\x03"}}, Ext(0x51), 0},
      {"Ctrl-F", {{0, "\x06"}}, Ext(0x74), 0},
      {"Ctrl-G", {{0, "\x07"}}, Ext(0x53), 0},
      {"Ctrl-R", {{0, "\x12"}}, Ext(0x49), 0},
      {"Ctrl-V", {{0, "\x16"}}, Ext(0x52), 0},
      {"DEL", {{0, "\x7f"}}, Ext(0x53), 0},
      {"ordinary bytes", {{0, "aZ\r"}}, "aZ\r", 0},
  };
  for (const RemoteCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Arrive(c.arrivals);
    EXPECT_EQ(ReadKeys(c.expected.size()), c.expected);
    EXPECT_GE(ElapsedMs(), c.min_elapsed_ms);
    EXPECT_TRUE(KeyInput().RemoteKeyBuffer.empty());
    EXPECT_TRUE(fossil_.incoming.empty());
  }
}

TEST_F(KeyInputTest, LoneEscIsDeliveredAfterAboutOneHundredMilliseconds) {
  Arrive({{0, "\x1b"}});
  EXPECT_EQ(ReadDoorKey(), '\x1b');
  // Ten waits of 10 ms, and no more than a clock tick on top.
  EXPECT_GE(ElapsedMs(), 100u);
  EXPECT_LT(ElapsedMs(), 160u);
}

TEST_F(KeyInputTest, CarrierLostWhileWaitingForTheEndOfASequenceEndsTheDoor) {
  Arrive({{0, "\x1b["}});
  extra_on_wait_ = [this] {
    if (ElapsedMs() > 2000) fossil_.carrier = false;
  };
  try {
    ReadDoorKey();
    ADD_FAILURE() << "ReadDoorKey returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.ExitCode, 0);
  }
  EXPECT_GT(ElapsedMs(), 2000u);
}

// --- the sysop's keys -------------------------------------------------------

int hot_key_calls = 0;
bool hot_keys_enabled_in_handler = true;
std::string stop_keys_in_handler;
void CountingHotKey() {
  ++hot_key_calls;
  hot_keys_enabled_in_handler = KeyInput().HotKeysEnabled;
  stop_keys_in_handler = TextChannel().StopKeys;
}

struct LocalCase {
  const char* name;
  uint8_t scan;
  bool locked;
  bool handler;          // a hot-key handler is bound to the scan code
  bool hot_keys_enabled;
  std::string buffered;  // LocalKeyBuffer afterwards
  uint8_t page;          // StatusLinePage afterwards (it starts at 2)
  int calls;             // handler calls
};

TEST_F(KeyInputTest, LocalExtendedKeysStatusKeysAndHotKeys) {
  const std::vector<LocalCase> cases = {
      {"F1", 0x3B, false, false, true, "", 1, 0},
      {"F3", 0x3D, false, false, true, "", 3, 0},
      {"F7", 0x41, false, false, true, "", 7, 0},
      {"F8 without a handler", 0x42, false, false, true, "", 8, 0},
      {"F9 without a handler", 0x43, false, false, true, "", 9, 0},
      {"F10", 0x44, false, false, true, "", 10, 0},
      {"F1 locked", 0x3B, true, false, true, "", 2, 0},
      {"F10 locked", 0x44, true, false, true, "", 2, 0},
      {"F8 locked", 0x42, true, false, true, "", 2, 0},
      {"F1 never reaches its handler", 0x3B, false, true, true, "", 1, 0},
      {"F8 with a handler", 0x42, false, true, true, "", 8, 1},
      {"F8 with a handler, locked", 0x42, true, true, true, "", 2, 1},
      {"Up", 0x48, false, false, true, Ext(0x48), 2, 0},
      {"Alt-X with a handler", 0x2D, false, true, true, "", 2, 1},
      {"Alt-X with hot keys off", 0x2D, false, true, false, Ext(0x2D), 2, 0},
      {"Alt-F10 (scan 71h) without a handler", 0x71, false, false, true, Ext(0x71), 2, 0},
      {"scan code above 150", 0x97, false, false, true, Ext(0x97), 2, 0},
  };
  for (const LocalCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    hot_key_calls = 0;
    KeyInput().StatusKeysLocked = c.locked;
    KeyInput().HotKeysEnabled = c.hot_keys_enabled;
    if (c.handler) HotKeys().HotKeyTable[c.scan] = CountingHotKey;
    TextChannel().StopKeys = "sS";
    host_.keyboard.TypeExtended(c.scan);
    EXPECT_EQ(KeyWaiting(), !c.buffered.empty());
    EXPECT_EQ(KeyInput().LocalKeyBuffer, c.buffered);
    EXPECT_EQ(ExitInfo().StatusLinePage(), c.page);
    EXPECT_EQ(hot_key_calls, c.calls);
    EXPECT_TRUE(host_.keyboard.keys.empty());
    if (c.calls > 0) {
      // During the handler hot keys are off and no stop keys act; both come back.
      EXPECT_FALSE(hot_keys_enabled_in_handler);
      EXPECT_EQ(stop_keys_in_handler, "");
      EXPECT_TRUE(KeyInput().HotKeysEnabled);
      EXPECT_EQ(TextChannel().StopKeys, "sS");
    }
  }
}

void EndingHotKey() {
  stop_keys_in_handler = TextChannel().StopKeys;
  EndProgram(0);
}

TEST_F(KeyInputTest, AHotKeyThatEndsTheDoorLeavesStopKeysOffForTheExit) {
  // What the exit then shows must not be stopped by a key.
  HotKeys().HotKeyTable[0x2D] = EndingHotKey;
  TextChannel().StopKeys = "sS";
  stop_keys_in_handler = "unset";
  host_.keyboard.TypeExtended(0x2D);
  EXPECT_EQ(RunProgram([] { KeyWaiting(); }), 0);
  EXPECT_EQ(stop_keys_in_handler, "");
  EXPECT_EQ(TextChannel().StopKeys, "");
}

// A key poll asks the driver for its status once: the carrier check's word
// also tells whether the caller sent a byte. Whatever a local hot key does in
// between (here: the caller's byte arrives while it runs), the poll looks at
// the caller's side anew after it.
SimFossil* fossil_for_hot_key = nullptr;
void HotKeyWhileTheCallerTypes() { fossil_for_hot_key->Script("y"); }

TEST_F(KeyInputTest, APollReadsTheDriversStatusOnceAndAgainAfterAHotKey) {
  fossil_.Script("x");
  uint64_t before = fossil_.status_calls;
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(KeyInput().RemoteKeyBuffer, "x");
  EXPECT_EQ(fossil_.status_calls - before, 1u) << "one status word for carrier and data";

  EXPECT_EQ(ReadDoorKey(), 'x');

  fossil_for_hot_key = &fossil_;
  HotKeys().HotKeyTable[0x2D] = HotKeyWhileTheCallerTypes;
  host_.keyboard.TypeExtended(0x2D);
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(KeyInput().RemoteKeyBuffer, "y") << "the caller's byte of the hot key's time, in the same poll";
  EXPECT_TRUE(KeyInput().LocalKeyBuffer.empty());
}

TEST_F(KeyInputTest, StatusKeyRedrawsTheCurrentPage) {
  ExitInfo().SetStatusLinePage(3);
  host_.video.Put(0, 23, 'X', 0x07);  // a mark on the status bar's first row
  host_.keyboard.TypeExtended(0x3D);  // F3
  KeyWaiting();
  EXPECT_EQ(ExitInfo().StatusLinePage(), 3);
  EXPECT_NE(host_.video.Char(0, 23), 'X');
}

// --- the two sources together -------------------------------------------------

TEST_F(KeyInputTest, LocalKeysComeFirstButARemoteScanCodeFollowsItsNul) {
  // The caller's Up arrives alone; the sysop types while it is being read.
  Arrive({{0, std::string(1, '\0') + "H" + "r"}});
  std::string got;
  std::string sources;
  auto take = [&] {
    got.push_back(ReadDoorKey());
    sources.push_back(KeyInput().LastKeyLocal ? 'L' : 'R');
  };
  take();  // 00h of the caller's Up
  host_.keyboard.Type("l");
  take();  // its scan code, although a local key is waiting now
  take();
  take();
  EXPECT_EQ(got, Ext(0x48) + "lr");
  EXPECT_EQ(sources, "RRLR");
}

TEST_F(KeyInputTest, BothSourcesInOnePollLocalFirst) {
  host_.keyboard.Type("ab");
  Arrive({{0, "xy"}});
  std::string got;
  std::string sources;
  for (int i = 0; i < 4; ++i) {
    got.push_back(ReadDoorKey());
    sources.push_back(KeyInput().LastKeyLocal ? 'L' : 'R');
  }
  // One key from each source per poll: a and x, then b and y; local first.
  EXPECT_EQ(got, "abxy");
  EXPECT_EQ(sources, "LLRR");
}

struct LimitCase {
  const char* name;
  bool local;
};

TEST_F(KeyInputTest, AFullBufferLeavesKeysWhereTheyAre) {
  for (const LimitCase c : {LimitCase{"local", true}, LimitCase{"remote", false}}) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::string& buffer = c.local ? KeyInput().LocalKeyBuffer : KeyInput().RemoteKeyBuffer;
    buffer.assign(249, 'k');
    if (c.local) {
      host_.keyboard.Type("12");
    } else {
      Arrive({{0, "12"}});
    }
    auto left = [&] { return c.local ? host_.keyboard.keys.size() : fossil_.incoming.size(); };
    EXPECT_TRUE(KeyWaiting());
    EXPECT_EQ(buffer.size(), 250u);  // '1' fitted below the limit
    EXPECT_EQ(left(), 1u);
    EXPECT_TRUE(KeyWaiting());
    EXPECT_EQ(buffer.size(), 250u);  // full: '2' stays in the console or the driver
    EXPECT_EQ(left(), 1u);
    EXPECT_EQ(ReadDoorKey(), 'k');  // room for one again
    EXPECT_EQ(buffer.size(), 249u);
    EXPECT_TRUE(KeyWaiting());  // and the next poll takes '2'
    EXPECT_EQ(buffer.size(), 250u);
    EXPECT_EQ(left(), 0u);
    EXPECT_EQ(buffer.substr(248), "12");
  }
}

TEST_F(KeyInputTest, PauseKeyHoldsUntilTheNextKeyAndNeitherIsBuffered) {
  KeyInput().PauseKeys = "p";
  host_.keyboard.Type("p");
  Arrive({{0, ""}, {500, "q"}, {600, "r"}});
  EXPECT_EQ(ReadDoorKey(), 'r');
  EXPECT_EQ(KeyInput().PauseKeys, "p");
  EXPECT_GE(ElapsedMs(), 600u);
}

TEST_F(KeyInputTest, FlushKeysDiscardsEverythingWaitingAndArriving) {
  host_.keyboard.Type("abc");
  host_.keyboard.TypeExtended(0x48);
  Arrive({{0, "xyz\x1b[A"}});
  FlushKeys();
  EXPECT_TRUE(KeyInput().LocalKeyBuffer.empty());
  EXPECT_TRUE(KeyInput().RemoteKeyBuffer.empty());
  EXPECT_TRUE(host_.keyboard.keys.empty());
  EXPECT_TRUE(fossil_.incoming.empty());
  EXPECT_FALSE(KeyWaiting());
}

struct WaitForCase {
  const char* name;
  std::string set;
  std::string typed;    // local keys, extended ones as 00h and the scan code
  char expected;
  std::string left;     // what ReadDoorKey gives afterwards
};

TEST_F(KeyInputTest, WaitForKeyInReturnsOnlyAKeyOfTheSet) {
  const std::string nul(1, '\0');
  const std::vector<WaitForCase> cases = {
      {"CR only: others and an extended key with scan code 0Dh ignored", "\r", "a" + nul + "\x0d" + nul + "H" + "y\rz",
       '\r', "z"},
      {"exact case", "Y", "yY!", 'Y', "!"},
      {"00h in the set accepts any extended key, its scan code read", nul + "q", "a" + nul + "Pb", '\0', "b"},
  };
  for (const WaitForCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    host_.keyboard.Type(c.typed);
    EXPECT_EQ(WaitForKeyIn(c.set), c.expected);
    EXPECT_EQ(ReadKeys(c.left.size()), c.left);
  }
}

// --- the door's delay -------------------------------------------------------

TEST_F(KeyInputTest, DoorDelayWaitsWholeClockTicks) {
  struct Case {
    uint16_t ms;
    uint32_t ticks;
  };
  for (const Case c : {Case{0, 0}, Case{27, 0}, Case{28, 1}, Case{82, 1}, Case{83, 2}, Case{1000, 18},
                       Case{10000, 182}}) {
    SCOPED_TRACE(c.ms);
    SetUp();
    uint32_t before = host_.clock.Ticks();
    uint64_t waits_before = host_.waiter.waits;
    DoorDelay(c.ms);
    EXPECT_EQ(host_.clock.Ticks() - before, c.ticks);
    EXPECT_EQ(host_.waiter.waits - waits_before, c.ticks);
  }
}

TEST_F(KeyInputTest, DoorDelayKeepsKeysThatArriveMeanwhile) {
  Arrive({{300, "k"}});
  host_.keyboard.Type("s");
  DoorDelay(1000);
  EXPECT_EQ(KeyInput().LocalKeyBuffer, "s");
  EXPECT_EQ(KeyInput().RemoteKeyBuffer, "k");
}

TEST_F(KeyInputTest, DoorDelayAcrossMidnightLastsItsFullTime) {
  struct Case {
    uint8_t hundredths;  // of 23:59:59
    bool crosses;        // the delay's 18 ticks run into the next day
  };
  for (const Case c : {Case{0, false}, Case{50, true}, Case{99, true}}) {
    SCOPED_TRACE(c.hundredths);
    SetUp();
    wait_limit_ = 1000;  // a delay waiting for a deadline past the day's end would run away
    platform::DateTime t = host_.clock.Now();
    t.hour = 23;
    t.minute = 59;
    t.second = 59;
    t.hundredths = c.hundredths;
    host_.clock.Set(t);
    uint64_t start = host_.clock.MonotonicMs();
    uint64_t waits_before = host_.waiter.waits;
    try {
      DoorDelay(1000);
    } catch (const RunawayWait&) {
      FAIL() << "the delay did not end";
    }
    EXPECT_EQ(host_.waiter.waits - waits_before, 18u);
    // 18 whole ticks passed: at least 17 tick lengths of time.
    EXPECT_GE(host_.clock.MonotonicMs() - start, 17u * 549 / 10);
    EXPECT_EQ(host_.clock.Ticks() < 100, c.crosses);
  }
}

TEST_F(KeyInputTest, DoorDelayBeforeTheDoorOpensIsAPlainWait) {
  Door().DoorOpen = false;
  Arrive({{0, "x"}});
  DoorDelay(20);
  EXPECT_EQ(ElapsedMs(), 20u);
  EXPECT_TRUE(KeyInput().RemoteKeyBuffer.empty());  // nothing polled
}

// --- inactivity -------------------------------------------------------------

std::vector<std::pair<uint16_t, uint64_t>> hook_calls;  // minutes, at which wait
uint64_t* current_waits = nullptr;
bool RecordingInactivityHook(uint16_t minutes) {
  hook_calls.emplace_back(minutes, *current_waits);
  return DefaultInactivityHook(minutes);
}

TEST_F(KeyInputTest, IdleCallerIsWarnedAtThreeAndDisconnectedAtFourMinutes) {
  hook_calls.clear();
  current_waits = &host_.waiter.waits;
  KeyInput().InactivityHook = RecordingInactivityHook;
  std::string at_warning;
  extra_on_wait_ = [&] {
    if (hook_calls.size() == 3 && at_warning.empty()) at_warning = written;
  };
  int exit_code = -1;
  try {
    ReadDoorKey();
    ADD_FAILURE() << "ReadDoorKey returned";
  } catch (const ProgramEnd& end) {
    exit_code = end.ExitCode;
  }
  EXPECT_EQ(exit_code, 0);
  ASSERT_EQ(hook_calls.size(), 4u);
  for (uint16_t i = 0; i < 4; ++i) EXPECT_EQ(hook_calls[i].first, i + 1);
  // One call a door minute: more than 1092 ticks apart.
  EXPECT_GT(hook_calls[3].second - hook_calls[2].second, 1000u);
  EXPECT_LT(hook_calls[3].second - hook_calls[2].second, 1100u);
  EXPECT_NE(at_warning.find("You are about to be disconnected for inactivity!"), std::string::npos);
  EXPECT_EQ(at_warning.find("* User Inactivity Timeout, Disconnecting *"), std::string::npos);
  EXPECT_NE(written.find("* User Inactivity Timeout, Disconnecting *"), std::string::npos);
  EXPECT_EQ(fossil_.EventsOf(SimFossil::Op::kDtrLower).size(), 1u);
  // The log's name is upper-cased as DOS names are.
  std::string log = testing::ReadFile(dir_ / "DOOR.LOG") + testing::ReadFile(dir_ / "door.log");
  EXPECT_NE(log.find("Keyboard inactivity timeout. User disconnected."), std::string::npos) << log;
}

// A door that did not poll for a while (a slow display, a blocked line) sees
// the idle minutes jump: from 2 straight to 5 here. The caller must still be
// disconnected, not kept until the time limit because minute 4 was skipped.
TEST_F(KeyInputTest, AnIdleTimeThatJumpsPastFourMinutesStillDisconnects) {
  KeyInput().InactivityHook = DefaultInactivityHook;
  KeyWaiting();  // the reference tick count
  KeyInput().InactivityTicks = 2 * kTicksPerMinute + 10;
  KeyInput().LastInactivityCheck = KeyInput().InactivityTicks;  // minute 2 was seen
  host_.clock.AdvanceMs(3 * 60 * 1000);                        // then no poll for 3 minutes

  bool ended = false;
  try {
    KeyWaiting();
  } catch (const ProgramEnd& end) {
    ended = true;
    EXPECT_EQ(end.ExitCode, 0);
  }
  EXPECT_TRUE(ended);
  EXPECT_NE(written.find("* User Inactivity Timeout, Disconnecting *"), std::string::npos) << written;
  EXPECT_EQ(fossil_.EventsOf(SimFossil::Op::kDtrLower).size(), 1u);
}

TEST_F(KeyInputTest, AKeyRestartsTheIdleTime) {
  hook_calls.clear();
  current_waits = &host_.waiter.waits;
  KeyInput().InactivityHook = RecordingInactivityHook;
  // A key every two and a half minutes: the warning never comes.
  Arrive({{150'000, "a"}, {300'000, "b"}, {450'000, "c"}});
  EXPECT_EQ(ReadKeys(3), "abc");
  for (const auto& call : hook_calls) EXPECT_LT(call.first, 3);
  EXPECT_EQ(written.find("inactivity"), std::string::npos);
}

TEST_F(KeyInputTest, ABufferedUnreadKeyResetsTheIdleCountersOnEveryPoll) {
  KeyInput().LocalKeyBuffer = "a";
  KeyInput().InactivityTicks = 5000;
  KeyInput().LastInactivityCheck = 4000;
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(KeyInput().InactivityTicks, 0);
  EXPECT_EQ(KeyInput().LastInactivityCheck, 0);
}

// --- before the door opens ----------------------------------------------------

TEST_F(KeyInputTest, BeforeTheDoorOpensOnlyTheConsoleIsRead) {
  Door().DoorOpen = false;
  Arrive({{0, "remote"}});
  host_.keyboard.TypeExtended(0x3B);
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(ReadKeys(2), Ext(0x3B));  // F1 is a key here, not a status page
  EXPECT_EQ(ExitInfo().StatusLinePage(), 2);
  EXPECT_EQ(fossil_.incoming.size(), 6u);
  EXPECT_TRUE(KeyInput().LocalKeyBuffer.empty());
}

}  // namespace
}  // namespace vesk

namespace vesk {
namespace {

// Keys as today's clients send them: cursor keys in application mode
// (ESC O x) or with a modifier (ESC [ 1 ; m x) are the keys ESC [ x is, and
// Enter is one CR however the client ends a line.
TEST_F(KeyInputTest, ClientKeyFormsAndLineEndsBecomeTheSameKeys) {
  const std::string esc = "\x1b";
  const std::string nul(1, '\0');
  const std::vector<RemoteCase> cases = {
      {"ESC O A", {{0, esc + "OA"}}, Ext(0x48), 0},
      {"ESC O B", {{0, esc + "OB"}}, Ext(0x50), 0},
      {"ESC O C", {{0, esc + "OC"}}, Ext(0x4D), 0},
      {"ESC O D", {{0, esc + "OD"}}, Ext(0x4B), 0},
      {"ESC [ 1 ; 5 A (Ctrl-Up)", {{0, esc + "[1;5A"}}, Ext(0x48), 0},
      {"ESC [ 1 ; 2 B (Shift-Down)", {{0, esc + "[1;2B"}}, Ext(0x50), 0},
      {"ESC [ 1 ; 3 C (Alt-Right)", {{0, esc + "[1;3C"}}, Ext(0x4D), 0},
      {"ESC [ 1 ; 10 D (two-digit modifier)", {{0, esc + "[1;10D"}}, Ext(0x4B), 0},
      {"ESC [ 1 ; 5 C in pieces", {{0, esc + "[1"}, {300, ";5"}, {600, "C"}}, Ext(0x4D), 600},
      {"ESC O, then C 50 ms later", {{0, esc + "O"}, {50, "C"}}, Ext(0x4D), 50},
      {"ESC O x passes through", {{0, esc + "Ox"}}, esc + "Ox", 0},
      {"ESC O alone: ESC and O after the wait", {{0, esc + "O"}, {1000, "z"}}, esc + "Oz", 1000},
      {"ESC [ 1 ~ passes through", {{0, esc + "[1~"}}, esc + "[1~", 0},
      {"ESC [ 1 ; 5 Z passes through", {{0, esc + "[1;5Z"}}, esc + "[1;5Z", 0},
      {"ESC [ 1 ; C (no modifier) passes through", {{0, esc + "[1;C"}}, esc + "[1;C", 0},
      {"ESC [ 1 ; 123 C (three digits) passes through", {{0, esc + "[1;123C"}}, esc + "[1;123C", 0},
      {"CR", {{0, "\r"}}, "\r", 0},
      {"CR LF is one Enter", {{0, "\r\n"}, {200, "x"}}, "\rx", 200},
      {"CR NUL is one Enter", {{0, "\r" + nul}, {200, "x"}}, "\rx", 200},
      {"lone LF is Enter", {{0, "\n"}}, "\r", 0},
      {"LF LF is two", {{0, "\n\n"}}, "\r\r", 0},
      {"CR CR is two", {{0, "\r\r"}}, "\r\r", 0},
      {"CR LF LF is two", {{0, "\r\n\n"}}, "\r\r", 0},
      {"CR LF CR LF is two", {{0, "\r\n\r\n"}}, "\r\r", 0},
      {"CR and its LF in another packet", {{0, "\r"}, {100, "\n"}, {300, "y"}}, "\ry", 300},
      {"a LF after a key", {{0, "a\n"}}, "a\r", 0},
      {"NUL with a scan code after a key", {{0, "a" + nul + "H"}}, "a" + Ext(0x48), 0},
  };
  for (const RemoteCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Arrive(c.arrivals);
    EXPECT_EQ(ReadKeys(c.expected.size()), c.expected);
    EXPECT_GE(ElapsedMs(), c.min_elapsed_ms);
    // Nothing more comes of it: one CR for a CR LF, not two.
    for (int i = 0; i < 30; ++i) KeyWaiting();
    EXPECT_TRUE(KeyInput().RemoteKeyBuffer.empty()) << testing::Printable(KeyInput().RemoteKeyBuffer);
    EXPECT_TRUE(fossil_.incoming.empty());
  }
}

// A caller on a UTF-8 terminal types code page 437 characters as UTF-8.
TEST_F(KeyInputTest, Utf8KeysFromAUtf8CallerArriveAsCodePage437) {
  struct Utf8Case {
    const char* name;
    bool utf8;
    bool avatar;
    std::vector<Arrival> arrivals;
    std::string expected;
  };
  const std::vector<Utf8Case> cases = {
      {"e acute", true, false, {{0, "\xC3\xA9"}}, "\x82"},
      {"light shade, three bytes", true, false, {{0, "\xE2\x96\x91"}}, "\xB0"},
      {"smiling face: the glyph of 01h, as a character", true, false, {{0, "\xE2\x98\xBA"}}, "\x01"},
      {"pieces of one character", true, false, {{0, "\xE2"}, {40, "\x96"}, {80, "\x93"}}, "\xB2"},
      {"euro sign has no code page 437 form: dropped", true, false, {{0, "\xE2\x82\xAC" "a"}}, "a"},
      {"emoji (four bytes) dropped", true, false, {{0, "\xF0\x9F\x98\x80" "b"}}, "b"},
      {"a lone continuation byte dropped", true, false, {{0, "\x80" "c"}}, "c"},
      {"a lead byte without its rest dropped", true, false, {{0, "\xC3"}, {1000, "d"}}, "d"},
      // A byte that cannot continue a sequence ends it and is a key itself.
      {"a lead byte cut short by Enter: the Enter stays", true, false, {{0, "\xC3\r"}}, "\r"},
      {"cut short by a letter", true, false, {{0, "\xE2\x96" "e"}}, "e"},
      {"cut short by a cursor key", true, false, {{0, "\xC3\x1b[C"}}, Ext(0x4D)},
      {"cut short by the lead of a whole one", true, false, {{0, "\xC3\xC3\xA4"}}, "\x84"},
      {"cut short by an extended key", true, false, {{0, std::string("\xC3\0H", 3)}}, Ext(0x48)},
      {"Enter in a later packet", true, false, {{0, "\xF0\x9F"}, {40, "\r\n"}, {300, "f"}}, "\rf"},
      {"ASCII and cursor keys as ever", true, false, {{0, "x\x1b[C\r"}}, "x" + Ext(0x4D) + "\r"},
      {"without the option the bytes are keys as they are", false, false, {{0, "\xC3\xA9"}}, "\xC3\xA9"},
      {"an AVATAR caller is a code page 437 terminal", true, true, {{0, "\xC3\xA9"}}, "\xC3\xA9"},
  };
  for (const Utf8Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    CallerCharset().Utf8 = c.utf8;
    Door().AnsiEnabled = true;
    Door().AvatarEnabled = c.avatar;
    Arrive(c.arrivals);
    EXPECT_EQ(testing::Printable(ReadKeys(c.expected.size())), testing::Printable(c.expected));
    for (int i = 0; i < 30; ++i) KeyWaiting();
    EXPECT_TRUE(KeyInput().RemoteKeyBuffer.empty()) << testing::Printable(KeyInput().RemoteKeyBuffer);
    EXPECT_TRUE(fossil_.incoming.empty());
  }
}

}  // namespace
}  // namespace vesk
