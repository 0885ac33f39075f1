// The real host's wait until a due tick: it sleeps past many ticks, and
// whatever may change the door's state ends it at once: a signal (also one
// that came just before the wait, or on another thread), bytes from the
// caller, the caller hanging up; and it never sleeps over keys or bytes
// already read and not yet taken, which no descriptor event announces.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/host.h"
#include "platform/linux_fossil.h"
#include "platform/signals.h"

namespace vesk::platform {
namespace {

using namespace std::chrono_literals;

// A due tick a minute from now (or the day's last tick): well beyond any
// wait the test lets pass, and a wait that wrongly sleeps to it still ends.
uint32_t AMinuteAhead() {
  const uint32_t minute = TicksFromMs(60'000);
  const uint32_t now = clock().Ticks();
  return now + minute < kTicksPerDay ? now + minute : kTicksPerDay - 1;
}

class WaitUntilDueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallHost({});
    ResetHangupSignal();
    InstallSignalHandlers();
  }
  void TearDown() override {
    ResetHangupSignal();
    InstallDefaultHost();
  }
  // Runs one wait until a minute ahead on a thread of its own; true when it
  // ended within the (generous) time given.
  bool WaitEnds(std::chrono::seconds within) {
    auto done = std::async(std::launch::async, [] { WaitForInputUntil(AMinuteAhead()); });
    return done.wait_for(within) == std::future_status::ready;
  }
};

// A signal taken before the wait began (the watchdog already looked): the
// wait must not sleep over it.
TEST_F(WaitUntilDueTest, ASignalThatCameBeforeTheWaitEndsItAtOnce) {
  raise(SIGTERM);
  ASSERT_TRUE(HangupSignalled());
  EXPECT_TRUE(WaitEnds(20s));
}

// A signal another thread takes (the kernel may give a process signal to any
// thread) reaches the waiting one all the same.
TEST_F(WaitUntilDueTest, ASignalOnAnotherThreadEndsTheWait) {
  auto done = std::async(std::launch::async, [] { WaitForInputUntil(AMinuteAhead()); });
  // The wait may not have begun yet; either way it must end.
  std::thread([] { raise(SIGTERM); }).join();
  EXPECT_EQ(done.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(HangupSignalled());
}

// The caller's bytes and the caller's hang-up end a long wait.
TEST_F(WaitUntilDueTest, TheCallersBytesAndHangUpEndTheWait) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  setenv("VESK_PORT0", ("raw:" + std::to_string(pair[0])).c_str(), 1);
  LinuxFossil fossil;
  InstallHost({.fossil = &fossil});
  ASSERT_EQ(fossil.Initialize(0), kFossilSignature);
  auto waiting = std::async(std::launch::async, [] { WaitForInputUntil(AMinuteAhead()); });
  ASSERT_EQ(write(pair[1], "k", 1), 1);
  EXPECT_EQ(waiting.wait_for(20s), std::future_status::ready);
  EXPECT_NE(fossil.Status(0) & kStatusDataWaiting, 0);
  EXPECT_EQ(fossil.Receive(0), 'k');
  auto hung = std::async(std::launch::async, [] { WaitForInputUntil(AMinuteAhead()); });
  close(pair[1]);
  EXPECT_EQ(hung.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(fossil.Status(0) & kStatusCarrier, 0);
  fossil.Deinitialize(0);
  InstallHost({});
  unsetenv("VESK_PORT0");
}

// A keyboard that has read keys from its descriptor and holds them (the key
// poll takes one key at a time; a hot key takes its own and leaves the rest).
class HoldingKeyboard final : public LocalKeyboard {
 public:
  bool KeyPressed() override { return held; }
  uint8_t ReadKey() override { return held ? 't' : 0; }
  bool InputHeld() const override { return held; }
  bool held = true;
};

TEST_F(WaitUntilDueTest, KeysAlreadyReadAreNotSleptOver) {
  HoldingKeyboard keyboard;
  InstallHost({.keyboard = &keyboard});
  EXPECT_TRUE(WaitEnds(20s));
  InstallHost({});
}

// Two keys in one segment: the driver reads both; with one taken, the other
// waits in the driver and the kernel has nothing more to say.
TEST_F(WaitUntilDueTest, BytesTheDriverHoldsAreNotSleptOver) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  setenv("VESK_PORT0", ("raw:" + std::to_string(pair[0])).c_str(), 1);
  LinuxFossil fossil;
  InstallHost({.fossil = &fossil});
  ASSERT_EQ(fossil.Initialize(0), kFossilSignature);
  ASSERT_EQ(write(pair[1], "\r\nx", 3), 3);
  auto until = std::chrono::steady_clock::now() + 20s;
  while ((fossil.Status(0) & kStatusDataWaiting) == 0 && std::chrono::steady_clock::now() < until) WaitForInputOrTick();
  ASSERT_EQ(fossil.Receive(0), '\r');
  EXPECT_TRUE(fossil.InputHeld());
  EXPECT_TRUE(WaitEnds(20s));
  EXPECT_EQ(fossil.Receive(0), '\n');
  EXPECT_EQ(fossil.Receive(0), 'x');
  EXPECT_FALSE(fossil.InputHeld());
  fossil.Deinitialize(0);
  close(pair[1]);
  InstallHost({});
  unsetenv("VESK_PORT0");
}

}  // namespace
}  // namespace vesk::platform
