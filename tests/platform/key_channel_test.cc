// The key channel in process, on a real Unix socket: its keys and the
// door's own keyboard's as one keyboard (an extended key never split between
// the two), and the channel's keys taken by the key poll as local keys in
// every rule: the status keys and the hot-key table.
#include "platform/key_channel.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "bbs/drop_files.h"
#include "console/key_input.h"
#include "core/door_state.h"
#include "lifecycle/door.h"
#include "output/std_channels.h"
#include "serial/fossil_port.h"
#include "session/hot_keys.h"
#include "support/sim_host.h"
#include "support/temp_dir.h"

namespace vesk {
namespace {

using platform::KeyChannel;
using testing::SimHost;
using testing::TempDir;

void Discard(std::string_view) {}

int hot_key_calls = 0;
void CountingHotKey() { ++hot_key_calls; }

class KeyChannelInProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDoorServices();
    SetStdChannels({Discard, nullptr});
    ASSERT_TRUE(channel_.Listen(path_, &error_)) << error_;
    platform::Host h = platform::host();
    h.keyboard = &channel_;
    platform::InstallHost(h);
    sysop_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path_.c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(connect(sysop_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }
  void TearDown() override {
    close(sysop_);
    SetStdChannels({});
    host_.Install();
  }

  void Send(const std::string& bytes) {
    ASSERT_EQ(send(sysop_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  // Polls the channel as a door's waits do, until it has a key (bounded).
  bool WaitForKey() {
    for (int i = 0; i < 500; ++i) {
      std::vector<pollfd> fds;
      channel_.AddPollFds(fds);
      poll(fds.data(), fds.size(), 10);
      channel_.ServicePollFds(fds.data(), fds.size());
      if (channel_.KeyPressed()) return true;
    }
    return false;
  }
  // Reads what the keyboard has, as the key poll does: a key, and for 00h its scan code at once.
  std::string ReadAll() {
    std::string got;
    while (channel_.KeyPressed()) got.push_back(static_cast<char>(channel_.ReadKey()));
    return got;
  }

  SimHost host_;
  TempDir dir_;
  std::string path_ = dir_ / "keys";
  std::string error_;
  KeyChannel channel_{host_.keyboard};
  int sysop_ = -1;
};

TEST_F(KeyChannelInProcessTest, AnExtendedKeyIsNeverSplitBetweenTheTwoKeyboards) {
  // The channel's Up is being read when the sysop at the door's own terminal types z.
  Send(std::string("\x00\x48", 2));
  ASSERT_TRUE(WaitForKey());
  EXPECT_EQ(channel_.ReadKey(), 0);
  host_.keyboard.Type("z");
  ASSERT_TRUE(channel_.KeyPressed());
  EXPECT_EQ(channel_.ReadKey(), 0x48);
  EXPECT_EQ(ReadAll(), "z");

  // The own keyboard's F1 is being read when a key comes through the channel.
  host_.keyboard.TypeExtended(0x3B);
  Send("a");
  ASSERT_TRUE(channel_.KeyPressed());
  EXPECT_EQ(channel_.ReadKey(), 0);
  ASSERT_TRUE(WaitForKey());
  EXPECT_EQ(channel_.ReadKey(), 0x3B);
  EXPECT_EQ(ReadAll(), "a");
}

TEST_F(KeyChannelInProcessTest, KeysThroughTheChannelAreLocalKeysToTheKeyPoll) {
  Door().DoorOpen = true;
  Door().ClockPaused = true;
  Door().LocalOnly = true;
  ExitInfo().SetTimeLeft(60);
  ExitInfo().SetStatusLinePage(2);
  SelectPort(255);

  // F4 switches the status page and is not buffered.
  Send(std::string("\x00\x3E", 2));
  ASSERT_TRUE(WaitForKey());
  KeyWaiting();
  EXPECT_EQ(ExitInfo().StatusLinePage(), 4);
  EXPECT_TRUE(KeyInput().LocalKeyBuffer.empty());

  // A hot key's handler runs; the key is not buffered.
  hot_key_calls = 0;
  HotKeys().HotKeyTable[0x31] = CountingHotKey;  // Alt-N
  Send(std::string("\x00\x31", 2));
  ASSERT_TRUE(WaitForKey());
  KeyWaiting();
  EXPECT_EQ(hot_key_calls, 1);
  EXPECT_TRUE(KeyInput().LocalKeyBuffer.empty());

  // An ordinary key is the sysop's: ReadDoorKey says it came from the local keyboard.
  Send("y");
  ASSERT_TRUE(WaitForKey());
  EXPECT_EQ(ReadDoorKey(), 'y');
  EXPECT_TRUE(KeyInput().LastKeyLocal);
}

TEST_F(KeyChannelInProcessTest, ClosingRemovesTheSocketButNotAnotherOneByTheSameName) {
  EXPECT_TRUE(std::filesystem::is_socket(path_));
  channel_.Close();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path_)));

  // A later channel at that name survives the close of the first one.
  ASSERT_TRUE(channel_.Listen(path_, &error_)) << error_;
  KeyChannel other(host_.keyboard);
  EXPECT_FALSE(other.Listen(path_, &error_));
  EXPECT_EQ(error_, "another door listens there");
  std::filesystem::remove(path_);
  ASSERT_TRUE(other.Listen(path_, &error_)) << error_;  // the name is free again
  channel_.Close();
  EXPECT_TRUE(std::filesystem::is_socket(path_)) << "a channel removed a socket that was not its own";
  other.Close();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path_)));
}

