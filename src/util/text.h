// Text utilities on byte strings (code page 437 text, not UTF-8): number and
// flag texts, padding, trimming, upper-casing, number parsing and one file
// search. Strings have a capacity of 255 characters.
#pragma once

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
char UpCaseChar(char c);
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
