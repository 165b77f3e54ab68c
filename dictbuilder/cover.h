// Pieces of the COVER trainer that the FASTCOVER trainer shares: the
// parameter conversions of the optimizer's inner steps and the limits on the
// sample set.
#ifndef VARN_DICTBUILDER_COVER_H
#define VARN_DICTBUILDER_COVER_H

#include <cstddef>
#include <cstdint>

#include "varn_dict.h"

namespace varn {

constexpr size_t kCoverDictCapacityMin = 256;
// Positions are 32-bit; the total sample size stays below 2^32 - 1.
constexpr size_t kCoverSamplesSizeMax = 0xFFFFFFFFu;

// The notification level of the optimizer's inner steps: one lower, 0 stays 0.
constexpr unsigned innerDisplayLevel(unsigned level) { return level ? level - 1 : 0; }

}  // namespace varn

#endif  // VARN_DICTBUILDER_COVER_H
