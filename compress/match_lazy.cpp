// Hash-chain search for greedy, lazy and lazy2, and the dedicated layout of
// digested dictionaries that these strategies search in dedicatedDictSearch
// mode.
//
// Hash chains: primaryTable maps a hash to the newest index with it;
// secondaryTable[i & chainMask] links i to the previous index of its hash. A
// chain is followed at most 2^chainTableLog positions back, where its slots
// start to be reused by newer positions.
//
// Dedicated layout: the dictionary's primaryTable is read as buckets of four
// u32, the three newest positions of a hash and a packed pointer (start << 8
// | length) into secondaryTable, where the older positions of every hash lie
// back to back. The first candidates of a search then cost one cache line.
#include "compress/match_lazy.h"

#include "compress/hash.h"

namespace varn {
namespace {

constexpr unsigned kBucketSize = 4;
constexpr unsigned kBucketCache = kBucketSize - 1;
constexpr uint32_t kPackedChainLengthMax = 255;

// Inserts insertCursor..p - 1 (only one position while skipping) and
// returns the head of p's chain; p itself is inserted by the next call.
template <unsigned kMls>
VARN_FORCE_INLINE uint32_t insertChains(MatchState& ms, const uint8_t* p) {
  uint32_t* const head = ms.primaryTable;
  uint32_t* const chain = ms.secondaryTable;
  unsigned const hlog = ms.params.hashTableLog;
  uint32_t const chainMask = (uint32_t(1) << ms.params.chainTableLog) - 1;
  const uint8_t* const base = ms.window.origin;
  uint32_t const x = indexOf(ms.window, p);
  for (uint32_t idx = ms.insertCursor; idx < x; ++idx) {
    size_t const h = hashPtr<kMls>(base + idx, hlog);
    chain[idx & chainMask] = head[h];
    head[h] = idx;
    if (ms.skipInsertion) break;
  }
  ms.insertCursor = x;
  return head[hashPtr<kMls>(p, hlog)];
}

// The hash-chain search of one dictionary mode and hashed length.
template <unsigned kMls, DictMode kMode>
struct ChainSearch {
  static constexpr size_t kEndMargin = 8;
  static void blockStart(MatchState&, const uint8_t*) {}
  static void skippingEnds(MatchState&, const uint8_t*) {}

