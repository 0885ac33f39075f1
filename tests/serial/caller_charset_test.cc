// Text to a caller on a UTF-8 terminal: every code page 437 byte of text
// goes out as the UTF-8 of its glyph, escape sequences as they are, and a
// real terminal emulator in UTF-8 mode (libvterm) shows the glyph a PC shows.
#include "serial/caller_charset.h"

#include <gtest/gtest.h>

#include <string>

#include "core/door_state.h"
#include "core/program.h"
#include "lifecycle/door.h"
#include "platform/cp437.h"
#include "platform/sim_fossil.h"
#include "serial/fossil_port.h"
#include "support/printable.h"
#include "support/sim_host.h"
#include "support/vterm_screen.h"

namespace vesk {
namespace {

using platform::SimFossil;

class CallerCharsetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDoorServices();
    driver_ = SimFossil(&host_.clock);
    host_.fossil = &driver_;
    host_.Install();
    Door().LocalOnly = false;
    Door().AnsiEnabled = true;
    SelectPort(0);
    CallerCharset().Utf8 = true;
  }

  testing::SimHost host_;
  SimFossil driver_{&host_.clock};
};

std::string Utf8Of(uint8_t b) {
  std::string s;
  platform::AppendUtf8(s, platform::Cp437ToUnicode(b));
  return s;
}

// The controls the local screen acts on (and NUL, drawn blank) stay controls.
bool Control(uint8_t b) { return b == 0x00 || b == 0x07 || b == 0x08 || b == 0x0A || b == 0x0D || b == 0x1B; }

