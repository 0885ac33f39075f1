// vesk-bench-calls: the whole-process figures. Each subcommand starts real
// doors the way a BBS does (bench_support.h), plays their callers and prints
// its figures beside their references.
//
//   vesk-bench-calls display [RUNS]      1 MB through vesk-bench-door: headless and with the
//                                        terminal view on a pty; cat; system calls per MB
//   vesk-bench-calls idle SECONDS        a door waiting for a key: choice loop and ReadDoorKey
//   vesk-bench-calls latency [KEYS]      arrow key to redrawn labels
//   vesk-bench-calls hangup [RUNS]       caller hangs up -> "Carrier lost." in the log
//   vesk-bench-calls startup [RUNS]      exec -> first byte / clear screen / exit; peak memory
//   vesk-bench-calls nodes COUNT SECONDS COUNT doors through bbs-sim, idle, then all choose
//   vesk-bench-calls watch SECONDS       a headless door with vesk-watch attached: both idle,
//                                        then the watcher while the caller types 100 keys a second
//   vesk-bench-calls screen [RUNS] [DOORS] 4 MB of dense art, each figure beside cat's: CPU per
//                                        MB over all threads, instructions per byte of the whole
//                                        process, peak memory, rates pinned to 1 and 2 cores,
//                                        DOORS doors at once
#include <sys/resource.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <mutex>

#include "bench_support.h"
#include "support/door_process.h"
#include "support/ra_files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace vesk::bench;
using vesk::testing::ReadFile;
using vesk::testing::TempDir;

// The blanks belong to the label as drawn and keep a match from hitting the same word in other
// text. kNo is the one searched for, as the sign that both labels are on the screen.
constexpr const char* kYes = "   YES   ";
constexpr const char* kNo = "   NO!   ";
constexpr const char* kRight = "\x1b[C";

// format must take exactly one double. The text is cut at 63 characters.
std::string Fmt(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// The door has drawn its screen and both labels: it waits in the choice loop.
bool WaitForLabels(DoorRun& run, int timeout_ms = 10000) {
  // Searches everything received so far, so it returns at once if the labels came earlier.
  return run.ReadUntil([](const std::string& r) { return r.find(kNo) != std::string::npos; }, timeout_ms);
}

// Polls the log until `text` is in it; the monotonic time then, or NAN.
double WaitForLog(const std::string& path, std::string_view text, int timeout_ms) {
  double deadline = NowMs() + timeout_ms;
  // -1 differs from any real size, so the first successful stat leads to a read. After that the
  // file is read again just when its size has changed, which keeps the polling cheap.
  off_t seen = -1;
  while (NowMs() < deadline) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && st.st_size != seen) {
      seen = st.st_size;
      if (ReadFile(path).find(text) != std::string::npos) return NowMs();
    }
    // 0.2 ms between looks, so the time returned is late by about that much plus the reading of
    // the log.
    timespec ts{0, 200'000};
    nanosleep(&ts, nullptr);
  }
  // NAN carries through the caller's subtraction, so a missing entry cannot pass for a very fast
  // one.
  return NAN;
}

// ---- display ---------------------------------------------------------------

struct DisplayRuns {
  // ms and writes run in parallel: the same index is the same showing.
  std::vector<double> ms;
  std::vector<double> writes;
  long hwm_kb = 0;
};

// Runs the benchmark door to its end and returns what it reported about itself. A door that
// reports nothing gives empty vectors, which the callers have to check.
DisplayRuns RunDisplayDoor(const std::string& art_path, int count, bool view,
                           const std::vector<std::string>& wrapper = {}) {
  TempDir scratch;
  DoorOptions o;
  o.program = Built("vesk-bench-door");
  o.args = {"display", art_path, std::to_string(count)};
  o.terminal_view = view;
  // The door's standard output is /dev/null or the link, so its figures come back through a file.
  o.env["BENCH_RESULT"] = scratch / "result.txt";
  o.wrapper = wrapper;
  DoorRun run(o);
  run.Start();
  // Wait also reads the caller's end, so here it is the receiver that takes the art off the link
  // while the door sends.
  int code = run.Wait(120000);
  if (code != 0) std::fprintf(stderr, "display door ended with %d\n", code);
  DisplayRuns r;
  std::istringstream in(ReadFile(scratch / "result.txt"));
  std::string word;
  // The file is a series of words: display is followed by milliseconds and write calls, hwm by
  // kilobytes. Other words are passed over.
  while (in >> word) {
    if (word == "display") {
      double ms = 0, writes = 0;
      in >> ms >> writes;
      r.ms.push_back(ms);
      r.writes.push_back(writes);
    } else if (word == "hwm") {
      in >> r.hwm_kb;
    }
  }
  return r;
}

// System calls of one showing, from a trace between the door's markers.
struct SyscallCounts {
  // Each counted call falls into exactly one of these five, so their sum equals the sum over
  // by_name.
  double link_writes = 0, tty_writes = 0, key_polls = 0, file_reads = 0, other = 0;
  std::map<std::string, double> by_name;
};

// Shows the file once under strace and sorts the calls between the two markers. When no trace was
// written, by_name stays empty, and Display takes that as the sign.
SyscallCounts TraceDisplay(const std::string& art_path, bool view) {
  TempDir scratch;
  std::string trace = scratch / "trace.txt";
  // -f follows child processes and puts the process number at the start of each line, which the
  // pattern below expects; -y adds what a descriptor refers to, which tells the link from a file.
  RunDisplayDoor(art_path, 1, view, {"strace", "-f", "-y", "-o", trace});
  SyscallCounts c;
  std::ifstream in(trace);
  std::string line;
  bool on = false;
  // For 812 write(3<socket:[5120]>, ... group 1 is write and group 4 is socket:[5120]. Group 4 is
  // empty when the first argument is not a descriptor.
  static const std::regex call(R"(^\d+\s+([a-z0-9_]+)\((-?\d+)?(<([^>]*)>)?)");
  while (std::getline(in, line)) {
    if (line.find("bench-display-start") != std::string::npos) {
      on = true;
      continue;
    }
    // Start-up before the first marker and the shutdown after this one stay out of the counts.
    if (line.find("bench-display-end") != std::string::npos) break;
    if (!on) continue;
    std::smatch m;
    // Signal lines and the resumed halves of interrupted calls do not match, so a call split over
    // two lines counts once, by its first half.
    if (!std::regex_search(line, m, call)) continue;
    std::string name = m[1];
    std::string target = m[4];
    bool socket = target.rfind("TCP", 0) == 0 || target.rfind("UNIX", 0) == 0 || target.rfind("socket", 0) == 0;
    bool tty = target.rfind("/dev/pts", 0) == 0 || target.rfind("/dev/tty", 0) == 0 || target.rfind("/dev/ptmx", 0) == 0;
    c.by_name[name] += 1;
    bool write_call = name == "write" || name == "writev" || name == "sendto" || name == "sendmsg" || name == "send";
    bool poll_call = name == "poll" || name == "ppoll" || name == "select" || name == "pselect6" ||
                     name == "epoll_wait" || name == "epoll_pwait";
    bool recv_call = name == "recvfrom" || name == "recvmsg" || name == "recv";
    // The order of the tests decides the class: a read from a socket or terminal is looking for
    // keys, so the later test for read sees what is left, the files.
    if (write_call && socket) {
      c.link_writes += 1;
    } else if (write_call && tty) {
      c.tty_writes += 1;
    } else if (poll_call || recv_call || (name == "read" && (socket || tty)) || name == "ioctl") {
      c.key_polls += 1;
    } else if (name == "read") {
      c.file_reads += 1;
    } else {
      c.other += 1;
    }
  }
  return c;
}

