// The door's services as a freshly opened door has them for its output, in
// this process, for the tests and fuzz targets of the output path.
#pragma once

#include <cstdint>

#include "core/door_state.h"
#include "lifecycle/door.h"
#include "output/text_channel.h"
#include "serial/fossil_port.h"
#include "vesk/door.h"

namespace vesk::testing {

// The caller's record with every field cleared but these: `name` at 38400
// bps with `minutes` left, the status line on its page 10.
inline void SetUpCaller(const char* name, uint16_t minutes) {
  ExitInfo().Clear();
  ExitInfo().SetStatusLinePage(10);
  ExitInfo().SetTimeLeft(minutes);
  ExitInfo().SetBaudRate(38400);
  ExitInfo().SetUserName(name);
}

// Resets the services, installs the door's own channels and opens the door
// with its caller on port 0: Ada Lovelace with 120 minutes left, and a
// configuration with every field cleared.
inline void ResetToFreshDoor() {
  ResetDoorServices();
  InstallDoorChannels();
  Door().DoorOpen = true;
  Serial().PortNumber = 0;
  SetUpCaller("Ada Lovelace", 120);
  Config().Clear();
}

}  // namespace vesk::testing