// All 256 bytes, each placed on its own cell by a cursor position sequence:
// the terminal shows each text byte's glyph where the door put it.
TEST_F(CallerCharsetTest, EveryByteShowsItsGlyphOnAUtf8Terminal) {
  for (int b = 0; b < 256; ++b) {
    const int row = b / 16 + 1, column = (b % 16) * 2 + 1;
    SendString("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
    SendChar(static_cast<uint8_t>(b));  // one byte at a time, as the door's single writes go
    SendString(std::string(1, static_cast<char>(b)) + "|");  // and in a block
  }
  testing::VtermScreen screen(25, 80);
  screen.FeedUtf8(driver_.sent);
  for (int b = 0; b < 256; ++b) {
    if (Control(static_cast<uint8_t>(b))) continue;
    SCOPED_TRACE("byte " + std::to_string(b));
    const int row = b / 16 + 1, column = (b % 16) * 2 + 1;
    const char32_t want = b == 0 ? U' ' : platform::Cp437ToUnicode(static_cast<uint8_t>(b));
    // U+00A0 (FFh) is a no-break space; libvterm keeps it as it is.
    EXPECT_EQ(static_cast<uint32_t>(screen.Glyph(column, row)), static_cast<uint32_t>(want));
    EXPECT_EQ(static_cast<uint32_t>(screen.Glyph(column + 1, row)), static_cast<uint32_t>(want));
  }
}

TEST_F(CallerCharsetTest, WhatGoesOnTheWire) {
  struct Case {
    const char* name;
    bool ansi, avatar, utf8;
    std::string in;
    std::string out;
  };
  const std::string esc = "\x1b";
  const Case cases[] = {
      {"ASCII as it is", true, false, true, "Hello, world!", "Hello, world!"},
      {"box and shade glyphs", true, false, true, "\xC9\xCD\xBB\xB0\xB1\xB2\xDB", "╔═╗░▒▓█"},
      {"an SGR sequence untouched, the text around converted", true, false, true, "\xB0" + esc + "[1;33;44m\xB1",
       "░" + esc + "[1;33;44m▒"},
      {"a cursor position sequence's digits are not glyphs", true, false, true, esc + "[12;40H\x10", esc + "[12;40H►"},
      {"the sequence ends at its final byte", true, false, true, esc + "[K\xDB", esc + "[K█"},
      {"ESC ESC [ ... starts again", true, false, true, esc + esc + "[2J\xFE", esc + esc + "[2J■"},
      {"a two-byte escape", true, false, true, esc + "7\xC4", esc + "7─"},
      // Where a sequence ends decides whether a high byte is its final byte
      // (sent as it came, as the local screen takes it) or text (a glyph).
      {"a high byte after a separator is the final byte", true, false, true, esc + "[1;\xB0\xB0", esc + "[1;\xB0░"},
      {"a high byte after digits is the final byte", true, false, true, esc + "[12\xDB\xDB", esc + "[12\xDB█"},
      {"an ESC as the final byte starts a sequence: the byte after it goes as it is", true, false, true,
       esc + "[1" + esc + "\xB0\xB0", esc + "[1" + esc + "\xB0░"},
      {"ESC [ ESC: the sequence starts again", true, false, true, esc + "[" + esc + "[5\xB1\xB1", esc + "[" + esc + "[5\xB1▒"},
      {"ANSI: control glyphs become glyphs, CR LF BS BEL stay", true, false, true, "\x01\x10\x1E\r\n\b\a",
       "☺►▲\r\n\b\a"},
      {"plain: control bytes stay controls, high bytes are glyphs", false, false, true, "\x0C\x16\x01\xB0\x7F",
       "\x0C\x16\x01░⌂"},
      {"AVATAR callers get code page 437", true, true, true, "\xB0\x16\x01\x1E", "\xB0\x16\x01\x1E"},
      {"without the option nothing changes", true, false, false, "\xB0\x01", "\xB0\x01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Door().AnsiEnabled = c.ansi;
    Door().AvatarEnabled = c.avatar;
    CallerCharset().Utf8 = c.utf8;
    SendString(c.in);
    EXPECT_EQ(testing::Printable(driver_.sent), testing::Printable(c.out));
    // Byte by byte the same, and a sequence split between writes still holds.
    SetUp();
    Door().AnsiEnabled = c.ansi;
    Door().AvatarEnabled = c.avatar;
    CallerCharset().Utf8 = c.utf8;
    for (char ch : c.in) SendString(std::string(1, ch));
    EXPECT_EQ(testing::Printable(driver_.sent), testing::Printable(c.out));
  }
}

// A write longer than the conversion's piece size loses nothing at the seams.
TEST_F(CallerCharsetTest, LongWritesConvertWhole) {
  std::string in, want;
  for (int i = 0; i < 10000; ++i) {
    const auto b = static_cast<uint8_t>(0x80 + i % 128);
    in.push_back(static_cast<char>(b));
    want += Utf8Of(b);
    if (i % 7 == 0) {
      in += "\x1b[0;3" + std::to_string(i % 8) + "m";
      want += "\x1b[0;3" + std::to_string(i % 8) + "m";
    }
  }
  SendString(in);
  EXPECT_TRUE(driver_.sent == want);
  EXPECT_EQ(driver_.sent.size(), want.size());
}

TEST_F(CallerCharsetTest, TheVariableChoosesAndAnUnknownValueIsReported) {
  struct Case {
    const char* value;
    bool utf8;
  };
  for (const Case& c : {Case{"utf8", true}, Case{"UTF-8", true}, Case{"cp437", false}, Case{"", false}}) {
    SCOPED_TRACE(c.value);
    setenv("VESK_CHARSET", c.value, 1);
    SetUpCallerCharset();
    EXPECT_EQ(CallerCharset().Utf8, c.utf8);
  }
  setenv("VESK_CHARSET", "latin1", 1);
  ::testing::internal::CaptureStderr();
  SetUpCallerCharset();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(CallerCharset().Utf8);
  EXPECT_NE(err.find("VESK_CHARSET=latin1"), std::string::npos) << err;
  unsetenv("VESK_CHARSET");
}

}  // namespace
}  // namespace vesk
