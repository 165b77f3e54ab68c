// Frame headers, frame ends and the frame utilities that write whole
// structures: the output bound, skippable frames and the empty last block.
//
// Header choices: the window byte's mantissa is always 0; the content size
// takes the smallest field that holds it; a frame whose window covers the
// whole pledged content is single-segment, which lets the decoder use the
// output as its window.
#include "compress/frame_write.h"

#include "common/error.h"
#include "common/mem.h"
#include "compress/cctx.h"
#include "compress/frame_plan.h"

#include <cstring>

// The host's compression tracing hooks, bound weakly: a host that does not
// define them leaves these null and they are never called.
extern "C" {
// Writes the parts of a frame that surround its compressed blocks, and reports the frame to the
// host's tracing hooks. writeFrameHeader() depends only on its arguments, while writeFrameEnd()
// follows the stage and checksum kept in the context and closes the frame by resetting the stage.
// The two trace functions are a pair joined by the handle stored in the context: the end hook runs
// only if the begin hook returned a nonzero handle. The exported functions need no context at all.
__attribute__((weak)) unsigned long long VARN_trace_compress_begin(const VARN_CCtx* cctx);
__attribute__((weak)) void VARN_trace_compress_end(unsigned long long handle, const VARN_TraceRecord* record);
}

namespace varn {

size_t writeFrameHeader(void* dst, size_t capacity, const CCtxParams& params, uint64_t pledgedSize,
                        uint32_t dictId) {
  // Room for the largest header is demanded up front, even if this one is shorter, so the writes
  // below need no checks of their own.
  if (capacity < kFrameHeaderSizeMax) return error(VARN_errDestinationTooSmall);
  uint8_t* const op = static_cast<uint8_t*>(dst);
  VARN_FParams const& fp = params.frameParams;
  unsigned const windowLog = params.compressionParams.windowSizeLog;

  // Codes 0 to 3 stand for 0, 1, 2 and 4 bytes: id 300 gives code 2.
  unsigned const dictIdCode = (fp.omitDictID || dictId == 0) ? 0 : 1 + (dictId >= 256) + (dictId >= 65536);
  unsigned const checksumFlag = fp.storeChecksum > 0;
  unsigned const singleSegment = fp.storeContentSize && (uint64_t(1) << windowLog) >= pledgedSize;
  // The 2-byte field stores the size minus 256, so it reaches 65791 and the 4-byte field starts at
  // 65792. 0xFFFFFFFF itself already takes 8 bytes.
  unsigned const sizeCode = fp.storeContentSize
                                ? (pledgedSize >= 256) + (pledgedSize >= 65536 + 256) + (pledgedSize >= 0xFFFFFFFFu)
                                : 0;
  size_t pos = 0;
  if (params.frameFormat != VARN_formatMagicless) {
    writeLE32(op, kFrameMagic);
    pos = 4;
  }
  // For dictionary id 300, a checksum, a single segment and 1000 bytes of content this is 2 + 4 +
  // 32 + 64 = 102, and the size field then holds 744.
  op[pos++] = uint8_t(dictIdCode + (checksumFlag << 2) + (singleSegment << 5) + (sizeCode << 6));
  // The exponent sits above three mantissa bits and counts from 10, so windowLog must be at least
  // 10; 20 gives 80.
  if (!singleSegment) op[pos++] = uint8_t((windowLog - 10) << 3);
  switch (dictIdCode) {
    case 1: op[pos] = uint8_t(dictId); pos += 1; break;
    case 2: writeLE16(op + pos, uint16_t(dictId)); pos += 2; break;
    case 3: writeLE32(op + pos, dictId); pos += 4; break;
    default: break;
  }
  switch (sizeCode) {
    // Code 0 means a 1-byte size in a single-segment frame and no size field otherwise.
    case 0: if (singleSegment) op[pos++] = uint8_t(pledgedSize); break;
    case 1: writeLE16(op + pos, uint16_t(pledgedSize - 256)); pos += 2; break;
    case 2: writeLE32(op + pos, uint32_t(pledgedSize)); pos += 4; break;
    default: writeLE64(op + pos, pledgedSize); pos += 8; break;
  }
  return pos;
}

// No header is written here, so it must already be out. The stage changes only once everything has
// fitted; after a too-small error the same call can be repeated with more room.
size_t writeFrameEnd(CCtx& cctx, void* dst, size_t capacity) {
  uint8_t* const ostart = static_cast<uint8_t*>(dst);
  uint8_t* op = ostart;
  if (cctx.frame.stage == CompressionStage::none) return error(VARN_errOperationAtWrongStage);
  if (cctx.frame.stage != CompressionStage::lastWritten) {
    if (capacity < 4) return error(VARN_errDestinationTooSmall);
    writeLE24(op, 1);  // last block, raw, size 0
    op += 3;
    capacity -= 3;
  }
  if (cctx.applied.frameParams.storeChecksum) {
    if (capacity < 4) return error(VARN_errDestinationTooSmall);
    // The frame carries only the low 32 bits of the 64-bit digest.
    writeLE32(op, uint32_t(XXH64_digest(&cctx.frame.checksumState)));
    op += 4;
  }
  cctx.frame.stage = CompressionStage::none;
  return size_t(op - ostart);
}

void traceCompressBegin(CCtx& cctx) {
  cctx.frame.traceHandle = VARN_trace_compress_begin ? VARN_trace_compress_begin(&cctx) : 0;
}

// extraSize adds output bytes that the produced counter does not include. The record is a local
// and points at the live context, so the hook must copy what it wants to keep.
void traceCompressEnd(CCtx& cctx, size_t extraSize) {
  if (cctx.frame.traceHandle != 0 && VARN_trace_compress_end) {
    VARN_TraceRecord record{};
    record.libraryVersion = VARN_VERSION_NUMBER;
    record.isStreaming =
        cctx.stream.inputBufferSize != 0 || cctx.stream.outputBufferSize != 0 || cctx.applied.workerCount > 0;
    record.dictionaryId = cctx.frame.dictId;
    record.dictionaryBytes = cctx.frame.dictSize;
    record.rawBytes = size_t(cctx.frame.consumed);
    record.packedBytes = size_t(cctx.frame.produced) + extraSize;
    record.compressionParams = &cctx.applied;
    record.compressionContext = &cctx;
    record.decompressionContext = nullptr;
    VARN_trace_compress_end(cctx.frame.traceHandle, &record);
  }
  // Cleared even when no hook ran, so a second call for the same frame reports nothing.
  cctx.frame.traceHandle = 0;
}

size_t compressBound(size_t srcSize) {
  // From this size on, the source plus its 256th part no longer stays clear of the top of the
  // 64-bit range.
  if (uint64_t(srcSize) >= 0xFF00FF00FF00FF00ull) return error(VARN_errWrongSourceSize);
  return compressBoundOf(srcSize);
}

}  // namespace varn

