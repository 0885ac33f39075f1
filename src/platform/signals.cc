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
  signal(SIGPIPE, SIG_IGN);
  // A file size limit makes a write that passes it fail (EFBIG) instead of
  // killing the door: the log swallows it, the caller's record is reported.
  signal(SIGXFSZ, SIG_IGN);
}

bool HangupSignalled() { return hangup_signalled != 0; }

void ResetHangupSignal() { hangup_signalled = 0; }

}  // namespace vesk::platform
