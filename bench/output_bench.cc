// vesk-bench-output: output throughput in process. This program is a door:
// it opens for a caller on a loopback TCP socket speaking telnet (the local
// screen headless) and shows a 1 MB display file of ANSI art with
// DisplayFile, while a thread on the caller's end reads everything. Beside
// it, in the same run: the same bytes with the link muted (the door's
// in-memory path: filters, inline codes and the local renderer only), and
// `cat` of the same file into the same kind of socket.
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
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "bench_support.h"
#include "lifecycle/door.h"
#include "lifecycle/door_state.h"
#include "lifecycle/program.h"
#include "output/file_display.h"
#include "platform/host.h"
#include "platform/linux_fossil.h"
#include "serial/caller_charset.h"
#include "support/ra_files.h"
#include "support/temp_dir.h"

namespace {

using namespace vesk;
using namespace vesk::bench;

std::string art_path;
size_t art_size = 0;

// The caller's end: reads and counts, as fast as the socket gives.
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
      if (n > 0) bytes += static_cast<uint64_t>(n);
      if (n == 0) break;
    }
  }
  void WaitFor(uint64_t total) {
    while (bytes.load() < total) std::this_thread::yield();
  }
  int fd;
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> bytes{0};
  std::thread thread;
};

Sink* door_sink = nullptr;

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

void BM_DisplayFile_TelnetSocket(benchmark::State& state) {
  Door().RemoteMuted = false;
  uint64_t writes = LinkWrites();
  double cpu0 = ThreadCpuMs();
  for (auto _ : state) DisplayFile(art_path, "", 0);
  state.counters["door_thread_cpu_ms"] = (ThreadCpuMs() - cpu0) / static_cast<double>(state.iterations());
  double mb = static_cast<double>(state.iterations()) * static_cast<double>(art_size) / kMegabyte;
  state.counters["link_writes_per_MB"] = static_cast<double>(LinkWrites() - writes) / mb;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(art_size));
}

// The same to a caller on a UTF-8 terminal (VESK_CHARSET=utf8): every byte
// of text above 7Fh goes out as two or three.
void BM_DisplayFile_TelnetSocket_Utf8(benchmark::State& state) {
  Door().RemoteMuted = false;
  CallerCharset().Utf8 = true;
  uint64_t writes = LinkWrites();
  double cpu0 = ThreadCpuMs();
  for (auto _ : state) DisplayFile(art_path, "", 0);
  CallerCharset().Utf8 = false;
  state.counters["door_thread_cpu_ms"] = (ThreadCpuMs() - cpu0) / static_cast<double>(state.iterations());
  double mb = static_cast<double>(state.iterations()) * static_cast<double>(art_size) / kMegabyte;
  state.counters["link_writes_per_MB"] = static_cast<double>(LinkWrites() - writes) / mb;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(art_size));
}

void BM_DisplayFile_Muted(benchmark::State& state) {
  // The same bytes through everything but the link.
  Door().RemoteMuted = true;
  for (auto _ : state) DisplayFile(art_path, "", 0);
  Door().RemoteMuted = false;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(art_size));
}

void BM_Cat_TcpSocket(benchmark::State& state) {
  int fds[2];
  TcpPair(fds);
  {
    Sink sink(fds[1]);
    uint64_t expected = 0;
    for (auto _ : state) {
      expected += art_size;
      pid_t pid = fork();
      if (pid == 0) {
        dup2(fds[0], 1);
        execlp("cat", "cat", art_path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      waitpid(pid, nullptr, 0);
      sink.WaitFor(expected);
    }
  }
  close(fds[0]);
  close(fds[1]);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(art_size));
}

BENCHMARK(BM_DisplayFile_TelnetSocket)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DisplayFile_TelnetSocket_Utf8)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DisplayFile_Muted)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Cat_TcpSocket)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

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
      auto it = r.counters.find("link_writes_per_MB");
      if (it != r.counters.end()) m.writes_per_mb = it->second.value;
      it = r.counters.find("door_thread_cpu_ms");
      if (it != r.counters.end()) m.door_cpu_ms = it->second.value;
      medians[r.run_name.function_name] = m;
    }
  }
  struct Median {
    double ms = NAN;
    double writes_per_mb = NAN;
    double door_cpu_ms = NAN;
  };
  std::map<std::string, Median> medians;
};

MedianReporter* reporter = nullptr;

void BenchApp() {
  OpenDoor();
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
  std::string art = MakeAnsiArt(kMegabyte);
  art_size = art.size();
  art_path = dir.Write("art/BENCH.ANS", art);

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

  auto get = [&](const char* name) { return console.medians[name]; };
  auto mbps = [&](double ms) { return static_cast<double>(art_size) / kMegabyte / (ms / 1000.0); };
  auto door = get("BM_DisplayFile_TelnetSocket");
  auto muted = get("BM_DisplayFile_Muted");
  auto utf8 = get("BM_DisplayFile_TelnetSocket_Utf8");
  auto cat = get("BM_Cat_TcpSocket");
  Section("1a. Output throughput, in process (1 MB of ANSI art, DisplayFile, telnet link on TCP loopback, local screen headless)");
  Figure("DisplayFile to a telnet socket: time for 1 MB", door.ms, "ms", "C door kit ~10000 ms", "");
  Figure("DisplayFile to a telnet socket: throughput", mbps(door.ms), "MB/s", "C door kit ~0.1 MB/s", ">= 150 MB/s");
  Figure("  the door thread's CPU time for it", door.door_cpu_ms, "ms", "", "");
  Figure("cat of the same file into a TCP socket (this run)", cat.ms, "ms", "~3 ms on this kind of machine", "");
  Figure("cat throughput (this run)", mbps(cat.ms), "MB/s", "", "");
  Figure("DisplayFile time / cat time", door.ms / cat.ms, "x", "C door kit ~3300 x", "");
  Figure("link write calls per MB (driver counter)", door.writes_per_mb, "calls/MB", "", "<= 256");
  Figure("the same to a UTF-8 caller (VESK_CHARSET=utf8): time for 1 MB", utf8.ms, "ms", "", "");
  Figure("the same to a UTF-8 caller: throughput", mbps(utf8.ms), "MB/s", "", "");
  Figure("UTF-8 caller's throughput / code page 437 caller's", mbps(utf8.ms) / mbps(door.ms), "", "",
         ">= 0.67");
  Figure("  link write calls per MB for the UTF-8 caller", utf8.writes_per_mb, "calls/MB", "", "");
  Figure("in-memory path (link muted): time for 1 MB", muted.ms, "ms", "C door kit emulation ~13 ms", "");
  Figure("in-memory path (link muted): throughput", mbps(muted.ms), "MB/s", "C door kit ~77 MB/s", "");
  return code;
}
