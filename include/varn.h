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
/* Bufferless decoding: the caller hands over exactly the bytes asked for by
 * VARN_nextSrcSizeToDecompress and keeps all earlier output addressable as
 * history. Buffered decoding (VARN_decompressStream) takes input and output of
 * any size and keeps its own buffers. */
typedef enum {
  VARN_expectFrameHeader = 0,
  VARN_expectBlockHeader = 1,
  VARN_expectBlockBody = 2,
  VARN_expectLastBlockBody = 3,
  VARN_expectChecksum = 4,
  VARN_expectSkippableFrame = 5
} VARN_NextInputType;

VARN_API size_t VARN_decompressBegin(VARN_DCtx* dctx);
VARN_API size_t VARN_decompressBegin_usingDict(VARN_DCtx* dctx, const void* dict, size_t dictSize);
VARN_API size_t VARN_decompressBegin_usingDDict(VARN_DCtx* dctx, const VARN_DDict* ddict);
VARN_API size_t VARN_nextSrcSizeToDecompress(VARN_DCtx* dctx);
VARN_API VARN_NextInputType VARN_nextInputType(VARN_DCtx* dctx);
/* Bytes written (0 for headers), or an error. */
VARN_API size_t VARN_decompressContinue(VARN_DCtx* dctx, void* dst, size_t dstCapacity,
                                        const void* src, size_t srcSize);
/* Registers uncompressed bytes that the caller placed itself as history. */
VARN_API size_t VARN_insertBlock(VARN_DCtx* dctx, const void* blockStart, size_t blockSize);
/* Decodes the content of one compressed block, without frame framing. */
VARN_API size_t VARN_decompressBlock(VARN_DCtx* dctx, void* dst, size_t dstCapacity,
                                     const void* src, size_t srcSize);
VARN_API size_t VARN_decompressBlock_deprecated(VARN_DCtx* dctx, void* dst, size_t dstCapacity,
                                                const void* src, size_t srcSize);

/* 0 when a frame was completely decoded and flushed; otherwise a hint of the
 * input size wanted next (never 0); or an error. */
VARN_API size_t VARN_decompressStream(VARN_DStream* dctx, VARN_OutBuffer* output, VARN_InBuffer* input);
VARN_API size_t VARN_decompressStream_simpleArgs(VARN_DCtx* dctx, void* dst, size_t dstCapacity, size_t* dstPos,
                                                 const void* src, size_t srcSize, size_t* srcPos);
VARN_API size_t VARN_initDStream(VARN_DStream* dctx);
VARN_API size_t VARN_initDStream_usingDict(VARN_DStream* dctx, const void* dict, size_t dictSize);
VARN_API size_t VARN_initDStream_usingDDict(VARN_DStream* dctx, const VARN_DDict* ddict);
VARN_API size_t VARN_resetDStream(VARN_DStream* dctx);

typedef enum {
  VARN_dp_maxWindowLog = 100,   /* 10..31, 0 = default (27): largest window accepted by buffered decoding */
  VARN_dp_frameFormat = 1000,   /* VARN_Format */
  VARN_dp_stableOutput = 1001,  /* 1: the caller's output buffer stays in place for the whole frame */
  VARN_dp_ignoreChecksum = 1002,
  VARN_dp_multipleDDicts = 1003, /* 1: referenced dictionaries are kept and chosen per frame by ID */
  VARN_dp_plainHuffman = 1004   /* 1: no platform-specific Huffman decoding loops */
} VARN_DParamId;

/* Bounds of a parameter; error is non-zero (an error result) for an unknown id.
 * Shared with the compression parameters. */
typedef struct {
  size_t error;
  int lowerBound;
  int upperBound;
} VARN_Bounds;

