// The door-services layer's global state: where the program and the BBS live,
// whether a remote caller is there, which emulation the caller's terminal
// speaks, and the node number. One instance; nearly every Part reads it.
#pragma once

#include <cstdint>
#include <string>

namespace vesk {

struct DoorState {
  bool DoorOpen = false;       // OpenDoor has run; before, everything acts on the plain console
  bool LocalOnly = false;      // no remote caller: BaudRate 0
  bool RemoteMuted = false;    // output to the local screen only
  bool AnsiEnabled = false;    // bit 3 of UserAttributes
  bool AvatarEnabled = false;  // bit 1 of UserAttributes2
  uint8_t ComPortDigit = 0;    // COM port from DORINFO1.DEF (1 = COM1, 0 = none)
  uint8_t NodeNumber = 1;
  bool ClockPaused = false;    // no door minutes are counted while set
  bool ConfigLoaded = false;   // CONFIG.RA was read
  bool ExitInfoLoaded = false; // ExitInfo() holds the caller's record; only then is it written back
  // Directories end in a separator unless empty. Host directories and the
  // paths built from them are kept whole, however long the host allows them
  // (a Linux path may run to 4095 bytes): cut short, they would send the door
  // to files that are not there.
  std::string ProgramDirectory;
  std::string StartDirectory;
  std::string CurrentDirectory;
  std::string SystemDirectory;
  std::string ExitInfoPath;
  std::string DoorName;      // the door's name line (80)
  std::string DoorInfoLine;  // the door's second information line (80)
  std::string ShellMessageBefore;
  std::string ShellMessageAfter;
  void (*Application)() = nullptr;  // what RunDoor runs once the services are up

  bool operator==(const DoorState&) const = default;
};

DoorState& Door();

// The two switches other subsystems turn for a while, through these
// operations: output to the local screen only (the DOS shell's hot key), and
// no door minutes counted (while an external program runs).
void SetRemoteMuted(bool muted);
void SetClockPaused(bool paused);

}  // namespace vesk
