// The Linux FOSSIL driver against callers that misbehave: a peer that never
// reads the door's output, a hang-up signal while the door is stuck sending,
// a telnet peer that floods negotiation without reading the answers.
//
// A test that would hang without the behaviour under test has a rescuer: a
// thread that, after a generous time, ends the connection from the caller's
// side so that the door comes free, and records that it had to.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <memory>
#include <string>
#include <thread>

#include "core/door_state.h"
#include "lifecycle/door.h"
#include "platform/host.h"
#include "platform/link_backend.h"
#include "platform/linux_fossil.h"
#include "platform/signals.h"
#include "serial/fossil_port.h"
#include "support/door_process.h"
#include "support/wait_until.h"

namespace vesk::platform {
namespace {

using namespace std::chrono_literals;

// The caller's end of a link, as a test holds it.
struct CallerEnd {
  int door_fd = -1;    // what the door is given
  int caller_fd = -1;  // the caller's side
  std::string link;    // the VESK_PORT0 value
};

CallerEnd MakeLink(const std::string& kind) {
  CallerEnd end;
  if (kind == "serial") {
    // The serial backend on a pty's slave end; the caller holds the master.
    int master = -1, slave = -1;
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    end.caller_fd = master;
    end.link = ptsname(master);
    close(slave);
    return end;
  }
  int sv[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  end.door_fd = sv[0];
  end.caller_fd = sv[1];
  end.link = kind + ":" + std::to_string(sv[0]);
  return end;
}

// Ends the caller's side after `after` unless Done() came first; rescued()
// tells whether it had to.
class Rescuer {
 public:
  Rescuer(int caller_fd, std::chrono::milliseconds after) {
    thread_ = std::thread([this, caller_fd, after] {
      std::unique_lock lock(mutex_);
      if (!cv_.wait_for(lock, after, [this] { return done_; })) {
        rescued_ = true;
        shutdown(caller_fd, SHUT_RDWR);
        close(caller_fd);
      }
    });
  }
  ~Rescuer() { Done(); }
  void Done() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  bool rescued() const { return rescued_; }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  bool rescued_ = false;
  std::thread thread_;
};

class LinkRobustnessTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ResetHangupSignal();
    InstallSignalHandlers();
    end_ = MakeLink(GetParam());
    setenv("VESK_PORT0", end_.link.c_str(), 1);
    // A driver of its own per link: one kept from an earlier SetUp would open
    // that link's pty again, by a name another process may have by now.
    fossil_ = std::make_unique<LinuxFossil>();
    InstallHost({.fossil = fossil_.get()});
    ResetDoorServices();
    SelectPort(0);
    InitFossil();
    ASSERT_NE(SerialStatus() & kStatusCarrier, 0);
  }
  void TearDown() override {
    fossil_->Deinitialize(0);
    signal(SIGHUP, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    ResetHangupSignal();
    unsetenv("VESK_PORT0");
    if (!caller_closed_) close(end_.caller_fd);
    if (end_.door_fd >= 0) close(end_.door_fd);
  }

  // Sends SIGHUP (or `signo`) to this thread after `after`.
  std::thread SignalLater(std::chrono::milliseconds after, int signo = SIGHUP) {
    pthread_t self = pthread_self();
    return std::thread([self, after, signo] {
      std::this_thread::sleep_for(after);
      pthread_kill(self, signo);
    });
  }

  std::unique_ptr<LinuxFossil> fossil_;
  CallerEnd end_;
  bool caller_closed_ = false;
};

// The caller never reads: the door's output stops in the driver. A hang-up
// or termination signal must free it at once, so that the watchdog can end
// the call; without it the door would wait for room for ever.
TEST_P(LinkRobustnessTest, AHangUpSignalFreesADoorStuckSendingToAPeerThatNeverReads) {
  for (int signo : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(signo);
    if (signo == SIGTERM) {
      // A fresh link for the second signal.
      TearDown();
      SetUp();
    }
    std::string block(4 << 20, 'x');
    Rescuer rescuer(end_.caller_fd, 5s);
    std::thread signaller = SignalLater(200ms, signo);
    SendString(block);  // far more than the kernel and the driver hold
    rescuer.Done();
    signaller.join();
    caller_closed_ = rescuer.rescued();
    EXPECT_FALSE(rescuer.rescued()) << "the door stayed stuck after the signal";
    EXPECT_TRUE(HangupSignalled());
    if (rescuer.rescued()) return;
  }
}

// The exit handler drains output while carrier holds; a caller who never
// reads must not keep a door that was told to end from ending.
TEST_P(LinkRobustnessTest, AHangUpSignalEndsADrainThatCouldNeverFinish) {
  // Output the caller has not taken, in small pieces that never block: a
  // socket keeps it in its queue at once; a pty takes a good deal first.
  const std::string piece(2000, 'y');
  for (size_t sent = 0; (SerialStatus() & kStatusOutputEmpty) != 0 && sent < (8u << 20); sent += piece.size()) {
    SendString(piece);
    platform::fossil().Flush();
  }
  ASSERT_EQ(SerialStatus() & kStatusOutputEmpty, 0);
  Rescuer rescuer(end_.caller_fd, 5s);
  std::thread signaller = SignalLater(200ms);
  DrainOutput();
  rescuer.Done();
  signaller.join();
  caller_closed_ = rescuer.rescued();
  EXPECT_FALSE(rescuer.rescued()) << "the drain went on after the signal";
}

// Without a signal, a caller who hangs up while the door is stuck sending is
// noticed: the send comes free and carrier is gone.
TEST_P(LinkRobustnessTest, ACallerWhoHangsUpWhileTheDoorIsStuckSendingFreesIt) {
  std::thread hangup([fd = end_.caller_fd] {
    std::this_thread::sleep_for(200ms);
    shutdown(fd, SHUT_RDWR);
    close(fd);
  });
  caller_closed_ = true;
  SendString(std::string(4 << 20, 'z'));
  hangup.join();
  EXPECT_EQ(SerialStatus() & kStatusCarrier, 0);
}

// Without any signal, a caller who keeps the line but takes nothing is
// dropped once output has stood still for the stall limit: the door's waits
// for room and for the final drain end, and carrier is gone.
TEST_P(LinkRobustnessTest, ACallerWhoTakesNothingForTheStallLimitIsDropped) {
  SetOutputStallLimitMs(300);
  Rescuer rescuer(end_.caller_fd, 5s);
  SendString(std::string(4 << 20, 's'));  // far more than the kernel and the driver hold
  DrainOutput();
  rescuer.Done();
  SetOutputStallLimitMs(60'000);
  caller_closed_ = rescuer.rescued();
  EXPECT_FALSE(rescuer.rescued()) << "the door stayed stuck on a caller who takes nothing";
  EXPECT_EQ(SerialStatus() & kStatusCarrier, 0);
}

INSTANTIATE_TEST_SUITE_P(Links, LinkRobustnessTest, ::testing::Values("raw", "telnet", "serial"),
                         [](const auto& info) { return info.param; });

// A telnet peer that asks for option after option and never reads the
// answers: the door must not pile up answers without bound. It stops taking
// the peer's bytes while its answers cannot leave, so the peer's own sends
// stall at what the kernels buffer.
TEST(TelnetFloodTest, NegotiationAnswersThatCannotLeaveStopTheDoorReading) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  setenv("VESK_PORT0", ("telnet:" + std::to_string(sv[0])).c_str(), 1);
  LinuxFossil d;
  ASSERT_EQ(d.Initialize(0), kFossilSignature);
  fcntl(sv[1], F_SETFL, O_NONBLOCK);
  // IAC DO 99 (an option the door refuses): each one earns a 3-byte WONT.
  std::string flood;
  for (int i = 0; i < 4096; ++i) flood += "\xff\xfd\x63";
  constexpr size_t kLimit = 8u << 20;
  size_t accepted = 0;
  for (int round = 0; round < 600 && accepted < kLimit; ++round) {
    for (;;) {
      ssize_t n = send(sv[1], flood.data(), flood.size(), MSG_DONTWAIT);
      if (n <= 0) break;
      accepted += static_cast<size_t>(n);
    }
    d.WaitForChange(0, 1);
    (void)d.Status(0);
  }
  EXPECT_LT(accepted, kLimit) << "the door kept reading while " << accepted / 3
                                << " answers piled up unsent";
  EXPECT_NE(d.Status(0) & kStatusCarrier, 0);
  d.Deinitialize(0);
  unsetenv("VESK_PORT0");
  close(sv[0]);
  close(sv[1]);
}


// Whether process `pid` (a child) ends within `limit`, without reaping it.
bool EndsWithin(pid_t pid, std::chrono::milliseconds limit) {
  return testing::WaitUntil(
      [pid] {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
      },
      limit);
}

// The built door with a caller who never reads while it shows a long screen:
// a hang-up or termination signal still ends the call at once, the log says
// so and the caller's record goes back. A screen that fits in the kernel's
// buffers leaves the door waiting for it to drain at the end of the display;
// a longer one leaves it waiting for room to send.
TEST(StuckDoorProcessTest, ASignalEndsADoorWhoseCallerNeverReads) {
  for (size_t size : {size_t{60} << 10, size_t{4} << 20}) {
    std::string screen;
    while (screen.size() < size) screen += "A long screen that nobody reads, with no line end to pause at. ";
    for (int signo : {SIGHUP, SIGTERM}) {
      SCOPED_TRACE(std::to_string(size) + " bytes, signal " + std::to_string(signo));
      vesk::testing::DoorProcess door({.varnotte_ans = screen});
      door.Start();
      // The caller reads up to the screen's first line, then no more.
      ASSERT_TRUE(door.client().ReadUntilContains("A long screen"));
      // The door has sent what the kernel takes and waits.
      ASSERT_TRUE(vesk::testing::WaitUntilSettled(door.pid(), [&] {
        int queued = 0;
        ioctl(door.client().fd(), FIONREAD, &queued);
        return static_cast<long>(queued);
      }));
      door.Signal(signo);
      // Not DoorProcess::Wait: that keeps the caller's side reading.
      EXPECT_TRUE(EndsWithin(door.pid(), 10s)) << "still stuck after the signal";
      EXPECT_EQ(door.Wait(), 0);
      EXPECT_TRUE(door.RecordWrittenBack());
      EXPECT_NE(door.Log().find("Carrier lost."), std::string::npos) << door.Log();
    }
  }
}

}  // namespace
}  // namespace vesk::platform
