// The match state: window segments, dictionary validity, overflow
// correction driven past the trigger by index arithmetic, table reduction,
// table sizing per strategy, dictionary loading limits, hashing, match
// counting and the finder dispatch.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "common/error.h"
#include "compress/hash.h"
#include "compress/match_finder.h"
#include "compress/match_state.h"
#include "compress/params.h"
#include "compress/workspace.h"
#include "support/guarded_buffer.h"

namespace varn {
namespace {

using varn_test::GuardedBuffer;

// Table entries give 0 and 1 meanings of their own, an empty slot and the tree's unsorted mark, so
// the first input byte takes index 2. The return value of windowUpdate is 1 when the input
// continues the current segment and 0 when it starts a new one.
TEST(Window, FreshIndexSpaceStartsAtTwo) {
  Window w{};
  windowInit(w);
  std::vector<uint8_t> a(100);
  EXPECT_EQ(windowUpdate(w, a.data(), a.size(), false), 0u) << "the first input starts a segment";
  EXPECT_EQ(indexOf(w, a.data()), 2u);
  EXPECT_EQ(w.segmentStartIndex, 2u);
  EXPECT_FALSE(hasExternalSegment(w)) << "the empty start is no external segment";
  EXPECT_EQ(windowUpdate(w, a.data() + 100, 0, false), 1u) << "empty input changes nothing";
}

// The window reaches two segments at a time, the current one and one external. Here a takes
// indices 2 to 1001, b 1002 to 1501, and c starts at 1502. When c arrives, b becomes the external
// segment and validStartIndex moves up to 1002, which puts a out of reach.
TEST(Window, SegmentsOfNonAdjacentInputs) {
  Window w{};
  windowInit(w);
  std::vector<uint8_t> a(1000), b(500), c(300);
  windowUpdate(w, a.data(), 600, false);
  EXPECT_EQ(windowUpdate(w, a.data() + 600, 400, false), 1u) << "contiguous input continues the segment";
  EXPECT_EQ(indexOf(w, a.data() + 999), 1001u);

  EXPECT_EQ(windowUpdate(w, b.data(), b.size(), false), 0u);
  EXPECT_TRUE(hasExternalSegment(w));
  EXPECT_EQ(w.validStartIndex, 2u);
  EXPECT_EQ(w.segmentStartIndex, 1002u);
  EXPECT_EQ(indexOf(w, b.data()), 1002u) << "indices keep counting";
  // Each segment has its own base pointer such that base plus index gives the byte's address. The
  // first byte of a has index 2, so extOrigin is a.data() - 2.
  EXPECT_EQ(w.extOrigin + 2, a.data()) << "the first input is reachable as the external segment";

  EXPECT_EQ(windowUpdate(w, c.data(), c.size(), false), 0u);
  EXPECT_EQ(w.validStartIndex, 1002u) << "a third input discards the first";
  EXPECT_EQ(w.extOrigin + 1002, b.data());

  // Forcing a new segment works on contiguous input too.
  EXPECT_EQ(windowUpdate(w, c.data() + 300, 0, true), 1u);
  // The first 10 bytes of d start a segment because d is not adjacent to c. The next 10 are
  // adjacent, so only the force flag can make them start another one, and segmentStartIndex moves
  // to their first byte.
  std::vector<uint8_t> d(64);
  windowUpdate(w, d.data(), 10, false);
  windowUpdate(w, d.data() + 10, 10, true);
  EXPECT_EQ(w.segmentStartIndex, indexOf(w, d.data() + 10));
}

// The two halves bracket the limit: an external segment of 7 bytes is dropped and one of 8 is
// kept. The second windowInit gives the second half a fresh index space, so nothing from the first
// half can count as external.
TEST(Window, ShortExternalSegmentsAreDropped) {
  Window w{};
  windowInit(w);
  std::vector<uint8_t> a(7), b(100);
  windowUpdate(w, a.data(), 7, false);
  windowUpdate(w, b.data(), 100, false);
  EXPECT_FALSE(hasExternalSegment(w)) << "7 bytes are not worth keeping";
  std::vector<uint8_t> c(8), d(100);
  windowInit(w);
  windowUpdate(w, c.data(), 8, false);
  windowUpdate(w, d.data(), 100, false);
  EXPECT_TRUE(hasExternalSegment(w));
}

TEST(Window, InputOverwritingTheExternalSegmentRaisesItsStart) {
  // A ring buffer that wraps around: the new input overwrites the start of
  // what just became the external segment.
  Window w{};
  windowInit(w);
  std::vector<uint8_t> ring(4096);
  windowUpdate(w, ring.data(), 4096, false);
  // The ring's first pass has indices 2 to 4097, so this input starts at 4098. It overwrites the
  // first 1000 bytes of the old segment, which raises validStartIndex from 2 to 1002 and leaves
  // 4098 - 1002 = 3096 usable external bytes.
  windowUpdate(w, ring.data(), 1000, false);
  EXPECT_EQ(w.extOrigin + w.validStartIndex, ring.data() + 1000) << "overwritten bytes are given up";
  EXPECT_EQ(w.segmentStartIndex - w.validStartIndex, 3096u);
  // Overwriting everything up to the external end empties it.
  windowUpdate(w, ring.data() + 1000, 3096, false);
  // The second piece continues the segment at ring + 1000 and covers the remaining 3096 old bytes.
  // validStartIndex therefore climbs to segmentStartIndex, and that equality is how an absent
  // external segment looks.
  EXPECT_EQ(w.validStartIndex, w.segmentStartIndex);
  EXPECT_FALSE(hasExternalSegment(w));

  // Input placed below the external segment without touching it leaves it.
  Window v{};
  windowInit(v);
  std::vector<uint8_t> mem(3000);
  windowUpdate(v, mem.data() + 1000, 2000, false);
  // This input ends exactly where the external segment begins. Ends are exclusive, so the shared
  // boundary is no overlap and all 2000 external bytes, indices 2 to 2001, stay valid.
  windowUpdate(v, mem.data(), 1000, false);
  EXPECT_EQ(v.extOrigin + v.validStartIndex, mem.data() + 1000);
  EXPECT_EQ(v.segmentStartIndex - v.validStartIndex, 2000u);
}

TEST(Window, DictionaryValidityUsesTheBlockEnd) {
  std::vector<uint8_t> dict(1000), src(200000);
  MatchState ms{};
  windowInit(ms.window);
  windowUpdate(ms.window, dict.data(), dict.size(), false);
  // The dictionary takes indices 2 to 1001, so its end index is 1002. That is also where the
  // input's segment starts, and this equality is what shows later that no other segment has come
  // in between.
  ms.dictEndIndex = indexOf(ms.window, dict.data() + dict.size());
  windowUpdate(ms.window, src.data(), src.size(), false);
  EXPECT_EQ(ms.dictEndIndex, ms.window.segmentStartIndex) << "the input's segment begins at the dictionary end";
  uint32_t const maxDistance = 1u << 17;
  const MatchState* attached = &ms;
  uint32_t dictEnd = ms.dictEndIndex;
  // Reachable at the block start, but not at its end: dropped for the block.
  uint32_t const blockStart = maxDistance - 100;
  // With a maximum distance of 131072, the dictionary ending at 1002 can be reached up to index
  // 132074. The block starts at 1002 + 130972 = 131974, still inside, but ends at 132974, outside.
  // Since the end decides, both the index and the pointer are cleared, and no position in the
  // block can refer too far back.
  dropStaleDictionary(ms.window, src.data() + blockStart + 1000, maxDistance, &dictEnd, &attached);
  EXPECT_EQ(dictEnd, 0u);
  EXPECT_EQ(attached, nullptr);

  dictEnd = ms.dictEndIndex;
  attached = &ms;
  dropStaleDictionary(ms.window, src.data() + 1000, maxDistance, &dictEnd, &attached);
  EXPECT_EQ(dictEnd, ms.dictEndIndex) << "still within the window";
  EXPECT_EQ(attached, &ms);
  // The block end is well within reach here, so distance cannot be the cause of the drop. The
  // dictionary goes because its end no longer equals segmentStartIndex.
  dictEnd = ms.dictEndIndex + 1;  // a new segment began since the load
  dropStaleDictionary(ms.window, src.data() + 1000, maxDistance, &dictEnd, &attached);
  EXPECT_EQ(dictEnd, 0u);
}

TEST(Window, WindowLimitRaisesTheLowIndex) {
  std::vector<uint8_t> src(300000);
  Window w{};
  windowInit(w);
  windowUpdate(w, src.data(), src.size(), false);
  uint32_t dictEnd = 0;
  const MatchState* attached = nullptr;
  uint32_t const maxDistance = 1u << 17;
  applyWindowLimit(w, src.data() + 100000, maxDistance, &dictEnd, &attached);
  EXPECT_EQ(w.validStartIndex, 2u) << "nothing is out of reach yet";
  // Index 200002 less 131072 gives 68930 as the lowest reachable index. The segment started at 2,
  // so its start has to be raised as well, or it would lie below validStartIndex.
  applyWindowLimit(w, src.data() + 200000, maxDistance, &dictEnd, &attached);
  EXPECT_EQ(w.validStartIndex, 200002u - maxDistance);
  EXPECT_EQ(w.segmentStartIndex, w.validStartIndex);

  MatchState ms{};
  ms.window = w;
  ms.params.windowSizeLog = 17;
  uint32_t const x = 250000;
  // For index 250000 the window reaches down to 118928, above validStartIndex, so the distance
  // decides. Ten positions above validStartIndex the distance would go below it, so
  // validStartIndex decides instead.
  EXPECT_EQ(reachableStart(ms, x, 17), x - maxDistance);
  EXPECT_EQ(reachableStart(ms, w.validStartIndex + 10, 17), w.validStartIndex);
  ms.dictEndIndex = 5;
  // A nonzero dictEndIndex turns the distance limit off here: the start stays at validStartIndex
  // although index 250000 is more than a window above it. The prefix variant answers with
  // segmentStartIndex in the same way.
  EXPECT_EQ(reachableStart(ms, x, 17), w.validStartIndex) << "a dictionary in force is usable whole";
  EXPECT_EQ(reachablePrefixStart(ms, x, 17), w.segmentStartIndex);
}

TEST(Window, DictModeOfABlock) {
  MatchState ms{}, dict{};
  windowInit(ms.window);
  EXPECT_EQ(dictModeOf(ms), noDict);
  ms.attachedDict = &dict;
  EXPECT_EQ(dictModeOf(ms), dictMatchState);
  dict.dedicatedLayout = true;
  EXPECT_EQ(dictModeOf(ms), dedicatedDictSearch);
  // Raising the segment start above validStartIndex is enough to make an external segment exist.
  // attachedDict is still set, so this checks the order in which the modes are tested and not just
  // the presence of a segment.
  ms.window.segmentStartIndex = 100;
  EXPECT_EQ(dictModeOf(ms), extDict) << "an external segment wins";
}

// After a long uninserted stretch the cursor jumps forward, so the finder does not insert every
// skipped position. The jump starts beyond a gap of 384 and leaves the smaller of 192 and the
// excess over 384. At index 502 the gap is 500 and the excess 116, so the cursor becomes 386; at
// 3002 the excess of 2616 is capped at 192.
TEST(Window, CatchUpLimit) {
  MatchState ms{};
  windowInit(ms.window);
  std::vector<uint8_t> src(4000);
  windowUpdate(ms.window, src.data(), src.size(), false);
  ms.insertCursor = 2;
  applyCatchUpLimit(ms, src.data() + 384);
  EXPECT_EQ(ms.insertCursor, 2u) << "384 positions behind is still caught up";
  applyCatchUpLimit(ms, src.data() + 500);
  EXPECT_EQ(ms.insertCursor, 502u - 116u);
  ms.insertCursor = 2;
  applyCatchUpLimit(ms, src.data() + 3000);
  EXPECT_EQ(ms.insertCursor, 3002u - 192u);
}

// --- Index management -------------------------------------------------------------

TEST(Reduction, EntriesBelowTheThresholdEmptyOthersDrop) {
  std::vector<uint32_t> t(64), marks(64);
  uint32_t const correction = 1000;
  for (uint32_t i = 0; i < 64; ++i) t[i] = marks[i] = i * 40;
  // These three values sit at the edges. A 1 is the unsorted mark, which only the preserving
  // variant keeps. 1001 would drop to 1 and be mistaken for a mark, so it is emptied. 1002 drops
  // to 2, the lowest index a real byte can have.
  t[3] = marks[3] = 1;
  t[4] = marks[4] = correction + 1;
  t[5] = marks[5] = correction + 2;
  reduceTable(t.data(), 64, correction);
  reduceTablePreservingMarks(marks.data(), 64, correction);
  for (uint32_t i = 0; i < 64; ++i) {
    uint32_t const v = i == 3 ? 1 : i == 4 ? correction + 1 : i == 5 ? correction + 2 : i * 40;
    // The expected value is worked out from the original entry. With a correction of 1000, slot 25
    // holds 1000 and is emptied, while slot 26 holds 1040 and becomes 40.
    uint32_t const want = v < correction + 2 ? 0 : v - correction;
    EXPECT_EQ(t[i], want) << i;
    EXPECT_EQ(marks[i], v == 1 ? 1u : want) << i;
  }
  EXPECT_EQ(t[5], 2u) << "the lowest surviving entry lands on the first real index";
}

// A table that picks its slot from the low bits of an index stays usable only if the correction
// leaves those bits alone, so the correction must be a multiple of the cycle. The new index also
// has to leave a whole window below it and stay clear of 0 and 1. The ranges include a cycle of 2
// and a window of 2^31, where each of these bounds is tightest.
TEST(Reduction, CorrectionKeepsResiduesAndRoom) {
  for (uint32_t cycleLogValue : {1u, 6u, 16u, 29u}) {
    for (uint32_t windowLog : {10u, 17u, 27u, 31u}) {
      for (uint32_t x : {0xE0000000u, 0xE0000001u, 0xE0012345u, 0xF0000000u}) {
        uint32_t const correction = correctionFor(cycleLogValue, windowLog, x);
        uint32_t const cycle = 1u << cycleLogValue;
        uint32_t const newIndex = x - correction;
        EXPECT_EQ(newIndex & (cycle - 1), x & (cycle - 1)) << "residue kept";
        EXPECT_GE(newIndex, 1u << windowLog) << "at least one window above zero";
        EXPECT_GE(newIndex, cycle);
        EXPECT_GE(newIndex, 2u);
      }
    }
  }
}

// The tables that resetMatchState sets up in ms are carved out of ws, which is laid over the
// vector's bytes. ms is therefore usable only as long as the fixture lives. memory is declared
// first because the constructor hands its storage to ws.
struct TablesFixture {
  std::vector<uint8_t> memory;
  Workspace ws{};
  MatchState ms{};
  explicit TablesFixture(size_t size) : memory(size) { ws.init(memory.data(), size, 1); }
};

// Builds a context match state for cp and places src so that its first
// byte has index `startIndex`, as if that many bytes had gone before.
void placeAt(MatchState& ms, const uint8_t* src, size_t size, uint32_t startIndex) {
  // Shifting the origin makes the first byte of src answer to startIndex without any earlier data
  // existing. The 2^20 indices below it belong to no real bytes, so a test must not follow entries
  // that point there. startIndex has to be at least 2^20, or the segment start would wrap around.
  ms.window.origin = src - startIndex;
  ms.window.extOrigin = ms.window.origin;
  ms.window.segmentStartIndex = startIndex - (1u << 20);
  ms.window.validStartIndex = ms.window.segmentStartIndex;
  ms.window.segmentEnd = src + size;
  ms.insertCursor = startIndex;
}

TEST(OverflowCorrection, ExactlyOneCorrectionKeepsMatchesValid) {
  VARN_CParams const cp{20, 16, 16, 4, 3, 0, VARN_btlazy2};
  TablesFixture f(8u << 20);
  MatchState& ms = f.ms;
  ASSERT_EQ(resetMatchState(ms, f.ws, cp, VARN_switchOff, zeroTables, resetIndices, forContext), 0u);
  ASSERT_NE(ms.secondaryTable, nullptr);
  ASSERT_NE(ms.threeByteTable, nullptr) << "minimum match 3 adds the three-byte table";

  std::vector<uint8_t> src(4096);
  std::mt19937 rng(11);
  for (auto& b : src) b = uint8_t(rng());
  // The first byte lies 1000 indices below the trigger and the end 3096 above it, so the check on
  // the block's end fires while the block's start is still under the limit.
  uint32_t const startIndex = kIndexCorrectionTrigger - 1000;  // the input ends just past the trigger
  placeAt(ms, src.data(), src.size(), startIndex);
  ASSERT_TRUE(needsOverflowCorrection(ms, src.data() + src.size()));

  // Entries: some recent positions of src, old ones about to be forgotten,
  // and the tree's unsorted marks.
  std::vector<std::pair<uint32_t, const uint8_t*>> live;
  // The steps of 97 begin at different offsets, so the groups of test entries in a table never
  // share a slot. Slot 1 of the primary table is likewise free for the lone mark set below, as it
  // is no multiple of 97.
  for (uint32_t i = 0; i < (1u << 16); i += 97) {
    uint32_t const pos = i % 4096;
    ms.primaryTable[i] = startIndex + pos;
    live.push_back({i, src.data() + pos});
  }
  for (uint32_t i = 1; i < (1u << 16); i += 97) ms.secondaryTable[i] = 1;
  for (uint32_t i = 2; i < (1u << 16); i += 97) ms.secondaryTable[i] = 12345;  // far too old
  for (uint32_t i = 5; i < (1u << 16); i += 97) ms.threeByteTable[i % (1u << 17)] = startIndex + 8;
  ms.primaryTable[1] = 1;
  ms.dictEndIndex = startIndex;
  MatchState other{};
  ms.attachedDict = &other;

  uint32_t const before = indexOf(ms.window, src.data());
  overflowCorrectIfNeeded(ms, f.ws, src.data(), src.data() + src.size());
  EXPECT_EQ(ms.window.correctionCount, 1u);
  uint32_t const after = indexOf(ms.window, src.data());
  // The binary tree keeps two links per position, so a table of 2^16 entries covers 2^15
  // positions. The cycle is therefore half the table, and it is these 15 low bits that must
  // survive.
  uint32_t const cycle = 1u << (cp.chainTableLog - 1);
  EXPECT_EQ(after & (cycle - 1), before & (cycle - 1)) << "the block start keeps its residue";
  EXPECT_LT(after, 1u << 22);
  EXPECT_FALSE(needsOverflowCorrection(ms, src.data() + src.size()));

  for (auto const& [slot, byte] : live) {
    // The correction is subtracted from the entry and added to the origin, so their sum, the
    // byte's address, does not move. A mismatch here means that the tables and the window were
    // shifted by different amounts.
    ASSERT_EQ(ms.window.origin + ms.primaryTable[slot], byte) << "entry still addresses its byte";
  }
  for (uint32_t i = 1; i < (1u << 16); i += 97) EXPECT_EQ(ms.secondaryTable[i], 1u) << "unsorted mark kept";
  for (uint32_t i = 2; i < (1u << 16); i += 97) EXPECT_EQ(ms.secondaryTable[i], 0u) << "stale entry emptied";
  EXPECT_EQ(ms.window.origin + ms.threeByteTable[5], src.data() + 8);
  // The value 1 is a mark in the tree alone. In the primary table it is just an index far below
  // the threshold, so it is emptied like any other old entry.
  EXPECT_EQ(ms.primaryTable[1], 0u) << "marks are preserved in the tree only";
  EXPECT_EQ(ms.window.validStartIndex, after - (1u << 20)) << "the low indices drop by the correction";
  EXPECT_EQ(ms.window.segmentStartIndex, after - (1u << 20));
  EXPECT_EQ(ms.insertCursor, after);
  EXPECT_EQ(ms.dictEndIndex, 0u) << "a correction ends the use of a dictionary";
  EXPECT_EQ(ms.attachedDict, nullptr);

  // A second call within the same block does nothing.
  overflowCorrectIfNeeded(ms, f.ws, src.data(), src.data() + src.size());
  // The first call brought the block's end back under the trigger, so the repeated call finds
  // nothing to do. Correcting again would shift indices that are already low.
  EXPECT_EQ(ms.window.correctionCount, 1u);
  EXPECT_EQ(indexOf(ms.window, src.data()), after);
}

TEST(OverflowCorrection, BelowTheTriggerNothingHappens) {
  VARN_CParams const cp{17, 12, 12, 1, 5, 0, VARN_fast};
  TablesFixture f(1u << 20);
  ASSERT_EQ(resetMatchState(f.ms, f.ws, cp, VARN_switchOff, zeroTables, resetIndices, forContext), 0u);
  std::vector<uint8_t> src(101);
  // The vector has 101 bytes but only 100 are placed, so the first call ends exactly at the
  // trigger and the second one index past it. The comparison is strict: only the second call
  // corrects.
  placeAt(f.ms, src.data(), 100, kIndexCorrectionTrigger - 100);
  f.ms.primaryTable[7] = 1234567;
  overflowCorrectIfNeeded(f.ms, f.ws, src.data(), src.data() + 100);
  EXPECT_EQ(f.ms.window.correctionCount, 0u) << "an end exactly at the trigger needs no correction";
  EXPECT_EQ(f.ms.primaryTable[7], 1234567u);
  overflowCorrectIfNeeded(f.ms, f.ws, src.data(), src.data() + 101);
  // Small residues are lifted by a cycle so the new index stays clear of 0 and 1.
  EXPECT_EQ(f.ms.window.correctionCount, 1u);
  // The entry 1234567 is smaller than the correction, so it refers to data long out of reach and
  // is emptied instead of wrapping around in the subtraction.
  EXPECT_EQ(f.ms.primaryTable[7], 0u);
}

// --- Reset and tables ---------------------------------------------------------------

TEST(ResetMatchState, TablesPerStrategy) {
  struct Case {
    const char* what;
    VARN_CParams cp;
    VARN_Switch row;
    ResetTarget target;
    // The flags say which optional structures the reset must allocate: the second table, the
    // three-byte table, the row tags and the optimal parser's nodes. Rows take the place of the
    // chain table. The two btopt cases differ only in their target, which shows that a dictionary
    // gets neither the three-byte table nor the parser's nodes even with a minimum match of 3.
    bool secondary, three, tags, parser;
  } const cases[] = {
      {"fast", {17, 12, 13, 1, 5, 0, VARN_fast}, VARN_switchOff, forContext, false, false, false, false},
      {"doubleFast", {17, 12, 13, 1, 5, 0, VARN_doubleFast}, VARN_switchOff, forContext, true, false, false, false},
      {"lazy chains", {17, 12, 13, 4, 5, 0, VARN_lazy}, VARN_switchOff, forContext, true, false, false, false},
      {"lazy rows", {17, 12, 13, 4, 5, 0, VARN_lazy}, VARN_switchOn, forContext, false, false, true, false},
      {"btopt min 3", {17, 12, 13, 4, 3, 0, VARN_btopt}, VARN_switchOff, forContext, true, true, false, true},
      {"dictionary btopt", {17, 12, 13, 4, 3, 0, VARN_btopt}, VARN_switchOff, forDictionary, true, false, false,
       false},
      {"dictionary rows", {17, 12, 13, 4, 5, 0, VARN_greedy}, VARN_switchOn, forDictionary, false, false, true,
       false},
  };
  for (const Case& c : cases) {
    TablesFixture f(4u << 20);
    MatchState& ms = f.ms;
    // A nonzero earlier salt makes the two outcomes distinguishable: a context mixes it into a new
    // salt, while a dictionary resets it to 0.
    ms.rowSalt = 99;
    ASSERT_EQ(resetMatchState(ms, f.ws, c.cp, c.row, zeroTables, resetIndices, c.target), 0u) << c.what;
    EXPECT_NE(ms.primaryTable, nullptr) << c.what;
    EXPECT_EQ(ms.secondaryTable != nullptr, c.secondary) << c.what;
    EXPECT_EQ(ms.threeByteTable != nullptr, c.three) << c.what;
    EXPECT_EQ(ms.rowTags != nullptr, c.tags) << c.what;
    EXPECT_EQ(ms.priceState.nodes != nullptr, c.parser) << c.what;
    for (uint32_t i = 0; i < (1u << c.cp.hashTableLog); ++i) ASSERT_EQ(ms.primaryTable[i], 0u) << c.what;
    if (c.tags) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(ms.rowTags) % 64, 0u);
      // A search depth of 4 gives rows of 2^4 = 16 entries, so a table of 2^13 entries splits into
      // 2^9 rows.
      EXPECT_EQ(ms.rowCountLog, c.cp.hashTableLog - 4);
      uint64_t const salt = c.target == forDictionary ? 0 : saltMix(99, 8) ^ saltMix(0, 4);
      EXPECT_EQ(ms.rowSalt, salt) << c.what;
    }
    EXPECT_EQ(ms.insertCursor, 2u);
    EXPECT_EQ(ms.params.strategy, c.cp.strategy);
  }
}

