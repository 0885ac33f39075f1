// The sysop's status bar on rows 24 and 25 of the local screen, and saving and
// restoring rectangles of that screen.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "console/door_minute.h"  // kTicksPerMinute
#include "core/records.h"
#include "platform/clock.h"

namespace vesk {

struct StatusLineState {
  uint16_t ShownTimeLeft = 0;
  bool ShownWantsChat = false;
  uint32_t ClockRefreshTick = 0;

  bool operator==(const StatusLineState&) const = default;
};

StatusLineState& StatusLine();

void ShowStatusPage(uint8_t request);
// The status bar's colour from CONFIG.RA, as a text attribute.
uint8_t StatusColour();
// Writes text straight into the video buffer at a 0-based column and row in
// the current local attribute. A row above 24 is run-time error 255.
void PutScreenText(uint8_t column, uint8_t row, std::string_view text);

// Rewrites what changed of the status bar: page 1's time and chat request
// when they differ from what was drawn, page 4's clock once a door minute.
// `now_ticks` is the BIOS tick count the caller has just read (the key poll's
// own reading); without it the clock is read when page 4 needs it.
void RefreshStatusLine();
void RefreshStatusLine(uint32_t now_ticks);
// Whether RefreshStatusLine(now_ticks) has anything to draw, with `shown`
// the status bar's state and `record` the caller's record: inline, so that the
// key poll costs no call while the bar is as drawn.
inline bool StatusLineOutOfDate(const StatusLineState& shown, const ExitInfoRecord& record, uint32_t now_ticks) {
  switch (record.StatusLinePage()) {
    case 1: return shown.ShownTimeLeft != record.TimeLeft() || shown.ShownWantsChat != record.WantsChat();
    case 4: return now_ticks < shown.ClockRefreshTick || now_ticks > shown.ClockRefreshTick + kTicksPerMinute;
    default: return false;  // nothing on the other pages changes while shown
  }
}

// The tick of this day at which StatusLineOutOfDate next turns true with
// nothing but the clock moving (`now_ticks` when it is already; past the
// day's last tick when never: page 1 changes only with the time left or
// the chat request, which only a door minute or a key changes).
inline uint32_t StatusLineDueTick(const StatusLineState& shown, const ExitInfoRecord& record, uint32_t now_ticks) {
  if (StatusLineOutOfDate(shown, record, now_ticks)) return now_ticks;
  if (record.StatusLinePage() == 4) return shown.ClockRefreshTick + kTicksPerMinute + 1;
  return platform::kTicksPerDay;
}

// A saved rectangle of the local screen: the header of eight bytes (left, top,
// cursor column, cursor row, width, height, RemoteAttribute, StatusLinePage)
// and the cells, top row first.
struct ScreenRectBuffer {
  uint8_t header[8] = {};
  std::vector<uint8_t> cells;
};

std::unique_ptr<ScreenRectBuffer> SaveScreenRect(uint8_t left, uint8_t top, uint8_t width, uint8_t height);
void RestoreScreenRect(std::unique_ptr<ScreenRectBuffer> buffer);

}  // namespace vesk

namespace vesk {
// The caller's age in whole years from BirthDate; 0 when it cannot be told.
uint8_t CallerAge();
}  // namespace vesk
