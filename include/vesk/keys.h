// The keys a door receives: the sysop's keyboard and the caller's terminal
// merged into one stream of PC key codes.
#pragma once

/// @file vesk/keys.h
/// @brief Reading keys, waiting, and the sysop's hot keys.
///
/// A key is a character as the PC BIOS gave it: an ordinary key is its code
/// page 437 character; an extended key (a cursor key, F1 ...) is 00h followed
/// by its scan code (vesk::scan). The caller's cursor keys (ANSI and
/// application-mode sequences), Home and End arrive translated to the same
/// codes as the sysop's keys; CR LF and CR NUL are one Enter. Every wait here keeps the watchdogs going:
/// the time limit, the inactivity timer, the carrier check and the sysop's
/// hot keys act while the door waits, and any of them may end the program
/// (see vesk/door.h). No function here fails otherwise.

#include <cstdint>
#include <string_view>

namespace vesk {

/// Scan codes of the extended keys a door may receive (after a 00h).
namespace scan {
inline constexpr uint8_t kShiftTab = 0x0F;   ///< Shift-Tab
inline constexpr uint8_t kF1 = 0x3B;         ///< F1; F2 to F10 follow (3Ch to 44h)
inline constexpr uint8_t kF10 = 0x44;        ///< F10
inline constexpr uint8_t kHome = 0x47;       ///< Home
inline constexpr uint8_t kUp = 0x48;         ///< cursor up
inline constexpr uint8_t kPgUp = 0x49;       ///< Page Up
inline constexpr uint8_t kLeft = 0x4B;       ///< cursor left
inline constexpr uint8_t kCenter = 0x4C;     ///< keypad 5
inline constexpr uint8_t kRight = 0x4D;      ///< cursor right
inline constexpr uint8_t kEnd = 0x4F;        ///< End
inline constexpr uint8_t kDown = 0x50;       ///< cursor down
inline constexpr uint8_t kPgDn = 0x51;       ///< Page Down
inline constexpr uint8_t kIns = 0x52;        ///< Insert
inline constexpr uint8_t kDel = 0x53;        ///< Delete
inline constexpr uint8_t kShiftF1 = 0x54;    ///< Shift-F1; Shift-F2 to Shift-F10 follow (55h to 5Dh)
inline constexpr uint8_t kCtrlF1 = 0x5E;     ///< Ctrl-F1; Ctrl-F2 to Ctrl-F10 follow (5Fh to 67h)
inline constexpr uint8_t kAltF1 = 0x68;      ///< Alt-F1; Alt-F2 to Alt-F10 follow (69h to 71h)
inline constexpr uint8_t kAltF10 = 0x71;     ///< Alt-F10
inline constexpr uint8_t kAlt1 = 0x78;       ///< Alt-1; Alt-2 to Alt-0 follow (79h to 81h)
inline constexpr uint8_t kAltMinus = 0x82;   ///< Alt--
inline constexpr uint8_t kAltEquals = 0x83;  ///< Alt-=
inline constexpr uint8_t kF11 = 0x85;        ///< F11
inline constexpr uint8_t kF12 = 0x86;        ///< F12
}  // namespace scan

/// Polls both key sources once (and the watchdogs) without waiting.
/// @return true when a key is there to be read.
bool KeyWaiting();
/// Waits for a key and takes it.
/// @return the key's character; for an extended key 00h, and its scan code
///         on the next call.
char ReadDoorKey();
/// Drops every key typed so far (and any that arrives while it runs).
void FlushKeys();
/// Waits for one of the keys given, ignoring all others.
/// @param keys the keys accepted, compared exactly (give both cases of a
///        letter for either); 00h in the set accepts any extended key, whose
///        scan code is then dropped
/// @return the key typed.
char WaitForKeyIn(std::string_view keys);
/// Waits, keeping the keys, the watchdogs and the hot keys serviced. The time
/// is counted in BIOS ticks of 55 ms (27 ms or less: no wait).
/// @param milliseconds how long
void DoorDelay(uint16_t milliseconds);
/// @return the sysop's screen's cursor column, from 1.
uint8_t CursorColumn();
/// @return the sysop's screen's cursor row, from 1.
uint8_t CursorRow();

/// Turns the sysop's hot keys (Alt-H hang up, Alt-J shell, Up and Down for
/// minutes ... see the guide) on or off. They are on after OpenDoor; a door
/// that uses those keys itself turns them off.
/// @param enabled true for on
void EnableHotKeys(bool enabled);
/// Locks the status bar's keys (F1 to F10 pick the sysop's status page) or
/// unlocks them.
/// @param locked true: the function keys reach the door as keys instead
void LockStatusKeys(bool locked);

}  // namespace vesk
