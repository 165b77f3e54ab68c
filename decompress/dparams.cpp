// Decoder parameters, the context reset, and the buffer-size queries of
// streaming decompression.
//
// Parameters can change only between frames of the buffered decoder
// (the buffered stage at phaseStart), because the streaming buffers were
// sized and the frame was started under the old values.
#include <cstring>

#include "common/error.h"
#include "common/mem.h"
#include "decompress/dctx.h"
#include "decompress/dparams.h"
#include "decompress/ddict.h"
#include "decompress/frame.h"

namespace varn {

namespace {

// The upper log and the byte limit kWindowSizeMax below come from the same constant, so the
// logarithmic parameter and the byte-based setter stop at the same largest window.
constexpr int kWindowLogMax = int(kWindowLogAbsoluteMax);
constexpr int kWindowLogDefault = 27;
constexpr size_t kWindowSizeMin = size_t(1) << kWindowLogAbsoluteMin;
constexpr size_t kWindowSizeMax = size_t(1) << kWindowLogMax;
// Room past a block's output for the literals of the next one and the
// 32-byte overrun of fast copies on either side.
constexpr size_t kDecodingBufferSlack = kBlockSizeMax + 2 * kCopySlack;

// One row of the range table. Both ends are inclusive, and a switch is written as the range 0 to
// 1.
struct ParamBounds {
  int id;
  int lower;
  int upper;
};

// setParameter looks a parameter up here before it reaches its switch, so a new parameter needs a
// row here as well as a case there and in getParameter. An id without a row is reported as
// unsupported.
constexpr ParamBounds kParamBounds[] = {
    {VARN_dp_maxWindowLog, int(kWindowLogAbsoluteMin), kWindowLogMax},
    {VARN_dp_frameFormat, VARN_formatStandard, VARN_formatMagicless},
    {VARN_dp_stableOutput, 0, 1},
    {VARN_dp_ignoreChecksum, 0, 1},
    {VARN_dp_multipleDDicts, 0, 1},
    {VARN_dp_plainHuffman, 0, 1},
};

// Linear search by id. Failure is carried in the error field of the returned record, with both
// bounds 0, so a caller has to test that field before using the range.
VARN_Bounds boundsOf(int id) {
  for (const ParamBounds& b : kParamBounds)
    if (b.id == id) return VARN_Bounds{0, b.lower, b.upper};
  return VARN_Bounds{error(VARN_errUnsupportedParameter), 0, 0};
}

// Checks run from context to stage to range, and the context is written only after they pass, so a
// refused call leaves the old value in force.
size_t setParameter(DCtx* dctx, int id, int value) {
  if (dctx == nullptr) return error(VARN_errGeneric);
  if (dctx->stream.stage != BufferedStage::phaseStart) return error(VARN_errOperationAtWrongStage);
  // Zero asks for the default and is replaced before the range check, so the value tested is 27
  // and the stored limit becomes 1 << 27, which is 134217728 bytes.
  if (id == VARN_dp_maxWindowLog && value == 0) value = kWindowLogDefault;
  VARN_Bounds const bounds = boundsOf(id);
  if (isError(bounds.error)) return bounds.error;
  if (value < bounds.lowerBound || value > bounds.upperBound) return error(VARN_errParameterOutOfBounds);
  switch (id) {
    // The limit is kept in bytes, not as a log, because VARN_DCtx_setMaxWindowSize stores sizes
    // that need not be powers of two. The range check above bounds the shift.
    case VARN_dp_maxWindowLog: dctx->params.windowByteLimit = size_t(1) << value; break;
    case VARN_dp_frameFormat: dctx->params.format = VARN_Format(value); break;
    case VARN_dp_stableOutput:
      dctx->params.outBufferMode = value != 0 ? BufferMode::stable : BufferMode::buffered;
      break;
    case VARN_dp_ignoreChecksum: dctx->params.skipChecksum = value != 0; break;
    case VARN_dp_multipleDDicts:
      // The set of dictionaries is allocated, which a static context cannot do.
      if (dctx->own.staticCapacity != 0) return error(VARN_errUnsupportedParameter);
      dctx->params.selectDictById = value != 0;
      break;
    case VARN_dp_plainHuffman: dctx->params.plainHuffmanOnly = value != 0; break;
    // Reached only by an id that has a row in kParamBounds but no case here.
    default: return error(VARN_errUnsupportedParameter);
  }
  return 0;
}

// Reads have no stage condition, so they also work in the middle of a frame. On error, *value is
// left as it was.
size_t getParameter(DCtx* dctx, int id, int* value) {
  if (dctx == nullptr || value == nullptr) return error(VARN_errGeneric);
  switch (id) {
    // Only the position of the top bit is reported, so a limit set in bytes is rounded down:
    // 3145728 (3 MiB) reads back as 21, the log of 2 MiB.
    case VARN_dp_maxWindowLog: *value = int(highBit64(dctx->params.windowByteLimit)); break;
    case VARN_dp_frameFormat: *value = int(dctx->params.format); break;
    case VARN_dp_stableOutput: *value = dctx->params.outBufferMode == BufferMode::stable ? 1 : 0; break;
    case VARN_dp_ignoreChecksum: *value = int(dctx->params.skipChecksum); break;
    case VARN_dp_multipleDDicts: *value = int(dctx->params.selectDictById); break;
    case VARN_dp_plainHuffman: *value = int(dctx->params.plainHuffmanOnly); break;
    default: return error(VARN_errUnsupportedParameter);
  }
  return 0;
}

}  // namespace

// The order of the two steps matters. With VARN_resetEverything the first step returns the stage
// to phaseStart, so the stage check in the second one passes even when a frame was in progress.
// VARN_resetSettings alone skips the first step and fails in the middle of a frame with nothing
// changed. A directive that matches neither test changes nothing and returns 0.
size_t resetDCtx(DCtx* dctx, VARN_ResetDirective directive) {
  if (dctx == nullptr) return error(VARN_errGeneric);
  if (directive == VARN_resetFrameState || directive == VARN_resetEverything) {
    dctx->stream.stage = BufferedStage::phaseStart;
    dctx->stream.stallCount = 0;
  }
  if (directive == VARN_resetSettings || directive == VARN_resetEverything) {
    if (dctx->stream.stage != BufferedStage::phaseStart) return error(VARN_errOperationAtWrongStage);
    // Going back to default parameters also drops a window limit or format set earlier. A reset of
    // the frame state alone keeps the parameters and the dictionary.
    clearDictionary(dctx);
    dctx->params = DParams{};
  }
  return 0;
}


// The buffer holds a full window, one more block and the slack, unless the whole content is
// smaller than that. A window of 1000 bytes with 500 bytes of content needs just 500.
size_t decodingBufferSizeMin(uint64_t windowSize, uint64_t contentSize) {
  uint64_t const blockSize = windowSize < kBlockSizeMax ? windowSize : kBlockSizeMax;
  // A window this large cannot be held whatever the content size says.
  if (windowSize > (uint64_t(1) << 62)) return error(VARN_errFrameNeedsTooMuchMemory);
  // The limit on windowSize above keeps this 64-bit sum from wrapping.
  uint64_t const ringSize = windowSize + blockSize + kDecodingBufferSlack;
  uint64_t const needed = contentSize < ringSize ? contentSize : ringSize;
  // Where size_t is narrower than 64 bits, the round trip through it changes a value that does not
  // fit, and that turns into an error instead of a truncated size.
  if (needed != uint64_t(size_t(needed))) return error(VARN_errFrameNeedsTooMuchMemory);
  return size_t(needed);
}

namespace {

// A streaming decoder for frames of windowSize: the context, one block of
// input and the smallest decoding buffer.
size_t estimateDStreamSize(size_t windowSize) {
  size_t const blockSize = windowSize < kBlockSizeMax ? windowSize : kBlockSizeMax;
  // The content size is passed as unknown because the estimate has to serve any frame with this
  // window. The result may be an error code, so it is tested before it enters the sum.
  size_t const outputSize = decodingBufferSizeMin(windowSize, kUnknownSize);
  if (isError(outputSize)) return outputSize;
  return sizeof(DCtx) + blockSize + outputSize;
}

}  // namespace

}  // namespace varn

