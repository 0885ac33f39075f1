// Differential fuzz target for the local screen: random ANSI, drawn by the
// door's renderer for an ANSI caller and by libvterm (a terminal emulator
// written elsewhere) from the bytes the caller received; the two screens must
// match cell by cell over the text area (rows 1-23, the status line shown):
// character, background, and for a cell that is not blank its foreground,
// bold and blink; and the cursor must stand on the same cell.
//
// The input is a list of choices, not the bytes themselves: each choice picks
// a piece of ANSI (text, a line end, colours, a cursor move, a position, a
// save or restore, a clear, an insert or delete of lines or characters) and
// its numbers. Where this renderer draws ANSI as ANSI.SYS did and a VT
// terminal does not, the pieces stay clear of it, one rule for each intended
// difference that the cross-check test keeps (tests/output/vterm_compare_test.cc):
//   ESC [J, ESC [1J           only ESC [2J, and always with ESC [H after it
//   ESC [2J homes             (the same)
//   moves leaving the window  every relative move stays inside it
//   ESC [0A (B, C, D)         none (moves by 0 here, by 1 on a VT)
//   positions outside it      every position is inside it
//   column 80                 text never reaches the last column
//   SGR 4                     never sent
//   parameters above 255      none
//   ESC [?...                 none
//   SGR 2, 7, 8, 24, 25, 27   none (ANSI.SYS's meanings, not a VT's)
//   SGR 39, 49, 90-107        none (no meaning here)
//   ESC [1K, ESC [2K          only ESC [K and ESC [0K (any K clears to the right here)
//   ESC [@, P, X              none (no meaning here)
//   ESC [u before ESC [s      none (nothing saved: no move here, home on a VT)
// Any other difference is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/program.h"
#include "fuzz/output_harness.h"
#include "lifecycle/run_program.h"
#include "output/screen_control.h"
#include "output/text_channel.h"
#include "session/inline_codes.h"
#include "support/printable.h"
#include "support/vterm_screen.h"

