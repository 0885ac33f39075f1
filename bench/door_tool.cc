// vesk-bench-door: a door for the whole-process benchmarks, started like any
// door (drop files in the current directory, the caller's link in VESK_PORT0).
//
//   vesk-bench-door display FILE COUNT   shows FILE COUNT times with DisplayFile
//   vesk-bench-door read                 waits in ReadDoorKey until the caller
//                                        types q (or the line drops)
//   vesk-bench-door program SECONDS      runs /bin/sleep SECONDS as an external
//                                        program, then ends
//
// With BENCH_RESULT set, "display" appends one line per showing to that file:
//   display <milliseconds> <write calls on the link> <CPU ms> <start>
// (the CPU time of the whole process over all its threads during the call;
// its start on the monotonic clock, in milliseconds, comparable between
// processes), and at the end "hwm <kB>" (the peak resident size).
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "console/key_input.h"
#include "core/program.h"
#include "lifecycle/door.h"
#include "platform/host.h"
#include "platform/linux_fossil.h"
#include "session/external_programs.h"
#include "session/file_display.h"

namespace {

std::string file;
int count = 1;
bool read_mode = false;
std::string program_seconds;

double ClockMs(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}
double NowMs() { return ClockMs(CLOCK_MONOTONIC); }
double ProcessCpuMs() { return ClockMs(CLOCK_PROCESS_CPUTIME_ID); }

uint64_t LinkWrites() {
  auto* driver = dynamic_cast<vesk::platform::LinuxFossil*>(&vesk::platform::fossil());
  return driver != nullptr ? driver->WriteCalls(0) : 0;
}

long PeakResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

void Marker(const char* text) {
  // A write to no descriptor: it fails at once, but a system-call trace shows
  // where the measured part begins and ends.
  (void)!write(-1, text, std::strlen(text));
}

void BenchDoor() {
  vesk::OpenDoor();
  if (!program_seconds.empty()) {
    vesk::RunExternalProgram("/bin/sleep " + program_seconds);
    vesk::EndProgram(0);
  }
  if (read_mode) {
    for (;;) {
      if (vesk::ReadDoorKey() == 'q') vesk::EndProgram(0);
    }
  }
  const char* result_path = std::getenv("BENCH_RESULT");
  std::FILE* result = result_path != nullptr ? std::fopen(result_path, "a") : nullptr;
  for (int i = 0; i < count; ++i) {
    uint64_t writes = LinkWrites();
    Marker("bench-display-start");
    double cpu0 = ProcessCpuMs();
    double t0 = NowMs();
    vesk::DisplayFile(file, "", 0);
    double t1 = NowMs();
    Marker("bench-display-end");
    double cpu1 = ProcessCpuMs();
    if (result != nullptr) {
      std::fprintf(result, "display %.4f %llu %.4f %.4f\n", t1 - t0,
                   static_cast<unsigned long long>(LinkWrites() - writes), cpu1 - cpu0, t0);
      std::fflush(result);
    }
  }
  if (result != nullptr) {
    std::fprintf(result, "hwm %ld\n", PeakResidentKb());
    std::fclose(result);
  }
  vesk::EndProgram(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "read") == 0) {
    read_mode = true;
  } else if (argc >= 3 && std::strcmp(argv[1], "program") == 0) {
    program_seconds = argv[2];
  } else if (argc >= 3 && std::strcmp(argv[1], "display") == 0) {
    file = argv[2];
    count = argc >= 4 ? std::atoi(argv[3]) : 1;
  } else {
    std::fprintf(stderr, "usage: vesk-bench-door display FILE [COUNT] | read | program SECONDS\n");
    return 2;
  }
  return vesk::RunDoor(BenchDoor);
}
