// The sequences section of a compressed block: length and offset codes, the
// mode decision per code kind with its table description, and the bit
// stream that the decoder walks from the last byte backwards.
//
// Fast strategies (below lazy) choose modes from counts and thresholds only;
// lazy and slower strategies compare estimated costs, which include a trial
// normalization and description write.
#include "compress/sequences_encode.h"

#include <cstddef>
#include <cstring>

#include "entropy/bitstream.h"
#include "common/cpu.h"
#include "common/error.h"
#include "common/mem.h"
#include "compress/sequences_stream_x86.h"
#include "entropy/fse_compress.h"
#include "entropy/hist.h"
#include "varn_fse.h"
#include "varn_hist.h"
#include "varn_huf.h"

namespace varn {
namespace {

// Entry i: floor(-log2(i / 256) * 256), the cost in 1/256 bit of a symbol of
// probability i / 256.
constexpr uint32_t kInverseProbLog256[256] = {
    0, 2048, 1792, 1642, 1536, 1453, 1386, 1329, 1280, 1236, 1197, 1162, 1130, 1100, 1073, 1047,
    1024, 1001, 980, 960, 941, 923, 906, 889, 874, 859, 844, 830, 817, 804, 791, 779,
    768, 756, 745, 734, 724, 714, 704, 694, 685, 676, 667, 658, 650, 642, 633, 626,
    618, 610, 603, 595, 588, 581, 574, 567, 561, 554, 548, 542, 535, 529, 523, 517,
    512, 506, 500, 495, 489, 484, 478, 473, 468, 463, 458, 453, 448, 443, 438, 434,
    429, 424, 420, 415, 411, 407, 402, 398, 394, 390, 386, 382, 377, 373, 370, 366,
    362, 358, 354, 350, 347, 343, 339, 336, 332, 329, 325, 322, 318, 315, 311, 308,
    305, 302, 298, 295, 292, 289, 286, 282, 279, 276, 273, 270, 267, 264, 261, 258,
    256, 253, 250, 247, 244, 241, 239, 236, 233, 230, 228, 225, 222, 220, 217, 215,
    212, 209, 207, 204, 202, 199, 197, 194, 192, 190, 187, 185, 182, 180, 178, 175,
    173, 171, 168, 166, 164, 162, 159, 157, 155, 153, 151, 149, 146, 144, 142, 140,
    138, 136, 134, 132, 130, 128, 126, 123, 121, 119, 117, 115, 114, 112, 110, 108,
    106, 104, 102, 100, 98, 96, 94, 93, 91, 89, 87, 85, 83, 82, 80, 78,
    76, 74, 73, 71, 69, 67, 66, 64, 62, 61, 59, 57, 55, 54, 52, 50,
    49, 47, 46, 44, 42, 41, 39, 37, 36, 34, 33, 31, 30, 28, 26, 25,
    23, 22, 20, 19, 17, 16, 14, 13, 11, 10, 8, 7, 5, 4, 2, 1,
};
constexpr unsigned kCostAccuracyLog = 8;
constexpr size_t kNoCost = ~size_t(0);

// Entropy of the counts in bits, probabilities rounded to 1/256.
size_t entropyCost(const unsigned* counts, unsigned maxCode, size_t total) {
  uint32_t cost = 0;
  for (unsigned s = 0; s <= maxCode; ++s) {
    unsigned norm = unsigned((256 * uint64_t(counts[s])) / total);
    if (counts[s] != 0 && norm == 0) norm = 1;
    cost += counts[s] * kInverseProbLog256[norm];
  }
  return cost >> kCostAccuracyLog;
}

// Size of the table description a compressed mode would write.
size_t descriptionCost(const unsigned* counts, unsigned maxCode, size_t nbSeq, unsigned tableLogLimit) {
  uint8_t scratch[512];
  int16_t norm[kMatchLengthMaxCode + 1];
  unsigned const tableLog = fseOptimalTableLog(tableLogLimit, nbSeq, maxCode, kFseDefaultLogReduction);
  size_t const r = fseNormalizeCount(norm, tableLog, counts, nbSeq, maxCode, nbSeq >= 2048);
  if (isError(r)) return r;
  return fseWriteNCount(scratch, sizeof scratch, norm, maxCode, tableLog);
}

}  // namespace

namespace {

// Counts of each code kind, filled while the codes are made: indexed by
// kind (literal length, offset, match length), then code.
using CodeCounts = unsigned[3][kSeqMaxCode + 1];

// Stores the codes of sequence i and, with counts, counts them.
VARN_FORCE_INLINE void putCodes(size_t i, size_t ll, size_t of, size_t ml, uint8_t* llCodes, uint8_t* ofCodes,
                                uint8_t* mlCodes, CodeCounts* counts) {
  llCodes[i] = uint8_t(ll);
  ofCodes[i] = uint8_t(of);
  mlCodes[i] = uint8_t(ml);
  if (counts) {
    ++(*counts)[0][ll];
    ++(*counts)[1][of];
    ++(*counts)[2][ml];
  }
}

// The codes of sequence i of a store when one of its lengths is beyond the
// small-value tables (a literal length above 63 or a match length base
// above 127). Out of line, so that the loop below has one path per sequence.
VARN_NOINLINE void makeLongCodes(const StoredSeq* seqs, size_t i, uint8_t* llCodes, uint8_t* ofCodes, uint8_t* mlCodes,
                                 CodeCounts* counts) {
  putCodes(i, literalLengthCode(seqs[i].literalLength), highBit32(seqs[i].offsetCode),
           matchLengthCode(seqs[i].matchLengthBase), llCodes, ofCodes, mlCodes, counts);
}

// The codes of sequence i, stored and, with counts, counted.
VARN_FORCE_INLINE void makeCodesOf(const StoredSeq* seqs, size_t i, uint8_t* llCodes, uint8_t* ofCodes,
                                   uint8_t* mlCodes, CodeCounts* counts) {
  // As literalLengthCode and matchLengthCode for the small values, in
  // register-wide values (offset codes are never 0); the rest goes out of
  // line, so no code merges two paths here.
  size_t const llValue = seqs[i].literalLength, mlValue = seqs[i].matchLengthBase;
  if (VARN_UNLIKELY(llValue > 63) || VARN_UNLIKELY(mlValue > 127)) {
    makeLongCodes(seqs, i, llCodes, ofCodes, mlCodes, counts);
    return;
  }
  putCodes(i, lengthcodes::kLitLength.code[llValue], highBit32(seqs[i].offsetCode),
           lengthcodes::kMatchLength.code[mlValue], llCodes, ofCodes, mlCodes, counts);
}

// Fills the three code arrays of the store and, when counts is given, counts
// each code as it is made (one pass instead of a histogram pass per kind
// over the arrays afterwards).
//
// Neighbouring sequences often share a code (a repeat offset, a literal
// length of 0), and an increment of a count just incremented waits for that
// store. So even and odd sequences count into two sets, added up at the end.
template <bool kCount>
VARN_FORCE_INLINE void makeCodes(const SeqStore& store, CodeCounts* counts) {
  const StoredSeq* const seqs = store.seqBegin;
  size_t const n = seqCount(store);
  // The arrays in locals: a byte store may alias the store record, so its
  // fields would be read again after every store.
  uint8_t* const llCodes = store.literalLengthCodes;
  uint8_t* const ofCodes = store.offsetCodes;
  uint8_t* const mlCodes = store.matchLengthCodes;
  if constexpr (kCount) {
    CodeCounts odd;
    std::memset(counts, 0, sizeof(CodeCounts));
    std::memset(&odd, 0, sizeof odd);
    size_t i = 0;
    // Four sequences per pass: the loop's own test and step are a fair
    // share of each.
    for (; i + 4 <= n; i += 4) {
      makeCodesOf(seqs, i, llCodes, ofCodes, mlCodes, counts);
      makeCodesOf(seqs, i + 1, llCodes, ofCodes, mlCodes, &odd);
      makeCodesOf(seqs, i + 2, llCodes, ofCodes, mlCodes, counts);
      makeCodesOf(seqs, i + 3, llCodes, ofCodes, mlCodes, &odd);
    }
    for (; i < n; ++i) makeCodesOf(seqs, i, llCodes, ofCodes, mlCodes, counts);
    for (int k = 0; k < 3; ++k)
      for (unsigned c = 0; c <= kSeqMaxCode; ++c) (*counts)[k][c] += odd[k][c];
  } else {
#pragma GCC unroll 4
    for (size_t i = 0; i < n; ++i) makeCodesOf(seqs, i, llCodes, ofCodes, mlCodes, nullptr);
  }
  // The one length of 65536 or more keeps its low 16 bits as extra bits of
  // the code whose baseline is 65536 (literals) or 65539 (matches).
  if (store.longLengthKind == longLiteral) {
    if constexpr (kCount) {
      --(*counts)[0][store.literalLengthCodes[store.longLengthIndex]];
      ++(*counts)[0][kLitLengthMaxCode];
    }
    store.literalLengthCodes[store.longLengthIndex] = kLitLengthMaxCode;
  }
  if (store.longLengthKind == longMatch) {
    if constexpr (kCount) {
      --(*counts)[2][store.matchLengthCodes[store.longLengthIndex]];
      ++(*counts)[2][kMatchLengthMaxCode];
    }
    store.matchLengthCodes[store.longLengthIndex] = kMatchLengthMaxCode;
  }
}

}  // namespace

int seqToCodes(const SeqStore& store) {
  makeCodes<false>(store, nullptr);
  return 0;
}

size_t crossEntropyCost(const int16_t* norm, unsigned accuracyLog, const unsigned* counts, unsigned maxCode) {
  unsigned const shift = 8 - accuracyLog;
  uint64_t cost = 0;
  for (unsigned s = 0; s <= maxCode; ++s) {
    unsigned const p = norm[s] != -1 ? unsigned(norm[s]) : 1u;
    cost += uint32_t(counts[s] * kInverseProbLog256[(p << shift) & 255]);
  }
  return size_t(cost >> kCostAccuracyLog);
}

size_t fseBitCost(const uint32_t* ctable, const unsigned* counts, unsigned maxCode) {
  unsigned const tableLog = fseCTableLog(ctable);
  if (fseCTableMaxSymbol(ctable) < maxCode) return error(VARN_errGeneric);
  uint32_t const badCost = (tableLog + 1) << kCostAccuracyLog;
  uint64_t cost = 0;
  for (unsigned s = 0; s <= maxCode; ++s) {
    if (counts[s] == 0) continue;
    uint32_t const bias = fseSymbolBias(ctable, s);
    uint32_t const minBits = bias >> 16;
    uint32_t const threshold = (minBits + 1) << 16;
    uint32_t const delta = threshold - (bias + (uint32_t(1) << tableLog));
    uint32_t const fraction = (delta << kCostAccuracyLog) >> tableLog;
    uint32_t const symbolCost = (minBits + 1) * (1u << kCostAccuracyLog) - fraction;
    if (symbolCost >= badCost) return error(VARN_errGeneric);
    cost += uint64_t(counts[s]) * symbolCost;
  }
  return size_t(cost >> kCostAccuracyLog);
}

uint32_t selectEncodingType(uint32_t* reuse, const unsigned* counts, unsigned maxCode, size_t mostFrequent,
                            size_t nbSeq, unsigned tableLogLimit, const uint32_t* prevTable,
                            const int16_t* defaultNorm, unsigned defaultNormLog, bool predefinedAllowed,
                            unsigned strategy) {
  if (mostFrequent == nbSeq) {
    *reuse = VARN_reuseNone;
    // A tiny block describes its single code more cheaply through the
    // predefined table than with an RLE byte.
    return (predefinedAllowed && nbSeq <= 2) ? modePredefined : modeRle;
  }
  if (strategy < VARN_lazy) {
    if (predefinedAllowed) {
      size_t const minForNewTable = ((size_t(1) << defaultNormLog) * (10 - strategy)) >> 3;
      if (*reuse == VARN_reuseValid && nbSeq < 1000) return modeRepeat;
      if (nbSeq < minForNewTable || mostFrequent < (nbSeq >> (defaultNormLog - 1))) {
        *reuse = VARN_reuseNone;
        return modePredefined;
      }
    }
  } else {
    size_t const predefinedCost =
        predefinedAllowed ? crossEntropyCost(defaultNorm, defaultNormLog, counts, maxCode) : kNoCost;
    size_t repeatCost = *reuse != VARN_reuseNone ? fseBitCost(prevTable, counts, maxCode) : kNoCost;
    if (isError(repeatCost)) repeatCost = kNoCost;
    size_t const description = descriptionCost(counts, maxCode, nbSeq, tableLogLimit);
    size_t const compressedCost =
        isError(description) ? kNoCost : (description << 3) + entropyCost(counts, maxCode, nbSeq);
    if (predefinedCost <= repeatCost && predefinedCost <= compressedCost) {
      *reuse = VARN_reuseNone;
      return modePredefined;
    }
    if (repeatCost <= compressedCost) return modeRepeat;
  }
  *reuse = VARN_reuseCheck;
  return modeCompressed;
}

size_t buildCTable(void* dst, size_t capacity, uint32_t* nextTable, unsigned tableLogLimit, uint32_t mode,
                   unsigned* counts, unsigned maxCode, const uint8_t* codes, size_t nbSeq,
                   const int16_t* defaultNorm, unsigned defaultNormLog, unsigned defaultMaxCode,
                   const uint32_t* prevTable, size_t prevTableSize, void* workspace, size_t workspaceSize) {
  uint8_t* const op = static_cast<uint8_t*>(dst);
  switch (mode) {
    case modeRle:
      VARN_TRY(fseBuildCTableRle(nextTable, uint8_t(maxCode)));
      if (capacity == 0) return error(VARN_errDestinationTooSmall);
      *op = uint8_t(maxCode);
      return 1;
    case modeRepeat:
      std::memcpy(nextTable, prevTable, prevTableSize);
      return 0;
    case modePredefined:
      VARN_TRY(fseBuildCTable(nextTable, defaultNorm, defaultMaxCode, defaultNormLog, workspace,
                              workspaceSize));
      return 0;
    case modeCompressed: {
      unsigned const tableLog = fseOptimalTableLog(tableLogLimit, nbSeq, maxCode, kFseDefaultLogReduction);
      size_t total = nbSeq;
      // The last code is coded by the initial state alone.
      if (counts[codes[nbSeq - 1]] > 1) {
        --counts[codes[nbSeq - 1]];
        --total;
      }
      int16_t norm[kMatchLengthMaxCode + 1];
      VARN_TRY(fseNormalizeCount(norm, tableLog, counts, total, maxCode, total >= 2048));
      size_t const descriptionSize = fseWriteNCount(op, capacity, norm, maxCode, tableLog);
      if (isError(descriptionSize)) return descriptionSize;
      VARN_TRY(fseBuildCTable(nextTable, norm, maxCode, tableLog, workspace, workspaceSize));
      return descriptionSize;
    }
    default:
      return error(VARN_errGeneric);
  }
}

SequenceStats buildSequencesStatistics(const SeqStore& store, size_t nbSeq, const BlockEntropyState& prev,
                                       BlockEntropyState& next, uint8_t* dst, const uint8_t* dstEnd,
                                       unsigned strategy, void* entropyWorkspace,
                                       size_t entropyWorkspaceSize) {
  SequenceStats stats{};
  uint8_t* const ostart = dst;
  uint8_t* op = dst;
  CodeCounts countsOfKind;
  makeCodes<true>(store, &countsOfKind);
  stats.longOffsets = 0;

  struct Kind {
    const uint8_t* codes;
    unsigned maxCode;
    unsigned tableLogLimit;
    const int16_t* defaultNorm;
    unsigned defaultLog;
    unsigned defaultMaxCode;
    const uint32_t* prevTable;
    size_t prevTableSize;
    uint32_t* nextTable;
    uint32_t prevReuse;
    uint32_t* nextReuse;
    uint32_t* mode;
    bool isOffset;
  };
  Kind const kinds[3] = {
      {store.literalLengthCodes, kLitLengthMaxCode, kLitLengthTableLogMax, kLitLengthDefaultNorm,
       kLitLengthDefaultLog, kLitLengthMaxCode, prev.literalLengthTable, sizeof prev.literalLengthTable,
       next.literalLengthTable, prev.literalLengthReuse, &next.literalLengthReuse, &stats.literalLengthMode,
       false},
      {store.offsetCodes, kOffsetMaxCode, kOffsetTableLogMax, kOffsetDefaultNorm, kOffsetDefaultLog,
       kOffsetDefaultMaxCode, prev.offsetTable, sizeof prev.offsetTable, next.offsetTable, prev.offsetReuse,
       &next.offsetReuse, &stats.offsetMode, true},
      {store.matchLengthCodes, kMatchLengthMaxCode, kMatchLengthTableLogMax, kMatchLengthDefaultNorm,
       kMatchLengthDefaultLog, kMatchLengthMaxCode, prev.matchLengthTable, sizeof prev.matchLengthTable,
       next.matchLengthTable, prev.matchLengthReuse, &next.matchLengthReuse, &stats.matchLengthMode, false},
  };
  for (int kind = 0; kind < 3; ++kind) {
    Kind const& k = kinds[kind];
    unsigned* const counts = countsOfKind[kind];
    unsigned maxCode = k.maxCode;
    size_t const mostFrequent = settleLargest(counts, &maxCode);
    *k.nextReuse = k.prevReuse;
    bool const predefinedAllowed = !k.isOffset || maxCode <= kOffsetDefaultMaxCode;
    *k.mode = selectEncodingType(k.nextReuse, counts, maxCode, mostFrequent, nbSeq, k.tableLogLimit, k.prevTable,
                                 k.defaultNorm, k.defaultLog, predefinedAllowed, strategy);
    size_t const written = buildCTable(op, size_t(dstEnd - op), k.nextTable, k.tableLogLimit, *k.mode, counts,
                                       maxCode, k.codes, nbSeq, k.defaultNorm, k.defaultLog, k.defaultMaxCode,
                                       k.prevTable, k.prevTableSize, entropyWorkspace, entropyWorkspaceSize);
    if (isError(written)) {
      stats.size = written;
      return stats;
    }
    if (*k.mode == modeCompressed) stats.lastDescriptionSize = written;
    op += written;
  }
  stats.size = size_t(op - ostart);
  return stats;
}

// The stream holds, from its start: the last sequence's extra bits, then for
// every earlier sequence (last to first) its three state transitions and
// extra bits, then the three final states. The decoder reads it backwards:
// literal-length state first, then the sequences first to last.
namespace {

// The low n bits of v (n < 32): bzhi on the BMI2 path, the mask table
// elsewhere. The instruction is written out: inside the loop the compiler
// turns the mask expression into three instructions (an all-ones shift, a
// not and an and), and the intrinsic cannot be inlined through these
// templates, which carry no target attribute themselves.
template <bool kBmi2>
VARN_FORCE_INLINE uint64_t lowBits(uint64_t v, unsigned n) {
#if VARN_HAVE_BMI2_PATH
  if constexpr (kBmi2) {
    uint64_t r;
    __asm__("bzhiq %2, %1, %0" : "=r"(r) : "rm"(v), "r"(uint64_t(n)));
    return r;
  }
#endif
  return v & kBitMask[n];
}

// A sequence writes at most 26 state bits and 16 + 16 + 31 extra bits, so
// 12 bytes; with this much room per sequence left (and the 8 bytes of the
// last store) the stream cannot reach the writer's limit, and the flushes
// need not clamp.
constexpr size_t kMaxSequenceBytes = 12;

// The three tables the loop below walks, in the order their states are
// written (offset, match length, literal length).
//
// TablesInPlace reads the block's encoding tables where they are: each
// state needs two pointers (next states and symbol transforms, whose
// distance depends on the table log), six in all, and with the writer, the
// four arrays and the states they do not fit the registers. TablesCopied
// copies them first into one record at fixed offsets, so every cell is
// addressed from the stack pointer and the loop keeps only the states, the
// writer and its cursor live. The copy costs a few hundred instructions per
// block, so small blocks read in place.
constexpr unsigned kStreamTableLogMax = 9;
static_assert(kLitLengthTableLogMax <= kStreamTableLogMax && kMatchLengthTableLogMax <= kStreamTableLogMax &&
                  kOffsetTableLogMax <= kStreamTableLogMax,
              "every sequence table fits the copied record");
constexpr size_t kCopiedTablesMinSequences = 48;

struct TablesInPlace {
  const uint8_t* nextStates[3];
  const uint32_t* transforms[3];

