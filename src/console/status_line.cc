/*
 * Draws the sysop's status bar on rows 23 and 24, counted from 0, of the local screen.
 * ShowStatusPage has Compose build both lines of a page, writes them and stores the page number in
 * the record. RefreshStatusLine goes by that stored number and rewrites only the time and chat
 * items of page 1 and the clock of page 4, at fixed columns that must match the page builders.
 * Both set the local attribute for their writes and then put the previous one back. A saved screen
 * rectangle carries the page number too, so restoring a full screen also brings back its bar.
 */
#include "console/status_line.h"

#include <string>

#include "bbs/bbs_config.h"
#include "bbs/dates.h"
#include "bbs/drop_files.h"
#include "bbs/language.h"
#include "bbs/node_files.h"
#include "console/door_minute.h"  // the length of a door minute, for the clock's refresh
#include "core/door_state.h"
#include "core/program.h"
#include "output/local_screen.h"
#include "output/screen_control.h"
#include "output/sink.h"
#include "platform/host.h"
#include "util/text.h"

namespace vesk {

namespace {

constexpr size_t kLine = 80;

// Appends spaces until s is `column - 1` long, so the next item starts there.
void At(std::string& s, size_t column) {
  // The column counts from 1 and must not be 0, which would wrap. Text that already reaches the
  // column is left alone, so later items move right and Fit cuts what passes 80.
  if (s.size() < column - 1) s.append(column - 1 - s.size(), ' ');
}
void Pad(std::string& s, size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
}
void Fit(std::string& s) {
  if (s.size() > kLine) s.resize(kLine);
}

}  // namespace

uint8_t StatusColour() {
  return static_cast<uint8_t>(Config().StatusLineForeground() + 16 * Config().StatusLineBackground());
}
namespace {

uint8_t ChatColour() {
  // The added 80h is the top bit of the attribute: foreground 14 on background 1 gives 14 + 16 +
  // 128 = 158.
  return static_cast<uint8_t>(Config().ChatRequestForeground() + 16 * Config().ChatRequestBackground() + 0x80);
}

std::string Date4(const std::string& date) { return FormatDate(date, 4); }

void PageOne(std::string& l1, std::string& l2) {
  const ExitInfoRecord& r = ExitInfo();
  l1 = r.UserName() + " of " + r.UserLocation() + " at " + NumberText(r.BaudRate());
  if (r.ErrorFreeConnect()) {
    std::string suffix = Modem().ErrorFreeSuffix();
    if (suffix.empty() || suffix[0] != '/') l1 += "/";
    l1 += suffix;
  }
  l1 += " bps";
  Fit(l1);
  if (r.EmsiSession()) {
    // 50 characters, a blank and the 6 of the tag make 57, so the cut to 57 below leaves the tag
    // whole.
    l1 = Cut(l1, 50);
    Pad(l1, 51);
    l1 += "[EMSI]";
  }
  l1 = Cut(l1, 57);
  Pad(l1, 58);
  // The paging state is looked up when the page is composed; Refresh does not touch this item, so
  // it stands until the page is drawn again.
  l1 += std::string("[PAGE ") + (SysopAvailable() ? "ON" : "OFF") + "]";
  At(l1, 70);
  l1 += "[Line:" + PadLeftSpaces(NumberText(Door().NodeNumber), 2) + "]";
  Fit(l1);

  // The captions and the padded level take 10 + 5 + 7 characters, so the minutes start at column
  // 22 counted from 0, where Refresh overwrites them; change both together.
  l2 = "Security: " + PadRightSpaces(NumberText(r.SecurityLevel()), 5) + " Time: " + NumberText(r.TimeLeft()) + " mins ";
  if (r.SysopNext()) {
    At(l2, 39);
    l2 += "[SN]";
  }
  if (r.RipMode()) {
    At(l2, 44);
    l2 += "[RIP]";
  } else {
    if (Door().AnsiEnabled) {
      At(l2, 44);
      l2 += "[ANSI]";
    }
    if (Door().AvatarEnabled) {
      At(l2, 51);
      l2 += "[AVT]";
    }
  }
  At(l2, 70);
  l2 += "[F9]=Help";
  Fit(l2);
}

void PageTwo(std::string& l1, std::string& l2) {
  const ExitInfoRecord& r = ExitInfo();
  l1 = "Voice#: " + r.VoicePhone();
  Pad(l1, 22);
  l1 += "Last Call    : " + r.LastCallTime() + " on " + Date4(r.LastCallDate()) + "  First Call : " +
        Date4(r.FirstCallDate());
  Fit(l1);
  l2 = "Data #: " + r.DataPhone();
  Pad(l2, 22);
  l2 += "Times Called : " + NumberText(r.TimesCalled());
  At(l2, 48);
  l2 += "Age : " + NumberText(CallerAge());
  At(l2, 59);
  l2 += "Birthdate : " + Date4(r.BirthDate());
  Fit(l2);
}

void PageThree(std::string& l1, std::string& l2) {
  const ExitInfoRecord& r = ExitInfo();
  l1 = "UpLoads: " + NumberText(r.UploadKilobytes()) + "k, " + NumberText(r.UploadCount()) + " files";
  At(l1, 33);
  l1 += "Downloads: " + NumberText(r.DownloadKilobytes()) + "k, " + NumberText(r.DownloadCount()) + " files";
  Fit(l1);
  l2 = "Flags: (A):" + FlagsText(r.UserFlags(0)) + "  (B):" + FlagsText(r.UserFlags(1)) + "  (C):" +
       FlagsText(r.UserFlags(2)) + "  (D):" + FlagsText(r.UserFlags(3));
  Fit(l2);
}

void PageFour(std::string& l1, std::string& l2) {
  const ExitInfoRecord& r = ExitInfo();
  l1 = "Last Caller: " + r.LastCallerName() + "    Total System Calls : " + NumberText(r.TotalSystemCalls());
  Fit(l1);
  // Column 68 counted from 1 is the column 67 at which Refresh rewrites the time.
  At(l1, 68);
  l1 += "[Time:" + TimeText(false, false) + "]";
  Fit(l1);
  if (r.EventStatus() == 1) {
    l2 = "Next Event: " + r.EventStartTime() + ", errlvl: " + NumberText(r.EventErrorLevel());
  } else {
    l2 = "Next Event: none, errlvl: 0";
  }
  std::string comment = Trim(r.UserComment());
  if (!comment.empty()) l2 += ", Com: " + comment;
  Fit(l2);
}

void PageFive(std::string& l1, std::string& l2) {
  const ExitInfoRecord& r = ExitInfo();
  l1 = "Msgs posted    : " + NumberText(r.MessagesPosted());
  Pad(l1, 29);
  l1 += "Highread : " + NumberText(r.HighMessageRead());
  std::string name = Language().Name;
  // Right-aligns the name to end at column 65: a name of 10 letters is preceded by padding up to
  // 55. The test keeps the unsigned subtraction from wrapping.
  if (name.size() < 65) Pad(l1, 65 - name.size());
  l1 += name;
  Fit(l1);
  At(l1, 68);
  l1 += "Group : " + NumberText(r.UserGroup());
  Fit(l1);
  l2 = "Netmail credit : " + NumberText(r.NetmailCredit());
  Pad(l2, 29);
  l2 += "Handle   : " + r.UserHandle();
  Fit(l2);
}

// Page 6 is the door's own: who it is.
void PageSix(std::string& l1, std::string& l2) {
  l1 = Cut(Door().DoorName, kLine);
  l2 = Cut(Door().DoorInfoLine, kLine);
}

void PageSeven(std::string& l1, std::string& l2) {
  const ExitInfoRecord& r = ExitInfo();
  if (!r.EmsiSession()) {
    l1 = "EMSI: no EMSI session";
    l2.clear();
    return;
  }
  l1 = "EMSI software: " + r.EmsiSoftware();
  std::string moved;
  std::string software = r.EmsiSoftware();
  if (software.find(' ') != std::string::npos) {
    size_t last = l1.find_last_of(' ');
    moved = l1.substr(last + 1);
    l1.resize(last);
  }
  Fit(l1);
  // The caption stands in front of line 2, the moved version after it.
  l2 = "Version: " + moved + "  EMSI requests: ";
  std::string requests = r.EmsiRequests();
  // The requests end at column 79 when there is room; a text of 79 characters or more follows the
  // caption directly, since the subtraction would wrap.
  if (requests.size() < 79) Pad(l2, 79 - requests.size());
  l2 += requests;
  Fit(l2);
}

// Page 9 is help for the sysop's keys: the hot keys the door installs and the
// status keys, each line whole words within the 80 columns.
void PageNine(std::string& l1, std::string& l2) {
  l1 = "Alt: Q quit  H hang up  L lock out  S security  O paging  J shell  N sysop next";
  l2 = "Alt: G line noise  F1-F10 commands   Up/Down: minute +/-   F1-F10: status page";
}

// Page 10 has no case and leaves both lines empty, which ShowStatusPage pads into blanks; page 8
// is a blank bar that keeps the status colour.
void Compose(uint8_t page, std::string& l1, std::string& l2) {
  l1.clear();
  l2.clear();
  switch (page) {
    case 1: PageOne(l1, l2); break;
    case 2: PageTwo(l1, l2); break;
    case 3: PageThree(l1, l2); break;
    case 4: PageFour(l1, l2); break;
    case 5: PageFive(l1, l2); break;
    case 6: PageSix(l1, l2); break;
    case 7: PageSeven(l1, l2); break;
    case 8: l1 = "   "; l2 = "   "; break;
    case 9: PageNine(l1, l2); break;
    default: break;
  }
}

}  // namespace

// Column and row count from 0. The text takes the current attribute, so callers set the colour
// first.
void PutScreenText(uint8_t column, uint8_t row, std::string_view text) {
  if (row > platform::kScreenRows - 1) RunError(kErrorCallerError);
  // A column past the right edge leaves no room at all (80 - column would be
  // negative), so nothing is written rather than wrapping into the next row.
  if (column >= platform::kScreenColumns) return;
  text = text.substr(0, platform::kScreenColumns - column);
  Screen().PutText(column, row, text, CurrentAttribute());
}

uint8_t CallerAge() {
  std::string birth = ExitInfo().BirthDate();
  // The date is read as month, day and year at offsets 0, 3 and 6. The length test matters because
  // substr throws when it starts past the end.
  auto field = [&](size_t from) { return TextToNumber(birth.size() > from ? birth.substr(from, 2) : std::string()); };
  int32_t month = field(0), day = field(3), year = field(6);
  platform::DateTime today = platform::clock().Now();
  int32_t current_year = today.year % 100;
  if (year > 99 || month < 1 || month > 12 || day < 1 || day > 31 || year >= current_year || year < 0) return 0;
  // Counts the years completed before this year's birthday, then adds one once that day is
  // reached: year 00 and current year 24 give 23 before it and 24 from that day on.
  int32_t age = current_year - year - 1;
  if (today.month > month || (today.month == month && today.day >= day)) ++age;
  return static_cast<uint8_t>(age);
}

// A plain page number does nothing when that page is already up; the number plus 10 draws it
// regardless. With page 1 showing, 1 returns at once but 11 redraws it, and the sysop's F1 sends
// 3Bh - 30h = 11. Page 10 means no bar and gives its two rows back to the text area.
void ShowStatusPage(uint8_t request) {
  ExitInfoRecord& record = ExitInfo();
  if (request == record.StatusLinePage()) return;
  uint8_t page = request > 10 ? static_cast<uint8_t>(request - 10) : request;
  if (page == 0 || page > 10) return;

  std::string l1, l2;
  Compose(page, l1, l2);

  uint8_t saved = CurrentAttribute();
  SetLocalAttribute(page == 10 ? 0x07 : StatusColour());
  // Request 20 while page 10 is up gets here; rows 23 and 24 then belong to the text area, and
  // blanking them would wipe the door's output.
  if (!(page == 10 && record.StatusLinePage() == 10)) {
    Pad(l1, kLine);
    Pad(l2, kLine);
    PutScreenText(0, 23, l1);
    PutScreenText(0, 24, l2);
  }
  if (page == 1 && record.WantsChat()) {
    SetLocalAttribute(ChatColour());
    PutScreenText(56, 24, "[WANTS CHAT]");
  }
  SetLocalAttribute(saved);

  Screen().SetTextArea(page == 10 ? 25 : 23);
  // Stored last, because the test before drawing still needs the previous page.
  record.SetStatusLinePage(page);
}

namespace {

// The tick count is only needed on page 4: a reading of the clock, or the one
// the key poll took just before.
template <typename TickSource>
void Refresh(TickSource ticks) {
  StatusLineState& status_state = StatusLine();
  ExitInfoRecord& record = ExitInfo();
  const uint8_t page = record.StatusLinePage();
  if (page == 1 && StatusLineOutOfDate(status_state, record, 0)) {
    uint8_t saved = CurrentAttribute();
    SetLocalAttribute(StatusColour());
    // The fixed width of 10 erases leftovers when the number gets shorter, as from "10 mins" to "9
    // mins".
    PutScreenText(22, 24, PadRightSpaces(NumberText(record.TimeLeft()) + " mins ", 10));
    if (record.WantsChat()) {
      SetLocalAttribute(ChatColour());
      PutScreenText(56, 24, "[WANTS CHAT]");
    }
    // What was just drawn is noted in the state that StatusLineOutOfDate is given at the next
    // refresh.
    status_state.ShownTimeLeft = record.TimeLeft();
    status_state.ShownWantsChat = record.WantsChat();
    SetLocalAttribute(saved);
    return;
  }
  if (page == 4) {
    uint32_t now = ticks();
    if (StatusLineOutOfDate(status_state, record, now)) {
      status_state.ClockRefreshTick = now;
      uint8_t saved = CurrentAttribute();
      SetLocalAttribute(StatusColour());
      PutScreenText(67, 23, "[Time:" + TimeText(false, false) + "]");
      SetLocalAttribute(saved);
    }
  }
}

}  // namespace

void RefreshStatusLine() {
  Refresh([] { return platform::clock().Ticks(); });
}

// Out of line: the key poll (flattened) refreshes only when the bar is out of date.
[[gnu::noinline]] void RefreshStatusLine(uint32_t now_ticks) {
  Refresh([now_ticks] { return now_ticks; });
}

// Left and top count from 1. The header also keeps the cursor, the remote attribute and the status
// page; the cells follow row by row, two bytes each, so 80 by 25 takes 4000 bytes.
// RestoreScreenRect relies on this exact order.
std::unique_ptr<ScreenRectBuffer> SaveScreenRect(uint8_t left, uint8_t top, uint8_t width, uint8_t height) {
  auto buffer = std::make_unique<ScreenRectBuffer>();
  buffer->header[0] = left;
  buffer->header[1] = top;
  buffer->header[2] = static_cast<uint8_t>(Screen().Column());
  buffer->header[3] = static_cast<uint8_t>(Screen().Row());
  buffer->header[4] = width;
  buffer->header[5] = height;
  buffer->header[6] = RemoteAttribute();
  buffer->header[7] = ExitInfo().StatusLinePage();
  buffer->cells.reserve(static_cast<size_t>(width) * height * 2);
  const LocalScreen& screen = Screen();
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      const int column = left - 1 + c, row = top - 1 + r;
      buffer->cells.push_back(screen.CellChar(column, row));
      buffer->cells.push_back(screen.CellAttribute(column, row));
    }
  }
  return buffer;
}

// Takes ownership of the buffer, which is freed on return, so a saved rectangle can be restored
// once; null does nothing.
void RestoreScreenRect(std::unique_ptr<ScreenRectBuffer> buffer) {
  if (!buffer) return;
  const uint8_t* h = buffer->header;
  LocalScreen& screen = Screen();
  screen.Goto(h[2], h[3]);
  SetBothAttributes(h[6]);
  size_t i = 0;
  for (int r = 0; r < h[5]; ++r) {
    for (int c = 0; c < h[4]; ++c, i += 2) screen.PutCell(h[0] - 1 + c, h[1] - 1 + r, buffer->cells[i], buffer->cells[i + 1]);
  }
  // On an 80 by 25 screen only the full size adds up to 105. The 10 added forces a redraw even if
  // the saved page is the current one, and sets the text area again.
  if (h[4] + h[5] == 105) ShowStatusPage(static_cast<uint8_t>(h[7] + 10));
}

}  // namespace vesk
