// The door's lines in the BBS log and the node's activity text.
#include "bbs/door_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>

#include "bbs/bbs_config.h"
#include "bbs/bbs_fixture.h"
#include "bbs/drop_files.h"
#include "bbs/language.h"
#include "bbs/language_files.h"
#include "core/door_state.h"
#include "core/program.h"
#include "lifecycle/door.h"
#include "support/sim_host.h"
#include "support/stderr_capture.h"
#include "support/temp_dir.h"

namespace vesk {
namespace {

constexpr size_t kLogStyle = 1547;
constexpr size_t kMultiNode = 1538;

class DoorLogTest : public testing::BbsFilesTest {
 protected:
  void SetUp() override {
    BbsFilesTest::SetUp();
    Door().SystemDirectory = dir.path() + "/";
    host.clock.Set({1999, 12, 21, 2, 16, 20, 5, 0});
  }
  void TearDown() override { CloseLanguage(); }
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

TEST_F(DoorLogTest, TheFirstStarNInEitherCaseBecomesTheNodeNumber) {
  Door().NodeNumber = 3;
  Config().SetU8(kLogStyle, 1);
  Config().SetLogFileName(dir.path() + "/ra*n.log");
  DoorLog("x");
  EXPECT_EQ(dir.Read("ra3.log"), "> 16:20:05  x\r\n");
  Config().SetLogFileName(dir.path() + "/l*N*N.log");
  DoorLog("y");
  EXPECT_EQ(dir.Read("l3*N.log"), "> 16:20:05  y\r\n");
  // An existing log is found whatever the case of its name's ASCII letters.
  Config().SetLogFileName(dir.path() + "/RA*N.LOG");
  DoorLog("z");
  EXPECT_EQ(dir.Read("ra3.log"), "> 16:20:05  x\r\n> 16:20:05  z\r\n");
  EXPECT_FALSE(dir.Exists("RA3.LOG"));
}

// Host paths are UTF-8: the bytes of a letter such as "\xC3\xA4" must reach the
// file system as they are, although the PC character set has a capital for
// A4h (and for 84h, 86h, 87h, 91h, 94h, 81h, 82h).
TEST_F(DoorLogTest, NonAsciiLettersOfTheLogPathReachTheFileSystemUnchanged) {
  struct Case {
    const char* directory;
    const char* file;      // the log file name as CONFIG.RA gives it
    const char* lands_in;  // the file the line must land in
    bool exists;           // that file is there before
  } cases[] = {
      {"K\xC3\xA4se", "RA.LOG", "RA.LOG", false},                              // a diaeresis: C3 A4
      {"\xC3\x84rger", "ra*n.log", "ra4.log", false},                          // A diaeresis: C3 84
      {"\xC3\x87" "a\xC3\x86\xC3\x91", "Log", "Log", false},                      // C cedilla, AE, N tilde
      {"logs", "r\xC3\xA4t\xC3\xBC*N.log", "R\xC3\xA4T\xC3\xBC" "4.LOG", true},  // ASCII case differs
  };
  Door().NodeNumber = 4;
  Config().SetU8(kLogStyle, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    const std::string sub = dir.MakeDir(c.directory);
    if (c.exists) dir.Write(std::string(c.directory) + "/" + c.lands_in, "+ earlier\r\n");
    Config().SetLogFileName(sub + "/" + c.file);
    DoorLog("Carrier lost.");
    const std::string log = dir.Read(std::string(c.directory) + "/" + c.lands_in);
    EXPECT_EQ(log, std::string(c.exists ? "+ earlier\r\n" : "") + "> 16:20:05  Carrier lost.\r\n");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(sub)) ++entries;
    EXPECT_EQ(entries, 1u) << "the line went to a file of another name";
  }
}

TEST_F(DoorLogTest, AnUncreatableLogLeavesNoTraceAndNoError) {
  testing::StderrCapture err;
  Config().SetLogFileName(dir.path() + "/missing/dir/RA.LOG");
  host.console.GotoXY(1, 1);
  DoorLog("lost");
  EXPECT_FALSE(dir.Exists("missing"));
  EXPECT_EQ(host.Row(1), std::string(80, ' '));
  EXPECT_EQ(Program().ErrorCode, 0);
  Config().SetLogFileName("");
  DoorLog("lost too");
  // Only the sysop hears of it, on standard error, with the system's reason.
  EXPECT_EQ(err.Text(), "vesk: cannot open the log " + dir.path() +
                            "/missing/dir/RA.LOG: No such file or directory\n"
                            "vesk: cannot open the log (no name given): No such file or directory\n");
}

// A log named by a DOS path: the line names the host path tried and the DOS
// path; a drive no variable maps is named with the variable that would map it.
TEST_F(DoorLogTest, ALogThatDoesNotOpenIsNamedByItsHostAndItsDosPath) {
  setenv("VESK_DRIVE_Q", dir.path().c_str(), 1);
  unsetenv("VESK_DRIVE_R");
  std::filesystem::create_directories(dir.path() + "/RA/RA.LOG");
  testing::StderrCapture err;
  for (const char* name : {"Q:\\RA\\RA.LOG", "Q:\\ra\\Logs\\RA.LOG", "R:\\RA\\RA.LOG"}) {
    Config().SetLogFileName(name);
    DoorLog("lost");
  }
  unsetenv("VESK_DRIVE_Q");
  EXPECT_EQ(err.Text(), "vesk: cannot open the log " + dir.path() + "/RA/RA.LOG (Q:\\RA\\RA.LOG): Is a directory\n"
                        "vesk: cannot open the log " + dir.path() + "/RA/Logs/RA.LOG (Q:\\ra\\Logs\\RA.LOG): "
                        "No such file or directory\n"
                        "vesk: cannot open the log R:\\RA\\RA.LOG: drive R: is not mapped (VESK_DRIVE_R is not set)\n");
  EXPECT_EQ(Program().ErrorCode, 0);
}

// A file system that takes only part of a line (here a file size limit a few
// bytes above the log's size, which fails a write exactly as a full disk
// does): nothing of the line stays behind, so the next line that fits starts
// a line of its own; the sysop is told why on standard error.
TEST_F(DoorLogTest, ALineThatDoesNotFitWholeLeavesNothingBehind) {
  const std::string earlier = "> 16:20:04  earlier\r\n";
  dir.Write("RA.LOG", earlier);
  Config().SetLogFileName(dir / "RA.LOG");
  Config().SetU8(kLogStyle, 1);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  testing::StderrCapture err;
  {
    rlimit small = saved;
    small.rlim_cur = earlier.size() + 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    DoorLog("Carrier lost.");
    DoorLog("Keyboard inactivity timeout. User disconnected.");
    setrlimit(RLIMIT_FSIZE, &saved);
  }
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(dir.Read("RA.LOG"), earlier);
  const std::string line = "vesk: cannot write to the log " + (dir / "RA.LOG") + ": File too large\n";
  EXPECT_EQ(err.Text(), line + line);
  DoorLog("back");
  EXPECT_EQ(dir.Read("RA.LOG"), earlier + "> 16:20:05  back\r\n");
}

TEST_F(DoorLogTest, TheTextIsCutTo255) {
  Config().SetLogFileName(dir / "RA.LOG");
  Config().SetU8(kLogStyle, 1);
  DoorLog(std::string(300, 'a'));
  EXPECT_EQ(dir.Read("RA.LOG"), "> 16:20:05  " + std::string(255, 'a') + "\r\n");
}

// An entry is one line, whatever its text holds: every byte below 20h of
// the text is written as a blank; the line's own stamp and end stay.
TEST_F(DoorLogTest, ControlBytesOfTheTextBecomeBlanks) {
  struct Case {
    std::string text;
    std::string logged;
  } cases[] = {
      {"A\r\n> 01-Jan 00:00 RA01 FORGED came in", "A  > 01-Jan 00:00 RA01 FORGED came in"},
      {std::string("\0\x01\x07\x08\t\x1a\x1b[2J\x1f", 11), "       [2J "},
      {"\x20\x7f\x80\xff `f1:", "\x20\x7f\x80\xff `f1:"},
      {std::string(254, 'a') + "\r\nb", std::string(254, 'a') + " "},
  };
  Config().SetLogFileName(dir / "RA.LOG");
  for (const uint8_t style : {0, 1}) {
    Config().SetU8(kLogStyle, style);
    const std::string stamp = style == 0 ? "> 21-Dec 16:20:05 RA01 " : "> 16:20:05  ";
    for (const Case& c : cases) {
      DoorLog(c.text);
      EXPECT_EQ(dir.Read("RA.LOG"), stamp + c.logged + "\r\n") << int{style} << " " << c.logged;
      std::remove((dir / "RA.LOG").c_str());
    }
  }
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
