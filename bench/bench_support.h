// What the benchmarks share: the display file they send, a door started the
// way a BBS starts it (with the caller on a TCP socket, on standard input and
// output, or on a pseudo-terminal), the caller's end of that link, figures
// read from /proc, and the printing of each figure beside its reference.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/ra_files.h"
#include "support/temp_dir.h"

struct telnet_t;
union telnet_event_t;

namespace vesk::bench {

// ---- The display file ------------------------------------------------------

// `size` bytes of typical BBS ANSI art, the same every time: 80-column rows
// of CP437 shading and block characters with a colour change every few
// characters (ESC [ ... m), cursor positioning (ESC [ row ; col H, ESC [ n C),
// AVATAR colour, position and repeat codes, and backtick colour codes. Starts
// with a clear screen; no 0FFh (telnet's IAC) and none of the control bytes
// that are RemoteAccess codes.
// `with_backtick_codes` false: the door's own colour codes are left out and
// ANSI colour sequences stand in their place (dense ANSI art).
std::string MakeAnsiArt(size_t size, bool with_backtick_codes = true);

// What generated art is made of, in shares of its bytes.
struct ArtShares {
  double sequences = 0;       // ANSI escape sequences and AVATAR codes
  double backtick_codes = 0;  // the door's own backtick codes
  size_t backtick_count = 0;
};
ArtShares MeasureArt(const std::string& art);
inline constexpr size_t kMegabyte = 1 << 20;

// ---- Numbers ---------------------------------------------------------------

double Median(std::vector<double> v);
double Percentile(std::vector<double> v, double p);  // p in [0, 100]
double NowMs();  // monotonic

// One process's costs so far, from /proc/PID.
struct ProcessCost {
  double cpu_ms = 0;         // on-CPU time (schedstat, else utime + stime)
  long voluntary = 0;        // voluntary context switches: the wake-ups after a wait
  long involuntary = 0;
  long hwm_kb = 0;           // VmHWM: peak resident size
  bool ok = false;
};
ProcessCost ReadProcessCost(pid_t pid);

// Prints one figure:  name  value unit  | reference ...  | target ...
void Figure(std::string_view name, double value, std::string_view unit, std::string_view reference,
            std::string_view target);
// Prints a figure measured in several runs, min / median / max, beside its
// reference measured in the same runs:
//   name  median unit (min .. max) | same run: reference median (min .. max) | target ...
void FigureBeside(std::string_view name, const std::vector<double>& runs, std::string_view unit,
                  std::string_view reference_name, const std::vector<double>& reference, std::string_view target);
void Section(std::string_view title);
void Note(std::string_view text);

// ---- A door with a caller --------------------------------------------------

enum class Link {
  kTelnet,       // VESK_PORT0=telnet:3, a TCP connection on descriptor 3
  kRaw,          // VESK_PORT0=raw:3, the same without telnet
  kStdioSocket,  // VESK_PORT0=stdio, standard input and output a TCP connection
  kStdioPty,     // VESK_PORT0=stdio, standard input and output a pseudo-terminal (raw mode)
};
const char* LinkName(Link link);

struct DoorOptions {
  std::string program;            // empty: the built varnotte
  std::vector<std::string> args;
  Link link = Link::kTelnet;
  std::string varnotte_ans;       // empty: the installed sample
  // The door's controlling terminal is a pseudo-terminal of 80 x 25 that the
  // harness drains (the sysop's terminal view), instead of no local screen.
  bool terminal_view = false;
  std::map<std::string, std::string> env;
  // Runs the door under this wrapper (e.g. {"strace", "-f", "-o", path}).
  std::vector<std::string> wrapper;
};

// A sample BBS in a temporary directory, the door's own directory with its
// files, and the door started there for one caller.
class DoorRun {
 public:
  explicit DoorRun(DoorOptions options);
  ~DoorRun();
  DoorRun(const DoorRun&) = delete;
  DoorRun& operator=(const DoorRun&) = delete;

  // Starts the door; returns the monotonic time (ms) just before exec.
  double Start();
  pid_t pid() const { return pid_; }
  // The caller's end of the link.
  int caller_fd() const { return caller_fd_; }

  // Reads what is there (waiting up to `timeout_ms` for the first bytes);
  // telnet commands answered and removed. False once the link is closed.
  bool Pump(int timeout_ms);
  // Reads until `done(received(), from)` or the time is up or the link closes.
  bool ReadUntil(const std::function<bool(const std::string&)>& done, int timeout_ms);
  bool ReadUntilContains(std::string_view text, size_t from, int timeout_ms);
  const std::string& received() const { return received_; }
  bool closed() const { return closed_; }
  // When the first bytes of any kind (telnet commands too) arrived; 0 before.
  double first_bytes_ms() const { return first_bytes_ms_; }
  void Send(std::string_view bytes);
  // The caller hangs up: the connection closed from this side.
  void HangUp();

  // Waits for the door to end: exit code, 128 + signal, or -1 when it had to
  // be killed after the time-out.
  int Wait(int timeout_ms);
  bool ended() const { return ended_; }
  bool signalled() const { return signalled_; }
  int signal_number() const { return signal_; }

  std::string LogPath() const { return bbs_.ra_directory + "/RA.LOG"; }
  std::string Log() const;
  const vesk::testing::SampleBbs& bbs() const { return bbs_; }
  std::string door_directory() const { return door_dir_; }

 private:
  static void OnTelnet(telnet_t* t, ::telnet_event_t* ev, void* self);
  void Drain(int fd);

  DoorOptions options_;
  vesk::testing::TempDir dir_;
  vesk::testing::SampleBbs bbs_;
  std::string door_dir_;
  pid_t pid_ = -1;
  int caller_fd_ = -1;
  int view_fd_ = -1;  // the terminal view's pty master
  std::unique_ptr<struct ViewDrainer> view_drainer_;
  telnet_t* telnet_ = nullptr;
  std::string received_;
  bool closed_ = false;
  double first_bytes_ms_ = 0;
  bool ended_ = false;
  bool signalled_ = false;
  int signal_ = 0;
  int exit_code_ = -1;
};

// A connected pair of TCP sockets on the loopback interface: [0] for the
// door, [1] for the caller.
void TcpPair(int fds[2]);

// The built program `name` (the door, the tools, the benchmark programs).
std::string Built(std::string_view name);

}  // namespace vesk::bench
