// Streaming compression: round trips over inputs, levels, buffer modes and
// every way of cutting input and output (down to one byte), frames that must
// equal the one-shot ones, flushes that make all input so far decodable,
// stable-buffer violations (destinations flush against a guard page), the
// lazy frame start, bounded memory over a long stream, dictionaries through
// the stream, and the gain of a raw dictionary on small records.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/guarded_buffer.h"
#include "support/sample_data.h"
#include "varn.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes textLike(size_t n, uint32_t seed) {
  static const char* const kWords[] = {"stream ", "block ", "frame ",  "window ", "flush ",  "end ", "of ",     "and ",
                                       "a ",      "\n",     "buffer ", "input ",  "output ", "17 ",  "history "};
  return varn_test::wordText(n, seed, kWords);
}

using varn_test::randomBytes;

// Text with long-range repeats (copies of earlier stretches far back).
Bytes farRepeats(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out = textLike(4096, seed);
  while (out.size() < n) {
    if (rng() % 3 == 0) {
      size_t const len = 100 + rng() % 3000;
      size_t const from = rng() % (out.size() - 1);
      for (size_t i = 0; i < len && from + i < out.size(); ++i) out.push_back(out[from + i]);
    } else {
      Bytes const t = textLike(200 + rng() % 500, uint32_t(rng()));
      out.insert(out.end(), t.begin(), t.end());
    }
  }
  out.resize(n);
  return out;
}

Bytes decompressAll(const Bytes& frame, size_t capacity, const void* dict = nullptr, size_t dictSize = 0) {
  VARN_DCtx* const dctx = VARN_createDCtx();
  Bytes out(capacity + 1);
  size_t const r =
      dict ? VARN_decompress_usingDict(dctx, out.data(), out.size(), frame.data(), frame.size(), dict, dictSize)
           : VARN_decompressDCtx(dctx, out.data(), out.size(), frame.data(), frame.size());
  VARN_freeDCtx(dctx);
  EXPECT_FALSE(VARN_isError(r)) << VARN_getErrorName(r);
  if (VARN_isError(r)) return {};
  out.resize(r);
  return out;
}

// Cuts of the input and output buffers for one streaming run.
struct Cuts {
  const char* name;
  size_t inStep;   // 0: random pieces up to inMax
  size_t outStep;  // 0: random pieces up to outMax
  size_t inMax, outMax;
  bool flushes;  // random flushNow calls in between
};

// Streams src through cctx with the given cuts and ends the frame; the
// output positions never pass the sizes handed over.
Bytes streamCompress(VARN_CCtx* cctx, const Bytes& src, const Cuts& c, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  size_t inPos = 0;
  // Never more room than the whole frame can take.
  size_t const roomMax = VARN_compressBound(src.size()) + 64;
  auto nextOut = [&] { return std::min(roomMax, c.outStep ? c.outStep : 1 + rng() % c.outMax); };
  auto nextIn = [&] { return c.inStep ? c.inStep : 1 + rng() % c.inMax; };
  while (inPos < src.size()) {
    size_t const n = std::min(nextIn(), src.size() - inPos);
    VARN_InBuffer in{src.data() + inPos, n, 0};
    VARN_EndDirective const op = (c.flushes && rng() % 4 == 0) ? VARN_flushNow : VARN_keepGoing;
    for (;;) {
      size_t const room = nextOut();
      Bytes chunk(room);
      VARN_OutBuffer o{chunk.data(), room, 0};
      size_t const r = VARN_compressStream2(cctx, &o, &in, op);
      EXPECT_FALSE(VARN_isError(r)) << VARN_getErrorName(r);
      if (VARN_isError(r)) return {};
      EXPECT_LE(o.pos, room);
      out.insert(out.end(), chunk.begin(), chunk.begin() + o.pos);
      if (in.pos == in.size && (op == VARN_keepGoing || r == 0)) break;
    }
    inPos += n;
  }
  for (;;) {
    size_t const room = nextOut();
    Bytes chunk(room);
    VARN_OutBuffer o{chunk.data(), room, 0};
    VARN_InBuffer in{nullptr, 0, 0};
    size_t const r = VARN_compressStream2(cctx, &o, &in, VARN_finishFrame);
    EXPECT_FALSE(VARN_isError(r)) << VARN_getErrorName(r);
    if (VARN_isError(r)) return {};
    out.insert(out.end(), chunk.begin(), chunk.begin() + o.pos);
    if (r == 0) break;
  }
  return out;
}

struct Input {
  const char* name;
  Bytes data;
};

std::vector<Input> inputTable() {
  return {
      {"empty", {}},
      {"one byte", {0x41}},
      {"text 1000", textLike(1000, 1)},
      {"one block", textLike(131072, 2)},
      {"one block + 1", textLike(131073, 3)},
      {"random 70000", randomBytes(70000, 4)},
      {"far repeats 700000", farRepeats(700000, 5)},
  };
}

