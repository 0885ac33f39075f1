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
// A sequence that lies whole in the run is read in one pass. Sequences met
// before are remembered whole (AnsiSequenceMemo, below), with what the
// handler makes of their parameters wherever they stand:
//
//   Handler::Summarize(byte, state, &summary)   after a whole sequence was
//                                 read: its summary, or false when it is not
//                                 to be remembered
//   handler.Remembered(byte, state, summary)   a remembered sequence met
//                                 again, instead of Final: `state` holds its
//                                 parameters as reading it would have left
//                                 them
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
#include <cstring>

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
  // A sequence the last run cut short, held for the next run instead of read
  // (its bytes from "[" on, CarriedLength of them; 0: none): read there
  // whole with the bytes that end it, from the memo where it was met before.
  // Only what reading could not end is held (see CarryOver), so nothing
  // shows of it before its final byte either way.
  uint8_t CarriedLength = 0;
  std::array<char, 16> Carried{};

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

// Where TakeWholeSequence or ContinueSequence stopped: after the sequence's final byte (`final`
// 0 to 255), after the digit that passed 255 and was dropped (`final` -1),
// or at the run's end with the sequence still open (-1).
struct SequenceStop {
  const char* at;
  int final;
};

// The common sequence, ESC "[" numbers and separators and a final byte,
// lying whole in [p, end) (p just after the ESC), taken in one pass: numbers
// of up to three digits are read at once. Returns where the sequence ends
// and its final byte; or `at` nullptr for anything else (the run ends
// within four bytes of a number, a number passes 255 or has more than three
// digits, many parameters, ESC or "[" inside). The general loop then reads
// it from the "[" again, which writes every parameter it passes and so
// comes to the same.
inline SequenceStop TakeWholeSequence(AnsiParserState& s, const char* p, const char* end) {
  if (p == end || *p != '[') return {nullptr, -1};
  const char* q = p + 1;
  s.Params[0] = 0;
  s.Params[1] = 0;
  unsigned count = 0;
  for (;;) {
    if (end - q < 4) return {nullptr, -1};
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
          if (value > 255 || next - unsigned{'0'} < 10) return {nullptr, -1};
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
        if (kClasses[next] != kFinal) return {nullptr, -1};
        s.ParamIndex = 0;
        return {q, static_cast<int>(next)};
      }
    }
    s.Params[count++] = static_cast<uint8_t>(value);
    if (next == ';') {
      if (count >= kAnsiParamCount - 1) return {nullptr, -1};
      continue;
    }
    if (kClasses[next] != kFinal) return {nullptr, -1};
    s.ParamIndex = static_cast<uint8_t>(count);
    return {q, static_cast<int>(next)};
  }
}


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

// Sequences met before, remembered whole. Art repeats a few colour changes
// thousands of times: a sequence found here costs one 16-byte compare, not a
// reading of its numbers one by one. The key is the sequence's bytes from
// "[" to the final byte (at most 16 of them, zero after them); an
// entry holds the parameters the sequence leaves in the parser's state and
// the handler's summary of them. Two ways a set: a sequence met again moves
// to the first, a new one pushes the first to the second.
//
// A cache only: what it holds never changes what a sequence does, so two
// memos compare equal whatever they hold.
template <typename Summary>
class AnsiSequenceMemo {
 public:
  bool operator==(const AnsiSequenceMemo&) const { return true; }

#if defined(__SSE2__) && defined(__x86_64__)
  struct alignas(32) Entry {
    // An empty entry's key is all FFh, which Key never makes (past the
    // final byte a key is zeros), so no look-up finds it: not even the one
    // of an ESC with no "[" after it, which TakeSequence makes unasked.
    uint64_t key[2] = {~uint64_t{0}, ~uint64_t{0}};
    uint64_t params;  // Params[0..7] as reading the sequence leaves them
    uint8_t count;    // ParamIndex after it
    uint8_t length;   // its bytes from "[" to the final byte
    uint8_t final;
    Summary summary;
  };

