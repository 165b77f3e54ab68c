// The per-block pipeline: a producer of sequences fills the SeqStore, the
// sections are encoded, and the block is stored compressed, as RLE or raw;
// the entropy state carried from block to block moves only when a
// compressed block is confirmed.
#ifndef VARN_COMPRESS_BLOCK_COMPRESS_H
#define VARN_COMPRESS_BLOCK_COMPRESS_H

#include <cstddef>
#include <cstdint>

#include "common/cpu.h"
#include "compress/block_state.h"
#include "compress/cctx_fwd.h"
#include "compress/params.h"
#include "compress/seq_store.h"

namespace varn {

// Repeat offsets 1, 4, 8 and no reusable table.
void resetCompressedBlockState(BlockEntropyState& state);
// No repeat code can match until real offsets have been seen.
void invalidateRepCodes(CCtx& cctx);
size_t blockSizeOf(const CCtx& cctx);

// A body must save at least (n >> m) + 2 bytes over n source bytes, m = 6
// for all strategies below btultra.
size_t minGain(size_t n, unsigned strategy);
// Every byte equals the first; the body of an RLE candidate must be smaller
// than kRleMaxBody.
bool isRle(const uint8_t* p, size_t n);
constexpr size_t kRleMaxBody = 25;

enum SeqStoreResult : size_t { seqStoreCompress = 0, seqStoreNoCompress = 1 };
// Runs the block's producer of sequences; an error or a SeqStoreResult.
size_t buildSeqStore(CCtx& cctx, const void* src, size_t size);

// The body of a compressed block (literals and sequences sections) from the
// SeqStore: its size, 0 when the block is better stored raw, or an error.
size_t entropyCompressSeqStore(const SeqStore& store, const BlockEntropyState& prev, BlockEntropyState& next,
                               const CCtxParams& params, void* dst, size_t capacity, size_t srcSize,
                               void* scratch, size_t scratchSize, CpuFeatures cpu);

// What compressed input becomes: blocks of a frame, with block headers and
// the frame header first (RLE bodies allowed), or the body of one bare block
// for the block-level interface.
enum class BlockFraming : bool { bareBlock, inFrame };
// Whether a frame chunk ends the frame (its last block carries the mark).
enum class ChunkEnd : bool { more, last };

// One block: the body size, 0 (store raw), 1 (RLE: the byte is in dst[0])
// or an error. RLE is produced only inside a frame.
size_t compressBlockInternal(CCtx& cctx, void* dst, size_t capacity, const void* src, size_t size,
                             BlockFraming framing);

// Continues a frame, or compresses one bare block. Inside a frame, writes the
// frame header first when the frame has just begun.
size_t compressContinueInternal(CCtx& cctx, void* dst, size_t capacity, const void* src, size_t size,
                                BlockFraming framing, ChunkEnd end);

// One bare block of at most the context's block size (the block-level
// interface); errWrongSourceSize for a larger input.
size_t compressBareBlock(CCtx& cctx, void* dst, size_t capacity, const void* src, size_t size);

}  // namespace varn

#endif  // VARN_COMPRESS_BLOCK_COMPRESS_H
