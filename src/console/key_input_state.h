// What the key input keeps (console/key_input.h): the two key buffers, the
// pause keys, the switches a door sets, and the inactivity timer, which the
// door minute (console/time_accounting.h) counts on below the key poll.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "vesk/door.h"  // InactivityHookFn

namespace vesk {

inline constexpr size_t kKeyBufferLimit = 250;  // a buffer is filled only below this

struct KeyInputState {
  std::string LocalKeyBuffer;
  std::string RemoteKeyBuffer;
  bool RemoteScanPending = false;
  bool LastKeyLocal = false;
  std::string PauseKeys;
  uint16_t InactivityTicks = 0;
  uint16_t LastInactivityCheck = 0;
  bool InactivityEnabled = true;
  InactivityHookFn InactivityHook = nullptr;
  bool HotKeysEnabled = true;
  bool StatusKeysLocked = false;
  bool AfterCr = false;  // the caller's last byte was CR: an LF or NUL behind it is the same Enter
  // The byte that ended a caller's UTF-8 sequence early (C3 and then CR): the
  // next key poll takes it as a key of its own. -1 while there is none.
  int16_t RemoteByteAgain = -1;

  bool operator==(const KeyInputState&) const = default;
};

KeyInputState& KeyInput();

// Ticks that passed while the inactivity timer runs (the door minute's clock
// reading counts them here).
void CountInactiveTicks(uint16_t ticks);
// The inactivity timer from zero again (after an external program, whose
// time is no inactivity).
void RestartInactivityTimer();

}  // namespace vesk
