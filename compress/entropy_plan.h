// The records of the block splitter and the super-block writer that live in
// the compression context: the entropy decisions taken once for a set of
// sequences (then used for size estimates and for writing), and the
// splitter's scratch of partition points and sequence-store views.
//
// Kept apart from the functions (compress/block_split.h) so that the context
// record can embed them without depending on the block pipeline.
#ifndef VARN_COMPRESS_ENTROPY_PLAN_H
#define VARN_COMPRESS_ENTROPY_PLAN_H

#include <cstddef>
#include <cstdint>

#include "compress/seq_store.h"

namespace varn {

// Room for a Huffman table description (weights of at most 128 symbols
// written directly, or FSE-compressed weights below 128 bytes) and for the
// three sequence table descriptions of one block.
constexpr size_t kHuffmanDescriptionCapacity = 128;
constexpr size_t kSequenceDescriptionsCapacity = 133;

// The entropy decisions for the sequences and literals of one store or view.
// Modes use the format's numbering: literals 0 raw, 1 RLE, 2 compressed with
// a new table, 3 treeless; sequence codes 0 predefined, 1 RLE, 2 compressed,
// 3 repeat.
struct EntropyPlan {
  uint32_t literalsMode;
  uint8_t huffmanDescription[kHuffmanDescriptionCapacity];
  size_t huffmanDescriptionSize;  // 0 unless literalsMode is 2
  uint32_t literalLengthMode;
  uint32_t offsetMode;
  uint32_t matchLengthMode;
  uint8_t sequenceDescriptions[kSequenceDescriptionsCapacity];
  size_t sequenceDescriptionsSize;
  size_t lastDescriptionSize;  // the last description written in compressed mode, or 0
};

// At most this many split points per block; the partition list holds them
// followed by the block's sequence count.
constexpr size_t kMaxBlockSplits = 196;

// Scratch of the splitter and the super-block writer (plain data: the
// context record is zero-filled). Views of the context's SeqStore: a range
// and its two halves during the search, the part being written.
struct SplitterScratch {
  EntropyPlan plan;
  uint32_t partitions[kMaxBlockSplits + 1];
  SeqStore wholeChunk;
  SeqStore firstHalf;
  SeqStore secondHalf;
  SeqStore currentPart;
};

}  // namespace varn

#endif  // VARN_COMPRESS_ENTROPY_PLAN_H
