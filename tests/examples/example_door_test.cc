// The example door in a real terminal (a tmux pane of a private tmux server),
// a local call with the sysop at the door's own screen: the menu from its
// display file with its run code, and the sysop's hot keys as the terminal
// sends them (Alt as ESC and the key, function and cursor keys by their
// sequences). The disclaimer door beside it keeps the hot keys off.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/door_process.h"
#include "support/wait_until.h"
#include "support/printable.h"

namespace vesk::testing {
namespace {

using std::chrono::seconds;
namespace fs = std::filesystem;

bool HasRow(const std::string& screen, int row, const std::string& prefix) {
  return TmuxPane::Row(screen, row).rfind(prefix, 0) == 0;
}

// Waits until the file holds something (the door's exit status); its text.
std::string WaitForFile(const std::string& path, std::chrono::milliseconds timeout = seconds(10)) {
  std::string text;
  WaitUntil([&] { return fs::exists(path) && !(text = ReadFile(path)).empty(); }, timeout,
            std::chrono::milliseconds(20));
  return text;
}

class ExampleDoorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxPane::Available()) GTEST_SKIP() << "tmux is not installed";
    if (std::system("infocmp xterm-256color >/dev/null 2>&1") != 0) GTEST_SKIP() << "no terminfo for xterm-256color";
  }

  // Starts the door for a local call in the pane; true once its menu shows.
  bool Start(DoorRunOptions options) {
    options.door = "vesk-example-door";
    options.baud = 0;
    options.link = "";
    door_ = std::make_unique<DoorProcess>(options);
    status_ = door_->dir() / "status";
    err_ = door_->dir() / "err";
    pane_.Start(door_->ShellCommand("/dev/null", door_->dir() / "out", err_) + "; echo $? > " + status_);
    screen_ = pane_.WaitForText("Your choice:", seconds(10));
    return screen_.find("Your choice:") != std::string::npos;
  }
  std::string WaitFor(const std::function<bool(const std::string&)>& ok) {
    screen_ = pane_.WaitFor(ok, seconds(10));
    return screen_;
  }
  std::string WaitForRow(int row, const std::string& prefix) {
    return WaitFor([&](const std::string& s) { return HasRow(s, row, prefix); });
  }
  // The door's exit status once it has ended, "" while it runs.
  std::string Ended(std::chrono::milliseconds timeout = seconds(10)) { return WaitForFile(status_, timeout); }

  TmuxPane pane_;
  std::unique_ptr<DoorProcess> door_;
  std::string status_, err_, screen_;
};

TEST_F(ExampleDoorTest, TheMenuRunsItsRunCodeAndTheCallerQuits) {
  ASSERT_TRUE(Start({})) << screen_ << ReadFile(err_);
  // The prompt may show before the status bar is drawn: wait for the whole screen.
  WaitFor([](const std::string& s) {
    return HasRow(s, 1, "  The vesk example door") && HasRow(s, 3, "  T  Time left") &&
           HasRow(s, 24, "Sample Caller of Springfield");
  });
  EXPECT_TRUE(HasRow(screen_, 1, "  The vesk example door")) << screen_;
  EXPECT_TRUE(HasRow(screen_, 3, "  T  Time left")) << screen_;
  EXPECT_TRUE(HasRow(screen_, 24, "Sample Caller of Springfield")) << screen_;
  // The menu's run code wrote the visit down in the node's directory.
  EXPECT_NE(WaitForFile(door_->NodePath("example-visits.txt")), "");

  pane_.SendKeys("t");
  WaitFor([](const std::string& s) { return s.find("You have 60 minutes left today.") != std::string::npos; });
  EXPECT_NE(screen_.find("You have 60 minutes left today."), std::string::npos) << screen_;
  pane_.SendKeys("Enter");
  pane_.SendKeys("q");
  EXPECT_EQ(Ended(), "0\n") << pane_.Capture() << ReadFile(err_);
  EXPECT_TRUE(door_->RecordWrittenBack());
  EXPECT_NE(door_->Log().find("Example door: Sample Caller went back"), std::string::npos) << door_->Log();
}

