// The fast match finder (strategy fast): one hash table maps the hash of the
// first bytes of a position to the most recent index with that hash. A
// candidate is accepted on 4 equal bytes and then extended both ways. The
// finder checks the most recent repeat offset before each candidate,
// accelerates over data that yields nothing, and after every match tries the
// second repeat offset as long as it keeps matching.
//
// Without a dictionary and with an external segment the finder examines
// positions in pairs and keeps the next pair's hashes and table slot
// computed ahead, so that the table read for the next position overlaps the
// comparison for this one. With an attached dictionary it examines one
// position at a time and probes the dictionary's tagged table beside its own.
//
// One template per search loop, over the hashed length (4..7), the
// dictionary mode (through the segments policy of compress/match_common.h)
// and whether acceleration is on; the instances are chosen once per block
// from one table. The finder without a dictionary also has a BMI2 build on
// x86-64, which the context picks when its processor has BMI2; it stores the
// same sequences as the portable build.
#include "compress/match_fast.h"

#include <type_traits>

#include "common/cpu.h"
#include "common/mem.h"
#include "compress/hash.h"
#include "compress/match_common.h"
#include "compress/match_finder.h"

namespace varn {
namespace {

using finder::extendBackwards;
using finder::indexIn;
using finder::Segments;
using finder::storeRepeatRun;

// Bytes after which an unproductive search widens its step by one.
constexpr size_t kStepWidenPlain = 128;
constexpr size_t kStepWidenDict = 256;

// The finder without a dictionary, for an external segment out of reach.
size_t fastFallbackNoDict(MatchState& ms, SeqStore& store, uint32_t rep[3], const void* src, size_t size);

// The table's hash of the 8 bytes read at a position (as hashPtr<kMls> of
// that position).
template <unsigned kMls>
VARN_FORCE_INLINE size_t hashOfWord(uint64_t word, unsigned bits) {
  if constexpr (kMls >= 5) return hash64Value<kMls>(word, bits);
  else return hash4Value(uint32_t(word), bits);
}

// The paired search, without a dictionary or with an external segment.
template <unsigned kMls, DictMode kMode, bool kAccelerated>
VARN_FORCE_INLINE size_t fastPairedBody(MatchState& ms, SeqStore& store, uint32_t rep[3], const void* src,
                                        size_t size) {
  static_assert(kMode == noDict || kMode == extDict, "the paired search has no attached dictionary");
  constexpr bool kExt = kMode == extDict;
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
  uint32_t const endIndex = indexIn(base, iend);

  Segments<kMode> seg;
  seg.base = base;
  seg.iend = iend;
  // Candidates from lowLimit up have bytes; the current segment starts at
  // prefixStartIndex (the same index without a dictionary).
  uint32_t lowLimit;
  if constexpr (kExt) {
    lowLimit = reachableStart(ms, endIndex, cp.windowSizeLog);
    if (!finder::reachExternalSegment(seg, ms, lowLimit)) return fastFallbackNoDict(ms, store, rep, src, size);
  } else {
    lowLimit = reachablePrefixStart(ms, endIndex, cp.windowSizeLog);
    seg.prefixStartIndex = lowLimit;
  }
  uint32_t const prefixStartIndex = seg.prefixStartIndex;
  seg.prefixStart = base + prefixStartIndex;

  const uint8_t* anchor = istart;
  const uint8_t* ip0 = istart;
  if constexpr (!kExt) ip0 += (ip0 == seg.prefixStart);

  // Without a dictionary the offsets are register-wide: they are subtracted
  // from positions, and a 32-bit one would also be kept zero-extended, in a
  // second register or spill slot. (They stay below 2^32 all the same.)
  using Offset = std::conditional_t<kExt, uint32_t, size_t>;
  Offset rep1 = rep[0], rep2 = rep[1];
  Offset held1 = 0, held2 = 0;
  if constexpr (kExt) {
    uint32_t const repLimit = indexIn(base, ip0) - lowLimit;
    if (rep2 >= repLimit) held2 = rep2, rep2 = 0;
    if (rep1 >= repLimit) held1 = rep1, rep1 = 0;
  } else {
    uint32_t const curr = indexIn(base, ip0);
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
    // The pair ahead is (ip2, ip2 + 1) throughout: its second position is
    // derived where it is needed rather than kept in a register of its own.
    if (ip2 + 1 >= ilimit) goto cleanup;

    // The first 4 bytes of each position of the pair, kept from the read
    // that hashed it: a table store may alias the input as far as the
    // compiler knows, and would make it read them again for the compare.
    uint64_t const word0 = readLE64(ip0);
    uint64_t word1 = readLE64(ip1);
    uint32_t head0 = uint32_t(word0);
    size_t hash0 = hashOfWord<kMls>(word0, hlog);
    size_t hash1 = hashOfWord<kMls>(word1, hlog);
    uint32_t matchIdx = table[hash0];
    uint32_t current0;
    const uint8_t* match0;
    const uint8_t* matchEnd;
    uint32_t offcode;
    size_t mLength;

    do {
      // Repeat check at ip2, before the candidate of ip0.
      current0 = indexIn(base, ip0);
      table[hash0] = current0;
      {
        uint32_t const repIdx = indexIn(base, ip2) - uint32_t(rep1);
        bool usable = rep1 > 0;
        // Neither in the 3 bytes below the segment start nor exactly at it.
        if constexpr (kExt) usable = usable && uint32_t(prefixStartIndex - repIdx) >= 4;
        if (usable && read32(ip2) == read32(seg.behind(ip2, rep1, repIdx))) {
          ip0 = ip2;
          match0 = seg.behind(ip2, rep1, repIdx);
          matchEnd = seg.endOf(repIdx);
          mLength = ip0[-1] == match0[-1];
          ip0 -= mLength;
          match0 -= mLength;
          offcode = offsetCodeOfRepeat(1);
          mLength += 4;
          if constexpr (!kExt) table[hash1] = indexIn(base, ip1);
          goto store;
        }
      }
      if (matchIdx >= lowLimit && readLE32(seg.at(matchIdx)) == head0) {
        if constexpr (!kExt) table[hash1] = indexIn(base, ip1);
        goto newOffset;
      }

      matchIdx = table[hash1];
      hash0 = hash1;
      head0 = uint32_t(word1);
      word1 = readLE64(ip2);
      hash1 = hashOfWord<kMls>(word1, hlog);
      ip0 = ip1;
      ip1 = ip2;
      ip2 = ip2 + 1;
      current0 = indexIn(base, ip0);
      table[hash0] = current0;
      if (matchIdx >= lowLimit && readLE32(seg.at(matchIdx)) == head0) {
        // A larger step would write a position the search may never reach.
        if constexpr (!kExt)
          if (step <= 4) table[hash1] = indexIn(base, ip1);
        goto newOffset;
      }

      matchIdx = table[hash1];
      hash0 = hash1;
      head0 = uint32_t(word1);
      word1 = readLE64(ip2);
      hash1 = hashOfWord<kMls>(word1, hlog);
      ip0 = ip1;
      ip1 = ip2;
      ip2 = ip0 + step;
      if (ip2 >= nextBoost) {
        ++step;
        VARN_PREFETCH_L1(ip1 + 64);
        VARN_PREFETCH_L1(ip1 + 128);
        nextBoost += kStepWidenPlain;
      }
    } while (ip2 + 1 < ilimit);
    goto cleanup;

  newOffset:
    match0 = seg.at(matchIdx);
    matchEnd = seg.endOf(matchIdx);
    rep2 = rep1;
    if constexpr (kExt) rep1 = current0 - matchIdx;
    else rep1 = uint32_t(ip0 - match0);
    offcode = offsetCodeOfDistance(uint32_t(rep1));
    mLength = 4;
    extendBackwards(ip0, match0, anchor, seg.lowOf(matchIdx), mLength);

  store:
    mLength += seg.count(ip0 + mLength, match0 + mLength, matchEnd);
    appendSequence(store, size_t(ip0 - anchor), anchor, iend, offcode, mLength);
    ip0 += mLength;
    anchor = ip0;
    // With an external segment the slot of ip1 is written only when the
    // match covered it.
    if constexpr (kExt)
      if (ip1 < ip0) table[hash1] = indexIn(base, ip1);

    if (ip0 <= ilimit) {
      table[hashPtr<kMls>(base + current0 + 2, hlog)] = current0 + 2;
      table[hashPtr<kMls>(ip0 - 2, hlog)] = indexIn(base, ip0 - 2);
      if constexpr (kExt) {
        ip0 = storeRepeatRun(
            seg, store, ip0, ilimit, rep1, rep2,
            [&](uint32_t ri, uint32_t r, uint32_t) { return r > 0 && uint32_t((prefixStartIndex - 1) - ri) >= 3; },
            [&](const uint8_t* p, uint32_t x) { table[hashPtr<kMls>(p, hlog)] = x; });
        anchor = ip0;
      } else if (VARN_UNLIKELY(rep2 > 0 && read32(ip0) == read32(ip0 - rep2))) {
        // Every offset the run meets is nonzero once rep2 is: the swaps
        // bring in only offsets of matches. The first test stands apart
        // from the loop: it almost always fails, and as the loop's own
        // condition it made the compiler move registers around the loop
        // after every match.
        do {
          size_t const rLength = countMatchLength(ip0 + 4, ip0 + 4 - rep2, iend) + 4;
          Offset const t = rep2;
          rep2 = rep1;
          rep1 = t;
          table[hashPtr<kMls>(ip0, hlog)] = indexIn(base, ip0);
          ip0 += rLength;
          appendSequence(store, 0, anchor, iend, offsetCodeOfRepeat(1), rLength);
          anchor = ip0;
        } while (ip0 <= ilimit && read32(ip0) == read32(ip0 - rep2));
      }
    }
  }

cleanup:
  // An offset disabled for this block comes back unless a new one replaced it.
  if (held1 != 0 && rep1 != 0) held2 = held1;
  rep[0] = uint32_t(rep1 ? rep1 : held1);
  rep[1] = uint32_t(rep2 ? rep2 : held2);
  return size_t(iend - anchor);
}

// The search with an attached dictionary. The dictionary's table is tagged:
// the low 8 bits of an entry repeat 8 more bits of the hash, so a candidate
// whose tag differs is rejected without touching the dictionary's bytes. The
// dictionary's index j stands for the context index j + delta.
template <unsigned kMls>
VARN_FORCE_INLINE size_t fastAttachedBody(MatchState& ms, SeqStore& store, uint32_t rep[3], const void* src,
                                          size_t size) {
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

  Segments<dictMatchState> seg;
  seg.base = base;
  seg.iend = iend;
  seg.prefixStart = prefixStart;
  seg.prefixStartIndex = prefixStartIndex;
  seg.lowOrigin = dictBase;
  seg.lowStart = dictStart;
  seg.lowEnd = dictEnd;
  seg.delta = dictIndexDelta;

  if (ms.prefetchDictTables) {
    size_t const bytes = (size_t(4) << dms.params.hashTableLog);
    const uint8_t* const t = reinterpret_cast<const uint8_t*>(dictTable);
    for (size_t o = 0; o < bytes; o += 64) VARN_PREFETCH_L2(t + o);
  }

  uint32_t rep1 = rep[0], rep2 = rep[1];
  // A repeat offset reaches bytes only from dictLowIndex up.
  auto repUsable = [&](uint32_t repIndex, uint32_t offset, uint32_t from) {
    return offset > 0 && offset <= from - dictLowIndex && uint32_t((prefixStartIndex - 1) - repIndex) >= 3;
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
    uint32_t curr = indexIn(base, ip0);
    size_t step = baseStep;
    const uint8_t* nextBoost = ip0 + kStepWidenDict;

    for (;;) {
      const uint8_t* const match = base + matchIndex;
      uint32_t const repIndex = curr + 1 - rep1;
      size_t const hash1 = hashPtr<kMls>(ip1, hlog);
      size_t const dictHash1 = hashPtr<kMls>(ip1, dictHBits);
      table[hash0] = curr;

      if (repUsable(repIndex, rep1, curr + 1) && read32(seg.at(repIndex)) == read32(ip0 + 1)) {
        const uint8_t* const repMatch = seg.at(repIndex);
        mLength = seg.count(ip0 + 5, repMatch + 4, seg.endOf(repIndex)) + 4;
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
          mLength = seg.count(ip0 + 4, dictMatch + 4, dictEnd) + 4;
          extendBackwards(ip0, dictMatch, anchor, dictStart, mLength);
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
        extendBackwards(ip0, m, anchor, prefixStart, mLength);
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
      curr = indexIn(base, ip0);
      hash0 = hash1;
    }

    ip0 += mLength;
    anchor = ip0;
    if (ip0 <= ilimit) {
      table[hashPtr<kMls>(base + curr + 2, hlog)] = curr + 2;
      table[hashPtr<kMls>(ip0 - 2, hlog)] = indexIn(base, ip0 - 2);
      ip0 = storeRepeatRun(seg, store, ip0, ilimit, rep1, rep2, repUsable,
                           [&](const uint8_t* p, uint32_t x) { table[hashPtr<kMls>(p, hlog)] = x; });
      anchor = ip0;
    }
    ip1 = ip0 + baseStep;
  }

cleanup:
  rep[0] = rep1;
  rep[1] = rep2;
  return size_t(iend - anchor);
}

// The finder of a dictionary mode, hashed length and acceleration (the
// attached-dictionary search has no separate acceleration: its step always
// grows with the target length), as a body for the processor builds.
template <DictMode kMode, bool kAccelerated, unsigned kMls>
struct FastFinder {
  template <Isa>
  static VARN_FORCE_INLINE size_t run(MatchState& ms, SeqStore& store, uint32_t* rep, const void* src, size_t size) {
    if constexpr (kMode == dictMatchState) return fastAttachedBody<kMls>(ms, store, rep, src, size);
    else {
      LocalSeqStore local(store);
      return fastPairedBody<kMls, kMode, kAccelerated>(ms, local.store, rep, src, size);
    }
  }
};
template <DictMode kMode, bool kAccelerated, unsigned kMls, Isa kIsa>
constexpr BlockMatchFinder kFastBuild =
    ScalarBuilds<FastFinder<kMode, kAccelerated, kMls>, FinderSignature>::template build<kIsa>();

// The instances of a mode built for kIsa: [accelerated][hashed length - 4].
// Only the finder without a dictionary is run in its BMI2 build (a few
// percent faster there: the hashes shift by a register count).
template <DictMode kMode, Isa kIsa, bool kAcc = kMode != dictMatchState>
constexpr BlockMatchFinder kFastFinders[2][4] = {
    {kFastBuild<kMode, false, 4, kIsa>, kFastBuild<kMode, false, 5, kIsa>, kFastBuild<kMode, false, 6, kIsa>,
     kFastBuild<kMode, false, 7, kIsa>},
    {kFastBuild<kMode, kAcc, 4, kIsa>, kFastBuild<kMode, kAcc, 5, kIsa>, kFastBuild<kMode, kAcc, 6, kIsa>,
     kFastBuild<kMode, kAcc, 7, kIsa>},
};

// The finder of a block in the given mode and build.
template <DictMode kMode, Isa kIsa = Isa::portable>
size_t runFastFinder(MatchState& ms, SeqStore& store, uint32_t rep[3], const void* src, size_t size) {
  unsigned const m = fastHashLength(ms.params.minMatchLength) - 4;
  bool const accelerated = ms.params.targetMatchLength > 1;
  return kFastFinders<kMode, kIsa>[accelerated][m](ms, store, rep, src, size);
}

size_t fastFallbackNoDict(MatchState& ms, SeqStore& store, uint32_t rep[3], const void* src, size_t size) {
  return runFastFinder<noDict>(ms, store, rep, src, size);
}

}  // namespace

size_t compressBlockFast(MatchState& ms, SeqStore& store, uint32_t rep[3], const void* src, size_t size) {
  return runFastFinder<noDict>(ms, store, rep, src, size);
}

BlockMatchFinder fastFinderFor(Isa isa) {
  return isa == Isa::bmi2 && VARN_HAVE_BMI2_PATH ? runFastFinder<noDict, Isa::bmi2> : compressBlockFast;
}

size_t compressBlockFastExtDict(MatchState& ms, SeqStore& store, uint32_t rep[3], const void* src, size_t size) {
  return runFastFinder<extDict>(ms, store, rep, src, size);
}

size_t compressBlockFastDictMatchState(MatchState& ms, SeqStore& store, uint32_t rep[3], const void* src,
                                       size_t size) {
  return runFastFinder<dictMatchState>(ms, store, rep, src, size);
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
    uint32_t const curr = indexIn(base, ip);
    put(hashBytes(ip, bits, mls), curr);
    if (method == sparseLoad) continue;
    for (uint32_t p = 1; p < 3; ++p) {
      size_t const h = hashBytes(ip + p, bits, mls);
      if (table[slotOf(h)] == 0) put(h, curr + p);
    }
  }
}

}  // namespace varn
