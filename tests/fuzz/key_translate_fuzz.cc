// Fast fuzz target for the translation of what the caller types into the
// door's keys (ReadDoorKey), with no door around it: the caller's bytes
// arrive on a simulated line, a piece at every wait of the door, and the
// line drops when all of them have been taken, which ends the run.
//
// What it checks, besides surviving any bytes:
//   - a caller on a UTF-8 terminal who types the glyphs a code page 437
//     caller types as bytes gets the same keys (the bytes above 7Fh as the
//     UTF-8 of their glyphs; ESC and 00h, whose sequences are binary, are
//     left out of this comparison);
//   - an AVATAR caller is a code page 437 terminal whatever VESK_CHARSET
//     says: every byte, ESC and 00h included, gives the keys it gives with
//     code page 437;
//
// The input: 1 byte of choices (bit 0: ANSI or plain caller; bits 1-3: the
// size of the pieces the bytes arrive in, 0 for all at once; bit 4: poll
// with KeyWaiting before each key), then the caller's bytes.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <string_view>

#include "console/key_input.h"
#include "core/door_state.h"
#include "core/program.h"
#include "fuzz/output_harness.h"
#include "lifecycle/run_program.h"
#include "platform/cp437.h"
#include "serial/caller_charset.h"

namespace {

using namespace vesk;
namespace fuzz = vesk::fuzz;
using fuzz::Require;

// The caller's line: carrier while there is something to send, the bytes a
// piece at a time, one piece at every wait.
class KeyLine final : public platform::FossilDriver {
 public:
  uint16_t Initialize(uint16_t) override { return platform::kFossilSignature; }
  void Deinitialize(uint16_t) override {}
  uint16_t Status(uint16_t) override {
    uint16_t s = platform::kStatusOutputEmpty;
    if (carrier) s |= platform::kStatusCarrier;
    if (!incoming.empty()) s |= platform::kStatusDataWaiting;
    return s;
  }
  void Transmit(uint16_t, uint8_t) override {}
  uint8_t Receive(uint16_t) override {
    if (incoming.empty()) return 0;
    const uint8_t b = incoming.front();
    incoming.pop_front();
    return b;
  }
  void PurgeOutput(uint16_t) override {}
  void SetBreak(uint16_t, bool) override {}
  void SetDtr(uint16_t, bool) override {}
  void WaitForChange(uint16_t, int) override { Arrive(); }

  // The next piece arrives; with nothing left to send and all taken, the
  // second wait after that finds the line dropped.
  void Arrive() {
    if (sent < bytes.size()) {
      const size_t n = piece == 0 || bytes.size() - sent < piece ? bytes.size() - sent : piece;
      incoming.insert(incoming.end(), bytes.begin() + static_cast<std::ptrdiff_t>(sent),
                      bytes.begin() + static_cast<std::ptrdiff_t>(sent + n));
      sent += n;
      return;
    }
    if (incoming.empty() && ++idle_waits >= 2) carrier = false;
  }

  void Start(std::string_view b, size_t p) {
    bytes = std::string(b);
    piece = p;
    sent = 0;
    idle_waits = 0;
    carrier = true;
    incoming.clear();
  }

  std::string bytes;
  size_t piece = 0;
  size_t sent = 0;
  int idle_waits = 0;
  bool carrier = true;
  std::deque<uint8_t> incoming;
};

KeyLine line;
bool poll_first = false;
std::string keys;

void ReadKeys() {
  for (;;) {
    if (poll_first) {
      while (!KeyWaiting()) {
      }
    }
    keys.push_back(ReadDoorKey());
  }
}

// The keys a caller's bytes give the door, the caller's terminal and
// character set as given.
std::string KeysOf(std::string_view bytes, fuzz::CallerTerminal terminal, bool utf8, size_t piece) {
  fuzz::ResetOutput(terminal, false);
  fuzz::OutputFixture& f = fuzz::Output();
  f.host.fossil = &line;
  f.host.Install();
  f.host.waiter.on_wait = [] { line.Arrive(); };
  if (utf8) {
    setenv("VESK_CHARSET", "utf8", 1);
  } else {
    unsetenv("VESK_CHARSET");
  }
  SetUpCallerCharset();
  unsetenv("VESK_CHARSET");
  line.Start(bytes, piece);
  keys.clear();
  RunProgram(ReadKeys);
  Require(!line.carrier, "the door stopped reading keys before the line dropped");
  return keys;
}

// The UTF-8 a terminal sends for the code page 437 text `cp437`.
std::string AsUtf8(std::string_view cp437) {
  std::string out;
  for (unsigned char c : cp437) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      platform::AppendUtf8(out, platform::Cp437ToUnicode(c));
    }
  }
  return out;
}

void PrintKeys(const char* what, const std::string& k) {
  std::fprintf(stderr, "%s:", what);
  for (unsigned char c : k) std::fprintf(stderr, " %02X", c);
  std::fprintf(stderr, "\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1024) return 0;
  const uint8_t choices = data[0];
  const auto terminal = (choices & 1) != 0 ? fuzz::CallerTerminal::kAnsi : fuzz::CallerTerminal::kPlain;
  const size_t piece = (choices >> 1) & 7;
  poll_first = (choices & 0x10) != 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  // Typed as glyphs: the same keys from both character sets.
  std::string text;
  for (char c : bytes) {
    if (c != '\x1B' && c != '\0') text.push_back(c);
  }
  const std::string cp437 = KeysOf(text, terminal, false, piece);
  const std::string utf8 = KeysOf(AsUtf8(text), terminal, true, piece);
  if (cp437 != utf8) {
    PrintKeys("code page 437", cp437);
    PrintKeys("UTF-8", utf8);
  }
  Require(cp437 == utf8, "a UTF-8 caller's glyphs gave other keys than the same code page 437 bytes");

  // An AVATAR caller's bytes are code page 437 whatever the setting says.
  const std::string avatar = KeysOf(bytes, fuzz::CallerTerminal::kAvatar, false, piece);
  const std::string avatar_utf8 = KeysOf(bytes, fuzz::CallerTerminal::kAvatar, true, piece);
  if (avatar != avatar_utf8) {
    PrintKeys("AVATAR", avatar);
    PrintKeys("AVATAR with VESK_CHARSET=utf8", avatar_utf8);
  }
  Require(avatar == avatar_utf8, "VESK_CHARSET=utf8 changed an AVATAR caller's keys");
  return 0;
}
