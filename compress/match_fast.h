// The fast match finder and its dictionary indexer, as the dispatch table of
// compress/match_finder.cpp sees them; the finder's processor builds
// (portable, BMI2) and the hashed length, which the double-fast finder
// shares.
#ifndef VARN_COMPRESS_MATCH_FAST_H
#define VARN_COMPRESS_MATCH_FAST_H

#include <cstddef>
#include <cstdint>

#include "common/cpu.h"
#include "compress/match_finder.h"
#include "compress/match_state.h"
#include "compress/seq_store.h"

namespace varn {

// Fast: one hash table of minMatchLength-byte hashes (4 for lengths 3 and 4).
size_t compressBlockFast(MatchState& ms, SeqStore& store, uint32_t rep[3], const void* src, size_t size);
size_t compressBlockFastExtDict(MatchState& ms, SeqStore& store, uint32_t rep[3], const void* src, size_t size);
size_t compressBlockFastDictMatchState(MatchState& ms, SeqStore& store, uint32_t rep[3], const void* src,
                                       size_t size);
void fillHashTable(MatchState& ms, const uint8_t* end, LoadMethod method, FillPurpose purpose);

// The plain (no dictionary) fast finder built for isa: Isa::bmi2 on x86-64
// builds (for processors with BMI2), the portable build for every other
// value. Every build stores the same sequences; the dispatch table takes the
// one of the context's processor, tests run each.
BlockMatchFinder fastFinderFor(Isa isa);

// The hashed length of both finders: 5, 6 and 7 as given, everything else 4.
constexpr unsigned fastHashLength(unsigned minMatchLength) {
  return (minMatchLength >= 5 && minMatchLength <= 7) ? minMatchLength : 4;
}

}  // namespace varn

#endif  // VARN_COMPRESS_MATCH_FAST_H
