// The compressed-block decoder: literals section, then sequences section,
// executed into the output.
#ifndef VARN_DECOMPRESS_BLOCK_H
#define VARN_DECOMPRESS_BLOCK_H

#include <cstddef>

#include "decompress/dctx.h"

namespace varn {

// Decodes one compressed block of srcSize content bytes into dst, writing no
// further than dst + dstCapacity. Returns the decoded size or an error.
// past says whether the room past the block is free, may hold history, or
// stays untouched;
// limit whether the block maximum is the frame header's or, outside a frame
// (the block-level interface), the format's 128 KiB.
size_t decompressBlockInternal(DCtx* dctx, void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                               RoomPastBlock past, BlockLimit limit);

}  // namespace varn

#endif  // VARN_DECOMPRESS_BLOCK_H
