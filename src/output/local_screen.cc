#include "output/local_screen.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "lifecycle/drop_files.h"  // up: the caller's record (whether the status bar is shown)
#include "output/renderer.h"
#include "output/screen_control.h"
#include "output/sink.h"
#include "platform/host.h"

namespace vesk {

namespace {

platform::LocalConsole& Con() { return platform::console(); }

bool StatusLineShown() { return ExitInfo().StatusLinePage() != 10; }

// Insert mode: the cells from the cursor to column 79 move one to the right.
void ShiftRight(platform::LocalConsole& con) {
  uint8_t* base = platform::video().Bytes();
  const int row = con.CursorY0(), col = con.CursorX0();
  if (col >= platform::kScreenColumns - 1) return;
  uint8_t* cell = base + (row * platform::kScreenColumns + col) * 2;
  std::memmove(cell + 2, cell, static_cast<size_t>(platform::kScreenColumns - 1 - col) * 2);
}

// What each SGR parameter does to the attribute, as a mask to keep and bits
// to set: attr = (attr & keep) | set. Parameter 25 alone needs more (the
// foreground from before the sequence) and is handled apart; numbers with no
// meaning keep everything.
struct SgrStep {
  uint8_t keep;
  uint8_t set;
};

constexpr std::array<SgrStep, 256> kSgrSteps = [] {
  std::array<SgrStep, 256> t{};
  for (SgrStep& step : t) step = {0xFF, 0x00};
  for (int v = 30; v <= 37; ++v) t[v] = {0xF8, AnsiColourTable[v - 30]};
  for (int v = 40; v <= 47; ++v) t[v] = {0x8F, static_cast<uint8_t>(AnsiColourTable[v - 40] << 4)};
  t[0] = {0x00, 0x07};
  t[1] = {0xFF, 0x08};
  t[2] = t[22] = {0xF7, 0x00};
  t[4] = {0x70, 0x01};
  t[5] = {0xFF, 0x80};
  t[7] = {0x00, 0x70};
  t[8] = {0x00, 0x00};
  t[24] = {0x70, 0x07};
  t[27] = {0x00, 0x07};
  return t;
}();

// The attribute after an SGR sequence, from the attribute before it; `before`
// is the caller's attribute before it, which parameter 25 takes its
// foreground from.
inline uint8_t SgrAttribute(uint8_t attr, uint8_t before, const AnsiParserState& s) {
  if (s.ParamIndex == 0) return 0x07;  // no parameter: as a single 0
  const unsigned count = s.ParamIndex < kAnsiParamCount ? s.ParamIndex : kAnsiParamCount;
  for (unsigned i = 0; i < count; ++i) {
    const uint8_t v = s.Params[i];
    if (v == 25) {
      attr = static_cast<uint8_t>((attr & 0x70) | (before & 0x0F));
      continue;
    }
    attr = static_cast<uint8_t>((attr & kSgrSteps[v].keep) | kSgrSteps[v].set);
  }
  return attr;
}

bool InsertShifts(uint8_t b) { return b != 0x07 && b != 0x08 && b != 0x09 && b != 0x0A && b != 0x0D; }

void AnsiFinal(platform::LocalConsole& con, uint8_t final, const AnsiParserState& s, uint8_t attr);

// The parser's events carried out on the console, in AVATAR insert mode or
// not (a run cannot change it). The sink's attributes are kept here for the
// run and stored back at its end: nothing else reads or changes them while
// a run is drawn.
template <bool kInsert>
struct ScreenEvents {
  platform::LocalConsole& con;
  uint8_t local;
  uint8_t remote;
  bool coloured = false;  // an SGR sequence set both attributes

