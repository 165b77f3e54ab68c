// The row-based search of greedy, lazy and lazy2.
//
// The hash of a position selects a row of 2^rowLog slots (16, 32 or 64) in
// primaryTable, and each slot has a tag byte (8 more bits of the hash) in
// rowTags, so that the candidates of a row are filtered by comparing all its
// tags at once before any input byte is read. Tag byte 0 of a row is its
// head: the slot of the newest entry. Insertion moves the head down by one
// (wrapping from 1 to rowMask, slot 0 never holds an entry), so the slots
// head, head + 1, ... run from newest to oldest and a row keeps the 15, 31 or
// 63 newest positions of its hash.
//
// A ring of precomputed hashes (8 or 16) runs ahead of the insertion point,
// so the rows of the next positions are prefetched while this one is
// searched.
//
// The tag comparison exists as a portable loop here and as SSE2 (x86-64,
// compress/match_row_sse2.h) or NEON (aarch64, compress/match_row_neon.h)
// code; all produce the same mask (bit k: slot head + k matches), so every
// path visits the same candidates in the same order.
#include "compress/match_row.h"

#include <type_traits>

#include "common/cpu.h"
#include "compress/hash.h"
#include "compress/match_lazy.h"
#if VARN_HAVE_SSE2_PATH
#  include "compress/match_row_sse2.h"
#endif
#if VARN_HAVE_NEON_PATH
#  include "compress/match_row_neon.h"
#endif