VARN_API size_t VARN_DCtx_setParameter(VARN_DCtx* dctx, VARN_DParamId param, int value);
VARN_API size_t VARN_DCtx_getParameter(VARN_DCtx* dctx, VARN_DParamId param, int* value);
VARN_API VARN_Bounds VARN_dParam_getBounds(VARN_DParamId param);
VARN_API size_t VARN_DCtx_setMaxWindowSize(VARN_DCtx* dctx, size_t maxWindowSize);
VARN_API size_t VARN_DCtx_setFormat(VARN_DCtx* dctx, VARN_Format format);
VARN_API size_t VARN_DCtx_reset(VARN_DCtx* dctx, VARN_ResetDirective reset);

VARN_API size_t VARN_DStreamInSize(void);  /* 131075: one full block and its header */
VARN_API size_t VARN_DStreamOutSize(void); /* 131072 */
VARN_API size_t VARN_decodingBufferSize_min(unsigned long long windowSize, unsigned long long frameContentSize);
VARN_API size_t VARN_estimateDStreamSize(size_t windowSize);
VARN_API size_t VARN_estimateDStreamSize_fromFrame(const void* src, size_t srcSize);


/* ======================================================================
 * Decompression dictionaries
 * ====================================================================== */
/* How dictionary bytes are interpreted (shared with compression dictionaries). */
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

VARN_API VARN_DDict* VARN_createDDict(const void* dict, size_t dictSize);
VARN_API VARN_DDict* VARN_createDDict_byReference(const void* dict, size_t dictSize);
VARN_API VARN_DDict* VARN_createDDict_advanced(const void* dict, size_t dictSize, VARN_DictStorage storage,
                                               VARN_DictKind kind, VARN_CustomMem customMem);
/* The workspace (8-byte aligned) becomes the dictionary; never pass it to VARN_freeDDict. */
VARN_API const VARN_DDict* VARN_initStaticDDict(void* workspace, size_t workspaceSize, const void* dict,
                                                size_t dictSize, VARN_DictStorage storage, VARN_DictKind kind);
VARN_API size_t VARN_freeDDict(VARN_DDict* ddict);
VARN_API size_t VARN_estimateDDictSize(size_t dictSize, VARN_DictStorage storage);
VARN_API size_t VARN_sizeof_DDict(const VARN_DDict* ddict);
VARN_API unsigned VARN_getDictID_fromDDict(const VARN_DDict* ddict);
VARN_API const void* VARN_DDict_dictContent(const VARN_DDict* ddict);
VARN_API size_t VARN_DDict_dictSize(const VARN_DDict* ddict);
/* ID stored in a structured dictionary; 0 for raw content. */
VARN_API unsigned VARN_getDictID_fromDict(const void* dict, size_t dictSize);

/* Dictionary of a context: loaded (digested by the context), prefix (next
 * decompression only), or referenced. Only between frames. */
VARN_API size_t VARN_DCtx_loadDictionary(VARN_DCtx* dctx, const void* dict, size_t dictSize);
VARN_API size_t VARN_DCtx_loadDictionary_byReference(VARN_DCtx* dctx, const void* dict, size_t dictSize);
VARN_API size_t VARN_DCtx_loadDictionary_advanced(VARN_DCtx* dctx, const void* dict, size_t dictSize,
                                                  VARN_DictStorage storage, VARN_DictKind kind);
VARN_API size_t VARN_DCtx_refPrefix(VARN_DCtx* dctx, const void* prefix, size_t prefixSize);
VARN_API size_t VARN_DCtx_refPrefix_advanced(VARN_DCtx* dctx, const void* prefix, size_t prefixSize,
                                             VARN_DictKind kind);
VARN_API size_t VARN_DCtx_refDDict(VARN_DCtx* dctx, const VARN_DDict* ddict);


/* ======================================================================
 * Compression parameters and levels
 * ====================================================================== */
#define VARN_CLEVEL_DEFAULT 3
#define VARN_CLEVEL_MIN (-131072)
#define VARN_CLEVEL_MAX 22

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

