#include "serial/caller_charset.h"

#include <array>
#include <cstring>
#include <string>

#include "core/door_state.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/sysop_report.h"
#include "util/text.h"

namespace vesk {

namespace {

constexpr uint8_t kEsc = 0x1B;

// A byte's UTF-8 form: up to three bytes (every glyph of code page 437 lies
// in the Basic Multilingual Plane), padded to four so that one fixed copy
// moves any of them.
struct Glyph {
  uint8_t bytes[4];
  uint8_t length;
};
using GlyphTable = std::array<Glyph, 256>;

// Bytes that stay as they are for every caller: NUL (drawn blank), the
// controls the local screen acts on, and ESC.
bool AlwaysControl(uint8_t b) { return b == 0x00 || b == 0x07 || b == 0x08 || b == 0x0A || b == 0x0D || b == kEsc; }

GlyphTable MakeTable(bool controls_as_glyphs) {
  GlyphTable table{};
  for (int b = 0; b < 256; ++b) {
    Glyph& g = table[b];
    const auto byte = static_cast<uint8_t>(b);
    if (AlwaysControl(byte) || (byte < 0x20 && !controls_as_glyphs) || (byte >= 0x20 && byte < 0x7F)) {
      g.bytes[0] = byte;
      g.length = 1;
      continue;
    }
    std::string utf8;
    platform::AppendUtf8(utf8, platform::Cp437ToUnicode(byte));
    std::memcpy(g.bytes, utf8.data(), utf8.size());
    g.length = static_cast<uint8_t>(utf8.size());
  }
  return table;
}

const GlyphTable kAnsiGlyphs = MakeTable(true);
const GlyphTable kPlainGlyphs = MakeTable(false);

}  // namespace

void SetUpCallerCharset() {
  CallerCharsetState& caller_charset = CallerCharset();
  caller_charset.EscapeState = 0;
  const std::string value = UpperText(platform::dos::GetEnv("VESK_CHARSET").value_or(""));
  if (value == "UTF8" || value == "UTF-8") {
    caller_charset.Utf8 = true;
    return;
  }
  caller_charset.Utf8 = false;
  if (!value.empty() && value != "CP437") {
    const std::string line = "vesk: VESK_CHARSET=" + platform::dos::GetEnv("VESK_CHARSET").value_or("") +
                             " is not a known character set (utf8 or cp437): the caller gets code page 437\n";
    platform::WriteStderr(line);
  }
}

bool CallerSpeaksUtf8() { return CallerCharset().Utf8 && !Door().AvatarEnabled; }

size_t EncodeForCaller(const uint8_t* in, size_t n, uint8_t* out) {
  CallerCharsetState& caller_charset = CallerCharset();
  const GlyphTable& table = Door().AnsiEnabled ? kAnsiGlyphs : kPlainGlyphs;
  uint8_t state = caller_charset.EscapeState;
  uint8_t* o = out;
  size_t i = 0;
  while (i < n) {
    if (state == 0) {
      // Text up to the next ESC: one table look-up and one fixed copy a byte.
      // (Text between sequences in art is a few bytes long: the ESC test in
      // the loop costs less than a library call to find it per run.)
      for (; i < n && in[i] != kEsc; ++i) {
        const Glyph& g = table[in[i]];
        std::memcpy(o, g.bytes, 4);
        o += g.length;
      }
      if (i == n) break;
      *o++ = kEsc;
      ++i;
      state = 1;
      continue;
    }
    // Inside a sequence every byte goes as it is. As on the local screen, a
    // sequence is ESC, then "[", digits and ";", and ends at any other byte;
    // another ESC starts it again.
    const uint8_t b = in[i];
    if (state == 1) {
      *o++ = b;
      ++i;
      state = b == kEsc ? 1 : b == '[' ? 2 : 0;
      continue;
    }
    // Parameters, copied as they are read, then the final byte.
    while (i < n && ((in[i] >= '0' && in[i] <= '9') || in[i] == ';')) *o++ = in[i++];
    if (i < n) {
      state = in[i] == kEsc ? 1 : 0;
      *o++ = in[i++];
    }
  }
  caller_charset.EscapeState = state;
  return static_cast<size_t>(o - out);
}

}  // namespace vesk
