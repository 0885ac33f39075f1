// The sysop's terminal, tested in real terminals: tmux panes running
// build/vesk-keys (screen contents, colours, keys, resizes, giving the
// terminal back), and a pseudo-terminal for what the view writes.
#include "platform/terminal_view.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/cp437.h"
#include "platform/host.h"
#include "platform/real_host.h"
#include "platform/scan_codes.h"
#include "support/door_process.h"
#include "support/temp_dir.h"
#include "support/tmux_capture.h"
#include "support/wait_until.h"

namespace vesk::platform {
namespace {

using testing::TempDir;

// ---------------------------------------------------------------------------
// The scan-code table itself.

TEST(ScanCodesTest, AltKeysOfTheTable) {
  struct Case {
    char32_t ch;
    uint8_t scan;
  };
  const Case letters[] = {{'q', 0x10}, {'w', 0x11}, {'e', 0x12}, {'r', 0x13}, {'t', 0x14}, {'y', 0x15},
                          {'u', 0x16}, {'i', 0x17}, {'o', 0x18}, {'p', 0x19}, {'a', 0x1E}, {'s', 0x1F},
                          {'d', 0x20}, {'f', 0x21}, {'g', 0x22}, {'h', 0x23}, {'j', 0x24}, {'k', 0x25},
                          {'l', 0x26}, {'z', 0x2C}, {'x', 0x2D}, {'c', 0x2E}, {'v', 0x2F}, {'b', 0x30},
                          {'n', 0x31}, {'m', 0x32}, {'J', 0x24}, {'Q', 0x10}, {'1', 0x78}, {'0', 0x81},
                          {'-', 0x82}, {'=', 0x83}, {'[', 0}, {' ', 0}, {0xE9, 0}};
  for (const Case& c : letters) EXPECT_EQ(AltScanOf(c.ch), c.scan) << "char " << uint32_t(c.ch);

  // Alt with F1-F10 is 68h-71h; the cursor keys have their own Alt codes.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(AltVariantOf(0x3B + i), 0x68 + i);
  EXPECT_EQ(AltVariantOf(scan::kUp), 0x98);
  EXPECT_EQ(AltVariantOf(scan::kDel), 0xA3);
  EXPECT_EQ(AltVariantOf(0x10), 0);  // already an Alt code
}

TEST(ScanCodesTest, RowsAreConsistent) {
  std::vector<int> seen(256, 0);
  for (const ExtendedKeyRow& row : kExtendedKeys) {
    EXPECT_NE(std::string(row.xterm_modified).find('#'), std::string::npos) << row.capability;
    for (uint8_t code : {row.ctrl, row.alt}) {
      ASSERT_NE(code, 0) << row.capability;
      EXPECT_EQ(seen[code]++, 0) << "scan code " << std::hex << int(code) << " twice";
    }
    EXPECT_EQ(seen[row.plain]++, 0) << row.capability;
  }
}

// ---------------------------------------------------------------------------
// Helpers for tmux.

bool TmuxAvailable() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

using testing::RunCommand;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Utf8(std::string_view cp437) { return Cp437ToUtf8(cp437); }

// In a sanitizer build the signals keep their default actions (which the
// tests expect), and ncurses' one-time allocations are not reported as leaks.
const std::string kSanitizerOptions =
    "ASAN_OPTIONS=detect_leaks=0:handle_segv=0:handle_abort=0:handle_sigbus=0:handle_sigfpe=0";

// A tmux server of our own (private socket) with one session "t" whose pane
// runs a script in a temporary directory.
class TmuxTest : public ::testing::Test {
 public:
  void SetUp() override {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    socket_ = "vesk-terminal-" + std::to_string(getpid());
  }
  // A fresh server on a socket of its own: a new one on the old socket could
  // meet the old server still shutting down.
  void NewServer() {
    KillServer();
    socket_ = "vesk-terminal-" + std::to_string(getpid()) + "-" + std::to_string(++servers_);
  }
  void TearDown() override {
    if (!socket_.empty()) KillServer();
  }
  // Ends the server and removes its socket, which tmux leaves behind.
  void KillServer() {
    Tmux("kill-server");
    const char* dir = std::getenv("TMUX_TMPDIR");
    std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/tmux-" +
                       std::to_string(getuid()) + "/" + socket_;
    unlink(path.c_str());
  }

