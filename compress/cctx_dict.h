// The dictionaries of a compression context and the frame start that uses a
// digested dictionary as such.
#ifndef VARN_COMPRESS_CCTX_DICT_H
#define VARN_COMPRESS_CCTX_DICT_H

#include <cstddef>
#include <cstdint>

#include "compress/cctx_fwd.h"
#include "compress/cdict.h"
#include "compress/params.h"
#include "varn.h"

namespace varn {

// The frame start with a digested dictionary used as such: the context is
// reset for the frame and then refers to the dictionary's tables, or holds a
// copy of them; the previous block state becomes the dictionary's.
size_t resetCCtxUsingCDict(CCtx& cctx, const CDict& cdict, const CCtxParams& params, uint64_t pledgedSize,
                           bool buffered);

// Begins a frame with a digested dictionary whose own parameters (or the
// parameters of its level for a large input) drive the frame.
size_t compressBeginUsingCDictInternal(CCtx& cctx, const CDict* cdict, VARN_FParams fparams, uint64_t pledgedSize);

// One frame with a digested dictionary (VARN_compress_usingCDict_advanced).
size_t compressUsingCDictInternal(CCtx& cctx, void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                                  const CDict* cdict, VARN_FParams fparams);

// A dictionary loaded into the context (by copy or by reference), or a
// single-use prefix, for the frames that follow; each drops the context's
// other dictionaries. errOperationAtWrongStage while a stream is running.
size_t loadCCtxDictionary(CCtx* cctx, const void* dict, size_t dictSize, VARN_DictStorage storage,
                          VARN_DictKind kind);
size_t refCCtxPrefix(CCtx* cctx, const void* prefix, size_t prefixSize, VARN_DictKind kind);
// References a caller's digested dictionary (null: none) for the frames that
// follow, in place of the context's other dictionaries.
size_t refCCtxCDict(CCtx* cctx, const CDict* cdict);

// The dictionaries of a streamed frame, taken at its start.
struct FrameDictionaries {
  const CDict* cdict;  // the digested dictionary in use, or null
  const void* prefix;
  size_t prefixSize;
  VARN_DictKind prefixKind;
};

// At the start of a streamed frame: digests a loaded local dictionary (once;
// errOutOfMemory when that fails), takes the single-use prefix and clears it
// from the context, and lets a referenced digested dictionary's level replace
// params.level.
size_t takeFrameDictionaries(CCtx& cctx, CCtxParams& params, FrameDictionaries* out);

}  // namespace varn

#endif  // VARN_COMPRESS_CCTX_DICT_H
