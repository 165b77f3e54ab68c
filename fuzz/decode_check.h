// The last step of the compression round-trip targets: the frame decodes,
// with the raw-content history the compressor was given (none when dictSize
// is 0), to exactly the input, into a destination that ends at a guard page.
// Any difference or error traps.
#ifndef VARN_FUZZ_DECODE_CHECK_H
#define VARN_FUZZ_DECODE_CHECK_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "support/guarded_buffer.h"
#include "varn.h"

namespace varn_fuzz {

inline void checkDecodesTo(const uint8_t* frame, size_t frameSize, const uint8_t* in, size_t n, const void* dict,
                           size_t dictSize) {
  VARN_DCtx* const dctx = VARN_createDCtx();
  varn_test::GuardedBuffer out(n);
  size_t d;
  if (dictSize) {
    VARN_DDict* const ddict = VARN_createDDict_advanced(dict, dictSize, VARN_callerOwned, VARN_contentOnly,
                                                        VARN_CustomMem{nullptr, nullptr, nullptr});
    d = VARN_decompress_usingDDict(dctx, out.data(), n, frame, frameSize, ddict);
    VARN_freeDDict(ddict);
  } else {
    d = VARN_decompressDCtx(dctx, out.data(), n, frame, frameSize);
  }
  if (VARN_isError(d) || d != n) __builtin_trap();
  if (n && std::memcmp(out.data(), in, n) != 0) __builtin_trap();
  VARN_freeDCtx(dctx);
}

}  // namespace varn_fuzz

#endif  // VARN_FUZZ_DECODE_CHECK_H
