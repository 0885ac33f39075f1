// vesk-watch: watches and keys a door that runs headless. It shows the door's
// local screen (the file the door keeps it in, VESK_VIDEO) live in this
// terminal, drawn by the same view as the door's own terminal console (CP437
// glyphs, PC colours, blink), and sends the keys typed here to the door
// through its key channel (VESK_KEYS), where they count as keys of the
// door's local keyboard: the status pages F1 to F10, the sysop's hot keys,
// ordinary keys.
//
//   vesk-watch VIDEO_FILE KEYS_PATH
//
// Ctrl-] detaches (the call goes on). The screen is redrawn when the door
// says it changed, which it does at most once per clock tick while it
// changes; while nothing changes vesk-watch sleeps in poll(2) and costs
// nothing. It ends with exit code 0 when the door ends or on Ctrl-], with 1
// when the node is not running or not set up for watching, 2 on wrong usage.
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/key_channel.h"
#include "platform/terminal_view.h"
#include "platform/video.h"
#include "tool_args.h"

namespace {

using namespace vesk::platform;

constexpr uint8_t kDetachKey = 0x1D;  // Ctrl-]

[[noreturn]] void Fail(const std::string& line) {
  std::fprintf(stderr, "vesk-watch: %s\n", line.c_str());
  std::exit(1);
}

// The watcher's own line: how to detach, and a warning when the terminal is
// smaller than the door's screen.
std::string WatcherNote(int columns, int rows) {
  std::string note = "vesk-watch: Ctrl-] detaches (the call goes on)";
  if (columns < kScreenColumns || rows < kScreenRows) {
    note = "vesk-watch: " + std::to_string(columns) + " x " + std::to_string(rows) +
           " cuts the door's 80 x 25; Ctrl-] detaches";
  }
  return note;
}

// A user as the sysop knows them: "user NAME (uid N)", or "uid N".
std::string UserText(uid_t uid) {
  passwd entry{}, *found = nullptr;
  char buffer[1024];
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    return std::string("user ") + found->pw_name + " (uid " + std::to_string(uid) + ")";
  }
  return "uid " + std::to_string(uid);
}

// Whose door may have the sysop's keys: one that runs as this user, or as
// root for a door run as root.
bool TrustedUser(uid_t uid) { return uid == geteuid() || uid == 0; }

// Connects to the door's key channel, or says why the node cannot be watched.
// Keys go only to a door of this user (or root): the socket's owner and the
// credentials of the program that listens on it are both checked before
// anything is sent, so a socket another user put at the path gets nothing.
int ConnectToDoor(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) {
      Fail(path + ": no such key channel: the node is not running, or not set up for watching (VESK_KEYS)");
    }
    Fail(path + ": " + std::strerror(errno));
  }
  if (!S_ISSOCK(st.st_mode)) Fail(path + ": not a key channel (not a socket): is VESK_KEYS set to this path?");
  if (!TrustedUser(st.st_uid)) {
    Fail(path + ": refused: the socket belongs to " + UserText(st.st_uid) +
         ", not to you nor root: no door of yours listens there (nothing was sent)");
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) Fail(path + ": File name too long");
  std::memcpy(address.sun_path, path.data(), path.size());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) Fail(std::string("socket: ") + std::strerror(errno));
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno == ECONNREFUSED) Fail(path + ": the node is not running (its door has ended)");
    if (errno == EACCES) Fail(path + ": Permission denied: the node runs as another user");
    Fail(path + ": connect: " + std::strerror(errno));
  }
  ucred peer{};
  socklen_t length = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
    Fail(path + ": cannot learn who listens there: " + std::strerror(errno));
  }
  if (!TrustedUser(peer.uid)) {
    Fail(path + ": refused: the program listening there (process " + std::to_string(peer.pid) + ") runs as " +
         UserText(peer.uid) + ", not as you nor root: it is no door of yours (nothing was sent)");
  }
  return fd;
}

// Opens the door's screen file, or says why the node cannot be watched. The
// file is read (not mapped) each time the door says its screen changed: a
// file another process cuts short must not end the watcher.
void OpenScreen(const std::string& path, VideoBuffer& screen) {
  if (access(path.c_str(), F_OK) != 0 && errno == ENOENT) {
    Fail(path + ": no such screen file: the node is not set up for watching (VESK_VIDEO)");
  }
  std::string error;
  if (!screen.OpenFileForReading(path, &error)) Fail(error + ": is VESK_VIDEO of the node set to this file?");
}

// What a watcher says of a refusal record longer than the protocol allows.
std::string OverlongRefusal() {
  return "a refusal record longer than " + std::to_string(vesk::platform::kMaxRefusalText) +
         " bytes came, no door's: the connection is closed";
}

// Reads what the door sent; false when it closed the channel, or sent what
// no door sends (the records reader says so).
bool ReadDoor(int fd, DoorRecords& messages) {
  char bytes[512];
  for (;;) {
    ssize_t n = recv(fd, bytes, sizeof bytes, MSG_DONTWAIT);
    if (n > 0) {
      messages.Take(bytes, static_cast<size_t>(n));
      if (messages.overlong) return false;
      continue;
    }
    if (n == 0) return false;
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  }
}

// Killed or hung up: the terminal is given back before the program goes.
// (SIGINT and the fatal signals are the terminal view's own; in raw mode
// Ctrl-C is a key for the door anyway.)
void OnTermination(int sig) {
  RestoreTerminalNow();
  _exit(128 + sig);
}

