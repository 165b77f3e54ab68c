/*
 * varn_dict.h - dictionary training.
 *
 * The trainers pick dictionary content from sample data (passed as one
 * concatenated buffer plus one size per sample, in order) and complete it
 * into a structured dictionary: magic number, dictionary ID, entropy tables
 * measured on the samples, three repeat offsets, then the content. Results
 * are sizes or errors (test with VDICT_isError). Messages go to standard
 * error according to the notification level (0 silent, 1 errors, 2 progress,
 * 3 details, 4 debugging).
 */
#ifndef VARN_DICT_H
#define VARN_DICT_H

#include <stddef.h>
#include "varn.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ======================================================================
 * Common parameters and finalization
 * ====================================================================== */

typedef struct {
  int targetLevel;       /* compression level the dictionary is tuned for; 0 means 3 */
  unsigned displayLevel; /* notification level */
  unsigned forcedDictID; /* dictionary ID to write; 0 derives one from the content */
} VDICT_Params;

VARN_API unsigned VDICT_isError(size_t result);
VARN_API const char* VDICT_getErrorName(size_t result);

/* Completes content into a structured dictionary written to dst (capacity at
 * least 256 and at least contentSize; content may lie inside dst). Content
 * that does not fit after the header keeps its first bytes. */
VARN_API size_t VDICT_finalizeDictionary(void* dst, size_t dstCapacity, const void* content,
                                         size_t contentSize, const void* samples,
                                         const size_t* sampleSizes, unsigned sampleCount,
                                         VDICT_Params params);

/* The content already sits in the last contentSize bytes of buf; tables and
 * header are written in front of it. */
VARN_API size_t VDICT_addEntropyTablesFromBuffer(void* buf, size_t contentSize, size_t capacity,
                                                 const void* samples, const size_t* sampleSizes,
                                                 unsigned sampleCount);
VARN_API size_t VDICT_addEntropyTablesFromBuffer_advanced(void* buf, size_t contentSize, size_t capacity,
                                                          const void* samples, const size_t* sampleSizes,
                                                          unsigned sampleCount, VDICT_Params params);

/* Size of magic, ID, tables and repeat offsets of a structured dictionary. */
VARN_API size_t VDICT_getDictHeaderSize(const void* dict, size_t dictSize);
/* The ID of a structured dictionary; 0 for anything else. */
VARN_API unsigned VDICT_getDictID(const void* dict, size_t dictSize);

/* ======================================================================
 * COVER trainer
 * ====================================================================== */

typedef struct {
  unsigned segmentSize;     /* k; 0 in the optimizer: search 50..2000 */
  unsigned dmerSize;        /* d; 0 in the optimizer: search 6 and 8 */
  unsigned searchSteps;     /* k values tried by the optimizer; 0 means 40 */
  unsigned threadCount;     /* worker count (jobs run on the calling thread in this build) */
  double trainFraction;     /* share of samples used for training (optimizer); 0 means 1.0 */
  unsigned shrinkEnabled;   /* try smaller dictionaries after building */
  unsigned shrinkTolerance; /* allowed compressed-size regression in percent when shrinking */
  VDICT_Params common;
} VDICT_CoverParams;

VARN_API size_t VDICT_trainFromBuffer_cover(void* dst, size_t dstCapacity, const void* samples,
                                            const size_t* sampleSizes, unsigned sampleCount,
                                            VDICT_CoverParams params);
/* Searches (d, k) and keeps the dictionary that compresses the test samples
 * best; *params receives the parameters of that dictionary. */
VARN_API size_t VDICT_optimizeTrainFromBuffer_cover(void* dst, size_t dstCapacity, const void* samples,
                                                    const size_t* sampleSizes, unsigned sampleCount,
                                                    VDICT_CoverParams* params);

/* Building blocks shared by the COVER and FASTCOVER trainers. */
typedef struct {
  unsigned count; /* number of epochs */
  unsigned size;  /* dmer positions per epoch */
} COVER_EpochInfo;

typedef struct {
  unsigned char* dict;       /* owned, or null */
  size_t dictSize;
  size_t totalCompressedSize; /* dictionary size + compressed test samples, or an error */
} COVER_DictSelection;

