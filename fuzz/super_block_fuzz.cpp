// Round trip of super-blocks and split blocks. The first six input bytes
// choose: the level, the target block size (0 = none, else 64..131072),
// block splitting (auto, on, off), how the input is expanded (tiled with
// drifting changes, so that blocks hold many sequences and the splitter has
// something to cut), one-shot or streaming in fuzzer-chosen pieces, a raw
// dictionary taken from the input's start, and the destination capacity
// relative to the bound. The frame must decode to the input; compression
// may only fail for a destination below the bound. Input and destinations
// sit flush against guard pages.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/guarded_buffer.h"
#include "varn.h"

namespace {

constexpr size_t kMaxInput = 160 * 1024;

// Copies of src with every copy changed at a few drifting positions.
std::vector<uint8_t> expand(const uint8_t* src, size_t size, unsigned copies) {
  std::vector<uint8_t> out;
  if (size == 0) return out;
  out.reserve(size * copies);
  for (unsigned c = 0; c < copies; ++c) {
    size_t const start = out.size();
    out.insert(out.end(), src, src + size);
    for (size_t i = (c * 7) % size; i < size; i += 13 + c % 29) out[start + i] = uint8_t(out[start + i] + c);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  static const int kLevels[16] = {1, 3, 5, 7, 9, 12, 15, 16, 17, 18, 19, 22, -1, -5, 2, 19};
  int const level = kLevels[data[0] & 15];
  unsigned const targetSel = (unsigned(data[1]) << 8) | data[2];
  int const target = targetSel < 4096 ? 0 : int(64 + (uint64_t(targetSel - 4096) * (131072 - 64)) / (65535 - 4096));
  int const splitting = (data[0] >> 4) % 3;
  unsigned copies = 1 + (data[3] & 63);
  size_t const piece = data[4] >> 1;  // 0: one shot
  bool const withDict = data[4] & 1;
  unsigned const capacitySel = data[5];
  data += 6;
  size -= 6;
  // At most about 160 kB in all: two blocks, quick enough for the strong levels.
  if (size && copies > kMaxInput / size) copies = unsigned(kMaxInput / size > 0 ? kMaxInput / size : 1);

  std::vector<uint8_t> const input = expand(data, size, copies);
  size_t const dictSize = withDict ? input.size() / 8 : 0;
  varn_test::GuardedBuffer in(input.data(), input.size());
  size_t const bound = VARN_compressBound(in.size());
  size_t const capacity = capacitySel >= 128 ? bound : bound * capacitySel / 128;
  varn_test::GuardedBuffer frame(capacity);
  varn_test::GuardedBuffer dict(in.data(), dictSize);

  static VARN_CCtx* cctx = VARN_createCCtx();
  VARN_CCtx_reset(cctx, VARN_resetEverything);
  VARN_CCtx_setParameter(cctx, VARN_p_level, level);
  VARN_CCtx_setParameter(cctx, VARN_p_targetBlockSize, target);
  VARN_CCtx_setParameter(cctx, VARN_p_blockSplitting, splitting);
  VARN_CCtx_setParameter(cctx, VARN_p_storeChecksum, 1);
  if (dictSize && VARN_isError(VARN_CCtx_loadDictionary(cctx, dict.data(), dictSize))) __builtin_trap();

  size_t c;
  if (piece == 0) {
    c = VARN_compress2(cctx, frame.data(), capacity, in.data(), in.size());
  } else {
    // Streaming takes the whole bound: with less it may wait for room.
    varn_test::GuardedBuffer whole(bound);
    VARN_OutBuffer out{whole.data(), bound, 0};
    VARN_InBuffer src{in.data(), 0, 0};
    for (;;) {
      src.size = src.size + piece < in.size() ? src.size + piece : in.size();
      bool const end = src.size == in.size();
      size_t const posBefore = out.pos;
      size_t const r = VARN_compressStream2(cctx, &out, &src, end ? VARN_finishFrame : VARN_keepGoing);
      if (VARN_isError(r)) __builtin_trap();
      if (end && r == 0) break;
      if (end && src.pos == src.size && out.pos == posBefore) __builtin_trap();  // no progress
    }
    if (out.pos > capacity) return 0;
    std::memcpy(frame.data(), whole.data(), out.pos);
    c = out.pos;
  }
  if (VARN_isError(c)) {
    if (capacity >= bound || VARN_getErrorCode(c) != VARN_errDestinationTooSmall) __builtin_trap();
    return 0;
  }
  if (c > capacity) __builtin_trap();

  varn_test::GuardedBuffer out(in.size());
  static VARN_DCtx* dctx = VARN_createDCtx();
  size_t const d = dictSize ? VARN_decompress_usingDict(dctx, out.data(), in.size(), frame.data(), c, dict.data(),
                                                        dictSize)
                            : VARN_decompressDCtx(dctx, out.data(), in.size(), frame.data(), c);
  if (VARN_isError(d) || d != in.size()) __builtin_trap();
  if (in.size() && std::memcmp(out.data(), in.data(), in.size()) != 0) __builtin_trap();
  return 0;
}
