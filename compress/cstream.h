// Streaming compression: the frame start that the streaming calls and the
// sequence interface share (the streaming entry points themselves are the
// public ones).
#ifndef VARN_COMPRESS_CSTREAM_H
#define VARN_COMPRESS_CSTREAM_H

#include <cstddef>

#include "compress/cctx_fwd.h"
#include "varn.h"

namespace varn {

// The lazy frame start of streaming: parameters resolved from the requested
// set, the dictionaries of the frame taken, the frame begun in buffered mode
// and the streaming counters set. inputSize is the whole frame's size when
// the directive is finishFrame.
size_t initCompressStream2(CCtx& cctx, unsigned directive, size_t inputSize);

// One streaming step: input consumed and output written as far as the
// directive and the buffers allow; the bytes still to flush (0 when done),
// or an error. Null pointers are errGeneric.
size_t compressStreamInternal(CCtx* cctx, VARN_OutBuffer* output, VARN_InBuffer* input, VARN_EndDirective endOp);

}  // namespace varn

#endif  // VARN_COMPRESS_CSTREAM_H
