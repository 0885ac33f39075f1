// The FOSSIL driver on Linux: one backend per kind of link, chosen per port by
// the environment variable VESK_PORT<n> (n the FOSSIL port number in decimal,
// COM1 = 0):
//   a device path (/dev/ttyS0, /dev/ttyUSB0): a serial line through termios;
//     carrier is DCD, DTR and break are the line's own;
//   telnet:FD   an inherited, connected socket speaking telnet;
//   raw:FD      an inherited, connected byte stream (socket, pty) with no protocol;
//               telnet: and raw: refuse a descriptor that is no connection
//               (a file, a pipe, a listening socket);
//   stdio       the door's own standard input and output (a terminal there is
//               put into raw mode for the call and given back as found);
//   tcp:HOST:PORT  a TCP server opened for this door, raw bytes, connected
//               to at the first initialise;
//   unix:PATH   the same for a Unix stream socket at PATH.
// For the last three the open connection is the carrier and lowering DTR ends
// it. Unset (or empty), VESK_PORT<n> means /dev/ttyS<n>. A link that cannot be
// opened makes Initialize answer 0 instead of 1954h.
//
// Every backend keeps its own transmit and receive buffers (link_backend.h):
// status is answered from memory, transmit appends, and the bytes move when
// the buffer is full, when the door waits (Flush, Service, WaitForChange) and
// when it drains. SIGPIPE is ignored from the first non-socket link on (see
// link_backend.cc); sockets never raise it.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string_view>

#include "platform/caller_line.h"
#include "platform/fossil.h"

namespace vesk::platform {

class LinkBackend;

class LinuxFossil final : public FossilDriver {
 public:
  LinuxFossil();
  ~LinuxFossil() override;

  uint16_t Initialize(uint16_t port) override;
  void Deinitialize(uint16_t port) override;
  uint16_t Status(uint16_t port) override;
  void Transmit(uint16_t port, uint8_t ch) override;
  uint8_t Receive(uint16_t port) override;
  void PurgeOutput(uint16_t port) override;
  void SetBreak(uint16_t port, bool on) override;
  void SetDtr(uint16_t port, bool raise) override;
  void TransmitBlock(uint16_t port, const uint8_t* data, size_t size) override;
  void WaitForChange(uint16_t port, int timeout_ms) override;
  void AddPollFds(std::vector<pollfd>& fds) override;
  void Service(const std::vector<pollfd>& fds) override;
  void Flush() override;
  int MaxWaitMs() override;
  bool InputHeld() const override;
  // Handed on to every port's backend, and to those opened later.
  void SetScreenShow(ScreenShow* show) override;

  // write(2)/send(2) calls made on the port's link since it was first
  // initialised (tests and benchmarks count them).
  uint64_t WriteCalls(uint16_t port) const;

  // Whether the caller's link is the terminal of `session`, whether `fd`
  // is the caller's line, and whether `fd` is what one link value names
  // (caller_line.h): the driver answers them as the environment names its
  // links, before any port is opened.
  static bool CallerOnTerminal(pid_t session) { return platform::CallerOnTerminal(session); }
  static bool CallerOnDescriptor(int fd) { return platform::CallerOnDescriptor(fd); }
  static bool LinkHolds(std::string_view link, int fd) { return platform::LinkHolds(link, fd); }

 private:
  LinkBackend* Open(uint16_t port) const;  // the port's backend when initialised
  LinkBackend* Find(uint16_t port) const;  // Open's search, for a port not asked for last

  std::map<uint16_t, std::unique_ptr<LinkBackend>> ports_;
  ScreenShow* show_ = nullptr;
  // The port looked up last and its backend (every output request asks for
  // the same port a few times; the map is searched once).
  mutable uint16_t last_port_ = 0;
  mutable LinkBackend* last_backend_ = nullptr;
};

}  // namespace vesk::platform