  std::string Tmux(const std::string& args) {
    return RunCommand("tmux -u -L " + socket_ + " -f /dev/null " + args + " 2>/dev/null");
  }

  // Runs vesk-keys in a pane of the given size. `env` goes before the
  // program; `stdio` is its redirection (by default away from the terminal,
  // which otherwise counts as the caller's line). The script then records
  // the exit status and the terminal modes, and stays for the checks.
  void Start(int width, int height, const std::string& env = "",
             const std::string& stdio = "</dev/null >/dev/null") {
    std::string script =
        "#!/bin/sh\n"
        "cd '" + dir_.path() + "'\n"
        "stty -a > before.txt\n"
        "sh -c 'echo $$ > pid.txt; exec env" + vesk::testing::UnsetDoorVariables() + " " + kSanitizerOptions + " " + env + " " VESK_BUILD_DIR "/vesk-keys 30 " + stdio +
        " 2>err.txt'\n"
        "echo $? > status.txt\n"
        "stty -a > after.txt\n"
        "echo END-OF-RUN\n"
        "sleep 60\n";
    std::string path = dir_.Write("run.sh", script);
    chmod(path.c_str(), 0755);
    Tmux("new-session -d -s t -x " + std::to_string(width) + " -y " + std::to_string(height) + " " + path);
  }

  std::string Capture(bool escapes = false) { return Tmux(std::string("capture-pane -p ") + (escapes ? "-e " : "") + "-t t"); }

  // Polls the pane (bounded) until `ok` holds for its text; returns the last capture.
  std::string WaitFor(const std::function<bool(const std::string&)>& ok, int ms = 5000) {
    std::string text;
    vesk::testing::WaitUntil([&] { return ok(text = Capture()); }, std::chrono::milliseconds(ms),
                             std::chrono::milliseconds(20));
    return text;
  }
  std::string WaitForText(const std::string& needle, int ms = 5000) {
    return WaitFor([&](const std::string& t) { return t.find(needle) != std::string::npos; }, ms);
  }

  // Waits for the program's screen: the box title is drawn.
  bool WaitForScreen() { return WaitForText("vesk-keys").find("vesk-keys") != std::string::npos; }

  std::string Row(const std::string& capture, int row) {
    std::vector<std::string> lines = Lines(capture);
    return row - 1 < static_cast<int>(lines.size()) ? lines[row - 1] : std::string();
  }

  std::string socket_;
  int servers_ = 0;
  TempDir dir_;
};

// Whether `stty -a` output shows `flag` set (as a word, not "-flag").
bool FlagSet(const std::string& stty, const std::string& flag) {
  std::istringstream in(stty);
  for (std::string word; in >> word;) {
    if (word == flag) return true;
  }
  return false;
}

// The screen vesk-keys draws, rows as the terminal shows them.
const char* const kBoxTop = "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB";
const char* const kBoxMiddle = "\xBA vesk-keys \x01\x02\x03\x04\x05\x06 \xB0\xB1\xB2\xDB \xE1\xFE\x7F  \xBA";
const char* const kGraphics = "\xDA\xC4\xC2\xC4\xBF \x18\x19\x1A\x1B \x10\x11\x1E\x1F \x82\x85\x87 \xE0\xE3\xEA\xF8";

class TerminalScreenTest : public TmuxTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TerminalScreenTest, KnownScreenWithGlyphsAndColours) {
  Start(100, 30, std::string("TERM=") + GetParam());
  ASSERT_TRUE(WaitForScreen()) << Capture() << dir_.Read("err.txt");
  std::string text = WaitForText("Count: 0");
  EXPECT_EQ(Row(text, 2), "  " + Utf8(kBoxTop));
  EXPECT_EQ(Row(text, 3), "  " + Utf8(kBoxMiddle));
  EXPECT_EQ(Row(text, 3), "  ║ vesk-keys ☺☻♥♦♣♠ ░▒▓█ ß■⌂  ║");
  EXPECT_EQ(Row(text, 6), "  " + Utf8(kGraphics));
  EXPECT_EQ(Row(text, 8), "  red white-on-red blink");
  EXPECT_EQ(Row(text, 20), "Keys:");
  // The bottom-right cell of the 80 x 25 screen.
  EXPECT_EQ(Row(text, 25), std::string(79, ' ') + "#");
  EXPECT_EQ(Row(text, 26), "");  // nothing beyond the PC's screen

