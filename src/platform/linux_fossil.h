// The FOSSIL driver on Linux: one backend per kind of link, chosen per port by
// the environment variable VESK_PORT<n> (n the FOSSIL port number, COM1 = 0):
//   a device path (/dev/ttyS0, /dev/ttyUSB0): a serial line through termios;
//   telnet:FD   an inherited, connected socket speaking telnet;
//   raw:FD      an inherited, connected byte stream with no protocol;
//   stdio       the door's own standard input and output.
// Unset, VESK_PORT<n> means /dev/ttyS<n>.
#pragma once

#include <map>
#include <memory>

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
  void AddPollFds(std::vector<pollfd>& fds) override;
  void Service(const std::vector<pollfd>& fds) override;
  void Flush() override;

 private:
  std::map<uint16_t, std::unique_ptr<LinkBackend>> ports_;
};

}  // namespace vesk::platform
