// The built door with its caller on each kind of link a BBS of today hands
// over: a pseudo-terminal as its standard input and output, a telnet socket,
// a raw socket, a TCP server it connects to; the keys each kind of client
// sends; and a caller on a UTF-8 terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "support/door_process.h"
#include "support/printable.h"
#include "support/sockets.h"
#include "support/temp_dir.h"
#include "support/vterm_screen.h"

namespace vesk::testing {
namespace {

using std::chrono::seconds;

// Labels side by side on row 18, as the disclaimer tests have them.
const std::string kCfg = "25\r\n18\r\n47\r\n18\r\n15\r\n1\r\n7\r\n0\r\n";

size_t Count(const std::string& haystack, std::string_view needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

constexpr std::string_view kNo = "   NO!   ";

// Sends a key and waits until the door has drawn the labels once more (it
// does after every key it takes): a key it does not take is a failure.
::testing::AssertionResult KeyRedraws(DoorProcess& door, const std::string& key) {
  const size_t before = Count(door.client().received(), kNo);
  door.client().Send(key);
  if (door.client().ReadUntil([&](const std::string& r) { return Count(r, kNo) > before && LabelsDrawn(r); },
                              seconds(10))) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "no redraw after " << Printable(key);
}

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

// --- a pseudo-terminal as the caller's stdio line ------------------------------

struct PtyEnd {
  const char* name;
  int signal;          // 0: the caller chooses with keys
  int exit_code;
  std::vector<std::string> log;
};
// ctest and gtest name the case, not its bytes.
void PrintTo(const PtyEnd& c, std::ostream* os) { *os << c.name; }

class StdioTerminalTest : public ::testing::TestWithParam<PtyEnd> {};

TEST_P(StdioTerminalTest, RawForTheCallAndGivenBackAfter) {
  const PtyEnd& end = GetParam();
  DoorRunOptions options;
  options.link = "stdio-pty";
  options.varnotte_cfg = kCfg;
  DoorProcess door(options);
  door.Start();
  ASSERT_TRUE(door.client().ReadUntil(LabelsDrawn, seconds(10))) << Printable(door.client().received()) << door.Stderr();
  const termios before = door.pty_modes_at_start();
  ASSERT_TRUE(before.c_lflag & ECHO) << "the pty starts cooked";
  termios during{};
  ASSERT_EQ(tcgetattr(door.pty_master(), &during), 0);
  // No echo, no line editing, no signals from keys, 8 bits, no output
  // processing, every byte at once.
  EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(during.c_iflag & (ICRNL | IXON | ISTRIP | INLCR | IGNCR), 0u);
  EXPECT_EQ(during.c_oflag & OPOST, 0u);
  EXPECT_EQ(during.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(during.c_cc[VMIN], 1);

  // Ctrl-C is a key (PgDn to the door, which redraws and waits on), not a
  // signal; an arrow key moves the highlight; nothing of it is echoed.
  EXPECT_TRUE(KeyRedraws(door, "\x03"));
  EXPECT_TRUE(KeyRedraws(door, "\x1b[C"));
  EXPECT_TRUE(KeyRedraws(door, "\x1b[D"));
  EXPECT_EQ(door.client().received().find("^C"), std::string::npos);
  if (end.signal == 0) {
    door.client().Send("\n");  // Enter from a client that ends its lines with LF
  } else {
    door.Signal(end.signal);
  }
  EXPECT_EQ(door.Wait(seconds(15)), end.exit_code) << door.Stderr();
  if (!end.log.empty()) {
    EXPECT_EQ(LogTexts(door.Log()), end.log);
    EXPECT_TRUE(door.RecordWrittenBack());
  }
  termios after{};
  ASSERT_EQ(tcgetattr(door.pty_master(), &after), 0);
  EXPECT_TRUE(SameModes(after, before)) << std::hex << "lflag " << after.c_lflag << " was " << before.c_lflag
                                        << ", iflag " << after.c_iflag << " was " << before.c_iflag;
}

INSTANTIATE_TEST_SUITE_P(
    Ends, StdioTerminalTest,
    ::testing::Values(PtyEnd{"EnterAsLf", 0, 0, {"Varnotte: User wheren't too lame"}},
                      PtyEnd{"Sigint", SIGINT, 0, {"Carrier lost."}},
                      PtyEnd{"Sigquit", SIGQUIT, 0, {"Carrier lost."}},
                      PtyEnd{"Sigterm", SIGTERM, 0, {"Carrier lost."}},
                      PtyEnd{"Sigsegv", SIGSEGV, 128 + SIGSEGV, {}}),
    [](const ::testing::TestParamInfo<PtyEnd>& info) { return std::string(info.param.name); });

// --- the keys of every kind of client on every link -----------------------------

struct LinkAndEnter {
  std::string link;
  std::string enter_name;
  std::string enter;
};
void PrintTo(const LinkAndEnter& c, std::ostream* os) { *os << c.link << " " << c.enter_name; }

class KeyFormsTest : public ::testing::TestWithParam<LinkAndEnter> {};

// Every cursor-key form moves the highlight; the line end the client sends
// for Enter confirms. The call ends on YES, so every move counted.
TEST_P(KeyFormsTest, EveryFormMovesAndEveryLineEndConfirms) {
  const LinkAndEnter& p = GetParam();
  DoorRunOptions options;
  options.link = p.link;
  options.varnotte_cfg = kCfg;
  DoorProcess door(options);
  door.Start();
  ASSERT_TRUE(door.client().ReadUntil(LabelsDrawn, seconds(10))) << Printable(door.client().received()) << door.Stderr();
  const std::vector<std::string> moves = {
      "\x1b[C",     "\x1b[D",      // ANSI
      "\x1bOC",     "\x1bOD",      // application cursor mode
      "\x1b[1;5C",  "\x1b[1;2D",   // with Ctrl, with Shift
      "\x1b[1;3C",  "\x1b[1;10D",  // with Alt, a two-digit modifier
  };
  for (const std::string& key : moves) ASSERT_TRUE(KeyRedraws(door, key));
  door.client().Send(p.enter);
  EXPECT_EQ(door.Wait(seconds(15)), 0) << door.Stderr();
  EXPECT_EQ(LogTexts(door.Log()), std::vector<std::string>{"Varnotte: User wheren't too lame"});
  EXPECT_TRUE(door.RecordWrittenBack());
}

std::vector<LinkAndEnter> LinksAndEnters() {
  std::vector<LinkAndEnter> all;
  for (const char* link : {"telnet", "raw", "stdio-pty", "tcp"}) {
    for (const auto& [name, enter] : std::vector<std::pair<std::string, std::string>>{
             {"Cr", "\r"}, {"CrLf", "\r\n"}, {"CrNul", std::string("\r\0", 2)}, {"Lf", "\n"}}) {
      all.push_back({link, name, enter});
    }
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Links, KeyFormsTest, ::testing::ValuesIn(LinksAndEnters()),
                         [](const ::testing::TestParamInfo<LinkAndEnter>& info) {
                           std::string link = info.param.link == "stdio-pty" ? "StdioPty" : info.param.link;
                           link[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(link[0])));
                           return link + info.param.enter_name;
                         });

// A UTF-8 caller whose terminal sends a character cut short (a lead byte and
// then another key): the key after it is still a key, on every link.
class Utf8CutShortTest : public ::testing::TestWithParam<std::string> {};

TEST_P(Utf8CutShortTest, TheKeyAfterALoneLeadByteStillActs) {
  DoorRunOptions options;
  options.link = GetParam();
  options.varnotte_cfg = kCfg;
  options.env["VESK_CHARSET"] = "utf8";
  DoorProcess door(options);
  door.Start();
  ASSERT_TRUE(door.client().ReadUntil(LabelsDrawn, seconds(10))) << Printable(door.client().received()) << door.Stderr();
  EXPECT_TRUE(KeyRedraws(door, "\xC3\x1b[C"));
  EXPECT_TRUE(KeyRedraws(door, "\xE2\x96\x1b[D"));
  door.client().Send("\xC3\r");
  EXPECT_EQ(door.Wait(seconds(15)), 0) << door.Stderr();
  EXPECT_EQ(LogTexts(door.Log()), std::vector<std::string>{"Varnotte: User wheren't too lame"});
  EXPECT_TRUE(door.RecordWrittenBack());
}

INSTANTIATE_TEST_SUITE_P(Links, Utf8CutShortTest, ::testing::Values("telnet", "raw", "stdio-pty", "tcp"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param == "stdio-pty" ? std::string("StdioPty") : info.param;
                         });

// --- the door dials a TCP server opened for it ------------------------------------

TEST(TcpLinkTest, AFailedConnectSaysWhyAndTheDoorStops) {
  // A port nobody listens on: bound, then closed again.
  int port = 0;
  const int s = BindLoopbackTcp(&port);
  ASSERT_GE(s, 0) << strerror(errno);
  const std::string refused = "tcp:127.0.0.1:" + std::to_string(port);
  close(s);
  struct Case {
    std::string value;
    std::string reason;
  };
  // A Unix socket whose server has gone (bound, never listened on), and a
  // path where no socket is.
  TempDir sockets;
  const std::string gone = sockets.path() + "/gone.sock";
  const int u = BindUnixSocket(gone);
  ASSERT_GE(u, 0) << gone << ": " << strerror(errno);
  close(u);
  const Case cases[] = {
      {refused, "Connection refused"},
      {"tcp:no-such-host.invalid:23", ""},  // the resolver's own words
      {"tcp:127.0.0.1", "not of the form tcp:HOST:PORT"},
      {"unix:" + gone, "Connection refused"},
      {"unix:" + sockets.path() + "/none.sock", "No such file or directory"},
      {"unix:/" + std::string(120, 'x'), "the path is longer than 107 bytes"},
      {"unix:", "not of the form unix:PATH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    DoorRunOptions options;
    options.link = "";
    options.env["VESK_PORT0"] = c.value;
    DoorProcess door(options);
    door.Start();
    EXPECT_EQ(door.Wait(seconds(30)), 0);
    const std::string err = door.Stderr();
    const std::string line = "vesk: cannot open the caller's link VESK_PORT0=" + c.value + ": ";
    EXPECT_NE(err.find(line + c.reason), std::string::npos) << err;
    if (c.reason.empty()) {
      EXPECT_GT(err.find('\n', err.find(line)), err.find(line) + line.size()) << err;
    }
    EXPECT_NE((door.Stdout() + err).find("Unable to initialize fossil driver!!"), std::string::npos) << err;
  }
}

// --- a caller on a UTF-8 terminal -------------------------------------------------

// What the sysop's screen (the door's own 80 x 25 cells, VESK_VIDEO) shows
// in rows 1 to 23, the UTF-8 caller's terminal shows too, glyph for glyph.
::testing::AssertionResult SameAsTheLocalScreen(const std::string& video_file, const VtermScreen& screen) {
  std::ifstream in(video_file, std::ios::binary);
  std::string cells((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (cells.size() < 4000) return ::testing::AssertionFailure() << "no local screen in " << video_file;
  int differing = 0;
  std::string report;
  for (int row = 1; row <= 23; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const auto b = static_cast<uint8_t>(cells[static_cast<size_t>(((row - 1) * 80 + column - 1) * 2)]);
      const char32_t want = b == 0 ? U' ' : platform::Cp437ToUnicode(b);
      const char32_t got = screen.Glyph(column, row);
      if (got != want && ++differing <= 10) {
        report += "\n  row " + std::to_string(row) + " column " + std::to_string(column) + ": byte " +
                  std::to_string(b) + " wants U+" + std::to_string(static_cast<uint32_t>(want)) + ", shows U+" +
                  std::to_string(static_cast<uint32_t>(got));
      }
    }
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differing << " cells differ:" << report << "\n" << screen.Dump();
}

// A screen with every byte the door draws as a character: the bytes that
// act (CR, LF, BS, BEL, ESC, NUL), the AVATAR codes (0Ch, 16h, 19h), the
// inline-code bytes (60h and the control codes with a meaning) aside.
std::string AllGlyphsScreen() {
  std::string s = "\x1b[2J";
  int placed = 0;
  for (int b = 1; b < 256; ++b) {
    if (b == 0x07 || b == 0x08 || b == 0x0A || b == 0x0D || b == 0x1B || b == 0x0C || b == 0x16 || b == 0x19 ||
        b == 0x60 || b == 0x01 || b == 0x06 || b == 0x0B || b == 0x17 || b == 0x18 || b == 0x1A) {
      continue;
    }
    if (placed % 32 == 0) s += "\x1b[" + std::to_string(placed / 32 + 2) + ";5H";
    s.push_back(static_cast<char>(b));
    s.push_back(' ');
    ++placed;
  }
  return s;
}

struct Utf8Screen {
  const char* name;
  bool shipped;
};
void PrintTo(const Utf8Screen& c, std::ostream* os) { *os << c.name; }

class Utf8CallerTest : public ::testing::TestWithParam<Utf8Screen> {};

TEST_P(Utf8CallerTest, SeesTheGlyphsTheSysopSees) {
  TempDir video_dir;
  const std::string video = video_dir / "screen.vid";
  DoorRunOptions options;
  options.varnotte_cfg = kCfg;
  if (!GetParam().shipped) options.varnotte_ans = AllGlyphsScreen();
  options.env["VESK_CHARSET"] = "utf8";
  options.env["VESK_VIDEO"] = video;
  DoorProcess door(options);
  door.Start();
  ASSERT_TRUE(door.client().ReadUntil(LabelsDrawn, seconds(10))) << door.Stderr();
  const std::string received = door.client().received();
  // Nothing but UTF-8 text and escape sequences: no byte above 7Fh stands alone.
  for (size_t i = 0; i < received.size(); ++i) {
    const auto b = static_cast<uint8_t>(received[i]);
    if (b < 0x80) continue;
    ASSERT_GE(b, 0xC2) << "at " << i;
    const size_t more = b >= 0xE0 ? 2 : 1;
    for (size_t k = 1; k <= more; ++k) ASSERT_EQ(static_cast<uint8_t>(received[i + k]) & 0xC0, 0x80) << "at " << i;
    i += more;
  }
  VtermScreen screen(25, 80);
  screen.FeedUtf8(received);
  EXPECT_TRUE(SameAsTheLocalScreen(video, screen));
  if (!GetParam().shipped) {
    // Spot checks of the grid: the shades, a box corner, the house, FEh.
    EXPECT_EQ(screen.Glyph(5, 2), U'☻');  // 02h comes first
    std::string row;
    for (int r = 2; r <= 9; ++r) {
      for (int c = 5; c <= 67; c += 2) platform::AppendUtf8(row, screen.Glyph(c, r));
    }
    for (const char* glyph : {"░", "▒", "▓", "╔", "⌂", "■", "ü", "α", "►", "▲"}) {
      EXPECT_NE(row.find(glyph), std::string::npos) << glyph;
    }
  }
  door.client().Send("\r");
  EXPECT_EQ(door.Wait(seconds(15)), 0);
}

INSTANTIATE_TEST_SUITE_P(Screens, Utf8CallerTest,
                         ::testing::Values(Utf8Screen{"ShippedScreen", true}, Utf8Screen{"EveryGlyph", false}),
                         [](const ::testing::TestParamInfo<Utf8Screen>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vesk::testing
