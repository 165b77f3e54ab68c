// The fast and double-fast finders, run directly on a match state: every
// sequence they store is replayed against the history (with the repeat
// offset rules of the format) and must rebuild the block exactly, in every
// dictionary mode and for every hashed length; plus the short-block and
// repeat-offset edge cases.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "common/error.h"
#include "compress/match_double_fast.h"
#include "compress/match_fast.h"
#include "compress/match_finder.h"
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

// Text-like words with some noise: plenty of matches at varied offsets.
Bytes sample(size_t n, uint32_t seed) {
  // Calls with different seeds draw on the same seven words, so a second buffer or a dictionary
  // shares short strings with the block even where nothing is copied between them.
  static const char* const kWords[] = {"alpha ", "beta ", "gamma ", "delta ", "epsilon ", "zeta ", "eta\n"};
  return varn_test::noisyWords(n, seed, kWords, 16);
}

// A finder together with the strategy its rig must be built for; the name goes into the failure
// traces, and the strategy also picks the matching table fill in the dictionary test.
struct Finder {
  const char* name;
  BlockMatchFinder run;
  unsigned strategy;
};

// The fast finders' rig: small tables, no rows.
struct Rig : varn_test::FinderRig {
  // The target tells whether the state serves as a context or as a dictionary; the
  // attached-dictionary test needs one of each.
  Rig(unsigned strategy, unsigned minMatch, unsigned targetLength, unsigned windowLog, ResetTarget target)
      : FinderRig(VARN_CParams{windowLog, 14, 15, 1, minMatch, targetLength, strategy}, VARN_switchOff, target,
                  size_t(1) << 20) {}
};

// Rebuilds the block from the stored sequences and the history before it. The repeat offsets in
// reps are updated in place, apart from the finder's own, so comparing the two afterwards checks
// what the finder handed back.
Bytes replay(const SeqStore& store, size_t lastLiterals, const Bytes& history, const Bytes& block,
             uint32_t reps[3]) {
  return varn_test::replayBlock(store, lastLiterals, history, block, reps, 3);
}

// The order must match kExt: the external-segment test takes the plain counterpart of a finder by
// its index there.
constexpr Finder kPlain[] = {{"fast", compressBlockFast, VARN_fast},
                             {"doubleFast", compressBlockDoubleFast, VARN_doubleFast}};
constexpr Finder kExt[] = {{"fast", compressBlockFastExtDict, VARN_fast},
                           {"doubleFast", compressBlockDoubleFastExtDict, VARN_doubleFast}};
constexpr Finder kAttached[] = {{"fast", compressBlockFastDictMatchState, VARN_fast},
                                {"doubleFast", compressBlockDoubleFastDictMatchState, VARN_doubleFast}};

TEST(FastFinders, PlainBlocksReplayExactly) {
  Bytes const data = sample(3 * 50000, 1);
  for (const Finder& f : kPlain) {
    for (unsigned mm : {3u, 4u, 5u, 6u, 7u}) {
      for (unsigned target : {0u, 1u, 6u}) {
        SCOPED_TRACE(std::string(f.name) + " minMatch " + std::to_string(mm) + " target " + std::to_string(target));
        // A new rig for each combination, so that no table entries or window indices carry over
        // from other settings.
        Rig rig(f.strategy, mm, target, 17, forContext);
        GuardedBuffer buf(data.data(), data.size());
        // The whole input is registered once, which makes the three blocks contiguous and lets
        // later ones match into earlier ones.
        windowUpdate(rig.ms.window, buf.data(), buf.size(), false);
        // rep belongs to the finder and reps to the replay. Both start alike and live across the
        // blocks, so an offset wrongly returned by one block also spoils the replay of the next.
        uint32_t rep[3] = {1, 4, 8}, reps[3] = {1, 4, 8};
        Bytes history;
        // Three consecutive blocks of one segment: tables carry over.
        for (size_t off = 0; off < data.size(); off += 50000) {
          // Without the reset the sequences of the previous block would be replayed again as part
          // of this one.
          resetSeqStore(rig.store);
          // The result is the number of bytes left after the last match; the replay needs it to
          // complete the block.
          size_t const last = f.run(rig.ms, rig.store, rep, buf.data() + off, 50000);
          ASSERT_FALSE(isError(last));
          // A finder that stored nothing but literals would replay correctly too; this bound rules
          // that out.
          EXPECT_GT(seqCount(rig.store), 100u);
          Bytes const block(data.begin() + long(off), data.begin() + long(off) + 50000);
          ASSERT_EQ(replay(rig.store, last, history, block, reps), block);
          EXPECT_EQ(rep[0], reps[0]);
          EXPECT_EQ(rep[1], reps[1]);
          history.insert(history.end(), block.begin(), block.end());
        }
      }
    }
  }
}

