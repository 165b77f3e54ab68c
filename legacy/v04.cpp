// Format 0.4 (magic 0xFD2FB524): the exported one-shot, bufferless and
// buffered entry points over the classic frame decoder (classic_frame.cpp).
// 0.4 has no dictionary format; the buffered decoder can put raw bytes in
// front of one frame as history.
#include "legacy/legacy_buffered.h"
#include "legacy/legacy_common.h"
#include "varn_legacy.h"

using varn::legacy::Context;
using varn::legacy::Version;
namespace L = varn::legacy;

namespace {
constexpr Version kV = Version::v04;
// The public handle types are opaque names for the objects that createContext and createBuffered
// return, so these casts only undo the cast made at creation.
Context* ctx(VARNv04_DCtx* d) { return reinterpret_cast<Context*>(d); }
L::Buffered* buf(VBUFFv04_DCtx* b) { return reinterpret_cast<L::Buffered*>(b); }
}  // namespace

extern "C" {

VARN_API void VARNv04_findFrameSizeInfoLegacy(const void* src, size_t srcSize, size_t* cSize,
                                              unsigned long long* dBound) {
  L::classicFindFrameSizeInfo(kV, src, srcSize, cSize, dBound);
}

VARN_API VARNv04_DCtx* VARNv04_createDCtx(void) {
  return reinterpret_cast<VARNv04_DCtx*>(L::createContext(kV, varn::kDefaultAllocator));
}
VARN_API size_t VARNv04_freeDCtx(VARNv04_DCtx* dctx) {
  L::freeContext(ctx(dctx));
  return 0;
}
VARN_API size_t VARNv04_resetDCtx(VARNv04_DCtx* dctx) {
  // Puts the stage machine back to wanting the first 5 bytes of a frame. The handle is
  // dereferenced, so it must not be null.
  L::resetContext(*ctx(dctx));
  return 0;
}

VARN_API size_t VARNv04_decompressDCtx(VARNv04_DCtx* dctx, void* dst, size_t dstCapacity, const void* src,
                                       size_t srcSize) {
  return L::classicDecompressUsingDict(*ctx(dctx), dst, dstCapacity, src, srcSize, nullptr, 0);
}
VARN_API size_t VARNv04_decompress(void* dst, size_t dstCapacity, const void* src, size_t srcSize) {
  return L::classicDecompressOneShot(kV, dst, dstCapacity, src, srcSize);
}

// The caller drives the bufferless decoder by asking for this size, passing that many bytes to
// VARNv04_decompressContinue, and asking again. It is 5 after a reset.
VARN_API size_t VARNv04_nextSrcSizeToDecompress(VARNv04_DCtx* dctx) { return ctx(dctx)->progress.nextInputSize; }
VARN_API size_t VARNv04_decompressContinue(VARNv04_DCtx* dctx, void* dst, size_t dstCapacity, const void* src,
                                           size_t srcSize) {
  return L::classicDecompressContinue(*ctx(dctx), dst, dstCapacity, src, srcSize);
}

VARN_API VBUFFv04_DCtx* VBUFFv04_createDCtx(void) {
  return reinterpret_cast<VBUFFv04_DCtx*>(L::createBuffered(kV, varn::kDefaultAllocator));
}
VARN_API size_t VBUFFv04_freeDCtx(VBUFFv04_DCtx* zbd) { return L::freeBuffered(buf(zbd)); }
VARN_API size_t VBUFFv04_decompressInit(VBUFFv04_DCtx* zbd) {
  L::initBuffered(buf(zbd));
  // The context inside the buffered decoder has its own stage and history, so it is reset as well.
  // Without this a frame abandoned halfway would leave it waiting for the middle of that frame.
  L::resetContext(*buf(zbd)->core);
  return 0;
}
// The bytes must stay valid while the frame is decoded.
VARN_API size_t VBUFFv04_decompressWithDictionary(VBUFFv04_DCtx* zbd, const void* dict, size_t dictSize) {
  buf(zbd)->dict = dict;
  // The size is forced to 0 for a null pointer, so the stored pair never describes bytes at a null
  // address.
  buf(zbd)->dictSize = dict ? dictSize : 0;
  return 0;
}
VARN_API size_t VBUFFv04_decompressContinue(VBUFFv04_DCtx* zbd, void* dst, size_t* dstCapacityPtr, const void* src,
                                            size_t* srcSizePtr) {
  // ClassicTraits fixes the version at compile time. For 0.4 its hint adds the next 3-byte block
  // header to a wanted block: with 1000 bytes wanted and none buffered it suggests 1003, while a
  // wanted header stays at 3.
  return L::continueBuffered<L::ClassicTraits<kV>>(buf(zbd), dst, dstCapacityPtr, src, srcSizePtr);
}
// One block of the largest size with its header: 131072 + 3 = 131075 bytes.
VARN_API size_t VBUFFv04_recommendedDInSize(void) { return L::kBlockMax + 3; }
VARN_API size_t VBUFFv04_recommendedDOutSize(void) { return L::kBlockMax; }

}  // extern "C"