typedef enum { VARN_switchAuto = 0, VARN_switchOn = 1, VARN_switchOff = 2 } VARN_Switch;

typedef enum {
  VARN_attachAuto = 0,
  VARN_attachForce = 1,
  VARN_copyForce = 2,
  VARN_reloadForce = 3
} VARN_DictAttachMode;

/* Parameter identifiers of VARN_CCtx_setParameter / VARN_CCtxParams_setParameter. */
typedef enum {
  VARN_p_frameFormat = 10,
  VARN_p_level = 100,
  VARN_p_windowSizeLog = 101,
  VARN_p_hashTableLog = 102,
  VARN_p_chainTableLog = 103,
  VARN_p_searchDepthLog = 104,
  VARN_p_minMatchLength = 105,
  VARN_p_targetMatchLength = 106,
  VARN_p_strategy = 107,
  VARN_p_longDistanceMode = 160,
  VARN_p_ldmHashTableLog = 161,
  VARN_p_ldmMinMatchLength = 162,
  VARN_p_ldmBucketLog = 163,
  VARN_p_ldmInsertRateLog = 164,
  VARN_p_storeContentSize = 200,
  VARN_p_storeChecksum = 201,
  VARN_p_storeDictID = 202,
  VARN_p_workerCount = 400,
  VARN_p_mtJobSize = 401,
  VARN_p_jobOverlapLog = 402,
  VARN_p_mtContentCuts = 500,
  VARN_p_strictWindow = 1000,
  VARN_p_dictAttachMode = 1001,
  VARN_p_literalMode = 1002,
  VARN_p_targetBlockSize = 1003,
  VARN_p_sourceSizeHint = 1004,
  VARN_p_dedicatedDictSearch = 1005,
  VARN_p_stableInput = 1006,
  VARN_p_stableOutput = 1007,
  VARN_p_sequenceDelimiters = 1008,
  VARN_p_checkSequences = 1009,
  VARN_p_blockSplitting = 1010,
  VARN_p_rowMatching = 1011,
  VARN_p_prefixDeterminism = 1012,
  VARN_p_prefetchDictTables = 1013,
  VARN_p_producerFallback = 1014,
  VARN_p_blockSizeLimit = 1015,
  VARN_p_externalRepSearch = 1016,
  /* Never valid identifiers: they give the enumeration the range of int, so
   * that any value a caller passes is a value of the type. */
  VARN_p_reservedLowest = -2147483647 - 1,
  VARN_p_reservedHighest = 2147483647
} VARN_CParamId;

/* Bounds of a parameter (VARN_Bounds is declared with the decoder parameters). */
VARN_API VARN_Bounds VARN_cParam_getBounds(VARN_CParamId id);

VARN_API int VARN_minCLevel(void);     /* -131072 */
VARN_API int VARN_maxCLevel(void);     /* 22 */
VARN_API int VARN_defaultCLevel(void); /* 3 */

/* Parameters of a level for an input of sizeHint bytes (0 = unknown) and a dictionary. */
VARN_API VARN_CParams VARN_getCParams(int level, unsigned long long sizeHint, size_t dictSize);
VARN_API VARN_Params VARN_getParams(int level, unsigned long long sizeHint, size_t dictSize);
/* 0 when every field is inside its bounds, else an error. */
VARN_API size_t VARN_checkCParams(VARN_CParams cparams);
/* Clamps into bounds, then shrinks the tables for the source (0 = unknown) and dictionary size. */
VARN_API VARN_CParams VARN_adjustCParams(VARN_CParams cparams, unsigned long long srcSize, size_t dictSize);

