/*
 * Puts saved terminal modes back when the process exits or a listed signal arrives. Hold() records
 * what to restore and RestoreNow() does it, called directly, by the exit hook or by the signal
 * handler. The handler has no object to work on, so it finds the terminals through a file-wide
 * table. The saved action of a signal is shared by the terminals that list it.
 */
#include "platform/held_terminal.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vesk::platform {

namespace {

// The terminals there are (the caller's raw stdio terminal and the sysop's
// local screen); registered when constructed, which happens at static
// initialisation, before any handler can run.
constexpr size_t kMaxTerminals = 4;
HeldTerminal* terminals[kMaxTerminals] = {};
size_t terminal_count = 0;

struct sigaction previous_actions[NSIG];
bool handler_in[NSIG] = {};

void OnFatalSignal(int sig);

void RestoreAllAtExit() {
  for (size_t i = 0; i < terminal_count; ++i) terminals[i]->RestoreNow();
}

}  // namespace

void GiveBackForSignal(int sig) {
  for (size_t i = 0; i < terminal_count; ++i) {
    HeldTerminal* t = terminals[i];
    // A terminal that lists the signal but has no handlers in is skipped, even while held.
    if (t->handlers_in_ && t->Wants(sig)) t->RestoreNow();
  }
}

namespace {

void OnFatalSignal(int sig) {
  // The earlier action may let the process live on, and the interrupted code must then find its
  // errno unchanged.
  const int saved_errno = errno;
  GiveBackForSignal(sig);
  // The signal is blocked while this runs: raised again, it takes the action
  // it had before as soon as the handler returns.
  sigaction(sig, &previous_actions[sig], nullptr);
  handler_in[sig] = false;
  raise(sig);
  errno = saved_errno;
}

}  // namespace

HeldTerminal::HeldTerminal(std::initializer_list<int> fatal_signals) {
  for (int sig : fatal_signals) {
    if (signal_count_ < std::size(signals_)) signals_[signal_count_++] = sig;
  }
  if (terminal_count < kMaxTerminals) terminals[terminal_count++] = this;
}

bool HeldTerminal::Wants(int sig) const {
  for (size_t i = 0; i < signal_count_; ++i) {
    if (signals_[i] == sig) return true;
  }
  return false;
}

void HeldTerminal::InstallHandlers() {
  static bool at_exit_registered = false;
  if (!at_exit_registered) at_exit_registered = std::atexit(RestoreAllAtExit) == 0;
  handlers_in_ = true;
  for (size_t i = 0; i < signal_count_; ++i) {
    const int sig = signals_[i];
    // Reading the action again here would save OnFatalSignal as its own predecessor, and the
    // raised signal would come back to it.
    if (handler_in[sig]) continue;
    struct sigaction previous {};
    if (sigaction(sig, nullptr, &previous) != 0) continue;
    if (previous.sa_handler == SIG_IGN) continue;  // an ignored signal stays ignored
    struct sigaction action {};
    action.sa_handler = OnFatalSignal;
    sigemptyset(&action.sa_mask);
    // Saved before the handler goes in, as the signal may arrive right after that call.
    previous_actions[sig] = previous;
    if (sigaction(sig, &action, nullptr) == 0) handler_in[sig] = true;
  }
}

void HeldTerminal::RemoveHandlers() {
  handlers_in_ = false;
  for (size_t i = 0; i < signal_count_; ++i) {
    const int sig = signals_[i];
    if (!handler_in[sig]) continue;
    bool wanted_elsewhere = false;
    for (size_t j = 0; j < terminal_count; ++j) {
      if (terminals[j] != this && terminals[j]->handlers_in_ && terminals[j]->Wants(sig)) wanted_elsewhere = true;
    }
    if (wanted_elsewhere) continue;
    struct sigaction current {};
    sigaction(sig, nullptr, &current);
    if (current.sa_handler == OnFatalSignal) sigaction(sig, &previous_actions[sig], nullptr);
    handler_in[sig] = false;
  }
}

void HeldTerminal::Hold(int fd, const termios& saved, std::string_view sequence) {
  // A signal during the copying finds nothing held, not a mix of old and new values.
  active_ = 0;
  fd_ = fd;
  saved_ = saved;
  sequence_length_ = std::min(sequence.size(), kMaxSequence);
  std::memcpy(sequence_, sequence.data(), sequence_length_);
  active_ = 1;
}

void HeldTerminal::RestoreNow() {
  if (active_ == 0) return;
  active_ = 0;
  const char* p = sequence_;
  size_t left = sequence_length_;
  // A write may be partial: of 10 bytes with 4 written, 6 remain. An error other than EINTR ends
  // the loop, and the modes are still set.
  while (left > 0) {
    const ssize_t n = write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  tcsetattr(fd_, TCSANOW, &saved_);
}

bool HeldTerminal::Release() {
  const bool was_held = active_ != 0;
  active_ = 0;
  return was_held;
}

}  // namespace vesk::platform
