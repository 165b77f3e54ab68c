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
 *
 * A good dictionary is about 100 times smaller than the samples it is trained
 * on, from a few hundred samples typical of the data to be compressed; it
 * pays most for inputs of a few KiB or less. dstCapacity is the largest
 * dictionary wanted (at least 256 bytes). The trainers only read the
 * samples and write dst; they keep no state between calls and run on the
 * calling thread (threadCount only names a job pool, whose jobs run at once
 * in this build), so different calls may run on different threads.
 *
 * Example: train, then use the dictionary on both sides (varn.h)
 *   size_t sizes[N];                 (sample i is sizes[i] bytes of samples,
 *   char* samples = ...;              all samples back to back)
 *   char dict[112640];
 *   size_t dictSize = VDICT_trainFromBuffer(dict, sizeof dict, samples, sizes, N);
 *   if (VDICT_isError(dictSize)) fail(VDICT_getErrorName(dictSize));
 *   VARN_CDict* cdict = VARN_createCDict(dict, dictSize, 3);
 *   VARN_DDict* ddict = VARN_createDDict(dict, dictSize);
 * For more control, VDICT_optimizeTrainFromBuffer_fastCover searches the
 * parameters and reports the best ones; VDICT_trainFromBuffer_fastCover then
 * retrains quickly with them.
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

/* The error test and fixed message of every result of this header
 * (VARN_isError and VARN_getErrorName). */
VARN_API unsigned VDICT_isError(size_t result);
VARN_API const char* VDICT_getErrorName(size_t result);

/* Completes content (any bytes, for example a hand-picked one) into a
 * structured dictionary written to dst (capacity at least 256 and at least
 * contentSize; content may lie inside dst), with entropy tables measured by
 * compressing the samples at params.targetLevel. Content that does not fit
 * after the header keeps its first bytes. Returns the dictionary size, or
 * an error: errDestinationTooSmall, errDictionaryTrainingFailed,
 * errOutOfMemory. */
VARN_API size_t VDICT_finalizeDictionary(void* dst, size_t dstCapacity, const void* content,
                                         size_t contentSize, const void* samples,
                                         const size_t* sampleSizes, unsigned sampleCount,
                                         VDICT_Params params);

/* The content already sits in the last contentSize bytes of buf (of capacity
 * bytes); header and tables are written in front of it and the dictionary is
 * moved to the start of buf. Returns the dictionary size or an error as
 * VDICT_finalizeDictionary; the plain form uses default parameters. */
VARN_API size_t VDICT_addEntropyTablesFromBuffer(void* buf, size_t contentSize, size_t capacity,
                                                 const void* samples, const size_t* sampleSizes,
                                                 unsigned sampleCount);
VARN_API size_t VDICT_addEntropyTablesFromBuffer_advanced(void* buf, size_t contentSize, size_t capacity,
                                                          const void* samples, const size_t* sampleSizes,
                                                          unsigned sampleCount, VDICT_Params params);

/* Size of magic, ID, tables and repeat offsets of a structured dictionary
 * (where its content starts), or an error: errCorruptDictionary (not a
 * structured dictionary, or invalid tables), errOutOfMemory. */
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

/* Trains with fixed k (segment size) and d (dmer size, at most k, k at most
 * dstCapacity): both must be set (errParameterOutOfBounds otherwise). All
 * samples are used for training. Returns the dictionary size, or an error:
 * errParameterOutOfBounds, errWrongSourceSize (no samples, or too few or too
 * many bytes), errDestinationTooSmall (capacity below 256), errOutOfMemory. */
VARN_API size_t VDICT_trainFromBuffer_cover(void* dst, size_t dstCapacity, const void* samples,
                                            const size_t* sampleSizes, unsigned sampleCount,
                                            VDICT_CoverParams params);
/* Searches (d, k) and keeps the dictionary that compresses the test samples
 * best; *params receives the parameters of that dictionary. Samples are
 * split into a training and a test share by trainFraction (at least 5
 * training samples and 1 test sample, errWrongSourceSize otherwise). Slow:
 * it trains once per (d, k) tried. Other errors as the single run. */
VARN_API size_t VDICT_optimizeTrainFromBuffer_cover(void* dst, size_t dstCapacity, const void* samples,
                                                    const size_t* sampleSizes, unsigned sampleCount,
                                                    VDICT_CoverParams* params);

/* Building blocks shared by the COVER and FASTCOVER trainers, exported for
 * their tests: callers of the trainers do not need them. */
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

