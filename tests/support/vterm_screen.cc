/*
 * Runs bytes through libvterm and reads the resulting screen back in PC terms. Feed turns code
 * page bytes into UTF-8 first, while FeedUtf8 passes them on as they are; both change the one
 * terminal, so colours and cursor carry over between calls. Cell does the conversion of position,
 * colours and attributes, and the character, colour and text queries rest on it. The cursor is
 * asked of the terminal state directly.
 */
#include "support/vterm_screen.h"

#include <vterm.h>

#include "platform/cp437.h"

namespace vesk::testing {

namespace {

// PC colour number of an ANSI colour number (ANSI red 1 is PC colour 4).
constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

VtermScreen::VtermScreen(int rows, int columns) : rows_(rows), columns_(columns), vt_(vterm_new(rows, columns)) {
  // Both feeding methods hand over UTF-8, so this mode must be on before the first byte.
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);
}

VtermScreen::~VtermScreen() { vterm_free(vt_); }

void VtermScreen::Feed(std::string_view cp437) {
  std::string utf8;
  utf8.reserve(cp437.size() * 2);
  // Unsigned, or bytes from 80h up could turn negative and pass for ASCII.
  for (unsigned char c : cp437) {
    if (c < 0x80) {
      utf8.push_back(static_cast<char>(c));
    } else {
      platform::AppendUtf8(utf8, platform::Cp437ToUnicode(c));
    }
  }
  vterm_input_write(vt_, utf8.data(), utf8.size());
}

void VtermScreen::FeedUtf8(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

char32_t VtermScreen::Glyph(int column, int row) const { return Cell(column, row).ch; }

VtermScreen::CellInfo VtermScreen::Cell(int column, int row) const {
  VTermScreenCell c{};
  // Off the screen everything reads as a light grey on black blank, so Text may run past the right
  // edge and yields spaces there.
  if (column < 1 || column > columns_ || row < 1 || row > rows_) return {U' ', 7, 0, false};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &c);
  auto pc = [](const VTermColor& col, int dflt) {
    if (VTERM_COLOR_IS_DEFAULT_FG(&col) || VTERM_COLOR_IS_DEFAULT_BG(&col)) return dflt;
    if (!VTERM_COLOR_IS_INDEXED(&col)) return -1;
    int idx = col.indexed.idx;
    // Bright red, index 9, becomes 4 + 8 = 12. Indexes from 16 up, like RGB colours, have no PC
    // number and give -1.
    return idx < 16 ? kAnsiToPc[idx & 7] + (idx & 8) : -1;
  };
  int fg = pc(c.fg, 7), bg = pc(c.bg, 0);
  // Reverse is applied before bold so that bold brightens the colour seen as foreground: bold
  // reversed defaults go from 7 on 0 to 0 on 7, then to 8 on 7.
  if (c.attrs.reverse) std::swap(fg, bg);
  if (c.attrs.bold && fg >= 0 && fg < 8) fg += 8;
  return {c.chars[0] == 0 ? U' ' : static_cast<char32_t>(c.chars[0]), fg, bg, c.attrs.blink != 0};
}

uint8_t VtermScreen::Char(int column, int row) const {
  char32_t ch = Cell(column, row).ch;
  if (ch >= 0x20 && ch < 0x7F) return static_cast<uint8_t>(ch);
  int b = platform::UnicodeToCp437(ch);
  return b < 0 ? '?' : static_cast<uint8_t>(b);
}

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

int VtermScreen::Foreground(int column, int row) const { return Cell(column, row).fg; }
int VtermScreen::Background(int column, int row) const { return Cell(column, row).bg; }
bool VtermScreen::Blink(int column, int row) const { return Cell(column, row).blink; }

bool VtermScreen::Coloured(int column, int row, int length, int foreground, int background) const {
  for (int i = 0; i < length; ++i) {
    CellInfo c = Cell(column + i, row);
    if (c.fg != foreground || c.bg != background) return false;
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

}  // namespace vesk::testing
