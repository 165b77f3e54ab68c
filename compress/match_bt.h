// The binary-tree match finder of btlazy2 (the lazy parser over a lazily
// sorted tree) and the sorted insertion it shares with the optimal
// strategies and with btlazy2's dictionaries, and the match extension
// their tree walks use.
#ifndef VARN_COMPRESS_MATCH_BT_H
#define VARN_COMPRESS_MATCH_BT_H

#include <cstddef>
#include <cstdint>

#include "common/mem.h"
#include "compress/match_state.h"
#include "compress/seq_store.h"

namespace varn {

size_t compressBlockBtLazy2(MatchState&, SeqStore&, uint32_t rep[3], const void* src, size_t size);
size_t compressBlockBtLazy2ExtDict(MatchState&, SeqStore&, uint32_t rep[3], const void* src, size_t size);
size_t compressBlockBtLazy2DictMatchState(MatchState&, SeqStore&, uint32_t rep[3], const void* src,
                                         size_t size);

// Sorts every position from insertCursor up to p - 1 into the binary tree
// (no unsorted marks), comparing bytes up to end, and sets insertCursor to
// index(p). A long match lets the insertion skip ahead, so positions inside
// it may be left out.
void updateTree(MatchState& ms, const uint8_t* p, const uint8_t* end);

// The indexer of the dispatch table: the content up to end - 8.
void indexTreeDictionary(MatchState& ms, const uint8_t* end, LoadMethod, FillPurpose);

// len + countMatchLength(p + len, m + len, p + room) for len <= room, with
// the bound and the result kept as offsets from p: a tree walk extends each
// node's match from the prefix it shares with both neighbours, against one
// room for the whole walk.
VARN_FORCE_INLINE size_t extendMatch(const uint8_t* p, const uint8_t* m, size_t len, size_t room) {
  while (len + 8 <= room) {
    uint64_t const diff = readLE64(p + len) ^ readLE64(m + len);
    if (diff) return len + (countTrailingZeros64(diff) >> 3);
    len += 8;
  }
  if (len + 4 <= room && read32(p + len) == read32(m + len)) len += 4;
  if (len + 2 <= room && read16(p + len) == read16(m + len)) len += 2;
  if (len + 1 <= room && p[len] == m[len]) ++len;
  return len;
}

}  // namespace varn

#endif  // VARN_COMPRESS_MATCH_BT_H
