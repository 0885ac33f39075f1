#include "platform/key_channel.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host.h"

namespace vesk::platform {

namespace {

// The highest scan code of a PC's extended keys (Alt with the keypad's Enter).
constexpr uint8_t kHighestScanCode = 0xA6;

// The channel whose socket is removed when the process exits.
KeyChannel* exiting_channel = nullptr;

void CloseAtExit() {
  if (exiting_channel != nullptr) exiting_channel->Close();
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

}  // namespace

KeyChannel::~KeyChannel() {
  Close();
  if (exiting_channel == this) exiting_channel = nullptr;
}

bool KeyChannel::Listen(const std::string& path, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  sockaddr_un address;
  if (!FillAddress(path, address)) {
    return fail("File name too long (a socket's name has at most " + std::to_string(sizeof address.sun_path - 1) +
                " bytes)");
  }
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return fail("it exists and is not a socket (left alone)");
    // A socket: the channel of a door that still runs, or one left by a door
    // that ended without removing it (killed).
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return fail(std::strerror(errno));
    int r = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    int probe_errno = errno;
    close(probe);
    if (r == 0) return fail("another door listens there");
    if (probe_errno != ECONNREFUSED) return fail(std::strerror(probe_errno));
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return fail(std::string("unlink: ") + std::strerror(errno));
  } else if (errno != ENOENT) {
    return fail(std::strerror(errno));
  }

  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(std::strerror(errno));
  // Nobody but the door's user may connect: bind makes the socket 0600 under
  // this umask (no chmod afterwards, which would follow a link put in its
  // place), and every connection's credentials are checked as well.
  mode_t old_mask = umask(0177);
  int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  int bind_errno = errno;
  umask(old_mask);
  if (bound != 0) {
    close(fd);
    return fail(std::strerror(bind_errno));
  }
  if (listen(fd, 8) != 0 || lstat(path.c_str(), &st) != 0) {
    int e = errno;
    unlink(path.c_str());
    close(fd);
    return fail(std::strerror(e));
  }
  Close();
  listen_fd_ = fd;
  path_ = path;
  path_device_ = st.st_dev;
  path_inode_ = st.st_ino;
  owner_pid_ = getpid();
  static bool at_exit_registered = false;
  if (!at_exit_registered) at_exit_registered = std::atexit(CloseAtExit) == 0;
  exiting_channel = this;
  return true;
}

void KeyChannel::Close() {
  if (listen_fd_ < 0) return;
  // A child that the door forked and that ends by exit() must not take the
  // door's socket away, nor a socket a later door has put at the same name.
  struct stat st {};
  if (getpid() == owner_pid_ && lstat(path_.c_str(), &st) == 0 && st.st_dev == path_device_ &&
      st.st_ino == path_inode_) {
    unlink(path_.c_str());
  }
  close(listen_fd_);
  listen_fd_ = -1;
  for (Watcher& w : watchers_) close(w.fd);
  watchers_.clear();
  keys_.clear();
  if (reading_ == Source::kChannel) {
    reading_ = Source::kNone;
    in_extended_ = false;
  }
}

void KeyChannel::Refuse(int fd, const char* why) {
  std::string record = "R" + std::string(why).substr(0, kMaxRefusalText) + "\n";
  (void)!send(fd, record.data(), record.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  close(fd);
}

void KeyChannel::SendScreen(Watcher& w, int column, int row) {
  const uint8_t record[3] = {'S', static_cast<uint8_t>(column), static_cast<uint8_t>(row)};
  ssize_t n = send(w.fd, record, sizeof record, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n == static_cast<ssize_t>(sizeof record)) {
    w.owes_screen = false;
  } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    w.owes_screen = true;  // a watcher that does not read: told again at a later tick
  } else {
    // Gone, or a record cut in two: the watcher is dropped at its next read.
    shutdown(w.fd, SHUT_RDWR);
    w.owes_screen = false;
  }
}

void KeyChannel::Accept() {
  for (int i = 0; i < 16; ++i) {
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != geteuid()) {
      Refuse(fd, "this node is watched only by the user it runs as");
      continue;
    }
    if (watchers_.size() >= kMaxWatchers) {
      Refuse(fd, ("this node has " + std::to_string(kMaxWatchers) + " watchers already").c_str());
      continue;
    }
    watchers_.push_back({fd, false, true});
    host().video->SaveToFile();  // what the record points the watcher to is in the file
    SendScreen(watchers_.back(), console().CursorX0(), console().CursorY0());
  }
}

bool KeyChannel::ReadWatcher(Watcher& w) {
  if (keys_.size() >= kKeyBacklog) return true;
  uint8_t bytes[256];
  size_t room = std::min(sizeof bytes, kKeyBacklog - keys_.size());
  ssize_t n = recv(w.fd, bytes, room, MSG_DONTWAIT);
  if (n == 0) return false;
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  for (ssize_t i = 0; i < n; ++i) {
    uint8_t b = bytes[i];
    if (w.half_key) {
      w.half_key = false;
      if (b >= 1 && b <= kHighestScanCode) {
        keys_.push_back(0);
        keys_.push_back(b);
      }
    } else if (b == 0) {
      w.half_key = true;
    } else {
      keys_.push_back(b);
    }
  }
  return true;
}

void KeyChannel::DropWatcher(size_t index) {
  close(watchers_[index].fd);
  watchers_.erase(watchers_.begin() + static_cast<std::ptrdiff_t>(index));
}