TEST(ResetMatchState, TooSmallAWorkspaceIsAnAllocationError) {
  // The workspace has 16 KiB and the tables need 48 KiB, so the reset must report the shortage
  // through its return value.
  TablesFixture f(16384);
  VARN_CParams const cp{17, 12, 13, 1, 5, 0, VARN_doubleFast};  // 32 KiB + 16 KiB of tables
  EXPECT_EQ(errorCode(resetMatchState(f.ms, f.ws, cp, VARN_switchOff, zeroTables, resetIndices, forContext)),
            VARN_errOutOfMemory);
}

TEST(ResetMatchState, ContinuingKeepsTablesAndCountsOn) {
  TablesFixture f(1u << 20);
  VARN_CParams const cp{17, 12, 13, 1, 5, 0, VARN_doubleFast};
  MatchState& ms = f.ms;
  ASSERT_EQ(resetMatchState(ms, f.ws, cp, VARN_switchOff, zeroTables, resetIndices, forContext), 0u);
  std::vector<uint8_t> src(1000);
  windowUpdate(ms.window, src.data(), src.size(), false);
  ms.primaryTable[10] = 500;
  // Clearing the workspace lets the next reset take its tables from the same memory again. Without
  // it the kept-tables check on slot 10 would look at a different place.
  f.ws.clear();
  ASSERT_EQ(resetMatchState(ms, f.ws, cp, VARN_switchOff, keepTables, continueIndices, forContext), 0u);
  EXPECT_EQ(ms.primaryTable[10], 500u) << "kept tables";
  // The 1000 bytes took indices 2 to 1001, so the next index is 1002 and both starts move there.
  // The kept entry 500 is now below validStartIndex, which is why old tables need no clearing when
  // indices continue.
  EXPECT_EQ(ms.window.segmentStartIndex, 1002u) << "history forgotten, indices continue";
  EXPECT_EQ(ms.window.validStartIndex, 1002u);
  EXPECT_EQ(ms.insertCursor, 1002u);
  f.ws.clear();
  ASSERT_EQ(resetMatchState(ms, f.ws, cp, VARN_switchOff, zeroTables, resetIndices, forContext), 0u);
  EXPECT_EQ(ms.primaryTable[10], 0u) << "a fresh index space zeroes its tables";
  EXPECT_EQ(ms.window.segmentStartIndex, 2u);
}

