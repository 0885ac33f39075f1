/*
 * Turns the caller's CP437 bytes into UTF-8 for libvterm and reads the resulting cells back. Feed
 * does the conversion and carries out ESC [s and ESC [u itself, while FeedUtf8 passes bytes
 * straight on. Cell reads go through Ansi, which maps 1-based positions to libvterm's 0-based
 * ones; Char, Foreground and Background convert its result to PC terms. The two difference
 * functions compare this state with the local screen and cursor.
 */
#include "support/vterm_screen.h"

#include <vterm.h>

#include <cstdio>
#include <utility>

#include "output/ansi_colours.h"
#include "platform/cp437.h"
#include "platform/video.h"

namespace vesk::testing {

namespace {

// The PC colour of an SGR colour number 0-15 (ANSI red 1 is PC colour 4,
// 8-15 the bright ones); -1 for any other.
int PcColour(int ansi) { return ansi >= 0 && ansi < 16 ? AnsiColourTable[ansi & 7] + (ansi & 8) : -1; }

std::string Describe(const AnsiCell& c) {
  char s[80];
  std::snprintf(s, sizeof s, "U+%04X fg %d bg %d bold %d blink %d", static_cast<unsigned>(c.ch), c.fg, c.bg, c.bold,
                c.blink);
  return s;
}

}  // namespace

VtermScreen::VtermScreen(int rows, int columns) : rows_(rows), columns_(columns), vt_(vterm_new(rows, columns)) {
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);
}

// The screen layer belongs to the terminal and is freed with it, so screen_ needs no call of its
// own.
VtermScreen::~VtermScreen() { vterm_free(vt_); }

