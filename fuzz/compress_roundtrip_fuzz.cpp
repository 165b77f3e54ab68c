// Compression round trip of arbitrary bytes. The first input byte picks a
// fast level (negative levels, 1 to 3) and the frame flags, the second a
// destination capacity relative to the bound (so too-small destinations are
// exercised); the rest is compressed, decompressed and compared. Input and
// destinations sit flush against guard pages.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "support/guarded_buffer.h"
#include "varn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const int kLevels[8] = {-100, -7, -3, -1, 1, 2, 3, -131072};
  int const level = kLevels[data[0] & 7];
  int const checksum = (data[0] >> 3) & 1;
  int const contentSize = (data[0] >> 4) & 1;
  bool const byChunks = (data[0] >> 5) & 1;
  unsigned const capacitySel = data[1];
  data += 2;
  size -= 2;

  varn_test::GuardedBuffer in(data, size);
  size_t const bound = VARN_compressBound(size);
  size_t const capacity = capacitySel >= 128 ? bound : bound * capacitySel / 128;
  varn_test::GuardedBuffer frame(capacity);

  static VARN_CCtx* cctx = VARN_createCCtx();
  size_t c;
  if (!byChunks) {
    VARN_CCtx_setParameter(cctx, VARN_p_level, level);
    VARN_CCtx_setParameter(cctx, VARN_p_storeChecksum, checksum);
    VARN_CCtx_setParameter(cctx, VARN_p_storeContentSize, contentSize);
    c = VARN_compress2(cctx, frame.data(), capacity, in.data(), size);
  } else {
    // Two chunks: the second one continues the history of the first.
    c = VARN_compressBegin(cctx, level);
    size_t const half = size / 2;
    if (!VARN_isError(c)) {
      c = VARN_compressContinue(cctx, frame.data(), capacity, in.data(), half);
      if (!VARN_isError(c)) {
        size_t const e = VARN_compressEnd(cctx, frame.data() + c, capacity - c, in.data() + half, size - half);
        c = VARN_isError(e) ? e : c + e;
      }
    }
  }
  if (VARN_isError(c)) {
    // Only a destination below the bound may fail.
    if (capacity >= bound || VARN_getErrorCode(c) != VARN_errDestinationTooSmall) __builtin_trap();
    return 0;
  }
  if (c > capacity) __builtin_trap();

  varn_test::GuardedBuffer out(size);
  size_t const d = VARN_decompress(out.data(), size, frame.data(), c);
  if (VARN_isError(d) || d != size) __builtin_trap();
  if (size && std::memcmp(out.data(), in.data(), size) != 0) __builtin_trap();
  return 0;
}
