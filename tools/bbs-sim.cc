// bbs-sim: a small test BBS for callers. It listens on a loopback TCP port and,
// for every caller who connects, writes the drop files of a sample user for a
// free node, starts the door with the connection as its telnet link
// (VESK_PORT0=telnet:3) in that node's directory, and waits for it.
//
// Its options are explained in kUsage below (bbs-sim --help).
//
// Every node can be watched: its door keeps its local screen in
// NODEn/vesk-video (VESK_VIDEO) and takes the sysop's keys from the socket
// NODEn/vesk-keys (VESK_KEYS). `bbs-sim --watch N` (with the same --root)
// attaches to node N from another terminal through vesk-watch; Ctrl-]
// detaches.
//
// SIGINT, SIGTERM or SIGHUP to bbs-sim hang up every caller (SIGHUP to each
// door, which ends as on a lost carrier and writes its caller's record
// back), wait for the doors and exit. While nobody calls it sleeps in
// poll(2): ends of doors reach it through SIGCHLD and a self-pipe.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/records.h"
#include "support/ra_files.h"
#include "tool_args.h"

namespace fs = std::filesystem;
using namespace vesk;
using namespace vesk::testing;

namespace {

struct Options {
  int port = 0;
  std::string root = "bbs-sim-root";
  std::string door;
  int nodes = 250;
  long baud = 38400;
  bool once = false;
  bool console = false;
  int watch = 0;  // --watch N: attach to node N instead of serving callers
};

const vesk::tools::ToolUsage kUsage{
    "bbs-sim",
    "usage: bbs-sim [--port N] [--root DIR] [--door PATH] [--nodes N] [--baud B] [--once] [--console]\n"
    "       bbs-sim [--root DIR] --watch N\n",
    "A test BBS: listens on a loopback TCP port and, for every telnet caller, writes the\n"
    "drop files of a sample user for a free node and starts the door there with the\n"
    "connection as its telnet link (VESK_PORT0=telnet:3). The first line printed is\n"
    "\"listening on 127.0.0.1:PORT\". SIGINT, SIGTERM or SIGHUP hang up every caller.\n"
    "\n"
    "  --port N     the TCP port to listen on; 0 (the default) takes a free one\n"
    "  --root DIR   where the sample installation is written (default ./bbs-sim-root);\n"
    "               the BBS log RA/RA.LOG and the node directories NODEn are kept\n"
    "  --door PATH  the door to start (default: the varnotte next to bbs-sim)\n"
    "  --nodes N    at most N callers at once, 1 to 250 (default 250); one more is told so\n"
    "  --baud B     the callers' speed in the drop files, 0 to 65535 (default 38400);\n"
    "               0 makes every call local (the door opens no link)\n"
    "  --once       serve one caller and exit with the door's exit code\n"
    "  --console    let the door show its local screen in this terminal; otherwise\n"
    "               the doors run headless\n"
    "  --watch N    watch node N of a running bbs-sim (same --root) through vesk-watch:\n"
    "               its screen and status bar, and your keys as the sysop's; Ctrl-] detaches\n"
    "  --help       this text\n"};

// The directory this program was started from (its door and vesk-watch sit there).
fs::path OwnDirectory() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return ".";
  self[n] = '\0';
  return fs::path(self).parent_path();
}

std::string NodeDirectory(const std::string& root, int node) {
  return (fs::absolute(root) / ("NODE" + std::to_string(node))).string();
}

// Where the door of a node keeps its screen and takes the sysop's keys.
std::string VideoPath(const std::string& root, int node) { return NodeDirectory(root, node) + "/vesk-video"; }
std::string KeysPath(const std::string& root, int node) { return NodeDirectory(root, node) + "/vesk-keys"; }

// --watch N: becomes vesk-watch on node N's screen and keys.
[[noreturn]] void Watch(const Options& o) {
  std::string watcher = (OwnDirectory() / "vesk-watch").string();
  std::string video = VideoPath(o.root, o.watch), keys = KeysPath(o.root, o.watch);
  execl(watcher.c_str(), watcher.c_str(), video.c_str(), keys.c_str(), static_cast<char*>(nullptr));
  std::fprintf(stderr, "bbs-sim: cannot start %s: %s\n", watcher.c_str(), std::strerror(errno));
  std::exit(1);
}

Options Parse(int argc, char** argv) {
  Options o;
  vesk::tools::ToolArgs args(kUsage, argc, argv);
  while (args.Next()) {
    if (args.Is("--port")) o.port = static_cast<int>(args.Number(0, 65535));
    else if (args.Is("--root")) o.root = args.Value();
    else if (args.Is("--door")) o.door = args.Value();
    else if (args.Is("--nodes")) o.nodes = static_cast<int>(args.Number(1, 250));
    else if (args.Is("--baud")) o.baud = args.Number(0, 65535);
    else if (args.Is("--once")) o.once = true;
    else if (args.Is("--console")) o.console = true;
    else if (args.Is("--watch")) o.watch = static_cast<int>(args.Number(1, 250));
    else args.Unknown();
  }
  if (o.door.empty()) {
    o.door = (OwnDirectory() / "varnotte").string();  // the door next to this program
  }
  o.door = fs::absolute(o.door).string();  // the door is started from the node directory
  return o;
}

