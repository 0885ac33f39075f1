// Showing the sysop what the door has written, for the parts of the host that
// block on their own (the driver's waits for room and for the drain): the
// screen file brought up to date, and the local screen as it is now on the
// sysop's terminal. The host that is installed hands its own to the parts it
// is given; a part that was handed none shows nothing.
#pragma once

namespace vesk::platform {

class ScreenShow {
 public:
  virtual ~ScreenShow() = default;
  // Writes the local screen to its file (VESK_VIDEO) when it changed, before
  // output is handed on to the caller.
  virtual void SaveFile() = 0;
  // Shows the local screen as it is now on the sysop's terminal (nothing is
  // sent when nothing changed).
  virtual void Present() = 0;
};

}  // namespace vesk::platform
