// The Linux FOSSIL driver on real descriptors: a pty for the serial line,
// socket pairs for telnet: and raw:, pipes for stdio (in a child process).
// What a pty cannot show (DCD, DTR) is covered through the simulated driver
// in the serial layer's tests.
#include "platform/linux_fossil.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/door_state.h"
#include "lifecycle/door.h"
#include "platform/host.h"
#include "platform/link_backend.h"
#include "serial/fossil_port.h"
#include "support/stderr_capture.h"
#include "support/temp_dir.h"

namespace vesk::platform {
namespace {

constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr uint8_t kBinary = 0, kEcho = 1, kSga = 3, kTtype = 24, kNaws = 31;

std::string AllBytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
  return s;
}

void SetPortEnv(uint16_t port, const std::string& value) {
  setenv(("VESK_PORT" + std::to_string(port)).c_str(), value.c_str(), 1);
}

// Reads from `fd` until `n` bytes came or nothing more comes within a few
// seconds (a safety net: the tests never rely on the time).
std::string ReadBytes(int fd, size_t n) {
  std::string out;
  char buf[65536];
  while (out.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) break;
    ssize_t got = read(fd, buf, std::min(sizeof buf, n - out.size()));
    if (got <= 0) break;
    out.append(buf, static_cast<size_t>(got));
  }
  return out;
}

// True when `fd` reaches end of file (after any bytes, which are returned in `rest`).
bool ReadsEof(int fd, std::string* rest = nullptr) {
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return false;
    ssize_t got = read(fd, buf, sizeof buf);
    if (got == 0) return true;
    if (got < 0) return errno == ECONNRESET || errno == EIO;
    if (rest != nullptr) rest->append(buf, static_cast<size_t>(got));
  }
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    ASSERT_GT(n, 0);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// What the door receives: status, then receive, waiting on the driver
// between empty status reads, as the door's key input does.
std::string DoorReceive(FossilDriver& d, uint16_t port, size_t n) {
  std::string out;
  for (int rounds = 0; out.size() < n && rounds < 100; ++rounds) {
    while (out.size() < n && (d.Status(port) & kStatusDataWaiting) != 0) out.push_back(static_cast<char>(d.Receive(port)));
    if (out.size() < n) d.WaitForChange(port, 50);
  }
  return out;
}

// What the door has received once the line has been quiet for a moment.
std::string DoorReceiveAvailable(FossilDriver& d, uint16_t port) {
  std::string out;
  for (int rounds = 0; rounds < 3; ++rounds) {
    d.WaitForChange(port, 30);
    while ((d.Status(port) & kStatusDataWaiting) != 0) out.push_back(static_cast<char>(d.Receive(port)));
  }
  return out;
}

// Waits on the driver until the status word loses carrier (bounded).
bool CarrierGoes(FossilDriver& d, uint16_t port) {
  for (int rounds = 0; rounds < 100; ++rounds) {
    if ((d.Status(port) & kStatusCarrier) == 0) return true;
    d.WaitForChange(port, 50);
  }
  return false;
}

void Send(FossilDriver& d, uint16_t port, std::string_view s) {
  d.TransmitBlock(port, reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// The caller's side of a telnet connection: splits what arrives into data
// and negotiation, as a telnet client does.
struct TelnetClient {
  explicit TelnetClient(int caller_fd) : fd(caller_fd) {}
  int fd;
  std::string data;                            // the door's bytes, unescaped
  std::vector<std::pair<uint8_t, uint8_t>> commands;  // (WILL/WONT/DO/DONT, option)
  std::string raw;                             // everything as it came over the wire
  int state = 0;  // 0 data, 1 after IAC, 2 after WILL.., 3 in SB, 4 SB after IAC
  uint8_t verb = 0;

  void Feed(std::string_view bytes) {
    raw.append(bytes);
    for (char c : bytes) {
      uint8_t b = static_cast<uint8_t>(c);
      switch (state) {
        case 0:
          if (b == IAC) state = 1; else data.push_back(c);
          break;
        case 1:
          if (b == IAC) { data.push_back(c); state = 0; }
          else if (b >= WILL) { verb = b; state = 2; }
          else if (b == SB) state = 3;
          else state = 0;
          break;
        case 2:
          commands.emplace_back(verb, b);
          state = 0;
          break;
        case 3:
          if (b == IAC) state = 4;
          break;
        case 4:
          state = b == SE ? 0 : 3;
          break;
      }
    }
  }
  // Reads until `n` data bytes have come (bounded).
  void ReadData(size_t n) {
    char buf[65536];
    while (data.size() < n) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) return;
      ssize_t got = read(fd, buf, sizeof buf);
      if (got <= 0) return;
      Feed({buf, static_cast<size_t>(got)});
    }
  }
  // Reads whatever arrives within a short while (negotiation answers).
  void ReadAvailable(int timeout_ms) {
    char buf[4096];
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, timeout_ms) > 0) {
      ssize_t got = read(fd, buf, sizeof buf);
      if (got <= 0) return;
      Feed({buf, static_cast<size_t>(got)});
    }
  }
  bool Saw(uint8_t v, uint8_t opt) const {
    for (auto& c : commands) if (c.first == v && c.second == opt) return true;
    return false;
  }
  void Send(std::string_view bytes) { WriteAll(fd, bytes); }
  // The answers of a client that takes every option the door offers.
  void AcceptTheDoorsOptions();
};

std::string Cmd(uint8_t verb, uint8_t opt) { return {static_cast<char>(IAC), static_cast<char>(verb), static_cast<char>(opt)}; }

void TelnetClient::AcceptTheDoorsOptions() { Send(Cmd(DO, kEcho) + Cmd(DO, kSga) + Cmd(DO, kBinary) + Cmd(WILL, kBinary)); }

class LinuxFossilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 4; ++i) unsetenv(("VESK_PORT" + std::to_string(i)).c_str());
    unsetenv("VESK_PORT65535");
  }
  void TearDown() override {
    for (int fd : fds_) close(fd);
  }
  // A connected socket pair: [0] for the door, [1] for the caller.
  std::pair<int, int> SocketPair() {
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    fds_.push_back(sv[0]);
    fds_.push_back(sv[1]);
    return {sv[0], sv[1]};
  }
  void Forget(int fd) { std::erase(fds_, fd); }
  // Port 0 set to a `kind` link ("raw", "telnet", ...) over a new socket
  // pair; returns the caller's end.
  int LinkOnPort0(std::string_view kind) { return LinkPairOnPort0(kind).second; }
  // The same, both ends: the door's (the descriptor port 0 names) and the caller's.
  std::pair<int, int> LinkPairOnPort0(std::string_view kind) {
    auto [door, caller] = SocketPair();
    SetPortEnv(0, std::string(kind) + ":" + std::to_string(door));
    return {door, caller};
  }
  // The same with `d` opened on it: the call most tests begin with.
  int Open(LinuxFossil& d, std::string_view kind) {
    const int caller = LinkOnPort0(kind);
    EXPECT_EQ(d.Initialize(0), kFossilSignature) << "port 0 did not open on a " << kind << " link";
    return caller;
  }
  // A telnet call on port 0 whose client has read the door's offers (for
  // up to `offers_ms`) and taken them all.
  TelnetClient OpenTelnetCall(LinuxFossil& d, int offers_ms = 100) {
    TelnetClient client{Open(d, "telnet")};
    client.ReadAvailable(offers_ms);
    client.AcceptTheDoorsOptions();
    return client;
  }

  std::vector<int> fds_;
};

TEST_F(LinuxFossilTest, LinksThatCannotOpenAreRefused) {
  testing::TempDir dir;
  std::string plain_file = dir.Write("not-a-tty", "x");
  struct {
    uint16_t port;
    const char* value;  // null: unset
  } cases[] = {
      {0xFFFF, nullptr},                // /dev/ttyS65535 does not exist
      {0, "/dev/no-such-serial-line"},
      {0, plain_file.c_str()},          // opens, but is no terminal
      {0, "telnet:"},
      {0, "telnet:3x"},
      {0, "raw:-1"},
      {0, "raw:987"},                   // no such descriptor
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "unset");
    if (c.value != nullptr) SetPortEnv(c.port, c.value);
    LinuxFossil d;
    EXPECT_NE(d.Initialize(c.port), kFossilSignature);
    EXPECT_EQ(d.Status(c.port), 0);
    if (c.value != nullptr) unsetenv(("VESK_PORT" + std::to_string(c.port)).c_str());
  }
}

// A descriptor the BBS names must be the caller's connection: the BBS's own
// log open on it, a pipe, a listening socket are refused with a line naming
// the descriptor and what it is, and nothing is written to them.
TEST_F(LinuxFossilTest, AHandedOverDescriptorThatIsNoConnectionIsRefusedUntouched) {
  testing::TempDir dir;
  const std::string log_path = dir.Write("RA.LOG", "the BBS's own log\n");
  const int log_fd = open(log_path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  ASSERT_GE(log_fd, 0);
  fds_.push_back(log_fd);
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  fds_.push_back(pipe_fds[0]);
  fds_.push_back(pipe_fds[1]);
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  fds_.push_back(listener);
  const std::string listen_path = dir.path() + "/listen";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", listen_path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  const int datagram = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(datagram, 0);
  fds_.push_back(datagram);
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  fds_.push_back(master);
  fds_.push_back(slave);
  const std::string n = std::to_string(log_fd), p = std::to_string(pipe_fds[1]), l = std::to_string(listener),
                    g = std::to_string(datagram), t = std::to_string(slave);
  struct Case {
    std::string value;
    std::string says;  // empty: the link opens
  } cases[] = {
      {"telnet:" + n, "descriptor " + n + " is a regular file, not a socket"},
      {"raw:" + n, "descriptor " + n + " is a regular file, not a socket or a terminal"},
      {"telnet:" + p, "descriptor " + p + " is a pipe, not a socket"},
      {"raw:" + p, "descriptor " + p + " is a pipe, not a socket or a terminal"},
      {"telnet:" + l, "descriptor " + l + " is a listening socket, not a connection"},
      {"raw:" + g, "descriptor " + g + " is a datagram socket, not a stream"},
      {"telnet:" + t, "descriptor " + t + " is a terminal, not a socket"},
      {"raw:" + t, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    SetPortEnv(0, c.value);
    testing::StderrCapture err;
    {
      LinuxFossil d;
      const bool opened = d.Initialize(0) == kFossilSignature;
      EXPECT_EQ(opened, c.says.empty());
      if (opened) d.Deinitialize(0);
    }
    if (!c.says.empty()) {
      EXPECT_EQ(err.Text(), "vesk: cannot open the caller's link VESK_PORT0=" + c.value + ": " + c.says + "\n");
    }
  }
  unsetenv("VESK_PORT0");
  EXPECT_EQ(testing::ReadFile(log_path), "the BBS's own log\n");
  pollfd pf{pipe_fds[0], POLLIN, 0};
  EXPECT_EQ(poll(&pf, 1, 0), 0) << "nothing was written into the pipe";
}

TEST_F(LinuxFossilTest, SerialLineOnAPtyIsRaw8BitBothWays) {
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  fds_.push_back(master);
  close(slave);  // the door opens the line by its name
  SetPortEnv(1, name);

  LinuxFossil d;
  ASSERT_EQ(d.Initialize(1), kFossilSignature);
  EXPECT_NE(d.Status(1) & kStatusCarrier, 0) << "a line without modem lines has carrier while open";

  // The line's settings as the driver left them.
  int probe = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(probe, 0);
  termios t{};
  ASSERT_EQ(tcgetattr(probe, &t), 0);
  close(probe);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | ISTRIP), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_cflag & (CLOCAL | HUPCL | PARENB | CSTOPB), 0u);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));

  const std::string bytes = AllBytes();
  Send(d, 1, bytes);
  d.Flush();
  EXPECT_EQ(ReadBytes(master, bytes.size()), bytes);

  WriteAll(master, bytes);
  EXPECT_EQ(DoorReceive(d, 1, bytes.size()), bytes);

  // Output handed to the line is drained: nothing left in driver or kernel.
  Send(d, 1, "drained");
  bool empty = false;
  for (int i = 0; i < 100 && !empty; ++i) {
    empty = (d.Status(1) & kStatusOutputEmpty) != 0;
    if (!empty) d.WaitForChange(1, 50);
  }
  EXPECT_TRUE(empty);
  EXPECT_EQ(ReadBytes(master, 7), "drained");

  // The other end goes away: the line hangs up.
  close(master);
  Forget(master);
  EXPECT_TRUE(CarrierGoes(d, 1));
  EXPECT_EQ(d.Receive(1), 0) << "receive returns when the line drops instead of waiting for ever";
  EXPECT_NE(d.Status(1) & kStatusOutputEmpty, 0);
}

