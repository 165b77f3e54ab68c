// Streaming compression: the context driven by a small state machine over
// caller buffers of any size.
//
// The frame is begun lazily, at the first call that has to produce output,
// so that a frame ended in one call knows its whole size. Buffered input is
// gathered into an internal buffer of one window plus one block; blocks stay
// in place there as history, and loading wraps to the start only when the
// next block would not fit. Compressed blocks go straight into the caller's
// output when it has room for the worst case, else into an internal buffer
// of one block bound that is then delivered piecewise. With stable input or
// output the caller's buffers replace the internal ones, and the stream
// checks at every call that they were not moved.
#include "compress/cstream.h"

#include <cstring>

#include "common/alloc.h"
#include "common/error.h"
#include "compress/block_compress.h"
#include "compress/cctx.h"
#include "compress/cctx_dict.h"
#include "compress/cctx_params.h"
#include "compress/cdict.h"
#include "compress/frame_plan.h"
#include "compress/params.h"

namespace varn {
namespace {

constexpr size_t kCStreamInSize = kBlockSizeMax;
// One full block's bound, its block header and a checksum.
constexpr size_t kCStreamOutSize = compressBoundOf(kBlockSizeMax) + 3 + 4;
static_assert(kCStreamOutSize == 131591, "recommended output size");

// Result of a stable-input call that only records its input: at least this
// much frame header is still to come (magic, descriptor and one more byte;
// two bytes without the magic).
constexpr size_t kPendingHeaderHint = 6;
constexpr size_t kPendingHeaderHintMagicless = 2;

size_t minSize(size_t a, size_t b) { return a < b ? a : b; }

// The frame is over (or abandoned): back to the initial stage, pledged size
// forgotten.
void resetFrameState(CCtx& cctx) {
  cctx.stream.stage = StreamingStage::idle;
  cctx.frame.pledgedPlusOne = 0;
  cctx.stream.stableInputPending = 0;
}

void setStabilityExpectations(CCtx& cctx, const VARN_OutBuffer& output, const VARN_InBuffer& input) {
  if (cctx.applied.inputBufferMode == BufferMode::stable) cctx.stream.expectedInput = input;
  if (cctx.applied.outputBufferMode == BufferMode::stable) cctx.stream.expectedOutputSpace = output.size - output.pos;
}

// Pending stable input lies just before the input's position in the same
// buffer; the caller must hand the buffer back as it was left.
bool pendingInputIntact(const CCtx& cctx, const VARN_InBuffer& input) {
  if (cctx.stream.stableInputPending == 0) return true;
  return input.src == cctx.stream.expectedInput.src && input.pos == cctx.stream.expectedInput.size &&
         input.pos >= cctx.stream.stableInputPending;
}

}  // namespace

size_t initCompressStream2(CCtx& cctx, unsigned directive, size_t inputSize) {
  CCtxParams params = cctx.requested;
  FrameDictionaries dicts{};
  VARN_TRY(takeFrameDictionaries(cctx, params, &dicts));
  if (directive == VARN_finishFrame) cctx.frame.pledgedPlusOne = uint64_t(inputSize) + 1;
  uint64_t const pledged = cctx.frame.pledgedPlusOne - 1;  // all ones when unknown

  size_t const dictSize = dicts.prefix ? dicts.prefixSize : dicts.cdict ? cdictContentSize(*dicts.cdict) : 0;
  CParamMode const mode =
      dicts.cdict && cdictWouldAttach(*dicts.cdict, params, pledged) ? paramsForAttach : paramsForContext;
  VARN_CParams const cp = getCParamsFromCCtxParams(params, pledged, dictSize, mode);
  params.compressionParams = cp;
  resolveAutoSwitches(params, cp);

  VARN_TRY(compressBeginInternal(cctx, dicts.prefix, dicts.prefixSize, dicts.prefixKind, sparseLoad, dicts.cdict,
                                 params, pledged, true));
  bool const buffered = cctx.applied.inputBufferMode == BufferMode::buffered;
  cctx.stream.compressCursor = cctx.stream.inputFill = 0;
  // An input of exactly one block is held back until its end is known, so
  // that the block can carry the last-block flag.
  if (!buffered)
    cctx.stream.inputTarget = 0;
  else if (cctx.frame.blockSize == pledged)
    cctx.stream.inputTarget = cctx.frame.blockSize + 1;
  else
    cctx.stream.inputTarget = cctx.frame.blockSize;
  cctx.stream.outputFill = cctx.stream.outputFlushed = 0;
  cctx.stream.stage = StreamingStage::collecting;
  cctx.stream.frameFinished = false;
  return 0;
}

namespace {

// The work loop of one call, from a started frame. ip/op advance through the
// caller's buffers; the caller's descriptors are written back by the caller
// of this function on success only.
size_t runStream(CCtx& cctx, uint8_t* const oend, uint8_t*& op, const uint8_t*& ip, const uint8_t* const iend,
                 unsigned directive) {
  bool const stableIn = cctx.applied.inputBufferMode == BufferMode::stable;
  bool const stableOut = cctx.applied.outputBufferMode == BufferMode::stable;
  for (;;) {
    switch (cctx.stream.stage) {
      case StreamingStage::collecting: {
        size_t const remaining = size_t(iend - ip);
        // The whole rest of the frame in one pass, straight into the output.
        if (directive == VARN_finishFrame && cctx.stream.inputFill == 0 &&
            (stableOut || size_t(oend - op) >= compressBoundOf(remaining))) {
          size_t const r = compressEndInternal(cctx, op, size_t(oend - op), ip, remaining);
          if (isError(r)) return r;
          ip = iend;
          op += r;
          cctx.stream.frameFinished = true;
          resetFrameState(cctx);
          return 0;
        }

        const uint8_t* piece;
        size_t pieceSize;
        if (!stableIn) {
          size_t const n = minSize(cctx.stream.inputTarget - cctx.stream.inputFill, remaining);
          if (n) std::memcpy(cctx.stream.inputBuffer + cctx.stream.inputFill, ip, n);
          ip += n;
          cctx.stream.inputFill += n;
          if (directive == VARN_keepGoing && cctx.stream.inputFill < cctx.stream.inputTarget) return 0;
          if (directive == VARN_flushNow && cctx.stream.inputFill == cctx.stream.compressCursor) return 0;
          piece = cctx.stream.inputBuffer + cctx.stream.compressCursor;
          pieceSize = cctx.stream.inputFill - cctx.stream.compressCursor;
        } else {
          if (directive == VARN_keepGoing && remaining < cctx.frame.blockSize) {
            // Kept in the caller's buffer until a block is complete.
            cctx.stream.stableInputPending = remaining;
            ip = iend;
            return 0;
          }
          if (directive == VARN_flushNow && remaining == 0) return 0;
          piece = ip;
          pieceSize = minSize(remaining, cctx.frame.blockSize);
        }

        bool const last = directive == VARN_finishFrame && (stableIn ? pieceSize == remaining : ip == iend);
        size_t const room = size_t(oend - op);
        bool const direct = stableOut || room >= compressBoundOf(pieceSize);
        uint8_t* const dst = direct ? op : cctx.stream.outputBuffer;
        size_t const capacity = direct ? room : cctx.stream.outputBufferSize;
        size_t const r = last ? compressEndInternal(cctx, dst, capacity, piece, pieceSize)
                              : compressContinueInternal(cctx, dst, capacity, piece, pieceSize, BlockFraming::inFrame,
                                                         ChunkEnd::more);
        if (stableIn) ip += pieceSize;
        if (isError(r)) return r;
        cctx.stream.frameFinished = last;

        if (!stableIn) {
          cctx.stream.inputTarget = cctx.stream.inputFill + cctx.frame.blockSize;
          if (cctx.stream.inputTarget > cctx.stream.inputBufferSize) {
            cctx.stream.inputFill = 0;
            cctx.stream.inputTarget = cctx.frame.blockSize;
          }
          cctx.stream.compressCursor = cctx.stream.inputFill;
        }

        if (direct) {
          op += r;
          if (cctx.stream.frameFinished) {
            resetFrameState(cctx);
            return 0;
          }
          break;
        }
        cctx.stream.outputFill = r;
        cctx.stream.outputFlushed = 0;
        cctx.stream.stage = StreamingStage::delivering;
      }
        [[fallthrough]];
      case StreamingStage::delivering: {
        size_t const n = minSize(cctx.stream.outputFill - cctx.stream.outputFlushed, size_t(oend - op));
        if (n) std::memcpy(op, cctx.stream.outputBuffer + cctx.stream.outputFlushed, n);
        op += n;
        cctx.stream.outputFlushed += n;
        if (cctx.stream.outputFlushed != cctx.stream.outputFill) return 0;
        cctx.stream.outputFill = cctx.stream.outputFlushed = 0;
        if (cctx.stream.frameFinished) {
          resetFrameState(cctx);
          return 0;
        }
        cctx.stream.stage = StreamingStage::collecting;
        break;
      }
      default:
        return error(VARN_errContextNotInitialized);
    }
  }
}

size_t compressStream2(CCtx& cctx, VARN_OutBuffer& output, VARN_InBuffer& input, unsigned directive) {
  if (output.pos > output.size) return error(VARN_errDestinationTooSmall);
  if (input.pos > input.size) return error(VARN_errWrongSourceSize);
  if (directive > VARN_finishFrame) return error(VARN_errParameterOutOfBounds);

  if (cctx.stream.stage == StreamingStage::idle) {
    bool const stableIn = cctx.requested.inputBufferMode == BufferMode::stable;
    size_t const added = input.size - input.pos;
    // Input left pending by an earlier call is compressed from the caller's
    // buffer, so that buffer must come back unchanged, and in stable mode.
    if (cctx.stream.stableInputPending != 0 && (!stableIn || !pendingInputIntact(cctx, input)))
      return error(VARN_errBufferStabilityViolated);
    if (stableIn && directive == VARN_keepGoing && cctx.stream.stableInputPending + added < kBlockSizeMax) {
      // The frame waits, so that its parameters can use the whole size.
      input.pos = input.size;
      cctx.stream.expectedInput = input;
      cctx.stream.stableInputPending += added;
      return cctx.requested.frameFormat == VARN_formatMagicless ? kPendingHeaderHintMagicless : kPendingHeaderHint;
    }
    VARN_TRY(initCompressStream2(cctx, directive, added + cctx.stream.stableInputPending));
    setStabilityExpectations(cctx, output, input);
  }

  bool const stableIn = cctx.applied.inputBufferMode == BufferMode::stable;
  bool const stableOut = cctx.applied.outputBufferMode == BufferMode::stable;
  if (stableIn && (input.src != cctx.stream.expectedInput.src || input.pos != cctx.stream.expectedInput.pos ||
                   input.pos < cctx.stream.stableInputPending))
    return error(VARN_errBufferStabilityViolated);
  if (stableOut && output.size - output.pos != cctx.stream.expectedOutputSpace)
    return error(VARN_errBufferStabilityViolated);

  size_t inPos = input.pos;
  if (stableIn) {
    inPos -= cctx.stream.stableInputPending;
    cctx.stream.stableInputPending = 0;
  }
  const uint8_t* const istart = static_cast<const uint8_t*>(input.src);
  const uint8_t* ip = istart ? istart + inPos : istart;
  const uint8_t* const iend = istart ? istart + input.size : istart;
  uint8_t* const ostart = static_cast<uint8_t*>(output.dst);
  uint8_t* op = ostart ? ostart + output.pos : ostart;
  uint8_t* const oend = ostart ? ostart + output.size : ostart;

  VARN_TRY(runStream(cctx, oend, op, ip, iend, directive));

  input.pos = size_t(ip - istart);
  output.pos = size_t(op - ostart);
  setStabilityExpectations(cctx, output, input);
  return cctx.stream.outputFill - cctx.stream.outputFlushed;
}

// Input the next call should bring to complete a block.
size_t nextInputHint(const CCtx& cctx) {
  if (cctx.applied.inputBufferMode == BufferMode::stable || cctx.requested.inputBufferMode == BufferMode::stable) {
    // Before the frame has begun, a frame starts once a full block is pending.
    size_t const block = cctx.stream.stage == StreamingStage::idle ? kBlockSizeMax : cctx.frame.blockSize;
    return block > cctx.stream.stableInputPending ? block - cctx.stream.stableInputPending : 0;
  }
  size_t const hint = cctx.stream.inputTarget - cctx.stream.inputFill;
  return hint ? hint : cctx.frame.blockSize;
}

}  // namespace

size_t compressStreamInternal(CCtx* cctx, VARN_OutBuffer* output, VARN_InBuffer* input, VARN_EndDirective endOp) {
  if (!cctx || !output || !input) return error(VARN_errGeneric);
  return compressStream2(*cctx, *output, *input, unsigned(endOp));
}

}  // namespace varn

