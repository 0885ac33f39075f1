// The sysop's terminal with the built door in tmux panes of a private tmux
// server:
// - what the door writes to the local screen before a pause reaches the
//   terminal before the pause, not only at the next wait for a key, and a
//   wait for room on a slow line shows the screen so far;
// - a terminal the screen cannot be drawn on says so and still gives the
//   sysop's keys to the door;
// - closing the sysop's window leaves a socket caller's call going and ends
//   a local call, while a hang-up signal from a process still ends any call.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/door_process.h"
#include "support/printable.h"
#include "support/sockets.h"
#include "support/wait_until.h"

namespace vesk::testing {
namespace {

using std::chrono::seconds;
namespace fs = std::filesystem;

const std::string kCfg = "25\r\n18\r\n47\r\n18\r\n15\r\n1\r\n7\r\n0\r\n";
const std::string kScreen = "\x1b[0m\x1b[2J\x1b[H\r\n   THE TEST DISCLAIMER\r\n";

std::vector<std::string> LogTexts(const std::string& log) {
  // "> DD-Mmm HH:MM:SS RA01 " is 23 characters.
  std::vector<std::string> texts;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find("\r\n", start);
    if (end == std::string::npos) end = log.size();
    texts.push_back(end - start > 23 ? log.substr(start + 23, end - start - 23) : log.substr(start, end - start));
    start = end + 2;
  }
  return texts;
}

// Waits (bounded) until the file holds a complete line; returns it.
std::string WaitForLine(const std::string& path, seconds timeout = seconds(15)) {
  std::string text;
  WaitUntil([&] { return !(text = ReadFile(path)).empty() && text.back() == '\n'; }, timeout,
            std::chrono::milliseconds(20));
  return text;
}

// The bytes of a terminal stream without its escape sequences.
std::string WithoutEscapes(const std::string& stream) {
  std::string text;
  for (size_t i = 0; i < stream.size(); ++i) {
    if (stream[i] != '\x1b') {
      text += stream[i];
      continue;
    }
    if (i + 1 < stream.size() && stream[i + 1] == '[') {
      i += 2;
      while (i < stream.size() && !(stream[i] >= 0x40 && stream[i] <= 0x7E)) ++i;
    } else {
      ++i;  // ESC and one byte
    }
  }
  return text;
}

bool CanRunPanes() { return TmuxPane::Available() && std::system("infocmp xterm-256color >/dev/null 2>&1") == 0; }

DoorRunOptions LocalCall() {
  DoorRunOptions options;
  options.baud = 0;
  options.link = "";
  options.varnotte_cfg = kCfg;
  options.varnotte_ans = kScreen;
  return options;
}

// The language warnings and their one-second pauses: what the door writes
// before the pause is on the sysop's terminal before the door goes on (in
// the terminal's byte stream ahead of the disclaimer's labels).
struct WarningCase {
  const char* name;
  bool remove_language_list;
  std::vector<std::string> lines;
};

TEST(SysopTerminalTest, LanguageWarningsReachTheTerminalBeforeTheDoorGoesOn) {
  if (!CanRunPanes()) GTEST_SKIP() << "tmux or terminfo for xterm-256color missing";
  const std::vector<WarningCase> cases = {
      {"a language the BBS has not got", false, {"Unable to use requested .RAL file. Trying language 1."}},
      {"no language list at all",
       true,
       {"Unable to use requested .RAL file. Trying language 1.", "Unable to use language 1. Trying ENGLISH.RAL",
        "WARNING: Unable to open any .RAL file. Some text may be suppressed!"}},
  };
  for (const WarningCase& c : cases) {
    SCOPED_TRACE(c.name);
    DoorRunOptions options = LocalCall();
    options.edit_exit_info = [](ExitInfoRecord& r) { r.SetLanguageNumber(7); };
    DoorProcess door(options);
    if (c.remove_language_list) fs::remove(door.RaPath("LANGUAGE.RA"));
    const std::string stream = door.dir() / "stream";
    const std::string status = door.dir() / "status";
    TmuxPane pane;
    // The door starts once its output is being recorded: at the Enter sent below.
    pane.Start("read go; " + door.ShellCommand("/dev/null", door.dir() / "out", door.dir() / "err") + "; echo $? > " +
               status);
    pane.PipeOutput(stream);
    pane.SendKeys("Enter");
    std::string screen = pane.WaitForText("   NO!", seconds(15));
    ASSERT_NE(screen.find("   NO!"), std::string::npos) << screen << ReadFile(door.dir() / "err");
    const std::string shown = WithoutEscapes(ReadFile(stream));
    const size_t labels = shown.find("   NO!");
    ASSERT_NE(labels, std::string::npos) << Printable(shown);
    for (const std::string& line : c.lines) {
      const size_t at = shown.find(line);
      EXPECT_NE(at, std::string::npos) << line << "\n" << Printable(shown);
      EXPECT_LT(at, labels) << line;
    }
    pane.SendKeys("Enter");
    EXPECT_EQ(WaitForLine(status), "0\n") << pane.Capture();
  }
}

// A terminal that cannot show the screen: one line says why, there and on
// stderr, and the sysop's keys still answer the call.
struct DumbCase {
  const char* name;
  const char* term;  // the door's TERM; null: unset
  std::string reason;
  std::vector<std::string> keys;
  std::string outcome;
};

TEST(SysopTerminalTest, ATerminalWithoutAScreenSaysWhyAndStillTakesTheSysopsKeys) {
  if (!TmuxPane::Available()) GTEST_SKIP() << "tmux is not installed";
  const std::vector<DumbCase> cases = {
      {"dumb", "dumb", "TERM=dumb has no cursor addressing", {"Left", "Enter"}, "Varnotte: User where too lame"},
      {"empty", "", "TERM is empty", {"Enter"}, "Varnotte: User wheren't too lame"},
      {"unset", nullptr, "TERM is not set", {"Right", "Right", "Enter"}, "Varnotte: User wheren't too lame"},
      {"unknown", "vesk-x", "TERM=vesk-x unknown to terminfo", {"Enter"},
       "Varnotte: User wheren't too lame"},
  };
  for (const DumbCase& c : cases) {
    SCOPED_TRACE(c.name);
    DoorRunOptions options = LocalCall();
    if (c.term != nullptr) options.env["TERM"] = c.term;
    TempDir video_dir;
    const std::string video = video_dir / "screen.vid";
    options.env["VESK_VIDEO"] = video;
    DoorProcess door(options);
    const std::string status = door.dir() / "status";
    const std::string err = door.dir() / "err";
    TmuxPane pane;
    pane.Start(std::string(c.term == nullptr ? "unset TERM; " : "") +
               door.ShellCommand("/dev/null", door.dir() / "out", err) + "; echo $? > " + status);
    const std::string line = "vesk: cannot draw the local screen on /dev/tty: " + c.reason + "; its keys still work";
    std::string screen = pane.WaitForJoinedText(line, seconds(10));
    ASSERT_NE(screen.find(line), std::string::npos) << screen << ReadFile(err);
    // Keys typed while the disclaimer is shown are dropped with the display:
    // the keys go once the labels are drawn and the door waits for the choice.
    ASSERT_TRUE(LocalScreenShows(video, "NO!")) << pane.Capture() << ReadFile(err);
    for (const std::string& key : c.keys) pane.SendKeys(key);
    EXPECT_EQ(WaitForLine(status), "0\n") << pane.Capture() << ReadFile(err);
    EXPECT_NE(ReadFile(err).find(line + "\n"), std::string::npos) << ReadFile(err);
    EXPECT_EQ(LogTexts(door.Log()), std::vector<std::string>{c.outcome});
    EXPECT_TRUE(door.RecordWrittenBack());
  }
}

// In a local call the sysop is the caller: closing the window ends the call
// as a lost carrier does.
TEST(SysopTerminalTest, ALocalCallEndsWhenTheSysopsWindowCloses) {
  if (!CanRunPanes()) GTEST_SKIP() << "tmux or terminfo for xterm-256color missing";
  DoorProcess door(LocalCall());
  TmuxPane pane;
  pane.Start(door.ShellCommand("/dev/null", door.dir() / "out", door.dir() / "err"));
  const std::string screen = pane.WaitForText("   NO!", seconds(10));
  ASSERT_NE(screen.find("THE TEST DISCLAIMER"), std::string::npos) << screen << ReadFile(door.dir() / "err");
  pane.Kill();
  // The exit handler logs the lost carrier and writes the caller's record back.
  const bool ended = WaitUntil([&] { return !door.Log().empty() && door.RecordWrittenBack(); }, seconds(15),
                               std::chrono::milliseconds(20));
  EXPECT_TRUE(ended);
  EXPECT_EQ(LogTexts(door.Log()), std::vector<std::string>{"Carrier lost."});
}

// A listening socket on the loopback interface for a caller that a shell in a
// pane connects (bash's /dev/tcp): the test is the caller's telnet client.
class CallerListener {
 public:
  CallerListener() {
    int port = 0;
    fd_ = BindLoopbackTcp(&port);
    if (fd_ < 0 || listen(fd_, 1) != 0) return;
    port_ = port;
  }
  ~CallerListener() {
    if (fd_ >= 0) close(fd_);
  }
  int port() const { return port_; }
  // The caller's end of the next connection, or -1 when none came in time.
  int Accept(std::chrono::milliseconds timeout = seconds(10)) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) != 1) return -1;
    return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The door in a pane, its local screen on the pane's terminal, its caller on a
