// vesk-bridge: runs a door of this kit under a BBS that writes DOOR32.SYS or
// DOOR.SYS instead of RemoteAccess's drop files. The sysop puts it in the
// BBS as the door's command line:
//
//   vesk-bridge [--door PATH] [--link LINK] [--dir DIR] [--system DIR]
//               [--log FILE] [--sysop-log FILE] [--time-in-seconds]
//               [--keep-node] DROPFILE
//
// It reads the drop file and writes a RemoteAccess-style node for the caller
// into a fresh private directory of its own, made for this run alone (mode
// 0700, named vesk-nodeN.XXXXXX, N the node number) under DIR (--dir;
// default $TMPDIR, else /tmp): CONFIG.RA naming the system directory
// (--system, default the node directory) and the log file (--log, default
// RA.LOG in the node directory), MODEM.RA, EXITINFO.BBS and DORINFO1.DEF,
// and LANGUAGE.RA with an ENGLISH.RAL of the built-in prompts when the
// system directory has no LANGUAGE.RA of its own. Each is created new: no
// file that is there, no link planted at a name, is ever written through.
// The caller's USERON.BBS entry goes into the system directory's USERON.BBS
// (record node - 1, in place; a link there is refused); nothing else is
// written into the system directory, DIR, or the drop file's directory,
// except the drop file written back. Then it starts the door (--door;
// default the varnotte next to the bridge) in the node directory with the
// caller's line as VESK_PORT0. When the door has ended it clears the
// USERON.BBS entry it made, as a BBS does at log-off, removes the node
// directory (--keep-node keeps it and names it for the sysop) and ends with
// the door's exit code. --time-in-seconds: DOOR32.SYS's time left (line 9)
// counts seconds, as WWIV writes it, not minutes.
//
// The line: DOOR32.SYS comm type 2 is telnet on the descriptor of line 2,
// type 1 the serial line open on that descriptor, type 0 a local call.
// DOOR.SYS COM0: is a local call; on any other port the caller is on the
// bridge's standard input and output (stdio). --link LINK (any VESK_PORT0
// value: telnet:FD, raw:FD, stdio, tcp:HOST:PORT, unix:PATH, a device)
// overrides that, for a BBS that writes a handle of -1 and gives the caller
// on standard input and output or runs a server for the door. A terminal on
// standard input that is the caller's is put into raw mode at once and given
// back at the end.
//
// Back to the BBS: nothing for DOOR32.SYS (it takes nothing back). For
// DOOR.SYS the time the caller has left is written into its lines 18
// (seconds) and 19 (minutes), through a new file renamed over the old one
// (with its mode, so that a failure leaves the BBS's file whole), and a
// line "vesk-bridge: N minutes left"
// goes to standard output (when standard output is the caller's line, it
// is a line for the sysop, below).
//
// Lines for the sysop go to the sysop log (--sysop-log), and to standard
// error unless that is the caller's line or terminal; see SettleSysopLines.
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
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/records.h"
#include "lifecycle/bbs_drop_files.h"
#include "lifecycle/ra_node.h"
#include "platform/held_terminal.h"
#include "platform/linux_fossil.h"
#include "platform/sysop_report.h"
#include "platform/whole_files.h"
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
  std::string sysop_log;
  bool time_in_seconds = false;  // DOOR32.SYS line 9 in seconds
  bool keep_node = false;
  std::string drop_file;
  std::string usage_error;  // what is wrong with the command line, told once the sysop's lines have a place
};

// --- the sysop's lines ------------------------------------------------------
//
// The bridge's lines for the sysop (a drop file it cannot use, a file it
// cannot write, "N minutes left" when standard output is the caller's line)
// go to the sysop log when one is named (--sysop-log FILE), and to standard
// error unless that is the caller's line or terminal (a BBS that runs its
// doors on a pty: all three streams are the caller's). Then, with no log
// named, they go to vesk-sysop.log beside the BBS log (--log), or beside the
// drop file. The door is given the same log (VESK_SYSOP_LOG), and, when
// standard error is the caller's, the log as its standard error.

