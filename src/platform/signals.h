// Signals from the host. SIGHUP, SIGTERM, SIGINT and SIGQUIT end a door as a lost carrier
// would (log line, caller's record written back, exit code 0): the handler
// only notes the signal, and the next watchdog run acts on it. From then on
// the FOSSIL driver makes the door wait for the caller no more (output
// counts as sent, a wait for room gives the link up), so that a caller who
// never reads cannot keep the door from getting there. SIGPIPE is
// ignored, so that a caller who hangs up never kills the door.
//
// One SIGHUP is not the BBS's: the one the kernel sends when the sysop's
// terminal (the one the local screen or keyboard is on, which is never the
// caller's line) hangs up because its window was closed, and the one the
// session leader of that terminal passes on to its jobs then. The call goes
// on headless after it. A SIGHUP counts as the terminal's when it comes from
// the kernel or from that session's leader while the terminal is hung up;
// any other SIGHUP (kill -HUP from the BBS) ends the call.
#pragma once

#include <signal.h>
#include <sys/types.h>

namespace vesk::platform {

// Set by the signal handlers; read through the functions below (the key
// poll reads them on every call, so they are inline).
namespace detail {
inline volatile sig_atomic_t hangup_signalled = 0;
inline volatile sig_atomic_t terminal_gone = 0;
}  // namespace detail

void InstallSignalHandlers();
// True once SIGHUP, SIGTERM, SIGINT or SIGQUIT has arrived.
inline bool HangupSignalled() { return detail::hangup_signalled != 0; }
// The first of them that arrived, 0 for none.
int HangupSignalNumber();
// A descriptor that turns readable when one of them arrives (-1 before
// InstallSignalHandlers): the host's wait watches it, so that a signal that
// comes just before the wait blocks still ends the wait at once, whichever
// thread took it. A wait that finds it readable calls DrainSignalWake.
int SignalWakeFd();
void DrainSignalWake();
// Tests.
void ResetHangupSignal();

// The sysop's terminal in use: its descriptor and the session it controls.
// Async-signal-safe to read; set by the terminal console when it opens.
void WatchSysopTerminal(int fd, pid_t session);
// The terminal console gives its descriptor up (it is about to be closed).
void StopWatchingSysopTerminal();
// The terminal console found its terminal hung up.
void NoteSysopTerminalGone();
// True once the sysop's terminal has been found hung up.
bool SysopTerminalGone();

}  // namespace vesk::platform
