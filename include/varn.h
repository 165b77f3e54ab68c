/*
 * varn.h - the main interface of the VARN compression library.
 *
 * VARN compresses any byte sequence into frames and restores it exactly.
 * Levels run from VARN_minCLevel() (fastest, negative) to VARN_maxCLevel()
 * (22, strongest); level 3 is the default. Decoding speed hardly depends on
 * the level.
 *
 * How to read this header
 *   The simple interface comes first: one-shot compression and decompression,
 *   reusable contexts, parameters, streaming in both directions, dictionaries
 *   and frame inspection. Everything a newcomer needs is above the banner
 *   "EXPERT INTERFACE"; below it are explicit parameter records, custom
 *   allocators and static objects, memory estimates, bufferless and
 *   block-level coding, the sequence-level interface and the building blocks
 *   of the library itself; under "DEPRECATED" are older entry points kept for
 *   existing callers, each with its replacement.
 *
 * Results and errors
 *   Every function that returns a byte count returns a size_t that may be an
 *   error: test it with VARN_isError(), get a fixed message with
 *   VARN_getErrorName() and the code (varn_errors.h) with VARN_getErrorCode().
 *   Content sizes are unsigned long long and use two sentinels instead
 *   (VARN_unknownSizeMark, VARN_failedSizeMark). Functions that return an
 *   object return null on failure.
 *
 * Ownership and lifetime
 *   Objects (VARN_CCtx, VARN_DCtx, VARN_CDict, VARN_DDict, VARN_CCtxParams)
 *   are opaque, created and freed by the caller; each frees itself and what
 *   it owns through the allocator it was created with. Every free function
 *   accepts null. Buffers passed in are only read (or written) during the
 *   call unless a comment says that they are referenced ("by reference",
 *   "prefix", stable buffers): those must stay valid and unchanged for the
 *   time stated.
 *
 * Threads
 *   The library has no global state and reads nothing from the environment.
 *   One object may be used by one thread at a time; different objects may be
 *   used on different threads at once. Digested dictionaries (VARN_CDict,
 *   VARN_DDict) are never modified after creation and may be shared by any
 *   number of contexts on any threads. This build compresses each frame on
 *   the calling thread (no worker threads).
 *
 * Example: one-shot
 *   size_t bound = VARN_compressBound(srcSize);
 *   void* packed = malloc(bound);
 *   size_t packedSize = VARN_compress(packed, bound, src, srcSize, 3);
 *   if (VARN_isError(packedSize)) fail(VARN_getErrorName(packedSize));
 *
 *   unsigned long long n = VARN_getFrameContentSize(packed, packedSize);
 *   if (n == VARN_unknownSizeMark || n == VARN_failedSizeMark) use_streaming();
 *   void* out = malloc((size_t)n);
 *   size_t outSize = VARN_decompress(out, (size_t)n, packed, packedSize);
 *   if (VARN_isError(outSize)) fail(VARN_getErrorName(outSize));
 *
 * Example: streaming compression (input of unknown size, bounded memory)
 *   VARN_CCtx* cctx = VARN_createCCtx();
 *   VARN_CCtx_setParameter(cctx, VARN_p_level, 19);
 *   VARN_CCtx_setParameter(cctx, VARN_p_storeChecksum, 1);
 *   size_t inCap = VARN_CStreamInSize(), outCap = VARN_CStreamOutSize();
 *   char* in = malloc(inCap); char* out = malloc(outCap);
 *   for (;;) {
 *     size_t got = fread(in, 1, inCap, fin);
 *     VARN_EndDirective mode = got < inCap ? VARN_finishFrame : VARN_keepGoing;
 *     VARN_InBuffer input = {in, got, 0};
 *     size_t left;
 *     do {                              (until the input is taken, or the frame ends)
 *       VARN_OutBuffer output = {out, outCap, 0};
 *       left = VARN_compressStream2(cctx, &output, &input, mode);
 *       if (VARN_isError(left)) fail(VARN_getErrorName(left));
 *       fwrite(out, 1, output.pos, fout);
 *     } while (mode == VARN_finishFrame ? left != 0 : input.pos != input.size);
 *     if (mode == VARN_finishFrame) break;
 *   }
 *   VARN_freeCCtx(cctx);
 *
 * Example: streaming decompression (any number of concatenated frames)
 *   VARN_DCtx* dctx = VARN_createDCtx();
 *   size_t inCap = VARN_DStreamInSize(), outCap = VARN_DStreamOutSize();
 *   char* in = malloc(inCap); char* out = malloc(outCap);
 *   size_t got, last = 0;
 *   while ((got = fread(in, 1, inCap, fin)) != 0) {
 *     VARN_InBuffer input = {in, got, 0};
 *     while (input.pos < input.size) {
 *       VARN_OutBuffer output = {out, outCap, 0};
 *       last = VARN_decompressStream(dctx, &output, &input);
 *       if (VARN_isError(last)) fail(VARN_getErrorName(last));
 *       fwrite(out, 1, output.pos, fout);
 *     }
 *   }
 *   if (last != 0) fail("truncated input");   (0: the last frame was complete)
 *   VARN_freeDCtx(dctx);
 *
 * Example: dictionaries (many small inputs of one kind; see varn_dict.h to
 * train one)
 *   VARN_CDict* cdict = VARN_createCDict(dict, dictSize, 3);       (once)
 *   VARN_DDict* ddict = VARN_createDDict(dict, dictSize);          (once)
 *   size_t n = VARN_compress_usingCDict(cctx, dst, cap, src, srcSize, cdict);
 *   size_t m = VARN_decompress_usingDDict(dctx, out, outCap, dst, n, ddict);
 *   VARN_freeCDict(cdict); VARN_freeDDict(ddict);                  (after every use)
 * With the parameter interface, VARN_CCtx_refCDict / VARN_DCtx_refDDict attach
 * the same dictionaries to a context for VARN_compress2 and streaming.
 */
#ifndef VARN_H
#define VARN_H

#include <stddef.h>
#include <stdint.h>
#include "varn_errors.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ======================================================================
 * Versions and errors
 * ====================================================================== */
#define VARN_VERSION_MAJOR 1
#define VARN_VERSION_MINOR 5
#define VARN_VERSION_RELEASE 5
#define VARN_VERSION_NUMBER (VARN_VERSION_MAJOR * 10000 + VARN_VERSION_MINOR * 100 + VARN_VERSION_RELEASE)

/* Version of the linked library: major * 10000 + minor * 100 + release, and
 * the same as "major.minor.release". Compare with VARN_VERSION_NUMBER to
 * detect a header / library mismatch. */
VARN_API unsigned VARN_versionNumber(void);       /* 10505 */
VARN_API const char* VARN_versionString(void);    /* "1.5.5" */

/* 1 when result is an error, else 0. An error is one of the 119 largest
 * values of size_t; every other value is a valid count. */
VARN_API unsigned VARN_isError(size_t result);
/* Fixed message of the result's code ("No error detected" for a result that
 * is not an error). The string is static: never free it. */
VARN_API const char* VARN_getErrorName(size_t result);
/* The code of an error result (VARN_errNone for a result that is not an
 * error). Compare codes, never message texts. */
VARN_API VARN_ErrorKind VARN_getErrorCode(size_t result);

/* ======================================================================
 * Shared types
 * ====================================================================== */
typedef void* (*VARN_allocFunction)(void* opaque, size_t size);
typedef void (*VARN_freeFunction)(void* opaque, void* address);
/* Caller-supplied allocator: give both functions or neither (default
 * allocator, malloc and free). A constructor given exactly one returns null.
 * The functions may be called from any function that takes the object, on
 * the thread that calls it; opaque is passed to both unchanged. */
typedef struct {
  VARN_allocFunction customAlloc;
  VARN_freeFunction customFree;
  void* opaque;
} VARN_CustomMem;

/* Streaming buffer descriptors: a call reads from src + pos (writes at
 * dst + pos) up to size, and advances pos by what it took (gave). */
typedef struct {
  const void* src; /* start of the input */
  size_t size;     /* size of the input */
  size_t pos;      /* bytes already read; advanced by the call */
} VARN_InBuffer;

typedef struct {
  void* dst;   /* start of the output */
  size_t size; /* capacity of the output */
  size_t pos;  /* bytes already written; advanced by the call */
} VARN_OutBuffer;

/* What VARN_CCtx_reset and VARN_DCtx_reset forget. */
typedef enum {
  VARN_resetFrameState = 1, /* the frame in progress (allowed at any time) */
  VARN_resetSettings = 2,   /* parameters and dictionaries (only between frames) */
  VARN_resetEverything = 3  /* both */
} VARN_ResetDirective;

/* Opaque objects. A stream is the same object as a context: the stream
 * names and the context names are interchangeable. */
typedef struct VARN_CCtx_s VARN_CCtx;
typedef VARN_CCtx VARN_CStream;
typedef struct VARN_DCtx_s VARN_DCtx;
typedef VARN_DCtx VARN_DStream;
typedef struct VARN_CDict_s VARN_CDict;
typedef struct VARN_DDict_s VARN_DDict;
typedef struct VARN_CCtxParams_s VARN_CCtxParams;

/* 64-bit content-size sentinels (not size_t error results). */
#define VARN_unknownSizeMark (0ULL - 1)
#define VARN_failedSizeMark (0ULL - 2)

typedef enum {
  VARN_formatStandard = 0, /* frames begin with the magic number */
  VARN_formatMagicless = 1 /* frames begin directly with the header descriptor */
} VARN_Format;

/* Bounds of a parameter; error is non-zero (an error result) for an unknown id.
 * Shared by the compression and decompression parameters. */
