// The per-block pipeline and frame chunks.
//
// For every block: the producer of sequences (the strategy's match finder
// from the dispatch table) fills the SeqStore, the literals and sequences
// sections are encoded into the output after 3 bytes of header room, and the
// block is kept compressed when that saves enough, written as RLE when it is
// one repeated byte (never as the first block of a frame), or stored raw.
//
// The entropy state has two records: previous (what the decoder knows
// before the block) and next (what this block's encoding produced). Only a
// block stored compressed is confirmed, by swapping the two, so a raw or RLE
// block leaves tables and repeat offsets exactly as the decoder sees them.
#include "compress/block_compress.h"

#include <cstring>

#include "common/error.h"
#include "common/mem.h"
#include "compress/block_split.h"
#include "compress/cctx.h"
#include "compress/frame_write.h"
#include "compress/ldm.h"
#include "compress/ldm_block.h"
#include "compress/literals_encode.h"
#include "compress/match_finder.h"
#include "compress/sequence_api.h"
#include "compress/sequences_encode.h"
#include "compress/super_block.h"
#include "varn_huf.h"

namespace varn {

size_t minGain(size_t n, unsigned strategy) {
  unsigned const m = strategy >= VARN_btultra ? strategy - 1 : 6;
  return (n >> m) + 2;
}

bool isRle(const uint8_t* p, size_t n) {
  for (size_t i = 1; i < n; ++i)
    if (p[i] != p[0]) return false;
  return true;
}

namespace {

// Blocks below this size are never worth a sequences section.
constexpr size_t kMinCompressibleBlock = 7;
// Room at the start of the entropy scratch that the Huffman and sequence
// workspaces leave alone.
constexpr size_t kCountAreaBytes = 256;
static_assert(kEntropyScratchBytes - kCountAreaBytes >= HUF_COMPRESS_WORKSPACE_BYTES + 8,
              "the Huffman encoder's workspace fits the scratch");

size_t entropyCompressBody(const SeqStore& store, const BlockEntropyState& prev, BlockEntropyState& next,
                           const CCtxParams& params, uint8_t* dst, size_t capacity, void* scratch,
                           size_t scratchSize, CpuFeatures cpu) {
  VARN_CParams const& cp = params.compressionParams;
  unsigned const strategy = cp.strategy;
  uint8_t* const ostart = dst;
  uint8_t* const oend = dst + capacity;
  uint8_t* op = dst;
  size_t const nbSeq = seqCount(store);
  size_t const litSize = size_t(store.litEnd - store.litBegin);
  void* const entropyWs = static_cast<uint8_t*>(scratch) + kCountAreaBytes;
  size_t const entropyWsSize = scratchSize - kCountAreaBytes;

  bool const suspect = nbSeq == 0 || litSize / nbSeq >= 20;
  size_t const litSection = compressLiterals(op, capacity, store.litBegin, litSize, entropyWs, entropyWsSize, prev,
                                             next, strategy, !literalsCompressed(params.literalMode, cp), suspect,
                                             cpu.has(Isa::bmi2));
  if (isError(litSection)) return litSection;
  op += litSection;

  if (oend - op < 4) return error(VARN_errDestinationTooSmall);
  if (nbSeq < 128) {
    *op++ = uint8_t(nbSeq);
  } else if (nbSeq < 32512) {
    op[0] = uint8_t((nbSeq >> 8) + 128);
    op[1] = uint8_t(nbSeq);
    op += 2;
  } else {
    op[0] = 255;
    writeLE16(op + 1, uint16_t(nbSeq - 32512));
    op += 3;
  }
  if (nbSeq == 0) {
    std::memcpy(next.offsetTable, prev.offsetTable, sizeof prev.offsetTable);
    std::memcpy(next.matchLengthTable, prev.matchLengthTable, sizeof prev.matchLengthTable);
    std::memcpy(next.literalLengthTable, prev.literalLengthTable, sizeof prev.literalLengthTable);
    next.offsetReuse = prev.offsetReuse;
    next.matchLengthReuse = prev.matchLengthReuse;
    next.literalLengthReuse = prev.literalLengthReuse;
    return size_t(op - ostart);
  }

  uint8_t* const modes = op++;
  SequenceStats const stats = buildSequencesStatistics(store, nbSeq, prev, next, op, oend, strategy, entropyWs,
                                                       entropyWsSize);
  if (isError(stats.size)) return stats.size;
  *modes = uint8_t((stats.literalLengthMode << 6) + (stats.offsetMode << 4) + (stats.matchLengthMode << 2));
  op += stats.size;

  size_t const streamSize =
      encodeSequences(op, size_t(oend - op), next.matchLengthTable, store.matchLengthCodes, next.offsetTable,
                      store.offsetCodes, next.literalLengthTable, store.literalLengthCodes, store.seqBegin, nbSeq,
                      stats.longOffsets, scalarIsa(cpu));
  if (isError(streamSize)) return streamSize;
  op += streamSize;
  // A description followed by a stream of less than 4 bytes in total could
  // be misread by older decoders as a truncated block; store raw instead.
  if (stats.lastDescriptionSize != 0 && stats.lastDescriptionSize + streamSize < 4) return 0;
  return size_t(op - ostart);
}

}  // namespace

void resetCompressedBlockState(BlockEntropyState& state) {
  state.repeatOffsets[0] = 1;
  state.repeatOffsets[1] = 4;
  state.repeatOffsets[2] = 8;
  state.huffmanReuse = VARN_reuseNone;
  state.offsetReuse = VARN_reuseNone;
  state.matchLengthReuse = VARN_reuseNone;
  state.literalLengthReuse = VARN_reuseNone;
}

void invalidateRepCodes(CCtx& cctx) {
  if (cctx.prevBlock == nullptr) return;  // a failed frame start gave the block states back
  for (uint32_t& r : cctx.prevBlock->repeatOffsets) r = 0;
}

size_t blockSizeOf(const CCtx& cctx) {
  uint64_t const limit = resolveBlockSizeLimit(cctx.applied.blockSizeLimit);
  uint64_t const window = uint64_t(1) << cctx.applied.compressionParams.windowSizeLog;
  size_t const largest = size_t(limit < window ? limit : window);
  // A begun frame sized its block areas for its own block size, which a
  // pledged size smaller than the window lowers: a larger bare block would
  // write past the literal area.
  if (cctx.frame.stage != CompressionStage::none && cctx.frame.blockSize < largest) return cctx.frame.blockSize;
  return largest;
}

size_t buildSeqStore(CCtx& cctx, const void* src, size_t size) {
  MatchState& ms = cctx.matchState;
  if (size < kMinCompressibleBlock) {
    skipReferencedSequences(cctx, size);
    return seqStoreNoCompress;
  }
  resetSeqStore(cctx.seqStore);
  ms.priceState.entropySource = cctx.prevBlock;
  ms.priceState.literalMode = cctx.applied.literalMode;
  applyCatchUpLimit(ms, src);
  DictMode const mode = dictModeOf(ms);
  std::memcpy(cctx.nextBlock->repeatOffsets, cctx.prevBlock->repeatOffsets, sizeof cctx.prevBlock->repeatOffsets);

  size_t lastLiterals;
  if (!rawSeqStoreExhausted(cctx.externalSequences)) {
    if (cctx.applied.producerRegistered) return error(VARN_errUnsupportedParameterCombination);
    lastLiterals = ldmBlockCompress(cctx.externalSequences, ms, cctx.seqStore, cctx.nextBlock->repeatOffsets,
                                    cctx.applied.rowMatching, cctx.cpu, src, size);
  } else if (cctx.applied.ldm.mode == VARN_switchOn) {
    if (cctx.applied.producerRegistered) return error(VARN_errUnsupportedParameterCombination);
    RawSeqStore candidates{cctx.ldm.sequences, 0, 0, 0, cctx.ldm.capacity};
    VARN_TRY(ldmGenerateSequences(cctx.ldm.state, candidates, cctx.applied.ldm, src, size));
    lastLiterals = ldmBlockCompress(candidates, ms, cctx.seqStore, cctx.nextBlock->repeatOffsets,
                                    cctx.applied.rowMatching, cctx.cpu, src, size);
  } else {
    if (cctx.applied.producerRegistered) {
      size_t const produced = runSequenceProducer(cctx, src, size);
      if (produced != kProducerFellBack) return produced;
    }
    ms.ldmCandidates = nullptr;
    BlockMatchFinder const finder =
        selectBlockCompressor(cctx.applied.compressionParams.strategy, cctx.applied.rowMatching, mode, cctx.cpu);
    lastLiterals = finder(ms, cctx.seqStore, cctx.nextBlock->repeatOffsets, src, size);
  }
  if (isError(lastLiterals)) return lastLiterals;
  const uint8_t* const end = static_cast<const uint8_t*>(src) + size;
  appendLastLiterals(cctx.seqStore, end - lastLiterals, lastLiterals);
  return seqStoreCompress;
}

size_t entropyCompressSeqStore(const SeqStore& store, const BlockEntropyState& prev, BlockEntropyState& next,
                               const CCtxParams& params, void* dst, size_t capacity, size_t srcSize,
                               void* scratch, size_t scratchSize, CpuFeatures cpu) {
  size_t const body = entropyCompressBody(store, prev, next, params, static_cast<uint8_t*>(dst), capacity,
                                          scratch, scratchSize, cpu);
  // Out of room while the raw block would fit: store it raw.
  if (body == error(VARN_errDestinationTooSmall) && srcSize <= capacity) return 0;
  if (isError(body)) return body;
  if (body >= srcSize - minGain(srcSize, params.compressionParams.strategy)) return 0;
  return body;
}

size_t compressBlockInternal(CCtx& cctx, void* dst, size_t capacity, const void* src, size_t size,
                             BlockFraming framing) {
  size_t cSize;
  size_t const built = buildSeqStore(cctx, src, size);
  if (isError(built)) return built;
  if (built == seqStoreNoCompress) {
    cSize = 0;
  } else if (cctx.collector.enabled) {
    // Sequence export: the block's sequences go to the collector and the
    // block counts as confirmed; nothing of it is encoded.
    VARN_TRY(copyBlockSequences(cctx, cctx.seqStore, cctx.prevBlock->repeatOffsets));
    BlockEntropyState* const t = cctx.prevBlock;
    cctx.prevBlock = cctx.nextBlock;
    cctx.nextBlock = t;
    return 0;
  } else {
    cSize = entropyCompressSeqStore(cctx.seqStore, *cctx.prevBlock, *cctx.nextBlock, cctx.applied, dst, capacity,
                                    size, cctx.entropyScratch, kEntropyScratchBytes, cctx.cpu);
    const uint8_t* const ip = static_cast<const uint8_t*>(src);
    if (framing == BlockFraming::inFrame && !cctx.frame.firstBlock && cSize < kRleMaxBody && isRle(ip, size)) {
      static_cast<uint8_t*>(dst)[0] = ip[0];
      cSize = 1;
    }
  }
  if (!isError(cSize) && cSize > 1) {
    BlockEntropyState* const t = cctx.prevBlock;
    cctx.prevBlock = cctx.nextBlock;
    cctx.nextBlock = t;
  }
  // A table that came with a dictionary is trusted without a coverage check
  // by the first block only.
  if (cctx.prevBlock->offsetReuse == VARN_reuseValid) cctx.prevBlock->offsetReuse = VARN_reuseCheck;
  return cSize;
}

namespace {

size_t chunkToBlocks(CCtx& cctx, uint8_t* dst, size_t capacity, const uint8_t* src, size_t size, ChunkEnd end) {
  MatchState& ms = cctx.matchState;
  uint32_t const maxDistance = uint32_t(1) << cctx.applied.compressionParams.windowSizeLog;
  size_t const blockSize = cctx.frame.blockSize;
  if (cctx.applied.frameParams.storeChecksum && size) XXH64_update(&cctx.frame.checksumState, src, size);

  uint8_t* op = dst;
  const uint8_t* ip = src;
  size_t remaining = size;
  while (remaining) {
    size_t const room = capacity - size_t(op - dst);
    if (room < 6) return error(VARN_errDestinationTooSmall);
    size_t const b = remaining < blockSize ? remaining : blockSize;
    uint32_t const last = (end == ChunkEnd::last && remaining <= blockSize) ? 1 : 0;

    overflowCorrectIfNeeded(ms, cctx.workspace, ip, ip + b);
    dropStaleDictionary(ms.window, ip + b, maxDistance, &ms.dictEndIndex, &ms.attachedDict);
    applyWindowLimit(ms.window, ip, maxDistance, &ms.dictEndIndex, &ms.attachedDict);
    if (ms.insertCursor < ms.window.validStartIndex) ms.insertCursor = ms.window.validStartIndex;

    size_t cSize;
    // Super-blocks and split blocks write complete blocks themselves. While
    // sequences are collected for export, super-blocks take the plain path
    // (export, then a raw block); split blocks export part by part.
    bool const superBlocks = cctx.applied.targetBlockSize != 0;
    if (superBlocks ? !cctx.collector.enabled : cctx.applied.blockSplitting == VARN_switchOn) {
      cSize = superBlocks ? compressBlockTargetSize(cctx, op, room, ip, b, last)
                          : compressBlockSplit(cctx, op, room, ip, b, last);
      if (isError(cSize)) return cSize;
    } else {
      cSize = compressBlockInternal(cctx, op + 3, room - 3, ip, b, BlockFraming::inFrame);
      if (isError(cSize)) return cSize;
      if (cSize == 0) {
        if (b + 3 > room) return error(VARN_errDestinationTooSmall);
        writeLE24(op, last + (0u << 1) + uint32_t(b << 3));
        std::memcpy(op + 3, ip, b);
        cSize = b + 3;
      } else if (cSize == 1) {
        writeLE24(op, last + (1u << 1) + uint32_t(b << 3));
        cSize = 4;
      } else {
        writeLE24(op, last + (2u << 1) + uint32_t(cSize << 3));
        cSize += 3;
      }
    }
    op += cSize;
    ip += b;
    remaining -= b;
    cctx.frame.firstBlock = false;
  }
  if (end == ChunkEnd::last && op > dst) cctx.frame.stage = CompressionStage::lastWritten;
  return size_t(op - dst);
}

}  // namespace

size_t compressContinueInternal(CCtx& cctx, void* dst, size_t capacity, const void* src, size_t size,
                                BlockFraming framing, ChunkEnd end) {
  MatchState& ms = cctx.matchState;
  if (cctx.frame.stage == CompressionStage::none) return error(VARN_errOperationAtWrongStage);
  uint8_t* op = static_cast<uint8_t*>(dst);
  size_t headerSize = 0;
  bool const inFrame = framing == BlockFraming::inFrame;
  if (inFrame && cctx.frame.stage == CompressionStage::begun) {
    headerSize = writeFrameHeader(op, capacity, cctx.applied, cctx.frame.pledgedPlusOne - 1, cctx.frame.dictId);
    if (isError(headerSize)) return headerSize;
    op += headerSize;
    capacity -= headerSize;
    cctx.frame.stage = CompressionStage::blocks;
  }
  if (size == 0) return headerSize;

  if (cctx.applied.ldm.mode == VARN_switchOn) windowUpdate(cctx.ldm.state.window, src, size, ms.forceNewSegment);
  if (!windowUpdate(ms.window, src, size, ms.forceNewSegment)) {
    ms.forceNewSegment = false;
    ms.insertCursor = ms.window.segmentStartIndex;
  }

  const uint8_t* const ip = static_cast<const uint8_t*>(src);
  size_t cSize;
  if (inFrame) {
    cSize = chunkToBlocks(cctx, op, capacity, ip, size, end);
  } else {
    overflowCorrectIfNeeded(ms, cctx.workspace, ip, ip + size);
    cSize = compressBlockInternal(cctx, op, capacity, ip, size, BlockFraming::bareBlock);
  }
  if (isError(cSize)) return cSize;

  cctx.frame.consumed += size;
  cctx.frame.produced += cSize + headerSize;
  if (cctx.frame.pledgedPlusOne != 0 && cctx.frame.consumed + 1 > cctx.frame.pledgedPlusOne)
    return error(VARN_errWrongSourceSize);
  return cSize + headerSize;
}

size_t compressBareBlock(CCtx& cctx, void* dst, size_t capacity, const void* src, size_t size) {
  if (size > blockSizeOf(cctx)) return error(VARN_errWrongSourceSize);
  return compressContinueInternal(cctx, dst, capacity, src, size, BlockFraming::bareBlock, ChunkEnd::more);
}

}  // namespace varn

