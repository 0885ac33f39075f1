// vesk-bench-output: output throughput in process. This program is a door:
// it opens for a caller on a loopback TCP socket speaking telnet (the local
// screen headless) and shows two generated display files with DisplayFile,
// while a thread on the caller's end reads everything:
//
//   dense   4 MB of ANSI art: colour changes every few characters, cursor
//           moves, CP437 blocks, a few AVATAR codes; no backtick codes
//   codes   1 MB of the same kind of art with the door's backtick colour
//           codes in place of some of the ANSI colour changes
//
// Beside each, in the same run: `cat` of the same file into the same kind of
// socket, timed on equal terms (both from the first byte the caller receives
// to the last), and the same bytes with the link muted (the door's in-memory
// path: filters, inline codes and the local screen only).
//
//   vesk-bench-output [google benchmark flags]
//
// After the benchmarks it prints the medians as figures with their references.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "bench_support.h"
#include "core/door_state.h"
#include "core/program.h"
#include "lifecycle/door.h"
#include "platform/host.h"
#include "platform/linux_fossil.h"
#include "serial/caller_charset.h"
#include "session/file_display.h"
#include "support/ra_files.h"
#include "support/temp_dir.h"

namespace {

using namespace vesk;
using namespace vesk::bench;

struct ArtFile {
  const char* name;
  std::string path{};
  size_t size = 0;
  ArtShares shares{};
  uint64_t door_bytes = 0;  // what the door sends the caller for one showing
};
ArtFile arts[2] = {{"dense"}, {"codes"}};
ArtFile* utf8_art = &arts[1];

double NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

// The caller's end: reads and counts, as fast as the socket gives, and notes
// when the first and the last byte of a round arrived.
struct Sink {
  explicit Sink(int fd) : fd(fd), thread([this] { Run(); }) {}
  ~Sink() {
    stop = true;
    thread.join();
  }
  void Run() {
    static char buf[1 << 16];
    while (!stop) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      ssize_t n = read(fd, buf, sizeof buf);
      if (n == 0) break;
      if (n < 0) continue;
      const double now = NowNs();
      if (first_ns.load() == 0) first_ns = now;
      last_ns = now;
      bytes += static_cast<uint64_t>(n);
    }
  }
  // Starts a round: the next byte read is its first.
  void Arm() { first_ns = 0; }
  // Waits until `total` bytes have arrived in all; false after 10 s.
  bool WaitFor(uint64_t total) {
    const double deadline = NowNs() + 10e9;
    while (bytes.load() < total) {
      if (NowNs() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }
  // Waits until nothing has arrived for 100 ms; the bytes so far.
  uint64_t Quiet() {
    uint64_t seen = bytes.load();
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const uint64_t now = bytes.load();
      if (now == seen) return now;
      seen = now;
    }
  }
  // First to last byte of the round, in milliseconds.
  double RoundMs() const { return (last_ns.load() - first_ns.load()) / 1e6; }
  int fd;
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> bytes{0};
  std::atomic<double> first_ns{0};
  std::atomic<double> last_ns{0};
  std::thread thread;
};

Sink* door_sink = nullptr;
uint64_t door_bytes_utf8 = 0;

uint64_t LinkWrites() {
  auto* driver = dynamic_cast<platform::LinuxFossil*>(&platform::fossil());
  return driver != nullptr ? driver->WriteCalls(0) : 0;
}

// The door's own processor time (the caller's reader thread not counted).
double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// One showing to the caller per iteration, timed from the first byte the
// caller receives to the last (as cat is below); the time from the call to
// its return (after the door's own drain) is a counter beside it.
void ShowToCaller(benchmark::State& state, ArtFile& art) {
  Door().RemoteMuted = false;
  uint64_t writes = LinkWrites();
  double cpu0 = ThreadCpuMs();
  double call_ms = 0;
  for (auto _ : state) {
    const uint64_t expected = door_sink->bytes.load() + art.door_bytes;
    door_sink->Arm();
    const double t0 = NowNs();
    DisplayFile(art.path, "", 0);
    call_ms += (NowNs() - t0) / 1e6;
    if (!door_sink->WaitFor(expected)) {
      state.SkipWithError("the caller did not receive the whole showing");
      break;
    }
    state.SetIterationTime(door_sink->RoundMs() / 1e3);
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["door_thread_cpu_ms"] = (ThreadCpuMs() - cpu0) / iterations;
  state.counters["call_to_return_ms"] = call_ms / iterations;
  double mb = iterations * static_cast<double>(art.size) / kMegabyte;
  state.counters["link_writes_per_MB"] = static_cast<double>(LinkWrites() - writes) / mb;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(art.size));
}

void BM_DisplayFile_Telnet(benchmark::State& state) { ShowToCaller(state, arts[state.range(0)]); }

// The art with codes to a caller on a UTF-8 terminal (VESK_CHARSET=utf8):
// every byte of text above 7Fh goes out as two or three.
void BM_DisplayFile_Telnet_Utf8(benchmark::State& state) {
  CallerCharset().Utf8 = true;
  const uint64_t cp437_bytes = utf8_art->door_bytes;
  utf8_art->door_bytes = door_bytes_utf8;
  ShowToCaller(state, *utf8_art);
  utf8_art->door_bytes = cp437_bytes;
  CallerCharset().Utf8 = false;
}

void BM_DisplayFile_Muted(benchmark::State& state) {
  // The same bytes through everything but the link.
  ArtFile& art = arts[state.range(0)];
  Door().RemoteMuted = true;
  for (auto _ : state) {
    DisplayFile(art.path, "", 0);
  }
  Door().RemoteMuted = false;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(art.size));
}

