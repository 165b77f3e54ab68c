// Digested decompression dictionaries (VARN_DDict) and the ways a dictionary
// reaches a decompression context.
//
// A context holds at most one dictionary in force (dict.active), which it may
// own (own.ddict, made from bytes the caller loaded) or borrow (a VARN_DDict
// the caller referenced). dict.use says whether it serves every
// frame, the next decompression only (a prefix), or none. With several
// referenced dictionaries enabled, a set keyed by dictionary ID lets each
// frame pick the dictionary it names.
#include "decompress/ddict.h"

#include <cstring>

#include "common/alloc.h"
#include "common/error.h"
#include "common/mem.h"
#include "common/xxhash.h"
#include "decompress/dict_format.h"

namespace varn {

// Runs after resetForFrame, because it overrides the history, active tables and repeat offsets
// that the reset leaves behind. With a null dictionary nothing changes and the reset state stands.
void applyDDict(DCtx* dctx, const DDict* ddict) {
  if (ddict == nullptr) return;
  dctx->dict.loadedId = ddict->dictionaryId;
  // The whole buffer, header included, is addressable history.
  const uint8_t* const start = ddict->content;
  const uint8_t* const end = start ? start + ddict->contentSize : nullptr;
  // In field order this sets the last output end, segment start, virtual base and external end.
  // The dictionary thus looks like output that was just written. Because externalEnd holds the
  // same end, resetForFrameWithDDict can compare against it at the next frame.
  dctx->history = OutputHistory{end, start, start, end};
  if (ddict->tablesPresent) {
    // The dictionary's tables are used in place rather than copied, so the dictionary must outlive
    // the frame. ActiveTables::of returns both valid flags as false, so they have to be raised
    // after this assignment, not before.
    dctx->active = ActiveTables::of(ddict->tables);
    dctx->active.literalsValid = true;
    dctx->active.sequencesValid = true;
    // Repeat offsets are copied, unlike the tables, because decoding updates them block by block
    // and the digested dictionary is const.
    for (int i = 0; i < 3; ++i) dctx->tables.repeatOffsets[i] = ddict->tables.repeatOffsets[i];
  } else {
    // Without entropy tables the dictionary gives only history, so the first block may not use
    // treeless literals or repeated sequence tables.
    dctx->active.literalsValid = false;
    dctx->active.sequencesValid = false;
  }
}

void resetForFrameWithDDict(DCtx* dctx, const DDict* ddict) {
  if (ddict) {
    // Cold: the dictionary's content was not the history the context saw
    // last, so its tables and content are unlikely to be in cache.
    const uint8_t* const end = ddict->content ? ddict->content + ddict->contentSize : nullptr;
    // This must be read before the two calls below, since applyDDict overwrites externalEnd with
    // this dictionary's end and the comparison would then never find it cold. decodeBlock uses the
    // flag to pick the prefetching sequence decoder for one block, then clears it.
    dctx->dict.cold = dctx->history.externalEnd != end;
  }
  resetForFrame(dctx);
  applyDDict(dctx, ddict);
}

// Called to pick the dictionary of a decompression, and it changes state: a prefix is used up by
// the call. Calling it twice for the same frame would lose the prefix.
const DDict* chooseDDict(DCtx* dctx) {
  switch (dctx->dict.use) {
    case DictUse::everyFrame: return dctx->dict.active;
    case DictUse::nextFrame:
      // The use is cleared but the dictionary stays alive, since the caller is about to decode
      // with it. The next call then takes the default branch, where clearDictionary frees it.
      dctx->dict.use = DictUse::noFrame;
      return dctx->dict.active;
    default:
      clearDictionary(dctx);
      return nullptr;
  }
}

// Returns 0 both for raw content and for a dictionary whose stored ID is 0. The ID is the
// little-endian word that follows the four magic bytes.
uint32_t dictIdFromDict(const void* dict, size_t dictSize) {
  if (!hasDictMagic(dict, dictSize)) return 0;
  return readLE32(static_cast<const uint8_t*>(dict) + 4);
}

// Loads a dictionary into the context's own tables without making a DDict. The bytes are
// referenced as history, not copied, so they must stay in place while frames are decoded against
// them.
size_t loadDictionaryBytes(DCtx* dctx, const void* dict, size_t dictSize) {
  if (dict == nullptr || dictSize == 0) return 0;
  const uint8_t* const bytes = static_cast<const uint8_t*>(dict);
  if (!hasDictMagic(dict, dictSize)) {
    // Raw content: all of it is the history that precedes the frame.
    dctx->history.segmentStart = bytes;
    dctx->history.virtualBase = bytes;
    dctx->history.lastOutputEnd = bytes + dictSize;
    return 0;
  }
  dctx->dict.loadedId = readLE32(bytes + 4);
  size_t const headerSize = loadDEntropy(&dctx->tables, dict, dictSize);
  if (isError(headerSize)) return error(VARN_errCorruptDictionary);
  // These flags describe whatever dctx->active points at, while loadDEntropy filled dctx->tables.
  // The two agree only if the active pointers refer to the context's own tables, as they do after
  // resetForFrame.
  dctx->active.literalsValid = true;
  dctx->active.sequencesValid = true;
  // Only the content after the header is history here.
  dctx->history.segmentStart = bytes + headerSize;
  dctx->history.virtualBase = bytes + headerSize;
  dctx->history.lastOutputEnd = bytes + dictSize;
  return 0;
}

// ---------------------------------------------------------------------------
// The set of referenced dictionaries.

namespace {

// The ID is hashed as four little-endian bytes, so the slot is the same on every host. slotCount
// must be a power of two for the mask to work: with 64 slots the mask is 63 and the low six bits
// of the hash pick the slot.
size_t slotOfId(uint32_t dictId, size_t slotCount) {
  uint8_t key[4];
  writeLE32(key, dictId);
  return size_t(XXH64(key, sizeof key, 0)) & (slotCount - 1);
}

// Places a dictionary in a table that has a free slot; a dictionary with the
// same ID is replaced.
void emplaceDDict(DDictSet* set, const DDict* ddict) {
  // Linear probing: step to the next slot, wrapping through the mask, until the same ID or a free
  // slot turns up. In a full table without that ID the loop would not end, which is why addDDict
  // grows the table first.
  size_t const mask = set->slotCount - 1;
  size_t idx = slotOfId(ddict->dictionaryId, set->slotCount);
  while (set->slots[idx] != nullptr) {
    if (set->slots[idx]->dictionaryId == ddict->dictionaryId) {
      // Replacing leaves storedCount alone, since the number of occupied slots is unchanged.
      // Dictionaries without an ID all compare equal as 0, so the set keeps only the latest of
      // them.
      set->slots[idx] = ddict;
      return;
    }
    idx = (idx + 1) & mask;
  }
  set->slots[idx] = ddict;
  set->storedCount++;
}

size_t growDDictSet(DDictSet* set, VARN_CustomMem mem) {
  size_t const newCount = set->slotCount * 2;
  // The new table is obtained before the set is touched, so a failed allocation leaves the old set
  // complete and usable. Zeroed memory matters here, because a null slot means free.
  const DDict** const newSlots = static_cast<const DDict**>(customCalloc(newCount * sizeof(DDict*), mem));
  if (newSlots == nullptr) return error(VARN_errOutOfMemory);
  const DDict** const oldSlots = set->slots;
  size_t const oldCount = set->slotCount;
  set->slots = newSlots;
  set->slotCount = newCount;
  // emplaceDDict counts each entry again as it is placed. Entries must be placed anew rather than
  // copied, because the wider mask can move an ID to another slot.
  set->storedCount = 0;
  for (size_t i = 0; i < oldCount; ++i)
    if (oldSlots[i] != nullptr) emplaceDDict(set, oldSlots[i]);
  customFree(oldSlots, mem);
  return 0;
}

size_t addDDict(DDictSet* set, const DDict* ddict, VARN_CustomMem mem) {
  // Keeps the table at most about a quarter full so that probe runs stay short. With 64 slots and
  // 16 stored, 16 * 4 >= 64 holds, so the next addition first doubles the table to 128. The check
  // comes before the lookup, so replacing an existing ID can also trigger growth.
  if (set->storedCount * 4 >= set->slotCount) VARN_TRY(growDDictSet(set, mem));
  if (set->storedCount == set->slotCount) return error(VARN_errGeneric);
  emplaceDDict(set, ddict);
  return 0;
}

DDictSet* createDDictSet(VARN_CustomMem mem) {
  DDictSet* const set = static_cast<DDictSet*>(customMalloc(sizeof(DDictSet), mem));
  if (set == nullptr) return nullptr;
  set->slots = static_cast<const DDict**>(customCalloc(kDDictSetInitialSlots * sizeof(DDict*), mem));
  if (set->slots == nullptr) {
    customFree(set, mem);
    return nullptr;
  }
  set->slotCount = kDDictSetInitialSlots;
  set->storedCount = 0;
  return set;
}

}  // namespace

const DDict* findReferencedDict(const DCtx* dctx, uint32_t dictId) {
  const DDictSet* const set = dctx->own.dictSet;
  // An ID of 0 means the frame names no dictionary, so it must not match a stored dictionary that
  // has no ID.
  if (set == nullptr || dictId == 0) return nullptr;
  size_t const mask = set->slotCount - 1;
  size_t idx = slotOfId(dictId, set->slotCount);
  // A probe run ends at a free slot. Dictionaries without an ID may sit in
  // the run; they are passed over, so that they never hide the one wanted.
  for (size_t probes = 0; probes < set->slotCount; ++probes) {
    const DDict* const candidate = set->slots[idx];
    if (candidate == nullptr) return nullptr;
    if (candidate->dictionaryId == dictId) return candidate;
    idx = (idx + 1) & mask;
  }
  return nullptr;
}

void selectFrameDDict(DCtx* dctx, uint32_t frameDictId) {
  // Selection only replaces a dictionary already in force; it never introduces one to a context
  // that has none.
  if (!dctx->params.selectDictById || dctx->own.dictSet == nullptr || dctx->dict.active == nullptr) return;
  const DDict* const found = findReferencedDict(dctx, frameDictId);
  // An unknown ID is not an error here: the dictionary in force stays as it was.
  if (found == nullptr) return;
  // Goes before the assignment below, because freeing an owned dictionary that is active resets
  // dict.active to null.
  freeOwnedDDict(dctx);
  dctx->dict.active = found;
  dctx->dict.loadedId = frameDictId;
  dctx->dict.use = DictUse::everyFrame;
}

// Frees the slot array and the set record only. The dictionaries in the slots are borrowed from
// the caller and are left alone.
void freeReferencedDicts(DCtx* dctx) {
  DDictSet* const set = dctx->own.dictSet;
  if (set == nullptr) return;
  customFree(set->slots, dctx->own.allocator);
  customFree(set, dctx->own.allocator);
  dctx->own.dictSet = nullptr;
}

namespace {

size_t freeDDict(DDict* ddict) {
  if (ddict == nullptr) return 0;
  // A static dictionary lives in the caller's buffer, so there is nothing here to give back to an
  // allocator.
  if (ddict->isStatic) return error(VARN_errOutOfMemory);
  // The allocator is stored inside the record being freed, so it is copied out first.
  VARN_CustomMem const mem = ddict->allocator;
  customFree(ddict->ownedBuffer, mem);
  customFree(ddict, mem);
  return 0;
}

}  // namespace

void freeOwnedDDict(DCtx* dctx) {
  if (dctx->own.ddict == nullptr) return;
  // Only a pointer to the owned dictionary is cleared, as it would dangle after the free. A
  // borrowed dictionary in force is kept.
  if (dctx->dict.active == dctx->own.ddict) dctx->dict.active = nullptr;
  freeDDict(dctx->own.ddict);
  dctx->own.ddict = nullptr;
}

namespace {

size_t sizeofDDict(const DDict* ddict) {
  if (ddict == nullptr) return 0;
  // Content counts only when the record holds its own allocation for it; bytes borrowed from the
  // caller are not included.
  return sizeof(DDict) + (ddict->ownedBuffer ? ddict->contentSize : 0);
}

}  // namespace

size_t sizeofOwnedDDict(const DCtx* dctx) { return sizeofDDict(dctx->own.ddict); }

// Leaves the context with no dictionary in force. The set of referenced dictionaries is not
// touched, so earlier references can still be selected by ID.
void clearDictionary(DCtx* dctx) {
  freeOwnedDDict(dctx);
  dctx->dict.active = nullptr;
  dctx->dict.use = DictUse::noFrame;
}

// ---------------------------------------------------------------------------
// Digesting.

namespace {

bool isValidStorage(VARN_DictStorage storage) {
  return storage == VARN_ownCopy || storage == VARN_callerOwned;
}

bool isValidKind(VARN_DictKind kind) {
  return kind == VARN_detectKind || kind == VARN_contentOnly || kind == VARN_requireFull;
}

// Reads the dictionary's ID and tables once its content is in place.
size_t digestDDict(DDict* ddict, VARN_DictKind kind) {
  // The record's memory may hold anything at this point, so the Huffman descriptor, the ID and the
  // flag are written before the early returns below. Raw content therefore ends with ID 0 and no
  // tables.
  ddict->tables.huffmanCells[0] = kHufFullTableDescriptor;
  ddict->dictionaryId = 0;
  ddict->tablesPresent = 0;
  if (kind == VARN_contentOnly) return 0;
  if (!hasDictMagic(ddict->content, ddict->contentSize)) {
    // Without the magic number, automatic detection accepts the bytes as raw content, while a
    // caller requiring a full dictionary gets an error. Once the magic is present, both kinds need
    // the tables to load.
    return kind == VARN_requireFull ? error(VARN_errCorruptDictionary) : 0;
  }
  ddict->dictionaryId = readLE32(ddict->content + 4);
  size_t const r = loadDEntropy(&ddict->tables, ddict->content, ddict->contentSize);
  if (isError(r)) return error(VARN_errCorruptDictionary);
  ddict->tablesPresent = 1;
  return 0;
}

DDict* createDDict(const void* dict, size_t dictSize, VARN_DictStorage storage, VARN_DictKind kind,
                   VARN_CustomMem mem) {
  if (!isValidAllocator(mem) || !isValidStorage(storage) || !isValidKind(kind)) return nullptr;
  DDict* const ddict = static_cast<DDict*>(customMalloc(sizeof(DDict), mem));
  if (ddict == nullptr) return nullptr;
  ddict->allocator = mem;
  ddict->isStatic = 0;
  // Stays null unless a copy is made, so freeDDict releases only memory the record owns and never
  // the caller's bytes.
  ddict->ownedBuffer = nullptr;
  ddict->content = static_cast<const uint8_t*>(dict);
  // A null pointer forces the size to 0, so that no later code computes an end from a null start.
  ddict->contentSize = dict ? dictSize : 0;
  if (storage == VARN_ownCopy && dict != nullptr && dictSize != 0) {
    uint8_t* const copy = static_cast<uint8_t*>(customMalloc(dictSize, mem));
    if (copy == nullptr) {
      customFree(ddict, mem);
      return nullptr;
    }
    std::memcpy(copy, dict, dictSize);
    ddict->ownedBuffer = copy;
    ddict->content = copy;
  }
  if (isError(digestDDict(ddict, kind))) {
    // freeDDict releases the copy, if there is one, together with the record. The earlier failure
    // frees only the record because no copy exists yet.
    freeDDict(ddict);
    return nullptr;
  }
  return ddict;
}

const DDict* initStaticDDict(void* workspace, size_t workspaceSize, const void* dict, size_t dictSize,
                             VARN_DictStorage storage, VARN_DictKind kind) {
  // The record is placed directly at the start of the workspace, so the address must be a multiple
  // of 8: its low three bits have to be zero.
  if (workspace == nullptr || (reinterpret_cast<uintptr_t>(workspace) & 7) != 0) return nullptr;
  if (!isValidStorage(storage) || !isValidKind(kind)) return nullptr;
  bool const copy = storage == VARN_ownCopy;
  // Checked before the sum on the next line, which a huge size could wrap: SIZE_MAX +
  // sizeof(DDict) comes out as sizeof(DDict) - 1 and would seem to fit.
  if (copy && dictSize > workspaceSize) return nullptr;
  if (workspaceSize < sizeof(DDict) + (copy ? dictSize : 0)) return nullptr;
  DDict* const ddict = static_cast<DDict*>(workspace);
  ddict->allocator = kDefaultAllocator;
  ddict->isStatic = 1;
  // Null even when the content is copied, because that copy sits in the workspace behind the
  // record and is not an allocation of its own.
  ddict->ownedBuffer = nullptr;
  ddict->content = static_cast<const uint8_t*>(dict);
  ddict->contentSize = dict ? dictSize : 0;
  if (copy && dict != nullptr && dictSize != 0) {
    uint8_t* const inPlace = reinterpret_cast<uint8_t*>(ddict + 1);
    std::memcpy(inPlace, dict, dictSize);
    ddict->content = inPlace;
  }
  // Nothing to release on failure, as all the memory belongs to the caller.
  if (isError(digestDDict(ddict, kind))) return nullptr;
  return ddict;
}

// Every operation that sets a context's dictionary first requires a context
// between frames and drops the dictionary in force.
size_t prepareDictionaryChange(DCtx* dctx) {
  // The stage is checked before anything is dropped, so a call in the middle of a buffered frame
  // fails and leaves the dictionary in use intact.
  if (dctx->stream.stage != BufferedStage::phaseStart) return error(VARN_errOperationAtWrongStage);
  clearDictionary(dctx);
  return 0;
}

}  // namespace

// A static context never allocates and is never freed, so it cannot digest
// a dictionary of its own: a loaded dictionary or a prefix is refused there
// (callers reference a digested dictionary, static or not, instead).
size_t loadDictionary(DCtx* dctx, const void* dict, size_t dictSize, VARN_DictStorage storage, VARN_DictKind kind) {
  if (dctx == nullptr) return error(VARN_errGeneric);
  // The old dictionary is gone from here on, even if a later step fails. Loading an empty
  // dictionary is thus a way to remove the current one, and it succeeds.
  VARN_TRY(prepareDictionaryChange(dctx));
  if (dict == nullptr || dictSize == 0) return 0;
  if (dctx->own.staticCapacity) return error(VARN_errOutOfMemory);
  DDict* const ddict = createDDict(dict, dictSize, storage, kind, dctx->own.allocator);
  if (ddict == nullptr) return error(VARN_errOutOfMemory);
  dctx->own.ddict = ddict;
  dctx->dict.active = ddict;
  dctx->dict.use = DictUse::everyFrame;
  return 0;
}

size_t refPrefix(DCtx* dctx, const void* prefix, size_t prefixSize, VARN_DictKind kind) {
  if (dctx == nullptr) return error(VARN_errGeneric);
  VARN_TRY(prepareDictionaryChange(dctx));
  if (prefix != nullptr && prefixSize != 0) {
    if (dctx->own.staticCapacity) return error(VARN_errOutOfMemory);
    // The prefix is referenced, not copied, so the caller must keep it unchanged until the
    // decompression that uses it is done. The context owns only the small record around it.
    DDict* const ddict = createDDict(prefix, prefixSize, VARN_callerOwned, kind, dctx->own.allocator);
    if (ddict == nullptr) return error(VARN_errOutOfMemory);
    dctx->own.ddict = ddict;
    dctx->dict.active = ddict;
  }
  // Set for an empty prefix too. dict.active is then null, so chooseDDict returns no dictionary
  // and falls back to noFrame.
  dctx->dict.use = DictUse::nextFrame;
  return 0;
}

size_t refDDict(DCtx* dctx, const DDict* ddict) {
  if (dctx == nullptr) return error(VARN_errGeneric);
  VARN_TRY(prepareDictionaryChange(dctx));
  if (ddict == nullptr) return 0;
  // The dictionary is borrowed: own.ddict stays null, so the context never frees it and the caller
  // must keep it alive while it is referenced.
  dctx->dict.active = ddict;
  dctx->dict.use = DictUse::everyFrame;
  // Only dictionaries referenced while selection by ID is on enter the set. It survives later
  // calls, so references add up there while dict.active is just the latest one.
  if (dctx->params.selectDictById) {
    if (dctx->own.dictSet == nullptr) {
      dctx->own.dictSet = createDDictSet(dctx->own.allocator);
      if (dctx->own.dictSet == nullptr) return error(VARN_errOutOfMemory);
    }
    VARN_TRY(addDDict(dctx->own.dictSet, ddict, dctx->own.allocator));
  }
  return 0;
}

}  // namespace varn

