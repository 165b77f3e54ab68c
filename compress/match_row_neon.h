// The row matcher's tag comparison in NEON (every aarch64 processor has it).
// NEON has no movemask: each equal lane keeps its bit weight (1 << lane % 8)
// and a horizontal add of each half gathers the eight bits of that half.
#ifndef VARN_COMPRESS_MATCH_ROW_NEON_H
#define VARN_COMPRESS_MATCH_ROW_NEON_H

#include <arm_neon.h>

#include <cstdint>

#include "common/mem.h"

namespace varn {

// Bit k of the result: tags[k] == tag, for the kSlots tags of a row.
template <unsigned kSlots>
VARN_FORCE_INLINE uint64_t matchTagsNeon(const uint8_t* tags, uint8_t tag) {
  static constexpr uint8_t kBitWeights[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  uint8x16_t const weights = vld1q_u8(kBitWeights);
  uint8x16_t const t = vdupq_n_u8(tag);
  uint64_t mask = 0;
  for (unsigned c = 0; c < kSlots / 16; ++c) {
    uint8x16_t const eq = vandq_u8(vceqq_u8(vld1q_u8(tags + 16 * c), t), weights);
    uint64_t const lo = vaddv_u8(vget_low_u8(eq));
    uint64_t const hi = vaddv_u8(vget_high_u8(eq));
    mask |= (lo | (hi << 8)) << (16 * c);
  }
  return mask;
}

}  // namespace varn

#endif  // VARN_COMPRESS_MATCH_ROW_NEON_H
