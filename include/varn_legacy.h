/*
 * varn_legacy.h - decoders of the older format versions 0.4 to 0.7.
 *
 * Each version has its own family of entry points (prefixes VARNv0N_ and,
 * for the buffered decoders, VBUFFv0N_). They read only frames of their own
 * version; the main decoders never call them. Results follow the library's
 * convention: a size_t that may be an error, tested with the family's
 * isError (declared here; all families share one code space).
 *
 * The conventions are those of varn.h: contexts and dictionaries are owned
 * by the caller (free accepts null), used by one thread at a time, and
 * reference no caller buffer after a call unless stated; nothing is global.
 * Within each version the groups are: header queries, contexts, one-shot
 * decoding of exactly one frame, the
 * bufferless interface (exact input sizes, history kept by the caller) and
 * the buffered decoder (input and output of any size).
 *
 * Example: decode a frame of whatever version it is
 *   uint32_t magic = src[0] | src[1] << 8 | src[2] << 16 | (uint32_t)src[3] << 24;
 *   size_t n;
 *   switch (magic) {
 *     case 0xFD2FB527u: n = VARNv07_decompress(dst, cap, src, srcSize); break;
 *     case 0xFD2FB526u: n = VARNv06_decompress(dst, cap, src, srcSize); break;
 *     case 0xFD2FB525u: n = VARNv05_decompress(dst, cap, src, srcSize); break;
 *     case 0xFD2FB524u: n = VARNv04_decompress(dst, cap, src, srcSize); break;
 *     default:          n = VARN_decompress(dst, cap, src, srcSize);
 *   }
 *   if (VARN_isError(n)) fail(VARN_getErrorName(n));
 * The frame's decoded size is bounded with VARNv0N_findFrameSizeInfoLegacy.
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
/* The recorded content size; 0 when the header cannot be read or omits it. */
VARN_API unsigned long long VARNv07_getDecompressedSize(const void* src, size_t srcSize);
/* Walks the block headers of the frame at src: *cSize receives its
 * compressed size (errWrongSourceSize when truncated, errUnknownMagic for
 * another magic) and *dBound a bound of its decoded size (blocks times 128
 * KiB; VARN_failedSizeMark on failure). */
VARN_API void VARNv07_findFrameSizeInfoLegacy(const void* src, size_t srcSize, size_t* cSize,
                                              unsigned long long* dBound);

/* Contexts: null when memory runs out (or exactly one allocator function is
 * given); free returns 0; sizeof is the memory held; copy takes the decoding
 * state of another context (for VARNv07_decompressBegin_usingDict once,
 * then many frames). */
VARN_API VARNv07_DCtx* VARNv07_createDCtx(void);
VARN_API VARNv07_DCtx* VARNv07_createDCtx_advanced(VARN_CustomMem customMem);
VARN_API size_t VARNv07_freeDCtx(VARNv07_DCtx* dctx);
VARN_API size_t VARNv07_sizeofDCtx(const VARNv07_DCtx* dctx);
VARN_API size_t VARNv07_estimateDCtxSize(void);
VARN_API void VARNv07_copyDCtx(VARNv07_DCtx* dstDCtx, const VARNv07_DCtx* srcDCtx);

/* One frame: the bytes written, or an error (errWrongSourceSize for a
 * truncated input or trailing bytes, errDestinationTooSmall, errCorruptData,
 * errOutOfMemory for the temporary context of VARNv07_decompress). The
 * checksum is not verified on this path. A digested dictionary copies the
 * bytes and holds a context prepared with them; null on failure. */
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
/* 1 while the frame being decoded is a skippable frame. */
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

/* ======================================================================
 * Format 0.6 (magic 0xFD2FB526)
 * ====================================================================== */
typedef struct VARNv06_DCtx_s VARNv06_DCtx;
typedef struct VBUFFv06_DCtx_s VBUFFv06_DCtx;

typedef struct {
  unsigned long long frameContentSize; /* 0 when not given */
  unsigned windowLog;
} VARNv06_frameParams;

VARN_API unsigned VARNv06_isError(size_t result);
VARN_API const char* VARNv06_getErrorName(size_t result);
/* 0, the number of header bytes needed, or an error. */
VARN_API size_t VARNv06_getFrameParams(VARNv06_frameParams* params, const void* src, size_t srcSize);
/* Contexts as in 0.7 (no custom allocator). */
VARN_API VARNv06_DCtx* VARNv06_createDCtx(void);
VARN_API size_t VARNv06_freeDCtx(VARNv06_DCtx* dctx);
VARN_API size_t VARNv06_sizeofDCtx(const VARNv06_DCtx* dctx);
VARN_API void VARNv06_copyDCtx(VARNv06_DCtx* dstDCtx, const VARNv06_DCtx* srcDCtx);

