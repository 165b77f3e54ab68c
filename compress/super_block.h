// Super-blocks: one block's sequences written as several consecutive
// compressed blocks of about a target compressed size, so that a decoder
// can deliver output in smaller steps. The entropy tables are chosen once
// for the whole block and described only in the first block that needs
// them; the others use treeless literals and repeated sequence tables.
#ifndef VARN_COMPRESS_SUPER_BLOCK_H
#define VARN_COMPRESS_SUPER_BLOCK_H

#include <cstddef>
#include <cstdint>

#include "compress/cctx_fwd.h"

namespace varn {

// Writes the context's SeqStore (built from src) as compressed blocks of
// about targetBlockSize bytes, and whatever could not be kept as one raw
// block at the end. Bytes written (headers included), 0 when the block must
// be stored raw as a whole, or an error. The next block state receives the
// tables and repeat offsets the decoder will hold afterwards.
size_t compressSuperBlock(CCtx& cctx, void* dst, size_t capacity, const void* src, size_t srcSize,
                          uint32_t lastBlock);

// The frame-chunk path of one block with a target block size: the SeqStore
// is built and written as super-blocks, as one RLE block or raw. Bytes
// written (headers included) or an error.
size_t compressBlockTargetSize(CCtx& cctx, void* dst, size_t capacity, const void* src, size_t srcSize,
                               uint32_t lastBlock);

}  // namespace varn

#endif  // VARN_COMPRESS_SUPER_BLOCK_H