struct SysopLog {
  std::string path;  // empty: none
  int fd = -1;
  bool to_stderr = true;
};
SysopLog sysop_log;

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void SysopLine(const std::string& text) {
  const std::string line = "vesk-bridge: " + text + "\n";
  if (sysop_log.fd >= 0) WriteAll(sysop_log.fd, line);
  if (sysop_log.to_stderr) WriteAll(STDERR_FILENO, line);
}

// Beside the BBS log, whose directory the bridge makes anyway (made here
// already: a line may come before the log is opened).
std::string DefaultSysopLog(const Options& o) {
  const fs::path beside = o.log.empty() ? fs::absolute(o.drop_file) : fs::absolute(o.log);
  std::error_code ec;
  fs::create_directories(beside.parent_path(), ec);
  return (beside.parent_path() / "vesk-sysop.log").lexically_normal().string();
}

bool SameFile(int a, int b) {
  struct stat sa {}, sb {};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Whether standard error is a terminal made for this bridge: the one that
// controls the session the bridge leads, as a BBS that runs its doors on a
// pty starts them. Before the caller's line is known (a DOOR32.SYS not yet
// read, or one that names no line) such a terminal is taken for the
// caller's; a sysop's own terminal controls the session of the shell.
bool StderrIsATerminalMadeForUs() {
  const pid_t session = getsid(0);
  return session == getpid() && isatty(STDERR_FILENO) && tcgetsid(STDERR_FILENO) == session;
}

// Settles where the lines go for the caller's line `link` (a VESK_PORT0
// value; empty: none known yet, or a local call). Settled again once the
// drop file has said which line the caller is on.
void SettleSysopLines(const Options& o, const std::string& link) {
  const bool callers = link.empty() ? StderrIsATerminalMadeForUs()
                                    : platform::LinuxFossil::LinkHolds(link, STDERR_FILENO);
  std::string path = !o.sysop_log.empty() ? fs::absolute(o.sysop_log).lexically_normal().string()
                     : callers           ? DefaultSysopLog(o)
                                         : std::string();
  if (path != sysop_log.path) {
    if (sysop_log.fd >= 0) close(sysop_log.fd);
    sysop_log = SysopLog{};
    if (!path.empty()) {
      std::string why = platform::OpenSysopLog(path, &sysop_log.fd);
      if (!why.empty() && callers && !o.sysop_log.empty()) {
        // Standard error is the caller's: the lines go to the default place,
        // and the first says why.
        const std::string fallback = DefaultSysopLog(o);
        if (fallback != path && platform::OpenSysopLog(fallback, &sysop_log.fd).empty()) {
          WriteAll(sysop_log.fd, "vesk-bridge: cannot open the sysop log " + path + ": " + why + "\n");
          path = fallback;
          why.clear();
        }
      }
      if (why.empty()) {
        sysop_log.path = path;
      } else if (!callers) {
        WriteAll(STDERR_FILENO, "vesk-bridge: cannot open the sysop log " + path + ": " + why + "\n");
      }
    }
  }
  sysop_log.to_stderr = !callers && !(sysop_log.fd >= 0 && SameFile(sysop_log.fd, STDERR_FILENO));
}

const vesk::tools::ToolUsage kUsage{
    "vesk-bridge",
    "usage: vesk-bridge [--door PATH] [--link LINK] [--dir DIR] [--system DIR] [--log FILE]\n"
    "                   [--sysop-log FILE] [--time-in-seconds] [--keep-node] DROPFILE\n",
    "Runs a door of this kit under a BBS that writes DOOR32.SYS or DOOR.SYS (DROPFILE, told\n"
    "apart by its contents). It writes a RemoteAccess node for the caller in a private\n"
    "directory made for this run (CONFIG.RA, MODEM.RA, EXITINFO.BBS, DORINFO1.DEF and, when\n"
    "the system directory has no LANGUAGE.RA, the built-in prompts) and the caller's entry\n"
    "in the system directory's USERON.BBS, starts the door there with the caller's line as\n"
    "VESK_PORT0 and ends with the door's exit code. When the door has ended the caller's\n"
    "USERON.BBS entry is cleared and the node directory removed. For DOOR.SYS the time left\n"
    "goes back into its lines 18 and 19. A malformed drop file or command line: exit code 2;\n"
    "a file that cannot be written or a door that cannot start: 1.\n"
    "\n"
    "  --door PATH         the door to run; default the varnotte next to vesk-bridge\n"
    "  --link LINK         the caller's line as a VESK_PORT0 value (telnet:FD, raw:FD, stdio,\n"
    "                      tcp:HOST:PORT, unix:PATH, a device) instead of the one the drop\n"
    "                      file gives: DOOR32.SYS comm type 2 is telnet on its handle, 1 the\n"
    "                      serial line on it, 0 a local call; DOOR.SYS COM0: is local,\n"
    "                      another port stdio. Needed for a BBS that writes a handle of -1\n"
    "  --dir DIR           where the node directory vesk-nodeN.XXXXXX is made, N the node\n"
    "                      number; default $TMPDIR, else /tmp\n"
    "  --system DIR        the system directory CONFIG.RA names (USERON.BBS, LANGUAGE.RA);\n"
    "                      default the node directory. Nodes may share one: each has its\n"
    "                      own USERON.BBS entry, cleared when its door has ended\n"
    "  --log FILE          the BBS log CONFIG.RA names; default RA.LOG in the node\n"
    "                      directory, which goes with it\n"
    "  --sysop-log FILE    where the bridge's and the door's lines for the sysop go as well\n"
    "                      as to standard error; when standard error is the caller's line,\n"
    "                      instead of it (default then: vesk-sysop.log beside the BBS log)\n"
    "  --time-in-seconds   DOOR32.SYS line 9 (the time left) counts seconds, as WWIV writes\n"
    "                      it, not minutes\n"
    "  --keep-node         keep the node directory after the call (its path is named as a\n"
    "                      line for the sysop)\n"
    "  --help              this text\n"};

// The problem, the usage lines and where the options are explained, as the
// sysop's lines (standard error may be the caller's line).
[[noreturn]] void Usage(const std::string& why) {
  std::string usage = kUsage.usage;
  usage.pop_back();
  SysopLine(why + "\n" + usage + "\nvesk-bridge --help explains every option");
  std::exit(2);
}

void CleanUpNode();

[[noreturn]] void Fail(const std::string& line) {
  SysopLine(line);
  CleanUpNode();
  std::exit(1);
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc && o.usage_error.empty(); ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        o.usage_error = a + " needs a value";
        return {};
      }
      return argv[++i];
    };
    if (a == "--help" || a == "-h") kUsage.Help();
    if (a == "--version") vesk::tools::PrintVersion("vesk-bridge");
    else if (a == "--door") o.door = value();
    else if (a == "--link") o.link = value();
    else if (a == "--dir") o.dir = value();
    else if (a == "--system") o.system = value();
    else if (a == "--log") o.log = value();
    else if (a == "--sysop-log") o.sysop_log = value();
    else if (a == "--time-in-seconds") o.time_in_seconds = true;
    else if (a == "--keep-node") o.keep_node = true;
    else if (a.starts_with("--")) o.usage_error = "unknown option " + a;
    else if (o.drop_file.empty()) o.drop_file = a;
    else o.usage_error = "one drop file only";
  }
  if (o.usage_error.empty() && o.drop_file.empty()) o.usage_error = "no drop file";
  return o;
}

