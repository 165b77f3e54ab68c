// The double-fast match finder (strategy doubleFast): a long table keyed by
// the hash of 8 bytes finds long matches cheaply, a short table keyed by the
// hash of minMatchLength bytes finds the ones the long table misses. At every
// searched position the finder checks the most recent repeat offset one byte
// ahead, then the long candidate, then the short one; a short hit is
// upgraded when the next position has a long match.
//
// Candidates are verified on 8 bytes (long), 4 bytes (short and repeat).
// The finder with a lower segment (external segment or attached
// dictionary) is one template over the hashed length and the dictionary
// mode, through the segments policy of compress/match_common.h; it examines
// one position at a time and skips ahead by ((p - anchor) >> 8) + 1 over
// unproductive data. The finder without a dictionary keeps its own body
// built from the same helpers: it pipelines the long hash of the next
// position and widens its step every 256 unproductive bytes, so it visits
// other positions than the segmented search and merging the two would
// change the output.
#include "compress/match_double_fast.h"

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
using finder::Segments;
using finder::storeRepeatRun;

// The short table's hash of the 8 bytes read at a position (as hashPtr<kMls>
// of that position).
template <unsigned kMls>
VARN_FORCE_INLINE size_t shortHashOfWord(uint64_t word, unsigned bits) {
  if constexpr (kMls >= 5) return hash64Value<kMls>(word, bits);
  else return hash4Value(uint32_t(word), bits);
}

// After a match that began at curr and ended before ip: indexes curr + 2
// and the two positions before ip in both tables. Every hash is taken before
// the first store: a table store may alias the input as far as the compiler
// knows, and would make it read the bytes at curr + 2 again for the short hash.
template <unsigned kMls>
VARN_FORCE_INLINE void indexAfterMatch(uint32_t* hashLong, unsigned hBitsL, uint32_t* hashSmall, unsigned hBitsS,
                                       const uint8_t* base, uint32_t curr, const uint8_t* ip) {
  uint32_t const x = curr + 2;
  uint64_t const atX = readLE64(base + x);
  size_t const longX = hash64Value<8>(atX, hBitsL);
  size_t const longEnd = hashPtr<8>(ip - 2, hBitsL);
  size_t const shortX = shortHashOfWord<kMls>(atX, hBitsS);
  size_t const shortEnd = hashPtr<kMls>(ip - 1, hBitsS);
  hashLong[longX] = x;
  hashLong[longEnd] = indexIn(base, ip - 2);
  hashSmall[shortX] = x;
  hashSmall[shortEnd] = indexIn(base, ip - 1);
}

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

  // The offsets register-wide: they are subtracted from positions, and a
  // 32-bit one would also be kept zero-extended, in a second register or
  // spill slot. (They stay below 2^32 all the same.)
  size_t rep1 = rep[0], rep2 = rep[1];
  size_t held1 = 0, held2 = 0;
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
      // The bytes at ip, read once: the table stores below may alias them
      // as far as the compiler knows.
      uint64_t const ipWord = readLE64(ip);
      size_t const hs0 = shortHashOfWord<kMls>(ipWord, hBitsS);
      uint32_t const idxs0 = hashSmall[hs0];
      curr = indexIn(base, ip);
      matchs0 = base + idxs0;
      hashLong[hl0] = hashSmall[hs0] = curr;

      // An offset is 0 (disabled) or in reach, so the bytes are read first
      // and the rarely failing test comes second.
      if (read32(ip + 1 - rep1) == read32(ip + 1) && rep1 > 0) {
        mLength = countMatchLength(ip + 5, ip + 5 - rep1, iend) + 4;
        ++ip;
        appendSequence(store, size_t(ip - anchor), anchor, iend, offsetCodeOfRepeat(1), mLength);
        goto stored;
      }

      hl1 = hashPtr<8>(ip1, hBitsL);
      if (idxl0 > prefixLowestIndex && readLE64(matchl0) == ipWord) {
        mLength = countMatchLength(ip + 8, matchl0 + 8, iend) + 8;
        offset = uint32_t(ip - matchl0);
        extendBackwards(ip, matchl0, anchor, prefixLowest, mLength);
        goto found;
      }

      idxl1 = hashLong[hl1];
      matchl1 = base + idxl1;
      if (idxs0 > prefixLowestIndex && readLE32(matchs0) == uint32_t(ipWord)) goto searchNextLong;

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
      indexAfterMatch<kMls>(hashLong, hBitsL, hashSmall, hBitsS, base, curr, ip);
      // The first test of the repeat run stands apart from the loop: it
      // almost always fails, and as the loop's own condition it made the
      // compiler move registers around the loop after every match.
      if (VARN_UNLIKELY(read32(ip) == read32(ip - rep2) && rep2 > 0)) {
        do {
          size_t const rLength = countMatchLength(ip + 4, ip + 4 - rep2, iend) + 4;
          size_t const t = rep2;
          rep2 = rep1;
          rep1 = t;
          hashSmall[hashPtr<kMls>(ip, hBitsS)] = indexIn(base, ip);
          hashLong[hashPtr<8>(ip, hBitsL)] = indexIn(base, ip);
          appendSequence(store, 0, anchor, iend, offsetCodeOfRepeat(1), rLength);
          ip += rLength;
          anchor = ip;
        } while (ip <= ilimit && read32(ip) == read32(ip - rep2) && rep2 > 0);
      }
    }
  }

