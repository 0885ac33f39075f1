// vesk-bridge: runs a door of this kit under a BBS that writes DOOR32.SYS or
// DOOR.SYS instead of RemoteAccess's drop files. The sysop puts it in the
// BBS as the door's command line:
//
//   vesk-bridge [--door PATH] [--link LINK] [--dir DIR] [--system DIR]
//               [--log FILE] DROPFILE
//
// It reads the drop file, writes a RemoteAccess-style node for the caller
// into a directory of its own (--dir; default: vesk-nodeN beside the drop
// file, N the node number): CONFIG.RA naming the system directory (--system,
// default the node directory) and the log file (--log, default RA.LOG in the
// node directory), MODEM.RA, EXITINFO.BBS and DORINFO1.DEF there, and the
// caller's USERON.BBS entry in the system directory, with LANGUAGE.RA and an
// ENGLISH.RAL of the built-in prompts there when it has no LANGUAGE.RA. Then it starts the door
// (--door; default the varnotte next to the bridge) in that directory with
// the caller's line as VESK_PORT0 and ends with the door's exit code.
//
// The line: DOOR32.SYS comm type 2 is telnet on the descriptor of line 2,
// type 1 the serial line open on that descriptor, type 0 a local call.
// DOOR.SYS COM0: is a local call; on any other port the caller is on the
// bridge's standard input and output (stdio). --link LINK (any VESK_PORT0
// value: telnet:FD, raw:FD, stdio, tcp:HOST:PORT, a device) overrides that,
// for a BBS that writes a handle of -1 and runs a TCP server for the door.
//
// Back to the BBS: nothing for DOOR32.SYS (it takes nothing back). For
// DOOR.SYS the time the caller has left is written into its lines 18
// (seconds) and 19 (minutes), and a line "vesk-bridge: N minutes left"
// goes to standard output (to standard error when standard output is the
// caller's line).
//
// A malformed drop file gets one line naming the file, the line and what is
// wrong, and exit code 2; other failures (files that cannot be written, a
// door that cannot be started) exit code 1. SIGHUP, SIGTERM, SIGINT and
// SIGQUIT reach the door, which ends as on a lost carrier.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lifecycle/bbs_drop_files.h"
#include "lifecycle/ra_node.h"
#include "lifecycle/records.h"
#include "tool_args.h"

namespace fs = std::filesystem;
using namespace vesk;

namespace {

struct Options {
  std::string door;
  std::string link;
  std::string dir;
  std::string system;
  std::string log;
  std::string drop_file;
};

[[noreturn]] void Usage(const std::string& why) {
  std::fprintf(stderr,
               "vesk-bridge: %s\nusage: vesk-bridge [--door PATH] [--link LINK] [--dir DIR] [--system DIR] "
               "[--log FILE] DROPFILE\n",
               why.c_str());
  std::exit(2);
}

[[noreturn]] void Fail(const std::string& line) {
  std::fprintf(stderr, "vesk-bridge: %s\n", line.c_str());
  std::exit(1);
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(a + " needs a value");
      return argv[++i];
    };
    if (a == "--version") vesk::tools::PrintVersion("vesk-bridge");
    else if (a == "--door") o.door = value();
    else if (a == "--link") o.link = value();
    else if (a == "--dir") o.dir = value();
    else if (a == "--system") o.system = value();
    else if (a == "--log") o.log = value();
    else if (a.starts_with("--")) Usage("unknown option " + a);
    else if (o.drop_file.empty()) o.drop_file = a;
    else Usage("one drop file only");
  }
  if (o.drop_file.empty()) Usage("no drop file");
  return o;
}

std::string SelfDirectory() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return ".";
  self[n] = '\0';
  return fs::path(self).parent_path().string();
}

std::string ReadFileOrFail(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read the drop file " + path + ": " + std::strerror(errno));
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFileOrFail(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (out) out.flush();
  if (!out) Fail("cannot write " + path + ": " + std::strerror(errno));
}

template <size_t N>
std::string_view Bytes(const RecordBlock<N>& r) {
  return {reinterpret_cast<const char*>(r.data()), N};
}

// The caller's USERON.BBS entry goes to record node - 1; the other nodes'
// entries (a system directory the sysop shares) stay as they are.
void WriteUserOnEntry(const std::string& path, const BbsCaller& caller) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) Fail("cannot open " + path + ": " + std::strerror(errno));
  UserOnRecord entry = MakeUserOnEntry(caller);
  off_t at = static_cast<off_t>(caller.node - 1) * static_cast<off_t>(UserOnRecord::kSize);
  ssize_t n = pwrite(fd, entry.data(), UserOnRecord::kSize, at);
  int err = errno;
  close(fd);
  if (n != static_cast<ssize_t>(UserOnRecord::kSize)) Fail("cannot write " + path + ": " + std::strerror(err));
}

