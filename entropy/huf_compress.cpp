// Huffman encoding.
//
// Table building: symbols are sorted by decreasing count (buckets, then a
// comparison sort of the few large-count buckets), a tree is built with the
// two-queue method (leaves and internal nodes are each produced in order, so
// the two smallest candidates are always at the queue heads), and the code
// lengths are then limited to the wanted maximum by a repayment scheme that
// lengthens the cheapest codes. The exact tie rules of every step fix the
// lengths, and the canonical assignment fixes the code values, so that the
// written description decodes to exactly this table.
//
// Stream encoding: the writer keeps pending bits at the top of a 64-bit
// accumulator. Appending a code is a right shift by its length and an OR of
// its left-aligned value; a flush stores the top bits as 8 little-endian
// bytes. The bytes are the ones a forward bit writer would produce.
#include "entropy/huf_compress.h"

#include <cstdint>
#include <cstring>

#include "common/cpu.h"
#include "common/error.h"
#include "common/mem.h"
#include "entropy/fse_compress.h"
#include "entropy/hist.h"
#include "varn_fse.h"
#include "varn_hist.h"

namespace varn {
namespace {

constexpr unsigned kMaxSymbol = kHufMaxSymbolValue;  // 255
constexpr unsigned kMaxLog = kHufTableLogMax;         // 12

void* alignUp(void* p, size_t& size, size_t alignment) {
  uintptr_t const addr = reinterpret_cast<uintptr_t>(p);
  size_t const pad = (alignment - (addr & (alignment - 1))) & (alignment - 1);
  if (pad > size) {
    size = 0;
    return p;
  }
  size -= pad;
  return static_cast<uint8_t*>(p) + pad;
}

// ---------------------------------------------------------------------------
// Building a table.

struct HufNode {
  uint32_t count;
  uint16_t parent;
  uint8_t symbol;
  uint8_t nbBits;
};
static_assert(sizeof(HufNode) == 8, "tree nodes are 8 bytes");

struct RankPosition {
  uint16_t base;
  uint16_t cursor;
};

// Sort buckets: counts below kDistinctCountCutoff each have a bucket of
// their own (no comparison needed); larger counts share one bucket per
// power of two, and only those buckets are sorted by comparison.
constexpr unsigned kRankPositionCount = 192;
constexpr unsigned kLogBucketsBegin = 158;
constexpr unsigned kDistinctCountCutoff = 165;

struct BuildTables {
  HufNode nodes[2 * (kMaxSymbol + 1)];  // [0] barrier, leaves from 1, internal nodes from 257
  RankPosition rankPosition[kRankPositionCount];
};
static_assert(sizeof(BuildTables) == HUF_BUILD_CTABLE_WORKSPACE_BYTES, "documented size");

unsigned bucketIndex(uint32_t count) {
  return count < kDistinctCountCutoff ? count : highBit32(count) + kLogBucketsBegin;
}

// Insertion sort by decreasing count; moves an element only past strictly
// smaller counts, so equal counts keep their order.
void insertionSort(HufNode* nodes, int lo, int hi) {
  for (int i = lo + 1; i <= hi; ++i) {
    HufNode const key = nodes[i];
    int j = i - 1;
    while (j >= lo && nodes[j].count < key.count) {
      nodes[j + 1] = nodes[j];
      j--;
    }
    nodes[j + 1] = key;
  }
}

// Lomuto partition around the last element, by decreasing count.
int partition(HufNode* nodes, int lo, int hi) {
  uint32_t const pivot = nodes[hi].count;
  int i = lo - 1;
  for (int j = lo; j < hi; ++j) {
    if (nodes[j].count > pivot) {
      i++;
      HufNode const t = nodes[i];
      nodes[i] = nodes[j];
      nodes[j] = t;
    }
  }
  HufNode const t = nodes[i + 1];
  nodes[i + 1] = nodes[hi];
  nodes[hi] = t;
  return i + 1;
}

// Quicksort by decreasing count, recursing into the smaller side so that the
// stack depth stays logarithmic. Its exact element moves decide the order of
// equal counts, which the code lengths depend on.
void quickSort(HufNode* nodes, int lo, int hi) {
  constexpr int kInsertionSortThreshold = 8;
  if (hi - lo < kInsertionSortThreshold) {
    insertionSort(nodes, lo, hi);
    return;
  }
  while (lo < hi) {
    int const p = partition(nodes, lo, hi);
    if (p - lo < hi - p) {
      quickSort(nodes, lo, p - 1);
      lo = p + 1;
    } else {
      quickSort(nodes, p + 1, hi);
      hi = p - 1;
    }
  }
}

// Places symbols 0 .. maxSymbol into leaves[] by decreasing count; equal
// counts below the cutoff keep increasing symbol order.
void sortLeaves(HufNode* leaves, const uint32_t* counts, unsigned maxSymbol, RankPosition* rank) {
  std::memset(rank, 0, sizeof(RankPosition) * kRankPositionCount);
  for (unsigned n = 0; n <= maxSymbol; ++n) rank[bucketIndex(counts[n])].base++;
  // Bucket b's symbols start after all symbols of higher buckets; that start
  // is kept in rank[b + 1] so that the placement below can use one index.
  for (unsigned n = kRankPositionCount - 1; n > 0; --n) {
    rank[n - 1].base = uint16_t(rank[n - 1].base + rank[n].base);
    rank[n - 1].cursor = rank[n - 1].base;
  }
  for (unsigned n = 0; n <= maxSymbol; ++n) {
    uint32_t const c = counts[n];
    unsigned const pos = rank[bucketIndex(c) + 1].cursor++;
    leaves[pos].count = c;
    leaves[pos].symbol = uint8_t(n);
  }
  for (unsigned n = kDistinctCountCutoff; n < kRankPositionCount - 1; ++n) {
    int const bucketSize = rank[n].cursor - rank[n].base;
    if (bucketSize > 1) quickSort(leaves + rank[n].base, 0, bucketSize - 1);
  }
}

// Builds the tree over the sorted leaves (at least two with non-zero counts)
// and sets every leaf's depth. huff[-1] must be writable (the barrier).
// Returns the position of the last leaf with a non-zero count.
int buildTree(HufNode* huff, unsigned maxSymbol) {
  constexpr int kStartNode = kMaxSymbol + 1;
  int last = int(maxSymbol);
  while (huff[last].count == 0) last--;
  int lowS = last;
  int nodeNb = kStartNode;
  int const nodeRoot = nodeNb + lowS - 1;
  int lowN = nodeNb;
  huff[nodeNb].count = huff[lowS].count + huff[lowS - 1].count;
  huff[lowS].parent = huff[lowS - 1].parent = uint16_t(nodeNb);
  nodeNb++;
  lowS -= 2;
  // Unbuilt internal nodes and the barrier in front of the leaves are never
  // the smaller candidate (counts stay below 2^30, see hufBuildCTable).
  for (int n = nodeNb; n <= nodeRoot; ++n) huff[n].count = 1u << 30;
  huff[-1].count = 1u << 31;

  while (nodeNb <= nodeRoot) {
    int const n1 = huff[lowS].count < huff[lowN].count ? lowS-- : lowN++;
    int const n2 = huff[lowS].count < huff[lowN].count ? lowS-- : lowN++;
    huff[nodeNb].count = huff[n1].count + huff[n2].count;
    huff[n1].parent = huff[n2].parent = uint16_t(nodeNb);
    nodeNb++;
  }

  huff[nodeRoot].nbBits = 0;
  for (int n = nodeRoot - 1; n >= kStartNode; --n)
    huff[n].nbBits = uint8_t(huff[huff[n].parent].nbBits + 1);
  for (int n = 0; n <= last; ++n) huff[n].nbBits = uint8_t(huff[huff[n].parent].nbBits + 1);
  return last;
}

// Limits code lengths to target on leaves 0 .. last (sorted by decreasing
// count, so lengths are non-decreasing with position). Codes beyond the
// target are cut to it, which overfills the code space by totalCost units of
// 2^-target; the debt is repaid by lengthening the least frequent code of a
// shorter length k bits below the target (gaining 2^(k-1) units), choosing k
// so that one long code is lengthened rather than two shorter ones when that
// is cheaper. An overshoot is given back by shortening target-length codes.
// Returns the resulting table log, or an error when no such code exists.
size_t limitLengths(HufNode* huff, int last, unsigned target) {
  unsigned const largestBits = huff[last].nbBits;
  if (largestBits <= target) return largestBits;
  if (largestBits - target >= 62) return error(VARN_errGeneric);

  int64_t totalCost = 0;
  int64_t const baseCost = int64_t(1) << (largestBits - target);
  int n = last;
  while (huff[n].nbBits > target) {
    totalCost += baseCost - (int64_t(1) << (largestBits - huff[n].nbBits));
    huff[n].nbBits = uint8_t(target);
    n--;
  }
  while (n >= 0 && huff[n].nbBits == target) n--;
  totalCost >>= (largestBits - target);

  constexpr uint32_t kNoSymbol = 0xF0F0F0F0;
  uint32_t rankLast[34];
  for (uint32_t& r : rankLast) r = kNoSymbol;
  {
    unsigned currentNbBits = target;
    for (int pos = n; pos >= 0; --pos) {
      if (huff[pos].nbBits >= currentNbBits) continue;
      currentNbBits = huff[pos].nbBits;
      rankLast[target - currentNbBits] = uint32_t(pos);
    }
  }

  while (totalCost > 0) {
    unsigned k = highBit32(uint32_t(totalCost)) + 1;
    if (k > 32) k = 32;
    for (; k > 1; --k) {
      uint32_t const highPos = rankLast[k];
      uint32_t const lowPos = rankLast[k - 1];
      if (highPos == kNoSymbol) continue;
      if (lowPos == kNoSymbol) break;
      if (uint64_t(huff[highPos].count) <= 2 * uint64_t(huff[lowPos].count)) break;
    }
    while (k <= kMaxLog && rankLast[k] == kNoSymbol) k++;
    if (k > kMaxLog) return error(VARN_errGeneric);
    totalCost -= int64_t(1) << (k - 1);
    huff[rankLast[k]].nbBits++;
    if (rankLast[k - 1] == kNoSymbol) rankLast[k - 1] = rankLast[k];
    if (rankLast[k] == 0) {
      rankLast[k] = kNoSymbol;
    } else {
      rankLast[k]--;
      if (huff[rankLast[k]].nbBits != target - k) rankLast[k] = kNoSymbol;
    }
  }

  while (totalCost < 0) {
    if (rankLast[1] == kNoSymbol) {
      // No code one bit shorter than the target: make one from the most
      // frequent target-length code.
      while (n >= 0 && huff[n].nbBits == target) n--;
      if (n + 1 > last) return error(VARN_errGeneric);
      huff[n + 1].nbBits--;
      rankLast[1] = uint32_t(n + 1);
      totalCost++;
      continue;
    }
    if (int(rankLast[1]) + 1 > last) return error(VARN_errGeneric);
    huff[rankLast[1] + 1].nbBits--;
    rankLast[1]++;
    totalCost++;
  }
  return target;
}

// Canonical code values from the lengths already stored in ct[1 + s]: codes
// of one length are consecutive in increasing symbol order, longer codes
// come first (lower values), and each length's first value follows from the
// count of the longer codes. This is the decoder's assignment.
void assignCanonicalValues(uint64_t* ct, unsigned maxSymbol, unsigned tableLog) {
  uint16_t nbPerRank[kMaxLog + 2] = {};
  uint16_t valPerRank[kMaxLog + 2] = {};
  for (unsigned s = 0; s <= maxSymbol; ++s) nbPerRank[hufEltBits(ct[1 + s])]++;
  uint16_t min = 0;
  for (unsigned n = tableLog; n > 0; --n) {
    valPerRank[n] = min;
    min = uint16_t((min + nbPerRank[n]) >> 1);
  }
  for (unsigned s = 0; s <= maxSymbol; ++s) {
    unsigned const nbBits = hufEltBits(ct[1 + s]);
    ct[1 + s] = makeHufElt(nbBits, valPerRank[nbBits]++);
  }
  ct[0] = tableLog;
}

}  // namespace

size_t hufBuildCTable(uint64_t* ct, const unsigned* counts, unsigned maxSymbol, unsigned maxNbBits,
                      void* workspace, size_t workspaceSize) {
  void* const aligned = alignUp(workspace, workspaceSize, alignof(BuildTables));
  if (workspaceSize < sizeof(BuildTables)) return error(VARN_errInsufficientWorkspace);
  if (maxSymbol > kMaxSymbol) return error(VARN_errExcessiveMaxSymbol);
  if (maxNbBits == 0) maxNbBits = kHufDefaultTableLog;
  BuildTables* const t = static_cast<BuildTables*>(aligned);
  std::memset(t->nodes, 0, sizeof(t->nodes));
  HufNode* const huff = t->nodes + 1;

  // The tree's placeholders rely on counts summing below 2^30: for larger
  // totals (only seen when counting very large sample sets) the counts are
  // scaled down, keeping every present symbol present.
  uint32_t scaled[kMaxSymbol + 1];
  uint64_t total = 0;
  unsigned cardinality = 0;
  for (unsigned s = 0; s <= maxSymbol; ++s) {
    total += counts[s];
    cardinality += counts[s] != 0;
  }
  if (cardinality < 2) return error(VARN_errGeneric);  // no code for fewer than two symbols
  unsigned const shift = total >= (uint64_t(1) << 30) ? highBit64(total) - 29 : 0;
  for (unsigned s = 0; s <= maxSymbol; ++s) {
    uint32_t const c = counts[s];
    scaled[s] = shift && c ? ((c >> shift) ? (c >> shift) : 1) : c;
  }

  sortLeaves(huff, scaled, maxSymbol, t->rankPosition);
  int const last = buildTree(huff, maxSymbol);

  unsigned const naturalBits = huff[last].nbBits;
  if (naturalBits > maxNbBits || naturalBits > kMaxLog) {
    // Limiting must reach at most 12 bits, and a code of maxNbBits bits must
    // have room for every symbol.
    if (maxNbBits > kMaxLog) return error(VARN_errGeneric);
    if ((size_t(1) << maxNbBits) < cardinality) return error(VARN_errGeneric);
  }
  size_t const tableLog = limitLengths(huff, last, maxNbBits);
  if (isError(tableLog)) return tableLog;
  if (tableLog > kMaxLog) return error(VARN_errGeneric);

  for (unsigned n = 0; n <= maxSymbol; ++n) ct[1 + huff[n].symbol] = huff[n].nbBits;
  assignCanonicalValues(ct, maxSymbol, unsigned(tableLog));
  return tableLog;
}

namespace {

// ---------------------------------------------------------------------------
// The table description.

constexpr unsigned kWeightsFseMaxLog = kHufWeightsFseMaxLog;  // 6

struct WriteTables {
  uint32_t fseTable[FSE_CTABLE_WORDS(kWeightsFseMaxLog, kMaxLog)];
  uint8_t fseScratch[FSE_BUILD_CTABLE_WORKSPACE_BYTES(kMaxLog, kWeightsFseMaxLog)];
  uint32_t counts[kMaxLog + 1];
  int16_t norm[kMaxLog + 1];
  uint8_t weights[kMaxSymbol + 1];
};
static_assert(sizeof(WriteTables) <= HUF_WRITE_CTABLE_WORKSPACE_BYTES, "documented size");

// FSE-compresses the weights into dst. Returns the block size, 0 when the
// FSE form does not pay (no weight value repeats, or only one occurs), or
// errDestinationTooSmall when it did not fit.
size_t compressWeights(uint8_t* dst, size_t capacity, const uint8_t* weights, unsigned nbWeights,
                       WriteTables& t) {
  if (nbWeights <= 1) return 0;
  unsigned maxWeight = kMaxLog;
  unsigned const maxCount = HIST_count_simple(t.counts, &maxWeight, weights, nbWeights);
  if (maxCount == nbWeights) return 0;  // one weight value only
  if (maxCount == 1) return 0;          // no weight value repeats
  unsigned const tableLog = fseOptimalTableLog(kWeightsFseMaxLog, nbWeights, maxWeight, kFseDefaultLogReduction);
  VARN_TRY(fseNormalizeCount(t.norm, tableLog, t.counts, nbWeights, maxWeight, 0));
  size_t const hSize = fseWriteNCount(dst, capacity, t.norm, maxWeight, tableLog);
  if (isError(hSize)) return hSize;
  VARN_TRY(fseBuildCTable(t.fseTable, t.norm, maxWeight, tableLog, t.fseScratch,
                                sizeof(t.fseScratch)));
  // nbWeights >= 3 here (a repeated value and another one), so 0 means "no room".
  size_t const cSize =
      fseCompressUsingCTable(dst + hSize, capacity - hSize, weights, nbWeights, t.fseTable);
  if (cSize == 0) return error(VARN_errDestinationTooSmall);
  return hSize + cSize;
}

}  // namespace

size_t hufWriteCTable(void* dst, size_t capacity, const uint64_t* ct, unsigned maxSymbol,
                      unsigned tableLog, void* workspace, size_t workspaceSize) {
  void* const aligned = alignUp(workspace, workspaceSize, alignof(WriteTables));
  if (workspaceSize < HUF_WRITE_CTABLE_WORKSPACE_BYTES) return error(VARN_errGeneric);
  if (maxSymbol > kMaxSymbol) return error(VARN_errExcessiveMaxSymbol);
  if (capacity == 0) return error(VARN_errDestinationTooSmall);
  // One symbol has no description (its weight would be the implied one).
  if (maxSymbol == 0) return error(VARN_errGeneric);
  if (tableLog > kMaxLog) return error(VARN_errExcessiveTableLog);
  WriteTables& t = *static_cast<WriteTables*>(aligned);
  uint8_t* const op = static_cast<uint8_t*>(dst);

  // Weights of symbols 0 .. maxSymbol - 1; the last one is implied.
  for (unsigned s = 0; s < maxSymbol; ++s) {
    unsigned const nbBits = hufEltBits(ct[1 + s]);
    if (nbBits > tableLog) return error(VARN_errGeneric);
    t.weights[s] = uint8_t(nbBits ? tableLog + 1 - nbBits : 0);
  }

  size_t const fseSize = compressWeights(op + 1, capacity - 1, t.weights, maxSymbol, t);
  bool const fseDidNotFit = errorCode(fseSize) == VARN_errDestinationTooSmall;
  if (isError(fseSize) && !fseDidNotFit) return fseSize;
  if (!isError(fseSize) && fseSize >= 2 && fseSize < maxSymbol / 2) {
    op[0] = uint8_t(fseSize);
    return fseSize + 1;
  }

  // Direct weights, two per byte, the first in the high nibble. When the
  // FSE form ran out of room, the direct form is still used if it fits.
  size_t const size = (size_t(maxSymbol) + 1) / 2 + 1;
  if (maxSymbol > 128) return error(fseDidNotFit ? VARN_errDestinationTooSmall : VARN_errGeneric);
  if (capacity < size) return error(VARN_errDestinationTooSmall);
  op[0] = uint8_t(127 + maxSymbol);
  t.weights[maxSymbol] = 0;  // the missing partner of an odd count
  for (unsigned n = 0; n < maxSymbol; n += 2)
    op[n / 2 + 1] = uint8_t((t.weights[n] << 4) + t.weights[n + 1]);
  return size;
}

size_t hufReadCTable(uint64_t* ct, unsigned* maxSymbolPtr, const void* src, size_t srcSize,
                     unsigned* hasZeroWeights) {
  uint8_t weights[kMaxSymbol + 1];
  uint32_t rankStats[kHufRankCount];
  uint32_t nbSymbols = 0;
  uint32_t tableLog = 0;
  uint32_t statsWorkspace[(kHufReadStatsWorkspaceSize + 3) / 4];
  size_t const readSize = readHufStats(weights, sizeof(weights), rankStats, &nbSymbols, &tableLog,
                                       src, srcSize, statsWorkspace, sizeof(statsWorkspace));
  if (isError(readSize)) return readSize;
  *hasZeroWeights = rankStats[0] > 0;
  if (tableLog > kMaxLog) return error(VARN_errExcessiveTableLog);
  unsigned const capacitySymbols = *maxSymbolPtr;
  if (nbSymbols > size_t(capacitySymbols) + 1) return error(VARN_errInsufficientMaxSymbol);

  for (uint32_t s = 0; s < nbSymbols; ++s) {
    unsigned const w = weights[s];
    ct[1 + s] = w ? tableLog + 1 - w : 0;
  }
  assignCanonicalValues(ct, nbSymbols - 1, tableLog);
  for (uint32_t s = nbSymbols; s <= capacitySymbols && s <= kMaxSymbol; ++s) ct[1 + s] = 0;
  *maxSymbolPtr = nbSymbols - 1;
  return readSize;
}

unsigned hufCardinality(const unsigned* counts, unsigned maxSymbol) {
  unsigned n = 0;
  for (unsigned s = 0; s <= maxSymbol; ++s) n += counts[s] != 0;
  return n;
}

unsigned hufMinTableLog(unsigned symbolCardinality) {
  return (symbolCardinality ? highBit32(symbolCardinality) : 0) + 1;
}

size_t hufEstimateCompressedSize(const uint64_t* ct, const unsigned* counts, unsigned maxSymbol) {
  size_t nbBits = 0;
  for (unsigned s = 0; s <= maxSymbol; ++s) nbBits += size_t(hufEltBits(ct[1 + s])) * counts[s];
  return nbBits >> 3;
}

bool hufValidateCTable(const uint64_t* ct, const unsigned* counts, unsigned maxSymbol) {
  bool bad = false;
  for (unsigned s = 0; s <= maxSymbol; ++s) bad |= (counts[s] != 0) & (hufEltBits(ct[1 + s]) == 0);
  return !bad;
}

// With hufFlagSearchTableLog: tries every log from the smallest that fits
// the alphabet upwards and keeps the one with the smallest estimated total
// (description + payload), stopping once the estimate grows.
unsigned hufOptimalTableLog(unsigned maxTableLog, size_t srcSize, unsigned maxSymbol,
                            void* workspace, size_t workspaceSize, uint64_t* table,
                            const unsigned* counts, int flags) {
  if (!(flags & VARN_hufFlagSearchTableLog))
    return fseOptimalTableLog(maxTableLog, srcSize, maxSymbol, 1);

  void* const aligned = alignUp(workspace, workspaceSize, alignof(BuildTables));
  unsigned const symbolCardinality = hufCardinality(counts, maxSymbol);
  unsigned const minLog = hufMinTableLog(symbolCardinality);
  if (minLog > maxTableLog) return maxTableLog;
  if (workspaceSize < kHufWriteCTableWorkspaceBytes) return maxTableLog;
  // The description goes after the writer's own scratch space.
  uint8_t* const dst = static_cast<uint8_t*>(aligned) + kHufWriteCTableWorkspaceBytes;
  size_t const dstSize = workspaceSize - kHufWriteCTableWorkspaceBytes;
  size_t best = ~size_t(0) - 1;
  unsigned bestLog = maxTableLog;
  for (unsigned guess = minLog; guess <= maxTableLog; ++guess) {
    size_t const maxBits = hufBuildCTable(table, counts, maxSymbol, guess, aligned, workspaceSize);
    if (isError(maxBits)) continue;
    if (maxBits < guess && guess > minLog) break;
    size_t const hSize = hufWriteCTable(dst, dstSize, table, maxSymbol, unsigned(maxBits), aligned,
                                     kHufWriteCTableWorkspaceBytes);
    if (isError(hSize)) continue;
    size_t const size = hufEstimateCompressedSize(table, counts, maxSymbol) + hSize;
    if (size > best + 1) break;
    if (size < best) {
      best = size;
      bestLog = guess;
    }
  }
  return bestLog;
}

namespace {

// ---------------------------------------------------------------------------
// Stream encoding.
//
// Two accumulators: the unrolled loop fills the second while the first is
// being flushed, then merges it under the first. pos[i] & 0xFF is the
// number of pending bits; its higher bits collect noise from adding whole
// elements and are never read.

struct HufWriter {
  uint64_t container[2];
  uint64_t pos[2];
  uint8_t* start;
  uint8_t* cursor;
  uint8_t* limit;
};

// kFastValue ORs the whole element, length byte included. The length byte
// lands below the pending bits and is shifted out by later codes; it is safe
// as long as the pending bits stay clear of the low 4 bits, which the unroll
// choices below respect (the last code of a group is added clean when they
// might not).
template <bool kFastValue>
VARN_FORCE_INLINE void addBits(HufWriter& w, uint64_t elt, int idx) {
  w.container[idx] >>= (elt & 63);
  w.container[idx] |= kFastValue ? elt : (elt & ~uint64_t(0xFF));
  w.pos[idx] += kFastValue ? elt : (elt & 0xFF);
}

VARN_FORCE_INLINE void zeroIndex1(HufWriter& w) {
  w.container[1] = 0;
  w.pos[1] = 0;
}

VARN_FORCE_INLINE void mergeIndex1(HufWriter& w) {
  w.container[0] >>= (w.pos[1] & 63);
  w.container[0] |= w.container[1];
  w.pos[0] += w.pos[1];
}

// Stores the pending bits (the top ones of the accumulator) and advances by
// their whole bytes. The leftover bits are already the top ones, so the
// accumulator needs no change.
template <bool kUnchecked>
VARN_FORCE_INLINE void flushBits(HufWriter& w) {
  unsigned const nbBits = unsigned(w.pos[0] & 0xFF);
  unsigned const nbBytes = nbBits >> 3;
  uint64_t const bits = w.container[0] >> ((64 - nbBits) & 63);
  w.pos[0] &= 7;
  writeLE64(w.cursor, bits);
  w.cursor += nbBytes;
  if (!kUnchecked && w.cursor > w.limit) w.cursor = w.limit;
}

size_t closeStream(HufWriter& w) {
  addBits<false>(w, makeHufElt(1, 1), 0);  // the end mark
  flushBits<false>(w);
  if (w.cursor >= w.limit) return 0;
  return size_t(w.cursor - w.start) + ((w.pos[0] & 0xFF) > 0);
}

// Symbols are taken from the last to the first, so that the decoder, which
// reads backwards, produces them in order.
template <int kUnroll, bool kUnchecked, bool kLastFast>
VARN_FORCE_INLINE void encodeSymbols(HufWriter& w, const uint8_t* ip, size_t size, const uint64_t* codes) {
  size_t n = size;
  if (size_t rem = n % kUnroll; rem > 0) {
    for (; rem > 0; --rem) addBits<false>(w, codes[ip[--n]], 0);
    flushBits<kUnchecked>(w);
  }
  if (n % (2 * kUnroll)) {
    for (int u = 1; u < kUnroll; ++u) addBits<true>(w, codes[ip[n - u]], 0);
    addBits<kLastFast>(w, codes[ip[n - kUnroll]], 0);
    flushBits<kUnchecked>(w);
    n -= kUnroll;
  }
  for (; n > 0; n -= 2 * kUnroll) {
    for (int u = 1; u < kUnroll; ++u) addBits<true>(w, codes[ip[n - u]], 0);
    addBits<kLastFast>(w, codes[ip[n - kUnroll]], 0);
    flushBits<kUnchecked>(w);
    zeroIndex1(w);
    for (int u = 1; u < kUnroll; ++u) addBits<true>(w, codes[ip[n - kUnroll - u]], 1);
    addBits<kLastFast>(w, codes[ip[n - 2 * kUnroll]], 1);
    mergeIndex1(w);
    flushBits<kUnchecked>(w);
  }
}

// One stream: the body for the processor builds. With BMI2 the shifts by a
// code's length take any register and leave the flags alone (shrx), and the
// compiler keeps both accumulators without moving counts into cl.
struct StreamEncoding {
  template <Isa>
  static VARN_FORCE_INLINE size_t run(void* dst, size_t capacity, const void* src, size_t size,
                                      const uint64_t* ct) {
    if (capacity <= 8) return 0;
    HufWriter w;
    w.container[0] = w.container[1] = 0;
    w.pos[0] = w.pos[1] = 0;
    w.start = w.cursor = static_cast<uint8_t*>(dst);
    w.limit = w.start + capacity - 8;
    const uint8_t* const ip = static_cast<const uint8_t*>(src);
    const uint64_t* const codes = ct + 1;
    unsigned const tableLog = unsigned(ct[0]);

    // With room for every code at the table log plus one 8-byte store, the
    // flushes cannot pass the end: no limit test, and as many codes per flush
    // as 64 - 7 bits hold.
    if (tableLog > 11 || capacity < (size * tableLog) / 8 + 8) {
      encodeSymbols<4, false, false>(w, ip, size, codes);
    } else {
      switch (tableLog) {
        case 11: encodeSymbols<5, true, false>(w, ip, size, codes); break;
        case 10: encodeSymbols<5, true, true>(w, ip, size, codes); break;
        case 9: encodeSymbols<6, true, false>(w, ip, size, codes); break;
        case 8: encodeSymbols<7, true, false>(w, ip, size, codes); break;
        case 7: encodeSymbols<8, true, false>(w, ip, size, codes); break;
        default: encodeSymbols<9, true, true>(w, ip, size, codes); break;
      }
    }
    return closeStream(w);
  }
};
using StreamEncodingBuilds =
    ScalarBuilds<StreamEncoding, size_t(void*, size_t, const void*, size_t, const uint64_t*)>;

}  // namespace

size_t hufCompress1X(void* dst, size_t capacity, const void* src, size_t size, const uint64_t* ct, Isa isa) {
  return StreamEncodingBuilds::call(isa, dst, capacity, src, size, ct);
}

size_t hufCompress4X(void* dst, size_t capacity, const void* src, size_t size, const uint64_t* ct, Isa isa) {
  if (capacity < 6 + 1 + 1 + 1 + 8) return 0;
  if (size < 12) return 0;
  size_t const segmentSize = (size + 3) / 4;
  const uint8_t* ip = static_cast<const uint8_t*>(src);
  const uint8_t* const iend = ip + size;
  uint8_t* const ostart = static_cast<uint8_t*>(dst);
  uint8_t* const oend = ostart + capacity;
  uint8_t* op = ostart + 6;  // jump table
  for (int stream = 0; stream < 4; ++stream) {
    size_t const n = stream < 3 ? segmentSize : size_t(iend - ip);
    size_t const cSize = hufCompress1X(op, size_t(oend - op), ip, n, ct, isa);
    if (cSize == 0 || cSize > 65535) return 0;
    if (stream < 3) writeLE16(ostart + 2 * stream, uint16_t(cSize));
    op += cSize;
    ip += n;
  }
  return size_t(op - ostart);
}

namespace {

// ---------------------------------------------------------------------------
// Block compression with table reuse.

struct CompressTables {
  uint32_t counts[kMaxSymbol + 1];
  uint64_t ctable[kHufCTableElements];
  union {
    BuildTables build;
    WriteTables write;
    uint32_t hist[HIST_WORKSPACE_U32];
  } scratch;
};
static_assert(sizeof(CompressTables) == HUF_COMPRESS_WORKSPACE_BYTES, "documented size");

constexpr size_t kSuspectSampleSize = 4096;
constexpr size_t kSuspectMinSize = 10 * kSuspectSampleSize;

// The flags' processor hint selects the BMI2 build: only the library's own
// callers set it, from the context's feature record.
size_t encodePayload(uint8_t* ostart, uint8_t* op, uint8_t* oend, const void* src, size_t size,
                     HufStreams streams, const uint64_t* ct, int flags) {
  Isa const isa = (flags & VARN_hufFlagCpuHint) ? Isa::bmi2 : Isa::portable;
  size_t const cSize = streams == HufStreams::one ? hufCompress1X(op, size_t(oend - op), src, size, ct, isa)
                                               : hufCompress4X(op, size_t(oend - op), src, size, ct, isa);
  if (isError(cSize)) return cSize;
  if (cSize == 0) return 0;
  size_t const total = size_t(op - ostart) + cSize;
  if (total >= size - 1) return 0;
  return total;
}

}  // namespace

size_t hufCompressBlock(void* dst, size_t capacity, const void* src, size_t size,
                        unsigned maxSymbol, unsigned tableLog, HufStreams streams, void* workspace,
                        size_t workspaceSize, uint64_t* prevTable, HuffmanTableReuse* reuse,
                        int flags) {
  void* const aligned = alignUp(workspace, workspaceSize, alignof(CompressTables));
  if (workspaceSize < sizeof(CompressTables)) return error(VARN_errInsufficientWorkspace);
  if (size == 0 || capacity == 0) return 0;
  if (size > kHufBlockSizeMax) return error(VARN_errWrongSourceSize);
  if (tableLog > kMaxLog) return error(VARN_errExcessiveTableLog);
  if (maxSymbol > kMaxSymbol) return error(VARN_errExcessiveMaxSymbol);
  if (maxSymbol == 0) maxSymbol = kMaxSymbol;
  if (tableLog == 0) tableLog = kHufDefaultTableLog;
  CompressTables& t = *static_cast<CompressTables*>(aligned);
  uint8_t* const ostart = static_cast<uint8_t*>(dst);
  uint8_t* const oend = ostart + capacity;
  const uint8_t* const in = static_cast<const uint8_t*>(src);
  // A reuse state without a table to reuse means nothing.
  HuffmanTableReuse* const callerReuse = reuse;
  HuffmanTableReuse noReuse = VARN_reuseNone;
  if (reuse == nullptr || prevTable == nullptr) reuse = &noReuse;

  if ((flags & VARN_hufFlagPreferReuse) && *reuse == VARN_reuseValid)
    return encodePayload(ostart, ostart, oend, src, size, streams, prevTable, flags);

  if ((flags & VARN_hufFlagSuspectIncompressible) && size >= kSuspectMinSize) {
    // Two samples with no dominant byte value: very likely incompressible.
    unsigned maxBegin = maxSymbol;
    unsigned maxEnd = maxSymbol;
    size_t const largestBegin = HIST_count_simple(t.counts, &maxBegin, in, kSuspectSampleSize);
    size_t const largestEnd =
        HIST_count_simple(t.counts, &maxEnd, in + size - kSuspectSampleSize, kSuspectSampleSize);
    if (largestBegin + largestEnd <= ((2 * kSuspectSampleSize) >> 7) + 4) return 0;
  }

  {
    size_t const largest =
        HIST_count_wksp(t.counts, &maxSymbol, in, size, t.scratch.hist, sizeof(t.scratch.hist));
    if (isError(largest)) return largest;
    if (largest == size) {
      ostart[0] = in[0];
      return 1;
    }
    if (largest <= (size >> 7) + 4) return 0;
  }

  if (*reuse == VARN_reuseCheck && !hufValidateCTable(prevTable, t.counts, maxSymbol))
    *reuse = VARN_reuseNone;
  if ((flags & VARN_hufFlagPreferReuse) && *reuse != VARN_reuseNone)
    return encodePayload(ostart, ostart, oend, src, size, streams, prevTable, flags);

  tableLog = hufOptimalTableLog(tableLog, size, maxSymbol, &t.scratch, sizeof(t.scratch), t.ctable,
                             t.counts, flags);
  {
    size_t const maxBits =
        hufBuildCTable(t.ctable, t.counts, maxSymbol, tableLog, &t.scratch.build, sizeof(t.scratch));
    if (isError(maxBits)) return maxBits;
    tableLog = unsigned(maxBits);
  }
  // Elements past the largest symbol are cleared so that the table can be
  // validated against any later histogram.
  std::memset(t.ctable + 1 + maxSymbol + 1, 0,
              (kHufCTableElements - (size_t(maxSymbol) + 2)) * sizeof(uint64_t));

  size_t const hSize = hufWriteCTable(ostart, capacity, t.ctable, maxSymbol, tableLog,
                                   &t.scratch.write, sizeof(t.scratch));
  // Like a payload that does not fit, a description that does not fit means
  // "store the block another way", not a failure.
  if (errorCode(hSize) == VARN_errDestinationTooSmall) return 0;
  if (isError(hSize)) return hSize;
  if (*reuse != VARN_reuseNone) {
    size_t const oldSize = hufEstimateCompressedSize(prevTable, t.counts, maxSymbol);
    size_t const newSize = hufEstimateCompressedSize(t.ctable, t.counts, maxSymbol);
    if (oldSize <= hSize + newSize || hSize + 12 >= size)
      return encodePayload(ostart, ostart, oend, src, size, streams, prevTable, flags);
  }
  if (hSize + 12 >= size) return 0;
  *reuse = VARN_reuseNone;
  if (callerReuse) *callerReuse = VARN_reuseNone;
  if (prevTable) std::memcpy(prevTable, t.ctable, sizeof(t.ctable));
  return encodePayload(ostart, ostart + hSize, oend, src, size, streams, t.ctable, flags);
}

}  // namespace varn

