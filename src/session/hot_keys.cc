#include "session/hot_keys.h"

#include <string>

#include "bbs/bbs_config.h"
#include "bbs/door_log.h"
#include "bbs/drop_files.h"
#include "bbs/language.h"
#include "bbs/node_files.h"
#include "console/key_input.h"
#include "console/status_line.h"
#include "console/time_accounting.h"
#include "core/door_state.h"
#include "core/program.h"
#include "output/local_screen.h"
#include "output/screen_control.h"
#include "output/std_channels.h"
#include "output/text_channel.h"
#include "platform/host.h"
#include "platform/scan_codes.h"
#include "platform/signals.h"
#include "serial/fossil_port.h"
#include "session/external_programs.h"
#include "session/file_display.h"
#include "util/text.h"

namespace vesk {

namespace {

constexpr char kBs = '\x08';
constexpr char kCr = '\x0D';
constexpr char kEsc = '\x1B';

// Scan codes of the keys the door binds.
constexpr uint8_t kAltQ = 16, kAltO = 24, kAltS = 31, kAltG = 34, kAltH = 35, kAltJ = 36, kAltL = 38, kAltN = 49;

const std::string kBlankRow(80, ' ');

template <int K>
void SysopKey() {
  RunSysopKeyCommand(K);
}

// Values 0 to 254 from a 32-bit xorshift generator, seeded from the clock.
uint8_t NoiseValue() {
  HotKeyState& hot_key_state = HotKeys();
  uint32_t& x = hot_key_state.NoiseSeed;
  if (x == 0) x = static_cast<uint32_t>(platform::clock().MonotonicMs()) * 2654435761u | 1u;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return static_cast<uint8_t>(x % 255);
}

// Noise must never act as a code on either screen: the bytes that start or
// end an inline code that acts (waits, clears, colours, pauses, AVATAR codes,
// a run code's 18h and the "|" that ends a run or file code), the flow
// control bytes and the backtick are left out.
bool NoiseExcluded(uint8_t c) {
  switch (c) {
    case 0x01: case 0x06: case 0x0B: case 0x0C: case 0x11: case 0x13:
    case 0x16: case 0x17: case 0x18: case 0x19: case 0x1A: case 0x60:
    case 0x7C:
      return true;
    default:
      return false;
  }
}

}  // namespace

void InstallDefaultHotKeys() {
  HotKeyState& hot_key_state = HotKeys();
  auto& table = hot_key_state.HotKeyTable;
  table.fill(nullptr);
  table[kAltQ] = QuitToBbs;
  table[kAltO] = OverridePaging;
  table[kAltS] = EnterSecurity;
  table[kAltG] = SendLineNoise;
  table[kAltH] = HangUpCaller;
  table[kAltJ] = ShellToDos;
  table[kAltL] = LockOutCaller;
  table[kAltN] = ToggleSysopNext;
  table[platform::scan::kUp] = AddMinute;
  table[platform::scan::kDown] = RemoveMinute;
  constexpr uint8_t f1 = platform::scan::kAltF1;
  table[f1 + 0] = SysopKey<1>;
  table[f1 + 1] = SysopKey<2>;
  table[f1 + 2] = SysopKey<3>;
  table[f1 + 3] = SysopKey<4>;
  table[f1 + 4] = SysopKey<5>;
  table[f1 + 5] = SysopKey<6>;
  table[f1 + 6] = SysopKey<7>;
  table[f1 + 7] = SysopKey<8>;
  table[f1 + 8] = SysopKey<9>;
  table[f1 + 9] = SysopKey<10>;
}

char ReadLocalKey() {
  platform::LocalKeyboard& keyboard = *platform::host().keyboard;
  while (!keyboard.KeyPressed()) {
    // A hang-up or termination signal, or a sysop's terminal that went away,
    // must not leave the door waiting here for good (the watchdogs do not run
    // meanwhile): the prompt counts as cancelled.
    if (platform::HangupSignalled() || keyboard.Gone()) return kEsc;
    platform::WaitForLocalKey();
  }
  return static_cast<char>(keyboard.ReadKey());
}

void QuitToBbs() { EndProgram(0); }

void OverridePaging() {
  if (KeyInput().StatusKeysLocked) return;
  platform::host().view->SpeakerOff();
  const uint8_t saved = CurrentAttribute();
  SetLocalAttribute(StatusColour());
  PutScreenText(0, 23, PadRightSpaces("Paging options: Paging Hours/Off/oN. (H/O/N)", 80));
  PutScreenText(0, 24, kBlankRow);
  SetLocalAttribute(saved);

  static constexpr std::string_view kChoices = "HON";
  char c;
  do {
    c = UpCaseChar(ReadLocalKey());
  } while (c != kEsc && kChoices.find(c) == std::string_view::npos);
  if (c != kEsc) WritePageStatus(static_cast<uint8_t>(kChoices.find(c) + 1));
  ShowStatusPage(static_cast<uint8_t>(ExitInfo().StatusLinePage() + 10));
}

void EnterSecurity() {
  if (KeyInput().StatusKeysLocked) return;
  const uint8_t saved = CurrentAttribute();
  SetLocalAttribute(StatusColour());
  uint16_t value = ExitInfo().SecurityLevel();
  bool first = true;
  PutScreenText(0, 24, kBlankRow);
  char c;
  do {
    PutScreenText(0, 23, PadRightSpaces("Enter new security: " + NumberText(value) + "_", 80));
    do {
      c = ReadLocalKey();
    } while (c != kBs && c != kCr && c != kEsc && !(c >= '0' && c <= '9'));
    // Typing starts a new number; BS and Enter work on the one shown.
    if (first && c != kBs && c != kCr) value = 0;
    if (c == kBs) {
      value = static_cast<uint16_t>(value / 10);
    } else if (c >= '0' && c <= '9') {
      uint32_t next = value * 10u + static_cast<uint32_t>(c - '0');
      if (next <= 65535) value = static_cast<uint16_t>(next);
    }
    first = false;
  } while (c != kCr && c != kEsc);
  if (c == kCr) ApplySecurityLimits(value);
  ShowStatusPage(static_cast<uint8_t>(ExitInfo().StatusLinePage() + 10));
  SetLocalAttribute(saved);
}

void SendLineNoise() {
  for (int count = 0; count <= 50;) {
    uint8_t c = NoiseValue();
    if (c > 32) c = NoiseValue();
    if (c > 32) c = NoiseValue();
    if (NoiseExcluded(c)) continue;
    StdWrite(std::string(1, static_cast<char>(c)));
    ++count;
  }
}

void HangUpCaller() {
  if (Door().LocalOnly) EndProgram(0);
  // The next watchdog run finds the carrier gone, logs it and ends the door.
  SetDtr(false);
}

void ShellToDos() {
  const DoorState& door = Door();
  const bool muted = door.RemoteMuted;
  SetRemoteMuted(false);
  StdWrite(door.ShellMessageBefore);
  std::unique_ptr<ScreenRectBuffer> screen = SaveScreenRect(1, 1, 80, 25);
  ShowStatusPage(10);
  Screen().ClearWindow();  // the caller's screen stays as it is
  RunExternalProgram(Config().ShellUseExecHook() ? "*C*M" : "*C");
  RestoreScreenRect(std::move(screen));
  StdWrite(door.ShellMessageAfter);
  SetRemoteMuted(muted);
}

void LockOutCaller() {
  ExitInfo().SetSecurityLevel(0);
  if (!Door().LocalOnly) PurgeOutput();
  SetStopKeys("");
  StdWrite("`a255:`a7:");
  ClearScreen();
  if (DisplayFile("LockOut", "", 0) != 0) StdWriteLine(PromptText(37));
  DoorLog("User disconnected after lockout message.");
  DrainOutput();
  // All the time that is left, in steps the 16-bit adjustment can take.
  while (ExitInfo().TimeLeft() > 0) {
    const uint16_t left = ExitInfo().TimeLeft();
    AdjustTime(static_cast<int16_t>(-(left > 32767 ? 32767 : left)));
  }
  SetDtr(false);
  EndProgram(0);
}

void ToggleSysopNext() {
  ExitInfo().SetSysopNext(!ExitInfo().SysopNext());
  if (!KeyInput().StatusKeysLocked) ShowStatusPage(11);
}

void AddMinute() {
  AdjustTime(1);
  if (!KeyInput().StatusKeysLocked) ShowStatusPage(1);
}

void RemoveMinute() {
  // The part of a minute already counted is not charged: this minute is.
  ChargeCurrentMinute();
  if (!KeyInput().StatusKeysLocked) ShowStatusPage(1);
  DoorTick();
}

void RunSysopKeyCommand(int k) {
  const std::string command = Trim(Config().SysopKeyCommand(k));
  if (command.empty() || command[0] == '?') return;
  if (command[0] == '#') {
    DisplayFile(std::string_view(command).substr(1), "sS", 1);
    return;
  }
  ClearScreen();
  StdWriteLine(PromptText(473));
  RunExternalProgram(command);
}

}  // namespace vesk
