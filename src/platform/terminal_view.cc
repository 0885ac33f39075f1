#include "platform/terminal_view.h"

namespace vesk::platform {

std::unique_ptr<TerminalConsole> OpenTerminalConsole() { return nullptr; }

}  // namespace vesk::platform
