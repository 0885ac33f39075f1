// Fuzz target for the caller's key stream: the input's bytes arrive on the
// caller's line, through the real link of the Linux FOSSIL driver (a telnet
// socket with libtelnet's negotiation and subnegotiation and the NVT line
// ends CR NUL and CR LF, a raw socket, or a serial line on a pty), or are
// typed on the sysop's keyboard (with the hot keys), and the door reads them
// with ReadDoorKey (ANSI cursor keys and the rest of the translation) until
// the line drops at the end of the input, or the caller's time runs out.
//
//   byte 0   bits 0-1: the link (telnet, raw, serial, local keyboard);
//            bit 2: poll with KeyWaiting before each ReadDoorKey;
//            bit 3: the caller's terminal speaks UTF-8 (VESK_CHARSET=utf8)
//   byte 1   how many bytes the caller's side sends at a time (0: all)
//   rest     the caller's bytes
//
// The whole door runs (OpenDoor, the key loop, the exit handler), and the
// harness checks that the caller's record is written back.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/key_input.h"
#include "core/program.h"
#include "fuzz/door_harness.h"
#include "lifecycle/door.h"
#include "platform/linux_fossil.h"
#include "support/ra_files.h"

namespace {

using namespace vesk;

enum class Link { kTelnet, kRaw, kSerial, kLocal };

Link line_kind = Link::kTelnet;
bool poll_first = false;
std::string_view keys;
size_t sent = 0;
size_t piece = 0;
int door_fd = -1;  // the door's end of a socket
int peer_fd = -1;  // the caller's end (socket or pty master)
bool peer_done = false;

void KeyApplication() {
  OpenDoor();
  for (;;) {
    if (poll_first) {
      while (!KeyWaiting()) {
      }
    }
    ReadDoorKey();
  }
}

// Each wait of the door: the caller's side takes what the door sent, sends
// its next piece, hangs up once all is sent; then the driver looks at the line.
void PumpCaller() {
  if (peer_fd >= 0) {
    char buf[16384];
    while (read(peer_fd, buf, sizeof buf) > 0) {
    }
    if (sent < keys.size()) {
      size_t n = keys.size() - sent;
      if (piece != 0 && n > piece) n = piece;
      ssize_t w = write(peer_fd, keys.data() + sent, n);
      if (w > 0) sent += static_cast<size_t>(w);
    } else if (!peer_done) {
      peer_done = true;
      if (line_kind == Link::kSerial) {
        close(peer_fd);  // the slave side reads end of file: the line dropped
        peer_fd = -1;
      } else {
        shutdown(peer_fd, SHUT_WR);
      }
    }
  }
  platform::fossil().WaitForChange(0, 0);
}

bool OpenPeer(std::string* port) {
  if (line_kind == Link::kSerial) {
    peer_fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (peer_fd < 0 || grantpt(peer_fd) != 0 || unlockpt(peer_fd) != 0) return false;
    const char* name = ptsname(peer_fd);
    if (name == nullptr) return false;
    *port = name;
    return true;
  }
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return false;
  // Room for a whole input and for what the door answers to it.
  const int size = 1 << 20;
  for (int fd : sv) {
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
  door_fd = sv[0];
  peer_fd = sv[1];
  fcntl(peer_fd, F_SETFL, fcntl(peer_fd, F_GETFL) | O_NONBLOCK);
  *port = (line_kind == Link::kTelnet ? "telnet:" : "raw:") + std::to_string(door_fd);
  return true;
}

void ClosePeer() {
  if (peer_fd >= 0) close(peer_fd);
  if (door_fd >= 0) close(door_fd);
  peer_fd = door_fd = -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 64 * 1024) return 0;
  line_kind = static_cast<Link>(data[0] & 3);
  poll_first = (data[0] & 4) != 0;
  // The door reads the setting when it opens.
  if ((data[0] & 8) != 0) {
    setenv("VESK_CHARSET", "utf8", 1);
  } else {
    unsetenv("VESK_CHARSET");
  }
  piece = data[1];
  keys = std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2);
  sent = 0;
  peer_done = false;

  fuzz::DoorFixture& f = fuzz::Fixture();
  ExitInfoRecord caller = testing::MakeExitInfo();
  if (line_kind == Link::kLocal) {
    fuzz::Restore();
    caller.SetTimeLeft(1);  // the keys are typed at once; then the minute ends the call
    testing::WriteExitInfo(f.bbs.node_directory, caller);
    f.host.keyboard.Type(keys);
    // The sysop's prompts (Alt-S, Alt-O) wait on the keyboard alone, with
    // the watchdogs stopped: once the typed keys are long used up, the
    // keyboard is gone, as a real one that no key comes from any more
    // would be, so such a prompt ends and the minute can end the call.
    f.host.keyboard.gone = false;
    fuzz::RunDoorApplication(KeyApplication, [&f, waits = 0]() mutable {
      if (f.host.keyboard.keys.empty() && ++waits > 2000) f.host.keyboard.gone = true;
    });
    f.host.keyboard.gone = false;
    return 0;
  }

  std::string port;
  if (!OpenPeer(&port)) {
    std::perror("caller's line");
    std::abort();
  }
  setenv("VESK_PORT0", port.c_str(), 1);
  platform::LinuxFossil driver;
  fuzz::Restore(&driver);
  caller.SetBaudRate(38400);
  caller.SetTimeLeft(5);
  testing::WriteExitInfo(f.bbs.node_directory, caller);
  testing::WriteDorInfo(f.bbs.node_directory, testing::DorInfoLines("COM1"));
  fuzz::RunDoorApplication(KeyApplication, PumpCaller);
  // Nothing keeps pointing at this driver.
  f.host.fossil = nullptr;
  f.host.Install();
  ClosePeer();
  return 0;
}
