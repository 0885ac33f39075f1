/*
 * Builds, pads, trims and converts byte strings, and looks for a file by name. Functions that
 * return text build a new string, so the caller's view need not outlive the call. IsBlank decides
 * what the trims and TextToNumber strip, while ParseNumber skips leading spaces only and rejects
 * trailing ones. ParseNumber reports failure through its ok flag; TextToNumber turns that failure
 * into 0.
 */
#include "util/text.h"

#include "platform/dos.h"
#include "platform/host.h"

namespace vesk {

// Negative values also come out as "0", so this cannot print a signed number.
std::string NumberText(int32_t value) {
  if (value <= 0) return "0";
  return std::to_string(value);
}

std::string CharString(char ch, uint8_t count) { return std::string(count, ch); }

// Text already at or over the width comes back whole, never cut; that check also keeps the
// subtraction below from wrapping around.
std::string PadLeft(std::string_view s, uint8_t width, char fill) {
  if (s.size() >= width) return std::string(s);
  std::string out(width - s.size(), fill);
  out.append(s);
  return out;
}

std::string PadLeftSpaces(std::string_view s, uint8_t width) { return PadLeft(s, width, ' '); }

std::string PadRight(std::string_view s, uint8_t width, char fill) {
  std::string out(s);
  if (out.size() < width) out.append(width - out.size(), fill);
  return out;
}

std::string PadRightSpaces(std::string_view s, uint8_t width) { return PadRight(s, width, ' '); }

char LastChar(std::string_view s) { return s.empty() ? '\0' : s.back(); }

bool IsBlank(char c) {
  // Where char is signed, FFh would compare as -1 and never match without this cast.
  const auto b = static_cast<uint8_t>(c);
  return b == 0x00 || b == 0x09 || b == 0x20 || b == 0xFF;
}

std::string TrimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && IsBlank(s[n - 1])) --n;
  return std::string(s.substr(0, n));
}

std::string Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

std::string AddBackslash(std::string_view s) {
  // A directory as DOS takes a path: up to its first NUL. Past one, the
  // names made in it would all end there, at the directory's own name.
  std::string out = Trim(s.substr(0, s.find('\0')));
  // "C:" stays as it is and "C:\DOS" gains its backslash. An empty directory stays empty, so a
  // name appended to it does not become a path from the root.
  if (!out.empty() && out.back() != ':' && out.back() != '\\') out.push_back('\\');
  return out;
}

std::string UpperText(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpCaseChar(c);
  return out;
}

namespace {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// Accepts leading spaces, one sign, then decimal digits or "$" and hex digits, up to the very end
// of the text. An early return leaves ok unset.
ParsedNumber ParseNumber(std::string_view s) {
  ParsedNumber result;
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  if (i < s.size() && s[i] == '$') {
    ++i;
    // Hexadecimal: up to 32 bits of pattern; leading zeros do not count.
    uint64_t pattern = 0;
    size_t digits = 0;
    for (; i < s.size(); ++i, ++digits) {
      const int d = HexDigitValue(s[i]);
      if (d < 0) return result;
      pattern = pattern * 16 + static_cast<uint64_t>(d);
      // Checked after each digit, so the 64-bit pattern cannot overflow however long the text is.
      if (pattern > 0xFFFFFFFFull) return result;
    }
    if (digits == 0) return result;
    uint32_t bits = static_cast<uint32_t>(pattern);
    // Negated as unsigned, where wrapping is defined: "-$1" gives FFFFFFFFh, which is -1.
    if (negative) bits = 0u - bits;
    result.value = static_cast<int32_t>(bits);
    result.ok = true;
    return result;
  }
  // Decimal: the magnitude may reach 2^31 only for a negative number.
  const uint64_t limit = negative ? 0x80000000ull : 0x7FFFFFFFull;
  uint64_t magnitude = 0;
  size_t digits = 0;
  for (; i < s.size(); ++i, ++digits) {
    if (s[i] < '0' || s[i] > '9') return result;
    magnitude = magnitude * 10 + static_cast<uint64_t>(s[i] - '0');
    if (magnitude > limit) return result;
  }
  if (digits == 0) return result;
  uint32_t bits = static_cast<uint32_t>(magnitude);
  if (negative) bits = 0u - bits;
  result.value = static_cast<int32_t>(bits);
  result.ok = true;
  return result;
}

int32_t TextToNumber(std::string_view s) {
  // Most numbers are a few digits (a colour code's, a column): read at once.
  // Up to 8 digits cannot overflow.
  if (!s.empty() && s.size() <= 8) {
    int32_t n = 0;
    size_t i = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) n = n * 10 + (s[i] - '0');
    // A stop before the end discards n: "12 " halts at the space, then is trimmed and parsed below
    // to 12.
    if (i == s.size()) return n;
  }
  // Trimmed in place: the inline codes read a number for every colour code.
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  const ParsedNumber n = ParseNumber(s);
  // Callers cannot tell malformed or out-of-range text from a real 0.
  return n.ok ? n.value : 0;
}

// Characters that are not hex digits are skipped, and only the low 8 bits stay: "1A2" gives A2h.
uint8_t HexToNumber(std::string_view s) {
  uint8_t value = 0;
  for (char c : s) {
    const int d = HexDigitValue(UpCaseChar(c));
    if (d < 0) continue;
    value = static_cast<uint8_t>(value * 16 + d);
  }
  return value;
}

// Bit 0 is the leftmost character: flags 5 gives "X-X-----".
std::string FlagsText(uint8_t flags) {
  std::string out(8, '-');
  for (int k = 0; k < 8; ++k) {
    if (flags & (1u << k)) out[static_cast<size_t>(k)] = 'X';
  }
  return out;
}

// The name is tried as given first, so a match there wins over the variable's directory. The
// variable is taken as one directory, not split into a list.
bool FindFileOnEnvPath(std::string_view name, std::string_view variable) {
  if (platform::dos::FindFirst(name)) return true;
  const std::string directory = platform::dos::GetEnv(variable).value_or("");
  return platform::dos::FindFirst(AddBackslash(directory) + std::string(name));
}

}  // namespace vesk
