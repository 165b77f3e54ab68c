/*
 * varn_huf.h - the Huffman coder, exported for direct use.
 *
 * Bit-exact with the literals sections of VARN frames. Results are size_t and
 * may be errors (HUF_isError); 0 from an encoder means "not compressible",
 * 1 means "one repeated byte", never an error.
 *
 * Tables and workspaces belong to the caller; nothing is allocated and no
 * state is kept between calls, so any thread may call these at any time on
 * its own buffers. A table may be read by several threads at once.
 *
 * Example: a literals-sized block (at most 128 KiB), four streams
 *   uint64_t wksp[HUF_COMPRESS_WORKSPACE_BYTES / 8 + 1];
 *   size_t n = HUF_compress4X_repeat(dst, cap, src, srcSize, 255, 11, wksp, sizeof wksp,
 *                                    NULL, NULL, 0);
 *   (n == 0: store raw; n == 1: one repeated byte, dst[0].)
 *   HUF_DTable dt[4097] = {0x0C00000C};                    (a table for any code)
 *   unsigned dwksp[2124 / 4 + 1];
 *   size_t m = HUF_decompress4X_hufOnly_wksp(dt, out, srcSize, dst, n, dwksp, sizeof dwksp, 0);
 * The decoder needs the decoded size (srcSize) from elsewhere.
 */
#ifndef VARN_HUF_H
#define VARN_HUF_H

#include <stddef.h>
#include <stdint.h>
#include "varn_errors.h"

