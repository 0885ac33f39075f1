// The set-ups of the tests of the BBS's files: a freshly reset door on the
// simulated host with a temporary directory for the files it reads and
// writes; and for the drop files and the BBS's configuration, the door
// started in a node directory of its own.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/door_state.h"
#include "lifecycle/door.h"
#include "output/std_channels.h"
#include "platform/dos.h"
#include "support/program_end.h"
#include "support/sim_host.h"
#include "support/temp_dir.h"
#include "util/text.h"

namespace vesk::testing {

class BbsFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetDoorServices(); }

  SimHost host;
  TempDir dir;
};

// The door's standard output captured byte for byte, its current directory
// `node` (the caller's record to be EXITINFO.BBS there), and `sys` made
// beside it for the tests that name it the system directory.
class NodeDirectoryTest : public BbsFilesTest {
 protected:
  void SetUp() override {
    BbsFilesTest::SetUp();
    CaptureStdOutput();
    node = dir.MakeDir("node");
    sys = dir.MakeDir("sys");
    Door().CurrentDirectory = AddBackslash(node);
    Door().ExitInfoPath = platform::dos::FullPath(Door().CurrentDirectory + "EXITINFO.BBS");
  }
  void TearDown() override { RestoreConsoleChannels(); }

  std::string node, sys;
};

}  // namespace vesk::testing
