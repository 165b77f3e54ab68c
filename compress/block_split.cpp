// Block splitting and the entropy estimates it shares with super-blocks.
//
// A block's sequence list is searched for points where its statistics
// change: a range is halved when the estimated sizes of the two halves,
// each written as a block with tables of its own, add up to less than the
// whole written as one block; the halves are then searched in turn. Ranges
// under 300 sequences are not cut, and a block gets at most 196 cuts. Each
// part is then written as a complete block.
//
// The estimates take the same entropy decisions as the block encoder
// (literal mode and Huffman table, the three sequence code modes and their
// descriptions) but encode nothing: sizes come from code lengths, FSE state
// costs and extra bits.
//
// Repeat offsets across parts: the match finder chose repeat codes against
// the history of the whole block (the encoder-side history). A part that
// ends up raw or RLE is invisible to a decoder's repeat offsets, so the
// decoder-side history can fall behind. Before a part is encoded, every
// repeat code whose distance differs between the two histories is replaced
// by the real distance, which decodes the same under any history.
#include "compress/block_split.h"

#include <cstring>

#include "common/error.h"
#include "common/mem.h"
#include "compress/block_compress.h"
#include "compress/cctx.h"
#include "entropy/huf_compress.h"
#include "compress/sequence_api.h"
#include "compress/sequences_encode.h"
#include "varn_hist.h"
#include "varn_huf.h"

