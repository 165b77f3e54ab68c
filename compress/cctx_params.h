// Single parameters of a parameter set by identifier: the internal forms of
// the public setters and getters of sets and contexts.
#ifndef VARN_COMPRESS_CCTX_PARAMS_H
#define VARN_COMPRESS_CCTX_PARAMS_H

#include <cstddef>

#include "compress/params.h"

namespace varn {

// Validates and stores one parameter; the value now in effect, or an error
// (the record is then unchanged).
size_t setCCtxParameter(CCtxParams& params, int id, int value);
// Reads one parameter; errUnsupportedParameter for ids without a field.
size_t getCCtxParameter(const CCtxParams& params, int id, int* value);

}  // namespace varn

#endif  // VARN_COMPRESS_CCTX_PARAMS_H
