#include "platform/linux_fossil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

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

// Both stdin and /dev/tty, or stdout and /dev/tty, are the same terminal when
// that terminal is this session's controlling one: a terminal controls at
// most one session. (fstat of /dev/tty shows /dev/tty itself, not the device.)
bool IsControllingTerminal(int fd, pid_t session) {
  return isatty(fd) && tcgetsid(fd) == session;
}

}  // namespace

bool LinuxFossil::CallerOnTerminal(pid_t session) {
  for (char** env = environ; env != nullptr && *env != nullptr; ++env) {
    std::string_view entry = *env;
    if (!entry.starts_with("VESK_PORT")) continue;
    size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view value = entry.substr(eq + 1);
    if (value == "stdio") {
      if (IsControllingTerminal(0, session) || IsControllingTerminal(1, session)) return true;
      continue;
    }
    if (!value.starts_with("/")) continue;
    if (value == "/dev/tty") return true;
    int fd = open(std::string(value).c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    bool same = isatty(fd) && tcgetsid(fd) == session;
    close(fd);
    if (same) return true;
  }
  return false;
}

namespace {

// Two descriptors, or a descriptor and a path, for one file: the same inode,
// or the same terminal device however it was opened.
bool SameObject(const struct stat& a, const struct stat& b) {
  if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) return true;
  return S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
}

}  // namespace

bool LinuxFossil::LinkHolds(std::string_view link, int fd) {
  struct stat mine {};
  if (fstat(fd, &mine) != 0) return false;
  // /dev/null and its kin carry nobody's line.
  if (S_ISCHR(mine.st_mode) && !isatty(fd)) return false;
  auto same_as_fd = [&](int other) {
    struct stat st {};
    return other >= 0 && fstat(other, &st) == 0 && SameObject(mine, st);
  };
  if (link == "stdio") return same_as_fd(STDIN_FILENO) || same_as_fd(STDOUT_FILENO);
  if (link.starts_with("telnet:") || link.starts_with("raw:")) {
    std::string_view digits = link.substr(link.find(':') + 1);
    int number = -1;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    return ec == std::errc() && end == digits.data() + digits.size() && same_as_fd(number);
  }
  if (link.starts_with("/")) {
    struct stat st {};
    return stat(std::string(link).c_str(), &st) == 0 && SameObject(mine, st);
  }
  return false;
}

bool LinuxFossil::CallerOnDescriptor(int fd) {
  for (char** env = environ; env != nullptr && *env != nullptr; ++env) {
    std::string_view entry = *env;
    if (!entry.starts_with("VESK_PORT")) continue;
    size_t eq = entry.find('=');
    if (eq != std::string_view::npos && LinkHolds(entry.substr(eq + 1), fd)) return true;
  }
  return false;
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

uint16_t LinuxFossil::Status(uint16_t port) {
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

void LinuxFossil::Flush() {
  for (auto& [port, b] : ports_) b->Flush();
}

uint64_t LinuxFossil::WriteCalls(uint16_t port) const {
  auto it = ports_.find(port);
  return it != ports_.end() ? it->second->write_calls() : 0;
}

}  // namespace vesk::platform
