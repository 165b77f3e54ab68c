// What a compressed block leaves for the next one: the encoding tables of
// the literals and of the three sequence code kinds with their reuse states,
// and the repeat offsets. The section encoders, the block splitter, the
// optimal parser and the dictionary loader read and write this record
// without needing the compression context around it.
#ifndef VARN_COMPRESS_BLOCK_STATE_H
#define VARN_COMPRESS_BLOCK_STATE_H

#include <cstddef>
#include <cstdint>

#include "common/format.h"
#include "compress/workspace.h"

namespace varn {

// Scratch of the block encoders (histograms, table building).
constexpr size_t kEntropyScratchBytes = 8920;
static_assert(kEntropyScratchBytes % 8 == 0, "objects are carved in multiples of 8");

// Encoding tables carried from block to block: Huffman for literals, FSE for
// the three sequence codes. An FSE table of log T for symbols 0..M takes
// 1 + 2^(T-1) + 2(M + 1) words.
constexpr size_t fseCTableWords(unsigned tableLog, unsigned maxSymbol) {
  return 1 + (size_t(1) << (tableLog - 1)) + 2 * (size_t(maxSymbol) + 1);
}
constexpr size_t kHuffmanCTableElements = 2 + 256;

// Reuse states are HuffmanTableReuse values: reuseNone 0, reuseCheck 1,
// reuseValid 2.
struct BlockEntropyState {
  uint64_t huffmanTable[kHuffmanCTableElements];
  uint32_t huffmanReuse;
  uint32_t offsetTable[fseCTableWords(kOffsetTableLogMax, kOffsetMaxCode)];
  uint32_t matchLengthTable[fseCTableWords(kMatchLengthTableLogMax, kMatchLengthMaxCode)];
  uint32_t literalLengthTable[fseCTableWords(kLitLengthTableLogMax, kLitLengthMaxCode)];
  uint32_t offsetReuse;
  uint32_t matchLengthReuse;
  uint32_t literalLengthReuse;
  uint32_t repeatOffsets[3];
};

// Bytes a block state takes in the workspace (objects are carved in
// multiples of 8).
constexpr size_t kBlockStateBytes = alignUp(sizeof(BlockEntropyState), 8);

}  // namespace varn

#endif  // VARN_COMPRESS_BLOCK_STATE_H
