// Compression parameters: the parameter-set record, the level tables and the
// rules that turn a level, an expected input size and a dictionary size into
// the seven match-finder parameters, and that resolve every automatic switch.
//
// The record is plain data: copying it copies a complete parameter set. Every
// field always holds a value that VARN_CCtxParams_setParameter accepts, and a
// zero in one of the seven match-finder fields means "take it from the level".
#ifndef VARN_COMPRESS_PARAMS_H
#define VARN_COMPRESS_PARAMS_H

#include <cstddef>
#include <cstdint>

#include "common/buffer_mode.h"
#include "common/format.h"
#include "varn.h"

namespace varn {

// Long-distance matching settings; completed from the match-finder parameters
// when the mode resolves on (ldmAdjustParameters).
struct LdmParams {
  uint32_t mode;  // a VARN_Switch; the machinery runs only for switchOn
  uint32_t hashLog;
  uint32_t bucketLog;
  uint32_t minMatchLength;
  uint32_t insertRateLog;
  uint32_t windowLog;
};

// What a set of match-finder parameters is for: it decides whether the
// dictionary size may inflate the tables.
enum CParamMode : int {
  paramsForContext = 0,  // no dictionary, or one loaded or copied into the context
  paramsForAttach = 1,   // an attached digested dictionary: its size must not grow the tables
  paramsForCDict = 2,    // sizing the tables of a digested dictionary
  paramsForQuery = 3     // the public queries
};

constexpr uint64_t kUnknownSrcSize = ~uint64_t(0);

// The bounds of the compression parameters, the one home of these numbers:
// the public bounds query, the setters, the checks of explicit parameters
// and the clamping all read them from here.
constexpr int kMinCLevel = VARN_CLEVEL_MIN;
constexpr int kMaxCLevel = VARN_CLEVEL_MAX;
constexpr int kDefaultCLevel = VARN_CLEVEL_DEFAULT;

constexpr unsigned kWindowLogMin = kWindowLogAbsoluteMin, kWindowLogMax = kWindowLogAbsoluteMax;
constexpr unsigned kChainLogMin = 6, kChainLogMax = 30;
constexpr unsigned kHashLogMin = 6, kHashLogMax = 30;
constexpr unsigned kSearchLogMin = 1, kSearchLogMax = 30;
constexpr unsigned kMinMatchMin = 3, kMinMatchMax = 7;
constexpr unsigned kTargetLengthMin = 0, kTargetLengthMax = unsigned(kBlockSizeMax);
constexpr unsigned kStrategyMin = 1, kStrategyMax = 9;

// Long-distance settings; 0 in a field means "complete it from the
// match-finder parameters" (ldmAdjustParameters).
constexpr unsigned kLdmHashLogMin = 6, kLdmHashLogMax = 30;
constexpr unsigned kLdmMinMatchMin = 4, kLdmMinMatchMax = 4096;
constexpr unsigned kLdmBucketLogMin = 1, kLdmBucketLogMax = 8;
constexpr unsigned kLdmInsertRateLogMin = 0, kLdmInsertRateLogMax = 25;

// Block sizes: the compressed size that super-blocks aim for and the largest
// block a frame may use (0 in either: off, and the format's largest block).
constexpr unsigned kTargetBlockSizeMin = 64, kTargetBlockSizeMax = unsigned(kBlockSizeMax);
constexpr unsigned kBlockSizeLimitMin = 1024, kBlockSizeLimitMax = unsigned(kBlockSizeMax);

// Tables of dictionaries for fast and doubleFast keep an 8-bit tag in the low
// bits of every 32-bit entry, so their logs stay at or below 24.
constexpr unsigned kTaggedTableLogMax = 24;

constexpr bool usesRowMatcher(unsigned strategy) {
  return strategy >= VARN_greedy && strategy <= VARN_lazy2;
}

// Binary-tree strategies hold two entries per position, so their table
// covers half as many positions as it has entries.
constexpr unsigned cycleLog(unsigned chainTableLog, unsigned strategy) {
  return strategy >= VARN_btlazy2 ? chainTableLog - 1 : chainTableLog;
}

}  // namespace varn

