// Watching and keying a headless node: the built door with a screen file
// (VESK_VIDEO) and a key channel (VESK_KEYS), played by a telnet caller, and
// the sysop on the channel, either as a raw socket client (what the door
// takes and refuses) or through vesk-watch in tmux panes (what the sysop sees,
// detaching, a killed watcher, the door's end). And bbs-sim's nodes, which
// are all set up for watching.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/key_channel.h"
#include "platform/video.h"
#include "support/door_process.h"
#include "support/tmux_capture.h"
#include "support/wait_until.h"

namespace vesk::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
namespace fs = std::filesystem;

// YES at column 25, NO! at column 47 of row 18; the highlight is bright white
// on blue (1Fh), the other label light grey on black (07h).
const std::string kCfg = "25\r\n18\r\n47\r\n18\r\n15\r\n1\r\n7\r\n0\r\n";
constexpr uint8_t kHighlight = 0x1F;
const std::string kScreen =
    "\x1b[0m\x1b[2J\x1b[H\r\n"
    "\x1b[1;33m   THE TEST DISCLAIMER\r\n\r\n"
    "\x1b[0;37m   Are you cool enough to go on?\r\n";

// The attribute of a cell (1-based column and row) in a screen file.
int VideoAttr(const std::string& path, int column, int row) {
  std::string bytes = ReadFile(path);
  size_t at = static_cast<size_t>(((row - 1) * 80 + column - 1) * 2 + 1);
  return at < bytes.size() ? static_cast<uint8_t>(bytes[at]) : -1;
}

// A file of /proc/PID, read with plain system calls: a stream's read of a
// process that ends meanwhile fails with ESRCH, which the library throws as
// an exception; here it is an empty answer.
std::string ReadProcFile(pid_t pid, const char* name) {
  std::string text;
  int fd = open(("/proc/" + std::to_string(pid) + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(fd);
  return text;
}

// Whether a process is there and has not ended (a zombie has ended).
bool Running(pid_t pid) {
  const std::string stat = ReadProcFile(pid, "stat");
  size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

long Wakeups(pid_t pid) {
  std::istringstream in(ReadProcFile(pid, "status"));
  long total = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find("ctxt_switches:") != std::string::npos) total += std::atol(line.c_str() + line.find(':') + 1);
  }
  return total;
}

// The Unix sockets a process holds open.
int SocketsOpen(pid_t pid) {
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    std::error_code ec;
    if (fs::read_symlink(e.path(), ec).string().starts_with("socket:")) ++n;
  }
  return n;
}

// A sysop's program on the key channel, speaking its bytes directly.
class ChannelClient {
 public:
  explicit ChannelClient(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      error_ = errno;
      close(fd_);
      fd_ = -1;
    }
  }
  ~ChannelClient() { Close(); }
  bool connected() const { return fd_ >= 0; }
  int error() const { return error_; }
  int fd() const { return fd_; }
  void Send(const std::string& bytes) { ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), (ssize_t)bytes.size()); }
  // Reads until `done(received)` holds or the door closes; true when it held.
  bool ReadUntil(const std::function<bool(const std::string&)>& done, milliseconds timeout = seconds(10)) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (!done(received_)) {
      auto left = std::chrono::duration_cast<milliseconds>(until - std::chrono::steady_clock::now()).count();
      if (left <= 0 || closed_) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[4096];
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) closed_ = true;
      else received_.append(buf, static_cast<size_t>(n));
    }
    return true;
  }
  bool ReadUntilClosed(milliseconds timeout = seconds(10)) {
    ReadUntil([this](const std::string&) { return closed_; }, timeout);
    return closed_;
  }
  // Screen records received so far.
  size_t ScreenRecords() const {
    size_t n = 0;
    for (size_t i = 0; i + 2 < received_.size(); i += 3) n += received_[i] == 'S';
    return n;
  }
  const std::string& received() const { return received_; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  int error_ = 0;
  std::string received_;
  bool closed_ = false;
};

// The door, headless, with a telnet caller, a screen file and (unless
// `with_keys` is false) a key channel, in a directory of their own.
class WatchedDoor {
 public:
  explicit WatchedDoor(bool with_keys = true, std::map<std::string, std::string> env = {})
      : video_(files_ / "screen"), keys_(files_ / "keys") {
    DoorRunOptions o;
    o.varnotte_cfg = kCfg;
    o.varnotte_ans = kScreen;
    o.env = std::move(env);
    o.env["VESK_VIDEO"] = video_;
    if (with_keys) o.env["VESK_KEYS"] = keys_;
    door_ = std::make_unique<DoorProcess>(o);
  }
  DoorProcess& door() { return *door_; }
  const TempDir& files() const { return files_; }
  const std::string& video() const { return video_; }
  const std::string& keys() const { return keys_; }
  // Starts the door and waits until it waits in its choice, YES highlighted.
  void Start() {
    door_->Start();
    ASSERT_TRUE(door_->client().ReadUntil(LabelsDrawn)) << door_->Stderr();
    ASSERT_TRUE(YesHighlighted()) << door_->Stderr();
  }
  bool YesHighlighted() { return WaitUntil([&] { return VideoAttr(video_, 25, 18) == kHighlight; }); }
  bool NoHighlighted() { return WaitUntil([&] { return VideoAttr(video_, 47, 18) == kHighlight; }); }
  // The caller moves the highlight (ANSI cursor keys) and the door answers.
  void CallerMoves() {
    door_->client().Send("\x1b[D");
    EXPECT_TRUE(NoHighlighted()) << "the door no longer answers its caller";
    door_->client().Send("\x1b[C");
    EXPECT_TRUE(YesHighlighted()) << "the door no longer answers its caller";
  }

 private:
  TempDir files_;
  std::string video_, keys_;
  std::unique_ptr<DoorProcess> door_;
};

// ---- The key channel, spoken to directly --------------------------------