  void Text(const char* text, size_t length) {
    if constexpr (!kInsert) {
      con.WriteText(text, length, local);
    } else {
      for (size_t i = 0; i < length; ++i) {
        ShiftRight(con);
        con.WriteByte(static_cast<uint8_t>(text[i]), local);
      }
    }
  }
  void Control(uint8_t b) {
    if (kInsert && InsertShifts(b)) ShiftRight(con);
    con.WriteByte(b, local);
  }
  void Final(uint8_t b, const AnsiParserState& s) {
    if (b == 'm') {
      local = remote = SgrAttribute(local, remote, s);
      coloured = true;
      return;
    }
    AnsiFinal(con, b, s, local);
  }
};

// Draws bytes that went to the caller.
void DrawRun(const char* bytes, size_t n) {
  const SinkState& sink = Sink();
  auto feed = [&](auto events) {
    FeedAnsi(Renderer().Ansi, bytes, n, events);
    if (events.coloured) SetBothAttributes(events.local);
  };
  if (sink.AvatarInsertMode) {
    feed(ScreenEvents<true>{Con(), sink.LocalAttribute, sink.RemoteAttribute});
  } else {
    feed(ScreenEvents<false>{Con(), sink.LocalAttribute, sink.RemoteAttribute});
  }
}

void AnsiFinal(platform::LocalConsole& con, uint8_t final, const AnsiParserState& s, uint8_t attr) {
  const bool none = s.ParamIndex == 0;
  const int p1 = s.Params[0], p2 = s.Params[1];
  const int n = none ? 1 : p1;
  switch (final) {
    case 'H':
    case 'f': con.GotoXY(p2 == 0 ? 1 : p2, p1 == 0 ? 1 : p1); break;
    case 'A':
      if (n < con.WhereY()) con.GotoXY(con.WhereX(), con.WhereY() - n);
      break;
    case 'B': con.GotoXY(con.WhereX(), con.WhereY() + n); break;
    case 'C': con.GotoXY(con.WhereX() + n, con.WhereY()); break;
    case 'D':
      if (n < con.WhereX()) con.GotoXY(con.WhereX() - n, con.WhereY());
      break;
    case 'J':
      if (p1 == 2) con.ClearWindow(attr);
      break;
    case 'K': con.ClearToEndOfLine(attr); break;
    // More lines than the window holds change nothing more.
    case 'L':
      for (int i = 0; i < std::min(n, con.WindowBottom() - con.WindowTop() + 1); ++i) con.InsertLine(attr);
      break;
    case 'M':
      for (int i = 0; i < std::min(n, con.WindowBottom() - con.WindowTop() + 1); ++i) con.DeleteLine(attr);
      break;
    case 's':
      Renderer().AnsiSavedColumn = static_cast<uint8_t>(con.WhereX());
      Renderer().AnsiSavedRow = static_cast<uint8_t>(con.WhereY());
      break;
    case 'u': con.GotoXY(Renderer().AnsiSavedColumn, Renderer().AnsiSavedRow); break;
    default: break;
  }
}

// Cursor moves relative to the console window; the console ignores a
// position outside it.
void DoMoveBy(int dx, int dy) { Con().GotoXY(Con().WhereX() + dx, Con().WhereY() + dy); }

void DoGoto(int column, int row) { Con().GotoXY(column, row); }

void DoClearWindow() { Con().ClearWindow(CurrentAttribute()); }

void DoClearToEndOfLine() { Con().ClearToEndOfLine(CurrentAttribute()); }

void DoRepeat(uint8_t ch, int count) {
  platform::LocalConsole& con = Con();
  const uint8_t attr = CurrentAttribute();
  for (int i = 0; i < count; ++i) con.WriteByte(ch, attr);
}

void DoScrollArea(bool upwards, uint8_t lines, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right,
                  bool status_shown) {
  const int text_bottom = status_shown ? 23 : 25;
  auto at_least_one = [](uint8_t v) { return v == 0 ? 1 : static_cast<int>(v); };
  int t = at_least_one(top), l = at_least_one(left), b = at_least_one(bottom), r = at_least_one(right);
  l = std::min(l, 80);
  r = std::min(r, 80);
  t = std::min(t, text_bottom);
  b = std::min(b, text_bottom);

  platform::LocalConsole& con = Con();
  const int win_left = con.WindowLeft(), win_top = con.WindowTop();
  const int win_right = con.WindowRight(), win_bottom = con.WindowBottom();
  const int cursor_x = con.CursorX0(), cursor_y = con.CursorY0();

  con.SetWindow(l, t, r, b);  // an impossible window is ignored: the current one stays
  const uint8_t attr = CurrentAttribute();
  if (lines == 0) con.ClearWindow(attr);
  // Scrolling more lines than the window holds only blanks it again.
  const int height = con.WindowBottom() - con.WindowTop() + 1;
  const int count = std::min<int>(lines, height);
  if (upwards) {
    con.GotoXY(1, height);
    for (int i = 0; i < count; ++i) {
      con.WriteByte('\r', attr);
      con.WriteByte('\n', attr);
    }
  } else {
    con.GotoXY(1, 1);
    for (int i = 0; i < count; ++i) con.InsertLine(attr);
  }

  con.SetWindow(win_left, win_top, win_right, win_bottom);
  con.GotoXY(cursor_x - win_left + 2, cursor_y - win_top + 2);
}

void DoFillArea(uint8_t a, uint8_t ch, uint8_t rows, uint8_t columns, bool status_shown) {
  SetBothAttributes(a);
  const int x = Con().CursorX0() + 1, y = Con().CursorY0() + 1;  // screen position, 1-based
  int cols = columns, rws = rows;
  if (x + cols > 81) cols = 81 - x;
  const int limit = status_shown ? 24 : 26;
  if (y + rws > limit) rws = limit - y;
  // The cursor may stand below the text area (a window that takes in the
  // status rows): nothing is filled then.
  if (rws <= 0 || cols <= 0) return;
  platform::VideoBuffer& video = platform::video();
  for (int r = y; r < y + rws; ++r)
    for (int c = x; c < x + cols; ++c) video.Put(c - 1, r - 1, ch, a);
}

void DoDeleteCharacter() {
  platform::VideoBuffer& video = platform::video();
  const int row = Con().CursorY0();
  for (int c = Con().CursorX0(); c < platform::kScreenColumns - 1; ++c)
    video.Put(c, row, video.Char(c + 1, row), video.Attr(c + 1, row));
  video.Put(platform::kScreenColumns - 1, row, ' ', Sink().RemoteAttribute);
}

// The AVATAR codes' changes of the attributes and of insert mode, in order
// with the text around them.
void DoSetAttributes(uint8_t a) { SetBothAttributes(a); }
void DoAddBlink() { SetBothAttributes(static_cast<uint8_t>(CurrentAttribute() | 0x80)); }
void DoInsertMode(bool on) {
  if (on) {
    StartInsertMode();
  } else {
    EndInsertMode();
  }
}

}  // namespace

void ScreenRun(const char* bytes, size_t n) { DrawRun(bytes, n); }

void ScreenConsoleText(const char* bytes, size_t n) { Con().Write(bytes, n, CurrentAttribute()); }

void ScreenMoveBy(int dx, int dy) { DoMoveBy(dx, dy); }
void ScreenGoto(int column, int row) { DoGoto(column, row); }
void ScreenClearWindow() { DoClearWindow(); }
void ScreenClearToEndOfLine() { DoClearToEndOfLine(); }
void ScreenRepeat(uint8_t ch, int count) { DoRepeat(ch, count); }
void ScreenScrollArea(bool upwards, uint8_t lines, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right) {
  DoScrollArea(upwards, lines, top, left, bottom, right, StatusLineShown());
}
void ScreenFillArea(uint8_t a, uint8_t ch, uint8_t rows, uint8_t columns) {
  DoFillArea(a, ch, rows, columns, StatusLineShown());
}
void ScreenDeleteCharacter() { DoDeleteCharacter(); }
void ScreenSetAttributes(uint8_t attribute) { DoSetAttributes(attribute); }
void ScreenAddBlink() { DoAddBlink(); }
void ScreenInsertMode(bool on) { DoInsertMode(on); }

}  // namespace vesk
