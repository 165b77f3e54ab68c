// The fast match finder and its dictionary indexer, as the dispatch table of
// compress/match_finder.cpp sees them; the finder builds (portable, BMI2)
// and the hashed length, which the double-fast finder shares.
#ifndef VARN_COMPRESS_MATCH_FAST_H
#define VARN_COMPRESS_MATCH_FAST_H

#include <cstddef>
#include <cstdint>

#include "compress/match_state.h"
#include "compress/seq_store.h"

namespace varn {

// Fast: one hash table of minMatchLength-byte hashes (4 for lengths 3 and 4).
size_t compressBlockFast(MatchState& ms, SeqStore& store, uint32_t rep[3], const void* src, size_t size);
size_t compressBlockFastExtDict(MatchState& ms, SeqStore& store, uint32_t rep[3], const void* src, size_t size);
size_t compressBlockFastDictMatchState(MatchState& ms, SeqStore& store, uint32_t rep[3], const void* src,
                                       size_t size);
void fillHashTable(MatchState& ms, const uint8_t* end, LoadMethod method, FillPurpose purpose);

// Builds of the plain fast and double-fast finders: the portable one and, on
// x86-64 processors with BMI2, one compiled for it. Both store the same
// sequences; automatic takes BMI2 where the processor has it. Tests force
// each build through the With forms.
enum class FinderIsa : unsigned { automatic, portable, bmi2 };
bool finderIsaAvailable(FinderIsa isa);
bool finderUsesBmi2(FinderIsa isa);
size_t compressBlockFastWith(FinderIsa isa, MatchState& ms, SeqStore& store, uint32_t rep[3], const void* src,
                             size_t size);

// The hashed length of both finders: 5, 6 and 7 as given, everything else 4.
constexpr unsigned fastHashLength(unsigned minMatchLength) {
  return (minMatchLength >= 5 && minMatchLength <= 7) ? minMatchLength : 4;
}

}  // namespace varn

#endif  // VARN_COMPRESS_MATCH_FAST_H
