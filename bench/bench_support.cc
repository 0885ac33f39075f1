/*
 * Generates a repeatable ANSI art file and measures it, reads process costs from /proc, prints
 * figures, and runs a door program as a child with this process as its caller. A DoorRun first
 * lays out the door's files, then Start forks the door onto one end of a socket pair or pty and
 * keeps the other end. From there Pump moves the door's output into received_, through the telnet
 * decoder when the link has one, and ReadUntil and Wait are loops around Pump. Send and HangUp act
 * on the same caller descriptor, and closed_ tells the loops that there is nothing more to read.
 * Start must come before Pump, Send or Wait, and a DoorRun is good for one door.
 */
#include "bench_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libtelnet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/records.h"
#include "support/sockets.h"

namespace vesk::bench {

namespace fs = std::filesystem;
using namespace vesk::testing;

// ---- The display file ------------------------------------------------------

namespace {

// A small fixed generator, so the file is the same on every machine.
struct Lcg {
  // The whole state of the generator: the same seed and the same sequence of calls give the same
  // numbers.
  uint32_t state;
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    // The low bits of a generator modulo a power of two repeat after short periods, so the lowest
    // eight are dropped, leaving values below 2^24.
    return state >> 8;
  }
  // Gives 0 to n - 1; n must not be 0.
  uint32_t Below(uint32_t n) { return Next() % n; }
};

}  // namespace

// Appends whole rows until the text reaches `size`, then cuts it to length. Each random draw moves
// the generator on, so adding, dropping or reordering a Below call changes the art from that point
// on, and figures taken before and after no longer compare. `size` must be at least 24, because
// the plain tail is indexed from size - 24.
std::string MakeAnsiArt(size_t size, bool with_backtick_codes) {
  static constexpr unsigned char kShades[] = {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDF, 0xDD, 0xDE, 0xFE, 0xC4, 0xCD, 0xBA};
  Lcg rng{20240601u};
  std::string out;
  out.reserve(size + 256);
  out += "\x1b[0m\x1b[2J\x1b[1;1H";
  int row = 1;
  while (out.size() < size) {
    // One row of art: runs of a few characters, each in its own colour.
    int column = 1;
    // Of 100 rows about 5 start with a cursor jump, 3 with AVATAR codes, and the rest go straight
    // to the runs.
    const uint32_t kind = rng.Below(100);
    if (kind < 5) {
      // Jump to a place on the screen, as animated and layered art does.
      int r = 1 + static_cast<int>(rng.Below(23));
      int c = 1 + static_cast<int>(rng.Below(40));
      out += "\x1b[" + std::to_string(r) + ";" + std::to_string(c) + "H";
      // The runs go on from the column jumped to, so a jump to column 30 leaves room for 50 more
      // characters and the row still ends before column 80.
      column = c;
    } else if (kind < 8) {
      // The AVATAR way: colour, position, then a repeated character.
      out += '\x16';
      out += '\x01';
      out += static_cast<char>(1 + rng.Below(0x7E));
      out += '\x16';
      out += '\x08';
      out += static_cast<char>(1 + rng.Below(23));
      out += static_cast<char>(1);
      out += '\x19';
      out += static_cast<char>(kShades[rng.Below(sizeof kShades)]);
      // A repeat count of 20 to 59, sent as one raw byte. Together the codes take 3, 4 and 3
      // bytes, the lengths that MeasureArt steps over.
      out += static_cast<char>(20 + rng.Below(40));
      column = 80;  // the repeat fills most of the row: end it here
    }
    while (column < 80) {
      const uint32_t colour = rng.Below(100);
      if (colour < 70) {
        out += "\x1b[";
        if (rng.Below(3) == 0) out += "0;";
        if (rng.Below(2) == 0) out += "1;";
        out += std::to_string(30 + rng.Below(8));
        if (rng.Below(2) == 0) out += ";" + std::to_string(40 + rng.Below(8));
        out += 'm';
      } else if (colour < 78 && !with_backtick_codes) {
        out += "\x1b[" + std::to_string(30 + rng.Below(8)) + ";" + std::to_string(40 + rng.Below(8)) + "m";
      } else if (colour < 78) {
        // The door's own colour codes.
        out += "`F" + std::to_string(rng.Below(16)) + ":";
        if (rng.Below(2) == 0) out += "`B" + std::to_string(rng.Below(8)) + ":";
      } else if (colour < 82) {
        int skip = 1 + static_cast<int>(rng.Below(6));
        // A move that would reach the edge ends the row instead: at column 76 a skip of 4 gives 80
        // and leaves the loop, while a skip of 3 is written.
        if (column + skip >= 80) break;
        out += "\x1b[" + std::to_string(skip) + "C";
        column += skip;
        continue;
      }
      int run = 2 + static_cast<int>(rng.Below(5));
      // The run of 2 to 6 characters is clipped at column 79, so the terminal does not wrap by
      // itself before the CR LF below.
      for (int i = 0; i < run && column < 80; ++i, ++column) {
        uint32_t pick = rng.Below(10);
        // Seven in ten are shading characters, two in ten capital letters and one in ten a space.
        if (pick < 7) {
          out += static_cast<char>(kShades[rng.Below(sizeof kShades)]);
        } else {
          out += static_cast<char>(pick == 9 ? ' ' : 'A' + rng.Below(26));
        }
      }
    }
    // The reset keeps one row's last colour from running into the next.
    out += "\x1b[0m\r\n";
    if (++row > 23) row = 1;
  }
  out.resize(size);
  // Cut at the end, a code might be left open: end on plain text.
  for (size_t i = size - 24; i < size; ++i) out[i] = '.';
  return out;
}

