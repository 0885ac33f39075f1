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
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <libtelnet.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "lifecycle/records.h"
#include "support/door_process.h"
#include "support/printable.h"
#include "support/temp_dir.h"

namespace vesk::testing {
namespace {

using std::chrono::seconds;

std::string Lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

std::vector<std::string> Door32(const std::string& comm, const std::string& handle) {
  return {comm, handle, "38400", "Test BBS 2.0", "7", "Jane Q Caller", "JQ", "110", "42", "1", "3"};
}

std::vector<std::string> DoorSys() {
  std::vector<std::string> l(52, "");
  l[0] = "COM1:";
  l[1] = "38400";
  l[2] = "8";
  l[3] = "2";
  l[9] = "John Smith";
  l[10] = "Springfield";
  l[14] = "90";
  l[15] = "12";
  l[17] = "1800";
  l[18] = "30";
  l[19] = "GR";
  l[20] = "24";
  l[34] = "The Sysop";
  return l;
}

ExitInfoRecord RecordIn(const std::string& path) {
  ExitInfoRecord r;
  std::string bytes = ReadFile(path);
  for (size_t i = 0; i < bytes.size() && i < ExitInfoRecord::kSize; ++i) r.bytes[i] = static_cast<uint8_t>(bytes[i]);
  return r;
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
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
  };

  explicit Bridge(Options o) : o_(std::move(o)) {
    drop_path_ = dir_.Write("node/" + o_.drop_name, o_.drop_bytes);
  }
  ~Bridge() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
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
    std::vector<std::string> argv = {BuiltProgram("vesk-bridge")};
    argv.insert(argv.end(), o_.args.begin(), o_.args.end());
    argv.push_back(o_.drop_name);
    pid_ = fork();
    if (pid_ == 0) {
      if (o_.caller_on_stdio) {
        dup2(sv[1], 0);
        dup2(sv[1], 1);
      } else {
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(out[1], 1);
      }
      dup2(err[1], 2);
      if (o_.handle_fd >= 0 && !o_.handle_file.empty()) {
        int file = open(o_.handle_file.c_str(), O_RDWR | O_APPEND);
        if (file < 0) _exit(125);
        dup2(file, o_.handle_fd);
      } else if (o_.handle_fd >= 0) {
        dup2(o_.serial_line ? slave : sv[1], o_.handle_fd);
        fcntl(o_.handle_fd, F_SETFD, 0);  // inherited (dup2 onto itself would keep close-on-exec)
      }
      if (chdir((dir_ / "node").c_str()) != 0) _exit(126);
      setenv("VESK_CONSOLE", "none", 1);
      for (const auto& [k, v] : o_.env) setenv(k.c_str(), v.c_str(), 1);
      std::vector<char*> args;
      for (std::string& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    close(sv[1]);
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
      client_->ReadUntil([](const std::string&) { return false; }, std::chrono::milliseconds(10));
    }
  }

