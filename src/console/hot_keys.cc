#include "console/hot_keys.h"

namespace vesk {

namespace {
// This module's state, kept with all the others in DoorServices.
HotKeyState& hot_key_state = HotKeys();
}

void InstallDefaultHotKeys() {
  // The sysop's handlers (quit, hang up, lock out, security, time, paging,
  // shell, line noise, the ten commands) join the table when they are built;
  // until then every slot is empty and local extended keys reach the door as
  // ordinary keys.
  hot_key_state.HotKeyTable.fill(nullptr);
}

}  // namespace vesk
