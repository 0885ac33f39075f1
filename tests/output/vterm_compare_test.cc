// An independent check of the local renderer: the bytes the caller received
// are fed to libvterm, a terminal emulator written elsewhere, and its screen
// must match the sysop's video buffer cell by cell, character and colour,
// over the text area (rows 1-23, the status line shown).
#include <gtest/gtest.h>
#include <vterm.h>

#include <string>
#include <vector>

#include "output/render_fixture.h"
#include "output/screen_control.h"
#include "output/text_channel.h"

namespace vesk::testing {
namespace {

constexpr int kRows = 23;
constexpr int kColumns = 80;

// Code page 437, 80h-FFh, as Unicode (vterm speaks UTF-8).
constexpr char32_t kCp437High[] =
    U"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    U"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
static_assert(std::size(kCp437High) == 129);

char32_t Cp437ToUnicode(uint8_t c) { return c < 0x80 ? c : kCp437High[c - 0x80]; }

void AppendUtf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out.push_back(static_cast<char>(u));
  } else if (u < 0x800) {
    out.push_back(static_cast<char>(0xC0 | u >> 6));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | u >> 12));
    out.push_back(static_cast<char>(0x80 | (u >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  }
}

// One cell as both sides can say it: the character, ANSI colour numbers,
// bold and blink.
struct Cell {
  char32_t ch;
  int fg, bg;
  bool bold, blink;
};

class Vterm {
 public:
  Vterm() : vt_(vterm_new(kRows, kColumns)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~Vterm() { vterm_free(vt_); }

  // Feeds what the caller received, its CP437 bytes as UTF-8. libvterm
  // takes the cursor save and restore of ANSI.SYS (ESC [s, ESC [u) only in
  // their DEC spelling (ESC 7, ESC 8), so they are respelled on the way in.
  void Feed(std::string_view cp437) {
    std::string utf8;
    for (size_t i = 0; i < cp437.size(); ++i) {
      if (cp437.substr(i, 3) == "\x1b[s" || cp437.substr(i, 3) == "\x1b[u") {
        utf8 += cp437[i + 2] == 's' ? "\x1b" "7" : "\x1b" "8";
        i += 2;
        continue;
      }
      AppendUtf8(utf8, Cp437ToUnicode(static_cast<unsigned char>(cp437[i])));
    }
    vterm_input_write(vt_, utf8.data(), utf8.size());
  }

  Cell At(int column, int row) const {
    VTermScreenCell c;
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &c);
    auto colour = [](const VTermColor& col, int dflt) {
      if (VTERM_COLOR_IS_DEFAULT_FG(&col) || VTERM_COLOR_IS_DEFAULT_BG(&col)) return dflt;
      return VTERM_COLOR_IS_INDEXED(&col) ? int(col.indexed.idx) : -1;
    };
    int fg = colour(c.fg, 7), bg = colour(c.bg, 0);
    if (c.attrs.reverse) std::swap(fg, bg);
    return {c.chars[0] == 0 ? U' ' : c.chars[0], fg, bg, c.attrs.bold != 0, c.attrs.blink != 0};
  }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
};

Cell LocalCell(const platform::VideoBuffer& video, int column, int row) {
  const uint8_t a = video.Attr(column, row);
  return {Cp437ToUnicode(video.Char(column, row)), AnsiColourTable[a & 7], AnsiColourTable[(a >> 4) & 7],
          (a & 0x08) != 0, (a & 0x80) != 0};
}

// The first cell where the two screens differ, described; empty when they match.
// A blank cell's foreground is not compared: nothing shows it.
std::string FirstDifference(const platform::VideoBuffer& video, const Vterm& vt) {
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      const Cell l = LocalCell(video, c, r), v = vt.At(c, r);
      const bool blank = l.ch == U' ' && v.ch == U' ';
      const bool same = l.ch == v.ch && l.bg == v.bg && (blank || (l.fg == v.fg && l.bold == v.bold && l.blink == v.blink));
      if (!same) {
        return "row " + std::to_string(r + 1) + " column " + std::to_string(c + 1) + ": local '" +
               std::to_string(uint32_t(l.ch)) + "' fg " + std::to_string(l.fg) + " bg " + std::to_string(l.bg) +
               " bold " + std::to_string(l.bold) + " blink " + std::to_string(l.blink) + ", vterm '" +
               std::to_string(uint32_t(v.ch)) + "' fg " + std::to_string(v.fg) + " bg " + std::to_string(v.bg) +
               " bold " + std::to_string(v.bold) + " blink " + std::to_string(v.blink);
      }
    }
  }
  return "";
}

