// The ANSI byte parser of the local screen: it only parses. Bytes go in, in
// runs of any length and split anywhere; events come out to a handler:
//
//   handler.Text(bytes, n)        bytes to show (outside escape sequences),
//                                 none of them a control byte (below 20h)
//   handler.Control(byte)         a control byte outside a sequence (00h-1Fh
//                                 but ESC), for the handler to act on or show
//   handler.Final(byte, state)    the final byte of a sequence, with its
//                                 parameters in `state`
//
// A sequence that lies whole in the run is read in one pass, and its
// parameters are also folded as they are read, through the handler, into a
// value of the handler's own (what the sequence would do if it were SGR, say):
//
//   handler.StartFold()           the value before the first parameter
//   handler.Fold(value, param)    the value after one more parameter
//   handler.Final(byte, state, value)   the final byte, as above, with the
//                                 parameters folded
//
// The fold must come to what the handler would work out from `state` for
// the same parameters: a sequence split between runs, or read byte by byte,
// ends in the plain Final.
//
// It touches no screen and no link. Its state persists between runs, so a
// sequence may be split across writes.
//
// The grammar, as the door's terminal takes it: ESC starts a sequence
// wherever it stands (the parameters are not cleared by it); "[" clears the
// parameters; digits build the current parameter (a digit that would take it
// past 255 is dropped and ends the sequence); ";" moves to the next
// parameter; any other byte is the final byte. Only the first 100 parameters
// are kept: digits of later ones are ignored and the sequence goes on to its
// final byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vesk {

inline constexpr size_t kAnsiParamCount = 100;

struct AnsiParserState {
  bool InEscape = false;
  std::array<uint8_t, kAnsiParamCount> Params{};  // Params[0] is parameter 1
  // 0: no parameter yet; 1..100: the parameter being written; 101: past the
  // last one that is kept.
  uint8_t ParamIndex = 0;

  bool operator==(const AnsiParserState&) const = default;
};

namespace ansi_parser {

// What a byte does inside a sequence.
enum ByteClass : uint8_t { kFinal = 0, kEscape, kOpen, kDigit, kSeparator };

inline constexpr std::array<uint8_t, 256> kClasses = [] {
  std::array<uint8_t, 256> t{};  // everything else ends the sequence
  t[0x1B] = kEscape;
  t['['] = kOpen;
  for (int c = '0'; c <= '9'; ++c) t[c] = kDigit;
  t[';'] = kSeparator;
  return t;
}();

// The first control byte (below 20h, ESC among them) in [p, end), or end.
// Text between sequences in art is a few bytes long: 16 bytes are compared
// at once inline, which costs less there than a library call per run.
inline const char* FindControl(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i top = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // min(b, 1Fh) == b is b <= 1Fh, unsigned.
    const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, top), v)));
    if (bits != 0) return p + __builtin_ctz(bits);
    p += 16;
  }
#endif
  while (p < end && static_cast<uint8_t>(*p) >= 0x20) ++p;
  return p;
}

// The common sequence, ESC "[" numbers and separators and a final byte,
// lying whole in [p, end) (p just after the ESC), taken in one pass: numbers
// of up to three digits are read at once. Returns where the sequence ends,
// after its Final event; or nullptr, having sent nothing, for anything else
// (the run ends within four bytes of a number, a number passes 255 or has
// more than three digits, many parameters, ESC or "[" inside). The general
// loop then reads it from the "[" again, which writes every parameter it
// passes and so comes to the same.
template <typename Handler>
inline const char* TakeWholeSequence(AnsiParserState& s, const char* p, const char* end, Handler& handler) {
  if (p == end || *p != '[') return nullptr;
  const char* q = p + 1;
  s.Params[0] = 0;
  s.Params[1] = 0;
  unsigned count = 0;
  auto folded = handler.StartFold();
  for (;;) {
    if (end - q < 4) return nullptr;
    unsigned value = static_cast<uint8_t>(q[0]) - unsigned{'0'};
    unsigned next;
    if (value < 10) {
      unsigned digit = static_cast<uint8_t>(q[1]) - unsigned{'0'};
      if (digit < 10) {
        value = value * 10 + digit;
        digit = static_cast<uint8_t>(q[2]) - unsigned{'0'};
        if (digit < 10) {
          value = value * 10 + digit;
          next = static_cast<uint8_t>(q[3]);
          q += 4;
          if (value > 255 || next - unsigned{'0'} < 10) return nullptr;
        } else {
          next = static_cast<uint8_t>(q[2]);
          q += 3;
        }
      } else {
        next = static_cast<uint8_t>(q[1]);
        q += 2;
      }
    } else {
      value = 0;  // an empty parameter
      next = static_cast<uint8_t>(q[0]);
      q += 1;
      if (count == 0 && next != ';') {
        // No parameter at all: ESC "[" final.
        if (kClasses[next] != kFinal) return nullptr;
        s.ParamIndex = 0;
        handler.Final(static_cast<uint8_t>(next), s, folded);
        return q;
      }
    }
    s.Params[count++] = static_cast<uint8_t>(value);
    folded = handler.Fold(folded, static_cast<uint8_t>(value));
    if (next == ';') {
      if (count >= kAnsiParamCount - 1) return nullptr;
      continue;
    }
    if (kClasses[next] != kFinal) return nullptr;
    s.ParamIndex = static_cast<uint8_t>(count);
    handler.Final(static_cast<uint8_t>(next), s, folded);
    return q;
  }
}

