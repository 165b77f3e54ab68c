// Decompression with a fuzzer-supplied dictionary. Layout of the input:
// byte 0 flags, bytes 1-2 the dictionary size (little-endian), then the
// dictionary, then the frames. The dictionary is digested by reference from
// a buffer flush against a guard page, so any overread of it faults; it is
// also read as entropy tables on its own, loaded as bytes per frame, and
// referenced by a stream. A digested dictionary decodes the same bytes
// whether used in one shot or streamed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "decompress/dctx.h"
#include "decompress/dict_format.h"
#include "support/guarded_buffer.h"
#include "varn.h"

namespace {

// Streams src through dctx in pieces of 1 + (n * 37) % 251 bytes; true when
// the stream ended cleanly.
bool streamAll(VARN_DCtx* dctx, const uint8_t* src, size_t srcSize, uint8_t* dst, size_t capacity,
               size_t* produced) {
  size_t inPos = 0, outPos = 0, last = 1;
  for (size_t n = 0; n < 2 * (srcSize + capacity) + 64; ++n) {
    size_t piece = 1 + (n * 37) % 251;
    if (piece > srcSize - inPos) piece = srcSize - inPos;
    VARN_InBuffer in = {src + inPos, piece, 0};
    VARN_OutBuffer out = {dst, capacity, outPos};
    size_t const r = VARN_decompressStream(dctx, &out, &in);
    if (VARN_isError(r)) return false;
    if (out.pos > capacity || in.pos > piece) __builtin_trap();
    bool const progress = in.pos != 0 || out.pos != outPos;
    inPos += in.pos;
    outPos = out.pos;
    last = r;
    if (inPos == srcSize && r == 0) break;
    if (!progress && inPos == srcSize) break;
  }
  *produced = outPos;
  return inPos == srcSize && last == 0;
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
  varn_test::GuardedBuffer frames(data + dictSize, size - dictSize);
  size_t const capacity = size_t(flags >> 4) * 4096 + 1024;
  varn_test::GuardedBuffer out(capacity);
  std::vector<uint8_t> streamed(capacity);

  {
    varn::EntropyTables tables;
    size_t const r = varn::loadDEntropy(&tables, dict.data(), dictSize);
    if (!VARN_isError(r) && r > dictSize) __builtin_trap();
  }
  (void)VARN_getDictID_fromDict(dict.data(), dictSize);

  VARN_DictKind const kind = VARN_DictKind(flags % 3);
  VARN_DDict* ddict = VARN_createDDict_advanced(dict.data(), dictSize, VARN_callerOwned, kind,
                                                VARN_CustomMem{nullptr, nullptr, nullptr});
  VARN_DCtx* dctx = VARN_createDCtx();
  VARN_DCtx_setParameter(dctx, VARN_dp_maxWindowLog, 20);
  if (ddict) {
    size_t const oneShot =
        VARN_decompress_usingDDict(dctx, out.data(), capacity, frames.data(), frames.size(), ddict);
    if (!VARN_isError(oneShot) && oneShot > capacity) __builtin_trap();
    VARN_DCtx_reset(dctx, VARN_resetFrameState);
    if (VARN_DCtx_refDDict(dctx, ddict) != 0) __builtin_trap();
    size_t produced = 0;
    bool const ok = streamAll(dctx, frames.data(), frames.size(), streamed.data(), capacity, &produced);
    if (ok && !VARN_isError(oneShot) &&
        (produced != oneShot || std::memcmp(streamed.data(), out.data(), oneShot) != 0))
      __builtin_trap();
  }
  VARN_DCtx_reset(dctx, VARN_resetFrameState);
  size_t const bytes =
      VARN_decompress_usingDict(dctx, out.data(), capacity, frames.data(), frames.size(), dict.data(), dictSize);
  if (!VARN_isError(bytes) && bytes > capacity) __builtin_trap();

  // Bufferless decoding begun with the bytes, fed exactly what it asks for.
  if (VARN_decompressBegin_usingDict(dctx, dict.data(), dictSize) == 0) {
    size_t pos = 0, written = 0;
    while (size_t want = VARN_nextSrcSizeToDecompress(dctx)) {
      if (want > frames.size() - pos) break;
      size_t const r =
          VARN_decompressContinue(dctx, out.data() + written, capacity - written, frames.data() + pos, want);
      if (VARN_isError(r)) break;
      if (r > capacity - written) __builtin_trap();
      pos += want;
      written += r;
    }
  }
  VARN_freeDCtx(dctx);
  VARN_freeDDict(ddict);
  return 0;
}