// Each comparison runs with the local screen drawn at once and on its own
// thread.
class VtermCompareTest : public OutputTest {
 public:
  void Reset() override {
    OutputTest::Reset();
    ShowStatusLine();
  }
  std::string Compare() {
    Vterm vt;
    vt.Feed(fossil.sent);
    return FirstDifference(host.video, vt);
  }
};

std::string Lines(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += "line " + std::to_string(i) + "\r\n";
  return s;
}

// ANSI as a BBS screen is drawn: colours, boxes in CP437, cursor moves,
// saves and restores, clears, scrolling.
const struct {
  const char* name;
  std::string bytes;
} kAnsiArt[] = {
    {"box in colours",
     "\x1b[2J\x1b[H\x1b[0;1;33;44m\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xBB\x1b[0m\r\n"
     "\x1b[1;33;44m\xBA\x1b[0;37;44m Menu \x1b[1;33m\xBA\x1b[0m\r\n"
     "\x1b[1;33;44m\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xBC\x1b[0m\r\n"
     "\xB0\xB1\xB2\xDB \x1b[5;31mblink\x1b[0m \x1b[7mreverse\x1b[0m \x1b[1mbold\x1b[22mnormal\r\n"},
    {"cursor moves",
     "\x1b[5;20H\x1b[31mRed\x1b[2C\x1b[32mGreen\x1b[3D\x1b[1A\x1b[33mY\x1b[10;5f\x1b[36mat 10,5"
     "\x1b[3B\x1b[4DB\x1b[H\x1b[35mhome\x1b[;40Hcol40\x1b[12HR12"},
    {"save and restore", "\x1b[3;3HA\x1b[s\x1b[20;60HFar\x1b[uB\x1b[s\x1b[1;1H\x1b[u\x1b[1;34mC\x1b[0m"},
    {"clears", "XXXXXXXXXX\r\nYYYYYYYYYY\x1b[1;5H\x1b[K\x1b[2;3H\x1b[44m\x1b[K\x1b[0mZ"},
    {"clear screen in a colour", "Some text\x1b[0;37;41m\x1b[2J\x1b[HRed page\x1b[0m"},
    {"scrolling", "\x1b[1;32m" + Lines(1, 40) + "\x1b[0mend"},
    {"insert and delete lines", Lines(1, 8) + "\x1b[3;1H\x1b[2L\x1b[6;1H\x1b[M\x1b[1;31mX"},
    {"all colours", [] {
       std::string s;
       for (int bg = 40; bg <= 47; ++bg) {
         for (int fg = 30; fg <= 37; ++fg) {
           s += "\x1b[0;" + std::to_string(fg) + ";" + std::to_string(bg) + "mA\x1b[1mB";
         }
         s += "\x1b[0m\r\n";
       }
       return s;
     }()},
    {"CP437 high bytes", [] {
       std::string s;
       for (int c = 0x80; c <= 0xFF; ++c) {
         s.push_back(static_cast<char>(c));
         if ((c & 0x3F) == 0x3F) s += "\r\n";
       }
       return s;
     }()},
    {"backspace and carriage return", "abcdef\b\bX\rY\x1b[1;1H\bZ"},
};

TEST_F(VtermCompareTest, AnsiArtMatchesVterm) {
  for (const auto& art : kAnsiArt) {
    SCOPED_TRACE(art.name);
    Reset();
    Write(art.bytes);
    EXPECT_EQ(fossil.sent, art.bytes);
    EXPECT_EQ(Compare(), "");
  }
}

