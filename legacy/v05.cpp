// Format 0.5 (magic 0xFD2FB525): the exported one-shot, bufferless and
// buffered entry points over the classic frame decoder (classic_frame.cpp).
// Its dictionaries (magic 0xEC30A435) carry entropy tables that every block
// of the frame may use; its sequences are coded directly, with an extension
// area for long lengths (legacy_block.cpp).
#include "legacy/legacy_buffered.h"
#include "legacy/legacy_common.h"
#include "varn_legacy.h"

using varn::legacy::Context;
using varn::legacy::Version;
namespace L = varn::legacy;

namespace {
constexpr Version kV = Version::v05;
Context* ctx(VARNv05_DCtx* d) { return reinterpret_cast<Context*>(d); }
// The const overload serves the source of a copy and the prepared context, which are only read.
const Context* ctx(const VARNv05_DCtx* d) { return reinterpret_cast<const Context*>(d); }
L::Buffered* buf(VBUFFv05_DCtx* b) { return reinterpret_cast<L::Buffered*>(b); }
}  // namespace

extern "C" {

VARN_API size_t VARNv05_getFrameParams(VARNv05_parameters* params, const void* src, size_t srcSize) {
  // Zeroed first, because both fields are copied to the caller whatever the result is. Only a
  // return value of 0 means that they describe a frame; another value is an error or the number of
  // bytes needed.
  L::ClassicHeader h{};
  size_t const r = L::classicFrameParams(kV, &h, static_cast<const uint8_t*>(src), srcSize);
  params->srcSize = h.contentSize;
  params->windowLog = h.windowLog;
  return r;
}

VARN_API void VARNv05_findFrameSizeInfoLegacy(const void* src, size_t srcSize, size_t* cSize,
                                              unsigned long long* dBound) {
  L::classicFindFrameSizeInfo(kV, src, srcSize, cSize, dBound);
}

VARN_API VARNv05_DCtx* VARNv05_createDCtx(void) {
  return reinterpret_cast<VARNv05_DCtx*>(L::createContext(kV, varn::kDefaultAllocator));
}
VARN_API size_t VARNv05_freeDCtx(VARNv05_DCtx* dctx) {
  L::freeContext(ctx(dctx));
  return 0;
}
// A context is a single object with its tables and literal scratch inside, so its size is a
// constant. A null handle counts as 0.
VARN_API size_t VARNv05_sizeofDCtx(const VARNv05_DCtx* dctx) { return dctx ? sizeof(Context) : 0; }
VARN_API void VARNv05_copyDCtx(VARNv05_DCtx* dst, const VARNv05_DCtx* src) {
  // The destination must already be a created context: it keeps its own allocator record, and its
  // literal scratch is not overwritten.
  L::copyContextState(ctx(dst), ctx(src));
}

VARN_API size_t VARNv05_decompressBegin(VARNv05_DCtx* dctx) {
  L::resetContext(*ctx(dctx));
  return 0;
}
VARN_API size_t VARNv05_decompressBegin_usingDict(VARNv05_DCtx* dctx, const void* dict, size_t dictSize) {
  // The history is held as addresses, so the dictionary's bytes must stay in place until the frame
  // is decoded. A null or empty dictionary leaves a plain reset.
  return L::classicBeginUsingDict(*ctx(dctx), dict, dictSize);
}

VARN_API size_t VARNv05_decompress_usingDict(VARNv05_DCtx* dctx, void* dst, size_t dstCapacity, const void* src,
                                             size_t srcSize, const void* dict, size_t dictSize) {
  return L::classicDecompressUsingDict(*ctx(dctx), dst, dstCapacity, src, srcSize, dict, dictSize);
}
VARN_API size_t VARNv05_decompressDCtx(VARNv05_DCtx* dctx, void* dst, size_t dstCapacity, const void* src,
                                       size_t srcSize) {
  return L::classicDecompressUsingDict(*ctx(dctx), dst, dstCapacity, src, srcSize, nullptr, 0);
}
VARN_API size_t VARNv05_decompress_usingPreparedDCtx(VARNv05_DCtx* dctx, const VARNv05_DCtx* prepared,
                                                     void* dst, size_t dstCapacity, const void* src,
                                                     size_t srcSize) {
  // Starting from the state of prepared saves parsing the dictionary again for each frame.
  // prepared is passed as const, so one such context can serve many frames.
  return L::classicDecompressPrepared(*ctx(dctx), *ctx(prepared), dst, dstCapacity, src, srcSize);
}
VARN_API size_t VARNv05_decompress(void* dst, size_t dstCapacity, const void* src, size_t srcSize) {
  // Allocates and releases a whole context on each call; a caller with many frames saves that by
  // keeping a context and using VARNv05_decompressDCtx.
  return L::classicDecompressOneShot(kV, dst, dstCapacity, src, srcSize);
}

VARN_API size_t VARNv05_nextSrcSizeToDecompress(VARNv05_DCtx* dctx) { return ctx(dctx)->progress.nextInputSize; }
VARN_API size_t VARNv05_decompressContinue(VARNv05_DCtx* dctx, void* dst, size_t dstCapacity, const void* src,
                                           size_t srcSize) {
  return L::classicDecompressContinue(*ctx(dctx), dst, dstCapacity, src, srcSize);
}
VARN_API size_t VARNv05_decompressBlock(VARNv05_DCtx* dctx, void* dst, size_t dstCapacity, const void* src,
                                        size_t srcSize) {
  // Takes the content of one compressed block, without the 3-byte block header or a frame header.
  // The context must have been started with one of the begin functions, and blocks must be given
  // in order, because later ones can refer back to earlier output.
  return L::decompressBlockContinued(*ctx(dctx), dst, dstCapacity, src, srcSize);
}

VARN_API VBUFFv05_DCtx* VBUFFv05_createDCtx(void) {
  return reinterpret_cast<VBUFFv05_DCtx*>(L::createBuffered(kV, varn::kDefaultAllocator));
}
VARN_API size_t VBUFFv05_freeDCtx(VBUFFv05_DCtx* zbd) { return L::freeBuffered(buf(zbd)); }
VARN_API size_t VBUFFv05_decompressInitDictionary(VBUFFv05_DCtx* zbd, const void* dict, size_t dictSize) {
  L::initBuffered(buf(zbd));
  // The dictionary goes to the inner context, not to the buffered layer. Its error is the return
  // value, so the caller has to check it before feeding input.
  return L::classicBeginUsingDict(*buf(zbd)->core, dict, dictSize);
}
VARN_API size_t VBUFFv05_decompressInit(VBUFFv05_DCtx* zbd) {
  L::initBuffered(buf(zbd));
  // A null dictionary of size 0 reduces this to the frame reset.
  return L::classicBeginUsingDict(*buf(zbd)->core, nullptr, 0);
}
VARN_API size_t VBUFFv05_decompressContinue(VBUFFv05_DCtx* zbd, void* dst, size_t* dstCapacityPtr, const void* src,
                                            size_t* srcSizePtr) {
  // The 0.5 hint looks ahead by one block header: when 500 bytes are wanted and 100 are already
  // buffered, it gives 500 + 3 - 100 = 403.
  return L::continueBuffered<L::ClassicTraits<kV>>(buf(zbd), dst, dstCapacityPtr, src, srcSizePtr);
}
VARN_API size_t VBUFFv05_recommendedDInSize(void) { return L::kBlockMax + 3; }
// The decoded size of the largest block, 131072 bytes, without room for a header because this is
// output.
VARN_API size_t VBUFFv05_recommendedDOutSize(void) { return L::kBlockMax; }

}  // extern "C"
