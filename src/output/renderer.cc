#include "output/renderer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "lifecycle/drop_files.h"  // up: the caller's record (emulation, name, status-bar page)
#include "output/screen_control.h"
#include "output/text_channel.h"
#include "platform/host.h"
#include "serial/fossil_port.h"

namespace vesk {

namespace {

// This module's state, kept with all the others in DoorServices.
RendererState& renderer_state = Renderer();

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kAvatarLead = 0x16;   // ^V: the AVATAR command codes
constexpr uint8_t kAvatarRepeat = 0x19; // ^Y: repeat one character
constexpr uint8_t kAvatarClear = 0x0C;  // ^L: clear screen

// The longest pattern a repeat-pattern code can carry: 16h 19h len p1..plen
// count must fit into the 255-byte sequence.
constexpr uint8_t kMaxPatternLength = kAvatarSequenceCapacity - 4;

// A pattern repeat met while another one is being written out is not carried
// out: nested patterns multiply (255 x 255 x ...), so a few bytes of a node
// message could otherwise keep the door writing for hours.
constexpr uint8_t kMaxPatternDepth = 1;

platform::LocalConsole& Con() { return platform::console(); }

bool StatusLineShown() { return ExitInfo().StatusLinePage() != 10; }
int TextBottomRow() { return StatusLineShown() ? 23 : 25; }

void SetBothAttributes(uint8_t a) {
  CurrentAttribute() = a;
  SetRemoteAttribute(a);
}

// Cursor moves relative to the console window; the console ignores a
// position outside it.
void MoveBy(int dx, int dy) { Con().GotoXY(Con().WhereX() + dx, Con().WhereY() + dy); }

void ScrollArea(bool upwards, uint8_t lines, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right) {
  auto at_least_one = [](uint8_t v) { return v == 0 ? 1 : static_cast<int>(v); };
  int t = at_least_one(top), l = at_least_one(left), b = at_least_one(bottom), r = at_least_one(right);
  l = std::min(l, 80);
  r = std::min(r, 80);
  t = std::min(t, TextBottomRow());
  b = std::min(b, TextBottomRow());

  platform::LocalConsole& con = Con();
  const int win_left = con.WindowLeft(), win_top = con.WindowTop();
  const int win_right = con.WindowRight(), win_bottom = con.WindowBottom();
  const int cursor_x = con.CursorX0(), cursor_y = con.CursorY0();

  con.SetWindow(l, t, r, b);  // an impossible window is ignored: the current one stays
  if (lines == 0) con.ClearWindow();
  // Scrolling more lines than the window holds only blanks it again.
  const int height = con.WindowBottom() - con.WindowTop() + 1;
  const int count = std::min<int>(lines, height);
  if (upwards) {
    con.GotoXY(1, height);
    for (int i = 0; i < count; ++i) {
      con.WriteByte('\r');
      con.WriteByte('\n');
    }
  } else {
    con.GotoXY(1, 1);
    for (int i = 0; i < count; ++i) con.InsertLine();
  }

  con.SetWindow(win_left, win_top, win_right, win_bottom);
  con.GotoXY(cursor_x - win_left + 2, cursor_y - win_top + 2);
}

void FillArea(uint8_t a, uint8_t ch, uint8_t rows, uint8_t columns) {
  SetBothAttributes(a);
  const int x = Con().CursorX0() + 1, y = Con().CursorY0() + 1;  // screen position, 1-based
  int cols = columns, rws = rows;
  if (x + cols > 81) cols = 81 - x;
  const int limit = StatusLineShown() ? 24 : 26;
  if (y + rws > limit) rws = limit - y;
  // The cursor may stand below the text area (a window that takes in the
  // status rows): nothing is filled then.
  if (rws <= 0 || cols <= 0) return;
  platform::VideoBuffer& video = platform::video();
  for (int r = y; r < y + rws; ++r)
    for (int c = x; c < x + cols; ++c) video.Put(c - 1, r - 1, ch, a);
}

void DeleteCharacter() {
  platform::VideoBuffer& video = platform::video();
  const int row = Con().CursorY0();
  for (int c = Con().CursorX0(); c < platform::kScreenColumns - 1; ++c)
    video.Put(c, row, video.Char(c + 1, row), video.Attr(c + 1, row));
  video.Put(platform::kScreenColumns - 1, row, ' ', ScreenControl().RemoteAttribute);
}

// Insert mode: the cells from the cursor to column 79 move one to the right.
void ShiftRight() {
  uint8_t* base = platform::video().Bytes();
  const int row = Con().CursorY0(), col = Con().CursorX0();
  if (col >= platform::kScreenColumns - 1) return;
  uint8_t* cell = base + (row * platform::kScreenColumns + col) * 2;
  std::memmove(cell + 2, cell, static_cast<size_t>(platform::kScreenColumns - 1 - col) * 2);
}

void RepeatPattern(const RendererState& s) {
  // Copy the pattern out: the writes below re-enter this filter.
  uint8_t pattern[kMaxPatternLength];
  const uint8_t len = s.AvatarSequence[2];
  const uint8_t count = s.AvatarSequence[3 + len];
  std::memcpy(pattern, s.AvatarSequence.data() + 3, len);
  renderer_state.AvatarLength = 0;
  if (renderer_state.PatternDepth >= kMaxPatternDepth) return;
  ++renderer_state.PatternDepth;
  struct DepthGuard {
    ~DepthGuard() { --renderer_state.PatternDepth; }
  } guard;
  const std::string_view text(reinterpret_cast<const char*>(pattern), len);
  for (int i = 0; i < count; ++i) DoorWrite(text);
}

bool Complete(const RendererState& s) {
  const int n = s.AvatarLength;
  const uint8_t s1 = s.AvatarSequence[0];
  const uint8_t s2 = n >= 2 ? s.AvatarSequence[1] : 0;
  if (n == 1) return s1 == kAvatarClear;
  if (s1 == kAvatarRepeat) return n == 3;
  if (s1 != kAvatarLead) return false;
  switch (s2) {
    case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x07: case 0x09: case 0x0E:
      return n == 2;
    case 0x01: return n == 3;
    case 0x08: return n == 4;
    case 0x0C: return n == 5;
    case 0x0D: return n == 6;
    case 0x0A: case 0x0B: return n == 7;
    case 0x19: return n > 3 && n == s.AvatarSequence[2] + 4;
    default: return false;
  }
}

void SendSequence() {
  SendString(std::string_view(reinterpret_cast<const char*>(renderer_state.AvatarSequence.data()),
                              renderer_state.AvatarLength));
  renderer_state.AvatarLength = 0;
}

// Carries out a complete code on the local console and sends it on.
void CarryOut() {
  RendererState& s = renderer_state;
  const uint8_t* q = s.AvatarSequence.data();
  platform::LocalConsole& con = Con();
  if (q[0] == kAvatarClear) {
    SendString("\x16\x01\x03");
    SetBothAttributes(0x03);
    con.ClearWindow();
    s.AvatarInsertMode = false;
    SendSequence();
    return;
  }
  if (q[0] == kAvatarRepeat) {
    for (int i = 0; i < q[2]; ++i) con.WriteByte(q[1]);
    SendSequence();
    return;
  }
  switch (q[1]) {
    case 0x01: SetBothAttributes(q[2] & 0x7F); break;
    case 0x02: SetBothAttributes(CurrentAttribute() | 0x80); break;
    case 0x03: MoveBy(0, -1); break;
    case 0x04: MoveBy(0, 1); break;
    case 0x05: MoveBy(-1, 0); break;
    case 0x06: MoveBy(1, 0); break;
    case 0x07: con.ClearToEndOfLine(); break;
    case 0x08: con.GotoXY(q[3], q[2]); break;
    case 0x09:
      s.AvatarInsertMode = true;
      SendSequence();
      return;
    case 0x0A: ScrollArea(true, q[2], q[3], q[4], q[5], q[6]); break;
    case 0x0B: ScrollArea(false, q[2], q[3], q[4], q[5], q[6]); break;
    case 0x0C: FillArea(q[2] & 0x7F, ' ', q[3], q[4]); break;
    case 0x0D: FillArea(q[2], q[3], q[4], q[5]); break;
    case 0x0E: DeleteCharacter(); break;
    case 0x19: RepeatPattern(s); return;  // insert mode stays; nothing of the code is sent
  }
  s.AvatarInsertMode = false;
  SendSequence();
}

void Sgr(RendererState& s) {
  uint8_t& attr = CurrentAttribute();
  const uint8_t before = ScreenControl().RemoteAttribute;
  const int count = s.AnsiParamIndex == 0 ? 1 : std::min<int>(s.AnsiParamIndex, kAnsiParamCount);
  for (int i = 0; i < count; ++i) {
    const uint8_t v = s.AnsiParamIndex == 0 ? 0 : s.AnsiParams[i];
    switch (v) {
      case 0: attr = 0x07; break;
      case 1: attr |= 0x08; break;
      case 2: case 22: attr &= 0xF7; break;
      case 4: attr = (attr & 0x70) | 0x01; break;
      case 5: attr |= 0x80; break;
      case 7: attr = 0x70; break;
      case 8: attr = 0x00; break;
      case 24: attr = (attr & 0x70) | 0x07; break;
      case 25: attr = (attr & 0x70) | (before & 0x0F); break;
      case 27: attr = 0x07; break;
      default:
        if (v >= 30 && v <= 37) {
          attr = (attr & 0xF8) | AnsiColourTable[v - 30];
        } else if (v >= 40 && v <= 47) {
          attr = (attr & 0x8F) | static_cast<uint8_t>(AnsiColourTable[v - 40] << 4);
        }
    }
  }
  SetRemoteAttribute(attr);
}

void FinalByte(RendererState& s, uint8_t b) {
  platform::LocalConsole& con = Con();
  const bool none = s.AnsiParamIndex == 0;
  const int p1 = s.AnsiParams[0], p2 = s.AnsiParams[1];
  const int n = none ? 1 : p1;
  const int height = con.WindowBottom() - con.WindowTop() + 1;
  switch (b) {
    case 'H':
    case 'f': con.GotoXY(p2 == 0 ? 1 : p2, p1 == 0 ? 1 : p1); break;
    case 'A':
      if (n < con.WhereY()) MoveBy(0, -n);
      break;
    case 'B': MoveBy(0, n); break;
    case 'C': MoveBy(n, 0); break;
    case 'D':
      if (n < con.WhereX()) MoveBy(-n, 0);
      break;
    case 'J':
      if (p1 == 2) con.ClearWindow();
      break;
    case 'K': con.ClearToEndOfLine(); break;
    // More lines than the window holds change nothing more.
    case 'L':
      for (int i = 0; i < std::min(n, height); ++i) con.InsertLine();
      break;
    case 'M':
      for (int i = 0; i < std::min(n, height); ++i) con.DeleteLine();
      break;
    case 'm': Sgr(s); break;
    case 's':
      s.AnsiSavedColumn = static_cast<uint8_t>(con.WhereX());
      s.AnsiSavedRow = static_cast<uint8_t>(con.WhereY());
      break;
    case 'u': con.GotoXY(s.AnsiSavedColumn, s.AnsiSavedRow); break;
    default: break;
  }
}

}  // namespace

void EndInsertMode() { renderer_state.AvatarInsertMode = false; }

size_t AvatarPassThrough(const char* bytes, size_t n) {
  if (renderer_state.AvatarLength != 0) return 0;
  static constexpr auto kStarts = [] {
    std::array<bool, 256> t{};
    t[kAvatarClear] = t[kAvatarLead] = t[kAvatarRepeat] = true;
    return t;
  }();
  size_t i = 0;
  while (i < n && !kStarts[static_cast<uint8_t>(bytes[i])]) ++i;
  return i;
}

void AvatarFilter(uint8_t b, std::string& out) {
  RendererState& s = renderer_state;
  if (s.AvatarLength == 0 && b != kAvatarClear && b != kAvatarLead && b != kAvatarRepeat) {
    out.push_back(static_cast<char>(b));
    return;
  }
  s.AvatarSequence[s.AvatarLength++] = b;
  const int n = s.AvatarLength;
  if (Complete(s)) {
    CarryOut();
    return;
  }
  const uint8_t s1 = s.AvatarSequence[0];
  const uint8_t s2 = n >= 2 ? s.AvatarSequence[1] : 0;
  bool reject = false;
  if (n == 2 && s1 == kAvatarLead && !((s2 >= 0x01 && s2 <= 0x0E) || s2 == 0x19)) reject = true;
  // A pattern longer than 251 bytes cannot be collected: its three bytes go on
  // as text, as an unknown code does, and the bytes after them are output.
  if (n == 3 && s1 == kAvatarLead && s2 == 0x19 && s.AvatarSequence[2] > kMaxPatternLength) reject = true;
  if (reject) {
    out.append(reinterpret_cast<const char*>(s.AvatarSequence.data()), s.AvatarLength);
    s.AvatarLength = 0;
  }
}

namespace {

// One byte of an escape sequence, after its ESC.
inline void EscapeByte(RendererState& s, uint8_t b) {
  if (b == '[') {
    // All parameters start at 0. Only the first two can be read before they
    // are reached, so those are cleared now and each further one when the
    // sequence gets to it (no 100-byte clear per sequence).
    s.AnsiParamIndex = 0;
    s.AnsiParams[0] = 0;
    s.AnsiParams[1] = 0;
    return;
  }
  if (b >= '0' && b <= '9') {
    if (s.AnsiParamIndex == 0) s.AnsiParamIndex = 1;
    // Past the 100th parameter digits are ignored; the sequence goes on to
    // its final byte, so that nothing of it is shown as text.
    if (s.AnsiParamIndex > kAnsiParamCount) return;
    uint8_t& v = s.AnsiParams[s.AnsiParamIndex - 1];
    const uint8_t digit = static_cast<uint8_t>(b - '0');
    if (v < 25 || (v == 25 && digit < 6)) {
      v = static_cast<uint8_t>(v * 10 + digit);
    } else {
      s.AnsiInEscape = false;  // the number would pass 255: the digit is dropped
    }
    return;
  }
  if (b == ';') {
    if (s.AnsiParamIndex == 0) s.AnsiParamIndex = 1;
    if (s.AnsiParamIndex <= kAnsiParamCount) {
      ++s.AnsiParamIndex;
      if (s.AnsiParamIndex <= kAnsiParamCount) s.AnsiParams[s.AnsiParamIndex - 1] = 0;
    }
    return;
  }
  FinalByte(s, b);
  s.AnsiInEscape = false;
}

}  // namespace

void RenderLocalRun(const char* bytes, size_t n) {
  RendererState& s = renderer_state;
  size_t i = 0;
  while (i < n) {
    if (s.AvatarInsertMode) {
      RenderLocal(static_cast<uint8_t>(bytes[i++]));
      continue;
    }
    if (s.AnsiInEscape) {
      const auto b = static_cast<uint8_t>(bytes[i++]);
      if (b != kEsc) EscapeByte(s, b);  // a second ESC only starts the sequence again
      continue;
    }
    const void* esc = std::memchr(bytes + i, kEsc, n - i);
    size_t text = esc == nullptr ? n - i : static_cast<size_t>(static_cast<const char*>(esc) - (bytes + i));
    if (text > 0) {
      Con().Write(bytes + i, text);
      i += text;
    }
    if (i < n) {
      s.AnsiInEscape = true;  // the ESC
      ++i;
    }
  }
}

void RenderLocal(uint8_t b) {
  RendererState& s = renderer_state;
  if (b == kEsc) {
    s.AnsiInEscape = true;
    return;
  }
  if (!s.AnsiInEscape) {
    if (s.AvatarInsertMode && b != 0x07 && b != 0x08 && b != 0x09 && b != 0x0A && b != 0x0D) ShiftRight();
    Con().WriteByte(b);
    return;
  }
  EscapeByte(s, b);
}

}  // namespace vesk
