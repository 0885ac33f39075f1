// Finding the next byte that a stage of the output path must look at, in a
// whole run at once. A byte table says which bytes matter; the scan looks at
// 64 bytes per step (then 16) for any byte in 01h..1Ah or equal to 60h
// (every byte that starts an AVATAR or inline code lies there) and consults
// the table only where such a byte turns up (CR and LF do, and go on).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vesk {

using ByteTable = std::array<uint8_t, 256>;

// The first i < n with table[bytes[i]] & mask != 0, or n. Only bytes in
// 01h..1Ah and 60h may be marked in the table.
inline size_t ScanForMarked(const char* bytes, size_t n, const ByteTable& table, uint8_t mask) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i shift = _mm_set1_epi8(0x65);
  const __m128i bound = _mm_set1_epi8(0x65);
  const __m128i grave = _mm_set1_epi8(0x60);
  // b + 65h (wrapping) above 65h, signed, is b in 01h..1Ah: 01h goes to 66h
  // and 1Ah to 7Fh, the greatest of all; 00h stays at 65h, and every byte
  // from 1Bh up lands below it (1Bh..9Ah wrap to the negative, 9Bh..FFh to
  // 00h..64h). One add and one compare (the sum compared in place),
  // where an unsigned range test takes a subtraction, a minimum and a
  // compare.
  auto candidates = [&](size_t at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    return _mm_or_si128(_mm_cmpgt_epi8(_mm_add_epi8(v, shift), bound), _mm_cmpeq_epi8(v, grave));
  };
  // 64 bytes a step, one test for all four blocks: most steps of text hold
  // no candidate at all, and one that does (a CR, say) is looked at closer
  // from the four blocks' own bits.
  while (i + 64 <= n) {
    const __m128i h0 = candidates(i), h1 = candidates(i + 16), h2 = candidates(i + 32), h3 = candidates(i + 48);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(h0, h1), _mm_or_si128(h2, h3))) != 0) {
      uint64_t bits = static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(h0))) |
                      static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(h1))) << 16 |
                      static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(h2))) << 32 |
                      static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(h3))) << 48;
      while (bits != 0) {
        const auto at = static_cast<size_t>(__builtin_ctzll(bits));
        if ((table[static_cast<uint8_t>(bytes[i + at])] & mask) != 0) return i + at;
        bits &= bits - 1;
      }
    }
    i += 64;
  }
  while (i + 16 <= n) {
    unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(candidates(i)));
    while (bits != 0) {
      const unsigned at = static_cast<unsigned>(__builtin_ctz(bits));
      if ((table[static_cast<uint8_t>(bytes[i + at])] & mask) != 0) return i + at;
      bits &= bits - 1;
    }
    i += 16;
  }
#endif
  while (i < n && (table[static_cast<uint8_t>(bytes[i])] & mask) == 0) ++i;
  return i;
}

}  // namespace vesk
