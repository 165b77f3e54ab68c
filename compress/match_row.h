// The row finders of greedy, lazy and lazy2 (the lazy parser of
// match_lazy.h over tagged hash rows), their dictionary indexer, and the
// choice of tag comparison.
#ifndef VARN_COMPRESS_MATCH_ROW_H
#define VARN_COMPRESS_MATCH_ROW_H

#include <cstddef>
#include <cstdint>

#include "common/cpu.h"
#include "compress/match_finder.h"
#include "compress/match_state.h"
#include "compress/seq_store.h"

namespace varn {

size_t compressBlockGreedyRow(MatchState&, SeqStore&, uint32_t rep[3], const void* src, size_t size);
size_t compressBlockGreedyExtDictRow(MatchState&, SeqStore&, uint32_t rep[3], const void* src, size_t size);
size_t compressBlockGreedyDictMatchStateRow(MatchState&, SeqStore&, uint32_t rep[3], const void* src,
                                            size_t size);
size_t compressBlockGreedyDedicatedDictSearchRow(MatchState&, SeqStore&, uint32_t rep[3], const void* src,
                                                 size_t size);
size_t compressBlockLazyRow(MatchState&, SeqStore&, uint32_t rep[3], const void* src, size_t size);
size_t compressBlockLazyExtDictRow(MatchState&, SeqStore&, uint32_t rep[3], const void* src, size_t size);
size_t compressBlockLazyDictMatchStateRow(MatchState&, SeqStore&, uint32_t rep[3], const void* src,
                                          size_t size);
size_t compressBlockLazyDedicatedDictSearchRow(MatchState&, SeqStore&, uint32_t rep[3], const void* src,
                                               size_t size);
size_t compressBlockLazy2Row(MatchState&, SeqStore&, uint32_t rep[3], const void* src, size_t size);
size_t compressBlockLazy2ExtDictRow(MatchState&, SeqStore&, uint32_t rep[3], const void* src, size_t size);
size_t compressBlockLazy2DictMatchStateRow(MatchState&, SeqStore&, uint32_t rep[3], const void* src,
                                           size_t size);
size_t compressBlockLazy2DedicatedDictSearchRow(MatchState&, SeqStore&, uint32_t rep[3], const void* src,
                                                size_t size);

// The row finder of greedy, lazy or lazy2 for a dictionary mode with the tag
// comparison of isa: Isa::portable, or kVectorIsa (SSE2 on x86-64, NEON on
// aarch64), which is the one the dispatch table runs. Both visit the same
// slots in the same order, so the finders give identical sequences; tests
// run both. Null for an isa this build has no row finder for.
BlockMatchFinder rowFinderFor(unsigned strategy, DictMode mode, Isa isa);

// Inserts insertCursor..p - 1 into the rows (no hash ring, no skipping).
void rowUpdate(MatchState& ms, const uint8_t* p);
// The indexer of the dispatch table: content up to end - 8.
void indexRowDictionary(MatchState& ms, const uint8_t* end, LoadMethod, FillPurpose);

}  // namespace varn

#endif  // VARN_COMPRESS_MATCH_ROW_H
