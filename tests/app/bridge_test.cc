// vesk-bridge as a BBS of today runs it: the built bridge and door, a
// DOOR32.SYS with the caller's telnet socket as an inherited descriptor, a
// local call, a TCP server the BBS opens for the door, a DOOR.SYS with the
// caller on standard input and output, and malformed drop files.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <libtelnet.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/records.h"
#include "support/bbs_drop_files.h"
#include "support/door_process.h"
#include "support/full_disk.h"
#include "support/printable.h"
#include "support/ra_files.h"
#include "support/sockets.h"
#include "support/temp_dir.h"

namespace vesk::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

std::vector<std::string> Door32(const std::string& comm, const std::string& handle) {
  return {comm, handle, "38400", "Test BBS 2.0", "7", "Jane Q Caller", "JQ", "110", "42", "1", "3"};
}

std::vector<std::string> DoorSys() { return DoorSysLines("2", "24"); }

// The names in a directory.
std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
  return names;
}

ExitInfoRecord RecordIn(const std::string& path) { return RecordFrom<ExitInfoRecord>(ReadFile(path)); }

// Lines for the sysop without the one that names the node directory kept
// (the tests keep it, to look into it).
std::string WithoutKeptNode(const std::string& lines) {
  static const std::regex kept("vesk-bridge: the node directory .* is kept\n");
  return std::regex_replace(lines, kept, "");
}

// The bridge started as a BBS starts a door: the drop file in the node's
// directory, the caller's socket on descriptor `handle_fd` (or on standard
// input and output), standard output and error kept.
class Bridge {
 public:
  struct Options {
    std::string drop_name = "DOOR32.SYS";
    std::string drop_bytes;
    int handle_fd = -1;        // the caller's socket as this descriptor
    bool caller_on_stdio = false;
    bool serial_line = false;  // the handle is a serial line (a pseudo-terminal's slave side), not the socket
    std::string handle_file;   // the handle is this file, open for appending (the BBS's own log), not the socket
    // The bridge's standard input, output and error are one pseudo-terminal
    // (cooked, 80 x 25, the controlling terminal of a session of its own),
    // as a BBS that runs its doors on a pty starts them; its master side is
    // pty(). With caller_on_pty the client is there too; otherwise the BBS
    // only reads what comes out of the pty (and throws it away).
    bool pty_stdio = false;
    bool caller_on_pty = false;
    bool bbs_keeps_copy = false;   // the BBS keeps its own copy of the caller's socket open
    int listener_fd = -1;          // the BBS's listening socket is inherited as this descriptor too
    bool ignore_sigpipe = false;   // started with SIGPIPE ignored, as a BBS that ignores it starts its doors
    std::string before_door;       // bytes the BBS sent the caller before the door (its telnet negotiation)
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    // --keep-node, so that the test can look into the node afterwards.
    bool keep_node = true;
  };

  explicit Bridge(Options o) : o_(std::move(o)) {
    drop_path_ = dir_.Write("node/" + o_.drop_name, o_.drop_bytes);
    dir_.Write("tmp/.keep", "");  // the bridge's $TMPDIR, where its node directories go by default
  }
  ~Bridge() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {pty_, bbs_copy_}) {
      if (fd >= 0) close(fd);
    }
  }

  void Start() {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    int out[2], err[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    int master = -1, slave = -1;
    if (o_.serial_line) {
      master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      ASSERT_GE(master, 0);
      ASSERT_EQ(grantpt(master), 0);
      ASSERT_EQ(unlockpt(master), 0);
      slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
      ASSERT_GE(slave, 0);
    }
    std::string pty_slave;
    if (o_.pty_stdio) {
      pty_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      ASSERT_GE(pty_, 0);
      ASSERT_EQ(grantpt(pty_), 0);
      ASSERT_EQ(unlockpt(pty_), 0);
      pty_slave = ptsname(pty_);
      winsize size{};
      size.ws_row = 25;
      size.ws_col = 80;
      ASSERT_EQ(ioctl(pty_, TIOCSWINSZ, &size), 0);
      ASSERT_EQ(tcgetattr(pty_, &pty_modes_at_start_), 0);
    }
    if (!o_.before_door.empty()) {
      ASSERT_EQ(write(sv[1], o_.before_door.data(), o_.before_door.size()),
                static_cast<ssize_t>(o_.before_door.size()));
    }
    std::vector<std::string> argv = {BuiltProgram("vesk-bridge")};
    argv.insert(argv.end(), o_.args.begin(), o_.args.end());
    if (o_.keep_node) argv.push_back("--keep-node");
    argv.push_back(o_.drop_name);
    pid_ = fork();
    if (pid_ == 0) {
      if (o_.pty_stdio) {
        setsid();
        int tty = open(pty_slave.c_str(), O_RDWR);  // the session's controlling terminal
        if (tty < 0) _exit(124);
        for (int fd = 0; fd <= 2; ++fd) dup2(tty, fd);
        if (tty > 2) close(tty);
      } else if (o_.caller_on_stdio) {
        dup2(sv[1], 0);
        dup2(sv[1], 1);
      } else {
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(out[1], 1);
      }
      if (!o_.pty_stdio) dup2(err[1], 2);
      if (o_.ignore_sigpipe) signal(SIGPIPE, SIG_IGN);
      if (o_.handle_fd >= 0 && !o_.handle_file.empty()) {
        int file = open(o_.handle_file.c_str(), O_RDWR | O_APPEND);
        if (file < 0) _exit(125);
        dup2(file, o_.handle_fd);
      } else if (o_.handle_fd >= 0) {
        dup2(o_.serial_line ? slave : sv[1], o_.handle_fd);
        fcntl(o_.handle_fd, F_SETFD, 0);  // inherited (dup2 onto itself would keep close-on-exec)
      }
      if (o_.listener_fd >= 0) {
        const int listener = BindLoopbackTcp();
        if (listener < 0 || listen(listener, 4) != 0) _exit(123);
        dup2(listener, o_.listener_fd);
      }
      if (chdir((dir_ / "node").c_str()) != 0) _exit(126);
      setenv("VESK_CONSOLE", "none", 1);
      setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
      for (const auto& [k, v] : o_.env) setenv(k.c_str(), v.c_str(), 1);
      std::vector<char*> args;
      for (std::string& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    if (o_.bbs_keeps_copy) {
      bbs_copy_ = sv[1];
    } else {
      close(sv[1]);
    }
    close(out[1]);
    close(err[1]);
    out_fd_ = out[0];
    err_fd_ = err[0];
    fcntl(out_fd_, F_SETFL, O_NONBLOCK);
    fcntl(err_fd_, F_SETFL, O_NONBLOCK);
    if (o_.serial_line) {
      close(sv[0]);
      close(slave);
      client_ = std::make_unique<TelnetClient>(master);
    } else if (o_.caller_on_pty) {
      close(sv[0]);
      client_ = std::make_unique<TelnetClient>(dup(pty_));
    } else {
      client_ = std::make_unique<TelnetClient>(sv[0]);
    }
  }

  int Wait(std::chrono::milliseconds timeout = seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      Drain();
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        Drain();
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() >= deadline) return -1;
      if (client_->fd() >= 0) {
        client_->ReadUntil([](const std::string&) { return false; }, std::chrono::milliseconds(10));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the caller has hung up: poll the bridge
      }
    }
  }

  void Signal(int sig) { kill(pid_, sig); }
  // The caller hangs up: its end of the line closes (on a pty, the master
  // side, which hangs the terminal up for the bridge and the door).
  void HangUp() {
    client_->Close();
    if (pty_ >= 0) close(pty_);
    pty_ = -1;
  }
  // What came out of the pty since the last call (pty_stdio without the
  // caller there: the BBS reads it and throws it away).
  std::string PtyOutput() {
    std::string text;
    char buf[4096];
    pollfd p{pty_, POLLIN, 0};
    while (pty_ >= 0 && poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0) {
      ssize_t n = read(pty_, buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<size_t>(n));
    }
    return text;
  }
  // The pty's master side (pty_stdio), and its modes before the bridge ran.
  int pty() const { return pty_; }
  // The BBS's own copy of the caller's socket (bbs_keeps_copy).
  int bbs_copy() const { return bbs_copy_; }
  const termios& pty_modes_at_start() const { return pty_modes_at_start_; }
  void SetEnv(const std::string& name, const std::string& value) { o_.env.emplace_back(name, value); }
  TelnetClient& client() { return *client_; }
  const TempDir& dir() const { return dir_; }
  // A file of the node directory the bridge made (and keeps, with
  // --keep-node): the one it names in its line for the sysop once the door
  // has ended, or, where that line went to a sysop log, the one node
  // directory in its $TMPDIR.
  std::string Node(const std::string& name) {
    std::smatch m;
    const std::string& err = Err();
    static const std::regex kept("vesk-bridge: the node directory (.*) is kept\n");
    if (std::regex_search(err, m, kept)) return m[1].str() + "/" + name;
    std::vector<std::string> nodes;
    for (const std::string& entry : Entries(dir_ / "tmp")) {
      if (entry.starts_with("vesk-node")) nodes.push_back(dir_ / ("tmp/" + entry));
    }
    if (nodes.size() != 1) {
      ADD_FAILURE() << "not one node directory: " << nodes.size() << "; " << err;
      return dir_ / ("no-node/" + name);
    }
    return nodes[0] + "/" + name;
  }
  const std::string& Out() {
    Drain();
    return out_;
  }
  const std::string& Err() {
    Drain();
    return err_;
  }

 private:
  void Drain() {
    char buf[4096];
    for (int fd : {out_fd_, err_fd_}) {
      ssize_t n;
      while (fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0) (fd == out_fd_ ? out_ : err_).append(buf, static_cast<size_t>(n));
    }
  }

  Options o_;
  TempDir dir_;
  std::string drop_path_;
  pid_t pid_ = -1;
  bool ended_ = false;
  int out_fd_ = -1, err_fd_ = -1;
  int pty_ = -1, bbs_copy_ = -1;
  termios pty_modes_at_start_{};
  std::string out_, err_;
  std::unique_ptr<TelnetClient> client_;
};

