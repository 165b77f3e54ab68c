// Super-blocks.
//
// The entropy decisions are taken once for the whole block. The sequences
// are then walked, a run growing one sequence at a time, with a running
// size estimate (literal code lengths, code costs, extra bits, headers).
// When the estimate passes the target, or at the last sequence, the run is
// written as one compressed block; it is kept when it is smaller than the
// bytes it decodes to, otherwise the run keeps growing.
//
// Only the first block that writes Huffman-coded literals carries the
// Huffman description, and only the first block with sequences carries the
// sequence modes and descriptions; the blocks after it use treeless literals
// and the "repeat" mode for all three codes (modes byte 0xFC), which decode
// with the tables that first block gave the decoder. Whatever is left when
// the walk ends is written as one raw block.
#include "compress/super_block.h"

#include <cstring>

#include "common/error.h"
#include "common/mem.h"
#include "compress/block_compress.h"
#include "compress/block_split.h"
#include "compress/cctx.h"
#include "compress/literals_encode.h"
#include "compress/sequences_encode.h"
#include "entropy/huf_compress.h"
#include "varn_huf.h"

namespace varn {
namespace {

// Literals of a block whose description is still to be written are assumed
// to need this many more bytes when choosing the header size.
constexpr size_t kDescriptionAllowance = 200;
// All three sequence codes in "repeat" mode.
constexpr uint8_t kAllRepeatModes = 0xFC;

// One run of sequences written as a block, with what it wrote.
struct SubBlock {
  const uint8_t* literals;
  size_t literalCount;
  const StoredSeq* seqs;
  const uint8_t* literalLengthCodes;
  const uint8_t* offsetCodes;
  const uint8_t* matchLengthCodes;
  size_t nbSeq;
  bool writeLiterals;   // the Huffman description is still to be written
  bool writeSequences;  // the sequence modes and descriptions are still to be written
  uint32_t lastBlock;
  bool literalTablesWritten = false;
  bool sequenceTablesWritten = false;
};

// The literals section of a sub-block; size or error, 0 to abandon it.
size_t writeSubBlockLiterals(SubBlock& sb, const EntropyPlan& plan, const BlockEntropyState& next, uint8_t* op,
                             size_t capacity, Isa isa) {
  size_t const n = sb.literalCount;
  size_t const allowance = sb.writeLiterals ? kDescriptionAllowance : 0;
  size_t const headerSize = 3 + (n >= 1024 - allowance) + (n >= 16384 - allowance);
  bool const singleStream = headerSize == 3;
  if (n == 0 || plan.literalsMode == 0) return noCompressLiterals(op, capacity, sb.literals, n);
  if (plan.literalsMode == 1) {
    if (capacity < 4) return error(VARN_errDestinationTooSmall);
    return compressRleLiteralsBlock(op, capacity, sb.literals, n);
  }

  if (capacity < headerSize) return error(VARN_errDestinationTooSmall);
  uint32_t const mode = sb.writeLiterals ? plan.literalsMode : 3;
  uint8_t* p = op + headerSize;
  uint8_t* const end = op + capacity;
  size_t description = 0;
  if (sb.writeLiterals && plan.literalsMode == 2) {
    description = plan.huffmanDescriptionSize;
    if (description > size_t(end - p)) return error(VARN_errDestinationTooSmall);
    std::memcpy(p, plan.huffmanDescription, description);
    p += description;
  }
  size_t const payload =
      singleStream ? hufCompress1X(p, size_t(end - p), sb.literals, n, next.huffmanTable, isa)
                   : hufCompress4X(p, size_t(end - p), sb.literals, n, next.huffmanTable, isa);
  if (payload == 0 || isError(payload)) return 0;
  size_t const z = description + payload;
  // A header chosen too small for what was written, or treeless literals
  // that gain nothing: raw literals instead.
  if ((!sb.writeLiterals && z >= n) || headerSize < 3 + size_t(z >= 1024) + size_t(z >= 16384))
    return noCompressLiterals(op, capacity, sb.literals, n);
  switch (headerSize) {
    case 3:
      writeLE24(op, uint32_t(mode + ((singleStream ? 0u : 1u) << 2) + (n << 4) + (z << 14)));
      break;
    case 4:
      writeLE32(op, uint32_t(mode + (2u << 2) + (n << 4) + (z << 18)));
      break;
    default:
      writeLE32(op, uint32_t(mode + (3u << 2) + (n << 4) + (z << 22)));
      op[4] = uint8_t(z >> 10);
      break;
  }
  sb.literalTablesWritten = true;
  return headerSize + z;
}

// A sub-block as one compressed block, header included; size or error, 0
// when it is abandoned.
size_t writeSubBlock(SubBlock& sb, const EntropyPlan& plan, const BlockEntropyState& next, uint8_t* dst,
                     size_t capacity, Isa isa) {
  if (capacity < 3) return error(VARN_errDestinationTooSmall);
  uint8_t* op = dst + 3;
  uint8_t* const oend = dst + capacity;

  size_t const literals = writeSubBlockLiterals(sb, plan, next, op, size_t(oend - op), isa);
  if (literals == 0 || isError(literals)) return literals;
  op += literals;

  if (oend - op < 4) return error(VARN_errDestinationTooSmall);
  size_t const n = sb.nbSeq;
  // Here 127 already takes the two-byte form.
  if (n < 127) {
    *op++ = uint8_t(n);
  } else if (n < 32512) {
    op[0] = uint8_t((n >> 8) + 128);
    op[1] = uint8_t(n);
    op += 2;
  } else {
    op[0] = 255;
    writeLE16(op + 1, uint16_t(n - 32512));
    op += 3;
  }
  if (n != 0) {
    uint8_t* const sectionStart = op;
    if (sb.writeSequences) {
      *op++ = uint8_t((plan.literalLengthMode << 6) + (plan.offsetMode << 4) + (plan.matchLengthMode << 2));
      if (plan.sequenceDescriptionsSize > size_t(oend - op)) return error(VARN_errDestinationTooSmall);
      std::memcpy(op, plan.sequenceDescriptions, plan.sequenceDescriptionsSize);
      op += plan.sequenceDescriptionsSize;
    } else {
      *op++ = kAllRepeatModes;
    }
    size_t const stream =
        encodeSequences(op, size_t(oend - op), next.matchLengthTable, sb.matchLengthCodes, next.offsetTable,
                        sb.offsetCodes, next.literalLengthTable, sb.literalLengthCodes, sb.seqs, n, 0, isa);
    if (isError(stream)) return stream;
    op += stream;
    // Descriptions followed by too short a stream could be misread as a
    // truncated section by older decoders.
    if (sb.writeSequences && plan.lastDescriptionSize + stream < 4) return 0;
    if (op - sectionStart < 4) return 0;
    sb.sequenceTablesWritten = true;
  }
  size_t const size = size_t(op - dst);
  writeLE24(dst, sb.lastBlock + (2u << 1) + uint32_t((size - 3) << 3));
  return size;
}

// The running size estimate of a run as a block.
struct RunEstimate {
  CodeCosts costs[3];  // literal lengths, offsets, match lengths
  CodeCostSum sums[3];
  size_t literalBits = 0;
  size_t literalCount = 0;