// --- the caller's terminal ----------------------------------------------------
//
// A caller on the bridge's standard input when that is a terminal (a BBS
// that runs its doors on a pty): raw mode at once, before the door is even
// started, so the keys typed meanwhile are neither echoed nor cooked by the
// terminal; the door finds it raw and keeps it so. It is given back as found
// at every end of the bridge (an exit, or a fatal signal).

platform::HeldTerminal caller_terminal{SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

void HoldCallerTerminalRaw() {
  termios t{};
  if (caller_terminal.held() || !isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &t) != 0) return;
  caller_terminal.InstallHandlers();
  caller_terminal.Hold(STDIN_FILENO, t);
  cfmakeraw(&t);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &t) != 0) {
    caller_terminal.Release();
    SysopLine(std::string("cannot set raw mode on the caller's terminal (standard input): ") + std::strerror(errno));
  }
}

void GiveBackCallerTerminal() { caller_terminal.RestoreNow(); }

// In the door's process before it runs: standard error that is the caller's
// becomes the sysop log (or /dev/null), so nothing the door or a program it
// starts writes there reaches the caller.
void GiveTheDoorItsStderr() {
  if (sysop_log.to_stderr) return;
  int fd = sysop_log.fd >= 0 ? sysop_log.fd : open("/dev/null", O_WRONLY);
  if (fd >= 0) dup2(fd, STDERR_FILENO);
  sysop_log.to_stderr = false;
}