typedef struct {
  size_t error;
  int lowerBound;
  int upperBound;
} VARN_Bounds;

/* ======================================================================
 * One-shot compression and decompression
 * ====================================================================== */
#define VARN_CLEVEL_DEFAULT 3
#define VARN_CLEVEL_MIN (-131072)
#define VARN_CLEVEL_MAX 22

VARN_API int VARN_minCLevel(void);     /* -131072 */
VARN_API int VARN_maxCLevel(void);     /* 22 */
VARN_API int VARN_defaultCLevel(void); /* 3 */

/* Compresses srcSize bytes of src into one frame at dst, with the parameters
 * of the level for this input size (0 means the default level, levels
 * above VARN_maxCLevel() act as the maximum, negative levels trade ratio
 * for speed). The frame records
 * the content size and carries no checksum.
 * Returns the frame size, or an error: errDestinationTooSmall when the frame
 * does not fit (a capacity of VARN_compressBound(srcSize) always suffices),
 * errOutOfMemory. A temporary context is created and freed inside the call;
 * to compress many inputs, reuse a context (VARN_compressCCtx). */
VARN_API size_t VARN_compress(void* dst, size_t dstCapacity, const void* src, size_t srcSize, int level);

/* Decompresses every frame in src (any number of frames and skippable frames,
 * back to back, of exactly srcSize bytes in total) into dst.
 * Returns the total decoded size, or an error: errUnknownMagic (not a frame;
 * frames of the older format versions are read only by varn_legacy.h),
 * errWrongSourceSize (truncated input, or trailing bytes after a frame),
 * errDestinationTooSmall, errCorruptData, errChecksumMismatch,
 * errDictionaryMismatch (the frame needs a dictionary: use
 * VARN_decompress_usingDict), errFrameNeedsTooMuchMemory, errOutOfMemory.
 * Size dst with VARN_getFrameContentSize, or VARN_decompressBound when the
 * size is not recorded. A temporary context lives only for the call. */
VARN_API size_t VARN_decompress(void* dst, size_t dstCapacity, const void* src, size_t srcSize);

/* Upper bound of the compressed size of srcSize bytes in one frame (also as
 * a constant expression, for static buffers). VARN_compressBound(0) is 64.
 * errWrongSourceSize for sizes whose bound does not fit a size_t. */
#define VARN_COMPRESSBOUND(srcSize) \
  ((srcSize) + ((srcSize) >> 8) + (((srcSize) < (128 << 10)) ? (((128 << 10) - (srcSize)) >> 11) : 0))
VARN_API size_t VARN_compressBound(size_t srcSize);

/* Content size of the first frame in src (srcSize bytes from its start; the
 * frame header suffices). VARN_unknownSizeMark when the header does not
 * record it (streamed frames usually do not); VARN_failedSizeMark when the
 * header is invalid or incomplete; 0 for a skippable frame. Never trust it
 * blindly for untrusted input: it is what the frame claims. */
VARN_API unsigned long long VARN_getFrameContentSize(const void* src, size_t srcSize);

/* Compressed size of the first frame (or skippable frame) in src: the
 * number of bytes up to and including its checksum. Only the headers are
 * read, not the blocks' content. Errors: errWrongSourceSize when src ends
 * inside the frame, and the header errors of VARN_getFrameHeader. */
VARN_API size_t VARN_findFrameCompressedSize(const void* src, size_t srcSize);

/* ======================================================================
 * Contexts: reusable state for many inputs
 * ====================================================================== */
/* A context keeps its tables and buffers from call to call, so reusing one
 * is much faster than VARN_compress / VARN_decompress on small inputs. A
 * context is used by one thread at a time. Create returns null when memory
 * runs out; free returns 0 (or errOutOfMemory for a static context, which
 * the caller owns: see VARN_initStaticCCtx). */
VARN_API VARN_CCtx* VARN_createCCtx(void);
VARN_API size_t VARN_freeCCtx(VARN_CCtx* cctx);
VARN_API VARN_DCtx* VARN_createDCtx(void);
VARN_API size_t VARN_freeDCtx(VARN_DCtx* dctx);

/* VARN_compress with a reusable context. Takes the parameters of the level
 * only: parameters and dictionaries set on the context are not used (see
 * VARN_compress2 for those). Results and errors as VARN_compress. */
VARN_API size_t VARN_compressCCtx(VARN_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                                  size_t srcSize, int level);

/* VARN_decompress with a reusable context, using the context's parameters
 * (VARN_DCtx_setParameter) and its dictionary (VARN_DCtx_loadDictionary,
 * VARN_DCtx_refDDict: every frame; VARN_DCtx_refPrefix: this call only).
 * Results and errors as VARN_decompress. */
VARN_API size_t VARN_decompressDCtx(VARN_DCtx* dctx, void* dst, size_t dstCapacity,
                                    const void* src, size_t srcSize);

/* ======================================================================
 * Compression parameters
 * ====================================================================== */
/* Parameters are set one at a time on a context and stay in force for every
 * later frame until changed or reset. They are read when a frame starts
 * (VARN_compress2, or the first working call of VARN_compressStream2).
 * Setting the level chooses all seven match-finder parameters; setting one
 * of those explicitly overrides the level's choice for that one only. */

/* Match-finder strategies, from fastest to strongest. */
typedef enum {
  VARN_fast = 1,
  VARN_doubleFast = 2,
  VARN_greedy = 3,
  VARN_lazy = 4,
  VARN_lazy2 = 5,
  VARN_btlazy2 = 6,
  VARN_btopt = 7,
  VARN_btultra = 8,
  VARN_btultra2 = 9
} VARN_Strategy;

/* Three-way switch: automatic lets the library decide from the other parameters. */
typedef enum { VARN_switchAuto = 0, VARN_switchOn = 1, VARN_switchOff = 2 } VARN_Switch;

/* How a digested dictionary enters a frame (VARN_p_dictAttachMode): attached
 * (its tables are searched in place: fast for small inputs), copied into the
 * context's tables, or reloaded from its content; auto chooses by input size. */
typedef enum {
  VARN_attachAuto = 0,
  VARN_attachForce = 1,
  VARN_copyForce = 2,
  VARN_reloadForce = 3
} VARN_DictAttachMode;

/* Parameter identifiers of VARN_CCtx_setParameter / VARN_CCtxParams_setParameter.
 * Bounds are reported by VARN_cParam_getBounds. 0 means "default" (for the
 * seven match-finder parameters: "from the level") wherever the range
 * allows it. Only the level and the match-finder parameters other than the
 * window may change while a streamed frame is in progress. */
typedef enum {
  VARN_p_frameFormat = 10,        /* VARN_Format; default standard */
  VARN_p_level = 100,             /* clamped into range; 0 = VARN_CLEVEL_DEFAULT */
  VARN_p_windowSizeLog = 101,     /* 10..31: largest back-reference distance; the decoder needs this much memory */
  VARN_p_hashTableLog = 102,      /* 6..30 */
  VARN_p_chainTableLog = 103,     /* 6..30 */
  VARN_p_searchDepthLog = 104,    /* 1..30 */
  VARN_p_minMatchLength = 105,    /* 3..7 */
  VARN_p_targetMatchLength = 106, /* 0..131072 */
  VARN_p_strategy = 107,          /* VARN_Strategy */
  VARN_p_longDistanceMode = 160,  /* VARN_Switch: long-distance matching over a large window */
  VARN_p_ldmHashTableLog = 161,   /* 6..30; 0 = derived from the window */
  VARN_p_ldmMinMatchLength = 162, /* 4..4096; 0 = default */
  VARN_p_ldmBucketLog = 163,      /* 1..8; 0 = default */
  VARN_p_ldmInsertRateLog = 164,  /* 0..25; 0 = derived */
  VARN_p_storeContentSize = 200,  /* 1 (default): write the content size when known */
  VARN_p_storeChecksum = 201,     /* 1: append a 32-bit checksum of the content (default 0) */
  VARN_p_storeDictID = 202,       /* 1 (default): write the dictionary ID into the frame header */
  VARN_p_workerCount = 400,       /* 0 only: this build has no worker threads */
  VARN_p_mtJobSize = 401,         /* 0 only */
  VARN_p_jobOverlapLog = 402,     /* 0 only */
  VARN_p_mtContentCuts = 500,     /* 0 only (setting 1 is errUnsupportedParameter) */
  VARN_p_strictWindow = 1000,     /* 1: never reference beyond the window, even into a dictionary */
  VARN_p_dictAttachMode = 1001,   /* VARN_DictAttachMode */
  VARN_p_literalMode = 1002,      /* VARN_Switch: Huffman-code the literals (off: store them raw) */
  VARN_p_targetBlockSize = 1003,  /* 64..131072, 0 = off: aim for compressed blocks of about this size */
  VARN_p_sourceSizeHint = 1004,   /* 0..2^31-1: expected input size when it is not pledged (tunes the tables) */
  VARN_p_dedicatedDictSearch = 1005, /* 1: digested dictionaries get a layout made for searching them */
  VARN_p_stableInput = 1006,      /* 1: streaming input stays in place for the whole frame (see VARN_compressStream2) */
  VARN_p_stableOutput = 1007,     /* 1: streaming output stays in place for the whole frame */
  VARN_p_sequenceDelimiters = 1008, /* VARN_compressSequences: 1 when each block ends with a delimiter */
  VARN_p_checkSequences = 1009,   /* VARN_compressSequences: 1 validates the sequences first */
  VARN_p_blockSplitting = 1010,   /* VARN_Switch: split blocks where the statistics change */
  VARN_p_rowMatching = 1011,      /* VARN_Switch: the row-based finder for greedy, lazy and lazy2 */
  VARN_p_prefixDeterminism = 1012, /* 1: a dictionary or prefix is a separate segment even when adjacent in memory */
  VARN_p_prefetchDictTables = 1013, /* VARN_Switch: prefetch an attached dictionary's tables (fast strategies) */
  VARN_p_producerFallback = 1014, /* 1: a failing sequence producer falls back to the internal finder */
  VARN_p_blockSizeLimit = 1015,   /* 1024..131072, 0 = 131072: largest block */
  VARN_p_externalRepSearch = 1016, /* VARN_Switch: search caller sequences for repeat offsets */
  /* Never valid identifiers: they give the enumeration the range of int, so
   * that any value a caller passes is a value of the type. */
  VARN_p_reservedLowest = -2147483647 - 1,
  VARN_p_reservedHighest = 2147483647
} VARN_CParamId;

