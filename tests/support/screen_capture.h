// What the output tests and the output fuzz targets both look at: a caller's
// line that keeps every byte the door sends, and a snapshot of both screens
// (the sysop's cells, cursor and window, the attributes and modes the door
// keeps, the bytes the caller got) to compare runs of the same output with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output/local_screen.h"
#include "output/sink.h"
#include "platform/fossil.h"
#include "support/sim_host.h"

namespace vesk::testing {

// The caller's line: carrier always up, room always there, every byte kept,
// every change of DTR (a hang-up drops it) counted.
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

// Everything a run of output leaves behind on both screens.
struct ScreenSnapshot {
  std::string cells;  // the 4000 bytes of the video buffer
  int cursor_x = 0, cursor_y = 0;
  int window[4] = {};
  uint8_t attribute = 0, remote_attribute = 0;
  bool insert_mode = false;
  std::string sent;
  int beeps = 0;
  bool operator==(const ScreenSnapshot&) const = default;
};

// Both screens as the door has them now, `line` being the caller's.
inline ScreenSnapshot TakeSnapshot(const SimHost& host, const CaptureLine& line) {
  ScreenSnapshot s;
  s.cells.assign(reinterpret_cast<const char*>(host.video.Bytes()), platform::kVideoBytes);
  s.cursor_x = host.console.CursorX0();
  s.cursor_y = host.console.CursorY0();
  s.window[0] = host.console.WindowLeft();
  s.window[1] = host.console.WindowTop();
  s.window[2] = host.console.WindowRight();
  s.window[3] = host.console.WindowBottom();
  s.attribute = CurrentAttribute();
  s.remote_attribute = RemoteAttribute();
  s.insert_mode = Screen().InsertMode();
  s.sent = line.sent;
  s.beeps = host.view.beeps;
  return s;
}

}  // namespace vesk::testing
