// Messages from other nodes (NODEn.RA): shown after a clear screen, the byte
// 01h waiting for Enter, then the file deleted and the screen cleared again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "bbs/bbs_config.h"
#include "bbs/drop_files.h"
#include "bbs/node_files.h"
#include "console/key_input.h"
#include "core/door_state.h"
#include "core/program.h"
#include "lifecycle/door.h"
#include "output/renderer.h"
#include "output/screen_control.h"
#include "output/std_channels.h"
#include "output/text_channel.h"
#include "platform/sim_fossil.h"
#include "serial/fossil_port.h"
#include "session/inline_codes.h"
#include "session/node_messages.h"
#include "support/printable.h"
#include "support/sim_host.h"
#include "support/temp_dir.h"

namespace vesk {
namespace {

using testing::Printable;

class NodeMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProgramState();
    host.fossil = &driver;
    host.Install();
    ResetDoorServices();
    ExitInfo().SetStatusLinePage(10);
    ExitInfo().SetTimeLeft(60);
    Door().DoorOpen = true;
    Door().ClockPaused = true;
    Door().NodeNumber = 2;
    Door().SystemDirectory = dir.MakeDir("sys") + "/";
    Config().SetMultiNode(true);
    Config().SetLogFileName(dir / "door.log");
    SelectPort(0);
    InstallDoorChannels();
  }
  void TearDown() override {
    RestoreConsoleChannels();
    if (!locked_dir.empty()) Unlock(locked_dir);
  }

  // Makes the files in `path` impossible to delete: a directory without write
  // permission for an ordinary user; for root, which ignores that, the
  // immutable attribute. False when neither holds on this machine.
  bool LockAgainstDelete(const std::string& path) {
    locked_dir = path;
    chmod(path.c_str(), 0555);
    if (!CanCreateIn(path)) return true;
    std::string command = "chattr +i '" + path + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return false;
    return !CanCreateIn(path);
  }
  static bool CanCreateIn(const std::string& path) {
    std::string probe = path + "/probe";
    FILE* f = std::fopen(probe.c_str(), "w");
    if (f == nullptr) return false;
    std::fclose(f);
    std::remove(probe.c_str());
    return true;
  }
  static void Unlock(const std::string& path) {
    std::string command = "chattr -i '" + path + "' 2>/dev/null";
    (void)std::system(command.c_str());
    chmod(path.c_str(), 0755);
  }

  testing::SimHost host;
  platform::SimFossil driver{&host.clock};
  testing::TempDir dir;
  std::string locked_dir;
};

TEST_F(NodeMessagesTest, MessagesShowWaitAtTheMarkThenGoAndTheScreenIsCleared) {
  dir.Write("sys/NODE2.RA", "Hello\x01World\r\n");
  // What the caller had seen when the door first waited for a key.
  std::string seen_at_wait;
  host.waiter.on_wait = [&] {
    if (seen_at_wait.empty()) {
      seen_at_wait = driver.sent;
      host.keyboard.Type("x\r");  // x is ignored, Enter goes on
    }
  };

  ShowNodeMessages();

  EXPECT_EQ(Printable(seen_at_wait), Printable("Hello"));
  const std::string& sent = driver.sent;
  size_t world = sent.find("World\r\n");
  ASSERT_NE(world, std::string::npos) << Printable(sent);
  // After the messages the screen is cleared (the form feed ends the caller's
  // clear), and nothing is shown twice.
  EXPECT_NE(sent.find('\x0c', world), std::string::npos) << Printable(sent);
  EXPECT_EQ(sent.find("Hello", 1), std::string::npos) << Printable(sent);
  EXPECT_FALSE(dir.Exists("sys/NODE2.RA"));
  EXPECT_TRUE(KeyInput().LocalKeyBuffer.empty());
}

// Other nodes may have left more than fits in one read: every line is shown
// before the file is deleted, lines past 64 KB included, a line longer than
// 255 characters cut there wherever the reads split it.
TEST_F(NodeMessagesTest, ALargeMessageFileIsShownWholeBeforeItIsDeleted) {
  std::string file;
  std::string expected;
  for (int i = 0; i < 1500; ++i) {
    std::string line = "message " + std::to_string(i) + " " + std::string(90, 'a' + i % 26);
    if (i == 700) line += std::string(400, '#');  // over 255: the rest of it is skipped
    file += line + (i % 2 == 0 ? "\r\n" : "\n");
    expected += line.substr(0, 255) + "\r\n";
  }
  file += "the last line";
  expected += "the last line\r\n";
  ASSERT_GT(file.size(), 2u * 64 * 1024);
  dir.Write("sys/NODE2.RA", file);

  ShowNodeMessages();

  const std::string& sent = driver.sent;
  const size_t first = sent.find("message 0 ");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(sent.compare(first, expected.size(), expected), 0)
      << "shown: " << sent.size() - first << " bytes, the file's lines: " << expected.size();
  EXPECT_FALSE(dir.Exists("sys/NODE2.RA"));
}