  // The entry of the sequence whose bytes from "[" on are the 16 at
  // `from`, or nullptr when it is not remembered (or not whole in them).
  // `controls` gets the control bytes (below 20h) among the 16, a bit each,
  // and `final_at` where the key ends (16: no final byte in the 16).
  const Entry* Find(const char* from, unsigned* controls, unsigned* final_at) {
    const __m128i key = Key(from, final_at, controls);
    Entry* ways = sets_[Set(key)];
    if (Same(ways[0], key)) return &ways[0];
    if (Same(ways[1], key)) {
      // The two ways traded as two 32-byte blocks, not field by field.
      static_assert(sizeof(Entry) == 32);
      auto* w = reinterpret_cast<__m128i*>(ways);
      const __m128i first = _mm_load_si128(w), first_rest = _mm_load_si128(w + 1);
      _mm_store_si128(w, _mm_load_si128(w + 2));
      _mm_store_si128(w + 1, _mm_load_si128(w + 3));
      _mm_store_si128(w + 2, first);
      _mm_store_si128(w + 3, first_rest);
      return &ways[0];
    }
    return nullptr;
  }
  // Remembers the sequence whose bytes are at `from` as for Find, just read
  // into `s`: `length` bytes from "[" to the final byte. One that is not
  // whole in the 16 bytes is not remembered, nor one of more than eight
  // parameters (empty ones fit nine and more into 16 bytes): an entry keeps
  // the first eight, and a later ESC with no "[" goes on from all of them.
  void Remember(const char* from, size_t length, const AnsiParserState& s, const Summary& summary) {
    if (s.ParamIndex > 8) return;
    unsigned final_at, controls;
    const __m128i key = Key(from, &final_at, &controls);
    // Not whole in the 16 bytes (final_at 16: no final byte among them, and
    // a key without its final byte would stand for every sequence that
    // begins with those 16 bytes), or ended at a ":".
    if (final_at >= 16 || length != final_at + 1) return;
    Entry* ways = sets_[Set(key)];
    ways[1] = ways[0];
    Entry& e = ways[0];
    _mm_store_si128(reinterpret_cast<__m128i*>(e.key), key);
    std::memcpy(&e.params, s.Params.data(), sizeof e.params);
    e.params &= ~KeptPast(s.ParamIndex);
    e.count = s.ParamIndex;
    e.length = static_cast<uint8_t>(length);
    e.final = static_cast<uint8_t>(from[final_at]);
    e.summary = summary;
  }
  // What the state's first eight parameters keep of what stood there before
  // a sequence of `count` (at most 8) parameters: those past its own, and
  // past the two that "[" clears.
  static uint64_t KeptPast(unsigned count) { return kKeptPast[count]; }

 private:
  // 1024 sets of two (64 KB): dense art's colour changes and cursor moves
  // run to well over a thousand different sequences, and half as many sets
  // lost a good share of them to each other.
  static constexpr unsigned kSetBits = 10;
  static constexpr std::array<uint64_t, 9> kKeptPast = [] {
    std::array<uint64_t, 9> t{};
    for (unsigned count = 0; count < 8; ++count) t[count] = ~uint64_t{0} << (8 * (count < 2 ? 2 : count));
    return t;
  }();
  // 16 bytes from kKeyMask + 16 - n keep the first n + 1 (n < 16).
  static constexpr uint8_t kKeyMask[32] = {0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                           0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0,    0,    0,
                                           0,    0,    0,    0,    0,    0,    0,    0,    0,    0};
  // The 16 bytes from p up to the first that is no digit or separator (the
  // "[" at p counts as one), that one kept, the rest zero. ":" is taken as a
  // separator here: a sequence with one inside is never remembered (its
  // reading ends at the ":", before the key's end), so its key is never
  // found. No final byte in the 16: the key's first byte is zero where "["
  // stands in every key remembered, so it is never found either.
  static __m128i Key(const char* p, unsigned* final_at_out, unsigned* controls) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Below 20h: b + 60h (wrapping) above 5Fh, signed (00h goes to 60h and
    // 1Fh to 7Fh; every other byte lands below 60h).
    *controls = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpgt_epi8(_mm_add_epi8(v, _mm_set1_epi8(0x60)), _mm_set1_epi8(0x5F))));
    // "0" to ";": b + 44h (wrapping) above 73h, signed. 30h goes to 74h and
    // 3Bh to 7Fh, the greatest of all; every other byte lands below 74h.
    // One add and one compare, the sum compared in place.
    const __m128i param = _mm_cmpgt_epi8(_mm_add_epi8(v, _mm_set1_epi8(0x44)), _mm_set1_epi8(0x73));
    const unsigned params = static_cast<unsigned>(_mm_movemask_epi8(param)) | 1u;
    const auto final_at = static_cast<unsigned>(__builtin_ctz(~params)) & 31u;  // 16: none
    *final_at_out = final_at;
    return _mm_and_si128(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeyMask + 16 - final_at)));
  }
  static unsigned Set(__m128i key) {
    const auto lo = static_cast<uint64_t>(_mm_cvtsi128_si64(key));
    const auto hi = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(key, key)));
    return static_cast<unsigned>(((lo + hi) * 0x9E3779B97F4A7C15ull) >> (64 - kSetBits));
  }
  static bool Same(const Entry& e, __m128i key) {
    const __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(e.key));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(k, key)) == 0xFFFF;
  }
  Entry sets_[1u << kSetBits][2]{};