/* One frame, as in 0.7. */
VARN_API size_t VARNv06_decompress(void* dst, size_t dstCapacity, const void* src, size_t srcSize);
VARN_API size_t VARNv06_decompressDCtx(VARNv06_DCtx* dctx, void* dst, size_t dstCapacity, const void* src,
                                       size_t srcSize);
VARN_API size_t VARNv06_decompress_usingDict(VARNv06_DCtx* dctx, void* dst, size_t dstCapacity,
                                             const void* src, size_t srcSize, const void* dict,
                                             size_t dictSize);
/* Decodes with a copy of the decoding state of a context prepared by
 * VARNv06_decompressBegin_usingDict. */
VARN_API size_t VARNv06_decompress_usingPreparedDCtx(VARNv06_DCtx* dctx, const VARNv06_DCtx* preparedDCtx,
                                                     void* dst, size_t dstCapacity, const void* src,
                                                     size_t srcSize);

/* Bufferless, as in 0.7; findFrameSizeInfoLegacy as in 0.7. */
VARN_API size_t VARNv06_decompressBegin(VARNv06_DCtx* dctx);
VARN_API size_t VARNv06_decompressBegin_usingDict(VARNv06_DCtx* dctx, const void* dict, size_t dictSize);
VARN_API size_t VARNv06_nextSrcSizeToDecompress(VARNv06_DCtx* dctx);
VARN_API size_t VARNv06_decompressContinue(VARNv06_DCtx* dctx, void* dst, size_t dstCapacity, const void* src,
                                           size_t srcSize);
VARN_API size_t VARNv06_decompressBlock(VARNv06_DCtx* dctx, void* dst, size_t dstCapacity, const void* src,
                                        size_t srcSize);
VARN_API void VARNv06_findFrameSizeInfoLegacy(const void* src, size_t srcSize, size_t* cSize,
                                              unsigned long long* dBound);

/* Buffered, as in 0.7. */
VARN_API unsigned VBUFFv06_isError(size_t result);
VARN_API const char* VBUFFv06_getErrorName(size_t result);
VARN_API VBUFFv06_DCtx* VBUFFv06_createDCtx(void);
VARN_API size_t VBUFFv06_freeDCtx(VBUFFv06_DCtx* zbd);
VARN_API size_t VBUFFv06_decompressInit(VBUFFv06_DCtx* zbd);
VARN_API size_t VBUFFv06_decompressInitDictionary(VBUFFv06_DCtx* zbd, const void* dict, size_t dictSize);
VARN_API size_t VBUFFv06_decompressContinue(VBUFFv06_DCtx* zbd, void* dst, size_t* dstCapacityPtr,
                                            const void* src, size_t* srcSizePtr);
VARN_API size_t VBUFFv06_recommendedDInSize(void);
VARN_API size_t VBUFFv06_recommendedDOutSize(void);

/* ======================================================================
 * Format 0.5 (magic 0xFD2FB525)
 * ====================================================================== */
typedef struct VARNv05_DCtx_s VARNv05_DCtx;
typedef struct VBUFFv05_DCtx_s VBUFFv05_DCtx;

typedef struct {
  unsigned long long srcSize; /* always 0: the format has no content size */
  unsigned windowLog;
} VARNv05_parameters;

VARN_API unsigned VARNv05_isError(size_t result);
VARN_API const char* VARNv05_getErrorName(size_t result);
/* 0, 5 when fewer than 5 bytes are given, or an error. */
VARN_API size_t VARNv05_getFrameParams(VARNv05_parameters* params, const void* src, size_t srcSize);
/* Contexts as in 0.7 (no custom allocator). */
VARN_API VARNv05_DCtx* VARNv05_createDCtx(void);
VARN_API size_t VARNv05_freeDCtx(VARNv05_DCtx* dctx);
VARN_API size_t VARNv05_sizeofDCtx(const VARNv05_DCtx* dctx);
VARN_API void VARNv05_copyDCtx(VARNv05_DCtx* dstDCtx, const VARNv05_DCtx* srcDCtx);

/* One frame, as in 0.7. */
VARN_API size_t VARNv05_decompress(void* dst, size_t dstCapacity, const void* src, size_t srcSize);
VARN_API size_t VARNv05_decompressDCtx(VARNv05_DCtx* dctx, void* dst, size_t dstCapacity, const void* src,
                                       size_t srcSize);
VARN_API size_t VARNv05_decompress_usingDict(VARNv05_DCtx* dctx, void* dst, size_t dstCapacity,
                                             const void* src, size_t srcSize, const void* dict,
                                             size_t dictSize);
/* Decodes with a copy of the decoding state of a context prepared by
 * VARNv05_decompressBegin_usingDict. */