cleanup:
  if (held1 != 0 && rep1 != 0) held2 = held1;
  rep[0] = uint32_t(rep1 ? rep1 : held1);
  rep[1] = uint32_t(rep2 ? rep2 : held2);
  return size_t(iend - anchor);
}

// The plain finder as a body for the processor builds: portable, and on
// x86-64 one compiled for BMI2.
template <unsigned kMls>
struct DoubleFastNoDict {
  template <Isa>
  static VARN_FORCE_INLINE size_t run(MatchState& ms, SeqStore& store, uint32_t* rep, const void* src, size_t size) {
    LocalSeqStore local(store);
    return doubleFastNoDictBody<kMls>(ms, local.store, rep, src, size);
  }
};
template <unsigned kMls, Isa kIsa>
constexpr BlockMatchFinder kNoDictBuild = ScalarBuilds<DoubleFastNoDict<kMls>, FinderSignature>::template build<kIsa>();

// The attached dictionary's tables: tagged (8 more hash bits kept in the
// low byte of each entry), keyed like the context's own.
struct DictTables {
  const uint32_t* longTable = nullptr;
  const uint32_t* shortTable = nullptr;
  unsigned longBits = 0;
  unsigned shortBits = 0;
  uint32_t startIndex = 0;  // dictionary indices above it have bytes
};

// A candidate of one table for position p, as a context index in idx: true
// when its first kCmpLen bytes equal p's (kHashLen is the hashed length).
// With an external segment the context's slot is all there is. With an
// attached dictionary a slot at or below the segment start gives way to the
// dictionary's slot, whose index j stands for the context index j + delta.
template <unsigned kHashLen, unsigned kCmpLen, DictMode kMode, class At>
VARN_FORCE_INLINE bool candidateAt(const Segments<kMode>& seg, At at, uint32_t lowIndex, const uint32_t* dictTable,
                                   unsigned dictBits, uint32_t startIndex, uint32_t own, const uint8_t* p,
                                   uint32_t& idx) {
  auto same = [p](const uint8_t* m) {
    if constexpr (kCmpLen == 8) return read64(m) == read64(p);
    else return read32(m) == read32(p);
  };
  if constexpr (kMode == extDict) {
    (void)dictTable, (void)dictBits, (void)startIndex;
    idx = own;
    return own > lowIndex && same(at(own));
  } else {
    (void)lowIndex, (void)at;
    if (own > seg.prefixStartIndex) {
      idx = own;
      return same(seg.base + own);
    }
    size_t const h = hashPtr<kHashLen>(p, dictBits);
    uint32_t const entry = dictTable[h >> kTagBits];
    if (!tagMatches(entry, h)) return false;
    uint32_t const j = entry >> kTagBits;
    idx = j + seg.delta;
    return j > startIndex && same(seg.lowOrigin + j);
  }
}

