// The real host: the parts the door runs on when it runs for a caller.
#pragma once

namespace vesk::platform {

// Installs the real host: the system clock, the video buffer (in the file named
// by VESK_VIDEO when set), the sysop's terminal unless VESK_CONSOLE=none or
// there is none, the watchers' key channel when VESK_KEYS names one, and the
// Linux FOSSIL driver. Idempotent.
void InstallRealHost();

}  // namespace vesk::platform
