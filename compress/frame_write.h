// Frame headers and frame ends as the compressor writes them.
#ifndef VARN_COMPRESS_FRAME_WRITE_H
#define VARN_COMPRESS_FRAME_WRITE_H

#include <cstddef>
#include <cstdint>

#include "common/format.h"
#include "compress/cctx_fwd.h"
#include "compress/params.h"

namespace varn {

// The header of a frame of pledgedSize bytes (kUnknownSrcSize when unknown).
size_t writeFrameHeader(void* dst, size_t capacity, const CCtxParams& params, uint64_t pledgedSize,
                        uint32_t dictId);

// The frame end: the empty last block unless a last block was written, then
// the checksum when the frame carries one. The stage returns to CompressionStage::none.
size_t writeFrameEnd(CCtx& cctx, void* dst, size_t capacity);

// The upper bound of a frame of srcSize bytes, or errWrongSourceSize for a
// size the bound cannot be computed for.
size_t compressBound(size_t srcSize);

// The host's begin hook (its result becomes the trace handle, 0 when absent).
void traceCompressBegin(CCtx& cctx);

// The host's end hook with the record of the frame just ended.
void traceCompressEnd(CCtx& cctx, size_t extraSize);

}  // namespace varn

#endif  // VARN_COMPRESS_FRAME_WRITE_H