namespace varn {
namespace {

// A long match leaves this many uninserted positions before the next search;
// then only the first 96 and the last 32 of them are inserted.
constexpr uint32_t kCatchUpThreshold = 384;
constexpr uint32_t kCatchUpHead = 96;
constexpr uint32_t kCatchUpTail = 32;

constexpr unsigned rowLogOf(unsigned searchDepthLog) {
  return searchDepthLog < 4 ? 4 : (searchDepthLog > 6 ? 6 : searchDepthLog);
}

// The mask rotated right by head within its n bits, so bit 0 is the head.
template <unsigned kSlots>
VARN_FORCE_INLINE uint64_t rotateToHead(uint64_t mask, unsigned head) {
  // head < kSlots; with head 0 the left shift gives the mask itself (64
  // slots) or only bits above the row (fewer), so no test is needed.
  uint64_t const full = kSlots == 64 ? ~uint64_t(0) : (uint64_t(1) << kSlots) - 1;
  return ((mask >> head) | (mask << ((kSlots - head) & 63))) & full;
}

template <unsigned kSlots>
VARN_FORCE_INLINE uint64_t matchTagsPortable(const uint8_t* tags, uint8_t tag) {
  uint64_t mask = 0;
  for (unsigned k = 0; k < kSlots; ++k) mask |= uint64_t(tags[k] == tag) << k;
  return mask;
}

// Bit k: tags[k] == tag, by the comparison of kIsa (portable, or this
// build's vector set).
template <unsigned kSlots, Isa kIsa>
VARN_FORCE_INLINE uint64_t matchTagsWith(const uint8_t* tags, uint8_t tag) {
#if VARN_HAVE_SSE2_PATH
  if constexpr (kIsa == Isa::sse2) return matchTagsSse2<kSlots>(tags, tag);
#endif
#if VARN_HAVE_NEON_PATH
  if constexpr (kIsa == Isa::neon) return matchTagsNeon<kSlots>(tags, tag);
#endif
  return matchTagsPortable<kSlots>(tags, tag);
}

// The slots of a row whose tag matches, rotated so that bit 0 is the head.
// Slot 0 holds the head position, not an entry: its bit is cleared here, so
// the search loops never see it.
// matchingSlots gives the same bits unrotated (bit k: slot k).
template <unsigned kSlots, Isa kIsa>
VARN_FORCE_INLINE uint64_t matchingSlots(const uint8_t* tags, uint8_t tag) {
  return matchTagsWith<kSlots, kIsa>(tags, tag) & ~uint64_t(1);
}
template <unsigned kSlots, Isa kIsa>
VARN_FORCE_INLINE uint64_t matchTags(const uint8_t* tags, uint8_t tag, unsigned head) {
  return rotateToHead<kSlots>(matchingSlots<kSlots, kIsa>(tags, tag), head);
}

// The slot that the next insertion into a row takes.
VARN_FORCE_INLINE uint32_t nextSlot(uint8_t head, uint32_t rowMask) {
  uint32_t const next = (uint32_t(head) - 1) & rowMask;
  return next == 0 ? rowMask : next;
}

VARN_FORCE_INLINE void insertIntoRow(MatchState& ms, unsigned rowLog, uint32_t index, uint32_t hash) {
  uint32_t const rowMask = (uint32_t(1) << rowLog) - 1;
  size_t const row = size_t(hash >> kTagBits) & ((size_t(1) << ms.rowCountLog) - 1);
  uint8_t* const tags = ms.rowTags + (row << rowLog);
  uint32_t const pos = nextSlot(tags[0], rowMask);
  tags[0] = uint8_t(pos);
  tags[pos] = uint8_t(hash & kTagMask);
  ms.primaryTable[(row << rowLog) + pos] = index;
}

template <unsigned kMls, unsigned kRowLog, DictMode kMode, Isa kIsa>
struct RowSearch {
  static constexpr size_t kEndMargin = 16;
  // How many positions ahead of the insertion point the ring hashes, and so
  // prefetches rows. A row of 32 or 64 slots (three or five lines) takes
  // longer to arrive than the eight positions that the insertions after a
  // match pass in; 16-slot rows measured no faster with more. Positions up
  // to the search end (kEndMargin bytes before the block end) are taken,
  // and a hash reads 8 bytes, so up to kEndMargin - 8 ahead every hash stays
  // in the block; further ahead takeHash hashes nothing past the search
  // end, where no position is taken.
  static constexpr uint32_t kRingAhead = kRowLog >= 5 ? 16 : 8;
  static_assert(kRingAhead <= kRowHashRingSize && kRingAhead <= kCatchUpTail, "the ring holds what is hashed ahead");
  static constexpr bool kRingNeedsLimit = kRingAhead + 8 > kEndMargin;
  // Position i's hash sits at ring[i & kRingMask]; taking it frees the entry
  // for i + kRingAhead.
  static constexpr uint32_t kRingMask = kRingAhead - 1;
  static constexpr unsigned kSlots = 1u << kRowLog;
  static constexpr uint32_t kRowMask = kSlots - 1;

  // The row tables and hash parameters held in locals: the tag stores are
  // byte stores, which would otherwise make every MatchState field be
  // reloaded after each insertion.
  struct View {
    uint8_t* tags;
    uint32_t* table;
    const uint8_t* base;
    uint32_t* ring;
    uint64_t salt;
    size_t rowsMask;
    unsigned bits;
    const uint8_t* hashLimit;  // the last position the ring may hash: the search end
  };
  static VARN_FORCE_INLINE View viewOf(MatchState& ms, const uint8_t* searchEnd) {
    return View{ms.rowTags,    ms.primaryTable, ms.window.origin, ms.rowHashRing, ms.rowSalt,
                (size_t(1) << ms.rowCountLog) - 1, ms.rowCountLog + kTagBits, searchEnd};
  }
  static VARN_FORCE_INLINE uint32_t rowHash(const View& v, const uint8_t* p) {
    return uint32_t(hashPtrSalted<kMls>(p, v.bits, v.salt));
  }
  // Masked, so a hash left from other parameters still names a row.
  static VARN_FORCE_INLINE size_t rowOf(const View& v, uint32_t hash) { return size_t(hash >> kTagBits) & v.rowsMask; }
  // Every line of the row: its slots (1, 2 or 4 lines of 64 bytes, since the
  // table is 64-byte aligned) and its tags (16 to 64 bytes, within one
  // line). A search reads slots from all over the row (in text most of a
  // 64-slot row matches the tag) and the insertion writes one anywhere in
  // it, so a line left out here is a demand miss later.
  static VARN_FORCE_INLINE void prefetchRow(const View& v, uint32_t hash) {
    size_t const first = rowOf(v, hash) << kRowLog;
    VARN_PREFETCH_L1(v.table + first);
    if (kRowLog >= 5) VARN_PREFETCH_L1(v.table + first + 16);
    if (kRowLog == 6) {
      VARN_PREFETCH_L1(v.table + first + 32);
      VARN_PREFETCH_L1(v.table + first + 48);
    }
    VARN_PREFETCH_L1(v.tags + first);
  }
  static VARN_FORCE_INLINE void insert(const View& v, uint32_t index, uint32_t hash) {
    size_t const first = rowOf(v, hash) << kRowLog;
    uint8_t* const tags = v.tags + first;
    uint32_t const pos = nextSlot(tags[0], kRowMask);
    tags[0] = uint8_t(pos);
    tags[pos] = uint8_t(hash & kTagMask);
    v.table[first + pos] = index;
  }

