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

// The finder without a dictionary built for isa: Isa::bmi2 on x86-64 builds
// (for processors with BMI2), the portable build for every other value.
// Both store the same sequences; the dispatch table takes the one of the
// context's processor, tests run each.
BlockMatchFinder doubleFastFinderFor(Isa isa);

}  // namespace varn

#endif  // VARN_COMPRESS_MATCH_DOUBLE_FAST_H
