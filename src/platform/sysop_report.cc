#include "platform/sysop_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/caller_line.h"

namespace vesk::platform {

namespace {

// Where sysop lines go, settled by PrepareSysopLines; kept outside the door's
// state like the lines kept for standard error: it outlives every door of a
// test process and is read at the program's very end.
struct SysopLines {
  std::string log_path;       // absolute; empty: no sysop log
  bool named = false;         // VESK_SYSOP_LOG gave log_path
  bool to_stderr = true;      // standard error is not the caller's (and not the log itself)
  int log_fd = -1;            // opened at the first line
  bool log_failed = false;    // opening it failed: not tried again
};

SysopLines& Lines() {
  static SysopLines lines;
  return lines;
}

// The lines kept for standard error while the local screen is drawn on a
// terminal, and whether it is (the host says so as it installs its view).
struct KeptLines {
  std::string deferred;
  bool screen_on_terminal = false;
};

KeptLines& Kept() {
  static KeptLines kept;
  return kept;
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

constexpr const char* kDefaultLogName = "vesk-sysop.log";

std::string Absolute(const std::string& path) {
  if (path.starts_with('/')) return path;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

bool SameFile(int a, const std::string& path) {
  struct stat sa {}, sb {};
  return fstat(a, &sa) == 0 && lstat(path.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

std::string OpenSysopLog(const std::string& path, int* fd_out) {
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return "it is not a regular file";
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  *fd_out = fd;
  return {};
}

namespace {

void WriteToStderr(std::string_view bytes) {
  // A terminal view owns the terminal: keep the lines until it is given back.
  if (Kept().screen_on_terminal && isatty(STDERR_FILENO)) {
    Kept().deferred.append(bytes);
  } else {
    WriteAll(STDERR_FILENO, bytes);
  }
}

// The sysop log's descriptor, opened at the first line. A named log that
// cannot be used is reported where the sysop reads (standard error, or the
// default file when standard error is the caller's).
int LogFd() {
  SysopLines& s = Lines();
  if (s.log_fd >= 0 || s.log_failed || s.log_path.empty()) return s.log_fd;
  std::string why = OpenSysopLog(s.log_path, &s.log_fd);
  if (why.empty()) return s.log_fd;
  s.log_failed = true;
  const std::string line = "vesk: cannot open the sysop log VESK_SYSOP_LOG=" + s.log_path + ": " + why + "\n";
  if (s.to_stderr) {
    WriteToStderr(line);
    return -1;
  }
  // Standard error is the caller's: the lines go to the default place.
  std::string fallback = Absolute(kDefaultLogName);
  if (!s.named || fallback == s.log_path || !OpenSysopLog(fallback, &s.log_fd).empty()) return -1;
  s.log_path = fallback;
  WriteAll(s.log_fd, line);
  return s.log_fd;
}

}  // namespace

void PrepareSysopLines() {
  SysopLines& s = Lines();
  if (s.log_fd >= 0) close(s.log_fd);
  s = SysopLines{};
  const bool callers = CallerOnDescriptor(STDERR_FILENO);
  if (const char* named = std::getenv("VESK_SYSOP_LOG"); named != nullptr && *named != '\0') {
    s.log_path = Absolute(named);
    s.named = true;
  } else if (callers) {
    s.log_path = Absolute(kDefaultLogName);
  }
  // Standard error that is the sysop log itself (a bridge hands the door its
  // log so) gets each line once.
  s.to_stderr = !callers && !(s.named && SameFile(STDERR_FILENO, s.log_path));
}

void WriteStderr(std::string_view bytes) {
  if (int fd = LogFd(); fd >= 0) WriteAll(fd, bytes);
  if (Lines().to_stderr) WriteToStderr(bytes);
}

void FlushDeferredStderr() {
  WriteAll(STDERR_FILENO, Kept().deferred);
  Kept().deferred.clear();
}

void SetScreenOnTerminal(bool on) { Kept().screen_on_terminal = on; }

void ReportFailure(std::string_view operation, std::string_view subject, std::string_view reason) {
  std::string line = "vesk: cannot ";
  line.append(operation);
  line += ' ';
  line.append(subject);
  if (!reason.empty()) {
    line += ": ";
    line.append(reason);
  }
  line += '\n';
  WriteStderr(line);
}

}  // namespace vesk::platform
