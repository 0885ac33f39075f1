#include "platform/linux_fossil.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/link_backend.h"
#include "platform/sysop_report.h"

namespace vesk::platform {

LinuxFossil::LinuxFossil() = default;
LinuxFossil::~LinuxFossil() = default;

// Every output request and key poll asks for the same port: that one is
// answered without a search (inline, in this file's every operation).
inline LinkBackend* LinuxFossil::Open(uint16_t port) const {
  if (last_backend_ != nullptr && last_port_ == port && last_backend_->is_open()) return last_backend_;
  return Find(port);
}

LinkBackend* LinuxFossil::Find(uint16_t port) const {
  if (last_backend_ == nullptr || last_port_ != port) {
    auto it = ports_.find(port);
    if (it == ports_.end()) return nullptr;
    last_port_ = port;
    last_backend_ = it->second.get();
    // The port asked for last is the one the key poll reads in place.
    SetKeptStatus(port, &last_backend_->kept_status());
  }
  return last_backend_->is_open() ? last_backend_ : nullptr;
}

namespace {

// The door's own message for a port that does not open says nothing of why;
// the sysop finds the reason on standard error.
void ReportUnusableLink(const std::string& variable, const std::string& link, int err,
                        const std::string& reason = {}) {
  ReportFailure("open the caller's link", variable + "=" + link,
                !reason.empty() ? reason : err != 0 ? std::strerror(err) : "");
}

}  // namespace

uint16_t LinuxFossil::Initialize(uint16_t port) {
  auto it = ports_.find(port);
  if (it != ports_.end() && it->second->is_open()) return kFossilSignature;
  if (it == ports_.end()) {
    std::string name = "VESK_PORT" + std::to_string(port);
    const char* value = std::getenv(name.c_str());
    std::string link = value != nullptr && *value != '\0' ? value : "/dev/ttyS" + std::to_string(port);
    errno = 0;
    std::unique_ptr<LinkBackend> backend = MakeLinkBackend(link);
    if (!backend) {
      ReportUnusableLink(name, link, errno);
      return 0;
    }
    backend->SetScreenShow(show_);
    it = ports_.emplace(port, std::move(backend)).first;
  }
  // A backend that was deinitialised opens its link again (the inherited
  // descriptor, or the device anew).
  errno = 0;
  if (!it->second->Open()) {
    int err = errno;
    std::string reason = it->second->open_error();
    if (last_backend_ == it->second.get()) {
      last_backend_ = nullptr;
      SetKeptStatus(0, nullptr);
    }
    ports_.erase(it);
    std::string name = "VESK_PORT" + std::to_string(port);
    const char* value = std::getenv(name.c_str());
    ReportUnusableLink(name, value != nullptr && *value != '\0' ? value : "/dev/ttyS" + std::to_string(port), err,
                       reason);
    return 0;
  }
  return kFossilSignature;
}

void LinuxFossil::Deinitialize(uint16_t port) {
  if (LinkBackend* b = Open(port)) b->Close();
}

// Out of line: the key poll (flattened) asks only when the kept word is not
// to be used as it is.
[[gnu::noinline]] uint16_t LinuxFossil::Status(uint16_t port) {
  LinkBackend* b = Open(port);
  return b != nullptr ? b->Status() : 0;
}

void LinuxFossil::Transmit(uint16_t port, uint8_t ch) {
  if (LinkBackend* b = Open(port)) b->Transmit(ch);
}

uint8_t LinuxFossil::Receive(uint16_t port) {
  LinkBackend* b = Open(port);
  return b != nullptr ? b->Receive() : 0;
}

void LinuxFossil::PurgeOutput(uint16_t port) {
  if (LinkBackend* b = Open(port)) b->Purge();
}

void LinuxFossil::SetBreak(uint16_t port, bool on) {
  if (LinkBackend* b = Open(port)) b->SetBreak(on);
}

void LinuxFossil::SetDtr(uint16_t port, bool raise) {
  if (LinkBackend* b = Open(port)) b->SetDtr(raise);
}

void LinuxFossil::TransmitBlock(uint16_t port, const uint8_t* data, size_t size) {
  if (LinkBackend* b = Open(port)) b->TransmitBlock(data, size);
}


void LinuxFossil::WaitForChange(uint16_t port, int timeout_ms) {
  if (LinkBackend* b = Open(port)) b->WaitForChange(timeout_ms);
}

void LinuxFossil::AddPollFds(std::vector<pollfd>& fds) {
  for (auto& [port, b] : ports_) b->AddPollFds(fds);
}

void LinuxFossil::Service(const std::vector<pollfd>& fds) {
  for (auto& [port, b] : ports_) b->Service(fds);
}

int LinuxFossil::MaxWaitMs() {
  int least = -1;
  for (auto& [port, b] : ports_) {
    int w = b->MaxWaitMs();
    if (w >= 0 && (least < 0 || w < least)) least = w;
  }
  return least;
}

bool LinuxFossil::InputHeld() const {
  for (const auto& [port, b] : ports_) {
    if (b->InputHeld()) return true;
  }
  return false;
}

void LinuxFossil::SetScreenShow(ScreenShow* show) {
  show_ = show;
  for (auto& [port, b] : ports_) b->SetScreenShow(show);
}

void LinuxFossil::Flush() {
  for (auto& [port, b] : ports_) b->Flush();
}

uint64_t LinuxFossil::WriteCalls(uint16_t port) const {
  auto it = ports_.find(port);
  return it != ports_.end() ? it->second->write_calls() : 0;
}

}  // namespace vesk::platform
