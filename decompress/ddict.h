// Digested decompression dictionaries and every way a dictionary reaches a
// decompression context: bytes loaded per frame, a referenced VARN_DDict, a
// one-shot prefix, and the set of referenced dictionaries chosen per frame by
// the dictionary ID the frame names.
#ifndef VARN_DECOMPRESS_DDICT_H
#define VARN_DECOMPRESS_DDICT_H

#include <cstddef>
#include <cstdint>

#include "decompress/dctx.h"
#include "varn.h"

// A digested dictionary: read-only once built, so any number of contexts may
// use its tables in place.
struct VARN_DDict_s {
  uint8_t* ownedBuffer;     // copy made at creation; null when referencing or static
  const uint8_t* content;   // the whole dictionary (header and tables included)
  size_t contentSize;
  varn::EntropyTables tables;
  uint32_t dictionaryId;    // 0 for raw content
  uint32_t tablesPresent;   // 1 for a structured dictionary
  VARN_CustomMem allocator;
  uint32_t isStatic;        // lives in a caller's workspace: never freed by the library
};

namespace varn {

using DDict = VARN_DDict_s;

// Referenced dictionaries keyed by dictionary ID: open addressing with linear
// probing over a power-of-two table kept at most a quarter full.
struct DDictSet {
  const DDict** slots;  // null = free
  size_t slotCount;
  size_t storedCount;
};

constexpr size_t kDDictSetInitialSlots = 64;

inline const void* ddictContent(const DDict* ddict) { return ddict ? ddict->content : nullptr; }
inline size_t ddictContentSize(const DDict* ddict) { return ddict ? ddict->contentSize : 0; }
inline uint32_t ddictId(const DDict* ddict) { return ddict ? ddict->dictionaryId : 0; }

// Makes the dictionary's content the history and its tables the active ones,
// after the per-frame reset.
void applyDDict(DCtx* dctx, const DDict* ddict);

// The per-frame reset followed by the dictionary (null: none): notes first
// whether the dictionary's content was the previous history.
void resetForFrameWithDDict(DCtx* dctx, const DDict* ddict);

// The digested dictionary a decompression uses, by the context's dictionary
// lifetime: every frame, the next one only (then none), or none (a
// dictionary the context owns is released).
const DDict* chooseDDict(DCtx* dctx);

// Loads dictionary bytes (raw content or a structured dictionary) into a
// context that was just reset for a frame. Errors: errCorruptDictionary.
size_t loadDictionaryBytes(DCtx* dctx, const void* dict, size_t dictSize);

// The referenced dictionary with this (non-zero) ID, or null.
const DDict* findReferencedDict(const DCtx* dctx, uint32_t dictId);

// With several referenced dictionaries enabled, makes the one whose ID the
// frame names the context's dictionary for this and the following frames.
void selectFrameDDict(DCtx* dctx, uint32_t frameDictId);

// Releases the table of referenced dictionaries (the dictionaries themselves
// belong to the caller).
void freeReferencedDicts(DCtx* dctx);

void freeOwnedDDict(DCtx* dctx);
size_t sizeofOwnedDDict(const DCtx* dctx);

// Drops the context's dictionary: frees an owned one, clears the active one,
// and uses none from now on.
void clearDictionary(DCtx* dctx);

// A context's dictionary, set between frames (errOperationAtWrongStage
// otherwise) after dropping the one in force: bytes digested into a dictionary
// the context owns (refused with errOutOfMemory in a static context), or a
// referenced digested dictionary (added to the ID-keyed set when frames pick
// their dictionary by ID). Null or empty bytes, or a null dictionary, leave
// the context with none.
size_t loadDictionary(DCtx* dctx, const void* dict, size_t dictSize, VARN_DictStorage storage, VARN_DictKind kind);
size_t refPrefix(DCtx* dctx, const void* prefix, size_t prefixSize, VARN_DictKind kind);
size_t refDDict(DCtx* dctx, const DDict* ddict);

// The 32-bit ID of a structured dictionary, 0 for raw content.
uint32_t dictIdFromDict(const void* dict, size_t dictSize);

}  // namespace varn

#endif  // VARN_DECOMPRESS_DDICT_H