void KeyChannel::ServiceFd(int fd, short revents) {
  if (revents == 0) return;
  if (fd == listen_fd_) {
    Accept();
    return;
  }
  for (size_t i = 0; i < watchers_.size(); ++i) {
    if (watchers_[i].fd != fd) continue;
    if ((revents & POLLNVAL) != 0 || !ReadWatcher(watchers_[i])) DropWatcher(i);
    return;
  }
}

void KeyChannel::AddPollFds(std::vector<pollfd>& fds) const {
  size_t start = fds.size();
  own_.AddPollFds(fds);
  own_fds_ = fds.size() - start;
  if (listen_fd_ < 0) return;
  fds.push_back({listen_fd_, POLLIN, 0});
  // With the backlog full the watchers are not read, so they are not waited
  // on either: a sender that floods the door must not wake it for nothing.
  if (keys_.size() >= kKeyBacklog) return;
  for (const Watcher& w : watchers_) fds.push_back({w.fd, POLLIN, 0});
}

void KeyChannel::ServicePollFds(const pollfd* fds, size_t count) {
  size_t own = std::min(own_fds_, count);
  own_.ServicePollFds(fds, own);
  for (size_t i = own; i < count; ++i) ServiceFd(fds[i].fd, fds[i].revents);
  last_pump_ms_ = ReadCoarseMs();
  TellWatchers();
}

void KeyChannel::Pump() {
  pollfd fds[1 + kMaxWatchers];
  size_t n = 0;
  fds[n++] = {listen_fd_, POLLIN, 0};
  if (keys_.size() < kKeyBacklog) {
    for (const Watcher& w : watchers_) fds[n++] = {w.fd, POLLIN, 0};
  }
  if (poll(fds, n, 0) <= 0) return;
  for (size_t i = 0; i < n; ++i) ServiceFd(fds[i].fd, fds[i].revents);
}

void KeyChannel::TellWatchers() {
  if (watchers_.empty()) return;
  Host& h = host();
  uint32_t tick = h.clock->Ticks();
  if (tick == compared_tick_) return;
  compared_tick_ = tick;
  const uint8_t* screen = h.video->Bytes();
  int column = h.console->CursorX0(), row = h.console->CursorY0();
  if (column != told_column_ || row != told_row_ || std::memcmp(screen, told_screen_, kVideoBytes) != 0) {
    std::memcpy(told_screen_, screen, kVideoBytes);
    told_column_ = column;
    told_row_ = row;
    h.video->SaveToFile();  // the file first: a watcher reads it on the record
    for (Watcher& w : watchers_) w.owes_screen = true;
  }
  for (Watcher& w : watchers_) {
    if (w.owes_screen) SendScreen(w, column, row);
  }
}

int KeyChannel::MaxWaitMs() {
  int own = own_.MaxWaitMs();
  if (watchers_.empty()) return own;
  TellWatchers();  // a tick that came since the last look sends what changed now
  Host& h = host();
  bool owed = false;
  for (const Watcher& w : watchers_) owed = owed || w.owes_screen;
  if (!owed) {
    owed = h.console->CursorX0() != told_column_ || h.console->CursorY0() != told_row_ ||
           std::memcmp(h.video->Bytes(), told_screen_, kVideoBytes) != 0;
  }
  if (!owed) return own;
  const int tick = static_cast<int>(h.clock->MsUntilNextTick());
  return own >= 0 && own < tick ? own : tick;
}

bool KeyChannel::KeyPressed() {
  TellWatchers();
  if (in_extended_) {
    // The scan code of the key whose 00h was just read comes from the same source.
    bool there = reading_ == Source::kOwn ? own_.KeyPressed() : !keys_.empty();
    if (!there) in_extended_ = false;
    return there;
  }
  if (own_.KeyPressed()) {
    reading_ = Source::kOwn;
    return true;
  }
  if (keys_.empty() && listen_fd_ >= 0) {
    uint64_t now = ReadCoarseMs();
    if (now - last_pump_ms_ >= kPumpIntervalMs) {
      last_pump_ms_ = now;
      Pump();
    }
  }
  reading_ = keys_.empty() ? Source::kNone : Source::kChannel;
  return reading_ != Source::kNone;
}

uint8_t KeyChannel::ReadKey() {
  uint8_t b = 0;
  if (reading_ == Source::kOwn) {
    b = own_.ReadKey();
  } else if (reading_ == Source::kChannel && !keys_.empty()) {
    b = keys_.front();
    keys_.pop_front();
  } else {
    return 0;
  }
  in_extended_ = !in_extended_ && b == 0;
  return b;
}

void DoorRecords::Take(const char* bytes, size_t n) {
  if (overlong) return;
  pending.append(bytes, n);
  size_t at = 0;
  while (at < pending.size()) {
    const char kind = pending[at];
    if (kind == 'S') {
      if (pending.size() - at < 3) break;
      column = static_cast<uint8_t>(pending[at + 1]);
      row = static_cast<uint8_t>(pending[at + 2]);
      screen_changed = true;
      at += 3;
    } else if (kind == 'R') {
      // The line end is looked for only where a text of the longest length
      // would end: what comes later is the same whichever way the bytes were cut.
      const size_t window = std::min(pending.size() - at - 1, kMaxRefusalText + 1);
      const size_t end = pending.find('\n', at + 1);
      if (end == std::string::npos || end > at + window) {
        if (window <= kMaxRefusalText) break;  // the rest of the text may still come
        overlong = true;
        pending.clear();
        return;
      }
      refusal = pending.substr(at + 1, end - at - 1);
      at = end + 1;
    } else {
      ++at;  // not ours: skipped
    }
  }
  pending.erase(0, at);
}

}  // namespace vesk::platform