/* Bounds of a parameter: error 0 and the inclusive range for a known id;
 * errUnsupportedParameter and bounds 0..0 for an unknown one. */
VARN_API VARN_Bounds VARN_cParam_getBounds(VARN_CParamId id);

/* Sets one parameter for the frames to come. Returns the value now in
 * effect (flags as 0 or 1; the clamped level, 0 for negative levels), or an
 * error: errParameterOutOfBounds, errUnsupportedParameter (unknown id, or a
 * value this build does not support), errOperationAtWrongStage (a parameter
 * that cannot change while a streamed frame is in progress). */
VARN_API size_t VARN_CCtx_setParameter(VARN_CCtx* cctx, VARN_CParamId id, int value);
/* Stores the parameter's current requested value in *value (0 for "from the
 * level") and returns 0; errUnsupportedParameter for ids 401, 402, 500 and
 * unknown ids, errGeneric for a null argument. */
VARN_API size_t VARN_CCtx_getParameter(const VARN_CCtx* cctx, VARN_CParamId id, int* value);

/* Announces the exact size of the next frame's input, so that the frame
 * header can record it and the tables can fit it. Only between frames
 * (errOperationAtWrongStage otherwise); VARN_unknownSizeMark means unknown.
 * Compressing a different amount fails with errWrongSourceSize. Forgotten
 * when the frame ends or the frame state is reset. */
VARN_API size_t VARN_CCtx_setPledgedSrcSize(VARN_CCtx* cctx, unsigned long long pledgedSrcSize);

/* resetFrameState abandons the frame in progress (the next call starts a new
 * one) and forgets the pledged size; resetSettings (only between frames,
 * errOperationAtWrongStage otherwise) also restores every parameter to its
 * default, releases the dictionaries and unregisters a sequence producer.
 * Returns 0. */
VARN_API size_t VARN_CCtx_reset(VARN_CCtx* cctx, VARN_ResetDirective reset);

/* Compresses src into one frame with the context's parameters, dictionary
 * and prefix (a prefix is then forgotten). Abandons any streamed frame in
 * progress first. Returns the frame size, or an error: errDestinationTooSmall
 * (VARN_compressBound(srcSize) always suffices), errWrongSourceSize (srcSize
 * differs from a pledged size), errOutOfMemory, errCorruptDictionary. */
VARN_API size_t VARN_compress2(VARN_CCtx* cctx, void* dst, size_t dstCapacity, const void* src, size_t srcSize);

/* ======================================================================
 * Streaming compression
 * ====================================================================== */
/* A stream is a context: create it with VARN_createCCtx (or these aliases),
 * set its parameters and dictionary, then call VARN_compressStream2 with
 * whatever input and output space is at hand. Memory stays bounded by the
 * window and one block whatever the input size. */
VARN_API VARN_CStream* VARN_createCStream(void);
VARN_API size_t VARN_freeCStream(VARN_CStream* zcs);

/* Recommended buffer sizes: one full block of input; room for one complete
 * compressed block with its header and a checksum. Any other sizes work. */
VARN_API size_t VARN_CStreamInSize(void);  /* 131072 */
VARN_API size_t VARN_CStreamOutSize(void); /* 131591 */

typedef enum {
  VARN_keepGoing = 0,  /* compress what forms whole blocks, keep the rest */
  VARN_flushNow = 1,   /* make everything given so far decodable from the output */
  VARN_finishFrame = 2 /* compress everything and end the frame */
} VARN_EndDirective;

/* Reads input from input->src + input->pos, writes output at output->dst +
 * output->pos, advances both positions. Returns the bytes still held inside
 * the stream (call again with more output space until 0; with finishFrame,
 * 0 means the frame is complete), or an error. The frame starts at the first
 * call that has work to do, and takes its parameters, dictionary and pledged
 * size from the context at that moment. Once flushNow or finishFrame has
 * been asked, keep asking it, with the same input, until the result is 0.
 * After the frame is complete the next call starts a new frame.
 * With VARN_p_stableInput or VARN_p_stableOutput the caller's buffers replace
 * the internal ones and must not move (nor the output shrink) between calls
 * of a frame: errBufferStabilityViolated otherwise. Other errors: those of
 * VARN_compress2; errDestinationTooSmall / errWrongSourceSize for a position
 * beyond its buffer's size. An error ends the frame in progress: reset the
 * frame state (VARN_CCtx_reset) and start the frame again. */
VARN_API size_t VARN_compressStream2(VARN_CCtx* cctx, VARN_OutBuffer* output, VARN_InBuffer* input,
                                     VARN_EndDirective endOp);
/* The same with plain arguments; the positions are written back even when the
 * call fails. */
VARN_API size_t VARN_compressStream2_simpleArgs(VARN_CCtx* cctx, void* dst, size_t dstCapacity, size_t* dstPos,
                                                const void* src, size_t srcSize, size_t* srcPos,
                                                VARN_EndDirective endOp);

/* ======================================================================
 * Streaming decompression and decoder parameters
 * ====================================================================== */
/* A decompression stream is a decompression context. VARN_decompressStream
 * takes input and output of any size and keeps its own buffers (the window
 * of the frame, at most 2^VARN_dp_maxWindowLog bytes). */
VARN_API VARN_DStream* VARN_createDStream(void);
VARN_API size_t VARN_freeDStream(VARN_DStream* dctx);

/* Recommended buffer sizes; any other sizes work. */
VARN_API size_t VARN_DStreamInSize(void);  /* 131075: one full block and its header */
VARN_API size_t VARN_DStreamOutSize(void); /* 131072 */

/* Decodes from input->src + input->pos into output->dst + output->pos and
 * advances both. Returns 0 when a frame was completely decoded and flushed
 * (the next call starts the next frame, so concatenated frames decode in one
 * loop); otherwise a hint of the input size wanted next (never 0); or an
 * error: those of VARN_decompress, errFrameNeedsTooMuchMemory (window above
 * VARN_dp_maxWindowLog), errNullDestination (null output of non-zero size),
 * with VARN_dp_stableOutput errDestinationTooSmall (the output cannot hold
 * the recorded content size) and errWrongDestinationBuffer (the output
 * buffer moved or changed during the frame); errStalledOutputFull / errStalledInputEmpty
 * after 16 calls in a row that could make no progress (no output space, or
 * no input, given). Skippable frames are skipped. When the input ends while
 * the result is not 0, the input was truncated. An error ends the frame in
 * progress: reset the frame state (VARN_DCtx_reset) to decode another. */
VARN_API size_t VARN_decompressStream(VARN_DStream* dctx, VARN_OutBuffer* output, VARN_InBuffer* input);
/* The same with plain arguments; the positions are written back even when the
 * call fails. */
VARN_API size_t VARN_decompressStream_simpleArgs(VARN_DCtx* dctx, void* dst, size_t dstCapacity, size_t* dstPos,
                                                 const void* src, size_t srcSize, size_t* srcPos);

typedef enum {
  VARN_dp_maxWindowLog = 100,   /* 10..31, 0 = default (27): largest window accepted by buffered decoding */
  VARN_dp_frameFormat = 1000,   /* VARN_Format */
  VARN_dp_stableOutput = 1001,  /* 1: the caller's output buffer stays in place for the whole frame */
  VARN_dp_ignoreChecksum = 1002, /* 1: do not verify content checksums */
  VARN_dp_multipleDDicts = 1003, /* 1: referenced dictionaries are kept and chosen per frame by ID */
  VARN_dp_plainHuffman = 1004   /* 1: no platform-specific Huffman decoding loops */
} VARN_DParamId;

/* Decoder parameters, only between frames (errOperationAtWrongStage while a
 * streamed frame is in progress). Set returns 0 or errParameterOutOfBounds,
 * errUnsupportedParameter (unknown id; multipleDDicts on a static context).
 * Get stores the value (the window as a log) and returns 0 or
 * errUnsupportedParameter. Bounds as for VARN_cParam_getBounds. */
VARN_API size_t VARN_DCtx_setParameter(VARN_DCtx* dctx, VARN_DParamId param, int value);
VARN_API size_t VARN_DCtx_getParameter(VARN_DCtx* dctx, VARN_DParamId param, int* value);
VARN_API VARN_Bounds VARN_dParam_getBounds(VARN_DParamId param);
/* resetFrameState abandons the frame in progress (allowed at any time);
 * resetSettings (only between frames: errOperationAtWrongStage) restores the
 * parameters and drops the dictionaries. Returns 0. */
VARN_API size_t VARN_DCtx_reset(VARN_DCtx* dctx, VARN_ResetDirective reset);

/* ======================================================================
 * Dictionaries
 * ====================================================================== */
