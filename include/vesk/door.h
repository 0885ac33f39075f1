// The life of a door on the kit: starting it, opening it for the caller,
// ending it, and what the door knows of the call.
#pragma once

/// @file vesk/door.h
/// @brief Running a door: RunDoor, OpenDoor, the ends of the program, the
/// caller's record, the BBS's configuration, the log and the time limit.
///
/// A door's main() calls RunDoor with the door's own function; that function
/// calls OpenDoor first, before it writes anything to the caller. However the
/// program ends (the function returning, EndProgram, a run-time error, the
/// caller's time used up, a lost carrier, a sysop's hot key), the library's
/// exit handler writes the caller's record back to EXITINFO.BBS for the BBS
/// and logs the end.
///
/// Nothing here reports failure by an error code or an exception that the
/// door is meant to catch: a failure the door cannot go on after ends the
/// program through the exit handler (a run-time error, see RunError); a
/// failure on the log or the activity file is swallowed.

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

#include "vesk/records.h"

namespace vesk {

/// Runs a door: sets up the console, detects a multitasker, prepares the door
/// services (exit handler, directories, the sysop's hot keys), then calls
/// `application`. At whatever end, the exit handler runs once.
/// @param application the door itself; its first act is OpenDoor()
/// @return the program's exit code: that of EndProgram, the code of a
///         run-time error, or 0 when `application` returns. main() returns it.
int RunDoor(void (*application)());

/// Opens the door for the caller: finds the BBS and reads its configuration,
/// reads the drop files (the caller's record), loads the caller's language,
/// opens the caller's port, installs the door's channels on standard input
/// and output, shows the status bar, starts the time limit and the
/// inactivity timer, sets the activity text and clears the screen.
/// Call it once, before anything is written to the caller.
/// Errors: without a usable BBS installation or drop files it writes one line
/// (beginning with FEh) to the local console and ends the program with exit
/// code 0.
void OpenDoor();

/// Sets the door's name and second information line, as the sysop's status
/// bar shows them (status page 6).
/// @param name the door's name, up to 80 characters (longer is cut)
/// @param info_line one line about what the caller does, up to 80 characters
void SetDoorInfo(std::string_view name, std::string_view info_line);

/// Ends the program now, through the exit handler (which writes the caller's
/// record back). Destructors of the door's own objects run on the way out.
/// @param exit_code the exit code the BBS gets
[[noreturn]] void EndProgram(int exit_code);

/// Where a run-time error was raised, shown as SSSS:OOOO in the log line
/// "Runtime error N at SSSS:OOOO.". `where-error --src DIR SSSS:OOOO` names
/// the source file and line.
struct ErrorLocation {
  uint16_t Segment = 0;  ///< 16-bit id of the source file (a hash of its base name)
  uint16_t Offset = 0;   ///< the line in that file

