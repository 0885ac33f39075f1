// Key input: the sysop's keyboard and the caller's terminal merged into one
// stream of PC key codes (an extended key is 00h, then its scan code), the
// door's delay, and the inactivity timer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "output/text_hooks.h"  // KeyPoller
#include "vesk/door.h"  // the inactivity hook
#include "vesk/keys.h"  // KeyWaiting, ReadDoorKey, WaitForKeyIn, ...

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

// What the door may set: whether the sysop's hot keys act, whether the
// status-bar keys are locked, whether the inactivity timer runs, and the hook
// told of idle minutes.
// Ticks that passed while the inactivity timer runs (the door minute's clock
// reading counts them here).
void CountInactiveTicks(uint16_t ticks);
// The inactivity timer from zero again (after an external program, whose
// time is no inactivity).
void RestartInactivityTimer();
// Puts a key back in front of the buffer it came from, so that it is read
// again next (a stop key, once output has stopped).
void UnreadKey(char key);

// The key poll as the output path is handed it (OutputHooks().Keys).
KeyPoller& DoorKeyPoller();

}  // namespace vesk