TEST(BridgeTest, Door32SysWithATelnetSocket) {
  Bridge::Options o;
  o.drop_bytes = DropFileText(Door32("2", "5"));
  o.handle_fd = 5;
  o.env = {{"VESK_PORT0", "raw:99"}};  // the BBS's environment has no say over the link
  Bridge bridge(o);
  bridge.Start();
  ASSERT_TRUE(bridge.client().ReadUntil(LabelsDrawn, seconds(10))) << bridge.Err();
  // The door speaks telnet on the BBS's socket: it offered its options.
  EXPECT_TRUE(bridge.client().door_will(TELNET_TELOPT_ECHO));
  EXPECT_TRUE(bridge.client().door_will(TELNET_TELOPT_SGA));
  bridge.client().Send("\x1b[C\x1b[D\r");
  EXPECT_EQ(bridge.Wait(), 0) << bridge.Err();
  EXPECT_EQ(bridge.Out(), "");  // a DOOR32.SYS BBS takes nothing back
  // The node of its own: vesk-node3.XXXXXX (node 3) in $TMPDIR.
  EXPECT_TRUE(bridge.Node("").starts_with(bridge.dir() / "tmp/vesk-node3.")) << bridge.Node("");
  EXPECT_EQ(LogTexts(ReadFile(bridge.Node("RA.LOG")), 3),
            std::vector<std::string>{"Varnotte: User wheren't too lame"});
  ExitInfoRecord r = RecordIn(bridge.Node("EXITINFO.BBS"));
  EXPECT_EQ(r.UserName(), "Jane Q Caller");
  EXPECT_EQ(r.UserHandle(), "JQ");
  EXPECT_EQ(r.SecurityLevel(), 110);
  EXPECT_EQ(r.BaudRate(), 38400);
  EXPECT_LE(r.TimeLeft(), 42);
  EXPECT_GE(r.TimeLeft(), 41);
  EXPECT_NE(ReadFile(bridge.Node("DORINFO1.DEF")).find("\r\nCOM1\r\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(bridge.Node("CONFIG.RA")));
  EXPECT_EQ(bridge.Err().find("RAL"), std::string::npos) << bridge.Err();  // no language warnings
}

// The time left of line 9: minutes, or with --time-in-seconds seconds (a
// BBS that writes 2880 for 48 minutes). The door's record has the minutes.
TEST(BridgeTest, Door32SysTimeLeftInMinutesOrSeconds) {
  const struct {
    const char* name;
    const char* line9;
    std::vector<std::string> args;
    int minutes;
  } cases[] = {{"minutes", "48", {}, 48}, {"seconds", "2880", {"--time-in-seconds"}, 48},
               {"seconds, a part minute", "2899", {"--time-in-seconds"}, 48}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = Door32("2", "5");
    lines[8] = c.line9;
    Bridge::Options o;
    o.drop_bytes = DropFileText(lines);
    o.handle_fd = 5;
    o.args = c.args;
    Bridge bridge(o);
    bridge.Start();
    ASSERT_TRUE(bridge.client().ReadUntil(LabelsDrawn, seconds(10))) << bridge.Err();
    bridge.client().Send("\r");
    EXPECT_EQ(bridge.Wait(), 0) << bridge.Err();
    // Back from the door: the minutes it was given, less at most the one it ran in.
    const ExitInfoRecord r = RecordIn(bridge.Node("EXITINFO.BBS"));
    EXPECT_LE(r.TimeLeft(), c.minutes);
    EXPECT_GE(r.TimeLeft(), c.minutes - 1);
  }
}

// Comm type 1: the handle is the serial line the BBS has open; the door
// takes it as the device it is (termios, carrier from the modem lines).
TEST(BridgeTest, Door32SysWithASerialLine) {
  Bridge::Options o;
  o.drop_bytes = DropFileText(Door32("1", "6"));
  o.handle_fd = 6;
  o.serial_line = true;
  Bridge bridge(o);
  bridge.Start();
  ASSERT_TRUE(bridge.client().ReadUntil(LabelsDrawn, seconds(10))) << bridge.Err();
  EXPECT_FALSE(bridge.client().door_will(TELNET_TELOPT_ECHO));
  bridge.client().Send("\x1bOC\x1bOD\r");
  EXPECT_EQ(bridge.Wait(), 0) << bridge.Err();
  EXPECT_EQ(LogTexts(ReadFile(bridge.Node("RA.LOG")), 3),
            std::vector<std::string>{"Varnotte: User wheren't too lame"});
}

TEST(BridgeTest, Door32SysLocalCallOpensNoLink) {
  Bridge::Options o;
  o.drop_bytes = DropFileText(Door32("0", "0"));
  o.env = {{"VESK_PORT0", "telnet:99"}};  // would fail if it were opened
  o.args = {"--dir", "private", "--log", "../logs/door.log"};
  Bridge bridge(o);
  bridge.SetEnv("VESK_VIDEO", bridge.dir() / "screen.vid");
  bridge.Start();
  // The sysop plays the caller (here nobody does) on the local screen, which
  // the door keeps in VESK_VIDEO: once the labels are there, the BBS ends it.
  ASSERT_TRUE(LocalScreenShows(bridge.dir() / "screen.vid", "   NO!   ")) << bridge.Err();
  bridge.Signal(SIGTERM);  // the bridge hands it on to the door
  EXPECT_EQ(bridge.Wait(), 0) << bridge.Err();
  // --dir names where the node directory is made (relative to where the BBS runs the bridge).
  const std::string node = bridge.Node("");
  EXPECT_TRUE(node.starts_with(bridge.dir() / "node/private/vesk-node3.")) << node;
  EXPECT_EQ(bridge.Err().find("cannot open the caller's link"), std::string::npos) << bridge.Err();
  EXPECT_EQ(RecordIn(node + "EXITINFO.BBS").BaudRate(), 0);
  EXPECT_NE(ReadFile(node + "DORINFO1.DEF").find("\r\nCOM0\r\n"), std::string::npos);
  EXPECT_EQ(LogTexts(bridge.dir().Read("logs/door.log"), 3), std::vector<std::string>{"Carrier lost."});
}

TEST(BridgeTest, Door32SysWithoutAHandleAndATcpServerForTheDoor) {
  int port = 0;
  const int listener = BindLoopbackTcp(&port);
  ASSERT_GE(listener, 0) << strerror(errno);
  ASSERT_EQ(listen(listener, 1), 0);
  Bridge::Options o;
  o.drop_bytes = DropFileText(Door32("2", "-1"));
  o.args = {"--link", "tcp:127.0.0.1:" + std::to_string(port)};
  Bridge bridge(o);
  bridge.Start();
  pollfd p{listener, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10'000), 1) << bridge.Err();
  TelnetClient caller(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
  close(listener);
  ASSERT_TRUE(caller.ReadUntil(LabelsDrawn, seconds(10))) << bridge.Err();
  EXPECT_FALSE(caller.door_will(TELNET_TELOPT_ECHO));  // raw bytes: no telnet on this link
  caller.Send("\x1bOC\n");
  EXPECT_TRUE(caller.ReadUntilClosed(seconds(20)));
  EXPECT_EQ(bridge.Wait(), 0) << bridge.Err();
  EXPECT_EQ(LogTexts(ReadFile(bridge.Node("RA.LOG")), 3),
            (std::vector<std::string>{"Varnotte: User where too lame", "Carrier lost."}));
}

TEST(BridgeTest, DoorSysWithTheCallerOnStdioGetsTheTimeBack) {
  Bridge::Options o;
  o.drop_name = "DOOR.SYS";
  o.drop_bytes = DropFileText(DoorSys());
  o.caller_on_stdio = true;
  Bridge bridge(o);
  bridge.Start();
  ASSERT_TRUE(bridge.client().ReadUntil(LabelsDrawn, seconds(10))) << bridge.Err();
  bridge.client().Send("\r\n");
  EXPECT_EQ(bridge.Wait(), 0) << bridge.Err();
  const std::string node = bridge.Node("");
  EXPECT_EQ(LogTexts(ReadFile(node + "RA.LOG"), 2), std::vector<std::string>{"Varnotte: User wheren't too lame"});
  ExitInfoRecord r = RecordIn(node + "EXITINFO.BBS");
  EXPECT_EQ(r.UserName(), "John Smith");
  EXPECT_EQ(r.UserLocation(), "Springfield");
  EXPECT_EQ(r.ScreenLength(), 24);
  // Lines 18 and 19 carry the time left the door wrote back; the rest is as it was.
  std::vector<std::string> want = DoorSys();
  want[17] = std::to_string(r.TimeLeft() * 60);
  want[18] = std::to_string(r.TimeLeft());
  EXPECT_EQ(bridge.dir().Read("node/DOOR.SYS"), DropFileText(want));
  // Standard output is the caller's line here: the report goes to standard error.
  EXPECT_NE(bridge.Err().find("vesk-bridge: " + std::to_string(r.TimeLeft()) + " minutes left\n"), std::string::npos)
      << bridge.Err();
  EXPECT_EQ(bridge.client().received().find("minutes left"), std::string::npos);
}

// A BBS that names a descriptor of its own that is no connection (its log,
// open on descriptor 5): nothing is written into it, the sysop's line names
// the descriptor and what it is, and the door stops as on a line it cannot
// open.
TEST(BridgeTest, AHandleThatIsAFileIsNeverTakenForTheCaller) {
  TempDir bbs;
  const std::string log = bbs.Write("bbs.log", "01-Jan 00:00 the BBS's own line\n");
  Bridge::Options o;
  o.drop_bytes = DropFileText(Door32("2", "5"));
  o.handle_fd = 5;
  o.handle_file = log;
  Bridge bridge(o);
  bridge.Start();
  EXPECT_EQ(bridge.Wait(), 0) << bridge.Err();
  EXPECT_EQ(ReadFile(log), "01-Jan 00:00 the BBS's own line\n");
  EXPECT_NE(bridge.Err().find("vesk: cannot open the caller's link VESK_PORT0=telnet:5: descriptor 5 is a regular "
                              "file, not a socket\n"),
            std::string::npos)
      << bridge.Err();
  EXPECT_NE((bridge.Out() + bridge.Err()).find("Unable to initialize fossil driver!!"), std::string::npos);
  EXPECT_EQ(LogTexts(ReadFile(bridge.Node("RA.LOG")), 3), std::vector<std::string>{})
      << "the door never showed its screen";
}

// Comm type 0 is a local call even with a connected socket on line 2 (a BBS
// that writes 0 for every caller): the sysop's line says what was seen and
// names the option that takes the socket as the caller.
TEST(BridgeTest, CommTypeZeroWithASocketStaysLocalAndSaysHowToTakeIt) {
  Bridge::Options o;
  o.drop_bytes = DropFileText(Door32("0", "5"));
  o.handle_fd = 5;
  Bridge bridge(o);
  bridge.SetEnv("VESK_VIDEO", bridge.dir() / "screen.vid");
  bridge.Start();
  const std::string says =
      "vesk-bridge: DOOR32.SYS (DOOR32.SYS) line 1: comm type 0 is a local call, yet descriptor 5 of line 2 is a "
      "connected socket: the door runs as a local call; for the caller on that socket give --link telnet:5\n";
  ASSERT_TRUE(LocalScreenShows(bridge.dir() / "screen.vid", "   NO!   ")) << bridge.Err();
  EXPECT_NE(bridge.Err().find(says), std::string::npos) << bridge.Err();
  bridge.Signal(SIGTERM);
  EXPECT_EQ(bridge.Wait(), 0) << bridge.Err();
  EXPECT_EQ(bridge.client().received(), "") << "a local call sends nothing on the socket";
  EXPECT_EQ(RecordIn(bridge.Node("EXITINFO.BBS")).BaudRate(), 0);
}

// --- as today's BBSes start it ---------------------------------------------------

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

// The door installed on its own without its disclaimer screen: it runs the
// call all the same and has one line for the sysop, naming the screen file.
std::string DoorWithoutItsScreen(const TempDir& dir) {
  const std::string door = dir / "door/varnotte";
  dir.Write("door/varnotte.cfg", ReadFile(std::string(VESK_SOURCE_DIR) + "/data/varnotte.cfg"));
  std::filesystem::copy_file(BuiltProgram("varnotte"), door);
  return door;
}

std::string MissingScreenLine(const std::string& door) {
  return "vesk: cannot show " + std::filesystem::path(door).parent_path().string() +
         "/varnotte.ans: No such file or directory\n";
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A BBS that runs its doors on a pty (ENiGMA's io: stdio): DOOR32.SYS with
// handle -1, the caller on the pty that is the bridge's standard input,
// output and error. The caller gets the screen and chooses; the sysop's
// lines go to the sysop log, never to the pty; the pty's modes come back.
TEST(BridgeTest, APtyBbsWithTheCallerOnStandardInputAndOutput) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string sysop_log;  // below the test's directory
    bool drops = false;     // the caller hangs up at the screen instead of choosing NO!
  } cases[] = {
      {"named", {"--sysop-log", "../sysop.log"}, "sysop.log"},
      {"beside the BBS log", {"--log", "../logs/RA.LOG"}, "logs/vesk-sysop.log"},
      {"the caller drops", {"--sysop-log", "../sysop.log"}, "sysop.log", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir install;
    const std::string door = DoorWithoutItsScreen(install);
    Bridge::Options o;
    o.drop_bytes = DropFileText(Door32("2", "-1"));
    o.pty_stdio = o.caller_on_pty = true;
    o.args = {"--link", "stdio", "--door", door};
    o.args.insert(o.args.end(), c.args.begin(), c.args.end());
    Bridge bridge(o);
    bridge.Start();
    ASSERT_TRUE(bridge.client().ReadUntil(LabelsDrawn, seconds(10)));
    const std::string ra_log = c.args[0] == "--log" ? bridge.dir() / "logs/RA.LOG" : bridge.Node("RA.LOG");
    const std::string log_path = bridge.dir() / c.sysop_log;
    if (c.drops) {
      bridge.HangUp();
      EXPECT_EQ(bridge.Wait(), 0) << "the door ends as on a lost carrier";
      EXPECT_EQ(LogTexts(ReadFile(ra_log), 3), std::vector<std::string>{"Carrier lost."});
      EXPECT_EQ(WithoutKeptNode(ReadFile(log_path)), MissingScreenLine(door));
      const ExitInfoRecord r = RecordIn(bridge.Node("EXITINFO.BBS"));
      EXPECT_EQ(r.UserName(), "Jane Q Caller") << "the caller's record is written back";
      EXPECT_GE(r.TimeLeft(), 41);
      continue;
    }
    bridge.client().Send("\x1b[C\r");  // NO!
    EXPECT_EQ(bridge.Wait(), 0);
    EXPECT_TRUE(bridge.client().ReadUntilClosed(seconds(10))) << "all the pty held, to its hang-up";
    const std::string seen = bridge.client().received();
    EXPECT_EQ(seen.find("vesk"), std::string::npos) << Printable(seen);
    EXPECT_EQ(seen.find(install.path()), std::string::npos) << "no host path reaches the caller";
    EXPECT_EQ(WithoutKeptNode(ReadFile(log_path)), MissingScreenLine(door));
    EXPECT_EQ(ModeOf(log_path), 0600u);
    EXPECT_EQ(LogTexts(ReadFile(ra_log), 3)[0], "Varnotte: User where too lame");
    termios after{};
    ASSERT_EQ(tcgetattr(bridge.pty(), &after), 0);
    EXPECT_TRUE(SameModes(after, bridge.pty_modes_at_start())) << "the pty is cooked again";
  }
}

// The same BBS with the README's old command line, no --link: the bridge
// cannot take the handle of -1 and says so, for the sysop, not on the
// caller's screen: into vesk-sysop.log beside the drop file.
TEST(BridgeTest, APtyBbsWithoutALinkIsToldInTheSysopLog) {
  Bridge::Options o;
  o.drop_bytes = DropFileText(Door32("2", "-1"));
  o.pty_stdio = o.caller_on_pty = true;
  Bridge bridge(o);
  bridge.Start();
  EXPECT_EQ(bridge.Wait(), 2);
  EXPECT_TRUE(bridge.client().ReadUntilClosed(seconds(10)));
  EXPECT_EQ(bridge.client().received().find("vesk"), std::string::npos) << Printable(bridge.client().received());
  EXPECT_NE(bridge.dir().Read("node/vesk-sysop.log").find("line 2: the comm handle is -1, no line: give the door's "
                                                          "link with --link: --link stdio for a BBS"),
            std::string::npos)
      << bridge.dir().Read("node/vesk-sysop.log");
}

// Keys typed while the bridge starts the door reach a raw terminal: the
// bridge takes it raw before the door runs (here a door that only shows the
// modes it finds), and gives it back as it was when it ends.
TEST(BridgeTest, ACallersTerminalIsRawBeforeTheDoorRuns) {
  TempDir install;
  const std::string door = install.Write("show-modes", "#!/bin/sh\nstty -a\nexit 3\n");
  ASSERT_EQ(chmod(door.c_str(), 0755), 0);
  Bridge::Options o;
  o.drop_name = "DOOR.SYS";
  o.drop_bytes = DropFileText(DoorSys());
  o.pty_stdio = o.caller_on_pty = true;
  o.args = {"--door", door, "--sysop-log", "../sysop.log"};
  Bridge bridge(o);
  bridge.Start();
  EXPECT_EQ(bridge.Wait(), 3);
  bridge.client().ReadUntil([](const std::string& r) { return r.find("eol") != std::string::npos; }, seconds(5));
  const std::string modes = bridge.client().received();
  for (const char* off : {"-icanon", "-echo ", "-isig", "-icrnl", "-opost"}) {
    EXPECT_NE(modes.find(off), std::string::npos) << off << " in " << Printable(modes);
  }
  termios after{};
  ASSERT_EQ(tcgetattr(bridge.pty(), &after), 0);
  EXPECT_TRUE(SameModes(after, bridge.pty_modes_at_start()));
  // The door wrote nothing back: DOOR.SYS is as it was, and the bridge says nothing of minutes.
  EXPECT_EQ(bridge.dir().Read("node/DOOR.SYS"), DropFileText(DoorSys()));
}

// DOOR.SYS with the caller on a pty (a BBS's stdio mode): the time left,
// a line for the sysop there, goes to the sysop log, not onto the caller's screen.
TEST(BridgeTest, TheTimeLeftOfAPtyCallerGoesToTheSysopLog) {
  Bridge::Options o;
  o.drop_name = "DOOR.SYS";
  o.drop_bytes = DropFileText(DoorSys());
  o.pty_stdio = o.caller_on_pty = true;
  Bridge bridge(o);
  bridge.Start();
  ASSERT_TRUE(bridge.client().ReadUntil(LabelsDrawn, seconds(10)));
  bridge.client().Send("\r");
  EXPECT_EQ(bridge.Wait(), 0);
  EXPECT_TRUE(bridge.client().ReadUntilClosed(seconds(10))) << "all the pty held, to its hang-up";
  EXPECT_EQ(bridge.client().received().find("minutes left"), std::string::npos);
  const ExitInfoRecord r = RecordIn(bridge.Node("EXITINFO.BBS"));
  // Unnamed, the sysop log is beside the drop file.
  EXPECT_EQ(WithoutKeptNode(bridge.dir().Read("node/vesk-sysop.log")),
            "vesk-bridge: " + std::to_string(r.TimeLeft()) + " minutes left\n");
}

// A BBS that hands the door the caller's socket (WWIV's DOOR32 mode, and any
// BBS with comm type 2): the BBS keeps its own copy, has already offered its
// telnet options (WILL ECHO, WILL SGA, DONT LINEMODE), the door inherits its
// listening socket and /dev/null as standard input too, with SIGPIPE
// ignored. WWIV writes comm type 0 even so: the sysop gives --link telnet:N.
TEST(BridgeTest, AnInheritedSocketTheBbsKeepsAndHasNegotiated) {
  struct Case {
    const char* name;
    const char* comm;
    std::vector<std::string> args;
    enum { kNo, kYes, kDrops } end = kNo;  // the caller chooses NO! or YES, or hangs up at the screen
  } cases[] = {{"comm type 2", "2", {}},
               {"comm type 0 and --link", "0", {"--link", "telnet:5"}},
               {"comm type 2, YES", "2", {}, Case::kYes},
               {"comm type 0 and --link, YES", "0", {"--link", "telnet:5"}, Case::kYes},
               {"comm type 2, the caller drops", "2", {}, Case::kDrops},
               {"comm type 0 and --link, the caller drops", "0", {"--link", "telnet:5"}, Case::kDrops}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bridge::Options o;
    o.drop_bytes = DropFileText(Door32(c.comm, "5"));
    o.handle_fd = 5;
    o.bbs_keeps_copy = true;
    o.listener_fd = 4;
    o.ignore_sigpipe = true;
    o.before_door = "\xff\xfb\x01\xff\xfb\x03\xff\xfe\x22Welcome\r\n";
    o.args = c.args;
    Bridge bridge(o);
    bridge.Start();
    ASSERT_TRUE(bridge.client().ReadUntil(LabelsDrawn, seconds(10))) << bridge.Err();
    EXPECT_TRUE(bridge.client().received().starts_with("Welcome\r\n"));
    EXPECT_NE(bridge.client().received().find("\x1b["), std::string::npos);
    if (c.end == Case::kDrops) {
      bridge.HangUp();
      EXPECT_EQ(bridge.Wait(), 0) << bridge.Err();
      EXPECT_EQ(LogTexts(ReadFile(bridge.Node("RA.LOG")), 3), std::vector<std::string>{"Carrier lost."});
    } else if (c.end == Case::kYes) {
      bridge.client().Send("\r");
      EXPECT_EQ(bridge.Wait(), 0) << bridge.Err();
      EXPECT_EQ(LogTexts(ReadFile(bridge.Node("RA.LOG")), 3),
                std::vector<std::string>{"Varnotte: User wheren't too lame"});
      // The BBS has its caller back on its own copy of the socket, both ways.
      const std::string back = "Back at the BBS\r\n";
      ASSERT_EQ(write(bridge.bbs_copy(), back.data(), back.size()), static_cast<ssize_t>(back.size()));
      EXPECT_TRUE(bridge.client().ReadUntilContains(back)) << "the door left the connection to the BBS";
      bridge.client().Send("m");
      pollfd p{bridge.bbs_copy(), POLLIN, 0};
      char key = 0;
      EXPECT_TRUE(poll(&p, 1, 10'000) == 1 && read(bridge.bbs_copy(), &key, 1) == 1 && key == 'm');
    } else {
      bridge.client().Send("\x1b[C\x1b[D\x1b[C\r");  // NO!
      EXPECT_TRUE(bridge.client().ReadUntilClosed(seconds(20))) << "the door hangs up although the BBS holds the socket";
      EXPECT_EQ(bridge.Wait(), 0) << bridge.Err();
      EXPECT_EQ(LogTexts(ReadFile(bridge.Node("RA.LOG")), 3)[0], "Varnotte: User where too lame");
    }
    ExitInfoRecord r = RecordIn(bridge.Node("EXITINFO.BBS"));
    EXPECT_EQ(r.UserName(), "Jane Q Caller");
    EXPECT_EQ(r.BaudRate(), 38400);
    EXPECT_EQ(bridge.Out(), "");
    EXPECT_EQ(WithoutKeptNode(bridge.Err()).find("vesk"), std::string::npos) << bridge.Err();
  }
}

// A BBS that runs a server for the door (ENiGMA's io: socket on {srvPort},
// WWIV's SOCK_PORT and SOCK_UNIX modes) and starts it on a pty whose output
// it throws away: the caller comes through the server, the sysop's lines
// reach the named sysop log (what reaches the pty reaches nobody).
TEST(BridgeTest, AServerTheBbsRunsForTheDoor) {
  for (const auto& [unix_socket, drops] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
    SCOPED_TRACE(std::string(unix_socket ? "unix" : "tcp") + (drops ? ", the caller drops" : ""));
    TempDir install;
    const std::string door = DoorWithoutItsScreen(install);
    int listener = -1;
    std::string link;
    if (unix_socket) {
      const std::string path = install / "door.sock";
      listener = BindUnixSocket(path);
      link = "unix:" + path;
    } else {
      int port = 0;
      listener = BindLoopbackTcp(&port);
      link = "tcp:127.0.0.1:" + std::to_string(port);
    }
    ASSERT_GE(listener, 0) << link << ": " << strerror(errno);
    ASSERT_EQ(listen(listener, 1), 0);
    Bridge::Options o;
    o.drop_bytes = DropFileText(Door32("2", "-1"));
    o.pty_stdio = true;
    o.args = {"--link", link, "--door", door, "--sysop-log", "../sysop.log"};
    Bridge bridge(o);
    bridge.Start();
    pollfd p{listener, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10'000), 1);
    TelnetClient caller(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    close(listener);
    ASSERT_TRUE(caller.ReadUntil(LabelsDrawn, seconds(10)));
    if (drops) {
      caller.Close();
    } else {
      caller.Send("\x1b[C\r");  // NO!
      EXPECT_TRUE(caller.ReadUntilClosed(seconds(20)));
    }
    EXPECT_EQ(bridge.Wait(), 0);
    EXPECT_EQ(caller.received().find("vesk"), std::string::npos);
    EXPECT_EQ(WithoutKeptNode(ReadFile(bridge.dir() / "sysop.log")), MissingScreenLine(door));
    const std::vector<std::string> logged =
        drops ? std::vector<std::string>{"Carrier lost."}
              : std::vector<std::string>{"Varnotte: User where too lame", "Carrier lost."};
    EXPECT_EQ(LogTexts(ReadFile(bridge.Node("RA.LOG")), 3), logged);
    EXPECT_EQ(RecordIn(bridge.Node("EXITINFO.BBS")).UserName(), "Jane Q Caller");
    EXPECT_EQ(bridge.PtyOutput().find("   NO!   "), std::string::npos) << "the caller's screen went to the server";
  }
}

// --- the README's recipes, as written ------------------------------------------

// One recipe of the README: a name and the bridge's command line, words as
// the BBS passes them.
struct Recipe {
  std::string name;
  std::vector<std::string> words;
};

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The recipes under "Recipes for today's BBSes": ENiGMA's door entries (the
// strings of each args array, with the io mode after it), the rows of the
// WWIV table, and the command line of the socket-handing BBS.
std::vector<Recipe> ReadmeRecipes() {
  const std::string readme = ReadFile(std::string(VESK_SOURCE_DIR) + "/README.md");
  const size_t start = readme.find("### Recipes for today's BBSes");
  const size_t end = readme.find("\n### ", start + 1);
  std::istringstream lines(readme.substr(start, end - start));
  std::vector<Recipe> recipes;
  std::vector<std::string> args;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("args: [") != std::string::npos) {
      args.clear();
      static const std::regex quoted("\"([^\"]*)\"");
      for (std::sregex_iterator it(line.begin(), line.end(), quoted), e; it != e; ++it) args.push_back((*it)[1]);
    } else if (line.find("io: ") != std::string::npos && !args.empty()) {
      args.insert(args.begin(), "/opt/varnotte/vesk-bridge");
      recipes.push_back({"ENiGMA " + Words(line)[1], args});
      args.clear();
    } else if (line.starts_with("| ") && line.find("`/opt/varnotte/vesk-bridge ") != std::string::npos) {
      const size_t b = line.find('`'), e = line.find('`', b + 1);
      recipes.push_back({"WWIV " + line.substr(2, line.find(" |") - 2), Words(line.substr(b + 1, e - b - 1))});
    } else if (line.starts_with("    /opt/varnotte/vesk-bridge ")) {
      recipes.push_back({"socket-handing BBS", Words(line)});
    }
  }
  return recipes;
}

// Each recipe started as its BBS starts the door, the placeholders filled in
// as the BBS fills them: the caller gets the screen and chooses NO!, the
// door ends with 0, the log and the caller's time left are right, and the
// sysop log the recipe names is the one used.
TEST(BridgeTest, TheReadmeRecipesWorkAsWritten) {
  const std::vector<Recipe> recipes = ReadmeRecipes();
  ASSERT_EQ(recipes.size(), 8u) << "2 ENiGMA entries, 5 WWIV modes, 1 socket-handing BBS";
  for (const Recipe& recipe : recipes) {
    SCOPED_TRACE(recipe.name);
    const std::string& line = recipe.words.back();  // the drop file, as the BBS names it
    const bool door_sys = line == "%R";
    const bool pty = recipe.name.find("stdio") != std::string::npos || recipe.name.find("STDIO") != std::string::npos;
    const bool tcp = recipe.name == "ENiGMA socket" || recipe.name.find("SOCK_PORT") != std::string::npos;
    const bool unix_socket = recipe.name.find("SOCK_UNIX") != std::string::npos;
    const bool handed = !pty && !tcp && !unix_socket;
    const bool wwiv = recipe.name.starts_with("WWIV");
    TempDir place;
    int listener = -1;
    std::string port, path;
    if (tcp || unix_socket) {
      if (unix_socket) {
        path = place / "door.sock";
        listener = BindUnixSocket(path);
      } else {
        int number = 0;
        listener = BindLoopbackTcp(&number);
        port = std::to_string(number);
      }
      ASSERT_GE(listener, 0) << strerror(errno);
      ASSERT_EQ(listen(listener, 1), 0);
    }
    Bridge::Options o;
    std::vector<std::string> drop = Door32(wwiv ? "0" : "2", handed ? "5" : wwiv ? "0" : "-1");
    if (wwiv) drop[8] = "2880";  // WWIV's seconds: 48 minutes
    o.drop_name = door_sys ? "DOOR.SYS" : "DOOR32.SYS";
    o.drop_bytes = DropFileText(door_sys ? DoorSys() : drop);
    if (handed) o.handle_fd = 5;
    o.pty_stdio = o.caller_on_pty = pty;
    bool has_sysop_log = false, has_log = false;
    for (size_t i = 1; i + 1 < recipe.words.size(); ++i) {
      std::string w = recipe.words[i];
      if (i > 1 && recipe.words[i - 1] == "--sysop-log") {
        w = place / "sysop.log";
        has_sysop_log = true;
      }
      if (i > 1 && recipe.words[i - 1] == "--log") {
        w = place / "logs/varnotte.log";
        has_log = true;
      }
      for (const auto& [from, to] : {std::pair<std::string, std::string>{"%H", "5"}, {"{srvPort}", port},
                                     {"PORT", port}, {"PATH", path}}) {
        if (size_t at = w.find(from); at != std::string::npos) w.replace(at, from.size(), to);
      }
      o.args.push_back(w);
    }
    EXPECT_TRUE(has_sysop_log) << "every recipe names the sysop log";
    EXPECT_TRUE(has_log) << "every recipe names the BBS log (the node's own goes with the node)";
    Bridge bridge(o);
    bridge.Start();
    std::unique_ptr<TelnetClient> served;
    if (listener >= 0) {
      pollfd p{listener, POLLIN, 0};
      ASSERT_EQ(poll(&p, 1, 10'000), 1) << bridge.Err();
      served = std::make_unique<TelnetClient>(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
      close(listener);
    }
    TelnetClient& caller = served ? *served : bridge.client();
    ASSERT_TRUE(caller.ReadUntil(LabelsDrawn, seconds(10))) << bridge.Err();
    caller.Send("\x1b[C\r");  // NO!
    EXPECT_EQ(bridge.Wait(), 0) << bridge.Err();
    EXPECT_EQ(caller.received().find("vesk"), std::string::npos);
    EXPECT_EQ(LogTexts(ReadFile(place / "logs/varnotte.log"), door_sys ? 2 : 3)[0], "Varnotte: User where too lame");
    const int minutes = door_sys ? 30 : wwiv ? 48 : 42;
    const int left = RecordIn(bridge.Node("EXITINFO.BBS")).TimeLeft();
    EXPECT_LE(left, minutes);
    EXPECT_GE(left, minutes - 1);
    EXPECT_EQ(WithoutKeptNode(bridge.Err()), "") << "the sysop's lines go to the sysop log";
    if (door_sys && pty) {
      EXPECT_NE(ReadFile(place / "sysop.log").find("minutes left"), std::string::npos) << "the time left, for the sysop";
    }
  }
}

TEST(BridgeTest, MalformedDropFilesNameTheFileAndTheLine) {
  struct Case {
    const char* name;
    std::string file;
    std::string bytes;
    int handle_fd;
    std::string says;
  };
  std::vector<std::string> bad_security = Door32("2", "5");
  bad_security[7] = "lots";
  std::vector<std::string> long_bbs_name = Door32("2", "5");
  long_bbs_name[3] = std::string(66'000, 'B');
  std::vector<std::string> bad_graphics = DoorSys();
  bad_graphics[19] = "HTML";
  const Case cases[] = {
      {"not a number", "DOOR32.SYS", DropFileText(bad_security), 5,
       "vesk-bridge: DOOR32.SYS (DOOR32.SYS) line 8: the security level is not a number: \"lots\"\n"},
      {"cut short", "DOOR32.SYS", "2\r\n5\r\n38400\r\n", 5,
       "vesk-bridge: DOOR32.SYS (DOOR32.SYS) line 4: the file ends before this line (the BBS name); a DOOR32.SYS "
       "has at least 11 lines\n"},
      {"a line past the cap", "DOOR32.SYS", DropFileText(long_bbs_name), 5,
       "vesk-bridge: DOOR32.SYS (DOOR32.SYS) line 4: this line (the BBS name) lies beyond the first 64 KB "
       "of the file, which is all that is read of a DOOR32.SYS\n"},
      {"no handle and no --link", "DOOR32.SYS", DropFileText(Door32("2", "-1")), -1,
       "vesk-bridge: DOOR32.SYS (DOOR32.SYS) line 2: the comm handle is -1, no line: give the door's link with "
       "--link: --link stdio for a BBS that gives the caller on the door's standard input and output, --link "
       "tcp:HOST:PORT (or unix:PATH) for one that runs a server for the door\n"},
      {"a handle that is not open", "DOOR32.SYS", DropFileText(Door32("2", "77")), -1,
       "vesk-bridge: DOOR32.SYS (DOOR32.SYS) line 2: descriptor 77 is not open here: Bad file descriptor\n"},
      {"DOOR.SYS graphics", "DOOR.SYS", DropFileText(bad_graphics), -1,
       "vesk-bridge: DOOR.SYS (DOOR.SYS) line 20: the graphics mode is not GR, NG, 7E or RIP: \"HTML\"\n"},
      {"neither", "CALLINFO.BBS", "hello\r\n", -1, "vesk-bridge: CALLINFO.BBS line 1: neither a DOOR32.SYS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bridge::Options o;
    o.drop_name = c.file;
    o.drop_bytes = c.bytes;
    o.handle_fd = c.handle_fd;
    Bridge bridge(o);
    bridge.Start();
    EXPECT_EQ(bridge.Wait(), 2);
    EXPECT_NE(bridge.Err().find(c.says), std::string::npos) << bridge.Err();
    EXPECT_EQ(Entries(bridge.dir() / "tmp"), std::set<std::string>{".keep"}) << "no node is made for a malformed file";
    EXPECT_EQ(Entries(bridge.dir() / "node"), std::set<std::string>{c.file});
    EXPECT_EQ(bridge.dir().Read("node/" + c.file), c.bytes);
  }
}

// The node is the bridge's own: a fresh directory (mode 0700) under --dir,
// its files created new. Links planted where the bridge used to make its node
// (vesk-node3 beside the drop file) and in the system directory are never
// followed; the sysop's system directory gets nothing but the caller's
// USERON.BBS entry (its ENGLISH.RAL is not touched, no LANGUAGE.RA appears),
// and when the door has ended the entry is cleared and the node is gone.
TEST(BridgeTest, TheNodeIsMadeFreshAndNothingOfTheSysopsIsWrittenThrough) {
  TempDir elsewhere;
  const char* planted[] = {"CONFIG.RA", "MODEM.RA", "EXITINFO.BBS", "DORINFO1.DEF", "LANGUAGE.RA", "ENGLISH.RAL",
                           "USERON.BBS", "RA.LOG"};
  Bridge::Options o;
  o.drop_bytes = DropFileText(Door32("2", "5"));
  o.handle_fd = 5;
  o.keep_node = false;
  o.args = {"--system", "../sys", "--dir", "../nodes"};
  Bridge bridge(o);
  for (const char* name : planted) {
    const std::string victim = elsewhere.Write(name, std::string("the sysop's own ") + name);
    bridge.dir().MakeDir("node/vesk-node3");
    ASSERT_EQ(symlink(victim.c_str(), (bridge.dir() / ("node/vesk-node3/" + std::string(name))).c_str()), 0);
  }
  const std::string own_ral = "the sysop's own prompts";
  bridge.dir().Write("sys/ENGLISH.RAL", own_ral);
  UserOnRecord other;
  other.SetName("Someone On Node 1");
  other.SetLine(1);
  bridge.dir().Write("sys/USERON.BBS", std::string(reinterpret_cast<const char*>(other.data()), UserOnRecord::kSize));
  bridge.dir().MakeDir("nodes");
  bridge.Start();
  ASSERT_TRUE(bridge.client().ReadUntil(LabelsDrawn, seconds(10))) << bridge.Err();

  // While the door runs: one node directory, private, and the caller's entry.
  const std::set<std::string> nodes = Entries(bridge.dir() / "nodes");
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_TRUE(nodes.begin()->starts_with("vesk-node3.")) << *nodes.begin();
  struct stat st {};
  ASSERT_EQ(lstat((bridge.dir() / ("nodes/" + *nodes.begin())).c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  const std::string useron = bridge.dir().Read("sys/USERON.BBS");
  ASSERT_EQ(useron.size(), 3 * UserOnRecord::kSize);
  UserOnRecord entry;
  std::copy_n(useron.data() + 2 * UserOnRecord::kSize, UserOnRecord::kSize, reinterpret_cast<char*>(entry.data()));
  EXPECT_EQ(entry.Name(), "Jane Q Caller");

  bridge.client().Send("\r");
  EXPECT_EQ(bridge.Wait(), 0) << bridge.Err();
  EXPECT_EQ(bridge.Err().find("RAL"), std::string::npos) << bridge.Err();  // the prompts came from the node
  for (const char* name : planted) {
    EXPECT_EQ(elsewhere.Read(name), std::string("the sysop's own ") + name) << name;
  }
  EXPECT_EQ(Entries(bridge.dir() / "node"), (std::set<std::string>{"DOOR32.SYS", "vesk-node3"}));
  EXPECT_EQ(Entries(bridge.dir() / "node/vesk-node3").size(), std::size(planted));
  EXPECT_EQ(bridge.dir().Read("sys/ENGLISH.RAL"), own_ral);
  EXPECT_EQ(Entries(bridge.dir() / "sys"), (std::set<std::string>{"ENGLISH.RAL", "USERON.BBS"}));
  EXPECT_EQ(Entries(bridge.dir() / "nodes"), std::set<std::string>{}) << "the node goes when the door has ended";
  EXPECT_EQ(Entries(bridge.dir() / "tmp"), std::set<std::string>{".keep"});
  // Log-off: the caller's entry is cleared, the other node's stays.
  const std::string after = bridge.dir().Read("sys/USERON.BBS");
  ASSERT_EQ(after.size(), 3 * UserOnRecord::kSize);
  EXPECT_EQ(after.substr(0, UserOnRecord::kSize), useron.substr(0, UserOnRecord::kSize));
  EXPECT_EQ(after.substr(2 * UserOnRecord::kSize), std::string(UserOnRecord::kSize, '\0'));
}

// A USERON.BBS in the system directory that is a link: refused with the
// sysop's line, its target untouched, and nothing of the node left behind.
TEST(BridgeTest, AUserOnFileThatIsALinkIsRefused) {
  TempDir elsewhere;
  const std::string victim = elsewhere.Write("victim", "not a USERON.BBS");
  Bridge::Options o;
  o.drop_bytes = DropFileText(Door32("2", "5"));
  o.handle_fd = 5;
  o.keep_node = false;
  o.args = {"--system", "../sys"};
  Bridge bridge(o);
  bridge.dir().MakeDir("sys");
  ASSERT_EQ(symlink(victim.c_str(), (bridge.dir() / "sys/USERON.BBS").c_str()), 0);
  bridge.Start();
  EXPECT_EQ(bridge.Wait(), 1);
  EXPECT_NE(bridge.Err().find("vesk-bridge: cannot open " + (bridge.dir() / "sys/USERON.BBS") +
                              ": Too many levels of symbolic links\n"),
            std::string::npos)
      << bridge.Err();
  EXPECT_EQ(ReadFile(victim), "not a USERON.BBS");
  EXPECT_EQ(Entries(bridge.dir() / "tmp"), std::set<std::string>{".keep"});
  EXPECT_EQ(bridge.client().received(), "");
}

// DOOR.SYS goes back through a new file that takes its name: the BBS's mode
// stays, nothing is left beside it.
TEST(BridgeTest, DoorSysIsWrittenBackThroughANewFileWithItsMode) {
  Bridge::Options o;
  o.drop_name = "DOOR.SYS";
  o.drop_bytes = DropFileText(DoorSys());
  o.caller_on_stdio = true;
  Bridge bridge(o);
  const std::string path = bridge.dir() / "node/DOOR.SYS";
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  bridge.Start();
  ASSERT_TRUE(bridge.client().ReadUntil(LabelsDrawn, seconds(10))) << bridge.Err();
  bridge.client().Send("\r");
  EXPECT_EQ(bridge.Wait(), 0) << bridge.Err();
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_NE(after.st_ino, before.st_ino) << "a new file took the name";
  const int left = RecordIn(bridge.Node("EXITINFO.BBS")).TimeLeft();
  std::vector<std::string> back = DoorSys();
  back[17] = std::to_string(left * 60);
  back[18] = std::to_string(left);
  EXPECT_EQ(bridge.dir().Read("node/DOOR.SYS"), DropFileText(back));
  // Standard output is the caller's line: the time left is a line for the sysop.
  EXPECT_NE(bridge.Err().find("vesk-bridge: " + std::to_string(left) + " minutes left\n"), std::string::npos);
  EXPECT_EQ(Entries(bridge.dir() / "node"), std::set<std::string>{"DOOR.SYS"});
}

// A DOOR.SYS that cannot be replaced stays whole, byte for byte, and the
// sysop's line names it and why: a link (its target untouched), a full
// disk (a small tmpfs filled up), a directory nothing can be made in (an
// immutable one). The bridge then ends with 1, leaves nothing beside the
// file and no node behind.
TEST(BridgeTest, ADoorSysThatCannotBeReplacedStaysWholeAndIsNamed) {
  enum class Way { kLink, kFullDisk, kImmutable };
  const struct {
    const char* what;
    Way way;
    std::string says;
  } cases[] = {
      {"a link", Way::kLink, ": it is a symbolic link\n"},
      {"a full disk", Way::kFullDisk, ": No space left on device\n"},
      {"an immutable directory", Way::kImmutable, ": Operation not permitted\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir elsewhere;
    Bridge::Options o;
    o.drop_name = "DOOR.SYS";
    o.drop_bytes = DropFileText(DoorSys());
    o.caller_on_stdio = true;
    o.keep_node = false;
    Bridge bridge(o);
    const std::string path = bridge.dir() / "node/DOOR.SYS";
    std::string target = path;
    std::set<std::string> entries = {"DOOR.SYS"};
    std::unique_ptr<FullDisk> disk;
    if (c.way == Way::kLink) {
      target = elsewhere.Write("DOOR.SYS", o.drop_bytes);
      ASSERT_EQ(unlink(path.c_str()), 0);
      ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    }
    if (c.way == Way::kFullDisk) {
      disk = std::make_unique<FullDisk>(bridge.dir() / "node");  // DOOR.SYS copied onto it
      if (!disk->mounted()) {
        std::printf("[  NOTE    ] no tmpfs can be mounted here (not root): the full disk is not tried\n");
        continue;
      }
      ASSERT_EQ(bridge.dir().Read("node/DOOR.SYS"), o.drop_bytes);
      ASSERT_TRUE(disk->Fill("filler"));
      entries.insert("filler");
    }
    bridge.Start();
    ASSERT_TRUE(bridge.client().ReadUntil(LabelsDrawn, seconds(10))) << bridge.Err();
    bool immutable = false;
    if (c.way == Way::kImmutable) {
      immutable = std::system(("chattr +i '" + (bridge.dir() / "node") + "' 2>/dev/null").c_str()) == 0;
      if (!immutable) {
        bridge.client().Send("\r");
        bridge.Wait();
        std::printf("[  NOTE    ] no immutable directories on this file system: that case is not tried\n");
        continue;
      }
    }
    bridge.client().Send("\r");
    const int code = bridge.Wait();
    if (immutable) (void)std::system(("chattr -i '" + (bridge.dir() / "node") + "' 2>/dev/null").c_str());
    EXPECT_EQ(code, 1) << bridge.Err();
    EXPECT_EQ(ReadFile(target), o.drop_bytes);
    EXPECT_NE(bridge.Err().find("vesk-bridge: cannot write back " + path + c.says), std::string::npos)
        << bridge.Err();
    EXPECT_EQ(bridge.Err().find("minutes left"), std::string::npos) << bridge.Err();
    EXPECT_EQ(bridge.Out().find("minutes left"), std::string::npos) << bridge.Out();
    EXPECT_EQ(Entries(bridge.dir() / "node"), entries);
    EXPECT_EQ(Entries(bridge.dir() / "tmp"), std::set<std::string>{".keep"});
  }
}

}  // namespace
}  // namespace vesk::testing
