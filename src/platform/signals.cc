#include "platform/signals.h"

#include <signal.h>

namespace vesk::platform {

namespace {

volatile sig_atomic_t hangup_signalled = 0;

void OnHangup(int) { hangup_signalled = 1; }

}  // namespace

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnHangup;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait in poll(2) returns at once
  sigaction(SIGHUP, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // Ctrl-C or Ctrl-\ typed where the door's process group runs (a door on
  // stdio whose line is not a terminal) or sent by a BBS: the call ends in
  // order, the caller's record written back, as for a hang-up.
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGQUIT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // A file size limit makes a write that passes it fail (EFBIG) instead of
  // killing the door: the log swallows it, the caller's record is reported.
  signal(SIGXFSZ, SIG_IGN);
}

bool HangupSignalled() { return hangup_signalled != 0; }

void ResetHangupSignal() { hangup_signalled = 0; }

}  // namespace vesk::platform