/* Sum of the sample sizes. */
VARN_API size_t COVER_sum(const size_t* sampleSizes, unsigned sampleCount);
/* Prints a warning (notification level 1) when there are fewer than 10 dmers
 * per byte of dictionary. */
VARN_API void COVER_warnOnSmallCorpus(size_t maxDictSize, size_t dmerCount, int displayLevel);
/* How the dmer positions are cut into epochs, one segment chosen per epoch
 * and pass, for a dictionary of maxDictSize bytes. */
VARN_API COVER_EpochInfo COVER_computeEpochs(unsigned maxDictSize, unsigned dmerCount, unsigned k,
                                             unsigned passes);
/* Dictionary size plus the compressed sizes of the test samples (samples
 * nbTrain.. when the training fraction is below 1, else all) compressed with
 * dict at the parameters' level; the first compression error, or errGeneric
 * when an allocation fails. */
VARN_API size_t COVER_checkTotalCompressedSize(VDICT_CoverParams params, const size_t* sampleSizes,
                                               const unsigned char* samples, const size_t* offsets,
                                               size_t nbTrain, size_t nbSamples, const unsigned char* dict,
                                               size_t dictSize);
/* Finalizes the content (the last contentSize bytes of a dictCapacity
 * buffer) and, with shrinking enabled, picks the smallest finalized prefix
 * whose compressed total stays within the tolerance of the full one. The
 * selection owns its dictionary (free it with COVER_dictSelectionFree). */
VARN_API COVER_DictSelection COVER_selectDict(unsigned char* content, size_t dictCapacity, size_t contentSize,
                                              const unsigned char* samples, const size_t* sampleSizes,
                                              unsigned nbFinalizeSamples, size_t nbTrain, size_t nbSamples,
                                              VDICT_CoverParams params, const size_t* offsets,
                                              size_t totalCompressedSize);
/* A selection holding no dictionary and the error; the test (1 for an error
 * or no dictionary); release of the selection's dictionary. */
VARN_API COVER_DictSelection COVER_dictSelectionError(size_t error);
VARN_API unsigned COVER_dictSelectionIsError(COVER_DictSelection selection);
VARN_API void COVER_dictSelectionFree(COVER_DictSelection selection);

/* The optimizer's tracker (all accept null): init clears it; start and
 * finish bracket one job, finish keeping a copy of the selection when it
 * compresses better than the best so far (errGeneric as the best size when
 * that copy cannot be allocated); wait returns when no job is pending;
 * destroy frees the kept dictionary. */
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

/* As the COVER trainer, on hashed dmer frequencies: much faster for large
 * sample sets. d must be 6 or 8, hashBits 1..31 (0: 20), acceleration
 * 1..10 (0: 1); errors as VDICT_trainFromBuffer_cover. The optimizer
 * searches d and k as the COVER one does (test share 0.25 by default). */
VARN_API size_t VDICT_trainFromBuffer_fastCover(void* dst, size_t dstCapacity, const void* samples,
                                                const size_t* sampleSizes, unsigned sampleCount,
                                                VDICT_FastCoverParams params);
VARN_API size_t VDICT_optimizeTrainFromBuffer_fastCover(void* dst, size_t dstCapacity, const void* samples,
                                                        const size_t* sampleSizes, unsigned sampleCount,
                                                        VDICT_FastCoverParams* params);

/* ======================================================================
 * Plain training and the suffix-array trainer
 * ====================================================================== */

/* The simplest trainer: the FASTCOVER optimizer with d = 8, 4 search steps,
 * level 3, no messages. Returns the dictionary size or an error (at least 7
 * samples are needed: errWrongSourceSize otherwise). */
VARN_API size_t VDICT_trainFromBuffer(void* dst, size_t dstCapacity, const void* samples,
                                      const size_t* sampleSizes, unsigned sampleCount);

typedef struct {
  unsigned selectivity; /* 0 means 9 */
  VDICT_Params common;
} VDICT_LegacyParams;

/* The suffix-array trainer: content made of the most frequent repeated
 * strings of the samples (a string is kept when it repeats at least
 * max(4, sampleCount >> selectivity) times: a higher selectivity keeps more). Slower and more memory-hungry than the COVER
 * trainers. Returns the dictionary size, 0 (no dictionary, not an error) for
 * fewer than 512 sample bytes, or an error. */
VARN_API size_t VDICT_trainFromBuffer_legacy(void* dst, size_t dstCapacity, const void* samples,
                                             const size_t* sampleSizes, unsigned sampleCount,
                                             VDICT_LegacyParams params);

#ifdef __cplusplus
}
#endif
#endif /* VARN_DICT_H */
