// Round trip with long-distance matching on, with fuzzer-chosen settings, a
// dictionary and streaming pieces. Layout of the input:
//   byte 0: strategy (bits 0-3, taken modulo 9, plus 1), dictionary mode
//           (bits 4-5: none, loaded raw content, digested and referenced,
//           single-use prefix), repeat the payload (bit 6: the payload is
//           followed by a copy of itself with one byte changed, so long
//           matches exist), one-shot (bit 7);
//   byte 1: window log (bits 0-3: 10 + value, at most 20), long-distance
//           minimum match (bits 4-7: 0 = default, else one of 4..4096);
//   byte 2: long-distance hash log (bits 0-3: 0 = default, else 5 + value),
//           bucket log (bits 4-7: 0 = default, else at most 8);
//   byte 3: insertion rate log (bits 0-4: at most 25), piece size (bits 5-7);
//   byte 4: dictionary size, as a share of the payload (taken from its start);
//   the payload.
// Every call must succeed, and the frame must decode to the input. Input
// and output sit flush against guard pages.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "decode_check.h"
#include "support/guarded_buffer.h"
#include "varn.h"

namespace {

constexpr int kMinMatches[16] = {0, 4, 5, 7, 8, 16, 31, 32, 33, 64, 65, 100, 257, 1000, 2048, 4096};
constexpr size_t kPieces[8] = {1, 3, 100, 1000, 4096, 65536, 131073, size_t(1) << 30};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  int const strategy = 1 + (data[0] & 15) % 9;
  int const dictMode = (data[0] >> 4) & 3;
  bool const repeat = (data[0] >> 6) & 1;
  bool const oneShot = data[0] >> 7;
  int const windowLog = 10 + ((data[1] & 15) < 10 ? data[1] & 15 : 10);
  int const minMatch = kMinMatches[data[1] >> 4];
  int const hashLog = (data[2] & 15) ? 5 + (data[2] & 15) : 0;
  int const bucketLog = (data[2] >> 4) > 8 ? 8 : data[2] >> 4;
  int const rateLog = (data[3] & 31) > 25 ? 25 : data[3] & 31;
  size_t const piece = kPieces[data[3] >> 5];
  unsigned const dictShare = data[4];
  data += 5;
  size -= 5;

  std::vector<uint8_t> payload(data, data + size);
  if (repeat && size) {
    payload.insert(payload.end(), data, data + size);
    payload[size + size / 2] ^= 0x5A;
  }
  size_t const n = payload.size();
  varn_test::GuardedBuffer in(payload.data(), n);
  size_t const dictSize = dictMode ? size * dictShare / 256 : 0;
  varn_test::GuardedBuffer dict(in.data(), dictSize);

  VARN_CCtx* const cctx = VARN_createCCtx();
  auto set = [&](VARN_CParamId id, int value) {
    if (VARN_isError(VARN_CCtx_setParameter(cctx, id, value))) __builtin_trap();
  };
  set(VARN_p_strategy, strategy);
  set(VARN_p_windowSizeLog, windowLog);
  set(VARN_p_longDistanceMode, VARN_switchOn);
  set(VARN_p_ldmMinMatchLength, minMatch);
  set(VARN_p_ldmHashTableLog, hashLog);
  set(VARN_p_ldmBucketLog, bucketLog);
  set(VARN_p_ldmInsertRateLog, rateLog);
  set(VARN_p_storeChecksum, 1);

  VARN_CDict* cdict = nullptr;
  size_t r = 0;
  if (dictMode == 1)
    r = VARN_CCtx_loadDictionary_advanced(cctx, dict.data(), dictSize, VARN_ownCopy, VARN_contentOnly);
  if (dictMode == 2) {
    VARN_CParams cp = VARN_getCParams(3, 0, dictSize);
    cp.strategy = unsigned(strategy);
    cp.windowSizeLog = unsigned(windowLog);
    cdict = VARN_createCDict_advanced(dict.data(), dictSize, VARN_callerOwned, VARN_contentOnly, cp,
                                      VARN_CustomMem{nullptr, nullptr, nullptr});
    if (!cdict) __builtin_trap();
    r = VARN_CCtx_refCDict(cctx, cdict);
  }
  if (dictMode == 3) r = VARN_CCtx_refPrefix(cctx, dict.data(), dictSize);
  if (VARN_isError(r)) __builtin_trap();

  size_t const capacity = VARN_compressBound(n) + 64;
  varn_test::GuardedBuffer frame(capacity);
  size_t framePos = 0;
  if (oneShot) {
    framePos = VARN_compress2(cctx, frame.data(), capacity, in.data(), n);
    if (VARN_isError(framePos)) __builtin_trap();
  } else {
    // Output in rooms of the piece size + 17, each flush against a guard
    // page (made once per size: mapping pages per call would dominate).
    static varn_test::GuardedBuffer* rooms[8];
    unsigned const sel = data[-2] >> 5;
    size_t const room = piece + 17 < 131591 ? piece + 17 : 131591;
    if (!rooms[sel]) rooms[sel] = new varn_test::GuardedBuffer(room);
    size_t inPos = 0;
    for (;;) {
      size_t const take = piece < n - inPos ? piece : n - inPos;
      bool const last = inPos + take == n;
      VARN_InBuffer input{in.data() + inPos, take, 0};
      size_t left;
      do {
        VARN_OutBuffer output{rooms[sel]->data(), room, 0};
        left = VARN_compressStream2(cctx, &output, &input, last ? VARN_finishFrame : VARN_keepGoing);
        if (VARN_isError(left) || framePos + output.pos > capacity) __builtin_trap();
        std::memcpy(frame.data() + framePos, rooms[sel]->data(), output.pos);
        framePos += output.pos;
      } while (last ? left != 0 : input.pos < input.size);
      inPos += take;
      if (last) break;
    }
  }

  varn_fuzz::checkDecodesTo(frame.data(), framePos, in.data(), n, dict.data(), dictMode ? dictSize : 0);
  VARN_freeCDict(cdict);
  VARN_freeCCtx(cctx);
  return 0;
}
