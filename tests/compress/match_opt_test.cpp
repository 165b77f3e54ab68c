// The optimal parser (btopt, btultra, btultra2) run directly on a match
// state: every sequence it stores is replayed with the format's
// repeat-offset rules and must rebuild the block, in every dictionary mode
// and for several parameter sets; the collector's repeat candidates; the
// starting statistics; and round trips through the whole compressor.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "common/error.h"
#include "compress/cctx.h"
#include "entropy/huf_compress.h"
#include "compress/match_finder.h"
#include "compress/match_opt.h"
#include "compress/match_state.h"
#include "compress/params.h"
#include "compress/seq_store.h"
#include "compress/workspace.h"
#include "support/finder_rig.h"
#include "support/guarded_buffer.h"
#include "support/seq_replay.h"
#include "varn.h"
#include "varn_dict.h"

namespace varn {
namespace {

using Bytes = std::vector<uint8_t>;
using varn_test::GuardedBuffer;

// Some runs of one byte are longer than the parser's largest match.
Bytes sample(size_t n, uint32_t seed) { return varn_test::finderSample(n, seed, 7000); }

constexpr unsigned kStrategies[] = {VARN_btopt, VARN_btultra, VARN_btultra2};

std::string nameOf(unsigned strategy) {
  return strategy == VARN_btopt ? "btopt" : strategy == VARN_btultra ? "btultra" : "btultra2";
}

VARN_CParams paramsFor(unsigned strategy, unsigned minMatch, unsigned depth, unsigned windowLog,
                       unsigned target = 64) {
  return VARN_CParams{windowLog, 15, 16, depth, minMatch, target, strategy};
}

// The optimal parser's rig: no rows, room for the largest tables.
struct Rig : varn_test::FinderRig {
  Rig(const VARN_CParams& cp, ResetTarget target) : FinderRig(cp, VARN_switchOff, target, size_t(8) << 20) {}
};

Bytes replay(const SeqStore& store, size_t lastLiterals, const Bytes& history, const Bytes& block,
             uint32_t reps[3], unsigned minMatch) {
  return varn_test::replayBlock(store, lastLiterals, history, block, reps, minMatch == 3 ? 3u : 4u);
}

TEST(OptFinders, PlainBlocksReplayExactly) {
  Bytes const data = sample(3 * 50000, 1);
  for (unsigned strategy : kStrategies) {
    for (unsigned mm : {3u, 4u, 5u, 6u, 7u}) {
      for (unsigned depth : {1u, 4u, 6u}) {
        for (unsigned target : {16u, 999u}) {
          SCOPED_TRACE(nameOf(strategy) + " minMatch " + std::to_string(mm) + " depth " + std::to_string(depth) +
                       " target " + std::to_string(target));
          Rig rig(paramsFor(strategy, mm, depth, 17, target), forContext);
          GuardedBuffer buf(data.data(), data.size());
          windowUpdate(rig.ms.window, buf.data(), buf.size(), false);
          BlockMatchFinder const run = rig.finder();
          uint32_t rep[3] = {1, 4, 8}, reps[3] = {1, 4, 8};
          Bytes history;
          for (size_t off = 0; off < data.size(); off += 50000) {
            resetSeqStore(rig.store);
            applyCatchUpLimit(rig.ms, buf.data() + off);
            size_t const last = run(rig.ms, rig.store, rep, buf.data() + off, 50000);
            ASSERT_FALSE(isError(last));
            EXPECT_GT(seqCount(rig.store), 100u);
            Bytes const block(data.begin() + long(off), data.begin() + long(off) + 50000);
            ASSERT_EQ(replay(rig.store, last, history, block, reps, mm), block);
            EXPECT_EQ(rep[0], reps[0]);
            EXPECT_EQ(rep[1], reps[1]);
            EXPECT_EQ(rep[2], reps[2]);
            history.insert(history.end(), block.begin(), block.end());
          }
        }
      }
    }
  }
}

TEST(OptFinders, ShortUniformAndNoiseBlocks) {
  Bytes noise(300);
  std::mt19937 rng(3);
  for (auto& b : noise) b = uint8_t(rng());
  Bytes periodic(300);
  for (size_t i = 0; i < periodic.size(); ++i) periodic[i] = uint8_t("abcab"[i % 5]);
  for (unsigned strategy : kStrategies) {
    for (const Bytes& src : {Bytes(300, 'a'), noise, periodic}) {
      for (size_t n : {0, 1, 7, 8, 9, 10, 11, 12, 16, 17, 40, 100, 300}) {
        for (unsigned mm : {3u, 4u}) {
          SCOPED_TRACE(nameOf(strategy) + " size " + std::to_string(n) + " minMatch " + std::to_string(mm));
          Rig rig(paramsFor(strategy, mm, 4, 17), forContext);
          GuardedBuffer buf(src.data(), n);
          windowUpdate(rig.ms.window, buf.data(), n, false);
          uint32_t rep[3] = {1, 4, 8}, reps[3] = {1, 4, 8};
          size_t const last = rig.finder()(rig.ms, rig.store, rep, buf.data(), n);
          ASSERT_FALSE(isError(last));
          Bytes const block(src.begin(), src.begin() + long(n));
          ASSERT_EQ(replay(rig.store, last, {}, block, reps, mm), block);
          if (n <= 9) { EXPECT_EQ(last, n); }
        }
      }
    }
  }
}

TEST(OptFinders, ExternalSegmentBlocksReplayExactly) {
  Bytes const first = sample(50000, 2);
  Bytes second = sample(50000, 3);
  for (size_t i = 0; i < 10; ++i) std::memcpy(second.data() + 4000 * i + 100, first.data() + 4900 * i + 3, 400);
  for (unsigned strategy : {unsigned(VARN_btopt), unsigned(VARN_btultra)}) {
    for (unsigned mm : {3u, 4u, 6u}) {
      for (unsigned windowLog : {10u, 17u}) {
        SCOPED_TRACE(nameOf(strategy) + " minMatch " + std::to_string(mm) + " window " +
                     std::to_string(windowLog));
        Rig rig(paramsFor(strategy, mm, 4, windowLog), forContext);
        GuardedBuffer a(first.data(), first.size()), b(second.data(), second.size());
        uint32_t rep[3] = {1, 4, 8}, reps[3] = {1, 4, 8};
        windowUpdate(rig.ms.window, a.data(), a.size(), false);
        size_t last = rig.finder()(rig.ms, rig.store, rep, a.data(), a.size());
        ASSERT_EQ(replay(rig.store, last, {}, first, reps, mm), first);
        ASSERT_EQ(windowUpdate(rig.ms.window, b.data(), b.size(), false), 0u);
        rig.ms.insertCursor = rig.ms.window.segmentStartIndex;
        applyWindowLimit(rig.ms.window, b.data(), 1u << windowLog, &rig.ms.dictEndIndex, &rig.ms.attachedDict);
        ASSERT_EQ(dictModeOf(rig.ms), extDict);
        resetSeqStore(rig.store);
        last = rig.finder()(rig.ms, rig.store, rep, b.data(), b.size());
        ASSERT_FALSE(isError(last));
        ASSERT_EQ(replay(rig.store, last, first, second, reps, mm), second);
        EXPECT_EQ(rep[0], reps[0]);
        EXPECT_EQ(rep[1], reps[1]);
        EXPECT_EQ(rep[2], reps[2]);
      }
    }
  }
}

TEST(OptFinders, AttachedDictionaryBlocksReplayExactly) {
  Bytes const dictBytes = sample(40000, 4);
  Bytes src = sample(40000, 5);
  for (size_t i = 0; i < 20; ++i) std::memcpy(src.data() + 1900 * i + 50, dictBytes.data() + 1950 * i + 7, 300);
  for (unsigned strategy : {unsigned(VARN_btopt), unsigned(VARN_btultra)}) {
    for (unsigned mm : {3u, 4u, 5u}) {
      SCOPED_TRACE(nameOf(strategy) + " minMatch " + std::to_string(mm));
      GuardedBuffer d(dictBytes.data(), dictBytes.size()), s(src.data(), src.size());
      Rig dict(paramsFor(strategy, mm, 4, 17), forDictionary);
      Rig ctx(paramsFor(strategy, mm, 4, 17), forContext);
      dict.loadDictionary(d.data(), d.size());
      uint32_t const dictEnd = uint32_t(dict.ms.window.segmentEnd - dict.ms.window.origin);
      ctx.ms.window.segmentEnd = ctx.ms.window.origin + dictEnd;
      windowClear(ctx.ms.window);
      windowUpdate(ctx.ms.window, s.data(), s.size(), false);
      ctx.ms.insertCursor = ctx.ms.window.segmentStartIndex;
      ctx.ms.attachedDict = &dict.ms;
      ASSERT_EQ(dictModeOf(ctx.ms), dictMatchState);
      uint32_t rep[3] = {1, 4, 8}, reps[3] = {1, 4, 8};
      size_t const last = ctx.finder()(ctx.ms, ctx.store, rep, s.data(), s.size());
      ASSERT_FALSE(isError(last));
      ASSERT_EQ(replay(ctx.store, last, dictBytes, src, reps, mm), src);
      // The copies from the dictionary are found: far fewer literals than bytes.
      EXPECT_LT(size_t(ctx.store.litEnd - ctx.store.litBegin), src.size() - 20 * 250);
    }
  }
}

// Without literals before p the repeat candidates are R[1], R[2], R[0] - 1
// (codes 1, 2, 3); after literals R[0], R[1], R[2].
TEST(OptCollector, RepeatCandidatesFollowTheLiteralLengthRule) {
  Bytes src(400);
  std::mt19937 rng(9);
  for (auto& b : src) b = uint8_t(rng());
  size_t const p = 200;
  // At p: 20 bytes equal to those 37 before, 12 equal to those 50 before
  // (the shorter match lies inside the longer one's bytes).
  for (size_t i = 0; i < 12; ++i) src[p - 50 + i] = src[p + i];
  for (size_t i = 0; i < 20; ++i) src[p - 37 + i] = src[p + i];
  struct Case {
    uint32_t rep[3];
    uint32_t ll0;
    uint32_t code, length;
  };
  const Case kCases[] = {
      {{37, 50, 9}, 0, 1, 20},   // R[0] with literals
      {{9, 37, 50}, 0, 2, 20},   // R[1]
      {{9, 11, 37}, 0, 3, 20},   // R[2]
      {{37, 50, 9}, 1, 1, 12},   // ll0: R[0] is not tried; R[1] = 50 (code 1), then the tree
      {{9, 37, 50}, 1, 1, 20},   // ll0: R[1] is code 1
      {{9, 11, 37}, 1, 2, 20},   // ll0: R[2] is code 2
      {{38, 11, 9}, 1, 3, 20},   // ll0: R[0] - 1 is code 3
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("rep " + std::to_string(c.rep[0]) + "," + std::to_string(c.rep[1]) + "," +
                 std::to_string(c.rep[2]) + " ll0 " + std::to_string(c.ll0));
    Rig rig(paramsFor(VARN_btultra, 4, 1, 17, 999), forContext);
    GuardedBuffer buf(src.data(), src.size());
    windowUpdate(rig.ms.window, buf.data(), buf.size(), false);
    uint32_t cursor3 = rig.ms.insertCursor;
    MatchCandidate out[kParseLengthMax + 1];
    unsigned const n = matchCollectorFor(noDict, 4)(out, rig.ms, &cursor3, buf.data() + p, buf.data() + src.size(),
                                                   c.rep, c.ll0, 4);
    ASSERT_GE(n, 1u);
    // Candidates grow strictly in length.
    for (unsigned i = 1; i < n; ++i) EXPECT_GT(out[i].length, out[i - 1].length);
    if (c.ll0 == 1 && c.rep[0] == 37) {
      // R[1] = 50 (code 1, 12 bytes) first, then the tree's 20-byte match at 37.
      EXPECT_EQ(out[0].offsetCode, 1u);
      EXPECT_EQ(out[0].length, 12u);
      EXPECT_EQ(out[n - 1].length, 20u);
      EXPECT_EQ(out[n - 1].offsetCode, offsetCodeOfDistance(37));
    } else {
      EXPECT_EQ(out[0].offsetCode, c.code);
      EXPECT_EQ(out[0].length, c.length);
    }
  }
}

TEST(OptStatistics, TinyFirstBlockUsesPredefinedPricesThenStatistics) {
  Bytes const data = sample(20000, 7);
  Rig rig(paramsFor(VARN_btopt, 4, 4, 17), forContext);
  GuardedBuffer buf(data.data(), data.size());
  windowUpdate(rig.ms.window, buf.data(), buf.size(), false);
  uint32_t rep[3] = {1, 4, 8};
  EXPECT_EQ(rig.finder()(rig.ms, rig.store, rep, buf.data(), 8), 8u);
  EXPECT_EQ(rig.ms.priceState.costMode, costPredefined);
  resetSeqStore(rig.store);
  size_t const last = rig.finder()(rig.ms, rig.store, rep, buf.data() + 8, data.size() - 8);
  ASSERT_FALSE(isError(last));
  EXPECT_EQ(rig.ms.priceState.costMode, costFromStatistics);
  EXPECT_GT(rig.ms.priceState.litLengthTotal, 40u);
}

// Dictionary tables marked valid seed the counters: an 11-bit literal code
// gives counter 1, a 1-bit code 1024, a missing one 1.
TEST(OptStatistics, DictionaryTablesSeedTheFirstBlock) {
  Bytes const data = sample(20000, 8);
  Rig rig(paramsFor(VARN_btultra, 4, 4, 17), forContext);
  BlockEntropyState prev{};
  prev.huffmanReuse = VARN_reuseValid;
  prev.huffmanTable[1 + 'a'] = makeHufElt(11, 0);
  prev.huffmanTable[1 + 'e'] = makeHufElt(1, 1);
  prev.huffmanTable[1 + 'z'] = makeHufElt(5, 3);
  rig.ms.priceState.entropySource = &prev;
  GuardedBuffer buf(data.data(), data.size());
  windowUpdate(rig.ms.window, buf.data(), buf.size(), false);
  // A block whose search finds nothing keeps the seeded counters untouched.
  Bytes noise(64);
  std::mt19937 rng(1);
  for (auto& b : noise) b = uint8_t(128 + rng() % 128);
  GuardedBuffer nb(noise.data(), noise.size());
  Rig rig2(paramsFor(VARN_btultra, 6, 4, 17), forContext);
  rig2.ms.priceState.entropySource = &prev;
  windowUpdate(rig2.ms.window, nb.data(), nb.size(), false);
  uint32_t rep[3] = {1, 4, 8};
  EXPECT_EQ(rig2.finder()(rig2.ms, rig2.store, rep, nb.data(), nb.size()), noise.size());
  PriceState const& ps = rig2.ms.priceState;
  EXPECT_EQ(ps.costMode, costFromStatistics);
  EXPECT_EQ(ps.literalCounts['a'], 1u);
  EXPECT_EQ(ps.literalCounts['e'], 1024u);
  EXPECT_EQ(ps.literalCounts['z'], 64u);
  EXPECT_EQ(ps.literalCounts['q'], 1u);
  EXPECT_EQ(ps.offsetCodeTotal, kOffsetCodeCount);  // empty FSE tables: 1 each

  // And a real block parsed from them replays.
  size_t const last = rig.finder()(rig.ms, rig.store, rep, buf.data(), buf.size());
  uint32_t reps[3] = {1, 4, 8};
  ASSERT_EQ(replay(rig.store, last, {}, data, reps, 4), data);
}

// A match longer than the sufficient length is taken at once: a long run
// after a short prefix becomes very few sequences.
TEST(OptFinders, SufficientLengthEndsTheStretch) {
  Bytes src(20000);
  std::mt19937 rng(5);
  for (size_t i = 0; i < 1000; ++i) src[i] = uint8_t(rng());
  for (size_t i = 1000; i < src.size(); ++i) src[i] = src[i - 1000];
  for (unsigned strategy : kStrategies) {
    for (unsigned target : {16u, 5000u}) {
      SCOPED_TRACE(nameOf(strategy) + " target " + std::to_string(target));
      Rig rig(paramsFor(strategy, 4, 4, 17, target), forContext);
      GuardedBuffer buf(src.data(), src.size());
      windowUpdate(rig.ms.window, buf.data(), buf.size(), false);
      uint32_t rep[3] = {1, 4, 8}, reps[3] = {1, 4, 8};
      size_t const last = rig.finder()(rig.ms, rig.store, rep, buf.data(), src.size());
      ASSERT_EQ(replay(rig.store, last, {}, src, reps, 4), src);
      EXPECT_LE(seqCount(rig.store), 8u);
      EXPECT_LT(last, 16u);
    }
  }
}

// --- Through the public interface ------------------------------------------------

Bytes compressWith(const Bytes& src, const std::vector<std::pair<VARN_CParamId, int>>& params,
                   const Bytes* dict = nullptr) {
  VARN_CCtx* cctx = VARN_createCCtx();
  for (auto [id, v] : params) EXPECT_FALSE(VARN_isError(VARN_CCtx_setParameter(cctx, id, v))) << id;
  if (dict) {
    EXPECT_FALSE(VARN_isError(VARN_CCtx_loadDictionary(cctx, dict->data(), dict->size())));
  }
  Bytes out(VARN_compressBound(src.size()));
  size_t const r = VARN_compress2(cctx, out.data(), out.size(), src.data(), src.size());
  VARN_freeCCtx(cctx);
  EXPECT_FALSE(VARN_isError(r)) << VARN_getErrorName(r);
  out.resize(VARN_isError(r) ? 0 : r);
  return out;
}

Bytes decompressAll(const Bytes& frame, size_t size, const Bytes* dict = nullptr) {
  Bytes out(size + 1);
  VARN_DCtx* dctx = VARN_createDCtx();
  size_t const r = dict ? VARN_decompress_usingDict(dctx, out.data(), out.size(), frame.data(), frame.size(),
                                                   dict->data(), dict->size())
                        : VARN_decompressDCtx(dctx, out.data(), out.size(), frame.data(), frame.size());
  VARN_freeDCtx(dctx);
  EXPECT_FALSE(VARN_isError(r)) << VARN_getErrorName(r);
  out.resize(VARN_isError(r) ? 0 : r);
  return out;
}

TEST(OptRoundTrip, LevelsThirteenToTwentyTwo) {
  Bytes const src = sample(400000, 11);
  for (int level = 13; level <= 22; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    Bytes const frame = compressWith(src, {{VARN_p_level, level}});
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(decompressAll(frame, src.size()), src);
  }
}

TEST(OptRoundTrip, EachStrategyForcedWithParameterVariants) {
  Bytes const src = sample(300000, 12);
  Bytes const dict = sample(30000, 13);
  for (unsigned strategy : kStrategies) {
    for (int mm : {3, 4, 6}) {
      for (int windowLog : {10, 17}) {
        for (bool withDict : {false, true}) {
          SCOPED_TRACE(nameOf(strategy) + " minMatch " + std::to_string(mm) + " window " +
                       std::to_string(windowLog) + (withDict ? " dict" : ""));
          Bytes const frame =
              compressWith(src,
                           {{VARN_p_level, 19},
                            {VARN_p_strategy, int(strategy)},
                            {VARN_p_minMatchLength, mm},
                            {VARN_p_windowSizeLog, windowLog},
                            {VARN_p_storeChecksum, 1}},
                           withDict ? &dict : nullptr);
          ASSERT_FALSE(frame.empty());
          EXPECT_EQ(decompressAll(frame, src.size(), withDict ? &dict : nullptr), src);
        }
      }
    }
  }
}

// Literal modes change what the parser prices: literals uncompressed must
// still round-trip.
TEST(OptRoundTrip, LiteralsUncompressed) {
  Bytes const src = sample(100000, 14);
  for (unsigned strategy : kStrategies) {
    Bytes const frame =
        compressWith(src, {{VARN_p_strategy, int(strategy)}, {VARN_p_literalMode, int(VARN_switchOff)}});
    EXPECT_EQ(decompressAll(frame, src.size()), src) << nameOf(strategy);
  }
}

// A sanity property of the price model, not a timing: on text the optimal
// levels do not compress worse than the lazy ones.
TEST(OptRoundTrip, LevelNineteenIsNotWorseThanNineOnText) {
  Bytes const src = sample(500000, 15);
  size_t const at9 = compressWith(src, {{VARN_p_level, 9}}).size();
  size_t const at19 = compressWith(src, {{VARN_p_level, 19}}).size();
  size_t const at22 = compressWith(src, {{VARN_p_level, 22}}).size();
  EXPECT_LE(at19, at9);
  EXPECT_LE(at22, at9);
}

}  // namespace
}  // namespace varn