// The public name of the block state: callers only pass pointers the library
// gave them, so the record is the internal one.
struct VARN_BlockEntropyState_s : varn::BlockEntropyState {};

extern "C" {

VARN_API void VARN_reset_compressedBlockState(VARN_BlockEntropyState* state) {
  varn::resetCompressedBlockState(*state);
}

VARN_API void VARN_invalidateRepCodes(VARN_CCtx* cctx) { varn::invalidateRepCodes(*cctx); }

VARN_API size_t VARN_getBlockSize(const VARN_CCtx* cctx) { return varn::blockSizeOf(*cctx); }

VARN_API size_t VARN_compressBlock(VARN_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                                   size_t srcSize) {
  return varn::compressBareBlock(*cctx, dst, dstCapacity, src, srcSize);
}

VARN_API size_t VARN_compressBlock_deprecated(VARN_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                                              size_t srcSize) {
  return varn::compressBareBlock(*cctx, dst, dstCapacity, src, srcSize);
}

VARN_API size_t VARN_compressContinue(VARN_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                                      size_t srcSize) {
  return varn::compressContinueInternal(*cctx, dst, dstCapacity, src, srcSize, varn::BlockFraming::inFrame,
                                        varn::ChunkEnd::more);
}

VARN_API size_t VARN_compressContinue_public(VARN_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                                             size_t srcSize) {
  return varn::compressContinueInternal(*cctx, dst, dstCapacity, src, srcSize, varn::BlockFraming::inFrame,
                                        varn::ChunkEnd::more);
}

}  // extern "C"
