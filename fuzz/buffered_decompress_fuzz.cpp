// Decompression of arbitrary bytes through the deprecated buffered decoder,
// with input and output cut into fuzzer-chosen pieces down to one byte, each
// piece flush against a guard page. The first four bytes choose the decoder
// parameters, the cuts and an optional raw-content dictionary taken from the
// front of the input. The written-back sizes must stay within what was given;
// after an error the context is initialised again and fed the rest. When the
// whole input decodes cleanly, the one-shot decoder given the same dictionary
// and exactly the streamed size must produce the same bytes, if it succeeds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "support/guarded_buffer.h"
#include "varn.h"
#include "varn_buffered.h"

namespace {

using varn_fuzz::Piecer;

constexpr size_t kMaxOutput = size_t(1) << 20;  // bounds RLE-heavy inputs

size_t initialise(VBUFF_DCtx* d, const uint8_t* dict, size_t dictSize) {
  return dictSize ? VBUFF_decompressInitDictionary(d, dict, dictSize) : VBUFF_decompressInit(d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint8_t const flags = data[0];
  size_t const dictSize = (flags & 0x80) ? size_t(data[1]) * 4 : 0;
  Piecer inCuts = {uint32_t(data[2]) * 2654435761u, size_t(1) + (data[2] & 0x0F) * 41};
  Piecer outCuts = {uint32_t(data[3]) * 2246822519u, size_t(1) + (data[3] & 0x0F) * 59};
  data += 4;
  size -= 4;
  if (dictSize > size) return 0;
  varn_test::GuardedBuffer dict(data, dictSize);
  data += dictSize;
  size -= dictSize;

  VBUFF_DCtx* d = VBUFF_createDCtx();
  if (!d) return 0;
  // At most a 2^17 window, so that buffers stay small; the other bits pick
  // the format and checksum handling.
  VARN_DCtx_setParameter(d, VARN_dp_maxWindowLog, 10 + (flags & 7));
  if (flags & 0x08) VARN_DCtx_setParameter(d, VARN_dp_frameFormat, VARN_formatMagicless);
  if (flags & 0x10) VARN_DCtx_setParameter(d, VARN_dp_ignoreChecksum, 1);
  bool clean = !VBUFF_isError(initialise(d, dict.data(), dictSize));

  size_t const maxIn = inCuts.range, maxOut = outCuts.range;
  varn_test::GuardedBuffer inSlot(maxIn);
  varn_test::GuardedBuffer outSlot(maxOut);
  std::vector<uint8_t> streamed;
  size_t inPos = 0, last = 1, idle = 0;
  // Every call that is not idle consumes or produces at least one byte, and
  // idle calls end in a stall error, so this bound is never the one that stops.
  for (size_t call = 0; call < size + kMaxOutput + 64 && streamed.size() < kMaxOutput; ++call) {
    size_t inPiece = inCuts.next();
    if (inPiece > size - inPos) inPiece = size - inPos;
    uint8_t* const src = inSlot.data() + maxIn - inPiece;
    if (inPiece) std::memcpy(src, data + inPos, inPiece);
    size_t const outPiece = outCuts.next();
    uint8_t* const dst = outSlot.data() + maxOut - outPiece;

    size_t srcSize = inPiece, dstCapacity = outPiece;
    size_t const r = VBUFF_decompressContinue(d, dst, &dstCapacity, src, &srcSize);
    if (srcSize > inPiece || dstCapacity > outPiece) __builtin_trap();
    if (VBUFF_isError(r)) {
      // The stream stores no progress on error (a partly gathered header
      // excepted); skip one byte so that the rest is tried from a new start.
      clean = false;
      inPos += srcSize ? srcSize : 1;
      if (inPos >= size) break;
      if (VBUFF_isError(initialise(d, dict.data(), dictSize))) break;
      last = 1;
      continue;
    }
    streamed.insert(streamed.end(), dst, dst + dstCapacity);
    inPos += srcSize;
    last = r;
    idle = (srcSize == 0 && dstCapacity == 0) ? idle + 1 : 0;
    if ((inPos == size && r == 0) || idle >= 20) break;
  }
  VBUFF_freeDCtx(d);
  if (!clean || inPos != size || last != 0 || streamed.size() >= kMaxOutput) return 0;

  VARN_DCtx* one = VARN_createDCtx();
  if (!one) return 0;
  if (flags & 0x08) VARN_DCtx_setParameter(one, VARN_dp_frameFormat, VARN_formatMagicless);
  if (flags & 0x10) VARN_DCtx_setParameter(one, VARN_dp_ignoreChecksum, 1);
  varn_test::GuardedBuffer in(data, size);
  varn_test::GuardedBuffer out(streamed.size());
  size_t const r = VARN_decompress_usingDict(one, out.data(), out.size(), in.data(), size, dict.data(), dictSize);
  VARN_freeDCtx(one);
  if (!VARN_isError(r) && (r != streamed.size() || (r && std::memcmp(out.data(), streamed.data(), r) != 0)))
    __builtin_trap();
  return 0;
}