// The door's own ANSI: colour, cursor and clear operations and the inline
// codes, sent to an ANSI caller in the shortest codes, drawn locally by the
// console operations. The caller must see what the sysop sees.
TEST_F(VtermCompareTest, DoorOutputMatchesVterm) {
  Door().AnsiEnabled = true;
  ClearScreen();
  SetForeground(14);
  SetBackground(1);
  MoveCursor(10, 5);
  Write("Hello");
  MoveCursor(1, 7);
  SetForeground(0x0F);
  Write("World");
  LowIntensity();
  MoveCursor(10, 3);
  Write("Up");
  HighIntensity();
  MoveCursor(60, 3);
  Write("right");
  MoveCursor(2, 3);
  ClearToEndOfLine();
  Write("`X40:`Y12:`F12:Red`B2:green`A7: grey`G5,20:at 5,20`D196,10:`H:bright`L:dim");
  SetForeground(0x8E);  // blink
  Write("\x0B[1Eblue\x06" "A");
  SetForeground(7);
  SetBackground(0);
  MoveCursor(1, 22);
  Write("\r\nlast");
  EXPECT_EQ(Compare(), "");
}

// Where this renderer deliberately differs from a VT-style terminal. Each
// stream must still differ: if one stops differing, the list is wrong.
const struct {
  const char* name;
  std::string bytes;
  const char* reason;
} kExpectedDifferences[] = {
    {"ESC [J", "AAA\r\nBBB\x1b[1;2H\x1b[J", "erase below is not interpreted here: only ESC [2J clears"},
    {"ESC [2J without ESC [H", "Some text\x1b[2JX", "ESC [2J homes the cursor here, as ANSI.SYS did; a VT terminal leaves it"},
    {"ESC [1J", "AAA\r\nBBB\x1b[2;2H\x1b[1J", "erase above is not interpreted here"},
    {"ESC [30B past the bottom", "\x1b[10;1H\x1b[30BX", "a move that leaves the window is dropped, vterm stops at the edge"},
    {"ESC [5A past the top", "\x1b[3;4H\x1b[5AX", "a move up by the row or more is dropped, vterm stops at the top"},
    {"ESC [30;5H below the window", "\x1b[30;5HX", "a position outside the window is ignored, vterm clamps it"},
    {"column 80", std::string(80, 'x') + "\r\nY", "the PC console wraps as soon as column 80 is written, vterm defers"},
    {"SGR 4", "\x1b[4mU", "underline is the monochrome adapter's: a blue foreground here"},
    {"ESC [300m", "\x1b[300mZ", "a parameter above 255 ends the sequence here, so the m shows"},
    {"ESC [?7h", "\x1b[?7h", "\"?\" is a final byte here, so \"7h\" shows"},
    {"SGR 7 over colours", "\x1b[33;44m\x1b[7mR", "reverse is black on light grey here, as ANSI.SYS had it, whatever the colours"},
    {"SGR 2", "\x1b[1;33m\x1b[2mF", "2 turns intensity off here, as 22 does; a VT draws faint and keeps bold"},
    {"SGR 8", "\x1b[8mH", "concealed is black on black here: the character is drawn in it"},
    {"SGR 27", "\x1b[1;33m\x1b[27mW", "27 sets light grey on black here, intensity and blink off"},
    {"SGR 25", "\x1b[33m\x1b[5;31;25mQ", "25 takes back the foreground from before the sequence here"},
    {"SGR 24", "\x1b[1;33m\x1b[24mU", "24 sets the foreground to light grey here, intensity off"},
    {"SGR 39 and 49", "\x1b[33;44m\x1b[39;49mD", "the default colours have no number here: nothing changes"},
    {"SGR 93", "\x1b[93mB", "the bright colours of 90-97 have no meaning here"},
    {"ESC [1K", "AAAA\x1b[1;3H\x1b[1K", "every K clears from the cursor to the right here"},
    {"ESC [2K", "AAAA\x1b[1;3H\x1b[2K", "every K clears from the cursor to the right here"},
    {"ESC [2@", "ABCD\x1b[1;2H\x1b[2@", "inserting characters has no meaning here"},
    {"ESC [P", "ABCD\x1b[1;2H\x1b[P", "deleting characters has no meaning here"},
    {"ESC [u before any ESC [s", "\x1b[5;5H\x1b[uX", "nothing saved is a position outside the window here, so no move; vterm homes"},
    {"ESC [0B", "\x1b[3;3H\x1b[0BX", "a count of 0 moves by 0 here, by 1 on a VT"},
};

TEST_F(VtermCompareTest, ExpectedDifferencesStillDiffer) {
  for (const auto& d : kExpectedDifferences) {
    SCOPED_TRACE(std::string(d.name) + ": " + d.reason);
    Reset();
    Write(d.bytes);
    EXPECT_NE(Compare(), "");
  }
}

}  // namespace
}  // namespace vesk::testing
