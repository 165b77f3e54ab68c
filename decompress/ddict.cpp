// Dictionary hooks of the decompression context.
//
// Raw-content dictionaries are loaded as history. Structured dictionaries and
// digested dictionaries (VARN_DDict) are refused until their reader exists.
#include "decompress/ddict.h"

#include "common/alloc.h"
#include "common/mem.h"

namespace varn {

namespace {
constexpr uint32_t kDictMagic = 0xEC30A437u;
}

const void* ddictContent(const VARN_DDict*) { return nullptr; }
size_t ddictContentSize(const VARN_DDict*) { return 0; }
uint32_t ddictId(const VARN_DDict*) { return 0; }
void applyDDict(DCtx*, const VARN_DDict*) {}

size_t loadDictionaryBytes(DCtx* dctx, const void* dict, size_t dictSize) {
  if (dict == nullptr || dictSize < 8) return 0;  // too small to matter: ignored
  const uint8_t* const bytes = static_cast<const uint8_t*>(dict);
  if (readLE32(bytes) == kDictMagic) return error(VARN_errCorruptDictionary);
  // Raw content: the bytes are the history that precedes the frame.
  dctx->virtualBase = bytes;
  dctx->segmentStart = bytes;
  dctx->lastOutputEnd = bytes + dictSize;
  dctx->externalEnd = nullptr;
  return 0;
}

const VARN_DDict* findReferencedDict(const DCtx*, uint32_t) { return nullptr; }
void freeReferencedDicts(DCtx* dctx) { dctx->referencedDicts = nullptr; }
void freeOwnedDDict(DCtx* dctx) {
  dctx->ownedDDict = nullptr;
}
size_t sizeofOwnedDDict(const DCtx*) { return 0; }

}  // namespace varn
