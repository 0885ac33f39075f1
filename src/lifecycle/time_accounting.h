// Time accounting and the watchdogs: BIOS ticks into door minutes, the
// caller's time limit with its warnings, and the carrier check.
#pragma once

#include <cstdint>

namespace vesk {

inline constexpr uint16_t kTicksPerMinute = 1092;

using MinuteHookFn = void (*)(uint16_t minutes_left);

struct TimeAccountingState {
  int32_t LastTickCount = 0;
  uint16_t MinuteTicks = 0;
  MinuteHookFn MinuteHook = nullptr;
};

TimeAccountingState& TimeAccounting();

void TickUpdate();
void DoorTick();
void AdjustTime(int16_t minutes);
void DefaultMinuteHook(uint16_t minutes_left);
bool DefaultInactivityHook(uint16_t idle_minutes);

}  // namespace vesk
