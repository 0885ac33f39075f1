// bbs-sim: a small test BBS for callers. It listens on a loopback TCP port and,
// for every caller who connects, writes the drop files of a sample user for a
// free node, starts the door with the connection as its telnet link
// (VESK_PORT0=telnet:3) in that node's directory, and waits for it.
//
//   bbs-sim [--port N] [--root DIR] [--door PATH] [--nodes N] [--baud B]
//           [--once] [--console]
//
// --port 0 (the default) takes a free port; the first line printed is
// "listening on 127.0.0.1:PORT". The sample installation is written below
// --root (default ./bbs-sim-root) on the first start; drive C: stands for it.
// --once serves one caller and exits with the door's exit code.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "lifecycle/records.h"
#include "support/ra_files.h"

namespace fs = std::filesystem;
using namespace vesk;
using namespace vesk::testing;

namespace {

struct Options {
  int port = 0;
  std::string root = "bbs-sim-root";
  std::string door;
  int nodes = 250;
  uint16_t baud = 38400;
  bool once = false;
  bool console = false;
};

[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr, "bbs-sim: %s\nusage: bbs-sim [--port N] [--root DIR] [--door PATH] [--nodes N] [--baud B] [--once] [--console]\n", why);
  std::exit(2);
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(("missing value for " + a).c_str());
      return argv[++i];
    };
    if (a == "--port") o.port = std::atoi(value().c_str());
    else if (a == "--root") o.root = value();
    else if (a == "--door") o.door = value();
    else if (a == "--nodes") o.nodes = std::atoi(value().c_str());
    else if (a == "--baud") o.baud = static_cast<uint16_t>(std::atoi(value().c_str()));
    else if (a == "--once") o.once = true;
    else if (a == "--console") o.console = true;
    else Usage(("unknown option " + a).c_str());
  }
  if (o.nodes < 1 || o.nodes > 250) Usage("--nodes must be 1 to 250");
  if (o.door.empty()) {
    // The door next to this program.
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
      self[n] = '\0';
      o.door = (fs::path(self).parent_path() / "varnotte").string();
    } else {
      o.door = "./varnotte";
    }
  }
  return o;
}

std::string CallerName(int node) { return "Sample Caller " + std::to_string(node); }

// USERON.BBS with one entry per node line, so that each door finds its own.
void WriteUserOnFile(const SampleBbs& bbs, int nodes) {
  std::vector<UserOnRecord> entries;
  for (int n = 1; n <= nodes; ++n) entries.push_back(MakeUserOn(CallerName(n), static_cast<uint8_t>(n)));
  WriteUserOn(bbs.ra_directory, entries);
}

std::string NodeDirectory(const SampleBbs& bbs, int node) {
  return (fs::path(bbs.root) / ("NODE" + std::to_string(node))).string();
}

void WriteDropFiles(const SampleBbs& bbs, const Options& o, int node) {
  ExitInfoRecord caller = MakeExitInfo();
  caller.SetUserName(CallerName(node));
  caller.SetBaudRate(o.baud);
  std::string dir = NodeDirectory(bbs, node);
  fs::create_directories(dir);
  WriteExitInfo(dir, caller);
  WriteDorInfo(dir, DorInfoLines(o.baud == 0 ? "COM0" : "COM1"));
}

pid_t StartDoor(const SampleBbs& bbs, const Options& o, int node, int connection) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  // The child: the connection becomes descriptor 3, the node directory the
  // current one, and the door takes over.
  if (connection != 3) {
    dup2(connection, 3);
    close(connection);
  }
  fcntl(3, F_SETFD, 0);
  for (int fd = 4; fd < 1024; ++fd) close(fd);
  signal(SIGPIPE, SIG_DFL);
  if (chdir(NodeDirectory(bbs, node).c_str()) != 0) _exit(126);
  setenv(bbs.drive_variable.c_str(), bbs.root.c_str(), 1);
  setenv("RA", bbs.ra_variable.c_str(), 1);
  setenv("VESK_PORT0", "telnet:3", 1);
  if (!o.console) setenv("VESK_CONSOLE", "none", 1);
  execl(o.door.c_str(), o.door.c_str(), static_cast<char*>(nullptr));
  std::fprintf(stderr, "bbs-sim: cannot start %s: %s\n", o.door.c_str(), std::strerror(errno));
  _exit(127);
}

}  // namespace

int main(int argc, char** argv) {
  Options o = Parse(argc, argv);
  signal(SIGPIPE, SIG_IGN);
  setvbuf(stdout, nullptr, _IOLBF, 0);

  std::error_code ec;
  fs::create_directories(o.root, ec);
  SampleBbs bbs = WriteSampleBbs(o.root);
  WriteUserOnFile(bbs, o.nodes);

  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // callers from this machine only
  addr.sin_port = htons(static_cast<uint16_t>(o.port));
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 256) != 0) {
    std::fprintf(stderr, "bbs-sim: cannot listen on 127.0.0.1:%d: %s\n", o.port, std::strerror(errno));
    return 1;
  }
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::printf("listening on 127.0.0.1:%d\n", ntohs(addr.sin_port));
  std::printf("sample BBS in %s, door %s\n", bbs.root.c_str(), o.door.c_str());

  std::map<pid_t, int> doors;  // pid -> node
  std::vector<bool> busy(static_cast<size_t>(o.nodes) + 1, false);
  int last_code = 0;
  bool served = false;

  for (;;) {
    // Reap doors that have ended.
    for (;;) {
      int status = 0;
      pid_t pid = waitpid(-1, &status, doors.empty() ? WNOHANG : WNOHANG);
      if (pid <= 0) break;
      auto it = doors.find(pid);
      if (it == doors.end()) continue;
      int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      std::printf("node %d: door ended with code %d\n", it->second, code);
      busy[static_cast<size_t>(it->second)] = false;
      doors.erase(it);
      last_code = code;
    }
    if (o.once && served && doors.empty()) return last_code;

    // Wait for a caller, or for a door to end.
    fd_set set;
    FD_ZERO(&set);
    if (!(o.once && served)) FD_SET(listener, &set);
    timeval tv{0, 50'000};
    int ready = select(listener + 1, &set, nullptr, nullptr, &tv);
    if (ready <= 0 || !FD_ISSET(listener, &set)) continue;

    sockaddr_in peer{};
    socklen_t plen = sizeof peer;
    int connection = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &plen, SOCK_CLOEXEC);
    if (connection < 0) continue;
    int node = 0;
    for (int n = 1; n <= o.nodes; ++n) {
      if (!busy[static_cast<size_t>(n)]) {
        node = n;
        break;
      }
    }
    if (node == 0) {
      static const char kFull[] = "All lines are busy, call back later.\r\n";
      (void)!write(connection, kFull, sizeof kFull - 1);
      close(connection);
      continue;
    }
    WriteDropFiles(bbs, o, node);
    pid_t pid = StartDoor(bbs, o, node, connection);
    close(connection);
    if (pid < 0) {
      std::fprintf(stderr, "bbs-sim: fork: %s\n", std::strerror(errno));
      continue;
    }
    busy[static_cast<size_t>(node)] = true;
    doors[pid] = node;
    served = true;
    char host[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &peer.sin_addr, host, sizeof host);
    std::printf("node %d: caller from %s:%d, door pid %d\n", node, host, ntohs(peer.sin_port), pid);
  }
}
