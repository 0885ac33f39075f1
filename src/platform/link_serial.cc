// A serial line (a modem on /dev/ttyS0, /dev/ttyUSB0, ...) through termios.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/link_backend.h"

namespace vesk::platform {

namespace {

class SerialLink final : public LinkBackend {
 public:
  explicit SerialLink(std::string path) : path_(std::move(path)) {}
  ~SerialLink() override { SerialLink::Close(); }

  bool Open() override {
    // No controlling terminal (a hang-up must not signal the door), and no
    // waiting for carrier in open itself.
    fd_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) return false;
    termios t{};
    if (tcgetattr(fd_, &t) != 0) {
      close(fd_);
      fd_ = -1;
      return false;
    }
    saved_ = t;
    // Raw 8N1: every byte passes as it is both ways. No XON/XOFF, so 11h and
    // 13h are data; CLOCAL off, so the kernel hangs the line up when DCD
    // drops; HUPCL off, so closing the port does not drop DTR (the BBS takes
    // the caller back). Speed and RTS/CTS stay as the BBS set the line up.
    cfmakeraw(&t);
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CLOCAL | HUPCL);
    t.c_cflag |= CS8 | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd_, TCSANOW, &t) != 0) {
      close(fd_);
      fd_ = -1;
      return false;
    }
    modem_lines_ = true;
    Begin(fd_, fd_);
    RefreshLine();
    return true;
  }

  void Close() override {
    if (!is_open()) return;
    LinkBackend::Close();
    termios t = saved_;
    t.c_cflag &= ~HUPCL;
    tcsetattr(fd_, TCSANOW, &t);
    close(fd_);
    fd_ = -1;
  }

  void SetDtr(bool raise) override {
    if (!is_open() || dead_) return;
    int bits = TIOCM_DTR;
    ioctl(fd_, raise ? TIOCMBIS : TIOCMBIC, &bits);
  }

  void SetBreak(bool on) override {
    if (!is_open() || dead_) return;
    ioctl(fd_, on ? TIOCSBRK : TIOCCBRK);
  }

 protected:
  // Carrier is the DCD line. A line without modem lines (a pty) has carrier
  // while it is open.
  void RefreshLine() override {
    if (dead_) return;
    if (!modem_lines_) {
      carrier_ = true;
      return;
    }
    int bits = 0;
    if (ioctl(fd_, TIOCMGET, &bits) == 0) {
      carrier_ = (bits & TIOCM_CAR) != 0;
    } else if (errno == ENOTTY || errno == EINVAL) {
      modem_lines_ = false;
      carrier_ = true;
    } else {
      LoseLink();  // EIO: the line was hung up
    }
  }

  // DCD is read, not signalled: with modem lines, once per clock tick, as
  // often as the door always looked at it.
  int LineWatchMs() const override { return modem_lines_ ? kLineWatchMs : -1; }

  void PurgeKernel() override { tcflush(fd_, TCOFLUSH); }

 private:
  std::string path_;
  int fd_ = -1;
  termios saved_{};
  bool modem_lines_ = true;
  static constexpr int kLineWatchMs = 55;
};

}  // namespace

std::unique_ptr<LinkBackend> MakeSerialLink(const std::string& path) { return std::make_unique<SerialLink>(path); }

}  // namespace vesk::platform