std::string TimeNow() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", tm.tm_hour, tm.tm_min);
  return text;
}

// A host directory as a drive of the door's own (VESK_DRIVE_<letter>): the
// paths in CONFIG.RA hold 60 characters, a host path may be longer.
std::string AsDrive(char letter, const std::string& host_dir, std::vector<std::string>* env) {
  env->push_back(std::string("VESK_DRIVE_") + letter + "=" + host_dir);
  return std::string(1, letter) + ":\\";
}

// The caller's line as the drop file gives it: empty for a local call, or a
// VESK_PORT0 value. A drop file that names no usable line gets its one line
// on standard error and exit code 2.
struct LinkChoice {
  std::string link;
  int exit_code = 0;
};

// A connected stream socket: what a BBS hands a door as its caller.
bool IsConnectedSocket(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  return getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0;
}

LinkChoice LinkFromDropFile(const std::string& drop_file, DropFileKind kind, const BbsCaller& caller) {
  if (kind == DropFileKind::kDoorSys) return {caller.comm != CommType::kLocal ? "stdio" : "", 0};
  if (caller.comm == CommType::kLocal) {
    // Some BBSes write comm type 0 for every caller, with the caller's socket
    // on line 2 all the same. It stays a local call (that is what the file
    // says), but the sysop hears what the bridge saw and how to take it.
    if (caller.handle >= 0 && IsConnectedSocket(caller.handle)) {
      std::fprintf(stderr,
                   "vesk-bridge: %s (DOOR32.SYS) line 1: comm type 0 is a local call, yet descriptor %d of line 2 "
                   "is a connected socket: the door runs as a local call; for the caller on that socket give "
                   "--link telnet:%d\n",
                   drop_file.c_str(), caller.handle, caller.handle);
    }
    return {};
  }
  if (caller.handle < 0) {
    std::fprintf(stderr,
                 "vesk-bridge: %s (DOOR32.SYS) line 2: the comm handle is %d, no line: give the door's link with "
                 "--link: --link stdio for a BBS that gives the caller on the door's standard input and output, "
                 "--link tcp:HOST:PORT (or unix:PATH) for one that runs a server for the door\n",
                 drop_file.c_str(), caller.handle);
    return {{}, 2};
  }
  if (fcntl(caller.handle, F_GETFD) < 0) {
    std::fprintf(stderr, "vesk-bridge: %s (DOOR32.SYS) line 2: descriptor %d is not open here: %s\n",
                 drop_file.c_str(), caller.handle, std::strerror(errno));
    return {{}, 2};
  }
  return {caller.comm == CommType::kTelnet ? "telnet:" + std::to_string(caller.handle)
                                           : "/proc/self/fd/" + std::to_string(caller.handle),
          0};
}

pid_t door_pid = -1;

void Forward(int sig) {
  if (door_pid > 0) kill(door_pid, sig);
}

}  // namespace