/* A dictionary primes compression and decompression with content typical of
 * the inputs, which pays most for many small inputs. The same dictionary
 * must be given to both sides: a frame records the dictionary's ID (unless
 * VARN_p_storeDictID is 0) and a decoder given another one fails with
 * errDictionaryMismatch or decodes wrongly. A dictionary is either a
 * structured one (made by the trainers of varn_dict.h: an ID, entropy
 * tables and content) or any raw bytes used as content. */

/* How dictionary bytes are interpreted (compression and decompression). */
typedef enum {
  VARN_detectKind = 0,  /* structured when it starts with the dictionary magic, raw content otherwise */
  VARN_contentOnly = 1, /* always raw content */
  VARN_requireFull = 2  /* must be a structured dictionary */
} VARN_DictKind;

/* Whether a dictionary copies the bytes or keeps pointing at the caller's. */
typedef enum {
  VARN_ownCopy = 0,
  VARN_callerOwned = 1 /* the bytes must stay valid and unchanged while in use */
} VARN_DictStorage;

/* One-shot with dictionary bytes: the dictionary is loaded for this call
 * only (costly for large dictionaries: digest it once instead). Level and
 * results as VARN_compressCCtx / VARN_decompressDCtx; the context's own
 * dictionary settings are not used. Errors also errCorruptDictionary (a
 * structured dictionary with invalid tables). Null or empty dict: none. */
VARN_API size_t VARN_compress_usingDict(VARN_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                                        size_t srcSize, const void* dict, size_t dictSize, int level);
VARN_API size_t VARN_decompress_usingDict(VARN_DCtx* dctx, void* dst, size_t dstCapacity,
                                          const void* src, size_t srcSize,
                                          const void* dict, size_t dictSize);

/* A digested compression dictionary holds the match tables and entropy
 * tables of a dictionary, built once for one level; any number of contexts
 * and frames may use it at the same time (it is never modified after
 * creation). The dictionary bytes are copied (the caller may free them at
 * once). Null on any failure (allocation, corrupt dictionary). Free it only
 * after every context that references it is done with it. */
VARN_API VARN_CDict* VARN_createCDict(const void* dict, size_t dictSize, int level);
VARN_API size_t VARN_freeCDict(VARN_CDict* cdict);
/* One frame compressed with a digested dictionary, at the dictionary's level;
 * the frame records the content size and the dictionary ID, no checksum.
 * Results and errors as VARN_compressCCtx. */
VARN_API size_t VARN_compress_usingCDict(VARN_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                                         size_t srcSize, const VARN_CDict* cdict);

/* A digested decompression dictionary: the entropy tables read once, the
 * content copied (the caller may free the bytes at once). Shareable like a
 * VARN_CDict. Null on allocation failure or invalid tables. */
VARN_API VARN_DDict* VARN_createDDict(const void* dict, size_t dictSize);
VARN_API size_t VARN_freeDDict(VARN_DDict* ddict);
/* VARN_decompressDCtx with this dictionary for every frame of src. */
VARN_API size_t VARN_decompress_usingDDict(VARN_DCtx* dctx, void* dst, size_t dstCapacity,
                                           const void* src, size_t srcSize, const VARN_DDict* ddict);

/* Dictionaries of a compression context, used by VARN_compress2 and
 * streaming; each call replaces whatever dictionary or prefix was set before,
 * and all of them fail with errOperationAtWrongStage while a streamed frame
 * is in progress. A loaded dictionary is copied (the _byReference form keeps
 * pointing at the caller's bytes), digested at the next frame start and kept
 * for every frame; a null or empty one removes the dictionary. Errors:
 * errOutOfMemory (also for a copy into a static context). */
VARN_API size_t VARN_CCtx_loadDictionary(VARN_CCtx* cctx, const void* dict, size_t dictSize);
VARN_API size_t VARN_CCtx_loadDictionary_byReference(VARN_CCtx* cctx, const void* dict, size_t dictSize);
VARN_API size_t VARN_CCtx_loadDictionary_advanced(VARN_CCtx* cctx, const void* dict, size_t dictSize,
                                                  VARN_DictStorage storage, VARN_DictKind kind);
/* References a digested dictionary for every frame until replaced; the
 * caller keeps ownership and keeps it alive; null detaches. Returns 0. */
VARN_API size_t VARN_CCtx_refCDict(VARN_CCtx* cctx, const VARN_CDict* cdict);
/* History for the next frame only (raw content unless kind says otherwise;
 * not digested, so cheap for one frame); the bytes must stay in place until
 * that frame is complete. The decoder needs the same prefix
 * (VARN_DCtx_refPrefix). Null or empty removes it. Returns 0 or an error. */
VARN_API size_t VARN_CCtx_refPrefix(VARN_CCtx* cctx, const void* prefix, size_t prefixSize);
VARN_API size_t VARN_CCtx_refPrefix_advanced(VARN_CCtx* cctx, const void* prefix, size_t prefixSize,
                                             VARN_DictKind kind);

/* Dictionaries of a decompression context, used by VARN_decompressDCtx and
 * VARN_decompressStream; only between frames (errOperationAtWrongStage).
 * Each replaces the previous one. Loaded: digested now, by copy (or by
 * reference), used for every frame; errOutOfMemory when the dictionary
 * cannot be built (also for invalid tables, and on a static context, which
 * digests nothing itself: reference a VARN_DDict there); null or empty
 * removes it.
 * Prefix: referenced for the next decompression only (one call, or one
 * streamed frame). Referenced VARN_DDict: used for every frame, owned and
 * kept alive by the caller (with VARN_dp_multipleDDicts, all referenced
 * dictionaries are kept and each frame picks one by its dictionary ID);
 * null removes the dictionaries. Return 0 or an error. */
VARN_API size_t VARN_DCtx_loadDictionary(VARN_DCtx* dctx, const void* dict, size_t dictSize);
VARN_API size_t VARN_DCtx_loadDictionary_byReference(VARN_DCtx* dctx, const void* dict, size_t dictSize);
VARN_API size_t VARN_DCtx_loadDictionary_advanced(VARN_DCtx* dctx, const void* dict, size_t dictSize,
                                                  VARN_DictStorage storage, VARN_DictKind kind);
VARN_API size_t VARN_DCtx_refPrefix(VARN_DCtx* dctx, const void* prefix, size_t prefixSize);
VARN_API size_t VARN_DCtx_refPrefix_advanced(VARN_DCtx* dctx, const void* prefix, size_t prefixSize,
                                             VARN_DictKind kind);
VARN_API size_t VARN_DCtx_refDDict(VARN_DCtx* dctx, const VARN_DDict* ddict);

/* Dictionary IDs: 0 means "none" (raw content, no ID recorded, or not
 * readable). A decoder can read the ID a frame needs before choosing a
 * dictionary. */
VARN_API unsigned VARN_getDictID_fromDict(const void* dict, size_t dictSize); /* ID stored in a structured dictionary */
VARN_API unsigned VARN_getDictID_fromDDict(const VARN_DDict* ddict);
/* ID read from a structured dictionary; 0 for raw content or null. */
VARN_API unsigned VARN_getDictID_fromCDict(const VARN_CDict* cdict);
/* ID in the frame header; 0 when it names none, for an incomplete or
 * invalid header, and for a skippable frame. */
VARN_API unsigned VARN_getDictID_fromFrame(const void* src, size_t srcSize);

/* ======================================================================
 * Frame format and frame inspection
 * ====================================================================== */
/* A frame: magic number (standard format), header (descriptor, window,
 * dictionary ID, content size), blocks of at most VARN_BLOCKSIZE_MAX bytes
 * of content, optional 32-bit checksum. A skippable frame (magic
 * VARN_MAGIC_SKIPPABLE_START + 0..15, 32-bit size, content) carries
 * application data that decoders pass over. */
#define VARN_MAGIC_NUMBER 0xFD2FB528u
#define VARN_MAGIC_SKIPPABLE_START 0x184D2A50u
#define VARN_MAGIC_SKIPPABLE_MASK 0xFFFFFFF0u
#define VARN_BLOCKSIZE_MAX (1 << 17)
#define VARN_FRAMEHEADERSIZE_MAX 18
#define VARN_SKIPPABLEHEADERSIZE 8

typedef enum { VARN_regularKind = 0, VARN_skippableKind = 1 } VARN_FrameKind;

typedef struct {
  unsigned long long contentSize; /* or VARN_unknownSizeMark; content size for a skippable frame */
  unsigned long long windowBytes; /* memory the decoder needs for history */
  unsigned maxBlockBytes;         /* largest block content */
  VARN_FrameKind kind;
  unsigned headerBytes;           /* magic and header */
  unsigned dictionaryId;          /* 0: none */
  unsigned hasChecksum;
} VARN_FrameHeader;

/* Reads the header at the start of src into *header. Returns 0 when filled;
 * a positive count of header bytes needed when srcSize is too short (5 for an
 * empty source); or an error (errUnknownMagic, errUnsupportedFrameParameter,
 * errFrameNeedsTooMuchMemory). */
VARN_API size_t VARN_getFrameHeader(VARN_FrameHeader* header, const void* src, size_t srcSize);
VARN_API size_t VARN_getFrameHeader_advanced(VARN_FrameHeader* header, const void* src, size_t srcSize,
                                             VARN_Format format);
/* Header size from the descriptor byte at offset 4 (the magic is not
 * checked); errWrongSourceSize for fewer than 5 bytes. */
VARN_API size_t VARN_frameHeaderSize(const void* src, size_t srcSize);
/* 1 when buffer starts with the frame magic or a skippable magic (at least
 * 4 bytes), else 0. Frames of older format versions count as not frames. */
