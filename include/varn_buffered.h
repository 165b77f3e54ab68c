/*
 * varn_buffered.h - the deprecated buffered streaming interface (VBUFF_).
 *
 * DEPRECATED: kept for callers written against it; new code should use the
 * streaming functions of varn.h (VARN_compressStream2, VARN_decompressStream),
 * which these functions translate onto one to one.
 *
 * A buffered compression context is a VARN_CStream and a buffered
 * decompression context is a VARN_DStream: the same objects, which may be
 * passed to the streaming interface of varn.h and back.
 *
 * Where varn.h passes buffer descriptors, these functions take a destination
 * with an in/out capacity and a source with an in/out size: on input they give
 * the space and the bytes available, on return the bytes written and the bytes
 * consumed. Both are written back on every call that got valid pointers, also
 * when the call fails, so partial progress stays visible. Results follow the
 * library's convention (test them with VBUFF_isError).
 *
 * Defining VARN_BUFFERED_WARN_DEPRECATED before including this header makes
 * the compiler warn at every use of a VBUFF_ function (declarations alone never
 * warn, so the header stays clean under -Werror).
 *
 * Ownership and threads are those of varn.h: a context is used by one thread
 * at a time and freed by its caller; the buffers are only used during a call.
 *
 * Example: compression (decompression is the same loop with
 * VBUFF_decompressContinue, until it returns 0)
 *   VBUFF_CCtx* c = VBUFF_createCCtx();
 *   VBUFF_compressInit(c, 3);
 *   while (more input) {
 *     size_t used = inSize, made = outCap;
 *     size_t r = VBUFF_compressContinue(c, out, &made, in, &used);
 *     if (VBUFF_isError(r)) fail(VBUFF_getErrorName(r));
 *     write(out, made); in += used; inSize -= used;   (refill when inSize is 0)
 *   }
 *   size_t left;
 *   do { size_t made = outCap; left = VBUFF_compressEnd(c, out, &made); write(out, made); }
 *   while (left != 0 && !VBUFF_isError(left));
 *   VBUFF_freeCCtx(c);
 */
#ifndef VARN_BUFFERED_H
#define VARN_BUFFERED_H

#include <stddef.h>
#include "varn.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(VARN_BUFFERED_WARN_DEPRECATED) && (defined(__GNUC__) || defined(__clang__))
#  define VBUFF_DEPRECATED __attribute__((deprecated("use the streaming functions of varn.h")))
#else
#  define VBUFF_DEPRECATED
#endif

typedef VARN_CStream VBUFF_CCtx;
typedef VARN_DStream VBUFF_DCtx;

/* ======================================================================
 * Results (deprecated)
 * ====================================================================== */
/* VARN_isError and VARN_getErrorName under the family's names. */
VBUFF_DEPRECATED VARN_API unsigned VBUFF_isError(size_t result);
VBUFF_DEPRECATED VARN_API const char* VBUFF_getErrorName(size_t result);

/* ======================================================================
 * Buffered compression (deprecated: use VARN_compressStream2)
 * ====================================================================== */
/* A stream context (VARN_createCStream); null when memory runs out, or, for
 * the advanced form, when exactly one allocator function is given. Free
 * returns 0 and accepts null. */
VBUFF_DEPRECATED VARN_API VBUFF_CCtx* VBUFF_createCCtx(void);
VBUFF_DEPRECATED VARN_API VBUFF_CCtx* VBUFF_createCCtx_advanced(VARN_CustomMem customMem);
VBUFF_DEPRECATED VARN_API size_t VBUFF_freeCCtx(VBUFF_CCtx* cctx);

/* Each begins a new frame: the frame in progress, if any, is abandoned.
 * Return 0 or an error (errOutOfMemory for a dictionary copy). The plain
 * form also drops any dictionary, and sets the level. */