  // Ring entries for idx onwards, at most kRingAhead and none past limit.
  static void fillRing(const View& v, uint32_t idx, const uint8_t* limit) {
    const uint8_t* const q = v.base + idx;
    size_t const n = q > limit ? 0 : size_t(limit - q) + 1;
    uint32_t const count = uint32_t(n < kRingAhead ? n : kRingAhead);
    for (uint32_t k = 0; k < count; ++k) {
      uint32_t const h = rowHash(v, v.base + idx + k);
      prefetchRow(v, h);
      v.ring[(idx + k) & kRingMask] = h;
    }
  }
  // The hash of index i from the ring, replaced by that of i + kRingAhead
  // (when that is not past the search end, where nothing is taken).
  static VARN_FORCE_INLINE uint32_t takeHash(const View& v, uint32_t i) {
    uint32_t& slot = v.ring[i & kRingMask];
    uint32_t const h = slot;
    const uint8_t* const q = v.base + i + kRingAhead;
    if (!kRingNeedsLimit || VARN_LIKELY(q <= v.hashLimit)) {
      uint32_t const ahead = rowHash(v, q);
      prefetchRow(v, ahead);
      slot = ahead;
    }
    return h;
  }

  static void blockStart(MatchState& ms, const uint8_t* searchEnd) {
    fillRing(viewOf(ms, searchEnd), ms.insertCursor, searchEnd);
  }
  static void skippingEnds(MatchState& ms, const uint8_t* searchEnd) {
    fillRing(viewOf(ms, searchEnd), ms.insertCursor, searchEnd);
  }

  // Inserts the positions before p (x = index(p)) and returns p's hash.
  static VARN_FORCE_INLINE uint32_t catchUp(MatchState& ms, const View& v, const uint8_t* p, uint32_t x) {
    uint32_t idx = ms.insertCursor;
    if (idx < x && x - idx > kCatchUpThreshold) {
      for (uint32_t const stop = idx + kCatchUpHead; idx < stop; ++idx) insert(v, idx, takeHash(v, idx));
      idx = x - kCatchUpTail;
      fillRing(v, idx, p + 1);
    }
    for (; idx < x; ++idx) insert(v, idx, takeHash(v, idx));
    ms.insertCursor = x;
    return takeHash(v, x);
  }