TEST_F(LinuxFossilTest, RawLinkPassesEveryByteUntouched) {
  LinuxFossil d;
  const int caller = Open(d, "raw");
  const std::string bytes = AllBytes() + std::string("\r\0\r\n\xff\xff", 6);
  Send(d, 0, bytes);
  d.Flush();
  EXPECT_EQ(ReadBytes(caller, bytes.size()), bytes);
  WriteAll(caller, bytes);
  EXPECT_EQ(DoorReceive(d, 0, bytes.size()), bytes);
}

TEST_F(LinuxFossilTest, TelnetOffersWhatABbsOffersAndRefusesTheRest) {
  LinuxFossil d;
  TelnetClient client{Open(d, "telnet")};
  client.ReadAvailable(200);
  EXPECT_TRUE(client.Saw(WILL, kEcho));
  EXPECT_TRUE(client.Saw(WILL, kSga));
  EXPECT_TRUE(client.Saw(WILL, kBinary));
  EXPECT_TRUE(client.Saw(DO, kBinary));
  EXPECT_EQ(client.data, "") << "negotiation only, no data";

  // A client's answers, and what it offers of its own accord.
  client.commands.clear();
  client.Send(Cmd(DO, kEcho) + Cmd(DO, kSga) + Cmd(DO, kBinary) + Cmd(WILL, kBinary) + Cmd(WILL, kTtype) +
              Cmd(WILL, kNaws) + std::string("\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0", 9));
  EXPECT_EQ(DoorReceiveAvailable(d, 0), "") << "negotiation must not reach the door";
  client.ReadAvailable(200);
  EXPECT_TRUE(client.Saw(DONT, kTtype));
  EXPECT_TRUE(client.Saw(DONT, kNaws));
  EXPECT_FALSE(client.Saw(WONT, kEcho)) << "an accepted option is not taken back";
  EXPECT_FALSE(client.Saw(WILL, kEcho)) << "an accepted option is not offered again";
}

TEST_F(LinuxFossilTest, TelnetCallerAndDoorSeeExactlyEachOthersBytes) {
  LinuxFossil d;
  TelnetClient client = OpenTelnetCall(d);

  // The door's bytes: every value, FFh among them, and line ends as they are.
  const std::string out = AllBytes() + std::string("\r\n\r\0\xff", 5);
  size_t raw_before = client.raw.size();
  Send(d, 0, out);
  d.Flush();
  client.data.clear();
  client.ReadData(out.size());
  EXPECT_EQ(client.data, out);
  std::string wire = client.raw.substr(raw_before);
  EXPECT_NE(wire.find("\xfe\xff\xff\r\n"), std::string::npos) << "FFh goes out as IAC IAC";

  // What the caller's client sends: line ends as CR NUL and CR LF, a bare CR,
  // an escaped FFh, commands between the data, a pair split over two writes.
  struct {
    std::vector<std::string> chunks;
    std::string door_sees;
  } cases[] = {
      {{std::string("a\r\0b", 4)}, "a\rb"},
      {{"c\r\nd"}, "c\rd"},
      {{"e\rf"}, "e\rf"},
      {{"g\r", std::string("\0h", 2)}, "g\rh"},
      {{"i\r", "\nj"}, "i\rj"},
      {{"\xff\xffk"}, "\xffk"},
      {{"l" + Cmd(WILL, kNaws) + "m\xff\xf1n"}, "lmn"},  // a NOP among the data
      {{"\r\r\n"}, "\r\r"},
      {{std::string("\n\0", 2)}, std::string("\n\0", 2)},  // not after a CR: data
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.door_sees);
    for (const std::string& chunk : c.chunks) {
      client.Send(chunk);
      d.WaitForChange(0, 50);  // the door reads each piece on its own
    }
    std::string got = DoorReceive(d, 0, c.door_sees.size());
    got += DoorReceiveAvailable(d, 0);  // nothing beyond the expected bytes either
    EXPECT_EQ(got, c.door_sees);
  }
}

