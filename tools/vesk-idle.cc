// vesk-idle: a door that waits for a key and never gets one, to measure what
// waiting costs the processor on the real host.
//
//   VESK_CONSOLE=none vesk-idle [seconds] [read|poll]
//
// "read" (the default) waits in ReadDoorKey, as every prompt of a door does;
// "poll" calls KeyWaiting in a loop without giving up the time slice, as the
// disclaimer's choice loop does. The call is local (no port). After the given
// time (default 5 s) a termination signal ends the door the way a hang-up
// does, and the tool prints the processor time it used. Run it under
// /usr/bin/time for a second opinion.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <thread>

#include "console/hot_keys.h"
#include "console/key_input.h"
#include "lifecycle/door_state.h"
#include "lifecycle/drop_files.h"
#include "lifecycle/program.h"
#include "platform/host.h"
#include "platform/signals.h"

namespace {

bool poll_mode = false;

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

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  if (seconds <= 0) seconds = 5.0;
  poll_mode = argc > 2 && std::strcmp(argv[2], "poll") == 0;

  // The "hang-up" after the measured time: the door notices it at its next poll.
  std::thread([seconds] {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    std::raise(SIGTERM);
  }).detach();

  const auto wall_start = std::chrono::steady_clock::now();
  const std::clock_t cpu_start = std::clock();
  int code = vesk::RunProgram(IdleDoor);
  const double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  std::printf("%s idle %.2f s: processor %.3f s (%.2f %% of one CPU), exit code %d\n",
              poll_mode ? "KeyWaiting loop" : "ReadDoorKey", wall, cpu, 100.0 * cpu / wall, code);
  return 0;
}
