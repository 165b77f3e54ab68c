// The optimal parser: at every position the sorted binary tree lists every
// match longer than the ones already known (repeat offsets first), and a
// forward dynamic program over up to 4096 positions picks the cheapest way,
// in estimated bits, to cover the input with literals and matches.
//
// Prices come from adaptive counters of the symbols the entropy stage codes
// (literal bytes, literal-length, match-length and offset codes). A symbol's
// cost is weight(sum) - weight(count), a fixed-point log2 in 1/256 bit.
// Optimisation level 0 (btopt) uses whole-bit weights and two shortcuts;
// level 2 (btultra, btultra2) uses fractional weights and searches
// everywhere. The counters start from the previous block's entropy tables
// when a dictionary supplied them, from the block's own byte histogram
// otherwise, and are scaled down at each block so that recent data dominates.
//
// The tree is the one of btlazy2's dictionaries: two u32 per position at
// 2 * (i & treeMask), the smaller and the larger child, always sorted here.
// Insertion ahead of a collection goes through updateTree.
#include "compress/match_opt.h"

#include <cstring>
#include <type_traits>

#include "common/mem.h"
#include "compress/block_state.h"
#include "entropy/fse_compress.h"
#include "compress/hash.h"
#include "entropy/huf_compress.h"
#include "compress/ldm_block.h"
#include "compress/match_bt.h"
#include "compress/match_finder.h"
#include "compress/match_lazy.h"
#include "compress/raw_seq.h"
#include "compress/sequences_encode.h"