/* Parameter-set objects. */
VARN_API VARN_CCtxParams* VARN_createCCtxParams(void);
VARN_API size_t VARN_freeCCtxParams(VARN_CCtxParams* params);
VARN_API size_t VARN_CCtxParams_reset(VARN_CCtxParams* params);
VARN_API size_t VARN_CCtxParams_init(VARN_CCtxParams* params, int level);
VARN_API size_t VARN_CCtxParams_init_advanced(VARN_CCtxParams* params, VARN_Params p);
VARN_API size_t VARN_CCtxParams_setParameter(VARN_CCtxParams* params, VARN_CParamId id, int value);
VARN_API size_t VARN_CCtxParams_getParameter(const VARN_CCtxParams* params, VARN_CParamId id, int* value);

/* Parameters of a context: they take effect when the next frame starts. */
VARN_API size_t VARN_CCtx_setParameter(VARN_CCtx* cctx, VARN_CParamId id, int value);
VARN_API size_t VARN_CCtx_getParameter(const VARN_CCtx* cctx, VARN_CParamId id, int* value);
VARN_API size_t VARN_CCtx_setParametersUsingCCtxParams(VARN_CCtx* cctx, const VARN_CCtxParams* params);
VARN_API size_t VARN_CCtx_setCParams(VARN_CCtx* cctx, VARN_CParams cparams);
VARN_API size_t VARN_CCtx_setFParams(VARN_CCtx* cctx, VARN_FParams fparams);
VARN_API size_t VARN_CCtx_setParams(VARN_CCtx* cctx, VARN_Params params);
VARN_API size_t VARN_CCtx_setPledgedSrcSize(VARN_CCtx* cctx, unsigned long long pledgedSrcSize);

/* Memory estimates: a static context (VARN_initStaticCCtx) of this many bytes is
 * large enough for the given parameters. They never allocate. */
VARN_API size_t VARN_estimateCCtxSize(int level);
VARN_API size_t VARN_estimateCCtxSize_usingCParams(VARN_CParams cparams);
VARN_API size_t VARN_estimateCCtxSize_usingCCtxParams(const VARN_CCtxParams* params);
VARN_API size_t VARN_estimateCStreamSize(int level);
VARN_API size_t VARN_estimateCStreamSize_usingCParams(VARN_CParams cparams);
VARN_API size_t VARN_estimateCStreamSize_usingCCtxParams(const VARN_CCtxParams* params);


/* ======================================================================
 * Compression context and frames
 * ====================================================================== */
/* Contexts. VARN_createCCtx_advanced returns null when exactly one allocator
 * function is given. A static context lives in the caller's buffer (8-byte
 * aligned) and is never freed by the library: VARN_freeCCtx refuses it. */
VARN_API VARN_CCtx* VARN_createCCtx(void);
VARN_API VARN_CCtx* VARN_createCCtx_advanced(VARN_CustomMem customMem);
VARN_API VARN_CCtx* VARN_initStaticCCtx(void* workspace, size_t workspaceSize);
VARN_API size_t VARN_freeCCtx(VARN_CCtx* cctx);
VARN_API size_t VARN_sizeof_CCtx(const VARN_CCtx* cctx);
/* resetFrameState forgets the frame in progress and the pledged size;
 * resetSettings (only between frames) also the parameters and dictionaries. */
VARN_API size_t VARN_CCtx_reset(VARN_CCtx* cctx, VARN_ResetDirective reset);

/* Upper bound of the compressed size of srcSize bytes in one frame. */
#define VARN_COMPRESSBOUND(srcSize) \
  ((srcSize) + ((srcSize) >> 8) + (((srcSize) < (128 << 10)) ? (((128 << 10) - (srcSize)) >> 11) : 0))
VARN_API size_t VARN_compressBound(size_t srcSize);

/* One-shot compression of a whole frame. VARN_compressCCtx and
 * VARN_compress_usingDict take the parameters of the level (0 = default)
 * for this input, with the content size and no checksum; VARN_compress2
 * takes the parameters set on the context. */
