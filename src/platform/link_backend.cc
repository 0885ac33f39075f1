#include "platform/link_backend.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>

#include "platform/screen_show.h"
#include "platform/signals.h"

namespace vesk::platform {

namespace {

// How long one wait inside the driver lasts at most before it looks again.
constexpr int kInnerWaitMs = 100;
// How long deinitialising waits for buffered output to leave.
constexpr uint64_t kCloseDrainMs = 2000;
// Protocol answers (telnet) waiting to leave beyond which the caller's bytes
// are left unread: a peer that sends requests and never reads the answers
// must not make the door hold them without bound. Well above what the
// door's own output puts on the wire (under three of its largest transmit
// buffers), so its output never keeps the caller's keys unread.
constexpr size_t kWireReadLimit = 4 * LinkBackend::kMaxTransmitCapacity;
// The caller's side has gone or stopped: on a socket POLLRDHUP says the peer
// shut down even while the door does not ask to read.
constexpr short kHangUpEvents = POLLHUP | POLLERR | POLLRDHUP;

uint64_t output_stall_limit_ms = 60'000;

bool IsSocket(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Writing to a pipe whose reader has gone raises SIGPIPE, which would kill the
// door. Sockets are written with MSG_NOSIGNAL; for every other descriptor the
// signal is ignored from the first time such a link is opened, and the write
// fails with EPIPE instead, which the backend takes as a lost carrier. A
// handler someone else installed is left alone.
void IgnoreSigpipe() {
  struct sigaction old {};
  if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
}

}  // namespace

LinkBackend::~LinkBackend() = default;

void LinkBackend::Begin(int in_fd, int out_fd) {
  Changed();
  in_fd_ = in_fd;
  out_fd_ = out_fd;
  tx_.clear();
  tx_.reserve(kMaxTransmitCapacity);
  tx_limit_ = kTransmitCapacity;
  wire_.clear();
  wire_.reserve(kMaxTransmitCapacity);
  wire_head_ = 0;
  // Received bytes the door has not read yet stay: a link closed around an
  // external program and opened again still has the keys the caller typed
  // before it.
  kernel_queue_ = 0;
  last_progress_ms_ = 0;
  last_kernel_queue_ = 0;
  refresh_due_ = true;
  dead_ = false;
  carrier_ = true;
  open_ = true;
}

void LinkBackend::Close() {
  Changed();
  if (!open_) return;
  uint64_t deadline = ReadCoarseMs() + kCloseDrainMs;
  Flush();
  while (!dead_ && (!tx_.empty() || WirePending() > 0) && ReadCoarseMs() < deadline) WaitOnce(kInnerWaitMs);
  tx_.clear();
  wire_.clear();
  wire_head_ = 0;
  open_ = false;
  carrier_ = false;
}

void LinkBackend::Transmit(uint8_t ch) {
  Changed();
  if (!open_ || !carrier_) return;
  drain_wait_ms_ = 1;  // new output: its drain starts with short waits again
  if (tx_.size() >= tx_limit_) MakeRoom();
  if (!carrier_) return;
  tx_.push_back(ch);
}

void LinkBackend::TransmitBlock(const uint8_t* data, size_t size) {
  drain_wait_ms_ = 1;  // new output: its drain starts with short waits again
  if (size == 0) return;
  const size_t held = tx_.size();
  if (open_ && carrier_ && held < tx_limit_ && size <= tx_limit_ - held) {
    // The block fits (every output request's case): appended whole. Of the
    // kept word only the room and output-empty bits can change; the key poll
    // after the request reads the rest in place as it was.
    uint16_t word = static_cast<uint16_t>(kept_.word & ~(kStatusRoomBit | kStatusEmptyBit));
    if (held + size < tx_limit_) word |= kStatusRoomBit;
    if (HangupSignalled()) word |= kStatusEmptyBit;  // output waits now, carrier is up
    kept_.word = word;
    // The copy last, with nothing after it: no register has to outlive it.
    std::memcpy(tx_.extend(size), data, size);
    return;
  }
  TransmitInPieces(data, size);
}

void LinkBackend::TransmitInPieces(const uint8_t* data, size_t size) {
  Changed();
  // Once carrier is gone the rest of the block is dropped, as byte-wise
  // status-then-transmit would drop it.
  while (size > 0 && open_ && carrier_) {
    if (tx_.size() >= tx_limit_) {
      MakeRoom();
      continue;
    }
    size_t n = std::min(size, tx_limit_ - tx_.size());
    tx_.append(data, n);
    data += n;
    size -= n;
  }
  // The key poll after an output request reads the kept word in place: it
  // stays current with the block worked into it (room, output empty).
  if (open_) Compose();
}

uint8_t LinkBackend::Receive() {
  Changed();
  if (!open_) return 0;
  while (rx_head_ == rx_.size() && !dead_ && carrier_) WaitOnce(kInnerWaitMs);
  if (rx_head_ == rx_.size()) return 0;  // the line dropped while waiting
  uint8_t ch = rx_[rx_head_++];
  if (rx_head_ == rx_.size()) {
    rx_.clear();
    rx_head_ = 0;
  }
  return ch;
}

void LinkBackend::Purge() {
  Changed();
  if (!open_) return;
  tx_.clear();
  // Protocol bytes already on their way (telnet answers, a half-sent escape)
  // must go out whole, so only a plain byte stream loses its wire buffer, or
  // a wire buffer that holds nothing but a handed-on block of the door's
  // bytes (no FFh in it: it may be cut anywhere).
  if (!WireHasProtocol() || wire_plain_) {
    wire_.clear();
    wire_head_ = 0;
  }
  PurgeKernel();
  refresh_due_ = true;
}

void LinkBackend::AddPollFds(std::vector<pollfd>& fds) const {
  if (!open_ || dead_) return;
  short in_events = static_cast<short>((CanRead() ? POLLIN : 0) | POLLRDHUP);
  short out_events = !tx_.empty() || WirePending() > 0 ? POLLOUT : 0;
  if (in_fd_ == out_fd_) {
    fds.push_back({in_fd_, static_cast<short>(in_events | out_events), 0});
  } else {
    fds.push_back({in_fd_, in_events, 0});
    fds.push_back({out_fd_, out_events, 0});
  }
}

void LinkBackend::Service(const std::vector<pollfd>& fds) {
  Changed();
  if (!open_ || dead_) return;
  short in_events = 0;
  short out_events = 0;
  for (const pollfd& p : fds) {
    if (p.fd == in_fd_) in_events |= p.revents;
    if (p.fd == out_fd_) out_events |= p.revents;
  }
  if (in_events != 0 || out_events != 0) HandleEvents(in_events, out_events);
  if (!dead_) CheckOutputStall();
  refresh_due_ = true;
}

void LinkBackend::Flush() {
  Changed();
  if (!open_ || dead_) return;
  for (;;) {
    if (!tx_.empty() && WirePending() < kTransmitCapacity) {
      const bool plain = !NeedsEncoding(tx_);
      if (plain && WirePending() == 0) {
        // Nothing waits on the wire and nothing needs encoding: the transmit
        // buffer becomes the wire buffer as it is, without a copy.
        wire_.clear();
        wire_head_ = 0;
        tx_.swap(wire_);
        wire_plain_ = true;
      } else if (plain && wire_plain_) {
        AppendWire(tx_.data(), tx_.size());
        wire_plain_ = true;  // still the door's bytes only
        tx_.clear();
      } else {
        Encode(tx_);
        tx_.clear();
      }
    }
    if (WirePending() == 0) return;
    WriteWire();
    if (dead_ || WirePending() != 0 || tx_.empty()) return;
  }
}

void LinkBackend::WaitForChange(int timeout_ms) {
  Changed();
  if (!open_) return;
  WaitOnce(timeout_ms);
}

int LinkBackend::MaxWaitMs() {
  Changed();
  if (!open_ || dead_) {
    drain_wait_ms_ = 1;
    return -1;
  }
  const int line = LineWatchMs();
  if (!tx_.empty() || WirePending() > 0 || kernel_queue_ == 0) {
    drain_wait_ms_ = 1;
    if (tx_.empty() && WirePending() == 0) return line;
    // Output waits for room (POLLOUT ends the wait): at the latest when the
    // stall limit would count the line as dropped.
    const uint64_t now = ReadCoarseMs();
    const uint64_t since = last_progress_ms_ != 0 && now > last_progress_ms_ ? now - last_progress_ms_ : 0;
    const uint64_t left = since < output_stall_limit_ms ? output_stall_limit_ms - since : 0;
    // A coarse reading lags a few milliseconds: a little past the limit.
    constexpr uint64_t kPastLimitMs = 5;
    const uint64_t stall = left + kPastLimitMs > 0x7fffffffULL ? 0x7fffffffULL : left + kPastLimitMs;
    return line >= 0 && static_cast<uint64_t>(line) < stall ? line : static_cast<int>(stall);
  }
  // Look again first: the queue may have emptied since the status was taken,
  // and then there is nothing to wait for.
  kernel_queue_ = KernelOutQueue();
  if (kernel_queue_ == 0) {
    drain_wait_ms_ = 1;
    return 0;
  }
  // 1, 2, 4 ... 32 ms: a fast peer is seen done at once, a slow line costs
  // few wake-ups while it drains.
  int wait = drain_wait_ms_;
  if (drain_wait_ms_ < 32) drain_wait_ms_ *= 2;
  return wait;
}

void LinkBackend::Encode(const ByteBuffer& tx) { AppendWire(tx.data(), tx.size()); }

void LinkBackend::Decode(const uint8_t* data, size_t size) {
  Changed();
  rx_.insert(rx_.end(), data, data + size);
}

size_t LinkBackend::KernelOutQueue() {
  int queued = 0;
  // TIOCOUTQ is SIOCOUTQ for sockets and the output queue of a tty; a pipe
  // answers FIONREAD with what its reader has not taken yet.
  if (ioctl(out_fd_, TIOCOUTQ, &queued) == 0 || ioctl(out_fd_, FIONREAD, &queued) == 0) {
    return queued > 0 ? static_cast<size_t>(queued) : 0;
  }
  return 0;
}

bool LinkBackend::AttachStream(int in_fd, int out_fd) {
  int in_flags = fcntl(in_fd, F_GETFL);
  int out_flags = fcntl(out_fd, F_GETFL);
  if (in_flags < 0 || out_flags < 0) return false;
  if ((in_flags & O_ACCMODE) == O_WRONLY || (out_flags & O_ACCMODE) == O_RDONLY) return false;
  in_socket_ = IsSocket(in_fd);
  out_socket_ = IsSocket(out_fd);
  // Sockets are used with MSG_DONTWAIT; other descriptors are switched to
  // non-blocking use while the port is open and given back as found. Both
  // flags are read before either is changed: the two may share one file.
  saved_in_flags_ = in_socket_ ? -1 : in_flags;
  saved_out_flags_ = out_socket_ || out_fd == in_fd ? -1 : out_flags;
  if (!in_socket_) fcntl(in_fd, F_SETFL, in_flags | O_NONBLOCK);
  if (!out_socket_ && out_fd != in_fd) fcntl(out_fd, F_SETFL, out_flags | O_NONBLOCK);
  if (!out_socket_) IgnoreSigpipe();
  Begin(in_fd, out_fd);
  return true;
}

void LinkBackend::DetachStream() {
  if (saved_in_flags_ >= 0) fcntl(in_fd_, F_SETFL, saved_in_flags_);
  if (saved_out_flags_ >= 0) fcntl(out_fd_, F_SETFL, saved_out_flags_);
  saved_in_flags_ = saved_out_flags_ = -1;
}

void LinkBackend::HangUpStream() {
  if (!open_ || dead_) return;
  Flush();  // what the kernel takes now still reaches the caller before the end
  // A socket is shut down, which the caller's side sees whoever else holds it.
  // Another descriptor is replaced by /dev/null: the number stays taken, so
  // nothing opened later lands on it, and this process's hold on the line ends.
  auto end = [](int fd, bool socket) {
    if (socket) {
      shutdown(fd, SHUT_RDWR);
      return;
    }
    int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      dup2(null_fd, fd);
      close(null_fd);
    }
  };
  end(in_fd_, in_socket_);
  if (out_fd_ != in_fd_) end(out_fd_, out_socket_);
  saved_in_flags_ = saved_out_flags_ = -1;  // those descriptors are gone
  LoseLink();
}

void LinkBackend::AppendWire(const uint8_t* data, size_t size) {
  Changed();
  wire_plain_ = false;
  if (wire_head_ == wire_.size()) {
    wire_.clear();
    wire_head_ = 0;
  } else if (wire_head_ >= kTransmitCapacity) {
    wire_.erase_front(wire_head_);
    wire_head_ = 0;
  }
  wire_.append(data, size);
}

bool LinkBackend::CanRead() const {
  return rx_.size() - rx_head_ < kReceiveCapacity && WirePending() < kWireReadLimit;
}

void LinkBackend::AppendReceived(const uint8_t* data, size_t size) {
  Changed();
  rx_.insert(rx_.end(), data, data + size);
}

void LinkBackend::LoseLink() {
  Changed();
  dead_ = true;
  carrier_ = false;
  tx_.clear();
  wire_.clear();
  wire_head_ = 0;
  kernel_queue_ = 0;
}

void LinkBackend::WriteWire() {
  Changed();
  while (WirePending() > 0) {
    const uint8_t* p = wire_.data() + wire_head_;
    size_t len = WirePending();
    ++write_calls_;
    ssize_t n = out_socket_ ? send(out_fd_, p, len, MSG_NOSIGNAL | MSG_DONTWAIT) : write(out_fd_, p, len);
    // A whole buffer's worth taken in one write: the caller's side keeps up,
    // and the next buffer may be larger. Any write it does not take whole
    // puts the buffer back at its first size, so a slow line never has the
    // door run far ahead of it.
    if (n >= 0 && static_cast<size_t>(n) == len) {
      if (len >= tx_limit_ && tx_limit_ < kMaxTransmitCapacity) tx_limit_ *= 2;
    } else if (n >= 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
      tx_limit_ = kTransmitCapacity;
    }
    if (n > 0) {
      last_progress_ms_ = ReadCoarseMs();
      wire_head_ += static_cast<size_t>(n);
      kernel_queue_ = 1;  // unknown until looked at again
      refresh_due_ = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    LoseLink();  // EPIPE, ECONNRESET, EIO after a hang-up, ...
    return;
  }
  if (wire_head_ == wire_.size()) {
    wire_.clear();
    wire_head_ = 0;
  }
}

void LinkBackend::ReadInput() {
  Changed();
  if (!open_ || dead_) return;
  uint8_t buf[4096];
  for (;;) {
    size_t held = rx_.size() - rx_head_;
    if (!CanRead()) break;
    if (rx_head_ > 0 && rx_head_ == rx_.size()) {
      rx_.clear();
      rx_head_ = 0;
    } else if (rx_head_ >= kReceiveCapacity) {
      rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(rx_head_));
      rx_head_ = 0;
    }
    size_t want = std::min(sizeof buf, kReceiveCapacity - held);
    ssize_t n = in_socket_ ? recv(in_fd_, buf, want, MSG_DONTWAIT) : read(in_fd_, buf, want);
    if (n > 0) {
      Decode(buf, static_cast<size_t>(n));
      if (dead_) return;
      if (static_cast<size_t>(n) < want) break;  // taken all there was
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    LoseLink();  // end of file (hang-up, closed connection) or a read error
    return;
  }
  if (WirePending() > 0) WriteWire();  // answers the protocol gave while reading
}

void SetOutputStallLimitMs(uint64_t ms) { output_stall_limit_ms = ms; }

void LinkBackend::CheckOutputStall() {
  const uint64_t now = ReadCoarseMs();
  const bool pending = !tx_.empty() || WirePending() > 0 || kernel_queue_ > 0;
  if (!pending || kernel_queue_ < last_kernel_queue_ || last_progress_ms_ == 0) last_progress_ms_ = now;
  last_kernel_queue_ = kernel_queue_;
  // A caller who keeps the line but takes nothing would hold the door in its
  // waits for room and for the drain at the end for ever: after a minute
  // without a byte leaving, the line counts as dropped.
  if (pending && now - last_progress_ms_ > output_stall_limit_ms) LoseLink();
}

void LinkBackend::WaitOnce(int timeout_ms) {
  Changed();
  if (show_ != nullptr) show_->SaveFile();
  Flush();
  if (!open_ || dead_) return;
  CheckOutputStall();
  if (dead_) return;
  // A hang-up or termination signal ends the call as a lost carrier does.
  // Waiting on for room or for a drain would keep a door whose caller never
  // reads from ever getting there; what the kernel took still goes out.
  if (HangupSignalled()) {
    LoseLink();
    return;
  }
  if (int cap = MaxWaitMs(); cap >= 0 && (timeout_ms < 0 || cap < timeout_ms)) timeout_ms = cap;
  // A wait for room or for the line to drain can last long on a slow line:
  // the sysop sees what has been shown so far meanwhile.
  if (show_ != nullptr) show_->Present();
  short in_events = static_cast<short>((CanRead() ? POLLIN : 0) | POLLRDHUP);
  short out_events = !tx_.empty() || WirePending() > 0 ? POLLOUT : 0;
  pollfd fds[2];
  nfds_t count = 1;
  if (in_fd_ == out_fd_) {
    fds[0] = {in_fd_, static_cast<short>(in_events | out_events), 0};
  } else {
    fds[0] = {in_fd_, in_events, 0};
    fds[1] = {out_fd_, out_events, 0};
    count = 2;
  }
  if (poll(fds, count, timeout_ms) > 0) {
    HandleEvents(fds[0].revents, count == 2 ? fds[1].revents : fds[0].revents);
  }
  if (HangupSignalled() && !dead_) {
    LoseLink();
    return;
  }
  Refresh();
}

void LinkBackend::HandleEvents(short in_events, short out_events) {
  Changed();
  if (((in_events | out_events) & POLLNVAL) != 0) {
    LoseLink();
    return;
  }
  if ((in_events & (POLLIN | kHangUpEvents)) != 0) ReadInput();
  if (dead_) return;
  // A hang-up while the door may not read (its receive buffer full, or
  // answers piled up) leaves nothing ReadInput could take; the line is gone
  // all the same.
  if ((in_events & kHangUpEvents) != 0 && !CanRead()) {
    LoseLink();
    return;
  }
  if ((out_events & POLLOUT) != 0) Flush();
  if (!dead_ && out_fd_ != in_fd_ && (out_events & (POLLERR | POLLHUP)) != 0) LoseLink();
}

void LinkBackend::RefreshIfStale() {
  kept_.unclocked = 0;
  const uint64_t now = ReadMonotonicMs();
  if (!refresh_due_ && now - kept_.looked_ms < kRefreshMs) return;
  Refresh();
  kept_.looked_ms = now;
}

void LinkBackend::Refresh() {
  Changed();
  refresh_due_ = false;
  if (!open_ || dead_) return;
  if (rx_head_ == rx_.size()) ReadInput();
  if (dead_) return;
  RefreshLine();
  if (!dead_ && tx_.empty() && WirePending() == 0) kernel_queue_ = KernelOutQueue();
}

void LinkBackend::MakeRoom() {
  Changed();
  Flush();
  while (open_ && carrier_ && tx_.size() >= tx_limit_) WaitOnce(kInnerWaitMs);
}

std::unique_ptr<LinkBackend> MakeLinkBackend(const std::string& value) {
  auto parse_fd = [](std::string_view text, int* fd) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *fd);
    return ec == std::errc() && end == text.data() + text.size() && *fd >= 0;
  };
  std::string_view v = value;
  int fd = -1;
  if (v == "stdio") return MakeStdioLink();
  if (v.starts_with("telnet:")) return parse_fd(v.substr(7), &fd) ? MakeTelnetLink(fd) : nullptr;
  if (v.starts_with("raw:")) return parse_fd(v.substr(4), &fd) ? MakeStreamLink(fd) : nullptr;
  if (v.starts_with("tcp:")) return MakeTcpLink(value.substr(4));
  if (v.starts_with("unix:")) return MakeUnixLink(value.substr(5));
  if (v.empty()) return nullptr;
  return MakeSerialLink(value);
}

std::string UnfitLinkDescriptor(int fd, bool terminal_too) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return {};  // not open: errno says so when the link is attached
  const std::string what = "descriptor " + std::to_string(fd) + " is ";
  const char* wanted = terminal_too ? ", not a socket or a terminal" : ", not a socket";
  if (S_ISSOCK(st.st_mode)) {
    int type = 0, listening = 0;
    socklen_t len = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0 && type != SOCK_STREAM) {
      return what + "a datagram socket, not a stream";
    }
    len = sizeof listening;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) == 0 && listening != 0) {
      return what + "a listening socket, not a connection";
    }
    return {};
  }
  if (terminal_too && isatty(fd)) return {};
  const char* kind = S_ISREG(st.st_mode)    ? "a regular file"
                     : S_ISFIFO(st.st_mode) ? "a pipe"
                     : S_ISDIR(st.st_mode)  ? "a directory"
                     : S_ISBLK(st.st_mode)  ? "a block device"
                     : isatty(fd)           ? "a terminal"
                     : S_ISCHR(st.st_mode)  ? "a character device"
                                            : "no stream";
  return what + kind + wanted;
}

}  // namespace vesk::platform