VARN_API size_t VARNv05_decompress_usingPreparedDCtx(VARNv05_DCtx* dctx, const VARNv05_DCtx* preparedDCtx,
                                                     void* dst, size_t dstCapacity, const void* src,
                                                     size_t srcSize);

/* Bufferless, as in 0.7; findFrameSizeInfoLegacy as in 0.7. */
VARN_API size_t VARNv05_decompressBegin(VARNv05_DCtx* dctx);
VARN_API size_t VARNv05_decompressBegin_usingDict(VARNv05_DCtx* dctx, const void* dict, size_t dictSize);
VARN_API size_t VARNv05_nextSrcSizeToDecompress(VARNv05_DCtx* dctx);
VARN_API size_t VARNv05_decompressContinue(VARNv05_DCtx* dctx, void* dst, size_t dstCapacity, const void* src,
                                           size_t srcSize);
VARN_API size_t VARNv05_decompressBlock(VARNv05_DCtx* dctx, void* dst, size_t dstCapacity, const void* src,
                                        size_t srcSize);
VARN_API void VARNv05_findFrameSizeInfoLegacy(const void* src, size_t srcSize, size_t* cSize,
                                              unsigned long long* dBound);

/* Buffered, as in 0.7. */
VARN_API unsigned VBUFFv05_isError(size_t result);
VARN_API const char* VBUFFv05_getErrorName(size_t result);
VARN_API VBUFFv05_DCtx* VBUFFv05_createDCtx(void);
VARN_API size_t VBUFFv05_freeDCtx(VBUFFv05_DCtx* zbd);
VARN_API size_t VBUFFv05_decompressInit(VBUFFv05_DCtx* zbd);
VARN_API size_t VBUFFv05_decompressInitDictionary(VBUFFv05_DCtx* zbd, const void* dict, size_t dictSize);
VARN_API size_t VBUFFv05_decompressContinue(VBUFFv05_DCtx* zbd, void* dst, size_t* dstCapacityPtr,
                                            const void* src, size_t* srcSizePtr);
VARN_API size_t VBUFFv05_recommendedDInSize(void);
VARN_API size_t VBUFFv05_recommendedDOutSize(void);

/* ======================================================================
 * Format 0.4 (magic 0xFD2FB524)
 * ====================================================================== */
typedef struct VARNv04_DCtx_s VARNv04_DCtx;
typedef struct VBUFFv04_DCtx_s VBUFFv04_DCtx;

/* Contexts, one frame, bufferless and buffered decoding as in 0.7; reset
 * prepares a context for a new frame. No dictionaries except raw history for
 * the buffered decoder. */
VARN_API VARNv04_DCtx* VARNv04_createDCtx(void);
VARN_API size_t VARNv04_freeDCtx(VARNv04_DCtx* dctx);
VARN_API size_t VARNv04_resetDCtx(VARNv04_DCtx* dctx);
VARN_API size_t VARNv04_decompress(void* dst, size_t dstCapacity, const void* src, size_t srcSize);
VARN_API size_t VARNv04_decompressDCtx(VARNv04_DCtx* dctx, void* dst, size_t dstCapacity, const void* src,
                                       size_t srcSize);
VARN_API size_t VARNv04_nextSrcSizeToDecompress(VARNv04_DCtx* dctx);
VARN_API size_t VARNv04_decompressContinue(VARNv04_DCtx* dctx, void* dst, size_t dstCapacity, const void* src,
                                           size_t srcSize);
VARN_API void VARNv04_findFrameSizeInfoLegacy(const void* src, size_t srcSize, size_t* cSize,
                                              unsigned long long* dBound);

VARN_API unsigned VBUFFv04_isError(size_t result);
VARN_API const char* VBUFFv04_getErrorName(size_t result);
VARN_API VBUFFv04_DCtx* VBUFFv04_createDCtx(void);
VARN_API size_t VBUFFv04_freeDCtx(VBUFFv04_DCtx* zbd);
VARN_API size_t VBUFFv04_decompressInit(VBUFFv04_DCtx* zbd);
/* After VBUFFv04_decompressInit: the bytes become raw history in front of the
 * frame; they must stay valid until the frame is decoded. */
VARN_API size_t VBUFFv04_decompressWithDictionary(VBUFFv04_DCtx* zbd, const void* dict, size_t dictSize);
VARN_API size_t VBUFFv04_decompressContinue(VBUFFv04_DCtx* zbd, void* dst, size_t* dstCapacityPtr,
                                            const void* src, size_t* srcSizePtr);
VARN_API size_t VBUFFv04_recommendedDInSize(void);
VARN_API size_t VBUFFv04_recommendedDOutSize(void);

#ifdef __cplusplus
}
#endif
#endif /* VARN_LEGACY_H */
