// Finding the next byte that a stage of the output path must look at, in a
// whole run at once. A byte table says which bytes matter; the scan looks at
// 16 bytes per step for any byte in 01h..1Ah or equal to 60h (every byte that
// starts an AVATAR or inline code lies there) and consults the table only
// where such a byte turns up (CR and LF do, and go on).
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
  const __m128i one = _mm_set1_epi8(1);
  const __m128i top = _mm_set1_epi8(0x19);
  const __m128i grave = _mm_set1_epi8(0x60);
  while (i + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    // b - 1 <= 19h (unsigned) is b in 01h..1Ah; 00h wraps to FFh and stays out.
    const __m128i low = _mm_sub_epi8(v, one);
    const __m128i in_range = _mm_cmpeq_epi8(_mm_min_epu8(low, top), low);
    const __m128i hits = _mm_or_si128(in_range, _mm_cmpeq_epi8(v, grave));
    unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hits));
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
