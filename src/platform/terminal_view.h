// The sysop's terminal as the local console: a view that draws the video
// buffer and a keyboard that reads PC key codes, both through /dev/tty.
#pragma once

#include <memory>

#include "platform/video.h"

namespace vesk::platform {

class TerminalConsole {
 public:
  virtual ~TerminalConsole() = default;
  virtual ConsoleView* View() = 0;
  virtual LocalKeyboard* Keyboard() = 0;
};

// Opens the terminal the door was started from, when there is one (/dev/tty
// opens, TERM names a real terminal) and it is not the caller's own line.
// Returns null otherwise: the console is then headless.
std::unique_ptr<TerminalConsole> OpenTerminalConsole();

}  // namespace vesk::platform
