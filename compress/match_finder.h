// What every match finder shares: the BlockMatchFinder signature, match
// length counting (also across the two segments of an external dictionary),
// and the dispatch table that picks a finder by strategy, row mode and
// dictionary mode.
#ifndef VARN_COMPRESS_MATCH_FINDER_H
#define VARN_COMPRESS_MATCH_FINDER_H

#include <cstddef>
#include <cstdint>

#include "common/cpu.h"
#include "common/mem.h"
#include "compress/match_state.h"
#include "compress/seq_store.h"

namespace varn {

// Finds the sequences of one block of size bytes at src and stores them in
// order with appendSequence. rep holds the previous block's repeat offsets
// on entry and the ones for the next block on return. The result is the
// number of bytes after the last sequence (the block's last literals), or an
// error.
using FinderSignature = size_t(MatchState& ms, SeqStore& seqStore, uint32_t rep[3], const void* src, size_t size);
using BlockMatchFinder = FinderSignature*;

// Equal bytes at p and m, reading neither past limit (p's bound). m may
// be anywhere in memory that holds at least as many readable bytes as p.
VARN_FORCE_INLINE size_t countMatchLength(const uint8_t* p, const uint8_t* m, const uint8_t* limit) {
  const uint8_t* const start = p;
  size_t room = size_t(limit - p);
  while (room >= 8) {
    uint64_t const diff = readLE64(p) ^ readLE64(m);
    if (diff) return size_t(p - start) + (countTrailingZeros64(diff) >> 3);
    p += 8;
    m += 8;
    room -= 8;
  }
  if (room >= 4 && read32(p) == read32(m)) {
    p += 4;
    m += 4;
    room -= 4;
  }
  if (room >= 2 && read16(p) == read16(m)) {
    p += 2;
    m += 2;
    room -= 2;
  }
  if (room >= 1 && *p == *m) ++p;
  return size_t(p - start);
}

// A match that starts at m in the external segment (ending at mEnd) and may
// run on into the current segment at iStart; p's bytes end at iEnd.
VARN_FORCE_INLINE size_t count2Segments(const uint8_t* p, const uint8_t* m, const uint8_t* iEnd,
                                        const uint8_t* mEnd, const uint8_t* iStart) {
  size_t const toMatchEnd = size_t(mEnd - m);
  const uint8_t* const firstLimit = size_t(iEnd - p) < toMatchEnd ? iEnd : p + toMatchEnd;
  size_t const first = countMatchLength(p, m, firstLimit);
  if (first != toMatchEnd) return first;
  return first + countMatchLength(p + first, iStart, iEnd);
}

// The finder of a strategy (1..9; 0 counts as fast) for the row mode and the
// block's dictionary mode, in the build for the context's processor
// features (CpuFeatures() for the portable builds). Never null: a finder
// that this build lacks, or a combination no resolved parameter set selects,
// returns errUnsupportedParameter when run.
BlockMatchFinder selectBlockCompressor(unsigned strategy, VARN_Switch rowMatching, DictMode mode, CpuFeatures cpu);

// Whether selectBlockCompressor has a real finder for the combination.
bool hasBlockCompressor(unsigned strategy, VARN_Switch rowMatching, DictMode mode);

// Indexing of dictionary content by strategy, called from
// loadDictionaryContent with the end of the content. Null entries index
// nothing (the content is then only reachable through later insertions).
using DictionaryIndexer = void (*)(MatchState& ms, const uint8_t* end, LoadMethod method, FillPurpose purpose);
DictionaryIndexer dictionaryIndexerFor(unsigned strategy, VARN_Switch rowMatching, bool dedicatedLayout);

}  // namespace varn

#endif  // VARN_COMPRESS_MATCH_FINDER_H