void VtermScreen::Write(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

void VtermScreen::Feed(std::string_view cp437) {
  // Bytes held back by the last call go in front of the new ones, so ESC at the end of one call
  // and [s at the start of the next are seen as one sequence.
  std::string in = std::exchange(held_, std::string());
  in.append(cp437);
  std::string utf8;
  utf8.reserve(in.size() * 2);
  const std::string_view all(in);
  for (size_t i = 0; i < all.size(); ++i) {
    const auto c = static_cast<unsigned char>(all[i]);
    if (c == 0x1B) {
      const std::string_view rest = all.substr(i);
      // True only when the input ends in a lone ESC or in ESC [, too little to tell a save or
      // restore from another sequence.
      if (rest.size() < 3 && std::string_view("\x1b[").starts_with(rest)) {
        held_ = rest;
        break;
      }
      if (rest.starts_with("\x1b[s") || rest.starts_with("\x1b[u")) {
        // The terminal has to take the text before the sequence first, or a save would read an old
        // cursor position and a restore would move the cursor too early.
        Write(utf8);
        utf8.clear();
        if (rest[2] == 's') {
          saved_column_ = CursorColumn();
          saved_row_ = CursorRow();
        } else {
          // The row comes first: a save at column 10, row 5 is restored with ESC [5;10H, which
          // leaves the colours alone.
          Write("\x1b[" + std::to_string(saved_row_) + ";" + std::to_string(saved_column_) + "H");
        }
        // Moves to the letter s or u; the loop's own step then passes it.
        i += 2;
        continue;
      }
    }
    if (c < 0x7F) {
      utf8.push_back(static_cast<char>(c));
    } else {
      platform::AppendUtf8(utf8, platform::Cp437ToUnicode(c));
    }
  }
  Write(utf8);
}

void VtermScreen::FeedUtf8(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

char32_t VtermScreen::Glyph(int column, int row) const { return Ansi(column, row).ch; }

AnsiCell VtermScreen::Ansi(int column, int row) const {
  if (column < 1 || column > columns_ || row < 1 || row > rows_) return {U' ', 7, 0, false, false};
  VTermScreenCell c{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &c);
  auto number = [](const VTermColor& col, int dflt) {
    // Defaults are tested first because a default colour also carries an RGB or indexed value,
    // which must not be reported in its place.
    if (VTERM_COLOR_IS_DEFAULT_FG(&col) || VTERM_COLOR_IS_DEFAULT_BG(&col)) return dflt;
    return VTERM_COLOR_IS_INDEXED(&col) ? int(col.indexed.idx) : -1;
  };
  int fg = number(c.fg, 7), bg = number(c.bg, 0);
  // Swapped after the defaults became numbers, so a reversed cell in default colours reads as 0 on
  // 7.
  if (c.attrs.reverse) std::swap(fg, bg);
  return {c.chars[0] == 0 ? U' ' : static_cast<char32_t>(c.chars[0]), fg, bg, c.attrs.bold != 0,
          c.attrs.blink != 0};
}

uint8_t VtermScreen::Char(int column, int row) const {
  char32_t ch = Glyph(column, row);
  if (ch >= 0x20 && ch < 0x7F) return static_cast<uint8_t>(ch);
  int b = platform::UnicodeToCp437(ch);
  return b < 0 ? '?' : static_cast<uint8_t>(b);
}

// Cells past the right edge read as blanks, not as the start of the next row, since Ansi answers
// for them.
std::string VtermScreen::Text(int column, int row, int length) const {
  std::string s;
  for (int i = 0; i < length; ++i) s.push_back(static_cast<char>(Char(column + i, row)));
  return s;
}

std::string VtermScreen::Row(int row) const {
  std::string s = Text(1, row, columns_);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

int VtermScreen::Foreground(int column, int row) const {
  const AnsiCell c = Ansi(column, row);
  const int fg = PcColour(c.fg);
  // Bold red (SGR 1 and 31) is ANSI 1, PC colour 4, and gives 12; a colour already at 8 or above
  // is not raised again.
  return c.bold && fg >= 0 && fg < 8 ? fg + 8 : fg;
}
int VtermScreen::Background(int column, int row) const { return PcColour(Ansi(column, row).bg); }
bool VtermScreen::Blink(int column, int row) const { return Ansi(column, row).blink; }

bool VtermScreen::Coloured(int column, int row, int length, int foreground, int background) const {
  for (int i = 0; i < length; ++i) {
    if (Foreground(column + i, row) != foreground || Background(column + i, row) != background) return false;
  }
  return true;
}

int VtermScreen::CursorColumn() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

int VtermScreen::CursorRow() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

std::string VtermScreen::Dump() const {
  std::string s;
  for (int r = 1; r <= rows_; ++r) {
    s += (r < 10 ? " " : "") + std::to_string(r) + "|" + platform::Cp437ToUtf8(Row(r)) + "\n";
  }
  return s;
}

std::string FirstDifference(const platform::VideoBuffer& video, const VtermScreen& screen) {
  for (int r = 1; r <= screen.rows(); ++r) {
    for (int c = 1; c <= screen.columns(); ++c) {
      const uint8_t a = video.Attr(c - 1, r - 1);
      // Splits the attribute byte: 9Ch has foreground 4 (ANSI 1) with the bright bit as bold,
      // background 1 (ANSI 4) and the top bit as blink.
      const AnsiCell l{platform::Cp437ToUnicode(video.Char(c - 1, r - 1)), AnsiColourTable[a & 7],
                       AnsiColourTable[(a >> 4) & 7], (a & 0x08) != 0, (a & 0x80) != 0};
      const AnsiCell v = screen.Ansi(c, r);
      const bool blank = l.ch == U' ' && v.ch == U' ';
      // The local foreground is always 0-7 with bold apart, so a terminal cell whose bright colour
      // came as 8-15 counts as different.
      const bool same =
          l.ch == v.ch && l.bg == v.bg && (blank || (l.fg == v.fg && l.bold == v.bold && l.blink == v.blink));
      if (!same) {
        return "row " + std::to_string(r) + " column " + std::to_string(c) + ": local " + Describe(l) + ", vterm " +
               Describe(v);
      }
    }
  }
  return "";
}

std::string CursorDifference(const platform::LocalConsole& console, const VtermScreen& screen) {
  const int column = console.CursorX0() + 1, row = console.CursorY0() + 1;
  if (column == screen.CursorColumn() && row == screen.CursorRow()) return "";
  return "cursor: local row " + std::to_string(row) + " column " + std::to_string(column) + ", vterm row " +
         std::to_string(screen.CursorRow()) + " column " + std::to_string(screen.CursorColumn());
}

}  // namespace vesk::testing