  // Colours, read back from tmux's cells.
  struct Expect {
    int row, column;  // 1-based
    std::string text;
    int fg, bg;
    bool blink;
  };
  const Expect expect[] = {
      {2, 3, "╔", 14, 1, false},  // yellow (bright brown) on blue
      {3, 5, "v", 14, 1, false},
      {8, 3, "r", 4, 0, false},   // red on black
      {8, 7, "w", 15, 4, false},  // bright white on red
      {8, 20, "b", 11, 2, true},  // bright cyan on green, blinking
      {6, 3, "┌", 7, 0, false},   // light grey on black
  };
  // PC colour numbers from the terminal's (ANSI order: red 1, blue 4).
  auto pc = [](int ansi) {
    static const int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return kAnsiToPc[ansi & 7] + (ansi & 8);
  };
  std::vector<std::string> escaped = Lines(Capture(true));
  for (const Expect& e : expect) {
    ASSERT_LT(e.row - 1, static_cast<int>(escaped.size()));
    std::vector<testing::CapturedCell> cells = testing::ParseCaptureLine(escaped[e.row - 1]);
    ASSERT_LT(e.column - 1, static_cast<int>(cells.size())) << "row " << e.row;
    const testing::CapturedCell& cell = cells[e.column - 1];
    EXPECT_EQ(cell.text, e.text) << "row " << e.row << " column " << e.column;
    EXPECT_EQ(pc(cell.Foreground16()), e.fg) << "row " << e.row << " column " << e.column;
    EXPECT_EQ(pc(cell.Background16()), e.bg) << "row " << e.row << " column " << e.column;
    EXPECT_EQ(cell.blink, e.blink) << "row " << e.row << " column " << e.column;
  }

