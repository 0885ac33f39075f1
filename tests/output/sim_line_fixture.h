// A door open on the simulated host with its caller on port 0: the
// simulated FOSSIL driver, which keeps every byte sent. The status line is
// on its page 10, the modem settings are cleared, and the console channels
// are put back after each test.
#pragma once

#include <gtest/gtest.h>

#include "bbs/bbs_config.h"
#include "core/door_state.h"
#include "lifecycle/door.h"
#include "output/std_channels.h"
#include "platform/sim_fossil.h"
#include "serial/fossil_port.h"
#include "support/sim_host.h"
#include "vesk/door.h"

namespace vesk::testing {

class SimLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.fossil = &driver;
    host.Install();
    ResetDoorServices();
    ExitInfo().Clear();
    ExitInfo().SetStatusLinePage(10);
    Modem().Clear();
    Door().DoorOpen = true;
    SelectPort(0);
  }
  void TearDown() override { RestoreConsoleChannels(); }

  SimHost host;
  platform::SimFossil driver{&host.clock};
};

}  // namespace vesk::testing