namespace varn {
namespace {

// btultra2 parses a stream's first block twice: afterwards the block sits
// past a forgotten stretch of its own size, and its sequences still rebuild
// it without reaching into that stretch. A block that does not start the
// stream, or a first block after loaded content, is parsed once.
TEST(OptFinders, UltraTwoFirstPassOnlyOnAFreshStream) {
  Bytes const data = sample(60000, 21);
  for (bool afterContent : {false, true}) {
    SCOPED_TRACE(afterContent ? "after content" : "fresh");
    Rig rig(paramsFor(VARN_btultra2, 4, 4, 17), forContext);
    GuardedBuffer buf(data.data(), data.size());
    size_t const skip = afterContent ? 20000 : 0;
    windowUpdate(rig.ms.window, buf.data(), buf.size(), false);
    rig.ms.insertCursor = indexOf(rig.ms.window, buf.data() + skip);  // as if the head was loaded unindexed
    uint32_t const segmentStart = rig.ms.window.segmentStartIndex;
    uint32_t rep[3] = {1, 4, 8}, reps[3] = {1, 4, 8};
    size_t const n = 30000;
    size_t const last = rig.finder()(rig.ms, rig.store, rep, buf.data() + skip, n);
    ASSERT_FALSE(isError(last));
    Bytes const history(data.begin(), data.begin() + long(skip));
    Bytes const block(data.begin() + long(skip), data.begin() + long(skip + n));
    ASSERT_EQ(replay(rig.store, last, history, block, reps, 4), block);
    EXPECT_EQ(rig.ms.window.segmentStartIndex, segmentStart + (afterContent ? 0 : n));
    EXPECT_EQ(indexOf(rig.ms.window, buf.data() + skip), rig.ms.window.segmentStartIndex + (afterContent ? skip : 0));
    // The next block continues normally in the moved index space.
    resetSeqStore(rig.store);
    size_t const last2 = rig.finder()(rig.ms, rig.store, rep, buf.data() + skip + n, 10000);
    Bytes const history2(data.begin(), data.begin() + long(skip + n));
    Bytes const block2(data.begin() + long(skip + n), data.begin() + long(skip + n + 10000));
    ASSERT_EQ(replay(rig.store, last2, history2, block2, reps, 4), block2);
  }
}

}  // namespace
}  // namespace varn

