// The FASTCOVER trainer's parameter search, as the other trainers call it:
// the internal form of VDICT_optimizeTrainFromBuffer_fastCover (same
// arguments, results and errors; the chosen parameters are written back).
#ifndef VARN_DICTBUILDER_FASTCOVER_H
#define VARN_DICTBUILDER_FASTCOVER_H

#include <cstddef>

#include "varn_dict.h"

namespace varn {

size_t optimizeTrainFastCover(void* dst, size_t dstCapacity, const void* samples, const size_t* sampleSizes,
                              unsigned sampleCount, VDICT_FastCoverParams* params);

}  // namespace varn

#endif  // VARN_DICTBUILDER_FASTCOVER_H