TEST(CStream, RoundTripsOverInputsLevelsAndCuts) {
  const Cuts kCuts[] = {
      {"whole", 1 << 30, 1 << 30, 0, 0, false},
      {"random pieces", 0, 0, 200000, 150000, false},
      {"small pieces with flushes", 0, 0, 5000, 3000, true},
      {"1-byte output", 65536, 1, 0, 0, false},
  };
  for (int level : {-5, 1, 3}) {
    for (const Input& input : inputTable()) {
      for (const Cuts& c : kCuts) {
        if (c.outStep == 1 && input.data.size() > 200000) continue;  // slow, and covered by smaller inputs
        VARN_CCtx* const cctx = VARN_createCCtx();
        ASSERT_FALSE(VARN_isError(VARN_CCtx_setParameter(cctx, VARN_p_level, level)));
        ASSERT_FALSE(VARN_isError(VARN_CCtx_setParameter(cctx, VARN_p_storeChecksum, 1)));
        Bytes const frame = streamCompress(cctx, input.data, c, 7);
        EXPECT_EQ(decompressAll(frame, input.data.size()), input.data)
            << input.name << " / " << c.name << " / level " << level;
        VARN_freeCCtx(cctx);
      }
    }
  }
}

// Small windows make the input buffer wrap often, at any fill after flushes;
// matches must never reach bytes the wrap has overwritten.
TEST(CStream, InputBufferWrapsWithSmallWindows) {
  Bytes const src = farRepeats(3 << 20, 26);
  for (int windowLog : {10, 12, 17}) {
    for (int level : {-2, 1, 2, 3}) {
      VARN_CCtx* const cctx = VARN_createCCtx();
      VARN_CCtx_setParameter(cctx, VARN_p_level, level);
      ASSERT_FALSE(VARN_isError(VARN_CCtx_setParameter(cctx, VARN_p_windowSizeLog, windowLog)));
      VARN_CCtx_setParameter(cctx, VARN_p_storeChecksum, 1);
      Bytes const frame = streamCompress(cctx, src, Cuts{"pieces", 0, 0, 70000, 140000, true}, uint32_t(level + 10));
      EXPECT_LT(frame.size(), src.size() / 2) << windowLog << " " << level;
      EXPECT_EQ(decompressAll(frame, src.size()), src) << windowLog << " " << level;
      VARN_freeCCtx(cctx);
    }
  }
}

TEST(CStream, OneByteInputPiecesAndStableModes) {
  Bytes const src = farRepeats(300000, 9);
  struct Mode {
    int stableIn, stableOut;
  };
  // Stable output needs room for the whole frame in one buffer; stable input
  // one buffer growing in place.
  for (Mode m : {Mode{0, 0}, Mode{1, 0}, Mode{0, 1}, Mode{1, 1}}) {
    VARN_CCtx* const cctx = VARN_createCCtx();
    VARN_CCtx_setParameter(cctx, VARN_p_level, 1);
    VARN_CCtx_setParameter(cctx, VARN_p_stableInput, m.stableIn);
    VARN_CCtx_setParameter(cctx, VARN_p_stableOutput, m.stableOut);
    Bytes frame(VARN_compressBound(src.size()));
    VARN_OutBuffer out{frame.data(), m.stableOut ? frame.size() : 0, 0};
    VARN_InBuffer in{src.data(), 0, 0};
    // Input grows one byte at a time (in place for stable input), with a
    // flush every 50000 bytes; output grows by one byte per call.
    for (size_t i = 0; i < src.size(); ++i) {
      if (m.stableIn)
        in.size = i + 1;
      else
        in = VARN_InBuffer{src.data() + i, 1, 0};
      VARN_EndDirective const op = (i + 1) % 50000 == 0 ? VARN_flushNow : VARN_keepGoing;
      for (;;) {
        if (!m.stableOut && out.size < frame.size()) out.size = out.pos + 1;
        size_t const r = VARN_compressStream2(cctx, &out, &in, op);
        ASSERT_FALSE(VARN_isError(r)) << VARN_getErrorName(r) << " at " << i;
        if (in.pos == in.size && (op == VARN_keepGoing || r == 0)) break;
      }
    }
    size_t r;
    do {
      if (!m.stableOut) out.size = out.pos + 1;
      r = VARN_endStream(cctx, &out);
      ASSERT_FALSE(VARN_isError(r)) << VARN_getErrorName(r);
    } while (r != 0);
    frame.resize(out.pos);
    EXPECT_EQ(decompressAll(frame, src.size()), src) << m.stableIn << m.stableOut;
    VARN_freeCCtx(cctx);
  }
}

// Whole-frame paths: the end directive on a fresh context, VARN_compress2,
// and stable-mode streaming all make the same frame.
TEST(CStream, FinishOnAFreshContextEqualsCompress2) {
  for (const Input& input : inputTable()) {
    for (int level : {-1, 1, 2, 3}) {
      VARN_CCtx* const a = VARN_createCCtx();
      VARN_CCtx* const b = VARN_createCCtx();
      for (VARN_CCtx* c : {a, b}) {
        VARN_CCtx_setParameter(c, VARN_p_level, level);
        VARN_CCtx_setParameter(c, VARN_p_storeChecksum, 1);
      }
      size_t const bound = VARN_compressBound(input.data.size());
      Bytes f1(bound), f2(bound);
      size_t const n1 = VARN_compress2(a, f1.data(), f1.size(), input.data.data(), input.data.size());
      ASSERT_FALSE(VARN_isError(n1)) << VARN_getErrorName(n1);
      VARN_OutBuffer out{f2.data(), f2.size(), 0};
      VARN_InBuffer in{input.data.data(), input.data.size(), 0};
      EXPECT_EQ(VARN_compressStream2(b, &out, &in, VARN_finishFrame), 0u);
      EXPECT_EQ(in.pos, in.size);
      f1.resize(n1);
      f2.resize(out.pos);
      EXPECT_EQ(f1, f2) << input.name << " level " << level;
      // The content size is known to the frame.
      EXPECT_EQ(VARN_getFrameContentSize(f2.data(), f2.size()), input.data.size());
      EXPECT_EQ(decompressAll(f2, input.data.size()), input.data);
      VARN_freeCCtx(a);
      VARN_freeCCtx(b);
    }
  }
}