// Where ContinueSequence stopped: after the sequence's final byte (`final`
// 0 to 255), after the digit that passed 255 and was dropped (`final` -1),
// or at the run's end with the sequence still open (-1).
struct SequenceStop {
  const char* at;
  int final;
};

// Inside a sequence, byte by byte, from wherever the state stands. It sends
// nothing itself: the caller sends the Final event, so that the handler
// stays the caller's own (kept in registers where it is inlined).
inline SequenceStop ContinueSequence(AnsiParserState& s, const char* p, const char* end) {
  // The parameter being written is kept in `value` and stored when the
  // sequence moves past it (or the bytes run out); it is meaningful while
  // 1 <= index <= kAnsiParamCount.
  unsigned index = s.ParamIndex;
  unsigned value = index >= 1 && index <= kAnsiParamCount ? s.Params[index - 1] : 0;
  auto store = [&] {
    if (index >= 1 && index <= kAnsiParamCount) s.Params[index - 1] = static_cast<uint8_t>(value);
    s.ParamIndex = static_cast<uint8_t>(index);
  };
  for (;;) {
    if (p == end) {
      store();
      return {p, -1};
    }
    const auto b = static_cast<uint8_t>(*p++);
    const uint8_t kind = kClasses[b];
    if (kind == kDigit) {
      if (index == 0) {
        index = 1;
        value = s.Params[0];
      }
      if (index > kAnsiParamCount) continue;
      const unsigned digit = b - '0';
      if (value < 25 || (value == 25 && digit < 6)) {
        value = value * 10 + digit;
        continue;
      }
      // The number would pass 255: the digit is dropped, the sequence ends.
      store();
      s.InEscape = false;
      return {p, -1};
    }
    if (kind == kSeparator) {
      if (index == 0) {
        index = 1;
        value = s.Params[0];
      }
      if (index <= kAnsiParamCount) {
        s.Params[index - 1] = static_cast<uint8_t>(value);
        ++index;
        value = 0;
      }
      continue;
    }
    if (kind == kOpen) {
      // Only the first two parameters can be read before they are reached:
      // those are cleared now, each later one when the sequence gets to it
      // (the separator above starts it at 0).
      index = 0;
      value = 0;
      s.Params[0] = 0;
      s.Params[1] = 0;
      continue;
    }
    if (kind == kEscape) continue;  // starts the sequence again
    store();
    s.InEscape = false;
    return {p, b};
  }
}

}  // namespace ansi_parser

// Feeds n bytes through the parser.
template <typename Handler>
void FeedAnsi(AnsiParserState& s, const char* bytes, size_t n, Handler& handler) {
  using namespace ansi_parser;
  const char* p = bytes;
  const char* const end = bytes + n;
  auto continue_sequence = [&] {
    const SequenceStop stop = ContinueSequence(s, p, end);
    if (stop.final >= 0) handler.Final(static_cast<uint8_t>(stop.final), s);
    p = stop.at;
  };
  if (s.InEscape) continue_sequence();
  while (p < end) {
    const char* stop = FindControl(p, end);
    if (stop > p) handler.Text(p, static_cast<size_t>(stop - p));
    if (stop == end) return;
    const auto b = static_cast<uint8_t>(*stop);
    p = stop + 1;
    if (b != 0x1B) {
      handler.Control(b);
      continue;
    }
    if (const char* after = TakeWholeSequence(s, p, end, handler)) {
      p = after;
      continue;
    }
    s.InEscape = true;
    continue_sequence();
  }
}

}  // namespace vesk
