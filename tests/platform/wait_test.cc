// The real host's wait until a due tick: it sleeps past many ticks, and
// whatever may change the door's state ends it at once: a signal (also one
// that came just before the wait, or on another thread), bytes from the
// caller, the caller hanging up.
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

// A due tick an hour from now (or the day's last tick): far beyond any wait
// the test lets pass.
uint32_t AnHourAhead() {
  const uint32_t hour = TicksFromMs(3'600'000);
  const uint32_t now = clock().Ticks();
  return now + hour < kTicksPerDay ? now + hour : kTicksPerDay - 1;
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
  // Runs one wait until an hour ahead on a thread of its own; true when it
  // ended within the (generous) time given.
  bool WaitEnds(std::chrono::seconds within) {
    auto done = std::async(std::launch::async, [] { WaitForInputUntil(AnHourAhead()); });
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
  auto done = std::async(std::launch::async, [] { WaitForInputUntil(AnHourAhead()); });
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
  auto waiting = std::async(std::launch::async, [] { WaitForInputUntil(AnHourAhead()); });
  ASSERT_EQ(write(pair[1], "k", 1), 1);
  EXPECT_EQ(waiting.wait_for(20s), std::future_status::ready);
  EXPECT_NE(fossil.Status(0) & kStatusDataWaiting, 0);
  EXPECT_EQ(fossil.Receive(0), 'k');
  auto hung = std::async(std::launch::async, [] { WaitForInputUntil(AnHourAhead()); });
  close(pair[1]);
  EXPECT_EQ(hung.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(fossil.Status(0) & kStatusCarrier, 0);
  fossil.Deinitialize(0);
  InstallHost({});
  unsetenv("VESK_PORT0");
}

}  // namespace
}  // namespace vesk::platform