TEST(CStream, Compress2TooSmallLeavesTheContextUsable) {
  Bytes const src = randomBytes(5000, 3);
  VARN_CCtx* const cctx = VARN_createCCtx();
  for (size_t cap : {size_t(0), size_t(10), size_t(4000), size_t(5008)}) {
    varn_test::GuardedBuffer dst(cap);
    size_t const r = VARN_compress2(cctx, dst.data(), cap, src.data(), src.size());
    EXPECT_EQ(VARN_getErrorCode(r), VARN_errDestinationTooSmall) << cap;
  }
  // Parameters can be changed at once and the next frame is whole.
  EXPECT_FALSE(VARN_isError(VARN_CCtx_setParameter(cctx, VARN_p_level, 1)));
  Bytes frame(VARN_compressBound(src.size()));
  size_t const n = VARN_compress2(cctx, frame.data(), frame.size(), src.data(), src.size());
  ASSERT_FALSE(VARN_isError(n));
  frame.resize(n);
  EXPECT_EQ(decompressAll(frame, src.size()), src);
  VARN_freeCCtx(cctx);
}

// A frame of exactly one block, pledged: nothing is compressed before the end,
// and the frame then holds one last block and no empty one.
TEST(CStream, ExactlyOneBlockPledgedWaitsForTheEnd) {
  Bytes const src = textLike(131072, 11);
  VARN_CCtx* const cctx = VARN_createCCtx();
  VARN_CCtx_setParameter(cctx, VARN_p_level, 3);
  ASSERT_FALSE(VARN_isError(VARN_CCtx_setPledgedSrcSize(cctx, src.size())));
  Bytes frame(VARN_compressBound(src.size()));
  VARN_OutBuffer out{frame.data(), frame.size(), 0};
  VARN_InBuffer in{src.data(), src.size(), 0};
  size_t r = VARN_compressStream2(cctx, &out, &in, VARN_keepGoing);
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(in.pos, in.size);
  EXPECT_EQ(out.pos, 0u);
  r = VARN_endStream(cctx, &out);
  EXPECT_EQ(r, 0u);
  frame.resize(out.pos);
  // Header: magic, descriptor, 4-byte content size (single segment), then
  // the first block header, which must be the last.
  ASSERT_GT(frame.size(), 9u + 3);
  size_t const hdr = 4 + 1 + 4;
  uint32_t const bh = frame[hdr] | (frame[hdr + 1] << 8) | (frame[hdr + 2] << 16);
  EXPECT_EQ(bh & 1, 1u);
  size_t const blockSize = (bh & 6) == 2 ? 1 : (bh >> 3);
  EXPECT_EQ(hdr + 3 + blockSize, frame.size());
  EXPECT_EQ(decompressAll(frame, src.size()), src);
  VARN_freeCCtx(cctx);
}

// Stable input, keepGoing, less than a block in total: consumed, nothing out,
// result 6 (2 magicless); the frame starts at the end with all of it, and so
// knows its size.
TEST(CStream, StableInputDefersTheFrameStart) {
  Bytes const src = textLike(100000, 12);
  for (int magicless : {0, 1}) {
    VARN_CCtx* const cctx = VARN_createCCtx();
    VARN_CCtx_setParameter(cctx, VARN_p_stableInput, 1);
    VARN_CCtx_setParameter(cctx, VARN_p_frameFormat, magicless);
    Bytes frame(VARN_compressBound(src.size()));
    VARN_OutBuffer out{frame.data(), frame.size(), 0};
    VARN_InBuffer in{src.data(), 0, 0};
    for (size_t size : {size_t(1000), size_t(40000), size_t(99999)}) {
      in.size = size;
      EXPECT_EQ(VARN_compressStream2(cctx, &out, &in, VARN_keepGoing), magicless ? 2u : 6u);
      EXPECT_EQ(in.pos, size);
      EXPECT_EQ(out.pos, 0u);
    }
    in.size = src.size();
    // The size hint counts toward a full block.
    EXPECT_EQ(VARN_compressStream(cctx, &out, &in), size_t(131072 - 100000));
    EXPECT_EQ(VARN_endStream(cctx, &out), 0u);
    frame.resize(out.pos);
    if (!magicless) {
      EXPECT_EQ(VARN_getFrameContentSize(frame.data(), frame.size()), src.size());
      EXPECT_EQ(decompressAll(frame, src.size()), src);
    }
    VARN_freeCCtx(cctx);
  }
}

