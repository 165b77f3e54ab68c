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

// The two open links of a descent into a sorted tree, and the common lengths
// behind them. smallerSlot is where the next node found to sort below the
// searched bytes is linked (the larger child of the last such node), and
// largerSlot the same for the next node above. lenSmaller and lenLarger are
// the searched bytes' common lengths with those last nodes: every node below
// lies between the two, so its compare can start at the smaller length.
struct TreeLinks {
  uint32_t* smallerSlot;
  uint32_t* largerSlot;
  size_t lenSmaller = 0;
  size_t lenLarger = 0;

  // The links of a node's own two child entries.
  explicit TreeLinks(uint32_t* node) : smallerSlot(node), largerSlot(node + 1) {}

  size_t commonLength() const { return lenSmaller < lenLarger ? lenSmaller : lenLarger; }

  // Links node j (children next[0] and next[1]) on its side, with common
  // length len, and moves j to its child towards the searched bytes. A node
  // at or below floor is the last one: its children may be stale, so the
  // open slot is parked on sink and the descent ends (false).
  VARN_FORCE_INLINE bool link(bool jSmaller, uint32_t& j, uint32_t* next, size_t len, uint32_t floor,
                              uint32_t* sink) {
    if (jSmaller) {
      *smallerSlot = j;
      lenSmaller = len;
      if (j <= floor) {
        smallerSlot = sink;
        return false;
      }
      smallerSlot = next + 1;
      j = next[1];
    } else {
      *largerSlot = j;
      lenLarger = len;
      if (j <= floor) {
        largerSlot = sink;
        return false;
      }
      largerSlot = next;
      j = next[0];
    }
    return true;
  }

  // Ends both open links: the searched position's subtrees stop there.
  void close() { *smallerSlot = *largerSlot = 0; }
};

}  // namespace varn

#endif  // VARN_COMPRESS_MATCH_BT_H