VARN_API unsigned VARN_isFrame(const void* buffer, size_t size);
/* 1 when buffer starts with a skippable magic, else 0. */
VARN_API unsigned VARN_isSkippableFrame(const void* buffer, size_t size);
/* Copies the content of the skippable frame at src into dst and stores its
 * magic variant (0..15) in *magicVariant when not null. Returns the content
 * size, or an error: errUnsupportedFrameParameter (not a skippable frame),
 * errWrongSourceSize (truncated), errDestinationTooSmall. */
VARN_API size_t VARN_readSkippableFrame(void* dst, size_t dstCapacity, unsigned* magicVariant,
                                        const void* src, size_t srcSize);
/* Writes a skippable frame of magic variant 0..15 holding srcSize bytes of
 * src. Returns srcSize + 8, or errDestinationTooSmall, errWrongSourceSize
 * (content above 4 GiB - 1), errParameterOutOfBounds (variant above 15). */
VARN_API size_t VARN_writeSkippableFrame(void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                                         unsigned magicVariant);

/* Sum of the content sizes of all frames in src (exactly srcSize bytes of
 * whole frames): VARN_unknownSizeMark when a frame does not record its size,
 * VARN_failedSizeMark on an invalid or truncated frame or an overflowing sum. */
VARN_API unsigned long long VARN_findDecompressedSize(const void* src, size_t srcSize);
/* Upper bound of the decoded size of all frames in src, also for frames that
 * do not record their size (blocks times the block maximum);
 * VARN_failedSizeMark on any error. */
VARN_API unsigned long long VARN_decompressBound(const void* src, size_t srcSize);
/* In-place decoding: the extra bytes a buffer needs beyond the decoded size
 * so that the compressed frames, placed at its end, can be decoded into its
 * start. Returns the margin, or an error (errCorruptData for anything that
 * is not a sequence of whole frames). */
VARN_API size_t VARN_decompressionMargin(const void* src, size_t srcSize);

/* ######################################################################
 * EXPERT INTERFACE
 * Explicit parameter records, custom allocation, static objects, memory
 * estimates, bufferless and block-level coding, the sequence-level
 * interface and the library's own building blocks. Each call keeps the
 * conventions above.
 * ###################################################################### */

/* ======================================================================
 * Expert: parameter records and parameter-set objects
 * ====================================================================== */
/* The seven match-finder parameters. In a parameter set, 0 means "from the level". */
typedef struct {
  unsigned windowSizeLog;     /* 10..31: largest back-reference distance is 1 << windowSizeLog */
  unsigned chainTableLog;     /* 6..30: chain table (hash chains) or binary tree entries */
  unsigned hashTableLog;      /* 6..30: main hash table entries */
  unsigned searchDepthLog;    /* 1..30: candidates examined per search */
  unsigned minMatchLength;    /* 3..7 */
  unsigned targetMatchLength; /* 0..131072: acceleration of strategy fast, or "good enough" length */
  unsigned strategy;          /* 1..9, a VARN_Strategy */
} VARN_CParams;

/* Frame flags; each counts as true when non-zero. */
typedef struct {
  int storeContentSize; /* write the content size into the frame header when known */
  int storeChecksum;    /* append the 32-bit content checksum */
  int omitDictID;       /* leave the dictionary ID out of the frame header */
} VARN_FParams;

typedef struct {
  VARN_CParams cParams;
  VARN_FParams fParams;
} VARN_Params;

/* Parameters of a level for an input of sizeHint bytes (0 = unknown) and a
 * dictionary of dictSize bytes: small inputs get smaller tables and window.
 * VARN_getParams adds the flags {content size, no checksum, dictionary ID}. */
VARN_API VARN_CParams VARN_getCParams(int level, unsigned long long sizeHint, size_t dictSize);
VARN_API VARN_Params VARN_getParams(int level, unsigned long long sizeHint, size_t dictSize);
/* 0 when every field is inside its bounds, else errParameterOutOfBounds. */
VARN_API size_t VARN_checkCParams(VARN_CParams cparams);
/* Clamps into bounds, then shrinks the tables for the source (0 = unknown) and dictionary size. */
VARN_API VARN_CParams VARN_adjustCParams(VARN_CParams cparams, unsigned long long srcSize, size_t dictSize);

/* Applies a record to a context, between frames (errOperationAtWrongStage
 * otherwise). All seven parameters are checked before any is set
 * (errParameterOutOfBounds, nothing changed). Return 0 or an error. */
VARN_API size_t VARN_CCtx_setCParams(VARN_CCtx* cctx, VARN_CParams cparams);
VARN_API size_t VARN_CCtx_setFParams(VARN_CCtx* cctx, VARN_FParams fparams);
VARN_API size_t VARN_CCtx_setParams(VARN_CCtx* cctx, VARN_Params params);

/* One frame with explicit parameters (checked first: errParameterOutOfBounds)
 * and an optional dictionary given as bytes. */
VARN_API size_t VARN_compress_advanced(VARN_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                                       size_t srcSize, const void* dict, size_t dictSize, VARN_Params params);

/* Parameter-set objects: a complete parameter set held apart from any
 * context, to apply to several contexts or digested dictionaries. Create
 * returns null on allocation failure; the set starts at level 3 with the
 * content size stored. Reset restores that; init sets only the level (taken
 * as given) and the content-size flag; init_advanced takes a record (checked
 * first). Set and get behave as VARN_CCtx_setParameter / getParameter
 * (errGeneric for a null set). Free returns 0 and accepts null. A set is
 * plain data used by one thread at a time. */
VARN_API VARN_CCtxParams* VARN_createCCtxParams(void);
VARN_API size_t VARN_freeCCtxParams(VARN_CCtxParams* params);
VARN_API size_t VARN_CCtxParams_reset(VARN_CCtxParams* params);
VARN_API size_t VARN_CCtxParams_init(VARN_CCtxParams* params, int level);
VARN_API size_t VARN_CCtxParams_init_advanced(VARN_CCtxParams* params, VARN_Params p);
VARN_API size_t VARN_CCtxParams_setParameter(VARN_CCtxParams* params, VARN_CParamId id, int value);
VARN_API size_t VARN_CCtxParams_getParameter(const VARN_CCtxParams* params, VARN_CParamId id, int* value);
/* Replaces every parameter of the context with the set (copied; the set may
 * be freed afterwards). errOperationAtWrongStage during a frame or while a
 * digested dictionary is referenced. */
VARN_API size_t VARN_CCtx_setParametersUsingCCtxParams(VARN_CCtx* cctx, const VARN_CCtxParams* params);

/* ======================================================================
 * Expert: digested dictionaries with explicit parameters
 * ====================================================================== */
/* As VARN_createCDict, but the bytes are referenced: they must stay valid and
 * unchanged while the dictionary lives. */
VARN_API VARN_CDict* VARN_createCDict_byReference(const void* dict, size_t dictSize, int level);
/* Created from explicit parameters, a dictionary always drives frames with its
 * own parameters. Null on any failure (allocation, corrupt dictionary,
 * exactly one allocator function, out-of-bounds parameters). */
VARN_API VARN_CDict* VARN_createCDict_advanced(const void* dict, size_t dictSize, VARN_DictStorage storage,
                                               VARN_DictKind kind, VARN_CParams cparams, VARN_CustomMem customMem);
VARN_API VARN_CDict* VARN_createCDict_advanced2(const void* dict, size_t dictSize, VARN_DictStorage storage,
                                                VARN_DictKind kind, const VARN_CCtxParams* params,
                                                VARN_CustomMem customMem);
/* The match-finder parameters the dictionary was built with. */
VARN_API VARN_CParams VARN_getCParamsFromCDict(const VARN_CDict* cdict);
/* VARN_compress_usingCDict with explicit frame flags. */
VARN_API size_t VARN_compress_usingCDict_advanced(VARN_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                                                  size_t srcSize, const VARN_CDict* cdict, VARN_FParams fparams);

/* As VARN_createDDict, with a choice of storage and kind and a custom
 * allocator (null when exactly one allocator function is given). */
VARN_API VARN_DDict* VARN_createDDict_byReference(const void* dict, size_t dictSize);
VARN_API VARN_DDict* VARN_createDDict_advanced(const void* dict, size_t dictSize, VARN_DictStorage storage,
                                               VARN_DictKind kind, VARN_CustomMem customMem);
/* The content (after the entropy header, for a structured dictionary) and its size. */
VARN_API const void* VARN_DDict_dictContent(const VARN_DDict* ddict);
VARN_API size_t VARN_DDict_dictSize(const VARN_DDict* ddict);

/* ======================================================================
 * Expert: custom allocators, static objects and memory use
 * ====================================================================== */
/* Objects whose memory comes from the caller's allocator (null when exactly
 * one function is given, or when allocation fails). */
VARN_API VARN_CCtx* VARN_createCCtx_advanced(VARN_CustomMem customMem);
VARN_API VARN_DCtx* VARN_createDCtx_advanced(VARN_CustomMem customMem);
VARN_API VARN_CStream* VARN_createCStream_advanced(VARN_CustomMem customMem);
VARN_API VARN_DStream* VARN_createDStream_advanced(VARN_CustomMem customMem);

/* Static objects live in the caller's buffer (8-byte aligned) and never
 * allocate: they return null when the buffer is null, misaligned or too
 * small, and fail later with errOutOfMemory when a frame needs more than the
 * buffer holds. The library never frees the buffer (the free functions
 * refuse a static object with errOutOfMemory); the caller releases it when
 * done. Size the buffer with the estimates below. */