namespace varn {
namespace {

constexpr uint32_t kMaxReuseDistance3 = 1u << 18;  // three-byte matches farther away never pay
constexpr unsigned kPredefinedThreshold = 8;      // blocks this small are priced without statistics
constexpr uint32_t kLitLengthPriceCap = 131071;  // the longest literal length a block can need + 1

// Fixed-point log2 of s + 1: whole bits at level 0, linear between powers of
// two (8 fractional bits) at level 2.
template <int kLevel>
VARN_FORCE_INLINE uint32_t weight(uint32_t s) {
  uint32_t const t = s + 1;
  uint32_t const h = highBit32(t);
  if constexpr (kLevel == 0) {
    return h * kBitUnit;
  } else {
    return h * kBitUnit + ((t << 8) >> h);
  }
}

VARN_FORCE_INLINE bool literalsPriced(const PriceState& ps) { return ps.literalMode != VARN_switchOff; }

uint32_t sumOf(const uint32_t* counts, unsigned n) {
  uint32_t s = 0;
  for (unsigned i = 0; i < n; ++i) s += counts[i];
  return s;
}

// Halves (or more) every counter, keeping each at least 1, once the sum
// has grown past 2^logThreshold; returns the new sum.
uint32_t scaleDown(uint32_t* counts, unsigned n, uint32_t sum, unsigned logThreshold) {
  if (sum < (uint32_t(1) << logThreshold)) return sum;
  unsigned const shift = highBit32(sum >> (logThreshold - 1));
  for (unsigned i = 0; i < n; ++i) counts[i] = 1 + (counts[i] >> shift);
  return sumOf(counts, n);
}

template <int kLevel>
void setSumWeights(PriceState& ps) {
  if (literalsPriced(ps)) ps.literalTotalCost = weight<kLevel>(ps.literalTotal);
  ps.litLengthTotalCost = weight<kLevel>(ps.litLengthTotal);
  ps.matchLengthTotalCost = weight<kLevel>(ps.matchLengthTotal);
  ps.offsetCodeTotalCost = weight<kLevel>(ps.offsetCodeTotal);
}

// The largest number of bits an FSE table spends on a symbol, 0 when the
// table does not describe it.
unsigned fseMaxBits(const uint32_t* ct, unsigned symbol, unsigned tableLogLimit) {
  unsigned const log = fseCTableLog(ct);
  if (log == 0 || log > tableLogLimit || symbol > fseCTableMaxSymbol(ct)) return 0;
  return (fseSymbolBias(ct, symbol) + 0xFFFFu) >> 16;
}

// Counters of a code table derived from an FSE table: a symbol coded in n
// bits at most gets 1 << (10 - n).
void countsFromFse(uint32_t* counts, unsigned n, const uint32_t* ct, unsigned tableLogLimit) {
  for (unsigned s = 0; s < n; ++s) {
    unsigned const bits = fseMaxBits(ct, s, tableLogLimit);
    counts[s] = bits == 0 || bits > 10 ? 1 : uint32_t(1) << (10 - bits);
  }
}

// The statistics at the start of a block of size bytes at src.
template <int kLevel>
void startBlockStatistics(PriceState& ps, const uint8_t* src, size_t size) {
  bool const lits = literalsPriced(ps);
  ps.costMode = costFromStatistics;
  if (ps.litLengthTotal == 0) {
    if (size <= kPredefinedThreshold) ps.costMode = costPredefined;
    const BlockEntropyState* const prev = static_cast<const BlockEntropyState*>(ps.entropySource);
    if (prev != nullptr && prev->huffmanReuse == VARN_reuseValid) {
      // Tables that came with a dictionary: counters that reproduce their
      // code lengths.
      ps.costMode = costFromStatistics;
      if (lits) {
        for (unsigned u = 0; u < kLiteralSymbolCount; ++u) {
          unsigned const bits = hufEltBits(prev->huffmanTable[1 + u]);
          ps.literalCounts[u] = bits == 0 || bits > 11 ? 1 : uint32_t(1) << (11 - bits);
        }
        ps.literalTotal = sumOf(ps.literalCounts, kLiteralSymbolCount);
      }
      countsFromFse(ps.litLengthCounts, kLitLengthCodeCount, prev->literalLengthTable, kLitLengthTableLogMax);
      countsFromFse(ps.matchLengthCounts, kMatchLengthCodeCount, prev->matchLengthTable, kMatchLengthTableLogMax);
      countsFromFse(ps.offsetCodeCounts, kOffsetCodeCount, prev->offsetTable, kOffsetTableLogMax);
    } else {
      if (lits) {
        for (unsigned u = 0; u < kLiteralSymbolCount; ++u) ps.literalCounts[u] = 0;
        for (size_t i = 0; i < size; ++i) ++ps.literalCounts[src[i]];
        for (unsigned u = 0; u < kLiteralSymbolCount; ++u) {
          uint32_t const c = ps.literalCounts[u];
          ps.literalCounts[u] = (c > 0 ? 1 : 0) + (c >> 8);
        }
        ps.literalTotal = sumOf(ps.literalCounts, kLiteralSymbolCount);
      }
      for (unsigned i = 0; i < kLitLengthCodeCount; ++i) ps.litLengthCounts[i] = i == 0 ? 4 : i == 1 ? 2 : 1;
      for (unsigned i = 0; i < kMatchLengthCodeCount; ++i) ps.matchLengthCounts[i] = 1;
      static constexpr uint32_t kBaseOffsetCounts[kOffsetCodeCount] = {6, 2, 1, 1, 2, 3, 4, 4, 4, 3, 2, 1, 1, 1, 1, 1,
                                                                       1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
      std::memcpy(ps.offsetCodeCounts, kBaseOffsetCounts, sizeof kBaseOffsetCounts);
    }
    ps.litLengthTotal = sumOf(ps.litLengthCounts, kLitLengthCodeCount);
    ps.matchLengthTotal = sumOf(ps.matchLengthCounts, kMatchLengthCodeCount);
    ps.offsetCodeTotal = sumOf(ps.offsetCodeCounts, kOffsetCodeCount);
  } else {
    if (lits) ps.literalTotal = scaleDown(ps.literalCounts, kLiteralSymbolCount, ps.literalTotal, 13);
    ps.litLengthTotal = scaleDown(ps.litLengthCounts, kLitLengthCodeCount, ps.litLengthTotal, 12);
    ps.matchLengthTotal = scaleDown(ps.matchLengthCounts, kMatchLengthCodeCount, ps.matchLengthTotal, 12);
    ps.offsetCodeTotal = scaleDown(ps.offsetCodeCounts, kOffsetCodeCount, ps.offsetCodeTotal, 12);
  }
  setSumWeights<kLevel>(ps);
}

template <int kLevel>
VARN_FORCE_INLINE uint32_t literalsPrice(const PriceState& ps, const uint8_t* lits, uint32_t n) {
  if (n == 0) return 0;
  if (!literalsPriced(ps)) return n * 8 * kBitUnit;
  if (ps.costMode == costPredefined) return n * 6 * kBitUnit;
  uint32_t price = 0;
  uint32_t const cap = ps.literalTotalCost - kBitUnit;  // no literal is priced below one bit
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t const w = weight<kLevel>(ps.literalCounts[lits[i]]);
    price += ps.literalTotalCost - (w < cap ? w : cap);
  }
  return price;
}

// Literal-length and match prices. Outside the predefined mode every part
// of a price that depends on a code alone (its extra bits and the weight of
// its count against the total) comes from a table per code kind, filled from
// the statistics whenever their summed weights change (at the block start
// and after every stretch): the parser prices many lengths for each of a
// few codes in between. The parts add up modulo 2^32 exactly as the direct
// sums do, so every price is the same.
template <int kLevel>
struct Prices {
  const PriceState& ps;
  uint32_t litLengthCode[kLitLengthCodeCount] = {};
  uint32_t matchLengthCode[kMatchLengthCodeCount] = {};
  uint32_t offsetCode[kOffsetCodeCount] = {};
  // matchLengthCode[] of each length less the minimum that has a code of
  // its own in the code table (below 128), so that the innermost loop reads
  // one table instead of two.
  static constexpr uint32_t kShortLengths = 128;
  uint32_t shortLength[kShortLengths] = {};