  void reset() {
    for (CodeCostSum& s : sums) s = CodeCostSum{};
    literalBits = 0;
    literalCount = 0;
  }
  uint8_t codeLength[256];  // of the next state's Huffman table

  void addLiterals(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) literalBits += codeLength[p[i]];
    literalCount += n;
  }
  size_t bytes(const EntropyPlan& plan, size_t nbSeq, bool writeLiterals, bool writeSequences) const {
    size_t literals = plan.literalsMode == 0 ? literalCount : plan.literalsMode == 1 ? 1 : (literalBits >> 3) + 3;
    if (plan.literalsMode >= 2 && writeLiterals) literals += plan.huffmanDescriptionSize;
    size_t sequences = 0;
    if (nbSeq)
      for (CodeCostSum const& s : sums) sequences += s.bytes(nbSeq);
    if (writeSequences) sequences += plan.sequenceDescriptionsSize;
    return literals + sequences + 3 + 3;
  }
};

}  // namespace

size_t compressSuperBlock(CCtx& cctx, void* dst, size_t capacity, const void* src, size_t srcSize,
                          uint32_t lastBlock) {
  SeqStore const& store = cctx.seqStore;
  EntropyPlan& plan = cctx.splitterScratch.plan;
  BlockEntropyState const& prev = *cctx.prevBlock;
  BlockEntropyState& next = *cctx.nextBlock;
  VARN_TRY(buildBlockEntropyStats(store, prev, next, cctx.applied, plan, cctx.entropyScratch,
                                  kEntropyScratchBytes));
  uint64_t const target = cctx.applied.targetBlockSize;
  uint8_t* const ostart = static_cast<uint8_t*>(dst);
  uint8_t* const oend = ostart + capacity;
  uint8_t* op = ostart;
  size_t const nbSeq = seqCount(store);

  RunEstimate estimate;
  estimate.costs[0].build(CodeKind::literalLength, plan.literalLengthMode, next);
  estimate.costs[1].build(CodeKind::offset, plan.offsetMode, next);
  estimate.costs[2].build(CodeKind::matchLength, plan.matchLengthMode, next);
  for (unsigned b = 0; b < 256; ++b) estimate.codeLength[b] = uint8_t(hufSymbolBits(next.huffmanTable, b));

  bool writeLiterals = plan.literalsMode == 2;
  bool writeSequences = true;
  const uint8_t* lp = store.litBegin;  // first literal of the run
  size_t runStart = 0;                 // first sequence of the run
  size_t decoded = 0;                  // source bytes written so far
  size_t runLiterals = 0, runMatches = 0;
  size_t const steps = nbSeq ? nbSeq : 1;  // no sequences: one run of all literals
  for (size_t i = 0; i < steps; ++i) {
    bool const lastSeq = i + 1 == steps;
    if (nbSeq) {
      size_t const ll = literalLengthOf(store, i);
      estimate.addLiterals(lp + runLiterals, ll);
      runLiterals += ll;
      runMatches += matchLengthOf(store, i);
      estimate.sums[0].add(estimate.costs[0], store.literalLengthCodes[i]);
      estimate.sums[1].add(estimate.costs[1], store.offsetCodes[i]);
      estimate.sums[2].add(estimate.costs[2], store.matchLengthCodes[i]);
    }
    if (lastSeq) {
      size_t const rest = size_t(store.litEnd - lp) - runLiterals;
      estimate.addLiterals(lp + runLiterals, rest);
      runLiterals += rest;
    }
    size_t const runSeqs = nbSeq ? i + 1 - runStart : 0;
    if (estimate.bytes(plan, runSeqs, writeLiterals, writeSequences) <= target && !lastSeq) continue;

    SubBlock sb{lp,
                runLiterals,
                store.seqBegin + runStart,
                store.literalLengthCodes + runStart,
                store.offsetCodes + runStart,
                store.matchLengthCodes + runStart,
                runSeqs,
                writeLiterals,
                writeSequences,
                lastSeq ? lastBlock : 0};
    size_t const written = writeSubBlock(sb, plan, next, op, size_t(oend - op), scalarIsa(cctx.cpu));
    if (isError(written)) return written;
    size_t const runDecoded = runLiterals + runMatches;
    if (written == 0 || written >= runDecoded) continue;
    op += written;
    decoded += runDecoded;
    lp += runLiterals;
    runStart = i + 1;
    runLiterals = runMatches = 0;
    estimate.reset();
    if (sb.literalTablesWritten) writeLiterals = false;
    if (sb.sequenceTablesWritten) writeSequences = false;
  }

  // The decoder never saw a description that was not written.
  if (writeLiterals) {
    std::memcpy(next.huffmanTable, prev.huffmanTable, sizeof prev.huffmanTable);
    next.huffmanReuse = prev.huffmanReuse;
  }
  if (writeSequences && nbSeq &&
      (plan.literalLengthMode == modeRle || plan.literalLengthMode == modeCompressed ||
       plan.offsetMode == modeRle || plan.offsetMode == modeCompressed || plan.matchLengthMode == modeRle ||
       plan.matchLengthMode == modeCompressed))
    return 0;

  if (decoded < srcSize) {
    size_t const rest = srcSize - decoded;
    if (rest + 3 > size_t(oend - op)) return error(VARN_errDestinationTooSmall);
    writeLE24(op, lastBlock + (0u << 1) + uint32_t(rest << 3));
    std::memcpy(op + 3, static_cast<const uint8_t*>(src) + decoded, rest);
    op += rest + 3;
    if (runStart < nbSeq) {
      // Only the sequences written reach the decoder's repeat offsets.
      std::memcpy(next.repeatOffsets, prev.repeatOffsets, sizeof prev.repeatOffsets);
      for (size_t j = 0; j < runStart; ++j)
        updateRepeatOffsets(next.repeatOffsets, store.seqBegin[j].offsetCode, literalLengthOf(store, j) == 0);
    }
  }
  return size_t(op - ostart);
}

