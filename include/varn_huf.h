/*
 * varn_huf.h - the Huffman coder, exported for direct use.
 *
 * Bit-exact with the literals sections of VARN frames. Results are size_t and
 * may be errors (HUF_isError); 0 from an encoder means "not compressible",
 * 1 means "one repeated byte", never an error.
 */
#ifndef VARN_HUF_H
#define VARN_HUF_H

#include <stddef.h>
#include "varn_errors.h"

#ifdef __cplusplus
extern "C" {
#endif

VARN_API unsigned HUF_isError(size_t code);
VARN_API const char* HUF_getErrorName(size_t code);

/* ======================================================================
 * Table descriptions (weights) and decoding
 * ====================================================================== */

/* A decoding table: a descriptor word, then 2^capacityLog words of cells.
 * The descriptor's first byte is the capacity log (at most 12), prepared by
 * the caller; the table readers fill in the rest. A table for every code
 * has 4097 words and the descriptor value 0x0C00000C. */
typedef unsigned HUF_DTable;

/* The flag word taken by the Huffman coders (shared by encoding and decoding;
 * decoding looks only at the last two). */
typedef enum {
  VARN_hufFlagCpuHint = 1,
  VARN_hufFlagSearchTableLog = 2,
  VARN_hufFlagPreferReuse = 4,
  VARN_hufFlagSuspectIncompressible = 8,
  VARN_hufFlagNoAsm = 16,     /* only the portable decoding loops */
  VARN_hufFlagNoFastLoop = 32 /* no fast four-stream loop */
} VARN_HufFlag;

/* Reads a weights header: huffWeight[0 .. *nbSymbolsPtr) and rankStats[0..12].
 * Returns the header size. The _wksp form takes at least 876 bytes of
 * workspace (4-byte aligned). */
VARN_API size_t HUF_readStats(unsigned char* huffWeight, size_t hwSize, unsigned* rankStats,
                              unsigned* nbSymbolsPtr, unsigned* tableLogPtr, const void* src,
                              size_t srcSize);
VARN_API size_t HUF_readStats_wksp(unsigned char* huffWeight, size_t hwSize, unsigned* rankStats,
                                   unsigned* nbSymbolsPtr, unsigned* tableLogPtr, const void* src,
                                   size_t srcSize, void* workSpace, size_t wkspSize, int flags);

/* Build a single-symbol (X1, workspace >= 1492 bytes) or double-symbol (X2,
 * workspace >= 2124 bytes) table from a description; return its size. */
VARN_API size_t HUF_readDTableX1_wksp(HUF_DTable* DTable, const void* src, size_t srcSize,
                                      void* workSpace, size_t wkspSize, int flags);
VARN_API size_t HUF_readDTableX2_wksp(HUF_DTable* DTable, const void* src, size_t srcSize,
                                      void* workSpace, size_t wkspSize, int flags);

/* Decode exactly dstSize bytes from one stream, or from four streams behind
 * their jump table, with a table of either kind. Return dstSize or an error. */
VARN_API size_t HUF_decompress1X_usingDTable(void* dst, size_t dstSize, const void* cSrc,
                                             size_t cSrcSize, const HUF_DTable* DTable, int flags);
VARN_API size_t HUF_decompress4X_usingDTable(void* dst, size_t dstSize, const void* cSrc,
                                             size_t cSrcSize, const HUF_DTable* DTable, int flags);

/* Read a description into dctx (its descriptor prepared), then decode the
 * rest of cSrc. 1X1 / 1X2 force the table kind; 1X also stores raw (cSrcSize
 * == dstSize) and single-byte (cSrcSize == 1) data; 4X_hufOnly picks the kind
 * with HUF_selectDecoder. Workspace: 2124 bytes cover all of them. */
VARN_API size_t HUF_decompress1X1_DCtx_wksp(HUF_DTable* dctx, void* dst, size_t dstSize,
                                            const void* cSrc, size_t cSrcSize, void* workSpace,
                                            size_t wkspSize, int flags);
VARN_API size_t HUF_decompress1X2_DCtx_wksp(HUF_DTable* dctx, void* dst, size_t dstSize,
                                            const void* cSrc, size_t cSrcSize, void* workSpace,
                                            size_t wkspSize, int flags);
VARN_API size_t HUF_decompress1X_DCtx_wksp(HUF_DTable* dctx, void* dst, size_t dstSize,
                                           const void* cSrc, size_t cSrcSize, void* workSpace,
                                           size_t wkspSize, int flags);
VARN_API size_t HUF_decompress4X_hufOnly_wksp(HUF_DTable* dctx, void* dst, size_t dstSize,
                                              const void* cSrc, size_t cSrcSize, void* workSpace,
                                              size_t wkspSize, int flags);

/* 0: a single-symbol table is expected to be faster for this block, 1: double. */
VARN_API unsigned HUF_selectDecoder(size_t dstSize, size_t cSrcSize);

/* ======================================================================
 * Tree building, table descriptions written, and encoding
 * ====================================================================== */

#ifdef __cplusplus
}
#endif
#endif /* VARN_HUF_H */