// The caller's line before the drop file is read: what --link says, or the
// standard input and output a DOOR.SYS always means.
std::string LinkBeforeTheDropFile(const Options& o) {
  if (!o.link.empty()) return o.link;
  std::string name = fs::path(o.drop_file).filename().string();
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name == "DOOR.SYS" ? "stdio" : "";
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

template <size_t N>
std::string_view Bytes(const RecordBlock<N>& r) {
  return {reinterpret_cast<const char*>(r.data()), N};
}

// ---- The node ------------------------------------------------------------------

// What this run made, so that every end takes it away again.
struct NodeMade {
  std::string dir;          // the private node directory
  std::string useron;       // the USERON.BBS the caller's entry went to
  off_t useron_at = -1;     // where the entry is
  std::string caller_name;  // whose entry it is
  bool keep = false;        // --keep-node
};
NodeMade made;

// A file of the node: created new, never through a link (the directory is
// the bridge's own, but nothing in it is trusted to be what it seems).
void CreateNodeFile(const std::string& path, std::string_view bytes) {
  if (int err = platform::CreateNewFile(path, bytes); err != 0) {
    Fail("cannot create " + path + ": " + std::strerror(err));
  }
}

// The private node directory: made new for this run under `parent`, mode
// 0700, never one that is already there.
std::string MakeNodeDirectory(const std::string& parent, int node) {
  std::string pattern = parent + "/vesk-node" + std::to_string(node) + ".XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    Fail("cannot make the node directory " + pattern + ": " + std::strerror(errno));
  }
  made.dir = pattern;
  return pattern;
}

// The caller's USERON.BBS entry goes to record node - 1; the other nodes'
// entries (a system directory the sysop shares) stay as they are. The file
// is written in place, or created new when there is none; a link at its
// name is refused.
void WriteUserOnEntry(const std::string& path, const BbsCaller& caller) {
  int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  }
  if (fd < 0) Fail("cannot open " + path + ": " + std::strerror(errno));
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    Fail("cannot write " + path + ": it is not a regular file");
  }
  UserOnRecord entry = MakeUserOnEntry(caller);
  const off_t at = static_cast<off_t>(caller.node - 1) * static_cast<off_t>(UserOnRecord::kSize);
  const ssize_t n = pwrite(fd, entry.data(), UserOnRecord::kSize, at);
  const int err = n < 0 ? errno : ENOSPC;  // a short write: the disk took no more
  close(fd);
  if (n != static_cast<ssize_t>(UserOnRecord::kSize)) Fail("cannot write " + path + ": " + std::strerror(err));
  made.useron = path;
  made.useron_at = at;
  made.caller_name = entry.Name();
}

