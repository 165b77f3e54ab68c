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

/* ======================================================================
 * Count normalization, table descriptions written, and encoding
 * ====================================================================== */

#ifdef __cplusplus
}
#endif
#endif /* VARN_FSE_H */
