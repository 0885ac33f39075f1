/*
 * Runs the real door program as a child process on a sample BBS directory, while the test plays
 * the caller at the far end of a socket, pseudo-terminal or TCP connection. The DoorProcess
 * constructor lays out the files, Start forks and connects the descriptors, and Wait then collects
 * output and keeps the TelnetClient reading until the door ends. Received bytes pass through
 * libtelnet, whose callback fills the text the ReadUntil methods search. TmuxPane instead runs a
 * command in a terminal and captures its screen, and BbsSimProcess starts the bbs-sim server and
 * learns its port from its output.
 */
#include "support/door_process.h"

#include "support/sockets.h"
#include "support/tmux_capture.h"
#include "support/wait_until.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libtelnet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vesk::testing {

namespace fs = std::filesystem;

namespace {

// Each row gives the option, the client's own side, then what it asks of the door: the client
// won't echo but lets the door do so, while SGA and BINARY are accepted both ways. The -1 row ends
// the table for libtelnet.
const telnet_telopt_t kClientOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

// Loops because one call may take only part of the data. MSG_NOSIGNAL turns a closed peer into an
// error instead of a SIGPIPE that would end the test program; on an error the rest is dropped
// silently.
void WriteAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = send(fd, data, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    // send works on sockets only; the master side of a pty gives ENOTSOCK and is written with
    // write.
    if (w < 0 && errno == ENOTSOCK) w = write(fd, data, n);
    if (w <= 0) return;
    data += w;
    n -= static_cast<size_t>(w);
  }
}

// The descriptor must be non-blocking, or this would wait for the end of the stream. "Nothing more
// now", end of file and an error all end the loop alike, with what was read so far.
std::string ReadAvailable(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  return out;
}

}  // namespace

std::string BuiltProgram(std::string_view name) { return std::string(VESK_BUILD_DIR) + "/" + std::string(name); }

// Takes over the descriptor, which Close and the destructor close. An fd of -1 makes a client that
// sends and receives nothing.
TelnetClient::TelnetClient(int fd) : fd_(fd) {
  telnet_ = telnet_init(kClientOptions, &TelnetClient::OnEvent, 0, this);
}

TelnetClient::~TelnetClient() {
  if (telnet_ != nullptr) telnet_free(telnet_);
  Close();
}

// The -1 makes a second Close harmless and is what Pump, SendRaw and the send event test for.
void TelnetClient::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

// libtelnet calls this from inside telnet_recv and telnet_send; `self` is the pointer given to
// telnet_init. Data events carry text with the telnet commands already taken out. WILL and DO are
// only ever set here, so a flag means the door offered or asked at some time, even if it later
// withdrew.
void TelnetClient::OnEvent(telnet_t*, ::telnet_event_t* ev, void* self) {
  auto* c = static_cast<TelnetClient*>(self);
  switch (ev->type) {
    case TELNET_EV_DATA:
      c->received_.append(ev->data.buffer, ev->data.size);
      break;
    case TELNET_EV_SEND:
      if (c->fd_ >= 0) WriteAll(c->fd_, ev->data.buffer, ev->data.size);
      break;
    case TELNET_EV_WILL:
      c->door_will_[ev->neg.telopt] = true;
      break;
    case TELNET_EV_DO:
      c->door_do_[ev->neg.telopt] = true;
      break;
    default:
      break;
  }
}

// libtelnet doubles each FFh byte and hands the result back as a TELNET_EV_SEND event, which does
// the writing.
void TelnetClient::Send(std::string_view bytes) { telnet_send(telnet_, bytes.data(), bytes.size()); }

// Bypasses libtelnet, so the bytes go out unescaped: a test can send telnet commands of its own,
// or speak to a raw link.
void TelnetClient::SendRaw(std::string_view bytes) {
  if (fd_ >= 0) WriteAll(fd_, bytes.data(), bytes.size());
}

// Waits for at most one read's worth of data. A timeout still counts as true; false means there is
// nothing to read from any more, or that poll itself failed.
bool TelnetClient::Pump(int timeout_ms) {
  if (fd_ < 0 || closed_) return false;
  pollfd p{fd_, POLLIN, 0};
  int n = poll(&p, 1, timeout_ms);
  if (n <= 0) return n == 0;
  char buf[65536];
  ssize_t got = recv(fd_, buf, sizeof buf, 0);
  if (got < 0 && errno == ENOTSOCK) got = read(fd_, buf, sizeof buf);
  // Zero is the peer's close. An error counts as one too, as when a pty's last slave descriptor is
  // closed and the read fails.
  if (got <= 0) {
    if (got < 0 && errno == EINTR) return true;
    closed_ = true;
    return false;
  }
  telnet_recv(telnet_, buf, static_cast<size_t>(got));
  return true;
}

