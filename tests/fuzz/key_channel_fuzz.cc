// Fast fuzz target for the key channel's protocol, both ways, with no door
// around it: the door's channel (platform::KeyChannel) listens on a Unix
// socket in this process, a watcher connects, sends the input's bytes in
// pieces and goes; meanwhile the sysop at the door's own keyboard presses
// F1 now and then. The keys the door reads must be the watcher's, as the
// protocol makes them (an ordinary key its byte, 00h and a PC scan code an
// extended key, a 00h with no such scan code dropped with it, a 00h left
// unfinished dropped), with the own keyboard's keys among them, every
// extended key whole whichever keyboard it came from; once the watcher is
// gone the channel holds nothing of it. What the door sent the watcher must
// be screen records the watcher's reader takes as the cursor of the door's
// screen, and that reader must make the same of any bytes however they are
// cut.
//
// The input: 1 byte the size of the watcher's pieces (0: all at once), 1
// byte how many times the own keyboard's F1 is pressed (bits 0-2) and where
// the door's reader cuts (bits 3-7), then the watcher's bytes.
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/output_harness.h"
#include "fuzz/scratch_dir.h"
#include "platform/key_channel.h"

namespace {

using namespace vesk;
namespace fuzz = vesk::fuzz;
using fuzz::Require;

constexpr uint8_t kF1 = 0x3B;
constexpr uint8_t kHighestScanCode = 0xA6;

// The channel, listening from the first input on in a directory of its own.
struct Channel {
  std::string dir;
  std::string path;
  platform::KeyChannel channel{fuzz::Output().host.keyboard};
  Channel() {
    dir = fuzz::MakeScratchDirectory("vesk-keys");
    path = dir + "/keys";
    std::string error;
    if (!channel.Listen(path, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
  }
  ~Channel() {
    channel.Close();
    rmdir(dir.c_str());
  }
};

Channel& TheChannel() {
  static Channel* c = [] {
    fuzz::ResetOutput(fuzz::CallerTerminal::kPlain, false);
    static Channel channel;
    return &channel;
  }();
  return *c;
}

// One wait of the door for its keyboard, without waiting, then every key it has.
void TakeKeys(platform::KeyChannel& channel, std::string& keys) {
  std::vector<pollfd> fds;
  channel.AddPollFds(fds);
  poll(fds.data(), fds.size(), 0);
  channel.ServicePollFds(fds.data(), fds.size());
  while (channel.KeyPressed()) keys.push_back(static_cast<char>(channel.ReadKey()));
}

// The keys of a watcher's bytes by the protocol alone.
std::string ProtocolKeys(std::string_view bytes) {
  std::string keys;
  bool half = false;
  for (unsigned char b : bytes) {
    if (half) {
      half = false;
      if (b >= 1 && b <= kHighestScanCode) {
        keys.push_back('\0');
        keys.push_back(static_cast<char>(b));
      }
    } else if (b == 0) {
      half = true;
    } else {
      keys.push_back(static_cast<char>(b));
    }
  }
  return keys;
}

// Keys as whole keys (an extended key one entry of two bytes), F1 taken out
// and counted.
std::vector<std::string> WholeKeysWithoutF1(std::string_view keys, size_t* f1) {
  std::vector<std::string> out;
  *f1 = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == '\0') {
      Require(i + 1 < keys.size(), "an extended key came without its scan code");
      if (static_cast<uint8_t>(keys[i + 1]) == kF1) {
        ++*f1;
      } else {
        out.push_back(std::string(keys.substr(i, 2)));
      }
      ++i;
    } else {
      out.push_back(std::string(1, keys[i]));
    }
  }
  return out;
}

bool SameRecords(const platform::DoorRecords& a, const platform::DoorRecords& b) {
  return a.pending == b.pending && a.column == b.column && a.row == b.row && a.screen_changed == b.screen_changed &&
         a.refusal == b.refusal && a.overlong == b.overlong;
}

// Whether the records of `bytes` hold a refusal longer than the protocol
// allows, by the protocol alone: an 'R' where a record starts, and no line
// end among the next kMaxRefusalText + 1 bytes.
bool HoldsOverlongRefusal(std::string_view bytes) {
  for (size_t at = 0; at < bytes.size();) {
    if (bytes[at] == 'S') {
      at += 3;
    } else if (bytes[at] == 'R') {
      const std::string_view text = bytes.substr(at + 1, platform::kMaxRefusalText + 1);
      const size_t end = text.find('\n');
      if (end != std::string_view::npos) {
        at += end + 2;
      } else {
        return text.size() > platform::kMaxRefusalText;
      }
    } else {
      ++at;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 8192) return 0;
  Channel& c = TheChannel();
  fuzz::ResetOutput(fuzz::CallerTerminal::kPlain, false);
  fuzz::OutputFixture& f = fuzz::Output();
  f.host.keyboard.keys.clear();
  platform::KeyChannel& channel = c.channel;
  Require(channel.Watchers() == 0, "a watcher of an earlier input is still attached");

  const size_t piece = data[0] == 0 ? size : data[0];
  size_t presses = data[1] & 7;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);

  const int watcher = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, c.path.data(), c.path.size());
  if (watcher < 0 || connect(watcher, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    std::perror("connect");
    std::abort();
  }

  std::string keys;
  // The door takes the watcher in at its next wait.
  for (int i = 0; i < 100000 && channel.Watchers() == 0; ++i) TakeKeys(channel, keys);
  Require(channel.Watchers() == 1, "the channel did not take the watcher in");
  std::string told;  // what the door sent the watcher
  auto read_door = [&] {
    char buf[512];
    for (;;) {
      const ssize_t n = recv(watcher, buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) return;
      told.append(buf, static_cast<size_t>(n));
    }
  };
  for (size_t at = 0; at < bytes.size();) {
    const size_t n = bytes.size() - at < piece ? bytes.size() - at : piece;
    size_t done = 0;
    while (done < n) {
      const ssize_t w = send(watcher, bytes.data() + at + done, n - done, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (w > 0) done += static_cast<size_t>(w);
      TakeKeys(channel, keys);
      read_door();
    }
    at += n;
    if (presses > 0) {
      f.host.keyboard.TypeExtended(kF1);
      --presses;
    }
    TakeKeys(channel, keys);
  }
  while (presses > 0) {
    f.host.keyboard.TypeExtended(kF1);
    --presses;
  }
  read_door();
  shutdown(watcher, SHUT_WR);
  // The door sees the watcher go once it has read all it sent.
  for (int i = 0; i < 100000 && (channel.Watchers() != 0 || channel.KeyPressed()); ++i) TakeKeys(channel, keys);
  Require(channel.Watchers() == 0, "the channel kept a watcher that had gone");
  TakeKeys(channel, keys);
  read_door();
  close(watcher);

  const size_t pressed = data[1] & 7;
  size_t f1_read = 0, f1_sent = 0;
  const std::vector<std::string> read = WholeKeysWithoutF1(keys, &f1_read);
  const std::vector<std::string> sent = WholeKeysWithoutF1(ProtocolKeys(bytes), &f1_sent);
  Require(f1_read == f1_sent + pressed, "F1 keys were lost or made up");
  Require(read == sent, "the door's keys are not the watcher's");

  // Only screen records, the last one where the door's cursor stands.
  platform::DoorRecords records;
  records.Take(told.data(), told.size());
  Require(told.size() % 3 == 0 && records.pending.empty() && records.refusal.empty() && !records.overlong,
          "the door sent the watcher something else than screen records");
  for (size_t i = 0; i < told.size(); i += 3) {
    Require(told[i] == 'S' && static_cast<uint8_t>(told[i + 1]) < 80 && static_cast<uint8_t>(told[i + 2]) < 25,
            "a screen record is not 'S' and a place on the screen");
  }
  Require(told.empty() || (records.column == f.host.console.CursorX0() && records.row == f.host.console.CursorY0()),
          "the last screen record is not the door's cursor");

  // The watcher's reader makes the same of any bytes however they are cut.
  platform::DoorRecords whole, cut;
  whole.Take(bytes.data(), bytes.size());
  const size_t at = bytes.size() * (data[1] >> 3) / 31;
  cut.Take(bytes.data(), at);
  cut.Take(bytes.data() + at, bytes.size() - at);
  Require(SameRecords(whole, cut), "the door's records cut in two read otherwise than whole");
  platform::DoorRecords bytewise;
  size_t most_held = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytewise.Take(bytes.data() + i, 1);
    most_held = std::max(most_held, bytewise.pending.size());
  }
  Require(SameRecords(whole, bytewise), "the door's records a byte at a time read otherwise than whole");
  // The reader holds at most one record not yet whole, and a refusal longer
  // than the protocol allows ends it, with nothing of it kept.
  Require(most_held <= 1 + platform::kMaxRefusalText && whole.pending.size() <= 1 + platform::kMaxRefusalText,
          "the watcher's reader holds more than one record's worth of bytes");
  Require(whole.refusal.size() <= platform::kMaxRefusalText, "the watcher's reader took a refusal too long");
  Require(whole.overlong == HoldsOverlongRefusal(bytes),
          "the watcher's reader took a refusal too long for the protocol, or refused one that fits");
  Require(!whole.overlong || whole.pending.empty(),
          "the watcher's reader kept bytes of a refusal too long for the protocol");
  return 0;
}
