// What the caller and the sysop see: writing text with the inline codes,
// colours and cursor moves, display files, line input, untrusted text.
#pragma once

/// @file vesk/screen.h
/// @brief Output to both screens, colours and the cursor, display files,
/// line input, and text from other callers.
///
/// After OpenDoor, the standard output is the door's output channel: every
/// write request goes to the caller's terminal (unless RemoteMuted()) and to
/// the sysop's local screen, with the inline codes (the backtick codes such
/// as `` `F14: ``, the control codes, AVATAR) acting on both; see the guide's
/// table of inline codes. Text is code page 437, one byte per character; a
/// caller's UTF-8 terminal gets it converted on the link. Colours are PC
/// colour numbers: 0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
/// 6 brown, 7 light grey, 8 to 15 their bright forms. Before OpenDoor all of
/// this reaches the local console only. No function here fails: a lost
/// carrier or the time used up ends the program instead (see vesk/door.h).

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk {

/// Writes text to the standard output in one write request (after OpenDoor:
/// both screens, with the inline codes acting).
/// @param bytes the text
void StdWrite(std::string_view bytes);
/// Writes text and a line end (CR LF) in one write request.
/// @param bytes the text; none for an empty line
void StdWriteLine(std::string_view bytes = {});
/// Reads one line typed by the caller (or the sysop), echoed as it is typed,
/// with Backspace for corrections; the sysop's hot keys, the time limit and
/// the inactivity timer go on while it waits.
/// @return the line without its line end (up to 126 characters: further
///         ones are neither shown nor stored); an empty
///         line before OpenDoor.
std::string StdReadLine();

/// Sets the foreground colour on both screens. A value of 16 or more sets
/// blink too (its low four bits are the colour); below 16 blink goes off.
/// @param colour the PC colour number
void SetForeground(uint8_t colour);
/// Sets the background colour on both screens.
/// @param colour the PC colour number; only its low three bits count (0 to 7)
void SetBackground(uint8_t colour);
/// Switches the foreground to its dark form (clears the intensity bit).
void LowIntensity();
/// Switches the foreground to its bright form (sets the intensity bit).
void HighIntensity();
/// Sends the current colour to the caller's terminal if it may differ there
/// (the colour functions do this themselves).
void SendAttribute();
/// Moves the cursor on both screens, in the shortest codes for the caller's
/// terminal. A plain-text caller's cursor is moved with line ends, spaces and
/// backspaces, so it can go down and sideways only.
/// @param column from 1 (up to 80)
/// @param row from 1 (up to the last row above the status bar)
void MoveCursor(uint8_t column, uint8_t row);
/// Clears both screens, sets the colour to cyan on black, and shows the node
/// messages waiting for the caller. While RemoteMuted() only the sysop's
/// screen is cleared.
void ClearScreen();
/// Clears from the cursor to the end of the line on both screens.
void ClearToEndOfLine();
/// Writes a character several times (as one AVATAR code when the caller's
/// terminal takes AVATAR and the count is above 2).
/// @param ch the character
/// @param count how many times
void RepeatChar(char ch, uint8_t count);

/// Shows a display file on both screens, with its inline codes acting. The
/// variant is the first that opens of `NAME.VSK` (inline codes, for every
/// terminal), `NAME.RIP` (a RIP caller), `NAME.AVT` (an AVATAR caller),
/// `NAME.ANS` (an ANSI caller) and `NAME.ASC` (plain text), looked for in the
/// caller's language's text directory, then in the door's own directory
/// (ProgramDirectory()), the current directory and the BBS's text directory;
/// last the name as given.
/// @param name a file name without extension, or a path (a name with a
///        backslash, a slash or a dot is opened as given)
/// @param keys stop keys: typing one of them stops the display; empty for none
/// @param paging 0 for no pauses; any other value pauses after every screen
///        (the caller's screen length) with the "Continue? [Yes/no/=]" prompt
/// @return 0 shown to the end; 1 no such file (nothing shown); 2 the caller
///         chose quit at the pause; any other value the stop key typed, or a
///         key typed while the file was shown.
uint8_t DisplayFile(std::string_view name, std::string_view keys, uint8_t paging);

/// Sets the stop keys of the output: typing one of them while text is being
/// written stops it (the rest of that text is dropped).
/// @param keys the keys, or empty for none
void SetStopKeys(std::string_view keys);

/// While an UntrustedText lives, the text written is taken to be another
/// caller's (a one-liner, a message): its codes that would run a program,
/// show a file, hang up, pause or wait for a key are shown as plain text instead of acting,
/// and its AVATAR repeats write no more than a fixed budget. Colours and
/// cursor codes still act. A code the text leaves unfinished (an AVATAR
/// code, a backtick code) ends with it, so nothing of it carries over into
/// the door's own text. Make one around every write of text the door did not
/// write itself.
class UntrustedText {
 public:
  /// Starts treating the text written as untrusted.
  UntrustedText();
  /// Goes back to what was in force before.
  ~UntrustedText();
  UntrustedText(const UntrustedText&) = delete;             ///< not copied
  UntrustedText& operator=(const UntrustedText&) = delete;  ///< not assigned

 private:
  bool saved_;
};

}  // namespace vesk