VBUFF_DEPRECATED VARN_API size_t VBUFF_compressInit(VBUFF_CCtx* cctx, int level);
/* The dictionary is copied; a null or empty one clears any previous one. */
VBUFF_DEPRECATED VARN_API size_t VBUFF_compressInitDictionary(VBUFF_CCtx* cctx, const void* dict, size_t dictSize,
                                                              int level);
/* The seven match-finder values and the three frame flags replace the
 * requested ones (a targetMatchLength of 0 keeps the level's value); invalid
 * values are errParameterOutOfBounds. pledgedSrcSize 0 means unknown, so the
 * frame then carries no content size. */
VBUFF_DEPRECATED VARN_API size_t VBUFF_compressInit_advanced(VBUFF_CCtx* cctx, const void* dict, size_t dictSize,
                                                             VARN_Params params, unsigned long long pledgedSrcSize);

/* Compresses what forms whole blocks of src and keeps the rest. On return
 * *dstCapacityPtr holds the bytes written and *srcSizePtr the bytes consumed.
 * Returns a hint of the input size that completes the next block, or an error. */
VBUFF_DEPRECATED VARN_API size_t VBUFF_compressContinue(VBUFF_CCtx* cctx, void* dst, size_t* dstCapacityPtr,
                                                        const void* src, size_t* srcSizePtr);
/* Makes everything given so far decodable; returns the bytes still to flush. */
VBUFF_DEPRECATED VARN_API size_t VBUFF_compressFlush(VBUFF_CCtx* cctx, void* dst, size_t* dstCapacityPtr);
/* Ends the frame; returns the bytes still to flush, 0 once the frame is complete. */
VBUFF_DEPRECATED VARN_API size_t VBUFF_compressEnd(VBUFF_CCtx* cctx, void* dst, size_t* dstCapacityPtr);

/* Buffer sizes that let every call make progress (as VARN_CStreamInSize /
 * VARN_CStreamOutSize). */
VBUFF_DEPRECATED VARN_API size_t VBUFF_recommendedCInSize(void);  /* 131072 */
VBUFF_DEPRECATED VARN_API size_t VBUFF_recommendedCOutSize(void); /* 131591 */

/* ======================================================================
 * Buffered decompression (deprecated: use VARN_decompressStream)
 * ====================================================================== */
/* A decompression stream (VARN_createDStream); null as for the compression
 * contexts. Free returns 0 and accepts null. */
VBUFF_DEPRECATED VARN_API VBUFF_DCtx* VBUFF_createDCtx(void);
VBUFF_DEPRECATED VARN_API VBUFF_DCtx* VBUFF_createDCtx_advanced(VARN_CustomMem customMem);
VBUFF_DEPRECATED VARN_API size_t VBUFF_freeDCtx(VBUFF_DCtx* dctx);

/* Begin a frame without / with a dictionary (copied, its kind detected);
 * return the size of the first input wanted, or an error. */
VBUFF_DEPRECATED VARN_API size_t VBUFF_decompressInit(VBUFF_DCtx* dctx);
VBUFF_DEPRECATED VARN_API size_t VBUFF_decompressInitDictionary(VBUFF_DCtx* dctx, const void* dict,
                                                                size_t dictSize);

/* Decodes from src into dst; on return *dstCapacityPtr holds the bytes written
 * and *srcSizePtr the bytes consumed. Returns 0 when a frame was completely
 * decoded and flushed, otherwise a hint of the input size wanted next, or an
 * error (after which the context must be initialised again). */
VBUFF_DEPRECATED VARN_API size_t VBUFF_decompressContinue(VBUFF_DCtx* dctx, void* dst, size_t* dstCapacityPtr,
                                                          const void* src, size_t* srcSizePtr);

/* As VARN_DStreamInSize / VARN_DStreamOutSize. */
VBUFF_DEPRECATED VARN_API size_t VBUFF_recommendedDInSize(void);  /* 131075 */
VBUFF_DEPRECATED VARN_API size_t VBUFF_recommendedDOutSize(void); /* 131072 */

#ifdef __cplusplus
}
#endif

#endif /* VARN_BUFFERED_H */