VARN_API size_t VARN_compress(void* dst, size_t dstCapacity, const void* src, size_t srcSize, int level);
VARN_API size_t VARN_compressCCtx(VARN_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                                  size_t srcSize, int level);
VARN_API size_t VARN_compress_usingDict(VARN_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                                        size_t srcSize, const void* dict, size_t dictSize, int level);
VARN_API size_t VARN_compress_advanced(VARN_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                                       size_t srcSize, const void* dict, size_t dictSize, VARN_Params params);
VARN_API size_t VARN_compress2(VARN_CCtx* cctx, void* dst, size_t dstCapacity, const void* src, size_t srcSize);

/* Frames piece by piece: begin, continue with any number of chunks (each
 * chunk's history must stay in place while the frame runs), end with the
 * last chunk. The block functions compress one headerless block of at most
 * VARN_getBlockSize bytes; 0 means "not compressible, store it yourself". */
VARN_API size_t VARN_compressBegin(VARN_CCtx* cctx, int level);
VARN_API size_t VARN_compressBegin_usingDict(VARN_CCtx* cctx, const void* dict, size_t dictSize, int level);
VARN_API size_t VARN_compressBegin_usingDict_deprecated(VARN_CCtx* cctx, const void* dict, size_t dictSize,
                                                        int level);
/* pledgedSrcSize 0 means an empty frame. */
VARN_API size_t VARN_compressBegin_advanced(VARN_CCtx* cctx, const void* dict, size_t dictSize,
                                            VARN_Params params, unsigned long long pledgedSrcSize);
VARN_API size_t VARN_compressContinue(VARN_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                                      size_t srcSize);
VARN_API size_t VARN_compressContinue_public(VARN_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                                             size_t srcSize);
VARN_API size_t VARN_compressEnd(VARN_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                                 size_t srcSize);
VARN_API size_t VARN_compressEnd_public(VARN_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                                        size_t srcSize);
VARN_API size_t VARN_getBlockSize(const VARN_CCtx* cctx);
VARN_API size_t VARN_compressBlock(VARN_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                                   size_t srcSize);
VARN_API size_t VARN_compressBlock_deprecated(VARN_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                                              size_t srcSize);
/* Copies a context that has begun a frame and compressed nothing yet;
 * pledgedSrcSize 0 means unknown. */
VARN_API size_t VARN_copyCCtx(VARN_CCtx* dstCCtx, const VARN_CCtx* srcCCtx, unsigned long long pledgedSrcSize);

/* Frame utilities. magicVariant 0..15 selects the skippable magic number. */
VARN_API size_t VARN_writeSkippableFrame(void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                                         unsigned magicVariant);
VARN_API size_t VARN_writeLastEmptyBlock(void* dst, size_t dstCapacity);

typedef struct {
  unsigned long long bytesIngested; /* input taken by the frame, buffered or not */
  unsigned long long bytesConsumed; /* input compressed */
  unsigned long long bytesProduced; /* compressed output written */
  unsigned long long bytesFlushed;  /* output handed to the caller */
  unsigned jobId;
  unsigned workersActive;
} VARN_FrameProgression;
VARN_API VARN_FrameProgression VARN_getFrameProgression(const VARN_CCtx* cctx);

/* ======================================================================
 * Streaming compression
 * ====================================================================== */
/* A VARN_CStream is a VARN_CCtx: these are the context's constructors. */
VARN_API VARN_CStream* VARN_createCStream(void);
VARN_API VARN_CStream* VARN_createCStream_advanced(VARN_CustomMem customMem);
VARN_API VARN_CStream* VARN_initStaticCStream(void* workspace, size_t workspaceSize);
VARN_API size_t VARN_freeCStream(VARN_CStream* zcs);
VARN_API size_t VARN_sizeof_CStream(const VARN_CStream* zcs);

/* Recommended buffer sizes: one full block of input; room for one complete
 * compressed block with its header and a checksum. */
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
 * size from the context at that moment. With VARN_p_stableInput or
 * VARN_p_stableOutput the caller's buffers replace the internal ones and must
 * not move (nor the output shrink) between calls of a frame:
 * errBufferStabilityViolated otherwise. */
