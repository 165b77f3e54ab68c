// Block splitting: a block's sequences are cut where their statistics
// change, and each part is written as a complete block with entropy tables
// of its own. Also the entropy decisions and size estimates that the
// splitter and the super-block writer share.
#ifndef VARN_COMPRESS_BLOCK_SPLIT_H
#define VARN_COMPRESS_BLOCK_SPLIT_H

#include <cstddef>
#include <cstdint>

#include "compress/block_state.h"
#include "compress/cctx_fwd.h"
#include "compress/entropy_plan.h"
#include "compress/params.h"
#include "compress/seq_store.h"
#include "compress/sequences_encode.h"

namespace varn {

// --- Size estimates -----------------------------------------------------------

enum class CodeKind { literalLength, offset, matchLength };
constexpr unsigned kMaxCodes = kMatchLengthMaxCode + 1;

// What each code of one kind costs under a chosen mode: state bits in 1/256
// bit (the predefined distribution, the next state's table, or nothing for
// RLE) and its extra bits. A code the mode cannot express is not usable.
struct CodeCosts {
  uint32_t cost[kMaxCodes];
  uint8_t extraBits[kMaxCodes];
  bool usable[kMaxCodes];
  void build(CodeKind kind, uint32_t mode, const BlockEntropyState& next);
};

// A running estimate of one kind over a growing list of codes.
struct CodeCostSum {
  uint64_t cost256 = 0;
  uint64_t extraBits = 0;
  bool unusable = false;
  void add(const CodeCosts& costs, unsigned code) {
    unusable |= !costs.usable[code];
    cost256 += costs.cost[code];
    extraBits += costs.extraBits[code];
  }
  // Bytes for nbSeq codes; a kind that cannot be costed counts 10 per code.
  size_t bytes(size_t nbSeq) const;
};

// --- Entropy decisions, views and splitting -----------------------------------

// The literal and sequence coding decisions for a store or view, as the
// block encoder would take them; next receives the tables they use (the
// Huffman table reverts to prev's unless a new one is chosen). workspace
// takes at least kEntropyScratchBytes, 8-byte aligned. 0 or an error.
size_t buildBlockEntropyStats(const SeqStore& store, const BlockEntropyState& prev, BlockEntropyState& next,
                              const CCtxParams& params, EntropyPlan& plan, void* workspace,
                              size_t workspaceSize);

// Estimated size of the view written as one compressed block (header
// included) with the decisions of buildBlockEntropyStats against the
// context's previous block state, or an error. Uses the context's next block
// state and entropy scratch as scratch.
size_t estimateSubBlockSize(const SeqStore& view, CCtx& cctx);

// The view of sequences [s, e) of a store: their literals (with the block's
// last literals when e is the store's end), codes and long-length mark.
void deriveSeqStoreChunk(SeqStore& view, const SeqStore& store, size_t s, size_t e);

// Split points of sequences [0, n) of the context's SeqStore, in increasing
// order, at most kMaxBlockSplits of them; returns their count.
size_t deriveBlockSplits(CCtx& cctx, uint32_t* partitions, size_t n);

// Writes one view as a complete block (header included): compressed, RLE or
// raw. With isPart, repeat codes are first rewritten where the decoder's
// history (decoderRep, what earlier parts left) differs from the history the
// match finder assumed (encoderRep); both advance over the view's sequences.
// Bytes written or an error; while sequences are collected for export, the
// view is exported instead and nothing is written.
size_t compressSeqStoreSingleBlock(CCtx& cctx, SeqStore& view, uint32_t decoderRep[3], uint32_t encoderRep[3],
                                   void* dst, size_t capacity, const void* src, size_t srcSize, uint32_t lastBlock,
                                   bool isPart);

// The frame-chunk path of one block with splitting on: the SeqStore is
// built, split and written as one or several complete blocks. Bytes written
// (headers included) or an error.
size_t compressBlockSplit(CCtx& cctx, void* dst, size_t capacity, const void* src, size_t srcSize,
                          uint32_t lastBlock);

// Writes the context's SeqStore as the parts that partitions gives (splits
// split points, then the store's sequence count), each a complete block.
// Where the parts together are no smaller than the block stored raw (or do
// not fit), the block is stored raw and the entropy state is left as the
// decoder will see it. decoderRep and encoderRep start as the previous
// block's repeat offsets. Bytes written or an error.
size_t writeBlockParts(CCtx& cctx, const uint32_t* partitions, size_t splits, uint32_t decoderRep[3],
                       uint32_t encoderRep[3], void* dst, size_t capacity, const void* src, size_t srcSize,
                       uint32_t lastBlock);

}  // namespace varn

#endif  // VARN_COMPRESS_BLOCK_SPLIT_H
