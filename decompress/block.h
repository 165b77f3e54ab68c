// The compressed-block decoder: literals section, then sequences section,
// executed into the output.
#ifndef VARN_DECOMPRESS_BLOCK_H
#define VARN_DECOMPRESS_BLOCK_H

#include <cstddef>

#include "decompress/dctx.h"

namespace varn {

// Decodes one compressed block of srcSize content bytes into dst, writing no
// further than dst + dstCapacity. Returns the decoded size or an error.
// streaming is 1 on the bufferless path, where earlier output must stay intact.
size_t decompressBlockInternal(DCtx* dctx, void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                               int streaming);

}  // namespace varn

#endif  // VARN_DECOMPRESS_BLOCK_H
