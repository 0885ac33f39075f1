// A terminal whose modes the door changed (raw mode for a caller on standard
// input, the sysop's terminal under the local screen), kept where a signal
// handler can give it back: a door that dies of a fatal signal, or exits
// without closing it, must not leave a terminal without echo and line
// editing, or on the alternate screen.
//
// Each held terminal names the fatal signals it is given back on. The first
// terminal that asks for a signal puts one handler in for it (not where the
// signal is ignored); at the signal the handler gives back every terminal
// held for it and raises the signal again with the action it had before
// (the default, or whoever was there first). An exit gives back whatever is
// still held.
#pragma once

#include <signal.h>
#include <termios.h>

#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace vesk::platform {

class HeldTerminal {
 public:
  // `fatal_signals` are the signals this terminal is given back on.
  HeldTerminal(std::initializer_list<int> fatal_signals);
  HeldTerminal(const HeldTerminal&) = delete;
  HeldTerminal& operator=(const HeldTerminal&) = delete;

  // Puts the handlers for this terminal's signals in (where they are not yet)
  // and the exit hook. Done before the terminal's modes are changed.
  void InstallHandlers();
  // Takes this terminal's signals out again where no other held terminal
  // wants them and the handler found is still ours (someone may have put
  // theirs over it).
  void RemoveHandlers();

  // From now on `fd` is given back with `saved` modes, after `sequence` (at
  // most kMaxSequence bytes kept) is written to it.
  void Hold(int fd, const termios& saved, std::string_view sequence = {});
  // Gives the terminal back now if it is still held. Async-signal-safe.
  void RestoreNow();
  // Stops holding without touching the terminal. True when it was still
  // held, false when a signal or RestoreNow() gave it back already.
  bool Release();

  bool held() const { return active_ != 0; }
  int fd() const { return fd_; }
  const termios& saved_modes() const { return saved_; }

  static constexpr size_t kMaxSequence = 512;

 private:
  friend void GiveBackForSignal(int sig);
  bool Wants(int sig) const;

  int signals_[8] = {};
  size_t signal_count_ = 0;
  bool handlers_in_ = false;
  int fd_ = -1;
  termios saved_{};
  char sequence_[kMaxSequence] = {};
  size_t sequence_length_ = 0;
  volatile sig_atomic_t active_ = 0;
};

}  // namespace vesk::platform