// The parameter-set object; defined here so that contexts can embed it.
struct VARN_CCtxParams_s {
  VARN_Format frameFormat;
  VARN_CParams compressionParams;
  VARN_FParams frameParams;
  int level;
  int strictWindow;
  uint64_t targetBlockSize;
  int sourceSizeHint;
  VARN_DictAttachMode dictAttachMode;
  VARN_Switch literalMode;
  int workerCount;
  uint64_t mtJobSize;
  int jobOverlapLog;
  int mtContentCuts;
  varn::LdmParams ldm;
  bool dedicatedDictSearch;
  varn::BufferMode inputBufferMode;
  varn::BufferMode outputBufferMode;
  bool sequenceDelimiters;
  bool checkSequences;
  VARN_Switch blockSplitting;
  VARN_Switch rowMatching;
  bool prefixDeterminism;
  VARN_CustomMem allocator;
  VARN_Switch prefetchDictTables;
  bool producerFallback;
  bool producerRegistered;
  uint64_t blockSizeLimit;
  VARN_Switch externalRepSearch;
};

namespace varn {

using CCtxParams = VARN_CCtxParams_s;

// Zero-fills the record and sets the level and storeContentSize = 1.
void initCCtxParams(CCtxParams& params, int level);

// The level tables: 4 size classes x 23 rows.
VARN_CParams levelTableRow(unsigned sizeClass, unsigned row);
// Size class of a table size (0: above 256 KiB or unknown .. 3: 16 KiB or less).
unsigned sizeClassOf(uint64_t size);

// Level selection: the row of the level and size class, then adjustment with
// row matching on automatic. srcSize is kUnknownSrcSize when unknown.
VARN_CParams getCParamsInternal(int level, uint64_t srcSize, size_t dictSize, CParamMode mode);

// Adjustment of parameters (already inside their bounds) to the input and
// dictionary sizes.
VARN_CParams adjustCParamsInternal(VARN_CParams cp, uint64_t srcSize, size_t dictSize,
                                   CParamMode mode, VARN_Switch rowMatching);

// Parameters of a parameter set: level selection with its size hint, the
// explicit long-distance window, the explicit fields, then adjustment.
VARN_CParams getCParamsFromCCtxParams(const CCtxParams& params, uint64_t sizeHint, size_t dictSize,
                                      CParamMode mode);

// Whether every field is inside its bounds. Explicit parameters of a
// digested dictionary or an estimate may leave fields at 0, to be taken from
// a level (ZeroField::unset); a parameter set applied as given may not.
enum class ZeroField { outOfBounds, unset };
bool cparamsInBounds(const VARN_CParams& cp, ZeroField zero);

// 0 when every field is inside its bounds, else errParameterOutOfBounds.
size_t checkCParams(const VARN_CParams& cp);

// Clamps every field into its bounds (the first step of VARN_adjustCParams).
VARN_CParams clampCParams(VARN_CParams cp);

// Automatic resolutions, each from the final strategy and window.
VARN_Switch resolveRowMatching(VARN_Switch mode, const VARN_CParams& cp);
VARN_Switch resolveBlockSplitting(VARN_Switch mode, const VARN_CParams& cp);
VARN_Switch resolveLongDistanceMode(VARN_Switch mode, const VARN_CParams& cp);
uint64_t resolveBlockSizeLimit(uint64_t limit);
VARN_Switch resolveExternalRepSearch(VARN_Switch mode, int level);
// Whether literals are Huffman-compressed (applied at every block).
bool literalsCompressed(VARN_Switch literalMode, const VARN_CParams& cp);

// Rows 1-5 of the automatic resolutions, applied to the set a frame begins
// with; cp are the final match-finder parameters of that frame. Completing the
// long-distance settings (ldmAdjustParameters) is left to the frame start and
// the estimates, so the set keeps reporting what the caller gave.
void resolveAutoSwitches(CCtxParams& params, const VARN_CParams& cp);

// A parameter set built from explicit parameters (level 0) or from a level's
// parameters: zero-filled, parameters copied in, switches resolved.
void cctxParamsFromParams(CCtxParams& out, const VARN_Params& p, int level);

// Parameters of a digested dictionary and whether it keeps dedicated search:
// the result replaces params.dedicatedDictSearch's meaning for that dictionary.
VARN_CParams cdictCParams(const CCtxParams& params, size_t dictSize, bool* dedicatedSearch);

// Long-distance settings: completion and the two sizes the workspace needs.
void ldmAdjustParameters(LdmParams& ldm, const VARN_CParams& cp);
size_t ldmTableSize(const LdmParams& ldm);
size_t ldmMaxSeqCount(const LdmParams& ldm, size_t maxBlockSize);

}  // namespace varn

#endif  // VARN_COMPRESS_PARAMS_H