  // The cursor stands where the local console's is: column 1 of row 22.
  EXPECT_EQ(Tmux("display -p -t t '#{cursor_x},#{cursor_y},#{cursor_flag}'"), "0,21,1\n");
}

// screen: tmux's own default, 8 colours (bright as bold); tmux-256color and
// xterm-256color: 16 colours and terminfo entries with other key sequences.
INSTANTIATE_TEST_SUITE_P(Terminals, TerminalScreenTest,
                         ::testing::Values("screen", "tmux-256color", "xterm-256color"));

class TerminalKeysTest : public TmuxTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TerminalKeysTest, KeysArriveAsPcKeyCodes) {
  Start(100, 30, std::string("TERM=") + GetParam());
  ASSERT_TRUE(WaitForScreen()) << Capture() << dir_.Read("err.txt");
  struct Case {
    std::string send;  // tmux send-keys arguments
    std::string codes;
  };
  const Case cases[] = {
      {"F1", "00 3B"},
      {"M-j", "00 24"},
      {"Up", "00 48"},
      {"Left", "00 4B"},
      {"M-F3", "00 6A"},
      {"C-c", "03"},
      {"Down", "00 50"},
      {"Right", "00 4D"},
      {"Home", "00 47"},
      {"End", "00 4F"},
      {"PPage", "00 49"},
      {"NPage", "00 51"},
      {"IC", "00 52"},
      {"DC", "00 53"},
      {"F5", "00 3F"},
      {"F10", "00 44"},
      {"M-q", "00 10"},
      {"M-Q", "00 10"},
      {"M-m", "00 32"},
      {"M-F1", "00 68"},
      {"M-F10", "00 71"},
      {"Escape", "1B"},
      {"Enter", "0D"},
      {"BSpace", "08"},
      {"Tab", "09"},
      {"a", "61"},
      {"C-z", "1A"},
      {"C-s", "13"},
      {"C-\\\\", "1C"},
      {"-l é", "82"},
      {"-H 1b 1b 4f 50", "00 68"},               // ESC ESC O P: Alt-F1 as some tmux setups send it
      {"-H 1b 5b 31 3b 33 50", "00 68"},         // ESC [ 1 ; 3 P: xterm's Alt-F1
      {"-H 1b 5b 32 31 3b 33 7e", "00 71"},      // ESC [ 2 1 ; 3 ~: xterm's Alt-F10
      {"-H 1b 5b 5b 41", "00 3B"},               // the Linux console's F1
      {"-H 1b 5b 31 31 7e", "00 3B"},            // vt220's F1
      {"-H 1b 5b 31 3b 35 44", "00 73"},         // Ctrl-Left
      {"-H 1b 1b 5b 41", "00 98"},               // ESC then Up: Alt-Up
  };
  int count = 0;
  for (const Case& c : cases) {
    Tmux("send-keys -t t " + c.send);
    ++count;
    std::string want = "Count: " + std::to_string(count) + " Last: " + c.codes;
    std::string text = WaitFor([&](const std::string& t) { return Row(t, 21).find("Count: " + std::to_string(count) + " ") == 0; });
    EXPECT_EQ(Row(text, 21), want) << "sent " << c.send;
    if (Row(text, 21).find("Count: " + std::to_string(count) + " ") != 0) break;  // out of step
  }
  // Row 20 lists the last ten keys.
  std::string keys = "Keys:";
  for (size_t i = std::size(cases) - 10; i < std::size(cases); ++i) keys += " " + cases[i].codes + ",";
  keys.pop_back();
  EXPECT_EQ(Row(Capture(), 20), keys);
  Tmux("send-keys -t t q");
  EXPECT_NE(WaitForText("END-OF-RUN").find("END-OF-RUN"), std::string::npos);
  EXPECT_EQ(dir_.Read("status.txt"), "0\n");
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalKeysTest,
                         ::testing::Values("screen", "tmux-256color", "xterm-256color", "linux"));

