// PLACEHOLDERS — delete this whole file once the branches below are merged.
//
// Minimal stand-ins for operations that other branches own, so that the
// renderer and the inline codes link and their tests run before those land.
// Each follows the documented behaviour only as far as the renderer's tests
// look at it:
//   output:    ScreenControl, SendAttribute, SetForeground, SetBackground,
//              LowIntensity, HighIntensity, MoveCursor, ClearScreen,
//              ClearToEndOfLine, RepeatChar, TextChannel, DoorWrite,
//              ProcessOutput
//   keys:      KeyInput, WaitForKeyIn, DoorDelay, CursorColumn, CursorRow,
//              FileDisplay, DisplayFile
#include <cstdio>
#include <string>

#include "bbs/dates.h"
#include "bbs/language.h"
#include "console/key_input.h"
#include "lifecycle/bbs_config.h"
#include "lifecycle/door_state.h"
#include "lifecycle/drop_files.h"
#include "output/file_display.h"
#include "output/inline_codes.h"
#include "output/renderer.h"
#include "output/screen_control.h"
#include "output/text_channel.h"
#include "platform/dos.h"
#include "platform/host.h"
#include "serial/fossil_port.h"
#include "util/text.h"

namespace vesk {

namespace {
ScreenControlState placeholder_screen;
TextChannelState placeholder_channel;
KeyInputState placeholder_keys;
FileDisplayState placeholder_display;

// Decides whether an operation also reaches the caller; when it is false, MoveCursor and
// ClearScreen act on the local console and return early.
bool Remote() { return Door().DoorOpen && !Door().RemoteMuted; }
bool Emulating() { return Door().AnsiEnabled || Door().AvatarEnabled; }
}  // namespace

// ---- output: screen control ----
ScreenControlState& ScreenControl() { return placeholder_screen; }
// Sends the shortest change from the attribute last recorded for the caller to the current one.
// `remote` is a reference, so assigning to it at the end updates the shared record that the next
// call compares with.
void SendAttribute() {
  uint8_t& remote = ScreenControl().RemoteAttribute;
  const uint8_t cur = CurrentAttribute();
  if (remote == cur) return;
  if (Door().AvatarEnabled) {
    Renderer().AvatarInsertMode = false;
    // Adding blink alone has a short code: from 07h to 87h the XOR is 80h and the bit is set in
    // `cur`. Switching blink off takes the full attribute below.
    if ((remote ^ cur) == 0x80 && (cur & 0x80)) {
      SendString("\x16\x02");
    } else {
      // The attribute byte carries seven bits, so blink follows as a second code: 9Eh goes out as
      // 16h 01h 1Eh 16h 02h.
      std::string code = "\x16\x01";
      code.push_back(static_cast<char>(cur & 0x7F));
      if (cur & 0x80) code += "\x16\x02";
      SendString(code);
    }
  } else if (Door().AnsiEnabled) {
    int fg = AnsiColourTable[cur & 7], bg = AnsiColourTable[(cur >> 4) & 7];
    bool bold = cur & 8, blink = cur & 0x80;
    bool fgc = (cur & 7) != (remote & 7), bgc = (cur & 0x70) != (remote & 0x70);
    bool boldc = (cur & 8) != (remote & 8), blinkc = (cur & 0x80) != (remote & 0x80);
    std::string p;
    // The codes used here can only switch bold and blink on, so dropping either needs a reset.
    // That leaves the terminal at 07h, and the flags are recomputed against it: going from 0Ch to
    // 04h sends "0;31".
    if ((boldc && !bold) || (blinkc && !blink)) {
      p = "0;";
      fgc = fg != 7;
      bgc = bg != 0;
      boldc = bold;
      blinkc = blink;
    }
    if (boldc && bold) p += "1;";
    if (blinkc && blink) p += "5;";
    if (fgc) p += "3" + std::to_string(fg) + ";";
    if (bgc) p += "4" + std::to_string(bg) + ";";
    // Every piece ends in a semicolon, and the last one must go before the final "m".
    if (!p.empty()) p.pop_back();
    SendString("\x1b[" + p + "m");
  }
  // A plain-text caller was sent nothing, so the record stays as it was.
  if (Emulating()) remote = cur;
}
static void RemoteColourStep() {
  if (Remote() && Emulating()) SendAttribute();
}
void SetForeground(uint8_t colour) {
  // Any high bit counts as a request for blink: 1Eh becomes 8Eh. The next line keeps only the
  // background, so a colour without high bits also clears blink.
  if (colour & 0xF0) colour = (colour & 0x0F) | 0x80;
  CurrentAttribute() = (CurrentAttribute() & 0x70) | colour;
  RemoteColourStep();
}
void SetBackground(uint8_t colour) {
  // 8Fh keeps blink, intensity and foreground: colour 1 over 07h gives 17h.
  CurrentAttribute() = static_cast<uint8_t>((CurrentAttribute() & 0x8F) | (colour & 7) << 4);
  RemoteColourStep();
}
void LowIntensity() {
  CurrentAttribute() &= 0xF7;
  RemoteColourStep();
}
void HighIntensity() {
  CurrentAttribute() |= 0x08;
  RemoteColourStep();
}
void MoveCursor(uint8_t column, uint8_t row) {
  if (!Remote()) {
    platform::console().GotoXY(column, row);
    return;
  }
  // Limits come before the comparison below, so a target beyond the edge counts as no move when
  // the cursor is already at the limit.
  if (column > 80) column = 80;
  if (row > 25) row = 25;
  if (ExitInfo().StatusLinePage() < 10 && row > 23) row = 23;
  if (column == CursorColumn() && row == CursorRow()) return;
  if (Door().AvatarEnabled) {
    Renderer().AvatarInsertMode = false;
    // Row goes before column, both as raw bytes: column 10, row 5 ends in 05h 0Ah.
    std::string code = "\x16\x08";
    code.push_back(static_cast<char>(row));
    code.push_back(static_cast<char>(column));
    SendString(code);
  } else if (Door().AnsiEnabled) {
    SendString("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
  }
  platform::console().GotoXY(column, row);
}
void ClearScreen() {
  if (!Remote()) {
    platform::console().ClearWindow();
    return;
  }
  // Both records are set directly because the codes sent below select the same colour themselves:
  // PC colour 3 is ANSI 6, hence "0;36".
  CurrentAttribute() = 0x03;
  ScreenControl().RemoteAttribute = 0x03;
  platform::console().ClearWindow();
  if (Door().AnsiEnabled && !Door().AvatarEnabled) {
    SendString("\x1b[0;36m\x1b[2J\x1b[H");
  } else {
    Renderer().AvatarInsertMode = false;
    SendString("\x16\x01\x03\x0c");
  }
}
void ClearToEndOfLine() {
  platform::console().ClearToEndOfLine();
  if (!Remote()) return;
  if (Door().AvatarEnabled) {
    Renderer().AvatarInsertMode = false;
    SendString("\x16\x07");
  } else if (Door().AnsiEnabled) {
    SendString("\x1b[K");
  }
}
void RepeatChar(char ch, uint8_t count) {
  // The repeat code takes three bytes, so it is no longer than the plain characters from a count
  // of 3 on.
  if (Door().AvatarEnabled && count > 2) {
    std::string code = "\x19";
    code.push_back(ch);
    code.push_back(static_cast<char>(count));
    DoorWrite(code);
  } else {
    DoorWrite(std::string(count, ch));
  }
}

// ---- output: text channel ----
TextChannelState& TextChannel() { return placeholder_channel; }
void ProcessOutput(const char* bytes, size_t n) {
  // AvatarFilter can re-enter this function through DoorWrite when a pattern repeats, so each call
  // works on buffers of its own.
  std::string copy(bytes, n), filtered, text;
  for (char b : copy) {
    // One byte goes the whole way, to the caller and then the local screen, before the next is
    // looked at. A code therefore takes effect between the text before it and the text after it.
    filtered.clear();
    AvatarFilter(static_cast<uint8_t>(b), filtered);
    text.clear();
    for (char c : filtered) ExpandInlineCode(c, text);
    SendString(text);
    for (char c : text) RenderLocal(static_cast<uint8_t>(c));
  }
}
// Splits the text into pieces of at most kDoorBufferSize bytes, in order; empty text makes no call
// at all.
void DoorWrite(std::string_view bytes) {
  while (!bytes.empty()) {
    size_t n = bytes.size() < kDoorBufferSize ? bytes.size() : kDoorBufferSize;
    ProcessOutput(bytes.data(), n);
    bytes.remove_prefix(n);
  }
}

// ---- keys ----
KeyInputState& KeyInput() { return placeholder_keys; }
// Keys not in `keys` are read and dropped, so `keys` must hold at least one character for this to
// return.
char WaitForKeyIn(std::string_view keys) {
  for (;;) {
    if (!platform::host().keyboard->KeyPressed()) {
      platform::WaitForInputOrTick();
      continue;
    }
    char k = static_cast<char>(platform::host().keyboard->ReadKey());
    if (keys.find(k) != std::string_view::npos) return k;
  }
}
void DoorDelay(uint16_t milliseconds) { platform::Delay(milliseconds); }
uint8_t CursorColumn() { return static_cast<uint8_t>(platform::console().WhereX()); }
uint8_t CursorRow() { return static_cast<uint8_t>(platform::console().WhereY()); }
FileDisplayState& FileDisplay() { return placeholder_display; }
// Returns 1 if the file can't be opened, otherwise 0; a read error ends the showing just as the
// end of the file does.
uint8_t DisplayFile(std::string_view name, std::string_view keys, uint8_t paging) {
  platform::dos::File f;
  if (f.Open(std::string(name) + ".ASC", platform::dos::Access::kRead, platform::dos::Share::kDenyWrite) != 0) return 1;
  // The earlier flag is put back at the end, so a file shown during another one leaves the outer
  // showing marked active.
  bool nested = FileDisplay().DisplayActive;
  FileDisplay().DisplayActive = true;
  FileDisplay().DisplayPaging = paging;
  char buf[128];
  size_t got = 0;
  while (f.Read(buf, sizeof buf, &got) == 0 && got > 0) DoorWrite(std::string_view(buf, got));
  FileDisplay().DisplayActive = nested;
  return 0;
}

}  // namespace vesk
