// Streaming decompression of arbitrary bytes, with input and output cut into
// fuzzer-chosen pieces down to one byte, each piece flush against a guard
// page. The first four bytes choose the decoder parameters and the cuts.
// Whenever both the stream and the one-shot decoder finish without error,
// they must have produced the same bytes; the bufferless decoder, driven by
// the sizes it asks for, is held to the same rule.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "support/guarded_buffer.h"
#include "varn.h"

namespace {

using varn_fuzz::Piecer;

void configure(VARN_DCtx* d, uint8_t flags) {
  VARN_DCtx_setParameter(d, VARN_dp_maxWindowLog, 10 + (flags & 7));  // at most 2^17: small buffers
  if (flags & 0x08) VARN_DCtx_setParameter(d, VARN_dp_frameFormat, VARN_formatMagicless);
  if (flags & 0x10) VARN_DCtx_setParameter(d, VARN_dp_ignoreChecksum, 1);
}

// Returns true when the stream ended cleanly at the end of a frame.
bool stream(const uint8_t* data, size_t size, size_t capacity, uint8_t flags, Piecer inCuts, Piecer outCuts,
            std::vector<uint8_t>* output) {
  VARN_DCtx* d = VARN_createDCtx();
  configure(d, flags);
  bool const stable = flags & 0x20;
  if (stable) VARN_DCtx_setParameter(d, VARN_dp_stableOutput, 1);
  varn_test::GuardedBuffer inSlot(size);
  varn_test::GuardedBuffer outSlot(capacity);
  size_t inPos = 0, outPos = 0, last = 1;
  bool failed = false;
  for (size_t call = 0; call < 2 * (size + capacity) + 64; ++call) {
    size_t inPiece = inCuts.next();
    if (inPiece > size - inPos) inPiece = size - inPos;
    uint8_t* const inData = inSlot.data() + size - inPiece;
    if (inPiece) std::memcpy(inData, data + inPos, inPiece);
    VARN_InBuffer in = {inData, inPiece, 0};
    size_t produced;
    size_t r;
    if (stable) {
      VARN_OutBuffer out = {outSlot.data(), capacity, outPos};
      r = VARN_decompressStream(d, &out, &in);
      if (out.pos > capacity || out.pos < outPos) __builtin_trap();
      produced = out.pos - outPos;
      outPos = out.pos;
    } else {
      size_t outPiece = outCuts.next();
      if (outPiece > capacity - outPos) outPiece = capacity - outPos;
      uint8_t* const outData = outSlot.data() + capacity - outPiece;
      VARN_OutBuffer out = {outData, outPiece, 0};
      r = VARN_decompressStream(d, &out, &in);
      if (out.pos > outPiece) __builtin_trap();
      output->insert(output->end(), outData, outData + out.pos);
      produced = out.pos;
      outPos += out.pos;
    }
    if (in.pos > inPiece) __builtin_trap();
    if (VARN_isError(r)) {
      failed = true;
      break;
    }
    inPos += in.pos;
    last = r;
    if (inPos == size && r == 0) break;
    if (inPos == size && in.pos == 0 && produced == 0) break;
  }
  if (stable) output->assign(outSlot.data(), outSlot.data() + outPos);
  VARN_freeDCtx(d);
  return !failed && inPos == size && last == 0;
}

bool bufferless(const uint8_t* data, size_t size, size_t capacity, uint8_t flags, Piecer rawCuts,
                std::vector<uint8_t>* output) {
  VARN_DCtx* d = VARN_createDCtx();
  configure(d, flags);
  varn_test::GuardedBuffer out(capacity);
  size_t inPos = 0, outPos = 0;
  bool ok = true;
  VARN_decompressBegin(d);
  while (inPos < size) {
    size_t want = VARN_nextSrcSizeToDecompress(d);
    if (want == 0) {
      VARN_decompressBegin(d);
      continue;
    }
    VARN_NextInputType const type = VARN_nextInputType(d);
    if (type == VARN_expectBlockBody || type == VARN_expectLastBlockBody) {
      size_t const piece = rawCuts.next();
      // Only a raw block accepts a shorter piece; others refuse it cleanly.
      if (piece < want && (rawCuts.state & 1)) want = piece;
    }
    if (want > size - inPos) {
      ok = false;
      break;
    }
    varn_test::GuardedBuffer piece(data + inPos, want);
    size_t const r = VARN_decompressContinue(d, out.data() + outPos, capacity - outPos, piece.data(), want);
    if (VARN_isError(r)) {
      ok = false;
      break;
    }
    if (r > capacity - outPos) __builtin_trap();
    inPos += want;
    outPos += r;
  }
  ok = ok && VARN_nextSrcSizeToDecompress(d) == 0;
  output->assign(out.data(), out.data() + outPos);
  VARN_freeDCtx(d);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint8_t const flags = data[0];
  size_t const capacity = size_t(data[1]) * 64 + (data[1] & 0x80 ? 131072 : 0);
  Piecer const inCuts = {uint32_t(data[2]) * 2654435761u, size_t(1) + (data[2] & 0x0F) * 37};
  Piecer const outCuts = {uint32_t(data[3]) * 2246822519u, size_t(1) + (data[3] & 0x0F) * 53};
  data += 4;
  size -= 4;

  std::vector<uint8_t> streamed;
  bool const streamOk = stream(data, size, capacity, flags, inCuts, outCuts, &streamed);

  VARN_DCtx* d = VARN_createDCtx();
  configure(d, flags);
  varn_test::GuardedBuffer in(data, size);
  varn_test::GuardedBuffer out(capacity);
  size_t const r = VARN_decompressDCtx(d, out.data(), capacity, in.data(), size);
  VARN_freeDCtx(d);
  if (!VARN_isError(r) && r > capacity) __builtin_trap();
  bool const oneShotOk = !VARN_isError(r);
  if (streamOk && oneShotOk && (streamed.size() != r || (r != 0 && std::memcmp(streamed.data(), out.data(), r) != 0)))
    __builtin_trap();

  if (flags & 0x40) {
    std::vector<uint8_t> pieces;
    bool const bufferlessOk = bufferless(data, size, capacity, flags, inCuts, &pieces);
    if (bufferlessOk && oneShotOk && (pieces.size() != r || (r != 0 && std::memcmp(pieces.data(), out.data(), r) != 0)))
      __builtin_trap();
  }
  return 0;
}
