// Pieces shared by the fast and double-fast finders: where the bytes of an
// index live in each dictionary mode (the segments policy), the backward
// extension of a found match, and the run of second-repeat matches stored
// after every match. The finders are templates over the dictionary mode, so
// each piece compiles to the plain pointer arithmetic of the mode at hand
// (no segment test at all without a dictionary).
#ifndef VARN_COMPRESS_MATCH_COMMON_H
#define VARN_COMPRESS_MATCH_COMMON_H

#include <cstddef>
#include <cstdint>

#include "common/mem.h"
#include "compress/match_finder.h"
#include "compress/match_state.h"
#include "compress/seq_store.h"

namespace varn {
namespace finder {

inline uint32_t indexIn(const uint8_t* base, const uint8_t* p) { return uint32_t(p - base); }

// Extends a match backwards over equal bytes: not before anchor, not below low.
VARN_FORCE_INLINE void extendBackwards(const uint8_t*& ip, const uint8_t*& match, const uint8_t* anchor,
                                       const uint8_t* low, size_t& length) {
  while (ip > anchor && match > low && ip[-1] == match[-1]) {
    --ip;
    --match;
    ++length;
  }
}

// The segments of one block. Indices from prefixStartIndex (P) up are bytes
// at base + index, up to iend. Below P lies the lower segment: nothing
// without a dictionary, the external segment (extDict: index i at
// lowOrigin + i) or the attached dictionary (dictMatchState: index i at
// lowOrigin + (i - delta)), its bytes from lowStart to lowEnd. A match that
// starts below P may run on from lowEnd into the current segment at
// prefixStart, which is what count() follows.
template <DictMode kMode>
struct Segments {
  static_assert(kMode == noDict || kMode == extDict || kMode == dictMatchState, "no segments for this mode");
  static constexpr bool kSplit = kMode != noDict;

  const uint8_t* base = nullptr;
  const uint8_t* iend = nullptr;
  const uint8_t* prefixStart = nullptr;
  uint32_t prefixStartIndex = 0;
  const uint8_t* lowOrigin = nullptr;
  const uint8_t* lowStart = nullptr;
  const uint8_t* lowEnd = nullptr;
  uint32_t delta = 0;

  VARN_FORCE_INLINE const uint8_t* at(uint32_t i) const {
    if constexpr (!kSplit) return base + i;
    else if (i >= prefixStartIndex) return base + i;
    else if constexpr (kMode == extDict) return lowOrigin + i;
    else return lowOrigin + (i - delta);
  }
  // The bytes of the repeat candidate of offset r behind p (index ri = p - r).
  VARN_FORCE_INLINE const uint8_t* behind(const uint8_t* p, uint32_t r, uint32_t ri) const {
    if constexpr (!kSplit) {
      (void)ri;
      return p - r;
    } else {
      (void)p, (void)r;
      return at(ri);
    }
  }
  // Where the segment holding index i ends.
  VARN_FORCE_INLINE const uint8_t* endOf(uint32_t i) const {
    if constexpr (!kSplit) return (void)i, iend;
    else return i < prefixStartIndex ? lowEnd : iend;
  }
  // How far back a match at index i may be extended.
  VARN_FORCE_INLINE const uint8_t* lowOf(uint32_t i) const {
    if constexpr (!kSplit) return (void)i, prefixStart;
    else return i < prefixStartIndex ? lowStart : prefixStart;
  }
  // Forward length of the match of p at m, whose segment ends at mEnd.
  VARN_FORCE_INLINE size_t count(const uint8_t* p, const uint8_t* m, const uint8_t* mEnd) const {
    if constexpr (!kSplit) return (void)mEnd, countMatchLength(p, m, iend);
    else return count2Segments(p, m, iend, mEnd, prefixStart);
  }
};

// Points the lower segment at the external segment, whose bytes from
// lowLimit up are within the window. False when the window no longer
// reaches it: the block is then searched as if there were no dictionary.
inline bool reachExternalSegment(Segments<extDict>& seg, const MatchState& ms, uint32_t lowLimit) {
  uint32_t const segStart = ms.window.segmentStartIndex;
  if (lowLimit >= segStart) return false;
  seg.prefixStartIndex = segStart;
  seg.lowOrigin = ms.window.extOrigin;
  seg.lowStart = seg.lowOrigin + lowLimit;
  seg.lowEnd = seg.lowOrigin + segStart;
  return true;
}

// After a match ending at ip (== the literal anchor): as long as the second
// repeat offset matches at ip, stores a sequence without literals for it,
// swaps the two offsets (that match now is the most recent) and lets insert
// index its position. usable(ri, r, x) says whether offset r at index x
// (candidate index ri = x - r) has bytes. Returns the new end. For the modes
// with a lower segment; without one the finders keep this loop in their own
// body, where it compiles to fewer instructions (measured: the same loop
// through this helper costs about 1% more in the fast finder).
template <DictMode kMode, class Usable, class Insert>
VARN_FORCE_INLINE const uint8_t* storeRepeatRun(const Segments<kMode>& seg, SeqStore& store, const uint8_t* ip,
                                                const uint8_t* ilimit, uint32_t& rep1, uint32_t& rep2,
                                                Usable usable, Insert insert) {
  static_assert(Segments<kMode>::kSplit, "without a lower segment the finder runs its own loop");
  while (ip <= ilimit) {
    uint32_t const x = indexIn(seg.base, ip);
    uint32_t const ri = x - rep2;
    if (!usable(ri, rep2, x)) break;
    const uint8_t* const m = seg.at(ri);
    if (read32(m) != read32(ip)) break;
    size_t const length = seg.count(ip + 4, m + 4, seg.endOf(ri)) + 4;
    uint32_t const t = rep2;
    rep2 = rep1;
    rep1 = t;
    insert(ip, x);
    appendSequence(store, 0, ip, seg.iend, offsetCodeOfRepeat(1), length);
    ip += length;
  }
  return ip;
}

}  // namespace finder
}  // namespace varn

#endif  // VARN_COMPRESS_MATCH_COMMON_H