// The modes and screen of the terminal after every kind of end.
TEST_F(TmuxTest, TerminalIsGivenBackAtEveryEnd) {
  struct Case {
    const char* name;
    std::function<void(TmuxTest&, pid_t)> end;
    const char* status;
  };
  const Case cases[] = {
      {"q key", [](TmuxTest& t, pid_t) { t.Tmux("send-keys -t t q"); }, "0\n"},
      {"abort", [](TmuxTest& t, pid_t) { t.Tmux("send-keys -t t !"); }, "134\n"},
      {"exit() without Restore", [](TmuxTest& t, pid_t) { t.Tmux("send-keys -t t x"); }, "5\n"},
      {"SIGINT", [](TmuxTest&, pid_t pid) { kill(pid, SIGINT); }, "130\n"},
      {"SIGQUIT", [](TmuxTest&, pid_t pid) { kill(pid, SIGQUIT); }, "131\n"},
      {"SIGSEGV", [](TmuxTest&, pid_t pid) { kill(pid, SIGSEGV); }, "139\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewServer();
    for (const char* f : {"pid.txt", "status.txt", "after.txt", "before.txt"}) std::remove((dir_ / f).c_str());
    Start(100, 30);
    ASSERT_TRUE(WaitForScreen()) << Capture() << dir_.Read("err.txt");
    EXPECT_EQ(Tmux("display -p -t t '#{alternate_on}'"), "1\n");
    // In raw mode while it runs: Ctrl-C is a key, not a signal.
    Tmux("send-keys -t t C-c");
    EXPECT_NE(WaitForText("Last: 03").find("Last: 03"), std::string::npos);
    pid_t pid = std::atoi(dir_.Read("pid.txt").c_str());
    ASSERT_GT(pid, 0);
    c.end(*this, pid);
    std::string text = WaitForText("END-OF-RUN");
    ASSERT_NE(text.find("END-OF-RUN"), std::string::npos) << text;
    EXPECT_EQ(dir_.Read("status.txt"), c.status);
    std::string before = dir_.Read("before.txt"), after = dir_.Read("after.txt");
    for (const char* flag : {"icanon", "isig", "echo", "ixon", "icrnl", "opost"}) {
      EXPECT_TRUE(FlagSet(before, flag)) << flag << "\n" << before;
    }
    EXPECT_EQ(after, before);
    EXPECT_EQ(Tmux("display -p -t t '#{alternate_on},#{cursor_flag},#{keypad_cursor_flag}'"), "0,1,0\n");
  }
}

TEST_F(TmuxTest, SmallTerminalIsCutAndAResizeRedraws) {
  Start(50, 15);
  ASSERT_TRUE(WaitForScreen()) << Capture() << dir_.Read("err.txt");
  std::string text = Capture();
  std::string middle = Utf8(kBoxMiddle);
  // 50 columns: the box is whole (it ends in column 34); the last cell is cut off.
  EXPECT_EQ(Row(text, 3), "  " + middle);
  EXPECT_EQ(Lines(text).size(), 15u);
  EXPECT_EQ(text.find('#'), std::string::npos);
  Tmux("resize-window -t t -x 20 -y 15");
  text = WaitFor([&](const std::string& t) { return Row(t, 3).size() < middle.size(); });
  // 20 columns: "  " and the first 18 cells of the box row.
  std::string cut = Utf8(std::string(kBoxMiddle).substr(0, 18));
  EXPECT_EQ(Row(text, 3), "  " + cut);

  // Keys still arrive while the rows that show them are cut off.
  Tmux("send-keys -t t F1");
  Tmux("resize-window -t t -x 100 -y 30");
  text = WaitForText("Count: 1");
  EXPECT_EQ(Row(text, 3), "  " + middle);
  EXPECT_EQ(Row(text, 20), "Keys: 00 3B");
  EXPECT_EQ(Row(text, 21), "Count: 1 Last: 00 3B");
  EXPECT_EQ(Row(text, 25), std::string(79, ' ') + "#");
}

// Started from the sysop's shell with its standard input and output on the
// terminal, a door whose caller is elsewhere (a socket, or a local call)
// shows the sysop's screen there.
TEST_F(TmuxTest, TerminalIsTheSysopsWhenTheCallerIsElsewhere) {
  Start(100, 30, "VESK_PORT0=telnet:3", "");
  ASSERT_TRUE(WaitForScreen()) << Capture() << dir_.Read("err.txt");
  EXPECT_EQ(dir_.Read("err.txt"), "");
}

// No sysop's screen: the program hears it as a headless console. A terminal
// the screen cannot be drawn on says why, on itself and on stderr (its keys
// are still read).
TEST_F(TmuxTest, HeadlessWithoutAUsableTerminal) {
  struct Case {
    const char* name;
    std::string env, stdio;
    std::string notice;  // the line that says why no screen is drawn
  };
  const Case cases[] = {
      {"caller on the same terminal (stdin and stdout)", "VESK_PORT0=stdio", "", ""},
      {"caller on stdout only", "VESK_PORT0=stdio", "</dev/null", ""},
      {"caller on stdin only", "VESK_PORT0=stdio", ">/dev/null", ""},
      {"caller on another port's stdio link", "VESK_PORT3=stdio", "", ""},
      {"a serial link naming this terminal", "VESK_PORT1=/dev/tty", "</dev/null >/dev/null", ""},
      {"VESK_CONSOLE=none", "VESK_CONSOLE=none", "</dev/null >/dev/null", ""},
      {"TERM=dumb", "TERM=dumb", "</dev/null >/dev/null",
       "vesk: cannot draw the local screen on /dev/tty: TERM=dumb has no cursor addressing; its keys still work"},
      {"TERM empty", "TERM=", "</dev/null >/dev/null", "vesk: cannot draw the local screen on /dev/tty: TERM is empty; its keys still work"},
      {"TERM unknown", "TERM=no-such-terminal-vesk", "</dev/null >/dev/null",
       "vesk: cannot draw the local screen on /dev/tty: TERM=no-such-terminal-vesk unknown to terminfo; its keys still work"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewServer();
    std::remove((dir_ / "status.txt").c_str());
    Start(100, 30, c.env, c.stdio);
    std::string text = WaitForText("END-OF-RUN");
    ASSERT_NE(text.find("END-OF-RUN"), std::string::npos) << text;
    EXPECT_EQ(dir_.Read("status.txt"), "3\n");
    EXPECT_EQ(dir_.Read("err.txt"), (c.notice.empty() ? "" : c.notice + "\n") + "vesk-keys: headless console\n");
    // The notice may wrap at the pane's edge: looked for with wrapped lines joined.
    const std::string joined = Tmux("capture-pane -p -J -t t");
    if (c.notice.empty()) {
      EXPECT_EQ(joined.find("/dev/tty"), std::string::npos) << joined;
    } else {
      EXPECT_NE(joined.find(c.notice), std::string::npos) << joined;
    }
    EXPECT_EQ(text.find("vesk-keys"), std::string::npos) << text;
    EXPECT_EQ(dir_.Read("after.txt"), dir_.Read("before.txt"));
  }
}

// ---------------------------------------------------------------------------
// What the view writes, read from the master side of a pseudo-terminal: a
// frame is drawn once, a wait with nothing changed writes nothing, and many
// changes between two waits go out as one update.

class PtyViewTest : public ::testing::Test {
 protected:
  // Runs `child` in a process whose controlling terminal is a new pty of
  // 100 x 30, with stdin and stdout elsewhere.
  void Run(const std::function<void()>& child) {
    winsize size{30, 100, 0, 0};
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      setenv("TERM", "xterm-256color", 1);
      unsetenv("VESK_CONSOLE");
      child();
      _exit(0);
    }
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  // What the terminal received up to the child's next mark, and the mark.
  std::string NextStep(std::string* output) {
    std::string& in = received_;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      size_t open = in.find("<<");
      size_t close_mark = open == std::string::npos ? open : in.find(">>", open);
      if (close_mark != std::string::npos) {
        *output = in.substr(0, open);
        std::string mark = in.substr(open + 2, close_mark - open - 2);
        in.erase(0, close_mark + 2);
        return mark;
      }
      if (std::chrono::steady_clock::now() > until) return "(time-out) " + in;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[8192];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) return "(end) " + in;
      in.append(buf, n);
    }
  }

  pid_t pid_ = -1;
  int master_ = -1;
  std::string received_;
};

