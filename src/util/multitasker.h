// Multitasker support: the video buffer direct writes use, and giving up the
// processor while the door waits.
#pragma once

#include <cstdint>

namespace vesk {

struct MultitaskerState {
  bool DesqviewPresent = false;
  uint16_t DesqviewVersion = 0;
  uint16_t VideoSegment = 0xB800;

  bool operator==(const MultitaskerState&) const = default;
};

MultitaskerState& Multitasker();

void DetectMultitasker();
void ReleaseTimeSlice();
// Gives up the processor until input may be there, a signal came or the tick
// count reached `due_tick` (the next tick when that is not ahead of it).
void ReleaseTimeSliceUntil(uint32_t due_tick);

}  // namespace vesk