// The finder with a lower segment: the external segment (indices below the
// current segment live at extOrigin) or an attached dictionary. Matches
// found below the segment start may continue into the current segment. One
// position at a time: the repeat offset one byte ahead, the long candidate,
// the short one (upgraded to the next position's long candidate when that
// one matches), else a skip of ((p - anchor) >> 8) + 1.
template <unsigned kMls, DictMode kMode>
VARN_FORCE_INLINE size_t doubleFastSegmentedBody(MatchState& ms, SeqStore& store, uint32_t rep[3],
                                                 const void* src, size_t size) {
  static_assert(kMode == extDict || kMode == dictMatchState, "the plain finder has its own body");
  constexpr bool kAttached = kMode == dictMatchState;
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

  Segments<kMode> seg;
  seg.base = base;
  seg.iend = iend;
  DictTables dict;
  // The lowest index a candidate or repeat offset may reach.
  uint32_t lowIndex;
  if constexpr (!kAttached) {
    lowIndex = reachableStart(ms, endIndex, cp.windowSizeLog);
    if (!finder::reachExternalSegment(seg, ms, lowIndex)) return compressBlockDoubleFast(ms, store, rep, src, size);
  } else {
    seg.prefixStartIndex = reachablePrefixStart(ms, endIndex, cp.windowSizeLog);
    const MatchState& dms = *ms.attachedDict;
    dict.longTable = dms.primaryTable;
    dict.shortTable = dms.secondaryTable;
    dict.longBits = dms.params.hashTableLog + kTagBits;
    dict.shortBits = dms.params.chainTableLog + kTagBits;
    dict.startIndex = dms.window.segmentStartIndex;
    seg.lowOrigin = dms.window.origin;
    seg.lowStart = seg.lowOrigin + dict.startIndex;
    seg.lowEnd = dms.window.segmentEnd;
    seg.delta = seg.prefixStartIndex - uint32_t(seg.lowEnd - seg.lowOrigin);
    lowIndex = dict.startIndex + seg.delta;
    if (ms.prefetchDictTables) {
      size_t const longBytes = size_t(4) << dms.params.hashTableLog;
      size_t const shortBytes = size_t(4) << dms.params.chainTableLog;
      const uint8_t* const l = reinterpret_cast<const uint8_t*>(dict.longTable);
      const uint8_t* const s = reinterpret_cast<const uint8_t*>(dict.shortTable);
      for (size_t o = 0; o < longBytes; o += 64) VARN_PREFETCH_L2(l + o);
      for (size_t o = 0; o < shortBytes; o += 64) VARN_PREFETCH_L2(s + o);
    }
  }
  uint32_t const prefixStartIndex = seg.prefixStartIndex;
  seg.prefixStart = base + prefixStartIndex;

  // A repeat offset usable from index `from`: non-zero, within reach, and
  // not starting in the 3 bytes below the segment start.
  auto repValid = [&](uint32_t repIndex, uint32_t offset, uint32_t from) {
    return offset > 0 && offset <= from - lowIndex && uint32_t((prefixStartIndex - 1) - repIndex) >= 3;
  };
  // The bytes of index i. With an external segment, choosing the origin and
  // then adding compiles to fewer instructions here than the segments
  // policy's form (measured: 1.5% of the finder on binary data; in the fast
  // finder it is the other way round).
  auto at = [&](uint32_t i) {
    if constexpr (kAttached) return seg.at(i);
    else return (i >= prefixStartIndex ? base : seg.lowOrigin) + i;
  };
  auto longAt = [&](uint32_t own, const uint8_t* p, uint32_t& idx) {
    return candidateAt<8, 8>(seg, at, lowIndex, dict.longTable, dict.longBits, dict.startIndex, own, p, idx);
  };
  auto shortAt = [&](uint32_t own, const uint8_t* p, uint32_t& idx) {
    return candidateAt<kMls, 4>(seg, at, lowIndex, dict.shortTable, dict.shortBits, dict.startIndex, own, p, idx);
  };
  // Forward length of the match of p at m (index idx): a match in the
  // current segment cannot run into the lower one.
  auto countAt = [&](const uint8_t* p, const uint8_t* m, uint32_t idx) {
    return idx >= prefixStartIndex ? countMatchLength(p, m, iend)
                                   : count2Segments(p, m, iend, seg.lowEnd, seg.prefixStart);
  };

  uint32_t rep1 = rep[0], rep2 = rep[1];
  const uint8_t* anchor = istart;
  const uint8_t* ip = istart;
  if constexpr (kAttached) {
    size_t const reachLen = size_t(istart - seg.prefixStart) + size_t(seg.lowEnd - seg.lowStart);
    ip += (reachLen == 0);
  }

  while (size > 8 && ip < ilimit) {
    size_t const hl = hashPtr<8>(ip, hBitsL);
    size_t const hs = hashPtr<kMls>(ip, hBitsS);
    uint32_t const ownLong = hashLong[hl];
    uint32_t const ownShort = hashSmall[hs];
    uint32_t const curr = indexIn(base, ip);
    uint32_t const repIndex = curr + 1 - rep1;
    size_t mLength;
    hashLong[hl] = hashSmall[hs] = curr;

    if (repValid(repIndex, rep1, curr + 1) && read32(at(repIndex)) == read32(ip + 1)) {
      mLength = countAt(ip + 5, at(repIndex) + 4, repIndex) + 4;
      ++ip;
      appendSequence(store, size_t(ip - anchor), anchor, iend, offsetCodeOfRepeat(1), mLength);
    } else {
      uint32_t idx;
      if (longAt(ownLong, ip, idx)) {
        mLength = countAt(ip + 8, at(idx) + 8, idx) + 8;
      } else if (shortAt(ownShort, ip, idx)) {
        size_t const h1 = hashPtr<8>(ip + 1, hBitsL);
        uint32_t const ownLong1 = hashLong[h1];
        hashLong[h1] = curr + 1;
        uint32_t idx1;
        if (longAt(ownLong1, ip + 1, idx1)) {
          idx = idx1;
          ++ip;
          mLength = countAt(ip + 8, at(idx) + 8, idx) + 8;
        } else {
          mLength = countAt(ip + 4, at(idx) + 4, idx) + 4;
        }
      } else {
        ip += ((ip - anchor) >> 8) + 1;
        if constexpr (kAttached) VARN_PREFETCH_L1(ip + 256);
        continue;
      }
      uint32_t const offset = indexIn(base, ip) - idx;
      const uint8_t* m = at(idx);
      extendBackwards(ip, m, anchor, seg.lowOf(idx), mLength);
      rep2 = rep1;
      rep1 = offset;
      appendSequence(store, size_t(ip - anchor), anchor, iend, offsetCodeOfDistance(offset), mLength);
    }

    ip += mLength;
    anchor = ip;
    if (ip <= ilimit) {
      indexAfterMatch<kMls>(hashLong, hBitsL, hashSmall, hBitsS, base, curr, ip);
      ip = storeRepeatRun(seg, store, ip, ilimit, rep1, rep2, repValid, [&](const uint8_t* p, uint32_t i) {
        hashSmall[hashPtr<kMls>(p, hBitsS)] = i;
        hashLong[hashPtr<8>(p, hBitsL)] = i;
      });
      anchor = ip;
    }
  }

  rep[0] = rep1;
  rep[1] = rep2;
  return size_t(iend - anchor);
}

