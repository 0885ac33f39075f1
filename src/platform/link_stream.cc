// Stream links: an inherited, connected descriptor with no protocol
// ("raw:FD"), the door's own standard input and output ("stdio"), and a
// connection the door makes itself to a server the BBS runs for it
// ("tcp:HOST:PORT", "unix:PATH").
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/held_terminal.h"
#include "platform/link_backend.h"
#include "platform/sysop_report.h"

namespace vesk::platform {

namespace {

// The caller's terminal while it is in raw mode: a door that dies must not
// leave it without echo and line editing.
HeldTerminal held_terminal{SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

class StreamLink : public LinkBackend {
 public:
  enum class Kind {
    kHandedOver,  // raw:FD, a descriptor the BBS names: a socket or a terminal only
    kStdio,       // the door's own standard input and output, whatever they are
    kDialled,     // a connection the door made itself
  };
  StreamLink(int in_fd, int out_fd, Kind kind) : in_(in_fd), out_(out_fd), kind_(kind) {}
  ~StreamLink() override { StreamLink::Close(); }

  bool Open() override {
    if (kind_ == Kind::kHandedOver) {
      if (std::string unfit = UnfitLinkDescriptor(in_, true); !unfit.empty()) {
        set_open_error(std::move(unfit));
        return false;
      }
    }
    if (!AttachStream(in_, out_)) return false;
    if (kind_ == Kind::kStdio) EnterRawMode();
    return true;
  }

  // The descriptor was handed over by whoever started the door: it stays
  // open after deinitialising, for the next initialise or a child program.
  void Close() override {
    if (!is_open()) return;
    LinkBackend::Close();
    LeaveRawMode();
    DetachStream();
  }

  // The connection is the carrier: lowering DTR ends it, and raising it again
  // cannot bring it back.
  void SetDtr(bool raise) override {
    if (!raise) {
      LeaveRawMode();  // the terminal is the caller's again before the line goes
      HangUpStream();
    }
  }

 protected:
  int in_;
  int out_;

 private:
  // Standard input on a terminal (a pty the BBS runs the door on, or the
  // sysop's own terminal): raw mode for the call, so that every key comes
  // at once, unechoed, 8 bits wide, and Ctrl-C, Ctrl-Z and Ctrl-S are keys
  // rather than signals or flow control. The modes found are put back at
  // every end.
  void EnterRawMode() {
    termios t{};
    if (!isatty(in_) || tcgetattr(in_, &t) != 0) return;
    held_terminal.InstallHandlers();
    held_terminal.Hold(in_, t);
    cfmakeraw(&t);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(in_, TCSANOW, &t) != 0) {
      // The call goes on in the terminal's own modes (keys come by lines).
      held_terminal.Release();
      ReportFailure("set raw mode on", "the caller's terminal (standard input, VESK_PORTn=stdio)",
                    std::strerror(errno));
      return;
    }
    raw_ = true;
  }

  void LeaveRawMode() {
    if (!raw_) return;
    raw_ = false;
    held_terminal.RestoreNow();
  }

  Kind kind_;
  bool raw_ = false;
};

// "tcp:HOST:PORT" or "unix:PATH": a server the BBS opened for this one door.
// The door connects once, at the first initialise; the connection then is
// the link as an inherited one is, and stays open across a deinitialise (a
// child program may use it) until the door ends.
class DialledLink final : public StreamLink {
 public:
  enum class Family { kTcp, kUnix };
  DialledLink(Family family, std::string address)
      : StreamLink(-1, -1, Kind::kDialled), family_(family), address_(std::move(address)) {}
  ~DialledLink() override {
    DialledLink::Close();
    if (in_ >= 0) close(in_);
  }

  bool Open() override {
    if (in_ < 0 && !(family_ == Family::kTcp ? ConnectTcp() : ConnectUnix())) return false;
    return StreamLink::Open();
  }

 private:
  // A server that neither takes nor refuses the connection must not hold
  // the door for ever: ten seconds, then the link counts as failed.
  static constexpr int kConnectTimeoutMs = 10'000;

  bool Fail(const std::string& reason) {
    set_open_error(reason);
    return false;
  }

  // The connected descriptor becomes the link (blocking: the link sets it up
  // as it does an inherited one, and sockets are used with MSG_DONTWAIT).
  bool Connected(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    in_ = out_ = fd;
    return true;
  }

  bool ConnectTcp() {
    // HOST:PORT, the host in brackets for an IPv6 address.
    const size_t colon = address_.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == address_.size()) {
      return Fail("not of the form tcp:HOST:PORT");
    }
    std::string host = address_.substr(0, colon);
    const std::string port = address_.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
      return Fail(rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc));
    }
    int err = ECONNREFUSED;
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
      int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK, a->ai_protocol);
      if (fd < 0) {
        err = errno;
        continue;
      }
      if (ConnectWithin(fd, a->ai_addr, a->ai_addrlen, &err)) {
        freeaddrinfo(found);
        return Connected(fd);
      }
      close(fd);
    }
    freeaddrinfo(found);
    errno = err;
    return Fail(std::strerror(err));
  }

  // A Unix stream socket at PATH. Its connect does not wait in the
  // background: a server whose queue is full holds a blocking connect, for
  // the same ten seconds at most (the send time-out bounds it).
  bool ConnectUnix() {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (address_.empty()) return Fail("not of the form unix:PATH");
    if (address_.size() >= sizeof addr.sun_path) {
      return Fail("the path is longer than " + std::to_string(sizeof addr.sun_path - 1) + " bytes");
    }
    std::memcpy(addr.sun_path, address_.data(), address_.size());
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return Fail(std::strerror(errno));
    timeval limit{kConnectTimeoutMs / 1000, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    int rc;
    do {
      rc = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      const int err = errno == EAGAIN || errno == EINPROGRESS ? ETIMEDOUT : errno;
      close(fd);
      errno = err;
      return Fail(std::strerror(err));
    }
    timeval none{};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);
    return Connected(fd);
  }

  static bool ConnectWithin(int fd, const sockaddr* to, socklen_t to_length, int* err) {
    if (connect(fd, to, to_length) == 0) return true;
    if (errno != EINPROGRESS) {
      *err = errno;
      return false;
    }
    pollfd p{fd, POLLOUT, 0};
    int n;
    do {
      n = poll(&p, 1, kConnectTimeoutMs);
    } while (n < 0 && errno == EINTR);
    if (n == 0) {
      *err = ETIMEDOUT;
      return false;
    }
    int so_error = 0;
    socklen_t len = sizeof so_error;
    if (n < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len) != 0) {
      *err = errno;
      return false;
    }
    if (so_error != 0) {
      *err = so_error;
      return false;
    }
    return true;
  }

  Family family_;
  std::string address_;
};

}  // namespace

std::unique_ptr<LinkBackend> MakeStreamLink(int fd) { return std::make_unique<StreamLink>(fd, fd, StreamLink::Kind::kHandedOver); }

std::unique_ptr<LinkBackend> MakeStdioLink() {
  return std::make_unique<StreamLink>(STDIN_FILENO, STDOUT_FILENO, StreamLink::Kind::kStdio);
}

std::unique_ptr<LinkBackend> MakeTcpLink(const std::string& address) {
  return std::make_unique<DialledLink>(DialledLink::Family::kTcp, address);
}

std::unique_ptr<LinkBackend> MakeUnixLink(const std::string& path) {
  return std::make_unique<DialledLink>(DialledLink::Family::kUnix, path);
}

}  // namespace vesk::platform