extern "C" {

VARN_API size_t HUF_buildCTable_wksp(HUF_CElt* ctable, const unsigned* counts,
                                     unsigned maxSymbolValue, unsigned maxNbBits, void* workspace,
                                     size_t workspaceSize) {
  return varn::hufBuildCTable(ctable, counts, maxSymbolValue, maxNbBits, workspace, workspaceSize);
}

VARN_API size_t HUF_writeCTable_wksp(void* dst, size_t dstCapacity, const HUF_CElt* ctable,
                                     unsigned maxSymbolValue, unsigned tableLog, void* workspace,
                                     size_t workspaceSize) {
  return varn::hufWriteCTable(dst, dstCapacity, ctable, maxSymbolValue, tableLog, workspace,
                              workspaceSize);
}

VARN_API size_t HUF_readCTable(HUF_CElt* ctable, unsigned* maxSymbolValuePtr, const void* src,
                               size_t srcSize, unsigned* hasZeroWeights) {
  return varn::hufReadCTable(ctable, maxSymbolValuePtr, src, srcSize, hasZeroWeights);
}

VARN_API unsigned HUF_getNbBitsFromCTable(const HUF_CElt* ctable, unsigned symbolValue) {
  return varn::hufSymbolBits(ctable, symbolValue);
}

VARN_API size_t HUF_estimateCompressedSize(const HUF_CElt* ctable, const unsigned* counts,
                                           unsigned maxSymbolValue) {
  return varn::hufEstimateCompressedSize(ctable, counts, maxSymbolValue);
}

VARN_API int HUF_validateCTable(const HUF_CElt* ctable, const unsigned* counts,
                                unsigned maxSymbolValue) {
  return varn::hufValidateCTable(ctable, counts, maxSymbolValue) ? 1 : 0;
}

VARN_API unsigned HUF_cardinality(const unsigned* counts, unsigned maxSymbolValue) {
  return varn::hufCardinality(counts, maxSymbolValue);
}

VARN_API unsigned HUF_minTableLog(unsigned symbolCardinality) {
  return varn::hufMinTableLog(symbolCardinality);
}

VARN_API unsigned HUF_optimalTableLog(unsigned maxTableLog, size_t srcSize,
                                      unsigned maxSymbolValue, void* workspace,
                                      size_t workspaceSize, HUF_CElt* table,
                                      const unsigned* counts, int flags) {
  return varn::hufOptimalTableLog(maxTableLog, srcSize, maxSymbolValue, workspace, workspaceSize,
                                  table, counts, flags);
}

VARN_API size_t HUF_compress1X_usingCTable(void* dst, size_t dstCapacity, const void* src,
                                           size_t srcSize, const HUF_CElt* ctable, int flags) {
  (void)flags;
  return varn::hufCompress1X(dst, dstCapacity, src, srcSize, ctable);
}

VARN_API size_t HUF_compress4X_usingCTable(void* dst, size_t dstCapacity, const void* src,
                                           size_t srcSize, const HUF_CElt* ctable, int flags) {
  (void)flags;
  return varn::hufCompress4X(dst, dstCapacity, src, srcSize, ctable);
}

// The repeat forms drop a caller's processor hint: it would select the BMI2
// build on the caller's word. The library's own blocks set it from the
// context's detected features.
VARN_API size_t HUF_compress1X_repeat(void* dst, size_t dstCapacity, const void* src,
                                      size_t srcSize, unsigned maxSymbolValue, unsigned tableLog,
                                      void* workspace, size_t workspaceSize, HUF_CElt* prevTable,
                                      HuffmanTableReuse* reuse, int flags) {
  return varn::hufCompressBlock(dst, dstCapacity, src, srcSize, maxSymbolValue, tableLog,
                                varn::HufStreams::one, workspace, workspaceSize, prevTable, reuse,
                                flags & ~VARN_hufFlagCpuHint);
}

VARN_API size_t HUF_compress4X_repeat(void* dst, size_t dstCapacity, const void* src,
                                      size_t srcSize, unsigned maxSymbolValue, unsigned tableLog,
                                      void* workspace, size_t workspaceSize, HUF_CElt* prevTable,
                                      HuffmanTableReuse* reuse, int flags) {
  return varn::hufCompressBlock(dst, dstCapacity, src, srcSize, maxSymbolValue, tableLog,
                                varn::HufStreams::four, workspace, workspaceSize, prevTable, reuse,
                                flags & ~VARN_hufFlagCpuHint);
}

VARN_API size_t HUF_compressBound(size_t size) { return size + (size >> 8) + 137; }

}  // extern "C"
