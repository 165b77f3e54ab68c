// Loading a dictionary into compression state: the entropy section of a
// full dictionary into a block state, and the content into the match state
// (and the long-distance state).
#ifndef VARN_COMPRESS_DICT_LOAD_H
#define VARN_COMPRESS_DICT_LOAD_H

#include <cstddef>

#include "compress/block_state.h"
#include "compress/ldm.h"
#include "compress/match_state.h"
#include "compress/params.h"
#include "compress/workspace.h"
#include "varn.h"

namespace varn {

// Reads the entropy section of a full dictionary (after the magic and ID)
// into a block state: Huffman table, the three FSE tables, repeat offsets,
// with their reuse states. Returns the bytes read from the dictionary start,
// or errCorruptDictionary. scratch holds kCDictEntropyScratchBytes.
size_t loadCEntropy(BlockEntropyState& state, void* scratch, const void* dict, size_t dictSize);

// Inserts a dictionary into a block state and a match state: raw content
// becomes history, a full dictionary also provides tables and repeat
// offsets. Returns the dictionary ID (0 for raw content) or an error. Raw
// content is also indexed by the long-distance state when one is given.
size_t compressInsertDictionary(BlockEntropyState& state, MatchState& ms, LdmState* ldm, Workspace& ws,
                                const CCtxParams& params, const void* dict, size_t dictSize, VARN_DictKind kind,
                                LoadMethod method, FillPurpose purpose, void* scratch);

}  // namespace varn

#endif  // VARN_COMPRESS_DICT_LOAD_H
