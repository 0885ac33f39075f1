#include "app/disclaimer.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "bbs/door_log.h"
#include "bbs/drop_files.h"
#include "console/key_input.h"
#include "console/status_line.h"
#include "core/door_state.h"
#include "core/file_io.h"
#include "core/program.h"
#include "lifecycle/door.h"
#include "output/screen_control.h"
#include "output/std_channels.h"
#include "platform/dos.h"
#include "platform/host.h"
#include "platform/signals.h"
#include "platform/sysop_report.h"
#include "serial/fossil_port.h"
#include "session/file_display.h"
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

// One value of varnotte.cfg as read: the number as written (before it is
// taken modulo 256) and the line it stands on.
struct ConfigValue {
  bool present = false;
  int32_t written = 0;
  int line = 0;
  uint8_t Taken() const { return static_cast<uint8_t>(written & 0xFF); }
};

// Reads varnotte.cfg's text token by token, each value followed by the rest
// of its line. `source` names the file for the sysop's line when a token is
// no number.
class ConfigReader {
 public:
  ConfigReader(std::string_view text, std::string_view source) : text_(text), source_(source) {}

  ConfigValue Next() {
    ConfigValue v;
    while (!AtEnd() && static_cast<uint8_t>(text_[pos_]) <= 0x20) SkipByte();
    v.line = line_;
    if (AtEnd()) return v;
    std::string token;
    while (!AtEnd() && static_cast<uint8_t>(text_[pos_]) > 0x20 && token.size() < kMaxToken) token += text_[pos_++];
    // A token longer than 32 bytes is cut there; what follows is the rest of
    // the line and is skipped with it.
    ParsedNumber n = ParseNumber(token);
    if (!n.ok) {
      if (!source_.empty()) platform::ReportFailure("read", source_, "\"" + token + "\" is not a number");
      RunError(kErrorInvalidNumber);
    }
    // A line ends at CR LF, LF or a lone CR: a configuration saved with any of
    // them gives its eight values, not one value and seven zeroes.
    while (!AtEnd() && text_[pos_] != '\n' && text_[pos_] != '\r') ++pos_;
    if (!AtEnd()) SkipByte();
    v.present = true;
    v.written = n.value;
    return v;
  }
  // The line the reading stands on.
  int line() const { return line_; }

 private:
  bool AtEnd() const { return pos_ >= text_.size() || text_[pos_] == '\x1A'; }
  // Steps over one byte, counting a CR LF, an LF or a lone CR as one line end.
  void SkipByte() {
    const char c = text_[pos_++];
    if (c == '\r' && !AtEnd() && text_[pos_] == '\n') ++pos_;
    if (c == '\r' || c == '\n') ++line_;
  }

  std::string_view text_;
  std::string_view source_;
  size_t pos_ = 0;
  int line_ = 1;
};

// The ranges the labels are drawn in: columns 1 to 80, rows 1 to 23 (rows 24
// and 25 hold the status bar of page 8), a foreground of 0 to 15 and a
// background of 0 to 7. A value outside is not refused: MoveCursor,
// SetForeground and SetBackground make of it what they make of it, and the
// sysop hears what was taken.
enum class ValueKind { kColumn, kRow, kForeground, kBackground };

void ReportOutOfRange(std::string_view source, const ConfigValue& v, std::string_view label, ValueKind kind) {
  const int taken = v.Taken();
  std::string what, range, as;
  switch (kind) {
    case ValueKind::kColumn:
      if (v.written >= 1 && v.written <= 80) return;
      what = "column", range = "1 to 80", as = std::to_string(std::clamp(taken, 1, 80));
      break;
    case ValueKind::kRow:
      if (v.written >= 1 && v.written <= 23) return;
      what = "row", range = "1 to 23", as = std::to_string(std::clamp(taken, 1, 23));
      break;
    case ValueKind::kForeground:
      if (v.written >= 0 && v.written <= 15) return;
      what = "foreground", range = "0 to 15";
      as = std::to_string(taken & 0x0F) + ((taken & 0xF0) != 0 ? ", blinking" : "");
      break;
    case ValueKind::kBackground:
      if (v.written >= 0 && v.written <= 7) return;
      what = "background", range = "0 to 7", as = std::to_string(taken & 0x07);
      break;
  }
  platform::WriteStderr("vesk: " + std::string(source) + " line " + std::to_string(v.line) + ": the " +
                        std::string(label) + " " + what + " " + std::to_string(v.written) + " is out of range (" +
                        range + "): taken as " + as + "\n");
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
  return ParseVarnotteConfig(text, file.ForSysop());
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
  ConfigReader reader(text, source);
  struct Field {
    uint8_t VarnotteConfig::*member;
    const char* label;
    ValueKind kind;
  };
  static constexpr Field kFields[] = {
      {&VarnotteConfig::YesColumn, "YES label's", ValueKind::kColumn},
      {&VarnotteConfig::YesRow, "YES label's", ValueKind::kRow},
      {&VarnotteConfig::NoColumn, "NO! label's", ValueKind::kColumn},
      {&VarnotteConfig::NoRow, "NO! label's", ValueKind::kRow},
      {&VarnotteConfig::SelectedForeground, "highlighted label's", ValueKind::kForeground},
      {&VarnotteConfig::SelectedBackground, "highlighted label's", ValueKind::kBackground},
      {&VarnotteConfig::NormalForeground, "other label's", ValueKind::kForeground},
      {&VarnotteConfig::NormalBackground, "other label's", ValueKind::kBackground},
  };
  VarnotteConfig c;
  size_t read = 0;
  for (const Field& field : kFields) {
    const ConfigValue v = reader.Next();
    if (!v.present) break;
    ++read;
    c.*field.member = v.Taken();
    if (!source.empty()) ReportOutOfRange(source, v, field.label, field.kind);
  }
  // The end of the file before a value gives 0 for it and for the rest.
  if (read < std::size(kFields) && !source.empty()) {
    const size_t missing = std::size(kFields) - read;
    platform::WriteStderr("vesk: " + std::string(source) + " line " + std::to_string(reader.line()) +
                          ": the file ends after " + std::to_string(read) + " of its 8 values: " +
                          (missing == 1 ? std::string("the last is") : "the last " + std::to_string(missing) + " are") +
                          " taken as 0\n");
  }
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