// cat of `path` started with its standard output on `out`, which the parent
// then closes (its own end of the pair stays).
pid_t StartCat(const std::string& path, int out) {
  pid_t pid = fork();
  if (pid == 0) {
    // Prepared as the door's start prepares it (DoorRun::Start): its own
    // session, /dev/null on the other standard descriptors, nothing else open.
    setsid();
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(out, 1);
    dup2(devnull, 2);
    close_range(3, ~0U, 0);
    execlp("cat", "cat", path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out);
  return pid;
}

double CatIntoSocket(const std::string& path) {
  int fds[2];
  TcpPair(fds);
  size_t size = fs::file_size(path);
  double t0 = NowMs();
  const pid_t pid = StartCat(path, fds[0]);
  size_t got = 0;
  char buf[65536];
  while (got < size) {
    ssize_t n = read(fds[1], buf, sizeof buf);
    if (n <= 0) break;
    // Timed from the first byte that arrives, as the door's showing is timed
    // from its call: neither pays for starting a process.
    if (got == 0) t0 = NowMs();
    got += static_cast<size_t>(n);
  }
  double t1 = NowMs();
  waitpid(pid, nullptr, 0);
  close(fds[1]);
  return t1 - t0;
}

int Display(int runs) {
  TempDir scratch;
  std::string art_path = scratch.Write("BENCH.ANS", MakeAnsiArt(kMegabyte));
  // kMegabyte, 2^20 bytes, counts as one MB here: 5 ms for it make 200 MB/s.
  const double mb = 1.0;
  auto mbps = [&](double ms) { return mb / (ms / 1000.0); };

  std::vector<double> cat;
  for (int i = 0; i < runs; ++i) cat.push_back(CatIntoSocket(art_path));
  double cat_ms = Median(cat);

  Section("1b. Output throughput, whole process (vesk-bench-door: DisplayFile of 1 MB to a telnet TCP socket)");
  for (bool view : {false, true}) {
    // One showing more than measured: the first pays for the clear screen of the door's opening.
    DisplayRuns r = RunDisplayDoor(art_path, runs + 1, view);
    // The first showing is thrown away, so at least two are needed to have one to report.
    if (r.ms.size() < 2) {
      Note("the display door did not report");
      continue;
    }
    // Both vectors lose the same showing, which keeps them in step.
    r.ms.erase(r.ms.begin());
    r.writes.erase(r.writes.begin());
    std::string what = view ? "terminal view on a pty" : "local screen headless";
    Figure("DisplayFile, " + what + ": time for 1 MB (call to return)", Median(r.ms), "ms", "C door kit ~10000 ms (from elsewhere)", "");
    Figure("DisplayFile, " + what + ": throughput", mbps(Median(r.ms)), "MB/s", "C door kit ~0.1 MB/s (from elsewhere)",
           view ? "" : ">= 150 MB/s");
    Figure("  time / cat's time (cat from its first byte to its last)", Median(r.ms) / cat_ms, "x",
           "C door kit ~3300 x (from elsewhere)", "");
    Figure("  link write calls per MB (driver counter)", Median(r.writes), "calls/MB", "", "<= 256");
    // A run of its own, since tracing slows the door greatly: the times above come from an
    // untraced one.
    SyscallCounts c = TraceDisplay(art_path, view);
    if (c.by_name.empty()) {
      Note("no system-call trace (is strace installed? tools/install-deps.sh installs it)");
      continue;
    }
    Figure("  write system calls per MB to the link (strace)", c.link_writes, "calls/MB", "", "<= 256");
    if (view) Figure("  write system calls per MB to the terminal view", c.tty_writes, "calls/MB", "", "");
    Figure("  key-poll system calls per MB (poll, recv, ioctl)", c.key_polls, "calls/MB", "", "");
    Figure("  display-file read system calls per MB", c.file_reads, "calls/MB", "", "");
    Figure("  other system calls per MB", c.other, "calls/MB", "", "");
    std::string names;
    for (const auto& [name, n] : c.by_name) names += name + " " + std::to_string(static_cast<long>(n)) + ", ";
    // Takes off the last comma and blank. by_name is not empty here, so there are at least two
    // characters to cut.
    Note("per MB by name: " + names.substr(0, names.size() - 2));
    if (!view) Figure("  peak resident size after showing it", static_cast<double>(r.hwm_kb) / 1024.0, "MB", "", "< 8 MB");
  }
  Figure("cat of the same file into a TCP socket, first to last byte (this run)", cat_ms, "ms", "", "");
  return 0;
}

// ---- idle ------------------------------------------------------------------

struct IdleFigures {
  // Stay NAN when /proc could not be read, and are then printed as n/a instead of as a perfect 0.
  double cpu_percent = NAN;
  double wakeups = NAN;
};

// Takes the process's totals before and after a sleep and divides the difference by the time. It
// blocks its thread for the whole period, so measuring several processes over the same span takes
// a thread for each.
IdleFigures MeasureIdle(pid_t pid, double seconds) {
  ProcessCost a = ReadProcessCost(pid);
  double t0 = NowMs();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  ProcessCost b = ReadProcessCost(pid);
  // The sleep can last longer than asked, so the rates use the time that really passed.
  double wall_ms = NowMs() - t0;
  IdleFigures f;
  if (!a.ok || !b.ok) return f;
  // 15 ms of CPU in 30000 ms give 0.05 %, and 600 switches in the same time give 20 per second.
  f.cpu_percent = 100.0 * (b.cpu_ms - a.cpu_ms) / wall_ms;
  f.wakeups = static_cast<double>((b.voluntary - a.voluntary) + (b.involuntary - a.involuntary)) / (wall_ms / 1000.0);
  return f;
}

// A process that does nothing but sleep on an 18.2 Hz timer: the least a
// door that wakes on every BIOS tick could cost. The reference beside every
// idle figure, measured over the same windows.
pid_t StartTickSleeper() {
  pid_t pid = fork();
  if (pid != 0) return pid;
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  constexpr long kTickNs = 54'925'494;  // 65536 / 1193182 s
  for (;;) {
    next.tv_nsec += kTickNs;
    if (next.tv_nsec >= 1'000'000'000L) {
      next.tv_nsec -= 1'000'000'000L;
      ++next.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
  }
}

void StopProcess(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Groups of processes measured over the same consecutive windows: per group
// and window the CPU (% of one core, summed over the group) and the wake-ups
// per second (context switches, summed).
struct Windows {
  std::vector<std::vector<double>> cpu, wakeups;  // [group][window]
  std::vector<long> switches;                     // [group]: over all windows
  double seconds = 0;                             // all windows
};

Windows MeasureWindows(const std::vector<std::vector<pid_t>>& groups, int windows, double seconds) {
  Windows w;
  w.cpu.resize(groups.size());
  w.wakeups.resize(groups.size());
  w.switches.assign(groups.size(), 0);
  auto cost = [](const std::vector<pid_t>& pids) {
    ProcessCost sum;
    sum.ok = !pids.empty();
    for (pid_t p : pids) {
      ProcessCost c = ReadProcessCost(p);
      sum.ok = sum.ok && c.ok;  // a process that is gone gives no figure
      sum.cpu_ms += c.cpu_ms;
      sum.voluntary += c.voluntary + c.involuntary;
    }
    return sum;
  };
  std::vector<ProcessCost> before;
  for (const auto& g : groups) before.push_back(cost(g));
  double t0 = NowMs();
  const double start = t0;
  for (int k = 0; k < windows; ++k) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double t1 = NowMs();
    for (size_t i = 0; i < groups.size(); ++i) {
      ProcessCost now = cost(groups[i]);
      const bool ok = now.ok && before[i].ok;
      w.cpu[i].push_back(ok ? 100.0 * (now.cpu_ms - before[i].cpu_ms) / (t1 - t0) : NAN);
      w.wakeups[i].push_back(ok ? static_cast<double>(now.voluntary - before[i].voluntary) / ((t1 - t0) / 1000.0) : NAN);
      w.switches[i] += now.voluntary - before[i].voluntary;
      before[i] = now;
    }
    t0 = t1;
  }
  w.seconds = (t0 - start) / 1000.0;
  return w;
}

int Idle(int windows, double seconds) {
  // All doors and the sleeper wait at the same time: the figures are each
  // process's own.
  DoorRun choice{DoorOptions{}};
  DoorOptions view_options;
  view_options.terminal_view = true;
  DoorRun viewed(view_options);
  DoorOptions read_options;
  read_options.program = Built("vesk-bench-door");
  read_options.args = {"read"};
  DoorRun reader(read_options);
  // A door waiting for an external program that outlasts the measurement.
  DoorOptions program_options;
  program_options.program = Built("vesk-bench-door");
  program_options.args = {"program", Fmt("%.0f", windows * seconds + 5)};
  DoorRun runner(program_options);
  choice.Start();
  viewed.Start();
  reader.Start();
  runner.Start();
  bool ready = WaitForLabels(choice) && WaitForLabels(viewed);
  reader.ReadUntil([](const std::string& r) { return r.find("\x1b[2J") != std::string::npos; }, 10000);
  runner.ReadUntil([](const std::string& r) { return r.find("\x1b[2J") != std::string::npos; }, 10000);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // past the start-up
  const pid_t sleeper = StartTickSleeper();
  Windows w = MeasureWindows({{choice.pid()}, {viewed.pid()}, {reader.pid()}, {runner.pid()}, {sleeper}}, windows, seconds);
  StopProcess(sleeper);
  choice.Send("\r");
  viewed.Send("\r");
  reader.Send("q");
  choice.Wait(10000);
  viewed.Wait(10000);
  reader.Wait(10000);
  runner.Wait(20000);

  Section("2. Idle cost: " + std::to_string(windows) + " windows of " + Fmt("%.0f", seconds) +
          " s, each door beside a process that only sleeps on an 18.2 Hz timer, over the same windows (telnet caller on a TCP socket)");
  if (!ready) Note("a disclaimer door did not draw its labels");
  const std::vector<double>& ref_cpu = w.cpu[4];
  const std::vector<double>& ref_wake = w.wakeups[4];
  const char* kSleeper = "18.2 Hz sleeper";
  FigureBeside("disclaimer headless: wake-ups", w.wakeups[0], "per s", kSleeper, ref_wake, "none with nothing due");
  FigureBeside("disclaimer headless: CPU", w.cpu[0], "% core", kSleeper, ref_cpu, "");
  FigureBeside("disclaimer, status bar on a pty: wake-ups", w.wakeups[1], "per s", kSleeper, ref_wake, "<= 1 per s");
  FigureBeside("disclaimer, status bar on a pty: CPU", w.cpu[1], "% core", kSleeper, ref_cpu, "");
  FigureBeside("ReadDoorKey headless: wake-ups", w.wakeups[2], "per s", kSleeper, ref_wake, "");
  FigureBeside("ReadDoorKey headless: CPU", w.cpu[2], "% core", kSleeper, ref_cpu, "");
  FigureBeside("waiting for an external program: wake-ups", w.wakeups[3], "per s", kSleeper, ref_wake, "0 per s");
  FigureBeside("waiting for an external program: CPU", w.cpu[3], "% core", kSleeper, ref_cpu, "");
  const double minutes = w.seconds / 60.0;
  Figure("disclaimer headless: wake-ups in all windows, per minute", static_cast<double>(w.switches[0]) / minutes,
         "per min", Fmt("sleeper %.0f per min", static_cast<double>(w.switches[4]) / minutes), "");
  Figure("disclaimer on a pty: wake-ups in all windows, per minute", static_cast<double>(w.switches[1]) / minutes,
         "per min", Fmt("sleeper %.0f per min", static_cast<double>(w.switches[4]) / minutes), "");
  Note("what is due in a door minute: the minute itself (time accounting) and the inactivity check; nothing else");
  Note("wake-ups: context switches (voluntary + involuntary) from /proc/PID/status; CPU from /proc/PID/schedstat");
  return 0;
}

// ---- watch -----------------------------------------------------------------

// vesk-watch on a pseudo-terminal of 80 x 25 (its controlling terminal, so
// that it finds /dev/tty) whose output a thread reads away.
class WatcherOnPty {
 public:
  WatcherOnPty(const std::string& video, const std::string& keys) {
    winsize ws{25, 80, 0, 0};
    // forkpty gives the child a session of its own with the terminal as its controlling terminal
    // and as its three standard descriptors.
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      setenv("TERM", "xterm-256color", 1);
      std::string program = Built("vesk-watch");
      execl(program.c_str(), program.c_str(), video.c_str(), keys.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Assigned in the constructor's body, when the mutex and counters declared after drainer_
    // already exist. The terminal has to be read all the time, or the watcher would block once it
    // is full.
    drainer_ = std::thread([this] {
      char buf[4096];
      for (;;) {
        ssize_t n = read(master_, buf, sizeof buf);
        // The read fails once the watcher has gone and its side of the terminal is closed, which
        // is how the thread ends.
        if (n <= 0) break;
        std::lock_guard<std::mutex> lock(mutex_);
        shown_ += static_cast<size_t>(n);
        // A frame comes in one or a few writes; frames are a clock tick apart.
        double now = NowMs();
        // A gap of more than 5 ms starts a new frame: reads at 100, 101 and 155 ms count as two.
        // The first read counts too, as last_read_ms_ begins at 0.
        if (now - last_read_ms_ > 5) ++frames_;
        last_read_ms_ = now;
      }
    });
  }
  ~WatcherOnPty() {
    // The watcher has to be gone before the join: its exit is what makes the drainer's read fail.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (drainer_.joinable()) drainer_.join();
  }
  pid_t pid() const { return pid_; }
  // Bytes of output so far. The drainer adds to it in its own thread, hence the lock.
  size_t shown() {
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
  }
  // Bursts of output on the terminal: the frames the watcher drew.
  long frames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  std::thread drainer_;
  std::mutex mutex_;
  size_t shown_ = 0;
  long frames_ = 0;
  // The time of the drainer's latest read, in NowMs milliseconds, against which the next gap is
  // measured.
  double last_read_ms_ = 0;
};

int Watch(double seconds) {
  // Declared before the doors and the watcher, so it is destroyed after them and their files stay
  // in place as long as they run.
  TempDir files;
  DoorOptions options;
  options.env["VESK_VIDEO"] = files / "video";
  options.env["VESK_KEYS"] = files / "keys";
  DoorRun door(options);
  DoorRun unwatched{DoorOptions{}};  // beside it, for the same machine's idle figure
  door.Start();
  unwatched.Start();
  // The labels are awaited before the watcher starts, so that there is a finished screen to draw.
  bool ready = WaitForLabels(door) && WaitForLabels(unwatched);
  WatcherOnPty watcher(files / "video", files / "keys");
  // Until the watcher has drawn the screen, then past its start-up.
  double until = NowMs() + 10000;
  while (watcher.shown() < 1000 && NowMs() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The same 1000 bytes as in the loop above, which tells whether it ended by drawing or by
  // running out of time.
  bool attached = watcher.shown() >= 1000;

  IdleFigures d{}, w{}, u{};
  // All three are measured over the same period, so other load on the machine touches them alike
  // and the watched and unwatched doors can be compared.
  std::thread t([&] { w = MeasureIdle(watcher.pid(), seconds); });
  std::thread tu([&] { u = MeasureIdle(unwatched.pid(), seconds); });
  d = MeasureIdle(door.pid(), seconds);
  t.join();
  tu.join();
  // Sent before the typing phase, so that this door can finish on its own; it is reaped further
  // down.
  unwatched.Send("\r");

  // The caller types 100 keys a second: the door's screen changes with every
  // key, the watcher is told at most once per clock tick. (Right moves the
  // highlight to and fro, so a tick that finds the screen as it was last told
  // tells nothing: about half of them.)
  const double typing_s = std::min(seconds, 5.0);
  ProcessCost a = ReadProcessCost(watcher.pid());
  // Counters are read before and after the typing, so the frames of the attach and the idle period
  // are left out.
  long frames_before = watcher.frames();
  double t0 = NowMs();
  int keys = 0;
  // Key number n is followed by a wait until t0 + 10n ms, for example 30 ms after the third.
  // Because the times are fixed from t0, a late key does not push back the ones after it. The
  // waiting is done in Pump, which keeps the link empty.
  while (NowMs() - t0 < typing_s * 1000) {
    door.Send(kRight);
    ++keys;
    while (NowMs() < t0 + keys * 10.0) door.Pump(std::max(1, static_cast<int>(t0 + keys * 10.0 - NowMs())));
  }
  ProcessCost b = ReadProcessCost(watcher.pid());
  double typing_ms = NowMs() - t0;
  double frames = static_cast<double>(watcher.frames() - frames_before) / (typing_ms / 1000.0);
  double busy_wakeups = static_cast<double>(b.voluntary - a.voluntary) / (typing_ms / 1000.0);
  double busy_preempted = static_cast<double>(b.involuntary - a.involuntary) / (typing_ms / 1000.0);
  double busy_cpu = 100.0 * (b.cpu_ms - a.cpu_ms) / typing_ms;

  door.Send("\r");
  // The predicate is never true, so this takes in the door's last output for up to 3 s or until it
  // closes the line.
  door.ReadUntil([](const std::string&) { return false; }, 3000);
  int code = door.Wait(10000);
  unwatched.ReadUntil([](const std::string&) { return false; }, 100);
  unwatched.Wait(10000);

  Section("2b. Watching a headless node (vesk-watch on a pty attached to a door waiting " + Fmt("%.0f", seconds) +
          " s in its choice loop, VESK_VIDEO and VESK_KEYS set)");
  if (!ready) Note("the disclaimer door did not draw its labels");
  if (!attached) Note("the watcher did not draw the screen");
  Figure("watched door: CPU", d.cpu_percent, "% core", "C door kit ~0.2 % (unwatched)", "< 0.1 %");
  Figure("watched door: wake-ups", d.wakeups, "per s", "C door kit ~80 per s (unwatched)", "<= 20 per s");
  Figure("the same door unwatched, beside it: CPU", u.cpu_percent, "% core", "", "");
  Figure("the same door unwatched, beside it: wake-ups", u.wakeups, "per s", "", "");
  Figure("watcher while nothing changes: CPU", w.cpu_percent, "% core", "", "< 0.1 %");
  Figure("watcher while nothing changes: wake-ups", w.wakeups, "per s", "", "<= 20 per s");
  // Prints the rate of keys that was really reached, which can fall short of 100 on a busy
  // machine.
  Figure("watcher while the caller types " + Fmt("%.0f", keys / (typing_ms / 1000.0)) + " keys/s: frames drawn",
         frames, "per s", "", "<= 18.2 per s (one per clock tick)");
  Figure("watcher while the caller types: wake-ups (voluntary / involuntary)", busy_wakeups + busy_preempted,
         "per s", "", "");
  Note("  of them voluntary " + Fmt("%.1f", busy_wakeups) + ", involuntary " + Fmt("%.1f", busy_preempted) +
       " (preempted, mostly by the reader of its terminal waking on each write)");
  Figure("watcher while the caller types: CPU", busy_cpu, "% core", "", "");
  Note("the door ended with exit code " + std::to_string(code) + " after Enter");
  return 0;
}

// ---- latency ---------------------------------------------------------------

int Latency(int keys) {
  // One key is on its way at a time: the next is sent after the redraw for the last has been
  // found, so the figures are single delays and not throughput.
  DoorRun run{DoorOptions{}};
  run.Start();
  if (!WaitForLabels(run)) {
    Note("the door did not draw its labels");
    return 1;
  }
  // The labels once more after the parking delay, so the door is in its loop.
  run.ReadUntil([](const std::string&) { return false; }, 300);
  std::vector<double> ms;
  for (int i = 0; i < keys; ++i) {
    // Remembers where the received text ends before the key goes out; a search from the start
    // would find the labels drawn earlier and report almost no delay.
    size_t from = run.received().size();
    double t0 = NowMs();
    run.Send(kRight);
    bool ok = run.ReadUntilContains(kNo, from, 5000);
    double t1 = NowMs();
    if (!ok) {
      Note("no redraw after key " + std::to_string(i));
      // Going on would let a late redraw answer the next key and spoil its time.
      break;
    }
    ms.push_back(t1 - t0);
  }
  run.Send("\r");
  run.Wait(10000);
  Section("3. Key latency (right arrow ESC [ C from the caller -> both labels redrawn, telnet TCP socket, " +
          std::to_string(ms.size()) + " keys)");
  // With no keys timed the list is empty, and all three figures print as n/a.
  Figure("median", Median(ms), "ms", "", "< 1 ms");
  Figure("99th percentile", Percentile(ms, 99), "ms", "", "< 5 ms");
  Figure("worst", Percentile(ms, 100), "ms", "", "");
  return 0;
}

// ---- hang-up ---------------------------------------------------------------

struct HangupResult {
  // NAN means that the entry did not show up in the log in time.
  double ms = NAN;
  bool sigpipe = false;
  int code = -1;
};

// Plays one call to the point of the hang-up, either in the middle of the display file or at the
// labels, and times the door's log entry.
HangupResult OneHangup(Link link, bool sending, const std::string& big_art) {
  DoorOptions o;
  o.link = link;
  // The large art takes the place of the door's own screen, so that the sending lasts long enough
  // to be interrupted.
  if (sending) o.varnotte_ans = big_art;
  DoorRun run(o);
  run.Start();
  if (sending) {
    // The caller takes the first bytes of the screen, then stops reading:
    // the door is in the middle of sending the file when the line drops.
    run.ReadUntil([](const std::string& r) { return r.size() > 65536; }, 10000);
    // Time for the buffers on the way to fill while nobody reads, so that the door meets the
    // hang-up during a write and not between two.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  } else {
    WaitForLabels(run);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  HangupResult r;
  double t0 = NowMs();
  run.HangUp();
  double t1 = WaitForLog(run.LogPath(), "Carrier lost.", 5000);
  // Stays NAN when WaitForLog gave up, and Hangup then counts the run as missed.
  r.ms = t1 - t0;
  // The link is already closed on this side, so Wait just polls for the exit. A door that does not
  // end within 10 s is killed and gives -1.
  r.code = run.Wait(10000);
  r.sigpipe = run.signalled() && run.signal_number() == SIGPIPE;
  return r;
}

int Hangup(int runs) {
  std::string big_art = MakeAnsiArt(8 * kMegabyte);
  Section("4. Hang-up detection (caller closes the connection -> \"Carrier lost.\" in the log), " +
          std::to_string(runs) + " runs each");
  int sigpipes = 0, bad_exits = 0, missed = 0;
  for (Link link : {Link::kRaw, Link::kTelnet, Link::kStdioSocket, Link::kStdioPty}) {
    for (bool sending : {false, true}) {
      std::vector<double> ms;
      for (int i = 0; i < runs; ++i) {
        HangupResult r = OneHangup(link, sending, big_art);
        if (std::isnan(r.ms)) ++missed;
        else ms.push_back(r.ms);
        if (r.sigpipe) ++sigpipes;
        if (r.code != 0) ++bad_exits;
      }
      std::string name = std::string(LinkName(link)) + (sending ? ", while sending 8 MB" : ", idle in the choice loop");
      FigureBeside(name, ms, "ms", "", {}, "< 100 ms");
    }
  }
  Note("C door kit on stdio (from elsewhere): never notices the hang-up");
  Figure("hang-ups never logged within 5 s", missed, "runs", "", "0");
  Figure("doors killed by SIGPIPE", sigpipes, "runs", "", "0");
  Figure("doors ending with an exit code other than 0", bad_exits, "runs", "", "0");
  return 0;
}

// ---- start-up and memory ---------------------------------------------------

// cat of a small file into a TCP socket, timed as the door is: from just
// before the fork to the first byte at the other end. Its peak resident size
// in KB through `hwm_kb`.
double CatFirstByte(const std::string& path, long* hwm_kb) {
  int fds[2];
  TcpPair(fds);
  double t0 = NowMs();
  const pid_t pid = StartCat(path, fds[0]);
  char buf[4096];
  ssize_t n = read(fds[1], buf, sizeof buf);
  double t1 = NowMs();
  while (n > 0) n = read(fds[1], buf, sizeof buf);
  rusage ru{};
  int status = 0;
  wait4(pid, &status, 0, &ru);
  close(fds[1]);
  if (hwm_kb != nullptr) *hwm_kb = ru.ru_maxrss;
  return t1 - t0;
}

// System calls from a program's exec to its first write to a socket, by
// name, from an `strace -f -y` trace (the tracer's own exec of it counts as
// the first). `program` names the exec to start from.
std::map<std::string, int> CallsToFirstSocketWrite(const std::string& trace, const std::string& program, int* total) {
  std::map<std::string, int> by_name;
  *total = 0;
  std::ifstream in(trace);
  std::string line;
  bool on = false;
  static const std::regex call(R"(^\d+\s+([a-z0-9_]+)\((-?\d+)?(<([^>]*)>)?)");
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_search(line, m, call)) continue;
    const std::string name = m[1];
    if (!on) {
      if (name != "execve" || line.find(program) == std::string::npos) continue;
      on = true;
    }
    ++by_name[name];
    ++*total;
    const std::string target = m[4];
    const bool write_call = name == "write" || name == "writev" || name == "sendto" || name == "sendmsg";
    if (write_call && (target.rfind("TCP", 0) == 0 || target.rfind("UNIX", 0) == 0 || target.rfind("socket", 0) == 0)) break;
  }
  return by_name;
}

std::string TopCalls(const std::map<std::string, int>& by_name) {
  std::vector<std::pair<int, std::string>> v;
  for (const auto& [name, n] : by_name) v.emplace_back(n, name);
  std::sort(v.rbegin(), v.rend());
  std::string text;
  for (size_t i = 0; i < v.size() && i < 8; ++i) text += v[i].second + " " + std::to_string(v[i].first) + ", ";
  return text.empty() ? text : text.substr(0, text.size() - 2);
}

int Startup(int runs) {
  TempDir scratch;
  const std::string small = scratch.Write("small.txt", std::string(1200, 'x'));
  std::vector<double> first_telnet, first_raw, first_cat, clear, exit_total, parking, credits, rest, hwm, cat_hwm;
  for (int i = 0; i < runs; ++i) {
    // The three side by side in every round, so that a slow moment of the
    // machine falls on all of them.
    long cat_kb = 0;
    first_cat.push_back(CatFirstByte(small, &cat_kb));
    cat_hwm.push_back(static_cast<double>(cat_kb) / 1024.0);
    {
      DoorOptions raw;
      raw.link = Link::kRaw;
      DoorRun run(raw);
      double t0 = run.Start();
      run.ReadUntil([](const std::string& r) { return !r.empty(); }, 10000);
      first_raw.push_back(run.first_bytes_ms() - t0);
      WaitForLabels(run);
      run.Send("\r");
      run.ReadUntil([](const std::string&) { return false; }, 5000);
      run.Wait(10000);
    }
    DoorRun run{DoorOptions{}};
    double t0 = run.Start();
    auto seen = [&](std::string_view text, size_t from = 0) {
      return run.ReadUntilContains(text, from, 10000) ? NowMs() : NAN;
    };
    double t_clear = seen("\x1b[2J");
    first_telnet.push_back(run.first_bytes_ms() - t0);
    clear.push_back(t_clear - t0);
    // The cursor parked out of sight (a black blank at the home position)
    // before the designed 50 ms pause, then the labels.
    double t_park = seen("\x1b[H\x1b[30m \x1b[H");
    double t_labels = seen(kNo);
    // The caller presses Enter as soon as the labels show (keys typed while
    // the screen is still being sent are discarded with the display's type-ahead).
    run.Send("\r");
    double t_credits = seen("Coded by", run.received().find(kNo));
    ProcessCost cost = ReadProcessCost(run.pid());
    run.ReadUntil([](const std::string&) { return false; }, 5000);  // until the door closes the line
    int code = run.Wait(10000);
    double t_end = NowMs();
    if (code != 0) Note("start-up run ended with code " + std::to_string(code));
    exit_total.push_back(t_end - t0);
    parking.push_back(t_labels - t_park);
    credits.push_back(t_end - t_credits);
    rest.push_back((t_end - t0) - (t_labels - t_park) - (t_end - t_credits));
    hwm.push_back(static_cast<double>(cost.hwm_kb) / 1024.0);
  }
  Section("5. Start-up (fork+exec -> the first byte at the caller's socket), " + std::to_string(runs) +
          " rounds, door and cat of a small file side by side in each");
  FigureBeside("exec -> first byte, telnet link", first_telnet, "ms", "cat", first_cat, "<= 1.3 x cat");
  FigureBeside("exec -> first byte, raw link", first_raw, "ms", "cat", first_cat, "<= 1.3 x cat");
  Figure("  telnet / cat (medians)", Median(first_telnet) / Median(first_cat), "x", "", "<= 1.3");
  Figure("  raw / cat (medians)", Median(first_raw) / Median(first_cat), "x", "", "<= 1.3");
  FigureBeside("exec -> first clear screen (telnet)", clear, "ms", "", {}, "");
  FigureBeside("exec -> exit, caller pressed Enter at the labels", exit_total, "ms", "", {}, "");
  FigureBeside("  of which the cursor-parking pause (designed 50 ms)", parking, "ms", "", {}, "");
  FigureBeside("  of which the credits animation (designed 12 x 100 ms)", credits, "ms", "", {}, "");
  FigureBeside("  the rest (start-up, screen, choice, log, exit)", rest, "ms", "", {}, "");
  Note("DoorDelay counts 55 ms clock ticks: 50 ms is 1 tick, 100 ms 2 ticks, so the designed pauses last ~1.37 s");

  // System calls to the first byte, the door on each link and cat, each
  // under strace once.
  {
    auto trace_door = [&](Link link, const std::string& trace, int* total) {
      DoorOptions traced;
      traced.link = link;
      traced.wrapper = {"strace", "-f", "-y", "-o", trace};
      DoorRun run(traced);
      run.Start();
      WaitForLabels(run);
      run.Send("\r");
      run.ReadUntil([](const std::string&) { return false; }, 5000);
      run.Wait(20000);
      return CallsToFirstSocketWrite(trace, "varnotte", total);
    };
    int door_total = 0, raw_total = 0, cat_total = 0;
    auto door_calls = trace_door(Link::kTelnet, scratch / "door.trace", &door_total);
    auto raw_calls = trace_door(Link::kRaw, scratch / "raw.trace", &raw_total);
    const std::string cat_trace = scratch / "cat.trace";
    int fds[2];
    TcpPair(fds);
    pid_t pid = fork();
    if (pid == 0) {
      dup2(fds[0], 1);
      execlp("strace", "strace", "-f", "-y", "-o", cat_trace.c_str(), "cat", small.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[0]);
    char buf[4096];
    while (read(fds[1], buf, sizeof buf) > 0) {
    }
    waitpid(pid, nullptr, 0);
    close(fds[1]);
    auto cat_calls = CallsToFirstSocketWrite(cat_trace, "cat", &cat_total);
    if (door_total == 0) {
      Note("no system-call trace (is strace installed? tools/install-deps.sh installs it)");
    } else {
      Figure("system calls, exec -> first byte, telnet link", door_total, "calls", "cat " + std::to_string(cat_total) + " (to its first byte)", "");
      Note("door: " + TopCalls(door_calls));
      Figure("system calls, exec -> first byte, raw link", raw_total, "calls", "cat " + std::to_string(cat_total) + " (to its first byte)", "");
      Note("door: " + TopCalls(raw_calls));
      Note("cat:  " + TopCalls(cat_calls));
    }
  }
  Section("6. Memory");
  FigureBeside("peak resident size of one door (VmHWM, during the credits)", hwm, "MB", "cat", cat_hwm, "< 3 MB");
  return 0;
}

// ---- many nodes --------------------------------------------------------------

int Nodes(int count, double seconds) {
  TempDir scratch;
  std::string root = scratch / "bbs";
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return 1;
  std::string nodes = std::to_string(count + 50 > 250 ? 250 : count + 50);
  pid_t sim = fork();
  if (sim == 0) {
    dup2(out[1], 1);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 2);
    std::string program = Built("bbs-sim");
    execl(program.c_str(), program.c_str(), "--port", "0", "--root", root.c_str(), "--nodes", nodes.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  FILE* sim_out = fdopen(out[0], "r");
  char line[512];
  int port = 0;
  while (port == 0 && std::fgets(line, sizeof line, sim_out) != nullptr) std::sscanf(line, "listening on 127.0.0.1:%d", &port);
  if (port == 0) {
    Note("bbs-sim did not start");
    return 1;
  }
  // Reads bbs-sim's lines in the background: door pids and door ends.
  std::map<int, pid_t> door_pid;
  std::map<int, int> door_code;
  std::mutex mu;
  std::thread sim_reader([&] {
    char l[512];
    while (std::fgets(l, sizeof l, sim_out) != nullptr) {
      int node = 0, pid = 0, code = 0;
      std::lock_guard<std::mutex> lock(mu);
      // "node N: <caller> from ADDR:PORT, door pid P"
      const char* at_pid = std::strstr(l, ", door pid ");
      if (at_pid != nullptr && std::sscanf(l, "node %d:", &node) == 1 && std::sscanf(at_pid, ", door pid %d", &pid) == 1) {
        door_pid[node] = pid;
      } else if (std::sscanf(l, "node %d: door ended with code %d", &node, &code) == 2) door_code[node] = code;
    }
  });

  // The callers: one telnet client each, connected one after the other.
  std::vector<std::unique_ptr<vesk::testing::TelnetClient>> callers;
  for (int i = 0; i < count; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      break;
    }
    callers.push_back(std::make_unique<vesk::testing::TelnetClient>(fd));
  }
  int drawn = 0;
  for (auto& c : callers) drawn += c->ReadUntilContains(kNo, std::chrono::seconds(30)) ? 1 : 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // past the parking pause

  std::vector<pid_t> pids;
  {
    std::lock_guard<std::mutex> lock(mu);
    for (auto& [node, pid] : door_pid) pids.push_back(pid);
  }
  // As many processes that only sleep on an 18.2 Hz timer, over the same windows.
  std::vector<pid_t> sleepers;
  for (size_t i = 0; i < pids.size(); ++i) sleepers.push_back(StartTickSleeper());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  constexpr int kWindows = 5;
  Windows w = MeasureWindows({pids, sleepers}, kWindows, seconds / kWindows);
  for (pid_t p : sleepers) StopProcess(p);

  // All choose at once: every other caller NO!, the rest YES.
  double choose_time = static_cast<double>(time(nullptr));
  for (size_t i = 0; i < callers.size(); ++i) callers[i]->Send(i % 2 == 1 ? "\x1b[C\r" : "\r");
  double t_choose = NowMs();
  int closed = 0;
  for (auto& c : callers) closed += c->ReadUntilClosed(std::chrono::seconds(30)) ? 1 : 0;
  double t_all_closed = NowMs() - t_choose;
  // Every door ended (bbs-sim reaps them).
  for (int wait = 0; wait < 3000; ++wait) {
    {
      std::lock_guard<std::mutex> lock(mu);
      if (door_code.size() >= door_pid.size()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(sim, SIGTERM);
  waitpid(sim, nullptr, 0);
  sim_reader.join();
  std::fclose(sim_out);

  // The log: one intact line per door's choice, nothing interleaved.
  std::string log = ReadFile(root + "/RA/RA.LOG");
  if (log.empty()) log = ReadFile(root + "/ra/RA.LOG");
  std::istringstream lines(log);
  std::string l;
  int choice_lines = 0, bad_lines = 0, total_lines = 0;
  std::map<std::string, int> per_node;
  // "> 22-Dec 12:53:55 RA01 Varnotte: User wheren't too lame" and CR LF.
  static const std::regex well_formed(R"(^> \d\d-[A-Za-z]{3} \d\d:\d\d:\d\d (\S+) (.*)\r$)");
  std::string sample_bad;
  // The other well-formed lines, by their text. A caller who chooses NO! is
  // hung up on, and the credits that follow find the carrier gone: the
  // carrier watchdog logs "Carrier lost." for each of them.
  std::map<std::string, int> other_lines;
  int no_choices = 0;
  while (std::getline(lines, l)) {
    if (l.empty()) continue;
    ++total_lines;
    std::smatch m;
    bool ok = std::regex_match(l, m, well_formed);
    std::string text = ok ? m[2].str() : "";
    if (ok && (text == "Varnotte: User where too lame" || text == "Varnotte: User wheren't too lame")) {
      ++choice_lines;
      if (text == "Varnotte: User where too lame") ++no_choices;
      ++per_node[m[1].str()];
    } else if (!ok || text.find("Varnotte") != std::string::npos || text.find('>') != std::string::npos) {
      ++bad_lines;
      if (sample_bad.empty()) sample_bad = l;
    } else {
      ++other_lines[text];
    }
  }
  // Every record written back after the choice.
  int written_back = 0, codes_zero = 0;
  {
    std::lock_guard<std::mutex> lock(mu);
    for (auto& [node, code] : door_code) codes_zero += code == 0 ? 1 : 0;
    for (auto& [node, pid] : door_pid) {
      std::string path = root + "/NODE" + std::to_string(node) + "/EXITINFO.BBS";
      struct stat st {};
      if (stat(path.c_str(), &st) == 0 && static_cast<double>(st.st_mtime) >= choose_time - 1 && st.st_size == 2363) ++written_back;
    }
  }

  Section("7. Many nodes (" + std::to_string(count) + " doors through bbs-sim, each with its own telnet caller)");
  Figure("doors started and waiting in the choice loop", drawn, "doors", "", std::to_string(count));
  std::vector<double> door_cores, sleeper_cores;
  for (double c : w.cpu[0]) door_cores.push_back(c / 100.0);
  for (double c : w.cpu[1]) sleeper_cores.push_back(c / 100.0);
  const std::string sleepers_name = std::to_string(sleepers.size()) + " 18.2 Hz sleepers";
  FigureBeside("all doors together, " + std::to_string(kWindows) + " windows of " + Fmt("%.0f", seconds / kWindows) + " s: CPU",
               door_cores, "cores", sleepers_name, sleeper_cores, "< 0.01 core");
  FigureBeside("all doors together: wake-ups", w.wakeups[0], "per s", sleepers_name, w.wakeups[1], "");
  Figure("all choose at once: until every line is closed", t_all_closed, "ms", "", "");
  Figure("connections closed by their doors", closed, "doors", "", std::to_string(count));
  Figure("doors ended with exit code 0", codes_zero, "doors", "", std::to_string(count));
  Figure("choice log lines intact", choice_lines, "lines", "", std::to_string(count));
  Figure("log lines damaged (interleaved, cut or malformed)", bad_lines, "lines", "", "0");
  Figure("nodes with exactly one choice line", static_cast<double>(std::count_if(per_node.begin(), per_node.end(), [](const auto& p) { return p.second == 1; })), "nodes", "", std::to_string(count));
  Figure("\"Carrier lost.\" lines (the NO! callers, hung up on)", other_lines["Carrier lost."], "lines", "",
         std::to_string(no_choices));
  Note("log lines in all: " + std::to_string(total_lines));
  for (const auto& [text, n] : other_lines) {
    if (text != "Carrier lost.") Note("  other lines: " + std::to_string(n) + " x \"" + text + "\"");
  }
  if (!sample_bad.empty()) Note("damaged: " + sample_bad);
  Figure("EXITINFO.BBS written back", written_back, "records", "", std::to_string(count));
  return 0;
}


// ---- screen ----------------------------------------------------------------
// Dense art to a telnet caller with the local screen drawn as it goes out,
// measured from outside, each figure beside cat's in the same run.

struct Showing {
  double ms = 0;       // call to return: the caller has every byte
  double cpu_ms = 0;   // the whole process over all threads
  double start = 0;    // monotonic ms
};

struct ScreenRuns {
  std::vector<Showing> shows;
  long hwm_kb = 0;
  int code = -1;
  std::string log;  // the door's lines in the BBS log, kept when it showed nothing
};

ScreenRuns RunScreenDoor(const std::string& art_path, int count, const std::vector<std::string>& wrapper = {}) {
  TempDir scratch;
  DoorOptions o;
  o.program = Built("vesk-bench-door");
  o.args = {"display", art_path, std::to_string(count)};
  o.env["BENCH_RESULT"] = scratch / "result.txt";
  o.wrapper = wrapper;
  DoorRun run(o);
  run.Start();
  ScreenRuns r;
  r.code = run.Wait(600000);
  std::istringstream in(ReadFile(scratch / "result.txt"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string word;
    f >> word;
    if (word == "display") {
      Showing s;
      double writes = 0;
      f >> s.ms >> writes >> s.cpu_ms >> s.start;
      r.shows.push_back(s);
    } else if (word == "hwm") {
      f >> r.hwm_kb;
    }
  }
  if (r.shows.empty()) r.log = run.Log();
  return r;
}

struct CatRun {
  double ms = NAN;      // first to last byte at the reader
  double cpu_ms = NAN;  // cat's user and system time
  double first = NAN, last = NAN;
  long maxrss_kb = 0;
};

// cat of `path` (under `wrapper`) into a TCP socket that this process reads.
// `own_memory`: cat is started by a shell, so that its peak resident size is
// its own and not that of this process, which the child is forked from (the
// shell's is smaller than cat's).
CatRun CatTimed(const std::string& path, const std::vector<std::string>& wrapper = {}, bool own_memory = false) {
  int fds[2];
  TcpPair(fds);
  size_t size = fs::file_size(path);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[0], 1);
    std::vector<std::string> argv = wrapper;
    if (own_memory) {
      argv.insert(argv.end(), {"sh", "-c", "cat \"$0\"", path});
    } else {
      argv.insert(argv.end(), {"cat", path});
    }
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(fds[0]);
  CatRun r;
  size_t got = 0;
  static thread_local char buf[65536];
  while (got < size) {
    ssize_t n = read(fds[1], buf, sizeof buf);
    if (n <= 0) break;
    if (got == 0) r.first = NowMs();
    got += static_cast<size_t>(n);
  }
  r.last = NowMs();
  r.ms = r.last - r.first;
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  close(fds[1]);
  auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
  r.cpu_ms = ms(ru.ru_utime) + ms(ru.ru_stime);
  r.maxrss_kb = ru.ru_maxrss;
  return r;
}

// Instructions of a whole process over all its threads (callgrind, which
// runs them one at a time), or NAN.
double CallgrindTotal(const std::vector<std::string>& command, bool door, const std::string& out_path) {
  TempDir scratch;
  std::string log = scratch / "callgrind.log";
  std::vector<std::string> wrapper = {"valgrind", "--tool=callgrind", "--callgrind-out-file=" + scratch / "cg.out",
                                      "--log-file=" + log};
  if (door) {
    // command: the art's path and the count of showings
    ScreenRuns r = RunScreenDoor(command[0], std::stoi(command[1]), wrapper);
    if (r.code != 0) return NAN;
  } else {
    pid_t pid = fork();
    if (pid == 0) {
      int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      std::vector<std::string> argv = wrapper;
      argv.insert(argv.end(), command.begin(), command.end());
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return NAN;
  }
  std::istringstream in(ReadFile(log));
  std::string line;
  while (std::getline(in, line)) {
    size_t at = line.find("Collected : ");
    if (at != std::string::npos) return std::atof(line.c_str() + at + 12);
  }
  return NAN;
}

double MedianOf(const std::vector<Showing>& shows, double Showing::*field, size_t skip) {
  std::vector<double> v;
  for (size_t i = skip; i < shows.size(); ++i) v.push_back(shows[i].*field);
  return v.empty() ? NAN : Median(v);
}

int Screen(int runs, int doors) {
  TempDir scratch;
  const std::string dense4 = scratch.Write("DENSE4.ANS", MakeAnsiArt(4 * kMegabyte, false));
  const std::string dense1 = scratch.Write("DENSE1.ANS", MakeAnsiArt(kMegabyte, false));
  const double mb4 = 4.0;
  const std::string cat_ref = "cat, same run";
  const int cores = static_cast<int>(std::thread::hardware_concurrency());

  Section("8. 4 MB of dense ANSI art to a telnet caller, the local screen drawn as it goes out (vesk-bench-door), beside cat");

  // CPU per MB over all threads; one showing more than measured (the first
  // pays for the opening's clear screen).
  {
    std::vector<double> cat_cpu, cat_ms;
    for (int i = 0; i < runs; ++i) {
      CatRun c = CatTimed(dense4);
      cat_cpu.push_back(c.cpu_ms / mb4);
      cat_ms.push_back(c.ms);
    }
    ScreenRuns r = RunScreenDoor(dense4, runs + 1);
    Figure("CPU time per MB over all threads", MedianOf(r.shows, &Showing::cpu_ms, 1) / mb4,
           "ms/MB", cat_ref + " " + Fmt("%.2f", Median(cat_cpu)) + " ms/MB", "");
    Figure("  throughput to the caller", mb4 / (MedianOf(r.shows, &Showing::ms, 1) / 1000.0), "MB/s",
           cat_ref + " " + Fmt("%.0f", mb4 / (Median(cat_ms) / 1000.0)) + " MB/s", "");
  }

  // Instructions per byte of the whole process: three showings less one.
  {
    double cat1 = CallgrindTotal({"cat", dense4}, false, "/dev/null");
    double cat3 = CallgrindTotal({"cat", dense4, dense4, dense4}, false, "/dev/null");
    double one = CallgrindTotal({dense4, "1"}, true, "");
    double three = CallgrindTotal({dense4, "3"}, true, "");
    Figure("instructions per byte, whole process over all threads (callgrind)", (three - one) / (2 * mb4 * kMegabyte), "instr/B",
           cat_ref + " " + Fmt("%.3f", (cat3 - cat1) / (2 * mb4 * kMegabyte)) + " instr/B", "<= 18");
  }

  // Peak memory after one showing of 1 MB and of 4 MB.
  for (const auto& [path, label] : {std::pair{dense1, "1 MB"}, std::pair{dense4, "4 MB"}}) {
    CatRun c = CatTimed(path, {}, true);
    ScreenRuns r = RunScreenDoor(path, 1);
    Figure(std::string("peak resident size after ") + label, static_cast<double>(r.hwm_kb) / 1024.0, "MiB",
           cat_ref + " (through sh) " + Fmt("%.1f", static_cast<double>(c.maxrss_kb) / 1024.0) + " MiB", "");
  }

  // Pinned to one and two cores (the door and cat; the caller's reader is free).
  for (int n : {1, 2}) {
    if (cores < n + 1) {
      Note("fewer than " + std::to_string(n + 1) + " cores: no pinned figure for " + std::to_string(n));
      continue;
    }
    // The highest-numbered cores.
    std::string list = std::to_string(cores - n);
    if (n == 2) list += "," + std::to_string(cores - 1);
    const std::vector<std::string> pin = {"taskset", "-c", list};
    std::vector<double> cat_rates;
    for (int i = 0; i < runs; ++i) cat_rates.push_back(mb4 / (CatTimed(dense4, pin).ms / 1000.0));
    ScreenRuns r = RunScreenDoor(dense4, runs + 1, pin);
    std::vector<double> rates;
    for (size_t i = 1; i < r.shows.size(); ++i) rates.push_back(mb4 / (r.shows[i].ms / 1000.0));
    Figure("pinned to " + std::to_string(n) + " core" + (n > 1 ? "s" : "") + " (" + list + ")", rates.empty() ? NAN : Median(rates),
           "MB/s", cat_ref + " " + Fmt("%.0f", Median(cat_rates)) + " MB/s", "");
  }

  // Many doors at once: every byte of every showing over the time from the
  // first showing's start to the last one's end.
  {
    std::vector<CatRun> all(static_cast<size_t>(doors));
    {
      std::vector<std::thread> t;
      for (int i = 0; i < doors; ++i) t.emplace_back([&, i] { all[static_cast<size_t>(i)] = CatTimed(dense4); });
      for (auto& x : t) x.join();
    }
    double first = INFINITY, last = 0;
    for (const CatRun& c : all) {
      first = std::min(first, c.first);
      last = std::max(last, c.last);
    }
    const double cat_rate = doors * mb4 / ((last - first) / 1000.0);
    std::vector<ScreenRuns> r(static_cast<size_t>(doors));
    std::vector<std::thread> t;
    for (int i = 0; i < doors; ++i) t.emplace_back([&, i] { r[static_cast<size_t>(i)] = RunScreenDoor(dense4, 1); });
    for (auto& x : t) x.join();
    double start = INFINITY, end = 0;
    int shown = 0;
    for (const ScreenRuns& d : r) {
      if (d.shows.empty()) continue;
      ++shown;
      start = std::min(start, d.shows[0].start);
      end = std::max(end, d.shows[0].start + d.shows[0].ms);
    }
    Figure(std::to_string(doors) + " doors at once, all together", shown * mb4 / ((end - start) / 1000.0), "MB/s",
           cat_ref + " (" + std::to_string(doors) + " cats) " + Fmt("%.0f", cat_rate) + " MB/s", "");
    if (shown != doors) {
      Note(std::to_string(doors - shown) + " doors did not report");
      for (const ScreenRuns& d : r) {
        if (d.shows.empty()) Note("  one ended with code " + std::to_string(d.code) + "; its log: " + d.log);
      }
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  signal(SIGPIPE, SIG_IGN);
  std::string what = argc > 1 ? argv[1] : "";
  auto arg = [&](int i, double fallback) { return argc > i ? std::atof(argv[i]) : fallback; };
  if (what == "display") return Display(static_cast<int>(arg(2, 5)));
  if (what == "idle") return Idle(static_cast<int>(arg(2, 5)), arg(3, 30));
  if (what == "latency") return Latency(static_cast<int>(arg(2, 1000)));
  if (what == "hangup") return Hangup(static_cast<int>(arg(2, 5)));
  if (what == "startup") return Startup(static_cast<int>(arg(2, 5)));
  if (what == "nodes") return Nodes(static_cast<int>(arg(2, 200)), arg(3, 30));
  if (what == "watch") return Watch(arg(2, 30));
  if (what == "screen") return Screen(static_cast<int>(arg(2, 5)), static_cast<int>(arg(3, 50)));
  std::fprintf(stderr, "usage: vesk-bench-calls display|idle|latency|hangup|startup|nodes|watch|screen ...\n");
  return 2;
}
