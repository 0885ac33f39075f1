// Text utilities on byte strings: the door's text is code page 437, one byte
// per character, never UTF-8 (the caller's UTF-8 is converted on the link).
#pragma once

/// @file vesk/text.h
/// @brief Text utilities: padding, trimming, upper-casing, numbers, flags.
///
/// Every function works on bytes of code page 437 text and never fails: a
/// text it cannot read gives a documented default instead of an error. The
/// door's strings follow the BBS's counted strings, which hold up to 255
/// characters; the widths and counts here are bytes for that reason.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vesk {

/// A positive number in decimal.
/// @param value the number
/// @return its decimal digits; "0" for 0 and for every negative number.
std::string NumberText(int32_t value);

/// A run of one character.
/// @param ch the character
/// @param count how many (0 to 255)
/// @return `count` copies of `ch`.
std::string CharString(char ch, uint8_t count);

/// A text filled out on the left.
/// @param s the text
/// @param width the width to reach
/// @param fill the character put in front
/// @return `s` with `fill` in front up to `width` characters; `s` unchanged
///         when it is already that long or longer (never cut).
std::string PadLeft(std::string_view s, uint8_t width, char fill);

/// PadLeft with spaces: a text right-aligned in `width` columns.
/// @param s the text
/// @param width the width to reach
/// @return `s` with spaces in front up to `width`; longer texts unchanged.
std::string PadLeftSpaces(std::string_view s, uint8_t width);

/// A text filled out on the right.
/// @param s the text
/// @param width the width to reach
/// @param fill the character appended
/// @return `s` with `fill` appended up to `width` characters; `s` unchanged
///         when it is already that long or longer (never cut).
std::string PadRight(std::string_view s, uint8_t width, char fill);

/// PadRight with spaces: a text left-aligned in `width` columns.
/// @param s the text
/// @param width the width to reach
/// @return `s` with spaces appended up to `width`; longer texts unchanged.
std::string PadRightSpaces(std::string_view s, uint8_t width);

/// The last character of a text.
/// @param s the text
/// @return its last byte; 00h for an empty text.
char LastChar(std::string_view s);

/// Whether a character counts as blank for the trimming functions.
/// @param c the character
/// @return true for 00h, 09h (tab), 20h (space) and FFh.
bool IsBlank(char c);

/// A text without the blanks (IsBlank) at its start.
/// @param s the text
/// @return `s` from its first character that is not blank.
std::string TrimLeft(std::string_view s);

/// A text without the blanks (IsBlank) at its end.
/// @param s the text
/// @return `s` up to its last character that is not blank.
std::string TrimRight(std::string_view s);

/// A text without the blanks (IsBlank) at either end.
/// @param s the text
/// @return `s` trimmed on both sides; empty when all of it is blank.
std::string Trim(std::string_view s);

/// A DOS directory with its separator at the end.
/// @param s the directory, for example `C:\\RA`
/// @return `s` up to its first NUL (as DOS takes a path) and trimmed, with a
///         backslash appended unless it is empty or already ends in a
///         backslash or a drive colon.
std::string AddBackslash(std::string_view s);

/// The upper-case table of code page 437: a-z and the lower-case letters
/// that have a capital there (ü, é, ä, å, ç, æ, ö, ñ) map to it, every
/// other byte to itself. Indexed by the byte as an unsigned value.
inline constexpr std::array<char, 256> kUpCaseTable = [] {
  std::array<char, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = static_cast<char>(b >= 'a' && b <= 'z' ? b - 'a' + 'A' : b);
  constexpr uint8_t kPairs[][2] = {
      {0x81, 0x9A},  // u diaeresis
      {0x82, 0x90},  // e acute
      {0x84, 0x8E},  // a diaeresis
      {0x86, 0x8F},  // a ring
      {0x87, 0x80},  // c cedilla
      {0x91, 0x92},  // ae
      {0x94, 0x99},  // o diaeresis
      {0xA4, 0xA5},  // n tilde
  };
  for (const auto& p : kPairs) t[p[0]] = static_cast<char>(p[1]);
  return t;
}();

/// The capital of one character (kUpCaseTable). Inline: the inline codes
/// upper-case every character of every code they read.
/// @param c the character
/// @return its capital, or `c` itself when it has none.
inline char UpCaseChar(char c) { return kUpCaseTable[static_cast<uint8_t>(c)]; }

/// A text in capitals (UpCaseChar on every character).
/// @param s the text
/// @return `s` upper-cased; its length is unchanged.
std::string UpperText(std::string_view s);

/// The result of ParseNumber.
struct ParsedNumber {
  int32_t value = 0;  ///< the number read; 0 when `ok` is false
  bool ok = false;    ///< whether the whole text was a number in range
};

/// Reads a whole text as a 32-bit number.
/// @param s leading spaces, an optional sign, then decimal digits, or `$`
///          and hexadecimal digits (up to 32 bits of pattern, so `$FFFFFFFF`
///          is -1); nothing may follow
/// @return the number with `ok` set; `ok` false (and `value` 0) for an empty
///         or malformed text and for a decimal outside -2147483648 to
///         2147483647.
ParsedNumber ParseNumber(std::string_view s);

/// Reads a text as a number, blanks at both ends allowed (ParseNumber).
/// @param s the text
/// @return the number; 0 when the text is not one.
int32_t TextToNumber(std::string_view s);

/// Reads hexadecimal digits into one byte.
/// @param s the digits, upper or lower case; other characters are skipped
/// @return the value of the digits modulo 256 (the last two digits count);
///         0 when there are none.
uint8_t HexToNumber(std::string_view s);

/// One byte of flags as the BBS shows a flag set: eight characters, flag 1
/// first, `X` for a set flag and `-` for a clear one.
/// @param flags the flags, bit 0 being flag 1
/// @return the eight characters.
std::string FlagsText(uint8_t flags);

/// Whether a file exists in the current directory or in the directory an
/// environment variable names.
/// @param name the file's (DOS) name
/// @param variable the environment variable, for example `RA`
/// @return true when `name` is found in either place (names are matched
///         without regard to case); false otherwise, also when the variable
///         is not set.
bool FindFileOnEnvPath(std::string_view name, std::string_view variable);

/// A text cut to a counted string's capacity.
/// @param s the text
/// @param n the most characters to keep
/// @return the first `n` characters of `s` (all of it when shorter).
inline std::string Cut(std::string_view s, size_t n) { return std::string(s.substr(0, n)); }

}  // namespace vesk
