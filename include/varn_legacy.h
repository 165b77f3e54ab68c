/*
 * varn_legacy.h - decoders of the older format versions 0.4 to 0.7.
 *
 * Each version has its own family of entry points (prefixes VARNv0N_ and,
 * for the buffered decoders, VBUFFv0N_). They read only frames of their own
 * version; the main decoders never call them. Results follow the library's
 * convention: a size_t that may be an error, tested with the family's
 * isError (declared here; all families share one code space).
 */
#ifndef VARN_LEGACY_H
#define VARN_LEGACY_H

#include <stddef.h>
#include "varn.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ======================================================================
 * Format 0.7 (magic 0xFD2FB527)
 * ====================================================================== */
typedef struct VARNv07_DCtx_s VARNv07_DCtx;
typedef struct VARNv07_DDict_s VARNv07_DDict;
typedef struct VBUFFv07_DCtx_s VBUFFv07_DCtx;

/* Decoded 0.7 frame header. For a skippable frame, frameContentSize holds
 * the skippable content size and windowSize is 0. */
typedef struct {
  unsigned long long frameContentSize; /* 0 when absent */
  unsigned windowSize;
  unsigned dictID;
  unsigned checksumFlag;
} LegacyFrameParams;

VARN_API unsigned VARNv07_isError(size_t result);
VARN_API const char* VARNv07_getErrorName(size_t result);

/* 0, the number of header bytes needed, or an error. */
VARN_API size_t VARNv07_getFrameParams(LegacyFrameParams* params, const void* src, size_t srcSize);
VARN_API unsigned long long VARNv07_getDecompressedSize(const void* src, size_t srcSize);
VARN_API void VARNv07_findFrameSizeInfoLegacy(const void* src, size_t srcSize, size_t* cSize,
                                              unsigned long long* dBound);

VARN_API VARNv07_DCtx* VARNv07_createDCtx(void);
VARN_API VARNv07_DCtx* VARNv07_createDCtx_advanced(VARN_CustomMem customMem);
VARN_API size_t VARNv07_freeDCtx(VARNv07_DCtx* dctx);
VARN_API size_t VARNv07_sizeofDCtx(const VARNv07_DCtx* dctx);
VARN_API size_t VARNv07_estimateDCtxSize(void);
VARN_API void VARNv07_copyDCtx(VARNv07_DCtx* dstDCtx, const VARNv07_DCtx* srcDCtx);

/* One frame. */
VARN_API size_t VARNv07_decompress(void* dst, size_t dstCapacity, const void* src, size_t srcSize);
VARN_API size_t VARNv07_decompressDCtx(VARNv07_DCtx* dctx, void* dst, size_t dstCapacity, const void* src,
                                       size_t srcSize);
VARN_API size_t VARNv07_decompress_usingDict(VARNv07_DCtx* dctx, void* dst, size_t dstCapacity,
                                             const void* src, size_t srcSize, const void* dict,
                                             size_t dictSize);
VARN_API VARNv07_DDict* VARNv07_createDDict(const void* dict, size_t dictSize);
VARN_API size_t VARNv07_freeDDict(VARNv07_DDict* ddict);
VARN_API size_t VARNv07_decompress_usingDDict(VARNv07_DCtx* dctx, void* dst, size_t dstCapacity,
                                              const void* src, size_t srcSize, const VARNv07_DDict* ddict);

/* Bufferless: each call passes exactly VARNv07_nextSrcSizeToDecompress()
 * bytes; all earlier output must stay addressable. */
VARN_API size_t VARNv07_decompressBegin(VARNv07_DCtx* dctx);
VARN_API size_t VARNv07_decompressBegin_usingDict(VARNv07_DCtx* dctx, const void* dict, size_t dictSize);
VARN_API size_t VARNv07_nextSrcSizeToDecompress(VARNv07_DCtx* dctx);
VARN_API size_t VARNv07_decompressContinue(VARNv07_DCtx* dctx, void* dst, size_t dstCapacity, const void* src,
                                           size_t srcSize);
VARN_API int VARNv07_isSkipFrame(VARNv07_DCtx* dctx);
VARN_API size_t VARNv07_insertBlock(VARNv07_DCtx* dctx, const void* blockStart, size_t blockSize);
VARN_API size_t VARNv07_decompressBlock(VARNv07_DCtx* dctx, void* dst, size_t dstCapacity, const void* src,
                                        size_t srcSize);

/* Buffered: on return *dstCapacityPtr and *srcSizePtr hold the bytes
 * produced and consumed; the result is a hint of the input wanted next
 * (0 at the end of a frame) or an error. */
VARN_API unsigned VBUFFv07_isError(size_t result);
VARN_API const char* VBUFFv07_getErrorName(size_t result);
VARN_API VBUFFv07_DCtx* VBUFFv07_createDCtx(void);
VARN_API VBUFFv07_DCtx* VBUFFv07_createDCtx_advanced(VARN_CustomMem customMem);
VARN_API size_t VBUFFv07_freeDCtx(VBUFFv07_DCtx* zbd);
VARN_API size_t VBUFFv07_decompressInit(VBUFFv07_DCtx* zbd);
VARN_API size_t VBUFFv07_decompressInitDictionary(VBUFFv07_DCtx* zbd, const void* dict, size_t dictSize);
VARN_API size_t VBUFFv07_decompressContinue(VBUFFv07_DCtx* zbd, void* dst, size_t* dstCapacityPtr,
                                            const void* src, size_t* srcSizePtr);
VARN_API size_t VBUFFv07_recommendedDInSize(void);
VARN_API size_t VBUFFv07_recommendedDOutSize(void);

#ifdef __cplusplus
}
#endif
#endif /* VARN_LEGACY_H */