// Moving a stable buffer gives errBufferStabilityViolated and writes nothing;
// destinations sit against a guard page. With the frame still deferred
// (input pending in the caller's buffer), a moved or rewound input would
// make the stream read the pending bytes from the wrong place: refused too.
TEST(CStream, StableBufferViolations) {
  Bytes const src = textLike(300000, 13);
  Bytes const other(src);
  struct Case {
    const char* name;
    int stableIn, stableOut;
    int violation;  // 0 moved input, 1 input position changed, 2 output shrunk,
                    // 3 output grew
  };
  for (Case c : {Case{"moved input", 1, 0, 0}, Case{"rewound input", 1, 0, 1}, Case{"shrunk output", 0, 1, 2},
                 Case{"grown output", 0, 1, 3}}) {
    for (size_t firstIn : {size_t(1000), size_t(200000)}) {  // frame deferred, frame begun
      VARN_CCtx* const cctx = VARN_createCCtx();
      VARN_CCtx_setParameter(cctx, VARN_p_level, 1);
      VARN_CCtx_setParameter(cctx, VARN_p_stableInput, c.stableIn);
      VARN_CCtx_setParameter(cctx, VARN_p_stableOutput, c.stableOut);
      size_t const cap = VARN_compressBound(src.size());
      varn_test::GuardedBuffer dst(cap);
      VARN_OutBuffer out{dst.data(), cap - 100, 0};
      VARN_InBuffer in{src.data(), firstIn, 0};
      size_t r = VARN_compressStream2(cctx, &out, &in, VARN_keepGoing);
      ASSERT_FALSE(VARN_isError(r)) << VARN_getErrorName(r);
      size_t const written = out.pos;
      VARN_InBuffer in2 = in;
      VARN_OutBuffer out2 = out;
      in2.size = src.size();
      switch (c.violation) {
        case 0:
          in2.src = other.data();
          break;
        case 1:
          in2.pos = in.pos - 1;
          break;
        case 2:
          out2.size -= 1;
          break;
        case 3:
          out2.size += 100;
          break;
      }
      r = VARN_compressStream2(cctx, &out2, &in2, VARN_finishFrame);
      EXPECT_EQ(VARN_getErrorCode(r), VARN_errBufferStabilityViolated) << c.name << " " << firstIn;
      EXPECT_EQ(out2.pos, written);
      // Put back as they were, the frame goes on.
      if (c.violation >= 2) {
        in.size = src.size();
        r = VARN_compressStream2(cctx, &out, &in, VARN_finishFrame);
        EXPECT_EQ(r, 0u) << c.name << " " << VARN_getErrorName(r);
        Bytes frame(dst.data(), dst.data() + out.pos);
        EXPECT_EQ(decompressAll(frame, src.size()), src) << c.name;
      }
      VARN_freeCCtx(cctx);
    }
  }
}

// Stable input left pending belongs to its frame: a reset forgets it, so the
// next frame holds only its own input (and never rewinds into the new
// buffer by the old pending count).
TEST(CStream, ResetForgetsPendingStableInput) {
  Bytes const a = textLike(5000, 30), b = textLike(300, 31);
  VARN_CCtx* const cctx = VARN_createCCtx();
  VARN_CCtx_setParameter(cctx, VARN_p_stableInput, 1);
  Bytes frame(1000);
  VARN_OutBuffer out{frame.data(), frame.size(), 0};
  VARN_InBuffer in{a.data(), a.size(), 0};
  EXPECT_EQ(VARN_compressStream2(cctx, &out, &in, VARN_keepGoing), 6u);
  VARN_CCtx_reset(cctx, VARN_resetFrameState);
  VARN_InBuffer in2{b.data(), b.size(), 0};
  EXPECT_EQ(VARN_compressStream2(cctx, &out, &in2, VARN_finishFrame), 0u);
  frame.resize(out.pos);
  EXPECT_EQ(decompressAll(frame, b.size()), b);
  VARN_freeCCtx(cctx);
}

// A frame of unknown size takes its window from the size hint: the header's
// window byte (after magic and descriptor) is smaller with a small hint.
TEST(CStream, SourceSizeHintSizesTheWindowOfAnUnknownSizeFrame) {
  Bytes const src = textLike(3000, 32);
  uint8_t windowByte[2] = {0, 0};
  for (int hinted : {0, 1}) {
    VARN_CCtx* const cctx = VARN_createCCtx();
    if (hinted) {
      ASSERT_FALSE(VARN_isError(VARN_CCtx_setParameter(cctx, VARN_p_sourceSizeHint, 3000)));
    }
    Bytes frame(VARN_compressBound(src.size()) + 32);
    VARN_OutBuffer out{frame.data(), frame.size(), 0};
    VARN_InBuffer in{src.data(), src.size(), 0};
    ASSERT_FALSE(VARN_isError(VARN_compressStream(cctx, &out, &in)));
    ASSERT_EQ(VARN_endStream(cctx, &out), 0u);
    frame.resize(out.pos);
    EXPECT_EQ(VARN_getFrameContentSize(frame.data(), frame.size()), VARN_unknownSizeMark);
    EXPECT_EQ(frame[4] & 0x20, 0) << "not single-segment";
    windowByte[hinted] = frame[5];
    EXPECT_EQ(decompressAll(frame, src.size()), src);
    VARN_freeCCtx(cctx);
  }
  EXPECT_LT(windowByte[1], windowByte[0]);
}

TEST(CStream, StableOutputTooSmallFailsWithoutOverrun) {
  Bytes const src = randomBytes(200000, 14);
  VARN_CCtx* const cctx = VARN_createCCtx();
  VARN_CCtx_setParameter(cctx, VARN_p_stableOutput, 1);
  for (size_t cap : {size_t(0), size_t(17), size_t(1000), size_t(150000)}) {
    VARN_CCtx_reset(cctx, VARN_resetFrameState);
    varn_test::GuardedBuffer dst(cap);
    VARN_OutBuffer out{dst.data(), cap, 0};
    VARN_InBuffer in{src.data(), src.size(), 0};
    size_t const r = VARN_compressStream2(cctx, &out, &in, VARN_flushNow);
    EXPECT_EQ(VARN_getErrorCode(r), VARN_errDestinationTooSmall) << cap;
  }
  VARN_freeCCtx(cctx);
}