// socket (descriptor 3, telnet).
class SocketCallerInPane : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CanRunPanes()) GTEST_SKIP() << "tmux or terminfo for xterm-256color missing";
    if (std::system("bash -c 'exit 0' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no bash";
    ASSERT_GT(listener_.port(), 0);
  }

  // Starts the door with `screen` as its disclaimer; the caller is connected.
  // `leader`: the door is the pane's own program (the terminal's session
  // leader) instead of a job of the pane's shell.
  void StartDoor(const std::string& screen, bool leader = false) {
    DoorRunOptions options;
    options.varnotte_cfg = kCfg;
    options.varnotte_ans = screen;
    door_ = std::make_unique<DoorProcess>(options);
    // The pane's shell connects the caller, starts the door and waits for it;
    // the door is the background job itself (exec), so $! is its pid.
    std::string command = door_->ShellCommand("/dev/null", door_->dir() / "out", door_->dir() / "err");
    const size_t env = command.find(" && env ");
    ASSERT_NE(env, std::string::npos) << command;
    command.replace(env, 8, " && exec env ");
    const std::string script = door_->dir() / "call.sh";
    const std::string connect = "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(listener_.port()) + "\n";
    const std::string pid_file = door_->dir() / "pid";
    // As the pane's program the door keeps a descriptor on the terminal, as a
    // program started there does on its standard error: a terminal that no
    // process holds open is closed by tmux at once.
    WriteBytes(script, leader ? connect + "echo $$ > " + pid_file + "\nexec 9<>/dev/tty\n" + command + "\n"
                              : connect + "(" + command + ") &\necho $! > " + pid_file + "\nwait $!\n");
    pane_.Start("bash " + script);
    const int fd = listener_.Accept();
    ASSERT_GE(fd, 0) << pane_.Capture();
    client_ = std::make_unique<TelnetClient>(fd);
    door_pid_ = std::atoi(WaitForLine(door_->dir() / "pid").c_str());
    ASSERT_GT(door_pid_, 0);
  }

  // Starts the door with the test's screen and waits until it waits for the choice.
  void StartAndWaitForLabels(bool leader = false) {
    StartDoor(kScreen, leader);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(client_->ReadUntil(LabelsDrawn)) << Printable(client_->received()) << ReadFile(door_->dir() / "err")
                                                 << ReadFile(door_->dir() / "out") << pane_.Capture();
    // The sysop sees the same screen.
    std::string screen = pane_.WaitForText("   NO!", seconds(10));
    ASSERT_NE(screen.find("THE TEST DISCLAIMER"), std::string::npos) << screen;
  }

  CallerListener listener_;
  std::unique_ptr<DoorProcess> door_;
  TmuxPane pane_;
  std::unique_ptr<TelnetClient> client_;
  pid_t door_pid_ = 0;
};

