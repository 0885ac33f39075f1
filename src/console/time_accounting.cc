#include "console/time_accounting.h"

#include "bbs/door_log.h"
#include "bbs/drop_files.h"
#include "bbs/language.h"
#include "console/key_input_state.h"
#include "console/status_line.h"
#include "core/door_state.h"
#include "core/program.h"
#include "output/std_channels.h"
#include "platform/host.h"
#include "platform/signals.h"
#include "serial/fossil_port.h"
#include "util/text.h"

namespace vesk {

namespace {
}

void SetMinuteHook(MinuteHookFn hook) { TimeAccounting().MinuteHook = hook; }

namespace {
// The one clock reading of a key poll; the status bar's refresh uses it too
// (LastTickCount). Inline in DoorTick: it runs on every key poll.
inline void UpdateTicks() {
  TimeAccountingState& time_state = TimeAccounting();
  const DoorState& door = Door();
  int32_t now = static_cast<int32_t>(platform::clock().PollTicks());
  if (now > time_state.LastTickCount && time_state.LastTickCount > 0) {
    uint16_t delta = static_cast<uint16_t>(now - time_state.LastTickCount);
    CountInactiveTicks(delta);
    if (!door.ClockPaused) time_state.MinuteTicks = static_cast<uint16_t>(time_state.MinuteTicks + delta);
  }
  time_state.LastTickCount = now;
}
}  // namespace

void TickUpdate() { UpdateTicks(); }

void RestartTickCount() { TimeAccounting().LastTickCount = static_cast<int32_t>(platform::clock().Ticks()); }

void ChargeCurrentMinute() { TimeAccounting().MinuteTicks = kTicksPerMinute; }

namespace {
// What DoorTick sets off now and then, out of line: the tick itself (every
// key poll runs one) stays short and keeps few registers.
[[gnu::noinline]] void EndOnLostCarrier() {
  DoorLog("Carrier lost.");
  EndProgram(0);
}

[[gnu::noinline]] void CountDoorMinutes() {
  TimeAccountingState& time_state = TimeAccounting();
  while (time_state.MinuteTicks >= kTicksPerMinute) {
    time_state.MinuteTicks = static_cast<uint16_t>(time_state.MinuteTicks - kTicksPerMinute);
    ExitInfoRecord& record = ExitInfo();
    record.SetTimeLeft(static_cast<uint16_t>(record.TimeLeft() - 1));
    record.SetMinutesUsedToday(static_cast<int16_t>(record.MinutesUsedToday() + 1));
    if (time_state.MinuteHook != nullptr) time_state.MinuteHook(record.TimeLeft());
    ShowStatusPage(static_cast<uint8_t>(record.StatusLinePage() + 10));
    if (record.TimeLeft() == 0 || record.TimeLeft() > kMaxTimeLeft) EndProgram(0);
  }
}
}  // namespace

void DoorTick() {
  TimeAccountingState& time_state = TimeAccounting();
  const DoorState& door = Door();
  const StatusLineState& status_line = StatusLine();
  const ExitInfoRecord& exit_info = ExitInfo();
  UpdateTicks();

  // A hang-up signal from the host ends the call as a lost carrier does, once:
  // the exit handler's own output polls the keys again, and the signal must
  // not log a second "Carrier lost." from there.
  // In a local call the caller is the sysop at the terminal: its hang-up (the
  // window closed) is the caller's.
  const bool sysop_gone = door.LocalOnly && platform::SysopTerminalGone();
  const bool hung_up = (platform::HangupSignalled() || sysop_gone) && !Program().Ending;
  if ((!door.LocalOnly && !CarrierPresent()) || hung_up) EndOnLostCarrier();

  if (time_state.MinuteTicks >= kTicksPerMinute) CountDoorMinutes();

  // The latest reading: output of the minute step above polls the keys,
  // and those polls read the clock again.
  const auto now = static_cast<uint32_t>(time_state.LastTickCount);
  if (StatusLineOutOfDate(status_line, exit_info, now)) RefreshStatusLine(now);
}

// Out of line: the key poll (flattened) asks only before it lets the host wait.
[[gnu::noinline]] uint32_t NextDueTick() {
  const TimeAccountingState& time_state = TimeAccounting();
  const int32_t now = time_state.LastTickCount;
  // Before the first count nothing is counted, and across midnight what is
  // lost lies between the last look before it and the first two after it:
  // those ticks are all looked at, as a door that polls on every tick does.
  constexpr int32_t kLastTickOfDay = static_cast<int32_t>(platform::kTicksPerDay) - 1;
  if (now <= 0 || now >= kLastTickOfDay) return static_cast<uint32_t>(now < 0 ? 0 : now) + 1;
  const auto from = static_cast<uint32_t>(now);
  uint32_t due = static_cast<uint32_t>(kLastTickOfDay);
  auto sooner = [&due](uint32_t tick) {
    if (tick < due) due = tick;
  };
  // The door minute: the tick at which MinuteTicks reaches a whole minute.
  if (!Door().ClockPaused) {
    const uint16_t counted = time_state.MinuteTicks;
    sooner(counted >= kTicksPerMinute ? from : from + (kTicksPerMinute - counted));
  }
  // The inactivity check: when the idle ticks since the last one pass a minute.
  const KeyInputState& keys = KeyInput();
  if (keys.InactivityEnabled) {
    const auto idle = static_cast<uint16_t>(keys.InactivityTicks - keys.LastInactivityCheck);
    sooner(idle > kTicksPerMinute ? from : from + (kTicksPerMinute + 1U - idle));
  }
  sooner(StatusLineDueTick(StatusLine(), ExitInfo(), from));
  return due;
}

void AdjustTime(int16_t minutes) {
  int n = minutes;
  while (n != 0) {
    ExitInfoRecord& record = ExitInfo();
    if (n < 0) {
      record.SetMinutesUsedToday(static_cast<int16_t>(record.MinutesUsedToday() + 1));
      record.SetTimeLeft(static_cast<uint16_t>(record.TimeLeft() - 1));
      ++n;
    } else {
      record.SetMinutesUsedToday(static_cast<int16_t>(record.MinutesUsedToday() - 1));
      record.SetTimeLeft(static_cast<uint16_t>(record.TimeLeft() + 1));
      --n;
    }
    DoorTick();
  }
}

void DefaultMinuteHook(uint16_t minutes_left) {
  if (minutes_left >= 1 && minutes_left <= 3) {
    StdWriteLine(PromptText(65) + " " + NumberText(minutes_left) + " " + PromptText(40) + "!\a");
  } else if (minutes_left == 0) {
    StdWriteLine(PromptText(64));
    DrainOutput();
  }
}

bool DefaultInactivityHook(uint16_t idle_minutes) {
  if (idle_minutes == 3) {
    StdWriteLine(PromptText(67) + "\a");
    return false;
  }
  // From four minutes on, not at four only: a door that did not poll for a
  // while passes a count that skips 4, and the caller must still go.
  if (idle_minutes >= 4) {
    StdWriteLine(PromptText(66) + "\a");
    DrainOutput();
    return true;
  }
  return false;
}

}  // namespace vesk