  void Signal(int sig) { kill(pid_, sig); }
  void SetEnv(const std::string& name, const std::string& value) { o_.env.emplace_back(name, value); }
  TelnetClient& client() { return *client_; }
  const TempDir& dir() const { return dir_; }
  std::string Node(const std::string& name) const { return dir_ / ("node/" + name); }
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
  std::string out_, err_;
  std::unique_ptr<TelnetClient> client_;
};

TEST(BridgeTest, Door32SysWithATelnetSocket) {
  Bridge::Options o;
  o.drop_bytes = Lines(Door32("2", "5"));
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
  // The node of its own: vesk-node3 beside the drop file (node 3).
  const std::string node = "vesk-node3/";
  EXPECT_EQ(LogTexts(ReadFile(bridge.Node(node + "RA.LOG")), 3),
            std::vector<std::string>{"Varnotte: User wheren't too lame"});
  ExitInfoRecord r = RecordIn(bridge.Node(node + "EXITINFO.BBS"));
  EXPECT_EQ(r.UserName(), "Jane Q Caller");
  EXPECT_EQ(r.UserHandle(), "JQ");
  EXPECT_EQ(r.SecurityLevel(), 110);
  EXPECT_EQ(r.BaudRate(), 38400);
  EXPECT_LE(r.TimeLeft(), 42);
  EXPECT_GE(r.TimeLeft(), 41);
  EXPECT_NE(ReadFile(bridge.Node(node + "DORINFO1.DEF")).find("\r\nCOM1\r\n"), std::string::npos);
  EXPECT_TRUE(bridge.dir().Exists("node/" + node + "CONFIG.RA"));
  EXPECT_EQ(bridge.Err().find("RAL"), std::string::npos) << bridge.Err();  // no language warnings
}

// Comm type 1: the handle is the serial line the BBS has open; the door
// takes it as the device it is (termios, carrier from the modem lines).
TEST(BridgeTest, Door32SysWithASerialLine) {
  Bridge::Options o;
  o.drop_bytes = Lines(Door32("1", "6"));
  o.handle_fd = 6;
  o.serial_line = true;
  Bridge bridge(o);
  bridge.Start();
  ASSERT_TRUE(bridge.client().ReadUntil(LabelsDrawn, seconds(10))) << bridge.Err();
  EXPECT_FALSE(bridge.client().door_will(TELNET_TELOPT_ECHO));
  bridge.client().Send("\x1bOC\x1bOD\r");
  EXPECT_EQ(bridge.Wait(), 0) << bridge.Err();
  EXPECT_EQ(LogTexts(ReadFile(bridge.Node("vesk-node3/RA.LOG")), 3),
            std::vector<std::string>{"Varnotte: User wheren't too lame"});
}

TEST(BridgeTest, Door32SysLocalCallOpensNoLink) {
  Bridge::Options o;
  o.drop_bytes = Lines(Door32("0", "0"));
  o.env = {{"VESK_PORT0", "telnet:99"}};  // would fail if it were opened
  o.args = {"--dir", "private", "--log", "../logs/door.log"};
  Bridge bridge(o);
  bridge.SetEnv("VESK_VIDEO", bridge.dir() / "screen.vid");
  bridge.Start();
  // The sysop plays the caller (here nobody does) on the local screen, which
  // the door keeps in VESK_VIDEO: once the labels are there, the BBS ends it.
  const std::string node = bridge.Node("private/");
  ASSERT_TRUE(LocalScreenShows(bridge.dir() / "screen.vid", "   NO!   ")) << bridge.Err();
  bridge.Signal(SIGTERM);  // the bridge hands it on to the door
  EXPECT_EQ(bridge.Wait(), 0) << bridge.Err();
  EXPECT_EQ(bridge.Err().find("cannot open the caller's link"), std::string::npos) << bridge.Err();
  EXPECT_EQ(RecordIn(node + "EXITINFO.BBS").BaudRate(), 0);
  EXPECT_NE(ReadFile(node + "DORINFO1.DEF").find("\r\nCOM0\r\n"), std::string::npos);
  EXPECT_EQ(LogTexts(bridge.dir().Read("logs/door.log"), 3), std::vector<std::string>{"Carrier lost."});
}

TEST(BridgeTest, Door32SysWithoutAHandleAndATcpServerForTheDoor) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  Bridge::Options o;
  o.drop_bytes = Lines(Door32("2", "-1"));
  o.args = {"--link", "tcp:127.0.0.1:" + std::to_string(ntohs(addr.sin_port))};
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
  EXPECT_EQ(LogTexts(ReadFile(bridge.Node("vesk-node3/RA.LOG")), 3),
            (std::vector<std::string>{"Varnotte: User where too lame", "Carrier lost."}));
}

