// Long-distance matching inside: completion of the settings, the gear table,
// split points, table filling, sequence generation (window reach, chunks,
// leftovers, a full store) and the consumption of raw sequence stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "common/error.h"
#include "compress/ldm.h"
#include "compress/params.h"
#include "compress/ldm_block.h"
#include "compress/raw_seq.h"
#include "support/sample_data.h"

namespace varn {
namespace {

using varn_test::randomBytes;

LdmParams completed(uint32_t windowLog, LdmParams p = {}) {
  p.mode = VARN_switchOn;
  VARN_CParams cp{};
  cp.windowSizeLog = windowLog;
  ldmAdjustParameters(p, cp);
  return p;
}

TEST(LdmSettings, CompletionFromTheWindow) {
  struct Case {
    uint32_t windowLog;
    LdmParams given, expected;  // mode, hash, bucket, min match, rate, window
  };
  const Case cases[] = {
      {27, {}, {VARN_switchOn, 20, 3, 64, 7, 27}},
      {10, {}, {VARN_switchOn, 6, 3, 64, 4, 10}},
      {31, {}, {VARN_switchOn, 24, 3, 64, 7, 31}},
      {20, {0, 6, 9, 0, 0, 0}, {VARN_switchOn, 6, 6, 64, 14, 20}},  // bucket log capped by the hash log
      {12, {0, 16, 0, 100, 0, 0}, {VARN_switchOn, 16, 3, 100, 0, 12}},  // window below the hash log: rate 0
      {22, {0, 0, 5, 4096, 25, 0}, {VARN_switchOn, 15, 5, 4096, 25, 22}},
  };
  for (const Case& c : cases) {
    LdmParams const p = completed(c.windowLog, c.given);
    EXPECT_EQ(p.hashLog, c.expected.hashLog) << c.windowLog;
    EXPECT_EQ(p.bucketLog, c.expected.bucketLog) << c.windowLog;
    EXPECT_EQ(p.minMatchLength, c.expected.minMatchLength) << c.windowLog;
    EXPECT_EQ(p.insertRateLog, c.expected.insertRateLog) << c.windowLog;
    EXPECT_EQ(p.windowLog, c.windowLog);
  }
  LdmParams const p = completed(27);
  EXPECT_EQ(ldmTableSize(p), (size_t(8) << 20) + (size_t(1) << 17));
  EXPECT_EQ(ldmMaxSeqCount(p, 131072), 131072u / 64);
  LdmParams off = p;
  off.mode = VARN_switchOff;
  EXPECT_EQ(ldmTableSize(off), 0u);
  EXPECT_EQ(ldmMaxSeqCount(off, 131072), 0u);
}

TEST(LdmGear, PinnedValuesAndAllDistinct) {
  EXPECT_EQ(kLdmGearTable[0], 0xF5B8F72C5F77775Cull);
  EXPECT_EQ(kLdmGearTable[1], 0x84935F266B7AC412ull);
  EXPECT_EQ(kLdmGearTable[2], 0xB647ADA9CA730CCCull);
  EXPECT_EQ(kLdmGearTable[3], 0xB065BB4B114FB1DEull);
  EXPECT_EQ(kLdmGearTable[255], 0x2B4DA14F2613D8F4ull);
  std::vector<uint64_t> v(kLdmGearTable, kLdmGearTable + 256);
  std::sort(v.begin(), v.end());
  EXPECT_EQ(std::adjacent_find(v.begin(), v.end()), v.end());
}

// A state over zero-filled tables for the completed settings p.
struct LdmFixture {
  explicit LdmFixture(const LdmParams& p)
      : params(p),
        table(size_t(1) << p.hashLog),
        cursors(size_t(1) << (p.hashLog - p.bucketLog)) {
    ldmResetState(state, table.data(), cursors.data());
  }
  size_t usedEntries() const {
    size_t n = 0;
    for (const LdmEntry& e : table) n += e.position != 0;
    return n;
  }
  // Registers src with the window and generates its sequences.
  size_t generate(const uint8_t* src, size_t n) {
    windowUpdate(state.window, src, n, false);
    RawSeqStore store{items.data(), 0, 0, 0, items.size()};
    size_t const r = ldmGenerateSequences(state, store, params, src, n);
    if (isError(r)) return r;
    found.assign(items.begin(), items.begin() + ptrdiff_t(store.count));
    return 0;
  }
  LdmParams params;
  LdmState state{};
  std::vector<LdmEntry> table;
  std::vector<uint8_t> cursors;
  std::vector<RawSeq> items = std::vector<RawSeq>(4096);
  std::vector<RawSeq> found;
};

TEST(LdmTable, RateZeroMakesEverySplitPointAndFullBucketsWrap) {
  LdmParams given{};
  given.insertRateLog = 0;
  given.hashLog = 12;
  given.bucketLog = 2;
  given.minMatchLength = 16;
  LdmParams p = completed(20, given);
  p.insertRateLog = 0;  // completion would make it window - hash log
  LdmFixture f(p);
  std::vector<uint8_t> const data = randomBytes(1000, 1);
  windowUpdate(f.state.window, data.data(), data.size(), false);
  ldmFillHashTable(f.state, data.data(), data.data() + data.size(), p);
  // Every position from minMatch on is a split point; 985 stretches into
  // 1024 buckets of 4 barely collide.
  EXPECT_GT(f.usedEntries(), 900u);

  // Identical stretches land in one bucket: the fifth overwrites the first.
  LdmFixture g(p);
  std::vector<uint8_t> const run(200, 'a');
  windowUpdate(g.state.window, run.data(), run.size(), false);
  ldmFillHashTable(g.state, run.data(), run.data() + run.size(), p);
  EXPECT_EQ(g.usedEntries(), 4u);
}

TEST(LdmGenerate, RepeatWithinTheWindowIsFoundAtItsDistance) {
  LdmParams const p = completed(21);
  size_t const piece = 256 * 1024, gap = 1536 * 1024;
  std::vector<uint8_t> data = randomBytes(piece + gap + piece, 3);
  std::memcpy(data.data() + piece + gap, data.data(), piece);
  LdmFixture f(p);
  // Blocks as the context feeds them: one generation per 128 KiB.
  size_t matched = 0;
  for (size_t pos = 0; pos < data.size(); pos += 131072) {
    ASSERT_EQ(f.generate(data.data() + pos, 131072), 0u);
    for (const RawSeq& s : f.found) {
      EXPECT_EQ(s.distance, piece + gap);
      EXPECT_GE(s.matchSpan, p.minMatchLength);
      matched += s.matchSpan;
    }
  }
  EXPECT_GT(matched, piece - 4096) << "all but the first stretch of each block is matched";

  // The same with a window of 2^20: the copy is out of reach.
  LdmFixture g(completed(20));
  for (size_t pos = 0; pos < data.size(); pos += 131072) {
    ASSERT_EQ(g.generate(data.data() + pos, 131072), 0u);
    EXPECT_TRUE(g.found.empty()) << pos;
  }
}

TEST(LdmGenerate, SequencesTileTheInputAndChunksCarryTheirLeftover) {
  // 3 MiB in one call: three chunks. A repeat in each, so every chunk
  // produces sequences and the spans add up.
  LdmParams const p = completed(23);
  std::vector<uint8_t> data = randomBytes(3 << 20, 5);
  for (size_t c = 0; c < 3; ++c) std::memcpy(data.data() + (c << 20) + 600000, data.data() + (c << 20), 300000);
  LdmFixture f(p);
  ASSERT_EQ(f.generate(data.data(), data.size()), 0u);
  ASSERT_GE(f.found.size(), 3u);
  uint64_t covered = 0;
  for (const RawSeq& s : f.found) {
    covered += uint64_t(s.literalSpan);
    // Every match is real: the bytes at the distance are equal.
    ASSERT_EQ(std::memcmp(data.data() + covered, data.data() + covered - s.distance, s.matchSpan), 0);
    covered += s.matchSpan;
  }
  EXPECT_LE(covered, data.size());
  EXPECT_GT(covered, (2u << 20) + 600000);
}

TEST(LdmGenerate, InputShorterThanTheMinimumMatchGivesNothing) {
  LdmFixture f(completed(20));
  std::vector<uint8_t> const data = randomBytes(63, 7);
  EXPECT_EQ(f.generate(data.data(), data.size()), 0u);
  EXPECT_TRUE(f.found.empty());
}

TEST(LdmGenerate, FullStoreIsReported) {
  LdmParams const p = completed(20);
  std::vector<uint8_t> data = randomBytes(100000, 9);
  for (size_t i = 50000; i < 100000; i += 500) data[i] ^= 1;  // many short matches of the first half
  std::memcpy(data.data() + 50000, data.data(), 50000);
  for (size_t i = 50000; i < 100000; i += 500) data[i] ^= 0x80;
  LdmFixture f(p);
  f.items.resize(2);
  EXPECT_EQ(errorCode(f.generate(data.data(), data.size())), VARN_errDestinationTooSmall);
}

TEST(LdmGenerate, IndexCorrectionKeepsRecentEntriesUsable) {
  // The input's indices start 200000 below the correction trigger: the
  // third block's end passes it, the window is rebased, and a copy from
  // before the correction is still found at its distance.
  LdmParams const p = completed(20);
  std::vector<uint8_t> data = randomBytes(400000, 13);
  std::memcpy(data.data() + 300000, data.data() + 100000, 50000);
  LdmFixture f(p);
  Window& w = f.state.window;
  uint32_t const start = kIndexCorrectionTrigger - 200000;
  w.origin = w.extOrigin = data.data() - start;
  w.segmentStartIndex = w.validStartIndex = start;
  w.segmentEnd = data.data();
  uint32_t distances = 0;
  for (size_t pos = 0; pos < data.size(); pos += 131072) {
    size_t const n = data.size() - pos < 131072 ? data.size() - pos : 131072;
    ASSERT_EQ(f.generate(data.data() + pos, n), 0u);
    for (const RawSeq& s : f.found) distances += s.distance == 200000;
  }
  EXPECT_EQ(w.correctionCount, 1u);
  EXPECT_LT(indexOf(w, data.data() + data.size()), kIndexCorrectionTrigger);
  EXPECT_GT(distances, 0u);
}

TEST(LdmDictionary, ContentLoadedIsMatchedByTheFirstInput) {
  LdmParams const p = completed(20);
  std::vector<uint8_t> const dict = randomBytes(60000, 11);
  std::vector<uint8_t> src(dict.begin() + 10000, dict.begin() + 50000);
  LdmFixture f(p);
  ldmLoadDictionary(f.state, p, false, dict.data(), dict.size());
  EXPECT_NE(f.state.dictEndIndex, 0u);
  ASSERT_EQ(f.generate(src.data(), src.size()), 0u);
  ASSERT_FALSE(f.found.empty());
  EXPECT_EQ(f.found[0].distance, 50000u) << "back into the dictionary's segment";
}

// ---------------------------------------------------------------------------
// Consuming stores.

RawSeqStore storeOf(std::vector<RawSeq>& v) { return RawSeqStore{v.data(), 0, 0, v.size(), v.size()}; }

TEST(RawSeqSkip, SequenceBySequence) {
  std::vector<RawSeq> v = {{100, 10, 80}, {200, 5, 70}, {300, 0, 100}};
  RawSeqStore s = storeOf(v);
  ldmSkipSequences(s, 4, 64);
  EXPECT_EQ(s.cursor, 0u);
  EXPECT_EQ(v[0].literalSpan, 6u);
  ldmSkipSequences(s, 6 + 10, 64);  // into the match: 70 left, still long enough
  EXPECT_EQ(s.cursor, 0u);
  EXPECT_EQ(v[0].literalSpan, 0u);
  EXPECT_EQ(v[0].matchSpan, 70u);
  ldmSkipSequences(s, 10, 64);  // 60 left: below the minimum, it becomes the next sequence's literals
  EXPECT_EQ(s.cursor, 1u);
  EXPECT_EQ(v[1].literalSpan, 65u);
  ldmSkipSequences(s, 65 + 70, 64);  // exactly the whole second sequence
  EXPECT_EQ(s.cursor, 2u);
  ldmSkipSequences(s, 1000, 64);  // past the end
  EXPECT_EQ(s.cursor, 3u);
  ldmSkipSequences(s, 10, 64);  // nothing left: no effect
  EXPECT_EQ(s.cursor, 3u);

  // A match cut short in the last sequence has nowhere to go.
  std::vector<RawSeq> w = {{100, 0, 70}};
  RawSeqStore t = storeOf(w);
  ldmSkipSequences(t, 20, 64);
  EXPECT_EQ(t.cursor, 1u);
}

TEST(RawSeqSkip, ByBytesForTheOptimalParser) {
  std::vector<RawSeq> v = {{100, 10, 80}, {200, 5, 70}};
  RawSeqStore s = storeOf(v);
  ldmSkipRawSeqStoreBytes(s, 50);
  EXPECT_EQ(s.cursor, 0u);
  EXPECT_EQ(s.cursorOffset, 50u);
  ldmSkipRawSeqStoreBytes(s, 40);  // exactly on the boundary
  EXPECT_EQ(s.cursor, 1u);
  EXPECT_EQ(s.cursorOffset, 0u);
  ldmSkipRawSeqStoreBytes(s, 100);  // beyond the end
  EXPECT_EQ(s.cursor, 2u);
  EXPECT_EQ(s.cursorOffset, 0u);
  EXPECT_EQ(v[0].literalSpan, 10u) << "the sequences themselves are untouched";
  EXPECT_EQ(v[1].matchSpan, 70u);
}

}  // namespace
}  // namespace varn