#endif
};

namespace ansi_parser {

// A sequence not in the memo, read in one pass and remembered (`from` as
// for AnsiSequenceMemo::Find; nullptr: not remembered). Out of line, and
// without the handler, so that the handler of the loop around it stays in
// registers: the caller sends the Final event.
template <typename Handler, typename Summary>
[[gnu::noinline]] SequenceStop ReadAndRemember(AnsiParserState& s, AnsiSequenceMemo<Summary>& memo,
                                               const char* from, const char* p, const char* end) {
  const SequenceStop stop = TakeWholeSequence(s, p, end);
#if defined(__SSE2__) && defined(__x86_64__)
  Summary summary;
  if (stop.at != nullptr && from != nullptr && Handler::Summarize(static_cast<uint8_t>(stop.final), s, &summary)) {
    memo.Remember(from, static_cast<size_t>(stop.at - p), s, summary);
  }
#else
  (void)memo;
  (void)from;
#endif
  return stop;
}

#if defined(__SSE2__) && defined(__x86_64__)
// A remembered sequence met again: the state as reading it would leave it,
// and its event. Returns its length from "[" to the final byte.
template <typename Handler, typename Summary>
inline unsigned TakeRemembered(AnsiParserState& s, const typename AnsiSequenceMemo<Summary>::Entry* e,
                               Handler& handler) {
  // The entry read whole before the state (which it may share memory
  // with, for all the compiler knows) is written.
  const unsigned count = e->count, length = e->length;
  const uint8_t final = e->final;
  const Summary summary = e->summary;
  uint64_t params;
  std::memcpy(&params, s.Params.data(), sizeof params);
  params = (params & AnsiSequenceMemo<Summary>::KeptPast(count)) | e->params;
  std::memcpy(s.Params.data(), &params, sizeof params);
  s.ParamIndex = static_cast<uint8_t>(count);
  handler.Remembered(final, s, summary);
  return length;
}

// Holds the n bytes from "[" at `from` (the run's last; the 16 at `from`
// readable) for the next run when reading them could not end the sequence:
// digits and separators only (no ":", which is a final byte) and no number
// of three digits (one past 255 ends it). False: read them now.
inline bool CarryOver(AnsiParserState& s, const char* from, size_t n) {
  if (n == 0 || n >= 16 || from[0] != '[') return false;
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  const __m128i low = _mm_sub_epi8(v, _mm_set1_epi8('0'));
  const auto digits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(low, _mm_set1_epi8(9)), low)));
  const auto separators = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(';'))));
  const unsigned after_open = ((1u << n) - 1) & ~1u;
  if (((digits | separators) & after_open) != after_open) return false;
  if ((digits & (digits >> 1) & (digits >> 2) & after_open) != 0) return false;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(s.Carried.data()), v);
  s.CarriedLength = static_cast<uint8_t>(n);
  s.InEscape = true;
  return true;
}

// The held sequence with the bytes of this run [p, end) after it: its memo
// entry when it ends in this run and was met before (`taken` gets the run's
// bytes it takes, `controls` the control bytes from "[" on, a bit each, as
// for AnsiSequenceMemo::Find); else nullptr, the held bytes read as they
// would have been at the last run's end, for the caller to read on in the
// sequence. Out of line, and without the handler: once a run at most.
template <typename Summary>
[[gnu::noinline]] const typename AnsiSequenceMemo<Summary>::Entry* TakeCarried(AnsiParserState& s,
                                                                              AnsiSequenceMemo<Summary>& memo,
                                                                              const char* p, const char* end,
                                                                              size_t* taken, unsigned* controls) {
  const size_t held = s.CarriedLength;
  s.CarriedLength = 0;
  // The held bytes, then the run's first 16 (fewer in a short run, ESC after
  // them as past a run's end in TakeSequence).
  alignas(16) char joined[32];
  _mm_store_si128(reinterpret_cast<__m128i*>(joined), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.Carried.data())));
  const auto n = static_cast<size_t>(end - p);
  if (n >= 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(joined + held), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(joined + held), _mm_set1_epi8(0x1B));
    std::memcpy(joined + held, p, n);
  }
  unsigned final_at;
  if (const auto* e = memo.Find(joined, controls, &final_at)) {
    s.InEscape = false;
    *taken = e->length - held;
    return e;
  }
  ContinueSequence(s, s.Carried.data(), s.Carried.data() + held);  // cannot end: see CarryOver
  return nullptr;
}
#endif

