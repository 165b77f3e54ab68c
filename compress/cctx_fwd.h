// The compression context by name only, for headers whose functions take a
// context but need none of its fields; the record is in compress/cctx.h.
#ifndef VARN_COMPRESS_CCTX_FWD_H
#define VARN_COMPRESS_CCTX_FWD_H

struct VARN_CCtx_s;

namespace varn {

using CCtx = VARN_CCtx_s;

}  // namespace varn

#endif  // VARN_COMPRESS_CCTX_FWD_H