// A mark in the terminal's output stream, written straight to the terminal.
void Mark(const std::string& name) {
  int fd = open("/dev/tty", O_RDWR);
  std::string text = "<<" + name + ">>";
  (void)!write(fd, text.data(), text.size());
  close(fd);
}

bool TtyIs(tcflag_t all_of_these_set, tcflag_t none_of_these) {
  int fd = open("/dev/tty", O_RDWR);
  termios modes{};
  tcgetattr(fd, &modes);
  close(fd);
  return (modes.c_lflag & all_of_these_set) == all_of_these_set && (modes.c_lflag & none_of_these) == 0;
}

// The printed text of terminal output: control sequences taken out.
std::string WithoutEscapes(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\x1b' && i + 1 < s.size()) {
      if (s[i + 1] == '[') {
        i += 2;
        while (i < s.size() && !(s[i] >= 0x40 && s[i] <= 0x7E)) ++i;
      } else if (s[i + 1] == '(' || s[i + 1] == ')') {
        i += 2;
      } else {
        i += 1;
      }
      continue;
    }
    if (static_cast<unsigned char>(s[i]) >= 0x20) out += s[i];
  }
  return out;
}

TEST_F(PtyViewTest, DrawsOnlyWhatChangedOncePerPresent) {
  Run([] {
    auto terminal = OpenTerminalConsole();
    if (!terminal) {
      Mark("headless");
      return;
    }
    Mark(TtyIs(0, ICANON | ISIG | ECHO) ? "raw" : "cooked");
    VideoBuffer video;
    video.Put(0, 0, 0xDB, 0x1E);
    ConsoleView* view = terminal->View();
    view->Present(video, 5, 5);
    Mark("first");
    view->Present(video, 5, 5);
    Mark("unchanged");
    for (int i = 0; i < 200; ++i) video.Put(10, 3, static_cast<uint8_t>('A' + i % 26), 0x07);
    video.Put(10, 3, 'Z', 0x07);
    view->Present(video, 5, 5);
    Mark("one cell");
    view->Present(video, 6, 5);
    Mark("cursor");
    view->Beep();
    Mark("beep");
    view->Restore();
    Mark(TtyIs(ICANON | ISIG | ECHO, 0) ? "restored" : "not restored");
  });
  std::string out;
  ASSERT_EQ(NextStep(&out), "raw");
  EXPECT_NE(out.find("\x1b[?1049h"), std::string::npos);  // xterm's alternate screen
  ASSERT_EQ(NextStep(&out), "first");
  EXPECT_NE(out.find("█"), std::string::npos);
  ASSERT_EQ(NextStep(&out), "unchanged");
  EXPECT_EQ(out, "");
  ASSERT_EQ(NextStep(&out), "one cell");
  // The last of 200 writes, once: no 'A'..'Y' went out.
  EXPECT_EQ(WithoutEscapes(out), "Z") << out;
  EXPECT_LT(out.size(), 64u) << out;
  ASSERT_EQ(NextStep(&out), "cursor");
  EXPECT_FALSE(out.empty());
  EXPECT_LT(out.size(), 16u) << out;
  ASSERT_EQ(NextStep(&out), "beep");
  EXPECT_EQ(out, "\a");
  ASSERT_EQ(NextStep(&out), "restored");
  EXPECT_NE(out.find("\x1b[?1049l"), std::string::npos);
}


