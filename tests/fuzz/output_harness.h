// What the fast output targets share: a simulated host whose caller's line
// keeps every byte sent, the door's services reset to a freshly opened door
// before every input (no door runs around it), and a snapshot of both
// screens to compare runs with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fossil.h"
#include "support/sim_host.h"

namespace vesk::fuzz {

// The caller's line: carrier up, room always there, every byte kept, every
// change of DTR (a hang-up drops it) counted.
class CaptureLine final : public platform::FossilDriver {
 public:
  uint16_t Initialize(uint16_t) override { return platform::kFossilSignature; }
  void Deinitialize(uint16_t) override {}
  uint16_t Status(uint16_t) override { return platform::kStatusCarrier | platform::kStatusOutputEmpty; }
  void Transmit(uint16_t, uint8_t ch) override { sent.push_back(static_cast<char>(ch)); }
  uint8_t Receive(uint16_t) override { return 0; }
  void PurgeOutput(uint16_t) override {}
  void SetBreak(uint16_t, bool) override {}
  void SetDtr(uint16_t, bool raise) override { dtr_changes.push_back(raise); }
  std::string sent;
  std::vector<bool> dtr_changes;
};

enum class CallerTerminal { kPlain, kAnsi, kAvatar };

struct OutputFixture {
  testing::SimHost host;
  CaptureLine line;
};

// The fixture, made at the first call.
OutputFixture& Output();

// A freshly opened door on a blank screen (attribute 07h, cursor home), the
// caller's terminal as given, the inline codes as given, the status line off
// (all 25 rows the window) unless `status_line` (then rows 1-23). Keys the
// door waits for come from the sysop's keyboard as Enter.
void ResetOutput(CallerTerminal terminal, bool status_line);

// Both screens as a run left them: the video buffer, cursor, window, the
// attributes and modes of the sink, the bytes the caller got.
struct ScreenSnapshot {
  std::string cells;
  int cursor_x = 0, cursor_y = 0;
  int window[4] = {};
  uint8_t attribute = 0, remote_attribute = 0;
  bool insert_mode = false;
  std::string sent;
  int beeps = 0;
  bool operator==(const ScreenSnapshot&) const = default;
};
ScreenSnapshot Snapshot();

// Aborts with `what` on standard error unless `ok`: the fuzzer keeps the input.
void Require(bool ok, const char* what);

}  // namespace vesk::fuzz
