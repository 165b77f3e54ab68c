// Compression dictionaries from fuzzer bytes. Layout of the input: byte 0
// flags, bytes 1-2 the dictionary size (little-endian), then the dictionary,
// then the data to compress. The dictionary lies flush against a guard page
// and is digested by reference (dynamic and in a static buffer of the
// estimated size), so any overread of it while reading its entropy section or
// indexing its content faults. Whatever digests must then compress the data
// into a guarded destination (too small ones included: an error, never a
// write past it), and every frame that fits must decode to the data with the
// same dictionary, in every attach mode.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/guarded_buffer.h"
#include "varn.h"

namespace {

constexpr int kLevels[8] = {-7, -1, 1, 2, 3, 1, 3, -3};

// Decodes frame with the dictionary read as kind; traps on a mismatch.
void checkRoundTrip(const uint8_t* frame, size_t frameSize, const uint8_t* dict, size_t dictSize, VARN_DictKind kind,
                    const uint8_t* src, size_t srcSize) {
  VARN_DCtx* const dctx = VARN_createDCtx();
  if (!dctx) return;
  std::vector<uint8_t> out(srcSize + 1);
  if (VARN_isError(VARN_DCtx_loadDictionary_advanced(dctx, dict, dictSize, VARN_callerOwned, kind))) __builtin_trap();
  size_t const r = VARN_decompressDCtx(dctx, out.data(), out.size(), frame, frameSize);
  if (VARN_isError(r) || r != srcSize || (srcSize && std::memcmp(out.data(), src, srcSize) != 0)) __builtin_trap();
  VARN_freeDCtx(dctx);
}

void compressAndCheck(VARN_CCtx* cctx, const VARN_CDict* cdict, size_t capacity, const uint8_t* dict,
                      size_t dictSize, VARN_DictKind kind, const uint8_t* src, size_t srcSize) {
  varn_test::GuardedBuffer dst(capacity);
  size_t const c = VARN_compress_usingCDict(cctx, dst.data(), capacity, src, srcSize, cdict);
  if (VARN_isError(c)) {
    // Only a destination below the bound may refuse.
    if (capacity >= VARN_compressBound(srcSize)) __builtin_trap();
    return;
  }
  if (c > capacity) __builtin_trap();
  checkRoundTrip(dst.data(), c, dict, dictSize, kind, src, srcSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  uint8_t const flags = data[0];
  size_t dictSize = size_t(data[1]) | size_t(data[2]) << 8;
  data += 3;
  size -= 3;
  if (dictSize > size) dictSize = size;
  varn_test::GuardedBuffer dict(data, dictSize);
  varn_test::GuardedBuffer src(data + dictSize, size - dictSize);
  int const level = kLevels[flags & 7];
  VARN_DictKind const kind = VARN_DictKind(((flags >> 3) & 3) % 3);
  size_t const bound = VARN_compressBound(src.size());
  size_t const capacity = (flags & 0x20) ? bound : bound / 2 + (flags >> 6);

  VARN_CCtx* const cctx = VARN_createCCtx();
  if (!cctx) return 0;
  VARN_CParams const cp = VARN_getCParams(level, src.size(), dictSize);
  VARN_CDict* const cdict = VARN_createCDict_advanced(dict.data(), dictSize, VARN_callerOwned, kind, cp, VARN_CustomMem{});
  if (cdict) {
    compressAndCheck(cctx, cdict, capacity, dict.data(), dictSize, kind, src.data(), src.size());
    // Referenced by the context: attached, copied or reinserted as the
    // context's attach mode says, and with a checksum.
    varn_test::GuardedBuffer dst(bound);
    for (int mode : {VARN_attachAuto, VARN_attachForce, VARN_copyForce, VARN_reloadForce}) {
      if (VARN_isError(VARN_CCtx_setParameter(cctx, VARN_p_dictAttachMode, mode)) ||
          VARN_isError(VARN_CCtx_setParameter(cctx, VARN_p_level, level)) ||
          VARN_isError(VARN_CCtx_setParameter(cctx, VARN_p_storeChecksum, 1)) ||
          VARN_isError(VARN_CCtx_refCDict(cctx, cdict)))
        __builtin_trap();
      size_t const c = VARN_compress2(cctx, dst.data(), bound, src.data(), src.size());
      if (VARN_isError(c) || c > bound) __builtin_trap();
      checkRoundTrip(dst.data(), c, dict.data(), dictSize, kind, src.data(), src.size());
    }
    VARN_CCtx_reset(cctx, VARN_resetSettings);
    VARN_freeCDict(cdict);
  }

  // The same dictionary in a static buffer of exactly the estimate.
  size_t const need = VARN_estimateCDictSize_advanced(dictSize, cp, VARN_callerOwned);
  std::vector<uint64_t> block(need / 8 + 1);
  const VARN_CDict* const fixed =
      VARN_initStaticCDict(block.data(), need, dict.data(), dictSize, VARN_callerOwned, kind, cp);
  if ((fixed != nullptr) != (cdict != nullptr)) __builtin_trap();
  if (fixed) compressAndCheck(cctx, fixed, bound, dict.data(), dictSize, kind, src.data(), src.size());

  // A dictionary from a parameter set, laid out for dedicated search when
  // the lazy levels allow it, used by the begin/end interface; and one made
  // with just a level, used by one-shot compression.
  {
    VARN_CCtxParams* params = VARN_createCCtxParams();
    if (!params) return 0;
    int const lazyLevel = 5 + (flags >> 5);  // greedy to lazy2
    VARN_CCtxParams_setParameter(params, VARN_p_level, lazyLevel);
    VARN_CCtxParams_setParameter(params, VARN_p_dedicatedDictSearch, 1);
    VARN_CDict* const dds = VARN_createCDict_advanced2(dict.data(), dictSize, VARN_callerOwned, kind, params,
                                                       VARN_CustomMem{});
    VARN_freeCCtxParams(params);
    if ((dds != nullptr) != (cdict != nullptr)) __builtin_trap();
    if (dds) {
      if (VARN_checkCParams(VARN_getCParamsFromCDict(dds)) != 0 || VARN_sizeof_CDict(dds) == 0) __builtin_trap();
      (void)VARN_getDictID_fromCDict(dds);
      varn_test::GuardedBuffer out(bound);
      VARN_FParams const fp{1, int(flags & 1), int(flags >> 1 & 1)};
      size_t c = VARN_compressBegin_usingCDict_advanced(cctx, dds, fp, src.size());
      if (!VARN_isError(c)) c = VARN_compressEnd(cctx, out.data(), bound, src.data(), src.size());
      if (VARN_isError(c) || c > bound) __builtin_trap();
      checkRoundTrip(out.data(), c, dict.data(), dictSize, kind, src.data(), src.size());
      VARN_freeCDict(dds);
    }
    if (kind == VARN_detectKind) {
      VARN_CDict* const byLevel = (flags & 0x40) ? VARN_createCDict_byReference(dict.data(), dictSize, level)
                                                 : VARN_createCDict(dict.data(), dictSize, level);
      if (byLevel) compressAndCheck(cctx, byLevel, bound, dict.data(), dictSize, kind, src.data(), src.size());
      VARN_freeCDict(byLevel);
    }
  }

  // Loose dictionary bytes, read as structured when they look structured.
  varn_test::GuardedBuffer dst(capacity);
  size_t const c =
      VARN_compress_usingDict(cctx, dst.data(), capacity, src.data(), src.size(), dict.data(), dictSize, level);
  if (!VARN_isError(c)) {
    if (c > capacity) __builtin_trap();
    checkRoundTrip(dst.data(), c, dict.data(), dictSize, VARN_detectKind, src.data(), src.size());
  }
  VARN_freeCCtx(cctx);
  return 0;
}