TEST_F(ExampleDoorTest, StatusPageNineListsTheSysopKeys) {
  ASSERT_TRUE(Start({})) << screen_ << ReadFile(err_);
  pane_.SendKeys("F9");
  WaitForRow(24, "Alt: Q quit");
  EXPECT_EQ(TmuxPane::Row(screen_, 24), "Alt: Q quit  H hang up  L lock out  S security  O paging  J shell  N sysop next")
      << screen_;
  EXPECT_EQ(TmuxPane::Row(screen_, 25), "Alt: G line noise  F1-F10 commands   Up/Down: minute +/-   F1-F10: status page")
      << screen_;
  pane_.SendKeys("F1");
  WaitForRow(24, "Sample Caller of Springfield");
  EXPECT_TRUE(HasRow(screen_, 24, "Sample Caller of Springfield")) << screen_;
}

TEST_F(ExampleDoorTest, AltF3ShowsItsFileOrNothing) {
  DoorRunOptions options;
  options.edit_config = [](ConfigRecord& c) {
    c.SetSysopKeyCommand(3, "#NEWS");
    c.SetSysopKeyCommand(4, "?NEWS");
  };
  ASSERT_TRUE(Start(options)) << screen_ << ReadFile(err_);
  WriteBytes(door_->NodePath("NEWS.ANS"), "\x1b[2J\x1b[1;1HTHE SYSOP'S NEWS\r\n");
  pane_.SendKeys("M-F4");  // "?NEWS": nothing
  pane_.SendKeys("M-F5");  // empty: nothing
  pane_.SendKeys("t");     // an ordinary key after them still reaches the door
  WaitFor([](const std::string& s) { return s.find("You have") != std::string::npos; });
  EXPECT_EQ(screen_.find("THE SYSOP'S NEWS"), std::string::npos) << screen_;
  EXPECT_NE(screen_.find("You have 60 minutes left today."), std::string::npos) << screen_;
  pane_.SendKeys("M-F3");
  WaitForRow(1, "THE SYSOP'S NEWS");
  EXPECT_TRUE(HasRow(screen_, 1, "THE SYSOP'S NEWS")) << screen_;
}

TEST_F(ExampleDoorTest, AltF2RunsItsCommandWithTheCallersValues) {
  DoorRunOptions options;
  options.edit_config = [](ConfigRecord& c) { c.SetSysopKeyCommand(2, "record.sh *F *T"); };
  ASSERT_TRUE(Start(options)) << screen_ << ReadFile(err_);
  const std::string script = door_->NodePath("record.sh");
  WriteBytes(script, "#!/bin/sh\nprintf '%s|' \"$@\" > ran.txt\n");
  chmod(script.c_str(), 0755);
  pane_.SendKeys("M-F2");
  EXPECT_EQ(WaitForFile(door_->NodePath("ran.txt")), "Sample|60|");
  // The door is back and answers its caller.
  WaitForRow(24, "Sample Caller of Springfield");
  pane_.SendKeys("t");
  WaitFor([](const std::string& s) { return s.find("You have 60 minutes left today.") != std::string::npos; });
  EXPECT_NE(screen_.find("You have 60 minutes left today."), std::string::npos) << screen_;
}