// AVATAR repeats in other callers' text write at most the showing's budget
// of characters: a few kilobytes of codes (each up to 255 times its text)
// would otherwise keep the door writing megabytes. Within the budget they
// are carried out in full, beyond it their text once; the caller's terminal
// is sent the count this screen used. The door's own text keeps every repeat.
TEST_F(NodeMessagesTest, RepeatsInMessagesWriteNoMoreThanTheirBudget) {
  Door().AvatarEnabled = true;
  const std::string pattern = "\x16\x19\x02" "AB" "\xff";  // "AB" 255 times
  const std::string one = "\x19x\xff";               // "x" 255 times
  std::string file;
  for (int i = 0; i < 40; ++i) file += pattern + one + "\r\n";
  dir.Write("sys/NODE2.RA", file);

  ShowNodeMessages();

  const std::string& sent = driver.sent;
  const size_t a = static_cast<size_t>(std::count(sent.begin(), sent.end(), 'A'));
  // The first pattern in full, then no more than the budget in all, and every
  // code at least once.
  EXPECT_GE(a, 255u);
  EXPECT_LE(2 * a, kUntrustedRepeatBudget + 2 * 40u);
  EXPECT_GE(a, 40u);
  // The character repeats go to the caller as codes: their counts add up to
  // no more than what is left of the budget.
  size_t repeated_x = 0, codes = 0;
  for (size_t at = sent.find("\x19x"); at != std::string::npos; at = sent.find("\x19x", at + 1)) {
    ASSERT_LT(at + 2, sent.size());
    repeated_x += static_cast<uint8_t>(sent[at + 2]);
    ++codes;
  }
  EXPECT_EQ(codes, 40u);
  EXPECT_GE(repeated_x, 255u);
  EXPECT_LE(2 * a + repeated_x, kUntrustedRepeatBudget + 3 * 40u);

  // The same codes in the door's own text: every repeat in full.
  driver.sent.clear();
  DoorWrite(pattern + one);
  EXPECT_EQ(std::count(driver.sent.begin(), driver.sent.end(), 'A'), 255);
  EXPECT_NE(driver.sent.find("\x19x\xff"), std::string::npos) << Printable(driver.sent);
}

// A message that ends inside an AVATAR code leaves nothing for the door's own
// text to finish: the clear after the messages is the door's clear, not the
// end of a pattern whose 0Bh X would then hang up on the caller.
TEST_F(NodeMessagesTest, ACodeAMessageLeavesUnfinishedEndsWithTheMessages) {
  // The line end after the text is the rest of the pattern: the door's clear
  // would be its count.
  for (const char* tail : {"\x16\x19\x04" "\x0BX", "\x16\x19\x05" "a\x0BX", "\x16", "\x0B", "\x06", "`F"}) {
    SCOPED_TRACE(Printable(tail));
    Door().AvatarEnabled = true;
    dir.Write("sys/NODE2.RA", std::string("Hello") + tail);
    driver.sent.clear();
    driver.events.clear();
    ShowNodeMessages();
    EXPECT_TRUE(driver.EventsOf(platform::SimFossil::Op::kDtrLower).empty());
    EXPECT_TRUE(Door().DoorOpen);
    // The door's text after them acts as its own.
    driver.sent.clear();
    DoorWrite("\x16\x19\x01" "Z\x03");
    EXPECT_NE(driver.sent.find("ZZZ"), std::string::npos) << Printable(driver.sent);
  }
}

TEST_F(NodeMessagesTest, NoMessagesWithoutMultiNodeOrWithoutAFile) {
  ShowNodeMessages();
  EXPECT_EQ(driver.sent, "");
  dir.Write("sys/NODE2.RA", "Hello\r\n");
  Config().SetMultiNode(false);
  ShowNodeMessages();
  EXPECT_EQ(driver.sent, "");
  EXPECT_TRUE(dir.Exists("sys/NODE2.RA"));
}

// A form feed (or the inline clear code) inside a message clears the screen
// while the file is still there: that clear must not start the messages over.
TEST_F(NodeMessagesTest, AClearScreenInsideAMessageDoesNotShowTheMessagesAgain) {
  dir.Write("sys/NODE2.RA", "Hello\x0cWorld\r\n`S:Again\r\n");

  ShowNodeMessages();

  const std::string& sent = driver.sent;
  size_t hello = sent.find("Hello");
  ASSERT_NE(hello, std::string::npos) << Printable(sent);
  EXPECT_EQ(sent.find("Hello", hello + 1), std::string::npos) << Printable(sent);
  size_t world = sent.find("World\r\n", hello);
  ASSERT_NE(world, std::string::npos) << Printable(sent);
  EXPECT_NE(sent.find("Again\r\n", world), std::string::npos) << Printable(sent);
  EXPECT_FALSE(dir.Exists("sys/NODE2.RA"));
}

// A message file that cannot be deleted (another user's file in a shared
// directory) must not make the clear screen show it again and again without
// end: the door would recurse until its stack ran out.
TEST_F(NodeMessagesTest, AnUndeletableMessageFileIsShownOnceAndTheClearEnds) {
  dir.Write("sys/NODE2.RA", "Hello\r\n");
  if (!LockAgainstDelete(dir / "sys")) GTEST_SKIP() << "no way to make a file undeletable here";

  ShowNodeMessages();

  const std::string& sent = driver.sent;
  size_t first = sent.find("Hello\r\n");
  ASSERT_NE(first, std::string::npos) << Printable(sent);
  EXPECT_EQ(sent.find("Hello", first + 1), std::string::npos) << Printable(sent);
  EXPECT_NE(sent.find('\x0c', first), std::string::npos) << Printable(sent);
  EXPECT_TRUE(dir.Exists("sys/NODE2.RA"));
}

}  // namespace
}  // namespace vesk