// The caller's entry cleared, as a BBS clears it at log-off: only while it
// is still this caller's (a BBS that has given the node to someone else
// meanwhile keeps that one's entry).
void ClearUserOnEntry() {
  if (made.useron.empty()) return;
  const std::string path = std::exchange(made.useron, std::string());
  int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    SysopLine("cannot clear the caller's entry in " + path + ": " + std::strerror(errno));
    return;
  }
  UserOnRecord entry;
  if (pread(fd, entry.data(), UserOnRecord::kSize, made.useron_at) == static_cast<ssize_t>(UserOnRecord::kSize) &&
      entry.Name() == made.caller_name) {
    const UserOnRecord empty;
    if (pwrite(fd, empty.data(), UserOnRecord::kSize, made.useron_at) != static_cast<ssize_t>(UserOnRecord::kSize)) {
      SysopLine("cannot clear the caller's entry in " + path + ": " + std::strerror(errno));
    }
  }
  close(fd);
}

// Every end after the node was made: the USERON.BBS entry cleared, the node
// directory removed (or kept, and named, for a sysop who asked to look).
void CleanUpNode() {
  ClearUserOnEntry();
  if (made.dir.empty()) return;
  const std::string dir = std::exchange(made.dir, std::string());
  if (made.keep) {
    SysopLine("the node directory " + dir + " is kept");
    return;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (ec) SysopLine("cannot remove the node directory " + dir + ": " + ec.message());
}

// The directory the node directories are made in: --dir, else $TMPDIR, else /tmp.
std::string NodeParent(const std::string& dir_option) {
  if (!dir_option.empty()) return fs::absolute(dir_option).lexically_normal().string();
  const char* tmp = std::getenv("TMPDIR");
  return fs::absolute(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp").lexically_normal().string();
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
      const std::string n = std::to_string(caller.handle);
      SysopLine(drop_file + " (DOOR32.SYS) line 1: comm type 0 is a local call, yet descriptor " + n +
                " of line 2 is a connected socket: the door runs as a local call; for the caller on that socket "
                "give --link telnet:" + n);
    }
    return {};
  }
  if (caller.handle < 0) {
    SysopLine(drop_file + " (DOOR32.SYS) line 2: the comm handle is " + std::to_string(caller.handle) +
              ", no line: give the door's link with --link: --link stdio for a BBS that gives the caller on the "
              "door's standard input and output, --link tcp:HOST:PORT (or unix:PATH) for one that runs a server "
              "for the door");
    return {{}, 2};
  }
  if (fcntl(caller.handle, F_GETFD) < 0) {
    SysopLine(drop_file + " (DOOR32.SYS) line 2: descriptor " + std::to_string(caller.handle) +
              " is not open here: " + std::strerror(errno));
    return {{}, 2};
  }
  return {caller.comm == CommType::kTelnet ? "telnet:" + std::to_string(caller.handle)
                                           : "/proc/self/fd/" + std::to_string(caller.handle),
          0};
}

