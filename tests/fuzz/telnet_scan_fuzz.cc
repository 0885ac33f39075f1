// Fuzz target for the telnet link's scan of what a caller's client sends:
// the real link (libtelnet behind the door's own scan) on one end of a
// socket pair, the input written to the other end in pieces. The keys the
// door receives must be exactly the caller's data: every command, option
// and subnegotiation taken out whatever its length or shape (a body ends
// only at IAC SE, and one broken by another command is discarded up to its
// IAC SE), IAC IAC as one FFh, and the NVT line end CR NUL or CR LF as one
// CR, however the pieces fall.
//
// The input: 1 byte the size of the pieces written, then the client's bytes.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "fuzz/output_harness.h"
#include "platform/link_backend.h"

namespace {

using namespace vesk;
using fuzz::Require;

constexpr uint8_t kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDont = 254;

// The caller's data in a client's bytes, by the protocol alone.
std::string CallerData(const uint8_t* p, size_t n) {
  enum { kData, kAfterIac, kOption, kSubOption, kSub, kSubIac } state = kData;
  std::string keys;
  bool after_cr = false;
  auto data = [&](uint8_t b) {
    if (after_cr) {
      after_cr = false;
      if (b == 0x00 || b == 0x0A) return;
    }
    if (b == 0x0D) after_cr = true;
    keys.push_back(static_cast<char>(b));
  };
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = p[i];
    switch (state) {
      case kData:
        if (b == kIac) {
          state = kAfterIac;
        } else {
          data(b);
        }
        break;
      case kAfterIac:
        if (b == kIac) {
          data(b);
          state = kData;
        } else if (b == kSb) {
          state = kSubOption;
        } else if (b >= kWill && b <= kDont) {
          state = kOption;
        } else {
          state = kData;
        }
        break;
      case kOption: state = kData; break;
      case kSubOption: state = kSub; break;
      case kSub:
        if (b == kIac) state = kSubIac;
        break;
      case kSubIac:
        // IAC SE ends the body; anything else after IAC is part of it or of
        // what is discarded with it.
        state = b == kSe ? kData : kSub;
        break;
    }
  }
  return keys;
}

// Reads and drops what the door answered, without waiting.
void Drain(int fd) {
  uint8_t buf[4096];
  while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
  }
}

size_t Unread(int fd) {
  int n = 0;
  return ioctl(fd, FIONREAD, &n) == 0 ? static_cast<size_t>(n) : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 16384) return 0;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
  const int client = fds[1];
  std::unique_ptr<platform::LinkBackend> link = platform::MakeTelnetLink(fds[0]);
  Require(link->Open(), "the telnet link did not open");

  const uint8_t* input = data + 1;
  const size_t n = size - 1;
  const size_t piece = data[0] == 0 ? n + 1 : data[0];
  std::string keys;
  auto take = [&] {
    // Everything written reaches the door (the receive buffer has room, as
    // the keys are taken) and what it answers is read.
    for (;;) {
      link->WaitForChange(0);
      while ((link->Status() & platform::kStatusDataWaiting) != 0) keys.push_back(static_cast<char>(link->Receive()));
      Drain(client);
      if (Unread(fds[0]) == 0) break;
    }
  };
  for (size_t at = 0; at < n;) {
    const size_t k = n - at < piece ? n - at : piece;
    for (size_t sent = 0; sent < k;) {
      const ssize_t w = send(client, input + at + sent, k - sent, MSG_DONTWAIT);
      if (w > 0) {
        sent += static_cast<size_t>(w);
      } else {
        take();
      }
    }
    at += k;
    take();
  }
  take();
  const std::string expected = CallerData(input, n);
  if (keys != expected) {
    std::fprintf(stderr, "%zu keys received, %zu in the data\n", keys.size(), expected.size());
    for (size_t i = 0; i < keys.size() && i < expected.size(); ++i) {
      if (keys[i] != expected[i]) {
        std::fprintf(stderr, "first difference at key %zu: %02x received, %02x sent\n", i,
                     static_cast<uint8_t>(keys[i]), static_cast<uint8_t>(expected[i]));
        break;
      }
    }
  }
  Require(keys == expected, "the door's keys are not the caller's data");
  link->Close();
  close(fds[0]);
  close(client);
  return 0;
}
