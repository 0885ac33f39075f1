// The local screen: the sysop's view of what the caller's terminal shows.
//
// One object, LocalScreen, owns what drawing it needs between calls: the
// local attribute (CurrentAttribute), AVATAR insert mode, the ANSI parser's
// state and the cursor position ESC "[s" saved. It draws through the host's
// console (cursor and window) into the video buffer's cells, and no other
// output code writes cells, moves the cursor or changes the attribute:
//
//   Feed          text that went to the caller, through the ANSI parser:
//                 text runs drawn as runs (in insert mode each drawn byte
//                 first shifts the rest of its row right), sequences carried
//                 out
//   ConsoleText   bytes for the local console alone, as the DOS console
//                 wrote them (BEL, BS, CR and LF acted on, no escape
//                 sequences): the program's standard output while the door's
//                 channels are not installed
//   ApplyAvatar   the local effect of one complete AVATAR code, as the AVATAR
//                 parser collected it (the code itself goes to the caller
//                 from the AVATAR filter)
//
// Every read answers by value: nothing outside can keep a reference into it.
// Codes that set the colour set the caller's attribute too (the same code has
// gone, or is about to go, to the caller), through the sink's operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "output/ansi_parser.h"

namespace vesk {

class LocalScreen {
 public:
  void Feed(const char* bytes, size_t n);
  void Feed(std::string_view text) { Feed(text.data(), text.size()); }
  void ConsoleText(const char* bytes, size_t n);
  // `code` holds the whole code, `length` bytes: 0Ch, 19h ch count, or 16h
  // and its command with the command's parameters. The pattern repeat
  // (16h 19h) has no local effect of its own: its text is written again.
  void ApplyAvatar(const uint8_t* code, size_t length);

  // Screen control's own local effects.
  void Goto(int column, int row);  // window-relative, 1-based; outside the window: nothing
  void ClearWindow();              // in the local attribute, cursor to the top left
  void ClearToEndOfLine();

  // The local attribute: bits 0-2 foreground, 3 intensity, 4-6 background,
  // 7 blink.
  uint8_t Attribute() const { return attribute_; }
  void SetAttribute(uint8_t attribute) { attribute_ = attribute; }
  // AVATAR insert mode.
  bool InsertMode() const { return insert_mode_; }
  void SetInsertMode(bool on) { insert_mode_ = on; }
  // The cursor, 1-based in the window.
  int Column() const;
  int Row() const;

  // The status bar's rows and saved rectangles of the screen: cells written
  // and read where they stand (0-based column and row on the screen), the
  // cursor not moved. A cell outside the screen is not written, and reads
  // as a blank in 07h.
  void PutText(int column, int row, std::string_view text, uint8_t attribute);
  void PutCell(int column, int row, uint8_t ch, uint8_t attribute);
  uint8_t CellChar(int column, int row) const;
  uint8_t CellAttribute(int column, int row) const;
  // The text area becomes rows 1 to `bottom` (the whole width): the window
  // that leaves the status bar's rows alone, or takes them in again. The
  // cursor stays where it stands on the screen, moved up to `bottom` when
  // below it.
  void SetTextArea(int bottom);
  // The ANSI parser as it stands (a copy: for checks).
  AnsiParserState AnsiParser() const { return ansi_; }

  bool operator==(const LocalScreen&) const = default;

 private:
  template <bool kInsert>
  struct Events;
  void AnsiFinal(uint8_t final, const AnsiParserState& s, uint8_t attr);
  void Repeat(uint8_t ch, int count);
  void ScrollArea(bool upwards, uint8_t lines, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right);
  void FillArea(uint8_t a, uint8_t ch, uint8_t rows, uint8_t columns);
  void DeleteCharacter();
  void SetBothAttributes(uint8_t attribute);

  // What an SGR sequence does to an attribute, wherever it stands: attr =
  // (attr & keep) | set.
  struct SgrChange {
    uint8_t keep;
    uint8_t set;
  };

  AnsiParserState ansi_;
  AnsiSequenceMemo<SgrChange> sequences_;
  uint8_t saved_column_ = 0;  // ESC "[s": both 0 until then
  uint8_t saved_row_ = 0;
  uint8_t attribute_ = 0x07;
  bool insert_mode_ = false;  // each byte drawn first shifts the rest of its row one cell right
};

LocalScreen& Screen();

}  // namespace vesk