extern "C" {

VARN_API size_t VARN_compressBound(size_t srcSize) { return varn::compressBound(srcSize); }

VARN_API size_t VARN_writeSkippableFrame(void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                                         unsigned magicVariant) {
  uint8_t* const op = static_cast<uint8_t*>(dst);
  // The first test must come first, or dstCapacity - 8 would wrap around for tiny buffers.
  if (dstCapacity < 8 || dstCapacity - 8 < srcSize) return varn::error(VARN_errDestinationTooSmall);
  if (uint64_t(srcSize) > 0xFFFFFFFFu) return varn::error(VARN_errWrongSourceSize);
  if (magicVariant > 15) return varn::error(VARN_errParameterOutOfBounds);
  varn::writeLE32(op, VARN_MAGIC_SKIPPABLE_START + magicVariant);
  varn::writeLE32(op + 4, uint32_t(srcSize));
  // An empty payload skips the copy, so src may be null when srcSize is 0.
  if (srcSize) std::memcpy(op + 8, src, srcSize);
  return srcSize + 8;
}

// The same three bytes that writeFrameEnd() uses to close a frame, for callers without a context.
VARN_API size_t VARN_writeLastEmptyBlock(void* dst, size_t dstCapacity) {
  if (dstCapacity < 3) return varn::error(VARN_errDestinationTooSmall);
  varn::writeLE24(dst, 1);
  return 3;
}

}  // extern "C"