  explicit TablesInPlace(const FseCState* const (&s)[3]) {
    for (int k = 0; k < 3; ++k) {
      nextStates[k] = s[k]->nextStates;
      transforms[k] = s[k]->transforms;
    }
  }
  VARN_FORCE_INLINE int32_t offset(int k, unsigned symbol) const { return int32_t(transforms[k][2 * symbol]); }
  VARN_FORCE_INLINE uint32_t bias(int k, unsigned symbol) const { return transforms[k][2 * symbol + 1]; }
  VARN_FORCE_INLINE uint32_t next(int k, size_t index) const { return read16(nextStates[k] + 2 * index); }
  static VARN_FORCE_INLINE unsigned literalLengthBits(unsigned code) { return kLitLengthExtraBits[code]; }
  static VARN_FORCE_INLINE unsigned matchLengthBits(unsigned code) { return kMatchLengthExtraBits[code]; }
};

struct TablesCopied {
  // One record per symbol, so that both words sit at one scaled index.
  struct Transform {
    int32_t offset;
    uint32_t bias;
  };
  static_assert(sizeof(Transform) == 8, "a symbol's words as the encoding table lays them out");
  Transform transforms[3][kSeqMaxCode + 1];
  uint16_t nextStates[3][size_t(1) << kStreamTableLogMax];
  // The extra-bit counts too: read from here they are one load each, from
  // the shared tables an address computation and a load.
  uint8_t literalLengthExtraBits[kLitLengthCodeCount];
  uint8_t matchLengthExtraBits[kMatchLengthCodeCount];

