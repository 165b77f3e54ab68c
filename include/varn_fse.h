/*
 * varn_fse.h - the FSE (finite state entropy) coder, exported for direct use.
 *
 * Bit-exact with the tables and streams inside VARN frames. Results are
 * size_t and may be errors (FSE_isError); 0 from an encoder means "does not
 * compress into this space", never an error.
 *
 * Tables and workspaces belong to the caller; nothing is allocated and no
 * state is kept between calls, so any thread may call these at any time on
 * its own buffers. A table may be read by several threads at once.
 *
 * Example: one block of bytes, encoded with a description in front
 *   unsigned counts[256], maxSym = 255;
 *   HIST_count(counts, &maxSym, src, srcSize);                    (varn_hist.h)
 *   unsigned log = FSE_optimalTableLog(0, srcSize, maxSym);
 *   short norm[256];
 *   FSE_normalizeCount(norm, log, counts, srcSize, maxSym, 1);    (0: one symbol, use RLE)
 *   size_t d = FSE_writeNCount(dst, cap, norm, maxSym, log);
 *   FSE_CTable ct[FSE_CTABLE_WORDS(12, 255)];
 *   unsigned wksp[FSE_BUILD_CTABLE_WORKSPACE_BYTES(255, 12) / 4];
 *   FSE_buildCTable_wksp(ct, norm, maxSym, log, wksp, sizeof wksp);
 *   size_t n = FSE_compress_usingCTable(dst + d, cap - d, src, srcSize, ct);
 *   (n == 0: store the block raw.)  FSE_decompress_wksp_bmi2 reads dst back.
 * Test every result with FSE_isError.
 */
#ifndef VARN_FSE_H
#define VARN_FSE_H

#include <stddef.h>
#include "varn_errors.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Version of the coder's interface. */
VARN_API unsigned FSE_versionNumber(void); /* 900 */
/* VARN_isError and VARN_getErrorName under the family's names. */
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
 * *tableLogPtr is filled in. Returns the description size in bytes, or an
 * error: errCorruptData (bad or truncated description), errExcessiveTableLog
 * (log above 15), errInsufficientMaxSymbol (a symbol above the accepted one). */
VARN_API size_t FSE_readNCount(short* normalizedCounter, unsigned* maxSymbolValuePtr,
                               unsigned* tableLogPtr, const void* rBuffer, size_t rBuffSize);
/* The same; the instruction-set flag has no effect. */
VARN_API size_t FSE_readNCount_bmi2(short* normalizedCounter, unsigned* maxSymbolValuePtr,
                                    unsigned* tableLogPtr, const void* rBuffer, size_t rBuffSize,
                                    int bmi2);

/* Builds a decoding table (1 + 2^tableLog cells) from normalized counts.
 * workSpace holds at least 2 * (maxSymbolValue + 1) + 2^tableLog + 8 bytes.
 * Returns 0 or an error: errExcessiveMaxSymbol (symbol above 255, or a
 * workspace below the need), errExcessiveTableLog. */
VARN_API size_t FSE_buildDTable_wksp(FSE_DTable* dt, const short* normalizedCounter,
                                     unsigned maxSymbolValue, unsigned tableLog, void* workSpace,
                                     size_t wkspSize);

/* Decodes a block made of a table description and a two-state stream,
 * accepting table logs up to maxLog; the flag has no effect.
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

/* An encoding table: word 0 holds the table log (low 16 bits) and the largest
 * symbol (high 16 bits), then 2^tableLog 16-bit next states, then two words
 * (state offset, bit-count bias) per symbol 0 .. largest symbol. */
typedef unsigned FSE_CTable;

/* Size in 32-bit words of an encoding table for logs up to maxTableLog and
 * symbols up to maxSymbolValue (also valid for the RLE table, log 0). */
#define FSE_CTABLE_WORDS(maxTableLog, maxSymbolValue) \
  (1 + (((1u << (maxTableLog)) + 1) >> 1) + 2 * ((maxSymbolValue) + 1))

/* Workspace in bytes that FSE_buildCTable_wksp needs. */
#define FSE_BUILD_CTABLE_WORKSPACE_BYTES(maxSymbolValue, tableLog) \
  ((2 * ((1u << (tableLog)) + (maxSymbolValue) + 2) + 8) & ~3u)

/* Largest description FSE_writeNCount can produce for these parameters; a
 * destination of this size is written without bounds tests. */
VARN_API size_t FSE_NCountWriteBound(unsigned maxSymbolValue, unsigned tableLog);

/* Worst-case size of a description followed by an encoded buffer of size
 * bytes: size + size / 128 + 524. */
VARN_API size_t FSE_compressBound(size_t size);

/* Table log for a distribution of srcSize symbols up to maxSymbolValue:
 * bounded by maxTableLog (0 = 11) and by the source size less `reduction`
 * bits, raised to what the alphabet needs, clamped to 5 .. 12. */
VARN_API unsigned FSE_optimalTableLog_internal(unsigned maxTableLog, size_t srcSize,
                                               unsigned maxSymbolValue, unsigned reduction);
/* The same with reduction 2. */
VARN_API unsigned FSE_optimalTableLog(unsigned maxTableLog, size_t srcSize,
                                      unsigned maxSymbolValue);

/* Turns counts[0 .. maxSymbolValue] (adding up to total) into normalized
 * counts adding up to 2^tableLog (tableLog 0 = 11, else 5 .. 12). With
 * useLowProbCount, symbols rarer than 1 / 2^tableLog get -1 (one cell that
 * costs a full state); otherwise 1. Returns the table log, 0 when a single
 * symbol holds the whole total (code it as RLE instead), or an error. */
VARN_API size_t FSE_normalizeCount(short* normalizedCounter, unsigned tableLog,
                                   const unsigned* counts, size_t total, unsigned maxSymbolValue,
                                   unsigned useLowProbCount);

/* Writes the table description of normalizedCounter. Returns its size, or
 * errDestinationTooSmall when capacity is below the need (and below
 * FSE_NCountWriteBound), errGeneric when the counts do not add up. */
VARN_API size_t FSE_writeNCount(void* dst, size_t dstCapacity, const short* normalizedCounter,
                                unsigned maxSymbolValue, unsigned tableLog);

/* Builds an encoding table (FSE_CTABLE_WORDS(tableLog, maxSymbolValue) words)
 * from normalized counts. Returns 0, errExcessiveTableLog when the workspace is
 * below FSE_BUILD_CTABLE_WORKSPACE_BYTES, errGeneric when the counts do not add
 * up to 2^tableLog. */
VARN_API size_t FSE_buildCTable_wksp(FSE_CTable* ct, const short* normalizedCounter,
                                     unsigned maxSymbolValue, unsigned tableLog, void* workspace,
                                     size_t workspaceSize);

/* A table for one symbol that codes every occurrence in 0 bits
 * (FSE_CTABLE_WORDS(0, symbol) words). Returns 0. */
VARN_API size_t FSE_buildCTable_rle(FSE_CTable* ct, unsigned char symbol);

/* Encodes src with two interleaved states into the stream that
 * FSE_decompress_wksp_bmi2 reads (after a description). Every byte of src must
 * have a non-zero normalized count in ct. Returns the stream size, or 0 when
 * src has 2 bytes or less or the stream does not fit into dst. */
VARN_API size_t FSE_compress_usingCTable(void* dst, size_t dstCapacity, const void* src,
                                         size_t srcSize, const FSE_CTable* ct);

#ifdef __cplusplus
}
#endif
#endif /* VARN_FSE_H */
