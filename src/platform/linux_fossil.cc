#include "platform/linux_fossil.h"

namespace vesk::platform {

class LinkBackend {
 public:
  virtual ~LinkBackend() = default;
};

LinuxFossil::LinuxFossil() = default;
LinuxFossil::~LinuxFossil() = default;
uint16_t LinuxFossil::Initialize(uint16_t) { return 0; }
void LinuxFossil::Deinitialize(uint16_t) {}
uint16_t LinuxFossil::Status(uint16_t) { return 0; }
void LinuxFossil::Transmit(uint16_t, uint8_t) {}
uint8_t LinuxFossil::Receive(uint16_t) { return 0; }
void LinuxFossil::PurgeOutput(uint16_t) {}
void LinuxFossil::SetBreak(uint16_t, bool) {}
void LinuxFossil::SetDtr(uint16_t, bool) {}
void LinuxFossil::AddPollFds(std::vector<pollfd>&) {}
void LinuxFossil::Service(const std::vector<pollfd>&) {}
void LinuxFossil::Flush() {}

}  // namespace vesk::platform