// Steps through the art one code or one plain byte at a time. `len` is at least 1 in every branch,
// so the walk always moves on. Parameter bytes are stepped over together with their code: an
// AVATAR attribute of 0x60 is thus not taken for a backtick. Empty art gives NaN shares, from 0
// divided by 0.
ArtShares MeasureArt(const std::string& art) {
  size_t sequence_bytes = 0, backtick_bytes = 0, backticks = 0;
  auto is_param = [](char c) { return (c >= '0' && c <= '9') || c == ';' || c == '['; };
  for (size_t i = 0; i < art.size();) {
    const auto b = static_cast<uint8_t>(art[i]);
    size_t len = 0;
    if (b == 0x1B) {
      len = 1;
      while (i + len < art.size() && is_param(art[i + len])) ++len;
      // For ESC [ 1 ; 3 1 m the loop stops at a length of 6, and the letter m makes it 7.
      if (i + len < art.size()) ++len;  // the final byte
      sequence_bytes += len;
    } else if (b == 0x16 && i + 1 < art.size()) {
      const auto code = static_cast<uint8_t>(art[i + 1]);
      len = code == 0x01 ? 3 : code == 0x08 ? 4 : 2;
      sequence_bytes += len;
    } else if (b == 0x19) {
      len = 3;
      sequence_bytes += len;
    } else if (b == '`') {
      len = 1;
      // A backtick code counts when it is a letter, then digits or signs, then a colon: `F12: is 5
      // bytes. Without the colon the bytes read so far are passed over and not counted.
      if (i + 1 < art.size() && std::isalpha(static_cast<unsigned char>(art[i + 1]))) {
        len = 2;
        while (i + len < art.size() && (std::isdigit(static_cast<unsigned char>(art[i + len])) || art[i + len] == ',' ||
                                        art[i + len] == '+' || art[i + len] == '-'))
          ++len;
        if (i + len < art.size() && art[i + len] == ':') {
          ++len;
          backtick_bytes += len;
          ++backticks;
        }
      }
    } else {
      len = 1;
    }
    i += len;
  }
  const double total = static_cast<double>(art.size());
  return ArtShares{static_cast<double>(sequence_bytes) / total, static_cast<double>(backtick_bytes) / total, backticks};
}

// ---- Numbers ---------------------------------------------------------------

