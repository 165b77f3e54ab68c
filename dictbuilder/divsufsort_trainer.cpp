// The plain training entry point and the suffix-array trainer.
//
// VDICT_trainFromBuffer runs the FASTCOVER optimizer with fixed settings:
// d = 8, four search steps over k = 50..2000, level 3, a 75 % training share,
// no messages.
#include <cstddef>

#include "varn.h"
#include "varn_dict.h"

extern "C" {

VARN_API size_t VDICT_trainFromBuffer(void* dst, size_t dstCapacity, const void* samples,
                                      const size_t* sampleSizes, unsigned sampleCount) {
  VDICT_FastCoverParams params{};
  params.dmerSize = 8;
  params.searchSteps = 4;
  params.common.targetLevel = 3;
  return VDICT_optimizeTrainFromBuffer_fastCover(dst, dstCapacity, samples, sampleSizes, sampleCount, &params);
}

}  // extern "C"
