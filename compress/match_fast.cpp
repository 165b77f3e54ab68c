// The fast match finder (strategy fast): one hash table maps the hash of the
// first bytes of a position to the most recent index with that hash. A
// candidate is accepted on 4 equal bytes and then extended both ways. The
// finder checks the most recent repeat offset before each candidate,
// accelerates over data that yields nothing, and after every match tries the
// second repeat offset as long as it keeps matching.
//
// The plain and external-segment finders examine positions in pairs and
// keep the next pair's hashes and table slot computed ahead, so that the
// table read for the next position overlaps the comparison for this one.
//
// Specialisations: the hashed length (4..7) and, for the plain finder,
// whether acceleration is on, through templates chosen once per block. The
// plain finder also has a BMI2 build on x86-64, chosen at run time (a few
// percent faster there: the hashes shift by a register count); it stores
// the same sequences as the portable build.
#include "compress/match_fast.h"

#include "common/cpu.h"
#include "common/mem.h"
#include "compress/hash.h"
#include "compress/match_finder.h"

namespace varn {
namespace {

// Bytes after which an unproductive search widens its step by one.
constexpr size_t kStepWidenPlain = 128;
constexpr size_t kStepWidenDict = 256;

inline uint32_t idx(const uint8_t* base, const uint8_t* p) { return uint32_t(p - base); }

// The plain finder: no external segment, no attached dictionary.
template <unsigned kMls, bool kAccelerated>
VARN_FORCE_INLINE size_t fastNoDictBody(MatchState& ms, SeqStore& store, uint32_t rep[3], const void* src,
                                        size_t size) {
  VARN_CParams const& cp = ms.params;
  uint32_t* const table = ms.primaryTable;
  unsigned const hlog = cp.hashTableLog;
  // With acceleration the step between searched pairs grows with the target
  // length; without it the pairs are adjacent (step 2).
  size_t const baseStep = kAccelerated ? size_t(cp.targetMatchLength) + 1 : 2;

  const uint8_t* const base = ms.window.origin;
  const uint8_t* const istart = static_cast<const uint8_t*>(src);
  const uint8_t* const iend = istart + size;
  const uint8_t* const ilimit = iend - 8;
  uint32_t const endIndex = idx(base, iend);
  uint32_t const prefixStartIndex = reachablePrefixStart(ms, endIndex, cp.windowSizeLog);
  const uint8_t* const prefixStart = base + prefixStartIndex;

  const uint8_t* anchor = istart;
  const uint8_t* ip0 = istart;
  ip0 += (ip0 == prefixStart);

  uint32_t rep1 = rep[0], rep2 = rep[1];
  uint32_t held1 = 0, held2 = 0;
  {
    uint32_t const curr = idx(base, ip0);
    uint32_t const maxRep = curr - reachablePrefixStart(ms, curr, cp.windowSizeLog);
    if (rep2 > maxRep) held2 = rep2, rep2 = 0;
    if (rep1 > maxRep) held1 = rep1, rep1 = 0;
  }
  if (size < 10) goto cleanup;  // nothing can be searched (see the limits below)

  for (;;) {
    size_t step = baseStep;
    const uint8_t* nextBoost = ip0 + kStepWidenPlain;
    const uint8_t* ip1 = ip0 + 1;
    const uint8_t* ip2 = ip0 + step;
    const uint8_t* ip3 = ip2 + 1;
    if (ip3 >= ilimit) goto cleanup;

    size_t hash0 = hashPtr<kMls>(ip0, hlog);
    size_t hash1 = hashPtr<kMls>(ip1, hlog);
    uint32_t matchIdx = table[hash0];
    uint32_t current0;
    const uint8_t* match0;
    uint32_t offcode;
    size_t mLength;

    do {
      // Repeat check at ip2, before the candidate of ip0.
      current0 = idx(base, ip0);
      table[hash0] = current0;
      if (rep1 > 0 && read32(ip2) == read32(ip2 - rep1)) {
        ip0 = ip2;
        match0 = ip0 - rep1;
        mLength = ip0[-1] == match0[-1];
        ip0 -= mLength;
        match0 -= mLength;
        offcode = offsetCodeOfRepeat(1);
        mLength += 4;
        table[hash1] = idx(base, ip1);
        goto store;
      }
      if (matchIdx >= prefixStartIndex && read32(ip0) == read32(base + matchIdx)) {
        table[hash1] = idx(base, ip1);
        goto newOffset;
      }

      matchIdx = table[hash1];
      hash0 = hash1;
      hash1 = hashPtr<kMls>(ip2, hlog);
      ip0 = ip1;
      ip1 = ip2;
      ip2 = ip3;
      current0 = idx(base, ip0);
      table[hash0] = current0;
      if (matchIdx >= prefixStartIndex && read32(ip0) == read32(base + matchIdx)) {
        // A larger step would write a position the search may never reach.
        if (step <= 4) table[hash1] = idx(base, ip1);
        goto newOffset;
      }

      matchIdx = table[hash1];
      hash0 = hash1;
      hash1 = hashPtr<kMls>(ip2, hlog);
      ip0 = ip1;
      ip1 = ip2;
      ip2 = ip0 + step;
      ip3 = ip1 + step;
      if (ip2 >= nextBoost) {
        ++step;
        VARN_PREFETCH_L1(ip1 + 64);
        VARN_PREFETCH_L1(ip1 + 128);
        nextBoost += kStepWidenPlain;
      }
    } while (ip3 < ilimit);
    goto cleanup;

  newOffset:
    match0 = base + matchIdx;
    rep2 = rep1;
    rep1 = uint32_t(ip0 - match0);
    offcode = offsetCodeOfDistance(rep1);
    mLength = 4;
    while (ip0 > anchor && match0 > prefixStart && ip0[-1] == match0[-1]) {
      --ip0;
      --match0;
      ++mLength;
    }

  store:
    mLength += countMatchLength(ip0 + mLength, match0 + mLength, iend);
    appendSequence(store, size_t(ip0 - anchor), anchor, iend, offcode, mLength);
    ip0 += mLength;
    anchor = ip0;

    if (ip0 <= ilimit) {
      table[hashPtr<kMls>(base + current0 + 2, hlog)] = current0 + 2;
      table[hashPtr<kMls>(ip0 - 2, hlog)] = idx(base, ip0 - 2);
      if (rep2 > 0) {
        while (ip0 <= ilimit && read32(ip0) == read32(ip0 - rep2)) {
          size_t const rLength = countMatchLength(ip0 + 4, ip0 + 4 - rep2, iend) + 4;
          uint32_t const t = rep2;
          rep2 = rep1;
          rep1 = t;
          table[hashPtr<kMls>(ip0, hlog)] = idx(base, ip0);
          ip0 += rLength;
          appendSequence(store, 0, anchor, iend, offsetCodeOfRepeat(1), rLength);
          anchor = ip0;
        }
      }
    }
  }

cleanup:
  // An offset disabled for this block comes back unless a new one replaced it.
  if (held1 != 0 && rep1 != 0) held2 = held1;
  rep[0] = rep1 ? rep1 : held1;
  rep[1] = rep2 ? rep2 : held2;
  return size_t(iend - anchor);
}

// The plain finder's builds: portable, and on x86-64 one compiled for BMI2,
// whose shifts by a register count (the hashes) need no flags dependency.
template <unsigned kMls, bool kAccelerated>
VARN_NOINLINE size_t fastNoDict(MatchState& ms, SeqStore& store, uint32_t rep[3], const void* src, size_t size) {
  return fastNoDictBody<kMls, kAccelerated>(ms, store, rep, src, size);
}
#if VARN_HAVE_BMI2_PATH
template <unsigned kMls, bool kAccelerated>
VARN_NOINLINE VARN_TARGET_BMI2 size_t fastNoDictBmi2(MatchState& ms, SeqStore& store, uint32_t rep[3],
                                                     const void* src, size_t size) {
  return fastNoDictBody<kMls, kAccelerated>(ms, store, rep, src, size);
}
#endif

// The external-segment finder: indices below the current segment's start
// live at extOrigin; matches may run from there on into the current segment.
size_t fastExtDictGeneric(MatchState& ms, SeqStore& store, uint32_t rep[3], const void* src, size_t size,
                          unsigned mls) {
  VARN_CParams const& cp = ms.params;
  uint32_t* const table = ms.primaryTable;
  unsigned const hlog = cp.hashTableLog;
  size_t const baseStep = size_t(cp.targetMatchLength) + 1 + (cp.targetMatchLength == 0);

  const uint8_t* const base = ms.window.origin;
  const uint8_t* const dictBase = ms.window.extOrigin;
  const uint8_t* const istart = static_cast<const uint8_t*>(src);
  const uint8_t* const iend = istart + size;
  const uint8_t* const ilimit = iend - 8;
  uint32_t const endIndex = idx(base, iend);
  uint32_t const lowLimit = reachableStart(ms, endIndex, cp.windowSizeLog);
  uint32_t const segStart = ms.window.segmentStartIndex;
  if (lowLimit >= segStart) return compressBlockFast(ms, store, rep, src, size);
  uint32_t const prefixStartIndex = segStart > lowLimit ? segStart : lowLimit;
  const uint8_t* const dictStart = dictBase + lowLimit;
  const uint8_t* const dictEnd = dictBase + prefixStartIndex;
  const uint8_t* const prefixStart = base + prefixStartIndex;

  auto hash = [&](const uint8_t* p) { return hashBytes(p, hlog, mls); };
  auto at = [&](uint32_t i) { return (i < prefixStartIndex ? dictBase : base) + i; };

  const uint8_t* anchor = istart;
  const uint8_t* ip0 = istart;
  uint32_t rep1 = rep[0], rep2 = rep[1];
  uint32_t held1 = 0, held2 = 0;
  {
    uint32_t const repLimit = idx(base, ip0) - lowLimit;
    if (rep2 >= repLimit) held2 = rep2, rep2 = 0;
    if (rep1 >= repLimit) held1 = rep1, rep1 = 0;
  }
  if (size < 10) goto cleanup;

  for (;;) {
    size_t step = baseStep;
    const uint8_t* nextBoost = ip0 + kStepWidenPlain;
    const uint8_t* ip1 = ip0 + 1;
    const uint8_t* ip2 = ip0 + step;
    const uint8_t* ip3 = ip2 + 1;
    if (ip3 >= ilimit) goto cleanup;

    size_t hash0 = hash(ip0);
    size_t hash1 = hash(ip1);
    uint32_t matchIdx = table[hash0];
    uint32_t current0;
    const uint8_t* match0;
    const uint8_t* matchEnd;
    uint32_t offcode;
    size_t mLength;

    do {
      current0 = idx(base, ip0);
      table[hash0] = current0;
      {
        uint32_t const repIdx = idx(base, ip2) - rep1;
        // Neither in the 3 bytes below the segment start nor exactly at it.
        if (rep1 > 0 && uint32_t(prefixStartIndex - repIdx) >= 4 && read32(ip2) == read32(at(repIdx))) {
          ip0 = ip2;
          match0 = at(repIdx);
          matchEnd = repIdx < prefixStartIndex ? dictEnd : iend;
          mLength = ip0[-1] == match0[-1];
          ip0 -= mLength;
          match0 -= mLength;
          offcode = offsetCodeOfRepeat(1);
          mLength += 4;
          goto store;
        }
      }
      if (matchIdx >= lowLimit && read32(ip0) == read32(at(matchIdx))) goto newOffset;

      matchIdx = table[hash1];
      hash0 = hash1;
      hash1 = hash(ip2);
      ip0 = ip1;
      ip1 = ip2;
      ip2 = ip3;
      current0 = idx(base, ip0);
      table[hash0] = current0;
      if (matchIdx >= lowLimit && read32(ip0) == read32(at(matchIdx))) goto newOffset;

      matchIdx = table[hash1];
      hash0 = hash1;
      hash1 = hash(ip2);
      ip0 = ip1;
      ip1 = ip2;
      ip2 = ip0 + step;
      ip3 = ip1 + step;
      if (ip2 >= nextBoost) {
        ++step;
        VARN_PREFETCH_L1(ip1 + 64);
        VARN_PREFETCH_L1(ip1 + 128);
        nextBoost += kStepWidenPlain;
      }
    } while (ip3 < ilimit);
    goto cleanup;

  newOffset: {
    uint32_t const offset = current0 - matchIdx;
    const uint8_t* const lowMatch = matchIdx < prefixStartIndex ? dictStart : prefixStart;
    match0 = at(matchIdx);
    matchEnd = matchIdx < prefixStartIndex ? dictEnd : iend;
    rep2 = rep1;
    rep1 = offset;
    offcode = offsetCodeOfDistance(offset);
    mLength = 4;
    while (ip0 > anchor && match0 > lowMatch && ip0[-1] == match0[-1]) {
      --ip0;
      --match0;
      ++mLength;
    }
  }

  store:
    mLength += count2Segments(ip0 + mLength, match0 + mLength, iend, matchEnd, prefixStart);
    appendSequence(store, size_t(ip0 - anchor), anchor, iend, offcode, mLength);
    ip0 += mLength;
    anchor = ip0;
    if (ip1 < ip0) table[hash1] = idx(base, ip1);

    if (ip0 <= ilimit) {
      table[hash(base + current0 + 2)] = current0 + 2;
      table[hash(ip0 - 2)] = idx(base, ip0 - 2);
      while (ip0 <= ilimit) {
        uint32_t const repIdx2 = idx(base, ip0) - rep2;
        if (!(rep2 > 0 && uint32_t((prefixStartIndex - 1) - repIdx2) >= 3)) break;
        const uint8_t* const repMatch2 = at(repIdx2);
        if (read32(repMatch2) != read32(ip0)) break;
        const uint8_t* const repEnd2 = repIdx2 < prefixStartIndex ? dictEnd : iend;
        size_t const len = count2Segments(ip0 + 4, repMatch2 + 4, iend, repEnd2, prefixStart) + 4;
        uint32_t const t = rep2;
        rep2 = rep1;
        rep1 = t;
        appendSequence(store, 0, anchor, iend, offsetCodeOfRepeat(1), len);
        table[hash(ip0)] = idx(base, ip0);
        ip0 += len;
        anchor = ip0;
      }
    }
  }

cleanup:
  if (held1 != 0 && rep1 != 0) held2 = held1;
  rep[0] = rep1 ? rep1 : held1;
  rep[1] = rep2 ? rep2 : held2;
  return size_t(iend - anchor);
}

// The attached-dictionary finder. The dictionary's table is tagged: the low 8
// bits of an entry repeat 8 more bits of the hash, so a candidate whose tag
// differs is rejected without touching the dictionary's bytes. The
// dictionary's index j stands for the context index j + delta.
template <unsigned kMls>
size_t fastDictMatchState(MatchState& ms, SeqStore& store, uint32_t rep[3], const void* src, size_t size) {
  VARN_CParams const& cp = ms.params;
  uint32_t* const table = ms.primaryTable;
  unsigned const hlog = cp.hashTableLog;
  size_t const baseStep = cp.targetMatchLength + (cp.targetMatchLength == 0);

  const uint8_t* const base = ms.window.origin;
  const uint8_t* const istart = static_cast<const uint8_t*>(src);
  const uint8_t* const iend = istart + size;
  const uint8_t* const ilimit = iend - 8;
  uint32_t const prefixStartIndex = ms.window.segmentStartIndex;
  const uint8_t* const prefixStart = base + prefixStartIndex;

  const MatchState& dms = *ms.attachedDict;
  const uint32_t* const dictTable = dms.primaryTable;
  unsigned const dictHBits = dms.params.hashTableLog + kTagBits;
  uint32_t const dictStartIndex = dms.window.segmentStartIndex;
  const uint8_t* const dictBase = dms.window.origin;
  const uint8_t* const dictEnd = dms.window.segmentEnd;
  const uint8_t* const dictStart = dictBase + dictStartIndex;
  uint32_t const dictIndexDelta = prefixStartIndex - uint32_t(dictEnd - dictBase);
  uint32_t const dictLowIndex = dictStartIndex + dictIndexDelta;  // lowest context index with bytes
  size_t const reachLen = size_t(istart - prefixStart) + size_t(dictEnd - dictStart);

  if (ms.prefetchDictTables) {
    size_t const bytes = (size_t(4) << dms.params.hashTableLog);
    const uint8_t* const t = reinterpret_cast<const uint8_t*>(dictTable);
    for (size_t o = 0; o < bytes; o += 64) VARN_PREFETCH_L2(t + o);
  }

  uint32_t rep1 = rep[0], rep2 = rep[1];
  // A repeat offset reaches bytes only from dictLowIndex up.
  auto repValid = [&](uint32_t repIndex, uint32_t offset, uint32_t from) {
    return offset > 0 && offset <= from - dictLowIndex && uint32_t((prefixStartIndex - 1) - repIndex) >= 3;
  };
  auto repAt = [&](uint32_t i) {
    return i < prefixStartIndex ? dictBase + (i - dictIndexDelta) : base + i;
  };

  const uint8_t* anchor = istart;
  const uint8_t* ip0 = istart + (reachLen == 0);
  const uint8_t* ip1 = ip0 + baseStep;

  while (size >= 9 && ip1 <= ilimit) {
    size_t mLength;
    size_t hash0 = hashPtr<kMls>(ip0, hlog);
    size_t const dictHash0 = hashPtr<kMls>(ip0, dictHBits);
    uint32_t dictEntry = dictTable[dictHash0 >> kTagBits];
    bool tagHit = tagMatches(dictEntry, dictHash0);
    uint32_t matchIndex = table[hash0];
    uint32_t curr = idx(base, ip0);
    size_t step = baseStep;
    const uint8_t* nextBoost = ip0 + kStepWidenDict;

    for (;;) {
      const uint8_t* const match = base + matchIndex;
      uint32_t const repIndex = curr + 1 - rep1;
      size_t const hash1 = hashPtr<kMls>(ip1, hlog);
      size_t const dictHash1 = hashPtr<kMls>(ip1, dictHBits);
      table[hash0] = curr;

      if (repValid(repIndex, rep1, curr + 1) && read32(repAt(repIndex)) == read32(ip0 + 1)) {
        const uint8_t* const repMatch = repAt(repIndex);
        const uint8_t* const repEnd = repIndex < prefixStartIndex ? dictEnd : iend;
        mLength = count2Segments(ip0 + 5, repMatch + 4, iend, repEnd, prefixStart) + 4;
        ++ip0;
        appendSequence(store, size_t(ip0 - anchor), anchor, iend, offsetCodeOfRepeat(1), mLength);
        break;
      }
      // The dictionary only when the context's own candidate is unusable.
      if (tagHit && matchIndex <= prefixStartIndex) {
        uint32_t const dictMatchIndex = dictEntry >> kTagBits;
        const uint8_t* dictMatch = dictBase + dictMatchIndex;
        if (dictMatchIndex > dictStartIndex && read32(dictMatch) == read32(ip0)) {
          uint32_t const offset = curr - dictMatchIndex - dictIndexDelta;
          mLength = count2Segments(ip0 + 4, dictMatch + 4, iend, dictEnd, prefixStart) + 4;
          while (ip0 > anchor && dictMatch > dictStart && ip0[-1] == dictMatch[-1]) {
            --ip0;
            --dictMatch;
            ++mLength;
          }
          rep2 = rep1;
          rep1 = offset;
          appendSequence(store, size_t(ip0 - anchor), anchor, iend, offsetCodeOfDistance(offset), mLength);
          break;
        }
      }
      if (matchIndex > prefixStartIndex && read32(match) == read32(ip0)) {
        const uint8_t* m = match;
        uint32_t const offset = uint32_t(ip0 - m);
        mLength = countMatchLength(ip0 + 4, m + 4, iend) + 4;
        while (ip0 > anchor && m > prefixStart && ip0[-1] == m[-1]) {
          --ip0;
          --m;
          ++mLength;
        }
        rep2 = rep1;
        rep1 = offset;
        appendSequence(store, size_t(ip0 - anchor), anchor, iend, offsetCodeOfDistance(offset), mLength);
        break;
      }

      dictEntry = dictTable[dictHash1 >> kTagBits];
      tagHit = tagMatches(dictEntry, dictHash1);
      matchIndex = table[hash1];
      if (ip1 >= nextBoost) {
        ++step;
        nextBoost += kStepWidenDict;
      }
      ip0 = ip1;
      ip1 = ip1 + step;
      if (ip1 > ilimit) goto cleanup;
      curr = idx(base, ip0);
      hash0 = hash1;
    }

    ip0 += mLength;
    anchor = ip0;
    if (ip0 <= ilimit) {
      table[hashPtr<kMls>(base + curr + 2, hlog)] = curr + 2;
      table[hashPtr<kMls>(ip0 - 2, hlog)] = idx(base, ip0 - 2);
      while (ip0 <= ilimit) {
        uint32_t const current2 = idx(base, ip0);
        uint32_t const repIndex2 = current2 - rep2;
        if (!repValid(repIndex2, rep2, current2)) break;
        const uint8_t* const repMatch2 = repAt(repIndex2);
        if (read32(repMatch2) != read32(ip0)) break;
        const uint8_t* const repEnd2 = repIndex2 < prefixStartIndex ? dictEnd : iend;
        size_t const len = count2Segments(ip0 + 4, repMatch2 + 4, iend, repEnd2, prefixStart) + 4;
        uint32_t const t = rep2;
        rep2 = rep1;
        rep1 = t;
        appendSequence(store, 0, anchor, iend, offsetCodeOfRepeat(1), len);
        table[hashPtr<kMls>(ip0, hlog)] = current2;
        ip0 += len;
        anchor = ip0;
      }
    }
    ip1 = ip0 + baseStep;
  }

cleanup:
  rep[0] = rep1;
  rep[1] = rep2;
  return size_t(iend - anchor);
}

// Instances by hashed length (and acceleration for the plain finder).
constexpr BlockMatchFinder kNoDictFinders[2][4] = {
    {fastNoDict<4, false>, fastNoDict<5, false>, fastNoDict<6, false>, fastNoDict<7, false>},
    {fastNoDict<4, true>, fastNoDict<5, true>, fastNoDict<6, true>, fastNoDict<7, true>},
};
#if VARN_HAVE_BMI2_PATH
constexpr BlockMatchFinder kNoDictFindersBmi2[2][4] = {
    {fastNoDictBmi2<4, false>, fastNoDictBmi2<5, false>, fastNoDictBmi2<6, false>, fastNoDictBmi2<7, false>},
    {fastNoDictBmi2<4, true>, fastNoDictBmi2<5, true>, fastNoDictBmi2<6, true>, fastNoDictBmi2<7, true>},
};
#endif
constexpr BlockMatchFinder kDictMatchStateFinders[4] = {fastDictMatchState<4>, fastDictMatchState<5>,
                                                        fastDictMatchState<6>, fastDictMatchState<7>};

}  // namespace

bool finderIsaAvailable(FinderIsa isa) {
  switch (isa) {
    case FinderIsa::automatic:
    case FinderIsa::portable: return true;
    case FinderIsa::bmi2: return cpuHasBmi2();
  }
  return false;
}

bool finderUsesBmi2(FinderIsa isa) { return isa != FinderIsa::portable && cpuHasBmi2(); }

size_t compressBlockFastWith(FinderIsa isa, MatchState& ms, SeqStore& store, uint32_t rep[3], const void* src,
                             size_t size) {
  unsigned const m = fastHashLength(ms.params.minMatchLength) - 4;
  bool const accelerated = ms.params.targetMatchLength > 1;
#if VARN_HAVE_BMI2_PATH
  if (finderUsesBmi2(isa)) return kNoDictFindersBmi2[accelerated][m](ms, store, rep, src, size);
#else
  (void)isa;
#endif
  return kNoDictFinders[accelerated][m](ms, store, rep, src, size);
}

size_t compressBlockFast(MatchState& ms, SeqStore& store, uint32_t rep[3], const void* src, size_t size) {
  return compressBlockFastWith(FinderIsa::automatic, ms, store, rep, src, size);
}

size_t compressBlockFastExtDict(MatchState& ms, SeqStore& store, uint32_t rep[3], const void* src, size_t size) {
  return fastExtDictGeneric(ms, store, rep, src, size, fastHashLength(ms.params.minMatchLength));
}

size_t compressBlockFastDictMatchState(MatchState& ms, SeqStore& store, uint32_t rep[3], const void* src,
                                       size_t size) {
  unsigned const m = fastHashLength(ms.params.minMatchLength) - 4;
  return kDictMatchStateFinders[m](ms, store, rep, src, size);
}

// Indexes [insertCursor, end - 8) in steps of 3. Dense loading also offers
// the two positions in between, but only to slots that are still empty, so
// the positions of the step keep priority.
void fillHashTable(MatchState& ms, const uint8_t* end, LoadMethod method, FillPurpose purpose) {
  VARN_CParams const& cp = ms.params;
  uint32_t* const table = ms.primaryTable;
  bool const tagged = purpose == fillForDictionary;
  unsigned const bits = cp.hashTableLog + (tagged ? kTagBits : 0);
  unsigned const mls = fastHashLength(cp.minMatchLength);
  const uint8_t* const base = ms.window.origin;
  const uint8_t* ip = base + ms.insertCursor;
  auto put = [&](size_t h, uint32_t index) {
    if (tagged) storeTagged(table, h, index);
    else table[h] = index;
  };
  auto slotOf = [&](size_t h) { return tagged ? h >> kTagBits : h; };
  for (; end - ip > 9; ip += 3) {
    uint32_t const curr = idx(base, ip);
    put(hashBytes(ip, bits, mls), curr);
    if (method == sparseLoad) continue;
    for (uint32_t p = 1; p < 3; ++p) {
      size_t const h = hashBytes(ip + p, bits, mls);
      if (table[slotOf(h)] == 0) put(h, curr + p);
    }
  }
}

}  // namespace varn
