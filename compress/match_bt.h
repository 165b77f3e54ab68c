// The binary-tree match finder of btlazy2 (the lazy parser over a lazily
// sorted tree) and the sorted insertion it shares with the optimal
// strategies and with btlazy2's dictionaries.
#ifndef VARN_COMPRESS_MATCH_BT_H
#define VARN_COMPRESS_MATCH_BT_H

#include <cstddef>
#include <cstdint>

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

}  // namespace varn

#endif  // VARN_COMPRESS_MATCH_BT_H
