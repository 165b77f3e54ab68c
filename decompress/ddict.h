// What the decompression context needs to know of digested dictionaries and
// of dictionary bytes loaded per frame.
#ifndef VARN_DECOMPRESS_DDICT_H
#define VARN_DECOMPRESS_DDICT_H

#include <cstddef>
#include <cstdint>

#include "decompress/dctx.h"

namespace varn {

const void* ddictContent(const VARN_DDict* ddict);
size_t ddictContentSize(const VARN_DDict* ddict);
uint32_t ddictId(const VARN_DDict* ddict);

// Makes the dictionary's content the history and its tables the active ones,
// after the per-frame reset.
void applyDDict(DCtx* dctx, const VARN_DDict* ddict);

// Loads dictionary bytes (raw content or a structured dictionary) into a
// context that was just reset for a frame. Errors: errCorruptDictionary.
size_t loadDictionaryBytes(DCtx* dctx, const void* dict, size_t dictSize);

// The referenced dictionary with this ID, or null.
const VARN_DDict* findReferencedDict(const DCtx* dctx, uint32_t dictId);

// Releases the table of referenced dictionaries (the dictionaries themselves
// belong to the caller).
void freeReferencedDicts(DCtx* dctx);

void freeOwnedDDict(DCtx* dctx);
size_t sizeofOwnedDDict(const DCtx* dctx);

}  // namespace varn

#endif  // VARN_DECOMPRESS_DDICT_H
