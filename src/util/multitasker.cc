#include "util/multitasker.h"

#include "platform/host.h"

namespace vesk {

namespace {
}

void DetectMultitasker() {
  MultitaskerState& multitasker_state = Multitasker();
  // No DESQview runs on this host: the installation check always answers
  // "not installed", the screen is a colour text screen (mode 3, never the
  // monochrome mode 7), and the buffer stays at B800h.
  platform::console().direct_video = false;
  multitasker_state.VideoSegment = 0xB800;
  multitasker_state.DesqviewPresent = false;
  multitasker_state.DesqviewVersion = 0;
}

void ReleaseTimeSlice() {
  // Giving up the time slice is waiting for input or the next clock tick:
  // the door then costs no processor time while nothing happens.
  platform::WaitForInputOrTick();
}

// Out of line: the key poll (flattened) waits here only after a run of
// empty polls.
[[gnu::noinline]] void ReleaseTimeSliceUntil(uint32_t due_tick) { platform::WaitForInputUntil(due_tick); }

}  // namespace vesk