TEST_F(ExampleDoorTest, AltSTypesASecurityLevelOnTheStatusBar) {
  ASSERT_TRUE(Start({})) << screen_ << ReadFile(err_);
  EXPECT_TRUE(HasRow(screen_, 25, "Security: 100   Time: 60 mins")) << screen_;
  pane_.SendKeys("M-s");
  WaitForRow(24, "Enter new security: 100_");
  pane_.SendKeys("1");
  pane_.SendKeys("2");
  WaitForRow(24, "Enter new security: 12_");
  EXPECT_TRUE(HasRow(screen_, 24, "Enter new security: 12_")) << screen_;
  pane_.SendKeys("BSpace");
  WaitForRow(24, "Enter new security: 1_");
  pane_.SendKeys("Enter");
  // Security 1 has no line in LIMITS.RA: one minute left.
  WaitForRow(25, "Security: 1     Time: 1 mins");
  EXPECT_TRUE(HasRow(screen_, 25, "Security: 1     Time: 1 mins")) << screen_;

  pane_.SendKeys("M-s");
  WaitForRow(24, "Enter new security: 1_");
  for (const char* k : {"7", "0", "0", "0", "0"}) pane_.SendKeys(k);
  WaitForRow(24, "Enter new security: 7000_");
  EXPECT_TRUE(HasRow(screen_, 24, "Enter new security: 7000_")) << screen_;
  pane_.SendKeys("Escape");
  WaitForRow(24, "Sample Caller of Springfield");
  EXPECT_TRUE(HasRow(screen_, 25, "Security: 1     Time: 1 mins")) << screen_;

  // ESC and then the letter, typed by hand (as a sysop does whose terminal
  // keeps Alt for itself), is Alt-S too.
  pane_.SendKeys("Escape");
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  pane_.SendKeys("s");
  WaitForRow(24, "Enter new security: 1_");
  EXPECT_TRUE(HasRow(screen_, 24, "Enter new security: 1_")) << screen_;
  pane_.SendKeys("Enter");  // re-applies 1
  WaitForRow(24, "Sample Caller of Springfield");
  pane_.SendKeys("M-s");
  WaitForRow(24, "Enter new security: 1_");
  pane_.SendKeys("2");
  pane_.SendKeys("0");
  pane_.SendKeys("0");
  pane_.SendKeys("Enter");
  WaitForRow(25, "Security: 200   Time: 120 mins");
  EXPECT_TRUE(HasRow(screen_, 25, "Security: 200   Time: 120 mins")) << screen_;

  // Alt-Q inside the prompt is no hot key there: it is ignored, the door stays.
  pane_.SendKeys("M-s");
  WaitForRow(24, "Enter new security: 200_");
  pane_.SendKeys("M-q");
  pane_.SendKeys("Enter");
  WaitForRow(24, "Sample Caller of Springfield");
  pane_.SendKeys("t");  // the door is still there and answers
  WaitFor([](const std::string& s) { return s.find("You have 120 minutes left today.") != std::string::npos; });
  EXPECT_NE(screen_.find("You have 120 minutes left today."), std::string::npos) << screen_;
  pane_.SendKeys("Enter");
  pane_.SendKeys("q");
  EXPECT_EQ(Ended(), "0\n");
  EXPECT_EQ(door_->ExitInfoNow().SecurityLevel(), 200);
}

TEST_F(ExampleDoorTest, AltOSetsThePagingStateAndEscapeLeavesIt) {
  ASSERT_TRUE(Start({})) << screen_ << ReadFile(err_);
  const std::string pagestat = door_->RaPath("PageStat.RA");
  fs::remove(pagestat);
  fs::remove(door_->RaPath("PAGESTAT.RA"));
  pane_.SendKeys("M-o");
  WaitForRow(24, "Paging options: Paging Hours/Off/oN. (H/O/N)");
  EXPECT_TRUE(HasRow(screen_, 24, "Paging options: Paging Hours/Off/oN. (H/O/N)")) << screen_;
  pane_.SendKeys("n");
  WaitForRow(24, "Sample Caller of Springfield");
  EXPECT_EQ(ReadFile(pagestat), "3\r\n");
  EXPECT_NE(TmuxPane::Row(screen_, 24).find("[PAGE ON]"), std::string::npos) << screen_;

  fs::remove(pagestat);
  pane_.SendKeys("M-o");
  WaitForRow(24, "Paging options:");
  pane_.SendKeys("Escape");
  WaitForRow(24, "Sample Caller of Springfield");
  EXPECT_FALSE(fs::exists(pagestat));
}

TEST_F(ExampleDoorTest, UpGivesAMinuteAndDownWithOneLeftEndsTheCall) {
  DoorRunOptions options;
  options.edit_exit_info = [](ExitInfoRecord& r) { r.SetTimeLeft(1); };
  ASSERT_TRUE(Start(options)) << screen_ << ReadFile(err_);
  pane_.SendKeys("Up");
  WaitForRow(25, "Security: 100   Time: 2 mins");
  EXPECT_TRUE(HasRow(screen_, 25, "Security: 100   Time: 2 mins")) << screen_;
  pane_.SendKeys("Down");
  pane_.SendKeys("Down");
  EXPECT_EQ(Ended(), "0\n") << pane_.Capture() << ReadFile(err_);
  EXPECT_EQ(door_->ExitInfoNow().TimeLeft(), 0);
}

TEST_F(ExampleDoorTest, AltLLocksTheCallerOutWithPrompt37) {
  ASSERT_TRUE(Start({})) << screen_ << ReadFile(err_);
  pane_.SendKeys("M-l");
  EXPECT_EQ(Ended(), "0\n") << pane_.Capture() << ReadFile(err_);
  EXPECT_NE(door_->Log().find("User disconnected after lockout message."), std::string::npos) << door_->Log();
  ExitInfoRecord back = door_->ExitInfoNow();
  EXPECT_EQ(back.SecurityLevel(), 0);
  EXPECT_EQ(back.TimeLeft(), 0);
}