using namespace varn;

extern "C" {

VARN_API size_t VARN_DCtx_setParameter(VARN_DCtx* dctx, VARN_DParamId param, int value) {
  return setParameter(dctx, int(param), value);
}

VARN_API size_t VARN_DCtx_getParameter(VARN_DCtx* dctx, VARN_DParamId param, int* value) {
  return getParameter(dctx, int(param), value);
}

VARN_API VARN_Bounds VARN_dParam_getBounds(VARN_DParamId param) { return boundsOf(int(param)); }

// Takes any byte count in the range, not just powers of two, and so writes the field directly
// instead of going through setParameter. Unlike there, 0 does not select the default.
VARN_API size_t VARN_DCtx_setMaxWindowSize(VARN_DCtx* dctx, size_t maxWindowSize) {
  if (dctx == nullptr) return error(VARN_errGeneric);
  if (dctx->stream.stage != BufferedStage::phaseStart) return error(VARN_errOperationAtWrongStage);
  if (maxWindowSize < kWindowSizeMin || maxWindowSize > kWindowSizeMax) return error(VARN_errParameterOutOfBounds);
  dctx->params.windowByteLimit = maxWindowSize;
  return 0;
}

VARN_API size_t VARN_DCtx_setFormat(VARN_DCtx* dctx, VARN_Format format) {
  return setParameter(dctx, VARN_dp_frameFormat, int(format));
}

VARN_API size_t VARN_DCtx_reset(VARN_DCtx* dctx, VARN_ResetDirective reset) { return resetDCtx(dctx, reset); }

// One largest block together with its header, so an input buffer of this size can take in a whole
// block at once.
VARN_API size_t VARN_DStreamInSize(void) { return kBlockSizeMax + kBlockHeaderSize; }

VARN_API size_t VARN_DStreamOutSize(void) { return kBlockSizeMax; }

VARN_API size_t VARN_decodingBufferSize_min(unsigned long long windowSize, unsigned long long frameContentSize) {
  return decodingBufferSizeMin(windowSize, frameContentSize);
}

VARN_API size_t VARN_estimateDStreamSize(size_t windowSize) { return estimateDStreamSize(windowSize); }

// Needs the complete header of a standard-format frame. A skippable frame leaves windowBytes at 0,
// so its estimate is the one for an empty window.
VARN_API size_t VARN_estimateDStreamSize_fromFrame(const void* src, size_t srcSize) {
  VARN_FrameHeader header;
  size_t const r = getFrameHeader(&header, src, srcSize, VARN_formatStandard);
  if (isError(r)) return r;
  // A positive result counts the header bytes needed. It becomes an error here because the caller
  // would otherwise take that count for a memory estimate.
  if (r != 0) return error(VARN_errWrongSourceSize);
  // Compared in the header's own width before the cast to size_t, so a huge declared window cannot
  // shrink into a plausible one.
  if (header.windowBytes > kWindowSizeMax) return error(VARN_errFrameNeedsTooMuchMemory);
  return estimateDStreamSize(size_t(header.windowBytes));
}

}  // extern "C"