size_t compressBlockTargetSize(CCtx& cctx, void* dst, size_t capacity, const void* src, size_t srcSize,
                               uint32_t lastBlock) {
  uint8_t* const op = static_cast<uint8_t*>(dst);
  const uint8_t* const ip = static_cast<const uint8_t*>(src);
  size_t const built = buildSeqStore(cctx, src, srcSize);
  if (isError(built)) return built;

  size_t written = 0;
  if (built == seqStoreCompress) {
    SeqStore const& store = cctx.seqStore;
    if (!cctx.frame.firstBlock && seqCount(store) <= 3 && store.litEnd - store.litBegin <= 9 && isRle(ip, srcSize)) {
      if (capacity < 4) return error(VARN_errDestinationTooSmall);
      writeLE24(op, lastBlock + (1u << 1) + uint32_t(srcSize << 3));
      op[3] = ip[0];
      written = 4;
    } else {
      size_t const r = compressSuperBlock(cctx, dst, capacity, src, srcSize, lastBlock);
      if (isError(r) && errorCode(r) != VARN_errDestinationTooSmall) return r;
      unsigned const strategy = cctx.applied.compressionParams.strategy;
      if (!isError(r) && r != 0 && r < srcSize - minGain(srcSize, strategy) + 3) {
        BlockEntropyState* const t = cctx.prevBlock;
        cctx.prevBlock = cctx.nextBlock;
        cctx.nextBlock = t;
        written = r;
      }
    }
  }
  if (written == 0) {
    if (srcSize + 3 > capacity) return error(VARN_errDestinationTooSmall);
    writeLE24(op, lastBlock + (0u << 1) + uint32_t(srcSize << 3));
    std::memcpy(op + 3, ip, srcSize);
    written = srcSize + 3;
  }
  if (cctx.prevBlock->offsetReuse == VARN_reuseValid) cctx.prevBlock->offsetReuse = VARN_reuseCheck;
  return written;
}

}  // namespace varn
