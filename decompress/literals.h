// The literals section of a compressed block: its header, its four types
// (raw, RLE, Huffman-compressed, treeless) and where the decoded literals are
// kept while the block's sequences run.
#ifndef VARN_DECOMPRESS_LITERALS_H
#define VARN_DECOMPRESS_LITERALS_H

#include <cstddef>

#include "decompress/dctx.h"

namespace varn {

// Literal type of the section header's two low bits.
enum LiteralsType : unsigned { literalsRaw = 0, literalsRle = 1, literalsCompressed = 2, literalsTreeless = 3 };

// Decodes the literals section at the start of a block's content src[0 ..
// srcSize) for a block written at dst (may be null) with dstCapacity bytes of
// room. past is RoomPastBlock::history on the bufferless path, whose
// destination may hold history beyond the current block. Sets the literal state (and the Huffman
// table state for compressed sections). Returns the section size or an error.
size_t decodeLiteralsBlock(DCtx* dctx, const void* src, size_t srcSize, void* dst, size_t dstCapacity,
                           RoomPastBlock past);

}  // namespace varn

#endif  // VARN_DECOMPRESS_LITERALS_H