std::string CallerName(int node) { return "Sample Caller " + std::to_string(node); }

// USERON.BBS with one entry per node line, so that each door finds its
// caller there and with it its node number.
void WriteUserOnFile(const SampleBbs& bbs, int nodes) {
  std::vector<UserOnRecord> entries;
  for (int n = 1; n <= nodes; ++n) entries.push_back(MakeUserOn(CallerName(n), static_cast<uint8_t>(n)));
  WriteUserOn(bbs.ra_directory, entries);
}

std::string NodeDirectory(const SampleBbs& bbs, int node) { return NodeDirectory(bbs.root, node); }

void WriteDropFiles(const SampleBbs& bbs, const Options& o, int node) {
  ExitInfoRecord caller = MakeExitInfo();
  caller.SetUserName(CallerName(node));
  caller.SetBaudRate(static_cast<uint16_t>(o.baud));
  std::string dir = NodeDirectory(bbs, node);
  fs::create_directories(dir);
  WriteExitInfo(dir, caller);
  WriteDorInfo(dir, DorInfoLines(o.baud == 0 ? "COM0" : "COM1"));
}

// The self-pipe: signal handlers write one byte into it, the main loop
// sleeps in poll(2) on its read end together with the listening socket.
int wake_pipe[2] = {-1, -1};
volatile sig_atomic_t stop_requested = 0;

void Wake() {
  int saved = errno;
  char b = 0;
  (void)!write(wake_pipe[1], &b, 1);  // non-blocking: a full pipe already wakes the loop
  errno = saved;
}

void OnChild(int) { Wake(); }

void OnStop(int) {
  stop_requested = 1;
  Wake();
}

void InstallHandlers() {
  if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("bbs-sim: pipe");
    std::exit(1);
  }
  struct sigaction child {};
  child.sa_handler = OnChild;
  sigemptyset(&child.sa_mask);
  child.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  sigaction(SIGCHLD, &child, nullptr);
  struct sigaction stop {};
  stop.sa_handler = OnStop;
  sigemptyset(&stop.sa_mask);
  stop.sa_flags = SA_RESTART;
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGHUP, &stop, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

void DrainWakePipe() {
  char buf[256];
  while (read(wake_pipe[0], buf, sizeof buf) > 0) {
  }
}

pid_t StartDoor(const SampleBbs& bbs, const Options& o, int node, int connection) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  // The child: the connection becomes descriptor 3, the node directory the
  // current one, and the door takes over. Headless doors get a process group
  // of their own, so that Ctrl-C in bbs-sim's terminal reaches bbs-sim only,
  // which then hangs the callers up in order.
  if (!o.console) setpgid(0, 0);
  if (connection != 3) {
    dup2(connection, 3);
    close(connection);
  }
  fcntl(3, F_SETFD, 0);
  for (int fd = 4; fd < 1024; ++fd) close(fd);
  // The caller is on descriptor 3; standard input is nobody's. With
  // --console the door shows its screen on this terminal, which it only
  // does when neither standard input nor output is that terminal (it would
  // be the caller's line then).
  int devnull = open("/dev/null", O_RDWR);
  if (devnull >= 0) {
    dup2(devnull, 0);
    if (o.console) dup2(devnull, 1);
    if (devnull > 2) close(devnull);
  }
  signal(SIGPIPE, SIG_DFL);
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
  signal(SIGCHLD, SIG_DFL);
  if (chdir(NodeDirectory(bbs, node).c_str()) != 0) _exit(126);
  setenv(bbs.drive_variable.c_str(), bbs.root.c_str(), 1);
  setenv("RA", bbs.ra_variable.c_str(), 1);
  setenv("VESK_PORT0", "telnet:3", 1);
  // The node can be watched: its screen in a file, the sysop's keys through a socket.
  setenv("VESK_VIDEO", VideoPath(bbs.root, node).c_str(), 1);
  setenv("VESK_KEYS", KeysPath(bbs.root, node).c_str(), 1);
  if (!o.console) setenv("VESK_CONSOLE", "none", 1);
  execl(o.door.c_str(), o.door.c_str(), static_cast<char*>(nullptr));
  std::fprintf(stderr, "bbs-sim: cannot start %s: %s\n", o.door.c_str(), std::strerror(errno));
  _exit(127);
}

class Bbs {
 public:
  Bbs(const Options& o, SampleBbs bbs) : o_(o), bbs_(std::move(bbs)), busy_(static_cast<size_t>(o.nodes) + 1, false) {}

  // Reaps every door that has ended.
  void Reap() {
    for (;;) {
      int status = 0;
      pid_t pid = waitpid(-1, &status, WNOHANG);
      if (pid <= 0) return;
      auto it = doors_.find(pid);
      if (it == doors_.end()) continue;
      int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      std::printf("node %d: door ended with code %d\n", it->second, code);
      busy_[static_cast<size_t>(it->second)] = false;
      doors_.erase(it);
      last_code_ = code;
    }
  }

