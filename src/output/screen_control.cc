#include "output/screen_control.h"

#include <string>
#include <string_view>

#include "core/door_state.h"
#include "core/records.h"
#include "output/local_screen.h"
#include "output/renderer.h"
#include "output/sink.h"
#include "output/text_channel.h"
#include "vesk/door.h"  // ExitInfo: the status bar's rows

namespace vesk {

namespace {

// This module's state, kept with all the others in DoorServices.

constexpr char kEsc = '\x1b';
constexpr char kAvatarCommand = '\x16';

bool AvatarInUse() { return Door().AvatarEnabled; }
bool AnsiInUse() { return Door().AnsiEnabled && !Door().AvatarEnabled; }

// Operations other than SendAttribute and RepeatChar act on the local console
// only before door open and while the caller is muted.
bool LocalOnlyScreen() { return !Door().DoorOpen || Door().RemoteMuted; }

void SendAvatar(std::string_view code) {
  EndInsertMode();
  SendToCaller(code);
}

void AppendNumber(std::string& s, unsigned n) { s += std::to_string(n); }

// The remote step shared by the colour operations.
void SendColourChange() {
  if (LocalOnlyScreen()) return;
  if (AnsiInUse() || AvatarInUse()) SendAttribute();
}

// Writes `unit` through the output channel until `done` holds, one request per
// round; stops when a round makes no progress (the window's bottom edge, or a
// console edge), so that an unreachable target never loops.
template <typename Remaining, typename Progress>
void WriteUntil(std::string_view unit, Remaining remaining, Progress position) {
  std::string run;
  while (true) {
    int n = remaining();
    if (n <= 0) return;
    run.clear();
    for (int i = 0; i < n; ++i) run.append(unit);
    int before = position();
    DoorWrite(run);
    if (position() == before) return;
  }
}

// The local cursor, read afresh after each write.
int CursorX() { return Screen().Column(); }
int CursorY() { return Screen().Row(); }

void PlainTextMove(int column, int row) {
  // Rows only go down: a plain terminal has no way up.
  WriteUntil("\r\n", [&] { return row - CursorY(); }, CursorY);
  WriteUntil(" ", [&] { return column - CursorX(); }, CursorX);
  WriteUntil("\b", [&] { return CursorX() - column; }, CursorX);
}

std::string AnsiMove(int from_column, int from_row, int column, int row) {
  std::string best = "\x1b[";
  AppendNumber(best, row);
  best += ';';
  AppendNumber(best, column);
  best += 'H';
  auto offer = [&best](std::string candidate) {
    if (candidate.size() < best.size()) best = std::move(candidate);  // ties: the earlier one stays
  };
  auto form = [](int n, char final, bool leading_semicolon = false) {
    std::string s = "\x1b[";
    if (leading_semicolon) s += ';';
    s += std::to_string(n);
    s += final;
    return s;
  };
  if (column == 1) offer(form(row, 'H'));
  if (row == 1) offer(form(column, 'H', true));
  if (column == 1 && row == 1) offer("\x1b[H");
  if (column == from_column) {
    if (row < from_row) offer(form(from_row - row, 'A'));
    if (row > from_row) offer(form(row - from_row, 'B'));
  }
  if (row == from_row) {
    if (column < from_column) offer(form(from_column - column, 'D'));
    if (column > from_column) offer(form(column - from_column, 'C'));
  }
  return best;
}

}  // namespace

void SendAttribute() {
  const uint8_t remote = RemoteAttribute();
  const uint8_t now = CurrentAttribute();
  if (remote == now) return;

  if (AvatarInUse()) {
    if ((remote ^ now) == 0x80 && (now & 0x80) != 0) {
      SendAvatar("\x16\x02");
    } else {
      // Blink off needs the full attribute: AVATAR has no blink-off code.
      std::string code = {kAvatarCommand, '\x01', static_cast<char>(now & 0x7F)};
      if ((now & 0x80) != 0) code += "\x16\x02";
      SendAvatar(code);
    }
    SetRemoteAttribute(now);
    return;
  }
  if (!AnsiInUse()) return;  // plain text: no colours, RemoteAttribute stays

  const int fg = AnsiColourTable[now & 0x07];
  const int bg = AnsiColourTable[(now >> 4) & 0x07];
  const bool bold = (now & 0x08) != 0;
  const bool blink = (now & 0x80) != 0;
  bool fg_changed = (now & 0x07) != (remote & 0x07);
  bool bg_changed = (now & 0x70) != (remote & 0x70);
  bool bold_changed = bold != ((remote & 0x08) != 0);
  bool blink_changed = blink != ((remote & 0x80) != 0);

  // At most ESC "[0;1;5;3f;4bm": built on the stack, no allocation.
  char code[16] = {kEsc, '['};
  size_t n = 2;
  auto append = [&](char a, char b, char c) {
    code[n++] = a;
    code[n++] = b;
    if (c != '\0') code[n++] = c;
  };
  if ((bold_changed && !bold) || (blink_changed && !blink)) {
    // After a reset the terminal shows 07h: only what differs from that is sent.
    append('0', ';', '\0');
    fg_changed = fg != 7;
    bg_changed = bg != 0;
    bold_changed = bold;
    blink_changed = blink;
  }
  if (bold_changed && bold) append('1', ';', '\0');
  if (blink_changed && blink) append('5', ';', '\0');
  if (fg_changed) append('3', static_cast<char>('0' + fg), ';');
  if (bg_changed) append('4', static_cast<char>('0' + bg), ';');
  code[n - 1] = 'm';  // in place of the last ";"
  SendToCaller(std::string_view(code, n));
  SetRemoteAttribute(now);
}

void SetForeground(uint8_t colour) {
  uint8_t value = (colour & 0xF0) != 0 ? static_cast<uint8_t>((colour & 0x0F) | 0x80) : colour;
  SetLocalAttribute(static_cast<uint8_t>((CurrentAttribute() & 0x70) | value));
  SendColourChange();
}

void SetBackground(uint8_t colour) {
  SetLocalAttribute(static_cast<uint8_t>((CurrentAttribute() & 0x8F) | ((colour & 0x07) << 4)));
  SendColourChange();
}

void LowIntensity() {
  SetLocalAttribute(static_cast<uint8_t>(CurrentAttribute() & ~0x08));
  SendColourChange();
}

void HighIntensity() {
  SetLocalAttribute(static_cast<uint8_t>(CurrentAttribute() | 0x08));
  SendColourChange();
}

void MoveCursor(uint8_t column, uint8_t row) {
  if (LocalOnlyScreen()) {
    Screen().Goto(column, row);
    return;
  }
  int c = column > 80 ? 80 : column;
  int r = row > 25 ? 25 : row;
  if (ExitInfo().StatusLinePage() < 10 && r > 23) r = 23;
  // Positions count from 1; a 0 would make the plain-text backspacing endless
  // and an ANSI terminal reads it as 1 anyway.
  if (c < 1) c = 1;
  if (r < 1) r = 1;

  const int from_c = CursorX();
  const int from_r = CursorY();
  if (from_c == c && from_r == r) return;

  if (AvatarInUse()) {
    if (c == from_c && r == from_r + 1) {
      SendAvatar("\x16\x04");
    } else if (c == from_c && r == from_r - 1) {
      SendAvatar("\x16\x03");
    } else if (r == from_r && c == from_c + 1) {
      SendAvatar("\x16\x06");
    } else if (r == from_r && c == from_c - 1) {
      SendAvatar("\x16\x05");
    } else {
      SendAvatar(std::string{kAvatarCommand, '\x08', static_cast<char>(r), static_cast<char>(c)});
    }
    Screen().Goto(c, r);
  } else if (AnsiInUse()) {
    SendToCaller(AnsiMove(from_c, from_r, c, r));
    Screen().Goto(c, r);
  } else {
    PlainTextMove(c, r);
  }
}

bool ClearBothScreens() {
  if (LocalOnlyScreen()) {
    Screen().ClearWindow();
    return false;
  }
  DoorWrite({});
  DoorWrite(":\b \b");
  SetBothAttributes(0x03);
  Screen().ClearWindow();
  if (AnsiInUse()) {
    SendToCaller("\x1b[0;36m\x1b[2J\x1b[H");
  } else {
    SendAvatar("\x16\x01\x03\x0c");
  }
  return true;
}

void ClearToEndOfLine() {
  Screen().ClearToEndOfLine();
  if (LocalOnlyScreen()) return;
  if (AvatarInUse()) {
    SendAvatar("\x16\x07");
  } else if (AnsiInUse()) {
    SendToCaller("\x1b[K");
  } else {
    // Spaces up to column 80, which itself is left alone: writing it would wrap.
    WriteUntil(" ", [] { return 80 - CursorX(); }, CursorX);
  }
}

void RepeatChar(char ch, uint8_t count) {
  if (AvatarInUse() && count > 2) {
    DoorWrite(std::string{'\x19', ch, static_cast<char>(count)});
  } else {
    DoorWrite(std::string(count, ch));
  }
}

}  // namespace vesk
