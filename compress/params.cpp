// Level tables, level selection, adjustment to the input and dictionary
// sizes, and the automatic resolutions of the parameter switches.
#include "compress/params.h"

#include <cstring>

#include "common/error.h"
#include "common/mem.h"

namespace varn {
namespace {

// One row of the level tables. The logs all fit 8 bits, but targetLength needs 16 because rows go
// up to 999. The table rows are positional initialisers and levelTableRow hands the fields on in
// the same order, so fields cannot be reordered here alone.
struct Row {
  uint8_t windowLog, chainLog, hashLog, searchLog, minMatch;
  uint16_t targetLength;
  uint8_t strategy;
};

// Four size classes of 23 rows; row r serves level r, row 0 every negative
// level. Class 0: above 256 KiB or unknown; 1: up to 256 KiB; 2: up to
// 128 KiB; 3: up to 16 KiB.
constexpr Row kLevelTables[4][kMaxCLevel + 1] = {
    {
        {19, 12, 13, 1, 6, 1, VARN_fast},
        {19, 13, 14, 1, 7, 0, VARN_fast},
        {20, 15, 16, 1, 6, 0, VARN_fast},
        {21, 16, 17, 1, 5, 0, VARN_doubleFast},
        {21, 18, 18, 1, 5, 0, VARN_doubleFast},
        {21, 18, 19, 3, 5, 2, VARN_greedy},
        {21, 18, 19, 3, 5, 4, VARN_lazy},
        {21, 19, 20, 4, 5, 8, VARN_lazy},
        {21, 19, 20, 4, 5, 16, VARN_lazy2},
        {22, 20, 21, 4, 5, 16, VARN_lazy2},
        {22, 21, 22, 5, 5, 16, VARN_lazy2},
        {22, 21, 22, 6, 5, 16, VARN_lazy2},
        {22, 22, 23, 6, 5, 32, VARN_lazy2},
        {22, 22, 22, 4, 5, 32, VARN_btlazy2},
        {22, 22, 23, 5, 5, 32, VARN_btlazy2},
        {22, 23, 23, 6, 5, 32, VARN_btlazy2},
        {22, 22, 22, 5, 5, 48, VARN_btopt},
        {23, 23, 22, 5, 4, 64, VARN_btopt},
        {23, 23, 22, 6, 3, 64, VARN_btultra},
        {23, 24, 22, 7, 3, 256, VARN_btultra2},
        {25, 25, 23, 7, 3, 256, VARN_btultra2},
        {26, 26, 24, 7, 3, 512, VARN_btultra2},
        {27, 27, 25, 9, 3, 999, VARN_btultra2},
    },
    {
        {18, 12, 13, 1, 5, 1, VARN_fast},
        {18, 13, 14, 1, 6, 0, VARN_fast},
        {18, 14, 14, 1, 5, 0, VARN_doubleFast},
        {18, 16, 16, 1, 4, 0, VARN_doubleFast},
        {18, 16, 17, 3, 5, 2, VARN_greedy},
        {18, 17, 18, 5, 5, 2, VARN_greedy},
        {18, 18, 19, 3, 5, 4, VARN_lazy},
        {18, 18, 19, 4, 4, 4, VARN_lazy},
        {18, 18, 19, 4, 4, 8, VARN_lazy2},
        {18, 18, 19, 5, 4, 8, VARN_lazy2},
        {18, 18, 19, 6, 4, 8, VARN_lazy2},
        {18, 18, 19, 5, 4, 12, VARN_btlazy2},
        {18, 19, 19, 7, 4, 12, VARN_btlazy2},
        {18, 18, 19, 4, 4, 16, VARN_btopt},
        {18, 18, 19, 4, 3, 32, VARN_btopt},
        {18, 18, 19, 6, 3, 128, VARN_btopt},
        {18, 19, 19, 6, 3, 128, VARN_btultra},
        {18, 19, 19, 8, 3, 256, VARN_btultra},
        {18, 19, 19, 6, 3, 128, VARN_btultra2},
        {18, 19, 19, 8, 3, 256, VARN_btultra2},
        {18, 19, 19, 10, 3, 512, VARN_btultra2},
        {18, 19, 19, 12, 3, 512, VARN_btultra2},
        {18, 19, 19, 13, 3, 999, VARN_btultra2},
    },
    {
        {17, 12, 12, 1, 5, 1, VARN_fast},
        {17, 12, 13, 1, 6, 0, VARN_fast},
        {17, 13, 15, 1, 5, 0, VARN_fast},
        {17, 15, 16, 2, 5, 0, VARN_doubleFast},
        {17, 17, 17, 2, 4, 0, VARN_doubleFast},
        {17, 16, 17, 3, 4, 2, VARN_greedy},
        {17, 16, 17, 3, 4, 4, VARN_lazy},
        {17, 16, 17, 3, 4, 8, VARN_lazy2},
        {17, 16, 17, 4, 4, 8, VARN_lazy2},
        {17, 16, 17, 5, 4, 8, VARN_lazy2},
        {17, 16, 17, 6, 4, 8, VARN_lazy2},
        {17, 17, 17, 5, 4, 8, VARN_btlazy2},
        {17, 18, 17, 7, 4, 12, VARN_btlazy2},
        {17, 18, 17, 3, 4, 12, VARN_btopt},
        {17, 18, 17, 4, 3, 32, VARN_btopt},
        {17, 18, 17, 6, 3, 256, VARN_btopt},
        {17, 18, 17, 6, 3, 128, VARN_btultra},
        {17, 18, 17, 8, 3, 256, VARN_btultra},
        {17, 18, 17, 10, 3, 512, VARN_btultra},
        {17, 18, 17, 5, 3, 256, VARN_btultra2},
        {17, 18, 17, 7, 3, 512, VARN_btultra2},
        {17, 18, 17, 9, 3, 512, VARN_btultra2},
        {17, 18, 17, 11, 3, 999, VARN_btultra2},
    },
    {
        {14, 12, 13, 1, 5, 1, VARN_fast},
        {14, 14, 15, 1, 5, 0, VARN_fast},
        {14, 14, 15, 1, 4, 0, VARN_fast},
        {14, 14, 15, 2, 4, 0, VARN_doubleFast},
        {14, 14, 14, 4, 4, 2, VARN_greedy},
        {14, 14, 14, 3, 4, 4, VARN_lazy},
        {14, 14, 14, 4, 4, 8, VARN_lazy2},
        {14, 14, 14, 6, 4, 8, VARN_lazy2},
        {14, 14, 14, 8, 4, 8, VARN_lazy2},
        {14, 15, 14, 5, 4, 8, VARN_btlazy2},
        {14, 15, 14, 9, 4, 8, VARN_btlazy2},
        {14, 15, 14, 3, 4, 12, VARN_btopt},
        {14, 15, 14, 4, 3, 24, VARN_btopt},
        {14, 15, 14, 5, 3, 32, VARN_btultra},
        {14, 15, 15, 6, 3, 64, VARN_btultra},
        {14, 15, 15, 7, 3, 256, VARN_btultra},
        {14, 15, 15, 5, 3, 48, VARN_btultra2},
        {14, 15, 15, 6, 3, 128, VARN_btultra2},
        {14, 15, 15, 7, 3, 256, VARN_btultra2},
        {14, 15, 15, 8, 3, 256, VARN_btultra2},
        {14, 15, 15, 8, 3, 512, VARN_btultra2},
        {14, 15, 15, 9, 3, 512, VARN_btultra2},
        {14, 15, 15, 10, 3, 999, VARN_btultra2},
    },
};

// Bit length of v: the position of its highest set bit plus one (0 for 0).
inline unsigned bitLengthOf(uint32_t v) { return v == 0 ? 0 : highBit32(v) + 1; }

template <typename T>
constexpr T clampTo(T v, T lo, T hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// The caller's unsigned fields may carry negative ints cast to unsigned: they
// count as below the lower bound.
inline unsigned clampField(unsigned v, unsigned lo, unsigned hi) {
  // The signed view catches the negative ints: 0xFFFFFFFF reads as -1 and gives lo. Compared as
  // unsigned it would exceed hi and be clamped to the wrong end.
  int const s = int(v);
  if (s < int(lo)) return lo;
  if (v > hi) return hi;
  return v;
}

}  // namespace

void initCCtxParams(CCtxParams& params, int level) {
  std::memset(&params, 0, sizeof params);
  params.level = level;
  params.frameParams.storeContentSize = 1;
}

// Widens a packed row into the public struct. Neither index is checked: sizeClass must be 0..3 and
// row 0..kMaxCLevel, which sizeClassOf and the clamping in getCParamsInternal ensure.
VARN_CParams levelTableRow(unsigned sizeClass, unsigned row) {
  Row const& r = kLevelTables[sizeClass][row];
  return VARN_CParams{r.windowLog, r.chainLog, r.hashLog, r.searchLog, r.minMatch, r.targetLength, r.strategy};
}

unsigned sizeClassOf(uint64_t size) {
  if (size == kUnknownSrcSize) return 0;
  // The limits are nested and inclusive, so the number of limits met is the class: 100000 meets
  // the first two and gives 2, 16384 meets all three and gives 3, 262145 meets none and gives 0.
  return unsigned(size <= 262144) + unsigned(size <= 131072) + unsigned(size <= 16384);
}

// Steps run in a fixed order: the window shrinks first, the tables are then limited by that
// window, and only afterwards is the window raised to its minimum. Apart from that last raise,
// parameters are only ever lowered.
VARN_CParams adjustCParamsInternal(VARN_CParams cp, uint64_t srcSize, size_t dictSize,
                                   CParamMode mode, VARN_Switch rowMatching) {
  constexpr uint64_t kMaxWindowResize = uint64_t(1) << 30;
  uint64_t dict = dictSize;
  if (mode == paramsForAttach) dict = 0;
  // A digested dictionary is built before its inputs are known. Assuming a small source lets both
  // shrinking steps below run, so the tables follow the dictionary: 10000 bytes count as 10513 in
  // total and limit the window log to 14. Left unknown, the size would skip both steps.
  if (mode == paramsForCDict && dict > 0 && srcSize == kUnknownSrcSize) srcSize = 513;

  // Shrink the window to what the input and dictionary can fill.
  if (srcSize <= kMaxWindowResize && dict <= kMaxWindowResize) {
    uint32_t const total = uint32_t(srcSize + dict);
    // Rounds log2 of the total up: 64 gives 6, 65 gives 7, 100000 gives 17. The branch for small
    // totals also keeps total - 1 from wrapping when the total is 0.
    unsigned const srcLog = total < 64 ? 6 : bitLengthOf(total - 1);
    if (cp.windowSizeLog > srcLog) cp.windowSizeLog = srcLog;
  }
  // Tables never need to cover more than the dictionary plus the window.
  if (srcSize != kUnknownSrcSize) {
    unsigned dictAndWindowLog = cp.windowSizeLog;
    if (dict != 0) {
      uint64_t const windowSize = uint64_t(1) << cp.windowSizeLog;
      // The first comparison guards the sum in the second against wrapping past 2^64. When the
      // window already spans dictionary and input together, the dictionary needs no extra table
      // space.
      if (srcSize <= kUnknownSrcSize - dict && windowSize >= dict + srcSize) {
        dictAndWindowLog = cp.windowSizeLog;
      } else if (windowSize >= (uint64_t(1) << 31) || dict >= (uint64_t(1) << 31) - windowSize) {
        // windowSize + dict >= 2^31, tested without wrapping
        dictAndWindowLog = 31;
      } else {
        // Example: a window of 2^17 with a dictionary and a source of 100000 bytes each cannot
        // span both, so 131072 + 100000 = 231072 positions give log 18.
        dictAndWindowLog = bitLengthOf(uint32_t(windowSize + dict - 1));
      }
    }
    // The hash table may have up to twice as many entries as there are positions to cover; the
    // chain table is limited by its cycle instead.
    if (cp.hashTableLog > dictAndWindowLog + 1) cp.hashTableLog = dictAndWindowLog + 1;
    unsigned const cycle = cycleLog(cp.chainTableLog, cp.strategy);
    // Lowering the log by the excess works for chains and trees alike. A tree table of log 24 has
    // cycle 23; with a limit of 17 it loses 6 and becomes 18, whose cycle is 17.
    if (cycle > dictAndWindowLog) cp.chainTableLog -= cycle - dictAndWindowLog;
  }
  // Done after the table limits, so raising a tiny window to the minimum does not enlarge the
  // tables.
  if (cp.windowSizeLog < kWindowLogMin) cp.windowSizeLog = kWindowLogMin;

  if (mode == paramsForCDict && (cp.strategy == VARN_fast || cp.strategy == VARN_doubleFast)) {
    if (cp.hashTableLog > kTaggedTableLogMax) cp.hashTableLog = kTaggedTableLogMax;
    if (cp.chainTableLog > kTaggedTableLogMax) cp.chainTableLog = kTaggedTableLogMax;
  }
  // The row matcher's hash carries an 8-bit tag and the row index above the
  // slot bits; both must fit 32 bits.
  if (rowMatching != VARN_switchOff && usesRowMatcher(cp.strategy)) {
    unsigned const rowLog = clampTo(cp.searchDepthLog, 4u, 6u);
    // The hash needs hashTableLog - rowLog bits for the row plus 8 for the tag. With
    // searchDepthLog 5 the limit is 29, and 29 - 5 + 8 is exactly 32.
    unsigned const maxHashLog = 24 + rowLog;
    if (cp.hashTableLog > maxHashLog) cp.hashTableLog = maxHashLog;
  }
  return cp;
}

// Two sizes are in play: the combined rowSize only picks the table, while the adjustment at the
// end receives the original srcSize and dictSize and applies its own rules for the mode.
VARN_CParams getCParamsInternal(int level, uint64_t srcSize, size_t dictSize, CParamMode mode) {
  // The size that chooses the table: an unknown source with a dictionary is
  // taken as dictSize + 499 (the unknown marker plus 500 wraps around). Sums
  // that would pass 2^64 saturate to the largest class instead of wrapping.
  uint64_t const countedDict = mode == paramsForAttach ? 0 : dictSize;
  bool const unknown = srcSize == kUnknownSrcSize;
  uint64_t rowSize;
  if (unknown && countedDict == 0) rowSize = kUnknownSrcSize;
  else if (unknown) rowSize = countedDict > kUnknownSrcSize - 499 ? kUnknownSrcSize : countedDict + 499;
  else rowSize = countedDict > kUnknownSrcSize - 1 - srcSize ? kUnknownSrcSize : srcSize + countedDict;

  // Example: an unknown source with a 10000-byte dictionary counts as 10499 and lands in class 3,
  // whereas an unknown source without a dictionary stays in class 0.
  unsigned const sizeClass = sizeClassOf(rowSize);
  unsigned row;
  // Level 0 means the default level, not row 0; row 0 is reached through negative levels only.
  if (level == 0) row = kDefaultCLevel;
  else if (level < 0) row = 0;
  else if (level > kMaxCLevel) row = kMaxCLevel;
  else row = unsigned(level);

  VARN_CParams cp = levelTableRow(sizeClass, row);
  // Every negative level shares row 0 and differs only in this field: level -5 stores 5. The level
  // is clamped before it is negated. Since row 0 is VARN_fast in each class, the positive value
  // also makes literalsCompressed answer false in automatic mode.
  if (level < 0) cp.targetMatchLength = unsigned(-(level < kMinCLevel ? kMinCLevel : level));
  return adjustCParamsInternal(cp, srcSize, dictSize, mode, VARN_switchAuto);
}

// The level's parameters come first, explicit fields replace them, and the result is adjusted once
// more. Explicit values are therefore requests that a small input can still lower: a window log of
// 27 with a 1000-byte source ends at 10.
VARN_CParams getCParamsFromCCtxParams(const CCtxParams& params, uint64_t sizeHint, size_t dictSize,
                                      CParamMode mode) {
  if (sizeHint == kUnknownSrcSize && params.sourceSizeHint > 0) sizeHint = uint64_t(params.sourceSizeHint);
  VARN_CParams cp = getCParamsInternal(params.level, sizeHint, dictSize, mode);
  // Only an explicit switchOn widens the window; automatic mode is resolved later from the
  // finished parameters. An explicit window log on the next lines still takes precedence.
  if (params.ldm.mode == VARN_switchOn) cp.windowSizeLog = 27;
  VARN_CParams const& e = params.compressionParams;
  if (e.windowSizeLog) cp.windowSizeLog = e.windowSizeLog;
  if (e.chainTableLog) cp.chainTableLog = e.chainTableLog;
  if (e.hashTableLog) cp.hashTableLog = e.hashTableLog;
  if (e.searchDepthLog) cp.searchDepthLog = e.searchDepthLog;
  if (e.minMatchLength) cp.minMatchLength = e.minMatchLength;
  if (e.targetMatchLength) cp.targetMatchLength = e.targetMatchLength;
  if (e.strategy) cp.strategy = e.strategy;
  return adjustCParamsInternal(cp, sizeHint, dictSize, mode, params.rowMatching);
}

bool cparamsInBounds(const VARN_CParams& cp, ZeroField zero) {
  bool const zeroUnset = zero == ZeroField::unset;
  // Negative ints cast to unsigned are rejected here as above hi, whereas clampField turns them
  // into the lower bound.
  auto in = [zeroUnset](unsigned v, unsigned lo, unsigned hi) { return (zeroUnset && v == 0) || (v >= lo && v <= hi); };
  return in(cp.windowSizeLog, kWindowLogMin, kWindowLogMax) && in(cp.chainTableLog, kChainLogMin, kChainLogMax) &&
         in(cp.hashTableLog, kHashLogMin, kHashLogMax) && in(cp.searchDepthLog, kSearchLogMin, kSearchLogMax) &&
         in(cp.minMatchLength, kMinMatchMin, kMinMatchMax) &&
         in(cp.targetMatchLength, kTargetLengthMin, kTargetLengthMax) && in(cp.strategy, kStrategyMin, kStrategyMax);
}

size_t checkCParams(const VARN_CParams& cp) {
  return cparamsInBounds(cp, ZeroField::outOfBounds) ? 0 : error(VARN_errParameterOutOfBounds);
}

// Zero is not treated as unset here: a zero window log becomes kWindowLogMin and a zero strategy
// becomes 1. Fields meant to come from a level must be filled in before this call.
VARN_CParams clampCParams(VARN_CParams cp) {
  cp.windowSizeLog = clampField(cp.windowSizeLog, kWindowLogMin, kWindowLogMax);
  cp.chainTableLog = clampField(cp.chainTableLog, kChainLogMin, kChainLogMax);
  cp.hashTableLog = clampField(cp.hashTableLog, kHashLogMin, kHashLogMax);
  cp.searchDepthLog = clampField(cp.searchDepthLog, kSearchLogMin, kSearchLogMax);
  cp.minMatchLength = clampField(cp.minMatchLength, kMinMatchMin, kMinMatchMax);
  cp.targetMatchLength = clampField(cp.targetMatchLength, kTargetLengthMin, kTargetLengthMax);
  cp.strategy = clampField(cp.strategy, kStrategyMin, kStrategyMax);
  return cp;
}

// An explicit switchOn is returned even for strategies without a row matcher, so users of the
// result must also test usesRowMatcher, as hasSecondaryTable does. Class 3 rows have window log 14
// and thus resolve to off unless the window is set larger.
VARN_Switch resolveRowMatching(VARN_Switch mode, const VARN_CParams& cp) {
  if (mode != VARN_switchAuto) return mode;
  return usesRowMatcher(cp.strategy) && cp.windowSizeLog >= 15 ? VARN_switchOn : VARN_switchOff;
}

VARN_Switch resolveBlockSplitting(VARN_Switch mode, const VARN_CParams& cp) {
  if (mode != VARN_switchAuto) return mode;
  return cp.strategy >= VARN_btopt && cp.windowSizeLog >= 17 ? VARN_switchOn : VARN_switchOff;
}

VARN_Switch resolveLongDistanceMode(VARN_Switch mode, const VARN_CParams& cp) {
  if (mode != VARN_switchAuto) return mode;
  // Among the level tables only row 22 of class 0 has a window log of 27, and a known input must
  // exceed 2^26 bytes to keep it. Other levels get here only through explicit parameters.
  return cp.strategy >= VARN_btopt && cp.windowSizeLog >= 27 ? VARN_switchOn : VARN_switchOff;
}

uint64_t resolveBlockSizeLimit(uint64_t limit) { return limit == 0 ? kBlockSizeMax : limit; }

// Depends on the level alone, so a set built from explicit parameters with level 0 resolves to
// off.
VARN_Switch resolveExternalRepSearch(VARN_Switch mode, int level) {
  if (mode != VARN_switchAuto) return mode;
  return level >= 10 ? VARN_switchOn : VARN_switchOff;
}

bool literalsCompressed(VARN_Switch literalMode, const VARN_CParams& cp) {
  if (literalMode == VARN_switchOff) return false;
  if (literalMode == VARN_switchOn) return true;
  // Covers negative levels, whose targetMatchLength is positive, as well as explicit fast
  // parameters with a nonzero target length.
  return !(cp.strategy == VARN_fast && cp.targetMatchLength > 0);
}

// Overwrites the automatic values, so a later call with different cp changes none of these
// switches. Start from an unresolved copy when the same settings are to serve other match-finder
// parameters.
void resolveAutoSwitches(CCtxParams& params, const VARN_CParams& cp) {
  params.rowMatching = resolveRowMatching(params.rowMatching, cp);
  params.blockSplitting = resolveBlockSplitting(params.blockSplitting, cp);
  params.ldm.mode = uint32_t(resolveLongDistanceMode(VARN_Switch(params.ldm.mode), cp));
  params.blockSizeLimit = resolveBlockSizeLimit(params.blockSizeLimit);
  params.externalRepSearch = resolveExternalRepSearch(params.externalRepSearch, params.level);
}

void cctxParamsFromParams(CCtxParams& out, const VARN_Params& p, int level) {
  std::memset(&out, 0, sizeof out);
  out.compressionParams = p.cParams;
  out.frameParams = p.fParams;
  out.level = level;
  // Must come after the level is stored, because externalRepSearch is resolved from it.
  resolveAutoSwitches(out, p.cParams);
}

// Tries the dedicated layout first when it is requested, and falls back to the ordinary parameters
// when the outcome does not suit that layout.
VARN_CParams cdictCParams(const CCtxParams& params, size_t dictSize, bool* dedicatedSearch) {
  bool dedicated = params.dedicatedDictSearch;
  VARN_CParams cp;
  if (dedicated) {
    // A source size of 0, unlike the unknown marker, makes the dictionary alone decide the window
    // and tables.
    cp = getCParamsInternal(params.level, 0, dictSize, paramsForCDict);
    // Four times the hash entries make room for the packed chains. For level 4 and a 10000-byte
    // dictionary the row has hash and chain logs of 14, which would fail the test below; 16
    // against 14 passes it.
    if (usesRowMatcher(cp.strategy)) cp.hashTableLog += 2;
    VARN_CParams const& e = params.compressionParams;
    if (e.windowSizeLog) cp.windowSizeLog = e.windowSizeLog;
    if (e.chainTableLog) cp.chainTableLog = e.chainTableLog;
    if (e.hashTableLog) cp.hashTableLog = e.hashTableLog;
    if (e.searchDepthLog) cp.searchDepthLog = e.searchDepthLog;
    if (e.minMatchLength) cp.minMatchLength = e.minMatchLength;
    if (e.targetMatchLength) cp.targetMatchLength = e.targetMatchLength;
    if (e.strategy) cp.strategy = e.strategy;
  } else {
    cp = getCParamsFromCCtxParams(params, kUnknownSrcSize, dictSize, paramsForCDict);
  }
  // The dedicated layout packs chains behind hash buckets: it needs a lazy
  // strategy, more hash than chain entries, and chains the tag bits allow.
  bool const usable = usesRowMatcher(cp.strategy) && cp.hashTableLog > cp.chainTableLog &&
                      cp.chainTableLog <= kTaggedTableLogMax;
  // Recomputing drops the enlarged hash log. Without a dedicated request this merely repeats the
  // ordinary computation and gives the same values.
  if (!usable) {
    dedicated = false;
    cp = getCParamsFromCCtxParams(params, kUnknownSrcSize, dictSize, paramsForCDict);
  }
  if (dedicatedSearch) *dedicatedSearch = dedicated;
  return cp;
}

// Fills only fields that are 0, in dependency order: the window log gives the hash log, and both
// give the insert rate. Window log 27 with everything else unset yields hash log 20, insert rate
// log 7 and bucket log 3.
void ldmAdjustParameters(LdmParams& ldm, const VARN_CParams& cp) {
  ldm.windowLog = cp.windowSizeLog;
  if (ldm.minMatchLength == 0) ldm.minMatchLength = 64;
  if (ldm.hashLog == 0) ldm.hashLog = ldm.windowLog > 13 ? ldm.windowLog - 7 : 6;
  // A hash log set above the window log gives rate 0 instead of a wrapped subtraction.
  if (ldm.insertRateLog == 0) ldm.insertRateLog = ldm.windowLog < ldm.hashLog ? 0 : ldm.windowLog - ldm.hashLog;
  if (ldm.bucketLog == 0) ldm.bucketLog = 3;
  // Applies to explicit values too: bucket log 8 with hash log 6 becomes 6, since a bucket cannot
  // hold more entries than the table.
  if (ldm.bucketLog > ldm.hashLog) ldm.bucketLog = ldm.hashLog;
}

size_t ldmTableSize(const LdmParams& ldm) {
  if (ldm.mode != VARN_switchOn) return 0;
  // Repeats the bucket limit so that the shift below cannot go negative for settings that have not
  // been completed.
  unsigned const bucketLog = ldm.bucketLog < ldm.hashLog ? ldm.bucketLog : ldm.hashLog;
  // Eight bytes per hash entry plus one byte per bucket: hash log 20 and bucket log 3 give 8388608
  // + 131072 = 8519680.
  return (size_t(8) << ldm.hashLog) + (size_t(1) << (ldm.hashLog - bucketLog));
}

size_t ldmMaxSeqCount(const LdmParams& ldm, size_t maxBlockSize) {
  // The zero test avoids a division by zero when the settings have not been completed yet.
  if (ldm.mode != VARN_switchOn || ldm.minMatchLength == 0) return 0;
  // Each long-distance match covers at least minMatchLength bytes, which bounds their number: a
  // 131072-byte block with minimum 64 holds at most 2048.
  return maxBlockSize / ldm.minMatchLength;
}

}  // namespace varn
