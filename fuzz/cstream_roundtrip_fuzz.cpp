// Streaming compression round trip of arbitrary bytes, in fuzzer-chosen
// pieces. Layout of the input:
//   byte 0: level (bits 0-2), checksum (bit 3), stable input (bit 4), stable
//           output (bit 5), dictionary mode (bits 6-7: none, loaded raw
//           content, digested and referenced, single-use prefix);
//   byte 1: dictionary size, as a share of the payload (raw content taken
//           from the payload's start, so the frame can refer to it);
//   byte 2: number of control bytes (1..32) that follow (bits 0-4), window
//           log (bits 5-7: the level's, or 10, 11, 12, 14, 16, 17, 20; small
//           windows make the input buffer wrap within small inputs);
//   control bytes, used in turn for each piece: its size (bits 0-3), its
//           directive (bits 4-5: keepGoing, flushNow, keepGoing, keepGoing),
//           the output room of the call (bits 6-7);
//   the payload.
// Every call must succeed (stable output gets room for any cut), and the
// frame must decode to the payload. Every output piece sits flush against a
// guard page.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decode_check.h"
#include "support/guarded_buffer.h"
#include "varn.h"

namespace {

constexpr size_t kPieceSizes[16] = {0,    1,    2,     3,      7,      16,     100,    1000,
                                    4096, 5000, 65536, 131071, 131072, 131073, 300000, size_t(1) << 30};
constexpr size_t kRooms[4] = {1, 17, 1000, 131591};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static const int kLevels[8] = {-100, -7, -3, -1, 1, 2, 3, 1};
  int const level = kLevels[data[0] & 7];
  int const checksum = (data[0] >> 3) & 1;
  int const stableIn = (data[0] >> 4) & 1;
  int const stableOut = (data[0] >> 5) & 1;
  int const dictMode = data[0] >> 6;
  unsigned const dictShare = data[1];
  size_t const controlSize = 1 + (data[2] & 31);
  static const int kWindowLogs[8] = {0, 10, 11, 12, 14, 16, 17, 20};
  int const windowLog = kWindowLogs[data[2] >> 5];
  if (size < 3 + controlSize) return 0;
  const uint8_t* const control = data + 3;
  data += 3 + controlSize;
  size -= 3 + controlSize;

  varn_test::GuardedBuffer in(data, size);
  size_t const dictSize = dictMode ? size * dictShare / 256 : 0;
  varn_test::GuardedBuffer dict(in.data(), dictSize);

  VARN_CCtx* const cctx = VARN_createCCtx();
  VARN_CCtx_setParameter(cctx, VARN_p_level, level);
  VARN_CCtx_setParameter(cctx, VARN_p_storeChecksum, checksum);
  VARN_CCtx_setParameter(cctx, VARN_p_stableInput, stableIn);
  VARN_CCtx_setParameter(cctx, VARN_p_stableOutput, stableOut);
  if (VARN_isError(VARN_CCtx_setParameter(cctx, VARN_p_windowSizeLog, windowLog))) __builtin_trap();
  VARN_CDict* cdict = nullptr;
  size_t r = 0;
  if (dictMode == 1) r = VARN_CCtx_loadDictionary_advanced(cctx, dict.data(), dictSize, VARN_ownCopy, VARN_contentOnly);
  if (dictMode == 2) {
    VARN_CParams const cp = VARN_getCParams(level, 0, dictSize);
    cdict = VARN_createCDict_advanced(dict.data(), dictSize, VARN_callerOwned, VARN_contentOnly, cp,
                                      VARN_CustomMem{nullptr, nullptr, nullptr});
    if (!cdict) __builtin_trap();
    r = VARN_CCtx_refCDict(cctx, cdict);
  }
  if (dictMode == 3) r = VARN_CCtx_refPrefix(cctx, dict.data(), dictSize);
  if (VARN_isError(r)) __builtin_trap();

  // Stable output: one buffer with room for any cut (a piece of one byte
  // costs at most four, plus the frame header and end).
  size_t const frameCapacity = 4 * size + 64;
  varn_test::GuardedBuffer frame(frameCapacity);
  // One guarded buffer per output room, made once (mapping pages per call
  // would dominate the run time).
  static varn_test::GuardedBuffer* const roomBuffers[4] = {
      new varn_test::GuardedBuffer(kRooms[0]), new varn_test::GuardedBuffer(kRooms[1]),
      new varn_test::GuardedBuffer(kRooms[2]), new varn_test::GuardedBuffer(kRooms[3])};
  size_t framePos = 0;
  size_t inPos = 0;
  size_t step = 0;
  bool ended = false;
  bool previousEmpty = false;
  while (!ended) {
    uint8_t const c = control[step++ % controlSize];
    size_t piece = kPieceSizes[c & 15] < size - inPos ? kPieceSizes[c & 15] : size - inPos;
    // Calls without input are welcome, but not two in a row (all-zero
    // controls would never end).
    if (piece == 0 && previousEmpty && inPos < size) piece = 1;
    previousEmpty = piece == 0;
    bool const last = inPos + piece == size;
    VARN_EndDirective const op = last ? VARN_finishFrame : ((c >> 4) & 3) == 1 ? VARN_flushNow : VARN_keepGoing;
    // Stable input is one buffer growing in place; otherwise a new piece.
    VARN_InBuffer input =
        stableIn ? VARN_InBuffer{in.data(), inPos + piece, inPos} : VARN_InBuffer{in.data() + inPos, piece, 0};
    for (;;) {
      size_t got;
      size_t left;
      if (stableOut) {
        VARN_OutBuffer output{frame.data(), frameCapacity, framePos};
        left = VARN_compressStream2(cctx, &output, &input, op);
        got = output.pos - framePos;
      } else {
        unsigned const sel = (control[step % controlSize] >> 6) & 3;
        size_t const room = kRooms[sel];
        varn_test::GuardedBuffer& out = *roomBuffers[sel];
        VARN_OutBuffer output{out.data(), room, 0};
        left = VARN_compressStream2(cctx, &output, &input, op);
        if (output.pos > room || framePos + output.pos > frameCapacity) __builtin_trap();
        std::memcpy(frame.data() + framePos, out.data(), output.pos);
        got = output.pos;
        step++;
      }
      if (VARN_isError(left)) __builtin_trap();
      framePos += got;
      bool const inputDone = input.pos == input.size;
      if (op == VARN_keepGoing ? inputDone : (inputDone && left == 0)) break;
    }
    inPos += piece;
    ended = last;
  }

  // The decoder takes the same history.
  varn_fuzz::checkDecodesTo(frame.data(), framePos, in.data(), size, dict.data(), dictMode ? dictSize : 0);
  VARN_freeCDict(cdict);
  VARN_freeCCtx(cctx);
  return 0;
}
