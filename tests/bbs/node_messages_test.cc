// Messages from other nodes (NODEn.RA): shown after a clear screen, the byte
// 01h waiting for Enter, then the file deleted and the screen cleared again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "bbs/node_files.h"
#include "console/key_input.h"
#include "lifecycle/bbs_config.h"
#include "lifecycle/door.h"
#include "lifecycle/door_state.h"
#include "lifecycle/drop_files.h"
#include "lifecycle/program.h"
#include "output/inline_codes.h"
#include "output/renderer.h"
#include "output/screen_control.h"
#include "output/std_channels.h"
#include "output/text_channel.h"
#include "platform/sim_fossil.h"
#include "serial/fossil_port.h"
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