  static size_t find(MatchState& ms, const uint8_t* p, const uint8_t* end, uint32_t* offsetCode) {
    VARN_CParams const& cp = ms.params;
    const uint8_t* const base = ms.window.origin;
    uint32_t const S = ms.window.segmentStartIndex;
    const uint8_t* const prefixStart = base + S;
    uint32_t const x = indexOf(ms.window, p);

    size_t bucket = 0;
    if constexpr (kMode == dedicatedDictSearch) {
      bucket = hashPtr<kMls>(p, ms.attachedDict->params.hashTableLog - 2) * kBucketSize;
      prefetchDedicatedBucket(*ms.attachedDict, bucket);
    }

    uint32_t j = insertChains<kMls>(ms, p);
    const uint32_t* const chain = ms.secondaryTable;
    uint32_t const chainSize = uint32_t(1) << cp.chainTableLog;
    uint32_t const chainMask = chainSize - 1;
    uint32_t const low = reachableStart(ms, x, cp.windowSizeLog);
    uint32_t const chainFloor = x > chainSize ? x - chainSize : 0;
    unsigned attempts = 1u << cp.searchDepthLog;
    size_t ml = 3;

    for (; j >= low && attempts > 0; --attempts) {
      size_t len = 0;
      if (kMode != extDict || j >= S) {
        // Only a candidate that agrees on the 4 bytes ending at the current
        // best length can beat it.
        const uint8_t* const m = base + j;
        if (read32(m + ml - 3) == read32(p + ml - 3)) len = countMatchLength(p, m, end);
      } else {
        const uint8_t* const m = ms.window.extOrigin + j;
        if (read32(m) == read32(p))
          len = count2Segments(p + 4, m + 4, end, ms.window.extOrigin + S, prefixStart) + 4;
      }
      if (len > ml) {
        ml = len;
        *offsetCode = offsetCodeOfDistance(x - j);
        if (p + len == end) break;  // nothing longer exists
      }
      if (j <= chainFloor) break;
      j = chain[j & chainMask];
    }

    if constexpr (kMode == dictMatchState) {
      const MatchState& dms = *ms.attachedDict;
      // A dictionary digested without chains has nothing to follow here.
      if (dms.secondaryTable == nullptr) return ml;
      const uint32_t* const dChain = dms.secondaryTable;
      const uint8_t* const dBase = dms.window.origin;
      const uint8_t* const dEnd = dms.window.segmentEnd;
      uint32_t const dStart = dms.window.segmentStartIndex;
      uint32_t const dSize = uint32_t(dEnd - dBase);
      uint32_t const dChainSize = uint32_t(1) << dms.params.chainTableLog;
      uint32_t const dChainMask = dChainSize - 1;
      uint32_t const dFloor = dSize > dChainSize ? dSize - dChainSize : 0;
      uint32_t const delta = S - dSize;
      uint32_t k = dms.primaryTable[hashPtr<kMls>(p, dms.params.hashTableLog)];
      for (; k >= dStart && attempts > 0; --attempts) {
        const uint8_t* const m = dBase + k;
        size_t len = 0;
        if (read32(m) == read32(p)) len = count2Segments(p + 4, m + 4, end, dEnd, prefixStart) + 4;
        if (len > ml) {
          ml = len;
          *offsetCode = offsetCodeOfDistance(x - (k + delta));
          if (p + len == end) break;
        }
        if (k <= dFloor) break;
        k = dChain[k & dChainMask];
      }
    } else if constexpr (kMode == dedicatedDictSearch) {
      ml = searchDedicatedDict(ms, p, end, bucket, attempts, ml, offsetCode);
    }
    return ml;
  }
};

template <unsigned kDepth, DictMode kMode>
size_t chainFinder(MatchState& ms, SeqStore& store, uint32_t rep[3], const void* src, size_t size) {
  switch (lazyHashLength(ms.params.minMatchLength)) {
    case 5: return lazy::parseBlock<ChainSearch<5, kMode>, kDepth, kMode>(ms, store, rep, src, size);
    case 6: return lazy::parseBlock<ChainSearch<6, kMode>, kDepth, kMode>(ms, store, rep, src, size);
    default: return lazy::parseBlock<ChainSearch<4, kMode>, kDepth, kMode>(ms, store, rep, src, size);
  }
}

}  // namespace

size_t searchDedicatedDict(const MatchState& ms, const uint8_t* p, const uint8_t* end, size_t bucketIndex,
                           unsigned attempts, size_t ml, uint32_t* offsetCode) {
  const MatchState& dms = *ms.attachedDict;
  const uint8_t* const dBase = dms.window.origin;
  const uint8_t* const dEnd = dms.window.segmentEnd;
  uint32_t const S = ms.window.segmentStartIndex;
  const uint8_t* const prefixStart = ms.window.origin + S;
  uint32_t const delta = S - uint32_t(dEnd - dBase);
  uint32_t const x = indexOf(ms.window, p);
  const uint32_t* const bucket = dms.primaryTable + bucketIndex;

  // Returns true when the search is over (the input end was reached).
  auto tryCandidate = [&](uint32_t j) {
    const uint8_t* const m = dBase + j;
    if (read32(m) != read32(p)) return false;
    size_t const len = count2Segments(p + 4, m + 4, end, dEnd, prefixStart) + 4;
    if (len <= ml) return false;
    ml = len;
    *offsetCode = offsetCodeOfDistance(x - (j + delta));
    return p + len == end;
  };

  unsigned const bucketLimit = attempts < kBucketCache ? attempts : kBucketCache;
  for (unsigned k = 0; k < bucketLimit; ++k) VARN_PREFETCH_L1(dBase + bucket[k]);
  uint32_t const packed = bucket[kBucketCache];
  uint32_t const chainStart = packed >> 8;
  VARN_PREFETCH_L1(dms.secondaryTable + chainStart);

  unsigned tried = 0;
  for (; tried < bucketLimit; ++tried) {
    uint32_t const j = bucket[tried];
    if (j == 0) return ml;  // the bucket is not full: there is no chain either
    if (tryCandidate(j)) return ml;
  }
  uint32_t const chainLength = packed & 0xFF;
  uint32_t const left = attempts - tried;
  uint32_t const chainLimit = left < chainLength ? left : chainLength;
  const uint32_t* const chain = dms.secondaryTable + chainStart;
  for (uint32_t k = 0; k < chainLimit; ++k) VARN_PREFETCH_L1(dBase + chain[k]);
  for (uint32_t k = 0; k < chainLimit; ++k)
    if (tryCandidate(chain[k])) return ml;
  return ml;
}

uint32_t insertAndFindFirstIndex(MatchState& ms, const uint8_t* p) {
  switch (lazyHashLength(ms.params.minMatchLength)) {
    case 5: return insertChains<5>(ms, p);
    case 6: return insertChains<6>(ms, p);
    default: return insertChains<4>(ms, p);
  }
}

// Builds the buckets and packed chains in three passes: a temporary chain of
// the newest positions per hash (kept in the part of primaryTable that the
// buckets do not use yet, since only the first 2^bl entries serve as heads),
// then each hash's chain past its three newest positions copied into
// secondaryTable, then the buckets filled with the three newest positions.
// The copy keeps every chain within the chain budget and the total within
// 2^chainTableLog: positions below chainFloor (older than the chain table
// could hold) count against a limit of three per hash.
void dedicatedDictSearchLoadDictionary(MatchState& ms, const uint8_t* p) {
  VARN_CParams const& cp = ms.params;
  const uint8_t* const base = ms.window.origin;
  uint32_t* const table = ms.primaryTable;
  uint32_t* const chainTable = ms.secondaryTable;
  unsigned const bl = cp.hashTableLog - 2;
  unsigned const m = lazyHashLength(cp.minMatchLength);
  uint32_t const t = indexOf(ms.window, p);
  uint32_t const f = ms.insertCursor;
  uint32_t const chainSize = uint32_t(1) << cp.chainTableLog;
  uint32_t const budgetRaw = (uint32_t(1) << cp.searchDepthLog) - kBucketCache;
  uint32_t const chainBudget = budgetRaw > kPackedChainLengthMax ? kPackedChainLengthMax : budgetRaw;
  uint32_t const chainFloor = chainSize < t - f ? t - chainSize : f;
  uint32_t const headCount = uint32_t(1) << bl;
  uint32_t* const heads = table;
  uint32_t* const tempChain = table + headCount;
  uint32_t const tempSize = 3 * headCount;
  uint32_t const tempFloor = tempSize < t ? t - tempSize : f;
  if (f >= t) return;

  for (uint32_t idx = f; idx < t; ++idx) {
    size_t const h = hashBytes(base + idx, bl, m);
    if (idx >= tempFloor) tempChain[idx - tempFloor] = heads[h];
    heads[h] = uint32_t(idx);
  }

  uint32_t chainPos = 0;
  for (uint32_t h = 0; h < headCount; ++h) {
    uint32_t count;
    uint32_t belowFloor = 0;
    uint32_t i = heads[h];
    for (count = 0; i >= tempFloor && count < kBucketCache; ++count) {
      if (i < chainFloor) ++belowFloor;
      i = tempChain[i - tempFloor];
    }
    if (count == kBucketCache) {
      for (count = 0; count < chainBudget;) {
        if (i < chainFloor) {
          if (i == 0 || ++belowFloor > kBucketCache) break;
        }
        if (chainPos >= chainSize) break;  // cannot happen by the count above; keeps the table safe
        chainTable[chainPos++] = i;
        ++count;
        if (i < tempFloor) break;
        i = tempChain[i - tempFloor];
      }
    } else {
      count = 0;
    }
    heads[h] = count ? ((chainPos - count) << 8) + count : 0;
  }

  // From the last bucket down, so that each packed pointer is read before
  // its bucket (which starts at 4 * h >= h) is written.
  for (uint32_t h = headCount; h-- > 0;) {
    uint32_t const packed = heads[h];
    uint32_t* const bucket = table + size_t(h) * kBucketSize;
    bucket[0] = bucket[1] = bucket[2] = 0;
    bucket[kBucketCache] = packed;
  }
  for (uint32_t idx = f; idx < t; ++idx) {
    uint32_t* const bucket = table + hashBytes(base + idx, bl, m) * kBucketSize;
    bucket[2] = bucket[1];
    bucket[1] = bucket[0];
    bucket[0] = idx;
  }
  ms.insertCursor = t;
}

void indexChainDictionary(MatchState& ms, const uint8_t* end, LoadMethod, FillPurpose) {
  insertAndFindFirstIndex(ms, end - 8);
}
void indexDedicatedDictionary(MatchState& ms, const uint8_t* end, LoadMethod, FillPurpose) {
  dedicatedDictSearchLoadDictionary(ms, end - 8);
}

size_t compressBlockGreedy(MatchState& ms, SeqStore& s, uint32_t rep[3], const void* src, size_t n) {
  return chainFinder<0, noDict>(ms, s, rep, src, n);
}
size_t compressBlockGreedyExtDict(MatchState& ms, SeqStore& s, uint32_t rep[3], const void* src, size_t n) {
  return chainFinder<0, extDict>(ms, s, rep, src, n);
}
size_t compressBlockGreedyDictMatchState(MatchState& ms, SeqStore& s, uint32_t rep[3], const void* src, size_t n) {
  return chainFinder<0, dictMatchState>(ms, s, rep, src, n);
}
size_t compressBlockGreedyDedicatedDictSearch(MatchState& ms, SeqStore& s, uint32_t rep[3], const void* src,
                                              size_t n) {
  return chainFinder<0, dedicatedDictSearch>(ms, s, rep, src, n);
}
size_t compressBlockLazy(MatchState& ms, SeqStore& s, uint32_t rep[3], const void* src, size_t n) {
  return chainFinder<1, noDict>(ms, s, rep, src, n);
}
size_t compressBlockLazyExtDict(MatchState& ms, SeqStore& s, uint32_t rep[3], const void* src, size_t n) {
  return chainFinder<1, extDict>(ms, s, rep, src, n);
}
size_t compressBlockLazyDictMatchState(MatchState& ms, SeqStore& s, uint32_t rep[3], const void* src, size_t n) {
  return chainFinder<1, dictMatchState>(ms, s, rep, src, n);
}
size_t compressBlockLazyDedicatedDictSearch(MatchState& ms, SeqStore& s, uint32_t rep[3], const void* src,
                                            size_t n) {
  return chainFinder<1, dedicatedDictSearch>(ms, s, rep, src, n);
}
size_t compressBlockLazy2(MatchState& ms, SeqStore& s, uint32_t rep[3], const void* src, size_t n) {
  return chainFinder<2, noDict>(ms, s, rep, src, n);
}
size_t compressBlockLazy2ExtDict(MatchState& ms, SeqStore& s, uint32_t rep[3], const void* src, size_t n) {
  return chainFinder<2, extDict>(ms, s, rep, src, n);
}
size_t compressBlockLazy2DictMatchState(MatchState& ms, SeqStore& s, uint32_t rep[3], const void* src, size_t n) {
  return chainFinder<2, dictMatchState>(ms, s, rep, src, n);
}
size_t compressBlockLazy2DedicatedDictSearch(MatchState& ms, SeqStore& s, uint32_t rep[3], const void* src,
                                             size_t n) {
  return chainFinder<2, dedicatedDictSearch>(ms, s, rep, src, n);
}

}  // namespace varn
