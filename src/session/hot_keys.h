// Sysop hot keys: handlers bound to local extended keys by scan code.
#pragma once

#include <array>
#include <cstdint>

namespace vesk {

using HotKeyHandler = void (*)();

inline constexpr int kHotKeySlots = 151;  // scan codes 0..150

struct HotKeyState {
  std::array<HotKeyHandler, kHotKeySlots> HotKeyTable{};
  uint32_t NoiseSeed = 0;  // the line-noise generator; 0 until first used

  bool operator==(const HotKeyState&) const = default;
};

HotKeyState& HotKeys();

// Empties the table and installs the door's own handlers.
void InstallDefaultHotKeys();

// The handlers the door installs (a door application may bind them to other
// keys, or call them itself).
void QuitToBbs();         // Alt-Q
void OverridePaging();    // Alt-O
void EnterSecurity();     // Alt-S
void SendLineNoise();     // Alt-G
void HangUpCaller();      // Alt-H
void ShellToDos();        // Alt-J
void LockOutCaller();     // Alt-L
void ToggleSysopNext();   // Alt-N
void AddMinute();         // Up
void RemoveMinute();      // Down
void RunSysopKeyCommand(int k);  // Alt-F1 .. Alt-F10: k = 1 .. 10

// One key straight from the sysop's keyboard, waited for without spinning and
// without the watchdogs or the caller's keys (an extended key comes as 00h,
// then its scan code on the next call).
char ReadLocalKey();

}  // namespace vesk