double Median(std::vector<double> v) { return Percentile(std::move(v), 50); }

// Interpolates between the two nearest ranks of the sorted values. For 1, 2, 3, 4 and p = 50 the
// rank is 1.5, so the result lies halfway between 2 and 3, at 2.5. `v` is taken by value because
// it is sorted here; the caller's order stays.
double Percentile(std::vector<double> v, double p) {
  // Must come first: size() - 1 would wrap around for an empty vector.
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  double rank = p / 100.0 * static_cast<double>(v.size() - 1);
  size_t lo = static_cast<size_t>(std::floor(rank));
  // At p = 100 `lo` is already the last index, so `hi` is held there.
  size_t hi = std::min(lo + 1, v.size() - 1);
  double frac = rank - static_cast<double>(lo);
  return v[lo] + (v[hi] - v[lo]) * frac;
}

// Milliseconds with their fraction, from a clock that setting the time of day does not move. Use
// differences, not the value itself.
double NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The counters run from the start of the process, so a cost over a period is the difference of two
// readings. When neither CPU source can be read, `ok` stays false and the zeros mean nothing;
// check it before subtracting.
ProcessCost ReadProcessCost(pid_t pid) {
  ProcessCost cost;
  std::string base = "/proc/" + std::to_string(pid);
  {
    std::ifstream sched(base + "/schedstat");
    unsigned long long run_ns = 0;
    // The first number in schedstat is the time on the CPU in nanoseconds, much finer than the
    // clock ticks of the fallback below.
    if (sched >> run_ns) {
      cost.cpu_ms = static_cast<double>(run_ns) / 1e6;
      cost.ok = true;
    }
  }
  if (!cost.ok) {
    std::ifstream stat(base + "/stat");
    std::string line;
    if (std::getline(stat, line)) {
      // Fields after the command name, which ends with the last ')'.
      std::istringstream rest(line.substr(line.rfind(')') + 2));
      std::vector<std::string> f;
      std::string x;
      while (rest >> x) f.push_back(x);
      // The list starts at the state, the third field of the line, so utime and stime, fields 14
      // and 15, are f[11] and f[12].
      if (f.size() > 12) {
        double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
        // Ticks to milliseconds: 3 + 2 ticks at 100 per second are 50 ms.
        cost.cpu_ms = (std::stod(f[11]) + std::stod(f[12])) * 1000.0 / hz;  // utime, stime
        cost.ok = true;
      }
    }
  }
  std::ifstream status(base + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // Skips the label; atol passes over the tab after it and stops at a unit such as kB.
    auto value = [&](std::string_view key) { return std::atol(line.c_str() + key.size()); };
    // rfind with position 0 tests the start of the line, so the nonvoluntary line does not match
    // here although it contains this label.
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) cost.voluntary = value("voluntary_ctxt_switches:");
    if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) cost.involuntary = value("nonvoluntary_ctxt_switches:");
    if (line.rfind("VmHWM:", 0) == 0) cost.hwm_kb = value("VmHWM:");
  }
  return cost;
}

namespace {
// A figure as printed: whole numbers from 100 on, one decimal from 10 on, three
// significant digits below.
std::string Number(double value) {
  char number[32];
  // Tested first, since NaN fails both comparisons below and would end up in the last branch.
  if (std::isnan(value)) {
    std::snprintf(number, sizeof number, "%s", "n/a");
  } else if (std::fabs(value) >= 100) {
    std::snprintf(number, sizeof number, "%.0f", value);
  } else if (std::fabs(value) >= 10) {
    // For example 123.4 prints as 123, 12.34 as 12.3 and 0.01234 as 0.0123.
    std::snprintf(number, sizeof number, "%.1f", value);
  } else {
    std::snprintf(number, sizeof number, "%.3g", value);
  }
  return number;
}
}  // namespace

