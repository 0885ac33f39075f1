#include "support/sim_host.h"

namespace vesk::testing {

SimHost::SimHost() { Install(); }

void SimHost::Install() {
  platform::Host h;
  h.clock = &clock;
  h.video = &video;
  h.console = &console;
  h.view = &view;
  h.keyboard = &keyboard;
  h.fossil = fossil;
  h.waiter = &waiter;
  platform::InstallHost(h);
}

}  // namespace vesk::testing