TEST_F(ExampleDoorTest, AltHEndsALocalCallAndAltQQuits) {
  for (const char* key : {"M-h", "M-q"}) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(Start({})) << screen_ << ReadFile(err_);
    pane_.SendKeys(key);
    EXPECT_EQ(Ended(), "0\n") << pane_.Capture() << ReadFile(err_);
    EXPECT_TRUE(door_->RecordWrittenBack());
    EXPECT_EQ(door_->Log().find("went back"), std::string::npos);
    pane_.Kill();
  }
}

// The sysop's shell in the door's own terminal: a working shell, then the
// door's screen and bar back whole, and the time in the shell not charged to
// the caller (that a minute and more in it costs nothing is shown on the
// simulated clock, HotKeysTest.AltJRunsTheShellWithTheBarOffAndPutsTheScreenBack).
TEST_F(ExampleDoorTest, AltJGivesTheSysopAShellAndTheDoorComesBackWhole) {
  DoorRunOptions options;
  options.env["COMSPEC"] = "/bin/sh";
  options.env["PS1"] = "SYSOP-SHELL$ ";
  ASSERT_TRUE(Start(options)) << screen_ << ReadFile(err_);
  pane_.SendKeys("M-j");
  WaitFor([](const std::string& s) { return s.find("SYSOP-SHELL$") != std::string::npos; });
  ASSERT_NE(screen_.find("SYSOP-SHELL$"), std::string::npos) << screen_ << ReadFile(err_);
  pane_.SendKeys("'echo SHELL-$((6*7))' Enter");
  WaitFor([](const std::string& s) { return s.find("SHELL-42") != std::string::npos; });
  EXPECT_NE(screen_.find("SHELL-42"), std::string::npos) << screen_;
  // Ctrl-C belongs to the shell: it stops the command, the door stays.
  pane_.SendKeys("'echo SLEEP-$((3*3)); sleep 30' Enter");
  WaitFor([](const std::string& s) { return s.find("SLEEP-9") != std::string::npos; });
  ASSERT_NE(screen_.find("SLEEP-9"), std::string::npos) << screen_;
  pane_.SendKeys("C-c");
  pane_.SendKeys("'echo STILL-$((5*5))' Enter");
  WaitFor([](const std::string& s) { return s.find("STILL-25") != std::string::npos; });
  EXPECT_NE(screen_.find("STILL-25"), std::string::npos) << screen_;
  pane_.SendKeys("exit Enter");
  WaitFor([](const std::string& s) {
    return s.find("Your choice:") != std::string::npos && HasRow(s, 24, "Sample Caller of Springfield") &&
           HasRow(s, 25, "Security: 100");
  });
  ASSERT_NE(screen_.find("Your choice:"), std::string::npos) << screen_;
  EXPECT_TRUE(HasRow(screen_, 1, "  The vesk example door")) << screen_;
  EXPECT_TRUE(HasRow(screen_, 24, "Sample Caller of Springfield")) << screen_;
  EXPECT_TRUE(HasRow(screen_, 25, "Security: 100   Time: 60 mins")) << screen_;
  EXPECT_EQ(screen_.find("SHELL-42"), std::string::npos) << screen_;
  // The door's keys work again.
  pane_.SendKeys("q");
  EXPECT_EQ(Ended(), "0\n") << pane_.Capture() << ReadFile(err_);
  EXPECT_EQ(door_->ExitInfoNow().TimeLeft(), 60);
  EXPECT_EQ(door_->ExitInfoNow().MinutesUsedToday(), 0);
}