TEST(CStream, DescriptorAndDirectiveErrors) {
  VARN_CCtx* const cctx = VARN_createCCtx();
  uint8_t buf[64];
  VARN_OutBuffer out{buf, 10, 11};
  VARN_InBuffer in{buf, 0, 0};
  EXPECT_EQ(VARN_getErrorCode(VARN_compressStream2(cctx, &out, &in, VARN_keepGoing)), VARN_errDestinationTooSmall);
  out = VARN_OutBuffer{buf, 64, 0};
  in = VARN_InBuffer{buf, 3, 4};
  EXPECT_EQ(VARN_getErrorCode(VARN_compressStream2(cctx, &out, &in, VARN_keepGoing)), VARN_errWrongSourceSize);
  in.pos = 0;
  EXPECT_EQ(VARN_getErrorCode(VARN_compressStream2(cctx, &out, &in, VARN_EndDirective(3))),
            VARN_errParameterOutOfBounds);
  EXPECT_EQ(out.pos, 0u);
  EXPECT_EQ(in.pos, 0u);
  // simpleArgs writes the positions back.
  size_t dpos = 0, spos = 0;
  uint8_t src[10] = {1, 2, 3};
  size_t r = VARN_compressStream2_simpleArgs(cctx, buf, sizeof buf, &dpos, src, sizeof src, &spos, VARN_finishFrame);
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(spos, sizeof src);
  EXPECT_GT(dpos, 0u);
  EXPECT_EQ(VARN_CStreamInSize(), 131072u);
  EXPECT_EQ(VARN_CStreamOutSize(), 131591u);
  VARN_freeCCtx(cctx);
}

TEST(CStream, EndStreamThroughOneByteOutputAndEmptyFlush) {
  Bytes const src = textLike(20000, 15);
  VARN_CCtx* const cctx = VARN_createCCtx();
  VARN_CCtx_setParameter(cctx, VARN_p_storeChecksum, 1);
  uint8_t one[1];
  VARN_OutBuffer out{one, 1, 0};
  VARN_InBuffer none{nullptr, 0, 0};
  // Nothing given yet: a flush writes nothing.
  EXPECT_EQ(VARN_flushStream(cctx, &out), 0u);
  EXPECT_EQ(out.pos, 0u);
  Bytes frame;
  VARN_InBuffer in{src.data(), src.size(), 0};
  while (in.pos < in.size) {
    out.pos = 0;
    ASSERT_FALSE(VARN_isError(VARN_compressStream(cctx, &out, &in)));
    frame.insert(frame.end(), one, one + out.pos);
  }
  size_t r;
  int positives = 0;
  do {
    out.pos = 0;
    r = VARN_endStream(cctx, &out);
    ASSERT_FALSE(VARN_isError(r));
    frame.insert(frame.end(), one, one + out.pos);
    if (r) ++positives;
  } while (r != 0);
  EXPECT_GT(positives, 100);
  EXPECT_EQ(decompressAll(frame, src.size()), src);
  (void)none;
  VARN_freeCCtx(cctx);
}

// After each flush, the output so far decodes (by the streaming decoder) to
// all the input so far.
TEST(CStream, FlushMakesEverythingSoFarDecodable) {
  Bytes const src = farRepeats(400000, 16);
  for (int stableIn : {0, 1}) {
    VARN_CCtx* const cctx = VARN_createCCtx();
    VARN_CCtx_setParameter(cctx, VARN_p_level, 2);
    VARN_CCtx_setParameter(cctx, VARN_p_stableInput, stableIn);
    VARN_DCtx* const dctx = VARN_createDCtx();
    std::mt19937 rng(17);
    Bytes decoded(src.size() + 1);
    VARN_OutBuffer dout{decoded.data(), decoded.size(), 0};
    Bytes outBuf(VARN_CStreamOutSize());
    size_t fed = 0;
    VARN_InBuffer in{src.data(), 0, 0};
    while (fed < src.size()) {
      size_t const n = std::min<size_t>(1 + rng() % 40000, src.size() - fed);
      if (stableIn)
        in.size = fed + n;
      else
        in = VARN_InBuffer{src.data() + fed, n, 0};
      size_t r;
      do {
        VARN_OutBuffer out{outBuf.data(), 1 + rng() % outBuf.size(), 0};
        r = VARN_compressStream2(cctx, &out, &in, VARN_flushNow);
        ASSERT_FALSE(VARN_isError(r)) << VARN_getErrorName(r);
        VARN_InBuffer din{outBuf.data(), out.pos, 0};
        while (din.pos < din.size) {
          size_t const d = VARN_decompressStream(dctx, &dout, &din);
          ASSERT_FALSE(VARN_isError(d)) << VARN_getErrorName(d);
        }
      } while (r != 0);
      fed += n;
      // Drain what the decoder still holds back.
      VARN_InBuffer empty{nullptr, 0, 0};
      ASSERT_FALSE(VARN_isError(VARN_decompressStream(dctx, &dout, &empty)));
      ASSERT_EQ(dout.pos, fed);
      ASSERT_EQ(0, std::memcmp(decoded.data(), src.data(), fed));
    }
    VARN_freeDCtx(dctx);
    VARN_freeCCtx(cctx);
  }
}

