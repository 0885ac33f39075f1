// A door run in this process on a sample RemoteAccess installation: the
// services reset, the installation written to a temporary drive C: with the
// environment that names it, and the door started in its node directory.
// The simulated host carries a simulated FOSSIL driver for the caller, which
// a test installs as the host's driver when it wants a caller on the line.
// After each test the services are reset again and the directory the test
// started in is the current one.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/records.h"
#include "lifecycle/door.h"
#include "platform/dos.h"
#include "platform/sim_fossil.h"
#include "support/ra_files.h"
#include "support/sim_host.h"
#include "support/temp_dir.h"

namespace vesk::testing {

class SampleBbsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDoorServices();
    start_cwd_ = platform::dos::CurrentDirectory();
    bbs = WriteSampleBbsAndEnvironment(dir.MakeDir("drive-c"));
    ASSERT_EQ(platform::dos::ChangeDirectory(bbs.node_directory), platform::dos::kOk);
  }
  void TearDown() override {
    ResetDoorServices();
    platform::dos::ChangeDirectory(start_cwd_);
  }

  // The caller's record in the node directory: what the door wrote back.
  ExitInfoRecord WrittenBack() const {
    return RecordFrom<ExitInfoRecord>(ReadFile(bbs.node_directory + "/EXITINFO.BBS"));
  }
  // The BBS's log.
  std::string Log() const { return ReadFile(bbs.ra_directory + "/RA.LOG"); }

  SimHost host;
  platform::SimFossil fossil{&host.clock};
  TempDir dir;
  SampleBbs bbs;

 private:
  std::string start_cwd_;
};

}  // namespace vesk::testing