template <DictMode kMode, unsigned kMls>
VARN_NOINLINE size_t doubleFastSegmented(MatchState& ms, SeqStore& store, uint32_t rep[3], const void* src,
                                         size_t size) {
  return doubleFastSegmentedBody<kMls, kMode>(ms, store, rep, src, size);
}

template <Isa kIsa>
constexpr BlockMatchFinder kNoDictFinders[4] = {kNoDictBuild<4, kIsa>, kNoDictBuild<5, kIsa>, kNoDictBuild<6, kIsa>,
                                                kNoDictBuild<7, kIsa>};
constexpr BlockMatchFinder kExtDictFinders[4] = {doubleFastSegmented<extDict, 4>, doubleFastSegmented<extDict, 5>,
                                                 doubleFastSegmented<extDict, 6>, doubleFastSegmented<extDict, 7>};
constexpr BlockMatchFinder kDictMatchStateFinders[4] = {
    doubleFastSegmented<dictMatchState, 4>, doubleFastSegmented<dictMatchState, 5>,
    doubleFastSegmented<dictMatchState, 6>, doubleFastSegmented<dictMatchState, 7>};

template <Isa kIsa>
size_t runNoDictFinder(MatchState& ms, SeqStore& store, uint32_t rep[3], const void* src, size_t size) {
  return kNoDictFinders<kIsa>[fastHashLength(ms.params.minMatchLength) - 4](ms, store, rep, src, size);
}

}  // namespace

size_t compressBlockDoubleFast(MatchState& ms, SeqStore& store, uint32_t rep[3], const void* src, size_t size) {
  return runNoDictFinder<Isa::portable>(ms, store, rep, src, size);
}

BlockMatchFinder doubleFastFinderFor(Isa isa) {
  return isa == Isa::bmi2 && VARN_HAVE_BMI2_PATH ? runNoDictFinder<Isa::bmi2> : compressBlockDoubleFast;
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