// A caller who takes the output slowly (here: not at all for a while) holds
// the door in the wait for room; the sysop sees what has been shown so far.
TEST_F(SocketCallerInPane, AWaitForRoomShowsTheScreenSoFar) {
  std::string screen = "\x1b[0m\x1b[2J\x1b[H";
  for (int i = 0; screen.size() < 20'000'000; ++i) screen += "filler line " + std::to_string(i) + "\r\n";
  ASSERT_NO_FATAL_FAILURE(StartDoor(screen));
  // The caller reads nothing yet: the door sends until the line is full and waits.
  const std::string shown = pane_.WaitForText("filler line", seconds(15));
  EXPECT_NE(shown.find("filler line"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("NO!"), std::string::npos) << "the door was not held: " << shown;
  EXPECT_EQ(client_->received().size(), 0u);
  // Then the caller takes it all and answers.
  ASSERT_TRUE(client_->ReadUntil(LabelsDrawn, seconds(60))) << ReadFile(door_->dir() / "err");
  client_->Send("\r");
  EXPECT_TRUE(client_->ReadUntilClosed(seconds(15)));
  EXPECT_EQ(LogTexts(door_->Log()), std::vector<std::string>{"Varnotte: User wheren't too lame"});
}

// The window closes: the terminal hangs up. The kernel sends SIGHUP to the
// session leader (the door itself, or the pane's shell, which ends and leaves
// the kernel's SIGHUP to its process group, the door's).
class ClosingTheWindow : public SocketCallerInPane, public ::testing::WithParamInterface<bool> {};

TEST_P(ClosingTheWindow, LeavesTheCallGoing) {
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(StartAndWaitForLabels(GetParam()));
  pane_.Kill();
  // The door goes on headless; the caller still moves the highlight and answers.
  for (const char* key : {"\x1b[D", "\x1b[C"}) {
    const size_t mark = client_->received().size();
    client_->Send(key);
    EXPECT_TRUE(client_->ReadUntil(
        [mark](const std::string& r) { return r.size() > mark && LabelsDrawn(r); }, seconds(10)))
        << "no redraw after " << Printable(key) << ": " << Printable(client_->received().substr(mark));
  }
  client_->Send("\r");
  EXPECT_TRUE(client_->ReadUntilContains("Coded by Tovra^QX", seconds(10))) << Printable(client_->received());
  EXPECT_TRUE(client_->ReadUntilClosed(seconds(15)));
  EXPECT_EQ(LogTexts(door_->Log()), std::vector<std::string>{"Varnotte: User wheren't too lame"});
  EXPECT_TRUE(door_->RecordWrittenBack());
}

INSTANTIATE_TEST_SUITE_P(Door, ClosingTheWindow, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "AsTheSessionLeader" : "AsAJobOfTheShell";
                         });

TEST_F(SocketCallerInPane, AHangUpSignalFromTheBbsStillEndsTheCall) {
  ASSERT_NO_FATAL_FAILURE(StartAndWaitForLabels());
  ASSERT_EQ(kill(door_pid_, SIGHUP), 0);
  EXPECT_TRUE(client_->ReadUntilClosed(seconds(15)));
  EXPECT_EQ(LogTexts(door_->Log()), std::vector<std::string>{"Carrier lost."});
  EXPECT_TRUE(door_->RecordWrittenBack());
}

}  // namespace
}  // namespace vesk::testing
