// The optimal parser of btopt, btultra and btultra2: block finders for the
// dispatch table, and the pieces that tests reach directly (the match
// collector and the price model).
#ifndef VARN_COMPRESS_MATCH_OPT_H
#define VARN_COMPRESS_MATCH_OPT_H

#include <cstddef>
#include <cstdint>

#include "compress/match_state.h"
#include "compress/seq_store.h"

namespace varn {

// Prices are in 1/256 bit.
constexpr int kBitUnit = 256;
constexpr int kInfinitePrice = 1 << 30;

size_t compressBlockBtOpt(MatchState&, SeqStore&, uint32_t rep[3], const void* src, size_t size);
size_t compressBlockBtOptExtDict(MatchState&, SeqStore&, uint32_t rep[3], const void* src, size_t size);
size_t compressBlockBtOptDictMatchState(MatchState&, SeqStore&, uint32_t rep[3], const void* src, size_t size);
size_t compressBlockBtUltra(MatchState&, SeqStore&, uint32_t rep[3], const void* src, size_t size);
size_t compressBlockBtUltraExtDict(MatchState&, SeqStore&, uint32_t rep[3], const void* src, size_t size);
size_t compressBlockBtUltraDictMatchState(MatchState&, SeqStore&, uint32_t rep[3], const void* src,
                                         size_t size);
// btultra's parser, after a first pass over a stream's very first block
// that only teaches the statistics.
size_t compressBlockBtUltra2(MatchState&, SeqStore&, uint32_t rep[3], const void* src, size_t size);

// All matches at p longer than the ones already listed, repeat offsets
// first, in strictly increasing length (the last is the longest). cursor3 is
// the insertion cursor of the three-byte table. Returns the count (at most
// kParseLengthMax + 1 entries are written).
using MatchCollector = unsigned (*)(MatchCandidate* out, MatchState& ms, uint32_t* cursor3, const uint8_t* p,
                                    const uint8_t* end, const uint32_t rep[3], uint32_t ll0,
                                    uint32_t lengthToBeat);
MatchCollector matchCollectorFor(DictMode mode, unsigned minMatchLength);

}  // namespace varn

#endif  // VARN_COMPRESS_MATCH_OPT_H