// A subnegotiation's body never reaches the door, however long it is and
// however it is split: libtelnet alone gives up on bodies over 16 KB and
// would hand the rest on as the caller's keys. A command inside a body (a
// broken peer) ends nothing either: the rest up to IAC SE is dropped.
// A transmit buffer without FFh goes on the wire as it is, handed on
// without a copy; every FFh that did come, in a block or a byte sharing the
// buffer with plain blocks, or in the next buffer, must still go out doubled.
TEST_F(LinuxFossilTest, TelnetDoublesEveryFFhBesidePlainBlocks) {
  struct Piece {
    std::string bytes;
    enum { kBlock, kByte } how;
  };
  const std::string big(100'000, 'p');  // more than the largest transmit buffer
  struct {
    const char* name;
    std::vector<Piece> pieces;
  } cases[] = {
      {"plain blocks only", {{"abc", Piece::kBlock}, {big, Piece::kBlock}, {"\xfe\r\n", Piece::kBlock}}},
      {"an FFh block after a plain one", {{"abc", Piece::kBlock}, {"x\xffy\xff", Piece::kBlock}}},
      {"an FFh block before a plain one", {{"\xff", Piece::kBlock}, {"def", Piece::kBlock}}},
      {"an FFh byte after a plain block", {{"ghi", Piece::kBlock}, {"\xff", Piece::kByte}, {"j", Piece::kBlock}}},
      {"FFh blocks between buffers of plain ones",
       {{big, Piece::kBlock}, {"\xff\xff", Piece::kBlock}, {big, Piece::kBlock}, {"k\xff", Piece::kBlock}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LinuxFossil d;
    TelnetClient client = OpenTelnetCall(d);
    std::string expected;
    for (const Piece& p : c.pieces) {
      const auto* b = reinterpret_cast<const uint8_t*>(p.bytes.data());
      if (p.how == Piece::kBlock) {
        d.TransmitBlock(0, b, p.bytes.size());
      } else {
        d.Transmit(0, b[0]);
      }
      expected += p.bytes;
    }
    const size_t raw_before = client.raw.size();
    client.data.clear();
    d.Flush();
    while (client.data.size() < expected.size() && (d.Status(0) & kStatusOutputEmpty) == 0) {
      client.ReadAvailable(10);
      d.Flush();
    }
    client.ReadData(expected.size());
    EXPECT_TRUE(client.data == expected) << "the caller got " << client.data.size() << " of " << expected.size();
    const std::string wire = client.raw.substr(raw_before);
    const auto ff = static_cast<size_t>(std::count(expected.begin(), expected.end(), '\xff'));
    EXPECT_EQ(static_cast<size_t>(std::count(wire.begin(), wire.end(), '\xff')), 2 * ff) << "every FFh doubled";
    d.Deinitialize(0);
    unsetenv("VESK_PORT0");
  }
}

// The key poll reads the status word the driver keeps in memory instead of
// asking Status. Whenever that word may be used, it must be what Status
// answers: after sending, receiving, purging, flushing, waiting and the
// caller's hang-up. After a status read and a block sent it must be usable
// (the poll after every output request reads it in place).
TEST_F(LinuxFossilTest, TheKeptStatusWordIsWhatStatusAnswersWheneverItMayBeUsed) {
  for (const char* kind : {"raw", "telnet"}) {
    SCOPED_TRACE(kind);
    LinuxFossil d;
    const int caller = Open(d, kind);
    int usable = 0;
    // Compares the kept word (when it may be used) with Status, then leaves
    // it as Status left it.
    auto check = [&](const char* after) {
      SCOPED_TRACE(after);
      KeptStatus* kept = d.KeptStatusOf(0);
      if (kept != nullptr && kept->Usable()) {
        ++usable;
        const uint16_t word = kept->word;
        EXPECT_EQ(word, d.Status(0));
      } else {
        d.Status(0);
      }
    };
    ASSERT_NE(d.Status(0) & kStatusCarrier, 0);
    ASSERT_NE(d.KeptStatusOf(0), nullptr) << "the port asked for last keeps its word";
    const std::string block(300, 'b');
    Send(d, 0, block);
    {
      KeptStatus* kept = d.KeptStatusOf(0);
      ASSERT_TRUE(kept != nullptr && kept->Usable()) << "a block sent keeps the word current";
      EXPECT_EQ(kept->word & kStatusOutputEmpty, 0) << "the block waits in the driver";
      EXPECT_EQ(kept->word, d.Status(0));
    }
    d.Transmit(0, 'c');
    check("a byte sent");
    d.Flush();
    check("a flush");
    WriteAll(caller, "k");
    for (int i = 0; i < 500 && (d.Status(0) & kStatusDataWaiting) == 0; ++i) d.WaitForChange(0, 10);
    check("the caller's key seen");
    ASSERT_NE(d.Status(0) & kStatusDataWaiting, 0);
    EXPECT_EQ(d.Receive(0), 'k');
    check("the key taken");
    EXPECT_EQ(d.Status(0) & kStatusDataWaiting, 0);
    check("a status read");
    Send(d, 0, block);
    d.PurgeOutput(0);
    check("a purge");
    Send(d, 0, block);
    check("another block");
    close(caller);
    Forget(caller);
    EXPECT_TRUE(CarrierGoes(d, 0));
    check("the hang-up");
    Send(d, 0, block);
    check("a block after the hang-up");
    KeptStatus* kept = d.KeptStatusOf(0);
    if (kept != nullptr && kept->Usable()) {
      EXPECT_EQ(kept->word & kStatusCarrier, 0);
    }
    d.Deinitialize(0);
    EXPECT_FALSE(kept != nullptr && kept->Usable()) << "a closed port's word is never used";
    EXPECT_EQ(d.Status(0), 0);
    EXPECT_GE(usable, 3);
    unsetenv("VESK_PORT0");
  }
}

TEST_F(LinuxFossilTest, TelnetSubnegotiationsNeverReachTheDoorWhateverTheirLength) {
  LinuxFossil d;
  TelnetClient client = OpenTelnetCall(d);
  const std::string sb = {static_cast<char>(IAC), static_cast<char>(SB), static_cast<char>(kTtype)};
  const std::string se = {static_cast<char>(IAC), static_cast<char>(SE)};
  // Keys a body might carry: Enter, letters, an escaped FFh.
  auto body = [](size_t n) {
    std::string b;
    while (b.size() < n) b += (b.size() % 7 == 0) ? std::string("\xff\xff") : (b.size() % 5 == 0 ? "\r" : "x");
    return b;
  };
  struct Case {
    const char* name;
    std::string wire;
    size_t split;  // sent in pieces of this size (0: at once)
  };
  const Case cases[] = {
      {"short", sb + body(20) + se, 0},
      {"at the limit", sb + body(4096) + se, 0},
      {"past the limit", sb + body(4097) + se, 0},
      {"past libtelnet's buffer", sb + body(16384) + se, 0},
      {"far past it", sb + body(100000) + se, 0},
      {"far past it, in small pieces", sb + body(30000) + se, 1000},
      {"split inside IAC SE", sb + body(20000) + se, 20004},
      {"IAC SE spelt in the escaped body", sb + body(6000) + "\xff\xff\xf0" + body(10) + se, 0},
      {"a command inside the body", sb + "ab" + Cmd(WILL, kEcho) + "\rcd" + se, 0},
      {"a command past the limit", sb + body(5000) + "\xff\xf1" + "\rzz" + se, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string wire = "<" + c.wire + ">";
    for (size_t at = 0; at < wire.size();) {
      const size_t n = c.split == 0 ? wire.size() : std::min(c.split, wire.size() - at);
      client.Send(wire.substr(at, n));
      d.WaitForChange(0, 10);
      at += n;
    }
    std::string got = DoorReceive(d, 0, 2);
    got += DoorReceiveAvailable(d, 0);
    EXPECT_EQ(got, "<>");
  }
}

// A client that announces compressed data (IAC SB COMPRESS2 IAC SE, which
// only a server may send) changes nothing: the bytes after it are the
// caller's keys as they are, not a stream for libtelnet to inflate.
TEST_F(LinuxFossilTest, TelnetACompressionStartFromTheClientLosesNoKeys) {
  LinuxFossil d;
  TelnetClient client = OpenTelnetCall(d);
  constexpr uint8_t kCompress2 = 86;
  for (size_t split : {size_t{0}, size_t{1}, size_t{3}, size_t{6}}) {
    SCOPED_TRACE(split);
    const std::string wire = "<" + std::string{static_cast<char>(IAC), static_cast<char>(SB), static_cast<char>(kCompress2),
                                               static_cast<char>(IAC), static_cast<char>(SE)} +
                             "after\r>";
    for (size_t at = 0; at < wire.size();) {
      const size_t n = split == 0 ? wire.size() : std::min(split, wire.size() - at);
      client.Send(wire.substr(at, n));
      d.WaitForChange(0, 10);
      at += n;
    }
    std::string got = DoorReceive(d, 0, 8);
    got += DoorReceiveAvailable(d, 0);
    EXPECT_EQ(got, "<after\r>");
  }
}

// Carrier loss when the caller's side closes, for each kind of connection.
TEST_F(LinuxFossilTest, CarrierGoesWhenTheCallerHangsUp) {
  for (const char* kind : {"raw", "telnet"}) {
    SCOPED_TRACE(kind);
    LinuxFossil d;
    const int caller = Open(d, kind);
    EXPECT_NE(d.Status(0) & kStatusCarrier, 0);
    WriteAll(caller, "last");
    close(caller);
    Forget(caller);
    EXPECT_TRUE(CarrierGoes(d, 0));
    Send(d, 0, "into the void");
    EXPECT_NE(d.Status(0) & kStatusOutputEmpty, 0) << "a lost link has nothing left to wait for";
    EXPECT_EQ(d.Receive(0), 'l') << "what came before the hang-up is still there";
    unsetenv("VESK_PORT0");
  }
  // A pty handed over as raw:FD: the door holds the slave end.
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  fds_.push_back(slave);
  SetPortEnv(2, "raw:" + std::to_string(slave));
  LinuxFossil d;
  ASSERT_EQ(d.Initialize(2), kFossilSignature);
  close(master);
  EXPECT_TRUE(CarrierGoes(d, 2));
}

TEST_F(LinuxFossilTest, LoweringDtrEndsTheConnectionAfterWhatWasSent) {
  for (const char* kind : {"raw", "telnet"}) {
    SCOPED_TRACE(kind);
    LinuxFossil d;
    const int caller = Open(d, kind);
    Send(d, 0, "bye");
    d.SetDtr(0, false);
    EXPECT_EQ(d.Status(0) & kStatusCarrier, 0);
    TelnetClient client{caller};
    std::string rest;
    EXPECT_TRUE(ReadsEof(caller, &rest));
    client.Feed(rest);
    EXPECT_EQ(client.data, "bye");
    unsetenv("VESK_PORT0");
  }
}

TEST_F(LinuxFossilTest, AClosedSocketNeverRaisesSigpipe) {
  signal(SIGPIPE, SIG_DFL);  // a SIGPIPE would end this test's process
  LinuxFossil d;
  const int caller = Open(d, "raw");
  close(caller);
  Forget(caller);
  std::string block(1 << 20, 'x');
  Send(d, 0, block);
  d.Flush();
  EXPECT_TRUE(CarrierGoes(d, 0));
}

TEST_F(LinuxFossilTest, DeinitialiseKeepsAnInheritedSocketForTheNextInitialise) {
  auto [door, caller] = LinkPairOnPort0("raw");
  LinuxFossil d;
  ASSERT_EQ(d.Initialize(0), kFossilSignature);
  Send(d, 0, "before ");
  d.Deinitialize(0);
  EXPECT_EQ(d.Status(0), 0);
  EXPECT_GE(fcntl(door, F_GETFD), 0) << "the descriptor stays open";
  ASSERT_EQ(d.Initialize(0), kFossilSignature);
  Send(d, 0, "after");
  d.Flush();
  EXPECT_EQ(ReadBytes(caller, 12), "before after");
}

// Keys the caller typed before the port was closed (around an external
// program) are still there when it is opened again.
TEST_F(LinuxFossilTest, ReceivedBytesOutliveADeinitialise) {
  LinuxFossil d;
  const int caller = Open(d, "raw");
  WriteAll(caller, "abc");
  EXPECT_EQ(DoorReceive(d, 0, 1), "a");
  d.Deinitialize(0);
  ASSERT_EQ(d.Initialize(0), kFossilSignature);
  EXPECT_EQ(DoorReceive(d, 0, 2), "bc");
}

// The door closes its port around an external program and opens it again
// after: a telnet caller is offered the options once per connection.
TEST_F(LinuxFossilTest, ATelnetLinkOpenedAgainDoesNotNegotiateAgain) {
  LinuxFossil d;
  TelnetClient client{Open(d, "telnet")};
  client.ReadAvailable(200);
  ASSERT_TRUE(client.Saw(WILL, kEcho));
  client.AcceptTheDoorsOptions();
  Send(d, 0, "before ");
  d.Deinitialize(0);
  ASSERT_EQ(d.Initialize(0), kFossilSignature);
  Send(d, 0, "after");
  d.Flush();
  client.commands.clear();
  client.data.clear();
  client.ReadData(12);
  EXPECT_EQ(client.data, "before after");
  client.ReadAvailable(200);
  EXPECT_TRUE(client.commands.empty()) << "options offered a second time";
  // The caller's bytes still reach the door as data.
  client.Send("ok");
  EXPECT_EQ(DoorReceive(d, 0, 2), "ok");
}

// Output empty means nothing is left in the driver nor in the kernel.
TEST_F(LinuxFossilTest, DrainOutputWaitsUntilTheCallerHasEverything) {
  const int caller = LinkOnPort0("raw");
  LinuxFossil d;
  InstallHost({.fossil = &d});
  ResetDoorServices();
  SelectPort(0);
  InitFossil();
  std::string text(4000, 'q');
  SendString(text);
  d.Flush();
  d.WaitForChange(0, 20);
  EXPECT_EQ(SerialStatus() & kStatusOutputEmpty, 0) << "the kernel still holds it";
  std::string got;
  std::thread reader([&, fd = caller] { got = ReadBytes(fd, text.size()); });
  DrainOutput();
  EXPECT_NE(SerialStatus() & kStatusOutputEmpty, 0);
  reader.join();
  EXPECT_EQ(got, text);
}

// No descriptor event says when the kernel's send queue has emptied, so the
// host's waits are kept short while only that is left, growing while it
// stays, and none at all once it is seen empty.
TEST_F(LinuxFossilTest, WaitsAreShortWhileOnlyTheKernelHoldsOutput) {
  LinuxFossil d;
  const int caller = Open(d, "raw");
  EXPECT_EQ(d.MaxWaitMs(), -1) << "nothing sent: no limit";
  const std::string text(4000, 'q');
  Send(d, 0, text);
  d.Flush();
  d.Status(0);  // the driver looks at the kernel's queue after a write
  std::vector<int> waits;
  for (int i = 0; i < 8; ++i) waits.push_back(d.MaxWaitMs());
  EXPECT_EQ(waits, (std::vector<int>{1, 2, 4, 8, 16, 32, 32, 32}));
  EXPECT_EQ(ReadBytes(caller, text.size()), text);
  EXPECT_EQ(d.MaxWaitMs(), 0) << "the queue is empty now: nothing to wait for";
  EXPECT_EQ(d.MaxWaitMs(), -1);
  // New output starts with short waits again.
  Send(d, 0, text);
  d.Flush();
  d.Status(0);
  EXPECT_EQ(d.MaxWaitMs(), 1);
}

// The door's hot path: a megabyte sent through SendString reaches the caller
// whole, in a number of write calls that follows the data divided by the
// driver's buffer, not the bytes. The backend counts its write(2)/send(2)
// calls itself (LinuxFossil::WriteCalls).
TEST_F(LinuxFossilTest, AMegabyteTakesWritesPerBufferNotPerByte) {
  for (const char* kind : {"raw", "telnet"}) {
    SCOPED_TRACE(kind);
    const int caller = LinkOnPort0(kind);
    LinuxFossil d;
    InstallHost({.fossil = &d});
    ResetDoorServices();
    SelectPort(0);
    InitFossil();
    uint64_t before = d.WriteCalls(0);
    std::string block;
    while (block.size() < (1u << 20)) block += AllBytes();
    bool telnet = std::string(kind) == "telnet";
    TelnetClient client{caller};
    std::thread reader([&] {
      if (telnet) {
        client.ReadData(block.size());
      } else {
        client.data = ReadBytes(caller, block.size());
      }
    });
    for (size_t at = 0; at < block.size(); at += 1000) SendString(std::string_view(block).substr(at, 1000));
    DrainOutput();
    reader.join();
    EXPECT_EQ(client.data.size(), block.size());
    EXPECT_TRUE(client.data == block);
    uint64_t writes = d.WriteCalls(0) - before;
    // Telnet doubles every FFh (1/256 of the data) on the wire.
    uint64_t buffers = block.size() / 8192 + 1;
    EXPECT_GE(writes, 1u);
    EXPECT_LE(writes, 4 * buffers) << writes << " writes for " << block.size() << " bytes";
    RecordProperty(std::string(kind) + "_writes", std::to_string(writes));
    unsetenv("VESK_PORT0");
  }
}

// Bulk output to a caller who keeps up goes in writes of the driver's
// largest buffer, not of its first 8 KB; the caller still gets every byte,
// telnet's doubled FFh included (blocks with and without FFh alternate, so
// both the copying and the handed-on buffers are used).
TEST_F(LinuxFossilTest, BulkOutputToACallerWhoKeepsUpGoesInLargeWrites) {
  for (const char* kind : {"raw", "telnet"}) {
    SCOPED_TRACE(kind);
    LinuxFossil d;
    const int caller = Open(d, kind);
    const bool telnet = std::string(kind) == "telnet";
    TelnetClient client{caller};
    if (telnet) {
      client.ReadAvailable(100);  // the option offers
      client.data.clear();
    }
    constexpr size_t kSize = 4u << 20;
    std::string block;
    for (size_t i = 0; block.size() < kSize; ++i) {
      // Every other 64 KB has one FFh in it; the rest has none.
      const char c = static_cast<char>('A' + i % 26);
      block.push_back(i % 65536 == 1000 && (i / 65536) % 2 == 1 ? '\xff' : c);
    }
    std::thread reader([&] {
      if (telnet) {
        client.ReadData(block.size());
      } else {
        client.data = ReadBytes(caller, block.size());
      }
    });
    const uint64_t before = d.WriteCalls(0);
    for (size_t at = 0; at < block.size(); at += 1000) Send(d, 0, std::string_view(block).substr(at, 1000));
    for (int i = 0; i < 1000 && (d.Status(0) & kStatusOutputEmpty) == 0; ++i) d.WaitForChange(0, 50);
    reader.join();
    EXPECT_TRUE(client.data == block) << client.data.size() << " of " << block.size() << " bytes";
    const uint64_t writes = d.WriteCalls(0) - before;
    // In 8 KB buffers it takes at least 512 writes; in 64 KB ones 64, and a
    // short write now and then puts the buffer back at 8 KB for a while.
    EXPECT_LE(writes, 256u) << writes << " writes for " << kSize << " bytes";
    RecordProperty(std::string(kind) + "_writes", std::to_string(writes));
    unsetenv("VESK_PORT0");
  }
}

// A caller who stops reading: the buffer falls back to its first size at
// the first write not taken whole, so the door holds little more than
// before, and its status says there is no room until the caller reads again.
TEST_F(LinuxFossilTest, ACallerWhoStopsReadingStopsTheDoorSoon) {
  auto [door, caller] = LinkPairOnPort0("raw");
  LinuxFossil d;
  ASSERT_EQ(d.Initialize(0), kFossilSignature);
  // First the caller keeps up, so the buffer is at its largest.
  const std::string mb(1u << 20, 'm');
  std::string got;
  std::thread reader([&] { got = ReadBytes(caller, mb.size()); });
  for (size_t at = 0; at < mb.size(); at += 1000) Send(d, 0, std::string_view(mb).substr(at, 1000));
  for (int i = 0; i < 1000 && (d.Status(0) & kStatusOutputEmpty) == 0; ++i) d.WaitForChange(0, 50);
  reader.join();
  ASSERT_EQ(got.size(), mb.size());

  // Then it reads nothing: the door sends a byte at a time (a byte never
  // waits while the status says there is room), as long as there is room.
  size_t accepted = 0;
  while ((d.Status(0) & 0x2000) != 0 && accepted < (64u << 20)) {
    d.Transmit(0, 'p');
    if (++accepted % 1000 == 0) d.Flush();
  }
  int queued = 0, unread = 0;
  ASSERT_EQ(ioctl(door, TIOCOUTQ, &queued), 0);
  ASSERT_EQ(ioctl(caller, FIONREAD, &unread), 0);
  const size_t in_kernel = static_cast<size_t>(queued) + static_cast<size_t>(unread);
  EXPECT_LT(accepted, 64u << 20) << "the status must say there is no room once the caller stops";
  // What the door holds beyond the kernel: at most the unwritten rest of one
  // large buffer and one small one.
  EXPECT_LE(accepted, in_kernel + LinkBackend::kMaxTransmitCapacity + LinkBackend::kTransmitCapacity)
      << accepted << " bytes accepted, " << in_kernel << " in the kernel";
  close(caller);  // the caller goes: nothing left for the driver's close to wait for
  Forget(caller);
  unsetenv("VESK_PORT0");
}

// A purge (a stop key) drops what the driver still holds, on a telnet link as
// on a raw one: only bytes the kernel already took still reach the caller,
// even when a large handed-on buffer was half sent as the caller stopped.
TEST_F(LinuxFossilTest, APurgeDropsWhatTheDriverHoldsWhenTheCallerFallsBehind) {
  for (const char* kind : {"raw", "telnet"}) {
    SCOPED_TRACE(kind);
    auto [door, caller] = LinkPairOnPort0(kind);
    LinuxFossil d;
    ASSERT_EQ(d.Initialize(0), kFossilSignature);
    TelnetClient client{caller};
    const bool telnet = std::string(kind) == "telnet";
    if (telnet) client.ReadAvailable(100);  // the option offers
    // The caller keeps up at first: the buffer grows to its largest.
    const std::string mb(1u << 20, 'm');
    std::thread first([&] {
      if (telnet) {
        client.data.clear();
        client.ReadData(mb.size());
      } else {
        client.data = ReadBytes(caller, mb.size());
      }
    });
    for (size_t at = 0; at < mb.size(); at += 1000) Send(d, 0, std::string_view(mb).substr(at, 1000));
    for (int i = 0; i < 1000 && (d.Status(0) & kStatusOutputEmpty) == 0; ++i) d.WaitForChange(0, 50);
    first.join();
    ASSERT_EQ(client.data.size(), mb.size());

    // Then it stops reading while the door goes on, until the driver is full.
    size_t accepted = 0;
    while ((d.Status(0) & 0x2000) != 0 && accepted < (64u << 20)) {
      d.Transmit(0, 'p');
      if (++accepted % 1000 == 0) d.Flush();
    }
    ASSERT_LT(accepted, 64u << 20);
    int unread = 0;  // on a Unix socket every byte sent waits in the caller's queue
    ASSERT_EQ(ioctl(caller, FIONREAD, &unread), 0);
    d.PurgeOutput(0);

    // The caller reads again: it gets what the kernel held and nothing more.
    std::string after;
    std::thread second([&] {
      char buf[65536];
      for (;;) {
        ssize_t n = read(caller, buf, sizeof buf);
        if (n <= 0) break;
        after.append(buf, static_cast<size_t>(n));
      }
    });
    for (int i = 0; i < 1000 && (d.Status(0) & kStatusOutputEmpty) == 0; ++i) d.WaitForChange(0, 50);
    shutdown(door, SHUT_WR);  // the caller's reader sees the end
    second.join();
    EXPECT_EQ(after.size(), static_cast<size_t>(unread))
        << after.size() - static_cast<size_t>(unread) << " bytes went out after the purge";
    unsetenv("VESK_PORT0");
  }
}

// stdio: the door's own standard input and output, here pipes, in a child.
// The child's exit code says what it saw; a signal means it was killed.
// The child keeps only its standard input and output (and `keep` as fd 3):
// no stray copy of a pipe end may hold a pipe open.
int RunStdioChild(int stdin_fd, int stdout_fd, int (*body)(), int keep = -1) {
  pid_t pid = fork();
  if (pid == 0) {
    dup2(stdin_fd, 0);
    dup2(stdout_fd, 1);
    if (keep >= 0) dup2(keep, 3);
    close_range(keep >= 0 ? 4 : 3, ~0U, 0);
    signal(SIGPIPE, SIG_DFL);  // as a freshly started door has it
    setenv("VESK_PORT0", "stdio", 1);
    _exit(body());
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

TEST_F(LinuxFossilTest, StdioEchoesAndLosesCarrierWhenStdinCloses) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = RunStdioChild(in[0], out[1], [] {
    LinuxFossil d;
    if (d.Initialize(0) != kFossilSignature) return 10;
    std::string got = DoorReceive(d, 0, 5);
    Send(d, 0, "got:" + got);
    d.Flush();
    if (!CarrierGoes(d, 0)) return 11;
    d.Deinitialize(0);
    if ((fcntl(0, F_GETFL) & O_NONBLOCK) != 0) return 12;  // given back as found
    return 0;
  });
  close(in[0]);
  close(out[1]);
  WriteAll(in[1], "hello");
  EXPECT_EQ(ReadBytes(out[0], 9), "got:hello");
  close(in[1]);
  EXPECT_EQ(Wait(pid), 0);
  close(out[0]);
}

TEST_F(LinuxFossilTest, StdioSurvivesAReaderThatWentAway) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  close(out[0]);  // nobody will read the door's output
  pid_t pid = RunStdioChild(in[0], out[1], [] {
    LinuxFossil d;
    if (d.Initialize(0) != kFossilSignature) return 10;
    std::string block(1 << 20, 'x');
    Send(d, 0, block);
    d.Flush();
    return CarrierGoes(d, 0) ? 0 : 11;
  });
  close(in[0]);
  close(out[1]);
  EXPECT_EQ(Wait(pid), 0) << "1013 would be death by SIGPIPE";
  close(in[1]);
}

TEST_F(LinuxFossilTest, StdioLoweringDtrClosesBoth) {
  int in[2], out[2], go[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(go), 0);
  pid_t pid = RunStdioChild(in[0], out[1], [] {
    LinuxFossil d;
    if (d.Initialize(0) != kFossilSignature) return 10;
    Send(d, 0, "bye");
    d.SetDtr(0, false);
    char c;
    (void)!read(3, &c, 1);  // stay alive until the parent has looked
    return 0;
  }, go[0]);
  close(in[0]);
  close(out[1]);
  close(go[0]);
  std::string rest;
  EXPECT_TRUE(ReadsEof(out[0], &rest)) << "the door's standard output was not closed";
  EXPECT_EQ(rest, "bye");
  // Its standard input is closed as well: writing to it finds no reader.
  signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(write(in[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  WriteAll(go[1], "g");
  EXPECT_EQ(Wait(pid), 0);
  close(in[1]);
  close(out[0]);
  close(go[1]);
}

// Whether the caller's line is the terminal the door was started from, asked
// in a child whose controlling terminal is a new pty.
struct TerminalLinkCase {
  const char* name;
  const char* link;  // VESK_PORT0; "SLAVE" stands for the pty's own device
  bool stdio_on_terminal;
  bool expected;
};
// ctest and gtest name the case, not its bytes.
void PrintTo(const TerminalLinkCase& c, std::ostream* os) { *os << c.name; }

class CallerOnTerminalTest : public ::testing::TestWithParam<TerminalLinkCase> {};

TEST_P(CallerOnTerminalTest, TheDriverTellsWhetherTheCallersLinkIsTheTerminal) {
  const TerminalLinkCase& c = GetParam();
  int master = -1;
  char slave_name[256] = {};
  pid_t pid = forkpty(&master, slave_name, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    for (char** env = environ; env != nullptr && *env != nullptr;) {
      std::string entry = *env;
      if (entry.starts_with("VESK_PORT")) {
        unsetenv(entry.substr(0, entry.find('=')).c_str());
      } else {
        ++env;
      }
    }
    if (!c.stdio_on_terminal) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
    }
    std::string link = c.link;
    if (link == "SLAVE") link = ttyname(2) != nullptr ? ttyname(2) : "";
    setenv("VESK_PORT0", link.c_str(), 1);
    _exit(LinuxFossil::CallerOnTerminal(getsid(0)) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  close(master);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), c.expected ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Links, CallerOnTerminalTest,
    ::testing::Values(TerminalLinkCase{"StdioOnTheTerminal", "stdio", true, true},
                      TerminalLinkCase{"StdioElsewhere", "stdio", false, false},
                      TerminalLinkCase{"TheTerminalsOwnDevice", "SLAVE", false, true},
                      TerminalLinkCase{"DevTty", "/dev/tty", false, true},
                      TerminalLinkCase{"AnotherDevice", "/dev/null", false, false},
                      TerminalLinkCase{"ASocket", "telnet:3", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vesk::platform
