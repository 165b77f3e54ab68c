// Raw sequences: (literal span, match span, distance) triples that a producer
// outside the regular match finders hands to a block. Long-distance matching
// produces them for every block; callers may reference their own list for a
// frame. Both are consumed by ldmBlockCompress, which stores the matches and
// fills the literal stretches between them with the strategy's own finder
// (or, for the optimal strategies, offers them to the parser as candidates).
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

struct MatchState;
struct SeqStore;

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

// Consumes n bytes from the front of the store, sequence by sequence: the
// literal span first, then the match span. A match cut below minMatch is not
// worth keeping: its remainder becomes literals of the next sequence (when
// there is one) and the cursor moves on.
void ldmSkipSequences(RawSeqStore& store, size_t n, uint32_t minMatch);

// Advances cursor/cursorOffset over n bytes without changing any sequence:
// the form the optimal parser uses, which reads candidates through its own
// copy of the store.
void ldmSkipRawSeqStoreBytes(RawSeqStore& store, size_t n);

// The producer of a block that consumes a raw sequence store: block [src,
// src + size) of the match state's current segment. For the strategies fast
// to btlazy2 the store's sequences are taken as they come (split at the
// block end) and the strategy's finder (chosen for rowMatching and the match
// state's dictionary mode) covers the literal stretches between them; for
// btopt and higher the whole block goes to the optimal parser with the store
// as its long-distance candidates, and the store advances by the block size.
// rep holds the repeat offsets in and out. The result is the size of the
// block's last literals, or an error, as any block match finder returns.
size_t ldmBlockCompress(RawSeqStore& store, MatchState& ms, SeqStore& seqStore, uint32_t rep[3],
                        VARN_Switch rowMatching, const void* src, size_t size);

}  // namespace varn

#endif  // VARN_COMPRESS_RAW_SEQ_H