// cat of the file into a TCP socket, timed as the door is: first byte to last
// at the caller. The time from fork to the last byte is a counter beside it.
void BM_Cat_Tcp(benchmark::State& state) {
  ArtFile& art = arts[state.range(0)];
  int fds[2];
  TcpPair(fds);
  double fork_ms = 0;
  {
    Sink sink(fds[1]);
    uint64_t expected = 0;
    for (auto _ : state) {
      expected += art.size;
      sink.Arm();
      const double t0 = NowNs();
      pid_t pid = fork();
      if (pid == 0) {
        dup2(fds[0], 1);
        execlp("cat", "cat", art.path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      waitpid(pid, nullptr, 0);
      if (!sink.WaitFor(expected)) {
        state.SkipWithError("cat's bytes did not all arrive");
        break;
      }
      fork_ms += (sink.last_ns.load() - t0) / 1e6;
      state.SetIterationTime(sink.RoundMs() / 1e3);
    }
  }
  close(fds[0]);
  close(fds[1]);
  state.counters["fork_to_last_byte_ms"] = fork_ms / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(art.size));
}

// Side by side: each file to the caller, then cat of it, then muted.
BENCHMARK(BM_DisplayFile_Telnet)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Cat_Tcp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DisplayFile_Telnet_Utf8)->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DisplayFile_Muted)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

// Keeps the medians for the figures at the end.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  explicit MedianReporter(OutputOptions options) : ConsoleReporter(options) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.aggregate_name != "median") continue;
      Median m;
      m.ms = r.GetAdjustedRealTime();  // in the benchmark's unit: milliseconds
      for (auto& [name, counter] : r.counters) m.counters[name] = counter.value;
      medians[r.run_name.function_name + "/" + r.run_name.args] = m;
    }
  }
  struct Median {
    double ms = NAN;
    std::map<std::string, double> counters;
    double Counter(const std::string& name) const {
      auto it = counters.find(name);
      return it == counters.end() ? NAN : it->second;
    }
  };
  std::map<std::string, Median> medians;
};

MedianReporter* reporter = nullptr;