namespace varn {
namespace {

// Sequence ranges shorter than this are never cut.
constexpr size_t kMinSplitRange = 300;
// A block with this many sequences or fewer is not searched at all.
constexpr size_t kMinSequencesToSplit = 4;
// Estimated bytes per sequence of a code kind whose cost cannot be told.
constexpr size_t kUnknownCostPerSequence = 10;

// Entropy scratch layout while taking the literal decisions: the byte
// histogram, a table for the table-log search, and the Huffman workspace.
constexpr size_t kLiteralCountsBytes = 256 * sizeof(unsigned);
constexpr size_t kSearchTableOffset = kLiteralCountsBytes;
constexpr size_t kLiteralWorkspaceOffset = kSearchTableOffset + kHufCTableElements * sizeof(uint64_t);
static_assert(kLiteralWorkspaceOffset % 8 == 0, "the Huffman workspace stays 8-byte aligned");
static_assert(kEntropyScratchBytes - kLiteralWorkspaceOffset >= HUF_BUILD_CTABLE_WORKSPACE_BYTES &&
                  kEntropyScratchBytes - kLiteralWorkspaceOffset >= HIST_WORKSPACE_BYTES,
              "the literal decisions fit the entropy scratch");
// While taking the sequence decisions: the table-building workspace, at
// the offset the block encoder lays it out.
constexpr size_t kSequenceCountsBytes = 256;

void copyHuffman(const BlockEntropyState& from, BlockEntropyState& to) {
  std::memcpy(to.huffmanTable, from.huffmanTable, sizeof from.huffmanTable);
  to.huffmanReuse = from.huffmanReuse;
}

// Literal mode and table: raw when compression is off, too few literals to
// gain, or no dominant byte; RLE for one byte value; else the previous table
// (treeless) when it is close enough to a new one, a new table when that
// pays, raw otherwise.
size_t buildLiteralsPlan(const uint8_t* lits, size_t n, const BlockEntropyState& prev, BlockEntropyState& next,
                         const CCtxParams& params, EntropyPlan& plan, uint8_t* scratch) {
  unsigned* const counts = reinterpret_cast<unsigned*>(scratch);
  uint64_t* const searchTable = reinterpret_cast<uint64_t*>(scratch + kSearchTableOffset);
  void* const ws = scratch + kLiteralWorkspaceOffset;
  size_t const wsSize = kEntropyScratchBytes - kLiteralWorkspaceOffset;
  VARN_CParams const& cp = params.compressionParams;

  copyHuffman(prev, next);
  plan.literalsMode = 0;
  plan.huffmanDescriptionSize = 0;
  if (!literalsCompressed(params.literalMode, cp)) return 0;
  size_t const minLiterals = prev.huffmanReuse == VARN_reuseValid ? 6 : 63;
  if (n <= minLiterals) return 0;

  unsigned maxSymbol = 255;
  size_t const largest = HIST_count_wksp(counts, &maxSymbol, lits, n, ws, wsSize);
  if (isError(largest)) return largest;
  if (largest == n) {
    plan.literalsMode = 1;
    return 0;
  }
  if (largest <= (n >> 7) + 4) return 0;

  uint32_t reuse = prev.huffmanReuse;
  if (reuse == VARN_reuseCheck && !hufValidateCTable(prev.huffmanTable, counts, maxSymbol)) reuse = VARN_reuseNone;

  int const flags = cp.strategy >= VARN_btultra ? VARN_hufFlagSearchTableLog : 0;
  unsigned const tableLog = hufOptimalTableLog(11, n, maxSymbol, ws, wsSize, searchTable, counts, flags);
  std::memset(next.huffmanTable, 0, sizeof next.huffmanTable);
  size_t const maxBits = hufBuildCTable(next.huffmanTable, counts, maxSymbol, tableLog, ws, wsSize);
  size_t const descSize =
      isError(maxBits) ? maxBits
                       : hufWriteCTable(plan.huffmanDescription, sizeof plan.huffmanDescription,
                                        next.huffmanTable, maxSymbol, unsigned(maxBits), ws, wsSize);
  // Like the block encoder, a table that cannot be built or described means
  // raw literals, not a failed block.
  if (isError(descSize)) {
    copyHuffman(prev, next);
    return 0;
  }
  size_t const newSize = hufEstimateCompressedSize(next.huffmanTable, counts, maxSymbol);
  if (reuse != VARN_reuseNone) {
    size_t const oldSize = hufEstimateCompressedSize(prev.huffmanTable, counts, maxSymbol);
    if (oldSize < n && (oldSize <= descSize + newSize || descSize + 12 >= n)) {
      copyHuffman(prev, next);
      plan.literalsMode = 3;
      return 0;
    }
  }
  if (newSize + descSize >= n) {
    copyHuffman(prev, next);
    return 0;
  }
  plan.literalsMode = 2;
  next.huffmanReuse = VARN_reuseCheck;
  plan.huffmanDescriptionSize = descSize;
  return 0;
}

size_t literalCountOf(const SeqStore& store) { return size_t(store.litEnd - store.litBegin); }

}  // namespace

size_t buildBlockEntropyStats(const SeqStore& store, const BlockEntropyState& prev, BlockEntropyState& next,
                              const CCtxParams& params, EntropyPlan& plan, void* workspace,
                              size_t workspaceSize) {
  (void)workspaceSize;  // kEntropyScratchBytes, checked by the layouts above
  uint8_t* const scratch = static_cast<uint8_t*>(workspace);
  VARN_TRY(buildLiteralsPlan(store.litBegin, literalCountOf(store), prev, next, params, plan, scratch));

  size_t const nbSeq = seqCount(store);
  plan.sequenceDescriptionsSize = 0;
  plan.lastDescriptionSize = 0;
  if (nbSeq == 0) {
    plan.literalLengthMode = plan.offsetMode = plan.matchLengthMode = modePredefined;
    next.literalLengthReuse = next.offsetReuse = next.matchLengthReuse = VARN_reuseNone;
    return 0;
  }
  SequenceStats const stats = buildSequencesStatistics(
      store, nbSeq, prev, next, plan.sequenceDescriptions, plan.sequenceDescriptions + sizeof plan.sequenceDescriptions,
      params.compressionParams.strategy, scratch + kSequenceCountsBytes,
      kEntropyScratchBytes - kSequenceCountsBytes);
  if (isError(stats.size)) return stats.size;
  plan.literalLengthMode = stats.literalLengthMode;
  plan.offsetMode = stats.offsetMode;
  plan.matchLengthMode = stats.matchLengthMode;
  plan.sequenceDescriptionsSize = stats.size;
  plan.lastDescriptionSize = stats.lastDescriptionSize;
  return 0;
}

void CodeCosts::build(CodeKind kind, uint32_t mode, const BlockEntropyState& next) {
  unsigned const maxCode = kind == CodeKind::literalLength ? kLitLengthMaxCode
                           : kind == CodeKind::offset      ? kOffsetMaxCode
                                                           : kMatchLengthMaxCode;
  const uint32_t* const table = kind == CodeKind::literalLength ? next.literalLengthTable
                                : kind == CodeKind::offset      ? next.offsetTable
                                                                : next.matchLengthTable;
  const int16_t* const defaultNorm = kind == CodeKind::literalLength ? kLitLengthDefaultNorm
                                     : kind == CodeKind::offset      ? kOffsetDefaultNorm
                                                                     : kMatchLengthDefaultNorm;
  unsigned const defaultLog = kind == CodeKind::literalLength ? kLitLengthDefaultLog
                              : kind == CodeKind::offset      ? kOffsetDefaultLog
                                                              : kMatchLengthDefaultLog;
  unsigned const defaultMax = kind == CodeKind::offset ? kOffsetDefaultMaxCode : maxCode;
  // One code counted 256 times costs exactly its per-code cost in 1/256 bit
  // under both cost functions, so the estimate of any histogram is the sum
  // of these (and can grow one sequence at a time).
  unsigned oneHot[kMaxCodes] = {};
  for (unsigned c = 0; c < kMaxCodes; ++c) {
    usable[c] = false;
    cost[c] = 0;
    extraBits[c] = 0;
    if (c > maxCode) continue;
    extraBits[c] = kind == CodeKind::literalLength ? kLitLengthExtraBits[c]
                   : kind == CodeKind::offset      ? c
                                                   : kMatchLengthExtraBits[c];
    if (mode == modeRle) {
      usable[c] = true;
      continue;
    }
    if (mode == modePredefined) {
      if (c > defaultMax) continue;
      oneHot[c] = 256;
      cost[c] = uint32_t(crossEntropyCost(defaultNorm, defaultLog, oneHot, c));
      oneHot[c] = 0;
      usable[c] = true;
      continue;
    }
    oneHot[c] = 256;
    size_t const bits = fseBitCost(table, oneHot, c);
    oneHot[c] = 0;
    if (isError(bits)) continue;
    cost[c] = uint32_t(bits);
    usable[c] = true;
  }
}

size_t CodeCostSum::bytes(size_t nbSeq) const {
  if (unusable) return nbSeq * kUnknownCostPerSequence;
  return size_t(((cost256 >> 8) + extraBits) >> 3);
}

namespace {

// Payload bytes of n literals under a literal mode (no header, no table
// description): n raw, 1 for RLE, else the code lengths of next's table
// over their histogram.
size_t literalsEstimate(uint32_t mode, const uint8_t* lits, size_t n, const BlockEntropyState& next,
                        void* workspace) {
  if (mode == 0) return n;
  if (mode == 1) return 1;
  uint8_t* const scratch = static_cast<uint8_t*>(workspace);
  unsigned* const counts = reinterpret_cast<unsigned*>(scratch);
  unsigned maxSymbol = 255;
  size_t const r = HIST_count_wksp(counts, &maxSymbol, lits, n, scratch + kLiteralWorkspaceOffset,
                                   kEntropyScratchBytes - kLiteralWorkspaceOffset);
  if (isError(r)) return n;
  return hufEstimateCompressedSize(next.huffmanTable, counts, maxSymbol);
}

}  // namespace


size_t estimateSubBlockSize(const SeqStore& view, CCtx& cctx) {
  EntropyPlan& plan = cctx.splitterScratch.plan;
  BlockEntropyState& next = *cctx.nextBlock;
  VARN_TRY(buildBlockEntropyStats(view, *cctx.prevBlock, next, cctx.applied, plan, cctx.entropyScratch,
                                  kEntropyScratchBytes));
  size_t const litCount = literalCountOf(view);
  size_t literals = literalsEstimate(plan.literalsMode, view.litBegin, litCount, next, cctx.entropyScratch);
  if (plan.literalsMode >= 2) {
    if (plan.literalsMode == 2) literals += plan.huffmanDescriptionSize;
    if (litCount >= 256) literals += 6;  // jump table of four streams
    literals += 3 + (litCount >= 1024) + (litCount >= 16384);
  }

  size_t const nbSeq = seqCount(view);
  size_t sequences = 0;
  if (nbSeq) {
    struct {
      CodeKind kind;
      uint32_t mode;
      const uint8_t* codes;
    } const kinds[3] = {{CodeKind::literalLength, plan.literalLengthMode, view.literalLengthCodes},
                        {CodeKind::offset, plan.offsetMode, view.offsetCodes},
                        {CodeKind::matchLength, plan.matchLengthMode, view.matchLengthCodes}};
    for (auto const& k : kinds) {
      CodeCosts costs;
      costs.build(k.kind, k.mode, next);
      CodeCostSum sum;
      for (size_t i = 0; i < nbSeq; ++i) sum.add(costs, k.codes[i]);
      sequences += sum.bytes(nbSeq);
    }
  }
  return literals + sequences + plan.sequenceDescriptionsSize + 2 + (nbSeq >= 128) + (nbSeq >= 32512) + 3;
}

void deriveSeqStoreChunk(SeqStore& view, const SeqStore& store, size_t s, size_t e) {
  size_t const n = seqCount(store);
  size_t before = 0;
  for (size_t i = 0; i < s; ++i) before += literalLengthOf(store, i);
  view = store;
  view.litBegin = store.litBegin + before;
  if (e < n) {
    size_t inside = 0;
    for (size_t i = s; i < e; ++i) inside += literalLengthOf(store, i);
    view.litEnd = view.litBegin + inside;
  }
  view.seqBegin = store.seqBegin + s;
  view.seqEnd = store.seqBegin + e;
  view.literalLengthCodes = store.literalLengthCodes + s;
  view.matchLengthCodes = store.matchLengthCodes + s;
  view.offsetCodes = store.offsetCodes + s;
  if (store.longLengthKind != longNone && store.longLengthIndex >= s && store.longLengthIndex < e) {
    view.longLengthIndex = uint32_t(store.longLengthIndex - s);
  } else {
    view.longLengthKind = longNone;
  }
}

namespace {

struct SplitSearch {
  CCtx& cctx;
  const SeqStore& store;
  uint32_t* partitions;
  size_t count;
};

void deriveBlockSplitsHelper(SplitSearch& search, size_t s, size_t e) {
  if (e - s < kMinSplitRange || search.count >= kMaxBlockSplits) return;
  SplitterScratch& scratch = search.cctx.splitterScratch;
  size_t const m = (s + e) / 2;
  deriveSeqStoreChunk(scratch.wholeChunk, search.store, s, e);
  deriveSeqStoreChunk(scratch.firstHalf, search.store, s, m);
  deriveSeqStoreChunk(scratch.secondHalf, search.store, m, e);
  size_t const whole = estimateSubBlockSize(scratch.wholeChunk, search.cctx);
  if (isError(whole)) return;
  size_t const first = estimateSubBlockSize(scratch.firstHalf, search.cctx);
  if (isError(first)) return;
  size_t const second = estimateSubBlockSize(scratch.secondHalf, search.cctx);
  if (isError(second)) return;
  if (first + second >= whole) return;
  deriveBlockSplitsHelper(search, s, m);
  if (search.count < kMaxBlockSplits) search.partitions[search.count++] = uint32_t(m);
  deriveBlockSplitsHelper(search, m, e);
}

// Distance that repeat code `code` denotes under history rep.
uint32_t repeatDistance(const uint32_t rep[3], uint32_t code, bool litLengthZero) {
  uint32_t const k = code - 1 + (litLengthZero ? 1 : 0);
  return k == 3 ? rep[0] - 1 : rep[k];
}

// Rewrites the view's repeat codes that the decoder would resolve to
// another distance than the match finder meant; advances both histories.
void resolveOffsetCodes(SeqStore& view, uint32_t decoderRep[3], uint32_t encoderRep[3]) {
  size_t const n = seqCount(view);
  for (size_t i = 0; i < n; ++i) {
    StoredSeq& seq = view.seqBegin[i];
    bool const litLengthZero = literalLengthOf(view, i) == 0;
    uint32_t const code = seq.offsetCode;
    if (isRepeatCode(code)) {
      uint32_t const meant = repeatDistance(encoderRep, code, litLengthZero);
      if (repeatDistance(decoderRep, code, litLengthZero) != meant) seq.offsetCode = offsetCodeOfDistance(meant);
    }
    updateRepeatOffsets(decoderRep, seq.offsetCode, litLengthZero);
    updateRepeatOffsets(encoderRep, code, litLengthZero);
  }
}

size_t decodedSizeOf(const SeqStore& view) {
  size_t total = 0;
  for (size_t i = 0, n = seqCount(view); i < n; ++i) total += literalLengthOf(view, i) + matchLengthOf(view, i);
  return total;
}

size_t writeRawBlock(uint8_t* dst, size_t capacity, const void* src, size_t size, uint32_t lastBlock) {
  if (size + 3 > capacity) return error(VARN_errDestinationTooSmall);
  writeLE24(dst, lastBlock + (0u << 1) + uint32_t(size << 3));
  if (size) std::memcpy(dst + 3, src, size);
  return size + 3;
}

void confirmBlock(CCtx& cctx) {
  BlockEntropyState* const t = cctx.prevBlock;
  cctx.prevBlock = cctx.nextBlock;
  cctx.nextBlock = t;
}

}  // namespace

size_t deriveBlockSplits(CCtx& cctx, uint32_t* partitions, size_t n) {
  if (n <= kMinSequencesToSplit) return 0;
  SplitSearch search{cctx, cctx.seqStore, partitions, 0};
  deriveBlockSplitsHelper(search, 0, n);
  return search.count;
}

size_t compressSeqStoreSingleBlock(CCtx& cctx, SeqStore& view, uint32_t decoderRep[3], uint32_t encoderRep[3],
                                   void* dst, size_t capacity, const void* src, size_t srcSize, uint32_t lastBlock,
                                   bool isPart) {
  uint8_t* const op = static_cast<uint8_t*>(dst);
  const uint8_t* const ip = static_cast<const uint8_t*>(src);
  uint32_t decoderRepBefore[3];
  std::memcpy(decoderRepBefore, decoderRep, sizeof decoderRepBefore);
  if (isPart) resolveOffsetCodes(view, decoderRep, encoderRep);
  if (cctx.collector.enabled) {
    // Sequence export: the part's sequences and a delimiter go to the
    // collector, the part counts as confirmed, and nothing is written.
    VARN_TRY(copyBlockSequences(cctx, view, decoderRepBefore));
    confirmBlock(cctx);
    return 0;
  }
  if (capacity < 3) return error(VARN_errDestinationTooSmall);

  size_t cSize = entropyCompressSeqStore(view, *cctx.prevBlock, *cctx.nextBlock, cctx.applied, op + 3, capacity - 3,
                                         srcSize, cctx.entropyScratch, kEntropyScratchBytes, cctx.cpu);
  if (isError(cSize)) return cSize;
  if (!cctx.frame.firstBlock && cSize < kRleMaxBody && isRle(ip, srcSize)) cSize = 1;

  size_t written;
  if (cSize == 0) {
    written = writeRawBlock(op, capacity, ip, srcSize, lastBlock);
    if (isError(written)) return written;
    std::memcpy(decoderRep, decoderRepBefore, sizeof decoderRepBefore);
  } else if (cSize == 1) {
    if (capacity < 4) return error(VARN_errDestinationTooSmall);
    writeLE24(op, lastBlock + (1u << 1) + uint32_t(srcSize << 3));
    op[3] = ip[0];
    written = 4;
    std::memcpy(decoderRep, decoderRepBefore, sizeof decoderRepBefore);
  } else {
    confirmBlock(cctx);
    writeLE24(op, lastBlock + (2u << 1) + uint32_t(cSize << 3));
    written = cSize + 3;
  }
  if (cctx.prevBlock->offsetReuse == VARN_reuseValid) cctx.prevBlock->offsetReuse = VARN_reuseCheck;
  return written;
}

size_t compressBlockSplit(CCtx& cctx, void* dst, size_t capacity, const void* src, size_t srcSize,
                          uint32_t lastBlock) {
  uint8_t* const ostart = static_cast<uint8_t*>(dst);
  size_t const built = buildSeqStore(cctx, src, srcSize);
  if (isError(built)) return built;
  if (built == seqStoreNoCompress) {
    if (cctx.prevBlock->offsetReuse == VARN_reuseValid) cctx.prevBlock->offsetReuse = VARN_reuseCheck;
    return writeRawBlock(ostart, capacity, src, srcSize, lastBlock);
  }

  SeqStore& store = cctx.seqStore;
  SplitterScratch& scratch = cctx.splitterScratch;
  size_t const nbSeq = seqCount(store);
  size_t const splits = deriveBlockSplits(cctx, scratch.partitions, nbSeq);
  uint32_t decoderRep[3], encoderRep[3];
  std::memcpy(decoderRep, cctx.prevBlock->repeatOffsets, sizeof decoderRep);
  std::memcpy(encoderRep, cctx.prevBlock->repeatOffsets, sizeof encoderRep);
  if (splits == 0)
    return compressSeqStoreSingleBlock(cctx, store, decoderRep, encoderRep, dst, capacity, src, srcSize, lastBlock,
                                       false);

  scratch.partitions[splits] = uint32_t(nbSeq);
  return writeBlockParts(cctx, scratch.partitions, splits, decoderRep, encoderRep, dst, capacity, src, srcSize,
                         lastBlock);
}

size_t writeBlockParts(CCtx& cctx, const uint32_t* partitions, size_t splits, uint32_t decoderRep[3],
                       uint32_t encoderRep[3], void* dst, size_t capacity, const void* src, size_t srcSize,
                       uint32_t lastBlock) {
  uint8_t* const ostart = static_cast<uint8_t*>(dst);
  const uint8_t* const istart = static_cast<const uint8_t*>(src);
  SeqStore& store = cctx.seqStore;
  SplitterScratch& scratch = cctx.splitterScratch;
  uint32_t repBefore[3];
  std::memcpy(repBefore, decoderRep, sizeof repBefore);
  static_assert(sizeof repBefore == 3 * sizeof(uint32_t));
  uint8_t* op = ostart;
  const uint8_t* ip = istart;
  size_t start = 0;
  bool fits = true;
  for (size_t i = 0; i <= splits; ++i) {
    bool const lastPart = i == splits;
    size_t const end = partitions[i];
    deriveSeqStoreChunk(scratch.currentPart, store, start, end);
    size_t const partSize = lastPart ? srcSize - size_t(ip - istart) : decodedSizeOf(scratch.currentPart);
    size_t const written =
        compressSeqStoreSingleBlock(cctx, scratch.currentPart, decoderRep, encoderRep, op,
                                    capacity - size_t(op - ostart), ip, partSize, lastPart ? lastBlock : 0, true);
    if (isError(written)) {
      if (errorCode(written) != VARN_errDestinationTooSmall) return written;
      fits = false;
      break;
    }
    op += written;
    ip += partSize;
    start = end;
  }
  size_t const total = size_t(op - ostart);
  if (!cctx.collector.enabled && (!fits || total >= srcSize + 3)) {
    // Each part pays a block header, so parts that end up mostly raw can
    // cost more than the whole block stored raw, and more than the frame
    // bound allows. Store the block raw instead: the decoder then sees none
    // of the parts, so its repeat offsets stay as they were and the tables
    // the parts described must not be reused by later blocks.
    BlockEntropyState& prev = *cctx.prevBlock;
    prev.huffmanReuse = VARN_reuseNone;
    prev.offsetReuse = VARN_reuseNone;
    prev.matchLengthReuse = VARN_reuseNone;
    prev.literalLengthReuse = VARN_reuseNone;
    std::memcpy(prev.repeatOffsets, repBefore, sizeof repBefore);
    return writeRawBlock(ostart, capacity, src, srcSize, lastBlock);
  }
  // Parts stored raw or as RLE moved nothing on the decoder's side.
  std::memcpy(cctx.prevBlock->repeatOffsets, decoderRep, sizeof repBefore);
  return total;
}

}  // namespace varn
