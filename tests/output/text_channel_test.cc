// The door text channels: DoorOutput's 128-byte pieces, centring, re-entrant
// processing and stop keys, DoorInput's line editing and echo, and the
// standard channels switching over. The caller's bytes are captured by the
// simulated FOSSIL driver (or a real socket for the bulk write), the local
// screen and keyboard are the simulated host's.
#include "output/text_channel.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bbs/bbs_config.h"
#include "bbs/drop_files.h"
#include "console/key_input.h"
#include "core/door_state.h"
#include "lifecycle/door.h"
#include "output/renderer.h"
#include "output/screen_control.h"
#include "output/std_channels.h"
#include "platform/link_backend.h"
#include "platform/linux_fossil.h"
#include "platform/sim_fossil.h"
#include "output/sim_line_fixture.h"
#include "serial/fossil_port.h"
#include "session/inline_codes.h"
#include "support/printable.h"
#include "support/sim_host.h"

namespace vesk {
namespace {

using testing::Printable;

using platform::SimFossil;

// What the send hook does for a test: it sees every byte on its way to the
// caller, before the driver gets it.
std::function<void(uint8_t)> on_send;
void TestSendHook(uint8_t ch) {
  if (on_send) on_send(ch);
}

class TextChannelTest : public testing::SimLineTest {
 protected:
  void SetUp() override {
    SimLineTest::SetUp();
    on_send = nullptr;
  }
  void TearDown() override {
    on_send = nullptr;
    SimLineTest::TearDown();
  }

