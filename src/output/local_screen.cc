#include "output/local_screen.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/records.h"
#include "output/ansi_colours.h"
#include "output/sink_state.h"
#include "platform/host.h"
#include "vesk/door.h"  // ExitInfo: whether the status bar is shown

namespace vesk {

namespace {

platform::LocalConsole& Con() { return platform::console(); }

bool StatusLineShown() { return ExitInfo().StatusLinePage() != 10; }

// Insert mode: the cells from the cursor to column 79 move one to the right.
void ShiftRight(platform::LocalConsole& con) {
  const int row = con.CursorY0(), col = con.CursorX0();
  if (col >= platform::kScreenColumns - 1) return;
  uint8_t* cell = con.Video().RowCells(row) + col * 2;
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

// One SGR parameter's step: the attribute after it, from the attribute
// before it; `before` is the caller's attribute before the sequence, which
// parameter 25 takes its foreground from.
inline uint8_t SgrStepOf(uint8_t attr, uint8_t before, uint8_t v) {
  if (v == 25) return static_cast<uint8_t>((attr & 0x70) | (before & 0x0F));
  return static_cast<uint8_t>((attr & kSgrSteps[v].keep) | kSgrSteps[v].set);
}

// The attribute after an SGR sequence, its parameters folded in turn from
// `attr`; with no parameter, as a single 0.
inline uint8_t SgrAttribute(uint8_t attr, uint8_t before, const AnsiParserState& s) {
  if (s.ParamIndex == 0) return 0x07;
  const unsigned count = s.ParamIndex < kAnsiParamCount ? s.ParamIndex : kAnsiParamCount;
  for (unsigned i = 0; i < count; ++i) attr = SgrStepOf(attr, before, s.Params[i]);
  return attr;
}

bool InsertShifts(uint8_t b) { return b != 0x07 && b != 0x08 && b != 0x09 && b != 0x0A && b != 0x0D; }

}  // namespace

// The parser's events carried out on the console, in AVATAR insert mode or
// not (a run cannot change it). The attributes are kept here for the run and
// stored back at its end (only SGR changes them, both to the same value, so
// a run without SGR stores back what it was given): nothing else reads or
// changes them while a run is drawn. So is the cursor's row: text that ends before the window's right
// edge is drawn into it, and the console's cursor is put where that left it
// (Release) before any other operation and at the run's end.
template <bool kInsert>
struct LocalScreen::Events {
  LocalScreen& screen;
  platform::LocalConsole& con;
  uint8_t local;
  uint8_t remote;
  platform::LocalConsole::HeldRow row = con.HoldRow();

  // Runs `operation` on the console with the row let go meanwhile.
  template <typename Operation>
  void OnConsole(Operation operation) {
    con.Release(row);
    operation();
    row = con.HoldRow();
  }