  explicit Prices(const PriceState& s) : ps(s) {}

  void refresh() {
    if (ps.costMode == costPredefined) return;
    for (unsigned c = 0; c < kLitLengthCodeCount; ++c)
      litLengthCode[c] = kLitLengthExtraBits[c] * kBitUnit + ps.litLengthTotalCost -
                         weight<kLevel>(ps.litLengthCounts[c]);
    for (unsigned c = 0; c < kMatchLengthCodeCount; ++c)
      matchLengthCode[c] = kMatchLengthExtraBits[c] * kBitUnit + ps.matchLengthTotalCost -
                           weight<kLevel>(ps.matchLengthCounts[c]);
    for (uint32_t b = 0; b < kShortLengths; ++b) shortLength[b] = matchLengthCode[varn::matchLengthCode(b)];
    for (unsigned o = 0; o < kOffsetCodeCount; ++o) {
      uint32_t price = o * kBitUnit + ps.offsetCodeTotalCost - weight<kLevel>(ps.offsetCodeCounts[o]);
      // Distances from about 1 MiB cost the decoder cache misses: btopt avoids them.
      if (kLevel == 0 && o >= 20) price += (o - 19) * 2 * kBitUnit;
      offsetCode[o] = price;
    }
  }

  VARN_FORCE_INLINE uint32_t litLength(uint32_t length) const {
    if (ps.costMode == costPredefined) return weight<kLevel>(length);
    // The largest literal length of a block is one past the largest a code
    // covers within 16 extra bits: price it one bit above that.
    uint32_t const extra = length == kLitLengthPriceCap + 1 ? kBitUnit : 0;
    if (extra) length = kLitLengthPriceCap;
    return extra + litLengthCode[varn::literalLengthCode(length)];
  }

