// The local renderer: ANSI sequences and AVATAR codes in the door's output,
// as the sysop's screen shows them and as the caller receives them.
#include "output/renderer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "output/run_cases.h"

namespace vesk::testing {
namespace {

using namespace std::string_literals;

void FiveRows(OutputTest& t) {
  for (int r = 1; r <= 5; ++r) PutText(t, 1, r, "r" + std::to_string(r));
  t.host.console.GotoXY(7, 5);
}
std::string Alphabet80() {
  std::string s;
  for (int c = 0; c < 80; ++c) s.push_back(static_cast<char>('A' + c % 26));
  return s;
}
void CheckFilled(OutputTest& t, int first_row, int last_row) {
  for (int r = 1; r <= 25; ++r) {
    const bool filled = r >= first_row && r <= last_row;
    EXPECT_EQ(t.Row(r), filled ? "#####" : "") << "row " << r;
    if (filled) {
      for (int c = 1; c <= 5; ++c) EXPECT_EQ(t.host.AttrAt(c, r), 0x1F) << c << "," << r;
    }
  }
}

class RendererTest : public OutputTest {};

const OutputCase kAnsiCases[] = {
    {.name = "bold yellow on blue from 07h",
     .input = "\x1b[1;33;44mX",
     .rows = {{1, "X"}},
     .attribute = 0x1E,
     .remote_attribute = 0x1E,
     .sent = "\x1b[1;33;44mX",
     .check = [](OutputTest& t) { EXPECT_EQ(t.host.AttrAt(1, 1), 0x1E); }},
    {.name = "ESC [m resets to 07h",
     .input = "\x1b[mX",
     .setup = [](OutputTest& t) { t.host.console.attribute = ScreenControl().RemoteAttribute = 0x1E; },
     .attribute = 0x07,
     .remote_attribute = 0x07,
     .check = [](OutputTest& t) { EXPECT_EQ(t.host.AttrAt(1, 1), 0x07); }},
    {.name = "ESC [300m: the third digit ends the sequence, m is text",
     .input = "\x1b[300mZ",
     .rows = {{1, "mZ"}},
     .attribute = 0x07,
     .sent = "\x1b[300mZ"},
    {.name = "ESC [?7h: ? is the final byte, 7h is text", .input = "\x1b[?7h", .rows = {{1, "7h"}}},
    {.name = "ESC [30B on row 10 leaves the window: no move",
     .input = "\x1b[30B",
     .setup = [](OutputTest& t) { t.host.console.GotoXY(5, 10); },
     .column = 5,
     .row = 10},
    {.name = "ESC [5B on row 10 moves to row 15",
     .input = "\x1b[5B",
     .setup = [](OutputTest& t) { t.host.console.GotoXY(5, 10); },
     .column = 5,
     .row = 15},
    {.name = "ESC [A with n not below the row does nothing",
     .input = "\x1b[3A",
     .setup = [](OutputTest& t) { t.host.console.GotoXY(5, 3); },
     .column = 5,
     .row = 3},
    {.name = "ESC [2J clears the window and homes",
     .input = "\x1b[2J",
     .setup = [](OutputTest& t) {
       PutText(t, 1, 1, "ABC");
       t.host.console.GotoXY(4, 3);
     },
     .rows = {{1, ""}},
     .column = 1,
     .row = 1},
    {.name = "ESC [J does nothing",
     .input = "\x1b[J",
     .setup = [](OutputTest& t) {
       PutText(t, 1, 1, "ABC");
       t.host.console.GotoXY(4, 1);
     },
     .rows = {{1, "ABC"}},
     .column = 4,
     .row = 1},
    {.name = "ESC [1J does nothing",
     .input = "\x1b[1J",
     .setup = [](OutputTest& t) { PutText(t, 1, 1, "ABC"); },
     .rows = {{1, "ABC"}}},
    {.name = "ESC [K clears to the end of the line",
     .input = "\x1b[K",
     .setup = [](OutputTest& t) {
       PutText(t, 1, 1, "ABCDEF");
       t.host.console.GotoXY(3, 1);
     },
     .rows = {{1, "AB"}}},
    {.name = "ESC [f and ESC [H: zero or missing numbers count as 1",
     .input = "\x1b[3;4fX\x1b[;2HY\x1b[0;0HZ",
     .rows = {{1, "ZY"}, {3, "   X"}}},
    {.name = "ESC [s and ESC [u save and restore the cursor",
     .input = "\x1b[5;10H\x1b[s\x1b[1;1HA\x1b[uB",
     .rows = {{1, "A"}, {5, "         B"}}},
    {.name = "ESC [L and ESC [M insert and delete lines",
     .input = "\x1b[2;1H\x1b[L\x1b[4;1H\x1b[2M",
     .setup = FiveRows,
     .rows = {{1, "r1"}, {2, ""}, {3, "r2"}, {4, "r5"}, {5, ""}}},
    {.name = "SGR 7 and 25: reverse, then the foreground from before the sequence",
     .input = "\x1b[1;31mA\x1b[7;25mB",
     .rows = {{1, "AB"}},
     .attribute = 0x7C,
     .check = [](OutputTest& t) { EXPECT_EQ(t.host.AttrAt(1, 1), 0x0C); }},
    {.name = "parameters past the 100th are ignored, the sequence still ends at its final byte",
     .input = "\x1b[" + [] {
       std::string p;
       for (int i = 0; i < 120; ++i) p += "1;";
       return p;
     }() + "33mX",
     .rows = {{1, "X"}},
     .attribute = 0x0F},
};

const OutputCase kAvatarCases[] = {
    {.name = "16h 01h 8Eh: attribute 0Eh, the blink bit dropped",
     .input = "\x16\x01\x8E",
     .rows = {{1, ""}},
     .attribute = 0x0E,
     .remote_attribute = 0x0E,
     .sent = "\x16\x01\x8E"},
    {.name = "16h 02h: blink on",
     .input = "\x16\x02",
     .attribute = 0x87,
     .remote_attribute = 0x87,
     .sent = "\x16\x02"},
    {.name = "16h 00h: both bytes passed on as text", .input = "\x16\x00"s, .rows = {{1, "\x16\x00"s}}, .sent = "\x16\x00"s},
    {.name = "19h - 05h: five dashes locally, the code to the caller",
     .input = "\x19-\x05",
     .rows = {{1, "-----"}},
     .column = 6,
     .sent = "\x19-\x05"},
    {.name = "pattern repeat: written through the output path, the code not sent",
     .input = "\x16\x19\x02" "ab\x03",
     .rows = {{1, "ababab"}},
     .sent = "ababab"},
    {.name = "pattern longer than 251 bytes: rejected as text, later output shown",
     .input = "\x16\x19\xFC" "after",
     .rows = {{1, "\x16\x19\xFC" "after"}},
     .sent = "\x16\x19\xFC" "after"},
    {.name = "a pattern repeat inside a pattern's text is not carried out",
     .input = "\x16\x19\x06" "a\x16\x19\x01" "b\x09" "\x02",
     .rows = {{1, "aa"}},
     .sent = "aa"},
    {.name = "insert mode: columns 10-79 move to 11-80, X at column 10",
     .input = "\x16\x09X",
     .setup = [](OutputTest& t) {
       PutText(t, 1, 1, Alphabet80());
       t.host.console.GotoXY(10, 1);
     },
     .column = 11,
     .sent = "\x16\x09X",
     .check = [](OutputTest& t) {
       const std::string old = Alphabet80();
       EXPECT_EQ(t.Row(1), old.substr(0, 9) + "X" + old.substr(9, 70));
       EXPECT_TRUE(Renderer().AvatarInsertMode);
     }},
    {.name = "insert mode ends with the next AVATAR code",
     .input = "\x16\x09\x16\x03",
     .setup = [](OutputTest& t) { t.host.console.GotoXY(1, 2); },
     .row = 1,
     .check = [](OutputTest&) { EXPECT_FALSE(Renderer().AvatarInsertMode); }},
    {.name = "fill area of 10 rows at row 20, status line off: rows 20-25",
     .input = "\x16\x0D\x1F#\x0A\x05",
     .setup = [](OutputTest& t) { t.host.console.GotoXY(1, 20); },
     .attribute = 0x1F,
     .remote_attribute = 0x1F,
     .column = 1,
     .row = 20,
     .sent = "\x16\x0D\x1F#\x0A\x05",
     .check = [](OutputTest& t) { CheckFilled(t, 20, 25); }},
    {.name = "fill area of 10 rows at row 20, status line on: rows 20-23",
     .input = "\x16\x0D\x1F#\x0A\x05",
     .setup = [](OutputTest& t) {
       t.ShowStatusLine();
       t.host.console.GotoXY(1, 20);
     },
     .check = [](OutputTest& t) { CheckFilled(t, 20, 23); }},
    {.name = "clear area: blanks in the attribute without blink; the code goes on as it came",
     .input = "\x16\x0C\x9E\x02\x03",
     .setup = [](OutputTest& t) {
       PutText(t, 1, 1, "ABCDE");
       PutText(t, 1, 2, "ABCDE");
       PutText(t, 1, 3, "ABCDE");
     },
     .rows = {{1, "   DE"}, {2, "   DE"}, {3, "ABCDE"}},
     .attribute = 0x1E,
     .sent = "\x16\x0C\x9E\x02\x03"},
    {.name = "0Ch clears in cyan; the caller gets 16h 01h 03h first",
     .input = "\x0C",
     .setup = [](OutputTest& t) { PutText(t, 1, 1, "ABC"); },
     .rows = {{1, ""}},
     .attribute = 0x03,
     .remote_attribute = 0x03,
     .sent = "\x16\x01\x03\x0C"},
    {.name = "delete character: the rest of the row moves left",
     .input = "\x16\x0E",
     .setup = [](OutputTest& t) {
       PutText(t, 1, 1, "ABCDEF");
       t.host.console.GotoXY(2, 1);
     },
     .rows = {{1, "ACDEF"}},
     .column = 2},
    {.name = "scroll area up one line in rows 2-4",
     .input = "\x16\x0A\x01\x02\x01\x04\x50",
     .setup = FiveRows,
     .rows = {{1, "r1"}, {2, "r3"}, {3, "r4"}, {4, ""}, {5, "r5"}},
     .column = 7,
     .row = 5},
    {.name = "scroll area down one line in rows 2-4",
     .input = "\x16\x0B\x01\x02\x01\x04\x50",
     .setup = FiveRows,
     .rows = {{1, "r1"}, {2, ""}, {3, "r2"}, {4, "r3"}, {5, "r5"}},
     .column = 7,
     .row = 5},
    {.name = "scroll area with 0 lines clears it",
     .input = "\x16\x0A\x00\x02\x01\x04\x50"s,
     .setup = FiveRows,
     .rows = {{1, "r1"}, {2, ""}, {3, ""}, {4, ""}, {5, "r5"}}},
    {.name = "goto, then cursor moves; up on the top row does nothing",
     .input = "\x16\x08\x05\x0A\x16\x04\x16\x06\x16\x08\x01\x01\x16\x03",
     .column = 1,
     .row = 1},
    {.name = "goto row 5 column 10",
     .input = "\x16\x08\x05\x0A" "X",
     .rows = {{5, "         X"}}},
};

TEST_F(RendererTest, AnsiSequences) {
  for (const OutputCase& c : kAnsiCases) RunOutputCase(*this, c);
}

TEST_F(RendererTest, AvatarCodes) {
  for (const OutputCase& c : kAvatarCases) RunOutputCase(*this, c);
}

// The renderer works whatever the caller's emulation: a plain-text caller
// still gets the codes, and the sysop sees what an AVATAR terminal shows.
TEST_F(RendererTest, CodesAreRenderedForEveryEmulation) {
  for (Emulation e : {Emulation::kPlain, Emulation::kAnsi, Emulation::kAvatar}) {
    OutputCase c{.name = "colour and repeat",
                 .input = "\x1b[1;32m\x19*\x03",
                 .emulation = e,
                 .rows = {{1, "***"}},
                 .attribute = 0x0A,
                 .sent = "\x1b[1;32m\x19*\x03"};
    RunOutputCase(*this, c);
  }
}

// Whatever half-finished code garbage leaves open, a run of bytes that ends
// every kind of code brings the output back (every collection is bounded): the marker after it shows on
// both screens.
TEST_F(RendererTest, GarbageThenMarkerStillShows) {
  std::mt19937 rng(20240601);
  const std::string pieces[] = {"\x1b[",   "\x1b",    "\x16\x19\xF0", "\x16\x19\x10", "\x16\x0D", "\x16", "\x19",
                                "\x0B!",  "\x0B[",   "\x0B]",        "\x06",         "`G1,",     "`",    "\x16\x09",
                                "\x16\x0A", "\x1b[9", "\x18",        "12;",          "\r\n",     "\x0C", "\x01"};
  // Dots end ANSI sequences, backtick codes, 06h/0Bh codes and the colour and
  // prompt collections, and fill any AVATAR code up (at most 255 bytes); the
  // bar then reaches the expander and ends a file or run code.
  const std::string recover = std::string(600, '.') + "|" + std::string(600, '.') + "\r\n";
  for (int round = 0; round < 200; ++round) {
    Reset();
    Config().SetTextRunCodes((round & 1) != 0);  // on in every other round
    std::string garbage;
    const int n = static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) {
      if (rng() % 3 == 0) {
        garbage.push_back(static_cast<char>(rng() & 0xFF));
      } else {
        garbage += pieces[rng() % std::size(pieces)];
      }
    }
    SCOPED_TRACE(Printable(garbage));
    Write(garbage);
    Write(recover);
    const size_t before = fossil.sent.size();
    Write("MARKER");
    EXPECT_EQ(fossil.sent.substr(before), "MARKER");
    bool found = false;
    for (int r = 1; r <= 25; ++r) found = found || host.Row(r).find("MARKER") != std::string::npos;
    EXPECT_TRUE(found) << Snapshot();
  }
}

}  // namespace
}  // namespace vesk::testing
