// Single parameters of a parameter set by identifier: the internal forms of
// the public setters and getters of sets and contexts.
#ifndef VARN_COMPRESS_CCTX_PARAMS_H
#define VARN_COMPRESS_CCTX_PARAMS_H

#include <cstddef>

#include "compress/cctx_fwd.h"
#include "compress/params.h"

namespace varn {

// Validates and stores one parameter; the value now in effect, or an error
// (the record is then unchanged).
size_t setCCtxParameter(CCtxParams& params, int id, int value);
// Reads one parameter; errUnsupportedParameter for ids without a field.
size_t getCCtxParameter(const CCtxParams& params, int id, int* value);

// The context's requested parameters, set one at a time or as a group: the
// forms the exported setters wrap. While a stream runs only the live
// parameters may change (errOperationAtWrongStage otherwise); a group is
// checked whole before any field changes.
size_t setContextParameter(CCtx* cctx, VARN_CParamId id, int value);
size_t setContextCParams(CCtx* cctx, VARN_CParams cp);
size_t setContextFParams(CCtx* cctx, VARN_FParams fp);
// The size the next frame declares (kUnknownSrcSize: unknown); idle only.
size_t setPledgedSrcSize(CCtx* cctx, unsigned long long pledgedSrcSize);

}  // namespace varn

#endif  // VARN_COMPRESS_CCTX_PARAMS_H
