// Long-distance matching: long repeats (by default 64 bytes or more)
// anywhere in a large window, far beyond the regular finders' tables.
//
// The input is sampled at content-defined split points: a rolling "gear"
// hash over the last 64 bytes marks a split point where its highest
// insertion-rate-log bits (among those the last minimum-match bytes
// influence) are all zero, so the same content splits the same way wherever
// it occurs. The minimum-match bytes before a split point are hashed with
// XXH64 into a bucket of a table; a later split point in the same bucket with
// the same tag is compared byte by byte and extended backwards and forwards.
// The result for a block is a list of raw sequences (raw_seq.h).
//
// The table lives in the context's workspace; it is zeroed at every frame
// start and kept across the frame's blocks. Its window is a second index
// space over the same input as the match state's, updated with every chunk
// the context receives.
#ifndef VARN_COMPRESS_LDM_H
#define VARN_COMPRESS_LDM_H

#include <cstddef>
#include <cstdint>

#include "compress/match_state.h"
#include "compress/params.h"
#include "compress/raw_seq.h"

namespace varn {

// position: index of the first byte of the hashed stretch, 0 = empty slot;
// tag: the upper 32 bits of the stretch's XXH64.
struct LdmEntry {
  uint32_t position;
  uint32_t tag;
};

constexpr unsigned kLdmBatchSize = 64;  // split points found per feed

struct LdmCandidate {
  const uint8_t* split;  // start of the hashed stretch
  uint32_t bucket;
  uint32_t tag;
  LdmEntry* bucketEntries;
};

struct LdmState {
  Window window;
  LdmEntry* entries;  // 2^hashLog: 2^(hashLog - bucketLog) buckets of 2^bucketLog
  uint32_t dictEndIndex;
  uint8_t* bucketCursors;  // next entry to overwrite in each bucket
  size_t splitPositions[kLdmBatchSize];
  LdmCandidate candidates[kLdmBatchSize];
};

// Puts the state on the tables of a frame (zero-filled by the caller) with a
// fresh window.
void ldmResetState(LdmState& ls, void* table, uint8_t* bucketCursors);

// Indexes the split points of [start, end), which the window must cover
// (dictionary content).
void ldmFillHashTable(LdmState& ls, const uint8_t* start, const uint8_t* end, const LdmParams& params);

// Registers dictionary content with the state's window and indexes it. The
// dictionary stays in reach for the frame unless strictWindow is set.
void ldmLoadDictionary(LdmState& ls, const LdmParams& params, bool strictWindow, const void* src, size_t size);

// Appends the long-distance sequences of [src, src + size), which the window
// has registered as the end of its current segment. The literals after the
// last sequence are not stored: they are the block's tail. 0, or
// errDestinationTooSmall when store.maxItems is exhausted.
size_t ldmGenerateSequences(LdmState& ls, RawSeqStore& store, const LdmParams& params, const void* src,
                            size_t size);

// The gear table, exposed for tests.
extern const uint64_t kLdmGearTable[256];

}  // namespace varn

#endif  // VARN_COMPRESS_LDM_H