namespace varn {
namespace {

// A dictionary with entropy tables seeds the first block's statistics from
// its code lengths; frames made with it, attached or copied, decode.
TEST(OptRoundTrip, StructuredDictionarySeedsStatistics) {
  Bytes const content = sample(30000, 31);
  Bytes const pool = sample(100000, 32);
  std::vector<size_t> sizes(50, 2000);
  Bytes dict(40000);
  VDICT_Params dp{};
  dp.targetLevel = 19;
  size_t const dictSize = VDICT_finalizeDictionary(dict.data(), dict.size(), content.data(), content.size(),
                                                   pool.data(), sizes.data(), unsigned(sizes.size()), dp);
  ASSERT_FALSE(VDICT_isError(dictSize)) << VDICT_getErrorName(dictSize);
  dict.resize(dictSize);
  for (int level : {16, 18, 19, 22}) {
    for (int attach : {int(VARN_attachForce), int(VARN_copyForce)}) {
      for (size_t off : {size_t(0), size_t(50000)}) {
        SCOPED_TRACE("level " + std::to_string(level) + " attach " + std::to_string(attach));
        Bytes const src(pool.begin() + long(off), pool.begin() + long(off + 3000));
        Bytes const frame = compressWith(src, {{VARN_p_level, level}, {VARN_p_dictAttachMode, attach}}, &dict);
        ASSERT_FALSE(frame.empty());
        EXPECT_EQ(decompressAll(frame, src.size(), &dict), src);
        EXPECT_LT(frame.size(), compressWith(src, {{VARN_p_level, level}}).size());
      }
    }
  }
}

}  // namespace
}  // namespace varn