VARN_API size_t VARN_compressStream2(VARN_CCtx* cctx, VARN_OutBuffer* output, VARN_InBuffer* input,
                                     VARN_EndDirective endOp);
/* The same with plain arguments; the positions are written back even when the
 * call fails. */
VARN_API size_t VARN_compressStream2_simpleArgs(VARN_CCtx* cctx, void* dst, size_t dstCapacity, size_t* dstPos,
                                                const void* src, size_t srcSize, size_t* srcPos,
                                                VARN_EndDirective endOp);
/* keepGoing; returns a hint of the input size that completes the next block. */
VARN_API size_t VARN_compressStream(VARN_CStream* zcs, VARN_OutBuffer* output, VARN_InBuffer* input);
/* Bytes still held after the flush (0: all delivered). */
VARN_API size_t VARN_flushStream(VARN_CStream* zcs, VARN_OutBuffer* output);
/* 0 once the frame is complete; otherwise an estimate of the bytes left. */
VARN_API size_t VARN_endStream(VARN_CStream* zcs, VARN_OutBuffer* output);

/* Initialisation shortcuts: each forgets the frame in progress first.
 * pledgedSrcSize 0 means unknown, except in VARN_initCStream_advanced with
 * storeContentSize set, and in the cdict variant and the internal one, where
 * VARN_unknownSizeMark means unknown. */
VARN_API size_t VARN_initCStream(VARN_CStream* zcs, int level);
VARN_API size_t VARN_initCStream_srcSize(VARN_CStream* zcs, int level, unsigned long long pledgedSrcSize);
VARN_API size_t VARN_initCStream_usingDict(VARN_CStream* zcs, const void* dict, size_t dictSize, int level);
VARN_API size_t VARN_initCStream_advanced(VARN_CStream* zcs, const void* dict, size_t dictSize, VARN_Params params,
                                          unsigned long long pledgedSrcSize);
VARN_API size_t VARN_initCStream_usingCDict(VARN_CStream* zcs, const VARN_CDict* cdict);
VARN_API size_t VARN_initCStream_usingCDict_advanced(VARN_CStream* zcs, const VARN_CDict* cdict,
                                                     VARN_FParams fparams, unsigned long long pledgedSrcSize);
VARN_API size_t VARN_resetCStream(VARN_CStream* zcs, unsigned long long pledgedSrcSize);
/* Copies dict when given (else references cdict) and replaces every parameter. */
VARN_API size_t VARN_initCStream_internal(VARN_CStream* zcs, const void* dict, size_t dictSize,
                                          const VARN_CDict* cdict, const VARN_CCtxParams* params,
                                          unsigned long long pledgedSrcSize);
/* Starts the frame now, as the first working call would; inputSize is the
 * size of the whole frame when endOp is finishFrame. */
VARN_API size_t VARN_CCtx_init_compressStream2(VARN_CCtx* cctx, VARN_EndDirective endOp, size_t inputSize);

/* ======================================================================
 * Compression dictionaries
 * ====================================================================== */
/* A digested dictionary (VARN_CDict) holds the match tables and entropy
 * tables of a dictionary, built once; any number of contexts and frames may
 * use it at the same time (it is never modified after creation). Created for
 * a level, it keeps that level; created from explicit parameters (the
 * advanced constructors), it always drives frames with its own parameters.
 * Null on any failure (allocation, corrupt dictionary, exactly one
 * allocator function, out-of-bounds parameters). */
VARN_API VARN_CDict* VARN_createCDict(const void* dict, size_t dictSize, int level);
/* The bytes must stay valid and unchanged while the dictionary lives. */
VARN_API VARN_CDict* VARN_createCDict_byReference(const void* dict, size_t dictSize, int level);
VARN_API VARN_CDict* VARN_createCDict_advanced(const void* dict, size_t dictSize, VARN_DictStorage storage,
                                               VARN_DictKind kind, VARN_CParams cparams, VARN_CustomMem customMem);
