// An independent check of the local renderer: the bytes the caller received
// are fed to libvterm, a terminal emulator written elsewhere, and its screen
// must match the sysop's video buffer cell by cell, character and colour,
// over the text area (rows 1-23, the status line shown), and its cursor
// stand where the sysop's does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/render_fixture.h"
#include "output/screen_control.h"
#include "output/text_channel.h"
#include "support/vterm_screen.h"

namespace vesk::testing {
namespace {

constexpr int kRows = 23;

// Each comparison runs with the local screen drawn at once and on its own
// thread.
class VtermCompareTest : public OutputTest {
 public:
  void Reset() override {
    OutputTest::Reset();
    ShowStatusLine();
  }
  // The first difference between what the sysop and the caller see: a cell,
  // then the cursor; empty when they match.
  std::string Compare() { return Difference(true, 0); }
  // The same with what the caller received fed to the terminal in two
  // pieces, cut `cut` bytes in.
  std::string CompareCut(size_t cut) { return Difference(true, cut); }
  // The cells alone.
  std::string CompareCells() { return Difference(false, 0); }

 private:
  std::string Difference(bool cursor, size_t cut) {
    VtermScreen vt(kRows, 80);
    vt.Feed(std::string_view(fossil.sent).substr(0, cut));
    vt.Feed(std::string_view(fossil.sent).substr(cut));
    const std::string cells = FirstDifference(host.video, vt);
    return cells.empty() && cursor ? CursorDifference(host.console, vt) : cells;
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
    {"DEL as the house", "a\x7F" "b\x1b[1;31m\x7F\x7F"},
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

// The terminal takes the bytes in whatever pieces they arrive: a sequence
// cut between two pieces (a save or restore among them) still draws alike.
TEST_F(VtermCompareTest, AnsiArtCutAnywhereMatchesVterm) {
  for (const auto& art : kAnsiArt) {
    SCOPED_TRACE(art.name);
    Reset();
    Write(art.bytes);
    for (size_t cut = 1; cut < fossil.sent.size(); ++cut) {
      SCOPED_TRACE("cut " + std::to_string(cut) + " bytes in");
      ASSERT_EQ(CompareCut(cut), "");
    }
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
    EXPECT_NE(CompareCells(), "");
  }
}

}  // namespace
}  // namespace vesk::testing
