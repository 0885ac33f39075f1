// The sysop's terminal as the local console: a view that draws the video
// buffer and a keyboard that reads PC key codes, both through /dev/tty.
//
// The terminal is given back as it was found at every end: Restore() of the
// view (also run by the destructor), an atexit handler, and handlers for the
// fatal signals SIGINT, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS and SIGFPE, which
// restore the terminal and then let the signal take its previous (normally
// the default) action. SIGHUP and SIGTERM are left to the door, which ends
// orderly on them and restores the view on the way out; a handler of its own
// that must give the terminal back at once may call RestoreTerminalNow().
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "platform/video.h"

namespace vesk::platform {

class TerminalConsole {
 public:
  virtual ~TerminalConsole() = default;
  virtual ConsoleView* View() = 0;
  virtual LocalKeyboard* Keyboard() = 0;
  // A watcher's own line (how to detach, a warning about the terminal's
  // size): drawn under the screen's 25 rows where the terminal has a row to
  // spare, else over its bottom row while `over_screen` holds. Empty: none.
  virtual void SetNote(const std::string& /*text*/, bool /*over_screen*/) {}
  // The terminal's size; 0 when nothing is drawn.
  virtual int Columns() const { return 0; }
  virtual int Rows() const { return 0; }
};

// Opens the terminal the door was started from, when there is one (/dev/tty
// opens, VESK_CONSOLE is not "none") and it is not the caller's own line
// (standard input or output on that same terminal). Returns null otherwise:
// the console is then headless. When TERM names no terminal that terminfo
// knows and that can address the cursor (unset, empty, "dumb", unknown), one
// line on the terminal and on stderr says so, and the console returned draws
// nothing but still reads the sysop's keys. At most one terminal console is
// open at a time.
// The driver answers whether the caller's line is that terminal
// (CallerOnTerminal, caller_line.h); null: it is not.
using CallerOnTerminalFn = bool (*)(pid_t session);
std::unique_ptr<TerminalConsole> OpenTerminalConsole(CallerOnTerminalFn caller_on_terminal = nullptr);

// The same view and keyboard on the terminal a watcher of another door's
// screen (vesk-watch) runs in: /dev/tty with a TERM terminfo knows, whatever
// VESK_CONSOLE and VESK_PORT<n> say (they are the door's settings). Null
// when there is no such terminal.
std::unique_ptr<TerminalConsole> OpenWatcherTerminal();

// Gives the terminal back now: the saved terminal modes, attributes reset,
// cursor shown, keypad and alternate screen left. Async-signal-safe; does
// nothing when no terminal console is open or it was already given back.
// The view draws nothing afterwards.
void RestoreTerminalNow();

}  // namespace vesk::platform