  // False when a table is larger than the record (never for tables this
  // library builds or loads; checked so that the copy cannot overrun).
  static bool fits(const uint32_t* const (&ct)[3]) {
    for (const uint32_t* t : ct)
      if (fseCTableLog(t) > kStreamTableLogMax || fseCTableMaxSymbol(t) > kSeqMaxCode) return false;
    return true;
  }
  void load(const uint32_t* const (&ct)[3]) {
    for (int k = 0; k < 3; ++k) {
      std::memcpy(nextStates[k], ct[k] + 1, fseCTableStateWords(fseCTableLog(ct[k])) * 4);
      std::memcpy(transforms[k], fseSymbolTransforms(ct[k]), (fseCTableMaxSymbol(ct[k]) + 1) * 8);
    }
    std::memcpy(literalLengthExtraBits, kLitLengthExtraBits, sizeof literalLengthExtraBits);
    std::memcpy(matchLengthExtraBits, kMatchLengthExtraBits, sizeof matchLengthExtraBits);
  }
  VARN_FORCE_INLINE int32_t offset(int k, unsigned symbol) const { return transforms[k][symbol].offset; }
  VARN_FORCE_INLINE uint32_t bias(int k, unsigned symbol) const { return transforms[k][symbol].bias; }
  VARN_FORCE_INLINE uint32_t next(int k, size_t index) const { return nextStates[k][index]; }
  VARN_FORCE_INLINE unsigned literalLengthBits(unsigned code) const { return literalLengthExtraBits[code]; }
  VARN_FORCE_INLINE unsigned matchLengthBits(unsigned code) const { return matchLengthExtraBits[code]; }
};

// The sequences stream, from the last sequence to the first. Where the bits
// are stored (the flushes) does not change them: every field lands at the
// same position of the stream, so the bytes are the same whichever flush
// variant or table placement runs.
// The three states between the loop and its caller, as values.
struct StreamStates {
  size_t offset, matchLength, litLength;
};

template <bool kBmi2, bool kChecked, class Tables>
VARN_FORCE_INLINE StreamStates encodeSequenceLoop(BitWriter& w, const Tables& t, StreamStates states,
                                          const uint8_t* mlCodes, const uint8_t* ofCodes, const uint8_t* llCodes,
                                          const StoredSeq* seqs, size_t last) {
  // The writer in locals of register width. The loop stores whenever the
  // fields to come could fill the accumulator, so before every field and at
  // every store it holds at most 63 bits: 7 left over, 26 state bits and
  // under 31 extra bits when no store comes between them, else 7 and at
  // most 56 extra bits. No shift reaches 64, so none needs a mask or a test.
  uint64_t acc = w.accumulator;
  size_t bits = w.bitCount;
  uint8_t* op = w.cursor;
  auto put = [&](uint64_t value, size_t n) {
    acc |= lowBits<kBmi2>(value, unsigned(n)) << bits;
    bits += n;
  };
  auto store = [&] {
    size_t const nbBytes = bits >> 3;
    writeLE64(op, acc);
    if constexpr (kChecked) {
      size_t const room = size_t(w.limit - op);
      op += nbBytes < room ? nbBytes : room;
    } else {
      op += nbBytes;
    }
    acc >>= bits & 0x38;
    bits &= 7;
  };
  auto encode = [&](int k, size_t& value, size_t symbol) {
    // A state is below 2^10 and a bias below 2^21: the sum fits 32 bits.
    ptrdiff_t const offset = t.offset(k, unsigned(symbol));
    size_t const nbBits = (value + t.bias(k, unsigned(symbol))) >> 16;
    put(value, nbBits);
    value = t.next(k, size_t(ptrdiff_t(value >> nbBits) + offset));
  };
  size_t stateOffset = states.offset, stateMatchLength = states.matchLength, stateLitLength = states.litLength;
  for (size_t n = last; n-- > 0;) {
    size_t const ofCode = ofCodes[n];
    encode(0, stateOffset, ofCode);
    size_t const mlCode = mlCodes[n];
    size_t const mlBits = t.matchLengthBits(unsigned(mlCode));
    encode(1, stateMatchLength, mlCode);
    size_t const llCode = llCodes[n];
    size_t const llBits = t.literalLengthBits(unsigned(llCode));
    encode(2, stateLitLength, llCode);
    size_t const ofBits = ofCode;
    size_t const lengthBits = llBits + mlBits;
    size_t const extraBits = ofBits + lengthBits;
    // Both lengths' extra bits as one field (at most 32 bits): the literal
    // length's first, as the stream orders them.
    uint64_t const lengths = lowBits<kBmi2>(seqs[n].literalLength, unsigned(llBits)) |
                             lowBits<kBmi2>(seqs[n].matchLengthBase, unsigned(mlBits)) << llBits;
    // The states took at most 26 bits (table logs 8 + 9 + 9).
    if (extraBits >= 64 - 7 - 26) store();
    acc |= lengths << bits;
    bits += lengthBits;
    if (extraBits > 56) store();
    put(seqs[n].offsetCode, ofBits);
    store();
  }
  w.accumulator = acc;
  w.bitCount = unsigned(bits);
  w.cursor = op;
  return {stateOffset, stateMatchLength, stateLitLength};
}

template <bool kBmi2, class Tables>
VARN_FORCE_INLINE StreamStates encodeSequencesWith(BitWriter& w, const Tables& t, StreamStates states,
                                           const uint8_t* mlCodes, const uint8_t* ofCodes, const uint8_t* llCodes,
                                           const StoredSeq* seqs, size_t last) {
  if (size_t(w.limit - w.cursor) / kMaxSequenceBytes > last)
    return encodeSequenceLoop<kBmi2, false>(w, t, states, mlCodes, ofCodes, llCodes, seqs, last);
  else
    return encodeSequenceLoop<kBmi2, true>(w, t, states, mlCodes, ofCodes, llCodes, seqs, last);
}

// The copied tables' stream loop: the x86-64 BMI2 build runs the loop of
// sequences_stream_x86.h when the writer needs no clamping and the code
// arrays lie at one spacing (as every block store's do); all else runs the
// compiled loop.
template <bool kBmi2>
VARN_FORCE_INLINE StreamStates encodeSequencesCopied(BitWriter& w, const TablesCopied& t, StreamStates states,
                                                     const uint8_t* mlCodes, const uint8_t* ofCodes,
                                                     const uint8_t* llCodes, const StoredSeq* seqs, size_t last) {
#if VARN_HAVE_SEQUENCE_STREAM_ASM
  if constexpr (kBmi2) {
    uintptr_t const spacing = uintptr_t(mlCodes) - uintptr_t(llCodes);
    if (size_t(w.limit - w.cursor) / kMaxSequenceBytes > last && uintptr_t(ofCodes) - uintptr_t(mlCodes) == spacing) {
      StreamRegisters r{w.accumulator, w.bitCount, w.cursor, states.offset, states.matchLength, states.litLength};
      encodeSequencesAsm<TablesCopied, offsetof(TablesCopied, transforms), offsetof(TablesCopied, nextStates),
                         offsetof(TablesCopied, literalLengthExtraBits),
                         offsetof(TablesCopied, matchLengthExtraBits)>(t, r, llCodes, spacing, seqs, last);
      w.accumulator = r.accumulator;
      w.bitCount = unsigned(r.bitCount);
      w.cursor = r.cursor;
      return {r.offsetState, r.matchLengthState, r.litLengthState};
    }
  }
#endif
  return encodeSequencesWith<kBmi2>(w, t, states, mlCodes, ofCodes, llCodes, seqs, last);
}

template <bool kBmi2>
VARN_FORCE_INLINE size_t encodeSequencesBody(void* dst, size_t capacity, const uint32_t* matchLengthTable, const uint8_t* mlCodes,
                           const uint32_t* offsetTable, const uint8_t* ofCodes, const uint32_t* litLengthTable,
                           const uint8_t* llCodes, const StoredSeq* seqs, size_t nbSeq) {
  BitWriter w;
  if (isError(initWriter(w, dst, capacity))) return error(VARN_errDestinationTooSmall);

  size_t const last = nbSeq - 1;
  FseCState stateMatchLength, stateOffset, stateLitLength;
  fseInitCState(stateMatchLength, matchLengthTable, mlCodes[last]);
  fseInitCState(stateOffset, offsetTable, ofCodes[last]);
  fseInitCState(stateLitLength, litLengthTable, llCodes[last]);
  putBits(w, seqs[last].literalLength, kLitLengthExtraBits[llCodes[last]]);
  putBits(w, seqs[last].matchLengthBase, kMatchLengthExtraBits[mlCodes[last]]);
  putBits(w, seqs[last].offsetCode, ofCodes[last]);
  flushBytes(w);

  // States stay below 2^(table log + 1) <= 2^10.
  StreamStates states{stateOffset.value, stateMatchLength.value, stateLitLength.value};
  const uint32_t* const tables[3] = {offsetTable, matchLengthTable, litLengthTable};
  if (last >= kCopiedTablesMinSequences && TablesCopied::fits(tables)) {
    TablesCopied t;
    t.load(tables);
    states = encodeSequencesCopied<kBmi2>(w, t, states, mlCodes, ofCodes, llCodes, seqs, last);
  } else {
    const FseCState* const cs[3] = {&stateOffset, &stateMatchLength, &stateLitLength};
    TablesInPlace const t(cs);
    states = encodeSequencesWith<kBmi2>(w, t, states, mlCodes, ofCodes, llCodes, seqs, last);
  }
  stateOffset.value = states.offset;
  stateMatchLength.value = states.matchLength;
  stateLitLength.value = states.litLength;

  fseFlushCState(w, stateMatchLength);
  fseFlushCState(w, stateOffset);
  fseFlushCState(w, stateLitLength);
  size_t const size = finishWriter(w);
  return size ? size : error(VARN_errDestinationTooSmall);
}

// The stream writer as a body for the processor builds.
struct SequenceStream {
  template <Isa kIsa>
  static VARN_FORCE_INLINE size_t run(void* dst, size_t capacity, const uint32_t* matchLengthTable,
                                      const uint8_t* mlCodes, const uint32_t* offsetTable, const uint8_t* ofCodes,
                                      const uint32_t* litLengthTable, const uint8_t* llCodes, const StoredSeq* seqs,
                                      size_t nbSeq) {
    return encodeSequencesBody<kIsa == Isa::bmi2>(dst, capacity, matchLengthTable, mlCodes, offsetTable, ofCodes,
                                                  litLengthTable, llCodes, seqs, nbSeq);
  }
};
using SequenceStreamBuilds =
    ScalarBuilds<SequenceStream, size_t(void*, size_t, const uint32_t*, const uint8_t*, const uint32_t*,
                                        const uint8_t*, const uint32_t*, const uint8_t*, const StoredSeq*, size_t)>;

}  // namespace

size_t encodeSequences(void* dst, size_t capacity, const uint32_t* matchLengthTable, const uint8_t* mlCodes,
                       const uint32_t* offsetTable, const uint8_t* ofCodes, const uint32_t* litLengthTable,
                       const uint8_t* llCodes, const StoredSeq* seqs, size_t nbSeq, int longOffsets, Isa isa) {
  (void)longOffsets;  // offset codes stop at 31: the extra bits always fit one write
  return SequenceStreamBuilds::call(isa, dst, capacity, matchLengthTable, mlCodes, offsetTable, ofCodes,
                                    litLengthTable, llCodes, seqs, nbSeq);
}

}  // namespace varn