TEST(BridgeTest, DoorSysWithTheCallerOnStdioGetsTheTimeBack) {
  Bridge::Options o;
  o.drop_name = "DOOR.SYS";
  o.drop_bytes = Lines(DoorSys());
  o.caller_on_stdio = true;
  Bridge bridge(o);
  bridge.Start();
  ASSERT_TRUE(bridge.client().ReadUntil(LabelsDrawn, seconds(10))) << bridge.Err();
  bridge.client().Send("\r\n");
  EXPECT_EQ(bridge.Wait(), 0) << bridge.Err();
  const std::string node = bridge.Node("vesk-node2/");
  EXPECT_EQ(LogTexts(ReadFile(node + "RA.LOG"), 2), std::vector<std::string>{"Varnotte: User wheren't too lame"});
  ExitInfoRecord r = RecordIn(node + "EXITINFO.BBS");
  EXPECT_EQ(r.UserName(), "John Smith");
  EXPECT_EQ(r.UserLocation(), "Springfield");
  EXPECT_EQ(r.ScreenLength(), 24);
  // Lines 18 and 19 carry the time left the door wrote back; the rest is as it was.
  std::vector<std::string> want = DoorSys();
  want[17] = std::to_string(r.TimeLeft() * 60);
  want[18] = std::to_string(r.TimeLeft());
  EXPECT_EQ(bridge.dir().Read("node/DOOR.SYS"), Lines(want));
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
  o.drop_bytes = Lines(Door32("2", "5"));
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
  EXPECT_EQ(LogTexts(ReadFile(bridge.Node("vesk-node3/RA.LOG")), 3), std::vector<std::string>{})
      << "the door never showed its screen";
}

// Comm type 0 is a local call even with a connected socket on line 2 (a BBS
// that writes 0 for every caller): the sysop's line says what was seen and
// names the option that takes the socket as the caller.
TEST(BridgeTest, CommTypeZeroWithASocketStaysLocalAndSaysHowToTakeIt) {
  Bridge::Options o;
  o.drop_bytes = Lines(Door32("0", "5"));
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
  EXPECT_EQ(RecordIn(bridge.Node("vesk-node3/EXITINFO.BBS")).BaudRate(), 0);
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
      {"not a number", "DOOR32.SYS", Lines(bad_security), 5,
       "vesk-bridge: DOOR32.SYS (DOOR32.SYS) line 8: the security level is not a number: \"lots\"\n"},
      {"cut short", "DOOR32.SYS", "2\r\n5\r\n38400\r\n", 5,
       "vesk-bridge: DOOR32.SYS (DOOR32.SYS) line 4: the file ends before this line (the BBS name); a DOOR32.SYS "
       "has at least 11 lines\n"},
      {"a line past the cap", "DOOR32.SYS", Lines(long_bbs_name), 5,
       "vesk-bridge: DOOR32.SYS (DOOR32.SYS) line 4: this line (the BBS name) lies beyond the first 64 KB "
       "of the file, which is all that is read of a DOOR32.SYS\n"},
      {"no handle and no --link", "DOOR32.SYS", Lines(Door32("2", "-1")), -1,
       "vesk-bridge: DOOR32.SYS (DOOR32.SYS) line 2: the comm handle is -1, no line: give the door's link with "
       "--link: --link stdio for a BBS that gives the caller on the door's standard input and output, --link "
       "tcp:HOST:PORT (or unix:PATH) for one that runs a server for the door\n"},
      {"a handle that is not open", "DOOR32.SYS", Lines(Door32("2", "77")), -1,
       "vesk-bridge: DOOR32.SYS (DOOR32.SYS) line 2: descriptor 77 is not open here: Bad file descriptor\n"},
      {"DOOR.SYS graphics", "DOOR.SYS", Lines(bad_graphics), -1,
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
    EXPECT_FALSE(bridge.dir().Exists("node/vesk-node3")) << "no node is made for a malformed file";
    EXPECT_EQ(bridge.dir().Read("node/" + c.file), c.bytes);
  }
}

}  // namespace
}  // namespace vesk::testing
