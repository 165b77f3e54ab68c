// Sequences section decoding and execution.
//
// The section is: a sequence count (1 to 3 bytes), a modes byte, up to three
// table descriptions, then one backward bit stream. Each sequence is decoded
// from three FSE states (literal lengths, offsets, match lengths) plus the
// extra bits of their codes, and executed as "copy ll literals, then copy ml
// bytes from offset back". Three decoder bodies come from one template: the
// regular one, the split one for literals that live partly in the
// destination, and a prefetching one that keeps eight sequences in flight so
// that the cache lines of far matches are requested before they are needed.
#include "decompress/sequences.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "entropy/bitstream.h"
#include "common/cpu.h"
#include "common/error.h"
#include "entropy/fse.h"
#include "common/mem.h"

namespace varn {

namespace {

// ---------------------------------------------------------------------------
// Code tables: baselines and extra-bit counts of the length codes come from
// the format header; the offset codes are derived here.

// Offset code N carries N extra bits. The baseline folds the "value - 3"
// of explicit offsets in, so that for N >= 2 the offset is base + extra;
// codes 0 and 1 keep 0 and 1 and are resolved as repeat codes.
constexpr uint32_t offsetBaseOf(unsigned code) { return code < 2 ? code : (uint32_t(1) << code) - 3; }
struct OffsetCodeTables {
  uint32_t base[kOffsetMaxCode + 1];
  uint8_t bits[kOffsetMaxCode + 1];
};
constexpr OffsetCodeTables kOffsetCodes = [] {
  OffsetCodeTables t{};
  for (unsigned c = 0; c <= kOffsetMaxCode; ++c) {
    t.base[c] = offsetBaseOf(c);
    t.bits[c] = uint8_t(c);
  }
  return t;
}();

struct KindInfo {
  const uint32_t* base;
  const uint8_t* bits;
  unsigned maxCode;
  unsigned maxLog;
};
constexpr KindInfo kKinds[3] = {
    {kLitLengthBase, kLitLengthExtraBits, kLitLengthMaxCode, kLitLengthTableLogMax},
    {kOffsetCodes.base, kOffsetCodes.bits, kOffsetMaxCode, kOffsetTableLogMax},
    {kMatchLengthBase, kMatchLengthExtraBits, kMatchLengthMaxCode, kMatchLengthTableLogMax},
};

// floor(log2 v) for v >= 1; the builtin also folds at compile time, where the
// predefined tables are built.
constexpr unsigned highBitConst(uint32_t v) { return 31u - unsigned(__builtin_clz(v)); }

// The state fields of a cell depend only on the table log and the counter
// value n the cell takes (1 <= n < 2^(log+1)): it reads log - floor(log2 n)
// bits and its next states start at (n << bits) - 2^log. One word per
// (log, n), laid out as the low half of a cell on a little-endian machine:
// the baseline in bits 0-15, a 1 in bit 16 and the state-bit count in bits
// 24-31. Subtracting the cell's index u from the word leaves baseline - u in
// the low 16 bits (the 16-bit next-state delta), and bit 16 absorbs the
// borrow when the delta is negative, so clearing bits 16-23 afterwards
// leaves the state-bit count intact. Table log L starts at 2^(L+1) - 2.
constexpr unsigned kSeqCellLogMax = std::max({kLitLengthTableLogMax, kOffsetTableLogMax, kMatchLengthTableLogMax});
constexpr size_t kStateWordCount = (size_t(2) << (kSeqCellLogMax + 1)) - 2;
constexpr uint32_t kStateWordKeep = 0xFF00FFFFu;
struct StateWords {
  uint32_t word[kStateWordCount];
};
constexpr StateWords kStateWords = [] {
  StateWords t{};
  for (unsigned log = 0; log <= kSeqCellLogMax; ++log) {
    size_t const first = (size_t(2) << log) - 2;
    for (uint32_t n = 1; n < (uint32_t(2) << log); ++n) {
      unsigned const bits = log - highBitConst(n);
      t.word[first + n] = ((n << bits) - (uint32_t(1) << log)) | (uint32_t(1) << 16) | (uint32_t(bits) << 24);
    }
  }
  return t;
}();

// Stores the cell of index u from its code's word (extra-bit count in bits
// 16-23, baseline in bits 32-63) and the state word of its counter value.
// At run time the cell goes out as one 8-byte store: GCC writes a cell
// assigned as a record in three pieces.
constexpr void storeCell(SeqDecodeCell* at, uint64_t codeWord, uint32_t stateWord, uint32_t u) {
  if constexpr (kLittleEndian) {
    uint64_t const word = codeWord | ((stateWord - u) & kStateWordKeep);
    if (__builtin_is_constant_evaluated()) *at = __builtin_bit_cast(SeqDecodeCell, word);
    else std::memcpy(at, &word, sizeof(word));
  } else {
    *at = SeqDecodeCell{int16_t(uint16_t(stateWord - u)), uint8_t(codeWord >> 16), uint8_t(stateWord >> 24),
                        uint32_t(codeWord >> 32)};
  }
}

// Step 2 of the build below: the walk over the cells 0..high visits cell
// i * step mod S at its i-th step and skips the cells above high (those of
// the low-probability codes). Instead of testing each step, the steps that
// land above high are found first (cell p is reached at step
// p * step^-1 mod S) and marked in a map; the walk then writes runs of
// cells up to the next marked step with no test at all.
constexpr void spreadCodes(uint8_t* spread, const int16_t* counts, unsigned maxSymbol, unsigned tableLog,
                           uint32_t high) {
  uint32_t const size = uint32_t(1) << tableLog;
  uint32_t const step = (size >> 1) + (size >> 3) + 3;
  uint32_t const mask = size - 1;
  // The inverse of the odd step modulo 2^32 (each round doubles the
  // correct low bits), hence modulo S.
  uint32_t inverse = step;
  for (int i = 0; i < 5; ++i) inverse *= 2 - step * inverse;
  uint64_t skipped[(size_t(1) << kSeqCellLogMax) / 64 + 1] = {};
  for (uint32_t p = high + 1; p < size; ++p) {
    uint32_t const at = (p * inverse) & mask;
    skipped[at >> 6] |= uint64_t(1) << (at & 63);
  }
  // The first marked step at or after from, or S when there is none.
  auto nextSkipped = [&](uint32_t from) {
    for (uint32_t w = from >> 6; (w << 6) < size; ++w) {
      uint64_t const m = skipped[w] & (~uint64_t(0) << ((w == from >> 6) ? (from & 63) : 0));
      if (m) return (w << 6) + uint32_t(__builtin_ctzll(m));
    }
    return size;
  };
  uint32_t pos = 0;
  uint32_t stepIndex = 0;
  uint32_t skip = nextSkipped(0);
  auto writeRun = [&](uint32_t run, uint8_t code) {
    for (; run >= 4; run -= 4) {
      spread[pos] = code;
      spread[(pos + step) & mask] = code;
      spread[(pos + 2 * step) & mask] = code;
      spread[(pos + 3 * step) & mask] = code;
      pos = (pos + 4 * step) & mask;
    }
    for (; run; --run) {
      spread[pos] = code;
      pos = (pos + step) & mask;
    }
  };
  // Most codes end before the next marked step; the others write up to it,
  // pass the marked steps there, and go on.
  for (unsigned s = 0; s <= maxSymbol; ++s) {
    int const count = counts[s];
    if (count <= 0) continue;
    uint32_t left = uint32_t(count);
    while (skip - stepIndex < left) {
      uint32_t const run = skip - stepIndex;
      writeRun(run, uint8_t(s));
      left -= run;
      stepIndex = skip;
      do {
        pos = (pos + step) & mask;
        skip = nextSkipped(++stepIndex);
      } while (stepIndex == skip);
    }
    writeRun(left, uint8_t(s));
    stepIndex += left;
  }
}

// The table build proper, usable at compile time (for the predefined tables)
// and at run time. spread needs 2^tableLog bytes.
//  1. Low-probability codes (count -1) take the highest cells, lowest code
//     first; their next-state counter starts at 1.
//  2. The other codes are spread with step S/2 + S/8 + 3 over the remaining
//     cells, in code order, each count times; the walk skips the cells of
//     step 1 and, step being odd, visits every cell once.
//  3. Cell u of code s takes the counter value n (then incremented), and its
//     state fields are those of n (see kStateWords).
constexpr void buildCells(SeqDecodeCell* table, const int16_t* counts, unsigned maxSymbol,
                          const uint32_t* base, const uint8_t* bits, unsigned tableLog, uint8_t* spread) {
  uint32_t const size = uint32_t(1) << tableLog;
  uint32_t high = size - 1;
  size_t next[kSeqMaxCode + 1] = {};
  bool fast = true;
  unsigned maxBits = 0;
  unsigned maxExtra = 0;
  // A code's cells read the most state bits at its lowest counter value,
  // its count (1 for a low-probability code).
  // Each code's cells share its extra-bit count and baseline: one word per
  // code is prepared (so the cell loop reads no byte tables that its stores
  // could alias), and each cell adds its state fields.
  uint64_t codeWord[kSeqMaxCode + 1] = {};
  for (unsigned s = 0; s <= maxSymbol; ++s) {
    int const count = counts[s];
    if (count != -1 && count <= 0) continue;
    unsigned const extra = bits[s];
    uint32_t const first = count == -1 ? 1 : uint32_t(count);
    next[s] = first;
    codeWord[s] = (uint64_t(base[s]) << 32) | (uint64_t(extra) << 16);
    if (count == -1) spread[high--] = uint8_t(s);
    if (count >= int(size >> 1)) fast = false;
    unsigned const most = extra + tableLog - highBitConst(first);
    if (most > maxBits) maxBits = most;
    if (extra > maxExtra) maxExtra = extra;
  }
  spreadCodes(spread, counts, maxSymbol, tableLog, high);
  const uint32_t* const stateWord = kStateWords.word + ((size_t(2) << tableLog) - 2);
  // Four cells per round (tables have at least 32): the loop's own
  // instructions would otherwise be a fifth of the work.
  auto cell = [&](uint32_t u) {
    unsigned const s = spread[u];
    size_t const n = next[s]++;
    storeCell(table + 1 + u, codeWord[s], stateWord[n], u);
  };
  for (uint32_t u = 0; u < size; u += 4) {
    cell(u);
    cell(u + 1);
    cell(u + 2);
    cell(u + 3);
  }
  table[0] = SeqDecodeCell{int16_t(fast ? 1 : 0), uint8_t(maxExtra), uint8_t(maxBits), tableLog};
}

template <size_t kLog>
struct PredefinedTable {
  SeqDecodeCell cells[1 + (size_t(1) << kLog)];
};

template <size_t kLog, size_t kSymbols>
constexpr PredefinedTable<kLog> makePredefined(const int16_t (&counts)[kSymbols], SeqKind kind) {
  PredefinedTable<kLog> t{};
  uint8_t spread[size_t(1) << kLog] = {};
  KindInfo const& k = kKinds[unsigned(kind)];
  buildCells(t.cells, counts, kSymbols - 1, k.base, k.bits, kLog, spread);
  return t;
}

constexpr PredefinedTable<kLitLengthDefaultLog> kLiteralLengthPredefined = makePredefined<kLitLengthDefaultLog>(kLitLengthDefaultNorm, SeqKind::literalLengths);
constexpr PredefinedTable<kOffsetDefaultLog> kOffsetPredefined = makePredefined<kOffsetDefaultLog>(kOffsetDefaultNorm, SeqKind::offsets);
constexpr PredefinedTable<kMatchLengthDefaultLog> kMatchLengthPredefined = makePredefined<kMatchLengthDefaultLog>(kMatchLengthDefaultNorm, SeqKind::matchLengths);

SeqDecodeCell* ownTable(DCtx* dctx, SeqKind kind) {
  switch (kind) {
    case SeqKind::literalLengths: return dctx->tables.literalLengthCells;
    case SeqKind::offsets: return dctx->tables.offsetCells;
    default: return dctx->tables.matchLengthCells;
  }
}

const SeqDecodeCell*& activeTable(DCtx* dctx, SeqKind kind) {
  switch (kind) {
    case SeqKind::literalLengths: return dctx->active.literalLengths;
    case SeqKind::offsets: return dctx->active.offsets;
    default: return dctx->active.matchLengths;
  }
}

const SeqDecodeCell* predefinedTable(SeqKind kind) {
  switch (kind) {
    case SeqKind::literalLengths: return kLiteralLengthPredefined.cells;
    case SeqKind::offsets: return kOffsetPredefined.cells;
    default: return kMatchLengthPredefined.cells;
  }
}

void prefetchTable(const SeqDecodeCell* table) {
  size_t const bytes = (size_t(1) << seqTableLog(table)) * sizeof(SeqDecodeCell) + sizeof(SeqDecodeCell);
  const uint8_t* const p = reinterpret_cast<const uint8_t*>(table);
  for (size_t pos = 0; pos < bytes; pos += 64) VARN_PREFETCH_L2(p + pos);
}

// Selects or builds the table of one kind. Returns the description bytes
// used, or an error (the caller reports any failure as corruption).
size_t buildSeqTable(DCtx* dctx, SeqKind kind, unsigned mode, const uint8_t* src, size_t srcSize, int nbSeq) {
  KindInfo const& k = kKinds[unsigned(kind)];
  const SeqDecodeCell*& active = activeTable(dctx, kind);
  switch (mode) {
    case modePredefined:
      active = predefinedTable(kind);
      return 0;
    case modeRle: {
      if (srcSize == 0) return error(VARN_errCorruptData);
      unsigned const code = src[0];
      if (code > k.maxCode) return error(VARN_errCorruptData);
      SeqDecodeCell* const t = ownTable(dctx, kind);
      t[0] = SeqDecodeCell{0, k.bits[code], k.bits[code], 0};
      t[1] = SeqDecodeCell{0, k.bits[code], 0, k.base[code]};
      active = t;
      return 1;
    }
    case modeCompressed: {
      int16_t counts[kSeqMaxCode + 1];
      unsigned maxSymbol = k.maxCode;
      unsigned tableLog = 0;
      size_t const used = readNCount(counts, &maxSymbol, &tableLog, src, srcSize);
      if (isError(used) || tableLog > k.maxLog) return error(VARN_errCorruptData);
      SeqDecodeCell* const t = ownTable(dctx, kind);
      buildCells(t, counts, maxSymbol, k.base, k.bits, tableLog, dctx->huffmanScratch);
      active = t;
      return used;
    }
    default:
      if (!dctx->active.sequencesValid) return error(VARN_errCorruptData);
      if (dctx->dict.cold && nbSeq > 24) prefetchTable(active);
      return 0;
  }
}

}  // namespace

const SeqDecodeCell* const kPredefinedLiteralLengthTable = kLiteralLengthPredefined.cells;
const SeqDecodeCell* const kPredefinedOffsetTable = kOffsetPredefined.cells;
const SeqDecodeCell* const kPredefinedMatchLengthTable = kMatchLengthPredefined.cells;

size_t buildFseTable(SeqDecodeCell* table, SeqKind kind, const int16_t* counts, unsigned maxSymbol,
                     unsigned tableLog, void* scratch, size_t scratchSize) {
  KindInfo const& k = kKinds[unsigned(kind)];
  // Descriptions give table logs from 5 up; below that the spreading step
  // is not odd modulo the size, so the walk would not visit every cell.
  if (maxSymbol > k.maxCode || tableLog < kFseMinTableLog || tableLog > k.maxLog ||
      scratchSize < (size_t(1) << tableLog))
    return error(VARN_errGeneric);
  // The spreading walk relies on the counts filling the table exactly.
  uint32_t total = 0;
  for (unsigned s = 0; s <= maxSymbol; ++s) {
    if (counts[s] < -1) return error(VARN_errGeneric);
    total += counts[s] < 0 ? 1u : uint32_t(counts[s]);
  }
  if (total != (uint32_t(1) << tableLog)) return error(VARN_errGeneric);
  buildCells(table, counts, maxSymbol, k.base, k.bits, tableLog, static_cast<uint8_t*>(scratch));
  return 0;
}

size_t decodeSeqHeaders(DCtx* dctx, int* nbSeqOut, const void* src, size_t srcSize) {
  const uint8_t* const istart = static_cast<const uint8_t*>(src);
  const uint8_t* const iend = istart + srcSize;
  const uint8_t* ip = istart;
  if (srcSize == 0) return error(VARN_errWrongSourceSize);
  int nbSeq = *ip++;
  if (nbSeq == 0) {
    *nbSeqOut = 0;
    if (srcSize != 1) return error(VARN_errWrongSourceSize);
    return 1;
  }
  if (nbSeq > 0x7F) {
    if (nbSeq == 0xFF) {
      if (iend - ip < 2) return error(VARN_errWrongSourceSize);
      nbSeq = int(readLE16(ip)) + 0x7F00;
      ip += 2;
    } else {
      if (iend - ip < 1) return error(VARN_errWrongSourceSize);
      nbSeq = ((nbSeq - 0x80) << 8) + *ip++;
    }
  }
  *nbSeqOut = nbSeq;
  if (ip >= iend) return error(VARN_errWrongSourceSize);
  unsigned const modes = *ip++;
  static constexpr SeqKind kOrder[3] = {SeqKind::literalLengths, SeqKind::offsets, SeqKind::matchLengths};
  static constexpr unsigned kShift[3] = {6, 4, 2};
  for (unsigned i = 0; i < 3; ++i) {
    size_t const used = buildSeqTable(dctx, kOrder[i], (modes >> kShift[i]) & 3, ip, size_t(iend - ip), nbSeq);
    if (isError(used)) return error(VARN_errCorruptData);
    ip += used;
  }
  return size_t(ip - istart);
}

// ---------------------------------------------------------------------------
// Sequence decoding.

namespace {

struct Sequence {
  size_t litLength;
  size_t matchLength;
  size_t offset;
};

struct SeqState {
  BitReader reader;
  // The current cell of each kind, kept as a pointer so that the next
  // sequence's cells are one load away, without their table base.
  const SeqDecodeCell* llCell;
  const SeqDecodeCell* mlCell;
  const SeqDecodeCell* ofCell;
  // The repeat offsets as three scalars: indexing an array by a decoded
  // value would keep them in memory, on the path of every offset.
  size_t rep0;
  size_t rep1;
  size_t rep2;
  unsigned lastStateBits;  // state bits read after the latest sequence
};

// n bits (0 <= n < 64) without the mask table: the container is shifted
// so that the wanted bits sit at the top, then down by 64 - n in two steps
// so that n = 0 gives 0 with no shift by the full width.
VARN_FORCE_INLINE size_t readBits(BitReader& r, unsigned n) {
  uint64_t const top = r.container << (r.consumed & 63);
  r.consumed += n;
  return size_t((top >> 1) >> (63 - n));
}

// As readBits, from the 8 bytes at the cursor instead of the container.
VARN_FORCE_INLINE size_t readBitsAtCursor(BitReader& r, unsigned n) {
  uint64_t const top = readLE64(r.cursor) << (r.consumed & 63);
  r.consumed += n;
  return size_t((top >> 1) >> (63 - n));
}

// The n low bits of v (n < 32): one instruction (bzhi) where BMI2 is there,
// else a mask from the table, which is cheaper than forming it on the other
// processors and needs no register for its base on those with many.
template <bool kBmi2>
VARN_FORCE_INLINE size_t lowBits(size_t v, unsigned n) {
  if constexpr (kBmi2) return v & ((size_t(1) << n) - 1);
  return v & kBitMask[n];
}

// One sequence from the three current cells, then the three state updates.
// In the stream come the offset extra bits, the match-length extras, the
// literal-length extras, then the literal-length, match-length and offset
// state bits. Between two refills at most 57 bits are taken: the reader is
// refilled after the offset and match-length extras when the three extra
// counts reach 31 (47 bits at most), before the literal-length extra (16)
// and the state bits (26).
// When all of a sequence's bits lie inside the container (nearly always),
// they are one field, read at once and split: the same values, and the same
// position afterwards, as the reads one by one. Otherwise (a long sequence,
// or the end of the stream, where reads past its start give values that
// corrupt input may rely on) the fields are read one by one.
// Cell fields are read where they are used, through the cell pointers: read
// all at once, the twelve fields outlive the registers and go to the stack.
// A cell finds the next state's cell from itself (its next-state delta), so
// the loops keep no table bases.

// How a sequence's bits are read. checked: at once when they lie inside the
// container, else one by one. bounded: the caller knows that they lie inside
// the container (see decodeSequencesBody), so they are read at once
// unchecked. fromCursor: as bounded, and the container is not kept: the bits
// are loaded from the cursor where they are read, so that the loop holds one
// value fewer (the caller loads the container again afterwards).
enum class BitRead { checked, bounded, fromCursor };

template <bool kBmi2, BitRead kRead = BitRead::checked>
VARN_FORCE_INLINE Sequence decodeSequence(SeqState& st) {
  constexpr bool kBounded = kRead != BitRead::checked;
  const SeqDecodeCell* const L = st.llCell;
  const SeqDecodeCell* const M = st.mlCell;
  const SeqDecodeCell* const O = st.ofCell;
  unsigned const ofBits = O->extraBits;
  unsigned const llStateBits = L->stateBits, mlStateBits = M->stateBits, ofStateBits = O->stateBits;
  unsigned const stateBits = llStateBits + mlStateBits + ofStateBits;
  unsigned const llBits = L->extraBits;
  unsigned const mlBits = M->extraBits;
  unsigned const extraBits = ofBits + mlBits + llBits;
  size_t ofExtra, mlExtra, llExtra, llState, mlState, ofState;
  if (kBounded || VARN_LIKELY(st.reader.consumed + extraBits + stateBits < 64)) {
    // Split from the last read upwards: the offset, match-length and
    // literal-length states, then the literal-length, match-length and
    // offset extras.
    size_t v = kRead == BitRead::fromCursor ? readBitsAtCursor(st.reader, extraBits + stateBits)
                                             : readBits(st.reader, extraBits + stateBits);
    ofState = lowBits<kBmi2>(v, ofStateBits);
    v >>= ofStateBits;
    mlState = lowBits<kBmi2>(v, mlStateBits);
    v >>= mlStateBits;
    llState = lowBits<kBmi2>(v, llStateBits);
    v >>= llStateBits;
    llExtra = lowBits<kBmi2>(v, llBits);
    v >>= llBits;
    mlExtra = lowBits<kBmi2>(v, mlBits);
    ofExtra = v >> mlBits;
  } else {
    ofExtra = readBits(st.reader, ofBits);
    mlExtra = readBits(st.reader, mlBits);
    if (extraBits >= 31) refill(st.reader);
    llExtra = readBits(st.reader, llBits);
    llState = readBits(st.reader, llStateBits);
    mlState = readBits(st.reader, mlStateBits);
    ofState = readBits(st.reader, ofStateBits);
  }
  // The bounded loop never decodes a block's last sequence, the one whose
  // state bits the end check needs.
  if (!kBounded) st.lastStateBits = stateBits;
  Sequence seq;
  size_t offset;
  uint32_t const llBase = L->valueBase;
  if (ofBits > 1) {
    offset = size_t(O->valueBase) + ofExtra;
    st.rep2 = st.rep1;
    st.rep1 = st.rep0;
    st.rep0 = offset;
  } else {
    // Repeat codes. With no literals before the match, repeat 1 would
    // merely extend the previous match, so every repeat code shifts by one.
    unsigned const z = llBase == 0 ? 1 : 0;
    if (ofBits == 0) {
      // z = 1 swaps the first two; either way the first is the offset.
      size_t const first = z ? st.rep1 : st.rep0;
      st.rep1 = z ? st.rep0 : st.rep1;
      st.rep0 = first;
      offset = first;
    } else {
      size_t const k = O->valueBase + z + ofExtra;
      size_t candidate = k == 1 ? st.rep1 : k == 2 ? st.rep2 : st.rep0 - 1;
      candidate += candidate == 0;
      if (k != 1) st.rep2 = st.rep1;
      st.rep1 = st.rep0;
      st.rep0 = candidate;
      offset = candidate;
    }
  }
  seq.offset = offset;
  st.ofCell = O + (ptrdiff_t(O->nextStateDelta) + ptrdiff_t(ofState));
  seq.matchLength = M->valueBase + mlExtra;
  st.mlCell = M + (ptrdiff_t(M->nextStateDelta) + ptrdiff_t(mlState));
  seq.litLength = llBase + llExtra;
  st.llCell = L + (ptrdiff_t(L->nextStateDelta) + ptrdiff_t(llState));
  return seq;
}

// The stream must end exactly where the last sequence's state updates
// begin to read: those final updates are never written by an encoder and
// may read past the start of the stream, but nothing else may, and no
// whole or partial byte may be left unread.
// The reader is taken by value so that the decoding loops' reader never has
// its address taken and stays in registers.
bool streamEndsCleanly(BitReader r, unsigned lastStateBits) {
  refill(r);
  if (r.cursor != r.start) return false;
  return r.consumed >= 64 && r.consumed - 64 <= lastStateBits;
}

// ---------------------------------------------------------------------------
// Copies. The fast ones may write up to 32 bytes past the end of what they
// are asked to copy (and read as far past their source); the caller has
// checked the room.

VARN_FORCE_INLINE void copyWild16(uint8_t* op, const uint8_t* ip, size_t length) {
  uint8_t* const end = op + length;
  do {
    copy16(op, ip);
    op += 16;
    ip += 16;
  } while (op < end);
}

// A 16-byte copy through a register-sized temporary: a load, then a store.
// Two of them in a row may not be fused into one 32-byte memcpy (which a
// compiler may do with two adjacent memcpy calls), because the second load
// may read what the first store wrote: for match offsets from 16 to 31.
VARN_FORCE_INLINE void copy16Ordered(uint8_t* op, const uint8_t* ip) {
  uint8_t block[16];
  std::memcpy(block, ip, 16);
  std::memcpy(op, block, 16);
}

// As copyWild16 in 32-byte steps, for the tails of long copies; it writes at
// most 31 bytes past the end. Sources at least 16 bytes behind the
// destination stay correct: each 16-byte load follows the store it may read.
VARN_FORCE_INLINE void copyWild32(uint8_t* op, const uint8_t* ip, size_t length) {
  uint8_t* const end = op + length;
  do {
    copy16Ordered(op, ip);
    copy16Ordered(op + 16, ip + 16);
    op += 32;
    ip += 32;
  } while (op < end);
}

// For offsets below 8, the first 8 bytes are written so that the distance
// to the source becomes a multiple of the offset of at least 8 (and 4 for
// the second 4-byte store), after which plain 8-byte steps repeat the
// pattern.
constexpr uint8_t kSpreadDistance4[8] = {0, 4, 4, 6, 4, 5, 6, 7};
constexpr uint8_t kSpreadDistance8[8] = {0, 8, 8, 9, 8, 10, 12, 14};

VARN_FORCE_INLINE void copyMatchFast(uint8_t* op, size_t offset, size_t length) {
  const uint8_t* match = op - offset;
  if (VARN_LIKELY(offset >= 16)) {
    copyWild16(op, match, length);
    return;
  }
  uint8_t* const end = op + length;
  if (offset < 8) {
    op[0] = match[0];
    op[1] = match[1];
    op[2] = match[2];
    op[3] = match[3];
    std::memcpy(op + 4, op + 4 - kSpreadDistance4[offset], 4);
    match = op + 8 - kSpreadDistance8[offset];
  } else {
    copy8(op, match);
    match += 8;
  }
  op += 8;
  while (op < end) {
    copy8(op, match);
    op += 8;
    match += 8;
  }
}

// Exact copy of a match that may overlap its source: each step copies what
// lies between source and destination, doubling the distance.
VARN_FORCE_INLINE void copyMatchExact(uint8_t* op, const uint8_t* match, size_t length) {
  while (length) {
    size_t const distance = size_t(op - match);
    size_t const n = distance < length ? distance : length;
    std::memcpy(op, match, n);
    op += n;
    length -= n;
  }
}

// Where matches may come from: the current segment [segmentStart, op) and,
// before it, the external segment ending at externalEnd, which together
// reach back to virtualBase. Kept as integers: virtualBase is a reference
// point, not necessarily an address inside any buffer.
struct History {
  uintptr_t segmentStart;
  uintptr_t virtualBase;
  const uint8_t* externalEnd;
};

// Copies the match of a sequence whose literals end at op. kFast allows the
// wild copies (room checked by the caller).
template <bool kFast>
VARN_FORCE_INLINE size_t copyMatch(uint8_t* op, size_t offset, size_t length, const History& h) {
  uintptr_t const o = reinterpret_cast<uintptr_t>(op);
  // offset 0 (from a bad dictionary's repeat offsets) wraps and fails too.
  if (VARN_UNLIKELY(offset - 1 >= o - h.virtualBase)) return error(VARN_errCorruptData);
  size_t const inSegment = o - h.segmentStart;
  if (VARN_UNLIKELY(offset > inSegment)) {
    size_t const back = offset - inSegment;
    const uint8_t* const source = h.externalEnd - back;
    if (length <= back) {
      std::memmove(op, source, length);
      return 0;
    }
    std::memmove(op, source, back);
    op += back;
    length -= back;
  }
  if (kFast) copyMatchFast(op, offset, length);
  else copyMatchExact(op, op - offset, length);
  return 0;
}

// The exact path of a sequence: near the end of the output or of the
// literals, every byte is checked and nothing is written past its end.
// Scalar arguments: a sequence record passed by value to an out-of-line
// call would be built in memory on every sequence of the hot loop.
VARN_NOINLINE size_t executeSequenceExact(uint8_t* op, uint8_t* oend, size_t litLength, size_t matchLength,
                                          size_t offset, const uint8_t** lit, const uint8_t* litEnd,
                                          const History& h) {
  size_t const total = litLength + matchLength;
  if (total > size_t(oend - op)) return error(VARN_errDestinationTooSmall);
  if (litLength > size_t(litEnd - *lit)) return error(VARN_errCorruptData);
  std::memmove(op, *lit, litLength);
  *lit += litLength;
  op += litLength;
  VARN_TRY(copyMatch<false>(op, offset, matchLength, h));
  return total;
}

// Executes one sequence. fastEnd is the highest address the sequence may
// reach for the wild copies to stay inside the output (its limit minus the
// copy slack); litEnd bounds the literals and is followed by 32 readable
// bytes.
VARN_FORCE_INLINE size_t executeSequence(uint8_t* op, uint8_t* oend, uintptr_t fastEnd, Sequence seq,
                                         const uint8_t** lit, const uint8_t* litEnd, const History& h) {
  size_t const ll = seq.litLength;
  size_t const total = ll + seq.matchLength;
  if (VARN_UNLIKELY(ll > size_t(litEnd - *lit)) ||
      VARN_UNLIKELY(reinterpret_cast<uintptr_t>(op) + total > fastEnd))
    return executeSequenceExact(op, oend, ll, seq.matchLength, seq.offset, lit, litEnd, h);
  copy16(op, *lit);
  if (VARN_UNLIKELY(ll > 16)) copyWild16(op + 16, *lit + 16, ll - 16);
  *lit += ll;
  op += ll;
  VARN_TRY(copyMatch<true>(op, seq.offset, seq.matchLength, h));
  return total;
}

uintptr_t slackBelow(const uint8_t* limit) { return reinterpret_cast<uintptr_t>(limit) - kCopySlack; }

// The literals of a block and where they are read from. While split, the
// first part sits in the destination at [cursor, areaEnd) and the rest in
// the spill buffer.
struct LiteralReader {
  const uint8_t* cursor;
  const uint8_t* end;
  bool split;
};

// Executes one sequence with the literal layout of the split decoder.
VARN_FORCE_INLINE size_t executeWithLiterals(uint8_t* op, uint8_t* oend, uintptr_t fastEnd, Sequence seq,
                                             LiteralReader& lits, DCtx* dctx, const History& h) {
  if (!lits.split) return executeSequence(op, oend, fastEnd, seq, &lits.cursor, lits.end, h);
  size_t const ll = seq.litLength;
  if (ll <= size_t(lits.end - lits.cursor)) {
    // Literals still to be read lie from cursor + ll on: this sequence's
    // output must end before them (fast path: 32 bytes before them).
    uintptr_t const nextLiteral = reinterpret_cast<uintptr_t>(lits.cursor) + ll;
    if (reinterpret_cast<uintptr_t>(op) + ll + seq.matchLength > nextLiteral)
      return error(VARN_errDestinationTooSmall);
    uintptr_t const bound = nextLiteral - kCopySlack < fastEnd ? nextLiteral - kCopySlack : fastEnd;
    return executeSequence(op, oend, bound, seq, &lits.cursor, lits.end, h);
  }
  // The literals cross from the destination part into the spill buffer.
  size_t const head = size_t(lits.end - lits.cursor);
  if (head > size_t(oend - op)) return error(VARN_errDestinationTooSmall);
  std::memmove(op, lits.cursor, head);
  op += head;
  seq.litLength -= head;
  lits.cursor = dctx->literals.spill;
  lits.end = dctx->literals.spill + kLiteralSpillSize;
  lits.split = false;
  dctx->literals.placement = LiteralPlacement::awayFromOutput;
  size_t const r = executeSequence(op, oend, fastEnd, seq, &lits.cursor, lits.end, h);
  return isError(r) ? r : r + head;
}

// One sequence of the regular loop. One test admits it to the wide copies:
// its literals are all there, its output ends at least the copy slack before
// the limit, and its match lies within the current segment (1 <= offset <=
// bytes since segmentStart, which also keeps it above virtualBase). Anything
// else takes the general path, which applies every check with its own
// error. Returns 0 or the error; op and lit advance.
// How the regular loop tests that a match lies in the current segment (see
// matchCheckFor): not at all when the block's history reaches further than
// any of its offsets; by the sign of the distance from the segment start to
// the match when every offset is known to be at least 1; else by the general
// comparison, which also refuses offset 0.
enum class MatchCheck { none, distanceSign, general };

// Whether a match lies in the current segment: 1 <= offset <= bytes since
// segmentStart. With distanceSign the offset is at least 1 and below 2^33
// (a repeat offset or a coded one), and matchAt lies at most 2^63 past
// segmentStart, so the distance from segmentStart to the match is negative
// as a signed value exactly when the offset reaches before the segment.
// matchFrom is matchAt - offset, where the copy reads from: the sign test
// takes it as it is, and the copy reuses it.
template <MatchCheck kCheck>
VARN_FORCE_INLINE bool matchInSegment(uintptr_t matchAt, uintptr_t matchFrom, size_t offset,
                                      uintptr_t segmentStart) {
  if constexpr (kCheck == MatchCheck::none) return true;
  else if constexpr (kCheck == MatchCheck::distanceSign) return static_cast<intptr_t>(matchFrom - segmentStart) >= 0;
  else return offset - 1 < matchAt - segmentStart;
}

template <MatchCheck kCheck>
VARN_FORCE_INLINE size_t executeRegular(uint8_t*& op, const uint8_t*& lit, Sequence const& seq,
                                        const uint8_t* litEnd, uint8_t* oend, uintptr_t fastEnd,
                                        const History& h) {
  size_t const ll = seq.litLength;
  size_t const ml = seq.matchLength;
  size_t const off = seq.offset;
  uintptr_t const o = reinterpret_cast<uintptr_t>(op);
  uintptr_t const litNext = reinterpret_cast<uintptr_t>(lit) + ll;
  uintptr_t const matchAt = o + ll;
  uintptr_t const matchFrom = matchAt - off;
  if (VARN_LIKELY(litNext <= reinterpret_cast<uintptr_t>(litEnd)) && VARN_LIKELY(matchAt + ml <= fastEnd) &&
      VARN_LIKELY(matchInSegment<kCheck>(matchAt, matchFrom, off, h.segmentStart))) {
    copy16(op, lit);
    if (VARN_UNLIKELY(ll > 16)) copyWild32(op + 16, lit + 16, ll - 16);
    lit = reinterpret_cast<const uint8_t*>(litNext);
    op += ll;
    const uint8_t* const match = reinterpret_cast<const uint8_t*>(matchFrom);
    if (VARN_LIKELY(off >= 16)) {
      copy16Ordered(op, match);
      copy16Ordered(op + 16, match + 16);
      if (VARN_UNLIKELY(ml > 32)) copyWild32(op + 32, match + 32, ml - 32);
    } else {
      copyMatchFast(op, off, ml);
    }
    op += ml;
    return 0;
  }
  // A copy of the cursor goes to the general path, so that the loop's own
  // never has its address taken and stays in a register.
  const uint8_t* cursor = lit;
  size_t const r = executeSequence(op, oend, fastEnd, seq, &cursor, litEnd, h);
  if (isError(r)) return r;
  lit = cursor;
  op += r;
  return 0;
}

// The cheapest segment test that is sound for the block. none: every match
// is sure to lie in the current segment, because each offset is one the
// offset table gives (code N >= 2: at most 2^(N+1) - 4) or a repeat offset,
// or the first repeat offset less one but never below 1; so with no repeat
// offset 0 at the block's start, every offset lies between 1 and the largest
// of these, and it is enough that the output before the block reaches that
// far back within the segment. distanceSign: no repeat offset is 0 (so none
// of the block's offsets is) and the output lies in the segment.
VARN_FORCE_INLINE MatchCheck matchCheckFor(const SeqState& st, const SeqDecodeCell* offsetTable, const History& h,
                                           const uint8_t* op) {
  if (st.rep0 == 0 || st.rep1 == 0 || st.rep2 == 0) return MatchCheck::general;
  uintptr_t const o = reinterpret_cast<uintptr_t>(op);
  if (o < h.segmentStart) return MatchCheck::general;
  unsigned const extra = seqTableMaxExtraBits(offsetTable);
  uint64_t most = extra >= 2 ? (uint64_t(1) << (extra + 1)) - 4 : 0;
  most = st.rep0 > most ? st.rep0 : most;
  most = st.rep1 > most ? st.rep1 : most;
  most = st.rep2 > most ? st.rep2 : most;
  return most <= o - h.segmentStart ? MatchCheck::none : MatchCheck::distanceSign;
}

// The regular loop's sequences while the reader is in its fast region and
// no three cells read more than the bounded bits (see decodeSequencesBody):
// neither the at-once read nor the refill needs its test. Leaves the block's
// last sequence, whose state bits the end check needs, to the general loop.
// Returns 0 or an error.
template <bool kBmi2, MatchCheck kCheck>
VARN_FORCE_INLINE size_t runBounded(SeqState& st, int& left, uint8_t*& op, const uint8_t*& lit,
                                    const uint8_t* litEnd, uint8_t* oend, uintptr_t fastEnd, const History& h) {
  while (left > 1) {
    // A refill moves the cursor down by at most 7 bytes (63 bits consumed),
    // so the fast-region tests of the next room / 7 + 1 refills are sure to
    // pass: those sequences run without them.
    ptrdiff_t const room = st.reader.cursor - st.reader.fastLimit;
    if (room >= 0) {
      int batch = left - 1;
      int const sure = int(room / 7 + 1);
      if (sure < batch) batch = sure;
      left -= batch;
      for (int i = batch; i > 0; --i) {
        Sequence const seq = decodeSequence<kBmi2, BitRead::fromCursor>(st);
        if (size_t const r = executeRegular<kCheck>(op, lit, seq, litEnd, oend, fastEnd, h);
            VARN_UNLIKELY(r != 0))
          return r;
        st.reader.cursor -= st.reader.consumed >> 3;
        st.reader.consumed &= 7;
      }
      st.reader.container = readLE64(st.reader.cursor);
      continue;
    }
    // Out of the fast region: this sequence's refill is the general one.
    --left;
    Sequence const seq = decodeSequence<kBmi2, BitRead::bounded>(st);
    if (size_t const r = executeRegular<kCheck>(op, lit, seq, litEnd, oend, fastEnd, h); VARN_UNLIKELY(r != 0))
      return r;
    refill(st.reader);
    break;
  }
  return 0;
}

constexpr int kPrefetchDepth = 8;

// The most bits the three current cells may read together for the regular
// loop's unchecked reads: 64 bits in the container less up to 7 consumed,
// less one so that the read stays below the full width.
constexpr unsigned kBoundedSequenceBits = 56;

template <bool kSplit, bool kPrefetch, bool kBmi2>
VARN_FORCE_INLINE size_t decodeSequencesBody(DCtx* dctx, uint8_t* dst, size_t dstCapacity, const uint8_t* src,
                                             size_t srcSize, int nbSeq) {
  uint8_t* op = dst;
  uint8_t* const oend =
      (!kSplit && dctx->literals.placement == LiteralPlacement::withinOutput) ? dctx->literals.area : dst + dstCapacity;
  uintptr_t const fastEnd = slackBelow(oend);
  bool const split = dctx->literals.placement == LiteralPlacement::spanningBoth;
  // areaEnd ends the literals, or their destination part when split.
  LiteralReader lits{dctx->literals.cursor, dctx->literals.areaEnd, split};
  History const h{reinterpret_cast<uintptr_t>(dctx->history.segmentStart),
                  reinterpret_cast<uintptr_t>(dctx->history.virtualBase), dctx->history.externalEnd};

  // The repeat offsets are stored back only when the whole block decoded.
  size_t finalRep[3] = {dctx->tables.repeatOffsets[0], dctx->tables.repeatOffsets[1],
                        dctx->tables.repeatOffsets[2]};
  if (nbSeq > 0) {
    dctx->active.sequencesValid = true;
    SeqState st;
    st.rep0 = dctx->tables.repeatOffsets[0];
    st.rep1 = dctx->tables.repeatOffsets[1];
    st.rep2 = dctx->tables.repeatOffsets[2];
    if (isError(initFromEnd(st.reader, src, srcSize))) return error(VARN_errCorruptData);
    st.llCell = dctx->active.literalLengths + 1 + getBits(st.reader, seqTableLog(dctx->active.literalLengths));
    refill(st.reader);
    st.ofCell = dctx->active.offsets + 1 + getBits(st.reader, seqTableLog(dctx->active.offsets));
    refill(st.reader);
    st.mlCell = dctx->active.matchLengths + 1 + getBits(st.reader, seqTableLog(dctx->active.matchLengths));
    refill(st.reader);
    st.lastStateBits = 0;

    if constexpr (kPrefetch) {
      // Sequences are decoded kPrefetchDepth ahead of their execution; the
      // match of each is located at decode time from a running position
      // and its first two cache lines requested.
      // The ring holds twice the depth so that a new sequence is stored at
      // once, in another slot than the one executed next: nothing decoded
      // stays live in registers across an execution.
      constexpr int kRingMask = 2 * kPrefetchDepth - 1;
      Sequence ring[2 * kPrefetchDepth];
      size_t position = size_t(reinterpret_cast<uintptr_t>(op) - h.segmentStart);
      // One pass: sequence i is decoded while sequence i - depth executes.
      for (int i = 0; i < nbSeq + kPrefetchDepth; ++i) {
        if (i < nbSeq) {
          Sequence const s = decodeSequence<kBmi2>(st);
          ring[i & kRingMask] = s;
          position += s.litLength;
          // Only an address hint (prefetching never faults), so it is formed
          // from integers and may be anything for a corrupt offset.
          uintptr_t const match = s.offset > position
                                      ? reinterpret_cast<uintptr_t>(h.externalEnd) - (s.offset - position)
                                      : h.segmentStart + (position - s.offset);
          VARN_PREFETCH_L1(reinterpret_cast<const void*>(match));
          VARN_PREFETCH_L1(reinterpret_cast<const void*>(match + 64));
          position += s.matchLength;
          if (refill(st.reader) == BitReaderStatus::overrun && i + 1 < nbSeq) return error(VARN_errCorruptData);
        }
        if (i >= kPrefetchDepth) {
          Sequence const& due = ring[(i - kPrefetchDepth) & kRingMask];
          size_t const r = kSplit ? executeWithLiterals(op, oend, fastEnd, due, lits, dctx, h)
                                  : executeSequence(op, oend, fastEnd, due, &lits.cursor, lits.end, h);
          if (isError(r)) return r;
          op += r;
        }
      }
    } else if constexpr (!kSplit) {
      // The regular decoder's hot loop.
      const uint8_t* lit = lits.cursor;
      const uint8_t* const litEnd = lits.end;
      int left = nbSeq;
      // While the reader is in its fast region, a refill leaves at most 7
      // bits consumed; when no cells of the three tables read more than 56
      // bits together, every sequence then lies inside the container, so
      // neither the at-once read nor the refill (consumed stays below 64)
      // needs its test. Past the fast region, and for the last sequence
      // (whose state bits the end check needs), the general loop takes over.
      if (seqTableMaxBits(dctx->active.literalLengths) + seqTableMaxBits(dctx->active.matchLengths) +
                  seqTableMaxBits(dctx->active.offsets) <=
              kBoundedSequenceBits &&
          st.reader.consumed <= 7) {
        size_t r;
        switch (matchCheckFor(st, dctx->active.offsets, h, op)) {
          case MatchCheck::none:
            r = runBounded<kBmi2, MatchCheck::none>(st, left, op, lit, litEnd, oend, fastEnd, h);
            break;
          case MatchCheck::distanceSign:
            r = runBounded<kBmi2, MatchCheck::distanceSign>(st, left, op, lit, litEnd, oend, fastEnd, h);
            break;
          default:
            r = runBounded<kBmi2, MatchCheck::general>(st, left, op, lit, litEnd, oend, fastEnd, h);
        }
        if (VARN_UNLIKELY(r != 0)) return r;
      }
      for (; left > 0; --left) {
        Sequence const seq = decodeSequence<kBmi2>(st);
        if (size_t const r = executeRegular<MatchCheck::general>(op, lit, seq, litEnd, oend, fastEnd, h); VARN_UNLIKELY(r != 0))
          return r;
        refill(st.reader);
      }
      lits.cursor = lit;
    } else {
      for (int i = 0; i < nbSeq; ++i) {
        Sequence const seq = decodeSequence<kBmi2>(st);
        size_t const r = executeWithLiterals(op, oend, fastEnd, seq, lits, dctx, h);
        if (isError(r)) return r;
        op += r;
        refill(st.reader);
      }
    }
    if (!streamEndsCleanly(st.reader, st.lastStateBits)) return error(VARN_errCorruptData);
    finalRep[0] = st.rep0;
    finalRep[1] = st.rep1;
    finalRep[2] = st.rep2;
  }

  // Literals after the last sequence.
  if (kSplit && lits.split) {
    size_t const head = size_t(lits.end - lits.cursor);
    if (head > size_t(oend - op)) return error(VARN_errDestinationTooSmall);
    if (head) std::memmove(op, lits.cursor, head);
    op += head;
    lits.cursor = dctx->literals.spill;
    lits.end = dctx->literals.spill + kLiteralSpillSize;
    dctx->literals.placement = LiteralPlacement::awayFromOutput;
  }
  size_t const rest = size_t(lits.end - lits.cursor);
  if (rest > size_t(oend - op)) return error(VARN_errDestinationTooSmall);
  if (op != nullptr && rest != 0) {
    std::memmove(op, lits.cursor, rest);
    op += rest;
  }
  for (int i = 0; i < 3; ++i) dctx->tables.repeatOffsets[i] = uint32_t(finalRep[i]);
  return size_t(op - dst);
}

// One out-of-line build per decoder body and processor path. The BMI2
// builds are the same code compiled for shifts that take their count in any
// register, which the bit reads and the state updates use on every
// sequence; their results are identical to the portable ones.
template <bool kSplit, bool kPrefetch>
struct SequenceDecoder {
  template <Isa kIsa>
  static VARN_FORCE_INLINE size_t run(DCtx* dctx, uint8_t* dst, size_t dstCapacity, const uint8_t* src,
                                      size_t srcSize, int nbSeq) {
    return decodeSequencesBody<kSplit, kPrefetch, kIsa == Isa::bmi2>(dctx, dst, dstCapacity, src, srcSize, nbSeq);
  }
};
template <bool kSplit, bool kPrefetch>
using SequenceDecoderBuilds =
    ScalarBuilds<SequenceDecoder<kSplit, kPrefetch>, size_t(DCtx*, uint8_t*, size_t, const uint8_t*, size_t, int)>;

}  // namespace

size_t decodeSequences(DCtx* dctx, SeqDecoderKind kind, void* dst, size_t dstCapacity, const void* src,
                       size_t srcSize, int nbSeq) {
  uint8_t* const d = static_cast<uint8_t*>(dst);
  const uint8_t* const s = static_cast<const uint8_t*>(src);
  bool const split = dctx->literals.placement == LiteralPlacement::spanningBoth;
  Isa const isa = scalarIsa(dctx->cpu);
  switch (kind) {
    case SeqDecoderKind::prefetching:
      return split ? SequenceDecoderBuilds<true, true>::call(isa, dctx, d, dstCapacity, s, srcSize, nbSeq)
                   : SequenceDecoderBuilds<false, true>::call(isa, dctx, d, dstCapacity, s, srcSize, nbSeq);
    default:
      // The split body is needed exactly when the literals are split; the
      // regular one serves every other layout.
      return split ? SequenceDecoderBuilds<true, false>::call(isa, dctx, d, dstCapacity, s, srcSize, nbSeq)
                   : SequenceDecoderBuilds<false, false>::call(isa, dctx, d, dstCapacity, s, srcSize, nbSeq);
  }
}

}  // namespace varn