bool SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

const vesk::tools::ToolUsage kUsage{
    "vesk-watch", "usage: vesk-watch VIDEO_FILE KEYS_PATH\n",
    "Shows the local screen of a door that runs headless, live in this terminal, and sends\n"
    "the keys typed here to the door as keys of its local keyboard (the status pages F1 to\n"
    "F10, the sysop's hot keys, ordinary keys). Ctrl-] detaches; the call goes on. Exit\n"
    "code 0 when the door ends or on Ctrl-], 1 when the node is not running or not set up\n"
    "for watching.\n"
    "\n"
    "  VIDEO_FILE  the file the door keeps its screen in (the door's VESK_VIDEO)\n"
    "  KEYS_PATH   the door's key channel (the door's VESK_KEYS)\n"
    "  --help      this text\n"};

}  // namespace

int main(int argc, char** argv) {
  std::string video_path, keys_path;
  vesk::tools::ToolArgs args(kUsage, argc, argv);
  while (args.Next()) {
    if (args.IsOption()) args.Unknown();
    else if (video_path.empty()) video_path = args.Arg();
    else if (keys_path.empty()) keys_path = args.Arg();
    else args.Unknown();
  }
  // With nothing given, the usage alone.
  if (video_path.empty()) args.Wrong("");
  if (keys_path.empty()) args.Wrong("no KEYS_PATH given");
  int door = ConnectToDoor(keys_path);
  VideoBuffer screen;
  OpenScreen(video_path, screen);

  // The door's first word: the cursor, or a refusal. A door busy elsewhere
  // (running a program) answers later; the screen is shown meanwhile.
  DoorRecords messages;
  pollfd first{door, POLLIN, 0};
  if (poll(&first, 1, 2000) > 0) {
    bool open = ReadDoor(door, messages);
    if (messages.overlong) Fail(keys_path + ": " + OverlongRefusal());
    if (!messages.refusal.empty()) Fail(keys_path + ": refused: " + messages.refusal);
    if (!open) Fail(keys_path + ": the node's door ended");
  }

  signal(SIGPIPE, SIG_IGN);
  struct sigaction termination {};
  termination.sa_handler = OnTermination;
  sigemptyset(&termination.sa_mask);
  sigaction(SIGTERM, &termination, nullptr);
  sigaction(SIGHUP, &termination, nullptr);
  std::unique_ptr<TerminalConsole> terminal = OpenWatcherTerminal();
  if (!terminal) Fail("needs a terminal (/dev/tty, and TERM naming a terminal that can place the cursor)");
  ConsoleView& view = *terminal->View();
  LocalKeyboard& keyboard = *terminal->Keyboard();

  std::string outcome;
  bool extended = false;  // the next key byte is a scan code
  // The note stays under the screen where there is a row to spare; on a
  // terminal of 25 rows or fewer it covers the bottom row until the sysop's
  // first key, and again after a resize.
  bool note_over_screen = true;
  int noted_columns = -1, noted_rows = -1;
  for (;;) {
    if (terminal->Columns() != noted_columns || terminal->Rows() != noted_rows) {
      noted_columns = terminal->Columns();
      noted_rows = terminal->Rows();
      note_over_screen = true;
    }
    terminal->SetNote(WatcherNote(noted_columns, noted_rows), note_over_screen);
    if (messages.screen_changed) {
      screen.Reload();
      messages.screen_changed = false;
    }
    view.Present(screen, messages.column, messages.row);
    pollfd fds[2] = {{door, POLLIN, 0}, {keyboard.WaitFd(), POLLIN, 0}};
    int n = poll(fds, fds[1].fd >= 0 ? 2 : 1, -1);
    if (n < 0 && errno != EINTR) {
      outcome = std::string("poll: ") + std::strerror(errno);
      break;
    }
    if (n < 0) keyboard.WaitFdReady();  // a signal (a resize): look at the terminal
    if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      if (!ReadDoor(door, messages)) {
        outcome = messages.overlong ? OverlongRefusal() : "the door ended; nothing more to watch";
        break;
      }
      if (!messages.refusal.empty()) {
        outcome = "refused: " + messages.refusal;
        break;
      }
    }
    if (n > 0 && fds[1].fd >= 0 && (fds[1].revents & POLLIN) != 0) keyboard.WaitFdReady();
    if (n > 0 && fds[1].fd >= 0 && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      outcome = "the terminal went away; detached, the call goes on";
      break;
    }
    std::string keys;
    bool detach = false;
    while (keyboard.KeyPressed()) {
      uint8_t k = keyboard.ReadKey();
      if (!extended && k == kDetachKey) {
        detach = true;
        break;
      }
      extended = !extended && k == 0;
      keys.push_back(static_cast<char>(k));
    }
    if (!keys.empty()) note_over_screen = false;
    if (!keys.empty() && !SendAll(door, keys)) {
      outcome = "the door ended; nothing more to watch";
      break;
    }
    if (detach) {
      outcome = "detached; the call goes on";
      break;
    }
  }
  view.Restore();
  std::printf("vesk-watch: %s: %s\n", keys_path.c_str(), outcome.c_str());
  return outcome.starts_with("refused") || outcome.starts_with("poll") || messages.overlong ? 1 : 0;
}
