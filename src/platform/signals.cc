#include "platform/signals.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace vesk::platform {

namespace {

using detail::hangup_signalled;
using detail::terminal_gone;
volatile sig_atomic_t hangup_signal_number = 0;  // the first such signal
volatile sig_atomic_t wake_fd = -1;  // eventfd the handler writes to

// The sysop's terminal, for telling its hang-up from the BBS's SIGHUP.
volatile sig_atomic_t terminal_fd = -1;
volatile sig_atomic_t terminal_session = 0;

bool TerminalHungUpNow() {
  if (terminal_gone) return true;
  const int fd = terminal_fd;
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0) {
    terminal_gone = 1;
    return true;
  }
  return false;
}

// The kernel's SIGHUP for the hang-up of the sysop's terminal, or the one its
// session leader passes on: the terminal is gone, the caller's line is not.
bool IsTerminalHangup(const siginfo_t* info) {
  const pid_t session = terminal_session;
  if (session <= 0 || info == nullptr) return false;
  const bool from_kernel = info->si_code == SI_KERNEL;
  const bool from_leader = info->si_code == SI_USER && info->si_pid == session;
  return (from_kernel || from_leader) && TerminalHungUpNow();
}

void OnHangup(int sig, siginfo_t* info, void*) {
  const int saved_errno = errno;
  if (sig == SIGHUP && IsTerminalHangup(info)) {
    errno = saved_errno;
    return;  // the console goes headless at the next wait, which finds the terminal hung up
  }
  if (hangup_signalled == 0) hangup_signal_number = sig;
  hangup_signalled = 1;
  if (const int fd = wake_fd; fd >= 0) {
    const uint64_t one = 1;
    (void)!write(fd, &one, sizeof one);
  }
  errno = saved_errno;
}

}  // namespace

void InstallSignalHandlers() {
  if (wake_fd < 0) wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  struct sigaction action {};
  action.sa_sigaction = OnHangup;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO;  // no SA_RESTART: a wait in poll(2) returns at once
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

int HangupSignalNumber() { return hangup_signal_number; }

int SignalWakeFd() { return wake_fd; }

void DrainSignalWake() {
  uint64_t count = 0;
  if (const int fd = wake_fd; fd >= 0) (void)!read(fd, &count, sizeof count);
}

void ResetHangupSignal() {
  hangup_signalled = 0;
  hangup_signal_number = 0;
  DrainSignalWake();
}

void WatchSysopTerminal(int fd, pid_t session) {
  terminal_gone = 0;
  terminal_session = session;
  terminal_fd = fd;
}

void StopWatchingSysopTerminal() {
  terminal_fd = -1;
  // Once hung up, the session leader's SIGHUP may still be on its way.
  if (!terminal_gone) terminal_session = 0;
}

void NoteSysopTerminalGone() {
  if (terminal_session > 0) terminal_gone = 1;
}

bool SysopTerminalGone() { return terminal_gone != 0; }

}  // namespace vesk::platform
