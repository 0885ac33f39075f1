// What a real terminal shows for the bytes a caller received: libvterm, a
// terminal emulator written elsewhere, is fed the bytes as a PC terminal
// program takes them and read back cell by cell, in PC terms (the CP437
// character and the PC colour numbers) or in ANSI terms (the character, the
// SGR colour numbers, bold and blink) to set beside the sysop's screen.
// Rows and columns count from 1, as the door's MoveCursor does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace vesk::platform {
class LocalConsole;
class VideoBuffer;
}  // namespace vesk::platform

namespace vesk::testing {

// One cell as an ANSI terminal holds it: the character (U+0020 for an empty
// cell), the SGR colour numbers (the defaults as 7 and 0, -1 for a colour
// given in RGB), reverse already applied, and bold and blink on their own.
struct AnsiCell {
  char32_t ch;
  int fg, bg;
  bool bold, blink;
};

class VtermScreen {
 public:
  explicit VtermScreen(int rows = 25, int columns = 80);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  // Feeds caller bytes as a PC terminal program takes them: control bytes
  // and 20h-7Eh as they are, 7Fh and 80h-FFh as their CP437 glyphs (7Fh is
  // the house), and ANSI.SYS's ESC [s and ESC [u as a save and restore of
  // the cursor position alone (libvterm knows only the DEC pair, which keeps
  // the colours too). A save or restore cut between two calls still counts.
  void Feed(std::string_view cp437);
  // Feeds bytes as they are: what a caller on a UTF-8 terminal gets.
  void FeedUtf8(std::string_view bytes);
  // The character at a cell as the terminal holds it (U+0020 for an empty cell).
  char32_t Glyph(int column, int row) const;
  // A cell in ANSI terms; outside the screen, a blank in light grey on black.
  AnsiCell Ansi(int column, int row) const;

  // The character at a cell as a CP437 byte ('?' for a glyph CP437 lacks;
  // an empty cell is a blank).
  uint8_t Char(int column, int row) const;
  // `length` characters from a cell on, as CP437 bytes.
  std::string Text(int column, int row, int length) const;
  // A whole row, trailing blanks removed.
  std::string Row(int row) const;
  // PC colours: foreground 0-15 (bold counts as bright), background 0-7;
  // -1 for a colour the PC has no number for.
  int Foreground(int column, int row) const;
  int Background(int column, int row) const;
  bool Blink(int column, int row) const;
  // Whether `length` cells from (column, row) all have these PC colours.
  bool Coloured(int column, int row, int length, int foreground, int background) const;
  // 1-based cursor position.
  int CursorColumn() const;
  int CursorRow() const;
  // The screen as text, one numbered row a line (for failure messages).
  std::string Dump() const;

  int rows() const { return rows_; }
  int columns() const { return columns_; }

 private:
  void Write(const std::string& bytes);

  int rows_, columns_;
  VTerm* vt_;
  VTermScreen* screen_;
  // ANSI.SYS's saved position (1-based), home until a save.
  int saved_column_ = 1, saved_row_ = 1;
  // The start of a sequence at the end of the last Feed, held back until
  // the next shows whether it is a save or restore.
  std::string held_;
};

// The sysop's screen beside the terminal's, over the terminal's rows and
// columns from the top left: the first cell that differs in character or
// background, or, unless both cells are blank, in foreground, bold or blink
// (nothing shows a blank's foreground), described; empty when they match.
std::string FirstDifference(const platform::VideoBuffer& video, const VtermScreen& screen);
// The sysop's cursor beside the terminal's, described when they stand on
// different cells; empty when on the same.
std::string CursorDifference(const platform::LocalConsole& console, const VtermScreen& screen);

}  // namespace vesk::testing
