#include "platform/caller_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <charconv>
#include <string>

namespace vesk::platform {

namespace {

// Both stdin and /dev/tty, or stdout and /dev/tty, are the same terminal when
// that terminal is this session's controlling one: a terminal controls at
// most one session. (fstat of /dev/tty shows /dev/tty itself, not the device.)
bool IsControllingTerminal(int fd, pid_t session) {
  return isatty(fd) && tcgetsid(fd) == session;
}

}  // namespace

bool CallerOnTerminal(pid_t session) {
  for (char** env = environ; env != nullptr && *env != nullptr; ++env) {
    std::string_view entry = *env;
    if (!entry.starts_with("VESK_PORT")) continue;
    size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view value = entry.substr(eq + 1);
    if (value == "stdio") {
      if (IsControllingTerminal(0, session) || IsControllingTerminal(1, session)) return true;
      continue;
    }
    if (!value.starts_with("/")) continue;
    if (value == "/dev/tty") return true;
    int fd = open(std::string(value).c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    bool same = isatty(fd) && tcgetsid(fd) == session;
    close(fd);
    if (same) return true;
  }
  return false;
}

namespace {

// Two descriptors, or a descriptor and a path, for one file: the same inode,
// or the same terminal device however it was opened.
bool SameObject(const struct stat& a, const struct stat& b) {
  if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) return true;
  return S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
}

}  // namespace

bool LinkHolds(std::string_view link, int fd) {
  struct stat mine {};
  if (fstat(fd, &mine) != 0) return false;
  // /dev/null and its kin carry nobody's line.
  if (S_ISCHR(mine.st_mode) && !isatty(fd)) return false;
  auto same_as_fd = [&](int other) {
    struct stat st {};
    return other >= 0 && fstat(other, &st) == 0 && SameObject(mine, st);
  };
  if (link == "stdio") return same_as_fd(STDIN_FILENO) || same_as_fd(STDOUT_FILENO);
  if (link.starts_with("telnet:") || link.starts_with("raw:")) {
    std::string_view digits = link.substr(link.find(':') + 1);
    int number = -1;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    return ec == std::errc() && end == digits.data() + digits.size() && same_as_fd(number);
  }
  if (link.starts_with("/")) {
    struct stat st {};
    return stat(std::string(link).c_str(), &st) == 0 && SameObject(mine, st);
  }
  return false;
}

bool CallerOnDescriptor(int fd) {
  for (char** env = environ; env != nullptr && *env != nullptr; ++env) {
    std::string_view entry = *env;
    if (!entry.starts_with("VESK_PORT")) continue;
    size_t eq = entry.find('=');
    if (eq != std::string_view::npos && LinkHolds(entry.substr(eq + 1), fd)) return true;
  }
  return false;
}

}  // namespace vesk::platform