// The sequence at p (just after its ESC) taken whole: from the memo when it
// was met before, else read in one pass and remembered. Returns where it
// ends, after its event; or nullptr, having sent nothing, where
// TakeWholeSequence takes nothing. `next` is
// set to the next control byte after it when the bytes looked at for the
// key show where that is (else nullptr).
template <typename Handler, typename Summary>
inline const char* TakeSequence(AnsiParserState& s, AnsiSequenceMemo<Summary>& memo, const char* begin,
                                const char* p, const char* end, Handler& handler, const char*& next) {
  const char* from = p;
#if defined(__SSE2__) && defined(__x86_64__)
  // No test for the "[" first: every key remembered begins with it, and a
  // key without it is read (and turned down) below. (Nor is an empty entry
  // found: see Entry::key.)
  // The 16 bytes the key is read from: the sequence's own; near the run's
  // end, the run's last bytes with ESC after them (no sequence ends in ESC,
  // so a sequence the run cuts short is never found, and the first ESC
  // after the run stands where the run ends). Near the end is the rare case
  // (once a run at most): the common one goes straight on to the look-up.
  alignas(16) char tail[32];
  if (end - p < 16) [[unlikely]] {
    if (end - begin < 16) {
      from = nullptr;  // not 16 bytes in the run at all: read, not remembered
    } else {
      _mm_store_si128(reinterpret_cast<__m128i*>(tail), _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16)));
      _mm_store_si128(reinterpret_cast<__m128i*>(tail + 16), _mm_set1_epi8(0x1B));
      from = tail + 16 - (end - p);
    }
  }
  unsigned controls, final_at = 0;
  if (const auto* e = from != nullptr ? memo.Find(from, &controls, &final_at) : nullptr) {
    const unsigned length = TakeRemembered<Handler, Summary>(s, e, handler);
    const unsigned later = controls >> length;
    next = later != 0 ? p + length + static_cast<unsigned>(__builtin_ctz(later)) : nullptr;
    return p + length;
  }
  // A sequence the run cuts short: held for the next run where it can be,
  // else read byte by byte at once.
  if (final_at >= static_cast<size_t>(end - p)) return CarryOver(s, from, static_cast<size_t>(end - p)) ? end : nullptr;
#else
  (void)begin;
  (void)next;  // no key is read here: where the next control byte stands is not known
  if (p == end || *p != '[') return nullptr;
#endif
  const SequenceStop stop = ReadAndRemember<Handler>(s, memo, from, p, end);
  if (stop.at != nullptr) handler.Final(static_cast<uint8_t>(stop.final), s);
  return stop.at;
}

}  // namespace ansi_parser

// Feeds n bytes through the parser.
template <typename Handler, typename Summary>
void FeedAnsi(AnsiParserState& s, AnsiSequenceMemo<Summary>& memo, const char* bytes, size_t n,
              Handler& handler) {
  using namespace ansi_parser;
  const char* p = bytes;
  const char* const end = bytes + n;
  auto continue_sequence = [&] {
    const SequenceStop stop = ContinueSequence(s, p, end);
    if (stop.final >= 0) handler.Final(static_cast<uint8_t>(stop.final), s);
    p = stop.at;
  };
  const char* next = nullptr;  // the next control byte, when the last sequence's key showed it
  if (s.InEscape) {
#if defined(__SSE2__) && defined(__x86_64__)
    size_t taken = 0;
    unsigned controls = 0;
    const auto* e = s.CarriedLength != 0 ? TakeCarried(s, memo, p, end, &taken, &controls) : nullptr;
    if (e != nullptr) {
      const unsigned length = TakeRemembered<Handler, Summary>(s, e, handler);
      p += taken;
      const unsigned later = controls >> length;
      if (later != 0) next = p + static_cast<unsigned>(__builtin_ctz(later));
    } else {
      continue_sequence();
    }
#else
    continue_sequence();
#endif
  }
  while (p < end) {
    const char* stop = next != nullptr ? next : FindControl(p, end);
    next = nullptr;
    if (stop > p) handler.Text(p, static_cast<size_t>(stop - p));
    if (stop == end) return;
    const auto b = static_cast<uint8_t>(*stop);
    p = stop + 1;
    if (b != 0x1B) {
      handler.Control(b);
      continue;
    }
    if (const char* after = TakeSequence(s, memo, bytes, p, end, handler, next)) {
      p = after;
      continue;
    }
    s.InEscape = true;
    continue_sequence();
  }
}

}  // namespace vesk
