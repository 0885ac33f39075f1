// The door's lines in the BBS log and the node's activity text.
#include "bbs/door_log.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "bbs/language.h"
#include "bbs/language_files.h"
#include "lifecycle/bbs_config.h"
#include "lifecycle/door.h"
#include "lifecycle/door_state.h"
#include "lifecycle/drop_files.h"
#include "lifecycle/program.h"
#include "support/sim_host.h"
#include "support/temp_dir.h"

namespace vesk {
namespace {

constexpr size_t kLogStyle = 1547;
constexpr size_t kMultiNode = 1538;

class DoorLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDoorServices();
    Door().SystemDirectory = dir.path() + "/";
    host.clock.Set({1999, 12, 21, 2, 16, 20, 5, 0});
  }
  void TearDown() override { CloseLanguage(); }

  testing::SimHost host;
  testing::TempDir dir;
};

TEST_F(DoorLogTest, BothLayoutsForSeveralNodes) {
  struct Case {
    uint8_t style;
    uint8_t node;
    const char* line;
  } cases[] = {
      {0, 1, "> 21-Dec 16:20:05 RA01 Carrier lost.\r\n"},
      {0, 12, "> 21-Dec 16:20:05 RA12 Carrier lost.\r\n"},
      {0, 100, "> 21-Dec 16:20:05 RA100 Carrier lost.\r\n"},
      {1, 1, "> 16:20:05  Carrier lost.\r\n"},
      {255, 100, "> 16:20:05  Carrier lost.\r\n"},
  };
  for (const Case& c : cases) {
    Config().SetLogFileName(dir / "RA.LOG");
    Config().SetU8(kLogStyle, c.style);
    Door().NodeNumber = c.node;
    DoorLog("Carrier lost.");
    EXPECT_EQ(dir.Read("RA.LOG"), c.line) << int{c.style} << " node " << int{c.node};
    std::remove((dir / "RA.LOG").c_str());
  }
}

TEST_F(DoorLogTest, AppendsToAnExistingLogLineByLine) {
  dir.Write("RA.LOG", "+ earlier line\r\n");
  Config().SetLogFileName(dir / "RA.LOG");
  Config().SetU8(kLogStyle, 1);
  DoorLog("one");
  host.clock.Set({1999, 12, 21, 2, 9, 5, 7, 0});
  DoorLog("two");
  EXPECT_EQ(dir.Read("RA.LOG"), "+ earlier line\r\n> 16:20:05  one\r\n> 09:05:07  two\r\n");
}

TEST_F(DoorLogTest, TheFirstStarNOfTheUpperCasedNameBecomesTheNodeNumber) {
  Door().NodeNumber = 3;
  Config().SetU8(kLogStyle, 1);
  Config().SetLogFileName(dir.path() + "/ra*n.log");
  DoorLog("x");
  EXPECT_TRUE(dir.Exists("RA3.LOG"));
  Config().SetLogFileName(dir.path() + "/l*N*N.log");
  DoorLog("y");
  EXPECT_TRUE(dir.Exists("L3*N.LOG"));
}

TEST_F(DoorLogTest, AnUncreatableLogLeavesNoTraceAndNoError) {
  Config().SetLogFileName(dir.path() + "/missing/dir/RA.LOG");
  host.console.GotoXY(1, 1);
  DoorLog("lost");
  EXPECT_FALSE(dir.Exists("missing"));
  EXPECT_EQ(host.Row(1), std::string(80, ' '));
  EXPECT_EQ(Program().error_code, 0);
  Config().SetLogFileName("");
  DoorLog("lost too");
}

TEST_F(DoorLogTest, TheTextIsCutTo255) {
  Config().SetLogFileName(dir / "RA.LOG");
  Config().SetU8(kLogStyle, 1);
  DoorLog(std::string(300, 'a'));
  EXPECT_EQ(dir.Read("RA.LOG"), "> 16:20:05  " + std::string(255, 'a') + "\r\n");
}

TEST_F(DoorLogTest, MonthNamesFollowTheLanguageFile) {
  dir.Write("D.RAL", testing::BuildRal(395, {{395, {0, "Dez"}}}));
  dir.Write("LANGUAGE.RA", testing::LanguageRecordBytes("Deutsch", dir / "D.RAL"));
  Door().CurrentDirectory = dir.path() + "/";
  ExitInfo().SetLanguageNumber(1);
  LoadLanguage();
  Config().SetLogFileName(dir / "RA.LOG");
  DoorLog("Hallo");
  EXPECT_EQ(dir.Read("RA.LOG"), "> 21-Dez 16:20:05 RA01 Hallo\r\n");
}

TEST_F(DoorLogTest, SetActivityKeepsSeventyCharactersAndNeedsMultiNode) {
  const std::string text80 = std::string(70, 'a') + std::string(10, 'b');
  Door().NodeNumber = 2;
  SetActivity(text80);
  EXPECT_FALSE(dir.Exists("UserDoes.2"));
  Config().SetBool(kMultiNode, true);
  SetActivity(text80);
  EXPECT_EQ(dir.Read("UserDoes.2"), std::string(70, 'a') + "\r\n");
}

}  // namespace
}  // namespace vesk