TEST(KeyChannelTest, KeysFromTheChannelAreLocalKeysAndTheDoorSaysWhenItsScreenChanges) {
  WatchedDoor node;
  node.Start();
  struct stat st {};
  ASSERT_EQ(lstat(node.keys().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, geteuid());

  ChannelClient sysop(node.keys());
  ASSERT_TRUE(sysop.connected()) << std::strerror(sysop.error());
  // A new watcher is told the cursor at once.
  ASSERT_TRUE(sysop.ReadUntil([](const std::string& r) { return r.size() >= 3; })) << node.door().Stderr();
  EXPECT_EQ(sysop.received()[0], 'S');

  // Bytes that are no key are dropped: 00h with no scan code of a PC's keys
  // behind it. A Left key then moves the highlight as the local Left does,
  // and Right moves it back. The door draws both labels again for every key
  // it reads, so the caller sees two redraws, none for the bytes before.
  TelnetClient& caller = node.door().client();
  auto redraws = [&] {
    size_t n = 0;
    for (size_t at = caller.received().find("   NO!   "); at != std::string::npos;
         at = caller.received().find("   NO!   ", at + 1)) {
      ++n;
    }
    return n;
  };
  const size_t before = redraws();
  sysop.Send(std::string("\x00\x00\x00\xFF\x00\xA7\x00\xEE", 8));
  sysop.Send(std::string("\x00\x4B", 2));
  EXPECT_TRUE(node.NoHighlighted());
  sysop.Send(std::string("\x00\x4D", 2));
  EXPECT_TRUE(node.YesHighlighted());
  caller.ReadUntil([&](const std::string&) { return redraws() >= before + 2; });
  EXPECT_EQ(redraws(), before + 2);
  sysop.Send(std::string("\x00\x4B", 2));
  EXPECT_TRUE(node.NoHighlighted());
  // The change is told to the watcher, whose records stay whole.
  EXPECT_TRUE(sysop.ReadUntil([&](const std::string&) { return sysop.ScreenRecords() >= 2; }));
  EXPECT_EQ(sysop.received().size() % 3, 0u);
  // The Right key comes in two pieces, as a stream may cut it.
  sysop.Send(std::string("\x00", 1));
  std::this_thread::sleep_for(milliseconds(100));
  sysop.Send("\x4D");
  EXPECT_TRUE(node.YesHighlighted());

  // Enter through the channel chooses YES: the door ends as after a caller's Enter.
  // (The door hands its last output to the caller before it ends: Wait reads it.)
  sysop.Send("\r");
  EXPECT_EQ(node.door().Wait(), 0) << node.door().Stderr();
  EXPECT_TRUE(sysop.ReadUntilClosed(seconds(1))) << "the watcher is not told the door ended";
  EXPECT_NE(node.door().Log().find("Varnotte: User wheren't too lame"), std::string::npos) << node.door().Log();
  EXPECT_TRUE(node.door().RecordWrittenBack());
  EXPECT_FALSE(fs::exists(fs::symlink_status(node.keys()))) << "the door left its socket behind";
  EXPECT_EQ(node.door().Stderr(), "");
}

TEST(KeyChannelTest, MisbehavingWatchersNeverStopTheDoor) {
  WatchedDoor node;
  node.Start();
  pid_t pid = node.door().pid();

  // One never reads; one sends a flood of bytes that are no keys as fast as
  // the door takes them; one goes in the middle of an extended key.
  ChannelClient deaf(node.keys()), flood(node.keys()), half(node.keys());
  ASSERT_TRUE(deaf.connected() && flood.connected() && half.connected());
  half.Send(std::string("\x00", 1));
  half.Close();
  std::string junk;
  for (int i = 0; i < 32768; ++i) junk += std::string("\x00\xF0", 2);
  size_t sent = 0;
  auto until = std::chrono::steady_clock::now() + seconds(3);
  while (std::chrono::steady_clock::now() < until && sent < 4 * 1024 * 1024) {
    ssize_t n = send(flood.fd(), junk.data(), junk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) sent += static_cast<size_t>(n);
    else std::this_thread::sleep_for(milliseconds(1));
  }
  EXPECT_GT(sent, 1024u * 1024u) << "the door does not read its watchers";
  // The door still answers its caller, and took none of that for keys.
  node.CallerMoves();
  EXPECT_TRUE(Running(pid));

  // With those still attached the idle door sleeps in its waits (about one
  // wake-up per clock tick); it does not spin on them.
  long before = Wakeups(pid);
  std::this_thread::sleep_for(seconds(1));
  long during = Wakeups(pid) - before;
  EXPECT_LT(during, 200) << "the door spins with misbehaving watchers attached";
  flood.Close();
  deaf.Close();
  // Gone watchers are let go: the caller's socket and the channel are left.
  EXPECT_TRUE(WaitUntil([&] { return SocketsOpen(pid) == 2; })) << SocketsOpen(pid);

  // Eight watchers at once see the screen and may key; a ninth is refused.
  std::vector<std::unique_ptr<ChannelClient>> watchers;
  for (int i = 0; i < 8; ++i) {
    watchers.push_back(std::make_unique<ChannelClient>(node.keys()));
    ASSERT_TRUE(watchers.back()->ReadUntil([](const std::string& r) { return r.size() >= 3 && r[0] == 'S'; }))
        << "watcher " << i + 1;
  }
  ChannelClient ninth(node.keys());
  ASSERT_TRUE(ninth.connected());
  EXPECT_TRUE(ninth.ReadUntilClosed());
  EXPECT_EQ(ninth.received(), "Rthis node has 8 watchers already\n");
  watchers[7]->Send(std::string("\x00\x4B", 2));
  EXPECT_TRUE(node.NoHighlighted());
  watchers[0]->Send(std::string("\x00\x4D", 2));
  EXPECT_TRUE(node.YesHighlighted());
  watchers.clear();
  node.CallerMoves();
  EXPECT_EQ(node.door().Stderr(), "");
}

TEST(KeyChannelTest, NobodyButTheDoorsUserGetsIn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
  WatchedDoor node;
  node.Start();
  // Another user's program, first through the socket's mode, then (the mode
  // opened up by hand) through the door's check of who connects.
  auto other_user_connects = [&]() -> std::string {
    int out[2];
    if (pipe(out) != 0) return "pipe";
    pid_t child = fork();
    if (child == 0) {
      close(out[0]);
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
      ChannelClient c(node.keys());
      std::string what = c.connected() ? "" : std::string("connect: ") + std::strerror(c.error());
      if (c.connected()) {
        c.ReadUntilClosed(seconds(5));
        what = c.received();
      }
      (void)!write(out[1], what.data(), what.size());
      _exit(0);
    }
    close(out[1]);
    std::string what;
    char buf[256];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) what.append(buf, static_cast<size_t>(n));
    close(out[0]);
    waitpid(child, nullptr, 0);
    return what;
  };
  EXPECT_EQ(other_user_connects(), "connect: Permission denied");
  ASSERT_EQ(chmod(node.keys().c_str(), 0777), 0);
  ASSERT_EQ(chmod(node.files().path().c_str(), 0755), 0);
  EXPECT_EQ(other_user_connects(), "Rthis node is watched only by the user it runs as\n");
  node.CallerMoves();
}

