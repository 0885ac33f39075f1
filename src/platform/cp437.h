// Code page 437, the PC's character set, as Unicode: every byte of the local
// screen is drawn as the glyph a PC showed for it, including the graphics of
// the control codes (01h-1Fh, 7Fh), the box drawing and the shading blocks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk::platform {

// The glyph of each byte. 00h is U+0000 (a PC shows it blank) and FFh the
// no-break space, so that the 256 bytes give 256 different code points.
extern const char32_t kCp437ToUnicode[256];

inline char32_t Cp437ToUnicode(uint8_t byte) { return kCp437ToUnicode[byte]; }

// The byte whose glyph is `c`, or -1 when code page 437 has none.
int UnicodeToCp437(char32_t c);

// Appends `c` in UTF-8.
void AppendUtf8(std::string& out, char32_t c);

// Code page 437 bytes as UTF-8 text of their glyphs.
std::string Cp437ToUtf8(std::string_view bytes);

}  // namespace vesk::platform
