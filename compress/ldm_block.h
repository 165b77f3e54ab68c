// Consuming raw sequences: skipping bytes at the front of a store and the
// block producer that combines the store's matches with the strategy's own
// finder for the literal stretches between them.
#ifndef VARN_COMPRESS_LDM_BLOCK_H
#define VARN_COMPRESS_LDM_BLOCK_H

#include <cstddef>
#include <cstdint>

#include "common/cpu.h"
#include "compress/raw_seq.h"
#include "varn.h"

namespace varn {

struct MatchState;
struct SeqStore;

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
                        VARN_Switch rowMatching, CpuFeatures cpu, const void* src, size_t size);

}  // namespace varn

#endif  // VARN_COMPRESS_LDM_BLOCK_H
