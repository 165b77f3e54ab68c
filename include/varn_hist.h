/*
 * varn_hist.h - byte histograms, exported for direct use.
 */
#ifndef VARN_HIST_H
#define VARN_HIST_H

#include <stddef.h>
#include "varn_errors.h"

#ifdef __cplusplus
extern "C" {
#endif

VARN_API unsigned HIST_isError(size_t code);

#ifdef __cplusplus
}
#endif
#endif /* VARN_HIST_H */
