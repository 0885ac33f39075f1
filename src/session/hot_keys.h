// Sysop hot keys: handlers bound to local extended keys by scan code (the
// table the key poll calls them from is console/hot_key_table.h).
#pragma once

#include "console/hot_key_table.h"  // HotKeyState, HotKeys

namespace vesk {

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