  void Answer(int listener) {
    sockaddr_in peer{};
    socklen_t plen = sizeof peer;
    int connection = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &plen, SOCK_CLOEXEC);
    if (connection < 0) return;
    int node = 0;
    for (int n = 1; n <= o_.nodes; ++n) {
      if (!busy_[static_cast<size_t>(n)]) {
        node = n;
        break;
      }
    }
    if (node == 0) {
      static const char kFull[] = "All lines are busy, call back later.\r\n";
      (void)!send(connection, kFull, sizeof kFull - 1, MSG_NOSIGNAL);
      close(connection);
      std::printf("caller turned away: all %d lines busy\n", o_.nodes);
      return;
    }
    try {
      WriteDropFiles(bbs_, o_, node);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "bbs-sim: drop files for node %d: %s\n", node, e.what());
      close(connection);
      return;
    }
    pid_t pid = StartDoor(bbs_, o_, node, connection);
    close(connection);
    if (pid < 0) {
      std::fprintf(stderr, "bbs-sim: fork: %s\n", std::strerror(errno));
      return;
    }
    busy_[static_cast<size_t>(node)] = true;
    doors_[pid] = node;
    served_ = true;
    char host[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &peer.sin_addr, host, sizeof host);
    std::printf("node %d: %s from %s:%d, door pid %d\n", node, CallerName(node).c_str(), host,
                ntohs(peer.sin_port), pid);
  }

  // Hangs up every caller: SIGHUP ends a door as a lost carrier does. A door
  // that has not ended after ten seconds is killed.
  void HangUpAll() {
    for (const auto& [pid, node] : doors_) kill(pid, SIGHUP);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!doors_.empty()) {
      Reap();
      if (doors_.empty()) break;
      if (std::chrono::steady_clock::now() >= deadline) {
        for (const auto& [pid, node] : doors_) {
          std::printf("node %d: door does not end, killed\n", node);
          kill(pid, SIGKILL);
        }
        deadline = std::chrono::steady_clock::time_point::max();
      }
      pollfd p{wake_pipe[0], POLLIN, 0};
      poll(&p, 1, 1000);
      DrainWakePipe();
    }
  }

  bool served() const { return served_; }
  bool idle() const { return doors_.empty(); }
  int last_code() const { return last_code_; }

 private:
  const Options& o_;
  SampleBbs bbs_;
  std::vector<bool> busy_;
  std::map<pid_t, int> doors_;  // pid -> node
  int last_code_ = 0;
  bool served_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  Options o = Parse(argc, argv);
  if (o.watch != 0) Watch(o);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  InstallHandlers();

  SampleBbs bbs;
  try {
    std::error_code ec;
    fs::create_directories(o.root, ec);
    bbs = WriteSampleBbs(o.root);
    WriteUserOnFile(bbs, o.nodes);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bbs-sim: cannot write the sample BBS below %s: %s\n", o.root.c_str(), e.what());
    return 1;
  }
  if (access(o.door.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "bbs-sim: no door at %s (--door PATH)\n", o.door.c_str());
    return 1;
  }

  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // callers from this machine only
  addr.sin_port = htons(static_cast<uint16_t>(o.port));
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, 64) != 0) {
    std::fprintf(stderr, "bbs-sim: cannot listen on 127.0.0.1:%d: %s\n", o.port, std::strerror(errno));
    return 1;
  }
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::printf("listening on 127.0.0.1:%d\n", ntohs(addr.sin_port));
  std::printf("sample BBS in %s, door %s, log %s/RA.LOG\n", bbs.root.c_str(), o.door.c_str(),
              bbs.ra_directory.c_str());
  std::printf("watch node N from another terminal: %s --root %s --watch N (Ctrl-] detaches)\n",
              (OwnDirectory() / "bbs-sim").c_str(), fs::absolute(o.root).lexically_normal().c_str());

  Bbs sim(o, bbs);
  for (;;) {
    DrainWakePipe();
    sim.Reap();
    if (stop_requested) {
      close(listener);
      sim.HangUpAll();
      std::printf("bbs-sim: stopped\n");
      return 0;
    }
    if (o.once && sim.served()) {
      if (listener >= 0) {
        close(listener);  // no second caller: the next one is refused at once
        listener = -1;
      }
      if (sim.idle()) return sim.last_code();
    }

    // Sleep until a caller calls, a door ends or a signal comes.
    pollfd fds[2] = {{wake_pipe[0], POLLIN, 0}, {listener, POLLIN, 0}};
    int n = poll(fds, listener >= 0 ? 2 : 1, -1);
    if (n < 0 && errno != EINTR) {
      std::perror("bbs-sim: poll");
      return 1;
    }
    if (n > 0 && listener >= 0 && (fds[1].revents & POLLIN) != 0) sim.Answer(listener);
  }
}