  /// Two locations are equal when segment and offset are.
  bool operator==(const ErrorLocation&) const = default;
};

/// Run-time error: a record read came short of a whole record.
inline constexpr int kErrorReadPastEnd = 100;
/// Run-time error: a write did not write all its bytes.
inline constexpr int kErrorDiskWrite = 101;
/// Run-time error: an operation on a file that is not open.
inline constexpr int kErrorFileNotOpen = 103;
/// Run-time error: text read as a number is not one.
inline constexpr int kErrorInvalidNumber = 106;
/// Run-time error: a value out of its range.
inline constexpr int kErrorRangeCheck = 201;
/// Run-time error: the door's own, for a state it cannot go on in.
inline constexpr int kErrorCallerError = 255;

/// Ends the program with a run-time error raised here: the exit handler logs
/// "Runtime error CODE at SSSS:OOOO." and writes the caller's record back.
/// @param code the error code: a DOS error code (2 file not found, 5 access
///        denied ...) or one of the kError constants; it becomes the exit code
/// @param where the place it was raised; leave it out to mean the caller's line
[[noreturn]] void RunError(int code, std::source_location where = std::source_location::current());

/// The location a run-time error raised at `where` reports.
/// @param where a place in a source file
/// @return its segment (from the file's base name) and offset (its line).
ErrorLocation ErrorLocationOf(const std::source_location& where);

/// A location as the log shows it.
/// @param location the location
/// @return "SSSS:OOOO": four upper-case hexadecimal digits, a colon, four more.
std::string FormatLocation(ErrorLocation location);

/// The caller's record, read from EXITINFO.BBS by OpenDoor. The door may
/// change it (the time left, the security level, the flags ...): the exit
/// handler writes it back for the BBS.
/// @return the record; all zero before OpenDoor.
ExitInfoRecord& ExitInfo();

/// The BBS's main configuration, read from CONFIG.RA by OpenDoor. Changes
/// stay in the door (the file is never written).
/// @return the record; all zero before OpenDoor.
ConfigRecord& Config();

/// @return this door's node number (from the BBS's files; 1 when they name none).
uint8_t NodeNumber();
/// @return true on a local call: no caller on a line, only the sysop's screen.
bool LocalOnly();
/// @return whether the caller's terminal takes ANSI codes (from the caller's record).
bool AnsiEnabled();
/// @return whether the caller's terminal takes AVATAR codes (from the caller's record).
bool AvatarEnabled();
/// @return whether output goes to the sysop's screen only (SetRemoteMuted).
bool RemoteMuted();
/// Sends output to the sysop's screen only, or to both screens again. What is
/// written while muted never reaches the caller.
/// @param muted true: the sysop's screen only; false: both screens
void SetRemoteMuted(bool muted);
/// @return the directory the door's program file is in, with a separator at
///         its end: where the door keeps its own files.
std::string ProgramDirectory();

/// Appends one line to the BBS's log, in the log style CONFIG.RA sets, with
/// the time in front. Never fails visibly: a log that cannot be written is
/// left alone.
/// @param text the line, up to 255 characters
void DoorLog(std::string_view text);

/// Sets what this node's caller is doing, as other nodes and the BBS's
/// "who is on" list show it (USERDOES.n).
/// @param text the activity; the first 70 characters are kept
void SetActivity(std::string_view text);

/// Gives the caller minutes, or takes them away (ExitInfo().TimeLeft()). It
/// never ends the call itself: with 0 minutes left the call ends at the next
/// door minute, after the default minute hook told the caller.
/// @param minutes positive: minutes added to the caller's time left;
///        negative: minutes taken from it
void AdjustTime(int16_t minutes);

/// What the door is told at every door minute; the function's argument is
/// the caller's minutes left, after this minute was taken.
using MinuteHookFn = void (*)(uint16_t minutes_left);
/// Sets the function told at every door minute (OpenDoor sets
/// DefaultMinuteHook, which warns the caller as the end draws near and ends
/// the call when the time is up).
/// @param hook the function, or nullptr for none (the time is still counted)
void SetMinuteHook(MinuteHookFn hook);
/// The library's minute hook: with 1 to 3 minutes left it warns the caller
/// ("WARNING -- Time remaining: N minutes!" in the caller's language); with 0
/// it tells the caller the daily time limit is exceeded (the call then ends
/// with exit code 0); otherwise nothing.
/// @param minutes_left the caller's minutes left
void DefaultMinuteHook(uint16_t minutes_left);

/// What the door is told of idle minutes (no key from the caller).
/// The function's argument is the idle minutes so far; it returns true to end
/// the call for inactivity.
using InactivityHookFn = bool (*)(uint16_t idle_minutes);
/// Sets the function told of idle minutes (OpenDoor sets DefaultInactivityHook).
/// @param hook the function, or nullptr for none
void SetInactivityHook(InactivityHookFn hook);
/// The library's inactivity hook: warns the caller after 3 idle minutes and
/// says goodbye after 4 (the door then logs the timeout, hangs up and ends).
/// @param idle_minutes minutes since the caller's last key
/// @return true when the call is to end.
bool DefaultInactivityHook(uint16_t idle_minutes);
/// Turns the inactivity timer on or off (on after OpenDoor). A door that
/// waits for something else than the caller (another node) turns it off.
/// @param enabled true to count idle minutes
void EnableInactivityTimer(bool enabled);

}  // namespace vesk