  void Text(const char* text, size_t length) {
    if constexpr (!kInsert) {
      if (row.Draw(text, length, local)) return;
      OnConsole([&] { con.WriteText(text, length, local); });
    } else {
      OnConsole([&] {
        for (size_t i = 0; i < length; ++i) {
          ShiftRight(con);
          con.WriteByte(static_cast<uint8_t>(text[i]), local);
        }
      });
    }
  }
  void Control(uint8_t b) {
    // CR, the commonest control byte in art (one a row), moves the held row
    // back in place; it shifts nothing in insert mode either.
    if (b == 0x0D) {
      con.ReturnHeld(row);
      return;
    }
    OnConsole([&] {
      if (kInsert && InsertShifts(b)) ShiftRight(con);
      con.WriteByte(b, local);
    });
  }
  // What an SGR sequence does, as one keep mask and bits to set: each step
  // is one, and two in turn are one again. Parameter 25 takes the foreground
  // from before the sequence, which no mask says: such a sequence is not
  // remembered.
  static bool Summarize(uint8_t b, const AnsiParserState& s, SgrChange* change) {
    SgrChange c{0x00, 0x07};  // no parameter: as a single 0
    if (b == 'm' && s.ParamIndex != 0) {
      c = {0xFF, 0x00};
      for (unsigned i = 0; i < s.ParamIndex; ++i) {
        const uint8_t v = s.Params[i];
        if (v == 25) return false;
        c = {static_cast<uint8_t>(c.keep & kSgrSteps[v].keep),
             static_cast<uint8_t>((c.set & kSgrSteps[v].keep) | kSgrSteps[v].set)};
      }
    }
    *change = c;
    return true;
  }
  void Remembered(uint8_t b, const AnsiParserState& s, SgrChange change) {
    if (b == 'm') {
      local = remote = static_cast<uint8_t>((local & change.keep) | change.set);
      return;
    }
    OnConsole([&] { screen.AnsiFinal(b, s, local); });
  }
  void Final(uint8_t b, const AnsiParserState& s) {
    if (b == 'm') {
      local = remote = SgrAttribute(local, remote, s);
      return;
    }
    OnConsole([&] { screen.AnsiFinal(b, s, local); });
  }
};

void LocalScreen::Feed(const char* bytes, size_t n) {
  auto feed = [&](auto events) {
    FeedAnsi(ansi_, sequences_, bytes, n, events);
    events.con.Release(events.row);
    attribute_ = events.local;
    SetRemoteAttribute(events.remote);
  };
  if (insert_mode_) {
    feed(Events<true>{*this, Con(), attribute_, RemoteAttribute()});
  } else {
    feed(Events<false>{*this, Con(), attribute_, RemoteAttribute()});
  }
}

void LocalScreen::AnsiFinal(uint8_t final, const AnsiParserState& s, uint8_t attr) {
  platform::LocalConsole& con = Con();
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
      saved_column_ = static_cast<uint8_t>(con.WhereX());
      saved_row_ = static_cast<uint8_t>(con.WhereY());
      break;
    case 'u': con.GotoXY(saved_column_, saved_row_); break;
    default: break;
  }
}

void LocalScreen::ConsoleText(const char* bytes, size_t n) { Con().Write(bytes, n, attribute_); }

void LocalScreen::ApplyAvatar(const uint8_t* q, size_t length) {
  if (length == 0) return;
  if (q[0] == 0x0C) {  // clear: the caller was sent 16h 01h 03h before it
    SetBothAttributes(0x03);
    ClearWindow();
    insert_mode_ = false;
    return;
  }
  if (q[0] == 0x19) {
    if (length >= 3) Repeat(q[1], q[2]);
    return;
  }
  if (length < 2) return;
  // Cursor moves relative to the console window; the console ignores a
  // position outside it.
  auto move_by = [](int dx, int dy) {
    platform::LocalConsole& con = Con();
    con.GotoXY(con.WhereX() + dx, con.WhereY() + dy);
  };
  switch (q[1]) {
    case 0x01: SetBothAttributes(q[2] & 0x7F); break;
    case 0x02: SetBothAttributes(static_cast<uint8_t>(attribute_ | 0x80)); break;
    case 0x03: move_by(0, -1); break;
    case 0x04: move_by(0, 1); break;
    case 0x05: move_by(-1, 0); break;
    case 0x06: move_by(1, 0); break;
    case 0x07: ClearToEndOfLine(); break;
    case 0x08: Goto(q[3], q[2]); break;
    case 0x09: insert_mode_ = true; return;
    case 0x0A: ScrollArea(true, q[2], q[3], q[4], q[5], q[6]); break;
    case 0x0B: ScrollArea(false, q[2], q[3], q[4], q[5], q[6]); break;
    case 0x0C: FillArea(q[2] & 0x7F, ' ', q[3], q[4]); break;
    case 0x0D: FillArea(q[2], q[3], q[4], q[5]); break;
    case 0x0E: DeleteCharacter(); break;
    case 0x19: return;  // the pattern repeat: insert mode stays
    default: break;
  }
  insert_mode_ = false;
}

void LocalScreen::Goto(int column, int row) { Con().GotoXY(column, row); }

void LocalScreen::ClearWindow() { Con().ClearWindow(attribute_); }

void LocalScreen::ClearToEndOfLine() { Con().ClearToEndOfLine(attribute_); }

int LocalScreen::Column() const { return Con().WhereX(); }
int LocalScreen::Row() const { return Con().WhereY(); }

namespace {
bool OnScreen(int column, int row) {
  return column >= 0 && column < platform::kScreenColumns && row >= 0 && row < platform::kScreenRows;
}
}  // namespace

void LocalScreen::PutText(int column, int row, std::string_view text, uint8_t attribute) {
  platform::VideoBuffer& video = Con().Video();
  for (size_t i = 0; i < text.size(); ++i) {
    const int c = column + static_cast<int>(i);
    if (OnScreen(c, row)) video.Put(c, row, static_cast<uint8_t>(text[i]), attribute);
  }
}

void LocalScreen::PutCell(int column, int row, uint8_t ch, uint8_t attribute) {
  if (OnScreen(column, row)) Con().Video().Put(column, row, ch, attribute);
}

uint8_t LocalScreen::CellChar(int column, int row) const {
  return OnScreen(column, row) ? Con().Video().Char(column, row) : ' ';
}

uint8_t LocalScreen::CellAttribute(int column, int row) const {
  return OnScreen(column, row) ? Con().Video().Attr(column, row) : 0x07;
}

void LocalScreen::SetTextArea(int bottom) {
  platform::LocalConsole& con = Con();
  const int x = con.CursorX0() + 1;
  const int y = std::min(con.CursorY0() + 1, bottom);
  con.SetWindow(1, 1, platform::kScreenColumns, bottom);
  con.GotoXY(x, y);
}

void LocalScreen::SetBothAttributes(uint8_t attribute) {
  attribute_ = attribute;
  SetRemoteAttribute(attribute);
}

void LocalScreen::Repeat(uint8_t ch, int count) {
  platform::LocalConsole& con = Con();
  for (int i = 0; i < count; ++i) con.WriteByte(ch, attribute_);
}

void LocalScreen::ScrollArea(bool upwards, uint8_t lines, uint8_t top, uint8_t left, uint8_t bottom,
                             uint8_t right) {
  const int text_bottom = StatusLineShown() ? 23 : 25;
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
  const uint8_t attr = attribute_;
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

void LocalScreen::FillArea(uint8_t a, uint8_t ch, uint8_t rows, uint8_t columns) {
  SetBothAttributes(a);
  platform::LocalConsole& con = Con();
  const int x = con.CursorX0() + 1, y = con.CursorY0() + 1;  // screen position, 1-based
  int cols = columns, rws = rows;
  if (x + cols > 81) cols = 81 - x;
  const int limit = StatusLineShown() ? 24 : 26;
  if (y + rws > limit) rws = limit - y;
  // The cursor may stand below the text area (a window that takes in the
  // status rows): nothing is filled then.
  if (rws <= 0 || cols <= 0) return;
  platform::VideoBuffer& video = con.Video();
  for (int r = y; r < y + rws; ++r)
    for (int c = x; c < x + cols; ++c) video.Put(c - 1, r - 1, ch, a);
}

void LocalScreen::DeleteCharacter() {
  platform::LocalConsole& con = Con();
  platform::VideoBuffer& video = con.Video();
  const int row = con.CursorY0();
  for (int c = con.CursorX0(); c < platform::kScreenColumns - 1; ++c)
    video.Put(c, row, video.Char(c + 1, row), video.Attr(c + 1, row));
  video.Put(platform::kScreenColumns - 1, row, ' ', RemoteAttribute());
}

}  // namespace vesk