/* Result tracker of the optimizer: the best dictionary seen so far. */
typedef struct {
  size_t pendingJobs;
  unsigned char* dict;
  size_t dictSize;
  VDICT_CoverParams parameters;
  size_t compressedSize;
} COVER_Best;

VARN_API size_t COVER_sum(const size_t* sampleSizes, unsigned sampleCount);
VARN_API void COVER_warnOnSmallCorpus(size_t maxDictSize, size_t dmerCount, int displayLevel);
VARN_API COVER_EpochInfo COVER_computeEpochs(unsigned maxDictSize, unsigned dmerCount, unsigned k,
                                             unsigned passes);
VARN_API size_t COVER_checkTotalCompressedSize(VDICT_CoverParams params, const size_t* sampleSizes,
                                               const unsigned char* samples, const size_t* offsets,
                                               size_t nbTrain, size_t nbSamples, const unsigned char* dict,
                                               size_t dictSize);
VARN_API COVER_DictSelection COVER_selectDict(unsigned char* content, size_t dictCapacity, size_t contentSize,
                                              const unsigned char* samples, const size_t* sampleSizes,
                                              unsigned nbFinalizeSamples, size_t nbTrain, size_t nbSamples,
                                              VDICT_CoverParams params, const size_t* offsets,
                                              size_t totalCompressedSize);
VARN_API COVER_DictSelection COVER_dictSelectionError(size_t error);
VARN_API unsigned COVER_dictSelectionIsError(COVER_DictSelection selection);
VARN_API void COVER_dictSelectionFree(COVER_DictSelection selection);

VARN_API void COVER_best_init(COVER_Best* best);
VARN_API void COVER_best_start(COVER_Best* best);
VARN_API void COVER_best_finish(COVER_Best* best, VDICT_CoverParams params, COVER_DictSelection selection);
VARN_API void COVER_best_wait(COVER_Best* best);
VARN_API void COVER_best_destroy(COVER_Best* best);

/* ======================================================================
 * FASTCOVER trainer
 * ====================================================================== */

typedef struct {
  unsigned segmentSize;     /* k; 0 in the optimizer: search 50..2000 */
  unsigned dmerSize;        /* d: 6 or 8; 0 in the optimizer: search both */
  unsigned hashBits;        /* log2 of the frequency buckets, 1..31; 0 means 20 */
  unsigned searchSteps;     /* k values tried by the optimizer; 0 means 40 */
  unsigned threadCount;     /* worker count (jobs run on the calling thread in this build) */
  double trainFraction;     /* single run: forced to 1.0; optimizer: 0 means 0.75 */
  unsigned acceleration;    /* 1..10; 0 means 1 */
  unsigned shrinkEnabled;
  unsigned shrinkTolerance;
  VDICT_Params common;
} VDICT_FastCoverParams;

VARN_API size_t VDICT_trainFromBuffer_fastCover(void* dst, size_t dstCapacity, const void* samples,
                                                const size_t* sampleSizes, unsigned sampleCount,
                                                VDICT_FastCoverParams params);
VARN_API size_t VDICT_optimizeTrainFromBuffer_fastCover(void* dst, size_t dstCapacity, const void* samples,
                                                        const size_t* sampleSizes, unsigned sampleCount,
                                                        VDICT_FastCoverParams* params);

/* ======================================================================
 * Plain training and the suffix-array trainer
 * ====================================================================== */

/* FASTCOVER optimizer with d = 8, 4 search steps, level 3, no messages. */
VARN_API size_t VDICT_trainFromBuffer(void* dst, size_t dstCapacity, const void* samples,
                                      const size_t* sampleSizes, unsigned sampleCount);

typedef struct {
  unsigned selectivity; /* 0 means 9 */
  VDICT_Params common;
} VDICT_LegacyParams;

/* Returns 0 (no dictionary, not an error) for fewer than 512 sample bytes. */
VARN_API size_t VDICT_trainFromBuffer_legacy(void* dst, size_t dstCapacity, const void* samples,
                                             const size_t* sampleSizes, unsigned sampleCount,
                                             VDICT_LegacyParams params);

#ifdef __cplusplus
}
#endif
#endif /* VARN_DICT_H */
