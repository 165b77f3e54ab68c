// Decompression parameters and context resets (definitions in dparams.cpp).
#ifndef VARN_DECOMPRESS_DPARAMS_H
#define VARN_DECOMPRESS_DPARAMS_H

#include <cstddef>

#include "decompress/dctx.h"
#include "varn.h"

namespace varn {

// Forgets the frame in progress, the settings (parameters and dictionary:
// only between frames, errOperationAtWrongStage otherwise), or both.
size_t resetDCtx(DCtx* dctx, VARN_ResetDirective directive);

}  // namespace varn

#endif  // VARN_DECOMPRESS_DPARAMS_H