void Figure(std::string_view name, double value, std::string_view unit, std::string_view reference,
            std::string_view target) {
  const std::string number = Number(value);
  // A string_view need not end in a NUL, which %s requires, so the texts are copied into strings
  // that live until the call returns.
  std::printf("  %-52s %9s %-9s | reference: %-30s | target: %s\n", std::string(name).c_str(), number.c_str(),
              std::string(unit).c_str(), std::string(reference).c_str(), std::string(target).c_str());
  std::fflush(stdout);
}

namespace {

// Median, then lowest and highest: 3, 1, 2 gives "2 (1 .. 3)". An empty list is caught first,
// because there would be no lowest or highest element to read.
std::string Spread(const std::vector<double>& runs) {
  if (runs.empty()) return "n/a";
  const auto [low, high] = std::minmax_element(runs.begin(), runs.end());
  return Number(Median(runs)) + " (" + Number(*low) + " .. " + Number(*high) + ")";
}
}  // namespace

void FigureBeside(std::string_view name, const std::vector<double>& runs, std::string_view unit,
                  std::string_view reference_name, const std::vector<double>& reference, std::string_view target) {
  // Without a reference name the column stays blank rather than showing "n/a".
  std::string beside = reference_name.empty() ? "" : std::string(reference_name) + " " + Spread(reference);
  std::printf("  %-46s %-22s %-8s | same run: %-40s | target: %s\n", std::string(name).c_str(), Spread(runs).c_str(),
              std::string(unit).c_str(), beside.c_str(), std::string(target).c_str());
  std::fflush(stdout);
}

void Section(std::string_view title) {
  std::printf("\n== %s\n", std::string(title).c_str());
  std::fflush(stdout);
}

void Note(std::string_view text) {
  std::printf("     %s\n", std::string(text).c_str());
  std::fflush(stdout);
}

// ---- Sockets and programs --------------------------------------------------