int main(int argc, char** argv) {
  Options o = Parse(argc, argv);
  const std::string bytes = ReadFileOrFail(o.drop_file);
  const DropFileKind kind = DropFileKindOf(o.drop_file, bytes);
  const char* kind_name = kind == DropFileKind::kDoorSys ? "DOOR.SYS" : "DOOR32.SYS";
  if (kind == DropFileKind::kUnknown) {
    std::fprintf(stderr, "vesk-bridge: %s line 1: neither a DOOR32.SYS (a comm type 0, 1 or 2) nor a DOOR.SYS (COMn:)\n",
                 o.drop_file.c_str());
    return 2;
  }
  const DropFileRead read = kind == DropFileKind::kDoorSys ? ReadDoorSys(bytes) : ReadDoor32Sys(bytes);
  if (!read.ok) {
    std::fprintf(stderr, "vesk-bridge: %s (%s) line %zu: %s\n", o.drop_file.c_str(), kind_name, read.line,
                 read.error.c_str());
    return 2;
  }
  const BbsCaller& caller = read.caller;

  // The caller's line.
  std::string link = o.link;
  if (link.empty()) {
    const LinkChoice choice = LinkFromDropFile(o.drop_file, kind, caller);
    if (choice.exit_code != 0) return choice.exit_code;
    link = choice.link;
  }
  const bool remote = !link.empty();

  // The node.
  std::error_code ec;
  const fs::path drop_dir = fs::absolute(o.drop_file).parent_path();
  const std::string dir =
      fs::absolute(o.dir.empty() ? drop_dir / ("vesk-node" + std::to_string(caller.node)) : fs::path(o.dir))
          .lexically_normal()
          .string();
  fs::create_directories(dir, ec);
  if (ec) Fail("cannot make the node directory " + dir + ": " + ec.message());
  const std::string system = fs::absolute(o.system.empty() ? fs::path(dir) : fs::path(o.system)).lexically_normal().string();
  fs::create_directories(system, ec);
  if (ec) Fail("cannot make the system directory " + system + ": " + ec.message());
  const fs::path log = fs::absolute(o.log.empty() ? fs::path(dir) / "RA.LOG" : fs::path(o.log)).lexically_normal();
  fs::create_directories(log.parent_path(), ec);
  if (ec) Fail("cannot make the log's directory " + log.parent_path().string() + ": " + ec.message());
  if (log.filename().string().size() > ConfigRecord::kPathCapacity - 3) {
    Fail("the log file's name " + log.filename().string() + " is longer than " +
         std::to_string(ConfigRecord::kPathCapacity - 3) + " characters");
  }

  // The door creates files in DOS's upper case but keeps the spelling of one
  // that exists: the log is made here, so it has the name the sysop gave.
  if (int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644); fd >= 0) {
    close(fd);
  } else {
    Fail("cannot open the log " + log.string() + ": " + std::strerror(errno));
  }

  std::vector<std::string> env;
  const std::string system_path = AsDrive('S', system, &env);
  const std::string log_path = AsDrive('L', log.parent_path().string(), &env) + log.filename().string();
  WriteFileOrFail(dir + "/CONFIG.RA", Bytes(MakeNodeConfig(system_path, log_path)));
  WriteFileOrFail(dir + "/MODEM.RA", Bytes(ModemRecord{}));
  const ExitInfoRecord record = MakeCallerRecord(caller, remote, TimeNow());
  WriteFileOrFail(dir + "/EXITINFO.BBS", Bytes(record));
  WriteFileOrFail(dir + "/DORINFO1.DEF", DorInfoText(caller, remote));
  WriteUserOnEntry(system + "/USERON.BBS", caller);
  // The prompts: the sysop's own language files when the system directory
  // has them, else the built-in English ones.
  if (!fs::exists(system + "/LANGUAGE.RA")) {
    WriteFileOrFail(system + "/ENGLISH.RAL", DefaultRalBytes());
    WriteFileOrFail(system + "/LANGUAGE.RA", Bytes(MakeLanguageEntry(system_path + "ENGLISH.RAL")));
  }

  std::string door = o.door.empty() ? SelfDirectory() + "/varnotte" : o.door;
  door = fs::absolute(door).string();
  if (access(door.c_str(), X_OK) != 0) Fail("cannot run the door " + door + ": " + std::strerror(errno));

  // The door gets the bridge's environment with the node's variables.
  for (const char* name : {"VESK_PORT0", "VESK_DRIVE_S", "VESK_DRIVE_L"}) unsetenv(name);
  if (remote) env.push_back("VESK_PORT0=" + link);

  struct sigaction forward {};
  forward.sa_handler = Forward;
  sigemptyset(&forward.sa_mask);
  for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) sigaction(sig, &forward, nullptr);

  door_pid = fork();
  if (door_pid < 0) Fail(std::string("cannot start the door: fork: ") + std::strerror(errno));
  if (door_pid == 0) {
    for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) signal(sig, SIG_DFL);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    if (chdir(dir.c_str()) != 0) {
      std::fprintf(stderr, "vesk-bridge: cannot change to %s: %s\n", dir.c_str(), std::strerror(errno));
      _exit(1);
    }
    execl(door.c_str(), door.c_str(), static_cast<char*>(nullptr));
    std::fprintf(stderr, "vesk-bridge: cannot run the door %s: %s\n", door.c_str(), std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  while (waitpid(door_pid, &status, 0) < 0 && errno == EINTR) {
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

  if (kind == DropFileKind::kDoorSys) {
    // What the door wrote back: the caller's time left.
    std::ifstream in(dir + "/EXITINFO.BBS", std::ios::binary);
    ExitInfoRecord after;
    in.read(reinterpret_cast<char*>(after.data()), static_cast<std::streamsize>(ExitInfoRecord::kSize));
    if (in.gcount() == static_cast<std::streamsize>(ExitInfoRecord::kSize)) {
      const uint16_t left = after.TimeLeft();
      WriteFileOrFail(o.drop_file, DoorSysWithTimeLeft(bytes, left));
      FILE* report = link == "stdio" ? stderr : stdout;
      std::fprintf(report, "vesk-bridge: %u minutes left\n", static_cast<unsigned>(left));
      std::fflush(report);
    }
  }
  return code;
}
