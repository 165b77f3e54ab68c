// Compression parameters: level selection over size classes, adjustment to
// source and dictionary sizes, automatic switches, and setting, reading and
// bounding every parameter on parameter sets and contexts.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/error.h"
#include "compress/cctx.h"
#include "compress/params.h"
#include "varn.h"

namespace varn {
namespace {

// Checks the parameter code against tables of hand-worked results. Selection and adjustment are
// pure calls whose seven-field result goes through expectCParams; setters run on a parameter
// object or a bare context and are read back through the getters or the fields themselves.
// Rejected input is tested as closely as accepted input: the error code must match, and in several
// tests a byte comparison shows that nothing was written. Most rows sit on a limit or one step
// past it, so a moved threshold fails by name.
constexpr unsigned long long kUnknown = ~0ull;

// Compares field by field with non-fatal checks, so one failing row reports all the fields that
// differ. The label is the only link back to the table row, since the loops add no index.
void expectCParams(const VARN_CParams& got, const VARN_CParams& want, const char* what) {
  EXPECT_EQ(got.windowSizeLog, want.windowSizeLog) << what;
  EXPECT_EQ(got.chainTableLog, want.chainTableLog) << what;
  EXPECT_EQ(got.hashTableLog, want.hashTableLog) << what;
  EXPECT_EQ(got.searchDepthLog, want.searchDepthLog) << what;
  EXPECT_EQ(got.minMatchLength, want.minMatchLength) << what;
  EXPECT_EQ(got.targetMatchLength, want.targetMatchLength) << what;
  EXPECT_EQ(got.strategy, want.strategy) << what;
}

// Expected values worked out by hand from the level tables and the
// adjustment rules (window shrunk to the bit length of total - 1, hash at
// most one above the dictionary-and-window log, chain lowered by the excess
// of its cycle).
struct QueryCase {
  const char* what;
  int level;
  unsigned long long sizeHint;  // 0 = unknown
  size_t dictSize;
  // Braced values follow the declaration order: window, chain, hash, search depth, minimum match,
  // target length, strategy. Chain comes before hash, which is easy to swap when adding a row.
  VARN_CParams want;
};

// Example for 1000 bytes: 999 needs 10 bits, so the window is 10, the hash at most 11 and the
// chain at most 10. For 100 bytes the log is 7, giving hash 8 and chain 7, and only then is the
// window raised to its minimum of 10. At level 22 with 1 MiB the tree's cycle is the chain log
// less one, 26; that is 6 above the window of 20, so the chain drops from 27 to 21. Class limits
// are inclusive: 16384 is class 3, 16385 class 2.
const QueryCase kQueries[] = {
    {"negative level: class 0 row 0, target = -level", -5, 0, 0, {19, 12, 13, 1, 6, 5, 1}},
    {"level below the minimum", -200000, 0, 0, {19, 12, 13, 1, 6, 131072, 1}},
    {"the minimum level", -131072, 0, 0, {19, 12, 13, 1, 6, 131072, 1}},
    {"level 0 selects row 3", 0, 0, 0, {21, 16, 17, 1, 5, 0, 2}},
    {"level 3 unknown size", 3, 0, 0, {21, 16, 17, 1, 5, 0, 2}},
    {"level 23 selects row 22", 23, 0, 0, {27, 27, 25, 9, 3, 999, 9}},
    {"level 22 unknown size", 22, 0, 0, {27, 27, 25, 9, 3, 999, 9}},
    {"1000 bytes: class 3, window 10", 3, 1000, 0, {10, 10, 11, 2, 4, 0, 2}},
    {"100 bytes: srcLog 7 raised to 10", 3, 100, 0, {10, 7, 8, 2, 4, 0, 2}},
    {"1 byte", 3, 1, 0, {10, 6, 7, 2, 4, 0, 2}},
    {"16384: class 3", 1, 16384, 0, {14, 14, 15, 1, 5, 0, 1}},
    {"16385: class 2", 1, 16385, 0, {15, 12, 13, 1, 6, 0, 1}},
    {"131072: class 2", 1, 131072, 0, {17, 12, 13, 1, 6, 0, 1}},
    {"131073: class 1", 1, 131073, 0, {18, 13, 14, 1, 6, 0, 1}},
    {"262144: class 1", 1, 262144, 0, {18, 13, 14, 1, 6, 0, 1}},
    {"262145: class 0", 1, 262145, 0, {19, 13, 14, 1, 7, 0, 1}},
    {"1 MiB at level 3", 3, 1u << 20, 0, {20, 16, 17, 1, 5, 0, 2}},
    {"1 MiB at level 22: tree cycle", 22, 1u << 20, 0, {20, 21, 21, 9, 3, 999, 9}},
    {"unknown size + 4096 dictionary: class of 4595", 3, 0, 4096, {14, 14, 15, 2, 4, 0, 2}},
    {"dictionary within the window", 3, 1000, 100000, {17, 15, 16, 2, 5, 0, 2}},
    {"level 12 unknown: row cap not reached", 12, 0, 0, {22, 22, 23, 6, 5, 32, 5}},
    {"level 5 in class 3", 5, 10000, 0, {14, 14, 14, 3, 4, 4, 4}},
    {"a huge known size plus a dictionary does not wrap", 3, 0xFFFFFFFFFFFFFFFEull, 10, {21, 16, 17, 1, 5, 0, 2}},
};

// Goes through the public call, where a size hint of 0 means unknown. Level and size both vary, so
// a row covers class choice and adjustment together.
TEST(LevelSelection, GetCParamsMatchesTheTables) {
  for (const QueryCase& c : kQueries) expectCParams(VARN_getCParams(c.level, c.sizeHint, c.dictSize), c.want, c.what);
}

TEST(LevelSelection, EveryRowOfEveryClassIsReachableAndInBounds) {
  // A size deep inside each class, large enough that adjustment leaves the
  // row unchanged for class 0 (unknown size) only.
  for (int level = 1; level <= 22; ++level) {
    // With neither source nor dictionary size there is nothing to shrink to, so the result has to
    // equal the raw class 0 row.
    VARN_CParams const cp = VARN_getCParams(level, 0, 0);
    expectCParams(cp, levelTableRow(0, unsigned(level)), "class 0 row");
    // The first three sizes are the inclusive upper limits of classes 3, 2 and 1, and 2^30 falls
    // in class 0. Adjustment may have changed these rows, so they are held to the bounds rather
    // than to the table.
    for (unsigned long long size : {16384ull, 131072ull, 262144ull, 1ull << 30})
      EXPECT_EQ(VARN_checkCParams(VARN_getCParams(level, size, 0)), 0u) << level << " " << size;
  }
}

// The compression part must be what VARN_getCParams gives for the same arguments. The flags
// default to a stored content size, no checksum and a dictionary ID that is not omitted; note that
// the last flag is expressed in the negative.
TEST(LevelSelection, GetParamsAddsDefaultFrameFlags) {
  VARN_Params const p = VARN_getParams(5, 5000, 0);
  expectCParams(p.cParams, VARN_getCParams(5, 5000, 0), "same cparams");
  EXPECT_EQ(p.fParams.storeContentSize, 1);
  EXPECT_EQ(p.fParams.storeChecksum, 0);
  EXPECT_EQ(p.fParams.omitDictID, 0);
}

TEST(LevelSelection, AttachedDictionaryDoesNotInflateTables) {
  // Attach mode leaves the 100000 dictionary bytes out, so the result is that of a plain 1000-byte
  // source. Context mode counts them: 101000 bytes fall in class 2, and 100999 needs 17 bits,
  // hence window 17.
  expectCParams(getCParamsInternal(3, 1000, 100000, paramsForAttach), {10, 10, 11, 2, 4, 0, 2}, "attach");
  expectCParams(getCParamsInternal(3, 1000, 100000, paramsForContext), {17, 15, 16, 2, 5, 0, 2}, "context");
}

TEST(LevelSelection, DictionaryParametersAssume513SourceBytes) {
  // Unknown source + 1000-byte dictionary: class of 1499, then srcSize 513.
  expectCParams(getCParamsInternal(3, kUnknownSrcSize, 1000, paramsForCDict), {11, 11, 12, 2, 4, 0, 2}, "cdict");
}

struct AdjustCase {
  const char* what;
  VARN_CParams in;
  unsigned long long srcSize;  // 0 = unknown
  size_t dictSize;
  VARN_CParams want;
};

// The row cap is 24 plus the search depth held between 4 and 6: depth 3 gives 28, depth 9 gives
// 30. In the row with the window below the dictionary, 50000 + 16384 = 66384 needs 17 bits, so
// chain is cut to 17 and hash to 18 while the window stays 14. An unknown source skips that cut:
// the row with negative fields keeps hash 12 although its window is 10. Its negative fields go to
// the lower bound, so they are compared as signed values and not as huge unsigned ones.
const AdjustCase kAdjustments[] = {
    {"unknown size leaves the window", {23, 20, 20, 3, 5, 0, 3}, 0, 0, {23, 20, 20, 3, 5, 0, 3}},
    {"fields clamped into bounds", {40, 2, 40, 0, 9, 200000, 12}, 0, 0, {31, 6, 30, 1, 7, 131072, 9}},
    {"negative fields count as below", {unsigned(-1), unsigned(-3), 12, unsigned(-1), 3, 0, unsigned(-2)}, 0, 0,
     {10, 6, 12, 1, 3, 0, 1}},
    {"row matcher caps the hash log at 24 + 4", {20, 20, 30, 3, 4, 0, 5}, 0, 0, {20, 20, 28, 3, 4, 0, 5}},
    {"row cap uses search depth up to 6", {20, 20, 30, 9, 4, 0, 4}, 0, 0, {20, 20, 30, 9, 4, 0, 4}},
    {"no row cap for hash chains of btlazy2", {20, 20, 30, 3, 4, 0, 6}, 0, 0, {20, 20, 30, 3, 4, 0, 6}},
    {"window below the dictionary", {14, 20, 22, 1, 5, 0, 1}, 100000, 50000, {14, 17, 18, 1, 5, 0, 1}},
    {"huge window + dictionary is log 31", {30, 30, 30, 1, 5, 0, 7}, 1ull << 30, 1u << 30, {30, 30, 30, 1, 5, 0, 7}},
    {"source above 2^30 keeps the window", {31, 28, 28, 1, 5, 0, 1}, (1ull << 30) + 1, 0, {31, 28, 28, 1, 5, 0, 1}},
    {"tiny source", {20, 20, 20, 3, 5, 0, 2}, 10, 0, {10, 6, 7, 3, 5, 0, 2}},
};

// Unlike level selection, this starts from parameters given by the caller, which may be out of
// bounds; they are brought into range instead of being refused.
TEST(Adjustment, AdjustCParamsMatchesTheRules) {
  for (const AdjustCase& c : kAdjustments)
    expectCParams(VARN_adjustCParams(c.in, c.srcSize, c.dictSize), c.want, c.what);
}

TEST(Adjustment, RowMatchingOffLeavesTheHashLog) {
  VARN_CParams const cp{20, 20, 30, 3, 4, 0, VARN_lazy2};
  // The cap is there for the row matcher alone. Depth 3 counts as 4, so the limit is 24 + 4 = 28
  // when it is on; with it off, 30 survives. An automatic switch is treated like on for this lazy2
  // set.
  EXPECT_EQ(adjustCParamsInternal(cp, kUnknownSrcSize, 0, paramsForQuery, VARN_switchOff).hashTableLog, 30u);
  EXPECT_EQ(adjustCParamsInternal(cp, kUnknownSrcSize, 0, paramsForQuery, VARN_switchOn).hashTableLog, 28u);
  EXPECT_EQ(adjustCParamsInternal(cp, kUnknownSrcSize, 0, paramsForQuery, VARN_switchAuto).hashTableLog, 28u);
}

TEST(Adjustment, DictionaryTablesOfFastStrategiesStayTaggable) {
  for (unsigned strategy : {unsigned(VARN_fast), unsigned(VARN_doubleFast)}) {
    VARN_CParams const cp{27, 27, 27, 1, 5, 0, strategy};
    // Building dictionary tables caps both logs at 24 for these two strategies. The same input in
    // context mode keeps its hash log of 27, so the cap must stay tied to the dictionary mode.
    VARN_CParams const d = adjustCParamsInternal(cp, kUnknownSrcSize, 0, paramsForCDict, VARN_switchAuto);
    EXPECT_EQ(d.hashTableLog, 24u);
    EXPECT_EQ(d.chainTableLog, 24u);
    EXPECT_EQ(adjustCParamsInternal(cp, kUnknownSrcSize, 0, paramsForContext, VARN_switchAuto).hashTableLog, 27u);
  }
}

// A dictionary size near 2^64 once wrapped windowSize + dictSize around to a
// tiny number, giving hash and chain logs of 3 that the bounds check refuses;
// an unknown source with such a dictionary wrapped dictSize + 499 into the
// smallest size class. Sizes that large saturate: they select the largest
// class and a dictionary-and-window log of 31, so the row stays as it is.
TEST(Adjustment, RegressionSizesNearTwoTo64DoNotWrap) {
  // Chosen to wrap with row 22's window: 2^27 is 134217728, and adding it to this value gives 2^64
  // + 3, which a 64-bit sum would hold as 3.
  constexpr size_t kHugeDict = size_t(18446744073575333891ull);  // 2^64 - 134217725
  VARN_CParams const row22{27, 27, 25, 9, 3, 999, 9};
  // Level 3840 is clamped to 22, which is why row 22 is the expected result.
  expectCParams(VARN_getCParams(3840, 768, kHugeDict), row22, "getCParams, the fuzzer's input");
  expectCParams(VARN_adjustCParams(row22, 768, kHugeDict), row22, "adjustCParams");
  // Adding 499 to the largest size would wrap to 498 and pick class 3; the expected row is level 3
  // of class 0.
  expectCParams(VARN_getCParams(3, 0, ~size_t(0)), {21, 16, 17, 1, 5, 0, 2}, "unknown source, largest class");

  CCtxParams params;
  initCCtxParams(params, 22);
  for (uint64_t src : {uint64_t(768), kUnknownSrcSize, kUnknownSrcSize - 1}) {
    // The last value is the largest dictionary size to which 499 can be added without wrapping, so
    // the sizes lie on both sides of that edge.
    for (size_t dict : {kHugeDict, ~size_t(0), ~size_t(0) - 499}) {
      for (CParamMode mode : {paramsForContext, paramsForAttach, paramsForCDict, paramsForQuery}) {
        VARN_CParams const cp = getCParamsFromCCtxParams(params, src, dict, mode);
        EXPECT_EQ(VARN_checkCParams(cp), 0u) << src << " " << dict << " " << int(mode);
        // Attach mode leaves the dictionary out, so a 768-byte source may properly shrink the
        // window there. These two modes are therefore held to the bounds only, while the others
        // must keep the full window of 27.
        if (mode != paramsForAttach && mode != paramsForCDict) {
          EXPECT_EQ(cp.windowSizeLog, 27u) << src << " " << dict;
        }
      }
    }
  }
}

// Starts from a valid set and spoils one field at a time, so an error can come from that field
// alone.
TEST(Adjustment, CheckCParamsRejectsEachFieldOutOfBounds) {
  VARN_CParams const good{20, 16, 17, 1, 5, 0, 2};
  EXPECT_EQ(VARN_checkCParams(good), 0u);
  for (int field = 0; field < 7; ++field) {
    for (int side = 0; side < 2; ++side) {
      VARN_CParams cp = good;
      // Walks the struct as seven consecutive unsigned fields beginning with the window log. The
      // two tables below use the same order, so adding or moving a field means changing both
      // tables and the loop count.
      unsigned* f = &cp.windowSizeLog + field;
      // Each entry is one below the field's minimum, for example 9 for a window minimum of 10; the
      // entry for field 5 is a placeholder that the loop skips. kHigh holds one above each
      // maximum.
      static const unsigned kLow[7] = {9, 5, 5, 0, 2, 0, 0};
      static const unsigned kHigh[7] = {32, 31, 31, 31, 8, 131073, 10};
      if (side == 0 && field == 5) continue;  // target length has no value below 0
      *f = side == 0 ? kLow[field] : kHigh[field];
      EXPECT_EQ(errorCode(VARN_checkCParams(cp)), VARN_errParameterOutOfBounds) << field << " " << side;
    }
  }
}

// The order matters: 27 replaces the level's window of 21 first, and adjustment then still fits it
// to a known source, so 1 MiB ends at 20. An automatic mode does not force the window, even though
// it may later resolve to on.
TEST(ParameterSets, LongDistanceOnForcesWindow27BeforeAdjustment) {
  CCtxParams p;
  initCCtxParams(p, 3);
  EXPECT_EQ(getCParamsFromCCtxParams(p, kUnknownSrcSize, 0, paramsForContext).windowSizeLog, 21u);
  p.ldm.mode = VARN_switchOn;
  EXPECT_EQ(getCParamsFromCCtxParams(p, kUnknownSrcSize, 0, paramsForContext).windowSizeLog, 27u);
  EXPECT_EQ(getCParamsFromCCtxParams(p, 1u << 20, 0, paramsForContext).windowSizeLog, 20u);
  p.ldm.mode = VARN_switchAuto;
  EXPECT_EQ(getCParamsFromCCtxParams(p, kUnknownSrcSize, 0, paramsForContext).windowSizeLog, 21u);
  // An explicit window wins over the long-distance default.
  p.ldm.mode = VARN_switchOn;
  p.compressionParams.windowSizeLog = 24;
  EXPECT_EQ(getCParamsFromCCtxParams(p, kUnknownSrcSize, 0, paramsForContext).windowSizeLog, 24u);
}

// Fields left at 0 in the set mean "take it from the level", and nonzero ones override it. The
// size hint stands in for the source size only while that is unknown.
TEST(ParameterSets, ExplicitFieldsAndSizeHintReplaceTheLevel) {
  CCtxParams p;
  initCCtxParams(p, 3);
  p.sourceSizeHint = 1000;
  expectCParams(getCParamsFromCCtxParams(p, kUnknownSrcSize, 0, paramsForQuery), {10, 10, 11, 2, 4, 0, 2}, "hint");
  // A known size wins over the hint.
  expectCParams(getCParamsFromCCtxParams(p, 1u << 20, 0, paramsForQuery), {20, 16, 17, 1, 5, 0, 2}, "known");
  // Clearing the hint makes the size unknown again, so the checks below start from the level 3 row
  // with its chain log of 16.
  p.sourceSizeHint = 0;
  p.compressionParams.hashTableLog = 12;
  p.compressionParams.strategy = VARN_lazy;
  VARN_CParams const cp = getCParamsFromCCtxParams(p, kUnknownSrcSize, 0, paramsForQuery);
  EXPECT_EQ(cp.hashTableLog, 12u);
  EXPECT_EQ(cp.strategy, unsigned(VARN_lazy));
  EXPECT_EQ(cp.chainTableLog, 16u);
  // The set's own row-matching switch takes part in the adjustment.
  p.compressionParams.hashTableLog = 30;
  // Depth 3 gives the row cap of 28, below the explicit 30, which shows that explicit fields are
  // put in before adjustment and can still be lowered by it.
  p.compressionParams.searchDepthLog = 3;
  EXPECT_EQ(getCParamsFromCCtxParams(p, kUnknownSrcSize, 0, paramsForQuery).hashTableLog, 28u);
  p.rowMatching = VARN_switchOff;
  EXPECT_EQ(getCParamsFromCCtxParams(p, kUnknownSrcSize, 0, paramsForQuery).hashTableLog, 30u);
}

// Neighbouring rows straddle a threshold: greedy turns row matching on between windows 14 and 15,
// btopt turns splitting on between 16 and 17, and btultra2 turns long distance on between 26 and
// 27. The btlazy2 row shows that a window of 27 is not enough by itself; the strategy counts too.
TEST(AutomaticResolutions, EachRuleAtItsThresholds) {
  struct Case {
    unsigned strategy, window;
    VARN_Switch row, split, ldm;
  } const cases[] = {
      {VARN_fast, 27, VARN_switchOff, VARN_switchOff, VARN_switchOff},
      {VARN_greedy, 14, VARN_switchOff, VARN_switchOff, VARN_switchOff},
      {VARN_greedy, 15, VARN_switchOn, VARN_switchOff, VARN_switchOff},
      {VARN_lazy2, 27, VARN_switchOn, VARN_switchOff, VARN_switchOff},
      {VARN_btlazy2, 27, VARN_switchOff, VARN_switchOff, VARN_switchOff},
      {VARN_btopt, 16, VARN_switchOff, VARN_switchOff, VARN_switchOff},
      {VARN_btopt, 17, VARN_switchOff, VARN_switchOn, VARN_switchOff},
      {VARN_btultra2, 26, VARN_switchOff, VARN_switchOn, VARN_switchOff},
      {VARN_btultra2, 27, VARN_switchOff, VARN_switchOn, VARN_switchOn},
  };
  for (const Case& c : cases) {
    VARN_CParams const cp{c.window, 16, 16, 4, 4, 0, c.strategy};
    EXPECT_EQ(resolveRowMatching(VARN_switchAuto, cp), c.row) << c.strategy << "/" << c.window;
    EXPECT_EQ(resolveBlockSplitting(VARN_switchAuto, cp), c.split) << c.strategy << "/" << c.window;
    EXPECT_EQ(resolveLongDistanceMode(VARN_switchAuto, cp), c.ldm) << c.strategy << "/" << c.window;
    // Explicit settings are never overridden.
    EXPECT_EQ(resolveRowMatching(VARN_switchOff, cp), VARN_switchOff);
    EXPECT_EQ(resolveBlockSplitting(VARN_switchOn, cp), VARN_switchOn);
  }
  // A limit of 0 means unset and resolves to the full 131072 bytes; a value that was set passes
  // through.
  EXPECT_EQ(resolveBlockSizeLimit(0), 131072u);
  EXPECT_EQ(resolveBlockSizeLimit(4096), 4096u);
  // This switch depends on the level rather than on the strategy, and turns on from level 10.
  EXPECT_EQ(resolveExternalRepSearch(VARN_switchAuto, 9), VARN_switchOff);
  EXPECT_EQ(resolveExternalRepSearch(VARN_switchAuto, 10), VARN_switchOn);
  EXPECT_EQ(resolveExternalRepSearch(VARN_switchOff, 19), VARN_switchOff);

  // These are the rows of level -5 and level 1. Both use the fast strategy, but the negative level
  // carries its acceleration as a target length of 5, and automatic mode leaves literals
  // uncompressed for it. An explicit switch wins in both directions.
  VARN_CParams const negative{19, 12, 13, 1, 6, 5, VARN_fast};
  VARN_CParams const level1{19, 13, 14, 1, 7, 0, VARN_fast};
  EXPECT_FALSE(literalsCompressed(VARN_switchAuto, negative));
  EXPECT_TRUE(literalsCompressed(VARN_switchAuto, level1));
  EXPECT_TRUE(literalsCompressed(VARN_switchOn, negative));
  EXPECT_FALSE(literalsCompressed(VARN_switchOff, level1));
}

// cdictCParams returns the parameters and reports through its pointer whether the dedicated layout
// was taken, since asking for it is only a request.
TEST(AutomaticResolutions, DedicatedDictionarySearchNeedsALazyLayout) {
  CCtxParams p;
  initCCtxParams(p, 5);  // greedy
  p.dedicatedDictSearch = 1;
  bool dedicated = false;
  VARN_CParams const cp = cdictCParams(p, 100000, &dedicated);
  EXPECT_TRUE(dedicated);
  VARN_CParams expected = getCParamsInternal(5, 0, 100000, paramsForCDict);
  // The dedicated layout needs a hash log 2 higher than ordinary dictionary parameters, added
  // after they have been adjusted.
  expected.hashTableLog += 2;
  expectCParams(cp, expected, "dedicated");

  initCCtxParams(p, 1);  // fast: never dedicated
  p.dedicatedDictSearch = 1;
  // The flag is still true from the greedy call, so the next check also proves that the fallback
  // writes false instead of leaving the variable alone.
  VARN_CParams const fast = cdictCParams(p, 100000, &dedicated);
  EXPECT_FALSE(dedicated);
  expectCParams(fast, getCParamsFromCCtxParams(p, kUnknownSrcSize, 100000, paramsForCDict), "fallback");
}

// --- Single parameters ----------------------------------------------------------

struct SetCase {
  VARN_CParamId id;
  int value;
  size_t result;  // expected return (or an error)
  // For a rejected value this is what the object held before the call, so it is 0 in those rows.
  int stored;     // read back with getParameter
};

constexpr size_t kOob = error(VARN_errParameterOutOfBounds);
constexpr size_t kUnsupported = error(VARN_errUnsupportedParameter);

// Levels behave specially: 0 is stored as the default 3, out-of-range values are clamped instead
// of refused, and a negative level returns 0 because a size_t cannot carry it. Zero is accepted
// for several logs whose minimum is higher, as it means unset. Some flags turn any nonzero value
// into 1, such as 7 for the content size, while others, like stable input, refuse 2.
const SetCase kSets[] = {
    {VARN_p_level, 0, 3, 3},
    {VARN_p_level, 23, 22, 22},
    {VARN_p_level, -200000, 0, -131072},
    {VARN_p_level, -5, 0, -5},
    {VARN_p_level, 19, 19, 19},
    {VARN_p_frameFormat, 1, 1, 1},
    {VARN_p_frameFormat, 2, kOob, 0},
    {VARN_p_windowSizeLog, 0, 0, 0},
    {VARN_p_windowSizeLog, 9, kOob, 0},
    {VARN_p_windowSizeLog, 10, 10, 10},
    {VARN_p_windowSizeLog, 31, 31, 31},
    {VARN_p_windowSizeLog, 32, kOob, 0},
    {VARN_p_hashTableLog, 5, kOob, 0},
    {VARN_p_hashTableLog, 30, 30, 30},
    {VARN_p_chainTableLog, 6, 6, 6},
    {VARN_p_chainTableLog, 31, kOob, 0},
    {VARN_p_searchDepthLog, 0, 0, 0},
    {VARN_p_searchDepthLog, 30, 30, 30},
    {VARN_p_searchDepthLog, -1, kOob, 0},
    {VARN_p_minMatchLength, 2, kOob, 0},
    {VARN_p_minMatchLength, 7, 7, 7},
    {VARN_p_minMatchLength, 8, kOob, 0},
    {VARN_p_targetMatchLength, 131072, 131072, 131072},
    {VARN_p_targetMatchLength, 131073, kOob, 0},
    {VARN_p_strategy, 9, 9, 9},
    {VARN_p_strategy, 10, kOob, 0},
    {VARN_p_strategy, -1, kOob, 0},
    {VARN_p_longDistanceMode, 2, 2, 2},
    {VARN_p_longDistanceMode, 3, kOob, 0},
    {VARN_p_ldmHashTableLog, 5, kOob, 0},
    {VARN_p_ldmHashTableLog, 6, 6, 6},
    {VARN_p_ldmMinMatchLength, 3, kOob, 0},
    {VARN_p_ldmMinMatchLength, 4096, 4096, 4096},
    {VARN_p_ldmMinMatchLength, 4097, kOob, 0},
    {VARN_p_ldmBucketLog, 0, 0, 0},
    {VARN_p_ldmBucketLog, 9, kOob, 0},
    {VARN_p_ldmInsertRateLog, 25, 25, 25},
    {VARN_p_ldmInsertRateLog, 26, kOob, 0},
    {VARN_p_storeContentSize, 0, 0, 0},
    {VARN_p_storeContentSize, 7, 1, 1},
    {VARN_p_storeChecksum, -3, 1, 1},
    {VARN_p_storeDictID, 0, 0, 0},
    {VARN_p_storeDictID, 5, 1, 1},
    {VARN_p_workerCount, 0, 0, 0},
    {VARN_p_workerCount, 1, kUnsupported, 0},
    {VARN_p_strictWindow, 9, 1, 1},
    {VARN_p_dictAttachMode, 3, 3, 3},
    {VARN_p_dictAttachMode, 4, kOob, 0},
    {VARN_p_literalMode, 2, 2, 2},
    {VARN_p_literalMode, 3, kOob, 0},
    {VARN_p_targetBlockSize, 63, kOob, 0},
    {VARN_p_targetBlockSize, 64, 64, 64},
    {VARN_p_targetBlockSize, 131073, kOob, 0},
    {VARN_p_sourceSizeHint, INT_MAX, size_t(INT_MAX), INT_MAX},
    {VARN_p_sourceSizeHint, -1, kOob, 0},
    {VARN_p_dedicatedDictSearch, 2, 1, 1},
    {VARN_p_stableInput, 1, 1, 1},
    {VARN_p_stableInput, 2, kOob, 0},
    {VARN_p_stableOutput, 1, 1, 1},
    {VARN_p_sequenceDelimiters, 1, 1, 1},
    {VARN_p_checkSequences, -1, kOob, 0},
    {VARN_p_blockSplitting, 2, 2, 2},
    {VARN_p_rowMatching, 1, 1, 1},
    {VARN_p_rowMatching, 3, kOob, 0},
    {VARN_p_prefixDeterminism, 1, 1, 1},
    {VARN_p_prefetchDictTables, 2, 2, 2},
    {VARN_p_producerFallback, 1, 1, 1},
    {VARN_p_blockSizeLimit, 1023, kOob, 0},
    {VARN_p_blockSizeLimit, 1024, 1024, 1024},
    {VARN_p_blockSizeLimit, 131072, 131072, 131072},
    {VARN_p_blockSizeLimit, 131073, kOob, 0},
    {VARN_p_externalRepSearch, 2, 2, 2},
};

TEST(SingleParameters, SetReturnsTheValueInEffectAndGetReadsItBack) {
  for (const SetCase& c : kSets) {
    // A new object for each row keeps one setting from affecting the next.
    VARN_CCtxParams* p = VARN_createCCtxParams();
    ASSERT_NE(p, nullptr);
    // Initialising with level 0 stores 0 as it is, whereas setting the level to 0 would store 3.
    // The content size flag comes out as 1 and is cleared separately below.
    VARN_CCtxParams_init(p, 0);
    p->frameParams.storeContentSize = 0;  // every field starts at 0
    CCtxParams const before = *p;
    size_t const r = VARN_CCtxParams_setParameter(p, c.id, c.value);
    EXPECT_EQ(r, c.result) << c.id << " = " << c.value;
    if (isError(r)) {
      // A refused value must leave the whole object as it was, not just the field concerned, so
      // the bytes are compared against the copy taken before the call.
      EXPECT_EQ(std::memcmp(&before, p, sizeof before), 0) << "rejected set changed " << c.id;
    }
    // A value that no row expects, so a getter that reports success without writing is noticed.
    int v = -12345;
    ASSERT_EQ(VARN_CCtxParams_getParameter(p, c.id, &v), 0u) << c.id;
    EXPECT_EQ(v, c.stored) << c.id << " = " << c.value;
    VARN_freeCCtxParams(p);
  }
}

// The bounds describe real values, not the "unset" 0 that setters also take: the search depth
// starts at 1 here, yet setting 0 works. A bound does not promise support either, as mtContentCuts
// reports 0 to 1 while setting 1 is refused.
TEST(SingleParameters, BoundsOfEveryIdentifier) {
  struct B {
    VARN_CParamId id;
    int lo, hi;
  } const bounds[] = {
      {VARN_p_frameFormat, 0, 1}, {VARN_p_level, -131072, 22}, {VARN_p_windowSizeLog, 10, 31},
      {VARN_p_hashTableLog, 6, 30}, {VARN_p_chainTableLog, 6, 30}, {VARN_p_searchDepthLog, 1, 30},
      {VARN_p_minMatchLength, 3, 7}, {VARN_p_targetMatchLength, 0, 131072}, {VARN_p_strategy, 1, 9},
      {VARN_p_longDistanceMode, 0, 2}, {VARN_p_ldmHashTableLog, 6, 30}, {VARN_p_ldmMinMatchLength, 4, 4096},
      {VARN_p_ldmBucketLog, 1, 8}, {VARN_p_ldmInsertRateLog, 0, 25}, {VARN_p_storeContentSize, 0, 1},
      {VARN_p_storeChecksum, 0, 1}, {VARN_p_storeDictID, 0, 1}, {VARN_p_workerCount, 0, 0},
      {VARN_p_mtJobSize, 0, 0}, {VARN_p_jobOverlapLog, 0, 0}, {VARN_p_mtContentCuts, 0, 1},
      {VARN_p_strictWindow, 0, 1}, {VARN_p_dictAttachMode, 0, 3}, {VARN_p_literalMode, 0, 2},
      {VARN_p_targetBlockSize, 64, 131072}, {VARN_p_sourceSizeHint, 0, INT_MAX},
      {VARN_p_dedicatedDictSearch, 0, 1}, {VARN_p_stableInput, 0, 1}, {VARN_p_stableOutput, 0, 1},
      {VARN_p_sequenceDelimiters, 0, 1}, {VARN_p_checkSequences, 0, 1}, {VARN_p_blockSplitting, 0, 2},
      {VARN_p_rowMatching, 0, 2}, {VARN_p_prefixDeterminism, 0, 1}, {VARN_p_prefetchDictTables, 0, 2},
      {VARN_p_producerFallback, 0, 1}, {VARN_p_blockSizeLimit, 1024, 131072}, {VARN_p_externalRepSearch, 0, 2},
  };
  for (const B& b : bounds) {
    VARN_Bounds const got = VARN_cParam_getBounds(b.id);
    EXPECT_EQ(got.error, 0u) << b.id;
    EXPECT_EQ(got.lowerBound, b.lo) << b.id;
    EXPECT_EQ(got.upperBound, b.hi) << b.id;
  }
  // An unknown identifier must give an error in the result's own field, with both bounds at 0 so
  // that a caller who ignores the error still reads defined values.
  for (int unknown : {0, 11, 99, 108, 165, 203, 403, 501, 999, 1017, -1}) {
    VARN_Bounds const got = VARN_cParam_getBounds(VARN_CParamId(unknown));
    EXPECT_EQ(errorCode(got.error), VARN_errUnsupportedParameter) << unknown;
    EXPECT_EQ(got.lowerBound, 0);
    EXPECT_EQ(got.upperBound, 0);
  }
}

TEST(SingleParameters, MultiThreadedAndUnknownIdentifiers) {
  VARN_CCtxParams* p = VARN_createCCtxParams();
  // Zero is accepted for these three because it asks for nothing. Any read is refused, even after
  // that successful set, and the caller's variable has to keep its 77.
  for (VARN_CParamId id : {VARN_p_mtJobSize, VARN_p_jobOverlapLog, VARN_p_mtContentCuts}) {
    EXPECT_EQ(VARN_CCtxParams_setParameter(p, id, 0), 0u) << id;
    EXPECT_EQ(errorCode(VARN_CCtxParams_setParameter(p, id, 1)), VARN_errUnsupportedParameter) << id;
    int v = 77;
    EXPECT_EQ(errorCode(VARN_CCtxParams_getParameter(p, id, &v)), VARN_errUnsupportedParameter) << id;
    EXPECT_EQ(v, 77) << "output untouched";
  }
  int v = 77;
  EXPECT_EQ(errorCode(VARN_CCtxParams_setParameter(p, VARN_CParamId(12345), 0)), VARN_errUnsupportedParameter);
  EXPECT_EQ(errorCode(VARN_CCtxParams_getParameter(p, VARN_CParamId(12345), &v)), VARN_errUnsupportedParameter);
  EXPECT_EQ(v, 77);
  VARN_freeCCtxParams(p);
}

TEST(ParameterObjects, CreateResetInit) {
  VARN_CCtxParams* p = VARN_createCCtxParams();
  ASSERT_NE(p, nullptr);
  int v = 0;
  VARN_CCtxParams_getParameter(p, VARN_p_level, &v);
  EXPECT_EQ(v, 3);
  VARN_CCtxParams_getParameter(p, VARN_p_storeContentSize, &v);
  EXPECT_EQ(v, 1);

  // Init stores the level exactly as given, so 0 and 99 both survive; clamping and the default for
  // 0 belong to the parameter setter.
  EXPECT_EQ(VARN_CCtxParams_init(p, 0), 0u);
  VARN_CCtxParams_getParameter(p, VARN_p_level, &v);
  EXPECT_EQ(v, 0) << "init keeps the level unclamped";
  EXPECT_EQ(VARN_CCtxParams_init(p, 99), 0u);
  VARN_CCtxParams_getParameter(p, VARN_p_level, &v);
  EXPECT_EQ(v, 99);

  // Sets an explicit field so that reset has something to clear; the level must likewise return
  // from 99 to 3.
  VARN_CCtxParams_setParameter(p, VARN_p_hashTableLog, 20);
  EXPECT_EQ(VARN_CCtxParams_reset(p), 0u);
  VARN_CCtxParams_getParameter(p, VARN_p_hashTableLog, &v);
  EXPECT_EQ(v, 0);
  VARN_CCtxParams_getParameter(p, VARN_p_level, &v);
  EXPECT_EQ(v, 3);

  // Null is an error for reset and both init calls, but freeing null succeeds, so cleanup code
  // needs no check of its own.
  EXPECT_EQ(errorCode(VARN_CCtxParams_reset(nullptr)), VARN_errGeneric);
  EXPECT_EQ(errorCode(VARN_CCtxParams_init(nullptr, 3)), VARN_errGeneric);
  EXPECT_EQ(errorCode(VARN_CCtxParams_init_advanced(nullptr, VARN_getParams(3, 0, 0))), VARN_errGeneric);
  EXPECT_EQ(VARN_freeCCtxParams(nullptr), 0u);
  EXPECT_EQ(VARN_freeCCtxParams(p), 0u);
}

TEST(ParameterObjects, InitAdvancedValidatesThenResolvesSwitches) {
  VARN_CCtxParams* p = VARN_createCCtxParams();
  // A level other than the default lets the comparison below show that a failed call keeps earlier
  // settings, and the later check for 0 show that a successful one drops them.
  VARN_CCtxParams_setParameter(p, VARN_p_level, 7);
  VARN_Params bad = VARN_getParams(5, 0, 0);
  // One above the hash log maximum of 30, enough to make the whole set invalid.
  bad.cParams.hashTableLog = 31;
  CCtxParams const before = *p;
  EXPECT_EQ(errorCode(VARN_CCtxParams_init_advanced(p, bad)), VARN_errParameterOutOfBounds);
  EXPECT_EQ(std::memcmp(&before, p, sizeof before), 0);

  VARN_Params good = VARN_getParams(5, 0, 0);  // greedy, window 21
  good.fParams.storeChecksum = 1;
  // On success the explicit fields take the place of a level, so the level reads 0, and the
  // automatic switches are settled at once. Greedy with window 21 turns row matching on, as it is
  // above 14, and leaves splitting off because the strategy is below btopt.
  ASSERT_EQ(VARN_CCtxParams_init_advanced(p, good), 0u);
  int v = -1;
  VARN_CCtxParams_getParameter(p, VARN_p_level, &v);
  EXPECT_EQ(v, 0);
  VARN_CCtxParams_getParameter(p, VARN_p_rowMatching, &v);
  EXPECT_EQ(v, VARN_switchOn);
  VARN_CCtxParams_getParameter(p, VARN_p_blockSplitting, &v);
  EXPECT_EQ(v, VARN_switchOff);
  VARN_CCtxParams_getParameter(p, VARN_p_blockSizeLimit, &v);
  EXPECT_EQ(v, 131072);
  VARN_CCtxParams_getParameter(p, VARN_p_externalRepSearch, &v);
  EXPECT_EQ(v, VARN_switchOff) << "level 0 is below 10";
  VARN_CCtxParams_getParameter(p, VARN_p_storeChecksum, &v);
  EXPECT_EQ(v, 1);
  VARN_CCtxParams_getParameter(p, VARN_p_hashTableLog, &v);
  EXPECT_EQ(v, int(good.cParams.hashTableLog));
  VARN_freeCCtxParams(p);
}

// --- Context parameters -----------------------------------------------------------

struct ContextHolder {
  CCtx* cctx;
  ContextHolder() : cctx(static_cast<CCtx*>(std::calloc(1, sizeof(CCtx)))) {
    initCCtxParams(cctx->requested, kDefaultCLevel);
  }
  ~ContextHolder() { std::free(cctx); }
};

TEST(ContextParameters, StageRuleAllowsOnlyLiveParametersMidFrame) {
  ContextHolder h;
  VARN_CCtx* c = h.cctx;
  EXPECT_EQ(VARN_CCtx_setParameter(c, VARN_p_windowSizeLog, 20), 20u);
  // Puts the context in the middle of a frame without compressing anything. From here on, only
  // parameters that may change during a frame can be set.
  h.cctx->stream.stage = StreamingStage::collecting;
  EXPECT_EQ(errorCode(VARN_CCtx_setParameter(c, VARN_p_windowSizeLog, 21)), VARN_errOperationAtWrongStage);
  EXPECT_EQ(errorCode(VARN_CCtx_setParameter(c, VARN_p_storeChecksum, 1)), VARN_errOperationAtWrongStage);
  // The identifier is checked before the stage, so an unknown one is reported as unsupported even
  // mid-frame.
  EXPECT_EQ(errorCode(VARN_CCtx_setParameter(c, VARN_CParamId(4242), 1)), VARN_errUnsupportedParameter);
  // The value 6 lies within the bounds of all seven parameters, so one number serves the whole
  // loop.
  for (VARN_CParamId id : {VARN_p_level, VARN_p_hashTableLog, VARN_p_chainTableLog, VARN_p_searchDepthLog,
                           VARN_p_minMatchLength, VARN_p_targetMatchLength, VARN_p_strategy})
    EXPECT_EQ(VARN_CCtx_setParameter(c, id, 6), 6u) << id;
  int v = 0;
  VARN_CCtx_getParameter(c, VARN_p_windowSizeLog, &v);
  // Still 20, so the refused attempt to set 21 left no trace.
  EXPECT_EQ(v, 20);
  VARN_CCtx_getParameter(c, VARN_p_hashTableLog, &v);
  EXPECT_EQ(v, 6);
  // Being allowed at this stage does not skip the range check: 4 is below the hash log minimum of
  // 6.
  EXPECT_EQ(errorCode(VARN_CCtx_setParameter(c, VARN_p_hashTableLog, 4)), VARN_errParameterOutOfBounds);

  // Setting the compression parameters as a group is refused even though most of its fields were
  // accepted one by one above, since the group also holds the window log.
  EXPECT_EQ(errorCode(VARN_CCtx_setCParams(c, VARN_getCParams(3, 0, 0))), VARN_errOperationAtWrongStage);
  EXPECT_EQ(errorCode(VARN_CCtx_setFParams(c, VARN_FParams{1, 1, 1})), VARN_errOperationAtWrongStage);
  EXPECT_EQ(errorCode(VARN_CCtx_setPledgedSrcSize(c, 10)), VARN_errOperationAtWrongStage);
  VARN_CCtxParams* p = VARN_createCCtxParams();
  EXPECT_EQ(errorCode(VARN_CCtx_setParametersUsingCCtxParams(c, p)), VARN_errOperationAtWrongStage);
  VARN_freeCCtxParams(p);
}

TEST(ContextParameters, WorkerCountOnAStaticContext) {
  ContextHolder h;
  // Marks the context as static through its size field alone; no buffer stands behind it, so the
  // test must stay with calls that do not use one.
  h.cctx->own.staticBufferSize = 1 << 20;
  EXPECT_EQ(VARN_CCtx_setParameter(h.cctx, VARN_p_workerCount, 0), 0u);
  EXPECT_EQ(errorCode(VARN_CCtx_setParameter(h.cctx, VARN_p_workerCount, 2)), VARN_errUnsupportedParameter);
}

TEST(ContextParameters, WholeSetsAndGroupsValidateFirst) {
  ContextHolder h;
  VARN_CCtx* c = h.cctx;
  VARN_CParams bad = VARN_getCParams(3, 0, 0);
  bad.strategy = 10;
  // Both calls below must check before they write. The second also carries frame flags, which must
  // not be stored when the compression half is invalid.
  CCtxParams const before = c->requested;
  EXPECT_EQ(errorCode(VARN_CCtx_setCParams(c, bad)), VARN_errParameterOutOfBounds);
  EXPECT_EQ(errorCode(VARN_CCtx_setParams(c, VARN_Params{bad, {1, 1, 1}})), VARN_errParameterOutOfBounds);
  EXPECT_EQ(std::memcmp(&before, &c->requested, sizeof before), 0);

  VARN_CParams const good = VARN_getCParams(12, 0, 0);
  // The flags 0, 5 and 3 are stored as 0, 1 and 1, so any nonzero value counts as set.
  ASSERT_EQ(VARN_CCtx_setParams(c, VARN_Params{good, {0, 5, 3}}), 0u);
  expectCParams(c->requested.compressionParams, good, "set params");
  EXPECT_EQ(c->requested.frameParams.storeContentSize, 0);
  EXPECT_EQ(c->requested.frameParams.storeChecksum, 1);
  EXPECT_EQ(c->requested.frameParams.omitDictID, 1);

  VARN_CCtxParams* p = VARN_createCCtxParams();
  VARN_CCtxParams_setParameter(p, VARN_p_level, 9);
  // Copies the whole set over instead of merging it: the explicit strategy from level 12 is gone
  // and reads 0, which leaves the choice to level 9.
  EXPECT_EQ(VARN_CCtx_setParametersUsingCCtxParams(c, p), 0u);
  EXPECT_EQ(c->requested.level, 9);
  EXPECT_EQ(c->requested.compressionParams.strategy, 0u);
  // The pointer only has to be non-null, as it does not point to a real dictionary. The call must
  // therefore be refused before anything reads through it, and the reference is cleared before p
  // is freed.
  c->dict.cdict = reinterpret_cast<const VARN_CDict*>(p);  // any referenced digested dictionary
  EXPECT_EQ(errorCode(VARN_CCtx_setParametersUsingCCtxParams(c, p)), VARN_errOperationAtWrongStage);
  c->dict.cdict = nullptr;
  VARN_freeCCtxParams(p);

  EXPECT_EQ(VARN_CCtx_setPledgedSrcSize(c, 300), 0u);
  // The size is kept plus one, so 300 becomes 301 and 0 is free to mean unknown. The all-ones
  // value wraps round to that same 0, and a zero-filled context starts out as unknown without
  // further setup.
  EXPECT_EQ(c->frame.pledgedPlusOne, 301u);
  EXPECT_EQ(VARN_CCtx_setPledgedSrcSize(c, kUnknown), 0u);
  EXPECT_EQ(c->frame.pledgedPlusOne, 0u) << "all ones ends up as unknown";
}

// Other tests rest on these three numbers: -200000 is clamped to the minimum, 23 to the maximum,
// and a level of 0 is replaced by the default.
TEST(Levels, Limits) {
  EXPECT_EQ(VARN_minCLevel(), -131072);
  EXPECT_EQ(VARN_maxCLevel(), 22);
  EXPECT_EQ(VARN_defaultCLevel(), 3);
}

// Zero fields are filled in from the compression parameters. In both cases the insert rate log
// equals the gap between window and hash logs: 27 - 20 = 7 and 10 - 6 = 4.
TEST(LongDistanceSettings, CompletionAndSizes) {
  LdmParams ldm{VARN_switchOn, 0, 0, 0, 0, 0};
  ldmAdjustParameters(ldm, VARN_CParams{27, 20, 20, 4, 4, 0, VARN_btultra2});
  EXPECT_EQ(ldm.windowLog, 27u);
  EXPECT_EQ(ldm.minMatchLength, 64u);
  EXPECT_EQ(ldm.hashLog, 20u);
  EXPECT_EQ(ldm.insertRateLog, 7u);
  EXPECT_EQ(ldm.bucketLog, 3u);
  // Eight bytes for each of the 2^20 entries, plus one byte for each bucket: 2^(20 - 3) = 2^17 of
  // them.
  EXPECT_EQ(ldmTableSize(ldm), (size_t(8) << 20) + (size_t(1) << 17));
  // A block of 131072 bytes holds at most 131072 / 64 = 2048 matches of the minimum length.
  EXPECT_EQ(ldmMaxSeqCount(ldm, 131072), 2048u);

  // The 8 is an explicit bucket log. It is lowered to 6, the hash log found for this small window,
  // since a bucket cannot hold more entries than the table.
  LdmParams small{VARN_switchOn, 0, 8, 0, 0, 0};
  ldmAdjustParameters(small, VARN_CParams{10, 6, 6, 1, 4, 0, VARN_fast});
  EXPECT_EQ(small.hashLog, 6u);
  EXPECT_EQ(small.insertRateLog, 4u);
  EXPECT_EQ(small.bucketLog, 6u) << "bucket log never exceeds the hash log";
  // An unresolved automatic mode counts as off for both sizes, so the switch has to be resolved
  // before memory is planned.
  small.mode = VARN_switchAuto;
  EXPECT_EQ(ldmTableSize(small), 0u);
  EXPECT_EQ(ldmMaxSeqCount(small, 131072), 0u);
}

}  // namespace
}  // namespace varn