namespace {

using namespace vesk;
namespace fuzz = vesk::fuzz;
using vesk::testing::Printable;

constexpr int kRows = 23;
constexpr int kColumns = 80;

// The choices of the input, one byte at a time; zero once they run out.
struct Choices {
  const uint8_t* p;
  size_t n;
  bool empty() const { return n == 0; }
  uint8_t Next() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
};

// The SGR parameters a piece may use: those both screens take alike.
uint8_t SgrParameter(uint8_t b) {
  static constexpr uint8_t kShared[] = {0,  1,  5,  22, 30, 31, 32, 33, 34, 35, 36,
                                        37, 40, 41, 42, 43, 44, 45, 46, 47};
  return kShared[b % std::size(kShared)];
}

std::string ansi;  // the ANSI written so far, for the message of a finding
bool saved = false;  // a save has been written

// Writes one piece of ANSI, chosen by the input, to the door's output.
void WritePiece(Choices& in) {
  const platform::LocalConsole& console = fuzz::Output().host.console;
  const int x = console.CursorX0();         // 0-79
  const int y = console.CursorY0();         // 0-22
  const uint8_t kind = in.Next();
  const uint8_t a = in.Next();
  std::string s;
  auto n = [](int v) { return std::to_string(v); };
  switch (kind % 15) {
    case 0:
    case 1:
    case 2: {
      // Text up to column 79 at most, any byte from 20h but the ESC.
      const int room = kColumns - 1 - x;
      const int length = std::min<int>(1 + a % 24, room);
      for (int i = 0; i < length; ++i) {
        uint8_t c = in.Next();
        if (c < 0x20) c = static_cast<uint8_t>(c + 0x41);
        s.push_back(static_cast<char>(c));
      }
      break;
    }
    case 3: {
      static constexpr const char* kEnds[] = {"\r\n", "\r", "\n", "\b", "\a"};
      s = kEnds[a % std::size(kEnds)];
      break;
    }
    case 4: {
      s = "\x1b[";
      const int count = a % 4;
      for (int i = 0; i < count; ++i) {
        if (i > 0) s += ';';
        s += n(SgrParameter(in.Next()));
      }
      s += 'm';
      break;
    }
    case 5: {
      // A relative move that stays inside the window; none moves by 1.
      static constexpr char kFinal[] = {'A', 'B', 'C', 'D'};
      const char f = kFinal[a % 4];
      const int room = f == 'A' ? y : f == 'B' ? kRows - 1 - y : f == 'C' ? kColumns - 1 - x : x;
      if (room == 0) break;
      const uint8_t by = in.Next();
      const int steps = 1 + by % room;
      s = "\x1b[" + (steps == 1 && (by & 0x80) != 0 ? std::string() : n(steps)) + f;
      break;
    }
    case 6: {
      // A position inside the window, either number left out at times.
      const uint8_t r = in.Next(), c = in.Next();
      const int row = 1 + r % kRows, column = 1 + c % kColumns;
      const std::string rs = row == 1 && (a & 1) != 0 ? "" : n(row);
      const std::string cs = column == 1 && (a & 2) != 0 ? "" : n(column);
      s = "\x1b[" + rs + (cs.empty() && (a & 4) != 0 ? "" : ";" + cs) + ((a & 8) != 0 ? 'f' : 'H');
      break;
    }
    case 7:
      // A restore only after a save: before any, it goes nowhere here.
      if ((a & 1) != 0 || !saved) {
        s = "\x1b[s";
        saved = true;
      } else {
        s = "\x1b[u";
      }
      break;
    case 8: s = "\x1b[2J\x1b[H"; break;
    case 9: {
      static constexpr const char* kErase[] = {"\x1b[K", "\x1b[0K"};
      s = kErase[a % std::size(kErase)];
      break;
    }
    case 10: {
      // Lines inserted or deleted at the cursor.
      const int count = 1 + in.Next() % 4;
      s = "\x1b[" + ((a & 2) != 0 && count == 1 ? std::string() : n(count)) + ((a & 1) != 0 ? 'L' : 'M');
      break;
    }
    default: {
      // Plain text, the most common piece of all.
      const int room = kColumns - 1 - x;
      const int length = std::min<int>(1 + a % 8, room);
      s.assign(static_cast<size_t>(length), static_cast<char>('a' + kind % 26));
      break;
    }
  }
  if (s.empty()) return;
  ansi += s;
  DoorWrite(s);
}

Choices choices{nullptr, 0};

void Draw() {
  while (!choices.empty()) WritePiece(choices);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2048) return 0;
  fuzz::ResetOutput(fuzz::CallerTerminal::kAnsi, true);
  InlineCodes().ControlCodesEnabled = false;
  InlineCodes().BacktickCodesEnabled = false;
  ansi.clear();
  saved = false;
  choices = {data, size};
  RunProgram(Draw);
  fuzz::Require(Program().ErrorCode == 0, "drawing the ANSI ended in a run-time error");

  const fuzz::OutputFixture& f = fuzz::Output();
  vesk::testing::VtermScreen vt(kRows, kColumns);
  vt.Feed(f.line.sent);
  const std::string cells = vesk::testing::FirstDifference(f.host.video, vt);
  if (!cells.empty()) std::fprintf(stderr, "%s\nANSI: %s\n", cells.c_str(), Printable(ansi).c_str());
  fuzz::Require(cells.empty(), "the local screen differs from libvterm's");
  const std::string cursor = vesk::testing::CursorDifference(f.host.console, vt);
  if (!cursor.empty()) std::fprintf(stderr, "%s\nANSI: %s\n", cursor.c_str(), Printable(ansi).c_str());
  fuzz::Require(cursor.empty(), "the cursor stands elsewhere than on libvterm's screen");
  return 0;
}
