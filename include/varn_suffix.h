/*
 * varn_suffix.h - suffix sorting and the Burrows-Wheeler transform.
 *
 * The suffix-array trainer sorts the suffixes of its samples with these; they
 * are exported under the names and with the results of the long-standing
 * divsufsort interface (32-bit indices), so code written against it links
 * against this library unchanged.
 */
#ifndef VARN_SUFFIX_H
#define VARN_SUFFIX_H

#include "varn_errors.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sorts the n suffixes of T into SA[0..n-1]: SA[i] is the start of the i-th
 * smallest suffix (a suffix sorts before every longer one it prefixes).
 * Returns 0 on success (n == 0 writes nothing), -1 when T or SA is null or n
 * is negative, -2 when memory runs out. */
VARN_API int divsufsort(const unsigned char* T, int* SA, int n);

/* Writes the Burrows-Wheeler transform of T (n bytes) to U, which may be T
 * itself, and returns the primary index (1..n): the row of the whole text in
 * the sorted rotations of T followed by an end marker smaller than every
 * byte; the marker itself is not written, so U[0] is T[n-1]. A, when not
 * null, is n ints of scratch space (overwritten); otherwise the function
 * takes its own. n == 0 or 1 copies T and returns n; -1 when T or U is null
 * or n is negative, -2 when memory runs out. */
VARN_API int divbwt(const unsigned char* T, unsigned char* U, int* A, int n);

#ifdef __cplusplus
}
#endif
#endif /* VARN_SUFFIX_H */