TEST(KeyChannelTest, OpensNothingUnlessAskedAndTakesOnlyWhatIsItsOwn) {
  {
    // Only the screen file: the caller's socket is the door's only socket.
    WatchedDoor node(false);
    node.Start();
    EXPECT_EQ(SocketsOpen(node.door().pid()), 1);
    node.door().Signal(SIGHUP);
    EXPECT_EQ(node.door().Wait(), 0);
  }
  {
    // A socket left behind by a door that was killed is taken over.
    WatchedDoor node;
    int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, node.keys().c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    close(stale);
    node.Start();
    EXPECT_EQ(SocketsOpen(node.door().pid()), 2);
    ChannelClient sysop(node.keys());
    ASSERT_TRUE(sysop.connected());
    sysop.Send(std::string("\x00\x4B", 2));
    EXPECT_TRUE(node.NoHighlighted());

    // A second door given the same channel leaves it to the first, says so and runs.
    DoorRunOptions o;
    o.varnotte_cfg = kCfg;
    o.env["VESK_KEYS"] = node.keys();
    DoorProcess second(o);
    second.Start();
    EXPECT_TRUE(second.client().ReadUntil(LabelsDrawn));
    EXPECT_EQ(second.Stderr(), "vesk: cannot make the key channel VESK_KEYS=" + node.keys() + ": another door listens there\n");
    second.Signal(SIGHUP);
    EXPECT_EQ(second.Wait(), 0);
    sysop.Send(std::string("\x00\x4D", 2));
    EXPECT_TRUE(node.YesHighlighted()) << "the second door took the first one's channel";
    sysop.Close();
    node.door().Signal(SIGHUP);
    EXPECT_EQ(node.door().Wait(), 0);
  }
  {
    // Anything else by that name is left alone.
    WatchedDoor node;
    node.files().Write("keys", "a sysop's notes");
    node.Start();
    EXPECT_EQ(node.door().Stderr(),
              "vesk: cannot make the key channel VESK_KEYS=" + node.keys() + ": it exists and is not a socket (left alone)\n");
    EXPECT_EQ(SocketsOpen(node.door().pid()), 1);
    node.door().Signal(SIGHUP);
    EXPECT_EQ(node.door().Wait(), 0);
    EXPECT_EQ(ReadFile(node.keys()), "a sysop's notes");
  }
}

// ---- The screen file -------------------------------------------------------

// Whatever stands at the screen file's path that is not a plain file of the
// door's user is left as it is, with one line on standard error; the door
// runs without the file and ends as usual.
TEST(ScreenFileTest, WhatIsNoFileOfTheDoorsUserIsLeftAloneAndTheDoorRunsWithout) {
  struct Case {
    const char* what;
    std::function<bool(const std::string& path, const TempDir& files)> plant;  // false: cannot here
    const char* reason;
    std::function<void(const std::string& path, const TempDir& files)> unchanged;
  };
  auto mode_of = [](const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : mode_t{0};
  };
  const Case cases[] = {
      {"a link to a file",
       [](const std::string& path, const TempDir& files) {
         files.Write("target", "the sysop's notes");
         return symlink((files / "target").c_str(), path.c_str()) == 0;
       },
       "it is a symbolic link (left alone)",
       [&](const std::string& path, const TempDir& files) {
         EXPECT_TRUE(S_ISLNK(mode_of(path)));
         EXPECT_EQ(ReadFile(files / "target"), "the sysop's notes");
       }},
      {"a link to nothing",
       [](const std::string& path, const TempDir& files) {
         return symlink((files / "nowhere").c_str(), path.c_str()) == 0;
       },
       "it is a symbolic link (left alone)",
       [&](const std::string& path, const TempDir& files) {
         EXPECT_TRUE(S_ISLNK(mode_of(path)));
         EXPECT_FALSE(fs::exists(files / "nowhere"));
       }},
      {"a directory", [](const std::string& path, const TempDir&) { return mkdir(path.c_str(), 0755) == 0; },
       "it is a directory (left alone)",
       [&](const std::string& path, const TempDir&) { EXPECT_TRUE(fs::is_empty(path)); }},
      {"a FIFO", [](const std::string& path, const TempDir&) { return mkfifo(path.c_str(), 0644) == 0; },
       "it is a FIFO (left alone)",
       [&](const std::string& path, const TempDir&) { EXPECT_TRUE(S_ISFIFO(mode_of(path))); }},
      {"a device (the null device's numbers)",
       [](const std::string& path, const TempDir&) { return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
       "it is a device (left alone)",
       [&](const std::string& path, const TempDir&) { EXPECT_TRUE(S_ISCHR(mode_of(path))); }},
      {"another user's file",
       [](const std::string& path, const TempDir& files) {
         files.Write(fs::path(path).filename().string(), "someone else's");
         return geteuid() == 0 && chown(path.c_str(), 65534, 65534) == 0;
       },
       "it belongs to another user (left alone)",
       [&](const std::string& path, const TempDir&) {
         EXPECT_EQ(ReadFile(path), "someone else's");
         struct stat st {};
         ASSERT_EQ(lstat(path.c_str(), &st), 0);
         EXPECT_EQ(st.st_uid, 65534u);
         EXPECT_EQ(st.st_mode & 07777, 0644u);
       }},
  };
  int ran = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WatchedDoor node(false);
    if (!c.plant(node.video(), node.files())) continue;  // needs root here
    ++ran;
    node.door().Start();
    ASSERT_TRUE(node.door().client().ReadUntil(LabelsDrawn)) << node.door().Stderr();
    node.door().client().Send("\x1b[D");
    node.door().client().Send("\r");
    EXPECT_EQ(node.door().Wait(), 0) << node.door().Stderr();
    EXPECT_EQ(node.door().Stderr(),
              "vesk: cannot keep the local screen in VESK_VIDEO=" + node.video() + ": " + c.reason + "\n");
    EXPECT_NE(node.door().Log().find("Varnotte: User where too lame"), std::string::npos) << node.door().Log();
    EXPECT_TRUE(node.door().RecordWrittenBack());
    c.unchanged(node.video(), node.files());
  }
  EXPECT_GE(ran, 4);
}