#ifdef __cplusplus
extern "C" {
#endif

/* VARN_isError and VARN_getErrorName under the family's names. */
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

/* Reads a weights header: huffWeight[0 .. *nbSymbolsPtr) and rankStats[0..12]
 * (how many symbols have each weight), and the table log it implies.
 * Returns the header size, or errCorruptData / errWrongSourceSize. The _wksp form takes at least 880 bytes of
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

/* An encoding table: element 0 holds the table log (longest code length),
 * element 1 + s the code of symbol s: its length in bits 0-7 and its value in
 * the top bits (shifted left by 64 - length); an absent symbol's element is 0.
 * A table for symbols up to maxSymbolValue has HUF_CTABLE_ELEMENTS elements. */
typedef uint64_t HUF_CElt;
#define HUF_CTABLE_ELEMENTS(maxSymbolValue) ((maxSymbolValue) + 2)

/* Whether the table of the previous block may be reused (kept per context). */
typedef enum {
  VARN_reuseNone = 0,  /* no usable previous table */
  VARN_reuseCheck = 1, /* a previous table exists but may lack codes for symbols now present */
  VARN_reuseValid = 2  /* the previous table codes every byte value that may occur */
} HuffmanTableReuse;

/* Workspace sizes in bytes (after aligning the address as stated). */
#define HUF_BUILD_CTABLE_WORKSPACE_BYTES 4864 /* HUF_buildCTable_wksp, aligned to 4 */
#define HUF_WRITE_CTABLE_WORKSPACE_BYTES 748  /* HUF_writeCTable_wksp, aligned to 4 */
#define HUF_COMPRESS_WORKSPACE_BYTES 7944     /* HUF_compress1X/4X_repeat, aligned to 8 */

/* Builds a length-limited canonical code for counts[0 .. maxSymbolValue] with
 * codes of at most maxNbBits bits (0 = 11). Returns the table log actually
 * used (the longest code), or an error: errInsufficientWorkspace,
 * errExcessiveMaxSymbol, errGeneric when fewer than two symbols are present or
 * no code of that length limit exists. */
VARN_API size_t HUF_buildCTable_wksp(HUF_CElt* ctable, const unsigned* counts,
                                     unsigned maxSymbolValue, unsigned maxNbBits, void* workspace,
                                     size_t workspaceSize);

/* Writes the table description (weights header) of ctable for symbols
 * 0 .. maxSymbolValue, the last of which must be present. FSE-compressed
 * weights when that is shorter, else direct weights (at most 128 of them:
 * errGeneric beyond). Returns the description size or an error. */
VARN_API size_t HUF_writeCTable_wksp(void* dst, size_t dstCapacity, const HUF_CElt* ctable,
                                     unsigned maxSymbolValue, unsigned tableLog, void* workspace,
                                     size_t workspaceSize);

/* Reads a table description into an encoding table (room for
 * HUF_CTABLE_ELEMENTS(*maxSymbolValuePtr) elements; those past the described
 * symbols are cleared). On return *maxSymbolValuePtr is the last described
 * symbol and *hasZeroWeights tells whether a symbol up to it has no code.
 * Returns the description size or an error. */
VARN_API size_t HUF_readCTable(HUF_CElt* ctable, unsigned* maxSymbolValuePtr, const void* src,
                               size_t srcSize, unsigned* hasZeroWeights);

/* Code length of a symbol (0 when absent). */
VARN_API unsigned HUF_getNbBitsFromCTable(const HUF_CElt* ctable, unsigned symbolValue);

/* (sum of code length x count) / 8, rounded down. */
VARN_API size_t HUF_estimateCompressedSize(const HUF_CElt* ctable, const unsigned* counts,
                                           unsigned maxSymbolValue);

/* 1 when every symbol with a non-zero count has a code, else 0. */
VARN_API int HUF_validateCTable(const HUF_CElt* ctable, const unsigned* counts,
                                unsigned maxSymbolValue);

/* Number of symbols with a non-zero count, and the smallest table log that
 * gives that many symbols a code. */
VARN_API unsigned HUF_cardinality(const unsigned* counts, unsigned maxSymbolValue);
VARN_API unsigned HUF_minTableLog(unsigned symbolCardinality);

/* Table log to build with: a quick formula, or with VARN_hufFlagSearchTableLog
 * the log up to maxTableLog with the smallest estimated output. table is
 * scratch (HUF_CTABLE_ELEMENTS(maxSymbolValue) elements); the workspace takes
 * at least HUF_BUILD_CTABLE_WORKSPACE_BYTES for the search. */
VARN_API unsigned HUF_optimalTableLog(unsigned maxTableLog, size_t srcSize,
                                      unsigned maxSymbolValue, void* workspace,
                                      size_t workspaceSize, HUF_CElt* table,
                                      const unsigned* counts, int flags);

/* Encode src as one stream, or as four streams behind a 6-byte jump table.
 * Return the payload size, or 0 when it does not fit (or src is too small for
 * four streams). */
VARN_API size_t HUF_compress1X_usingCTable(void* dst, size_t dstCapacity, const void* src,
                                           size_t srcSize, const HUF_CElt* ctable, int flags);
VARN_API size_t HUF_compress4X_usingCTable(void* dst, size_t dstCapacity, const void* src,
                                           size_t srcSize, const HUF_CElt* ctable, int flags);

/* Compress a block of at most 128 KiB: description + payload. Returns the
 * compressed size, 1 when src is one repeated byte (written as the only output
 * byte), 0 when coding does not pay (store src raw), or an error.
 * maxSymbolValue 0 = 255, tableLog 0 = 11. prevTable (room for
 * HUF_CTABLE_ELEMENTS(255) elements) and reuse describe the previous block's
 * table; both may be null. When a new table is used it is copied into
 * prevTable and *reuse becomes VARN_reuseNone. */
VARN_API size_t HUF_compress1X_repeat(void* dst, size_t dstCapacity, const void* src,
                                      size_t srcSize, unsigned maxSymbolValue, unsigned tableLog,
                                      void* workspace, size_t workspaceSize, HUF_CElt* prevTable,
                                      HuffmanTableReuse* reuse, int flags);
VARN_API size_t HUF_compress4X_repeat(void* dst, size_t dstCapacity, const void* src,
                                      size_t srcSize, unsigned maxSymbolValue, unsigned tableLog,
                                      void* workspace, size_t workspaceSize, HUF_CElt* prevTable,
                                      HuffmanTableReuse* reuse, int flags);

/* Worst-case size of a compressed block: size + size / 256 + 137. */
VARN_API size_t HUF_compressBound(size_t size);

#ifdef __cplusplus
}
#endif
#endif /* VARN_HUF_H */