TEST(FastFinders, ExternalSegmentBlocksReplayExactly) {
  Bytes const first = sample(40000, 2);
  Bytes second = sample(40000, 3);
  // The copy lies at 40000 + 1000 = 41000 counted from the start of the first buffer and its
  // source at 39000, a distance of 2000: within a window of 2^17, but beyond one of 2^10 = 1024.
  std::memcpy(second.data() + 1000, first.data() + 39000, 1000);  // crosses back into the first buffer
  for (const Finder& f : kExt) {
    for (unsigned mm : {4u, 6u}) {
      for (unsigned windowLog : {10u, 17u}) {
        SCOPED_TRACE(std::string(f.name) + " minMatch " + std::to_string(mm) + " window " +
                     std::to_string(windowLog));
        Rig rig(f.strategy, mm, 0, windowLog, forContext);
        GuardedBuffer a(first.data(), first.size()), b(second.data(), second.size());
        uint32_t rep[3] = {1, 4, 8}, reps[3] = {1, 4, 8};
        windowUpdate(rig.ms.window, a.data(), a.size(), false);
        // The external-segment finder runs here while there is no external segment yet. This run
        // also enters the first buffer's positions in the tables, which the second run needs to
        // match back into it.
        size_t last = f.run(rig.ms, rig.store, rep, a.data(), a.size());
        ASSERT_EQ(replay(rig.store, last, {}, first, reps), first);
        // The second buffer does not continue the first, so the update reports 0 and the first
        // buffer becomes the external segment.
        ASSERT_EQ(windowUpdate(rig.ms.window, b.data(), b.size(), false), 0u);
        ASSERT_TRUE(hasExternalSegment(rig.ms.window));
        applyWindowLimit(rig.ms.window, b.data(), 1u << windowLog, &rig.ms.dictEndIndex, &rig.ms.attachedDict);
        resetSeqStore(rig.store);
        last = f.run(rig.ms, rig.store, rep, b.data(), b.size());
        ASSERT_FALSE(isError(last));
        // Distances count as if the two buffers were adjacent, so the first one serves as the
        // history although it lies elsewhere in memory.
        ASSERT_EQ(replay(rig.store, last, first, second, reps), second);
        EXPECT_EQ(rep[0], reps[0]);
        EXPECT_EQ(rep[1], reps[1]);

        // Once the first buffer is out of reach, the plain finder of the
        // same family produces exactly the same sequences.
        if (windowLog == 10) {
          Rig plain(f.strategy, mm, 0, windowLog, forContext);
          uint32_t prep[3] = {1, 4, 8};
          windowUpdate(plain.ms.window, a.data(), a.size(), false);
          // The plain finder must go through the first buffer as well, to enter the second with
          // comparable tables and repeat offsets.
          kPlain[&f - kExt].run(plain.ms, plain.store, prep, a.data(), a.size());
          windowUpdate(plain.ms.window, b.data(), b.size(), false);
          applyWindowLimit(plain.ms.window, b.data(), 1u << windowLog, &plain.ms.dictEndIndex,
                           &plain.ms.attachedDict);
          resetSeqStore(plain.store);
          EXPECT_EQ(kPlain[&f - kExt].run(plain.ms, plain.store, prep, b.data(), b.size()), last);
          // The counts must agree before the records are compared byte by byte, since the
          // comparison takes its length from one store.
          ASSERT_EQ(seqCount(plain.store), seqCount(rig.store));
          EXPECT_EQ(0, std::memcmp(plain.store.seqBegin, rig.store.seqBegin, seqCount(rig.store) * sizeof(StoredSeq)));
        }
      }
    }
  }
}

