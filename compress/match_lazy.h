// The lazy strategies (greedy, lazy, lazy2, btlazy2): the hash-chain block
// finders and dictionary indexers, and the lazy parser that they, the row
// finders (match_row.h) and the tree finder (match_bt.h) all share.
//
// The parser asks a search function for the best match at a position and,
// before committing, looks one (lazy) or two (lazy2, btlazy2) positions
// further for a better one. "Better" trades length against the cost of the
// offset: a match wins when 4 bits per byte of extra length outweigh the
// extra bits its offset needs (highest set bit of the offset code). The
// search is a policy type given as a template argument: hash chains
// (match_lazy.cpp), a lazily sorted binary tree (match_bt.cpp) or tagged
// rows (match_row.cpp). Each policy provides
//   static constexpr size_t kEndMargin;   // the parser stops this far before the block end
//   static void blockStart(MatchState&, const uint8_t* searchEnd);
//   static void skippingEnds(MatchState&, const uint8_t* searchEnd);
//   static size_t find(MatchState&, const uint8_t* p, const uint8_t* end, uint32_t* offsetCode);
// where find returns the best length (below 4 when nothing usable was found)
// and writes the offset code only when it found a longer match. A search may
// also take a floor as a fifth argument (see TakesFloor and lazyFloor).
#ifndef VARN_COMPRESS_MATCH_LAZY_H
#define VARN_COMPRESS_MATCH_LAZY_H

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "common/mem.h"
#include "compress/match_finder.h"
#include "compress/match_state.h"
#include "compress/seq_store.h"