void TcpPair(int fds[2]) {
  int port = 0;
  int listener = vesk::testing::BindLoopbackTcp(&port);
  if (listener < 0 || listen(listener, 1) != 0) throw std::runtime_error("listen on the loopback interface");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  int caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Connecting before accepting works in one thread because the kernel completes the connection in
  // the listener's queue.
  if (connect(caller, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
  // The accepted socket does not take over close-on-exec from the listener, so it is asked for
  // here. A copy left open in some other child would keep the connection alive after this side
  // closed it.
  int door = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  if (door < 0) throw std::runtime_error("accept");
  int one = 1;
  // A telnet server sends small screen updates at once.
  setsockopt(door, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // Lets a single key go out at once instead of waiting to be joined with later ones, which would
  // show up in latency figures.
  setsockopt(caller, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  fds[0] = door;
  fds[1] = caller;
}

std::string Built(std::string_view name) { return std::string(VESK_BUILD_DIR) + "/" + std::string(name); }

const char* LinkName(Link link) {
  switch (link) {
    case Link::kTelnet: return "telnet socket";
    case Link::kRaw: return "raw socket";
    case Link::kStdioSocket: return "stdio on a socket";
    case Link::kStdioPty: return "stdio on a pty";
  }
  return "?";
}

// ---- A door with a caller --------------------------------------------------

// Reads and drops what the door draws on its terminal view, so that the
// view never waits for a full terminal.
struct ViewDrainer {
  explicit ViewDrainer(int fd) : fd_(fd), thread_([this] { Run(); }) {}
  // Blocks until the thread has seen the flag, about 50 ms at the longest when the terminal is
  // quiet. The descriptor belongs to the caller and must stay open until then.
  ~ViewDrainer() {
    stop_ = true;
    thread_.join();
  }
  void Run() {
    char buf[65536];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The time-out is what lets the loop look at stop_ when the door draws nothing.
      if (poll(&p, 1, 50) <= 0) continue;
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      // Once the slave side is closed poll returns immediately each time, so without the pause
      // this loop would spin and disturb the CPU figures.
      if (n <= 0) {
        // The door has let go of its terminal (EIO): wait for the end.
        if (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      bytes += static_cast<uint64_t>(n);
    }
  }
  int fd_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> bytes{0};
  // Must stay the last member: members are built in this order, and the thread uses the others as
  // soon as it starts.
  std::thread thread_;
};

namespace {

// Each row holds an option, the caller's own side and what it asks of the door. The caller does
// not echo but lets the door do so; go-ahead suppression and binary are agreed both ways. The -1
// row ends the table for libtelnet.
const telnet_telopt_t kClientOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

// Carries on after partial writes and blocks while the link is full. An error drops the rest
// silently, as the door may already be gone. The program must ignore SIGPIPE, or a write to a
// closed socket would end it.
void WriteAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    data += w;
    n -= static_cast<size_t>(w);
  }
}

}  // namespace

// Prepares files and starts nothing, so none of this copying falls into a timed start. A program
// given in the options runs from where it is; otherwise the built door is copied in beside its
// files.
DoorRun::DoorRun(DoorOptions options) : options_(std::move(options)) {
  bbs_ = WriteSampleBbs(dir_ / "bbs");
  door_dir_ = dir_.MakeDir("door");
  std::string source = VESK_SOURCE_DIR;
  fs::copy_file(source + "/data/varnotte.cfg", door_dir_ + "/varnotte.cfg");
  if (options_.varnotte_ans.empty()) {
    fs::copy_file(source + "/data/varnotte.ans", door_dir_ + "/varnotte.ans");
  } else {
    WriteBytes(door_dir_ + "/varnotte.ans", options_.varnotte_ans);
  }
  if (options_.program.empty()) {
    // The door looks for its files next to its binary.
    fs::copy_file(Built("varnotte"), door_dir_ + "/varnotte");
    options_.program = door_dir_ + "/varnotte";
  }
  ExitInfoRecord caller = MakeExitInfo();
  caller.SetBaudRate(38400);
  WriteExitInfo(bbs_.node_directory, caller);
  WriteDorInfo(bbs_.node_directory, DorInfoLines("COM1"));
}

// Kills and reaps a door that Wait has not seen end, so that no zombie stays behind. The drainer
// is stopped before its descriptor is closed, since its thread could otherwise read from an
// unrelated file that was given the same number.
DoorRun::~DoorRun() {
  if (pid_ > 0 && !ended_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  view_drainer_.reset();
  if (view_fd_ >= 0) close(view_fd_);
  if (telnet_ != nullptr) telnet_free(telnet_);
  if (caller_fd_ >= 0) close(caller_fd_);
}

double DoorRun::Start() {
  int door_fd = -1;
  int pty_slave = -1;
  if (options_.link == Link::kStdioPty) {
    int master = -1;
    winsize ws{25, 80, 0, 0};
    if (openpty(&master, &pty_slave, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty");
    termios t{};
    tcgetattr(pty_slave, &t);
    cfmakeraw(&t);  // a caller's line: bytes as they are, no echo
    tcsetattr(pty_slave, TCSANOW, &t);
    // openpty cannot set this flag itself. The child's close_range begins at 4, so a master that
    // happened to get descriptor 3 is closed at exec by this flag alone. If the door held its own
    // master open, closing it here would not hang up the line.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    caller_fd_ = master;
  } else {
    int fds[2];
    TcpPair(fds);
    door_fd = fds[0];
    caller_fd_ = fds[1];
  }
  int view_slave = -1;
  if (options_.terminal_view) {
    winsize ws{25, 80, 0, 0};
    if (openpty(&view_fd_, &view_slave, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty");
    fcntl(view_fd_, F_SETFD, FD_CLOEXEC);
    view_drainer_ = std::make_unique<ViewDrainer>(view_fd_);
  }
  // Stays null on the other links, which is how Pump and Send tell whether to go through
  // libtelnet. The library keeps `this` for its callback, so the object must stay at its address.
  if (options_.link == Link::kTelnet) telnet_ = telnet_init(kClientOptions, &DoorRun::OnTelnet, 0, this);

  std::vector<std::string> argv = options_.wrapper;
  argv.push_back(options_.program);
  for (const auto& a : options_.args) argv.push_back(a);
  std::vector<char*> cargv;
  // These point into the strings of `argv`, which must not change from here on.
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  // Taken before the fork with the argument list already built, so a start-up figure includes the
  // fork and the exec but not this preparation.
  double t0 = NowMs();
  pid_ = fork();
  if (pid_ == 0) {
    // A new session has no controlling terminal, which TIOCSCTTY below depends on. It also
    // detaches the door from the terminal the benchmark runs in.
    setsid();
    int devnull = open("/dev/null", O_RDWR);
    if (options_.terminal_view) {
      // The door's controlling terminal, where the sysop watches (reached
      // as /dev/tty; the standard descriptors are not on it, or the door
      // would take it for the caller's line).
      ioctl(view_slave, TIOCSCTTY, 0);
    }
    {
      // All three go to /dev/null first; the stdio links then put the line over 0 and 1, and
      // standard error stays here. Swapping the two steps would cut the caller off.
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    switch (options_.link) {
      case Link::kTelnet:
      case Link::kRaw:
        // The socket is made close-on-exec, and dup2 onto itself keeps that
        // flag: with other threads opening and closing descriptors the
        // socket may already be descriptor 3, which the door would then
        // find closed.
        if (door_fd == 3) fcntl(3, F_SETFD, 0);
        else dup2(door_fd, 3);
        break;
      case Link::kStdioSocket:
        // The copies made by dup2 do not carry close-on-exec, so they survive the exec while the
        // original is closed.
        dup2(door_fd, 0);
        dup2(door_fd, 1);
        break;
      case Link::kStdioPty:
        // The caller's line is the controlling terminal, as under a
        // terminal server: its hang-up also raises SIGHUP.
        ioctl(pty_slave, TIOCSCTTY, 0);
        dup2(pty_slave, 0);
        dup2(pty_slave, 1);
        break;
    }
    // One call, as cat's start does it (StartCat): a loop over a thousand
    // descriptors would put a thousand system calls into the door's figure
    // that cat's does not pay.
    close_range(4, ~0U, 0);
    // _exit leaves the stdio buffers inherited from the parent unflushed, so their text is not
    // printed twice. Wait reports 126 for a failed chdir and 127 for a failed exec.
    if (chdir(bbs_.node_directory.c_str()) != 0) _exit(126);
    setenv(bbs_.drive_variable.c_str(), bbs_.root.c_str(), 1);
    setenv("RA", bbs_.ra_variable.c_str(), 1);
    setenv("TERM", "xterm", 1);
    if (!options_.terminal_view) setenv("VESK_CONSOLE", "none", 1);
    else unsetenv("VESK_CONSOLE");
    switch (options_.link) {
      case Link::kTelnet: setenv("VESK_PORT0", "telnet:3", 1); break;
      case Link::kRaw: setenv("VESK_PORT0", "raw:3", 1); break;
      default: setenv("VESK_PORT0", "stdio", 1); break;
    }
    // Set last, so a caller's entry overrides the settings above.
    for (const auto& [k, v] : options_.env) setenv(k.c_str(), v.c_str(), 1);
    execvp(cargv[0], cargv.data());
    _exit(127);
  }
  // The parent gives up its copies of the door's ends. If it kept them, the door's exit would not
  // show as end of file or EIO, and Pump would never set closed_.
  if (door_fd >= 0) close(door_fd);
  if (pty_slave >= 0) close(pty_slave);
  if (view_slave >= 0) close(view_slave);
  return t0;
}

// Called by libtelnet from inside telnet_recv and telnet_send. Data events are the door's output
// with the telnet commands taken out; send events are bytes for the wire, either what Send was
// given or an answer to a negotiation. Pump can therefore write to the link as well as read from
// it.
void DoorRun::OnTelnet(telnet_t*, ::telnet_event_t* ev, void* self) {
  auto* run = static_cast<DoorRun*>(self);
  switch (ev->type) {
    case TELNET_EV_DATA: run->received_.append(ev->data.buffer, ev->data.size); break;
    case TELNET_EV_SEND:
      if (run->caller_fd_ >= 0) WriteAll(run->caller_fd_, ev->data.buffer, ev->data.size);
      break;
    default: break;
  }
}

bool DoorRun::Pump(int timeout_ms) {
  if (caller_fd_ < 0 || closed_) return false;
  pollfd p{caller_fd_, POLLIN, 0};
  int n = poll(&p, 1, timeout_ms);
  // A time-out is not an end: it returns true, and the caller may try again.
  if (n <= 0) return n == 0;
  char buf[65536];
  for (;;) {
    ssize_t got = read(caller_fd_, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      closed_ = true;  // end of file, or EIO on a pty whose door has gone
      return false;
    }
    // Noted before libtelnet sees the bytes, so a negotiation counts as a first sign of life even
    // though it adds nothing to received_.
    if (first_bytes_ms_ == 0) first_bytes_ms_ = NowMs();
    if (telnet_ != nullptr) {
      telnet_recv(telnet_, buf, static_cast<size_t>(got));
    } else {
      received_.append(buf, static_cast<size_t>(got));
    }
    // A read that did not fill the buffer has taken what was waiting; another one could block.
    if (static_cast<size_t>(got) < sizeof buf) return true;
  }
}

// Tests everything received so far, again after each Pump, so text that arrived earlier also
// counts. A predicate that always says false makes this read until the link closes or the time is
// up.
bool DoorRun::ReadUntil(const std::function<bool(const std::string&)>& done, int timeout_ms) {
  double deadline = NowMs() + timeout_ms;
  while (!done(received_)) {
    double left = deadline - NowMs();
    if (left <= 0 || closed_) return done(received_);
    // Waits in slices of at most 101 ms. The added 1 makes up for the cast: with 0.4 ms left it
    // polls for 1 ms rather than spinning on 0.
    Pump(static_cast<int>(std::min(left, 100.0)) + 1);
  }
  return true;
}

// Pass received().size() from before a key is sent as `from`, and an older copy of the text is not
// mistaken for the answer.
bool DoorRun::ReadUntilContains(std::string_view text, size_t from, int timeout_ms) {
  return ReadUntil(
      [&](const std::string& r) {
        return r.size() > from && r.find(text, from) != std::string::npos;
      },
      timeout_ms);
}

void DoorRun::Send(std::string_view bytes) {
  if (caller_fd_ < 0) return;
  if (telnet_ != nullptr) {
    // libtelnet doubles any 0xFF byte and hands the result to OnTelnet, which does the writing.
    telnet_send(telnet_, bytes.data(), bytes.size());
  } else {
    WriteAll(caller_fd_, bytes.data(), bytes.size());
  }
}

// What was received stays readable, while Pump and Send do nothing from now on. The -1 keeps the
// destructor from closing the number a second time. The door still runs and must be waited for.
void DoorRun::HangUp() {
  if (caller_fd_ >= 0) close(caller_fd_);
  caller_fd_ = -1;
  closed_ = true;
}

int DoorRun::Wait(int timeout_ms) {
  // The child is reaped once; a later call returns the stored code, as the pid may by then belong
  // to another process.
  if (ended_) return exit_code_;
  double deadline = NowMs() + timeout_ms;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      ended_ = true;
      signalled_ = WIFSIGNALED(status);
      signal_ = signalled_ ? WTERMSIG(status) : 0;
      // A door ended by signal 13 gives 141, as a shell would report it.
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_code_;
    }
    if (NowMs() >= deadline) {
      // Out of time: the door is killed and reaped here, and signalled_ stays false because the
      // signal was this harness's own.
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      ended_ = true;
      exit_code_ = -1;
      return -1;
    }
    // Keep reading, so that the door never waits on a full link.
    if (!closed_ && caller_fd_ >= 0) {
      // Also sets how late an exit can be noticed on a quiet link, about 2 ms.
      Pump(2);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

std::string DoorRun::Log() const { return ReadFile(LogPath()); }

}  // namespace vesk::bench