TEST(FastFinders, AttachedDictionaryBlocksReplayExactly) {
  Bytes const dict = sample(30000, 4);
  Bytes src = sample(30000, 5);
  // Piece i sits at 1000 * i in the block and 1400 * i + 7 in the dictionary. The last one, i =
  // 19, ends at 26907, inside the 30000 bytes.
  for (size_t i = 0; i < 20; ++i) std::memcpy(src.data() + 1000 * i, dict.data() + 1400 * i + 7, 300);
  for (const Finder& f : kAttached) {
    for (unsigned mm : {4u, 5u, 7u}) {
      SCOPED_TRACE(std::string(f.name) + " minMatch " + std::to_string(mm));
      GuardedBuffer d(dict.data(), dict.size()), s(src.data(), src.size());
      // The dictionary's state: tagged tables over its whole content.
      Rig dictRig(f.strategy, mm, 0, 17, forDictionary);
      windowUpdate(dictRig.ms.window, d.data(), d.size(), false);
      // The fill works from the insert cursor, so it is put at the start of the content.
      dictRig.ms.insertCursor = indexOf(dictRig.ms.window, d.data());
      if (f.strategy == VARN_fast) fillHashTable(dictRig.ms, d.data() + d.size(), denseLoad, fillForDictionary);
      else fillDoubleHashTable(dictRig.ms, d.data() + d.size(), denseLoad, fillForDictionary);

      // The context's index space starts where the dictionary's ends.
      Rig rig(f.strategy, mm, 0, 17, forContext);
      uint32_t const dictEnd = uint32_t(dictRig.ms.window.segmentEnd - dictRig.ms.window.origin);
      // Moving the segment's end to the dictionary's end index and then clearing leaves an empty
      // window there. The source then starts at that index with no external segment, so the
      // dictionary is reached through the attached state alone.
      rig.ms.window.segmentEnd = rig.ms.window.origin + dictEnd;
      windowClear(rig.ms.window);
      windowUpdate(rig.ms.window, s.data(), s.size(), false);
      ASSERT_FALSE(hasExternalSegment(rig.ms.window));
      rig.ms.attachedDict = &dictRig.ms;
      rig.ms.prefetchDictTables = true;
      ASSERT_EQ(dictModeOf(rig.ms), dictMatchState);

      uint32_t rep[3] = {1, 4, 8}, reps[3] = {1, 4, 8};
      size_t const last = f.run(rig.ms, rig.store, rep, s.data(), s.size());
      ASSERT_FALSE(isError(last));
      ASSERT_EQ(replay(rig.store, last, dict, src, reps), src);
      // Matches into the dictionary were found.
      size_t far = 0, pos = 0;
      for (size_t i = 0; i < seqCount(rig.store); ++i) {
        pos += literalLengthOf(rig.store, i);
        uint32_t const code = rig.store.seqBegin[i].offsetCode;
        // Codes up to 3 are repeat offsets; larger ones hold the distance plus 3. A distance above
        // pos, the bytes of the block before the match, reaches into the dictionary. For piece 1,
        // at 1000 and copied from 1407, the distance is 1000 + 30000 - 1407 = 29593, well above
        // 1000. Dictionary matches stored as repeats are not counted.
        far += code > 3 && code - 3 > pos;
        pos += matchLengthOf(rig.store, i);
      }
      // Half of the twenty planted pieces is enough, which leaves room for matches found elsewhere
      // or coded as repeats.
      EXPECT_GE(far, 10u);
    }
  }
}