// The sysop's terminal hung up while no hang-up signal reaches the door (a
// door in a background job of the closed terminal's shell): the terminal's
// descriptor then reports a hang-up on every wait, and waiting on it again
// would make every wait return at once, a busy loop for the rest of the call.
TEST_F(PtyViewTest, AHungUpTerminalIsNoLongerWaitedOn) {
  int report[2], go[2];
  ASSERT_EQ(pipe(report), 0);
  ASSERT_EQ(pipe(go), 0);
  Run([&] {
    signal(SIGHUP, SIG_IGN);
    InstallRealHost();
    char r = host().keyboard->WaitFd() >= 0 ? 'T' : 'H';
    (void)!write(report[1], &r, 1);
    char c;
    (void)!read(go[0], &c, 1);  // the terminal is gone now
    for (int i = 0; i < 3; ++i) WaitForInputOrTick();
    r = host().keyboard->WaitFd() < 0 && !host().keyboard->KeyPressed() ? 'G' : 'S';
    (void)!write(report[1], &r, 1);
  });
  close(report[1]);
  close(go[0]);
  char r = 0;
  ASSERT_EQ(read(report[0], &r, 1), 1);
  ASSERT_EQ(r, 'T') << "the terminal was not taken as the sysop's screen";
  close(master_);
  master_ = -1;
  ASSERT_EQ(write(go[1], "g", 1), 1);
  ASSERT_EQ(read(report[0], &r, 1), 1);
  EXPECT_EQ(r, 'G') << "the hung-up terminal is still waited on";
  close(report[0]);
  close(go[1]);
}

}  // namespace
}  // namespace vesk::platform