  // A match's price is offsetPart(its offset code) + lengthPart(its length).
  VARN_FORCE_INLINE uint32_t offsetPart(uint32_t code) const {
    uint32_t const o = highBit32(code);
    if (ps.costMode == costPredefined) return (16 + o) * kBitUnit;
    return offsetCode[o] + kBitUnit / 5;  // fewer sequences are cheaper to decode
  }
  VARN_FORCE_INLINE uint32_t lengthPart(uint32_t length) const {
    uint32_t const mlBase = length - kMinMatchBase;
    if (ps.costMode == costPredefined) return weight<kLevel>(mlBase);
    return mlBase < kShortLengths ? shortLength[mlBase] : matchLengthCode[varn::matchLengthCode(mlBase)];
  }
};

void updateStatistics(PriceState& ps, uint32_t litLength, const uint8_t* lits, uint32_t offsetCode,
                      uint32_t matchLength) {
  if (literalsPriced(ps)) {
    for (uint32_t i = 0; i < litLength; ++i) ps.literalCounts[lits[i]] += 2;
    ps.literalTotal += 2 * litLength;
  }
  ++ps.litLengthCounts[literalLengthCode(litLength)];
  ++ps.litLengthTotal;
  ++ps.offsetCodeCounts[highBit32(offsetCode)];
  ++ps.offsetCodeTotal;
  ++ps.matchLengthCounts[matchLengthCode(matchLength - kMinMatchBase)];
  ++ps.matchLengthTotal;
}

// Inserts cursor..p - 1 into the three-byte table; returns its entry for p.
uint32_t insertThreeByte(MatchState& ms, uint32_t* cursor, const uint8_t* p) {
  uint32_t* const table = ms.threeByteTable;
  unsigned const log = ms.threeByteHashLog;
  const uint8_t* const base = ms.window.origin;
  uint32_t const x = indexOf(ms.window, p);
  uint32_t const first = *cursor < ms.window.segmentStartIndex ? ms.window.segmentStartIndex : *cursor;
  for (uint32_t idx = first; idx < x; ++idx) table[hash3Ptr(base + idx, log)] = idx;
  *cursor = x;
  return table[hash3Ptr(p, log)];
}

// The first bytes of a match, minLen of them (3 or 4), are equal.
template <unsigned kMinLen>
VARN_FORCE_INLINE bool prefixEqual(const uint8_t* a, const uint8_t* b) {
  if constexpr (kMinLen == 3) return ((readLE32(a) ^ readLE32(b)) & 0xFFFFFFu) == 0;
  else return read32(a) == read32(b);
}

// The collector for one dictionary mode and hashed length (3..6).
template <DictMode kMode, unsigned kMls>
unsigned collectMatches(MatchCandidate* out, MatchState& ms, uint32_t* cursor3, const uint8_t* p,
                        const uint8_t* end, const uint32_t rep[3], uint32_t ll0, uint32_t lengthToBeat) {
  constexpr unsigned kMinLen = kMls == 3 ? 3 : 4;
  VARN_CParams const& cp = ms.params;
  const uint8_t* const base = ms.window.origin;
  if (p < base + ms.insertCursor) return 0;  // inside a stretch the tree skipped
  updateTree(ms, p, end);

  uint32_t const sufficient = cp.targetMatchLength < kParseLengthMax - 1 ? cp.targetMatchLength : kParseLengthMax - 1;
  uint32_t* const head = ms.primaryTable;
  uint32_t* const tree = ms.secondaryTable;
  uint32_t const treeMask = (uint32_t(1) << (cp.chainTableLog - 1)) - 1;
  uint32_t const x = indexOf(ms.window, p);
  uint32_t const S = ms.window.segmentStartIndex;
  const uint8_t* const prefixStart = base + S;
  const uint8_t* const extBase = ms.window.extOrigin;
  const uint8_t* const extEnd = extBase + S;
  uint32_t low = reachableStart(ms, x, cp.windowSizeLog);
  if (low == 0) low = 1;
  uint32_t const treeLow = treeMask >= x ? 0 : x - treeMask;
  unsigned compares = 1u << cp.searchDepthLog;
  size_t best = lengthToBeat - 1;
  unsigned n = 0;

  // The attached dictionary: its index j is context index j + delta.
  const MatchState* const dms = kMode == dictMatchState ? ms.attachedDict : nullptr;
  const uint8_t* dBase = nullptr;
  const uint8_t* dEnd = nullptr;
  uint32_t dEndIndex = 0, delta = 0, dValid = 0;
  if constexpr (kMode == dictMatchState) {
    dBase = dms->window.origin;
    dEnd = dms->window.segmentEnd;
    dEndIndex = uint32_t(dEnd - dBase);
    delta = S - dEndIndex;
    dValid = dms->window.validStartIndex;
  }

  // Repeat offsets: R[0..2] after literals, R[1], R[2], R[0] - 1 without.
  for (uint32_t k = ll0; k < ll0 + 3; ++k) {
    uint32_t const r = k == 3 ? rep[0] - 1 : rep[k];
    size_t len = 0;
    if (r - 1 < x - S) {
      if (x - r >= low && prefixEqual<kMinLen>(p, p - r))
        len = kMinLen + countMatchLength(p + kMinLen, p - r + kMinLen, end);
    } else if constexpr (kMode == extDict) {
      // In the external segment, and not within 3 bytes of its end.
      if (r - 1 < x - low && uint32_t((S - 1) - (x - r)) >= 3) {
        const uint8_t* const m = extBase + (x - r);
        if (prefixEqual<kMinLen>(p, m)) len = kMinLen + count2Segments(p + kMinLen, m + kMinLen, end, extEnd, prefixStart);
      }
    } else if constexpr (kMode == dictMatchState) {
      if (r - 1 < x - (dValid + delta) && uint32_t((S - 1) - (x - r)) >= 3) {
        const uint8_t* const m = dBase + (x - r - delta);
        if (prefixEqual<kMinLen>(p, m)) len = kMinLen + count2Segments(p + kMinLen, m + kMinLen, end, dEnd, prefixStart);
      }
    }
    if (len > best) {
      best = len;
      out[n++] = MatchCandidate{k - ll0 + 1, uint32_t(len)};
      if (len > sufficient || p + len == end) return n;
    }
  }

  // Three-byte matches, near ones only, never in a dictionary.
  if (kMls == 3 && best < 3 && ms.threeByteTable != nullptr) {
    uint32_t const j = insertThreeByte(ms, cursor3, p);
    if (j >= low && x - j < kMaxReuseDistance3) {
      size_t len = 0;
      if (kMode != extDict || j >= S) {
        if (j >= S) len = countMatchLength(p, base + j, end);
      } else {
        len = count2Segments(p, extBase + j, end, extEnd, prefixStart);
      }
      if (len >= 3) {
        best = len;
        n = 1;
        out[0] = MatchCandidate{offsetCodeOfDistance(x - j), uint32_t(len)};
        if (len > sufficient || p + len == end) {
          ms.insertCursor = x + 1;
          return 1;
        }
      }
    }
  }

  // The tree: every node visited that beats the best so far is a candidate;
  // p is inserted on the way down.
  size_t const h = hashPtr<kMls>(p, cp.hashTableLog);
  uint32_t j = head[h];
  head[h] = x;
  TreeLinks links(tree + 2 * size_t(x & treeMask));
  uint32_t reachEnd = x + 8 + 1;
  uint32_t sink;
  bool reachedEnd = false;

  size_t const room = size_t(end - p);
  for (; compares > 0 && j >= low; --compares) {
    uint32_t* const next = tree + 2 * size_t(j & treeMask);
    size_t len = links.commonLength();
    const uint8_t* m;
    if (kMode != extDict || j + len >= S) {
      m = base + j;
      len = extendMatch(p, m, len, room);
    } else {
      m = extBase + j;
      len += count2Segments(p + len, m + len, end, extEnd, prefixStart);
      if (j + len >= S) m = base + j;  // the next byte lies in the current segment
    }
    if (len > best) {
      if (len > reachEnd - j) reachEnd = j + uint32_t(len);
      best = len;
      out[n++] = MatchCandidate{offsetCodeOfDistance(x - j), uint32_t(len)};
      if (len > kParseLengthMax || len == room) {
        reachedEnd = true;
        break;
      }
    }
    if (len == room) break;  // never read past the input
    if (!links.link(m[len] < p[len], j, next, len, treeLow, &sink)) break;
  }
  links.close();

  // The dictionary's tree, sorted when it was digested; read only.
  if constexpr (kMode == dictMatchState) {
    if (!reachedEnd && compares > 0 && dms->secondaryTable != nullptr) {
      const uint32_t* const dTree = dms->secondaryTable;
      uint32_t const dTreeMask = (uint32_t(1) << (dms->params.chainTableLog - 1)) - 1;
      uint32_t const dTreeLow = dTreeMask >= dEndIndex - dValid ? dValid : dEndIndex - dTreeMask;
      // The dictionary was sorted with its own hashed length.
      unsigned const dMls = lazyHashLength(dms->params.minMatchLength);
      uint32_t dj = dms->primaryTable[hashBytes(p, dms->params.hashTableLog, dMls)];
      size_t dSmaller = 0, dLarger = 0;
      for (; compares > 0 && dj > dValid && dj < dEndIndex; --compares) {
        const uint32_t* const next = dTree + 2 * size_t(dj & dTreeMask);
        size_t len = dSmaller < dLarger ? dSmaller : dLarger;
        const uint8_t* const m = dBase + dj;
        len += count2Segments(p + len, m + len, end, dEnd, prefixStart);
        if (len > best) {
          uint32_t const matchIndex = dj + delta;
          if (len > reachEnd - matchIndex) reachEnd = matchIndex + uint32_t(len);
          best = len;
          out[n++] = MatchCandidate{offsetCodeOfDistance(x - matchIndex), uint32_t(len)};
          if (len > kParseLengthMax || p + len == end) break;
        }
        if (p + len == end) break;
        if (dj <= dTreeLow) break;
        uint8_t const matchByte = dj + len >= dEndIndex ? prefixStart[dj + len - dEndIndex] : m[len];
        if (matchByte < p[len]) {
          dSmaller = len;
          dj = next[1];
        } else {
          dLarger = len;
          dj = next[0];
        }
      }
    }
  }

  ms.insertCursor = reachEnd - 8;
  return n;
}

template <DictMode kMode>
constexpr MatchCollector kCollectorsOfMode[4] = {collectMatches<kMode, 3>, collectMatches<kMode, 4>,
                                                 collectMatches<kMode, 5>, collectMatches<kMode, 6>};

MatchCollector collectorFor(DictMode mode, unsigned minMatchLength) {
  unsigned const m = minMatchLength < 3 ? 3 : (minMatchLength > 6 ? 6 : minMatchLength);
  switch (mode) {
    case extDict: return kCollectorsOfMode<extDict>[m - 3];
    case dictMatchState: return kCollectorsOfMode<dictMatchState>[m - 3];
    default: return kCollectorsOfMode<noDict>[m - 3];
  }
}

VARN_FORCE_INLINE void copyReps(uint32_t dst[3], const uint32_t src[3]) {
  dst[0] = src[0];
  dst[1] = src[1];
  dst[2] = src[2];
}

// Long-distance candidates of a block, read through a private copy of the
// block's raw sequence store (the caller advances the real one by the block
// size afterwards). [start, end) is the next candidate match, in block
// positions; kNoCandidate when none is left in the block.
constexpr uint32_t kNoCandidate = 0xFFFFFFFFu;

struct LdmCursor {
  RawSeqStore seqs;
  uint32_t start;
  uint32_t end;
  uint32_t offset;
};

LdmCursor ldmCursorOf(const RawSeqStore* store) {
  LdmCursor c{};
  if (store) c.seqs = *store;
  return c;
}

bool ldmCursorDone(const LdmCursor& c) { return c.seqs.count == 0 || c.seqs.cursor >= c.seqs.count; }

// Fetches the next candidate at block position q with r bytes left in the
// block, and consumes the store up to its end (or the block end).
void ldmNextCandidate(LdmCursor& c, uint32_t q, uint32_t r) {
  if (ldmCursorDone(c)) {
    c.start = c.end = kNoCandidate;
    return;
  }
  RawSeq const seq = c.seqs.items[c.seqs.cursor];
  uint32_t const done = uint32_t(c.seqs.cursorOffset);
  uint32_t const litLeft = done < seq.literalSpan ? seq.literalSpan - done : 0;
  uint32_t const matchLeft = litLeft ? seq.matchSpan : seq.matchSpan - (done - seq.literalSpan);
  if (litLeft >= r) {
    c.start = c.end = kNoCandidate;
    ldmSkipRawSeqStoreBytes(c.seqs, r);
    return;
  }
  c.start = q + litLeft;
  c.end = c.start + matchLeft;
  c.offset = seq.distance;
  if (c.end > q + r) {
    c.end = q + r;
    ldmSkipRawSeqStoreBytes(c.seqs, r);
  } else {
    ldmSkipRawSeqStoreBytes(c.seqs, litLeft + matchLeft);
  }
}

// Offers the long-distance match covering block position q, when it is
// longer than every candidate found so far.
void ldmAddCandidate(LdmCursor& c, MatchCandidate* matches, unsigned* count, uint32_t q, uint32_t r) {
  if (ldmCursorDone(c)) return;
  if (q >= c.end) {
    if (q > c.end) ldmSkipRawSeqStoreBytes(c.seqs, q - c.end);
    ldmNextCandidate(c, q, r);
  }
  if (q < c.start || q >= c.end) return;
  uint32_t const length = c.end - q;
  if (length < kMinMatchBase) return;
  if (*count == 0 || (length > matches[*count - 1].length && *count < kParseLengthMax)) {
    matches[*count] = MatchCandidate{offsetCodeOfDistance(c.offset), length};
    ++*count;
  }
}

// One block of the optimal parser at optimisation level kLevel (0 or 2).
template <int kLevel, DictMode kMode>
size_t parseBlockOpt(MatchState& ms, SeqStore& store, uint32_t rep[3], const void* src, size_t size) {
  PriceState& ps = ms.priceState;
  const uint8_t* const istart = static_cast<const uint8_t*>(src);
  const uint8_t* const iend = istart + size;
  const uint8_t* const base = ms.window.origin;
  const uint8_t* const prefixStart = base + ms.window.segmentStartIndex;
  VARN_CParams const& cp = ms.params;
  MatchCollector const collect = collectorFor(kMode, cp.minMatchLength);
  uint32_t const sufficient = cp.targetMatchLength < kParseLengthMax - 1 ? cp.targetMatchLength : kParseLengthMax - 1;
  uint32_t const minLen = cp.minMatchLength == 3 ? 3 : 4;
  uint32_t cursor3 = ms.insertCursor;
  MatchCandidate* const matches = ps.matchCandidates;
  ParseNode* const node = ps.nodes;

  LdmCursor ldm = ldmCursorOf(ms.ldmCandidates);
  ldmNextCandidate(ldm, 0, uint32_t(size));

  startBlockStatistics<kLevel>(ps, istart, size);
  if (size <= 8) return size;  // nothing is searched 8 bytes before the end
  Prices<kLevel> prices(ps);
  prices.refresh();
  const uint8_t* const searchEnd = iend - 8;
  const uint8_t* p = istart;
  const uint8_t* litStart = istart;
  p += (p == prefixStart);

  while (p < searchEnd) {
    uint32_t const litLen0 = uint32_t(p - litStart);
    unsigned count = collect(matches, ms, &cursor3, p, iend, rep, litLen0 == 0, minLen);
    ldmAddCandidate(ldm, matches, &count, uint32_t(p - istart), uint32_t(iend - p));
    if (count == 0) {
      ++p;
      continue;
    }

    node[0].price = int32_t(prices.litLength(litLen0));
    node[0].offsetCode = 0;
    node[0].matchLength = 0;
    node[0].literalLength = litLen0;
    copyReps(node[0].repeatOffsets, rep);

    ParseNode last;
    uint32_t cur;
    {
      MatchCandidate const longest = matches[count - 1];
      if (longest.length > sufficient) {
        last = ParseNode{0, longest.offsetCode, longest.length, litLen0, {0, 0, 0}};
        cur = 0;
        goto shortestPath;
      }
    }
    {
      for (uint32_t pos = 1; pos < minLen; ++pos) node[pos].price = kInfinitePrice;
      uint32_t pos = minLen;
      int32_t const base0 = node[0].price + int32_t(prices.litLength(0));
      for (unsigned i = 0; i < count; ++i) {
        uint32_t const code = matches[i].offsetCode;
        uint32_t const offsetPrice = prices.offsetPart(code);
        for (; pos <= matches[i].length; ++pos) {
          node[pos].price = base0 + int32_t(offsetPrice + prices.lengthPart(pos));
          node[pos].offsetCode = code;
          node[pos].matchLength = pos;
          node[pos].literalLength = litLen0;
        }
      }
      uint32_t lastPos = pos - 1;
      node[pos].price = kInfinitePrice;

      for (cur = 1; cur <= lastPos; ++cur) {
        const uint8_t* const q = p + cur;
        {
          ParseNode const& prev = node[cur - 1];
          uint32_t const litLen = prev.matchLength == 0 ? prev.literalLength + 1 : 1;
          int32_t const price = prev.price + int32_t(literalsPrice<kLevel>(ps, q - 1, 1)) +
                                int32_t(prices.litLength(litLen)) - int32_t(prices.litLength(litLen - 1));
          if (price <= node[cur].price) {
            node[cur].price = price;
            node[cur].offsetCode = 0;
            node[cur].matchLength = 0;
            node[cur].literalLength = litLen;
          }
        }
        if (node[cur].matchLength != 0) {
          uint32_t const from = cur - node[cur].matchLength;
          copyReps(node[cur].repeatOffsets, node[from].repeatOffsets);
          updateRepeatOffsets(node[cur].repeatOffsets, node[cur].offsetCode, node[cur].literalLength == 0);
        } else {
          copyReps(node[cur].repeatOffsets, node[cur - 1].repeatOffsets);
        }

        if (q > searchEnd) continue;
        if (cur == lastPos) break;
        if (kLevel == 0 && node[cur + 1].price <= node[cur].price + kBitUnit / 2) continue;

        bool const endsMatch = node[cur].matchLength != 0;
        uint32_t const litLen = endsMatch ? 0 : node[cur].literalLength;
        unsigned found = collect(matches, ms, &cursor3, q, iend, node[cur].repeatOffsets, endsMatch, minLen);
        ldmAddCandidate(ldm, matches, &found, uint32_t(q - istart), uint32_t(iend - q));
        if (found == 0) continue;

        MatchCandidate const longest = matches[found - 1];
        if (longest.length > sufficient || cur + longest.length >= kParseLengthMax) {
          last = ParseNode{0, longest.offsetCode, longest.length, litLen, {0, 0, 0}};
          cur = litLen > cur ? 0 : cur - litLen;
          goto shortestPath;
        }

        int32_t const basePrice = node[cur].price + int32_t(prices.litLength(0));
        for (unsigned i = 0; i < found; ++i) {
          uint32_t const code = matches[i].offsetCode;
          uint32_t const offsetPrice = prices.offsetPart(code);
          uint32_t const startLength = i > 0 ? matches[i - 1].length + 1 : minLen;
          // A 64-bit position lets the compiler step the node address with
          // the length; btopt, whose loop stops at the first length that is
          // no cheaper and so runs few times, measures better with 32 bits.
          using Position = std::conditional_t<(kLevel > 0), size_t, uint32_t>;
          for (uint32_t length = matches[i].length; length >= startLength; --length) {
            Position const pos = Position(cur) + length;
            int32_t const price = basePrice + int32_t(offsetPrice + prices.lengthPart(length));
            if (pos > lastPos || price < node[pos].price) {
              while (lastPos < pos) {
                ++lastPos;
                node[lastPos].price = kInfinitePrice;
                node[lastPos].matchLength = 0;
                node[lastPos].literalLength = 0;
              }
              node[pos].price = price;
              node[pos].offsetCode = code;
              node[pos].matchLength = length;
              node[pos].literalLength = litLen;
            } else if (kLevel == 0) {
              break;
            }
          }
        }
        node[lastPos + 1].price = kInfinitePrice;
      }

      last = node[lastPos];
      uint32_t const back = last.literalLength + last.matchLength;
      cur = lastPos > back ? lastPos - back : 0;
    }

  shortestPath:
    copyReps(rep, node[cur].repeatOffsets);
    if (last.matchLength != 0) updateRepeatOffsets(rep, last.offsetCode, last.literalLength == 0);

    {
      // Chain the stretch's sequences backwards into node[storeStart..storeEnd].
      uint32_t const storeEnd = cur + 1;
      uint32_t storeStart = storeEnd;
      node[storeEnd] = last;
      for (uint32_t pos = cur; pos > 0;) {
        uint32_t const back = node[pos].literalLength + node[pos].matchLength;
        --storeStart;
        node[storeStart] = node[pos];
        pos = pos > back ? pos - back : 0;
      }
      for (uint32_t i = storeStart; i <= storeEnd; ++i) {
        uint32_t const ll = node[i].literalLength, ml = node[i].matchLength;
        if (ml == 0) {
          p = litStart + ll;  // trailing literals stay pending
          continue;
        }
        updateStatistics(ps, ll, litStart, node[i].offsetCode, ml);
        appendSequence(store, ll, litStart, iend, node[i].offsetCode, ml);
        litStart += ll + ml;
        p = litStart;
      }
    }
    setSumWeights<kLevel>(ps);
    prices.refresh();
  }
  return size_t(iend - litStart);
}

}  // namespace

MatchCollector matchCollectorFor(DictMode mode, unsigned minMatchLength) {
  return collectorFor(mode, minMatchLength);
}

size_t compressBlockBtOpt(MatchState& ms, SeqStore& s, uint32_t rep[3], const void* src, size_t n) {
  return parseBlockOpt<0, noDict>(ms, s, rep, src, n);
}
size_t compressBlockBtOptExtDict(MatchState& ms, SeqStore& s, uint32_t rep[3], const void* src, size_t n) {
  return parseBlockOpt<0, extDict>(ms, s, rep, src, n);
}
size_t compressBlockBtOptDictMatchState(MatchState& ms, SeqStore& s, uint32_t rep[3], const void* src, size_t n) {
  return parseBlockOpt<0, dictMatchState>(ms, s, rep, src, n);
}
size_t compressBlockBtUltra(MatchState& ms, SeqStore& s, uint32_t rep[3], const void* src, size_t n) {
  return parseBlockOpt<2, noDict>(ms, s, rep, src, n);
}
size_t compressBlockBtUltraExtDict(MatchState& ms, SeqStore& s, uint32_t rep[3], const void* src, size_t n) {
  return parseBlockOpt<2, extDict>(ms, s, rep, src, n);
}
size_t compressBlockBtUltraDictMatchState(MatchState& ms, SeqStore& s, uint32_t rep[3], const void* src,
                                         size_t n) {
  return parseBlockOpt<2, dictMatchState>(ms, s, rep, src, n);
}

// The first block of a stream, with nothing before it, is parsed twice: the
// first pass only teaches the statistics (its sequences and repeat offsets
// are dropped), then the history it indexed is forgotten by moving the
// segment start past it, so the second pass sees the block afresh.
size_t compressBlockBtUltra2(MatchState& ms, SeqStore& s, uint32_t rep[3], const void* src, size_t n) {
  Window& w = ms.window;
  uint32_t const x = indexOf(w, src);
  if (ms.priceState.litLengthTotal == 0 && seqCount(s) == 0 && s.litEnd == s.litBegin &&
      w.validStartIndex == w.segmentStartIndex && ms.attachedDict == nullptr && ms.dictEndIndex == 0 &&
      n > kPredefinedThreshold && x == w.segmentStartIndex) {
    uint32_t scratchRep[3];
    copyReps(scratchRep, rep);
    parseBlockOpt<2, noDict>(ms, s, scratchRep, src, n);
    resetSeqStore(s);
    w.origin -= n;
    w.segmentStartIndex += uint32_t(n);
    w.validStartIndex = w.segmentStartIndex;
    ms.insertCursor = w.segmentStartIndex;
  }
  return parseBlockOpt<2, noDict>(ms, s, rep, src, n);
}

}  // namespace varn