// Memory: a stream of any length allocates at its frame start (window and
// block buffers) and never again; the same bytes serve the next frame.
struct Counter {
  size_t calls = 0, live = 0, peak = 0;
};
void* countingAlloc(void* opaque, size_t size) {
  auto* c = static_cast<Counter*>(opaque);
  auto* p = static_cast<size_t*>(std::malloc(size + 16));
  if (!p) return nullptr;
  *p = size;
  c->calls++;
  c->live += size;
  if (c->live > c->peak) c->peak = c->live;
  return reinterpret_cast<uint8_t*>(p) + 16;
}
void countingFree(void* opaque, void* address) {
  if (!address) return;
  auto* c = static_cast<Counter*>(opaque);
  auto* p = reinterpret_cast<size_t*>(static_cast<uint8_t*>(address) - 16);
  c->live -= *p;
  std::free(p);
}

TEST(CStream, MemoryStaysBoundedOverALongStream) {
  Counter counter;
  VARN_CustomMem const mem{countingAlloc, countingFree, &counter};
  VARN_CCtx* const cctx = VARN_createCStream_advanced(mem);
  for (int level : {1, 3}) {
    VARN_CCtx_setParameter(cctx, VARN_p_level, level);
    Bytes const piece = farRepeats(1 << 20, 18);
    Bytes outBuf(VARN_CStreamOutSize());
    size_t callsAfterStart = 0;
    size_t const total = size_t(64) << 20;  // 64 MiB, far beyond any window
    uint64_t produced = 0;
    for (size_t done = 0; done < total; done += piece.size()) {
      VARN_InBuffer in{piece.data(), piece.size(), 0};
      while (in.pos < in.size) {
        VARN_OutBuffer out{outBuf.data(), outBuf.size(), 0};
        ASSERT_FALSE(VARN_isError(VARN_compressStream(cctx, &out, &in)));
        produced += out.pos;
        if (callsAfterStart == 0) callsAfterStart = counter.calls;
      }
    }
    size_t r;
    do {
      VARN_OutBuffer out{outBuf.data(), outBuf.size(), 0};
      r = VARN_endStream(cctx, &out);
      ASSERT_FALSE(VARN_isError(r));
      produced += out.pos;
    } while (r);
    EXPECT_EQ(counter.calls, callsAfterStart) << "allocations during the stream at level " << level;
    EXPECT_LE(counter.peak, VARN_estimateCStreamSize(level)) << level;
    EXPECT_LT(produced, total / 4);
  }
  VARN_freeCStream(cctx);
  EXPECT_EQ(counter.live, 0u);
}

TEST(CStream, StaticStreamOfTheEstimatedSize) {
  Bytes const src = farRepeats(1 << 20, 19);
  for (int level : {-3, 1, 3}) {
    size_t const need = VARN_estimateCStreamSize(level);
    std::vector<uint64_t> area(need / 8 + 1);
    VARN_CCtx* const cctx = VARN_initStaticCStream(area.data(), need);
    ASSERT_NE(cctx, nullptr);
    VARN_CCtx_setParameter(cctx, VARN_p_level, level);
    Bytes frame = streamCompress(cctx, src, Cuts{"pieces", 0, 0, 100000, 100000, true}, 20);
    EXPECT_EQ(decompressAll(frame, src.size()), src);
    // Too small for the streaming buffers: errOutOfMemory at the frame start.
    std::vector<uint64_t> small(need / 16);
    VARN_CCtx* const tiny = VARN_initStaticCStream(small.data(), small.size() * 8);
    ASSERT_NE(tiny, nullptr);
    VARN_CCtx_setParameter(tiny, VARN_p_level, level);
    Bytes outBuf(1000);
    VARN_OutBuffer out{outBuf.data(), outBuf.size(), 0};
    VARN_InBuffer in{src.data(), 1000, 0};
    EXPECT_EQ(VARN_getErrorCode(VARN_compressStream(tiny, &out, &in)), VARN_errOutOfMemory);
  }
}