// The watcher's reader of the door's records: a refusal up to the longest
// text the protocol allows is read, whole or a byte at a time; one longer,
// with or without its line end, is no door's: the reader says so, keeps
// nothing of it and takes nothing after it, however much more comes.
TEST(DoorRecordsTest, ARefusalLongerThanTheProtocolAllowsEndsTheReader) {
  using platform::DoorRecords;
  using platform::kMaxRefusalText;
  const std::string longest(kMaxRefusalText, 'x');
  struct Case {
    const char* what;
    std::string bytes;
    bool overlong;
    std::string refusal;
    bool screen;  // the 'S' record of column 1, row 2 was taken
  } cases[] = {
      {"the longest refusal", "S\x01\x02R" + longest + "\n", false, longest, true},
      {"one byte longer, with its line end", "S\x01\x02R" + longest + "y\n", true, "", true},
      {"no line end, 64 KB of text", "S\x01\x02R" + std::string(65536, 'z'), true, "", true},
      {"records after a text too long", "R" + longest + "yy\nS\x01\x02R" + "short\n", true, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (size_t piece : {c.bytes.size(), size_t{512}, size_t{1}}) {
      DoorRecords r;
      size_t most_held = 0;
      for (size_t at = 0; at < c.bytes.size(); at += piece) {
        r.Take(c.bytes.data() + at, std::min(piece, c.bytes.size() - at));
        most_held = std::max(most_held, r.pending.size());
      }
      EXPECT_EQ(r.overlong, c.overlong) << piece;
      EXPECT_EQ(r.refusal, c.refusal) << piece;
      EXPECT_EQ(r.screen_changed, c.screen) << piece;
      if (c.screen) {
        EXPECT_TRUE(r.column == 1 && r.row == 2) << piece;
      }
      // It holds at most one record not yet whole.
      EXPECT_LE(most_held, 1 + kMaxRefusalText) << piece;
      if (c.overlong) {
        EXPECT_TRUE(r.pending.empty()) << piece;
      }
    }
  }
  // A reader that has said so takes nothing more.
  DoorRecords r;
  r.Take(cases[2].bytes.data(), cases[2].bytes.size());
  r.Take("S\x07\x08Rno\n", 7);
  EXPECT_TRUE(r.overlong);
  EXPECT_EQ(r.column, 1);
  EXPECT_TRUE(r.refusal.empty());
}

}  // namespace
}  // namespace vesk