using namespace varn;

extern "C" {

VARN_API VARN_CStream* VARN_createCStream(void) { return createCCtx(kDefaultAllocator); }
VARN_API VARN_CStream* VARN_createCStream_advanced(VARN_CustomMem customMem) {
  return createCCtx(customMem);
}
VARN_API VARN_CStream* VARN_initStaticCStream(void* workspace, size_t workspaceSize) {
  return initStaticCCtx(workspace, workspaceSize);
}
VARN_API size_t VARN_freeCStream(VARN_CStream* zcs) { return freeCCtx(zcs); }
VARN_API size_t VARN_sizeof_CStream(const VARN_CStream* zcs) { return sizeofCCtx(zcs); }

VARN_API size_t VARN_CStreamInSize(void) { return kCStreamInSize; }
VARN_API size_t VARN_CStreamOutSize(void) { return kCStreamOutSize; }

VARN_API size_t VARN_CCtx_init_compressStream2(VARN_CCtx* cctx, VARN_EndDirective endOp, size_t inputSize) {
  if (!cctx) return error(VARN_errGeneric);
  if (unsigned(endOp) > VARN_finishFrame) return error(VARN_errParameterOutOfBounds);
  if (cctx->stream.stage != StreamingStage::idle) return error(VARN_errOperationAtWrongStage);
  return initCompressStream2(*cctx, unsigned(endOp), inputSize);
}

VARN_API size_t VARN_compressStream2(VARN_CCtx* cctx, VARN_OutBuffer* output, VARN_InBuffer* input,
                                     VARN_EndDirective endOp) {
  return compressStreamInternal(cctx, output, input, endOp);
}

VARN_API size_t VARN_compressStream2_simpleArgs(VARN_CCtx* cctx, void* dst, size_t dstCapacity, size_t* dstPos,
                                                const void* src, size_t srcSize, size_t* srcPos,
                                                VARN_EndDirective endOp) {
  if (!dstPos || !srcPos) return error(VARN_errGeneric);
  VARN_OutBuffer output{dst, dstCapacity, *dstPos};
  VARN_InBuffer input{src, srcSize, *srcPos};
  size_t const r = compressStreamInternal(cctx, &output, &input, endOp);
  *dstPos = output.pos;
  *srcPos = input.pos;
  return r;
}

VARN_API size_t VARN_compressStream(VARN_CStream* zcs, VARN_OutBuffer* output, VARN_InBuffer* input) {
  VARN_TRY(compressStreamInternal(zcs, output, input, VARN_keepGoing));
  return nextInputHint(*zcs);
}

VARN_API size_t VARN_flushStream(VARN_CStream* zcs, VARN_OutBuffer* output) {
  if (!zcs) return error(VARN_errGeneric);
  VARN_InBuffer input{nullptr, 0, 0};
  if (zcs->requested.inputBufferMode == BufferMode::stable) {
    input = zcs->stream.expectedInput;
    input.size = input.pos;
  }
  return compressStreamInternal(zcs, output, &input, VARN_flushNow);
}

VARN_API size_t VARN_endStream(VARN_CStream* zcs, VARN_OutBuffer* output) {
  if (!zcs) return error(VARN_errGeneric);
  VARN_InBuffer input{nullptr, 0, 0};
  if (zcs->requested.inputBufferMode == BufferMode::stable) input = zcs->stream.expectedInput;
  size_t const r = compressStreamInternal(zcs, output, &input, VARN_finishFrame);
  if (isError(r)) return r;
  if (zcs->stream.frameFinished) return r;
  // The last block header and the checksum are still to come.
  return r + 3 + (zcs->applied.frameParams.storeChecksum ? 4 : 0);
}

// --- Initialisation shortcuts ------------------------------------------------

VARN_API size_t VARN_resetCStream(VARN_CStream* zcs, unsigned long long pledgedSrcSize) {
  if (!zcs) return error(VARN_errGeneric);
  resetCCtx(zcs, VARN_resetFrameState);
  return setPledgedSrcSize(zcs, pledgedSrcSize == 0 ? VARN_unknownSizeMark : pledgedSrcSize);
}

VARN_API size_t VARN_initCStream(VARN_CStream* zcs, int level) {
  if (!zcs) return error(VARN_errGeneric);
  resetCCtx(zcs, VARN_resetFrameState);
  VARN_TRY(refCCtxCDict(zcs, nullptr));
  VARN_TRY(setContextParameter(zcs, VARN_p_level, level));
  return 0;
}

VARN_API size_t VARN_initCStream_srcSize(VARN_CStream* zcs, int level, unsigned long long pledgedSrcSize) {
  if (!zcs) return error(VARN_errGeneric);
  resetCCtx(zcs, VARN_resetFrameState);
  VARN_TRY(refCCtxCDict(zcs, nullptr));
  VARN_TRY(setContextParameter(zcs, VARN_p_level, level));
  return setPledgedSrcSize(zcs, pledgedSrcSize == 0 ? VARN_unknownSizeMark : pledgedSrcSize);
}

VARN_API size_t VARN_initCStream_usingDict(VARN_CStream* zcs, const void* dict, size_t dictSize, int level) {
  if (!zcs) return error(VARN_errGeneric);
  resetCCtx(zcs, VARN_resetFrameState);
  VARN_TRY(setContextParameter(zcs, VARN_p_level, level));
  return loadCCtxDictionary(zcs, dict, dictSize, VARN_ownCopy, VARN_detectKind);
}

VARN_API size_t VARN_initCStream_advanced(VARN_CStream* zcs, const void* dict, size_t dictSize, VARN_Params params,
                                          unsigned long long pledgedSrcSize) {
  if (!zcs) return error(VARN_errGeneric);
  resetCCtx(zcs, VARN_resetFrameState);
  // 0 is a real (empty) size only when the frame will say so.
  if (pledgedSrcSize == 0 && !params.fParams.storeContentSize) pledgedSrcSize = VARN_unknownSizeMark;
  VARN_TRY(setPledgedSrcSize(zcs, pledgedSrcSize));
  if (isError(checkCParams(params.cParams))) return error(VARN_errParameterOutOfBounds);
  zcs->requested.compressionParams = params.cParams;
  zcs->requested.frameParams = VARN_FParams{params.fParams.storeContentSize != 0, params.fParams.storeChecksum != 0,
                                            params.fParams.omitDictID != 0};
  zcs->requested.level = 0;
  return loadCCtxDictionary(zcs, dict, dictSize, VARN_ownCopy, VARN_detectKind);
}

VARN_API size_t VARN_initCStream_usingCDict(VARN_CStream* zcs, const VARN_CDict* cdict) {
  if (!zcs) return error(VARN_errGeneric);
  resetCCtx(zcs, VARN_resetFrameState);
  return refCCtxCDict(zcs, cdict);
}

VARN_API size_t VARN_initCStream_usingCDict_advanced(VARN_CStream* zcs, const VARN_CDict* cdict, VARN_FParams fparams,
                                                     unsigned long long pledgedSrcSize) {
  if (!zcs) return error(VARN_errGeneric);
  resetCCtx(zcs, VARN_resetFrameState);
  VARN_TRY(setPledgedSrcSize(zcs, pledgedSrcSize));
  VARN_TRY(setContextFParams(zcs, fparams));
  return refCCtxCDict(zcs, cdict);
}

VARN_API size_t VARN_initCStream_internal(VARN_CStream* zcs, const void* dict, size_t dictSize, const VARN_CDict* cdict,
                                          const VARN_CCtxParams* params, unsigned long long pledgedSrcSize) {
  if (!zcs || !params) return error(VARN_errGeneric);
  resetCCtx(zcs, VARN_resetFrameState);
  VARN_TRY(setPledgedSrcSize(zcs, pledgedSrcSize));
  zcs->requested = *params;
  if (dict) return loadCCtxDictionary(zcs, dict, dictSize, VARN_ownCopy, VARN_detectKind);
  return refCCtxCDict(zcs, cdict);
}

}  // extern "C"
