// The deprecated buffered interface: a translation layer over the streaming
// operations. It has no state of its own; a buffered context is the streaming
// context itself. Each call turns the caller's (pointer, in/out size) pairs into
// descriptors that start at position 0, runs the streaming operation, and
// writes the positions back into the in/out sizes whatever the result, so a
// caller sees partial progress even before an error.
//
// VBUFF_isError and VBUFF_getErrorName share the one body of every family's
// result test (common/error.cpp).

#include "varn_buffered.h"

#include "common/error.h"

namespace varn {
namespace {

// The in/out sizes are the only way this interface reports progress, so a
// missing one is refused before anything is read or written.
inline bool sizesGiven(const size_t* a, const size_t* b) { return a != nullptr && b != nullptr; }

}  // namespace
}  // namespace varn

using varn::error;

extern "C" {

// --- Compression -------------------------------------------------------------

VARN_API VBUFF_CCtx* VBUFF_createCCtx(void) { return VARN_createCStream(); }

VARN_API VBUFF_CCtx* VBUFF_createCCtx_advanced(VARN_CustomMem customMem) {
  return VARN_createCStream_advanced(customMem);
}

VARN_API size_t VBUFF_freeCCtx(VBUFF_CCtx* cctx) { return VARN_freeCStream(cctx); }

VARN_API size_t VBUFF_compressInit(VBUFF_CCtx* cctx, int level) { return VARN_initCStream(cctx, level); }

VARN_API size_t VBUFF_compressInitDictionary(VBUFF_CCtx* cctx, const void* dict, size_t dictSize, int level) {
  if (cctx == nullptr) return error(VARN_errGeneric);
  VARN_TRY(VARN_CCtx_reset(cctx, VARN_resetFrameState));
  VARN_TRY(VARN_CCtx_setParameter(cctx, VARN_p_level, level));
  VARN_TRY(VARN_CCtx_loadDictionary(cctx, dict, dictSize));
  return 0;
}

// The parameter set is applied field by field through the context's setter,
// so each value meets the same bounds as when set directly; the level already
// requested stays, and supplies targetMatchLength when that is 0 (not set).
VARN_API size_t VBUFF_compressInit_advanced(VBUFF_CCtx* cctx, const void* dict, size_t dictSize, VARN_Params params,
                                            unsigned long long pledgedSrcSize) {
  if (cctx == nullptr) return error(VARN_errGeneric);
  // This interface never had a way to pledge an empty frame: 0 is unknown.
  if (pledgedSrcSize == 0) pledgedSrcSize = VARN_unknownSizeMark;
  VARN_TRY(VARN_CCtx_reset(cctx, VARN_resetFrameState));
  VARN_TRY(VARN_CCtx_setPledgedSrcSize(cctx, pledgedSrcSize));
  if (varn::isError(VARN_checkCParams(params.cParams))) return error(VARN_errParameterOutOfBounds);

  const VARN_CParams& cp = params.cParams;
  const VARN_FParams& fp = params.fParams;
  const struct {
    VARN_CParamId id;
    int value;
  } settings[] = {
      {VARN_p_windowSizeLog, int(cp.windowSizeLog)},
      {VARN_p_hashTableLog, int(cp.hashTableLog)},
      {VARN_p_chainTableLog, int(cp.chainTableLog)},
      {VARN_p_searchDepthLog, int(cp.searchDepthLog)},
      {VARN_p_minMatchLength, int(cp.minMatchLength)},
      {VARN_p_targetMatchLength, int(cp.targetMatchLength)},
      {VARN_p_strategy, int(cp.strategy)},
      {VARN_p_storeContentSize, fp.storeContentSize != 0},
      {VARN_p_storeChecksum, fp.storeChecksum != 0},
      {VARN_p_storeDictID, fp.omitDictID == 0},
  };
  for (const auto& s : settings) VARN_TRY(VARN_CCtx_setParameter(cctx, s.id, s.value));

  VARN_TRY(VARN_CCtx_loadDictionary(cctx, dict, dictSize));
  return 0;
}

VARN_API size_t VBUFF_compressContinue(VBUFF_CCtx* cctx, void* dst, size_t* dstCapacityPtr, const void* src,
                                       size_t* srcSizePtr) {
  if (!varn::sizesGiven(dstCapacityPtr, srcSizePtr)) return error(VARN_errGeneric);
  VARN_OutBuffer out{dst, *dstCapacityPtr, 0};
  VARN_InBuffer in{src, *srcSizePtr, 0};
  const size_t r = VARN_compressStream(cctx, &out, &in);
  *dstCapacityPtr = out.pos;
  *srcSizePtr = in.pos;
  return r;
}

VARN_API size_t VBUFF_compressFlush(VBUFF_CCtx* cctx, void* dst, size_t* dstCapacityPtr) {
  if (dstCapacityPtr == nullptr) return error(VARN_errGeneric);
  VARN_OutBuffer out{dst, *dstCapacityPtr, 0};
  const size_t r = VARN_flushStream(cctx, &out);
  *dstCapacityPtr = out.pos;
  return r;
}

VARN_API size_t VBUFF_compressEnd(VBUFF_CCtx* cctx, void* dst, size_t* dstCapacityPtr) {
  if (dstCapacityPtr == nullptr) return error(VARN_errGeneric);
  VARN_OutBuffer out{dst, *dstCapacityPtr, 0};
  const size_t r = VARN_endStream(cctx, &out);
  *dstCapacityPtr = out.pos;
  return r;
}

VARN_API size_t VBUFF_recommendedCInSize(void) { return VARN_CStreamInSize(); }
VARN_API size_t VBUFF_recommendedCOutSize(void) { return VARN_CStreamOutSize(); }

// --- Decompression -----------------------------------------------------------

VARN_API VBUFF_DCtx* VBUFF_createDCtx(void) { return VARN_createDStream(); }

VARN_API VBUFF_DCtx* VBUFF_createDCtx_advanced(VARN_CustomMem customMem) {
  return VARN_createDStream_advanced(customMem);
}

VARN_API size_t VBUFF_freeDCtx(VBUFF_DCtx* dctx) { return VARN_freeDStream(dctx); }

VARN_API size_t VBUFF_decompressInit(VBUFF_DCtx* dctx) { return VARN_initDStream(dctx); }

VARN_API size_t VBUFF_decompressInitDictionary(VBUFF_DCtx* dctx, const void* dict, size_t dictSize) {
  return VARN_initDStream_usingDict(dctx, dict, dictSize);
}

VARN_API size_t VBUFF_decompressContinue(VBUFF_DCtx* dctx, void* dst, size_t* dstCapacityPtr, const void* src,
                                         size_t* srcSizePtr) {
  if (!varn::sizesGiven(dstCapacityPtr, srcSizePtr)) return error(VARN_errGeneric);
  VARN_OutBuffer out{dst, *dstCapacityPtr, 0};
  VARN_InBuffer in{src, *srcSizePtr, 0};
  const size_t r = VARN_decompressStream(dctx, &out, &in);
  *dstCapacityPtr = out.pos;
  *srcSizePtr = in.pos;
  return r;
}

VARN_API size_t VBUFF_recommendedDInSize(void) { return VARN_DStreamInSize(); }
VARN_API size_t VBUFF_recommendedDOutSize(void) { return VARN_DStreamOutSize(); }

}  // extern "C"
