// The caller's port as the door opens it: at start-up, and again after an
// external program that used it.
#pragma once

namespace vesk {

// Selects the caller's port from DORINFO1.DEF and initialises it, with the
// modem's break on purged output; a driver that refuses the port ends the
// door with a message. A local call, or no caller in EXITINFO.BBS, opens none.
void OpenCallerPort();

}  // namespace vesk