TEST(CStream, InitShortcutsAndPledgedSizes) {
  // The input begins with the dictionary's bytes, so that only a frame that
  // uses the dictionary is small.
  Bytes const dict = randomBytes(20000, 22);
  Bytes src = dict;
  Bytes const text = textLike(30000, 21);
  src.insert(src.end(), text.begin(), text.end());
  Bytes frame(VARN_compressBound(src.size()) + 100);
  VARN_CCtx* const cctx = VARN_createCStream();
  auto run = [&](VARN_CCtx* c) -> size_t {
    VARN_OutBuffer out{frame.data(), frame.size(), 0};
    VARN_InBuffer in{src.data(), src.size(), 0};
    size_t r = VARN_compressStream(c, &out, &in);
    if (VARN_isError(r)) return r;
    r = VARN_endStream(c, &out);
    if (VARN_isError(r)) return r;
    return out.pos;
  };
  // A pledged size appears in the header; a wrong one is errWrongSourceSize.
  ASSERT_EQ(VARN_initCStream_srcSize(cctx, 1, src.size()), 0u);
  size_t n = run(cctx);
  ASSERT_FALSE(VARN_isError(n));
  EXPECT_EQ(VARN_getFrameContentSize(frame.data(), n), src.size());
  ASSERT_EQ(VARN_initCStream_srcSize(cctx, 1, src.size() - 1), 0u);
  EXPECT_EQ(VARN_getErrorCode(run(cctx)), VARN_errWrongSourceSize);
  // After a failure, a reset starts over; 0 means unknown here.
  ASSERT_EQ(VARN_resetCStream(cctx, 0), 0u);
  n = run(cctx);
  ASSERT_FALSE(VARN_isError(n));
  EXPECT_EQ(VARN_getFrameContentSize(frame.data(), n), VARN_unknownSizeMark);
  EXPECT_EQ(decompressAll(Bytes(frame.begin(), frame.begin() + n), src.size()), src);

  // Advanced: explicit parameters; 0 is an empty frame only with the content
  // size flag.
  VARN_Params p{};
  p.cParams = VARN_getCParams(1, src.size(), 0);
  p.fParams = VARN_FParams{1, 1, 0};
  ASSERT_EQ(VARN_initCStream_advanced(cctx, nullptr, 0, p, src.size()), 0u);
  n = run(cctx);
  ASSERT_FALSE(VARN_isError(n));
  EXPECT_EQ(decompressAll(Bytes(frame.begin(), frame.begin() + n), src.size()), src);
  ASSERT_EQ(VARN_initCStream_advanced(cctx, nullptr, 0, p, 0), 0u);
  EXPECT_EQ(VARN_getErrorCode(run(cctx)), VARN_errWrongSourceSize);
  p.fParams.storeContentSize = 0;
  ASSERT_EQ(VARN_initCStream_advanced(cctx, nullptr, 0, p, 0), 0u);
  EXPECT_FALSE(VARN_isError(run(cctx)));
  p.cParams.windowSizeLog = 5;
  EXPECT_EQ(VARN_getErrorCode(VARN_initCStream_advanced(cctx, nullptr, 0, p, 0)), VARN_errParameterOutOfBounds);

  // Dictionaries: by copy, digested, released by a plain init.
  ASSERT_EQ(VARN_initCStream_usingDict(cctx, dict.data(), dict.size(), 3), 0u);
  n = run(cctx);
  ASSERT_FALSE(VARN_isError(n));
  size_t const withDict = n;
  EXPECT_EQ(decompressAll(Bytes(frame.begin(), frame.begin() + n), src.size(), dict.data(), dict.size()), src);
  VARN_CDict* const cdict = VARN_createCDict(dict.data(), dict.size(), 1);
  ASSERT_EQ(VARN_initCStream_usingCDict_advanced(cctx, cdict, VARN_FParams{1, 0, 0}, src.size()), 0u);
  n = run(cctx);
  ASSERT_FALSE(VARN_isError(n));
  EXPECT_EQ(VARN_getFrameContentSize(frame.data(), n), src.size());
  EXPECT_EQ(decompressAll(Bytes(frame.begin(), frame.begin() + n), src.size(), dict.data(), dict.size()), src);
  ASSERT_EQ(VARN_initCStream_usingCDict(cctx, cdict), 0u);
  n = run(cctx);
  EXPECT_EQ(decompressAll(Bytes(frame.begin(), frame.begin() + n), src.size(), dict.data(), dict.size()), src);
  ASSERT_EQ(VARN_initCStream(cctx, 3), 0u);
  n = run(cctx);
  ASSERT_FALSE(VARN_isError(n));
  EXPECT_GT(n, withDict + 15000);
  EXPECT_EQ(decompressAll(Bytes(frame.begin(), frame.begin() + n), src.size()), src);
  VARN_freeCDict(cdict);
  VARN_freeCStream(cctx);
}

// Full dictionary made of a header, entropy tables taken from a real
// dictionary are out of reach here; raw content and prefixes go through the
// stream and the frame refuses to decode without them.
TEST(CStream, DictionariesThroughTheStream) {
  VARN_CCtx* const cctx = VARN_createCCtx();
  Bytes src;
  Bytes dict;
  for (size_t dictSize : {size_t(8), size_t(3000), size_t(300000), size_t(3) << 20}) {
    dict = farRepeats(dictSize, 23);
    // The input repeats the dictionary's last bytes (within every window).
    size_t const reused = std::min<size_t>(60000, dictSize);
    src.assign(dict.end() - reused, dict.end());
    Bytes tail = textLike(5000, 24);
    src.insert(src.end(), tail.begin(), tail.end());
    for (int level : {-1, 1, 3}) {
      for (int how : {0, 1, 2}) {  // loaded, referenced digested, prefix
        VARN_CCtx_setParameter(cctx, VARN_p_level, level);
        VARN_CDict* cdict = nullptr;
        if (how == 0) {
          ASSERT_EQ(VARN_CCtx_loadDictionary(cctx, dict.data(), dict.size()), 0u);
        }
        if (how == 1) {
          cdict = VARN_createCDict(dict.data(), dict.size(), level);
          ASSERT_EQ(VARN_CCtx_refCDict(cctx, cdict), 0u);
        }
        if (how == 2) {
          ASSERT_EQ(VARN_CCtx_refPrefix(cctx, dict.data(), dict.size()), 0u);
        }
        Bytes const frame = streamCompress(cctx, src, Cuts{"pieces", 0, 0, 20000, 20000, true}, uint32_t(how));
        if (dictSize >= 300000) {
          EXPECT_LT(frame.size(), src.size() / 5) << dictSize << " " << level << " " << how;
        }
        EXPECT_EQ(decompressAll(frame, src.size(), dict.data(), dict.size()), src) << level << " " << how;
        // Without the history the frame does not decode to the input.
        VARN_DCtx* const dctx = VARN_createDCtx();
        Bytes out(src.size());
        size_t const r = VARN_decompressDCtx(dctx, out.data(), out.size(), frame.data(), frame.size());
        if (dictSize >= 3000) {
          EXPECT_TRUE(VARN_isError(r) || out != src) << dictSize << " " << level << " " << how;
        }
        VARN_freeDCtx(dctx);
        if (how == 2) {
          // The prefix served one frame only.
          Bytes const second = streamCompress(cctx, src, Cuts{"whole", 1 << 30, 1 << 30, 0, 0, false}, 1);
          EXPECT_EQ(decompressAll(second, src.size()), src);
        }
        VARN_CCtx_refCDict(cctx, nullptr);
        VARN_freeCDict(cdict);
      }
    }
  }
  // Dictionary changes are refused while a frame is in progress.
  VARN_InBuffer in{src.data(), 1000, 0};
  Bytes outBuf(100);
  VARN_OutBuffer out{outBuf.data(), outBuf.size(), 0};
  ASSERT_FALSE(VARN_isError(VARN_compressStream(cctx, &out, &in)));
  EXPECT_EQ(VARN_getErrorCode(VARN_CCtx_loadDictionary(cctx, dict.data(), 100)), VARN_errOperationAtWrongStage);
  EXPECT_EQ(VARN_getErrorCode(VARN_CCtx_refPrefix(cctx, dict.data(), 100)), VARN_errOperationAtWrongStage);
  VARN_freeCCtx(cctx);
}

