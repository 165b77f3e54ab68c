// Compressed-block decoding of arbitrary bytes: the literals section with
// every placement, the sequences section with every decoder. Input layout:
// byte 0 selects the path (bit 0 streaming placement, bit 1 a cold
// dictionary that forces the prefetching decoder, bit 2 an external history
// segment of 4 KiB), bytes 1-2 the output capacity, the rest is the block
// content, decoded twice in one context so that repeat tables and treeless
// literals of the second pass use what the first left. Input, output and
// history sit flush against guard pages.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/error.h"
#include "decompress/block.h"
#include "decompress/dctx.h"
#include "support/guarded_buffer.h"
#include "varn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  unsigned const flags = data[0];
  size_t const capacity = (size_t(data[1]) << 8 | data[2]) * 4;
  data += 3;
  size -= 3;
  varn_test::GuardedBuffer in(data, size);
  varn_test::GuardedBuffer out(capacity);
  varn_test::GuardedBuffer history(4096);
  for (size_t i = 0; i < history.size(); ++i) history.data()[i] = uint8_t(i * 31);

  static VARN_DCtx* dctx = VARN_createDCtx();
  varn::resetForFrame(dctx);
  if (flags & 4) {
    dctx->history.segmentStart = history.data();
    dctx->history.virtualBase = history.data();
    dctx->history.lastOutputEnd = history.data() + history.size();
  }
  for (int pass = 0; pass < 2; ++pass) {
    dctx->dict.cold = (flags & 2) != 0;
    uint8_t* const dst = capacity ? out.data() : nullptr;
    varn::checkContinuity(dctx, dst, capacity);
    size_t const r = varn::decompressBlockInternal(
        dctx, dst, capacity, in.data(), size, (flags & 1) ? varn::RoomPastBlock::history : varn::RoomPastBlock::free,
        varn::BlockLimit::formatMax);
    if (varn::isError(r)) break;
    if (r > capacity) __builtin_trap();
    if (dst) dctx->history.lastOutputEnd = dst + r;
  }
  return 0;
}