TEST(ResetMatchState, RowTagsOfAContextAreNotClearedOnReuse) {
  TablesFixture f(4u << 20);
  VARN_CParams const cp{17, 12, 13, 4, 5, 0, VARN_lazy};
  MatchState& ms = f.ms;
  ASSERT_EQ(resetMatchState(ms, f.ws, cp, VARN_switchOn, zeroTables, resetIndices, forContext), 0u);
  ms.rowTags[100] = 0x5A;
  uint64_t const salt = ms.rowSalt;
  f.ws.clear();
  ASSERT_EQ(resetMatchState(ms, f.ws, cp, VARN_switchOn, zeroTables, resetIndices, forContext), 0u);
  // A tag only proposes a slot, and the entry behind it was zeroed, which is below any valid
  // index. A leftover tag can thus cost a wasted check but not give a wrong match, and the new
  // salt makes such accidental hits rarer.
  EXPECT_EQ(ms.rowTags[100], 0x5A);
  EXPECT_NE(ms.rowSalt, salt) << "a new salt instead";
}

// --- Dictionary content ---------------------------------------------------------------

TEST(DictionaryContent, LimitsOfLargeDictionaries) {
  std::vector<uint8_t> dict(20u << 20, 'a');
  CCtxParams params;
  initCCtxParams(params, 1);
  {
    TablesFixture f(64u << 20);
    VARN_CParams const cp{27, 22, 22, 1, 5, 0, VARN_fast};
    ASSERT_EQ(resetMatchState(f.ms, f.ws, cp, VARN_switchOff, zeroTables, resetIndices, forDictionary), 0u);
    EXPECT_EQ(loadDictionaryContent(f.ms, f.ws, params, dict.data(), dict.size(), denseLoad, fillForDictionary),
              0u);
    const uint8_t* const end = dict.data() + dict.size();
    // Tagged entries keep 8 bits for the tag and 24 for the index. Indexing starts at 2, so
    // 16777214 bytes run up to index 2^24 - 1, the largest that fits, and the end index is 2^24.
    // Of the 20971520 bytes the first 4194306 are left out of the window.
    EXPECT_EQ(f.ms.window.origin + f.ms.window.segmentStartIndex, end - 16777214) << "tagged: last 2^24 - 2";
    EXPECT_EQ(f.ms.insertCursor, indexOf(f.ms.window, end));
    EXPECT_EQ(f.ms.dictEndIndex, indexOf(f.ms.window, end));
    EXPECT_EQ(f.ms.dictEndIndex, 1u << 24) << "every indexed position stays below 2^24";
  }
  {
    TablesFixture f(64u << 20);
    // The lazy2 chain tables hold plain indices, so the 24-bit limit does not apply. Only the
    // amount inserted is limited, and bytes that are not indexed can still be reached when a match
    // is extended backwards into them.
    VARN_CParams const cp{27, 21, 20, 4, 5, 0, VARN_lazy2};
    ASSERT_EQ(resetMatchState(f.ms, f.ws, cp, VARN_switchOff, zeroTables, resetIndices, forDictionary), 0u);
    // The indexed part would be the last 8 << 21 bytes; the window keeps all.
    loadDictionaryContent(f.ms, f.ws, params, dict.data(), dict.size(), denseLoad, fillForDictionary);
    EXPECT_EQ(f.ms.window.origin + f.ms.window.segmentStartIndex, dict.data());
  }
}

