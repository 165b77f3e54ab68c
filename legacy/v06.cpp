// Format 0.6 (magic 0xFD2FB526): the exported one-shot, bufferless and
// buffered entry points over the classic frame decoder (classic_frame.cpp).
// Its dictionaries (magic 0xEC30A436) carry entropy tables that only the
// first compressed block after them may use (treeless literals, repeated
// sequence tables); repeat offsets restart at 1 1 1 in every block.
#include "legacy/legacy_buffered.h"
#include "legacy/legacy_common.h"
#include "varn_legacy.h"

using varn::legacy::Context;
using varn::legacy::Version;
namespace L = varn::legacy;

namespace {
constexpr Version kV = Version::v06;
Context* ctx(VARNv06_DCtx* d) { return reinterpret_cast<Context*>(d); }
// Read-only counterpart for copying from a context or starting from a prepared one.
const Context* ctx(const VARNv06_DCtx* d) { return reinterpret_cast<const Context*>(d); }
L::Buffered* buf(VBUFFv06_DCtx* b) { return reinterpret_cast<L::Buffered*>(b); }
}  // namespace

extern "C" {

VARN_API size_t VARNv06_getFrameParams(VARNv06_frameParams* params, const void* src, size_t srcSize) {
  // Starts as zeros so that the copies below read defined values even if the header is too short
  // or refused. The caller must look at the return value before using them.
  L::ClassicHeader h{};
  size_t const r = L::classicFrameParams(kV, &h, static_cast<const uint8_t*>(src), srcSize);
  params->frameContentSize = h.contentSize;
  // This is the base-2 logarithm of the window, not its size in bytes: 17 stands for 131072.
  params->windowLog = h.windowLog;
  return r;
}

VARN_API void VARNv06_findFrameSizeInfoLegacy(const void* src, size_t srcSize, size_t* cSize,
                                              unsigned long long* dBound) {
  L::classicFindFrameSizeInfo(kV, src, srcSize, cSize, dBound);
}

VARN_API VARNv06_DCtx* VARNv06_createDCtx(void) {
  return reinterpret_cast<VARNv06_DCtx*>(L::createContext(kV, varn::kDefaultAllocator));
}
VARN_API size_t VARNv06_freeDCtx(VARNv06_DCtx* dctx) {
  L::freeContext(ctx(dctx));
  return 0;
}
// Includes the tables and the literal scratch, since they are members of the context and not
// separate allocations.
VARN_API size_t VARNv06_sizeofDCtx(const VARNv06_DCtx* dctx) { return dctx ? sizeof(Context) : 0; }
VARN_API void VARNv06_copyDCtx(VARNv06_DCtx* dst, const VARNv06_DCtx* src) {
  // Copies a context in mid-frame or just after a dictionary was loaded, so decoding can go on
  // from the same point in both. The copied history still refers to the same memory as the
  // source's.
  L::copyContextState(ctx(dst), ctx(src));
}

VARN_API size_t VARNv06_decompressBegin(VARNv06_DCtx* dctx) {
  // Needed before each new frame of the bufferless decoder when no dictionary is used; it also
  // drops the history of the frame before.
  L::resetContext(*ctx(dctx));
  return 0;
}
VARN_API size_t VARNv06_decompressBegin_usingDict(VARNv06_DCtx* dctx, const void* dict, size_t dictSize) {
  // Bytes that do not start with the dictionary magic are not an error: they become plain history.
  // The memory must outlive the decoding of the frame, as the history holds its address.
  return L::classicBeginUsingDict(*ctx(dctx), dict, dictSize);
}

VARN_API size_t VARNv06_decompress_usingDict(VARNv06_DCtx* dctx, void* dst, size_t dstCapacity, const void* src,
                                             size_t srcSize, const void* dict, size_t dictSize) {
  return L::classicDecompressUsingDict(*ctx(dctx), dst, dstCapacity, src, srcSize, dict, dictSize);
}
VARN_API size_t VARNv06_decompressDCtx(VARNv06_DCtx* dctx, void* dst, size_t dstCapacity, const void* src,
                                       size_t srcSize) {
  // The null dictionary makes this the same path as VARNv06_decompress_usingDict, so both differ
  // only in the history and tables they start with.
  return L::classicDecompressUsingDict(*ctx(dctx), dst, dstCapacity, src, srcSize, nullptr, 0);
}
VARN_API size_t VARNv06_decompress_usingPreparedDCtx(VARNv06_DCtx* dctx, const VARNv06_DCtx* prepared,
                                                     void* dst, size_t dstCapacity, const void* src,
                                                     size_t srcSize) {
  // dctx receives a copy of the prepared state and does the decoding, so its own earlier state is
  // lost while prepared stays reusable.
  return L::classicDecompressPrepared(*ctx(dctx), *ctx(prepared), dst, dstCapacity, src, srcSize);
}
VARN_API size_t VARNv06_decompress(void* dst, size_t dstCapacity, const void* src, size_t srcSize) {
  return L::classicDecompressOneShot(kV, dst, dstCapacity, src, srcSize);
}

VARN_API size_t VARNv06_nextSrcSizeToDecompress(VARNv06_DCtx* dctx) { return ctx(dctx)->progress.nextInputSize; }
VARN_API size_t VARNv06_decompressContinue(VARNv06_DCtx* dctx, void* dst, size_t dstCapacity, const void* src,
                                           size_t srcSize) {
  return L::classicDecompressContinue(*ctx(dctx), dst, dstCapacity, src, srcSize);
}
VARN_API size_t VARNv06_decompressBlock(VARNv06_DCtx* dctx, void* dst, size_t dstCapacity, const void* src,
                                        size_t srcSize) {
  // For callers that keep their own framing: src is the bare content of a compressed block. The
  // end of the output is remembered, so a next block written right behind it continues the same
  // history.
  return L::decompressBlockContinued(*ctx(dctx), dst, dstCapacity, src, srcSize);
}

VARN_API VBUFFv06_DCtx* VBUFFv06_createDCtx(void) {
  return reinterpret_cast<VBUFFv06_DCtx*>(L::createBuffered(kV, varn::kDefaultAllocator));
}
VARN_API size_t VBUFFv06_freeDCtx(VBUFFv06_DCtx* zbd) { return L::freeBuffered(buf(zbd)); }
VARN_API size_t VBUFFv06_decompressInitDictionary(VBUFFv06_DCtx* zbd, const void* dict, size_t dictSize) {
  L::initBuffered(buf(zbd));
  // Runs after initBuffered and starts the inner context, whose stage machine is separate from the
  // buffered layer's. The result is the dictionary's error, if there is one.
  return L::classicBeginUsingDict(*buf(zbd)->core, dict, dictSize);
}
VARN_API size_t VBUFFv06_decompressInit(VBUFFv06_DCtx* zbd) {
  L::initBuffered(buf(zbd));
  return L::classicBeginUsingDict(*buf(zbd)->core, nullptr, 0);
}
VARN_API size_t VBUFFv06_decompressContinue(VBUFFv06_DCtx* zbd, void* dst, size_t* dstCapacityPtr, const void* src,
                                            size_t* srcSizePtr) {
  // Unlike 0.4 and 0.5, the hint for 0.6 adds 3 bytes while the frame header is incomplete, so
  // that the first block header can come along: 4 missing bytes give 7. Later hints are just what
  // is wanted less what is buffered.
  return L::continueBuffered<L::ClassicTraits<kV>>(buf(zbd), dst, dstCapacityPtr, src, srcSizePtr);
}
// Lets one read hold a block of the largest size together with its 3-byte header.
VARN_API size_t VBUFFv06_recommendedDInSize(void) { return L::kBlockMax + 3; }
VARN_API size_t VBUFFv06_recommendedDOutSize(void) { return L::kBlockMax; }

}  // extern "C"