// `done` sees everything received since the start, not just the new bytes, so text that came
// earlier satisfies it at once. It is asked once more when the time is up or the connection has
// closed.
bool TelnetClient::ReadUntil(const std::function<bool(const std::string&)>& done,
                             std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done(received_)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || closed_) return done(received_);
    // Polls in slices: with 250 ms left and nothing arriving, the waits are 100, 100 and 50 ms.
    Pump(static_cast<int>(left.count() > 100 ? 100 : left.count()));
  }
  return true;
}

bool TelnetClient::ReadUntilContains(std::string_view text, std::chrono::milliseconds timeout) {
  return ReadUntil([&](const std::string& r) { return r.find(text) != std::string::npos; }, timeout);
}

// The condition ignores the text and watches closed_, which Pump sets; bytes that arrive meanwhile
// are still kept in received_.
bool TelnetClient::ReadUntilClosed(std::chrono::milliseconds timeout) {
  ReadUntil([this](const std::string&) { return closed_; }, timeout);
  return closed_;
}

// Prepares files only; no process exists until Start, so a test may still change the directories
// in between.
DoorProcess::DoorProcess(const DoorRunOptions& options) : options_(options) {
  bbs_ = WriteSampleBbs(dir_ / "bbs");
  door_dir_ = dir_.MakeDir("door");
  fs::copy_file(BuiltProgram(options_.door), door_dir_ + "/" + options_.door);
  if (options_.door == "vesk-example-door") {
    for (const char* screen : {"exmenu.ans", "exmenu.asc"}) {
      fs::copy_file(std::string(VESK_BUILD_DIR) + "/" + screen, door_dir_ + "/" + screen);
    }
  }
  std::string source = VESK_SOURCE_DIR;
  // An empty option means the file from the source tree; anything else is written as the file's
  // content.
  if (options_.varnotte_cfg.empty()) {
    fs::copy_file(source + "/data/varnotte.cfg", door_dir_ + "/varnotte.cfg");
  } else {
    WriteBytes(door_dir_ + "/varnotte.cfg", options_.varnotte_cfg);
  }
  if (options_.install_ans) {
    if (options_.varnotte_ans.empty()) {
      fs::copy_file(source + "/data/varnotte.ans", door_dir_ + "/varnotte.ans");
    } else {
      WriteBytes(door_dir_ + "/varnotte.ans", options_.varnotte_ans);
    }
  }
  ExitInfoRecord caller = MakeExitInfo();
  caller.SetBaudRate(options_.baud);
  caller.SetTimeOfCreation("--:--");  // the write-back stamps the time: see RecordWrittenBack
  // Runs after the defaults are set, so a test can override the baud rate and the time stamp as
  // well.
  if (options_.edit_exit_info) options_.edit_exit_info(caller);
  WriteExitInfo(bbs_.node_directory, caller);
  WriteDorInfo(bbs_.node_directory, DorInfoLines(options_.baud == 0 ? "COM0" : "COM1"));
  // Keeps the record as the door will find it, the test's edits included, to compare with what the
  // door writes back.
  exit_info_before_ = caller;
  // Without an edit function the configuration stays as WriteSampleBbs made it. With one, a new
  // record replaces it, and the edits come last so that they win over the two settings here.
  if (options_.edit_config) {
    ConfigRecord config = MakeConfig("C:\\RA\\");
    config.SetMultiNode(true);
    config.SetSemaphorePath("C:\\RA\\SEMA\\");
    options_.edit_config(config);
    WriteConfig(bbs_.ra_directory, config);
  }
}

