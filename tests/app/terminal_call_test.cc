// The door in real terminals, in tmux panes of a private tmux server:
// - a local call, the sysop at the door's own screen (the terminal view),
//   choosing NO!: no carrier to wait for, the credits follow at once;
// - a caller of the test BBS with Debian's telnet client, who sees the
//   disclaimer and the labels, moves the highlight, chooses YES and sees the
//   credits, and the BBS finds the outcome in its log and the record.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/door_process.h"
#include "support/wait_until.h"

namespace vesk::testing {
namespace {

using std::chrono::seconds;
namespace fs = std::filesystem;

const std::string kCfg = "25\r\n18\r\n47\r\n18\r\n15\r\n1\r\n7\r\n0\r\n";

// The colours of `length` cells of a pane row, all the same, or "mixed".
std::string ColoursAt(TmuxPane& pane, int row, int column, int length) {
  std::vector<TmuxPane::Cell> cells = TmuxPane::Cells(TmuxPane::Row(pane.Capture(true), row));
  if (column - 1 + length > static_cast<int>(cells.size())) return "short row";
  const TmuxPane::Cell& first = cells[column - 1];
  for (int i = 1; i < length; ++i) {
    const TmuxPane::Cell& c = cells[column - 1 + i];
    if (c.fg != first.fg || c.bg != first.bg) return "mixed";
  }
  return std::to_string(first.fg) + " on " + std::to_string(first.bg);
}

// Polls the pane until the label at `column` of row 18 shows in `colours`.
bool WaitForColours(TmuxPane& pane, int column, const std::string& colours) {
  return WaitUntil([&] { return ColoursAt(pane, 18, column, 9) == colours; }, seconds(5),
                   std::chrono::milliseconds(20));
}

// The disclaimer of this test: plain text in colour, no graphics, so that
// it reads the same in any terminal.
const std::string kScreen =
    "\x1b[0m\x1b[2J\x1b[H\r\n"
    "\x1b[1;33m   THE TEST DISCLAIMER\r\n\r\n"
    "\x1b[0;37m   Are you cool enough to go on?\r\n";

TEST(TerminalCallTest, LocalNoGoesStraightToTheCredits) {
  if (!TmuxPane::Available()) GTEST_SKIP() << "tmux is not installed";
  if (std::system("infocmp xterm-256color >/dev/null 2>&1") != 0) GTEST_SKIP() << "no terminfo for xterm-256color";
  DoorRunOptions options;
  options.baud = 0;  // a local call: the sysop's keys
  options.link = "";
  options.varnotte_cfg = kCfg;
  options.varnotte_ans = kScreen;
  DoorProcess door(options);
  std::string status = door.dir() / "status";
  TmuxPane pane;
  pane.Start(door.ShellCommand("/dev/null", door.dir() / "out", door.dir() / "err") + "; echo $? > " + status);

  std::string screen = pane.WaitForText("   NO!");
  // The door running without its screen is the fault this test is for.
  ASSERT_NE(screen.find("NO!"), std::string::npos)
      << "the terminal view does not come up:\n" << screen << ReadFile(door.dir() / "err");
  EXPECT_EQ(TmuxPane::Row(screen, 2), "   THE TEST DISCLAIMER") << screen;
  EXPECT_EQ(TmuxPane::Row(screen, 18), std::string(24, ' ') + "   YES   " + std::string(13, ' ') + "   NO!") << screen;
  ASSERT_TRUE(WaitForColours(pane, 25, "15 on 1")) << ColoursAt(pane, 18, 25, 9);
  EXPECT_EQ(ColoursAt(pane, 18, 47, 9), "7 on 0");

  pane.SendKeys("Left");
  ASSERT_TRUE(WaitForColours(pane, 47, "15 on 1")) << pane.Capture();
  EXPECT_EQ(ColoursAt(pane, 18, 25, 9), "7 on 0");
  pane.SendKeys("Enter");
  // The credits come at once: no carrier to wait for (the door would hold
  // a remote line for up to a minute).
  screen = pane.WaitForText("Coded by Tovra^QX", seconds(5));
  EXPECT_EQ(TmuxPane::Row(screen, 1), "Coded by Tovra^QX") << screen;

  // The door ends by itself and gives the terminal back.
  const bool ended = WaitUntil([&] { return fs::exists(status) && !ReadFile(status).empty(); }, seconds(5),
                               std::chrono::milliseconds(20));
  ASSERT_TRUE(ended) << pane.Capture();
  EXPECT_EQ(ReadFile(status), "0\n") << ReadFile(door.dir() / "err");
  EXPECT_EQ(LogTexts(door.Log()), std::vector<std::string>{"Varnotte: User where too lame"});
  EXPECT_TRUE(door.RecordWrittenBack());
}

TEST(TerminalCallTest, TelnetCallerThroughTheTestBbs) {
  if (!TmuxPane::Available()) GTEST_SKIP() << "tmux is not installed";
  if (access("/usr/bin/telnet", X_OK) != 0) GTEST_SKIP() << "no telnet client";
  TempDir door_dir;
  fs::copy_file(BuiltProgram("varnotte"), door_dir / "varnotte");
  door_dir.Write("varnotte.cfg", kCfg);
  door_dir.Write("varnotte.ans", kScreen);
  BbsSimProcess bbs({"--once", "--door", door_dir / "varnotte"});
  ASSERT_GT(bbs.port(), 0) << bbs.Output();

  TmuxPane pane;
  pane.Start("/usr/bin/telnet 127.0.0.1 " + std::to_string(bbs.port()) + "; echo TELNET-ENDED; sleep 30");
  std::string screen = pane.WaitFor([](const std::string& s) {
    return s.find("THE TEST DISCLAIMER") != std::string::npos && s.find("   NO!") != std::string::npos;
  });
  ASSERT_NE(screen.find("   NO!"), std::string::npos) << screen << bbs.Output();
  EXPECT_EQ(TmuxPane::Row(screen, 2), "   THE TEST DISCLAIMER");
  EXPECT_EQ(TmuxPane::Row(screen, 4), "   Are you cool enough to go on?");
  EXPECT_EQ(TmuxPane::Row(screen, 18), std::string(24, ' ') + "   YES   " + std::string(13, ' ') + "   NO!");
  EXPECT_EQ(ColoursAt(pane, 2, 4, 19), "14 on 0");
  ASSERT_TRUE(WaitForColours(pane, 25, "15 on 1"));
  EXPECT_EQ(ColoursAt(pane, 18, 47, 9), "7 on 0");

  // The arrow keys as the terminal sends them, through telnet.
  pane.SendKeys("Left");
  EXPECT_TRUE(WaitForColours(pane, 47, "15 on 1")) << ColoursAt(pane, 18, 47, 9);
  EXPECT_EQ(ColoursAt(pane, 18, 25, 9), "7 on 0");
  pane.SendKeys("Right");
  EXPECT_TRUE(WaitForColours(pane, 25, "15 on 1")) << ColoursAt(pane, 18, 25, 9);
  EXPECT_EQ(ColoursAt(pane, 18, 47, 9), "7 on 0");
  pane.SendKeys("Enter");

  screen = pane.WaitForText("Coded by Tovra^QX");
  EXPECT_TRUE(TmuxPane::Row(screen, 1).starts_with("Coded by Tovra^QX")) << screen;
  // The door hands the caller back: the connection ends, and with it telnet.
  screen = pane.WaitForText("TELNET-ENDED");
  EXPECT_NE(screen.find("Connection closed by foreign host."), std::string::npos) << screen;
  EXPECT_EQ(bbs.Wait(), 0) << bbs.Output();

  EXPECT_EQ(LogTexts(bbs.Log()), std::vector<std::string>{"Varnotte: User wheren't too lame"});
  struct stat exitinfo {}, dorinfo {};
  ASSERT_EQ(stat((bbs.root() + "/NODE1/EXITINFO.BBS").c_str(), &exitinfo), 0);
  ASSERT_EQ(stat((bbs.root() + "/NODE1/DORINFO1.DEF").c_str(), &dorinfo), 0);
  EXPECT_GT(exitinfo.st_mtim.tv_sec * 1'000'000'000LL + exitinfo.st_mtim.tv_nsec,
            dorinfo.st_mtim.tv_sec * 1'000'000'000LL + dorinfo.st_mtim.tv_nsec)
      << "the record was not written back";
}

}  // namespace
}  // namespace vesk::testing
