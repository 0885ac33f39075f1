// Runs the built door binary for a test, the way a BBS does: a sample BBS in a
// temporary directory, the door (with its own copy of varnotte.ans and
// varnotte.cfg) in another, drop files in the node directory, the caller on a
// socket the door inherits as descriptor 3, no local screen. The test plays
// the caller through a telnet client on the other end of the socket.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"
#include "support/ra_files.h"
#include "support/temp_dir.h"

struct telnet_t;
union telnet_event_t;

namespace vesk::testing {

// The caller's side of a telnet connection: answers the door's option offers
// like a real client (DO for its WILLs, WILL BINARY for DO BINARY), keeps the
// data bytes it receives, escapes IAC in what it sends.
class TelnetClient {
 public:
  explicit TelnetClient(int fd);
  ~TelnetClient();
  TelnetClient(const TelnetClient&) = delete;
  TelnetClient& operator=(const TelnetClient&) = delete;

  void Send(std::string_view bytes);
  // Sends bytes without telnet escaping (for raw protocol tests).
  void SendRaw(std::string_view bytes);
  // Reads until `done(received)` holds, the peer closes, or the time is up.
  // True when `done` held.
  bool ReadUntil(const std::function<bool(const std::string&)>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool ReadUntilContains(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Reads until the door closes the connection; true when it did in time.
  bool ReadUntilClosed(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void Close();

  const std::string& received() const { return received_; }
  bool closed() const { return closed_; }
  // Options the door said WILL / DO for.
  bool door_will(int option) const { return door_will_.count(option) != 0; }
  bool door_do(int option) const { return door_do_.count(option) != 0; }
  int fd() const { return fd_; }

 private:
  static void OnEvent(telnet_t* t, ::telnet_event_t* ev, void* self);
  bool Pump(int timeout_ms);

  int fd_ = -1;
  telnet_t* telnet_ = nullptr;
  std::string received_;
  bool closed_ = false;
  std::map<int, bool> door_will_, door_do_;
};

struct DoorRunOptions {
  uint16_t baud = 38400;         // 0: a local call (no link is opened)
  // "telnet", "raw", "" (no VESK_PORT0); "stdio-pty": the door's standard
  // input and output are a pseudo-terminal (in its default cooked modes) that
  // is also its controlling terminal, the client on the master side;
  // "tcp": the door connects to a server the test opens (tcp:127.0.0.1:PORT)
  // and the client is the one connection it accepts.
  std::string link = "telnet";
  // "stdio-pty" only: standard error on the pty too, as a BBS that runs its
  // doors on a pseudo-terminal gives it (Stderr() then stays empty).
  bool stderr_on_pty = false;
  std::string varnotte_cfg{};    // empty: the installed sample
  std::string varnotte_ans{};    // empty: the installed sample
  bool install_ans = true;
  std::map<std::string, std::string> env{};  // more environment
  std::function<void(ExitInfoRecord&)> edit_exit_info{};
  std::function<void(ConfigRecord&)> edit_config{};
  // The built door to run: "varnotte", or "vesk-example-door" (installed
  // with its menu screens).
  std::string door = "varnotte";
  uint64_t file_size_limit = 0;  // RLIMIT_FSIZE for the door in bytes; 0: none
};

class DoorProcess {
 public:
  explicit DoorProcess(const DoorRunOptions& options = {});
  ~DoorProcess();

  // Starts the door. The caller's client is then client().
  void Start();
  TelnetClient& client() { return *client_; }
  // The master side of the "stdio-pty" link (-1 otherwise).
  int pty_master() const { return pty_master_; }
  // The pty's modes as the door found them.
  const termios& pty_modes_at_start() const { return pty_modes_at_start_; }

  // Waits for the door to end; returns its exit code (128 + signal number
  // for a signal, -1 when it did not end in time: it is then killed).
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(15));
  void Signal(int signo);
  pid_t pid() const { return pid_; }

  // What the door wrote to its standard output and error.
  std::string Stdout();
  std::string Stderr();

  const SampleBbs& bbs() const { return bbs_; }
  const TempDir& dir() const { return dir_; }
  std::string NodePath(std::string_view name) const { return bbs_.node_directory + "/" + std::string(name); }
  std::string RaPath(std::string_view name) const { return bbs_.ra_directory + "/" + std::string(name); }
  std::string DoorDirectory() const { return door_dir_; }
  // The BBS log's lines.
  std::string Log() const;
  ExitInfoRecord ExitInfoNow() const;
  const ExitInfoRecord& ExitInfoBefore() const { return exit_info_before_; }
  // Whether the door wrote the caller's record back: the record given to it
  // has TimeOfCreation "--:--", and the write-back stamps the time.
  bool RecordWrittenBack() const;

  // A shell command that runs the door as Start() does, but with the
  // terminal it is started in as its local screen (VESK_CONSOLE unset) and
  // no link unless the options name one; for runs in a tmux pane. Standard
  // input and output are the files given (not the terminal, which would
  // otherwise count as the caller's line).
  std::string ShellCommand(const std::string& stdin_path = "/dev/null",
                           const std::string& stdout_path = "/dev/null",
                           const std::string& stderr_path = "/dev/null") const;

 private:
  void Drain();

  DoorRunOptions options_;
  TempDir dir_;
  SampleBbs bbs_;
  std::string door_dir_;
  ExitInfoRecord exit_info_before_;
  pid_t pid_ = -1;
  int stdout_fd_ = -1, stderr_fd_ = -1;
  std::string stdout_, stderr_;
  std::unique_ptr<TelnetClient> client_;
  int exit_code_ = -1;
  bool ended_ = false;
  int pty_master_ = -1;
  termios pty_modes_at_start_{};
};

// The built programs.
std::string BuiltProgram(std::string_view name);

// Runs a shell command and returns what it printed on standard output.
std::string RunCommand(const std::string& command);

// The caller's bytes up to now end with the NO! label: the door has drawn
// both labels and waits for a key (the NO! label is the last thing it writes
// before each wait).
bool LabelsDrawn(const std::string& received);

// Polls the local screen a door keeps in `video_file` (VESK_VIDEO: 80 x 25
// cells of character and attribute) until its characters hold `text`, for
// up to `limit`; true when they do.
bool LocalScreenShows(const std::string& video_file, std::string_view text,
                      std::chrono::milliseconds limit = std::chrono::seconds(10));

// A tmux server of its own (a private socket) with one session whose pane
// runs a command; everything is killed when it goes.
class TmuxPane {
 public:
  // True when tmux runs here.
  static bool Available();
  TmuxPane();
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  // Starts `command` (run by sh) in a pane of `columns` x `rows` (80 x 25
  // unless given) with TERM=`term`.
  void Start(const std::string& command, const std::string& term = "xterm-256color", int columns = 80,
             int rows = 25);
  // The pane's text; with `escapes`, its colours as SGR codes too.
  std::string Capture(bool escapes = false);
  // Polls the pane (up to `timeout`) until `ok` holds; returns the last capture.
  std::string WaitFor(const std::function<bool(const std::string&)>& ok,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5));
  std::string WaitForText(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // The pane's text with lines that wrapped at the pane's edge joined, polled
  // (up to `timeout`) until it holds `text`; returns the last capture.
  std::string WaitForJoinedText(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // tmux send-keys arguments (key names such as Left, Enter).
  void SendKeys(const std::string& keys);
  // Appends from now on every byte the pane's program writes to its
  // terminal to the file `path`.
  void PipeOutput(const std::string& path);
  // Row `row` (1-based) of a capture.
  static std::string Row(const std::string& capture, int row);
  // One cell of an escaped capture row (1-based column): its text and PC colours.
  struct Cell {
    std::string text;
    int fg = 7, bg = 0;
  };
  static std::vector<Cell> Cells(const std::string& escaped_row);
  void Kill();

 private:
  std::string Tmux(const std::string& args);
  std::string socket_;
  bool running_ = false;
};

// A running bbs-sim (the test BBS) with its root in a temporary directory.
class BbsSimProcess {
 public:
  explicit BbsSimProcess(std::vector<std::string> args = {}, const std::string& root = "");
  ~BbsSimProcess();
  BbsSimProcess(const BbsSimProcess&) = delete;
  BbsSimProcess& operator=(const BbsSimProcess&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& root() const { return root_; }
  // A new TCP connection to it, or -1.
  int Connect() const;
  // Reads its standard output until a line contains `text` (bounded).
  bool WaitForOutput(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  std::string Output();
  void Signal(int signo);
  // Waits for it to end; its exit code, or -1 when it did not end in time.
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(15));
  std::string Log() const;  // RA/RA.LOG

 private:
  TempDir dir_;
  std::string root_;
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int port_ = 0;
  std::string output_;
  bool ended_ = false;
  int code_ = -1;
};

// env(1) options (" -u NAME" each) that unset every VESK_ variable of this
// process but VESK_CONSOLE: a program started in a terminal then sees only
// the VESK_ variables its command sets, not one an earlier test of this
// process left set (a VESK_PORTn naming a pty this terminal now has).
std::string UnsetDoorVariables();

// Waits until process `pid` sleeps and `progress` (a count it moves, such as
// its wake-ups or the bytes it has sent) holds still across a tenth of a
// second; false when that does not happen within `limit`.
bool WaitUntilSettled(pid_t pid, const std::function<long()>& progress,
                      std::chrono::milliseconds limit = std::chrono::seconds(20));

// The texts of the log lines ("> DD-Mmm HH:MM:SS RAnn text", CR LF ends); a
// line in another shape, or of another node than `node` when one is named,
// comes back as "unexpected line: " and the line.
std::vector<std::string> LogTexts(const std::string& log, int node = 0);

}  // namespace vesk::testing
