// What the host hands the parts it installs: the driver shows the host's
// screen before it blocks in a wait of its own (for a link opened before the
// driver was installed and for one opened after), the real program runner
// gives the program the host's terminal between showing the screen and
// taking the terminal back, and the sysop's lines for standard error wait
// while the installed view draws on a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/linux_fossil.h"
#include "platform/programs.h"
#include "platform/sysop_report.h"
#include "platform/video.h"
#include "support/temp_dir.h"

namespace vesk::platform {
namespace {

using testing::TempDir;

// A view that notes what it is asked to do, in order.
class NotingView final : public ConsoleView {
 public:
  void Present(const VideoBuffer& /*video*/, int /*column*/, int /*row*/) override { events.push_back("present"); }
  void StepAside() override { events.push_back("aside"); }
  void TakeBack() override { events.push_back("back"); }
  int TerminalFd() const override { return terminal_fd; }
  bool Headless() const override { return headless; }

  std::vector<std::string> events;
  int terminal_fd = -1;
  bool headless = true;
};

// Reads what `fd` has until `wanted` is among it (or a generous deadline).
std::string ReadUntil(int fd, const std::string& wanted) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (got.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[512];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

class HostPartsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    InstallHost({});
    unsetenv("VESK_PORT0");
  }
  TempDir dir_;
};

TEST_F(HostPartsTest, TheDriverShowsTheHostsScreenBeforeItWaitsForItsLink) {
  for (const bool opened_first : {true, false}) {
    SCOPED_TRACE(opened_first ? "the link opened before the driver was installed" : "the link opened after");
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    setenv("VESK_PORT0", ("raw:" + std::to_string(pair[0])).c_str(), 1);
    VideoBuffer video;
    std::string error;
    const std::string screen_file = dir_ / (opened_first ? "first.vid" : "after.vid");
    ASSERT_TRUE(video.KeepInFile(screen_file, &error)) << error;
    LocalConsole console{video};
    NotingView view;
    LinuxFossil fossil;
    if (opened_first) {
      ASSERT_EQ(fossil.Initialize(0), kFossilSignature);
    }
    InstallHost({.video = &video, .console = &console, .view = &view, .fossil = &fossil});
    if (!opened_first) {
      ASSERT_EQ(fossil.Initialize(0), kFossilSignature);
    }

    video.Put(0, 0, 'Q', 0x1E);
    view.events.clear();
    fossil.WaitForChange(0, 0);
    EXPECT_EQ(view.events, std::vector<std::string>{"present"});
    const std::string saved = dir_.Read(screen_file);
    ASSERT_GE(saved.size(), 2u);
    EXPECT_EQ(saved.substr(0, 2), "Q\x1e");

    fossil.Deinitialize(0);
    InstallHost({});
    close(pair[0]);
    close(pair[1]);
  }
}

TEST_F(HostPartsTest, TheRealRunnerGivesTheProgramTheHostsTerminalAndTakesItBack) {
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  NotingView view;
  view.terminal_fd = pipe_fds[1];  // stands for the sysop's terminal: the program's output lands here
  SpawnRunner runner;
  InstallHost({.view = &view, .programs = &runner});

  std::string reason;
  ASSERT_TRUE(programs().Run("/bin/sh", {"-c", "echo handed over"}, &reason)) << reason;
  EXPECT_EQ(view.events, (std::vector<std::string>{"present", "aside", "back"}));
  EXPECT_EQ(ReadUntil(pipe_fds[0], "handed over\n"), "handed over\n");

  // A program that cannot start leaves the terminal where it was.
  view.events.clear();
  EXPECT_FALSE(programs().Run(dir_ / "not-there", {}, &reason));
  EXPECT_TRUE(view.events.empty());
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

TEST_F(HostPartsTest, SysopLinesWaitWhileTheInstalledViewDrawsOnTheTerminal) {
  unsetenv("VESK_SYSOP_LOG");
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios modes{};
  ASSERT_EQ(tcgetattr(slave, &modes), 0);
  cfmakeraw(&modes);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &modes), 0);
  const int saved_stderr = dup(STDERR_FILENO);
  ASSERT_GE(saved_stderr, 0);
  ASSERT_EQ(dup2(slave, STDERR_FILENO), STDERR_FILENO);
  PrepareSysopLines();

  // A line written straight to standard error after the sysop line shows
  // which of the two reached the terminal first.
  auto report_then_mark = [](const char* subject, const char* mark) {
    ReportFailure("open", subject, "held or not");
    EXPECT_EQ(write(STDERR_FILENO, mark, std::char_traits<char>::length(mark)),
              static_cast<ssize_t>(std::char_traits<char>::length(mark)));
  };
  NotingView drawing;
  drawing.headless = false;
  InstallHost({.view = &drawing});
  report_then_mark("/while/drawn", "<mark 1>");
  InstallHost({});  // headless: the terminal is given back
  FlushDeferredStderr();
  report_then_mark("/while/headless", "<mark 2>");

  dup2(saved_stderr, STDERR_FILENO);
  close(saved_stderr);
  close(slave);
  const std::string got = ReadUntil(master, "<mark 2>");
  close(master);
  const size_t drawn = got.find("vesk: cannot open /while/drawn: held or not\n");
  const size_t headless = got.find("vesk: cannot open /while/headless: held or not\n");
  ASSERT_NE(drawn, std::string::npos) << got;
  ASSERT_NE(headless, std::string::npos) << got;
  EXPECT_GT(drawn, got.find("<mark 1>")) << "a sysop line reached the terminal the local screen was drawn on";
  EXPECT_LT(headless, got.find("<mark 2>")) << "a sysop line waited with no screen on the terminal";
}

}  // namespace
}  // namespace vesk::platform
