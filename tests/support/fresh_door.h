// The door's services as a freshly opened door has them for its output, in
// this process: reset, the door's own channels installed, open, its caller
// on port 0 (Ada Lovelace at 38400 bps with 120 minutes left, the status
// line on its page 10), and a configuration with every field cleared.
#pragma once

#include "core/door_state.h"
#include "lifecycle/door.h"
#include "output/text_channel.h"
#include "serial/fossil_port.h"
#include "vesk/door.h"

namespace vesk::testing {

inline void ResetToFreshDoor() {
  ResetDoorServices();
  InstallDoorChannels();
  Door().DoorOpen = true;
  Serial().PortNumber = 0;
  ExitInfo().Clear();
  ExitInfo().SetStatusLinePage(10);
  ExitInfo().SetTimeLeft(120);
  ExitInfo().SetBaudRate(38400);
  ExitInfo().SetUserName("Ada Lovelace");
  Config().Clear();
}

}  // namespace vesk::testing
