// vesk-idle: a door that waits for a key and never gets one, to measure what
// waiting costs the processor on the real host (vesk-idle --help explains its
// arguments). Run it under /usr/bin/time for a second opinion.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <thread>

#include "bbs/drop_files.h"
#include "console/key_input.h"
#include "core/door_state.h"
#include "core/program.h"
#include "lifecycle/run_program.h"
#include "platform/host.h"
#include "platform/real_host.h"
#include "platform/signals.h"
#include "session/hot_keys.h"
#include "tool_args.h"

namespace {

// Parses the arguments, runs a door that does nothing but wait, and prints the processor time used
// against the time elapsed. The chosen wait reaches IdleDoor through poll_mode, since RunProgram
// is handed the function without arguments; main must therefore set it before the run. A detached
// thread raises SIGTERM to end the wait.
bool poll_mode = false;

// Neither loop has an exit of its own, so the end must come from inside the calls they make.
void IdleDoor() {
  vesk::platform::InstallRealHost();
  vesk::platform::InstallSignalHandlers();
  vesk::InstallDefaultHotKeys();
  vesk::DoorState& door = vesk::Door();
  door.DoorOpen = true;
  door.LocalOnly = true;
  vesk::ExitInfo().SetTimeLeft(60);
  vesk::ExitInfo().SetStatusLinePage(10);
  if (poll_mode) {
    for (;;) {
      if (vesk::KeyWaiting()) vesk::ReadDoorKey();
    }
  }
  for (;;) vesk::ReadDoorKey();
}

const vesk::tools::ToolUsage kUsage{
    "vesk-idle", "usage: vesk-idle [SECONDS] [read|poll]\n",
    "A door that waits for a key and never gets one, to measure what waiting costs the\n"
    "processor on the real host (run it with VESK_CONSOLE=none). The call is local. After\n"
    "SECONDS a termination signal ends the door as a hang-up does, and the tool prints the\n"
    "processor time it used.\n"
    "\n"
    "  SECONDS  how long to wait, a number above 0 (default 5)\n"
    "  read     wait in ReadDoorKey, as every prompt of a door does (the default)\n"
    "  poll     call KeyWaiting in a loop without giving up the time slice, as the\n"
    "           disclaimer's choice loop does\n"
    "  --help   this text\n"};

}  // namespace

int main(int argc, char** argv) {
  double seconds = 5.0;
  bool have_seconds = false, have_mode = false;
  vesk::tools::ToolArgs args(kUsage, argc, argv);
  while (args.Next()) {
    // A mode also closes the door on SECONDS: "5 poll" is accepted, while "poll 5" reaches
    // Unknown.
    if (!have_mode && (args.Is("read") || args.Is("poll"))) {
      poll_mode = args.Is("poll");
      have_mode = true;
    } else if (!have_seconds && !have_mode && !args.IsOption()) {
      char* end = nullptr;
      seconds = std::strtod(args.Arg().c_str(), &end);
      // "abc" leaves end at the start and "5s" leaves it at the "s". Writing !(seconds > 0) rather
      // than seconds <= 0 also rejects NaN.
      if (end == args.Arg().c_str() || *end != '\0' || !(seconds > 0)) args.Wrong("SECONDS takes a number above 0");
      have_seconds = true;
    } else {
      args.Unknown();
    }
  }

  // The "hang-up" after the measured time: the door notices it at its next poll.
  std::thread([seconds] {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // raise signals the calling thread, so a handler runs here, not on the thread waiting in
    // IdleDoor.
    std::raise(SIGTERM);
  }).detach();

  const auto wall_start = std::chrono::steady_clock::now();
  // std::clock counts all threads of the process, and startup and shutdown inside RunProgram are
  // included.
  const std::clock_t cpu_start = std::clock();
  int code = vesk::RunProgram(IdleDoor);
  const double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  // For example, 0.05 s of processor over 5 s gives 1.00 %.
  std::printf("%s idle %.2f s: processor %.3f s (%.2f %% of one CPU), exit code %d\n",
              poll_mode ? "KeyWaiting loop" : "ReadDoorKey", wall, cpu, 100.0 * cpu / wall, code);
  return 0;
}
