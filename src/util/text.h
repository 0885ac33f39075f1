// Text utilities on byte strings (code page 437 text, not UTF-8): number and
// flag texts, padding, trimming, upper-casing, number parsing and one file
// search. Strings have a capacity of 255 characters.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vesk {

std::string NumberText(int32_t value);  // "0" for 0 and below
std::string CharString(char ch, uint8_t count);
std::string PadLeft(std::string_view s, uint8_t width, char fill);
std::string PadLeftSpaces(std::string_view s, uint8_t width);
std::string PadRight(std::string_view s, uint8_t width, char fill);
std::string PadRightSpaces(std::string_view s, uint8_t width);
char LastChar(std::string_view s);  // 00h for an empty string
bool IsBlank(char c);               // 00h, 09h, 20h, FFh
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
std::string Trim(std::string_view s);
std::string AddBackslash(std::string_view s);
// The capital of a letter (a-z and the lower-case letters of code page 437
// that have one there); every other byte as it is. Inline: the inline codes
// upper-case every character of every code they read.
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
inline char UpCaseChar(char c) { return kUpCaseTable[static_cast<uint8_t>(c)]; }
std::string UpperText(std::string_view s);

struct ParsedNumber {
  int32_t value = 0;
  bool ok = false;
};
ParsedNumber ParseNumber(std::string_view s);
int32_t TextToNumber(std::string_view s);
uint8_t HexToNumber(std::string_view s);
std::string FlagsText(uint8_t flags);
bool FindFileOnEnvPath(std::string_view name, std::string_view variable);

// Cuts s to at most n characters (the capacity rules of counted strings).
inline std::string Cut(std::string_view s, size_t n) { return std::string(s.substr(0, n)); }

}  // namespace vesk
