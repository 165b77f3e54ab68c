// The row matcher's tag comparison in SSE2 (every x86-64 processor has it):
// one byte compare and one movemask per 16 slots.
#ifndef VARN_COMPRESS_MATCH_ROW_SSE2_H
#define VARN_COMPRESS_MATCH_ROW_SSE2_H

#include <emmintrin.h>

#include <cstdint>

#include "common/mem.h"

namespace varn {

// Bit k of the result: tags[k] == tag, for the kSlots tags of a row.
template <unsigned kSlots>
VARN_FORCE_INLINE uint64_t matchTagsSse2(const uint8_t* tags, uint8_t tag) {
  __m128i const t = _mm_set1_epi8(char(tag));
  uint64_t mask = 0;
  for (unsigned c = 0; c < kSlots / 16; ++c) {
    __m128i const v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tags + 16 * c));
    mask |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, t)))) << (16 * c);
  }
  return mask;
}

}  // namespace varn

#endif  // VARN_COMPRESS_MATCH_ROW_SSE2_H