VARN_API VARN_CDict* VARN_createCDict_advanced2(const void* dict, size_t dictSize, VARN_DictStorage storage,
                                                VARN_DictKind kind, const VARN_CCtxParams* params,
                                                VARN_CustomMem customMem);
/* The workspace (8-byte aligned, at least VARN_estimateCDictSize_advanced
 * bytes) becomes the dictionary; VARN_freeCDict refuses it. */
VARN_API const VARN_CDict* VARN_initStaticCDict(void* workspace, size_t workspaceSize, const void* dict,
                                                size_t dictSize, VARN_DictStorage storage, VARN_DictKind kind,
                                                VARN_CParams cparams);
VARN_API size_t VARN_freeCDict(VARN_CDict* cdict);
VARN_API size_t VARN_sizeof_CDict(const VARN_CDict* cdict);
VARN_API size_t VARN_estimateCDictSize(size_t dictSize, int level);
VARN_API size_t VARN_estimateCDictSize_advanced(size_t dictSize, VARN_CParams cparams, VARN_DictStorage storage);
/* ID read from a structured dictionary; 0 for raw content or null. */
VARN_API unsigned VARN_getDictID_fromCDict(const VARN_CDict* cdict);
VARN_API VARN_CParams VARN_getCParamsFromCDict(const VARN_CDict* cdict);

/* Dictionaries of a context, used by VARN_compress2 and streaming; each call
 * replaces whatever dictionary or prefix was set before, and all of them
 * fail with errOperationAtWrongStage while a streamed frame is in progress.
 * A loaded dictionary is digested at the next frame start and kept for
 * every frame; a null or empty one removes the dictionary. */
VARN_API size_t VARN_CCtx_loadDictionary(VARN_CCtx* cctx, const void* dict, size_t dictSize);
VARN_API size_t VARN_CCtx_loadDictionary_byReference(VARN_CCtx* cctx, const void* dict, size_t dictSize);
VARN_API size_t VARN_CCtx_loadDictionary_advanced(VARN_CCtx* cctx, const void* dict, size_t dictSize,
                                                  VARN_DictStorage storage, VARN_DictKind kind);
/* The caller keeps ownership; null detaches. */
VARN_API size_t VARN_CCtx_refCDict(VARN_CCtx* cctx, const VARN_CDict* cdict);
/* History for the next frame only (raw content unless kind says otherwise);
 * the bytes must stay in place until that frame is complete. */
VARN_API size_t VARN_CCtx_refPrefix(VARN_CCtx* cctx, const void* prefix, size_t prefixSize);
VARN_API size_t VARN_CCtx_refPrefix_advanced(VARN_CCtx* cctx, const void* prefix, size_t prefixSize,
                                             VARN_DictKind kind);

/* One-shot and begin/continue/end frames with a digested dictionary.
 * VARN_compress_usingCDict writes the content size, no checksum, and the
 * dictionary ID; VARN_compressBegin_usingCDict writes neither content size
 * nor checksum. */
VARN_API size_t VARN_compress_usingCDict(VARN_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                                         size_t srcSize, const VARN_CDict* cdict);
VARN_API size_t VARN_compress_usingCDict_advanced(VARN_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                                                  size_t srcSize, const VARN_CDict* cdict, VARN_FParams fparams);
VARN_API size_t VARN_compressBegin_usingCDict(VARN_CCtx* cctx, const VARN_CDict* cdict);
VARN_API size_t VARN_compressBegin_usingCDict_deprecated(VARN_CCtx* cctx, const VARN_CDict* cdict);
/* pledgedSrcSize: VARN_unknownSizeMark when unknown. */
VARN_API size_t VARN_compressBegin_usingCDict_advanced(VARN_CCtx* cctx, const VARN_CDict* cdict,
                                                       VARN_FParams fparams, unsigned long long pledgedSrcSize);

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
