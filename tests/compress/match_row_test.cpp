// The row matcher: the vector and portable tag comparisons give identical
// sequences in every dictionary mode and row size; a row keeps only its
// newest entries in head order; after a long match only the first 96 and
// the last 32 covered positions are inserted; and no entry beyond the window
// is ever matched.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "common/error.h"
#include "compress/hash.h"
#include "compress/match_finder.h"
#include "compress/match_lazy.h"
#include "compress/match_row.h"
#include "compress/match_state.h"
#include "compress/params.h"
#include "compress/seq_store.h"
#include "compress/workspace.h"
#include "support/finder_rig.h"
#include "support/guarded_buffer.h"
#include "support/sample_data.h"
#include "support/seq_replay.h"

namespace varn {
namespace {

using Bytes = std::vector<uint8_t>;
using varn_test::GuardedBuffer;

Bytes sample(size_t n, uint32_t seed) {
  static const char* const kWords[] = {"red ", "green ", "blue ", "cyan ", "magenta ", "yellow ", "black\n"};
  return varn_test::noisyWords(n, seed, kWords, 8);
}

// The row finders' rig: rows on.
struct Rig : varn_test::FinderRig {
  Rig(const VARN_CParams& cp, ResetTarget target) : FinderRig(cp, VARN_switchOn, target, size_t(4) << 20) {}
};

// One run of a row finder over two blocks in the given dictionary mode;
// returns everything it produced: sequences, literals, last literals, reps.
struct RowRun {
  std::vector<StoredSeq> seqs;
  Bytes lits;
  std::vector<size_t> lasts;
  uint32_t rep[3];
};

RowRun runRow(unsigned strategy, DictMode mode, Isa isa, unsigned depth, unsigned mm, const Bytes& dict,
           const Bytes& a, const Bytes& b) {
  VARN_CParams const cp{17, 14, 16, depth, mm, 16, strategy};
  RowRun out{};
  out.rep[0] = 1, out.rep[1] = 4, out.rep[2] = 8;
  Bytes ab = a;
  ab.insert(ab.end(), b.begin(), b.end());
  GuardedBuffer gd(dict.data(), dict.size()), gab(ab.data(), ab.size()), gb(b.data(), b.size());
  Rig rig(cp, forContext);
  bool const dedicated = mode == dedicatedDictSearch;
  bool const attached = mode == dictMatchState || dedicated;
  // A dedicated layout's hash table carries 2 bits for its buckets.
  VARN_CParams const dcp{17, 14, dedicated ? 18u : 16u, depth, mm, 16, strategy};
  Workspace dws{};
  MatchState dms{};
  if (attached) {
    EXPECT_EQ(dws.create(size_t(4) << 20, kDefaultAllocator), 0u);
    dms.dedicatedLayout = dedicated;
    VARN_Switch const dictRows = dedicated ? VARN_switchOff : VARN_switchOn;
    EXPECT_EQ(resetMatchState(dms, dws, dcp, dictRows, zeroTables, resetIndices, forDictionary), 0u);
    CCtxParams params;
    initCCtxParams(params, 0);
    params.rowMatching = dictRows;
    loadDictionaryContent(dms, dws, params, gd.data(), gd.size(), denseLoad, fillForDictionary);
    rig.ms.window.segmentEnd = rig.ms.window.origin + uint32_t(dms.window.segmentEnd - dms.window.origin);
    windowClear(rig.ms.window);
    rig.ms.attachedDict = &dms;
  }
  BlockMatchFinder const f = rowFinderFor(strategy, mode, isa);
  // Block 1 is a; block 2 is b, after a in the same buffer or, for an
  // external segment, in a buffer of its own.
  windowUpdate(rig.ms.window, gab.data(), mode == extDict ? a.size() : ab.size(), false);
  rig.ms.insertCursor = rig.ms.window.segmentStartIndex;
  for (int block = 0; block < 2; ++block) {
    const uint8_t* src = gab.data();
    size_t size = a.size();
    if (block == 1) {
      if (mode == extDict) {
        windowUpdate(rig.ms.window, gb.data(), gb.size(), false);
        rig.ms.insertCursor = rig.ms.window.segmentStartIndex;
        src = gb.data();
      } else {
        src = gab.data() + a.size();
      }
      size = b.size();
    }
    resetSeqStore(rig.store);
    out.lasts.push_back(f(rig.ms, rig.store, out.rep, src, size));
    out.seqs.insert(out.seqs.end(), rig.store.seqBegin, rig.store.seqEnd);
    out.lits.insert(out.lits.end(), rig.store.litBegin, rig.store.litEnd);
  }
  if (attached) dws.release(kDefaultAllocator);
  return out;
}

// On x86-64 (SSE2) and aarch64 (NEON) the vector comparison is always built
// and is what the shipped finders use, so the comparison below never skips
// there.
TEST(RowMatcher, VectorTagComparisonIsBuiltOnX86AndArm) {
#if defined(__x86_64__) || defined(__aarch64__)
  ASSERT_NE(kVectorIsa, Isa::portable);
  BlockMatchFinder const vector = rowFinderFor(VARN_greedy, noDict, kVectorIsa);
  EXPECT_NE(vector, nullptr);
  EXPECT_NE(vector, rowFinderFor(VARN_greedy, noDict, Isa::portable));
#else
  GTEST_SKIP() << "no vector tag comparison for this processor";
#endif
}

TEST(RowMatcher, VectorAndPortableTagComparisonsGiveIdenticalSequences) {
  if (kVectorIsa == Isa::portable) GTEST_SKIP() << "no vector tag comparison in this build";
  Bytes const dict = sample(30000, 1);
  Bytes a = sample(40000, 2), b = sample(40000, 3);
  for (size_t i = 0; i < 20; ++i) {
    std::memcpy(a.data() + 1900 * i, dict.data() + 1400 * i, 200);
    std::memcpy(b.data() + 1900 * i, a.data() + 1700 * i, 200);
  }
  for (unsigned strategy : {unsigned(VARN_greedy), unsigned(VARN_lazy), unsigned(VARN_lazy2)}) {
    for (DictMode mode : {noDict, extDict, dictMatchState, dedicatedDictSearch}) {
      for (unsigned depth : {3u, 5u, 6u, 8u}) {
        for (unsigned mm : {4u, 6u}) {
          SCOPED_TRACE("strategy " + std::to_string(strategy) + " mode " + std::to_string(mode) + " depth " +
                       std::to_string(depth) + " minMatch " + std::to_string(mm));
          RowRun const v = runRow(strategy, mode, kVectorIsa, depth, mm, dict, a, b);
          RowRun const p = runRow(strategy, mode, Isa::portable, depth, mm, dict, a, b);
          ASSERT_GT(v.seqs.size(), 100u);
          ASSERT_EQ(v.seqs.size(), p.seqs.size());
          EXPECT_EQ(0, std::memcmp(v.seqs.data(), p.seqs.data(), v.seqs.size() * sizeof(StoredSeq)));
          EXPECT_EQ(v.lits, p.lits);
          EXPECT_EQ(v.lasts, p.lasts);
          EXPECT_EQ(0, std::memcmp(v.rep, p.rep, sizeof v.rep));
        }
      }
    }
  }
}

TEST(RowMatcher, RowKeepsItsNewestEntriesInHeadOrder) {
  // One repeated byte: every position hashes into the same row.
  for (unsigned depth : {4u, 5u, 6u}) {
    unsigned const rowLog = depth, slots = 1u << rowLog;
    VARN_CParams const cp{17, 14, 16, depth, 4, 16, VARN_lazy};
    Rig rig(cp, forDictionary);
    Bytes const src(200, 'q');
    GuardedBuffer buf(src.data(), src.size());
    windowUpdate(rig.ms.window, buf.data(), buf.size(), false);
    uint32_t const first = rig.ms.window.segmentStartIndex;
    rig.ms.insertCursor = first;
    unsigned const inserted = slots + 5;  // wraps the row
    rowUpdate(rig.ms, buf.data() + inserted);
    uint32_t const h = uint32_t(hashBytesSalted(buf.data(), rig.ms.rowCountLog + 8, 4, rig.ms.rowSalt));
    size_t const row = size_t(h >> 8) << rowLog;
    const uint8_t* const tags = rig.ms.rowTags + row;
    const uint32_t* const entries = rig.ms.primaryTable + row;
    // From the head upwards (skipping slot 0): newest to oldest.
    uint32_t slot = tags[0], expect = first + inserted - 1;
    for (unsigned k = 0; k < slots - 1; ++k) {
      EXPECT_EQ(entries[slot], expect) << "slot " << slot;
      EXPECT_EQ(tags[slot], uint8_t(h & 0xFF));
      --expect;
      slot = (slot + 1) & (slots - 1);
      if (slot == 0) slot = 1;
    }
    // The oldest six were overwritten.
    EXPECT_EQ(expect, first + 5);
  }
}

TEST(RowMatcher, LongMatchInsertsOnlyItsFirstAndLastPositions) {
  Bytes src(4000);
  std::mt19937 rng(7);
  for (auto& v : src) v = uint8_t(rng());
  std::memcpy(src.data() + 1500, src.data() + 100, 1000);
  VARN_CParams const cp{17, 14, 16, 4, 4, 16, VARN_greedy};
  Rig rig(cp, forContext);
  GuardedBuffer buf(src.data(), src.size());
  windowUpdate(rig.ms.window, buf.data(), buf.size(), false);
  uint32_t rep[3] = {1, 4, 8};
  rowFinderFor(VARN_greedy, noDict, kVectorIsa)(rig.ms, rig.store, rep, buf.data(), src.size());
  ASSERT_EQ(seqCount(rig.store), 1u);
  uint32_t const S = rig.ms.window.segmentStartIndex;
  uint32_t const start = S + literalLengthOf(rig.store, 0), end = start + matchLengthOf(rig.store, 0);
  ASSERT_GE(end - start, 1000u);
  std::set<uint32_t> inside;
  for (size_t i = 0; i < (size_t(1) << cp.hashTableLog); ++i) {
    uint32_t const v = rig.ms.primaryTable[i];
    if (i % 16 != 0 && v > start && v < end) inside.insert(v);
  }
  // The match was found by a search a few bytes into it (the parser steps
  // over noise) and extended backwards; the 96 positions after that search
  // and the last 32 are inserted, nothing in between.
  for (uint32_t i = start + 1; i <= start + 96; ++i) EXPECT_TRUE(inside.count(i)) << "+" << i - start;
  for (uint32_t i = end - 32; i < end; ++i) EXPECT_TRUE(inside.count(i)) << "+" << i - start;
  size_t middle = 0;
  for (uint32_t v : inside) middle += v > start + 96 + 8 && v < end - 32;
  EXPECT_EQ(middle, 0u);
  EXPECT_LE(inside.size(), 96u + 32u + 8u);
}

// With a small window every row holds entries both in reach and beyond it
// (the same words recur all through the input): the walk over a row must
// stop at its first entry beyond the window, whichever comparison built
// the mask, while a large window on the same bytes does find far matches.
TEST(RowMatcher, EntriesBeyondTheWindowAreNeverMatched) {
  Bytes const src = sample(30000, 11);
  GuardedBuffer buf(src.data(), src.size());
  for (Isa isa : {kVectorIsa, Isa::portable}) {
    for (unsigned strategy : {unsigned(VARN_greedy), unsigned(VARN_lazy2)}) {
      for (unsigned depth : {4u, 5u, 6u}) {
        uint32_t farthest[2] = {0, 0};
        for (unsigned windowLog : {10u, 17u}) {
          SCOPED_TRACE("strategy " + std::to_string(strategy) + " depth " + std::to_string(depth) + " window " +
                       std::to_string(windowLog));
          VARN_CParams const cp{windowLog, 14, 16, depth, 4, 16, strategy};
          Rig rig(cp, forContext);
          windowUpdate(rig.ms.window, buf.data(), buf.size(), false);
          rig.ms.insertCursor = rig.ms.window.segmentStartIndex;
          uint32_t rep[3] = {1, 4, 8};
          size_t const last = rowFinderFor(strategy, noDict, isa)(rig.ms, rig.store, rep, buf.data(), src.size());
          Bytes out;
          uint32_t replayReps[3] = {1, 4, 8};
          varn_test::ReplayFault const fault =
              varn_test::replaySequences(rig.store, last, buf.data(), src.size(), 4, replayReps, out);
          ASSERT_EQ(fault.what, nullptr) << fault.what;
          EXPECT_EQ(out, src);
          uint32_t reps[3] = {1, 4, 8};
          uint32_t& far = farthest[windowLog == 17];
          for (size_t i = 0; i < seqCount(rig.store); ++i) {
            uint32_t const d =
                varn_test::replayDistance(rig.store.seqBegin[i].offsetCode, literalLengthOf(rig.store, i), reps);
            far = d > far ? d : far;
          }
        }
        EXPECT_LE(farthest[0], 1024u);
        EXPECT_GT(farthest[1], 4096u);
      }
    }
  }
}

}  // namespace
}  // namespace varn
