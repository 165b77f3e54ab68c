// The double-fast match finder and its dictionary indexer, as the dispatch
// table of compress/match_finder.cpp sees them: a long table of 8-byte
// hashes and a short table of minMatchLength-byte hashes.
#ifndef VARN_COMPRESS_MATCH_DOUBLE_FAST_H
#define VARN_COMPRESS_MATCH_DOUBLE_FAST_H

#include <cstddef>
#include <cstdint>

#include "compress/match_fast.h"
#include "compress/match_state.h"
#include "compress/seq_store.h"

namespace varn {

size_t compressBlockDoubleFast(MatchState& ms, SeqStore& store, uint32_t rep[3], const void* src, size_t size);
size_t compressBlockDoubleFastExtDict(MatchState& ms, SeqStore& store, uint32_t rep[3], const void* src,
                                      size_t size);
size_t compressBlockDoubleFastDictMatchState(MatchState& ms, SeqStore& store, uint32_t rep[3], const void* src,
                                             size_t size);
void fillDoubleHashTable(MatchState& ms, const uint8_t* end, LoadMethod method, FillPurpose purpose);

// The finder without a dictionary in the build isa names (FinderIsa, in
// compress/match_fast.h); tests force each build through it.
size_t compressBlockDoubleFastWith(FinderIsa isa, MatchState& ms, SeqStore& store, uint32_t rep[3],
                                   const void* src, size_t size);

}  // namespace varn

#endif  // VARN_COMPRESS_MATCH_DOUBLE_FAST_H
