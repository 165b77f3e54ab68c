// The match state: the window of 32-bit indices and the search tables that
// the match finders keep from one block to the next.
//
// Index space. Every byte a context has received since its last index reset
// has a 32-bit index counted from the start of the stream. Table entries hold
// indices, never pointers. Index 0 marks an empty slot and index 1 is the
// binary tree's unsorted mark, so the first byte after a reset has index 2.
// The bytes live in at most two segments:
//   current segment (prefix): indices segmentStartIndex.. at origin + index;
//   external segment: indices validStartIndex..segmentStartIndex-1 at
//   extOrigin + index (empty when the two start indices are equal).
// Indices below validStartIndex are never dereferenced.
//
// Overflow correction rebases the whole index space before indices could
// pass 2^32: every table entry drops by the same correction, which keeps each
// position's residue modulo the chain cycle so chain and tree slots stay put.
#ifndef VARN_COMPRESS_MATCH_STATE_H
#define VARN_COMPRESS_MATCH_STATE_H

#include <cstddef>
#include <cstdint>

#include "common/format.h"
#include "compress/params.h"
#include "compress/workspace.h"
#include "varn.h"

namespace varn {

struct RawSeqStore;  // long-distance candidates

enum ResetTarget : int { forDictionary = 0, forContext = 1 };
enum TablePolicy : int { zeroTables = 0, keepTables = 1 };
enum IndexPolicy : int { continueIndices = 0, resetIndices = 1 };
enum LoadMethod : int { sparseLoad = 0, denseLoad = 1 };
enum FillPurpose : int { fillForContext = 0, fillForDictionary = 1 };
enum DictMode : int { noDict = 0, extDict = 1, dictMatchState = 2, dedicatedDictSearch = 3 };

// Overflow correction runs when the end of the data to index passes this
// index (3 * 2^29 + 2^31), leaving room for one more block and a window.
constexpr uint32_t kIndexCorrectionTrigger = 0xE0000000u;
// The first index of a fresh index space: 0 and 1 are special values.
constexpr uint32_t kFirstIndex = 2;
// The shortest external segment worth keeping.
constexpr uint32_t kMinExternalSegment = 8;

struct Window {
  const uint8_t* segmentEnd;
  const uint8_t* origin;
  const uint8_t* extOrigin;
  uint32_t segmentStartIndex;
  uint32_t validStartIndex;
  uint32_t correctionCount;
};

struct MatchCandidate {
  uint32_t offsetCode;
  uint32_t length;
};

struct ParseNode {
  int32_t price;
  uint32_t offsetCode;
  uint32_t matchLength;
  uint32_t literalLength;
  uint32_t repeatOffsets[3];
};

constexpr unsigned kLiteralSymbolCount = 256;
constexpr unsigned kParseLengthMax = 4096;

enum CostMode : int { costFromStatistics = 0, costPredefined = 1 };

struct PriceState {
  uint32_t* literalCounts;
  uint32_t* litLengthCounts;
  uint32_t* matchLengthCounts;
  uint32_t* offsetCodeCounts;
  MatchCandidate* matchCandidates;
  ParseNode* nodes;
  uint32_t literalTotal, litLengthTotal, matchLengthTotal, offsetCodeTotal;
  uint32_t literalTotalCost, litLengthTotalCost, matchLengthTotalCost, offsetCodeTotalCost;
  CostMode costMode;
  const void* entropySource;
  VARN_Switch literalMode;
};

// Bytes of the optimal parser's six areas, each rounded to 64.
constexpr size_t kParserAreaBytes =
    align64(kLiteralSymbolCount * 4) + align64(kLitLengthCodeCount * 4) +
    align64(kMatchLengthCodeCount * 4) + align64(kOffsetCodeCount * 4) +
    align64((kParseLengthMax + 1) * sizeof(MatchCandidate)) + align64((kParseLengthMax + 1) * sizeof(ParseNode));
static_assert(kParserAreaBytes == 149184, "the optimal parser's areas are sized for 4097 positions");

constexpr unsigned kRowHashRingSize = 16;

struct MatchState {
  Window window;
  uint32_t dictEndIndex;
  uint32_t insertCursor;
  uint32_t threeByteHashLog;
  uint32_t rowCountLog;
  uint8_t* rowTags;
  uint32_t rowHashRing[kRowHashRingSize];
  uint64_t rowSalt;
  uint32_t saltEntropy;
  uint32_t* primaryTable;
  uint32_t* threeByteTable;
  uint32_t* secondaryTable;
  bool forceNewSegment;  // the next input starts a new segment (prefix determinism)
  bool dedicatedLayout;
  PriceState priceState;
  const MatchState* attachedDict;
  VARN_CParams params;
  RawSeqStore* ldmCandidates;
  bool prefetchDictTables;
  bool skipInsertion;
};

// --- Window -----------------------------------------------------------------

void windowInit(Window& w);
void windowClear(Window& w);
// Registers n bytes at src; 1 when they continue the current segment, 0 when
// they start a new one (also when force is set).
uint32_t windowUpdate(Window& w, const void* src, size_t n, bool force);
void dropStaleDictionary(const Window& w, const void* blockEnd, uint32_t maxDistance,
                         uint32_t* dictEndIndex, const MatchState** attachedDict);
void applyWindowLimit(Window& w, const void* blockStart, uint32_t maxDistance,
                      uint32_t* dictEndIndex, const MatchState** attachedDict);

inline uint32_t indexOf(const Window& w, const void* p) {
  return uint32_t(static_cast<const uint8_t*>(p) - w.origin);
}
inline bool hasExternalSegment(const Window& w) { return w.validStartIndex < w.segmentStartIndex; }

// Lowest index a match from index x may reference, in both segments or in
// the current segment only. A dictionary in force is usable as a whole.
inline uint32_t reachableStart(const MatchState& ms, uint32_t x, unsigned windowSizeLog) {
  uint32_t const maxDistance = uint32_t(1) << windowSizeLog;
  uint32_t const low = ms.window.validStartIndex;
  if (ms.dictEndIndex != 0) return low;
  return x - low > maxDistance ? x - maxDistance : low;
}
inline uint32_t reachablePrefixStart(const MatchState& ms, uint32_t x, unsigned windowSizeLog) {
  uint32_t const maxDistance = uint32_t(1) << windowSizeLog;
  uint32_t const low = ms.window.segmentStartIndex;
  if (ms.dictEndIndex != 0) return low;
  return x - low > maxDistance ? x - maxDistance : low;
}

DictMode dictModeOf(const MatchState& ms);

// At most 192 positions skipped before the block are inserted late.
inline void applyCatchUpLimit(MatchState& ms, const void* blockStart) {
  uint32_t const x = indexOf(ms.window, blockStart);
  if (x > ms.insertCursor + 384) {
    uint32_t const late = x - ms.insertCursor - 384;
    ms.insertCursor = x - (late < 192 ? late : 192);
  }
}

// --- Index management ---------------------------------------------------------

// Subtracts the correction from every entry; entries below correction + 2
// become 0. The preserving form keeps the unsorted mark 1 of binary trees.
void reduceTable(uint32_t* table, uint32_t size, uint32_t correction);
void reduceTablePreservingMarks(uint32_t* table, uint32_t size, uint32_t correction);

// The correction that rebases index x of p (exposed for tests).
uint32_t correctionFor(uint32_t cycleLogValue, uint32_t windowSizeLog, uint32_t x);

// Whether the data up to end needs a correction before it is indexed.
inline bool needsOverflowCorrection(const MatchState& ms, const void* end) {
  return indexOf(ms.window, end) > kIndexCorrectionTrigger;
}

// Rebases the index space when the data [start, end) would pass the trigger.
// The tables are reduced with the parameters they were sized for (ms.params).
void overflowCorrectIfNeeded(MatchState& ms, Workspace& ws, const void* start, const void* end);

// Sizes and reserves the tables for cp (see the rules in match_state.cpp).
size_t resetMatchState(MatchState& ms, Workspace& ws, const VARN_CParams& cp, VARN_Switch rowMatching,
                       TablePolicy tables, IndexPolicy indices, ResetTarget target);

// Whether a reset with these settings allocates the secondary (chain, tree or
// short hash) table.
inline bool hasSecondaryTable(const VARN_CParams& cp, VARN_Switch rowMatching, ResetTarget target,
                              bool dedicatedLayout) {
  if (target == forDictionary && dedicatedLayout) return true;
  if (cp.strategy == VARN_fast) return false;
  return !(rowMatching == VARN_switchOn && usesRowMatcher(cp.strategy));
}

// Registers and indexes dictionary content (raw dictionaries and the content
// of structured ones). Long-distance indexing is the caller's. Always 0.
size_t loadDictionaryContent(MatchState& ms, Workspace& ws, const CCtxParams& params, const void* src,
                             size_t size, LoadMethod method, FillPurpose purpose);

}  // namespace varn

#endif  // VARN_COMPRESS_MATCH_STATE_H