// ~1,000 small JSON records, each compressed alone, with and without a raw
// dictionary made of 300 other records.
std::string jsonRecord(std::mt19937& rng, unsigned id) {
  static const char* const kLevels[] = {"debug", "info", "warning", "error"};
  static const char* const kServices[] = {"auth-gateway", "payment-processor", "inventory-sync",
                                          "mail-relay",   "search-indexer",    "session-cache"};
  static const char* const kMessages[] = {"request completed",      "cache miss for key",  "retrying upstream call",
                                          "user session refreshed", "slow query detected", "queue depth above limit"};
  auto u = [&](unsigned m) { return unsigned(rng() % m); };
  char buf[1200];
  int n =
      std::snprintf(buf, sizeof buf,
                    "{\"id\":%u,\"timestamp\":\"2026-12-%02uT%02u:%02u:%"
                    "02u.%03uZ\",\"level\":\"%s\",\"service\":\"%s\","
                    "\"host\":\"node-%02u.cluster.internal\",\"message\":"
                    "\"%s\",\"latency_ms\":%u,\"status\":%u,"
                    "\"request\":{\"method\":\"%s\",\"path\":\"/api/v2/"
                    "items/%u\",\"client\":\"10.%u.%u.%u\"}",
                    id, 1 + u(28), u(24), u(60), u(60), u(1000), kLevels[u(4)], kServices[u(6)], u(40), kMessages[u(6)],
                    u(5000), u(2) ? 200u : 503u, u(2) ? "GET" : "POST", u(100000), u(256), u(256), u(256));
  std::string s(buf, size_t(n));
  unsigned const tags = u(6);
  s += ",\"tags\":[";
  for (unsigned t = 0; t < tags; ++t) s += (t ? ",\"" : "\"") + std::string(kServices[u(6)]) + "\"";
  s += "]}\n";
  return s;
}

TEST(CStream, RawDictionaryWinsOnSmallRecords) {
  std::mt19937 rng(25);
  std::vector<std::string> records;
  for (unsigned i = 0; i < 1300; ++i) records.push_back(jsonRecord(rng, 1000 + i));
  Bytes dict;
  for (unsigned i = 1000; i < 1300; ++i) dict.insert(dict.end(), records[i].begin(), records[i].end());
  for (int level : {-1, 1, 3}) {
    VARN_CCtx* const cctx = VARN_createCCtx();
    VARN_CDict* const cdict = VARN_createCDict(dict.data(), dict.size(), level);
    VARN_DDict* const ddict = VARN_createDDict(dict.data(), dict.size());
    VARN_DCtx* const dctx = VARN_createDCtx();
    size_t raw = 0, plain = 0, withDict = 0;
    Bytes frame(4096), back(2048);
    for (unsigned i = 0; i < 1000; ++i) {
      const std::string& r = records[i];
      raw += r.size();
      size_t n = VARN_compressCCtx(cctx, frame.data(), frame.size(), r.data(), r.size(), level);
      ASSERT_FALSE(VARN_isError(n));
      plain += n;
      // Through the stream with the digested dictionary.
      ASSERT_EQ(VARN_CCtx_refCDict(cctx, cdict), 0u);
      VARN_OutBuffer out{frame.data(), frame.size(), 0};
      VARN_InBuffer in{r.data(), r.size(), 0};
      ASSERT_EQ(VARN_compressStream2(cctx, &out, &in, VARN_finishFrame), 0u);
      ASSERT_EQ(VARN_CCtx_refCDict(cctx, nullptr), 0u);
      withDict += out.pos;
      size_t const d = VARN_decompress_usingDDict(dctx, back.data(), back.size(), frame.data(), out.pos, ddict);
      ASSERT_EQ(d, r.size());
      ASSERT_EQ(0, std::memcmp(back.data(), r.data(), d));
    }
    double const ratioPlain = double(raw) / double(plain), ratioDict = double(raw) / double(withDict);
    std::printf(
        "level %d: %zu records, %zu bytes; without dictionary %zu "
        "(ratio %.2f), with %zu-byte raw "
        "dictionary %zu (ratio %.2f)\n",
        level, size_t(1000), raw, plain, ratioPlain, dict.size(), withDict, ratioDict);
    RecordProperty("ratio_level_" + std::to_string(level),
                   std::to_string(ratioPlain) + " -> " + std::to_string(ratioDict));
    EXPECT_GT(ratioDict, 2.0 * ratioPlain) << level;
    VARN_freeDCtx(dctx);
    VARN_freeDDict(ddict);
    VARN_freeCDict(cdict);
    VARN_freeCCtx(cctx);
  }
}

}  // namespace
