#include "app/disclaimer.h"

#include <string>

#include "bbs/door_log.h"
#include "console/key_input.h"
#include "console/status_line.h"
#include "lifecycle/door.h"
#include "lifecycle/door_state.h"
#include "lifecycle/drop_files.h"
#include "lifecycle/file_io.h"
#include "lifecycle/program.h"
#include "output/file_display.h"
#include "output/screen_control.h"
#include "output/std_channels.h"
#include "platform/dos.h"
#include "platform/host.h"
#include "platform/signals.h"
#include "platform/sysop_report.h"
#include "serial/fossil_port.h"
#include "util/text.h"

namespace varnotte {

using namespace vesk;
namespace dos = vesk::platform::dos;

namespace {

constexpr std::string_view kYesLabel = "   YES   ";
constexpr std::string_view kNoLabel = "   NO!   ";
constexpr size_t kMaxToken = 32;

// The longest the door holds a caller who chose NO! while waiting for the
// modem to drop the carrier: the caller's remaining time, but never more than
// this. A modem that keeps the carrier with DTR low must not hold the node.
constexpr uint32_t kMaxHangUpSeconds = 60;

// Reads one number token from `text` at `pos`, then skips the rest of its line.
// `source` names the file for the sysop's line when a token is no number.
uint8_t NextValue(std::string_view text, size_t& pos, std::string_view source) {
  auto at_end = [&] { return pos >= text.size() || text[pos] == '\x1A'; };
  while (!at_end() && static_cast<uint8_t>(text[pos]) <= 0x20) ++pos;
  if (at_end()) return 0;
  std::string token;
  while (!at_end() && static_cast<uint8_t>(text[pos]) > 0x20 && token.size() < kMaxToken) token += text[pos++];
  // A token longer than 32 bytes is cut there; what follows is the rest of
  // the line and is skipped with it.
  ParsedNumber n = ParseNumber(token);
  if (!n.ok) {
    if (!source.empty()) platform::ReportFailure("read", source, "\"" + token + "\" is not a number");
    RunError(kErrorInvalidNumber);
  }
  // A line ends at CR LF, LF or a lone CR: a configuration saved with any of
  // them gives its eight values, not one value and seven zeroes.
  while (!at_end() && text[pos] != '\n' && text[pos] != '\r') ++pos;
  if (!at_end() && text[pos] == '\r') ++pos;
  if (!at_end() && text[pos] == '\n') ++pos;
  return static_cast<uint8_t>(n.value & 0xFF);
}

VarnotteConfig ReadConfigFile() {
  dos::File file;
  int error = file.Open(Door().ProgramDirectory + "varnotte.cfg", dos::Access::kRead, dos::Share::kDenyWrite);
  if (error != dos::kOk) {
    ReportFileFailure("open", file);
    RunError(error);
  }
  // Eight numbers and their comments: what lies past 64 KB is not read.
  const std::string text = ReadAllOrFail(file, 64 * 1024);
  file.Close();
  return ParseVarnotteConfig(text, file.Path());
}

// The disclaimer screen; a screen that does not open is left out, and the
// sysop is told which file and why.
void ShowDisclaimerScreen() {
  const std::string path = Door().ProgramDirectory + "varnotte.ans";
  if (DisplayFile(path, "", 0) != 1) return;
  dos::File probe;
  if (probe.Open(path, dos::Access::kRead, dos::Share::kDenyWrite) != dos::kOk) ReportFileFailure("show", probe);
}

void ApplyColours(uint8_t foreground, uint8_t background) {
  SetForeground(foreground);
  SetBackground(background);
}

void DrawLabels(const VarnotteConfig& cfg, int selection) {
  if (selection == 1) {
    ApplyColours(cfg.SelectedForeground, cfg.SelectedBackground);
  } else {
    ApplyColours(cfg.NormalForeground, cfg.NormalBackground);
  }
  MoveCursor(cfg.YesColumn, cfg.YesRow);
  StdWrite(kYesLabel);
  if (selection == 2) {
    ApplyColours(cfg.SelectedForeground, cfg.SelectedBackground);
  } else {
    ApplyColours(cfg.NormalForeground, cfg.NormalBackground);
  }
  MoveCursor(cfg.NoColumn, cfg.NoRow);
  StdWrite(kNoLabel);
}

void HangUp() {
  uint32_t limit = ExitInfo().TimeLeft() * 60u;
  if (limit > kMaxHangUpSeconds) limit = kMaxHangUpSeconds;
  uint64_t deadline = platform::clock().MonotonicMs() + limit * 1000ull;
  SetDtr(false);
  while (CarrierPresent() && !platform::HangupSignalled() && platform::clock().MonotonicMs() < deadline) {
    SetDtr(false);
    platform::WaitForInputOrTick();
  }
  // The line is still up after the whole wait: a modem that ignores DTR, or
  // a line without carrier detect. The caller was not hung up, and the sysop
  // should know.
  if (CarrierPresent() && !platform::HangupSignalled()) {
    DoorLog("Varnotte: Hang-up did not drop the carrier within " + std::to_string(limit) + " seconds.");
  }
  SetDtr(true);
}

}  // namespace

VarnotteConfig ParseVarnotteConfig(std::string_view text, std::string_view source) {
  size_t pos = 0;
  VarnotteConfig c;
  c.YesColumn = NextValue(text, pos, source);
  c.YesRow = NextValue(text, pos, source);
  c.NoColumn = NextValue(text, pos, source);
  c.NoRow = NextValue(text, pos, source);
  c.SelectedForeground = NextValue(text, pos, source);
  c.SelectedBackground = NextValue(text, pos, source);
  c.NormalForeground = NextValue(text, pos, source);
  c.NormalBackground = NextValue(text, pos, source);
  return c;
}

void DisclaimerMain() {
  OpenDoor();

  LockStatusKeys(true);
  SetDoorInfo("Dariduvuz v1.o1 bY tO^QX^WEN", ExitInfo().UserName() + " Are thinking if he is too lame");
  ShowStatusPage(8);
  EnableHotKeys(false);

  SetActivity("User entered varnotter");

  ShowDisclaimerScreen();

  int selection = 1;
  VarnotteConfig cfg = ReadConfigFile();

  MoveCursor(24, 24);
  StdWrite("`x1:`y1:`f0: `x-1:");
  DoorDelay(50);

  SetForeground(15);

  for (;;) {
    DrawLabels(cfg, selection);
    while (!KeyWaiting()) {
    }
    char key = ReadDoorKey();
    if (key == '\0' && KeyWaiting()) key = ReadDoorKey();
    if (key == 'M') ++selection;
    if (key == 'K') --selection;
    if (selection < 1) selection = 2;
    if (selection > 2) selection = 1;
    if (key == '\r') break;
  }

  if (selection == 2) {
    DoorLog("Varnotte: User where too lame");
    HangUp();
  } else {
    DoorLog("Varnotte: User wheren't too lame");
  }

  ShowCredits();
  EndProgram(0);
}

void ShowCredits() {
  struct Step {
    uint8_t column;
    uint8_t colour;
    std::string_view word;
  };
  static constexpr Step kSteps[] = {
      {1, 15, "Coded"},     {1, 3, "Coded"},     {1, 15, "Coded"},     {1, 8, "Coded"},
      {7, 15, "by"},        {7, 3, "by"},        {7, 15, "by"},        {7, 8, "by"},
      {10, 15, "Tovra^QX"}, {10, 3, "Tovra^QX"}, {10, 15, "Tovra^QX"}, {10, 8, "Tovra^QX"},
  };
  ClearScreen();
  SetForeground(8);
  StdWriteLine("Coded by Tovra^QX");
  for (const Step& step : kSteps) {
    MoveCursor(step.column, 1);
    SetForeground(step.colour);
    StdWrite(step.word);
    DoorDelay(100);
  }
}

}  // namespace varnotte
