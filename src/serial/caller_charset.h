// The caller's character set. A PC terminal program shows the door's code
// page 437 bytes as they are; a caller on a UTF-8 terminal (VESK_CHARSET=utf8)
// gets every byte of text as the UTF-8 of the glyph a PC shows for it, and
// what such a caller types comes back as code page 437.
//
// Escape sequences (ESC, then "[" with digits and ";" up to the final byte, as
// the local renderer reads them) go out as they are. AVATAR callers are code
// page 437 terminals by definition: the option applies to ANSI and plain
// callers only. For an ANSI caller the control bytes that the local screen
// draws as glyphs (faces, arrows, suits: 01h-1Fh apart from BEL, BS, LF, CR
// and ESC) become those glyphs too, as ANSI art expects; a plain caller's
// terminal takes control bytes as controls, so they pass unchanged. 7Fh and
// 80h-FFh are glyphs for both.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk {

struct CallerCharsetState {
  bool Utf8 = false;          // VESK_CHARSET=utf8
  uint8_t EscapeState = 0;    // 0 text, 1 after ESC, 2 inside ESC "[" ...

  bool operator==(const CallerCharsetState&) const = default;
};

CallerCharsetState& CallerCharset();

// Reads VESK_CHARSET ("utf8", or "cp437" and unset for code page 437); an
// unknown value gets one line on standard error and means code page 437.
void SetUpCallerCharset();

// Whether bytes to and from the caller are converted now.
bool CallerSpeaksUtf8();

// The bytes of `in` as they go to a UTF-8 caller, into `out`, which must hold
// kUtf8Expansion * n + 1 bytes; returns the count written. Keeps the escape
// state across calls.
inline constexpr size_t kUtf8Expansion = 3;
size_t EncodeForCaller(const uint8_t* in, size_t n, uint8_t* out);

}  // namespace vesk