// The disclaimer door switches the hot keys off: Alt keys, Up and Down do
// nothing there, and the call goes on as always.
TEST_F(ExampleDoorTest, TheDisclaimerDoorKeepsHotKeysOff) {
  DoorRunOptions options;
  options.door = "varnotte";
  options.baud = 0;
  options.link = "";
  DoorProcess door(options);
  std::string status = door.dir() / "status";
  pane_.Start(door.ShellCommand("/dev/null", door.dir() / "out", door.dir() / "err") + "; echo $? > " + status);
  std::string screen = pane_.WaitForText("   NO!", seconds(10));
  ASSERT_NE(screen.find("NO!"), std::string::npos) << screen << ReadFile(door.dir() / "err");
  for (const char* key : {"M-q", "M-h", "M-l", "M-s", "M-j", "Up", "Down", "M-F1"}) pane_.SendKeys(key);
  pane_.SendKeys("Left");
  pane_.SendKeys("Enter");
  EXPECT_EQ(WaitForFile(status), "0\n") << pane_.Capture();
  EXPECT_EQ(door.ExitInfoNow().SecurityLevel(), 100);
  EXPECT_EQ(door.ExitInfoNow().TimeLeft(), 60);
  const std::string log = door.Log();
  EXPECT_NE(log.find("Varnotte: User where too lame"), std::string::npos) << log;
  EXPECT_EQ(log.find("lockout"), std::string::npos) << log;
}

}  // namespace
}  // namespace vesk::testing

namespace vesk::testing {
namespace {

// A telnet caller of the test BBS in the example door: the menu reaches the
// caller, the choices answer, and Q hands the caller back.
TEST(ExampleDoorCallTest, ATelnetCallerUsesTheMenu) {
  BbsSimProcess bbs({"--once", "--door", BuiltProgram("vesk-example-door")});
  ASSERT_GT(bbs.port(), 0) << bbs.Output();
  int fd = bbs.Connect();
  ASSERT_GE(fd, 0);
  TelnetClient caller(fd);
  ASSERT_TRUE(caller.ReadUntilContains("Your choice: ")) << caller.received() << bbs.Output();
  EXPECT_NE(caller.received().find("The vesk example door"), std::string::npos);
  // The run code ran (it wrote the visit down) and did not show.
  EXPECT_EQ(caller.received().find("example-visits"), std::string::npos);
  EXPECT_NE(WaitForFile(bbs.root() + "/NODE1/example-visits.txt"), "");
  caller.Send("k");
  // The sysop key commands are shown on the sysop's screen only.
  ASSERT_TRUE(caller.ReadUntilContains("Press Enter"));
  EXPECT_EQ(caller.received().find("Sysop key commands (CONFIG.RA)"), std::string::npos);
  caller.Send("\r");
  caller.Send("q");
  ASSERT_TRUE(caller.ReadUntilContains("Back to the BBS.")) << Printable(caller.received());
  EXPECT_TRUE(caller.ReadUntilClosed());
  EXPECT_EQ(bbs.Wait(), 0) << bbs.Output();
}

// A caller name that holds CR LF and a whole log line after it (the BBS took
// the name as typed): the door logs the name in its entries, and each entry
// stays one line of the log, the control bytes as blanks.
TEST(ExampleDoorCallTest, ACallerNameWithALineEndCannotForgeALogLine) {
  const std::string forged = "> 01-Jan 00:00 RA01 FORGED";
  DoorRunOptions options;
  options.door = "vesk-example-door";
  options.edit_exit_info = [&](ExitInfoRecord& r) { r.SetUserName("X\r\n" + forged); };
  DoorProcess door(options);
  door.Start();
  ASSERT_TRUE(door.client().ReadUntilContains("Your choice: ")) << door.Stderr();
  door.client().Send("q");
  ASSERT_TRUE(door.client().ReadUntilContains("Back to the BBS.")) << Printable(door.client().received());
  EXPECT_EQ(door.Wait(), 0) << door.Stderr();
  const std::string log = door.Log();
  // Every line the door wrote is one of its own, begun by its own stamp.
  std::vector<std::string> entries;
  for (size_t at = 0; at < log.size();) {
    const size_t end = log.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << Printable(log);
    entries.push_back(log.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(entries.size(), 2u) << Printable(log);
  EXPECT_TRUE(entries[0].ends_with("Example door: X  " + forged + " came in")) << Printable(entries[0]);
  EXPECT_TRUE(entries[1].ends_with("Example door: X  " + forged + " went back")) << Printable(entries[1]);
  for (const std::string& e : entries) {
    EXPECT_FALSE(e.starts_with(forged)) << Printable(e);
    EXPECT_EQ(e.find_first_of("\r\n"), std::string::npos) << Printable(e);
  }
  // The record handed back keeps the name as the BBS gave it.
  EXPECT_EQ(door.ExitInfoNow().UserName(), "X\r\n" + forged);
}

}  // namespace
}  // namespace vesk::testing
