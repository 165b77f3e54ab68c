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
// frame is 0 for blocks decoded outside a frame (the block-level interface),
// whose block maximum is 128 KiB rather than the frame header's.
size_t decompressBlockInternal(DCtx* dctx, void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                               int streaming, int frame = 1);

}  // namespace varn

#endif  // VARN_DECOMPRESS_BLOCK_H