  std::string TakeSent() {
    std::string s = driver.sent;
    driver.sent.clear();
    return s;
  }
  // What the inline-code expander shows for `text` fed to a fresh expander.
  static std::string Expanded(std::string_view text) {
    InlineCodeState saved = InlineCodes();
    InlineCodes() = {};
    std::string out;
    for (char c : text) ExpandInlineCode(c, out);
    InlineCodes() = saved;
    return out;
  }
};

// ---- DoorOutput ---------------------------------------------------------------

TEST_F(TextChannelTest, WritesReachTheCallerThenTheLocalScreenInOrder) {
  host.console.GotoXY(1, 3);
  DoorWrite("Hello, ");
  DoorWrite("caller\r\n");
  DoorWrite("");  // an empty request changes nothing
  EXPECT_EQ(TakeSent(), "Hello, caller\r\n");
  EXPECT_EQ(host.Row(3).substr(0, 14), "Hello, caller ");
  EXPECT_EQ(host.console.WhereY(), 4);
  EXPECT_EQ(TextChannel().OutputPosition, 0u);
}

TEST_F(TextChannelTest, NestedWritesAreProcessedCompletelyInsideTheOuterOne) {
  // The send hook writes to DoorOutput while the outer piece is in progress,
  // as inline codes do; the nested text must come out whole, in place, and
  // the outer piece must go on with its own bytes.
  std::string outer = std::string(60, 'a') + "#" + std::string(150, 'b');
  std::string nested = "<" + std::string(140, 'n') + ">";
  int depth = 0;
  on_send = [&](uint8_t ch) {
    if (ch == '#' && depth == 0) {
      ++depth;
      DoorWrite(nested);
      --depth;
    }
  };
  Serial().SendHook = &TestSendHook;
  DoorWrite(outer);
  std::string expected = std::string(60, 'a') + nested + "#" + std::string(150, 'b');
  EXPECT_EQ(TakeSent(), expected);
  // The local screen shows the same bytes in the same order.
  std::string local;
  for (int row = 1; row <= 5; ++row) local += host.Row(row);
  EXPECT_EQ(local.substr(0, expected.size()), expected);
  EXPECT_EQ(TextChannel().OutputPosition, 0u);
}

// Runs of plain text take a shorter way through the output stages than
// single bytes; both screens must come out the same as byte by byte (which a
// send hook forces, as it must see every byte on its own).
TEST_F(TextChannelTest, PlainRunsShowExactlyWhatBytesOneByOneShow) {
  std::string text;
  uint32_t seed = 12345;
  const char* pieces[] = {"\x1b[1;33;44m", "\x1b[2J", "\x1b[10;20H", "\x16\x01\x1e", "\x19-\x05", "`F14:", "``",
                          "`X5:", "\x0b[1E", "\x06A", "\x07", "\xdb\xdb\xb1", "\r\n", "\x1b[s", "\x1b[u", "`"};
  for (int i = 0; i < 600; ++i) {
    seed = seed * 1103515245 + 12345;
    if (seed >> 28 < 5) {
      text += pieces[(seed >> 16) % (sizeof pieces / sizeof *pieces)];
    } else {
      text += static_cast<char>('a' + (seed >> 16) % 26);
    }
  }
  auto run = [&](bool byte_by_byte) {
    SetUp();
    host.console.Reset();
    for (int r = 0; r < platform::kScreenRows; ++r)
      for (int c = 0; c < platform::kScreenColumns; ++c) host.video.Put(c, r, ' ', 0x07);
    ExitInfo().SetUserName("Ada");
    Door().AnsiEnabled = true;
    Serial().SendHook = byte_by_byte ? &TestSendHook : nullptr;
    for (size_t at = 0; at < text.size(); at += 97) DoorWrite(std::string_view(text).substr(at, 97));
    std::string screen(reinterpret_cast<const char*>(host.video.Bytes()), platform::kVideoBytes);
    return std::make_pair(TakeSent(), screen);
  };
  auto whole = run(false);
  auto single = run(true);
  EXPECT_EQ(Printable(whole.first), Printable(single.first));
  EXPECT_TRUE(whole.second == single.second) << "the local screens differ";
}

// Centring by the column of the visible first line is kept with the inline
// codes as data (cases/inline_codes.cases); here, where a request starts.
TEST_F(TextChannelTest, LongWritesGoInPiecesOf128AndEachPieceMayCentre) {
  // The second piece of this write starts with the centring code.
  Door().AvatarEnabled = true;
  host.console.GotoXY(1, 2);
  std::string first(128, 'x');
  DoorWrite(first + "`C:abcde");
  std::string sent = TakeSent();
  ASSERT_GE(sent.size(), 132u);
  EXPECT_EQ(sent.substr(0, 128), first);
  // 128 characters from (1,2) end at (49,3); centring goes to (39,3).
  EXPECT_EQ(Printable(sent.substr(128, 4)), Printable("\x16\x08\x03\x27"));

  // A write whose centring code sits anywhere else in a piece does not centre.
  host.console.GotoXY(1, 10);
  DoorWrite(std::string(100, 'y') + "`C:abcde");
  sent = TakeSent();
  EXPECT_EQ(sent.find('\x16'), std::string::npos);

  // Given more than 128 bytes directly, ProcessOutput takes them in pieces
  // too: the third piece here centres, and nothing is lost.
  std::string big = std::string(256, 'z') + "`C:abcde";
  host.console.GotoXY(1, 12);
  ProcessOutput(big.data(), big.size());
  sent = TakeSent();
  EXPECT_EQ(sent.substr(0, 256), std::string(256, 'z'));
  // 256 characters from (1,12) end at (17,15); centring goes to (39,15).
  EXPECT_EQ(Printable(sent.substr(256, 4)), Printable("\x16\x08\x0F\x27"));
  EXPECT_EQ(sent.substr(260), Expanded("`C:abcde"));
}

// ---- Stop keys --------------------------------------------------------------

TEST_F(TextChannelTest, AStopKeyEndsOutputAfterTheCurrentByteAndSwallowsLaterWrites) {
  SetStopKeys("Ss");
  // The caller's sysop presses S while "c" goes out: "d" is the byte polled
  // with the key waiting, it still goes out, nothing after it does.
  on_send = [&](uint8_t ch) {
    if (ch == 'c') host.keyboard.Type("S");
  };
  Serial().SendHook = &TestSendHook;
  DoorWrite("abcdefgh");
  EXPECT_EQ(TakeSent(), "abcd");
  EXPECT_EQ(TextChannel().StopKeys, std::string("\0Ss", 3));
  EXPECT_EQ(KeyInput().LocalKeyBuffer, "S");  // pushed back to be read again

  DoorWrite("swallowed");
  DoorWrite(std::string(300, 'w'));
  EXPECT_EQ(TakeSent(), "");
  EXPECT_EQ(host.Row(1).substr(0, 5), "abcd ");
  EXPECT_TRUE(StopKeyPressed());

  EXPECT_EQ(TakeStopKey(), 'S');
  EXPECT_EQ(driver.EventsOf(SimFossil::Op::kPurge).size(), 1u);
  EXPECT_EQ(TextChannel().StopKeys, "");
  DoorWrite("after");
  EXPECT_EQ(TakeSent(), "after");
}

TEST_F(TextChannelTest, SetStopKeysEndsAStopAndDrainsWhatWasWrittenBefore) {
  SetStopKeys("Q");
  host.keyboard.Type("Q");
  DoorWrite("xyz");
  EXPECT_EQ(TakeSent(), "x");
  DoorWrite("gone");
  EXPECT_EQ(TakeSent(), "");

  ASSERT_FALSE(driver.output.empty());
  KeyInput().LocalKeyBuffer.clear();  // the application has read the stop key itself
  SetStopKeys("Q");
  EXPECT_TRUE(driver.output.empty());  // drained: handed on to the caller
  EXPECT_EQ(driver.delivered, "x");
  DoorWrite("back");
  EXPECT_EQ(TakeSent(), "back");

  // A local call does not drain; the keys are set all the same.
  Door().LocalOnly = true;
  driver.output = "held";
  SetStopKeys("P");
  EXPECT_EQ(driver.output, "held");
  EXPECT_EQ(TextChannel().StopKeys, "P");
  host.keyboard.Type("P");
  EXPECT_EQ(TakeStopKey(), 'P');
  EXPECT_TRUE(driver.EventsOf(SimFossil::Op::kPurge).empty());  // nothing to purge locally
  EXPECT_EQ(TextChannel().StopKeys, "");
}

TEST_F(TextChannelTest, KeysThatAreNotStopKeysAreLostDuringOutput) {
  struct LostCase {
    const char* what;
    std::string local, remote;
  };
  const std::vector<LostCase> cases = {
      {"local letter", "x", ""},
      {"caller's letter", "", "y"},
      {"local extended key", std::string("\0\x48", 2), ""},
      {"several keys", "abc", "de"},
  };
  for (const LostCase& c : cases) {
    KeyInput() = {};
    SetStopKeys("S");
    host.keyboard.Type(c.local);
    driver.Script(c.remote);
    DoorWrite("0123456789");
    EXPECT_EQ(TakeSent(), "0123456789") << c.what;
    EXPECT_EQ(KeyInput().LocalKeyBuffer, "") << c.what;
    EXPECT_EQ(KeyInput().RemoteKeyBuffer, "") << c.what;
    EXPECT_TRUE(host.keyboard.keys.empty()) << c.what;
    EXPECT_TRUE(driver.incoming.empty()) << c.what;
    EXPECT_EQ(TextChannel().StopKeys, "S") << c.what;
  }
}

TEST_F(TextChannelTest, AStopKeyFromTheCallerGoesBackToTheCallersBuffer) {
  SetStopKeys("sS");
  driver.Script("s");
  DoorWrite("abc");
  EXPECT_EQ(TakeSent(), "a");
  EXPECT_EQ(KeyInput().RemoteKeyBuffer, "s");
  EXPECT_EQ(KeyInput().LocalKeyBuffer, "");
  EXPECT_EQ(TakeStopKey(), 's');
  EXPECT_EQ(KeyInput().RemoteKeyBuffer, "");
}

TEST_F(TextChannelTest, WithoutStopKeysOutputIsNeverCutAndKeysStayBuffered) {
  host.keyboard.Type("S");
  DoorWrite("abcdef");
  EXPECT_EQ(TakeSent(), "abcdef");
  EXPECT_EQ(KeyInput().LocalKeyBuffer, "S");  // the poll after the request buffered it
  EXPECT_EQ(TextChannel().StopKeys, "");
}

TEST_F(TextChannelTest, StopKeyPressedAnswersPerStateAndKey) {
  struct PressCase {
    const char* what;
    std::string stop_keys;
    std::string typed;
    bool result;
    std::string left_in_buffer;
  };
  const std::vector<PressCase> cases = {
      {"no stop keys, no key", "", "", false, ""},
      {"no stop keys, any key", "", "z", true, "z"},
      {"stopped", std::string("\0S", 2), "", true, ""},
      {"stop key", "QS", "S", true, "S"},
      {"other key dropped", "QS", "z", false, ""},
      {"extended key dropped", "QS", std::string("\0\x3B", 2), false, ""},
      {"nothing typed", "QS", "", false, ""},
  };
  for (const PressCase& c : cases) {
    KeyInput() = {};
    host.keyboard.keys.clear();
    TextChannel().StopKeys = c.stop_keys;
    host.keyboard.Type(c.typed);
    EXPECT_EQ(StopKeyPressed(), c.result) << c.what;
    EXPECT_EQ(KeyInput().LocalKeyBuffer, c.left_in_buffer) << c.what;
    EXPECT_EQ(TextChannel().StopKeys, c.stop_keys) << c.what;  // never changed here
  }
}

TEST_F(TextChannelTest, TakeStopKeyWaitsForAKeyWithoutSpinning) {
  SetStopKeys("S");
  int waits_before = static_cast<int>(host.waiter.waits);
  host.waiter.on_wait = [&] {
    if (host.waiter.waits == static_cast<uint64_t>(waits_before) + 3) host.keyboard.Type("xS");
  };
  EXPECT_EQ(TakeStopKey(), 'S');
  EXPECT_GE(host.waiter.waits, static_cast<uint64_t>(waits_before) + 3);
  EXPECT_EQ(KeyInput().LocalKeyBuffer, "");
}

TEST_F(TextChannelTest, StopKeysKeepTheirCapacityWhenMarkedStopped) {
  std::string keys(300, 'k');
  keys[0] = 'S';
  SetStopKeys(keys);
  EXPECT_EQ(TextChannel().StopKeys.size(), 255u);
  host.keyboard.Type("S");
  DoorWrite("ab");
  EXPECT_EQ(TextChannel().StopKeys.size(), 255u);
  EXPECT_EQ(TextChannel().StopKeys[0], '\0');
  EXPECT_EQ(TextChannel().StopKeys[1], 'S');
}

// ---- DoorInput ----------------------------------------------------------------

TEST_F(TextChannelTest, LineInputEchoesAndStoresPrintableKeysAndEditsWithBackspace) {
  struct LineCase {
    const char* what;
    std::string typed;  // up to and including the CR
    std::string line;
    std::string echo;
  };
  const std::string backtick_shown = Expanded("``");
  const std::vector<LineCase> cases = {
      {"plain", "abc\r", "abc", "abc\r\n"},
      {"empty line", "\r", "", "\r\n"},
      {"BS on an empty line echoes nothing", "\b\bab\r", "ab", "ab\r\n"},
      {"BS removes", "ab\b\bc\r", "c", "ab\b \b\b \bc\r\n"},
      {"control characters ignored", "a\x01\x07\x09\x0A\x0B\x0C\x0E\x1B\x1F" "b\r", "ab", "ab\r\n"},
      {"extended keys dropped", std::string("a\0\x48" "b\0\x0D" "c\r", 9), "abc", "abc\r\n"},
      {"space, DEL and high bytes", " \x7F\xB3\r", " \x7F\xB3", " \x7F\xB3\r\n"},
      {"backtick stored once, shown once", "a`b\r", "a`b", "a" + backtick_shown + "b\r\n"},
      {"text after the CR waits", "ok\rnext", "ok", "ok\r\n"},
  };
  for (const LineCase& c : cases) {
    KeyInput() = {};
    host.keyboard.keys.clear();
    host.keyboard.Type(c.typed);
    host.console.GotoXY(1, 5);
    EXPECT_EQ(ReadInputLine(), c.line) << c.what;
    EXPECT_EQ(Printable(TakeSent()), Printable(c.echo)) << c.what;
    const TextChannelState& ch = TextChannel();
    EXPECT_EQ(ch.InputPosition, 0u) << c.what;
    EXPECT_EQ(ch.InputEnd, c.line.size() + 2) << c.what;
    EXPECT_EQ(std::string(ch.InputBuffer.data(), ch.InputEnd), c.line + "\r\n") << c.what;
  }
  // "next" is still there to be read, typed ahead of the next line.
  EXPECT_EQ(KeyInput().LocalKeyBuffer + std::string(host.keyboard.keys.begin(), host.keyboard.keys.end()), "next");
}

TEST_F(TextChannelTest, LineInputTakesAtMost126CharactersAndIgnoresMore) {
  host.keyboard.Type(std::string(130, 'x') + "\r");
  EXPECT_EQ(ReadInputLine(), std::string(126, 'x'));
  EXPECT_EQ(TakeSent(), std::string(126, 'x') + "\r\n");
  EXPECT_EQ(TextChannel().InputEnd, 128u);
  EXPECT_EQ(std::string(TextChannel().InputBuffer.data() + 124, 4), "xx\r\n");

  // A full line can still be corrected and ended.
  host.keyboard.Type(std::string(127, 'y') + "\bz\r");
  EXPECT_EQ(ReadInputLine(), std::string(125, 'y') + "z");
  EXPECT_EQ(TakeSent(), std::string(126, 'y') + "\b \bz\r\n");
}

TEST_F(TextChannelTest, InstalledChannelsAreTheStandardOutputAndInputUntilRestored) {
  InstallDoorChannels();
  EXPECT_EQ(TextChannel().OutputMode, ChannelMode::kOutput);
  EXPECT_EQ(TextChannel().InputMode, ChannelMode::kInput);
  StdWriteLine("to the caller");
  EXPECT_EQ(TakeSent(), "to the caller\r\n");

  host.keyboard.Type("first\rsecond\r");
  EXPECT_EQ(StdReadLine(), "first");
  EXPECT_EQ(TakeSent(), "first\r\n");  // the echo
  EXPECT_EQ(StdReadLine(), "second");
  EXPECT_EQ(TakeSent(), "second\r\n");

  RestoreConsoleChannels();
  StdWrite("-");
  EXPECT_EQ(TakeSent(), "");
  EXPECT_EQ(TextChannel().ConsoleChannels.Write, nullptr);  // the console's own, as saved
}

// ---- Bulk output through a real link ---------------------------------------

TEST(TextChannelBulkTest, OneMegabyteTakesWritesByTheBufferNotByTheByte) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  std::string value = "raw:" + std::to_string(sv[0]);
  setenv("VESK_PORT0", value.c_str(), 1);