TEST(FastFinders, ShortBlocksStoreNothingAndKeepRepeatOffsets) {
  // Plain fast (step 2): at most baseStep + 9 bytes, one more with the first
  // byte skipped (a fresh segment); plain double-fast: 8 and 9.
  struct Case {
    Finder f;
    // The largest block at the start of a fresh segment that yields no sequence: 2 + 9 + 1 = 12
    // for fast, 8 + 1 = 9 for double-fast.
    size_t longestEmpty;
  } const cases[] = {{kPlain[0], 12}, {kPlain[1], 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f.name);
    // In zeros the repeat offset 1 matches from the second byte on, so an empty store can be due
    // to the block's length alone.
    Bytes const zeros(64, 0);
    // The loop goes one past the limit, to 13 and 10 bytes, where a sequence must appear; this
    // pins the limit from both sides.
    for (size_t n = 1; n <= c.longestEmpty + 1; ++n) {
      Rig rig(c.f.strategy, 4, 0, 17, forContext);
      GuardedBuffer buf(zeros.data(), n);
      windowUpdate(rig.ms.window, buf.data(), n, false);
      uint32_t rep[3] = {1, 4, 8};
      size_t const last = c.f.run(rig.ms, rig.store, rep, buf.data(), n);
      if (n <= c.longestEmpty) {
        EXPECT_EQ(last, n);
        EXPECT_EQ(seqCount(rig.store), 0u);
        EXPECT_EQ(rep[0], 1u);
        EXPECT_EQ(rep[1], 4u);
        EXPECT_EQ(rep[2], 8u);
      } else {
        EXPECT_GT(seqCount(rig.store), 0u) << n;
      }
    }
  }
}

TEST(FastFinders, UnreachableRepeatOffsetIsHeldAndReturned) {
  for (const Finder& f : kPlain) {
    SCOPED_TRACE(f.name);
    // Random bytes: no match at all; r1 = 5000 reaches before the segment.
    Bytes noise(3000);
    // The fixed seed gives the same bytes on every run, so the absence of matches does not vary.
    std::mt19937 rng(9);
    for (auto& b : noise) b = uint8_t(rng());
    {
      Rig rig(f.strategy, 4, 0, 17, forContext);
      GuardedBuffer buf(noise.data(), noise.size());
      windowUpdate(rig.ms.window, buf.data(), buf.size(), false);
      // No position in 3000 bytes can reach back 5000, so the finder has to search without this
      // offset and still return it.
      uint32_t rep[3] = {5000, 4, 8};
      EXPECT_EQ(f.run(rig.ms, rig.store, rep, buf.data(), buf.size()), noise.size());
      EXPECT_EQ(rep[0], 5000u);
      EXPECT_EQ(rep[1], 4u);
    }
    // With one real match the new offset leads and the held one follows.
    Bytes withMatch = noise;
    // The copy at 2000 repeats the bytes at 100, which gives the one expected match its distance
    // of 1900.
    std::memcpy(withMatch.data() + 2000, withMatch.data() + 100, 64);
    {
      Rig rig(f.strategy, 4, 0, 17, forContext);
      GuardedBuffer buf(withMatch.data(), withMatch.size());
      windowUpdate(rig.ms.window, buf.data(), buf.size(), false);
      uint32_t rep[3] = {5000, 4, 8};
      f.run(rig.ms, rig.store, rep, buf.data(), buf.size());
      ASSERT_EQ(seqCount(rig.store), 1u);
      // The new offset 1900 moves to the front, the held 5000 takes second place, and the 4 that
      // stood there is pushed back.
      EXPECT_EQ(rep[0], 1900u);
      EXPECT_EQ(rep[1], 5000u);
    }
  }
}

}  // namespace
}  // namespace varn
