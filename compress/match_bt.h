// The sorted binary-tree insertion shared by btlazy2's dictionaries and the
// optimal strategies (the lazy tree search itself is in match_bt.cpp).
#ifndef VARN_COMPRESS_MATCH_BT_H
#define VARN_COMPRESS_MATCH_BT_H

#include <cstdint>

#include "compress/match_state.h"

namespace varn {

// Sorts every position from insertCursor up to p - 1 into the binary tree
// (no unsorted marks), comparing bytes up to end, and sets insertCursor to
// index(p). A long match lets the insertion skip ahead, so positions inside
// it may be left out.
void updateTree(MatchState& ms, const uint8_t* p, const uint8_t* end);

// The indexer of the dispatch table: the content up to end - 8.
void indexTreeDictionary(MatchState& ms, const uint8_t* end, LoadMethod, FillPurpose);

}  // namespace varn

#endif  // VARN_COMPRESS_MATCH_BT_H
