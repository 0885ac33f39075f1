// Signals from the host. SIGHUP, SIGTERM, SIGINT and SIGQUIT end a door as a lost carrier
// would (log line, caller's record written back, exit code 0): the handler
// only notes the signal, and the next watchdog run acts on it. From then on
// the FOSSIL driver makes the door wait for the caller no more (output
// counts as sent, a wait for room gives the link up), so that a caller who
// never reads cannot keep the door from getting there. SIGPIPE is
// ignored, so that a caller who hangs up never kills the door.
#pragma once

namespace vesk::platform {

void InstallSignalHandlers();
// True once SIGHUP, SIGTERM, SIGINT or SIGQUIT has arrived.
bool HangupSignalled();
// Tests.
void ResetHangupSignal();

}  // namespace vesk::platform
