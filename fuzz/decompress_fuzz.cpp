// One-shot decompression of arbitrary bytes, and every frame query on them.
// The first two input bytes choose the output capacity (so too-small
// destinations are exercised); input and output sit flush against guard
// pages. Any result is fine; a crash, hang or sanitizer report is not.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "support/guarded_buffer.h"
#include "varn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t capacity = 0;
  if (size >= 2) {
    capacity = (size_t(data[0]) << 8 | data[1]) * 16;
    data += 2;
    size -= 2;
  }
  varn_test::GuardedBuffer in(data, size);
  varn_test::GuardedBuffer out(capacity);

  static VARN_DCtx* dctx = VARN_createDCtx();
  size_t const r = VARN_decompressDCtx(dctx, out.data(), capacity, in.data(), size);
  if (!VARN_isError(r) && r > capacity) __builtin_trap();

  unsigned long long const total = VARN_findDecompressedSize(in.data(), size);
  unsigned long long const bound = VARN_decompressBound(in.data(), size);
  (void)bound;  // not a hard bound: one-shot decoding does not cap raw/RLE blocks at the window
  if (!VARN_isError(r) && total < VARN_failedSizeMark && r != total) __builtin_trap();
  (void)VARN_findFrameCompressedSize(in.data(), size);
  (void)VARN_getFrameContentSize(in.data(), size);
  (void)VARN_decompressionMargin(in.data(), size);
  (void)VARN_getDictID_fromFrame(in.data(), size);
  VARN_FrameHeader header;
  (void)VARN_getFrameHeader(&header, in.data(), size);
  (void)VARN_getFrameHeader_advanced(&header, in.data(), size, VARN_formatMagicless);
  (void)VARN_frameHeaderSize(in.data(), size);
  unsigned variant;
  (void)VARN_readSkippableFrame(out.data(), capacity, &variant, in.data(), size);
  return 0;
}