VARN_API VARN_CCtx* VARN_initStaticCCtx(void* workspace, size_t workspaceSize);
VARN_API VARN_CStream* VARN_initStaticCStream(void* workspace, size_t workspaceSize);
VARN_API VARN_DCtx* VARN_initStaticDCtx(void* workspace, size_t workspaceSize);
VARN_API VARN_DStream* VARN_initStaticDStream(void* workspace, size_t workspaceSize);
/* The workspace (8-byte aligned, at least VARN_estimateCDictSize_advanced
 * bytes) becomes the dictionary; VARN_freeCDict refuses it. */
VARN_API const VARN_CDict* VARN_initStaticCDict(void* workspace, size_t workspaceSize, const void* dict,
                                                size_t dictSize, VARN_DictStorage storage, VARN_DictKind kind,
                                                VARN_CParams cparams);
/* The workspace (8-byte aligned) becomes the dictionary; never pass it to VARN_freeDDict. */
VARN_API const VARN_DDict* VARN_initStaticDDict(void* workspace, size_t workspaceSize, const void* dict,
                                                size_t dictSize, VARN_DictStorage storage, VARN_DictKind kind);

/* Memory an object holds now (0 for null), for accounting. */
VARN_API size_t VARN_sizeof_CCtx(const VARN_CCtx* cctx);
VARN_API size_t VARN_sizeof_CStream(const VARN_CStream* zcs);
VARN_API size_t VARN_sizeof_DCtx(const VARN_DCtx* dctx);
VARN_API size_t VARN_sizeof_DStream(const VARN_DStream* dctx);
VARN_API size_t VARN_sizeof_CDict(const VARN_CDict* cdict);
VARN_API size_t VARN_sizeof_DDict(const VARN_DDict* ddict);

/* Memory estimates: a static context (VARN_initStaticCCtx) of this many bytes is
 * large enough for the given parameters. They never allocate. The level
 * forms cover every level from 1 (or the level, when negative) up to the
 * given one and every input size; the CCtxParams forms return errGeneric
 * with workers set. The CStream forms add the streaming buffers. */
VARN_API size_t VARN_estimateCCtxSize(int level);
VARN_API size_t VARN_estimateCCtxSize_usingCParams(VARN_CParams cparams);
VARN_API size_t VARN_estimateCCtxSize_usingCCtxParams(const VARN_CCtxParams* params);
VARN_API size_t VARN_estimateCStreamSize(int level);
VARN_API size_t VARN_estimateCStreamSize_usingCParams(VARN_CParams cparams);
VARN_API size_t VARN_estimateCStreamSize_usingCCtxParams(const VARN_CCtxParams* params);
/* A dictionary copy too large for any buffer gives SIZE_MAX. In the
 * _advanced form a parameter field past its bounds gives
 * errParameterOutOfBounds (0 means "from the level", as in a parameter set). */
VARN_API size_t VARN_estimateCDictSize(size_t dictSize, int level);
VARN_API size_t VARN_estimateCDictSize_advanced(size_t dictSize, VARN_CParams cparams, VARN_DictStorage storage);
/* The decompression context alone (enough for one-shot decoding). */
VARN_API size_t VARN_estimateDCtxSize(void);
/* A decompression stream for frames of windows up to windowSize bytes. */
VARN_API size_t VARN_estimateDStreamSize(size_t windowSize);
/* The same for the window of the frame at src: errWrongSourceSize for an
 * incomplete header, errFrameNeedsTooMuchMemory above 2 GiB, header errors. */
VARN_API size_t VARN_estimateDStreamSize_fromFrame(const void* src, size_t srcSize);
VARN_API size_t VARN_estimateDDictSize(size_t dictSize, VARN_DictStorage storage);
/* Output buffer a stream decoder needs for a frame of this window and
 * content size (the content size when smaller). */
VARN_API size_t VARN_decodingBufferSize_min(unsigned long long windowSize, unsigned long long frameContentSize);

/* ======================================================================
 * Expert: decoder settings, copies and progress
 * ====================================================================== */
/* The window limit in bytes (1024..2^31, else errParameterOutOfBounds), and
 * the frame format: shortcuts of VARN_DCtx_setParameter, same stage rule. */
VARN_API size_t VARN_DCtx_setMaxWindowSize(VARN_DCtx* dctx, size_t maxWindowSize);
VARN_API size_t VARN_DCtx_setFormat(VARN_DCtx* dctx, VARN_Format format);

/* Copies the decoding state, parameters and dictionary references of src
 * into dst (not its streaming buffers): for bufferless decoding that
 * branches. Both contexts must be alive; no result. */
VARN_API void VARN_copyDCtx(VARN_DCtx* dst, const VARN_DCtx* src);
/* Copies a context that has begun a frame (VARN_compressBegin*) and
 * compressed nothing yet, so that many frames can start from one dictionary
 * load; pledgedSrcSize 0 means unknown. errOperationAtWrongStage otherwise. */
VARN_API size_t VARN_copyCCtx(VARN_CCtx* dstCCtx, const VARN_CCtx* srcCCtx, unsigned long long pledgedSrcSize);

/* Counters of the frame in progress (single-threaded: consumed and
 * produced, flushed equals produced, no jobs). */
typedef struct {
  unsigned long long bytesIngested; /* input taken by the frame, buffered or not */
  unsigned long long bytesConsumed; /* input compressed */
  unsigned long long bytesProduced; /* compressed output written */
  unsigned long long bytesFlushed;  /* output handed to the caller */
  unsigned jobId;
  unsigned workersActive;
} VARN_FrameProgression;
VARN_API VARN_FrameProgression VARN_getFrameProgression(const VARN_CCtx* cctx);

/* Starts the frame now, as the first working call would; inputSize is the
 * size of the whole frame when endOp is finishFrame. Returns 0, or
 * errOperationAtWrongStage (a streamed frame is already in progress),
 * errParameterOutOfBounds (endOp), and the frame-start errors of
 * VARN_compress2. */
VARN_API size_t VARN_CCtx_init_compressStream2(VARN_CCtx* cctx, VARN_EndDirective endOp, size_t inputSize);

/* ======================================================================
 * Expert: bufferless compression, frames piece by piece, and blocks
 * ====================================================================== */
/* Frames piece by piece: begin, continue with any number of chunks (each
 * chunk's history must stay in place while the frame runs), end with the
 * last chunk. Continue and end return the bytes written (possibly 0), or an
 * error (errDestinationTooSmall: give VARN_compressBound of the chunk plus a
 * block header; errWrongSourceSize when the total differs from a pledged
 * size; errOperationAtWrongStage without a begin). The frame header is
 * written by the first continue or end. Begin with a level: content size
 * not recorded, no checksum. */
VARN_API size_t VARN_compressBegin(VARN_CCtx* cctx, int level);
VARN_API size_t VARN_compressBegin_usingDict(VARN_CCtx* cctx, const void* dict, size_t dictSize, int level);
/* Explicit parameters; pledgedSrcSize 0 means an empty frame. */
VARN_API size_t VARN_compressBegin_advanced(VARN_CCtx* cctx, const void* dict, size_t dictSize,
                                            VARN_Params params, unsigned long long pledgedSrcSize);
/* With a digested dictionary: neither content size nor checksum. */
VARN_API size_t VARN_compressBegin_usingCDict(VARN_CCtx* cctx, const VARN_CDict* cdict);
/* pledgedSrcSize: VARN_unknownSizeMark when unknown. */
VARN_API size_t VARN_compressBegin_usingCDict_advanced(VARN_CCtx* cctx, const VARN_CDict* cdict,
                                                       VARN_FParams fparams, unsigned long long pledgedSrcSize);
VARN_API size_t VARN_compressContinue(VARN_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                                      size_t srcSize);
VARN_API size_t VARN_compressEnd(VARN_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                                 size_t srcSize);

/* Block level, without frames: after a begin, each call compresses one
 * headerless block of at most VARN_getBlockSize bytes (errWrongSourceSize
 * above); 0 means "not compressible, store it yourself" (as a raw block, and
 * tell the decoder with VARN_insertBlock). Earlier blocks stay history and
 * must stay in place. */
VARN_API size_t VARN_getBlockSize(const VARN_CCtx* cctx);
VARN_API size_t VARN_compressBlock(VARN_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                                   size_t srcSize);
/* The 3 bytes of an empty last raw block (ends a frame whose blocks the
 * caller wrote). Returns 3 or errDestinationTooSmall. */
VARN_API size_t VARN_writeLastEmptyBlock(void* dst, size_t dstCapacity);

/* ======================================================================
 * Expert: bufferless decompression and blocks
 * ====================================================================== */
/* Bufferless decoding: the caller hands over exactly the bytes asked for by
 * VARN_nextSrcSizeToDecompress and keeps all earlier output addressable as
 * history (a window's worth, or the whole frame). Buffered decoding
 * (VARN_decompressStream) takes input and output of any size and keeps its
 * own buffers. */
typedef enum {
  VARN_expectFrameHeader = 0,
  VARN_expectBlockHeader = 1,
  VARN_expectBlockBody = 2,
  VARN_expectLastBlockBody = 3,
  VARN_expectChecksum = 4,
  VARN_expectSkippableFrame = 5
} VARN_NextInputType;

/* Start a frame (with no dictionary, dictionary bytes, or a digested one).
 * Return 0, or errCorruptDictionary for bytes that do not load. */
