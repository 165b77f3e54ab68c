// The lazy finders (hash chains, binary tree, rows) run directly on a match
// state: every sequence they store is replayed against the history with the
// format's repeat-offset rules and must rebuild the block exactly, in every
// dictionary mode, for every hashed length and several search depths; the
// parser's edge cases; the tree walks' match extension; and round trips through the whole compressor at the
// levels that select these strategies; and the floor given to a search at a
// lazy step, which must never hide a match the parser could take.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "common/error.h"
#include "compress/match_bt.h"
#include "compress/match_finder.h"
#include "compress/match_lazy.h"
#include "compress/match_state.h"
#include "compress/params.h"
#include "compress/seq_store.h"
#include "compress/workspace.h"
#include "support/finder_rig.h"
#include "support/guarded_buffer.h"
#include "support/seq_replay.h"
#include "varn.h"

namespace varn {
namespace {

using Bytes = std::vector<uint8_t>;
using varn_test::GuardedBuffer;

// Runs of one byte stay under 1000 bytes here.
Bytes sample(size_t n, uint32_t seed) { return varn_test::finderSample(n, seed, 700); }

struct Config {
  unsigned strategy;
  bool rows;
};
constexpr Config kConfigs[] = {{VARN_greedy, false}, {VARN_lazy, false}, {VARN_lazy2, false},
                               {VARN_btlazy2, false}, {VARN_greedy, true}, {VARN_lazy, true},
                               {VARN_lazy2, true}};

std::string nameOf(const Config& c) {
  static const char* const kNames[] = {"", "fast", "doubleFast", "greedy", "lazy", "lazy2", "btlazy2"};
  return std::string(kNames[c.strategy]) + (c.rows ? "/rows" : "");
}

VARN_CParams paramsFor(const Config& c, unsigned minMatch, unsigned depth, unsigned windowLog) {
  return VARN_CParams{windowLog, 15, 16, depth, minMatch, 16, c.strategy};
}

// The lazy finders' rig: rows on or off, room for the largest tables.
struct Rig : varn_test::FinderRig {
  Rig(const VARN_CParams& cp, bool rows, ResetTarget target, bool dedicated = false)
      : FinderRig(cp, rows ? VARN_switchOn : VARN_switchOff, target, size_t(8) << 20, dedicated) {}
};

Bytes replay(const SeqStore& store, size_t lastLiterals, const Bytes& history, const Bytes& block,
             uint32_t reps[3]) {
  return varn_test::replayBlock(store, lastLiterals, history, block, reps, 4);
}

// Bytes covered by matches whose distance reaches before the block.
size_t bytesFromHistory(const SeqStore& store, uint32_t reps[3]) {
  size_t pos = 0, far = 0;
  for (size_t i = 0; i < seqCount(store); ++i) {
    uint32_t const ll = literalLengthOf(store, i);
    pos += ll;
    uint32_t const distance = varn_test::replayDistance(store.seqBegin[i].offsetCode, ll, reps);
    if (distance > pos) far += matchLengthOf(store, i);
    pos += matchLengthOf(store, i);
  }
  return far;
}

TEST(LazyFinders, PlainBlocksReplayExactly) {
  Bytes const data = sample(3 * 60000, 1);
  for (const Config& c : kConfigs) {
    for (unsigned mm : {3u, 4u, 5u, 6u, 7u}) {
      for (unsigned depth : {1u, 4u, 5u, 7u}) {
        SCOPED_TRACE(nameOf(c) + " minMatch " + std::to_string(mm) + " depth " + std::to_string(depth));
        Rig rig(paramsFor(c, mm, depth, 17), c.rows, forContext);
        GuardedBuffer buf(data.data(), data.size());
        windowUpdate(rig.ms.window, buf.data(), buf.size(), false);
        ASSERT_EQ(dictModeOf(rig.ms), noDict);
        BlockMatchFinder const run = rig.finder();
        uint32_t rep[3] = {1, 4, 8}, reps[3] = {1, 4, 8};
        Bytes history;
        // Three blocks of one segment: tables and cursors carry over.
        for (size_t off = 0; off < data.size(); off += 60000) {
          resetSeqStore(rig.store);
          applyCatchUpLimit(rig.ms, buf.data() + off);
          size_t const last = run(rig.ms, rig.store, rep, buf.data() + off, 60000);
          ASSERT_FALSE(isError(last));
          EXPECT_GT(seqCount(rig.store), 100u);
          Bytes const block(data.begin() + long(off), data.begin() + long(off) + 60000);
          ASSERT_EQ(replay(rig.store, last, history, block, reps), block);
          EXPECT_EQ(rep[0], reps[0]);
          EXPECT_EQ(rep[1], reps[1]);
          history.insert(history.end(), block.begin(), block.end());
        }
      }
    }
  }
}

TEST(LazyFinders, ShortAndUniformBlocks) {
  // Every size around the parser's end margins, on one repeated byte and on
  // noise; the whole input is a single segment ending at the guard page.
  Bytes noise(200);
  std::mt19937 rng(3);
  for (auto& b : noise) b = uint8_t(rng());
  for (const Config& c : kConfigs) {
    for (const Bytes& src : {Bytes(200, 'a'), noise}) {
      for (size_t n = 0; n <= 80; ++n) {
        SCOPED_TRACE(nameOf(c) + " size " + std::to_string(n));
        Rig rig(paramsFor(c, 4, 4, 17), c.rows, forContext);
        GuardedBuffer buf(src.data(), n);
        windowUpdate(rig.ms.window, buf.data(), n, false);
        uint32_t rep[3] = {1, 4, 8}, reps[3] = {1, 4, 8};
        size_t const last = rig.finder()(rig.ms, rig.store, rep, buf.data(), n);
        ASSERT_FALSE(isError(last));
        Bytes const block(src.begin(), src.begin() + long(n));
        ASSERT_EQ(replay(rig.store, last, {}, block, reps), block);
        if (n < 10) { EXPECT_EQ(last, n); }
      }
    }
  }
}

TEST(LazyFinders, ExternalSegmentBlocksReplayExactly) {
  Bytes const first = sample(50000, 2);
  Bytes second = sample(50000, 3);
  for (size_t i = 0; i < 10; ++i) std::memcpy(second.data() + 4000 * i + 100, first.data() + 4900 * i + 3, 400);
  for (const Config& c : kConfigs) {
    for (unsigned mm : {4u, 6u}) {
      for (unsigned windowLog : {10u, 17u}) {
        SCOPED_TRACE(nameOf(c) + " minMatch " + std::to_string(mm) + " window " + std::to_string(windowLog));
        Rig rig(paramsFor(c, mm, 4, windowLog), c.rows, forContext);
        GuardedBuffer a(first.data(), first.size()), b(second.data(), second.size());
        uint32_t rep[3] = {1, 4, 8}, reps[3] = {1, 4, 8};
        windowUpdate(rig.ms.window, a.data(), a.size(), false);
        size_t last = rig.finder()(rig.ms, rig.store, rep, a.data(), a.size());
        ASSERT_EQ(replay(rig.store, last, {}, first, reps), first);
        ASSERT_EQ(windowUpdate(rig.ms.window, b.data(), b.size(), false), 0u);
        rig.ms.insertCursor = rig.ms.window.segmentStartIndex;
        applyWindowLimit(rig.ms.window, b.data(), 1u << windowLog, &rig.ms.dictEndIndex, &rig.ms.attachedDict);
        ASSERT_EQ(dictModeOf(rig.ms), extDict);
        resetSeqStore(rig.store);
        last = rig.finder()(rig.ms, rig.store, rep, b.data(), b.size());
        ASSERT_FALSE(isError(last));
        uint32_t farReps[3] = {reps[0], reps[1], reps[2]};
        ASSERT_EQ(replay(rig.store, last, first, second, reps), second);
        EXPECT_EQ(rep[0], reps[0]);
        EXPECT_EQ(rep[1], reps[1]);
        if (windowLog == 17) { EXPECT_GE(bytesFromHistory(rig.store, farReps), 2000u); }
      }
    }
  }
}

// The dictionary's own state, digested as a dictionary is, and a context
// whose index space continues where the dictionary's ends.
struct AttachedRig {
  Rig dict;
  Rig ctx;
  AttachedRig(const Config& c, unsigned mm, bool dedicated, const GuardedBuffer& d, const GuardedBuffer& s)
      : dict(dedicated ? VARN_CParams{17, 14, 16, 4, mm, 16, c.strategy} : paramsFor(c, mm, 4, 17),
             c.rows && !dedicated, forDictionary, dedicated),
        ctx(paramsFor(c, mm, 4, 17), c.rows, forContext) {
    dict.loadDictionary(d.data(), d.size());
    uint32_t const dictEnd = uint32_t(dict.ms.window.segmentEnd - dict.ms.window.origin);
    ctx.ms.window.segmentEnd = ctx.ms.window.origin + dictEnd;
    windowClear(ctx.ms.window);
    windowUpdate(ctx.ms.window, s.data(), s.size(), false);
    ctx.ms.insertCursor = ctx.ms.window.segmentStartIndex;
    ctx.ms.attachedDict = &dict.ms;
  }
};

TEST(LazyFinders, AttachedDictionaryBlocksReplayExactly) {
  Bytes const dictBytes = sample(40000, 4);
  Bytes src = sample(40000, 5);
  for (size_t i = 0; i < 20; ++i) std::memcpy(src.data() + 1900 * i + 50, dictBytes.data() + 1950 * i + 7, 300);
  for (const Config& c : kConfigs) {
    for (bool dedicated : {false, true}) {
      if (dedicated && c.strategy == VARN_btlazy2) continue;  // no dedicated layout for trees
      for (unsigned mm : {4u, 5u, 7u}) {
        SCOPED_TRACE(nameOf(c) + (dedicated ? " dedicated" : " attached") + " minMatch " + std::to_string(mm));
        GuardedBuffer d(dictBytes.data(), dictBytes.size()), s(src.data(), src.size());
        AttachedRig rig(c, mm, dedicated, d, s);
        ASSERT_EQ(dictModeOf(rig.ctx.ms), dedicated ? dedicatedDictSearch : dictMatchState);
        uint32_t rep[3] = {1, 4, 8}, reps[3] = {1, 4, 8};
        size_t const last = rig.ctx.finder()(rig.ctx.ms, rig.ctx.store, rep, s.data(), s.size());
        ASSERT_FALSE(isError(last));
        uint32_t farReps[3] = {1, 4, 8};
        ASSERT_EQ(replay(rig.ctx.store, last, dictBytes, src, reps), src);
        EXPECT_GE(bytesFromHistory(rig.ctx.store, farReps), 20u * 250);
      }
    }
  }
}

// Hand-built dedicated layout: a hash seen fewer than 3 times gets no chain,
// and every packed chain points inside the chain table.
TEST(LazyFinders, DedicatedLayoutPacksChainsInsideTheTable) {
  Bytes const dictBytes = sample(60000, 6);
  GuardedBuffer d(dictBytes.data(), dictBytes.size());
  for (unsigned depth : {1u, 3u, 9u}) {
    VARN_CParams const cp{17, 12, 14, depth, 4, 16, VARN_lazy2};
    Rig rig(cp, false, forDictionary, true);
    rig.loadDictionary(d.data(), d.size());
    uint32_t const chainSize = 1u << cp.chainTableLog;
    uint32_t const budget = std::min<uint32_t>((1u << depth) - 3, 255);
    size_t withChain = 0, empty = 0;
    for (uint32_t b = 0; b < (1u << (cp.hashTableLog - 2)); ++b) {
      const uint32_t* const bucket = rig.ms.primaryTable + 4 * b;
      uint32_t const packed = bucket[3], start = packed >> 8, len = packed & 0xFF;
      EXPECT_LE(start + len, chainSize);
      EXPECT_LE(len, budget);
      if (bucket[2] == 0) { EXPECT_EQ(packed, 0u) << "bucket " << b; }
      // Newest first, all inside the dictionary.
      for (int k = 0; k < 3 && bucket[k]; ++k) {
        EXPECT_GE(bucket[k], rig.ms.window.segmentStartIndex);
        if (k > 0) { EXPECT_LT(bucket[k], bucket[k - 1]); }
      }
      for (uint32_t k = 0; k < len; ++k) EXPECT_LT(rig.ms.secondaryTable[start + k], bucket[2]);
      withChain += len > 0;
      empty += bucket[0] == 0;
    }
    if (depth > 2) { EXPECT_GT(withChain, 100u); }
    EXPECT_GT(empty + withChain, 0u);
  }
}

TEST(LazyFinders, GreedyStoresRepeatAtNextPositionWithoutSearching) {
  // "xyz..." then at p the hash finds a 12-byte match at distance 20, but
  // the repeat offset 7 already matches from p + 1: greedy takes the repeat.
  Bytes src(100, 0);
  std::mt19937 rng(11);
  for (auto& b : src) b = uint8_t('a' + rng() % 26);
  // At 40: a copy of 20 (distance 20, length 13); from 41 a copy of 34 (distance 7).
  std::memcpy(src.data() + 40, src.data() + 20, 13);
  for (size_t i = 41; i < 60; ++i) src[i] = src[i - 7];
  for (const Config& c : kConfigs) {
    if (c.strategy != VARN_greedy) continue;
    SCOPED_TRACE(nameOf(c));
    Rig rig(paramsFor(c, 4, 4, 17), c.rows, forContext);
    GuardedBuffer buf(src.data(), src.size());
    windowUpdate(rig.ms.window, buf.data(), buf.size(), false);
    uint32_t rep[3] = {7, 4, 8}, reps[3] = {7, 4, 8};
    // Start at position 40: the history before the block is in the segment.
    rig.ms.insertCursor = indexOf(rig.ms.window, buf.data());
    size_t const last = rig.finder()(rig.ms, rig.store, rep, buf.data() + 40, 60);
    ASSERT_GE(seqCount(rig.store), 1u);
    EXPECT_EQ(rig.store.seqBegin[0].offsetCode, 1u);
    EXPECT_EQ(literalLengthOf(rig.store, 0), 1u);
    Bytes const hist(src.begin(), src.begin() + 40), block(src.begin() + 40, src.end());
    EXPECT_EQ(replay(rig.store, last, hist, block, reps), block);
  }
}

TEST(LazyFinders, LongStretchWithoutMatchesStopsFullInsertion) {
  // 6000 bytes of noise: after 2048 bytes the parser only inserts the
  // positions it searches, so the chain/row tables hold far fewer entries
  // than positions. A match afterwards is still found and stored.
  Bytes src(9000);
  std::mt19937 rng(12);
  for (auto& b : src) b = uint8_t(rng());
  std::memcpy(src.data() + 7000, src.data() + 1000, 400);  // from the fully inserted start
  for (const Config& c : kConfigs) {
    if (c.strategy == VARN_btlazy2) continue;
    SCOPED_TRACE(nameOf(c));
    VARN_CParams const cp{17, 16, 16, 4, 4, 16, c.strategy};
    Rig rig(cp, c.rows, forContext);
    GuardedBuffer buf(src.data(), src.size());
    windowUpdate(rig.ms.window, buf.data(), buf.size(), false);
    uint32_t rep[3] = {1, 4, 8}, reps[3] = {1, 4, 8};
    size_t const last = rig.finder()(rig.ms, rig.store, rep, buf.data(), src.size());
    ASSERT_EQ(replay(rig.store, last, {}, src, reps), src);
    ASSERT_GE(seqCount(rig.store), 1u);
    EXPECT_EQ(rig.store.seqBegin[0].offsetCode, 6003u);
    size_t used = 0;
    for (size_t i = 0; i < (size_t(1) << cp.hashTableLog); ++i) used += rig.ms.primaryTable[i] != 0;
    EXPECT_LT(used, 5000u);
    EXPECT_GT(used, 2000u);
  }
}

TEST(LazyFinders, TreeSkipsPositionsCoveredByALongMatch) {
  // A run of one byte: the first search meets j = x - 1 with a long common
  // length and moves the insertion cursor far ahead.
  Bytes src(4000, 'z');
  Config const c{VARN_btlazy2, false};
  Rig rig(paramsFor(c, 4, 4, 17), false, forContext);
  GuardedBuffer buf(src.data(), src.size());
  windowUpdate(rig.ms.window, buf.data(), buf.size(), false);
  uint32_t rep[3] = {100, 200, 300}, reps[3] = {100, 200, 300};
  size_t const last = rig.finder()(rig.ms, rig.store, rep, buf.data(), src.size());
  ASSERT_EQ(replay(rig.store, last, {}, src, reps), src);
  EXPECT_LE(seqCount(rig.store), 2u);
  EXPECT_GT(rig.ms.insertCursor, indexOf(rig.ms.window, buf.data()) + 3000);
}

TEST(LazyFinders, RepeatOffsetBeyondThePrefixIsHeld) {
  Bytes noise(3000);
  std::mt19937 rng(9);
  for (auto& b : noise) b = uint8_t(rng());
  Bytes withMatch = noise;
  std::memcpy(withMatch.data() + 2000, withMatch.data() + 100, 64);
  for (const Config& c : kConfigs) {
    SCOPED_TRACE(nameOf(c));
    {
      Rig rig(paramsFor(c, 4, 4, 17), c.rows, forContext);
      GuardedBuffer buf(noise.data(), noise.size());
      windowUpdate(rig.ms.window, buf.data(), buf.size(), false);
      uint32_t rep[3] = {5000, 4, 8};
      EXPECT_EQ(rig.finder()(rig.ms, rig.store, rep, buf.data(), buf.size()), noise.size());
      EXPECT_EQ(rep[0], 5000u);
      EXPECT_EQ(rep[1], 4u);
    }
    {
      Rig rig(paramsFor(c, 4, 4, 17), c.rows, forContext);
      GuardedBuffer buf(withMatch.data(), withMatch.size());
      windowUpdate(rig.ms.window, buf.data(), buf.size(), false);
      uint32_t rep[3] = {5000, 4, 8};
      rig.finder()(rig.ms, rig.store, rep, buf.data(), buf.size());
      ASSERT_EQ(seqCount(rig.store), 1u);
      EXPECT_EQ(rep[0], 1900u);
      EXPECT_EQ(rep[1], 5000u);
    }
  }
}

// Whole frames through the public interface at the levels of the lazy
// strategies, with and without the automatic row matcher, also with a raw
// dictionary.
// The tree walks extend a match from the prefix it shares with its
// neighbours: the result must be that of counting from the start, for every
// room (including the 8-, 4-, 2- and 1-byte tails), known prefix and first
// difference, with p's bytes ending flush against a guard page.
TEST(LazyFinders, TreeExtensionCountsAsFromTheStart) {
  for (size_t room = 0; room <= 40; ++room) {
    for (size_t diff = 0; diff <= room; ++diff) {
      Bytes a(room, 'x'), b(room + 8, 'x');
      if (diff < room) b[diff] = 'y';
      GuardedBuffer pa(a.data(), a.size());
      for (size_t len = 0; len <= diff; ++len) {
        size_t const want = countMatchLength(pa.data(), b.data(), pa.data() + room);
        ASSERT_EQ(want, diff);
        EXPECT_EQ(extendMatch(pa.data(), b.data(), len, room), want) << "room " << room << " len " << len;
      }
    }
  }
}

TEST(LazyFinders, RoundTripsThroughTheCompressor) {
  Bytes const data = sample(400000, 21);
  Bytes const dict = sample(20000, 22);
  Bytes small(data.begin(), data.begin() + 30000);
  for (size_t i = 0; i < 20; ++i) std::memcpy(small.data() + 1400 * i, dict.data() + 900 * i, 200);
  std::vector<uint8_t> out(VARN_compressBound(data.size())), back(data.size());
  for (int level = 4; level <= 15; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    for (const Bytes* in : {&data, const_cast<const Bytes*>(&small)}) {
      // The optimal strategies of the higher levels are not part of this test.
      if (VARN_getCParams(level, in->size(), 0).strategy > VARN_btlazy2) continue;
      size_t const c = VARN_compress(out.data(), out.size(), in->data(), in->size(), level);
      ASSERT_FALSE(VARN_isError(c)) << VARN_getErrorName(c);
      EXPECT_LT(c, in->size() * 3 / 4);
      size_t const d = VARN_decompress(back.data(), back.size(), out.data(), c);
      ASSERT_EQ(d, in->size());
      ASSERT_EQ(0, std::memcmp(back.data(), in->data(), d));
    }
    if (VARN_getCParams(level, small.size(), dict.size()).strategy > VARN_btlazy2) continue;
    for (int rows : {VARN_switchOn, VARN_switchOff}) {
      VARN_CCtx* cctx = VARN_createCCtx();
      ASSERT_NE(cctx, nullptr);
      ASSERT_FALSE(VARN_isError(VARN_CCtx_setParameter(cctx, VARN_p_level, level)));
      ASSERT_FALSE(VARN_isError(VARN_CCtx_setParameter(cctx, VARN_p_rowMatching, rows)));
      ASSERT_FALSE(VARN_isError(VARN_CCtx_loadDictionary(cctx, dict.data(), dict.size())));
      size_t const c = VARN_compress2(cctx, out.data(), out.size(), small.data(), small.size());
      ASSERT_FALSE(VARN_isError(c)) << VARN_getErrorName(c);
      VARN_DCtx* dctx = VARN_createDCtx();
      size_t const d = VARN_decompress_usingDict(dctx, back.data(), back.size(), out.data(), c, dict.data(),
                                                 dict.size());
      ASSERT_EQ(d, small.size()) << VARN_getErrorName(d);
      ASSERT_EQ(0, std::memcmp(back.data(), small.data(), d));
      VARN_freeDCtx(dctx);
      VARN_freeCCtx(cctx);
    }
  }
}

// The floor of a lazy step is the longest match that loses to the best so
// far whatever its offset: a match of that length must be refused by the
// parser's rule (written out here on its own) even at the cheapest offset,
// and the floor stays below the bytes left at p. Over a table of best lengths
// and codes (repeats, near and far offsets), both steps' margins, and the
// room at p.
TEST(LazyFloor, NoMatchAtOrBelowTheFloorCouldBeTaken) {
  auto taken = [](size_t len, uint32_t code, size_t best, uint32_t bestCode, int margin) {
    return len >= 4 && int(len * 4) - int(highBit32(code)) > int(best * 4) - int(highBit32(bestCode)) + margin;
  };
  static const uint8_t kInput[512] = {};
  const uint8_t* const p = kInput;
  // The best so far may be a repeat; a search reports a distance, or leaves
  // its preset code when it found nothing above the floor.
  const uint32_t kBestCodes[] = {offsetCodeOfRepeat(1),   offsetCodeOfRepeat(3),     offsetCodeOfDistance(1),
                                 offsetCodeOfDistance(5), offsetCodeOfDistance(300), offsetCodeOfDistance(70000),
                                 offsetCodeOfDistance(uint32_t(1) << 22)};
  const uint32_t kFoundCodes[] = {offsetCodeOfDistance(1), offsetCodeOfDistance(2), offsetCodeOfDistance(300),
                                  offsetCodeOfDistance(uint32_t(1) << 22), kNoOffsetCode};
  unsigned raised = 0;
  for (size_t room : {size_t(17), size_t(512)}) {
    for (size_t best = 4; best < 400; best += (best < 40 ? 1 : 37)) {
      for (uint32_t bestCode : kBestCodes) {
        for (int margin : {4, 7}) {
          size_t const floor = lazy::lazyFloor(best, bestCode, margin, p, p + room);
          ASSERT_GE(floor, 3u);
          ASSERT_LT(floor, room);
          for (uint32_t code : kFoundCodes) EXPECT_FALSE(taken(floor, code, best, bestCode, margin)) << best << " " << floor;
          raised += floor > 3;
        }
      }
    }
  }
  EXPECT_GT(raised, 0u);  // the floor does prune
}

}  // namespace
}  // namespace varn
