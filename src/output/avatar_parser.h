// The AVATAR byte parser of the output path: it only parses. It collects the
// bytes of a code, one byte per call, and says what each byte was; carrying
// a code out is its caller's business. Its state persists between calls, so
// a code may be split across writes.
//
// Codes: 0Ch (clear); 19h ch count (repeat a character); 16h followed by a
// command byte and that command's parameter bytes, the length fixed by the
// command (a table below), or for 16h 19h (repeat a pattern) by the pattern
// length in its third byte. A 16h followed by anything else is no code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vesk {

inline constexpr size_t kAvatarSequenceCapacity = 255;
// The longest pattern a repeat-pattern code can carry: 16h 19h len p1..plen
// count must fit into the sequence.
inline constexpr uint8_t kMaxAvatarPatternLength = kAvatarSequenceCapacity - 4;

struct AvatarParserState {
  // The code being collected: its first Length bytes (fixed size, so
  // collecting never allocates). Empty between codes.
  std::array<uint8_t, kAvatarSequenceCapacity> Sequence{};
  uint8_t Length = 0;

  bool operator==(const AvatarParserState&) const = default;
};

enum class AvatarEvent {
  kText,     // the byte is no part of a code: it goes on as text
  kPending,  // the byte was taken into the code being collected
  kCode,     // the code in Sequence is complete; the caller carries it out and empties it
  kUnknown,  // the bytes in Sequence are no code: they go on as text; the caller empties it
};

namespace avatar_parser {

inline constexpr uint8_t kClear = 0x0C;
inline constexpr uint8_t kRepeat = 0x19;
inline constexpr uint8_t kCommand = 0x16;
inline constexpr uint8_t kPatternCommand = 0x19;

// The bytes that start a code.
inline constexpr std::array<bool, 256> kStarts = [] {
  std::array<bool, 256> t{};
  t[kClear] = t[kRepeat] = t[kCommand] = true;
  return t;
}();

// The whole length of a 16h code by its command byte; 0: no such command;
// 1: the pattern repeat, whose length its third byte gives.
inline constexpr std::array<uint8_t, 256> kCommandLength = [] {
  std::array<uint8_t, 256> t{};
  for (uint8_t c : {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x09, 0x0E}) t[c] = 2;
  t[0x01] = 3;
  t[0x08] = 4;
  t[0x0C] = 5;
  t[0x0D] = 6;
  t[0x0A] = t[0x0B] = 7;
  t[kPatternCommand] = 1;
  return t;
}();

}  // namespace avatar_parser

inline AvatarEvent FeedAvatar(AvatarParserState& s, uint8_t b) {
  using namespace avatar_parser;
  if (s.Length == 0) {
    if (!kStarts[b]) return AvatarEvent::kText;
    s.Sequence[s.Length++] = b;
    return b == kClear ? AvatarEvent::kCode : AvatarEvent::kPending;
  }
  s.Sequence[s.Length++] = b;
  const unsigned n = s.Length;
  const uint8_t first = s.Sequence[0];
  if (first == kRepeat) return n == 3 ? AvatarEvent::kCode : AvatarEvent::kPending;
  const uint8_t length = kCommandLength[s.Sequence[1]];
  if (length == 0) return AvatarEvent::kUnknown;  // n is 2 here: 16h and a byte that is no command
  if (length > 1) return n == length ? AvatarEvent::kCode : AvatarEvent::kPending;
  // The pattern repeat: 16h 19h len p1..plen count.
  if (n < 3) return AvatarEvent::kPending;
  const uint8_t pattern = s.Sequence[2];
  // A pattern that cannot be collected: its three bytes go on as text, as an
  // unknown code does, and the bytes after them are output.
  if (pattern > kMaxAvatarPatternLength) return AvatarEvent::kUnknown;
  return n == 4u + pattern ? AvatarEvent::kCode : AvatarEvent::kPending;
}

}  // namespace vesk
