/*
 * Counts idle ticks while the timer is enabled, and zeroes the count together with the last check
 * measured against it.
 */
#include "console/key_input_state.h"

namespace vesk {

void CountInactiveTicks(uint16_t ticks) {
  KeyInputState& key_state = KeyInput();
  if (key_state.InactivityEnabled) key_state.InactivityTicks = static_cast<uint16_t>(key_state.InactivityTicks + ticks);
}

void RestartInactivityTimer() {
  KeyInputState& key_state = KeyInput();
  key_state.InactivityTicks = 0;
  key_state.LastInactivityCheck = 0;
}

}  // namespace vesk