// The caller's node, made fresh: the private directory and its files, the
// caller's USERON.BBS entry; the drives the door needs go to *env. Returns
// the node directory.
std::string MakeNode(const Options& o, const BbsCaller& caller, bool remote, std::vector<std::string>* env) {
  std::error_code ec;
  const std::string parent = NodeParent(o.dir);
  fs::create_directories(parent, ec);
  if (ec) Fail("cannot make the directory for node directories " + parent + ": " + ec.message());
  if (!o.system.empty()) {
    fs::create_directories(o.system, ec);
    if (ec) Fail("cannot make the system directory " + o.system + ": " + ec.message());
  }
  const fs::path log = fs::absolute(o.log.empty() ? fs::path("RA.LOG") : fs::path(o.log)).lexically_normal();
  if (log.filename().string().size() > ConfigRecord::kPathCapacity - 3) {
    Fail("the log file's name " + log.filename().string() + " is longer than " +
         std::to_string(ConfigRecord::kPathCapacity - 3) + " characters");
  }
  if (!o.log.empty()) {
    fs::create_directories(log.parent_path(), ec);
    if (ec) Fail("cannot make the log's directory " + log.parent_path().string() + ": " + ec.message());
  }

  const std::string dir = MakeNodeDirectory(parent, caller.node);
  const std::string system = o.system.empty() ? dir : fs::absolute(o.system).lexically_normal().string();
  const fs::path log_file = o.log.empty() ? fs::path(dir) / "RA.LOG" : log;

  // The door creates files in DOS's upper case but keeps the spelling of one
  // that exists: the log is made here, so it has the name the sysop gave.
  // A log that is there is appended to, never through a link.
  if (o.log.empty()) {
    CreateNodeFile(log_file.string(), "");
  } else if (int fd = open(log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK |
                                                  O_CLOEXEC,
                           0644);
             fd >= 0) {
    close(fd);
  } else {
    Fail("cannot open the log " + log_file.string() + ": " + std::strerror(errno));
  }

  const std::string system_path = AsDrive('S', system, env);
  const std::string log_path = AsDrive('L', log_file.parent_path().string(), env) + log_file.filename().string();
  CreateNodeFile(dir + "/CONFIG.RA", Bytes(MakeNodeConfig(system_path, log_path)));
  CreateNodeFile(dir + "/MODEM.RA", Bytes(ModemRecord{}));
  CreateNodeFile(dir + "/EXITINFO.BBS", Bytes(MakeCallerRecord(caller, remote, TimeNow())));
  CreateNodeFile(dir + "/DORINFO1.DEF", DorInfoText(caller, remote));
  // The prompts: the sysop's own language files when the system directory
  // has them, else the built-in English ones in the node directory, where
  // LANGUAGE.RA names them by a drive of their own (nothing is written into
  // the sysop's directory).
  struct stat st {};
  if (system == dir || lstat((system + "/LANGUAGE.RA").c_str(), &st) != 0) {
    const std::string node_path = AsDrive('N', dir, env);
    CreateNodeFile(dir + "/ENGLISH.RAL", DefaultRalBytes());
    CreateNodeFile(dir + "/LANGUAGE.RA", Bytes(MakeLanguageEntry(node_path + "ENGLISH.RAL")));
  }
  WriteUserOnEntry(system + "/USERON.BBS", caller);
  return dir;
}

// DOOR.SYS back to the BBS: the caller's time left as the door wrote it
// into EXITINFO.BBS, in lines 18 and 19, through a new file that takes the
// drop file's name (with its mode), so that a failure leaves the BBS's file
// whole. False, with the sysop's line, when it could not be written.
bool WriteBackDoorSys(const std::string& drop_file, const std::string& bytes, const std::string& dir,
                      const std::string& link) {
  int fd = open((dir + "/EXITINFO.BBS").c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return true;  // the door never got so far: the BBS's file stays as it was
  ExitInfoRecord after;
  const ssize_t n = pread(fd, after.data(), ExitInfoRecord::kSize, 0);
  close(fd);
  if (n != static_cast<ssize_t>(ExitInfoRecord::kSize)) return true;
  const uint16_t left = after.TimeLeft();
  const std::string path = fs::absolute(drop_file).lexically_normal().string();
  if (int err = platform::ReplaceFile(path, DoorSysWithTimeLeft(bytes, left)); err != 0) {
    SysopLine("cannot write back " + path + ": " + (err == ELOOP ? "it is a symbolic link" : std::strerror(err)));
    return false;
  }
  const std::string report = std::to_string(left) + " minutes left";
  if (platform::LinuxFossil::LinkHolds(link, STDOUT_FILENO)) {
    SysopLine(report);  // standard output is the caller's line
  } else {
    std::printf("vesk-bridge: %s\n", report.c_str());
    std::fflush(stdout);
  }
  return true;
}

pid_t door_pid = -1;

void Forward(int sig) {
  if (door_pid > 0) kill(door_pid, sig);
}

}  // namespace

