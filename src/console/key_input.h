// Key input: the sysop's keyboard and the caller's terminal merged into one
// stream of PC key codes (an extended key is 00h, then its scan code), the
// door's delay, and the inactivity timer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/key_input_state.h"  // KeyInputState, KeyInput, the inactivity timer
#include "output/text_hooks.h"  // KeyPoller
#include "vesk/door.h"  // the inactivity hook
#include "vesk/keys.h"  // KeyWaiting, ReadDoorKey, WaitForKeyIn, ...

namespace vesk {

// What the door may set: whether the sysop's hot keys act, whether the
// status-bar keys are locked, whether the inactivity timer runs, and the hook
// told of idle minutes.
// Puts a key back in front of the buffer it came from, so that it is read
// again next (a stop key, once output has stopped).
void UnreadKey(char key);

// The key poll as the output path is handed it (OutputHooks().Keys).
KeyPoller& DoorKeyPoller();

}  // namespace vesk