  // Only matches longer than floor are reported (3: any of 4 bytes or more;
  // a lazy step passes lazyFloor); p + floor must lie before end, as the
  // candidates' bytes at the floor are read.
  static size_t find(MatchState& ms, const uint8_t* p, const uint8_t* end, uint32_t* offsetCode, size_t floor = 3) {
    VARN_CParams const& cp = ms.params;
    const uint8_t* const base = ms.window.origin;
    uint32_t const S = ms.window.segmentStartIndex;
    const uint8_t* const prefixStart = base + S;
    uint32_t const x = indexOf(ms.window, p);
    uint32_t const low = reachableStart(ms, x, cp.windowSizeLog);
    unsigned const depthLog = cp.searchDepthLog < kRowLog ? cp.searchDepthLog : kRowLog;
    unsigned attempts = 1u << depthLog;
    size_t best = floor;

    // The attached dictionary's row or bucket, located early so that its
    // lines arrive while the context's row is searched.
    const MatchState* const dms = kMode == dictMatchState || kMode == dedicatedDictSearch ? ms.attachedDict : nullptr;
    size_t dRowFirst = 0;
    uint32_t dTag = 0;
    bool dUsable = false;
    size_t bucket = 0;
    if constexpr (kMode == dictMatchState) {
      dUsable = dms->rowTags != nullptr;
      if (dUsable) {
        unsigned const dRowCountLog = dms->params.hashTableLog - kRowLog;
        size_t const dh = hashPtr<kMls>(p, dRowCountLog + kTagBits);
        dRowFirst = (dh >> kTagBits) << kRowLog;
        dTag = uint32_t(dh & kTagMask);
        VARN_PREFETCH_L1(dms->primaryTable + dRowFirst);
        VARN_PREFETCH_L1(dms->rowTags + dRowFirst);
      }
    } else if constexpr (kMode == dedicatedDictSearch) {
      bucket = hashPtr<kMls>(p, dms->params.hashTableLog - 2) * 4;
      prefetchDedicatedBucket(*dms, bucket);
    }

    View const v = viewOf(ms, end - kEndMargin);
    uint32_t hash;
    if (ms.skipInsertion) {
      hash = rowHash(v, p);
      ms.insertCursor = x;
    } else {
      hash = catchUp(ms, v, p, x);
    }
    ms.saltEntropy += hash;

    size_t const first = rowOf(v, hash) << kRowLog;
    uint8_t* const tags = v.tags + first;
    uint32_t* const slots = v.table + first;
    uint8_t const tag = uint8_t(hash & kTagMask);
    // The candidate at index j: its match length when it beats best, else 0.
    auto lengthAt = [&](uint32_t j) -> size_t {
      if (kMode != extDict || j >= S) {
        const uint8_t* const m = base + j;
        return read32(m + best - 3) == read32(p + best - 3) ? countMatchLength(p, m, end) : 0;
      }
      const uint8_t* const m = ms.window.extOrigin + j;
      return read32(m) == read32(p) ? count2Segments(p + 4, m + 4, end, ms.window.extOrigin + S, prefixStart) + 4 : 0;
    };
    // p goes into the row once its candidates have been read from it (it
    // takes the slot of the oldest entry).
    auto insertP = [&] {
      uint32_t const pos = nextSlot(tags[0], kRowMask);
      tags[0] = uint8_t(pos);
      tags[pos] = tag;
      slots[pos] = ms.insertCursor++;
    };
    unsigned const head = tags[0] & kRowMask;
    // A row holds kSlots - 1 entries, so from that many attempts on the
    // budget cannot stop the walk; only the dictionary modes spend what is
    // left of it afterwards. Without a budget to keep, each candidate is
    // compared as it is read: the slots from the head up, then those below
    // it (newest to oldest), with the 4 bytes that end at best compared
    // first through pointers kept for the current best.
    constexpr bool kBudgetCarries = kMode == dictMatchState || kMode == dedicatedDictSearch;
    if (!kBudgetCarries && attempts >= kSlots - 1) {
      uint64_t const matching = matchingSlots<kSlots, kIsa>(tags, tag);
      uint64_t const newer = matching & (~uint64_t(0) << head);      // slots head.. : newest first
      uint64_t const older = matching & ((uint64_t(1) << head) - 1);  // slots 1..head - 1
      uint64_t const last = older ? older : newer;
      if (last == 0) {
        insertP();
        return best;
      }
      const uint8_t* bestWord = base + (best - 3);
      uint32_t pWord = read32(p + (best - 3));
      // False once the walk is over (an entry out of reach, or a match
      // that reaches the end). kReachable: every entry walked is known to
      // be at or above low, so none is tested.
      auto walk = [&](auto reachable, uint64_t bits) {
        for (; bits; bits &= bits - 1) {
          if (kMode != extDict && decltype(reachable)::value) {
            // Most candidates end here: their slot is read again below
            // rather than kept, which spares a register copy per candidate.
            if (read32(bestWord + slots[lowestBitIndex64(bits)]) != pWord) continue;
          }
          uint32_t const j = slots[countTrailingZeros64(bits)];
          if (!decltype(reachable)::value && j < low) return false;  // older slots are older still
          size_t len = 0;
          if (kMode != extDict || j >= S) {
            if (read32(bestWord + j) == pWord) len = countMatchLength(p, base + j, end);
          } else {
            len = lengthAt(j);
          }
          if (len > best) {
            best = len;
            *offsetCode = offsetCodeOfDistance(x - j);
            if (p + len == end) return false;
            bestWord = base + (best - 3);
            pWord = read32(p + (best - 3));
          }
        }
        return true;
      };
      // A row's entries descend from the head round to the slot below it:
      // each insertion puts a newer index at the new head, and table
      // reduction keeps the order. So the oldest candidate bounds them all,
      // and when it is in reach the walk needs no reach test.
      if (slots[highBit64(last)] >= low) {
        if (walk(std::true_type(), newer)) walk(std::true_type(), older);
      } else if (walk(std::false_type(), newer)) {
        walk(std::false_type(), older);
      }
      insertP();
      return best;
    }
    uint64_t mask = matchTags<kSlots, kIsa>(tags, tag, head);
    // Otherwise the candidates are gathered first (their lines prefetched)
    // and compared afterwards.
    uint32_t candidates[kSlots];
    unsigned count = 0;
    for (; mask && attempts > 0; mask &= mask - 1) {
      uint32_t const j = slots[(head + lowestBitIndex64(mask)) & kRowMask];
      if (j < low) break;
      VARN_PREFETCH_L1((kMode == extDict && j < S ? ms.window.extOrigin : base) + j);
      candidates[count++] = j;
      --attempts;
    }
    insertP();
    for (unsigned k = 0; k < count; ++k) {
      uint32_t const j = candidates[k];
      size_t const len = lengthAt(j);
      if (len > best) {
        best = len;
        *offsetCode = offsetCodeOfDistance(x - j);
        if (p + len == end) return best;
      }
    }

    if constexpr (kMode == dictMatchState) {
      if (!dUsable) return best;
      const uint8_t* const dBase = dms->window.origin;
      const uint8_t* const dEnd = dms->window.segmentEnd;
      uint32_t const dStart = dms->window.segmentStartIndex;
      uint32_t const delta = S - uint32_t(dEnd - dBase);
      const uint8_t* const dTags = dms->rowTags + dRowFirst;
      const uint32_t* const dSlots = dms->primaryTable + dRowFirst;
      count = 0;
      unsigned const head = dTags[0] & kRowMask;
      for (uint64_t mask = matchTags<kSlots, kIsa>(dTags, uint8_t(dTag), head); mask && attempts > 0;
           mask &= mask - 1) {
        uint32_t const slot = (head + lowestBitIndex64(mask)) & kRowMask;
        uint32_t const j = dSlots[slot];
        if (j < dStart) break;
        VARN_PREFETCH_L1(dBase + j);
        candidates[count++] = j;
        --attempts;
      }
      for (unsigned k = 0; k < count; ++k) {
        uint32_t const j = candidates[k];
        const uint8_t* const m = dBase + j;
        if (read32(m) != read32(p)) continue;
        size_t const len = count2Segments(p + 4, m + 4, end, dEnd, prefixStart) + 4;
        if (len > best) {
          best = len;
          *offsetCode = offsetCodeOfDistance(x - (j + delta));
          if (p + len == end) break;
        }
      }
    } else if constexpr (kMode == dedicatedDictSearch) {
      // The row caps the context's search; the dictionary may use the rest
      // of the search budget.
      unsigned const extra = cp.searchDepthLog > kRowLog ? 1u << (cp.searchDepthLog - kRowLog) : 0;
      best = searchDedicatedDict(ms, p, end, bucket, attempts + extra, best, offsetCode);
    }
    return best;
  }
};

template <unsigned kDepth, DictMode kMode, Isa kIsa>
size_t rowFinder(MatchState& ms, SeqStore& store, uint32_t rep[3], const void* src, size_t size) {
  unsigned const m = lazyHashLength(ms.params.minMatchLength);
  unsigned const r = rowLogOf(ms.params.searchDepthLog);
  using lazy::parseBlock;
  switch ((m - 4) * 3 + (r - 4)) {
    case 0: return parseBlock<RowSearch<4, 4, kMode, kIsa>, kDepth, kMode>(ms, store, rep, src, size);
    case 1: return parseBlock<RowSearch<4, 5, kMode, kIsa>, kDepth, kMode>(ms, store, rep, src, size);
    case 2: return parseBlock<RowSearch<4, 6, kMode, kIsa>, kDepth, kMode>(ms, store, rep, src, size);
    case 3: return parseBlock<RowSearch<5, 4, kMode, kIsa>, kDepth, kMode>(ms, store, rep, src, size);
    case 4: return parseBlock<RowSearch<5, 5, kMode, kIsa>, kDepth, kMode>(ms, store, rep, src, size);
    case 5: return parseBlock<RowSearch<5, 6, kMode, kIsa>, kDepth, kMode>(ms, store, rep, src, size);
    case 6: return parseBlock<RowSearch<6, 4, kMode, kIsa>, kDepth, kMode>(ms, store, rep, src, size);
    case 7: return parseBlock<RowSearch<6, 5, kMode, kIsa>, kDepth, kMode>(ms, store, rep, src, size);
    default: return parseBlock<RowSearch<6, 6, kMode, kIsa>, kDepth, kMode>(ms, store, rep, src, size);
  }
}

// [depth][mode] with the tag comparison of kIsa. The library runs the
// vector one of the build (kVectorIsa, a baseline of the architecture); the
// portable finders are reached only through rowFinderFor, which the shared
// library never calls, so unused-section removal drops them from it while
// the internal build keeps both for the tests that run every path.
template <Isa kIsa>
constexpr BlockMatchFinder kRowFinderTable[3][4] = {
    {rowFinder<0, noDict, kIsa>, rowFinder<0, extDict, kIsa>, rowFinder<0, dictMatchState, kIsa>,
     rowFinder<0, dedicatedDictSearch, kIsa>},
    {rowFinder<1, noDict, kIsa>, rowFinder<1, extDict, kIsa>, rowFinder<1, dictMatchState, kIsa>,
     rowFinder<1, dedicatedDictSearch, kIsa>},
    {rowFinder<2, noDict, kIsa>, rowFinder<2, extDict, kIsa>, rowFinder<2, dictMatchState, kIsa>,
     rowFinder<2, dedicatedDictSearch, kIsa>},
};

inline size_t runRow(unsigned depth, DictMode mode, MatchState& ms, SeqStore& s, uint32_t rep[3], const void* src,
                     size_t n) {
  return kRowFinderTable<kVectorIsa>[depth][mode](ms, s, rep, src, n);
}

}  // namespace

BlockMatchFinder rowFinderFor(unsigned strategy, DictMode mode, Isa isa) {
  if (!usesRowMatcher(strategy) || unsigned(mode) > 3) return nullptr;
  if (isa == Isa::portable) return kRowFinderTable<Isa::portable>[strategy - VARN_greedy][mode];
  if (isa == kVectorIsa) return kRowFinderTable<kVectorIsa>[strategy - VARN_greedy][mode];
  return nullptr;
}

void rowUpdate(MatchState& ms, const uint8_t* p) {
  unsigned const rowLog = rowLogOf(ms.params.searchDepthLog);
  unsigned const m = lazyHashLength(ms.params.minMatchLength);
  const uint8_t* const base = ms.window.origin;
  uint32_t const x = indexOf(ms.window, p);
  for (uint32_t idx = ms.insertCursor; idx < x; ++idx) {
    uint32_t const h = uint32_t(hashBytesSalted(base + idx, ms.rowCountLog + kTagBits, m, ms.rowSalt));
    insertIntoRow(ms, rowLog, idx, h);
  }
  ms.insertCursor = x;
}

void indexRowDictionary(MatchState& ms, const uint8_t* end, LoadMethod, FillPurpose) {
  if (ms.rowTags) rowUpdate(ms, end - 8);
}

size_t compressBlockGreedyRow(MatchState& ms, SeqStore& s, uint32_t rep[3], const void* src, size_t n) {
  return runRow(0, noDict, ms, s, rep, src, n);
}
size_t compressBlockGreedyExtDictRow(MatchState& ms, SeqStore& s, uint32_t rep[3], const void* src, size_t n) {
  return runRow(0, extDict, ms, s, rep, src, n);
}
size_t compressBlockGreedyDictMatchStateRow(MatchState& ms, SeqStore& s, uint32_t rep[3], const void* src,
                                            size_t n) {
  return runRow(0, dictMatchState, ms, s, rep, src, n);
}
size_t compressBlockGreedyDedicatedDictSearchRow(MatchState& ms, SeqStore& s, uint32_t rep[3], const void* src,
                                                 size_t n) {
  return runRow(0, dedicatedDictSearch, ms, s, rep, src, n);
}
size_t compressBlockLazyRow(MatchState& ms, SeqStore& s, uint32_t rep[3], const void* src, size_t n) {
  return runRow(1, noDict, ms, s, rep, src, n);
}
size_t compressBlockLazyExtDictRow(MatchState& ms, SeqStore& s, uint32_t rep[3], const void* src, size_t n) {
  return runRow(1, extDict, ms, s, rep, src, n);
}
size_t compressBlockLazyDictMatchStateRow(MatchState& ms, SeqStore& s, uint32_t rep[3], const void* src,
                                          size_t n) {
  return runRow(1, dictMatchState, ms, s, rep, src, n);
}
size_t compressBlockLazyDedicatedDictSearchRow(MatchState& ms, SeqStore& s, uint32_t rep[3], const void* src,
                                               size_t n) {
  return runRow(1, dedicatedDictSearch, ms, s, rep, src, n);
}
size_t compressBlockLazy2Row(MatchState& ms, SeqStore& s, uint32_t rep[3], const void* src, size_t n) {
  return runRow(2, noDict, ms, s, rep, src, n);
}
size_t compressBlockLazy2ExtDictRow(MatchState& ms, SeqStore& s, uint32_t rep[3], const void* src, size_t n) {
  return runRow(2, extDict, ms, s, rep, src, n);
}
size_t compressBlockLazy2DictMatchStateRow(MatchState& ms, SeqStore& s, uint32_t rep[3], const void* src,
                                           size_t n) {
  return runRow(2, dictMatchState, ms, s, rep, src, n);
}
size_t compressBlockLazy2DedicatedDictSearchRow(MatchState& ms, SeqStore& s, uint32_t rep[3], const void* src,
                                                size_t n) {
  return runRow(2, dedicatedDictSearch, ms, s, rep, src, n);
}

}  // namespace varn
