// Long-distance matching and large windows through the public interface:
// every strategy with the mode on, off and automatic, with and without a
// dictionary, one-shot and through 1-byte streaming; the strongest levels
// with a 2^27 window on streams of unknown size; every level on every kind
// of input, known and unknown size.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/handles.h"
#include "support/sample_data.h"
#include "varn.h"

namespace {

using Bytes = std::vector<uint8_t>;
using varn_test::CCtxPtr;
using varn_test::DCtxPtr;

Bytes textLike(size_t n, uint32_t seed) {
  static const char* const kWords[] = {"long ", "distance ", "bucket ", "split ", "gear ", "window ",
                                       "match ", "of ", "the ", "\n", "7 ", "and "};
  return varn_test::wordText(n, seed, kWords);
}

// Copies of one random piece far apart, each with a few bytes changed,
// separated by other random bytes: long matches the regular finders' tables
// have lost track of, and edits that cut them.
Bytes farRepeats(size_t piece, size_t gap, unsigned copies, uint32_t seed) {
  Bytes const base = varn_test::randomBytes(piece, seed);
  std::mt19937 rng(seed + 1);
  Bytes out;
  for (unsigned c = 0; c < copies; ++c) {
    Bytes copy = base;
    for (size_t i = 0; i < piece / 2000 + 1; ++i) copy[rng() % piece] = uint8_t(rng());
    out.insert(out.end(), copy.begin(), copy.end());
    Bytes const filler = varn_test::randomBytes(gap, seed + 10 + c);
    out.insert(out.end(), filler.begin(), filler.end());
  }
  return out;
}

Bytes decompressFrame(const Bytes& frame, const Bytes* dict, size_t expected) {
  DCtxPtr d(VARN_createDCtx());
  Bytes out(expected + 16);
  size_t const r = dict ? VARN_decompress_usingDict(d.get(), out.data(), out.size(), frame.data(), frame.size(),
                                                    dict->data(), dict->size())
                        : VARN_decompressDCtx(d.get(), out.data(), out.size(), frame.data(), frame.size());
  EXPECT_FALSE(VARN_isError(r)) << VARN_getErrorName(r);
  if (VARN_isError(r)) return {};
  out.resize(r);
  return out;
}

// Streaming decompression with a window limit large enough for any frame.
Bytes decompressStream(const Bytes& frame, const Bytes* dict) {
  DCtxPtr d(VARN_createDCtx());
  EXPECT_FALSE(VARN_isError(VARN_DCtx_setParameter(d.get(), VARN_dp_maxWindowLog, 31)));
  if (dict) {
    EXPECT_FALSE(VARN_isError(VARN_DCtx_loadDictionary(d.get(), dict->data(), dict->size())));
  }
  Bytes out, buf(1 << 16);
  VARN_InBuffer in{frame.data(), frame.size(), 0};
  size_t r = 1;
  while (in.pos < in.size || r != 0) {
    VARN_OutBuffer o{buf.data(), buf.size(), 0};
    size_t const before = in.pos;
    r = VARN_decompressStream(d.get(), &o, &in);
    EXPECT_FALSE(VARN_isError(r)) << VARN_getErrorName(r);
    if (VARN_isError(r)) return {};
    out.insert(out.end(), buf.data(), buf.data() + o.pos);
    if (o.pos == 0 && in.pos == before && r != 0 && in.pos == in.size) {
      ADD_FAILURE() << "truncated frame";
      return {};
    }
  }
  return out;
}

Bytes compressOneShot(VARN_CCtx* c, const Bytes& src) {
  Bytes frame(VARN_compressBound(src.size()));
  size_t const r = VARN_compress2(c, frame.data(), frame.size(), src.data(), src.size());
  EXPECT_FALSE(VARN_isError(r)) << VARN_getErrorName(r);
  if (VARN_isError(r)) return {};
  frame.resize(r);
  return frame;
}

// Streams src through compressStream2 with input and output pieces of at
// most `piece` bytes (1 = byte by byte), ending the frame once all is given.
Bytes compressStreaming(VARN_CCtx* c, const Bytes& src, size_t piece) {
  Bytes frame;
  uint8_t outBuf[4096];
  size_t pos = 0;
  for (;;) {
    size_t const n = src.size() - pos < piece ? src.size() - pos : piece;
    VARN_InBuffer in{src.data() + pos, n, 0};
    bool const last = pos + n == src.size();
    VARN_OutBuffer out{outBuf, piece < sizeof outBuf ? piece : sizeof outBuf, 0};
    size_t const r = VARN_compressStream2(c, &out, &in, last ? VARN_finishFrame : VARN_keepGoing);
    EXPECT_FALSE(VARN_isError(r)) << VARN_getErrorName(r);
    if (VARN_isError(r)) return {};
    frame.insert(frame.end(), outBuf, outBuf + out.pos);
    pos += in.pos;
    if (last && in.pos == n && r == 0) break;
  }
  return frame;
}

void setParam(VARN_CCtx* c, VARN_CParamId id, int value) {
  size_t const r = VARN_CCtx_setParameter(c, id, value);
  ASSERT_FALSE(VARN_isError(r)) << VARN_getErrorName(r) << " for parameter " << int(id);
}

// ---------------------------------------------------------------------------

TEST(LongDistance, EveryStrategyAndModeWithAndWithoutDictionaryRoundTrips) {
  // 40 KiB copies 60 KiB apart; a 2^20 window keeps the tables small.
  Bytes const src = farRepeats(40000, 60000, 3, 7);
  Bytes const small = Bytes(src.begin(), src.begin() + 3000);
  Bytes const dict = Bytes(src.begin() + 100000, src.begin() + 140000);
  for (unsigned strategy = VARN_fast; strategy <= VARN_btultra2; ++strategy) {
    for (int mode : {int(VARN_switchAuto), int(VARN_switchOn), int(VARN_switchOff)}) {
      for (bool withDict : {false, true}) {
        SCOPED_TRACE("strategy " + std::to_string(strategy) + " mode " + std::to_string(mode) +
                     (withDict ? " with dictionary" : ""));
        CCtxPtr c(VARN_createCCtx());
        setParam(c.get(), VARN_p_strategy, int(strategy));
        setParam(c.get(), VARN_p_windowSizeLog, 20);
        setParam(c.get(), VARN_p_longDistanceMode, mode);
        setParam(c.get(), VARN_p_storeChecksum, 1);
        const Bytes* d = withDict ? &dict : nullptr;
        // A dictionary loaded into the context is used by every frame.
        if (d) {
          ASSERT_FALSE(VARN_isError(VARN_CCtx_loadDictionary(c.get(), d->data(), d->size())));
        }
        Bytes const frame = compressOneShot(c.get(), src);
        EXPECT_EQ(decompressFrame(frame, d, src.size()), src);
        Bytes const streamed = compressStreaming(c.get(), small, 1);
        EXPECT_EQ(decompressStream(streamed, d), small);
        Bytes const pieces = compressStreaming(c.get(), src, 5000);
        EXPECT_EQ(decompressStream(pieces, d), src);
      }
    }
  }
}

TEST(LongDistance, StreamingInputBufferWrapsAroundTheWindow) {
  // A 2^18 window: the context's input buffer wraps every 384 KiB, so the
  // long-distance window often has an external segment to match into.
  Bytes const src = farRepeats(30000, 50000, 12, 23);
  for (unsigned strategy : {VARN_fast, VARN_doubleFast, VARN_lazy2, VARN_btlazy2, VARN_btopt, VARN_btultra2}) {
    SCOPED_TRACE("strategy " + std::to_string(strategy));
    CCtxPtr c(VARN_createCCtx());
    setParam(c.get(), VARN_p_strategy, int(strategy));
    setParam(c.get(), VARN_p_windowSizeLog, 18);
    setParam(c.get(), VARN_p_longDistanceMode, VARN_switchOn);
    setParam(c.get(), VARN_p_ldmMinMatchLength, 32);
    Bytes const frame = compressStreaming(c.get(), src, 30011);
    EXPECT_EQ(decompressStream(frame, nullptr), src);
    EXPECT_LT(frame.size(), src.size() - 300000);
  }
}

TEST(LongDistance, FindsRepeatsBeyondTheRegularWindow) {
  // Level 3 keeps a 2^21 window; turning long-distance matching on raises it
  // to 2^27, and the long-distance table finds the copy 2.5 MiB back.
  Bytes const src = farRepeats(300000, 2500000, 2, 11);
  auto sizeWith = [&](int mode) {
    CCtxPtr c(VARN_createCCtx());
    setParam(c.get(), VARN_p_level, 3);
    setParam(c.get(), VARN_p_longDistanceMode, mode);
    Bytes const frame = compressOneShot(c.get(), src);
    EXPECT_EQ(decompressStream(frame, nullptr), src);
    return frame.size();
  };
  size_t const off = sizeWith(VARN_switchOff);
  size_t const on = sizeWith(VARN_switchOn);
  EXPECT_LT(on + 250000, off) << "on " << on << " off " << off;
}

TEST(LongDistance, ExplicitSettingsAtTheirBounds) {
  Bytes const src = farRepeats(30000, 20000, 3, 13);
  struct Case {
    int hashLog, minMatch, bucketLog, rateLog;
  };
  const Case cases[] = {{6, 4, 1, 0}, {6, 4096, 8, 25}, {24, 64, 8, 7}, {12, 4, 8, 0}, {16, 200, 3, 4}, {0, 0, 0, 0}};
  for (const Case& k : cases) {
    for (int level : {1, 3, 6, 13, 17}) {
      SCOPED_TRACE("hash " + std::to_string(k.hashLog) + " min " + std::to_string(k.minMatch) + " bucket " +
                   std::to_string(k.bucketLog) + " rate " + std::to_string(k.rateLog) + " level " +
                   std::to_string(level));
      CCtxPtr c(VARN_createCCtx());
      setParam(c.get(), VARN_p_level, level);
      setParam(c.get(), VARN_p_longDistanceMode, VARN_switchOn);
      setParam(c.get(), VARN_p_ldmHashTableLog, k.hashLog);
      setParam(c.get(), VARN_p_ldmMinMatchLength, k.minMatch);
      setParam(c.get(), VARN_p_ldmBucketLog, k.bucketLog);
      setParam(c.get(), VARN_p_ldmInsertRateLog, k.rateLog);
      Bytes const frame = compressOneShot(c.get(), src);
      EXPECT_EQ(decompressFrame(frame, nullptr, src.size()), src);
    }
  }
}

TEST(LongDistance, ParameterSetStaticContextAndPrefix) {
  // The settings go in through a parameter set; a static context sized by
  // the streaming estimate of that set holds the long-distance table; a
  // single-use prefix is indexed by it.
  Bytes const src = farRepeats(40000, 30000, 3, 29);
  Bytes const prefix = farRepeats(40000, 0, 1, 29);
  VARN_CCtxParams* params = VARN_createCCtxParams();
  ASSERT_NE(params, nullptr);
  for (auto [id, value] : {std::pair<VARN_CParamId, int>{VARN_p_level, 4}, {VARN_p_windowSizeLog, 20},
                           {VARN_p_longDistanceMode, VARN_switchOn}, {VARN_p_ldmMinMatchLength, 48},
                           {VARN_p_ldmBucketLog, 4}}) {
    ASSERT_FALSE(VARN_isError(VARN_CCtxParams_setParameter(params, id, value)));
  }
  size_t const need = VARN_estimateCStreamSize_usingCCtxParams(params);
  ASSERT_FALSE(VARN_isError(need));
  std::vector<uint64_t> memory(need / 8 + 1);
  VARN_CCtx* const c = VARN_initStaticCCtx(memory.data(), memory.size() * 8);
  ASSERT_NE(c, nullptr);
  ASSERT_FALSE(VARN_isError(VARN_CCtx_setParametersUsingCCtxParams(c, params)));
  VARN_freeCCtxParams(params);

  Bytes const streamed = compressStreaming(c, src, 7000);
  EXPECT_EQ(decompressStream(streamed, nullptr), src);
  ASSERT_FALSE(VARN_isError(VARN_CCtx_refPrefix(c, prefix.data(), prefix.size())));
  Bytes const withPrefix = compressOneShot(c, src);
  EXPECT_EQ(decompressFrame(withPrefix, &prefix, src.size()), src);
  EXPECT_LT(withPrefix.size() + 30000, compressOneShot(c, src).size()) << "the prefix is matched";
}

TEST(LongDistance, StrongestLevelsWithTheLargestDefaultWindowOnAStreamOfUnknownSize) {
  // Level 22 has a 2^27 window, and level 19 gets one explicitly: with no
  // size known, the automatic rule turns long-distance matching on.
  Bytes const src = farRepeats(60000, 40000, 3, 17);
  for (int level : {19, 22}) {
    SCOPED_TRACE("level " + std::to_string(level));
    CCtxPtr c(VARN_createCCtx());
    setParam(c.get(), VARN_p_level, level);
    if (level == 19) setParam(c.get(), VARN_p_windowSizeLog, 27);
    Bytes const frame = compressStreaming(c.get(), src, 70000);
    EXPECT_EQ(VARN_getFrameContentSize(frame.data(), frame.size()), VARN_unknownSizeMark);
    EXPECT_EQ(decompressStream(frame, nullptr), src);
  }
}

TEST(LongDistance, WindowLog31CompressesAndDecodes) {
  Bytes const src = farRepeats(50000, 30000, 2, 19);
  for (int mode : {int(VARN_switchOn), int(VARN_switchOff)}) {
    CCtxPtr c(VARN_createCCtx());
    setParam(c.get(), VARN_p_level, 3);
    setParam(c.get(), VARN_p_windowSizeLog, 31);
    setParam(c.get(), VARN_p_longDistanceMode, mode);
    // Known size: the window shrinks to the input. Unknown size through
    // caller-kept buffers: the frame announces the full 2 GiB window.
    EXPECT_EQ(decompressFrame(compressOneShot(c.get(), src), nullptr, src.size()), src);
    setParam(c.get(), VARN_p_stableInput, 1);
    setParam(c.get(), VARN_p_stableOutput, 1);
    Bytes frame(VARN_compressBound(src.size()));
    VARN_InBuffer in{src.data(), src.size(), 0};
    VARN_OutBuffer out{frame.data(), frame.size(), 0};
    size_t r = VARN_compressStream2(c.get(), &out, &in, VARN_keepGoing);
    ASSERT_FALSE(VARN_isError(r)) << VARN_getErrorName(r);
    r = VARN_compressStream2(c.get(), &out, &in, VARN_finishFrame);
    ASSERT_EQ(r, 0u) << (VARN_isError(r) ? VARN_getErrorName(r) : "more to flush");
    frame.resize(out.pos);
    VARN_FrameHeader h;
    ASSERT_EQ(VARN_getFrameHeader(&h, frame.data(), frame.size()), 0u);
    EXPECT_EQ(h.windowBytes, 1ull << 31);
    EXPECT_EQ(decompressStream(frame, nullptr), src);
  }
}

TEST(EveryLevel, CompressesEveryInputOneShotAndStreamingKnownAndUnknownSize) {
  std::vector<Bytes> inputs;
  inputs.push_back({});
  inputs.push_back({0x42});
  inputs.push_back(textLike(5000, 1));
  inputs.push_back(varn_test::randomBytes(3000, 2));
  inputs.push_back(Bytes(150000, 'z'));
  inputs.push_back(farRepeats(20000, 30000, 3, 3));
  std::vector<int> levels = {-131072, -65536, -1000, -100, -7};
  for (int l = -3; l <= 22; ++l) levels.push_back(l);
  for (const Bytes& src : inputs) {
    for (int level : levels) {
      SCOPED_TRACE("level " + std::to_string(level) + " size " + std::to_string(src.size()));
      Bytes frame(VARN_compressBound(src.size()));
      size_t const r = VARN_compress(frame.data(), frame.size(), src.data(), src.size(), level);
      ASSERT_FALSE(VARN_isError(r)) << VARN_getErrorName(r);
      frame.resize(r);
      EXPECT_EQ(decompressFrame(frame, nullptr, src.size()), src);

      // Streaming: with the size pledged, and unknown (levels above 19 then
      // take windows of 2^25..2^27, and level 22 long-distance matching).
      for (bool pledged : {true, false}) {
        // The large windows of levels 20 to 22 run on one input only.
        if (!pledged && level > 19 && &src != &inputs.back()) continue;
        CCtxPtr c(VARN_createCCtx());
        setParam(c.get(), VARN_p_level, level);
        if (pledged) {
          ASSERT_FALSE(VARN_isError(VARN_CCtx_setPledgedSrcSize(c.get(), src.size())));
        }
        Bytes const s = compressStreaming(c.get(), src, 40000);
        EXPECT_EQ(decompressStream(s, nullptr), src);
      }
    }
  }
}

}  // namespace
