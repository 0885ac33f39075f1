#include "platform/real_host.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/caller_line.h"
#include "platform/clock.h"
#include "platform/host.h"
#include "platform/key_channel.h"
#include "platform/linux_fossil.h"
#include "platform/sysop_report.h"
#include "platform/terminal_view.h"
#include "platform/video.h"

namespace vesk::platform {

namespace {

// The program runner is the host's own (InstallHost), which hands a program
// the terminal of the host in force.
struct RealParts {
  RealClock clock;
  VideoBuffer video;
  LocalConsole console{video};
  ConsoleView headless;
  NoKeyboard no_keyboard;
  std::unique_ptr<TerminalConsole> terminal;
  std::unique_ptr<KeyChannel> key_channel;  // VESK_KEYS: watchers' keys merged into the local keyboard
  LinuxFossil fossil;
  PollWaiter waiter;
};

RealParts* real_parts = nullptr;

}  // namespace

void InstallRealHost() {
  if (real_parts == nullptr) {
    // Where the sysop's lines go is settled first, while the descriptors are
    // as the BBS handed them over (a hang-up later puts /dev/null on a stdio
    // caller's), and before anything may need to say something.
    PrepareSysopLines();
    real_parts = new RealParts;  // lives to the end of the process
    RealParts& p = *real_parts;
    if (const char* path = std::getenv("VESK_VIDEO"); path != nullptr && *path != '\0') {
      // Without the file the door runs as before; only watching is lost.
      std::string error;
      if (!p.video.KeepInFile(path, &error)) {
        ReportFailure("keep the local screen in", std::string("VESK_VIDEO=") + path, error);
      }
    }
    const char* mode = std::getenv("VESK_CONSOLE");
    if (mode == nullptr || std::strcmp(mode, "none") != 0) p.terminal = OpenTerminalConsole(CallerOnTerminal);
    p.console.SetView(p.terminal ? p.terminal->View() : &p.headless);
    // Nothing is opened for watchers unless VESK_KEYS asks for it.
    if (const char* path = std::getenv("VESK_KEYS"); path != nullptr && *path != '\0') {
      p.key_channel = std::make_unique<KeyChannel>(p.terminal ? *p.terminal->Keyboard() : p.no_keyboard);
      std::string error;
      if (!p.key_channel->Listen(path, &error)) {
        ReportFailure("make the key channel", std::string("VESK_KEYS=") + path, error);
        p.key_channel.reset();
      }
    }
  }
  RealParts& p = *real_parts;
  Host parts;
  parts.clock = &p.clock;
  parts.video = &p.video;
  parts.console = &p.console;
  parts.view = p.terminal ? p.terminal->View() : &p.headless;
  if (p.key_channel) {
    parts.keyboard = p.key_channel.get();
  } else {
    parts.keyboard = p.terminal ? p.terminal->Keyboard() : &p.no_keyboard;
  }
  parts.fossil = &p.fossil;
  parts.waiter = &p.waiter;
  InstallHost(parts);
}

}  // namespace vesk::platform
