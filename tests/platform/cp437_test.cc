/*
 * Checks the mapping between code page 437 bytes and Unicode in both directions, and the UTF-8
 * text built from it. A table of sample bytes pins the glyphs, a sweep over the 256 byte values
 * shows that the mapping is one to one and reversible, and the last tests cover characters without
 * a byte and encoded lengths from one to four bytes.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace vesk::platform {
namespace {

TEST(Cp437Test, GlyphsOfControlCodesGraphicsAndLetters) {
  struct Case {
    uint8_t byte;
    char32_t glyph;
  };
  const Case cases[] = {
      {0x00, 0x0000}, {0x01, 0x263A} /* ☺ */, {0x02, 0x263B}, {0x03, 0x2665} /* ♥ */,
      {0x07, 0x2022}, {0x0A, 0x25D9}, {0x0D, 0x266A}, {0x10, 0x25BA},
      {0x1B, 0x2190}, {0x1F, 0x25BC} /* ▼ */, {0x20, 0x0020}, {0x41, 0x0041},
      {0x7E, 0x007E}, {0x7F, 0x2302} /* ⌂ */, {0x80, 0x00C7} /* Ç */, {0x81, 0x00FC},
      {0x9E, 0x20A7}, {0x9F, 0x0192}, {0xA9, 0x2310}, {0xAF, 0x00BB},
      {0xB0, 0x2591} /* ░ */, {0xB1, 0x2592} /* ▒ */, {0xB2, 0x2593} /* ▓ */, {0xB3, 0x2502},
      {0xBA, 0x2551}, {0xBB, 0x2557}, {0xBF, 0x2510}, {0xC0, 0x2514},
      {0xC4, 0x2500} /* ─ */, {0xC5, 0x253C}, {0xC9, 0x2554}, {0xCD, 0x2550},
      {0xD9, 0x2518}, {0xDA, 0x250C}, {0xDB, 0x2588} /* █ */, {0xDC, 0x2584},
      {0xDD, 0x258C}, {0xDE, 0x2590}, {0xDF, 0x2580}, {0xE0, 0x03B1},
      {0xE1, 0x00DF} /* ß */, {0xE6, 0x00B5}, {0xF9, 0x2219}, {0xFA, 0x00B7},
      {0xFB, 0x221A}, {0xFD, 0x00B2}, {0xFE, 0x25A0} /* ■ */, {0xFF, 0x00A0} /* nbsp */,
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437ToUnicode(c.byte), c.glyph) << "byte " << std::hex << int(c.byte);
  }
}

TEST(Cp437Test, EveryByteHasItsOwnCodePointAndMapsBack) {
  std::set<char32_t> seen;
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never end.
  for (int b = 0; b < 256; ++b) {
    char32_t c = Cp437ToUnicode(static_cast<uint8_t>(b));
    EXPECT_TRUE(seen.insert(c).second) << "byte " << std::hex << b << " repeats U+" << uint32_t(c);
    EXPECT_EQ(UnicodeToCp437(c), b) << "byte " << std::hex << b;
    // Surrogates and non-characters would not draw.
    EXPECT_FALSE(c >= 0xD800 && c < 0xE000);
    EXPECT_LT(c, 0x10000u);
  }
  EXPECT_EQ(seen.size(), 256u);
}

TEST(Cp437Test, CharactersWithoutAByte) {
  // U+0001 and U+007F have no byte because 01h and 7Fh stand for the glyphs U+263A and U+2302
  // instead.
  for (char32_t c : {char32_t{0x20AC} /* € */, char32_t{0x0001}, char32_t{0x007F}, char32_t{0x1F600}}) {
    EXPECT_EQ(UnicodeToCp437(c), -1) << std::hex << uint32_t(c);
  }
}

TEST(Cp437Test, Utf8OfBoxAndShading) {
  // One of each UTF-8 length: ASCII, two bytes (é), three bytes (box, shade).
  EXPECT_EQ(Cp437ToUtf8("\xC9\xCD\xBB a\x82\xB0\x01"), "╔═╗ aé░☺");
  std::string four;
  // Called directly, since the code page has nothing above U+FFFF to produce four bytes.
  AppendUtf8(four, 0x1F600);
  EXPECT_EQ(four, "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace vesk::platform
