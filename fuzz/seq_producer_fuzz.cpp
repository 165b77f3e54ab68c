// The sequence-level interface beyond VARN_compressSequences: exported
// sequences, external producers, referenced raw sequences and the
// block-level copies, on fuzzer-chosen sources and parameters.
//   0: VARN_generateSequences into an array of fuzzer-chosen capacity; the
//      records must replay to the source; merged or not, they go back
//      through VARN_compressSequences and the frame must decode to the source.
//   1: a registered producer, honest (matches it checked itself) or hostile
//      (any records, counts and failures), with fallback on or off, through
//      one-shot and streaming compression; a frame from an honest producer
//      or the fallback decodes to the source.
//   2: the generated matches referenced as raw sequences for a begun frame.
//   3: the block-level copy functions on any records and positions.
// Byte 0 mode and switches, byte 1 level, byte 2 capacity knob, byte 3
// block-size knob, then 6-byte records (modes 1 and 3) and the source.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "support/guarded_buffer.h"
#include "varn.h"

namespace {

using varn_fuzz::check;
using varn_fuzz::FuzzInput;
using Bytes = std::vector<uint8_t>;

constexpr int kLevels[8] = {-3, 1, 3, 5, 7, 12, 16, 19};

Bytes decode(const uint8_t* frame, size_t size, size_t contentSize, bool* ok) {
  Bytes out(contentSize + 1);
  size_t const r = VARN_decompress(out.data(), out.size(), frame, size);
  *ok = !VARN_isError(r);
  out.resize(*ok ? r : 0);
  return out;
}

// What exported records describe; false when they do not cover the source
// exactly or reach before it.
bool replays(const VARN_Sequence* s, size_t n, const uint8_t* src, size_t size) {
  Bytes out;
  size_t pos = 0;
  for (size_t i = 0; i < n; ++i) {
    if (s[i].literalLength > size - pos) return false;
    out.insert(out.end(), src + pos, src + pos + s[i].literalLength);
    pos += s[i].literalLength;
    if (s[i].matchSize == 0) continue;
    if (s[i].distance == 0 || s[i].distance > out.size() || s[i].matchSize > size - pos) return false;
    for (unsigned k = 0; k < s[i].matchSize; ++k) out.push_back(out[out.size() - s[i].distance]);
    pos += s[i].matchSize;
  }
  return pos == size && (size == 0 || std::memcmp(out.data(), src, size) == 0);
}

struct Producer {
  bool honest;
  const uint8_t* records;
  size_t recordCount;
  size_t calls = 0;
};

// Honest: a match wherever the bytes one of a few distances back agree for
// at least 3 bytes inside the block. Hostile: records straight from the
// input, with a count that may be 0 or past the capacity.
size_t produce(void* state, VARN_Sequence* out, size_t capacity, const void* srcV, size_t size, const void* dict,
               size_t dictSize, int, size_t) {
  Producer& p = *static_cast<Producer*>(state);
  check(dict == nullptr && dictSize == 0 && capacity >= 1);
  const uint8_t* const src = static_cast<const uint8_t*>(srcV);
  size_t const call = p.calls++;
  if (!p.honest) {
    if (p.recordCount == 0) return call % 2 ? capacity + 1 : 0;
    size_t n = 0;
    for (size_t i = 0; i < p.recordCount && n < capacity; ++i) {
      const uint8_t* r = p.records + 6 * ((i + call) % p.recordCount);
      out[n++] = VARN_Sequence{uint32_t(r[0] | r[1] << 8), uint32_t(r[2] | r[3] << 4), r[4], r[5]};
    }
    return p.records[0] & 1 ? n : n + (p.records[1] & 1);
  }
  static const unsigned kDistances[4] = {1, 4, 17, 300};
  size_t n = 0, literalStart = 0, pos = 0;
  while (pos < size && n + 1 < capacity) {
    unsigned const d = kDistances[(pos + call) % 4];
    size_t len = 0;
    if (pos >= d)
      while (pos + len < size && src[pos + len] == src[pos + len - d]) ++len;
    if (len >= 3) {
      out[n++] = VARN_Sequence{d, uint32_t(pos - literalStart), uint32_t(len), 0};
      pos += len;
      literalStart = pos;
    } else {
      ++pos;
    }
  }
  out[n++] = VARN_Sequence{0, uint32_t(size - literalStart), 0, 0};
  // A run that was cut short by the capacity: fail so the fallback (or the
  // frame error) takes over.
  return pos < size ? 0 : n;
}

void generated(VARN_CCtx* cctx, FuzzInput& opts, const varn_test::GuardedBuffer& src, bool merge) {
  size_t const bound = VARN_sequenceBound(src.size());
  size_t const knob = opts.byte();
  size_t const capacity = knob < 200 ? bound + knob % 8 : knob % 16;
  std::vector<VARN_Sequence> seqs(capacity + 1);
  size_t const n = VARN_generateSequences(cctx, seqs.data(), capacity, src.data(), src.size());
  if (VARN_isError(n)) {
    check(capacity < bound || VARN_getErrorCode(n) != VARN_errDestinationTooSmall);
    return;
  }
  check(n <= capacity);
  // Blocks under 7 bytes give no records, so only sources whose blocks all
  // reach 7 bytes are described whole.
  size_t const blockSize = VARN_getBlockSize(cctx);
  size_t const tail = blockSize ? src.size() % blockSize : 0;
  if (blockSize == 0 || src.size() < 7 || (tail != 0 && tail < 7)) return;
  check(replays(seqs.data(), n, src.data(), src.size()));
  size_t count = n;
  if (merge) count = VARN_mergeBlockDelimiters(seqs.data(), n);
  check(VARN_mergeBlockDelimiters(nullptr, 3) == 0);
  check(!VARN_isError(VARN_CCtx_reset(cctx, VARN_resetFrameState)));
  check(!VARN_isError(VARN_CCtx_setParameter(cctx, VARN_p_sequenceDelimiters, merge ? 0 : 1)));
  Bytes frame(VARN_compressBound(src.size()) + 64);
  size_t const c = VARN_compressSequences(cctx, frame.data(), frame.size(), seqs.data(), count, src.data(), src.size());
  check(!VARN_isError(c));
  bool ok;
  Bytes const back = decode(frame.data(), c, src.size(), &ok);
  check(ok && varn_fuzz::same(back.data(), back.size(), src.data(), src.size()));
  // Any smaller destination is refused without a write past it.
  size_t const shortBy = 1 + opts.u16() % (c ? c : 1);
  if (shortBy <= c) {
    check(!VARN_isError(VARN_CCtx_reset(cctx, VARN_resetFrameState)));
    varn_test::GuardedBuffer small(c - shortBy);
    check(VARN_isError(VARN_compressSequences(cctx, small.data(), small.size(), seqs.data(), count, src.data(),
                                              src.size())));
  }
}

// Arguments the interface refuses.
void refused(VARN_CCtx* cctx, const varn_test::GuardedBuffer& src) {
  VARN_Sequence one{0, 0, 0, 0};
  uint8_t byte = 0;
  check(VARN_isError(VARN_generateSequences(nullptr, &one, 1, src.data(), src.size())));
  check(VARN_isError(VARN_generateSequences(cctx, nullptr, 1, src.data(), src.size())));
  check(VARN_isError(VARN_generateSequences(cctx, &one, 1, nullptr, 5)));
  check(VARN_isError(VARN_compressSequences(nullptr, &byte, 1, &one, 1, src.data(), src.size())));
  check(VARN_isError(VARN_compressSequences(cctx, nullptr, 10, &one, 1, src.data(), src.size())));
  check(VARN_isError(VARN_compressSequences(cctx, &byte, 1, nullptr, 1, src.data(), src.size())));
  check(VARN_isError(VARN_compressSequences(cctx, &byte, 1, &one, 1, nullptr, 5)));
  check(VARN_isError(VARN_referenceExternalSequences(nullptr, nullptr, 0)));
  VARN_registerSequenceProducer(nullptr, nullptr, produce);
  VARN_SequencePosition p{0, 0, 0};
  check(VARN_isError(VARN_copySequencesToSeqStoreExplicitBlockDelim(cctx, nullptr, &one, 1, src.data(), 1,
                                                                    VARN_switchAuto)));
  check(VARN_isError(VARN_copySequencesToSeqStoreExplicitBlockDelim(cctx, &p, &one, 1, nullptr, 1, VARN_switchAuto)));
  // Long-distance matching takes no referenced sequences.
  check(!VARN_isError(VARN_CCtx_reset(cctx, VARN_resetEverything)));
  check(!VARN_isError(VARN_CCtx_setParameter(cctx, VARN_p_longDistanceMode, VARN_switchOn)));
  check(!VARN_isError(VARN_CCtx_setParameter(cctx, VARN_p_windowSizeLog, 20)));
  if (!VARN_isError(VARN_initCStream_srcSize(cctx, 1, 0))) {
    VARN_InBuffer in{src.data(), src.size(), 0};
    Bytes out(VARN_compressBound(src.size()));
    VARN_OutBuffer o{out.data(), out.size(), 0};
    (void)VARN_CCtx_init_compressStream2(cctx, VARN_keepGoing, 0);
    VARN_RawSeq raw{1, 0, 3};
    (void)VARN_referenceExternalSequences(cctx, &raw, 1);
    (void)VARN_compressStream2(cctx, &o, &in, VARN_finishFrame);
  }
  // A block larger than the frame's block size.
  check(!VARN_isError(VARN_CCtx_reset(cctx, VARN_resetEverything)));
  check(!VARN_isError(VARN_CCtx_setParameter(cctx, VARN_p_blockSizeLimit, 1024)));
  Bytes big(2048, 'x');
  if (!VARN_isError(VARN_compressBegin(cctx, 1)) && VARN_getBlockSize(cctx) < big.size()) {
    check(VARN_isError(VARN_copySequencesToSeqStoreNoBlockDelim(cctx, &p, &one, 1, big.data(), big.size(),
                                                                VARN_switchAuto)));
  }
}

void produced(VARN_CCtx* cctx, FuzzInput& opts, const varn_test::GuardedBuffer& src, Producer& p, bool checksum) {
  bool const fallback = opts.bit();
  bool const streamed = opts.bit() && src.size() > 0;
  check(!VARN_isError(VARN_CCtx_setParameter(cctx, VARN_p_producerFallback, fallback)));
  VARN_registerSequenceProducer(cctx, &p, produce);
  Bytes frame(VARN_compressBound(src.size()) + 64);
  size_t c;
  if (streamed) {
    VARN_InBuffer in{src.data(), 0, 0};
    VARN_OutBuffer out{frame.data(), frame.size(), 0};
    size_t r;
    do {
      in.size = in.pos + (src.size() - in.pos < 3000 ? src.size() - in.pos : 3000);
      r = VARN_compressStream2(cctx, &out, &in, in.size == src.size() ? VARN_finishFrame : VARN_keepGoing);
    } while (!VARN_isError(r) && !(in.size == src.size() && r == 0));
    c = VARN_isError(r) ? r : out.pos;
  } else {
    c = VARN_compress2(cctx, frame.data(), frame.size(), src.data(), src.size());
  }
  if (VARN_isError(c)) {
    // With the fallback a failing producer never sinks the frame.
    check(!fallback);
    return;
  }
  bool ok;
  Bytes const back = decode(frame.data(), c, src.size(), &ok);
  if (p.honest) {
    check(ok && varn_fuzz::same(back.data(), back.size(), src.data(), src.size()));
  } else if (!checksum) {
    // Records the library accepted may describe other bytes, but never a
    // frame the decoder refuses, nor one of another size.
    check(ok && back.size() == src.size());
  }
  VARN_registerSequenceProducer(cctx, nullptr, nullptr);
}

void referenced(VARN_CCtx* cctx, FuzzInput& opts, const varn_test::GuardedBuffer& src, int level) {
  std::vector<VARN_Sequence> seqs(VARN_sequenceBound(src.size()));
  size_t const n = VARN_generateSequences(cctx, seqs.data(), seqs.size(), src.data(), src.size());
  check(!VARN_isError(n));
  std::vector<VARN_RawSeq> raw;
  size_t pending = 0;
  uint8_t const keep = opts.byte() | 1;
  for (size_t i = 0; i < n; ++i) {
    pending += seqs[i].literalLength;
    if (seqs[i].matchSize == 0) continue;
    if ((i * 7 + keep) % 3 == 0) {  // a share of the matches only
      pending += seqs[i].matchSize;
      continue;
    }
    raw.push_back(VARN_RawSeq{seqs[i].distance, uint32_t(pending), seqs[i].matchSize});
    pending = 0;
  }
  check(!VARN_isError(VARN_CCtx_reset(cctx, VARN_resetFrameState)));
  check(VARN_isError(VARN_referenceExternalSequences(cctx, raw.data(), raw.size())));  // not begun
  // Tables sized for the source: a frame of unknown size would set up
  // megabytes for a few bytes.
  VARN_Params const params = VARN_getParams(level, src.size() + 1, 0);
  check(!VARN_isError(VARN_compressBegin_advanced(cctx, nullptr, 0, params, src.size())));
  check(!VARN_isError(VARN_referenceExternalSequences(cctx, raw.empty() ? nullptr : raw.data(), raw.size())));
  Bytes frame(VARN_compressBound(src.size()) + 64);
  size_t const half = src.size() / 2;
  size_t const a = VARN_compressContinue(cctx, frame.data(), frame.size(), src.data(), half);
  check(!VARN_isError(a));
  check(VARN_isError(VARN_referenceExternalSequences(cctx, raw.data(), raw.size())) || half == 0);
  size_t const b = VARN_compressEnd(cctx, frame.data() + a, frame.size() - a, src.data() + half, src.size() - half);
  check(!VARN_isError(b));
  bool ok;
  Bytes const back = decode(frame.data(), a + b, src.size(), &ok);
  check(ok && varn_fuzz::same(back.data(), back.size(), src.data(), src.size()));
}

void copied(VARN_CCtx* cctx, FuzzInput& opts, const uint8_t* records, size_t count,
            const varn_test::GuardedBuffer& src, int level) {
  std::vector<VARN_Sequence> seqs;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* r = records + 6 * i;
    seqs.push_back(VARN_Sequence{uint32_t(r[0] % 64), r[1], uint32_t(r[2] | (r[3] & 3) << 8), r[5]});
  }
  VARN_SequencePosition pos{opts.byte() % 4u, opts.byte() % 8u, 0};
  unsigned const firstIndex = pos.index;
  VARN_Switch const rep = VARN_Switch(opts.byte() % 3);
  bool const begin = opts.bit();
  if (begin) check(!VARN_isError(VARN_compressBegin_advanced(cctx, nullptr, 0, VARN_getParams(level, src.size() + 1, 0),
                                                             src.size())));
  size_t const block = src.size() < 4096 ? src.size() : 4096;
  for (int round = 0; round < 3; ++round) {
    size_t const r = opts.bit() ? VARN_copySequencesToSeqStoreExplicitBlockDelim(cctx, &pos, seqs.data(), seqs.size(),
                                                                                src.data(), block, rep)
                                : VARN_copySequencesToSeqStoreNoBlockDelim(cctx, &pos, seqs.data(), seqs.size(),
                                                                          src.data(), block, rep);
    if (!begin) check(VARN_isError(r));
    if (VARN_isError(r)) break;
    check(r <= block && (pos.index <= seqs.size() || pos.index == firstIndex));
  }
  VARN_SequencePosition p0{0, 0, 0};
  check(VARN_isError(VARN_copySequencesToSeqStoreNoBlockDelim(nullptr, &p0, nullptr, 0, nullptr, 0, rep)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  FuzzInput opts(data, 4);
  uint8_t const mode = opts.byte();
  int const level = kLevels[opts.byte() % 8];
  uint8_t const knobs = opts.byte();
  uint8_t const blockKnob = opts.byte();
  FuzzInput rest(data + 4, size - 4);
  size_t const recordCount = (mode & 3) % 2 == 1 ? (knobs % 32) : 0;
  size_t recordBytes = 0;
  const uint8_t* const records = rest.take(recordCount * 6, &recordBytes);
  size_t srcSize = 0;
  const uint8_t* const srcBytes = rest.rest(&srcSize);
  varn_test::GuardedBuffer src(srcBytes, srcSize);
  // The remaining choices come from the switches byte, reused.
  FuzzInput more(data, size < 16 ? size : 16);

  VARN_CCtx* const cctx = VARN_createCCtx();
  check(cctx != nullptr);
  check(!VARN_isError(VARN_CCtx_setParameter(cctx, VARN_p_level, level)));
  if (blockKnob & 1) VARN_CCtx_setParameter(cctx, VARN_p_blockSizeLimit, 1024 << (blockKnob >> 1 & 3));
  if (blockKnob & 8) VARN_CCtx_setParameter(cctx, VARN_p_minMatchLength, 3 + (blockKnob >> 4 & 3));
  if (blockKnob & 0x40) VARN_CCtx_setParameter(cctx, VARN_p_storeChecksum, 1);
  if (blockKnob & 0x80) VARN_CCtx_setParameter(cctx, VARN_p_windowSizeLog, 10);
  switch (mode & 3) {
    case 0: generated(cctx, more, src, mode & 4); break;
    case 1: {
      Producer p{(mode & 4) != 0, records, recordBytes / 6};
      produced(cctx, more, src, p, blockKnob & 0x40);
      break;
    }
    case 2: referenced(cctx, more, src, level); break;
    default:
      if (mode & 4) refused(cctx, src);
      else copied(cctx, more, records, recordBytes / 6, src, level);
      break;
  }
  VARN_freeCCtx(cctx);
  return 0;
}
