// What a real terminal shows for the bytes a caller received: libvterm, a
// terminal emulator written elsewhere, is fed the bytes (code page 437 above
// 7Fh, as a PC terminal program draws them) and read back cell by cell, in
// PC terms: the CP437 character and the PC colour numbers. Rows and columns
// count from 1, as the door's MoveCursor does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace vesk::testing {

class VtermScreen {
 public:
  explicit VtermScreen(int rows = 25, int columns = 80);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  // Feeds caller bytes: control bytes and 20h-7Fh as they are, 80h-FFh as
  // their CP437 glyphs.
  void Feed(std::string_view cp437);
  // Feeds bytes as they are: what a caller on a UTF-8 terminal gets.
  void FeedUtf8(std::string_view bytes);
  // The character at a cell as the terminal holds it (U+0020 for an empty cell).
  char32_t Glyph(int column, int row) const;

  // The character at a cell as a CP437 byte ('?' for a glyph CP437 lacks;
  // an empty cell is a blank).
  uint8_t Char(int column, int row) const;
  // `length` characters from a cell on, as CP437 bytes.
  std::string Text(int column, int row, int length) const;
  // A whole row, trailing blanks removed.
  std::string Row(int row) const;
  // PC colours: foreground 0-15 (bold counts as bright), background 0-7.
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
  struct CellInfo {
    char32_t ch;
    int fg, bg;
    bool blink;
  };
  CellInfo Cell(int column, int row) const;

  int rows_, columns_;
  VTerm* vt_;
  VTermScreen* screen_;
};

}  // namespace vesk::testing
