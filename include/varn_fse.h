/*
 * varn_fse.h - the FSE (finite state entropy) coder, exported for direct use.
 *
 * Bit-exact with the tables and streams inside VARN frames. Results are
 * size_t and may be errors (FSE_isError); 0 from an encoder means "does not
 * compress into this space", never an error.
 */
#ifndef VARN_FSE_H
#define VARN_FSE_H

#include <stddef.h>
#include "varn_errors.h"

#ifdef __cplusplus
extern "C" {
#endif

VARN_API unsigned FSE_versionNumber(void); /* 900 */
VARN_API unsigned FSE_isError(size_t code);
VARN_API const char* FSE_getErrorName(size_t code);

/* ======================================================================
 * Table descriptions and decoding
 * ====================================================================== */

/* A decoding table: 1 + 2^tableLog cells (tableLog <= 12). */
typedef unsigned FSE_DTable;

/* Reads a table description. On entry *maxSymbolValuePtr is the largest
 * symbol the caller accepts (normalizedCounter holds that many + 1 entries,
 * all cleared first); on success it is the largest symbol described and
 * *tableLogPtr is filled in. Returns the description size in bytes. */
VARN_API size_t FSE_readNCount(short* normalizedCounter, unsigned* maxSymbolValuePtr,
                               unsigned* tableLogPtr, const void* rBuffer, size_t rBuffSize);
/* The same; the instruction-set flag has no effect. */
VARN_API size_t FSE_readNCount_bmi2(short* normalizedCounter, unsigned* maxSymbolValuePtr,
                                    unsigned* tableLogPtr, const void* rBuffer, size_t rBuffSize,
                                    int bmi2);

/* Builds a decoding table. workSpace holds at least
 * 2 * (maxSymbolValue + 1) + 2^tableLog + 8 bytes. Returns 0 or an error. */
VARN_API size_t FSE_buildDTable_wksp(FSE_DTable* dt, const short* normalizedCounter,
                                     unsigned maxSymbolValue, unsigned tableLog, void* workSpace,
                                     size_t wkspSize);

/* Decodes a block made of a table description and a two-state stream.
 * workSpace (4-byte aligned, e.g. an unsigned array) holds at least
 * (5 * 2^tableLog + 2 * (maxSymbol + 1) + 535) & ~3 bytes for the block's
 * table; 1364 bytes cover every block with a table log up to 6 and 21524
 * bytes every block at all. Returns the decoded size or an error. */
VARN_API size_t FSE_decompress_wksp_bmi2(void* dst, size_t dstCapacity, const void* cSrc,
                                         size_t cSrcSize, unsigned maxLog, void* workSpace,
                                         size_t wkspSize, int bmi2);

/* ======================================================================
 * Count normalization, table descriptions written, and encoding
 * ====================================================================== */

#ifdef __cplusplus
}
#endif
#endif /* VARN_FSE_H */
