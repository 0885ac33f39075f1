// Time accounting and the watchdogs: BIOS ticks into door minutes, the
// caller's time limit with its warnings, and the carrier check.
#pragma once

#include <cstdint>

#include "console/door_minute.h"  // kTicksPerMinute
#include "core/records.h"  // kMaxTimeLeft
#include "vesk/door.h"  // AdjustTime, the minute and inactivity hooks

namespace vesk {

struct TimeAccountingState {
  int32_t LastTickCount = 0;
  uint16_t MinuteTicks = 0;
  MinuteHookFn MinuteHook = nullptr;

  bool operator==(const TimeAccountingState&) const = default;
};

TimeAccountingState& TimeAccounting();

void TickUpdate();
// The clock read anew without counting the ticks since the last reading (the
// time an external program took is no door time).
void RestartTickCount();
// The minute under way counts whole at the next door minute (a minute taken
// from the caller by the sysop).
void ChargeCurrentMinute();
void DoorTick();
// The tick of this day by which the door must poll again so that the time
// accounting, the watchdogs and the status bar act at the tick they would if
// it polled on every tick: the next door minute (unless the clock is
// paused), the next inactivity check, the status bar's clock, and every tick
// around midnight and before the first count. Not ahead of the last count
// when something is due already. A door that waits until then (or a key)
// instead of waking on every tick sees the same results.
uint32_t NextDueTick();

}  // namespace vesk
