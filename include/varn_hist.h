/*
 * varn_hist.h - byte histograms, exported for direct use.
 *
 * The counting functions fill counts[0 .. *maxSymbolValuePtr] with the number
 * of occurrences of each byte value in src. On entry *maxSymbolValuePtr is the
 * largest value the caller allows (counts has room for that many + 1 entries);
 * on return it is the largest value actually present (0 for an empty source,
 * whose result is 0). The result is the largest count.
 */
#ifndef VARN_HIST_H
#define VARN_HIST_H

#include <stddef.h>
#include "varn_errors.h"

#ifdef __cplusplus
extern "C" {
#endif

/* VARN_isError under the family's name. The functions keep no state and
 * write only their arguments: any thread may call them at any time. */
VARN_API unsigned HIST_isError(size_t code);

/* Workspace of the counting functions: four 256-entry tables of 32-bit
 * counters. Its address must be a multiple of 4 (an unsigned array). */
#define HIST_WORKSPACE_U32 1024
#define HIST_WORKSPACE_BYTES (HIST_WORKSPACE_U32 * 4)

/* One pass, one table. Every byte of src must be at most the allowed
 * largest value (bytes above it are not counted). Never fails. */
VARN_API unsigned HIST_count_simple(unsigned* counts, unsigned* maxSymbolValuePtr, const void* src,
                                    size_t srcSize);

/* Four interleaved tables for sources of 1500 bytes or more (shorter ones go
 * to HIST_count_simple and need no workspace). The caller guarantees that no
 * byte exceeds the allowed largest value. Errors: errGeneric for a misaligned
 * workspace, errInsufficientWorkspace below HIST_WORKSPACE_BYTES. */
VARN_API size_t HIST_countFast_wksp(unsigned* counts, unsigned* maxSymbolValuePtr, const void* src,
                                    size_t srcSize, void* workspace, size_t workspaceSize);

/* As HIST_countFast_wksp, but checks the content: a byte above the allowed
 * largest value is errInsufficientMaxSymbol (counts are then not written). */
VARN_API size_t HIST_count_wksp(unsigned* counts, unsigned* maxSymbolValuePtr, const void* src,
                                size_t srcSize, void* workspace, size_t workspaceSize);

/* The same two with a workspace of their own on the stack. */
VARN_API size_t HIST_countFast(unsigned* counts, unsigned* maxSymbolValuePtr, const void* src,
                               size_t srcSize);
VARN_API size_t HIST_count(unsigned* counts, unsigned* maxSymbolValuePtr, const void* src,
                           size_t srcSize);

#ifdef __cplusplus
}
#endif
#endif /* VARN_HIST_H */
