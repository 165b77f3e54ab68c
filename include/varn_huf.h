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

/* ======================================================================
 * Tree building, table descriptions written, and encoding
 * ====================================================================== */

#ifdef __cplusplus
}
#endif
#endif /* VARN_HUF_H */