VARN_API size_t VARN_decompressBegin(VARN_DCtx* dctx);
VARN_API size_t VARN_decompressBegin_usingDict(VARN_DCtx* dctx, const void* dict, size_t dictSize);
VARN_API size_t VARN_decompressBegin_usingDDict(VARN_DCtx* dctx, const VARN_DDict* ddict);
/* Exact input size the next VARN_decompressContinue takes (0: frame done). */
VARN_API size_t VARN_nextSrcSizeToDecompress(VARN_DCtx* dctx);
/* What that input is. */
VARN_API VARN_NextInputType VARN_nextInputType(VARN_DCtx* dctx);
/* Takes exactly VARN_nextSrcSizeToDecompress bytes (errWrongSourceSize
 * otherwise, and the call may be repeated with the right size). Returns the
 * bytes written (0 for headers), or an error. */
VARN_API size_t VARN_decompressContinue(VARN_DCtx* dctx, void* dst, size_t dstCapacity,
                                        const void* src, size_t srcSize);
/* Registers uncompressed bytes that the caller placed itself as history
 * (a block that VARN_compressBlock left raw). Returns blockSize. */
VARN_API size_t VARN_insertBlock(VARN_DCtx* dctx, const void* blockStart, size_t blockSize);
/* Decodes the content of one compressed block, without frame framing, after
 * a VARN_decompressBegin. Returns the bytes written or an error. */
VARN_API size_t VARN_decompressBlock(VARN_DCtx* dctx, void* dst, size_t dstCapacity,
                                     const void* src, size_t srcSize);

/* ======================================================================
 * Sequence-level interface
 * ====================================================================== */
/* One LZ sequence: literalLength literals, then matchSize bytes copied from
 * distance bytes back. A record with distance 0 and matchSize 0 is a block
 * delimiter: its literalLength literals end the block. */
typedef struct {
  unsigned distance;      /* 1 and up; 0 (with matchSize 0) marks a block delimiter */
  unsigned literalLength; /* literals before the match */
  unsigned matchSize;     /* match length, at least 3 */
  unsigned repeatCode;    /* on export: 1..3 when the match used a repeat offset, else 0; ignored on input */
} VARN_Sequence;

/* Records that export or a producer may need for srcSize bytes: srcSize / 3 + 1. */
VARN_API size_t VARN_sequenceBound(size_t srcSize);

/* Compresses src as VARN_compress2 does, but collects the sequences of every
 * block instead of keeping the frame: each block of 7 bytes or more gives its
 * sequences and then a delimiter with the block's last literals. Returns the
 * number of records written, or an error (errDestinationTooSmall when
 * outCapacity is too small: give at least VARN_sequenceBound(srcSize)). */
VARN_API size_t VARN_generateSequences(VARN_CCtx* cctx, VARN_Sequence* outSeqs, size_t outCapacity,
                                       const void* src, size_t srcSize);

/* Removes every delimiter in place, moving its literals to the following
 * record (those of a final delimiter are dropped). Returns the new count. */
VARN_API size_t VARN_mergeBlockDelimiters(VARN_Sequence* sequences, size_t count);

/* One frame of src described by the caller's sequences, with the parameters
 * set on the context (VARN_p_sequenceDelimiters: whether each block ends with
 * a delimiter; VARN_p_checkSequences: validate the sequences first;
 * VARN_p_externalRepSearch: search the distances for repeat offsets).
 * Sequences that cannot describe src (a zero distance, a match shorter than
 * 3, a distance before the start of the history, lengths that run past a
 * block) are refused in every mode. Returns the frame size or an error. The
 * context needs VARN_CCtx_reset(resetFrameState) before its parameters can
 * be changed again. */
VARN_API size_t VARN_compressSequences(VARN_CCtx* cctx, void* dst, size_t dstCapacity, const VARN_Sequence* inSeqs,
                                       size_t inSeqsSize, const void* src, size_t srcSize);

/* Where a copy of caller sequences stands across the blocks of one frame. */
typedef struct {
  unsigned index;            /* next record to read */
  unsigned positionInRecord; /* bytes of that record already taken by earlier blocks */
  size_t sourcePosition;     /* bytes of the frame covered so far */
} VARN_SequencePosition;

/* Copy one block's sequences into the context's sequence store, for a frame
 * begun on the context: with a delimiter ending the block (returns 0), or
 * without delimiters (returns the bytes the block was shortened by so that
 * no match is cut below the minimum). Errors: errInvalidExternalSequences. */
VARN_API size_t VARN_copySequencesToSeqStoreExplicitBlockDelim(VARN_CCtx* cctx, VARN_SequencePosition* position,
                                                               const VARN_Sequence* inSeqs, size_t inSeqsSize,
                                                               const void* src, size_t blockSize,
                                                               VARN_Switch externalRepSearch);
VARN_API size_t VARN_copySequencesToSeqStoreNoBlockDelim(VARN_CCtx* cctx, VARN_SequencePosition* position,
                                                         const VARN_Sequence* inSeqs, size_t inSeqsSize,
                                                         const void* src, size_t blockSize,
                                                         VARN_Switch externalRepSearch);

/* A candidate match for long-distance compression: literalSpan literals,
 * then matchSpan bytes from distance back. */
typedef struct {
  unsigned distance;
  unsigned literalSpan;
  unsigned matchSpan;
} VARN_RawSeq;

/* For the frame just begun (compressBegin*): the blocks consume these
 * matches in order, the strategy's finder covering the stretches between
 * them. The array is read and shortened in place while the frame runs.
 * errOperationAtWrongStage after the first block; errUnsupportedParameter
 * with long-distance matching. */
VARN_API size_t VARN_referenceExternalSequences(VARN_CCtx* cctx, VARN_RawSeq* seqs, size_t count);

/* An external producer of sequences, called for every block of 7 bytes or
 * more: it writes at most capacity records describing the whole block (a
 * final delimiter may carry its last literals) and returns their count; 0 or
 * more than capacity means failure. dict is null and dictSize 0. */
typedef size_t (*VARN_sequenceProducer_F)(void* state, VARN_Sequence* outSeqs, size_t capacity, const void* src,
                                          size_t srcSize, const void* dict, size_t dictSize, int level,
                                          size_t windowSize);
/* Takes effect at the next frame; a null function unregisters. When the
 * producer fails, the block is compressed by the strategy's own finder with
 * VARN_p_producerFallback, else the frame fails with
 * errExternalProducerFailed. */
VARN_API void VARN_registerSequenceProducer(VARN_CCtx* cctx, void* state, VARN_sequenceProducer_F produce);

/* ======================================================================
 * Expert entry points: the pieces the one-shot and block-level paths are
 * built from, for callers that drive frames and blocks themselves
 * ====================================================================== */
/* What a parameter set is resolved for: it decides whether a dictionary's
 * size may enlarge the tables. */
typedef enum {
  VARN_paramsForContext = 0, /* no dictionary, or one loaded or copied into the context */
  VARN_paramsForAttach = 1,  /* an attached digested dictionary: its size must not grow the tables */
  VARN_paramsForCDict = 2,   /* sizing the tables of a digested dictionary */
  VARN_paramsForQuery = 3    /* what the public queries use */
} VARN_CParamMode;

/* How densely dictionary content is indexed when it is inserted. */
typedef enum { VARN_sparseLoad = 0, VARN_denseLoad = 1 } VARN_LoadMethod;

/* Library records that only the library creates; callers pass them on. */
typedef struct VARN_BlockEntropyState_s VARN_BlockEntropyState; /* tables and repeat offsets carried between blocks */
typedef struct VARN_EntropyTables_s VARN_EntropyTables;         /* decoding tables and repeat offsets */

/* chainTableLog - 1 for the binary-tree strategies (two entries per position), else chainTableLog. */
VARN_API unsigned VARN_cycleLog(unsigned chainTableLog, VARN_Strategy strategy);
/* The match-finder parameters a parameter set gives for an input of sizeHint
 * bytes (VARN_unknownSizeMark when unknown) and a dictionary of dictSize. */
VARN_API VARN_CParams VARN_getCParamsFromCCtxParams(const VARN_CCtxParams* params, unsigned long long sizeHint,
                                                    size_t dictSize, VARN_CParamMode mode);
/* Repeat offsets 1, 4, 8 and no reusable table. */
VARN_API void VARN_reset_compressedBlockState(VARN_BlockEntropyState* state);
/* No repeat code can match until real offsets have been seen: used when a
 * block must not depend on the history of the blocks before it. */
VARN_API void VARN_invalidateRepCodes(VARN_CCtx* cctx);
/* One whole frame with a complete parameter set and an optional dictionary. */
VARN_API size_t VARN_compress_advanced_internal(VARN_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                                                size_t srcSize, const void* dict, size_t dictSize,
                                                const VARN_CCtxParams* params);
/* Begins a frame with a complete parameter set, and a dictionary given as
 * bytes (of the given kind, indexed by the load method) or digested;
 * pledgedSrcSize is VARN_unknownSizeMark when unknown. */
VARN_API size_t VARN_compressBegin_advanced_internal(VARN_CCtx* cctx, const void* dict, size_t dictSize,
                                                     VARN_DictKind kind, VARN_LoadMethod loadMethod,
                                                     const VARN_CDict* cdict, const VARN_CCtxParams* params,
                                                     unsigned long long pledgedSrcSize);
/* Reads the entropy section of a structured dictionary into tables: the size
 * of the dictionary header (magic through repeat offsets), or an error. */
VARN_API size_t VARN_loadDEntropy(VARN_EntropyTables* tables, const void* dict, size_t dictSize);
/* Records a job pool for multi-threaded compression; no effect in this build. Returns 0. */
VARN_API size_t VARN_CCtx_refThreadPool(VARN_CCtx* cctx, void* pool);

/* ======================================================================
 * Expert: tracing hooks
 * ====================================================================== */