namespace varn {

// --- Block finders --------------------------------------------------------------

size_t compressBlockGreedy(MatchState&, SeqStore&, uint32_t rep[3], const void* src, size_t size);
size_t compressBlockGreedyExtDict(MatchState&, SeqStore&, uint32_t rep[3], const void* src, size_t size);
size_t compressBlockGreedyDictMatchState(MatchState&, SeqStore&, uint32_t rep[3], const void* src, size_t size);
size_t compressBlockGreedyDedicatedDictSearch(MatchState&, SeqStore&, uint32_t rep[3], const void* src,
                                              size_t size);
size_t compressBlockLazy(MatchState&, SeqStore&, uint32_t rep[3], const void* src, size_t size);
size_t compressBlockLazyExtDict(MatchState&, SeqStore&, uint32_t rep[3], const void* src, size_t size);
size_t compressBlockLazyDictMatchState(MatchState&, SeqStore&, uint32_t rep[3], const void* src, size_t size);
size_t compressBlockLazyDedicatedDictSearch(MatchState&, SeqStore&, uint32_t rep[3], const void* src,
                                            size_t size);
size_t compressBlockLazy2(MatchState&, SeqStore&, uint32_t rep[3], const void* src, size_t size);
size_t compressBlockLazy2ExtDict(MatchState&, SeqStore&, uint32_t rep[3], const void* src, size_t size);
size_t compressBlockLazy2DictMatchState(MatchState&, SeqStore&, uint32_t rep[3], const void* src, size_t size);
size_t compressBlockLazy2DedicatedDictSearch(MatchState&, SeqStore&, uint32_t rep[3], const void* src,
                                             size_t size);


// --- Dictionary indexing ------------------------------------------------------------

// Inserts every position from insertCursor up to p - 1 into the hash chains,
// sets insertCursor to index(p) and returns the chain head for p.
uint32_t insertAndFindFirstIndex(MatchState& ms, const uint8_t* p);
// Builds the dedicated dictionary layout (buckets of the three newest
// positions of a hash plus a packed chain) for insertCursor..p - 1.
void dedicatedDictSearchLoadDictionary(MatchState& ms, const uint8_t* p);

// The indexers of the dispatch table: content up to end - 8.
void indexChainDictionary(MatchState& ms, const uint8_t* end, LoadMethod, FillPurpose);
void indexDedicatedDictionary(MatchState& ms, const uint8_t* end, LoadMethod, FillPurpose);

// --- Shared by the searches -----------------------------------------------------------

// The hashed length of the lazy strategies: minMatchLength bounded to 4..6.
constexpr unsigned lazyHashLength(unsigned minMatchLength) {
  return minMatchLength < 4 ? 4 : (minMatchLength > 6 ? 6 : minMatchLength);
}

// Preset of a search's offset code: its highest set bit (29) makes any real
// offset look cheaper, so the first match found always counts as a gain.
constexpr uint32_t kNoOffsetCode = 999999999u;

// The dictionary part of a search in dedicatedDictSearch mode: the bucket
// (bucketIndex = 4 * bucket hash) of the attached dictionary, then its packed
// chain, with the attempts left. Returns the best length (at least ml).
size_t searchDedicatedDict(const MatchState& ms, const uint8_t* p, const uint8_t* end, size_t bucketIndex,
                           unsigned attempts, size_t ml, uint32_t* offsetCode);
inline void prefetchDedicatedBucket(const MatchState& dms, size_t bucketIndex) {
  VARN_PREFETCH_L1(dms.primaryTable + bucketIndex);
}

// --- The lazy parser ------------------------------------------------------------------

namespace lazy {

VARN_FORCE_INLINE int offsetCost(uint32_t offsetCode) { return int(highBit32(offsetCode)); }

// Whether a search takes a floor: find(ms, p, end, offsetCode, floor) then
// reports only matches longer than floor (returning floor, and leaving the
// offset code alone, when it has none), and may skip candidates that cannot
// beat it.
template <class S, class = void>
struct TakesFloor : std::false_type {};
template <class S>
struct TakesFloor<S, std::void_t<decltype(S::find(std::declval<MatchState&>(), nullptr, nullptr, nullptr,
                                                  size_t(0)))>> : std::true_type {};

// The longest match at a lazy step that can never be taken, whatever its
// offset: a match of length len and offset cost c replaces the best so far
// only when len * 4 - c > best * 4 - bestCost + margin, and no real offset
// costs less than offsetCost(offsetCodeOfDistance(1)). A search that starts
// from this floor as its best finds the same first longest candidate
// whenever that one could be taken, and otherwise returns the floor with the
// preset code (29 bits), which the same rule refuses; so every choice of the
// parser stays as it was. It saves work because the search's 4-byte test of
// each candidate is then made at the floor from the start: the candidates
// met before the longest one (newest first) are mostly shorter, and each of
// them that passed the test at a lower best was measured and became the
// best until a longer one came (callgrind, level 12 prose: 209.5 -> 202.4
// instructions per byte). Kept below the bytes left at p (limit - p), since
// a search reads the bytes at its floor.
VARN_FORCE_INLINE size_t lazyFloor(size_t best, uint32_t bestCode, int margin, const uint8_t* p,
                                   const uint8_t* limit) {
  int const cheapest = offsetCost(offsetCodeOfDistance(1));
  int const bound4 = int(best * 4) - offsetCost(bestCode) + margin + cheapest;  // 4 * the floor, or less
  size_t const floor = bound4 >= 16 ? size_t(unsigned(bound4) >> 2) : 3;
  size_t const room = size_t(limit - p) - 1;
  return floor < room ? floor : room;
}

// Where the attached dictionary's bytes are and how its indices relate to
// the context's: dictionary index j is context index j + delta.
struct DictView {
  const uint8_t* base = nullptr;   // the dictionary's origin
  const uint8_t* start = nullptr;  // its first byte
  const uint8_t* end = nullptr;    // one past its last byte
  uint32_t delta = 0;
  uint32_t lowIndex = 0;  // lowest context index that has a byte
};

// One block of the lazy parser, for every dictionary mode.
template <class Search, unsigned kDepth, DictMode kMode>
size_t parseBlock(MatchState& ms, SeqStore& store, uint32_t rep[3], const void* src, size_t size) {
  constexpr bool kDictModes = kMode == dictMatchState || kMode == dedicatedDictSearch;
  constexpr bool kExt = kMode == extDict;
  const uint8_t* const istart = static_cast<const uint8_t*>(src);
  const uint8_t* const iend = istart + size;
  const uint8_t* const searchEnd = size > Search::kEndMargin ? iend - Search::kEndMargin : istart;
  const uint8_t* const base = ms.window.origin;
  uint32_t const S = ms.window.segmentStartIndex;
  const uint8_t* const prefixStart = base + S;
  unsigned const windowLog = ms.params.windowSizeLog;
  const uint8_t* const extBase = ms.window.extOrigin;
  const uint8_t* const extEnd = extBase + S;
  const uint8_t* const extStart = extBase + ms.window.validStartIndex;

  DictView d;
  if constexpr (kDictModes) {
    const MatchState& dms = *ms.attachedDict;
    d.base = dms.window.origin;
    d.start = d.base + dms.window.segmentStartIndex;
    d.end = dms.window.segmentEnd;
    d.delta = S - uint32_t(d.end - d.base);
    d.lowIndex = dms.window.segmentStartIndex + d.delta;
  }

  const uint8_t* p = istart;
  const uint8_t* litStart = istart;
  uint32_t r1 = rep[0], r2 = rep[1];
  uint32_t held1 = 0, held2 = 0;

  if constexpr (kExt) {
    p += (p == prefixStart);
  } else {
    size_t const dictLength = kDictModes ? size_t(d.end - d.start) : 0;
    p += (size_t(p - prefixStart) + dictLength == 0);
  }
  if constexpr (kMode == noDict) {
    uint32_t const x = indexOf(ms.window, p);
    uint32_t const limit = x - reachablePrefixStart(ms, x, windowLog);
    if (r2 > limit) held2 = r2, r2 = 0;
    if (r1 > limit) held1 = r1, r1 = 0;
  }
  ms.skipInsertion = false;
  if (size > Search::kEndMargin) Search::blockStart(ms, searchEnd);  // else nothing is searched

  // The repeat candidate of offset r at position q: its bytes, or null when
  // the offset is not usable there; matchEnd is where its segment ends.
  auto repeatAt = [&](const uint8_t* q, uint32_t r, const uint8_t** matchEnd) -> const uint8_t* {
    if constexpr (kMode == noDict) {
      *matchEnd = iend;
      return r > 0 ? q - r : nullptr;
    } else {
      uint32_t const x = indexOf(ms.window, q);
      uint32_t const ri = x - r;
      // Neither in the 3 bytes below the segment start (a 4-byte read would
      // straddle it) nor, modulo 2^32, at or above it from the other side.
      if (r == 0 || uint32_t((S - 1) - ri) < 3) return nullptr;
      if constexpr (kExt) {
        if (r > x - reachableStart(ms, x, windowLog)) return nullptr;
        if (ri < S) {
          *matchEnd = extEnd;
          return extBase + ri;
        }
      } else {
        if (r > x - d.lowIndex) return nullptr;  // before the dictionary's first byte
        if (ri < S) {
          *matchEnd = d.end;
          return d.base + (ri - d.delta);
        }
      }
      *matchEnd = iend;
      return base + ri;
    }
  };
  // Length of the repeat match of offset r at q, 0 when there is none.
  auto repeatLength = [&](const uint8_t* q, uint32_t r) -> size_t {
    const uint8_t* matchEnd;
    const uint8_t* const m = repeatAt(q, r, &matchEnd);
    if (!m || read32(m) != read32(q)) return 0;
    if constexpr (kMode == noDict) return countMatchLength(q + 4, m + 4, iend) + 4;
    else return count2Segments(q + 4, m + 4, iend, matchEnd, prefixStart) + 4;
  };

  // The search at p for a match longer than floor (see lazyFloor).
  auto search = [&](const uint8_t* q, size_t floor, uint32_t* code) -> size_t {
    if constexpr (TakesFloor<Search>::value) return Search::find(ms, q, iend, code, floor);
    else return (void)floor, Search::find(ms, q, iend, code);
  };

  while (p < searchEnd) {
    size_t best = 0;
    uint32_t bestCode = offsetCodeOfRepeat(1);
    const uint8_t* bestStart = p + 1;

    best = repeatLength(p + 1, r1);
    if (kDepth == 0 && best >= 4) goto store;

    {
      uint32_t code = kNoOffsetCode;
      size_t const found = Search::find(ms, p, iend, &code);
      if (found > best) {
        best = found;
        bestStart = p;
        bestCode = code;
      }
    }

    if (best < 4) {
      // The step grows by one every 256 bytes without a match; past a step
      // of 8 (9 for an external segment) only searched positions are
      // inserted.
      size_t const gap = size_t(p - litStart) >> 8;
      p += gap + 1;
      ms.skipInsertion = kExt ? gap > 8 : gap + 1 > 8;
      continue;
    }

    if constexpr (kDepth >= 1) {
      while (p < searchEnd) {
        ++p;
        {
          size_t const len = repeatLength(p, r1);
          if (len >= 4 && int(len * 3) > int(best * 3) - offsetCost(bestCode) + 1) {
            best = len;
            bestCode = offsetCodeOfRepeat(1);
            bestStart = p;
          }
        }
        {
          uint32_t code = kNoOffsetCode;
          size_t const len = search(p, lazyFloor(best, bestCode, 4, p, iend), &code);
          if (len >= 4 && int(len * 4) - offsetCost(code) > int(best * 4) - offsetCost(bestCode) + 4) {
            best = len;
            bestCode = code;
            bestStart = p;
            continue;
          }
        }
        if (kDepth == 2 && p < searchEnd) {
          ++p;
          {
            size_t const len = repeatLength(p, r1);
            if (len >= 4 && int(len * 4) > int(best * 4) - offsetCost(bestCode) + 1) {
              best = len;
              bestCode = offsetCodeOfRepeat(1);
              bestStart = p;
            }
          }
          uint32_t code = kNoOffsetCode;
          size_t const len = search(p, lazyFloor(best, bestCode, 7, p, iend), &code);
          if (len >= 4 && int(len * 4) - offsetCost(code) > int(best * 4) - offsetCost(bestCode) + 7) {
            best = len;
            bestCode = code;
            bestStart = p;
            continue;
          }
        }
        break;
      }
    }

    if (!isRepeatCode(bestCode)) {
      uint32_t const o = distanceOfOffsetCode(bestCode);
      if constexpr (kMode == noDict) {
        while (bestStart > litStart && bestStart - o > prefixStart && bestStart[-1] == (bestStart - o)[-1]) {
          --bestStart;
          ++best;
        }
      } else {
        uint32_t const j = indexOf(ms.window, bestStart) - o;
        const uint8_t* m;
        const uint8_t* mStart;
        if (j < S) {
          m = kExt ? extBase + j : d.base + (j - d.delta);
          mStart = kExt ? extStart : d.start;
        } else {
          m = base + j;
          mStart = prefixStart;
        }
        while (bestStart > litStart && m > mStart && bestStart[-1] == m[-1]) {
          --bestStart;
          --m;
          ++best;
        }
      }
      r2 = r1;
      r1 = o;
    }

  store:
    appendSequence(store, size_t(bestStart - litStart), litStart, iend, bestCode, best);
    p = litStart = bestStart + best;
    if (ms.skipInsertion) {
      Search::skippingEnds(ms, searchEnd);
      ms.skipInsertion = false;
    }

    // Immediate repeats of the second offset.
    while (p <= searchEnd) {
      size_t const len = repeatLength(p, r2);
      if (len == 0) break;
      uint32_t const t = r2;
      r2 = r1;
      r1 = t;
      appendSequence(store, 0, litStart, iend, offsetCodeOfRepeat(1), len);
      p += len;
      litStart = p;
    }
  }

  if constexpr (kMode == noDict) {
    if (held1 != 0 && r1 != 0) held2 = held1;
    rep[0] = r1 ? r1 : held1;
    rep[1] = r2 ? r2 : held2;
  } else {
    rep[0] = r1;
    rep[1] = r2;
  }
  return size_t(iend - litStart);
}

}  // namespace lazy
}  // namespace varn

#endif  // VARN_COMPRESS_MATCH_LAZY_H
