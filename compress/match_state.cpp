// Window operations, overflow correction, table reduction, the sizing of the
// match state's tables and the indexing of dictionary content.
#include "compress/match_state.h"

#include <cstring>

#include "common/error.h"
#include "compress/hash.h"
#include "compress/match_finder.h"

namespace varn {
namespace {

// What origin points at after an index reset: any constant address does, its
// bytes are never read (indices below the segment start are never used).
constexpr uint8_t kFreshOrigin[4] = {0, 0, 0, 0};

inline uintptr_t addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

}  // namespace

void windowInit(Window& w) {
  w.origin = kFreshOrigin;
  w.extOrigin = kFreshOrigin;
  w.segmentStartIndex = kFirstIndex;
  w.validStartIndex = kFirstIndex;
  w.segmentEnd = kFreshOrigin + kFirstIndex;
  w.correctionCount = 0;
}

void windowClear(Window& w) {
  uint32_t const end = uint32_t(w.segmentEnd - w.origin);
  w.validStartIndex = end;
  w.segmentStartIndex = end;
}

uint32_t windowUpdate(Window& w, const void* src, size_t n, bool force) {
  if (n == 0) return 1;
  const uint8_t* const s = static_cast<const uint8_t*>(src);
  uint32_t contiguous = 1;
  if (s != w.segmentEnd || force) {
    // The current segment becomes the external one; indices keep counting.
    uint32_t const d = uint32_t(w.segmentEnd - w.origin);
    w.validStartIndex = w.segmentStartIndex;
    w.segmentStartIndex = d;
    w.extOrigin = w.origin;
    w.origin = s - d;
    if (w.segmentStartIndex - w.validStartIndex < kMinExternalSegment) w.validStartIndex = w.segmentStartIndex;
    contiguous = 0;
  }
  w.segmentEnd = s + n;
  // New input that overwrites the external segment's memory gives up the
  // overwritten bytes.
  uintptr_t const inEnd = addr(s) + n;
  uintptr_t const extLow = addr(w.extOrigin) + w.validStartIndex;
  uintptr_t const extHigh = addr(w.extOrigin) + w.segmentStartIndex;
  if (inEnd > extLow && addr(s) < extHigh) {
    uintptr_t const h = inEnd - addr(w.extOrigin);
    w.validStartIndex = h > w.segmentStartIndex ? w.segmentStartIndex : uint32_t(h);
  }
  return contiguous;
}

// The sums are taken in 64 bits: a dictionary end near the correction
// trigger plus a 2 GiB window does not fit 32.
void dropStaleDictionary(const Window& w, const void* blockEnd, uint32_t maxDistance, uint32_t* dictEndIndex,
                         const MatchState** attachedDict) {
  uint64_t const i = indexOf(w, blockEnd);
  if (i > uint64_t(*dictEndIndex) + maxDistance || *dictEndIndex != w.segmentStartIndex) {
    *dictEndIndex = 0;
    *attachedDict = nullptr;
  }
}

void applyWindowLimit(Window& w, const void* blockStart, uint32_t maxDistance, uint32_t* dictEndIndex,
                      const MatchState** attachedDict) {
  uint32_t const i = indexOf(w, blockStart);
  if (uint64_t(i) > uint64_t(maxDistance) + *dictEndIndex) {
    uint32_t const low = i - maxDistance;
    if (w.validStartIndex < low) w.validStartIndex = low;
    if (w.segmentStartIndex < w.validStartIndex) w.segmentStartIndex = w.validStartIndex;
    *dictEndIndex = 0;
    *attachedDict = nullptr;
  }
}

DictMode dictModeOf(const MatchState& ms) {
  if (hasExternalSegment(ms.window)) return extDict;
  if (ms.attachedDict) return ms.attachedDict->dedicatedLayout ? dedicatedDictSearch : dictMatchState;
  return noDict;
}

// Straight-line work over rows of 16 entries, so that it vectorises.
void reduceTable(uint32_t* table, uint32_t size, uint32_t correction) {
  uint32_t const threshold = correction + 2;
  for (uint32_t row = 0; row < size; row += 16) {
    for (uint32_t i = row; i < row + 16; ++i) {
      uint32_t const v = table[i];
      table[i] = v < threshold ? 0 : v - correction;
    }
  }
}

void reduceTablePreservingMarks(uint32_t* table, uint32_t size, uint32_t correction) {
  uint32_t const threshold = correction + 2;
  for (uint32_t row = 0; row < size; row += 16) {
    for (uint32_t i = row; i < row + 16; ++i) {
      uint32_t const v = table[i];
      uint32_t const reduced = v < threshold ? 0 : v - correction;
      table[i] = v == 1 ? 1 : reduced;
    }
  }
}

// The new index of x keeps its residue modulo the cycle, stays at least one
// window (and one cycle) above zero, and never lands on the special values
// 0 and 1.
uint32_t correctionFor(uint32_t cycleLogValue, uint32_t windowSizeLog, uint32_t x) {
  uint32_t const cycle = uint32_t(1) << cycleLogValue;
  uint32_t const maxDistance = uint32_t(1) << windowSizeLog;
  uint32_t const k = x & (cycle - 1);
  uint32_t const fix = k < 2 ? (cycle > 2 ? cycle : 2) : 0;
  uint32_t const newIndex = k + fix + (maxDistance > cycle ? maxDistance : cycle);
  return x - newIndex;
}

// The tables are reduced with the sizes they were reserved with (ms.params),
// which are the context's applied parameters.
void overflowCorrectIfNeeded(MatchState& ms, Workspace& ws, const void* start, const void* end) {
  if (!needsOverflowCorrection(ms, end)) return;
  VARN_CParams const& cp = ms.params;
  uint32_t const correction =
      correctionFor(cycleLog(cp.chainTableLog, cp.strategy), cp.windowSizeLog, indexOf(ms.window, start));

  Window& w = ms.window;
  w.origin += correction;
  w.extOrigin += correction;
  w.validStartIndex = w.validStartIndex < correction + 2 ? kFirstIndex : w.validStartIndex - correction;
  w.segmentStartIndex = w.segmentStartIndex < correction + 2 ? kFirstIndex : w.segmentStartIndex - correction;
  ++w.correctionCount;

  ws.forgetClean();
  reduceTable(ms.primaryTable, uint32_t(1) << cp.hashTableLog, correction);
  if (ms.secondaryTable) {
    uint32_t const size = uint32_t(1) << cp.chainTableLog;
    if (cp.strategy == VARN_btlazy2) reduceTablePreservingMarks(ms.secondaryTable, size, correction);
    else reduceTable(ms.secondaryTable, size, correction);
  }
  if (ms.threeByteHashLog) reduceTable(ms.threeByteTable, uint32_t(1) << ms.threeByteHashLog, correction);
  ws.declareClean();

  ms.insertCursor = ms.insertCursor < correction ? 0 : ms.insertCursor - correction;
  ms.dictEndIndex = 0;
  ms.attachedDict = nullptr;
}

size_t resetMatchState(MatchState& ms, Workspace& ws, const VARN_CParams& cp, VARN_Switch rowMatching,
                       TablePolicy tables, IndexPolicy indices, ResetTarget target) {
  size_t const secondaryEntries =
      hasSecondaryTable(cp, rowMatching, target, ms.dedicatedLayout) ? size_t(1) << cp.chainTableLog : 0;
  size_t const primaryEntries = size_t(1) << cp.hashTableLog;
  uint32_t const h3Log =
      target == forContext && cp.minMatchLength == 3 ? (cp.windowSizeLog < 17 ? cp.windowSizeLog : 17) : 0;
  size_t const h3Entries = h3Log ? size_t(1) << h3Log : 0;

  if (indices == resetIndices) {
    windowInit(ms.window);
    ws.forgetClean();
  }
  ms.skipInsertion = false;
  windowClear(ms.window);
  ms.insertCursor = ms.window.segmentStartIndex;
  ms.dictEndIndex = 0;
  ms.priceState.litLengthTotal = 0;
  ms.attachedDict = nullptr;
  ms.threeByteHashLog = h3Log;

  ms.primaryTable = static_cast<uint32_t*>(ws.carveTable(primaryEntries * 4));
  ms.secondaryTable = secondaryEntries ? static_cast<uint32_t*>(ws.carveTable(secondaryEntries * 4)) : nullptr;
  ms.threeByteTable = h3Entries ? static_cast<uint32_t*>(ws.carveTable(h3Entries * 4)) : nullptr;
  if (ws.failed()) return error(VARN_errOutOfMemory);
  if (tables != keepTables) ws.zeroDirtyTables();

  ms.rowTags = nullptr;
  if (rowMatching == VARN_switchOn && usesRowMatcher(cp.strategy)) {
    if (target == forContext) {
      // Tags left by an earlier use stay: a new salt makes them unlikely to
      // match the new hashes, and every candidate is verified anyway.
      ms.rowTags = static_cast<uint8_t*>(ws.carveZeroOnce(primaryEntries));
      ms.rowSalt = saltMix(ms.rowSalt, 8) ^ saltMix(uint64_t(ms.saltEntropy), 4);
    } else {
      ms.rowTags = static_cast<uint8_t*>(ws.carveAligned(primaryEntries));
      if (ms.rowTags) std::memset(ms.rowTags, 0, primaryEntries);
      ms.rowSalt = 0;
    }
    unsigned const rowLog = cp.searchDepthLog < 4 ? 4 : (cp.searchDepthLog > 6 ? 6 : cp.searchDepthLog);
    ms.rowCountLog = cp.hashTableLog - rowLog;
  }

  if (target == forContext && cp.strategy >= VARN_btopt) {
    PriceState& ps = ms.priceState;
    ps.literalCounts = static_cast<uint32_t*>(ws.carveAligned(kLiteralSymbolCount * 4));
    ps.litLengthCounts = static_cast<uint32_t*>(ws.carveAligned(kLitLengthCodeCount * 4));
    ps.matchLengthCounts = static_cast<uint32_t*>(ws.carveAligned(kMatchLengthCodeCount * 4));
    ps.offsetCodeCounts = static_cast<uint32_t*>(ws.carveAligned(kOffsetCodeCount * 4));
    ps.matchCandidates =
        static_cast<MatchCandidate*>(ws.carveAligned((kParseLengthMax + 1) * sizeof(MatchCandidate)));
    ps.nodes = static_cast<ParseNode*>(ws.carveAligned((kParseLengthMax + 1) * sizeof(ParseNode)));
  }

  ms.params = cp;
  return ws.failed() ? error(VARN_errOutOfMemory) : 0;
}

size_t loadDictionaryContent(MatchState& ms, Workspace& ws, const CCtxParams& params, const void* src,
                             size_t size, LoadMethod method, FillPurpose purpose) {
  VARN_CParams const& cp = ms.params;
  const uint8_t* s = static_cast<const uint8_t*>(src);
  const uint8_t* const e = s + size;

  // Tagged tables keep indices in 24 bits; other tables must stay clear of
  // the correction trigger.
  bool const tagged = purpose == fillForDictionary && (cp.strategy == VARN_fast || cp.strategy == VARN_doubleFast);
  size_t const maxLength = tagged ? (size_t(1) << 24) - 2 : size_t(kIndexCorrectionTrigger) - 2;
  if (size > maxLength) {
    s = e - maxLength;
    size = maxLength;
  }
  windowUpdate(ms.window, s, size, false);

  // More content than the tables can meaningfully index: only the suffix.
  if (cp.strategy < VARN_btultra) {
    unsigned const logMax = cp.hashTableLog > cp.chainTableLog ? cp.hashTableLog : cp.chainTableLog;
    size_t const indexable = size_t(8) << (logMax < 28 ? logMax : 28);
    if (size > indexable) {
      s = e - indexable;
      size = indexable;
    }
  }
  ms.insertCursor = indexOf(ms.window, s);
  ms.dictEndIndex = params.strictWindow ? 0 : indexOf(ms.window, e);
  ms.forceNewSegment = params.prefixDeterminism;
  if (size <= 8) return 0;

  overflowCorrectIfNeeded(ms, ws, s, e);

  bool const rows = params.rowMatching == VARN_switchOn && usesRowMatcher(cp.strategy) && !ms.dedicatedLayout;
  if (rows && ms.rowTags) std::memset(ms.rowTags, 0, size_t(1) << cp.hashTableLog);
  if (DictionaryIndexer index = dictionaryIndexerFor(cp.strategy, params.rowMatching, ms.dedicatedLayout))
    index(ms, e, method, purpose);

  ms.insertCursor = indexOf(ms.window, e);
  return 0;
}

}  // namespace varn