// The pid_ check matters because kill with 0 or -1 reaches whole groups of processes, and ended_
// because a reaped process's number can be reused. waitpid leaves no zombie behind.
DoorProcess::~DoorProcess() {
  if (pid_ > 0 && !ended_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (stdout_fd_ >= 0) close(stdout_fd_);
  if (stderr_fd_ >= 0) close(stderr_fd_);
  if (pty_master_ >= 0) close(pty_master_);
}

// Creates the link and the pipes, then forks. The parent's descriptors are close-on-exec and dup2
// copies are not, so the door inherits just those placed on fixed numbers: 3 for the caller's
// socket, 0 to 2 for the standard streams.
void DoorProcess::Start() {
  int sv[2] = {-1, -1};
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) throw std::runtime_error("socketpair");
  std::string pty_slave;
  if (options_.link == "stdio-pty") {
    pty_master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty_master_ < 0 || grantpt(pty_master_) != 0 || unlockpt(pty_master_) != 0) throw std::runtime_error("pty");
    pty_slave = ptsname(pty_master_);
    // Saved before the door runs, so that its changes to the terminal modes can be told from the
    // state it was given.
    tcgetattr(pty_master_, &pty_modes_at_start_);
  }
  int listener = -1;
  int tcp_port = 0;
  if (options_.link == "tcp") {
    // Listening before the fork lets the door connect at any moment: the kernel queues the
    // connection until accept4 below.
    listener = BindLoopbackTcp(&tcp_port);
    if (listener < 0 || listen(listener, 1) != 0) throw std::runtime_error("listen");
  }
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::string program = door_dir_ + "/" + options_.door;
  pid_ = fork();
  // The child leaves through _exit, so the test program's buffers and exit handlers don't run a
  // second time. Codes tell the failures apart: 125 for the pty, 126 for the directory or the size
  // limit, 127 for the exec.
  if (pid_ == 0) {
    dup2(sv[1], 3);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (!pty_slave.empty()) {
      // A session of its own whose controlling terminal is the pty, as a
      // BBS that runs its doors on a pseudo-terminal sets them up.
      setsid();
      // Opened without O_NOCTTY by a session leader, the slave becomes the controlling terminal;
      // hence setsid comes first.
      int slave = open(pty_slave.c_str(), O_RDWR);
      if (slave < 0) _exit(125);
      dup2(slave, 0);
      dup2(slave, 1);
      // Otherwise stderr stays on the pipe and can be read apart from the screen output.
      if (options_.stderr_on_pty) dup2(slave, 2);
      if (slave > 2) close(slave);
    } else {
      int devnull = open("/dev/null", O_RDONLY);
      if (devnull >= 0) dup2(devnull, 0);
    }
    if (chdir(bbs_.node_directory.c_str()) != 0) _exit(126);
    if (options_.file_size_limit > 0) {
      rlimit limit{options_.file_size_limit, options_.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    setenv("VESK_CONSOLE", "none", 1);
    setenv(bbs_.drive_variable.c_str(), bbs_.root.c_str(), 1);
    setenv("RA", bbs_.ra_variable.c_str(), 1);
    if (options_.link == "telnet") setenv("VESK_PORT0", "telnet:3", 1);
    if (options_.link == "raw") setenv("VESK_PORT0", "raw:3", 1);
    if (options_.link == "stdio-pty") setenv("VESK_PORT0", "stdio", 1);
    if (options_.link == "tcp") setenv("VESK_PORT0", ("tcp:127.0.0.1:" + std::to_string(tcp_port)).c_str(), 1);
    // Set last and with overwrite, so a test's variables replace those above.
    for (const auto& [k, v] : options_.env) setenv(k.c_str(), v.c_str(), 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent must drop its copies of the child's ends: while one is open, the reading side never
  // sees the end of the stream when the door exits.
  close(sv[1]);
  close(out[1]);
  close(err[1]);
  stdout_fd_ = out[0];
  stderr_fd_ = err[0];
  fcntl(stdout_fd_, F_SETFL, O_NONBLOCK);
  fcntl(stderr_fd_, F_SETFL, O_NONBLOCK);
  if (pty_master_ >= 0) {
    close(sv[0]);
    // The client gets a duplicate to close as its own; pty_master_ stays open until the
    // destructor.
    client_ = std::make_unique<TelnetClient>(dup(pty_master_));
  } else if (listener >= 0) {
    close(sv[0]);
    // The door connects once; a door that never does leaves a client
    // that reads nothing (and the test fails on what it expected).
    pollfd p{listener, POLLIN, 0};
    int fd = poll(&p, 1, 10'000) == 1 ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    close(listener);
    client_ = std::make_unique<TelnetClient>(fd);
  } else {
    client_ = std::make_unique<TelnetClient>(sv[0]);
  }
}

void DoorProcess::Drain() {
  if (stdout_fd_ >= 0) stdout_ += ReadAvailable(stdout_fd_);
  if (stderr_fd_ >= 0) stderr_ += ReadAvailable(stderr_fd_);
}

// Gives the exit code the way a shell does: the door's own, or 128 plus the signal number, so
// SIGTERM (15) gives 143. At the timeout the door is killed and the result is -1. Later calls
// return the stored value.
int DoorProcess::Wait(std::chrono::milliseconds timeout) {
  if (ended_) return exit_code_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Emptied on each turn, so that the door can't block on a full pipe.
    Drain();
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      ended_ = true;
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      // Picks up what the door wrote between the last drain and its end.
      Drain();
      return exit_code_;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      ended_ = true;
      exit_code_ = -1;
      Drain();
      return -1;
    }
    // Keep the caller's side reading so the door never blocks on a full socket.
    if (client_) client_->ReadUntil([](const std::string&) { return false; }, std::chrono::milliseconds(10));
    else std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void DoorProcess::Signal(int signo) {
  if (pid_ > 0 && !ended_) kill(pid_, signo);
}

std::string DoorProcess::Stdout() {
  Drain();
  return stdout_;
}

std::string DoorProcess::Stderr() {
  Drain();
  return stderr_;
}

std::string DoorProcess::Log() const { return ReadFile(RaPath("RA.LOG")); }

ExitInfoRecord DoorProcess::ExitInfoNow() const { return RecordFrom<ExitInfoRecord>(ReadFile(NodePath("EXITINFO.BBS"))); }

// The constructor stored "--:--", which has the right length and colon too, so the digits decide:
// "09:41" passes, the placeholder does not.
bool DoorProcess::RecordWrittenBack() const {
  std::string t = ExitInfoNow().TimeOfCreation();
  return t.size() == 5 && std::isdigit(static_cast<unsigned char>(t[0])) &&
         std::isdigit(static_cast<unsigned char>(t[1])) && t[2] == ':' &&
         std::isdigit(static_cast<unsigned char>(t[3])) && std::isdigit(static_cast<unsigned char>(t[4]));
}

namespace {

// Makes one shell word. A quote inside closes the string, adds an escaped quote and opens it
// again: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

}  // namespace

// Builds options for env, each with a leading blank so the result can be appended:
// VESK_PORT0=stdio in this process gives " -u VESK_PORT0". VESK_CONSOLE is left out because
// ShellCommand names it itself.
std::string UnsetDoorVariables() {
  std::string options;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry = *e;
    if (!entry.starts_with("VESK_")) continue;
    std::string_view name = entry.substr(0, entry.find('='));
    if (name != "VESK_CONSOLE") options += " -u " + std::string(name);
  }
  return options;
}

// The counterpart of Start for a door run by a shell, such as one in a TmuxPane. Here VESK_CONSOLE
// is unset rather than "none", and the file size limit is not applied.
std::string DoorProcess::ShellCommand(const std::string& stdin_path, const std::string& stdout_path,
                                      const std::string& stderr_path) const {
  // The door sees only the VESK_ variables set here: one that an earlier
  // test of this process left set (a VESK_PORTn naming a pty that this pane's
  // terminal now has, say) must not change what it does.
  std::string cmd = "cd " + Quote(bbs_.node_directory) + " && env -u VESK_CONSOLE" + UnsetDoorVariables();
  cmd += " " + bbs_.drive_variable + "=" + Quote(bbs_.root) + " RA=" + Quote(bbs_.ra_variable);
  if (options_.link == "telnet") cmd += " VESK_PORT0=telnet:3";
  if (options_.link == "raw") cmd += " VESK_PORT0=raw:3";
  // env takes assignments in order, so a test's value wins over an earlier one of the same name.
  for (const auto& [k, v] : options_.env) cmd += " " + k + "=" + Quote(v);
  cmd += " " + Quote(door_dir_ + "/" + options_.door) + " <" + Quote(stdin_path) + " >" + Quote(stdout_path) + " 2>" +
         Quote(stderr_path);
  return cmd;
}

// True only while the label is the very last thing received; any byte after it makes this false.
// The length test comes first because the subtraction would wrap around on shorter text.
bool LabelsDrawn(const std::string& received) {
  static constexpr std::string_view kNo = "   NO!   ";
  return received.size() >= kNo.size() && std::string_view(received).substr(received.size() - kNo.size()) == kNo;
}

// The file holds two bytes a cell, and the first of each pair is kept. Rows follow each other
// without a separator, so a match may run across a row's end. The file is read anew every 20 ms,
// and one that can't be opened counts as empty.
bool LocalScreenShows(const std::string& video_file, std::string_view text, std::chrono::milliseconds limit) {
  auto shows = [&] {
    std::ifstream in(video_file, std::ios::binary);
    const std::string cells((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string chars;
    for (size_t i = 0; i < cells.size(); i += 2) chars.push_back(cells[i]);
    return chars.find(text) != std::string::npos;
  };
  return WaitUntil(shows, limit, std::chrono::milliseconds(20));
}

// ---- TmuxPane ---------------------------------------------------------------

std::string RunCommand(const std::string& command) {
  // The exit status is dropped: a command that fails, or can't be started, just gives whatever it
  // printed, perhaps nothing.
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

bool TmuxPane::Available() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

TmuxPane::TmuxPane() {
  static int count = 0;
  // The process id and the counter keep panes of parallel test programs, and several in one
  // program, on separate tmux servers.
  socket_ = "vesk-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++count);
}

TmuxPane::~TmuxPane() { Kill(); }

std::string TmuxPane::Tmux(const std::string& args) {
  // The socket name gives the pane its own server, and /dev/null as configuration keeps the user's
  // settings out of it.
  return RunCommand("tmux -u -L " + socket_ + " -f /dev/null " + args + " 2>/dev/null");
}

void TmuxPane::Start(const std::string& command, const std::string& term, int columns, int rows) {
  // The pane's shell gets TERM from the session's default-terminal.
  Tmux("new-session -d -s t -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " -e TERM=" + term +
       " " + Quote(command));
  // Keeps the pane after its command has ended, so the last screen can still be captured.
  Tmux("set-option -t t remain-on-exit on");
  running_ = true;
}

std::string TmuxPane::Capture(bool escapes) {
  // -N keeps trailing blanks, which a label may end in.
  return Tmux(std::string("capture-pane -p ") + (escapes ? "-e -N " : "") + "-t t");
}

// Returns the last capture whether or not it was accepted, so the caller must check it, and can
// print it when a test fails.
std::string TmuxPane::WaitFor(const std::function<bool(const std::string&)>& ok, std::chrono::milliseconds timeout) {
  std::string text;
  WaitUntil([&] { return ok(text = Capture()); }, timeout, std::chrono::milliseconds(20));
  return text;
}

std::string TmuxPane::WaitForText(std::string_view text, std::chrono::milliseconds timeout) {
  return WaitFor([&](const std::string& t) { return t.find(text) != std::string::npos; }, timeout);
}

// -J joins lines the terminal wrapped, so text longer than the pane is wide can be found.
std::string TmuxPane::WaitForJoinedText(std::string_view text, std::chrono::milliseconds timeout) {
  std::string capture;
  WaitUntil([&] { return (capture = Tmux("capture-pane -p -J -t t")).find(text) != std::string::npos; }, timeout,
            std::chrono::milliseconds(20));
  return capture;
}

void TmuxPane::SendKeys(const std::string& keys) { Tmux("send-keys -t t " + keys); }

// Quoted twice, as two shells read it: the one that runs tmux and the one tmux starts for the
// pipe.
void TmuxPane::PipeOutput(const std::string& path) { Tmux("pipe-pane -t t -O " + Quote("cat >> " + Quote(path))); }

// Rows count from 1; a row outside the capture gives an empty string.
std::string TmuxPane::Row(const std::string& capture, int row) {
  std::istringstream in(capture);
  std::string line;
  for (int i = 1; std::getline(in, line); ++i) {
    if (i == row) return line;
  }
  return "";
}

std::vector<TmuxPane::Cell> TmuxPane::Cells(const std::string& line) {
  // ANSI counts red as 1 and blue as 4, the PC the other way round. Bit 3, brightness, is carried
  // over: ANSI 9 becomes 4 + 8 = 12. Numbers of 16 and up have no PC equivalent and give -1.
  static const int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  std::vector<Cell> cells;
  for (const CapturedCell& c : ParseCaptureLine(line)) {
    Cell cell;
    cell.text = c.text;
    int f = c.Foreground16(), b = c.Background16();
    cell.fg = f < 16 ? kAnsiToPc[f & 7] + (f & 8) : -1;
    cell.bg = b < 16 ? kAnsiToPc[b & 7] + (b & 8) : -1;
    cells.push_back(cell);
  }
  return cells;
}

void TmuxPane::Kill() {
  if (!running_) return;
  // Cleared first, so that the destructor does nothing after an explicit Kill.
  running_ = false;
  Tmux("kill-server");
  // tmux leaves its socket behind.
  const char* dir = std::getenv("TMUX_TMPDIR");
  // Follows tmux's own rule for the socket's place; an empty TMUX_TMPDIR counts as unset.
  std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/tmux-" +
                     std::to_string(getuid()) + "/" + socket_;
  unlink(path.c_str());
}

// ---- BbsSimProcess ------------------------------------------------------------

BbsSimProcess::BbsSimProcess(std::vector<std::string> args, const std::string& root)
    : root_(root.empty() ? dir_ / "bbs" : root) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::string program = BuiltProgram("bbs-sim");
  // execv passes the list as it is, so the program's name must come first; the test's arguments
  // follow the root.
  args.insert(args.begin(), {program, "--root", root_});
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], 1);
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) dup2(devnull, 0);
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which the child keeps until execv replaces it;
    // the null pointer ends the list.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  out_fd_ = out[0];
  fcntl(out_fd_, F_SETFL, O_NONBLOCK);
  // Holds the constructor until the server accepts connections. The number after the text is the
  // port Connect uses.
  if (WaitForOutput("listening on 127.0.0.1:")) {
    size_t at = output_.find("listening on 127.0.0.1:");
    port_ = std::atoi(output_.c_str() + at + std::strlen("listening on 127.0.0.1:"));
  }
}

BbsSimProcess::~BbsSimProcess() {
  if (pid_ > 0 && !ended_) {
    // Its doors are in process groups of their own: hang them up through it.
    kill(pid_, SIGTERM);
    // Wait returns -1 only when the time runs out, as exit codes are never negative; the server is
    // then killed.
    if (Wait(std::chrono::seconds(12)) < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  if (out_fd_ >= 0) close(out_fd_);
}

// The caller owns the returned descriptor, and can hand it to a TelnetClient; -1 means the
// connection failed.
int BbsSimProcess::Connect() const {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Searches all output since the start, so text already printed is found at once. The poll is cut
// at 50 ms to let the deadline be checked.
bool BbsSimProcess::WaitForOutput(std::string_view text, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    output_ += ReadAvailable(out_fd_);
    if (output_.find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    pollfd p{out_fd_, POLLIN, 0};
    poll(&p, 1, 50);
  }
}

std::string BbsSimProcess::Output() {
  output_ += ReadAvailable(out_fd_);
  return output_;
}

void BbsSimProcess::Signal(int signo) {
  if (pid_ > 0 && !ended_) kill(pid_, signo);
}

// Unlike DoorProcess::Wait, a timeout leaves the process running, so a test may wait again.
int BbsSimProcess::Wait(std::chrono::milliseconds timeout) {
  if (ended_) return code_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      ended_ = true;
      code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      Output();
      return code_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string BbsSimProcess::Log() const { return ReadFile(root_ + "/RA/RA.LOG"); }

// Settled means that the progress value stayed the same over 100 ms and the process sleeps. A
// steady value alone could be a busy process, and sleep alone a short pause between two steps.
bool WaitUntilSettled(pid_t pid, const std::function<long()>& progress, std::chrono::milliseconds limit) {
  auto sleeping = [pid] {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The line reads like "1234 (name) S ...". The name may itself hold blanks or parentheses, so
    // the last one is sought; the state letter is two places after it.
    size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'S';
  };
  const auto deadline = std::chrono::steady_clock::now() + limit;
  long last = progress();
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    long now = progress();
    if (now == last && sleeping()) return true;
    last = now;
  }
  return false;
}

// Takes the text out of each log line: "> 05-Mar 12:30:00 RA02 Hello" gives "Hello". Node 0
// accepts any node's lines. A line that doesn't fit is returned with a prefix instead of being
// skipped, so a comparison of the list shows it.
std::vector<std::string> LogTexts(const std::string& log, int node) {
  static const std::regex kAnyNode(R"(> \d\d-[A-Z][a-z]{2} \d\d:\d\d:\d\d RA\d\d (.*))");
  char node_tag[8];
  std::snprintf(node_tag, sizeof node_tag, "%02d", node);
  const std::regex kLine = node == 0 ? kAnyNode
                                     : std::regex(R"(> \d\d-[A-Z][a-z]{2} \d\d:\d\d:\d\d RA)" +
                                                  std::string(node_tag) + " (.*)");
  std::vector<std::string> texts;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find("\r\n", start);
    // A last line without a line end is still taken; start then passes the log's size and the loop
    // stops.
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(start, end - start);
    std::smatch m;
    texts.push_back(std::regex_match(line, m, kLine) ? m[1].str() : "unexpected line: " + line);
    start = end + 2;
  }
  return texts;
}

}  // namespace vesk::testing