// The file is the door's alone (0600) unless the sysop gave its group the
// file: the group's bits of a file that is there are kept, others' go.
TEST(ScreenFileTest, IsMadeForTheDoorsUserOnlyAndKeepsTheGroupTheSysopGaveIt) {
  const struct {
    const char* what;
    int before;  // -1: no file there
    unsigned after;
  } cases[] = {{"made new", -1, 0600}, {"there, 0644", 0644, 0640}, {"there, 0666", 0666, 0660}, {"there, 0640", 0640, 0640}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WatchedDoor node(false);
    if (c.before >= 0) {
      node.files().Write("screen", "a screen of an earlier call");
      ASSERT_EQ(chmod(node.video().c_str(), static_cast<mode_t>(c.before)), 0);
    }
    node.Start();
    struct stat st {};
    ASSERT_EQ(stat(node.video().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.after);
    EXPECT_EQ(st.st_size, 4000);
    EXPECT_EQ(node.door().Stderr(), "");
    node.door().Signal(SIGHUP);
    EXPECT_EQ(node.door().Wait(), 0);
  }
}

// Another program cutting the screen file short or putting another file in
// its place costs the door nothing: it answers its caller, its watcher, and
// writes the caller's record back at the end.
TEST(ScreenFileTest, TheDoorOutlivesItsScreenFileCutShortOrReplaced) {
  WatchedDoor node;
  node.Start();
  ChannelClient sysop(node.keys());
  ASSERT_TRUE(sysop.connected());
  ASSERT_TRUE(sysop.ReadUntil([](const std::string& r) { return r.size() >= 3; }));
  for (off_t size : {off_t{0}, off_t{1000}}) {
    SCOPED_TRACE(size);
    ASSERT_EQ(truncate(node.video().c_str(), size), 0);
    node.CallerMoves();  // each move is also checked in the file: whole again
    ASSERT_TRUE(Running(node.door().pid())) << node.door().Stderr();
    EXPECT_EQ(fs::file_size(node.video()), 4000u);
  }
  // Replaced: the door keeps its own file; the one put there is not written.
  const std::string theirs(4000, 'x');
  node.files().Write("theirs", theirs);
  ASSERT_EQ(rename((node.files() / "theirs").c_str(), node.video().c_str()), 0);
  // The sysop's keys still reach the door, which draws on: Left and Enter choose NO!.
  sysop.Send(std::string("\x00\x4B\r", 3));
  EXPECT_EQ(node.door().Wait(), 0) << node.door().Stderr();
  EXPECT_EQ(ReadFile(node.video()), theirs);
  EXPECT_EQ(node.door().Stderr(), "");
  EXPECT_NE(node.door().Log().find("Varnotte: User where too lame"), std::string::npos) << node.door().Log();
  EXPECT_TRUE(node.door().RecordWrittenBack());
}

// ---- vesk-watch ------------------------------------------------------------

// Runs vesk-watch without a terminal; its output and exit code.
std::string RunWatcher(const std::string& video, const std::string& keys) {
  return RunCommand(BuiltProgram("vesk-watch") + " '" + video + "' '" + keys + "' </dev/null 2>&1; echo \"exit $?\"");
}

TEST(VeskWatchTest, SaysWhenTheNodeIsNotRunningOrNotSetUp) {
  TempDir dir;
  dir.Write("file", "x");
  int stale = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, (dir / "stale").c_str(), sizeof a.sun_path - 1);
  ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  close(stale);
  WatchedDoor running;
  running.Start();

  struct Case {
    std::string video, keys, says;
  } cases[] = {
      {dir / "screen", dir / "keys",
       "vesk-watch: " + dir / "keys" +
           ": no such key channel: the node is not running, or not set up for watching (VESK_KEYS)\nexit 1\n"},
      {dir / "screen", dir / "stale", "vesk-watch: " + dir / "stale" + ": the node is not running (its door has ended)\nexit 1\n"},
      {dir / "screen", dir / "file",
       "vesk-watch: " + dir / "file" + ": not a key channel (not a socket): is VESK_KEYS set to this path?\nexit 1\n"},
      {dir / "screen", running.keys(),
       "vesk-watch: " + dir / "screen" + ": no such screen file: the node is not set up for watching (VESK_VIDEO)\nexit 1\n"},
      {dir / "file", running.keys(),
       "vesk-watch: " + dir / "file" + ": holds no screen (1 bytes): is VESK_VIDEO of the node set to this file?\nexit 1\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(RunWatcher(c.video, c.keys), c.says);
  EXPECT_EQ(RunCommand(BuiltProgram("vesk-watch") + " 2>&1; echo \"exit $?\"").substr(0, 30), "usage: vesk-watch VIDEO_FILE K");
  // Without a terminal it says so, and the node it reached goes on.
  EXPECT_EQ(RunCommand("TERM=dumb " + BuiltProgram("vesk-watch") + " '" + running.video() + "' '" + running.keys() +
                       "' 2>&1; echo \"exit $?\""),
            "vesk-watch: needs a terminal (/dev/tty, and TERM naming a terminal that can place the cursor)\nexit 1\n");
  running.CallerMoves();
}

// A refusal record longer than the protocol allows is no door's: the
// watcher reads no further, says so in one line naming the socket, and ends
// the connection, however much more the other end sends.
TEST(VeskWatchTest, ARefusalLongerThanTheProtocolAllowsEndsTheConnection) {
  TempDir dir;
  const std::string screen = dir.Write("screen", std::string(platform::kVideoBytes, '\0'));
  const std::string longest(platform::kMaxRefusalText, 'x');
  struct Case {
    const char* what;
    std::string sent;
  } cases[] = {
      {"no line end", "S\x01\x02R" + std::string(4000, 'x')},
      {"a line end one byte too late", "R" + longest + "y\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string keys = dir / ("keys" + std::to_string(++n));
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, keys.c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    // The other end: the record, then up to 256 KB more of the same, until
    // the watcher goes.
    bool closed = false;
    std::thread other([&] {
      int peer = accept(listener, nullptr, nullptr);
      if (peer < 0) return;
      (void)!send(peer, c.sent.data(), c.sent.size(), MSG_NOSIGNAL);
      const std::string more(512, 'x');
      pollfd p{peer, POLLIN, 0};
      for (size_t sent = 0;;) {
        ssize_t w = sent < 256 * 1024 ? send(peer, more.data(), more.size(), MSG_NOSIGNAL | MSG_DONTWAIT) : -1;
        if (w > 0) sent += static_cast<size_t>(w);
        if (w < 0 && sent < 256 * 1024 && errno != EAGAIN && errno != EWOULDBLOCK) {
          closed = errno == EPIPE || errno == ECONNRESET;
          break;
        }
        if (poll(&p, 1, w > 0 ? 0 : 100) > 0) {
          char b[64];
          const ssize_t r = recv(peer, b, sizeof b, MSG_DONTWAIT);
          if (r == 0 || (r < 0 && errno == ECONNRESET)) {
            closed = true;
            break;
          }
        }
      }
      close(peer);
    });
    EXPECT_EQ(RunWatcher(screen, keys), "vesk-watch: " + keys + ": a refusal record longer than " +
                                            std::to_string(platform::kMaxRefusalText) +
                                            " bytes came, no door's: the connection is closed\nexit 1\n");
    other.join();
    EXPECT_TRUE(closed);
    close(listener);
  }
}

// The cells of every row of an escaped capture, colours carried from row to
// row as tmux writes them.
std::vector<std::vector<TmuxPane::Cell>> CapturedRows(const std::string& escaped) {
  static const int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  std::vector<std::vector<TmuxPane::Cell>> rows(1);
  for (const CapturedCell& c : ParseCaptureLine(escaped)) {
    if (c.text == "\n") {
      rows.emplace_back();
      continue;
    }
    int f = c.Foreground16(), b = c.Background16();
    rows.back().push_back({c.text, f < 16 ? kAnsiToPc[f & 7] + (f & 8) : -1, b < 16 ? kAnsiToPc[b & 7] + (b & 8) : -1});
  }
  return rows;
}

// "fg on bg" of `length` cells from (column, row), 1-based, or "mixed".
std::string Colours(const std::vector<std::vector<TmuxPane::Cell>>& rows, int column, int row, int length) {
  if (row > static_cast<int>(rows.size())) return "no row";
  const auto& cells = rows[static_cast<size_t>(row - 1)];
  if (column - 1 + length > static_cast<int>(cells.size())) return "short row";
  const TmuxPane::Cell& first = cells[static_cast<size_t>(column - 1)];
  for (int i = 1; i < length; ++i) {
    const TmuxPane::Cell& c = cells[static_cast<size_t>(column - 1 + i)];
    if (c.fg != first.fg || c.bg != first.bg) return "mixed";
  }
  return std::to_string(first.fg) + " on " + std::to_string(first.bg);
}

bool PaneShowsColours(TmuxPane& pane, int column, int row, int length, const std::string& colours) {
  return WaitUntil([&] { return Colours(CapturedRows(pane.Capture(true)), column, row, length) == colours; }, seconds(5));
}

// A terminal with no back-colour erase, so that tmux keeps the colour of the
// blank cells of the status bar in its capture.
const char kTerm[] = "screen-256color";

bool CanRunPanes() {
  return TmuxPane::Available() && std::system((std::string("infocmp ") + kTerm + " >/dev/null 2>&1").c_str()) == 0;
}

// vesk-watch in a pane; its process id goes to `pid` (it is the process the
// inner shell execs into), its exit code to `status`, and then what `stty -a`
// says of the terminal to `status` + ".stty". The pane's shell stays on: tmux
// may drop the last lines of a pane whose process has ended.
// The command is whole in itself, with no script file: two panes started
// back to back must not share a file that one rewrites while the other's
// shell, started late on a busy machine, reads it (an empty read runs
// nothing and ends with 0, and that pane never shows a watcher).
std::string WatchCommand(const WatchedDoor& node, const std::string& status, const std::string& pid) {
  return "sh -c 'echo $$ > \"$3\"; exec " + BuiltProgram("vesk-watch") + " \"$1\" \"$2\"' watch '" + node.video() +
         "' '" + node.keys() + "' '" + pid + "'; echo $? > '" + status + ".tmp'; stty -a > '" + status +
         ".stty'; mv '" + status + ".tmp' '" + status + "'; sleep 30";
}

std::string WaitForFile(const std::string& path) {
  WaitUntil([&] { return !ReadFile(path).empty(); }, seconds(10));
  return ReadFile(path);
}

TEST(VeskWatchTest, TheSysopSeesTheScreenInColourKeysTheDoorAndDetaches) {
  if (!CanRunPanes()) GTEST_SKIP() << "no tmux or no terminfo for " << kTerm;
  WatchedDoor node;
  node.Start();
  TmuxPane pane;
  // A row more than the door's screen: the watcher's note goes under it.
  pane.Start(WatchCommand(node, node.files() / "status", node.files() / "pid"), kTerm, 80, 26);
  std::string screen = pane.WaitForText("   NO!");
  ASSERT_NE(screen.find("THE TEST DISCLAIMER"), std::string::npos) << screen;
  EXPECT_EQ(TmuxPane::Row(screen, 2), "   THE TEST DISCLAIMER");
  EXPECT_EQ(TmuxPane::Row(screen, 18), std::string(24, ' ') + "   YES   " + std::string(13, ' ') + "   NO!");
  ASSERT_TRUE(PaneShowsColours(pane, 25, 18, 9, "15 on 1")) << pane.Capture(true);
  auto rows = CapturedRows(pane.Capture(true));
  EXPECT_EQ(Colours(rows, 4, 2, 19), "14 on 0");
  EXPECT_EQ(Colours(rows, 47, 18, 9), "7 on 0");
  // The status bar: page 8 of the disclaimer, two blank rows in the status
  // colour of CONFIG.RA (black on light grey).
  EXPECT_EQ(Colours(rows, 1, 24, 80), "0 on 7");
  EXPECT_EQ(Colours(rows, 1, 25, 80), "0 on 7");
  EXPECT_EQ(TmuxPane::Row(pane.Capture(), 26), "vesk-watch: Ctrl-] detaches (the call goes on)");

  // The sysop's keys reach the door as local keys: the door answers on both screens.
  pane.SendKeys("Left");
  EXPECT_TRUE(node.NoHighlighted());
  EXPECT_TRUE(PaneShowsColours(pane, 47, 18, 9, "15 on 1")) << pane.Capture(true);
  // What the caller does shows in the watcher too.
  node.door().client().Send("\x1b[C");
  EXPECT_TRUE(node.YesHighlighted());
  EXPECT_TRUE(PaneShowsColours(pane, 25, 18, 9, "15 on 1")) << pane.Capture(true);

  // Ctrl-] detaches: the watcher ends with 0 and the call goes on.
  pane.SendKeys("C-]");
  EXPECT_EQ(WaitForFile(node.files() / "status"), "0\n");
  EXPECT_NE(pane.WaitForText("detached").find("vesk-watch: " + node.keys() + ": detached; the call goes on"),
            std::string::npos)
      << pane.Capture();
  EXPECT_TRUE(Running(node.door().pid()));
  node.CallerMoves();
  EXPECT_EQ(VideoAttr(node.video(), 25, 18), kHighlight);
}

TEST(VeskWatchTest, AKilledWatcherLeavesTheNodeRunningAndAWatcherWhoseNodeEndsSaysSo) {
  if (!CanRunPanes()) GTEST_SKIP() << "no tmux or no terminfo for " << kTerm;
  WatchedDoor node;
  node.Start();
  {
    TmuxPane pane;
    pane.Start(WatchCommand(node, node.files() / "status1", node.files() / "pid1"), kTerm);
    ASSERT_NE(pane.WaitForText("   NO!").find("THE TEST DISCLAIMER"), std::string::npos);
    pid_t watcher = std::atoi(WaitForFile(node.files() / "pid1").c_str());
    ASSERT_GT(watcher, 0);
    ASSERT_EQ(kill(watcher, SIGKILL), 0);
    ASSERT_TRUE(WaitUntil([&] { return !Running(watcher); }));
  }
  EXPECT_TRUE(Running(node.door().pid()));
  node.CallerMoves();
  {
    // Terminated, it gives the sysop's terminal back (canonical mode again) first.
    TmuxPane pane;
    pane.Start(WatchCommand(node, node.files() / "status4", node.files() / "pid4"), kTerm);
    ASSERT_NE(pane.WaitForText("   NO!").find("THE TEST DISCLAIMER"), std::string::npos);
    pid_t watcher = std::atoi(WaitForFile(node.files() / "pid4").c_str());
    ASSERT_GT(watcher, 0);
    ASSERT_EQ(kill(watcher, SIGTERM), 0);
    EXPECT_EQ(WaitForFile(node.files() / "status4"), "143\n");
    std::string modes = ReadFile(node.files() / "status4.stty");
    EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
    EXPECT_EQ(modes.find("-icanon"), std::string::npos) << modes;
  }
  EXPECT_TRUE(Running(node.door().pid()));

  // Two watchers at once: both see the screen, either one's keys act.
  TmuxPane first, second;
  first.Start(WatchCommand(node, node.files() / "status2", node.files() / "pid2"), kTerm);
  second.Start(WatchCommand(node, node.files() / "status3", node.files() / "pid3"), kTerm);
  // A pane without its watcher says what it shows and how its command ended.
  const std::string shown_first = first.WaitForText("   NO!"), shown_second = second.WaitForText("   NO!");
  ASSERT_NE(shown_first.find("THE TEST DISCLAIMER"), std::string::npos)
      << shown_first << "exit: " << ReadFile(node.files() / "status2") << node.door().Stderr();
  ASSERT_NE(shown_second.find("THE TEST DISCLAIMER"), std::string::npos)
      << shown_second << "exit: " << ReadFile(node.files() / "status3") << node.door().Stderr();
  second.SendKeys("Left");
  EXPECT_TRUE(PaneShowsColours(first, 47, 18, 9, "15 on 1")) << first.Capture(true);
  first.SendKeys("Right");
  EXPECT_TRUE(PaneShowsColours(second, 25, 18, 9, "15 on 1")) << second.Capture(true);

  // Enter in a watcher chooses YES; the door ends and both watchers say so with 0.
  first.SendKeys("Enter");
  EXPECT_EQ(node.door().Wait(), 0) << node.door().Stderr();
  EXPECT_EQ(WaitForFile(node.files() / "status2"), "0\n");
  EXPECT_EQ(WaitForFile(node.files() / "status3"), "0\n");
  for (TmuxPane* pane : {&first, &second}) {
    EXPECT_NE(pane->WaitForText("ended").find("vesk-watch: " + node.keys() + ": the door ended; nothing more to watch"),
              std::string::npos)
        << pane->Capture();
  }
  EXPECT_NE(node.door().Log().find("Varnotte: User wheren't too lame"), std::string::npos);
  EXPECT_TRUE(node.door().RecordWrittenBack());
}

// On a terminal with no row to spare the note covers the bottom row until
// the sysop types; on one smaller than the door's screen it warns.
TEST(VeskWatchTest, TheWatcherSaysHowToDetachAndWarnsOfATerminalTooSmall) {
  if (!CanRunPanes()) GTEST_SKIP() << "no tmux or no terminfo for " << kTerm;
  WatchedDoor node;
  node.Start();
  {
    TmuxPane pane;
    pane.Start(WatchCommand(node, node.files() / "status1", node.files() / "pid1"), kTerm, 80, 25);
    std::string screen = pane.WaitForText("Ctrl-] detaches");
    EXPECT_EQ(TmuxPane::Row(screen, 25), "vesk-watch: Ctrl-] detaches (the call goes on)") << screen;
    EXPECT_EQ(TmuxPane::Row(screen, 18), std::string(24, ' ') + "   YES   " + std::string(13, ' ') + "   NO!");
    // A key (one the door only redraws its labels on) and the door's status row is back.
    pane.SendKeys("x");
    EXPECT_TRUE(PaneShowsColours(pane, 1, 25, 80, "0 on 7")) << pane.Capture(true);
    EXPECT_EQ(pane.Capture().find("Ctrl-]"), std::string::npos) << pane.Capture();
  }
  {
    TmuxPane pane;
    pane.Start(WatchCommand(node, node.files() / "status2", node.files() / "pid2"), kTerm, 60, 20);
    std::string screen = pane.WaitForText("Ctrl-] detaches");
    EXPECT_EQ(TmuxPane::Row(screen, 20), "vesk-watch: 60 x 20 cuts the door's 80 x 25; Ctrl-] detaches") << screen;
    EXPECT_EQ(TmuxPane::Row(screen, 2), "   THE TEST DISCLAIMER");
    pane.SendKeys("C-]");
    EXPECT_EQ(WaitForFile(node.files() / "status2"), "0\n");
  }
  node.CallerMoves();
}

// The watcher reads the screen file when the door says it changed: a file
// cut short by another program meanwhile costs it nothing.
TEST(VeskWatchTest, AWatcherOutlivesTheScreenFileCutShort) {
  if (!CanRunPanes()) GTEST_SKIP() << "no tmux or no terminfo for " << kTerm;
  WatchedDoor node;
  node.Start();
  TmuxPane pane;
  pane.Start(WatchCommand(node, node.files() / "status", node.files() / "pid"), kTerm, 80, 26);
  ASSERT_NE(pane.WaitForText("   NO!").find("THE TEST DISCLAIMER"), std::string::npos) << pane.Capture();
  for (off_t size : {off_t{0}, off_t{2000}}) {
    SCOPED_TRACE(size);
    ASSERT_EQ(truncate(node.video().c_str(), size), 0);
    pane.SendKeys("Left");
    EXPECT_TRUE(PaneShowsColours(pane, 47, 18, 9, "15 on 1")) << pane.Capture(true);
    ASSERT_EQ(truncate(node.video().c_str(), size), 0);
    node.door().client().Send("\x1b[C");
    EXPECT_TRUE(PaneShowsColours(pane, 25, 18, 9, "15 on 1")) << pane.Capture(true);
  }
  EXPECT_FALSE(fs::exists(node.files() / "status")) << "the watcher ended: " << pane.Capture();
  pane.SendKeys("C-]");
  EXPECT_EQ(WaitForFile(node.files() / "status"), "0\n");
  node.CallerMoves();
}

// Keys go only to a door of the sysop's own user (or root's): a socket that
// another user put at the key path, or one root made but another user's
// program listens on, is refused before anything is sent.
TEST(VeskWatchTest, KeysGoOnlyToADoorOfTheWatchersOwnUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  WatchedDoor running;
  running.Start();
  struct Case {
    const char* what;
    bool bind_as_root;  // the socket file is root's; the program listens as the other user
    std::string refusal;
  } cases[] = {
      {"another user's socket", false, ": refused: the socket belongs to user nobody (uid 65534), not to you nor root"},
      {"root's socket, another user listening", true, ") runs as user nobody (uid 65534), not as you nor root"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / (c.bind_as_root ? "rootsock" : "planted");
    const std::string ready = path + ".ready", got = path + ".got", got_aside = got + ".tmp";
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Plain system calls only: the other user's program, counting what it is sent.
      int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      if (c.bind_as_root && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) _exit(3);
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(4);
      if (!c.bind_as_root && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) _exit(5);
      if (listen(fd, 4) != 0) _exit(6);
      close(open(ready.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
      int peer = accept(fd, nullptr, nullptr);
      long total = 0;
      char buffer[256];
      for (ssize_t n; peer >= 0 && (n = read(peer, buffer, sizeof buffer)) > 0;) total += n;
      char text[24];
      int length = 0;
      do {
        text[sizeof text - 1 - length++] = static_cast<char>('0' + total % 10);
        total /= 10;
      } while (total > 0);
      // Written aside and renamed: the count is there whole once its name is.
      int out = open(got_aside.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      if (write(out, text + sizeof text - length, static_cast<size_t>(length)) != length) _exit(7);
      close(out);
      if (rename(got_aside.c_str(), got.c_str()) != 0) _exit(8);
      _exit(0);
    }
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(ready); })) << "the other user's program did not listen";
    const std::string says = RunWatcher(running.video(), path);
    EXPECT_TRUE(says.starts_with("vesk-watch: " + path + ": refused: ")) << says;
    EXPECT_NE(says.find(c.refusal), std::string::npos) << says;
    EXPECT_TRUE(says.ends_with("(nothing was sent)\nexit 1\n")) << says;
    if (c.bind_as_root) {
      // It was connected to, and then sent nothing.
      EXPECT_TRUE(WaitUntil([&] { return fs::exists(got); }));
      EXPECT_EQ(ReadFile(got), "0");
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
  }
  // The sysop's own door is watched as before.
  EXPECT_EQ(RunCommand("TERM=dumb " + BuiltProgram("vesk-watch") + " '" + running.video() + "' '" + running.keys() +
                       "' 2>&1; echo \"exit $?\""),
            "vesk-watch: needs a terminal (/dev/tty, and TERM naming a terminal that can place the cursor)\nexit 1\n");
  running.CallerMoves();
}

// ---- a door with the sysop's keys on: the example door ---------------------

TEST(VeskWatchTest, StatusKeysAndHotKeysTypedInTheWatcherActOnTheExampleDoor) {
  if (!CanRunPanes()) GTEST_SKIP() << "no tmux or no terminfo for " << kTerm;
  TempDir files;
  DoorRunOptions o;
  o.door = "vesk-example-door";
  o.env["VESK_VIDEO"] = files / "screen";
  o.env["VESK_KEYS"] = files / "keys";
  DoorProcess door(o);
  door.Start();
  ASSERT_TRUE(door.client().ReadUntilContains("Your choice:")) << door.Stderr();
  TmuxPane pane;
  pane.Start(BuiltProgram("vesk-watch") + " " + files / "screen" + " " + files / "keys" + "; echo $? > " +
                 files / "status" + "; sleep 30",
             kTerm);
  std::string screen = pane.WaitForText("Your choice:");
  ASSERT_NE(screen.find("Your choice:"), std::string::npos) << screen;

  // F1 to F10: every status page, on the bottom rows of the sysop's view.
  struct Page {
    const char* key;
    std::string row24;  // how row 24 begins
  } pages[] = {
      {"F2", "Voice#: "},      {"F3", "UpLoads: "},         {"F4", "Last Caller: "},
      {"F5", "Msgs posted    : "}, {"F6", "vesk example door"}, {"F7", "EMSI: no EMSI session"},
      {"F9", "Alt: Q quit"},   {"F1", "Sample Caller of Springfield at 38400"},
  };
  for (const Page& p : pages) {
    pane.SendKeys(p.key);
    screen = pane.WaitFor([&](const std::string& s) { return TmuxPane::Row(s, 24).starts_with(p.row24); });
    EXPECT_TRUE(TmuxPane::Row(screen, 24).starts_with(p.row24)) << p.key << "\n" << screen;
    EXPECT_EQ(Colours(CapturedRows(pane.Capture(true)), 1, 24, 80), "0 on 7") << p.key;
  }
  // F8: a blank bar in the status colour; F10: no bar, the rows in light grey on black.
  pane.SendKeys("F8");
  EXPECT_TRUE(WaitUntil([&] { return TmuxPane::Row(pane.Capture(), 24).empty(); }, seconds(5))) << pane.Capture();
  EXPECT_EQ(Colours(CapturedRows(pane.Capture(true)), 1, 24, 80), "0 on 7");
  pane.SendKeys("F10");
  EXPECT_TRUE(PaneShowsColours(pane, 1, 24, 80, "7 on 0")) << pane.Capture(true);
  pane.SendKeys("F1");
  // Both rows of the page: a capture may come between the frame's rows.
  screen = pane.WaitFor([](const std::string& s) {
    return TmuxPane::Row(s, 24).starts_with("Sample Caller") && TmuxPane::Row(s, 25).starts_with("Security: ");
  });
  ASSERT_TRUE(TmuxPane::Row(screen, 25).starts_with("Security: ")) << screen;
  EXPECT_EQ(TmuxPane::Row(screen, 25).find("[SN]"), std::string::npos) << screen;

  // Alt-N flags the caller for the sysop's next call; Up gives a minute.
  pane.SendKeys("M-n");
  screen = pane.WaitFor([](const std::string& s) { return TmuxPane::Row(s, 25).find("[SN]") != std::string::npos; });
  EXPECT_EQ(TmuxPane::Row(screen, 25).find("[SN]"), 38u) << screen;
  const std::string minutes_before = TmuxPane::Row(screen, 25).substr(22, 8);
  pane.SendKeys("Up");
  screen = pane.WaitFor([&](const std::string& s) { return TmuxPane::Row(s, 25).substr(22, 8) != minutes_before; });
  int before = std::atoi(minutes_before.c_str()), after = std::atoi(TmuxPane::Row(screen, 25).c_str() + 22);
  EXPECT_EQ(after, before + 1) << screen;
  EXPECT_EQ(before, door.ExitInfoBefore().TimeLeft());

  // Alt-S reads the new level from the local keyboard itself: typed in the watcher.
  pane.SendKeys("M-s");
  pane.SendKeys("5 0 Enter");
  screen = pane.WaitFor([](const std::string& s) { return TmuxPane::Row(s, 25).starts_with("Security: 50 "); });
  EXPECT_TRUE(TmuxPane::Row(screen, 25).starts_with("Security: 50 ")) << screen;

  // The caller quits; the record written back carries all three.
  door.client().Send("q");
  EXPECT_EQ(door.Wait(), 0) << door.Stderr();
  EXPECT_EQ(WaitForFile(files / "status"), "0\n");
  ExitInfoRecord back = door.ExitInfoNow();
  EXPECT_NE(back.SysopNext(), door.ExitInfoBefore().SysopNext());
  EXPECT_EQ(back.SecurityLevel(), 50);
  // Alt-S also set the time of the new level; the record has what the bar showed last.
  EXPECT_EQ(back.TimeLeft(), std::atoi(TmuxPane::Row(screen, 25).c_str() + 22)) << screen;
}

// ---- bbs-sim's nodes -------------------------------------------------------

// The command bbs-sim prints is one to copy: the root as a plain absolute
// path, however it was given.
TEST(VeskWatchTest, TheTestBbsPrintsItsWatchCommandWithAPlainRoot) {
  TempDir dir;
  BbsSimProcess bbs({}, dir.path() + "/./sim/../sim-root");
  ASSERT_GT(bbs.port(), 0) << bbs.Output();
  EXPECT_TRUE(bbs.WaitForOutput(BuiltProgram("bbs-sim") + " --root " + (dir / "sim-root") + " --watch N"))
      << bbs.Output();
}

TEST(VeskWatchTest, EveryNodeOfTheTestBbsCanBeWatched) {
  if (!CanRunPanes()) GTEST_SKIP() << "no tmux or no terminfo for " << kTerm;
  TempDir door_dir;
  fs::copy_file(BuiltProgram("varnotte"), door_dir / "varnotte");
  door_dir.Write("varnotte.cfg", kCfg);
  door_dir.Write("varnotte.ans", kScreen);
  BbsSimProcess bbs({"--door", door_dir / "varnotte", "--nodes", "2"});
  ASSERT_GT(bbs.port(), 0) << bbs.Output();
  std::string how = BuiltProgram("bbs-sim") + " --root " + bbs.root() + " --watch N (Ctrl-] detaches)";
  EXPECT_TRUE(bbs.WaitForOutput(how)) << bbs.Output();
  TelnetClient one(bbs.Connect()), two(bbs.Connect());
  ASSERT_TRUE(one.ReadUntil(LabelsDrawn));
  ASSERT_TRUE(two.ReadUntil(LabelsDrawn));

  TmuxPane pane;
  std::string status = door_dir / "status";
  pane.Start(BuiltProgram("bbs-sim") + " --root " + bbs.root() + " --watch 2; echo $? > " + status + "; sleep 30", kTerm);
  ASSERT_NE(pane.WaitForText("   NO!").find("THE TEST DISCLAIMER"), std::string::npos) << pane.Capture();
  pane.SendKeys("Left");
  const std::string video2 = bbs.root() + "/NODE2/vesk-video", video1 = bbs.root() + "/NODE1/vesk-video";
  EXPECT_TRUE(WaitUntil([&] { return VideoAttr(video2, 47, 18) == kHighlight; }));
  EXPECT_EQ(VideoAttr(video1, 25, 18), kHighlight) << "the key went to another node";
  pane.SendKeys("C-]");
  EXPECT_EQ(WaitForFile(status), "0\n");
  one.Send("\r");
  two.Send("\r");
  EXPECT_TRUE(bbs.WaitForOutput("node 1: door ended with code 0"));
  EXPECT_TRUE(bbs.WaitForOutput("node 2: door ended with code 0"));
  EXPECT_NE(bbs.Log().find("User where too lame"), std::string::npos) << bbs.Log();
}

}  // namespace
}  // namespace vesk::testing