using namespace varn;

extern "C" {

VARN_API VARN_DDict* VARN_createDDict(const void* dict, size_t dictSize) {
  return createDDict(dict, dictSize, VARN_ownCopy, VARN_detectKind, kDefaultAllocator);
}

VARN_API VARN_DDict* VARN_createDDict_byReference(const void* dict, size_t dictSize) {
  return createDDict(dict, dictSize, VARN_callerOwned, VARN_detectKind, kDefaultAllocator);
}

VARN_API VARN_DDict* VARN_createDDict_advanced(const void* dict, size_t dictSize, VARN_DictStorage storage,
                                               VARN_DictKind kind, VARN_CustomMem customMem) {
  return createDDict(dict, dictSize, storage, kind, customMem);
}

VARN_API const VARN_DDict* VARN_initStaticDDict(void* workspace, size_t workspaceSize, const void* dict,
                                                size_t dictSize, VARN_DictStorage storage, VARN_DictKind kind) {
  return initStaticDDict(workspace, workspaceSize, dict, dictSize, storage, kind);
}

VARN_API size_t VARN_freeDDict(VARN_DDict* ddict) { return freeDDict(ddict); }

// A copy no address space could hold saturates rather than wrapping to a
// small size that a static buffer would seem to satisfy.
VARN_API size_t VARN_estimateDDictSize(size_t dictSize, VARN_DictStorage storage) {
  // Content held by reference takes no room in the buffer. For a copy the result is the same sum
  // that initStaticDDict requires of its workspace.
  if (storage != VARN_ownCopy) return sizeof(DDict);
  return dictSize > SIZE_MAX - sizeof(DDict) ? SIZE_MAX : sizeof(DDict) + dictSize;
}

VARN_API size_t VARN_sizeof_DDict(const VARN_DDict* ddict) { return sizeofDDict(ddict); }

VARN_API unsigned VARN_getDictID_fromDDict(const VARN_DDict* ddict) { return ddictId(ddict); }

VARN_API const void* VARN_DDict_dictContent(const VARN_DDict* ddict) { return ddictContent(ddict); }

VARN_API size_t VARN_DDict_dictSize(const VARN_DDict* ddict) { return ddictContentSize(ddict); }

VARN_API unsigned VARN_getDictID_fromDict(const void* dict, size_t dictSize) {
  return dictIdFromDict(dict, dictSize);
}

VARN_API size_t VARN_DCtx_loadDictionary(VARN_DCtx* dctx, const void* dict, size_t dictSize) {
  return loadDictionary(dctx, dict, dictSize, VARN_ownCopy, VARN_detectKind);
}

VARN_API size_t VARN_DCtx_loadDictionary_byReference(VARN_DCtx* dctx, const void* dict, size_t dictSize) {
  return loadDictionary(dctx, dict, dictSize, VARN_callerOwned, VARN_detectKind);
}

VARN_API size_t VARN_DCtx_loadDictionary_advanced(VARN_DCtx* dctx, const void* dict, size_t dictSize,
                                                  VARN_DictStorage storage, VARN_DictKind kind) {
  return loadDictionary(dctx, dict, dictSize, storage, kind);
}

VARN_API size_t VARN_DCtx_refPrefix(VARN_DCtx* dctx, const void* prefix, size_t prefixSize) {
  // Content-only means that a prefix starting with the dictionary magic is still used as plain
  // history, with no tables or ID read from it.
  return refPrefix(dctx, prefix, prefixSize, VARN_contentOnly);
}

VARN_API size_t VARN_DCtx_refPrefix_advanced(VARN_DCtx* dctx, const void* prefix, size_t prefixSize,
                                             VARN_DictKind kind) {
  return refPrefix(dctx, prefix, prefixSize, kind);
}

VARN_API size_t VARN_DCtx_refDDict(VARN_DCtx* dctx, const VARN_DDict* ddict) { return refDDict(dctx, ddict); }

}  // extern "C"
