// The door's serial port layer against the simulated FOSSIL driver: port 255,
// local and muted calls, the send hook, carrier, draining, purging with a
// break, DTR and the initialisation failure.
#include "serial/fossil_port.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "bbs/bbs_config.h"
#include "bbs/drop_files.h"
#include "core/door_state.h"
#include "core/program.h"
#include "lifecycle/door.h"
#include "lifecycle/run_program.h"
#include "output/std_channels.h"
#include "platform/sim_fossil.h"
#include "session/caller_port.h"
#include "support/sim_host.h"

namespace vesk {
namespace {

using platform::SimFossil;
using Op = platform::SimFossil::Op;

// Drives the port layer's free functions against a simulated driver and then reads back what the
// driver recorded: bytes sent, ports used, timed events, status reads and waits. The hook and the
// standard channel are plain functions, so what they see lands in globals at namespace scope. The
// fixture's SetUp resets those globals, the driver and the door's services, and some tests call it
// again midway to start a second round. Time comes from the host's simulated clock, so waits can
// be checked without real delays. The later tests go one level up, through OpenCallerPort and
// RunProgram, to see which port is chosen and whether the door ends.
std::string hooked;
void RecordingHook(uint8_t ch) { hooked.push_back(static_cast<char>(ch)); }

// DroppingHook receives just a byte, so it finds the driver through this pointer, which SetUp sets
// before a test can install the hook.
SimFossil* hook_driver = nullptr;
// A hook that takes the carrier away: whatever it sees first must not be sent.
void DroppingHook(uint8_t ch) {
  hooked.push_back(static_cast<char>(ch));
  hook_driver->carrier = false;
}

// One element per write, so a test can check where one message stops and the next begins. The
// bytes are copied, because a string_view does not keep its text alive.
std::vector<std::string> std_writes;
void CaptureStdWrite(std::string_view bytes) { std_writes.emplace_back(bytes); }

class FossilPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Assigning in place drops the script, output, events and on_wait callback of an earlier
    // round, while the driver's address, held by host.fossil and hook_driver, stays the same.
    driver = SimFossil(&host.clock);
    host.fossil = &driver;
    host.Install();
    // Every subsystem as in a fresh process (the caller's character set too).
    ResetDoorServices();
    hooked.clear();
    std_writes.clear();
    hook_driver = &driver;
  }
  // The channels are process-wide: a test that left CaptureStdWrite installed would go on
  // collecting the output of the tests after it.
  void TearDown() override { RestoreConsoleChannels(); }

  // Call this after SetUp, which resets the door's services. LocalOnly has to be false for bytes
  // to reach the driver, as the LocalOnly cases of the send table show.
  void Remote(uint16_t port = 0) {
    Door().LocalOnly = false;
    SelectPort(port);
  }

  // Must stay declared before driver: members are initialised in order of declaration, and driver
  // takes the address of host.clock.
  testing::SimHost host;
  SimFossil driver{&host.clock};
};

TEST_F(FossilPortTest, PortNoneDoesNothingWhateverTheDriverHolds) {
  // Input and output are both loaded, so a call that slipped through to the driver would give a
  // non-zero result or change the pending text.
  driver.Script("xyz");
  driver.output = "pending";
  // With the break on, a purge that reached the driver would also move the clock by half a second,
  // which the last check would notice.
  SetBreakOnPurge(true);
  Serial().SendHook = nullptr;
  ASSERT_EQ(Serial().PortNumber, kNoPort);

  EXPECT_EQ(SerialStatus(), 0);
  EXPECT_EQ(ReceiveChar(), 0);
  EXPECT_FALSE(DataWaiting());
  // With no port there is no status bit to read, so the answer is the override alone.
  for (bool override_set : {false, true}) {
    Serial().CarrierOverride = override_set;
    EXPECT_EQ(CarrierPresent(), override_set);
  }
  uint64_t before = host.clock.MonotonicMs();
  InitFossil();
  CloseFossil();
  SendChar('a');
  SendString("bcd");
  DrainOutput();
  PurgeOutput();
  SetDtr(false);
  SetDtr(true);

  EXPECT_TRUE(driver.ports.empty()) << "the driver was called " << driver.ports.size() << " times";
  EXPECT_TRUE(driver.events.empty());
  EXPECT_EQ(driver.sent, "");
  EXPECT_EQ(driver.output, "pending");
  EXPECT_EQ(host.clock.MonotonicMs(), before);
}

