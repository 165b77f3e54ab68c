// Encoding of a block's literals section: raw, RLE, or Huffman-coded with a
// new table or the previous block's, in one or four streams.
#ifndef VARN_COMPRESS_LITERALS_ENCODE_H
#define VARN_COMPRESS_LITERALS_ENCODE_H

#include <cstddef>
#include <cstdint>

#include "compress/block_state.h"

namespace varn {

// Literals sections of the raw and RLE types; the RLE writer needs a
// capacity of at least 4.
size_t noCompressLiterals(void* dst, size_t capacity, const void* src, size_t n);
size_t compressRleLiteralsBlock(void* dst, size_t capacity, const void* src, size_t n);

// The literals section of a compressed block. next's Huffman table and
// reuse state leave as prev's unless a Huffman section was written.
size_t compressLiterals(void* dst, size_t capacity, const void* src, size_t n, void* workspace,
                        size_t workspaceSize, const BlockEntropyState& prev, BlockEntropyState& next,
                        unsigned strategy, bool literalCompressionDisabled, bool suspectIncompressible,
                        int cpuHint);

}  // namespace varn

#endif  // VARN_COMPRESS_LITERALS_ENCODE_H
