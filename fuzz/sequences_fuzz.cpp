// VARN_compressSequences on hostile sequences: any distances, lengths and
// delimiters, both delimiter modes, validation on and off, repeat search in
// each setting, small block sizes, an optional raw-content dictionary and
// destinations down to a few bytes. The source and the destination lie flush
// against guard pages. A call either fails cleanly or writes a frame that
// the decoder reads back to exactly what the sequences describe (literals
// taken from the input, matches copied from the dictionary and the output
// so far), which the target replays on its own to compare. The source given
// to the call is that replay: a block that is stored raw or as a run holds
// source bytes, which match what the sequences describe only then. Where a
// match reaches before the history, the input bytes are given instead, and
// the call must refuse the sequences.
//
// Input layout: byte 0 flags, byte 1 parameters, bytes 2-3 the source size,
// byte 4 the dictionary size, then the dictionary, the source, and 6-byte
// records for the rest.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/guarded_buffer.h"
#include "varn.h"

namespace {

constexpr int kLevels[4] = {1, 3, 9, 19};

// One record from 6 bytes: kind (low 2 bits: a sequence, a delimiter, a
// sequence without match, or four raw 32-bit-ish values), then distance,
// literal and match bytes. Near distances and short lengths dominate, so
// that many records are valid and the frames get built.
VARN_Sequence recordOf(const uint8_t* r) {
  uint8_t const k = r[0];
  uint32_t distance = (k & 4) ? uint32_t(r[1] | r[2] << 8) : uint32_t(r[1] % 32);
  uint32_t literals = r[3];
  uint32_t match = r[4] | ((k & 8) ? uint32_t(r[5]) << 8 : 0);
  switch (k & 3) {
    case 1: return VARN_Sequence{0, literals, 0, 0};
    case 2: return VARN_Sequence{distance, literals, 0, 0};
    case 3:
      if (k & 0x80) return VARN_Sequence{uint32_t(r[1]) << 24 | r[2], uint32_t(r[3]) << 16, uint32_t(r[4]) << 12, r[5]};
      return VARN_Sequence{distance + 1, literals << (k >> 5), match << (k >> 6), 0};
    default: return VARN_Sequence{distance, literals, match, r[5]};
  }
}

// What the records describe for a source of n bytes: the output a decoder
// must produce. history holds the dictionary first. Returns false when a
// match reaches before the history, which no accepted frame may contain.
bool replay(const std::vector<VARN_Sequence>& seqs, const uint8_t* src, size_t n, std::vector<uint8_t>& history) {
  size_t const start = history.size();
  for (const VARN_Sequence& s : seqs) {
    size_t const pos = history.size() - start;
    if (pos >= n) break;
    size_t const lits = s.literalLength < n - pos ? s.literalLength : n - pos;
    history.insert(history.end(), src + pos, src + pos + lits);
    if (s.matchSize == 0) continue;
    size_t const room = n - (history.size() - start);
    size_t const len = s.matchSize < room ? s.matchSize : room;
    if (len == 0) continue;
    if (s.distance == 0 || s.distance > history.size()) return false;
    for (size_t i = 0; i < len; ++i) history.push_back(history[history.size() - s.distance]);
  }
  size_t const pos = history.size() - start;
  history.insert(history.end(), src + pos, src + n);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  uint8_t const flags = data[0];
  uint8_t const knobs = data[1];
  size_t srcSize = size_t(data[2]) | size_t(data[3]) << 8;
  size_t dictSize = data[4];
  data += 5;
  size -= 5;
  if (dictSize > size) dictSize = size;
  varn_test::GuardedBuffer dict(data, dictSize);
  data += dictSize;
  size -= dictSize;
  if (srcSize > size) srcSize = size;
  const uint8_t* const input = data;
  data += srcSize;
  size -= srcSize;
  std::vector<VARN_Sequence> seqs;
  for (; size >= 6; data += 6, size -= 6) seqs.push_back(recordOf(data));
  std::vector<uint8_t> expected(dict.data(), dict.data() + dictSize);
  bool const valid = replay(seqs, input, srcSize, expected);
  varn_test::GuardedBuffer src(valid ? expected.data() + dictSize : input, srcSize);

  VARN_CCtx* const cctx = VARN_createCCtx();
  if (!cctx) return 0;
  int const delimiters = flags & 1;
  VARN_CCtx_setParameter(cctx, VARN_p_sequenceDelimiters, delimiters);
  VARN_CCtx_setParameter(cctx, VARN_p_checkSequences, (flags >> 1) & 1);
  VARN_CCtx_setParameter(cctx, VARN_p_externalRepSearch, ((flags >> 2) & 3) % 3);
  VARN_CCtx_setParameter(cctx, VARN_p_level, kLevels[(flags >> 4) & 3]);
  VARN_CCtx_setParameter(cctx, VARN_p_storeChecksum, (flags >> 6) & 1);
  if (knobs & 1) VARN_CCtx_setParameter(cctx, VARN_p_blockSizeLimit, 1024 << ((knobs >> 1) & 3));
  if (knobs & 8) VARN_CCtx_setParameter(cctx, VARN_p_minMatchLength, 3 + ((knobs >> 4) & 3));
  if (knobs & 0x40) VARN_CCtx_setParameter(cctx, VARN_p_windowSizeLog, 10);
  if (dictSize &&
      VARN_isError(VARN_CCtx_loadDictionary_advanced(cctx, dict.data(), dictSize, VARN_callerOwned, VARN_contentOnly)))
    __builtin_trap();

  size_t const bound = VARN_compressBound(srcSize) + 3 * seqs.size() + 64;
  size_t const capacity = (flags & 0x80) ? bound : (knobs >> 7) ? srcSize / 2 : 3 + seqs.size() % 32;
  varn_test::GuardedBuffer dst(capacity);
  size_t const c = VARN_compressSequences(cctx, dst.data(), capacity, seqs.data(), seqs.size(), src.data(), srcSize);
  VARN_freeCCtx(cctx);
  if (VARN_isError(c)) return 0;
  if (c > capacity) __builtin_trap();

  if (!valid) __builtin_trap();
  VARN_DCtx* const dctx = VARN_createDCtx();
  if (!dctx) return 0;
  if (dictSize && VARN_isError(VARN_DCtx_loadDictionary_advanced(dctx, dict.data(), dictSize, VARN_callerOwned,
                                                                 VARN_contentOnly)))
    __builtin_trap();
  std::vector<uint8_t> out(srcSize + 1);
  size_t const d = VARN_decompressDCtx(dctx, out.data(), out.size(), dst.data(), c);
  VARN_freeDCtx(dctx);
  if (VARN_isError(d) || d != srcSize) __builtin_trap();
  if (srcSize && std::memcmp(out.data(), expected.data() + dictSize, srcSize) != 0) __builtin_trap();
  return 0;
}
