// Streaming compression: the frame start that the streaming calls and the
// sequence interface share (the streaming entry points themselves are the
// public ones).
#ifndef VARN_COMPRESS_CSTREAM_H
#define VARN_COMPRESS_CSTREAM_H

#include <cstddef>

#include "compress/cctx_fwd.h"

namespace varn {

// The lazy frame start of streaming: parameters resolved from the requested
// set, the dictionaries of the frame taken, the frame begun in buffered mode
// and the streaming counters set. inputSize is the whole frame's size when
// the directive is finishFrame.
size_t initCompressStream2(CCtx& cctx, unsigned directive, size_t inputSize);

}  // namespace varn

#endif  // VARN_COMPRESS_CSTREAM_H
