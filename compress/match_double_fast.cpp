// The double-fast match finder (strategy doubleFast): a long table keyed by
// the hash of 8 bytes finds long matches cheaply, a short table keyed by the
// hash of minMatchLength bytes finds the ones the long table misses. At every
// searched position the finder checks the most recent repeat offset one byte
// ahead, then the long candidate, then the short one; a short hit is
// upgraded when the next position has a long match.
//
// Candidates are verified on 8 bytes (long), 4 bytes (short and repeat).
// The plain finder pipelines the long hash of the next position and widens
// its step every 256 unproductive bytes; the external-segment and
// attached-dictionary finders skip ahead by ((p - litStart) >> 8) + 1.
#include "common/cpu.h"
#include "common/mem.h"
#include "compress/hash.h"
#include "compress/match_common.h"
#include "compress/match_fast.h"
#include "compress/match_finder.h"

namespace varn {
namespace {

constexpr size_t kStepWiden = 256;

using finder::extendBackwards;
using finder::indexIn;

template <unsigned kMls>
VARN_FORCE_INLINE size_t doubleFastNoDictBody(MatchState& ms, SeqStore& store, uint32_t rep[3], const void* src,
                                              size_t size) {
  VARN_CParams const& cp = ms.params;
  uint32_t* const hashLong = ms.primaryTable;
  unsigned const hBitsL = cp.hashTableLog;
  uint32_t* const hashSmall = ms.secondaryTable;
  unsigned const hBitsS = cp.chainTableLog;

  const uint8_t* const base = ms.window.origin;
  const uint8_t* const istart = static_cast<const uint8_t*>(src);
  const uint8_t* const iend = istart + size;
  const uint8_t* const ilimit = iend - 8;
  uint32_t const endIndex = indexIn(base, iend);
  uint32_t const prefixLowestIndex = reachablePrefixStart(ms, endIndex, cp.windowSizeLog);
  const uint8_t* const prefixLowest = base + prefixLowestIndex;

  const uint8_t* anchor = istart;
  const uint8_t* ip = istart;
  ip += (ip == prefixLowest);

  uint32_t rep1 = rep[0], rep2 = rep[1];
  uint32_t held1 = 0, held2 = 0;
  {
    uint32_t const curr = indexIn(base, ip);
    uint32_t const maxRep = curr - reachablePrefixStart(ms, curr, cp.windowSizeLog);
    if (rep2 > maxRep) held2 = rep2, rep2 = 0;
    if (rep1 > maxRep) held1 = rep1, rep1 = 0;
  }
  if (size < 9) goto cleanup;

  for (;;) {
    size_t step = 1;
    const uint8_t* nextBoost = ip + kStepWiden;
    const uint8_t* ip1 = ip + step;
    if (ip1 > ilimit) goto cleanup;

    size_t hl0 = hashPtr<8>(ip, hBitsL);
    uint32_t idxl0 = hashLong[hl0];
    const uint8_t* matchl0 = base + idxl0;
    size_t hl1;
    uint32_t idxl1;
    const uint8_t* matchl1;
    const uint8_t* matchs0;
    uint32_t curr;
    uint32_t offset;
    size_t mLength;

    do {
      size_t const hs0 = hashPtr<kMls>(ip, hBitsS);
      uint32_t const idxs0 = hashSmall[hs0];
      curr = indexIn(base, ip);
      matchs0 = base + idxs0;
      hashLong[hl0] = hashSmall[hs0] = curr;

      if (rep1 > 0 && read32(ip + 1 - rep1) == read32(ip + 1)) {
        mLength = countMatchLength(ip + 5, ip + 5 - rep1, iend) + 4;
        ++ip;
        appendSequence(store, size_t(ip - anchor), anchor, iend, offsetCodeOfRepeat(1), mLength);
        goto stored;
      }

      hl1 = hashPtr<8>(ip1, hBitsL);
      if (idxl0 > prefixLowestIndex && read64(matchl0) == read64(ip)) {
        mLength = countMatchLength(ip + 8, matchl0 + 8, iend) + 8;
        offset = uint32_t(ip - matchl0);
        extendBackwards(ip, matchl0, anchor, prefixLowest, mLength);
        goto found;
      }

      idxl1 = hashLong[hl1];
      matchl1 = base + idxl1;
      if (idxs0 > prefixLowestIndex && read32(matchs0) == read32(ip)) goto searchNextLong;

      if (ip1 >= nextBoost) {
        VARN_PREFETCH_L1(ip1 + 64);
        VARN_PREFETCH_L1(ip1 + 128);
        ++step;
        nextBoost += kStepWiden;
      }
      ip = ip1;
      ip1 += step;
      hl0 = hl1;
      idxl0 = idxl1;
      matchl0 = matchl1;
      VARN_PREFETCH_L1(ip + 256);
    } while (ip1 <= ilimit);
    goto cleanup;

  searchNextLong:
    if (idxl1 > prefixLowestIndex && read64(matchl1) == read64(ip1)) {
      ip = ip1;
      mLength = countMatchLength(ip + 8, matchl1 + 8, iend) + 8;
      offset = uint32_t(ip - matchl1);
      extendBackwards(ip, matchl1, anchor, prefixLowest, mLength);
    } else {
      mLength = countMatchLength(ip + 4, matchs0 + 4, iend) + 4;
      offset = uint32_t(ip - matchs0);
      extendBackwards(ip, matchs0, anchor, prefixLowest, mLength);
    }

  found:
    rep2 = rep1;
    rep1 = offset;
    // With a small step ip1 certainly lies before the end of the match.
    if (step < 4) hashLong[hl1] = indexIn(base, ip1);
    appendSequence(store, size_t(ip - anchor), anchor, iend, offsetCodeOfDistance(offset), mLength);

  stored:
    ip += mLength;
    anchor = ip;
    if (ip <= ilimit) {
      uint32_t const x = curr + 2;
      hashLong[hashPtr<8>(base + x, hBitsL)] = x;
      hashLong[hashPtr<8>(ip - 2, hBitsL)] = indexIn(base, ip - 2);
      hashSmall[hashPtr<kMls>(base + x, hBitsS)] = x;
      hashSmall[hashPtr<kMls>(ip - 1, hBitsS)] = indexIn(base, ip - 1);
      while (ip <= ilimit && rep2 > 0 && read32(ip) == read32(ip - rep2)) {
        size_t const rLength = countMatchLength(ip + 4, ip + 4 - rep2, iend) + 4;
        uint32_t const t = rep2;
        rep2 = rep1;
        rep1 = t;
        hashSmall[hashPtr<kMls>(ip, hBitsS)] = indexIn(base, ip);
        hashLong[hashPtr<8>(ip, hBitsL)] = indexIn(base, ip);
        appendSequence(store, 0, anchor, iend, offsetCodeOfRepeat(1), rLength);
        ip += rLength;
        anchor = ip;
      }
    }
  }

cleanup:
  if (held1 != 0 && rep1 != 0) held2 = held1;
  rep[0] = rep1 ? rep1 : held1;
  rep[1] = rep2 ? rep2 : held2;
  return size_t(iend - anchor);
}

// The plain finder's builds: portable, and on x86-64 one compiled for BMI2.
template <unsigned kMls>
VARN_NOINLINE size_t doubleFastNoDict(MatchState& ms, SeqStore& store, uint32_t rep[3], const void* src,
                                      size_t size) {
  return doubleFastNoDictBody<kMls>(ms, store, rep, src, size);
}
#if VARN_HAVE_BMI2_PATH
template <unsigned kMls>
VARN_NOINLINE VARN_TARGET_BMI2 size_t doubleFastNoDictBmi2(MatchState& ms, SeqStore& store, uint32_t rep[3],
                                                           const void* src, size_t size) {
  return doubleFastNoDictBody<kMls>(ms, store, rep, src, size);
}
#endif

// The external-segment finder; indices below the current segment live at
// extOrigin and matches found there may continue into the current segment.
template <unsigned kMls>
size_t doubleFastExtDictImpl(MatchState& ms, SeqStore& store, uint32_t rep[3], const void* src, size_t size) {
  VARN_CParams const& cp = ms.params;
  uint32_t* const hashLong = ms.primaryTable;
  unsigned const hBitsL = cp.hashTableLog;
  uint32_t* const hashSmall = ms.secondaryTable;
  unsigned const hBitsS = cp.chainTableLog;

  const uint8_t* const base = ms.window.origin;
  const uint8_t* const dictBase = ms.window.extOrigin;
  const uint8_t* const istart = static_cast<const uint8_t*>(src);
  const uint8_t* const iend = istart + size;
  const uint8_t* const ilimit = iend - 8;
  uint32_t const endIndex = indexIn(base, iend);
  uint32_t const lowLimit = reachableStart(ms, endIndex, cp.windowSizeLog);
  uint32_t const segStart = ms.window.segmentStartIndex;
  if (lowLimit >= segStart) return compressBlockDoubleFast(ms, store, rep, src, size);
  uint32_t const prefixStartIndex = segStart > lowLimit ? segStart : lowLimit;
  const uint8_t* const prefixStart = base + prefixStartIndex;
  const uint8_t* const dictStart = dictBase + lowLimit;
  const uint8_t* const dictEnd = dictBase + prefixStartIndex;

  auto at = [&](uint32_t i) { return (i < prefixStartIndex ? dictBase : base) + i; };
  auto endOf = [&](uint32_t i) { return i < prefixStartIndex ? dictEnd : iend; };
  auto lowOf = [&](uint32_t i) { return i < prefixStartIndex ? dictStart : prefixStart; };
  // A repeat offset usable from index `from`: non-zero, within the reachable
  // range, and not starting in the 3 bytes below the segment start.
  auto repValid = [&](uint32_t repIndex, uint32_t offset, uint32_t from) {
    return offset > 0 && offset <= from - lowLimit && uint32_t((prefixStartIndex - 1) - repIndex) >= 3;
  };

  uint32_t rep1 = rep[0], rep2 = rep[1];
  const uint8_t* anchor = istart;
  const uint8_t* ip = istart;

  while (size > 8 && ip < ilimit) {
    size_t const hSmall = hashPtr<kMls>(ip, hBitsS);
    uint32_t const matchIndex = hashSmall[hSmall];
    size_t const hLong = hashPtr<8>(ip, hBitsL);
    uint32_t const matchLongIndex = hashLong[hLong];
    uint32_t const curr = indexIn(base, ip);
    uint32_t const repIndex = curr + 1 - rep1;
    size_t mLength;
    hashSmall[hSmall] = hashLong[hLong] = curr;

    if (repValid(repIndex, rep1, curr + 1) && read32(at(repIndex)) == read32(ip + 1)) {
      mLength = count2Segments(ip + 5, at(repIndex) + 4, iend, endOf(repIndex), prefixStart) + 4;
      ++ip;
      appendSequence(store, size_t(ip - anchor), anchor, iend, offsetCodeOfRepeat(1), mLength);
    } else {
      uint32_t offset;
      if (matchLongIndex > lowLimit && read64(at(matchLongIndex)) == read64(ip)) {
        const uint8_t* m = at(matchLongIndex);
        mLength = count2Segments(ip + 8, m + 8, iend, endOf(matchLongIndex), prefixStart) + 8;
        offset = curr - matchLongIndex;
        extendBackwards(ip, m, anchor, lowOf(matchLongIndex), mLength);
      } else if (matchIndex > lowLimit && read32(at(matchIndex)) == read32(ip)) {
        size_t const h3 = hashPtr<8>(ip + 1, hBitsL);
        uint32_t const matchIndex3 = hashLong[h3];
        hashLong[h3] = curr + 1;
        if (matchIndex3 > lowLimit && read64(at(matchIndex3)) == read64(ip + 1)) {
          const uint8_t* m = at(matchIndex3);
          mLength = count2Segments(ip + 9, m + 8, iend, endOf(matchIndex3), prefixStart) + 8;
          ++ip;
          offset = curr + 1 - matchIndex3;
          extendBackwards(ip, m, anchor, lowOf(matchIndex3), mLength);
        } else {
          const uint8_t* m = at(matchIndex);
          mLength = count2Segments(ip + 4, m + 4, iend, endOf(matchIndex), prefixStart) + 4;
          offset = curr - matchIndex;
          extendBackwards(ip, m, anchor, lowOf(matchIndex), mLength);
        }
      } else {
        ip += ((ip - anchor) >> 8) + 1;
        continue;
      }
      rep2 = rep1;
      rep1 = offset;
      appendSequence(store, size_t(ip - anchor), anchor, iend, offsetCodeOfDistance(offset), mLength);
    }

    ip += mLength;
    anchor = ip;
    if (ip <= ilimit) {
      uint32_t const x = curr + 2;
      hashLong[hashPtr<8>(base + x, hBitsL)] = x;
      hashLong[hashPtr<8>(ip - 2, hBitsL)] = indexIn(base, ip - 2);
      hashSmall[hashPtr<kMls>(base + x, hBitsS)] = x;
      hashSmall[hashPtr<kMls>(ip - 1, hBitsS)] = indexIn(base, ip - 1);
      while (ip <= ilimit) {
        uint32_t const current2 = indexIn(base, ip);
        uint32_t const repIndex2 = current2 - rep2;
        if (!repValid(repIndex2, rep2, current2) || read32(at(repIndex2)) != read32(ip)) break;
        size_t const len = count2Segments(ip + 4, at(repIndex2) + 4, iend, endOf(repIndex2), prefixStart) + 4;
        uint32_t const t = rep2;
        rep2 = rep1;
        rep1 = t;
        appendSequence(store, 0, anchor, iend, offsetCodeOfRepeat(1), len);
        hashSmall[hashPtr<kMls>(ip, hBitsS)] = current2;
        hashLong[hashPtr<8>(ip, hBitsL)] = current2;
        ip += len;
        anchor = ip;
      }
    }
  }

  rep[0] = rep1;
  rep[1] = rep2;
  return size_t(iend - anchor);
}

// The attached-dictionary finder. Both dictionary tables are tagged (8 more
// hash bits kept in the low byte of each entry); a dictionary index j stands
// for the context index j + delta.
template <unsigned kMls>
size_t doubleFastDictMatchState(MatchState& ms, SeqStore& store, uint32_t rep[3], const void* src,
                                size_t size) {
  VARN_CParams const& cp = ms.params;
  uint32_t* const hashLong = ms.primaryTable;
  unsigned const hBitsL = cp.hashTableLog;
  uint32_t* const hashSmall = ms.secondaryTable;
  unsigned const hBitsS = cp.chainTableLog;

  const uint8_t* const base = ms.window.origin;
  const uint8_t* const istart = static_cast<const uint8_t*>(src);
  const uint8_t* const iend = istart + size;
  const uint8_t* const ilimit = iend - 8;
  uint32_t const endIndex = indexIn(base, iend);
  uint32_t const prefixLowestIndex = reachablePrefixStart(ms, endIndex, cp.windowSizeLog);
  const uint8_t* const prefixLowest = base + prefixLowestIndex;

  const MatchState& dms = *ms.attachedDict;
  const uint32_t* const dictLong = dms.primaryTable;
  const uint32_t* const dictSmall = dms.secondaryTable;
  unsigned const dictHBitsL = dms.params.hashTableLog + kTagBits;
  unsigned const dictHBitsS = dms.params.chainTableLog + kTagBits;
  uint32_t const dictStartIndex = dms.window.segmentStartIndex;
  const uint8_t* const dictBase = dms.window.origin;
  const uint8_t* const dictEnd = dms.window.segmentEnd;
  const uint8_t* const dictStart = dictBase + dictStartIndex;
  uint32_t const dictIndexDelta = prefixLowestIndex - uint32_t(dictEnd - dictBase);
  uint32_t const dictLowIndex = dictStartIndex + dictIndexDelta;
  size_t const reachLen = size_t(istart - prefixLowest) + size_t(dictEnd - dictStart);

  if (ms.prefetchDictTables) {
    size_t const longBytes = size_t(4) << dms.params.hashTableLog;
    size_t const shortBytes = size_t(4) << dms.params.chainTableLog;
    const uint8_t* const l = reinterpret_cast<const uint8_t*>(dictLong);
    const uint8_t* const s = reinterpret_cast<const uint8_t*>(dictSmall);
    for (size_t o = 0; o < longBytes; o += 64) VARN_PREFETCH_L2(l + o);
    for (size_t o = 0; o < shortBytes; o += 64) VARN_PREFETCH_L2(s + o);
  }

  auto repValid = [&](uint32_t repIndex, uint32_t offset, uint32_t from) {
    return offset > 0 && offset <= from - dictLowIndex && uint32_t((prefixLowestIndex - 1) - repIndex) >= 3;
  };
  auto repAt = [&](uint32_t i) {
    return i < prefixLowestIndex ? dictBase + (i - dictIndexDelta) : base + i;
  };
  auto repEndOf = [&](uint32_t i) { return i < prefixLowestIndex ? dictEnd : iend; };

  uint32_t rep1 = rep[0], rep2 = rep[1];
  const uint8_t* anchor = istart;
  const uint8_t* ip = istart + (reachLen == 0);

  while (size > 8 && ip < ilimit) {
    size_t mLength;
    uint32_t offset;
    size_t const hl = hashPtr<8>(ip, hBitsL);
    size_t const dhl = hashPtr<8>(ip, dictHBitsL);
    size_t const hs = hashPtr<kMls>(ip, hBitsS);
    size_t const dhs = hashPtr<kMls>(ip, dictHBitsS);
    uint32_t const dictEntryL = dictLong[dhl >> kTagBits];
    uint32_t const dictEntryS = dictSmall[dhs >> kTagBits];
    bool const tagHitL = tagMatches(dictEntryL, dhl);
    bool const tagHitS = tagMatches(dictEntryS, dhs);
    uint32_t const curr = indexIn(base, ip);
    uint32_t const matchIndexL = hashLong[hl];
    uint32_t matchIndexS = hashSmall[hs];
    const uint8_t* matchLong = base + matchIndexL;
    const uint8_t* match = base + matchIndexS;
    uint32_t const repIndex = curr + 1 - rep1;
    hashLong[hl] = hashSmall[hs] = curr;

    if (repValid(repIndex, rep1, curr + 1) && read32(repAt(repIndex)) == read32(ip + 1)) {
      mLength = count2Segments(ip + 5, repAt(repIndex) + 4, iend, repEndOf(repIndex), prefixLowest) + 4;
      ++ip;
      appendSequence(store, size_t(ip - anchor), anchor, iend, offsetCodeOfRepeat(1), mLength);
      goto stored;
    }

    if (matchIndexL > prefixLowestIndex) {
      if (read64(matchLong) == read64(ip)) {
        mLength = countMatchLength(ip + 8, matchLong + 8, iend) + 8;
        offset = uint32_t(ip - matchLong);
        extendBackwards(ip, matchLong, anchor, prefixLowest, mLength);
        goto found;
      }
    } else if (tagHitL) {
      uint32_t const j = dictEntryL >> kTagBits;
      const uint8_t* dictMatchL = dictBase + j;
      if (dictMatchL > dictStart && read64(dictMatchL) == read64(ip)) {
        mLength = count2Segments(ip + 8, dictMatchL + 8, iend, dictEnd, prefixLowest) + 8;
        offset = curr - j - dictIndexDelta;
        extendBackwards(ip, dictMatchL, anchor, dictStart, mLength);
        goto found;
      }
    }

    if (matchIndexS > prefixLowestIndex) {
      if (read32(match) == read32(ip)) goto searchNextLong;
    } else if (tagHitS) {
      uint32_t const j = dictEntryS >> kTagBits;
      match = dictBase + j;
      matchIndexS = j + dictIndexDelta;
      if (match > dictStart && read32(match) == read32(ip)) goto searchNextLong;
    }

    ip += ((ip - anchor) >> 8) + 1;
    VARN_PREFETCH_L1(ip + 256);
    continue;

  searchNextLong: {
    size_t const hl3 = hashPtr<8>(ip + 1, hBitsL);
    size_t const dhl3 = hashPtr<8>(ip + 1, dictHBitsL);
    uint32_t const matchIndexL3 = hashLong[hl3];
    uint32_t const dictEntryL3 = dictLong[dhl3 >> kTagBits];
    const uint8_t* matchL3 = base + matchIndexL3;
    hashLong[hl3] = curr + 1;
    if (matchIndexL3 > prefixLowestIndex) {
      if (read64(matchL3) == read64(ip + 1)) {
        mLength = countMatchLength(ip + 9, matchL3 + 8, iend) + 8;
        ++ip;
        offset = uint32_t(ip - matchL3);
        extendBackwards(ip, matchL3, anchor, prefixLowest, mLength);
        goto found;
      }
    } else if (tagMatches(dictEntryL3, dhl3)) {
      uint32_t const j = dictEntryL3 >> kTagBits;
      const uint8_t* dictMatchL3 = dictBase + j;
      if (dictMatchL3 > dictStart && read64(dictMatchL3) == read64(ip + 1)) {
        mLength = count2Segments(ip + 9, dictMatchL3 + 8, iend, dictEnd, prefixLowest) + 8;
        ++ip;
        offset = curr + 1 - j - dictIndexDelta;
        extendBackwards(ip, dictMatchL3, anchor, dictStart, mLength);
        goto found;
      }
    }
    if (matchIndexS < prefixLowestIndex) {
      mLength = count2Segments(ip + 4, match + 4, iend, dictEnd, prefixLowest) + 4;
      offset = curr - matchIndexS;
      extendBackwards(ip, match, anchor, dictStart, mLength);
    } else {
      mLength = countMatchLength(ip + 4, match + 4, iend) + 4;
      offset = uint32_t(ip - match);
      extendBackwards(ip, match, anchor, prefixLowest, mLength);
    }
  }

  found:
    rep2 = rep1;
    rep1 = offset;
    appendSequence(store, size_t(ip - anchor), anchor, iend, offsetCodeOfDistance(offset), mLength);

  stored:
    ip += mLength;
    anchor = ip;
    if (ip <= ilimit) {
      uint32_t const x = curr + 2;
      hashLong[hashPtr<8>(base + x, hBitsL)] = x;
      hashLong[hashPtr<8>(ip - 2, hBitsL)] = indexIn(base, ip - 2);
      hashSmall[hashPtr<kMls>(base + x, hBitsS)] = x;
      hashSmall[hashPtr<kMls>(ip - 1, hBitsS)] = indexIn(base, ip - 1);
      while (ip <= ilimit) {
        uint32_t const current2 = indexIn(base, ip);
        uint32_t const repIndex2 = current2 - rep2;
        if (!repValid(repIndex2, rep2, current2) || read32(repAt(repIndex2)) != read32(ip)) break;
        size_t const len =
            count2Segments(ip + 4, repAt(repIndex2) + 4, iend, repEndOf(repIndex2), prefixLowest) + 4;
        uint32_t const t = rep2;
        rep2 = rep1;
        rep1 = t;
        appendSequence(store, 0, anchor, iend, offsetCodeOfRepeat(1), len);
        hashSmall[hashPtr<kMls>(ip, hBitsS)] = current2;
        hashLong[hashPtr<8>(ip, hBitsL)] = current2;
        ip += len;
        anchor = ip;
      }
    }
  }

  rep[0] = rep1;
  rep[1] = rep2;
  return size_t(iend - anchor);
}

constexpr BlockMatchFinder kNoDictFinders[4] = {doubleFastNoDict<4>, doubleFastNoDict<5>, doubleFastNoDict<6>,
                                                doubleFastNoDict<7>};
#if VARN_HAVE_BMI2_PATH
constexpr BlockMatchFinder kNoDictFindersBmi2[4] = {doubleFastNoDictBmi2<4>, doubleFastNoDictBmi2<5>,
                                                    doubleFastNoDictBmi2<6>, doubleFastNoDictBmi2<7>};
#endif
constexpr BlockMatchFinder kExtDictFinders[4] = {doubleFastExtDictImpl<4>, doubleFastExtDictImpl<5>,
                                                 doubleFastExtDictImpl<6>, doubleFastExtDictImpl<7>};
constexpr BlockMatchFinder kDictMatchStateFinders[4] = {doubleFastDictMatchState<4>, doubleFastDictMatchState<5>,
                                                        doubleFastDictMatchState<6>, doubleFastDictMatchState<7>};

}  // namespace

size_t compressBlockDoubleFastWith(FinderIsa isa, MatchState& ms, SeqStore& store, uint32_t rep[3],
                                   const void* src, size_t size) {
  unsigned const m = fastHashLength(ms.params.minMatchLength) - 4;
#if VARN_HAVE_BMI2_PATH
  if (finderUsesBmi2(isa)) return kNoDictFindersBmi2[m](ms, store, rep, src, size);
#else
  (void)isa;
#endif
  return kNoDictFinders[m](ms, store, rep, src, size);
}

size_t compressBlockDoubleFast(MatchState& ms, SeqStore& store, uint32_t rep[3], const void* src, size_t size) {
  return compressBlockDoubleFastWith(FinderIsa::automatic, ms, store, rep, src, size);
}

size_t compressBlockDoubleFastExtDict(MatchState& ms, SeqStore& store, uint32_t rep[3], const void* src,
                                      size_t size) {
  return kExtDictFinders[fastHashLength(ms.params.minMatchLength) - 4](ms, store, rep, src, size);
}

size_t compressBlockDoubleFastDictMatchState(MatchState& ms, SeqStore& store, uint32_t rep[3], const void* src,
                                             size_t size) {
  return kDictMatchStateFinders[fastHashLength(ms.params.minMatchLength) - 4](ms, store, rep, src, size);
}

// Positions in steps of 3 up to end - 10: each gets the short table, and the
// long table takes it and (dense loading) its two successors, the latter only
// into slots that are still empty.
void fillDoubleHashTable(MatchState& ms, const uint8_t* end, LoadMethod method, FillPurpose purpose) {
  VARN_CParams const& cp = ms.params;
  uint32_t* const hashLarge = ms.primaryTable;
  uint32_t* const hashSmall = ms.secondaryTable;
  bool const tagged = purpose == fillForDictionary;
  unsigned const bitsL = cp.hashTableLog + (tagged ? kTagBits : 0);
  unsigned const bitsS = cp.chainTableLog + (tagged ? kTagBits : 0);
  unsigned const mls = fastHashLength(cp.minMatchLength);
  const uint8_t* const base = ms.window.origin;
  const uint8_t* ip = base + ms.insertCursor;
  auto put = [&](uint32_t* t, size_t h, uint32_t index) {
    if (tagged) storeTagged(t, h, index);
    else t[h] = index;
  };
  auto slotOf = [&](size_t h) { return tagged ? h >> kTagBits : h; };
  for (; end - ip >= 10; ip += 3) {
    uint32_t const curr = indexIn(base, ip);
    for (uint32_t i = 0; i < 3; ++i) {
      size_t const smHash = hashBytes(ip + i, bitsS, mls);
      size_t const lgHash = hashBytes(ip + i, bitsL, 8);
      if (i == 0) put(hashSmall, smHash, curr);
      if (i == 0 || hashLarge[slotOf(lgHash)] == 0) put(hashLarge, lgHash, curr + i);
      if (method == sparseLoad) break;
    }
  }
}

}  // namespace varn
