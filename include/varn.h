/*
 * varn.h - the main interface of the VARN compression library.
 *
 * Plain C99. Every function that returns a byte count returns a size_t that
 * may be an error (test it with VARN_isError). Objects are opaque and owned by
 * the caller; nothing is global, nothing is read from the environment.
 *
 * The header is organised by subsystem; each section begins with a banner.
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

VARN_API unsigned VARN_versionNumber(void);       /* 10505 */
VARN_API const char* VARN_versionString(void);    /* "1.5.5" */

VARN_API unsigned VARN_isError(size_t result);
VARN_API const char* VARN_getErrorName(size_t result);
VARN_API VARN_ErrorKind VARN_getErrorCode(size_t result);

/* ======================================================================
 * Shared types
 * ====================================================================== */
typedef void* (*VARN_allocFunction)(void* opaque, size_t size);
typedef void (*VARN_freeFunction)(void* opaque, void* address);
/* Caller-supplied allocator: give both functions or neither (default allocator). */
typedef struct {
  VARN_allocFunction customAlloc;
  VARN_freeFunction customFree;
  void* opaque;
} VARN_CustomMem;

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

typedef enum {
  VARN_resetFrameState = 1,
  VARN_resetSettings = 2,
  VARN_resetEverything = 3
} VARN_ResetDirective;

typedef struct VARN_CCtx_s VARN_CCtx;
typedef VARN_CCtx VARN_CStream;
typedef struct VARN_DCtx_s VARN_DCtx;
typedef VARN_DCtx VARN_DStream;
typedef struct VARN_CDict_s VARN_CDict;
typedef struct VARN_DDict_s VARN_DDict;
typedef struct VARN_CCtxParams_s VARN_CCtxParams;

/* ======================================================================
 * Frame format and frame inspection
 * ====================================================================== */
#define VARN_MAGIC_NUMBER 0xFD2FB528u
#define VARN_MAGIC_SKIPPABLE_START 0x184D2A50u
#define VARN_MAGIC_SKIPPABLE_MASK 0xFFFFFFF0u
#define VARN_BLOCKSIZE_MAX (1 << 17)
#define VARN_FRAMEHEADERSIZE_MAX 18
#define VARN_SKIPPABLEHEADERSIZE 8

/* 64-bit content-size sentinels (not size_t error results). */
#define VARN_unknownSizeMark (0ULL - 1)
#define VARN_failedSizeMark (0ULL - 2)

typedef enum {
  VARN_formatStandard = 0, /* frames begin with the magic number */
  VARN_formatMagicless = 1 /* frames begin directly with the header descriptor */
} VARN_Format;

typedef enum { VARN_regularKind = 0, VARN_skippableKind = 1 } VARN_FrameKind;

typedef struct {
  unsigned long long contentSize; /* or VARN_unknownSizeMark; content size for a skippable frame */
  unsigned long long windowBytes;
  unsigned maxBlockBytes;
  VARN_FrameKind kind;
  unsigned headerBytes;
  unsigned dictionaryId;
  unsigned hasChecksum;
} VARN_FrameHeader;

/* 0 when filled; a positive count of header bytes needed; or an error. */
VARN_API size_t VARN_getFrameHeader(VARN_FrameHeader* header, const void* src, size_t srcSize);
VARN_API size_t VARN_getFrameHeader_advanced(VARN_FrameHeader* header, const void* src, size_t srcSize,
                                             VARN_Format format);
VARN_API size_t VARN_frameHeaderSize(const void* src, size_t srcSize);
VARN_API unsigned VARN_isFrame(const void* buffer, size_t size);
VARN_API unsigned VARN_isSkippableFrame(const void* buffer, size_t size);
VARN_API size_t VARN_readSkippableFrame(void* dst, size_t dstCapacity, unsigned* magicVariant,
                                        const void* src, size_t srcSize);
VARN_API unsigned VARN_getDictID_fromFrame(const void* src, size_t srcSize);

VARN_API unsigned long long VARN_getFrameContentSize(const void* src, size_t srcSize);
VARN_API unsigned long long VARN_getDecompressedSize(const void* src, size_t srcSize);
VARN_API size_t VARN_findFrameCompressedSize(const void* src, size_t srcSize);
VARN_API unsigned long long VARN_findDecompressedSize(const void* src, size_t srcSize);
VARN_API unsigned long long VARN_decompressBound(const void* src, size_t srcSize);
VARN_API size_t VARN_decompressionMargin(const void* src, size_t srcSize);

/* ======================================================================
 * Decompression context and one-shot decompression
 * ====================================================================== */
VARN_API VARN_DCtx* VARN_createDCtx(void);
VARN_API VARN_DCtx* VARN_createDCtx_advanced(VARN_CustomMem customMem);
VARN_API VARN_DCtx* VARN_initStaticDCtx(void* workspace, size_t workspaceSize);
VARN_API size_t VARN_freeDCtx(VARN_DCtx* dctx);
VARN_API size_t VARN_sizeof_DCtx(const VARN_DCtx* dctx);
VARN_API size_t VARN_estimateDCtxSize(void);
VARN_API void VARN_copyDCtx(VARN_DCtx* dst, const VARN_DCtx* src);

VARN_API VARN_DStream* VARN_createDStream(void);
VARN_API VARN_DStream* VARN_createDStream_advanced(VARN_CustomMem customMem);
VARN_API VARN_DStream* VARN_initStaticDStream(void* workspace, size_t workspaceSize);
VARN_API size_t VARN_freeDStream(VARN_DStream* dctx);
VARN_API size_t VARN_sizeof_DStream(const VARN_DStream* dctx);

VARN_API size_t VARN_decompress(void* dst, size_t dstCapacity, const void* src, size_t srcSize);
VARN_API size_t VARN_decompressDCtx(VARN_DCtx* dctx, void* dst, size_t dstCapacity,
                                    const void* src, size_t srcSize);
VARN_API size_t VARN_decompress_usingDict(VARN_DCtx* dctx, void* dst, size_t dstCapacity,
                                          const void* src, size_t srcSize,
                                          const void* dict, size_t dictSize);
VARN_API size_t VARN_decompress_usingDDict(VARN_DCtx* dctx, void* dst, size_t dstCapacity,
                                           const void* src, size_t srcSize, const VARN_DDict* ddict);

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
 * returning 0 disables the matching end call. */
unsigned long long VARN_trace_decompress_begin(const VARN_DCtx* dctx);
void VARN_trace_decompress_end(unsigned long long handle, const VARN_TraceRecord* record);
unsigned long long VARN_trace_compress_begin(const VARN_CCtx* cctx);
void VARN_trace_compress_end(unsigned long long handle, const VARN_TraceRecord* record);

/* ======================================================================
 * Streaming decompression and decoder parameters
 * ====================================================================== */

/* ======================================================================
 * Decompression dictionaries
 * ====================================================================== */

/* ======================================================================
 * Compression parameters and levels
 * ====================================================================== */

/* ======================================================================
 * Compression context and frames
 * ====================================================================== */

/* ======================================================================
 * Streaming compression
 * ====================================================================== */

/* ======================================================================
 * Compression dictionaries
 * ====================================================================== */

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

#ifdef __cplusplus
}
#endif
#endif /* VARN_H */
