#include "support/sim_host.h"

namespace vesk::testing {

SimHost::SimHost() { Install(); }

SimHost::~SimHost() {
  // Only when this host is the one in force: a newer one stays.
  if (platform::host().console == &console) platform::InstallHost({});
}

void SimHost::Install() {
  platform::Host h;
  h.clock = &clock;
  h.video = &video;
  h.console = &console;
  h.view = &view;
  h.keyboard = &keyboard;
  h.fossil = fossil;
  h.waiter = &waiter;
  h.programs = runner;
  platform::InstallHost(h);
}

}  // namespace vesk::testing