TEST(DictionaryContent, TinyDictionarySetsTheWindowOnly) {
  TablesFixture f(1u << 20);
  VARN_CParams const cp{17, 12, 13, 1, 5, 0, VARN_fast};
  ASSERT_EQ(resetMatchState(f.ms, f.ws, cp, VARN_switchOff, zeroTables, resetIndices, forContext), 0u);
  uint8_t dict[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  CCtxParams params;
  initCCtxParams(params, 1);
  params.prefixDeterminism = 1;
  EXPECT_EQ(loadDictionaryContent(f.ms, f.ws, params, dict, 8, sparseLoad, fillForContext), 0u);
  // The end index is 2 + 8 = 10 although no position is inserted. The dictionary still counts as
  // history, so offsets into it remain possible.
  EXPECT_EQ(f.ms.dictEndIndex, indexOf(f.ms.window, dict + 8));
  EXPECT_EQ(f.ms.insertCursor, indexOf(f.ms.window, dict)) << "nothing inserted";
  EXPECT_TRUE(f.ms.forceNewSegment);
  // The same bytes are loaded again with only the strict window added. A dictEndIndex of 0 means
  // no dictionary in force, so the usual distance limit applies to these bytes as well.
  params.strictWindow = 1;
  loadDictionaryContent(f.ms, f.ws, params, dict, 8, sparseLoad, fillForContext);
  EXPECT_EQ(f.ms.dictEndIndex, 0u) << "a strict window never extends into the dictionary";
}

// --- Hashing and counting ---------------------------------------------------------------

TEST(Hashing, KnownValuesAndCoveredBytes) {
  // The fixed values pin down multiplier, shift and byte order for each length. A round trip would
  // not notice such a change, since a different hash still yields valid, only different, matches.
  uint8_t const bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Reference values computed independently from the multiplicative
  // definitions.
  EXPECT_EQ(hash3Ptr(bytes, 17), 0x17843u);
  EXPECT_EQ(hashBytes(bytes, 20, 4), 0x3e3ddu);
  EXPECT_EQ(hashBytes(bytes, 22, 5), 0x15c5e9u);
  EXPECT_EQ(hashBytes(bytes, 22, 6), 0x40c48u);
  EXPECT_EQ(hashBytes(bytes, 22, 7), 0xedceu);
  EXPECT_EQ(hashBytes(bytes, 22, 8), 0x3f551eu);
  EXPECT_EQ(hashBytesSalted(bytes, 16, 4, 0x1234567890ABCDEFull), 0xae96u);
  EXPECT_EQ(hashBytes(bytes, 20, 3), hashBytes(bytes, 20, 4)) << "length 3 outside its table hashes 4 bytes";
  // A salt of 0 gives the plain hash, so a row dictionary, whose salt is reset to 0, can be
  // searched with the unsalted function.
  EXPECT_EQ(hashBytesSalted(bytes, 22, 6, 0), hashBytes(bytes, 22, 6));

  // Each hash depends on exactly its first `length` bytes.
  for (unsigned length = 4; length <= 8; ++length) {
    for (unsigned changed = 0; changed < 8; ++changed) {
      uint8_t other[8];
      std::memcpy(other, bytes, 8);
      other[changed] ^= 0x40;
      // The full 32 bits are compared because a narrow hash could map two different inputs to one
      // value by chance and hide a covered byte. The inputs are fixed, so the outcome is the same
      // on every run.
      bool const differs = hashBytes(bytes, 32, length) != hashBytes(other, 32, length);
      EXPECT_EQ(differs, changed < length) << "length " << length << " byte " << changed;
    }
  }
  uint8_t other[4] = {1, 2, 3, 99};
  EXPECT_EQ(hash3Ptr(bytes, 20), hash3Ptr(other, 20)) << "the three-byte hash ignores the fourth byte";
  // The bound is computed in 64 bits because a 32-bit shift by 32 would be undefined for the last
  // round.
  for (unsigned bits = 1; bits <= 32; ++bits) EXPECT_LT(hashBytes(bytes, bits, 8), uint64_t(1) << bits);
}

TEST(Hashing, TaggedEntries) {
  uint32_t table[16] = {};
  // The low 8 bits of the hash are the tag and the rest is the slot, here 9. The entry stores the
  // index above the tag, so an index must stay below 2^24. Flipping bit 0 keeps the slot but turns
  // the tag 0xA7 into 0xA6, and the candidate is rejected without reading its bytes.
  size_t const h = (size_t(9) << kTagBits) | 0xA7;
  storeTagged(table, h, 12345);
  EXPECT_EQ(table[9], (12345u << 8) | 0xA7);
  EXPECT_TRUE(tagMatches(table[9], h));
  EXPECT_FALSE(tagMatches(table[9], h ^ 1));
}

// Serves as the plain reference for countMatchLength. Only p is checked against limit, so m must
// have at least limit - p readable bytes.
size_t naiveCount(const uint8_t* p, const uint8_t* m, const uint8_t* limit) {
  size_t n = 0;
  while (p + n < limit && p[n] == m[n]) ++n;
  return n;
}

TEST(MatchCounting, AgreesWithByteComparisonAndNeverPassesTheLimit) {
  std::mt19937 rng(5);
  // The sizes lie on both sides of 8 bytes, so that counting by whole words, the leftover tail and
  // inputs shorter than a word are all exercised.
  for (size_t size : {size_t(1), size_t(3), size_t(7), size_t(8), size_t(9), size_t(15), size_t(64), size_t(300)}) {
    GuardedBuffer in(size);
    GuardedBuffer match(size);
    for (int trial = 0; trial < 200; ++trial) {
      for (size_t i = 0; i < size; ++i) in.data()[i] = match.data()[i] = uint8_t(rng() % 3);
      size_t const start = rng() % size;
      // Both buffers hold the same bytes, so about half the trials match right up to the limit.
      // The others differ in one bit at or after start, which puts the end of the match at a known
      // place. start is below size, so the modulus is at least 1.
      if (rng() % 2) match.data()[start + rng() % (size - start)] ^= 1;
      // Both buffers end at a guard page, so any read past limit faults.
      ASSERT_EQ(countMatchLength(in.data() + start, match.data() + start, in.data() + size),
                naiveCount(in.data() + start, match.data() + start, in.data() + size))
          << size << " " << start;
    }
  }
}

TEST(MatchCounting, AcrossTheTwoSegments) {
  // External segment ends with "abcdef"; the current segment starts with
  // "ghij" and the input reads "abcdefghijX".
  GuardedBuffer ext(std::string("xxabcdef").data(), 8);
  GuardedBuffer cur(std::string("ghijklmnabcdefghijX").data(), 19);
  const uint8_t* const input = cur.data() + 8;
  const uint8_t* const iEnd = cur.data() + 19;
  // Six bytes, "abcdef", match up to the end of the external segment. The comparison then goes on
  // at the start of the current segment, where "ghij" adds four before X meets k, which gives 10.
  EXPECT_EQ(count2Segments(input, ext.data() + 2, iEnd, ext.data() + 8, cur.data()), 10u);
  // A mismatch inside the external segment stops there.
  GuardedBuffer ext2(std::string("xxabcXef").data(), 8);
  // The mismatch comes after "abc", before the external segment ends. The count must stop at 3 and
  // not go on in the current segment, although the bytes there could match.
  EXPECT_EQ(count2Segments(input, ext2.data() + 2, iEnd, ext2.data() + 8, cur.data()), 3u);
  // The input ends before the external segment does.
  EXPECT_EQ(count2Segments(input, ext.data() + 2, input + 4, ext.data() + 8, cur.data()), 4u);
}

TEST(Dispatch, EveryCellIsCallableAndMissingFindersReportAnError) {
  std::vector<uint8_t> lit(64);
  StoredSeq seqs[4];
  SeqStore store{seqs, seqs, lit.data(), lit.data(), nullptr, nullptr, nullptr, 4, 32, longNone, 0};
  // This state has no tables, so a real finder must not run on it. The loop calls only the cells
  // that hasBlockCompressor reports as missing, and their function returns an error without
  // needing any table.
  MatchState ms{};
  uint32_t rep[3] = {1, 4, 8};
  uint8_t src[16] = {};
  for (unsigned strategy = 0; strategy <= 9; ++strategy) {
    for (VARN_Switch row : {VARN_switchOff, VARN_switchOn}) {
      for (DictMode mode : {noDict, extDict, dictMatchState, dedicatedDictSearch}) {
        BlockMatchFinder f = selectBlockCompressor(strategy, row, mode, detectCpuFeatures());
        // A missing combination yields a function that reports an error instead of a null pointer,
        // so a caller can call the result without testing it first.
        ASSERT_NE(f, nullptr);
        if (!hasBlockCompressor(strategy, row, mode)) {
          EXPECT_EQ(errorCode(f(ms, store, rep, src, sizeof src)), VARN_errUnsupportedParameter);
        }
      }
    }
  }
  EXPECT_FALSE(hasBlockCompressor(1, VARN_switchOff, dedicatedDictSearch)) << "no dedicated search for fast";
  // Strategy 12 is past the range the loop covers, so the query has to check the number itself
  // before it looks anything up.
  EXPECT_FALSE(hasBlockCompressor(12, VARN_switchOff, noDict));
}

}  // namespace
}  // namespace varn