void BenchApp() {
  OpenDoor();
  // What one showing sends: the door's output for a file is the same every
  // time once it has been shown (the first showing after the door's opening
  // screen sends a few bytes more), so it is counted on the second.
  auto count_showing = [](const ArtFile& art) {
    DisplayFile(art.path, "", 0);
    const uint64_t before = door_sink->Quiet();
    DisplayFile(art.path, "", 0);
    return door_sink->Quiet() - before;
  };
  for (ArtFile& art : arts) art.door_bytes = count_showing(art);
  CallerCharset().Utf8 = true;
  door_bytes_utf8 = count_showing(*utf8_art);
  CallerCharset().Utf8 = false;
  benchmark::RunSpecifiedBenchmarks(reporter);
  EndProgram(0);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  setvbuf(stdout, nullptr, _IOLBF, 0);

  vesk::testing::TempDir dir;
  vesk::testing::SampleBbs bbs = vesk::testing::WriteSampleBbs(dir / "bbs");
  ExitInfoRecord caller = vesk::testing::MakeExitInfo();
  caller.SetBaudRate(38400);
  vesk::testing::WriteExitInfo(bbs.node_directory, caller);
  vesk::testing::WriteDorInfo(bbs.node_directory, vesk::testing::DorInfoLines("COM1"));
  const std::string dense = MakeAnsiArt(4 * kMegabyte, false);
  const std::string codes = MakeAnsiArt(kMegabyte, true);
  arts[0].path = dir.Write("art/DENSE.ANS", dense);
  arts[0].size = dense.size();
  arts[0].shares = MeasureArt(dense);
  arts[1].path = dir.Write("art/CODES.ANS", codes);
  arts[1].size = codes.size();
  arts[1].shares = MeasureArt(codes);

  int fds[2];
  TcpPair(fds);
  setenv("VESK_PORT0", ("telnet:" + std::to_string(fds[0])).c_str(), 1);
  setenv("VESK_CONSOLE", "none", 1);
  setenv(bbs.drive_variable.c_str(), bbs.root.c_str(), 1);
  setenv("RA", bbs.ra_variable.c_str(), 1);
  if (chdir(bbs.node_directory.c_str()) != 0) return 1;

  // Colours only for a terminal: the suite's output goes into files too.
  MedianReporter console(isatty(1) ? benchmark::ConsoleReporter::OO_ColorTabular : benchmark::ConsoleReporter::OO_Tabular);
  reporter = &console;
  int code = 0;
  {
    Sink sink(fds[1]);
    door_sink = &sink;
    code = RunDoor(BenchApp);
  }
  if (chdir("/") != 0) return 1;

  auto get = [&](const std::string& name) { return console.medians[name]; };
  auto mbps = [](const ArtFile& art, double ms) { return static_cast<double>(art.size) / kMegabyte / (ms / 1000.0); };
  const char* kElsewhere = " (figure from elsewhere, not measured here)";
  for (int i = 0; i < 2; ++i) {
    const ArtFile& art = arts[i];
    const std::string arg = std::to_string(i);
    auto door = get("BM_DisplayFile_Telnet/" + arg);
    auto cat = get("BM_Cat_Tcp/" + arg);
    auto muted = get("BM_DisplayFile_Muted/" + arg);
    const double mb = static_cast<double>(art.size) / kMegabyte;
    Section(std::string("1a. Output throughput, in process: ") +
            (i == 0 ? "4 MB of dense ANSI art" : "1 MB of art with backtick codes") +
            " (DisplayFile, telnet link on TCP loopback, local screen headless)");
    Figure("the file: share of ANSI/AVATAR sequence bytes", 100 * art.shares.sequences, "%", "", "");
    Figure("the file: share of backtick-code bytes", 100 * art.shares.backtick_codes, "%", "", "");
    Figure("the file: backtick codes per MB", static_cast<double>(art.shares.backtick_count) / mb, "codes", "", "");
    Figure("DisplayFile to a telnet socket, first to last byte at the caller", door.ms, "ms", "", "");
    Figure("DisplayFile to a telnet socket: throughput", mbps(art, door.ms), "MB/s",
           i == 0 ? "before the reshaped output path ~70 MB/s (from elsewhere)" : "before: 30-38 MB/s (from elsewhere)",
           i == 0 ? ">= 200 MB/s (at least 3 x)" : ">= 100 MB/s");
    Figure("  call to return (after the door's drain)", door.Counter("call_to_return_ms"), "ms", "", "");
    Figure("  the door's CPU time for it", door.Counter("door_thread_cpu_ms"), "ms", "", "");
    Figure("  link write calls per MB (driver counter)", door.Counter("link_writes_per_MB"), "calls/MB", "", "<= 256");
    Figure("cat of the same file into a TCP socket, first to last byte (this run)", cat.ms, "ms", "", "");
    Figure("  cat from fork to the last byte (this run)", cat.Counter("fork_to_last_byte_ms"), "ms", "", "");
    Figure("cat throughput, first to last byte (this run)", mbps(art, cat.ms), "MB/s", "", "");
    Figure("DisplayFile throughput / cat throughput, both first to last byte", 100 * cat.ms / door.ms, "%", "",
           ">= 25 %");
    Figure("in-memory path (link muted), both screens", muted.ms, "ms", "", "");
    Figure("in-memory path (link muted): throughput", mbps(art, muted.ms), "MB/s", "", "");
  }
  auto utf8 = get("BM_DisplayFile_Telnet_Utf8/");
  auto cp437 = get("BM_DisplayFile_Telnet/1");
  Section("1a. The art with backtick codes to a UTF-8 caller (VESK_CHARSET=utf8)");
  Figure("DisplayFile to a telnet socket, first to last byte", utf8.ms, "ms", "", "");
  Figure("  throughput", mbps(*utf8_art, utf8.ms), "MB/s", "", "");
  Figure("UTF-8 caller's throughput / code page 437 caller's", cp437.ms / utf8.ms, "", "", ">= 0.67");
  Figure("  link write calls per MB for the UTF-8 caller", utf8.Counter("link_writes_per_MB"), "calls/MB", "", "");
  Section("1a. References from elsewhere");
  Figure(std::string("the C door kit: 1 MB to a socket caller") + kElsewhere, 10000, "ms", "", "");
  Figure(std::string("the C door kit: its in-memory emulation of 1 MB") + kElsewhere, 13, "ms", "", "");
  return code;
}
