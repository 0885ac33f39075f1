// The output path with the interfaces it is handed in place of the door's
// key poll and inline codes: what it asks of them, and when. The caller's
// bytes are captured by the simulated FOSSIL driver.
#include "output/text_hooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbs/bbs_config.h"
#include "console/key_input.h"
#include "core/door_state.h"
#include "core/records.h"
#include "lifecycle/door.h"
#include "output/std_channels.h"
#include "output/sim_line_fixture.h"
#include "output/text_channel.h"
#include "platform/sim_fossil.h"
#include "serial/fossil_port.h"
#include "session/inline_codes.h"
#include "support/sim_host.h"
#include "vesk/door.h"

namespace vesk {
namespace {

// Keys typed in advance; every poll counted.
class ScriptedKeys final : public KeyPoller {
 public:
  bool KeyWaiting() override {
    ++polls;
    return !keys.empty();
  }
  char ReadKey() override {
    const char key = keys.front();
    keys.erase(keys.begin());
    return key;
  }
  void UnreadKey(char key) override { keys.insert(keys.begin(), key); }

  std::string keys;
  int polls = 0;
};

// One code: 01h shown as "<A>" (a code starts only at a control byte or a
// backtick); every call recorded.
class HashCodes final : public TextCodes {
 public:
  HashCodes() { starts_[0x01] = kInlineControl; }
  void StartPiece(const char* bytes, size_t n) override { pieces.emplace_back(bytes, n); }
  int Acting() override { return kInlineControl; }
  const ByteTable& Starts() override { return starts_; }
  size_t TakeBacktickCode(const char*, size_t, bool*) override { return 0; }
  void Expand(char ch, std::string& out) override {
    expanded.push_back(ch);
    if (ch == '\x01') {
      out += "<A>";
    } else {
      out.push_back(ch);
    }
  }
  bool Untrusted() override { return false; }

  std::vector<std::string> pieces;
  std::string expanded;

 private:
  ByteTable starts_{};
};

class TextHooksTest : public testing::SimLineTest {
 protected:
  void SetUp() override {
    SimLineTest::SetUp();
    OutputHooks() = OutputHookState{&keys, &codes};
  }

  ScriptedKeys keys;
  HashCodes codes;
};

TEST_F(TextHooksTest, TheDoorInstallsItsOwnKeyPollAndInlineCodes) {
  ResetDoorServices();
  EXPECT_EQ(OutputHooks().Keys, &DoorKeyPoller());
  EXPECT_EQ(OutputHooks().Codes, &DoorTextCodes());
}

TEST_F(TextHooksTest, OnlyTheBytesThatStartACodeGoThroughTheHandedCodes) {
  DoorWrite("plain \x01text\x01 plain");
  EXPECT_EQ(driver.sent, "plain <A>text<A> plain");
  // Plain runs pass whole; the codes see the marked bytes alone.
  EXPECT_EQ(codes.expanded, "\x01\x01");
  EXPECT_EQ(codes.pieces, (std::vector<std::string>{"plain \x01text\x01 plain"}));
  EXPECT_EQ(host.Row(1).substr(0, 22), "plain <A>text<A> plain");
}

TEST_F(TextHooksTest, EachPieceOfARequestIsStartedAndTheKeysPolledAfterIt) {
  // 300 bytes: two whole pieces of 128 straight from the request, then the
  // 44 left in the channel's buffer at the request's end.
  const std::string text(300, 'x');
  DoorWrite(text);
  EXPECT_EQ(driver.sent, text);
  ASSERT_EQ(codes.pieces.size(), 3u);
  EXPECT_EQ(codes.pieces[0].size(), 128u);
  EXPECT_EQ(codes.pieces[1].size(), 128u);
  EXPECT_EQ(codes.pieces[2].size(), 44u);
  EXPECT_EQ(keys.polls, 3);
}

TEST_F(TextHooksTest, AStopKeyFromTheHandedPollStopsOutputAndIsReadAgain) {
  SetStopKeys("sS");
  keys.keys = "x";  // not a stop key: dropped, output goes on
  DoorWrite("ab");
  EXPECT_EQ(driver.sent, "ab");
  EXPECT_EQ(keys.keys, "");

  driver.sent.clear();
  keys.keys = "S";
  DoorWrite("cdef");
  // The key is found before the first byte, which still goes; the rest is held back.
  EXPECT_EQ(driver.sent, "c");
  EXPECT_EQ(keys.keys, "S");
  EXPECT_TRUE(StopKeyPressed());
  EXPECT_EQ(TakeStopKey(), 'S');
  EXPECT_EQ(keys.keys, "");

  driver.sent.clear();
  DoorWrite("gh");  // the stop keys are spent with the stop
  EXPECT_EQ(driver.sent, "gh");
}

}  // namespace
}  // namespace vesk