/* Record handed to the host's decompression/compression end hook. */
typedef struct {
  unsigned libraryVersion;
  unsigned isStreaming;
  unsigned dictionaryId;
  unsigned dictionaryCold;
  size_t dictionaryBytes;
  size_t rawBytes;
  size_t packedBytes;
  const void* compressionParams;
  const VARN_CCtx* compressionContext;
  const VARN_DCtx* decompressionContext;
} VARN_TraceRecord;

/* Optional tracing hooks. The host program may define these; the library binds
 * them weakly and never calls a hook the host did not define. A begin hook
 * returning 0 disables the matching end call. They are called on the thread
 * that runs the frame: begin when a frame starts, end when it is complete
 * (the record is valid during the call only). */
unsigned long long VARN_trace_decompress_begin(const VARN_DCtx* dctx);
void VARN_trace_decompress_end(unsigned long long handle, const VARN_TraceRecord* record);
unsigned long long VARN_trace_compress_begin(const VARN_CCtx* cctx);
void VARN_trace_compress_end(unsigned long long handle, const VARN_TraceRecord* record);

/* ======================================================================
 * Multi-threaded compression: entry points that cannot be used in this build
 * ====================================================================== */
/* Always null: this build has no worker threads. */
VARN_API VARN_CCtx* VARNMT_createCCtx_advanced(unsigned nbWorkers, VARN_CustomMem customMem, void* pool);
/* Always 0: no worker holds pending output. */
VARN_API size_t VARN_toFlushNow(VARN_CCtx* cctx);

/* ======================================================================
 * Hashing: the XXH32 / XXH64 interface (version 0.8.1), exported under VARN_
 * ====================================================================== */
/* One-shot: VARN_XXH32 / VARN_XXH64 of length bytes with a seed (the frame
 * checksum is the low 32 bits of VARN_XXH64 with seed 0). Streaming: create a
 * state (null when memory runs out), reset it with a seed, update with any
 * number of pieces, digest (the state may go on being updated); free accepts
 * null. Canonical forms are the big-endian byte representation of a hash.
 * A state is used by one thread at a time. */
typedef struct VARN_XXH32_state_s VARN_XXH32_state_t;
typedef struct VARN_XXH64_state_s VARN_XXH64_state_t;
typedef struct { unsigned char digest[4]; } VARN_XXH32_canonical_t;
typedef struct { unsigned char digest[8]; } VARN_XXH64_canonical_t;
typedef enum { VARN_XXH_OK = 0, VARN_XXH_ERROR = 1 } VARN_XXH_errorcode;

VARN_API unsigned VARN_XXH_versionNumber(void); /* 801 */
VARN_API uint32_t VARN_XXH32(const void* input, size_t length, uint32_t seed);
VARN_API VARN_XXH32_state_t* VARN_XXH32_createState(void);
VARN_API VARN_XXH_errorcode VARN_XXH32_freeState(VARN_XXH32_state_t* state);
VARN_API void VARN_XXH32_copyState(VARN_XXH32_state_t* dst, const VARN_XXH32_state_t* src);
VARN_API VARN_XXH_errorcode VARN_XXH32_reset(VARN_XXH32_state_t* state, uint32_t seed);
VARN_API VARN_XXH_errorcode VARN_XXH32_update(VARN_XXH32_state_t* state, const void* input, size_t length);
VARN_API uint32_t VARN_XXH32_digest(const VARN_XXH32_state_t* state);
VARN_API void VARN_XXH32_canonicalFromHash(VARN_XXH32_canonical_t* dst, uint32_t hash);
VARN_API uint32_t VARN_XXH32_hashFromCanonical(const VARN_XXH32_canonical_t* src);
VARN_API uint64_t VARN_XXH64(const void* input, size_t length, uint64_t seed);
VARN_API VARN_XXH64_state_t* VARN_XXH64_createState(void);
VARN_API VARN_XXH_errorcode VARN_XXH64_freeState(VARN_XXH64_state_t* state);
VARN_API void VARN_XXH64_copyState(VARN_XXH64_state_t* dst, const VARN_XXH64_state_t* src);
VARN_API VARN_XXH_errorcode VARN_XXH64_reset(VARN_XXH64_state_t* state, uint64_t seed);
VARN_API VARN_XXH_errorcode VARN_XXH64_update(VARN_XXH64_state_t* state, const void* input, size_t length);
VARN_API uint64_t VARN_XXH64_digest(const VARN_XXH64_state_t* state);
VARN_API void VARN_XXH64_canonicalFromHash(VARN_XXH64_canonical_t* dst, uint64_t hash);
VARN_API uint64_t VARN_XXH64_hashFromCanonical(const VARN_XXH64_canonical_t* src);

/* ######################################################################
 * DEPRECATED
 * Older entry points, kept so that existing callers build and behave as
 * before. New code uses the replacement named with each group.
 * ###################################################################### */

/* ======================================================================
 * Deprecated: streaming initialisers and calls
 * Replacement: VARN_CCtx_reset, VARN_CCtx_setParameter,
 * VARN_CCtx_setPledgedSrcSize, VARN_CCtx_loadDictionary / refCDict, then
 * VARN_compressStream2; VARN_DCtx_reset and the VARN_DCtx dictionary calls,
 * then VARN_decompressStream.
 * ====================================================================== */
/* Initialisation shortcuts: each forgets the frame in progress first.
 * pledgedSrcSize 0 means unknown, except in VARN_initCStream_advanced with
 * storeContentSize set, and in the cdict variant and the internal one, where
 * VARN_unknownSizeMark means unknown. The plain, _srcSize and _usingDict
 * forms release every dictionary first (_usingDict then loads a copy) and
 * set the level; _advanced replaces the match-finder parameters and frame
 * flags (errParameterOutOfBounds); _usingCDict references cdict. Return 0 or
 * an error. */
VARN_API size_t VARN_initCStream(VARN_CStream* zcs, int level);
VARN_API size_t VARN_initCStream_srcSize(VARN_CStream* zcs, int level, unsigned long long pledgedSrcSize);
VARN_API size_t VARN_initCStream_usingDict(VARN_CStream* zcs, const void* dict, size_t dictSize, int level);
VARN_API size_t VARN_initCStream_advanced(VARN_CStream* zcs, const void* dict, size_t dictSize, VARN_Params params,
                                          unsigned long long pledgedSrcSize);
VARN_API size_t VARN_initCStream_usingCDict(VARN_CStream* zcs, const VARN_CDict* cdict);
VARN_API size_t VARN_initCStream_usingCDict_advanced(VARN_CStream* zcs, const VARN_CDict* cdict,
                                                     VARN_FParams fparams, unsigned long long pledgedSrcSize);
/* Forgets the frame in progress and pledges a size; keeps parameters and
 * dictionaries. */
VARN_API size_t VARN_resetCStream(VARN_CStream* zcs, unsigned long long pledgedSrcSize);
/* Copies dict when given (else references cdict) and replaces every parameter. */
VARN_API size_t VARN_initCStream_internal(VARN_CStream* zcs, const void* dict, size_t dictSize,
                                          const VARN_CDict* cdict, const VARN_CCtxParams* params,
                                          unsigned long long pledgedSrcSize);
/* VARN_compressStream2 with keepGoing; returns a hint of the input size that
 * completes the next block. */
VARN_API size_t VARN_compressStream(VARN_CStream* zcs, VARN_OutBuffer* output, VARN_InBuffer* input);
/* VARN_compressStream2 with flushNow and no new input: bytes still held after
 * the flush (0: all delivered). */
VARN_API size_t VARN_flushStream(VARN_CStream* zcs, VARN_OutBuffer* output);
/* VARN_compressStream2 with finishFrame and no new input: 0 once the frame
 * is complete; otherwise an estimate of the bytes left. */
VARN_API size_t VARN_endStream(VARN_CStream* zcs, VARN_OutBuffer* output);

/* Forget the frame in progress; _usingDict loads a copy of the dictionary,
 * _usingDDict references one, the plain form drops the dictionary. They
 * return the size of the first input wanted (5; 1 in the magic-less format)
 * or an error. */
VARN_API size_t VARN_initDStream(VARN_DStream* dctx);
VARN_API size_t VARN_initDStream_usingDict(VARN_DStream* dctx, const void* dict, size_t dictSize);
VARN_API size_t VARN_initDStream_usingDDict(VARN_DStream* dctx, const VARN_DDict* ddict);
/* Forgets the frame in progress, keeps the dictionary; returns 5 (or 1). */
VARN_API size_t VARN_resetDStream(VARN_DStream* dctx);

/* ======================================================================
 * Deprecated: other names of the same functions
 * ====================================================================== */
/* As VARN_getFrameContentSize, but 0 for both sentinels (so an unknown size
 * and an empty frame look alike). Replacement: VARN_getFrameContentSize. */
VARN_API unsigned long long VARN_getDecompressedSize(const void* src, size_t srcSize);
/* Identical to the function named without the suffix. */
VARN_API size_t VARN_compressBegin_usingDict_deprecated(VARN_CCtx* cctx, const void* dict, size_t dictSize,
                                                        int level);
VARN_API size_t VARN_compressBegin_usingCDict_deprecated(VARN_CCtx* cctx, const VARN_CDict* cdict);
VARN_API size_t VARN_compressContinue_public(VARN_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                                             size_t srcSize);
VARN_API size_t VARN_compressEnd_public(VARN_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                                        size_t srcSize);
VARN_API size_t VARN_compressBlock_deprecated(VARN_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                                              size_t srcSize);
VARN_API size_t VARN_decompressBlock_deprecated(VARN_DCtx* dctx, void* dst, size_t dstCapacity,
                                                const void* src, size_t srcSize);

#ifdef __cplusplus
}
#endif
#endif /* VARN_H */