int main(int argc, char** argv) {
  Options o = Parse(argc, argv);
  const std::string early_link = LinkBeforeTheDropFile(o);
  SettleSysopLines(o, early_link);
  if (early_link == "stdio") HoldCallerTerminalRaw();
  if (!o.usage_error.empty()) Usage(o.usage_error);
  const std::string bytes = ReadFileOrFail(o.drop_file);
  const DropFileKind kind = DropFileKindOf(o.drop_file, bytes);
  const char* kind_name = kind == DropFileKind::kDoorSys ? "DOOR.SYS" : "DOOR32.SYS";
  if (kind == DropFileKind::kUnknown) {
    SysopLine(o.drop_file + " line 1: neither a DOOR32.SYS (a comm type 0, 1 or 2) nor a DOOR.SYS (COMn:)");
    return 2;
  }
  const DropFileRead read =
      kind == DropFileKind::kDoorSys
          ? ReadDoorSys(bytes)
          : ReadDoor32Sys(bytes, o.time_in_seconds ? TimeLeftUnit::kSeconds : TimeLeftUnit::kMinutes);
  if (!read.ok) {
    SysopLine(o.drop_file + " (" + kind_name + ") line " + std::to_string(read.line) + ": " + read.error);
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
  SettleSysopLines(o, link);
  if (link == "stdio") {
    HoldCallerTerminalRaw();
  } else {
    GiveBackCallerTerminal();  // a local call: the door's local screen takes the terminal as it was
  }
  const bool remote = !link.empty();

  std::string door = o.door.empty() ? SelfDirectory() + "/varnotte" : o.door;
  door = fs::absolute(door).string();
  if (access(door.c_str(), X_OK) != 0) Fail("cannot run the door " + door + ": " + std::strerror(errno));

  // The BBS's signals wait while the node is made and the door started (so
  // that neither is left half done), then reach the door.
  struct sigaction forward {};
  forward.sa_handler = Forward;
  sigemptyset(&forward.sa_mask);
  sigset_t forwarded;
  sigemptyset(&forwarded);
  for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) {
    sigaction(sig, &forward, nullptr);
    sigaddset(&forwarded, sig);
  }
  sigset_t before;
  sigprocmask(SIG_BLOCK, &forwarded, &before);

  std::vector<std::string> env;
  made.keep = o.keep_node;
  const std::string dir = MakeNode(o, caller, remote, &env);

  // The door gets the bridge's environment with the node's variables.
  for (const char* name : {"VESK_PORT0", "VESK_DRIVE_S", "VESK_DRIVE_L", "VESK_DRIVE_N"}) unsetenv(name);
  if (remote) env.push_back("VESK_PORT0=" + link);
  if (!sysop_log.path.empty()) env.push_back("VESK_SYSOP_LOG=" + sysop_log.path);

  door_pid = fork();
  if (door_pid < 0) Fail(std::string("cannot start the door: fork: ") + std::strerror(errno));
  if (door_pid == 0) {
    for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) signal(sig, SIG_DFL);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    GiveTheDoorItsStderr();
    if (chdir(dir.c_str()) != 0) {
      SysopLine("cannot change to " + dir + ": " + std::strerror(errno));
      _exit(1);
    }
    execl(door.c_str(), door.c_str(), static_cast<char*>(nullptr));
    SysopLine("cannot run the door " + door + ": " + std::strerror(errno));
    _exit(127);
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);  // a signal that came meanwhile goes to the door now
  int status = 0;
  while (waitpid(door_pid, &status, 0) < 0 && errno == EINTR) {
  }
  sigprocmask(SIG_BLOCK, &forwarded, nullptr);  // the door is gone: nothing more to forward
  door_pid = -1;
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

  const bool written_back = kind != DropFileKind::kDoorSys || WriteBackDoorSys(o.drop_file, bytes, dir, link);
  CleanUpNode();
  GiveBackCallerTerminal();
  return written_back ? code : 1;
}
