// Raw sequences: (literal span, match span, distance) triples that a producer
// outside the regular match finders hands to a block. Long-distance matching
// produces them for every block; callers may reference their own list for a
// frame. Both are consumed by ldmBlockCompress (ldm_block.h), which stores
// the matches and fills the literal stretches between them with the
// strategy's own finder (or, for the optimal strategies, offers them to the
// parser as candidates).
//
// A store is consumed from the front. cursor is the next sequence; the
// skipping functions shorten the sequence at cursor in place (whole-sequence
// consumption) or record how far into it the optimal parser has read
// (cursorOffset, byte consumption), so a sequence that straddles a block end
// continues in the next block.
#ifndef VARN_COMPRESS_RAW_SEQ_H
#define VARN_COMPRESS_RAW_SEQ_H

#include <cstddef>
#include <cstdint>

#include "varn.h"

namespace varn {

// distance is always a real distance (never a repeat code). The public
// record, so that a caller's referenced list is used in place.
using RawSeq = VARN_RawSeq;
static_assert(sizeof(RawSeq) == 12, "a raw sequence takes 12 bytes of workspace");

struct RawSeqStore {
  RawSeq* items;
  size_t cursor;        // next sequence to consume
  size_t cursorOffset;  // bytes of items[cursor] already consumed (optimal parser)
  size_t count;         // sequences stored
  size_t maxItems;      // capacity of items
};

inline bool rawSeqStoreExhausted(const RawSeqStore& store) { return store.cursor >= store.count; }

}  // namespace varn

#endif  // VARN_COMPRESS_RAW_SEQ_H