  testing::SimHost host;
  platform::LinuxFossil driver;
  host.fossil = &driver;
  host.Install();
  ResetDoorServices();
  ExitInfo().SetStatusLinePage(10);
  Door().DoorOpen = true;
  SelectPort(0);
  ASSERT_EQ(driver.Initialize(0), platform::kFossilSignature);

  constexpr size_t kSize = 1 << 20;
  std::string data(kSize, '\0');
  for (size_t i = 0; i < kSize; ++i) data[i] = static_cast<char>('A' + i % 26);
  for (size_t i = 79; i < kSize; i += 80) data[i] = '\n';

  std::string received;
  std::thread reader([&] {
    char buf[65536];
    while (received.size() < kSize) {
      ssize_t n = read(sv[1], buf, sizeof buf);
      if (n <= 0) break;
      received.append(buf, static_cast<size_t>(n));
    }
  });
  // In write requests of 4 KiB, as a display file goes out.
  for (size_t at = 0; at < kSize; at += 4096) DoorWrite(std::string_view(data).substr(at, 4096));
  DrainOutput();
  driver.Deinitialize(0);
  reader.join();
  close(sv[1]);
  unsetenv("VESK_PORT0");

  EXPECT_EQ(received.size(), kSize);
  EXPECT_TRUE(received == data);
  const uint64_t writes = driver.WriteCalls(0);
  // The driver hands its 8 KiB buffer to the kernel when it is full; a short
  // write now and then may add a few. One write per byte, or even per 128-byte
  // piece, would be thousands.
  const uint64_t by_buffer = kSize / platform::LinkBackend::kTransmitCapacity;  // 128
  RecordProperty("write_calls", static_cast<int>(writes));
  EXPECT_GT(writes, 0u);
  EXPECT_LE(writes, 4 * by_buffer + 16) << writes << " writes";
}

}  // namespace
}  // namespace vesk