// Every case runs the same bytes through SendChar and through SendString:
// the string is the per-character operation, whatever shortcut it takes.
struct SendCase {
  const char* name;
  bool muted;
  bool local_only;
  bool carrier;
  uint16_t port;
  bool hook;
  // Muting is the one condition that keeps bytes from an installed hook; local-only, a missing
  // carrier and kNoPort stop the transmission but still feed it.
  bool hook_sees_all;    // else the hook sees nothing
  // True needs all four: not muted, not local-only, carrier up and a port other than kNoPort.
  bool transmitted_all;  // else nothing is transmitted
};
// ctest and gtest name the case, not its bytes.
void PrintTo(const SendCase& c, std::ostream* os) { *os << c.name; }

class SendTable : public FossilPortTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(SendTable, SendCharAndSendStringAgree) {
  const SendCase& c = GetParam();
  // The explicit length 5 keeps the zero byte and what follows; built from the bare literal, the
  // string would end after \xff. 0xFF and CR LF show that no byte value is changed or dropped.
  const std::string text("A\xff\0\r\n", 5);
  for (bool as_string : {false, true}) {
    SCOPED_TRACE(as_string ? "SendString" : "SendChar");
    // gtest has already run SetUp once; running it again gives the second pass an empty hook
    // record and a fresh driver, so the two passes cannot add up.
    SetUp();
    Door().RemoteMuted = c.muted;
    Door().LocalOnly = c.local_only;
    driver.carrier = c.carrier;
    // Selects the port directly, since Remote() would put LocalOnly back to false and undo the
    // case's setting.
    SelectPort(c.port);
    if (c.hook) Serial().SendHook = RecordingHook;
    if (as_string) {
      SendString(text);
    } else {
      // The cast keeps 0xFF at 255 where char is signed.
      for (char ch : text) SendChar(static_cast<uint8_t>(ch));
    }
    EXPECT_EQ(hooked, c.hook_sees_all ? text : "");
    EXPECT_EQ(driver.sent, c.transmitted_all ? text : "");
    for (uint16_t p : driver.ports) EXPECT_EQ(p, c.port);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SendTable,
    ::testing::Values(SendCase{"Remote", false, false, true, 0, false, false, true},
                      SendCase{"RemoteWithHook", false, false, true, 1, true, true, true},
                      SendCase{"MutedSkipsEvenTheHook", true, false, true, 0, true, false, false},
                      SendCase{"LocalOnlyStillFeedsTheHook", false, true, true, 0, true, true, false},
                      SendCase{"LocalOnlyWithoutHook", false, true, true, 0, false, false, false},
                      SendCase{"NoCarrierDropsButFeedsTheHook", false, false, false, 0, true, true, false},
                      SendCase{"NoCarrierWithoutHook", false, false, false, 0, false, false, false},
                      SendCase{"PortNoneFeedsTheHook", false, false, true, kNoPort, true, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FossilPortTest, TheHookRunsBeforeTheCarrierTest) {
  Remote();
  Serial().SendHook = DroppingHook;
  SendChar('x');
  EXPECT_EQ(hooked, "x");
  EXPECT_EQ(driver.sent, "") << "the carrier was tested before the hook ran";

  // The same check for the string path. The carrier goes at 'y', yet the hook must still see 'z',
  // so a lost carrier may not cut the loop over the string short.
  SetUp();
  Remote();
  Serial().SendHook = DroppingHook;
  SendString("yz");
  EXPECT_EQ(hooked, "yz");
  EXPECT_EQ(driver.sent, "");
}

TEST_F(FossilPortTest, EmptyStringTouchesNothing) {
  Remote();
  Serial().SendHook = RecordingHook;
  SendString("");
  EXPECT_EQ(hooked, "");
  EXPECT_TRUE(driver.ports.empty());
}

TEST_F(FossilPortTest, ReceivingAndDataWaiting) {
  Remote(2);
  EXPECT_FALSE(DataWaiting());
  driver.Script("ab");
  // Muting hides the waiting bytes without consuming them: once it is lifted, 'a' and 'b' still
  // arrive in order.
  Door().RemoteMuted = true;
  EXPECT_FALSE(DataWaiting()) << "a muted remote hides the driver's data";
  Door().RemoteMuted = false;
  ASSERT_TRUE(DataWaiting());
  EXPECT_EQ(ReceiveChar(), 'a');
  EXPECT_TRUE(DataWaiting());
  EXPECT_EQ(ReceiveChar(), 'b');
  EXPECT_FALSE(DataWaiting());
  for (uint16_t p : driver.ports) EXPECT_EQ(p, 2);
}

TEST_F(FossilPortTest, CarrierPresentIsTheStatusBitOrTheOverride) {
  Remote();
  struct {
    bool carrier, override_set, expected;
  } cases[] = {{true, false, true}, {false, false, false}, {false, true, true}, {true, true, true}};
  for (const auto& c : cases) {
    driver.carrier = c.carrier;
    Serial().CarrierOverride = c.override_set;
    EXPECT_EQ(CarrierPresent(), c.expected) << c.carrier << c.override_set;
  }
}

TEST_F(FossilPortTest, DrainWaitsOnTheDriverBetweenStatusReadsUntilEmpty) {
  Remote();
  SendString("12345");
  ASSERT_EQ(driver.output, "12345");
  // One byte leaves per wait: every status read that still sees output is
  // followed by a wait on the driver, never by another read straight away.
  driver.on_wait = [](SimFossil& d) {
    d.delivered.push_back(d.output.front());
    d.output.erase(0, 1);
  };
  // Taken after SendString so that status reads made while sending are not counted.
  uint64_t reads_before = driver.status_calls;
  DrainOutput();
  EXPECT_EQ(driver.output, "");
  EXPECT_EQ(driver.delivered, "12345");
  EXPECT_EQ(driver.waits, 5u);
  // Reads one to five each see output and lead to one wait that removes a byte; the sixth sees an
  // empty buffer and ends the loop. Hence 5 waits and 6 reads.
  EXPECT_EQ(driver.status_calls - reads_before, 6u);
}

TEST_F(FossilPortTest, DrainStopsWhenCarrierGoesOrIsAbsent) {
  Remote();
  driver.output = "left over";
  // With no carrier at the start, draining must return before its first wait, or it could wait for
  // output that never leaves.
  driver.carrier = false;
  DrainOutput();
  EXPECT_EQ(driver.waits, 0u);
  EXPECT_EQ(driver.output, "left over");

  driver.carrier = true;
  // Here the carrier goes during the first wait and no byte leaves, so the next status read has to
  // end the loop: one wait, text untouched.
  driver.on_wait = [](SimFossil& d) { d.carrier = false; };
  DrainOutput();
  EXPECT_EQ(driver.waits, 1u);
  EXPECT_EQ(driver.output, "left over");
}

TEST_F(FossilPortTest, PurgeWithBreakHoldsTheBreakForAQuarterSecondAndWaitsAnother) {
  Remote(3);
  SetBreakOnPurge(true);
  driver.output = "discard me";
  uint64_t start = host.clock.MonotonicMs();
  PurgeOutput();
  EXPECT_EQ(driver.output, "");
  ASSERT_EQ(driver.events.size(), 3u);
  EXPECT_EQ(driver.events[0].op, Op::kPurge);
  EXPECT_EQ(driver.events[1].op, Op::kBreakOn);
  EXPECT_EQ(driver.events[2].op, Op::kBreakOff);
  // The purge takes no simulated time, so the break starts at the moment of the call.
  EXPECT_EQ(driver.events[1].at_ms, start);
  EXPECT_GE(driver.events[2].at_ms - driver.events[1].at_ms, 250u);
  // 250 ms with the break on plus 250 ms after it. Both checks are lower bounds, so a clock that
  // moves in coarser steps still passes.
  EXPECT_GE(host.clock.MonotonicMs() - start, 500u);
  for (const auto& e : driver.events) EXPECT_EQ(e.port, 3);
}

TEST_F(FossilPortTest, PurgeWithoutBreakReturnsAtOnce) {
  Remote();
  driver.output = "discard me";
  uint64_t start = host.clock.MonotonicMs();
  PurgeOutput();
  EXPECT_EQ(driver.output, "");
  ASSERT_EQ(driver.events.size(), 1u);
  EXPECT_EQ(driver.events[0].op, Op::kPurge);
  EXPECT_EQ(host.clock.MonotonicMs(), start);
}

TEST_F(FossilPortTest, DtrAndCloseReachTheDriverOnTheSelectedPort) {
  Remote(4);
  SetDtr(false);
  SetDtr(true);
  CloseFossil();
  // Exactly three events: closing deinitialises the port and adds no DTR change of its own.
  ASSERT_EQ(driver.events.size(), 3u);
  EXPECT_EQ(driver.events[0].op, Op::kDtrLower);
  EXPECT_EQ(driver.events[1].op, Op::kDtrRaise);
  EXPECT_EQ(driver.events[2].op, Op::kDeinitialize);
  for (const auto& e : driver.events) EXPECT_EQ(e.port, 4);
}

TEST_F(FossilPortTest, SuccessfulInitialiseClearsTheCarrierOverride) {
  Remote(1);
  Serial().CarrierOverride = true;
  InitFossil();
  EXPECT_FALSE(Serial().CarrierOverride);
  ASSERT_EQ(driver.EventsOf(Op::kInitialize).size(), 1u);
  EXPECT_EQ(driver.EventsOf(Op::kInitialize)[0].port, 1);
}

TEST_F(FossilPortTest, RefusedInitialiseIsReportedAndKeepsTheCarrierOverride) {
  SetStdChannels({CaptureStdWrite, nullptr});
  Remote(0);
  driver.init_result = 0x1953;
  Serial().CarrierOverride = true;
  EXPECT_FALSE(InitFossil());
  EXPECT_TRUE(std_writes.empty()) << "the port layer says nothing; the door's start-up does";
  EXPECT_TRUE(Serial().CarrierOverride) << "only a successful initialise clears it";
}

TEST_F(FossilPortTest, ARefusedCallersPortShowsTheMessageAndEndsWithCodeZero) {
  SetStdChannels({CaptureStdWrite, nullptr});
  // The digit counts from 1 and ports from 0, so this is port 0. The user name is needed too,
  // since without one OpenCallerPort opens nothing.
  Door().ComPortDigit = 1;
  ExitInfo().SetUserName("Joe Caller");
  driver.init_result = 0x1953;
  EXPECT_EQ(RunProgram([] {
              OpenCallerPort();
              std_writes.push_back("returned");
            }),
            0);
  // The whole list is compared, so a "returned" entry would fail the test: OpenCallerPort must end
  // the program from inside, after the message and three bells.
  EXPECT_EQ(std_writes, (std::vector<std::string>{"Unable to initialize fossil driver!!\r\n", "\a\a\a"}));
}

TEST_F(FossilPortTest, TheCallersPortBreaksOnPurgeAsTheModemSays) {
  Door().ComPortDigit = 1;
  ExitInfo().SetUserName("Joe Caller");
  for (bool send_break : {false, true}) {
    SCOPED_TRACE(send_break ? "SendBreak" : "no SendBreak");
    // There is no SetUp between the rounds, so the first round's events are cleared by hand. The
    // second opening must then pick up the changed modem setting.
    driver.events.clear();
    Modem().SetSendBreak(send_break);
    OpenCallerPort();
    PurgeOutput();
    EXPECT_EQ(driver.EventsOf(Op::kPurge).size(), 1u);
    EXPECT_EQ(driver.EventsOf(Op::kBreakOn).size(), send_break ? 1u : 0u);
  }
}

struct OpenCase {
  const char* name;
  bool local_only;
  const char* user;
  uint8_t com_digit;
  uint16_t init_result;
  // The digit less one in 16 bits: 2 gives 1, and 0 wraps to 0xFFFF. That is not kNoPort (255), so
  // the driver is still called for it.
  uint16_t expected_port;
  // Means that an initialise was attempted, whether or not the driver accepted it.
  bool initialised;
  bool ends;
};
// ctest and gtest name the case, not its bytes.
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class OpenCallerPortTable : public FossilPortTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenCallerPortTable, SelectsAndInitialisesTheCallersPort) {
  const OpenCase& c = GetParam();
  SetStdChannels({CaptureStdWrite, nullptr});
  Door().LocalOnly = c.local_only;
  Door().ComPortDigit = c.com_digit;
  ExitInfo().SetUserName(c.user);
  driver.init_result = c.init_result;
  bool returned = false;
  // The lambda captures nothing, so it reaches the local flag through a static pointer. The
  // pointer outlives each case and must be set again, or it would point at an earlier case's dead
  // variable.
  static bool* returned_flag;
  returned_flag = &returned;
  EXPECT_EQ(RunProgram([] {
              OpenCallerPort();
              *returned_flag = true;
            }),
            0);
  EXPECT_EQ(Serial().PortNumber, c.expected_port);
  auto inits = driver.EventsOf(Op::kInitialize);
  // An ASSERT, because the lines below index the first element.
  ASSERT_EQ(inits.size(), c.initialised ? 1u : 0u);
  if (c.initialised) {
    EXPECT_EQ(inits[0].port, c.expected_port);
  }
  EXPECT_EQ(returned, !c.ends);
  // A message appears exactly when the door ends; a local call or a missing user name opens
  // nothing and stays silent.
  EXPECT_EQ(!std_writes.empty(), c.ends);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenCallerPortTable,
    ::testing::Values(OpenCase{"Com1", false, "Joe Caller", 1, 0x1954, 0, true, false},
                      OpenCase{"Com2", false, "Joe Caller", 2, 0x1954, 1, true, false},
                      OpenCase{"NoComDigitGivesFFFF", false, "Joe Caller", 0, 0x1954, 0xFFFF, true, false},
                      OpenCase{"NoComDigitRefusedEndsTheDoor", false, "Joe Caller", 0, 0, 0xFFFF, true, true},
                      OpenCase{"LocalCallOpensNothing", true, "Joe Caller", 1, 0x1954, kNoPort, false, false},
                      OpenCase{"NoUserNameOpensNothing", false, "", 1, 0x1954, kNoPort, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FossilPortTest, NoUserNameLeavesNoCarrierForTheWatchdog) {
  Door().LocalOnly = false;
  Door().ComPortDigit = 1;
  // The user name is empty after the reset, so the port stays kNoPort. CarrierPresent is then
  // false although the driver itself reports a carrier by default.
  OpenCallerPort();
  SendString("hello");
  EXPECT_FALSE(CarrierPresent());
  EXPECT_FALSE(DataWaiting());
  EXPECT_TRUE(driver.ports.empty());
}

}  // namespace
}  // namespace vesk
