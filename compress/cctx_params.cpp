// The public parameter interface: bounds, parameter-set objects, setting and
// reading single parameters on a set or a context, and the level queries.
//
// Every setter validates before it stores, so a rejected call leaves the
// record as it was; the compression level is the one value that is clamped
// instead of rejected.
#include "compress/cctx_params.h"

#include <climits>
#include <cstring>

#include "common/alloc.h"
#include "common/error.h"
#include "compress/cctx.h"
#include "compress/params.h"

namespace varn {
namespace {

// Answers what range each parameter has, and sets or reads parameters one at a time or in groups.
// Single values end in setCCtxParameter, which checks and stores them in a parameter set; the
// calls on a separate set reach it directly. The calls on a context first check the id and the
// streaming stage, then write to cctx->requested, so the set applied to a running frame is not
// touched. The group setters check the whole group before they store its first member. The level
// queries store nothing and only translate their arguments for the shared parameter functions.
struct ParamBounds {
  VARN_CParamId id;
  // Both ends are inclusive.
  int lower;
  int upper;
};

// This table feeds VARN_cParam_getBounds and decides which ids setContextParameter knows. The
// range checks in setCCtxParameter are written out separately, so a new id or a changed range has
// to be entered in both places. Some setters also take 0 where the lower bound here is higher.
constexpr ParamBounds kBounds[] = {
    {VARN_p_frameFormat, 0, 1},
    {VARN_p_level, kMinCLevel, kMaxCLevel},
    {VARN_p_windowSizeLog, int(kWindowLogMin), int(kWindowLogMax)},
    {VARN_p_hashTableLog, int(kHashLogMin), int(kHashLogMax)},
    {VARN_p_chainTableLog, int(kChainLogMin), int(kChainLogMax)},
    {VARN_p_searchDepthLog, int(kSearchLogMin), int(kSearchLogMax)},
    {VARN_p_minMatchLength, int(kMinMatchMin), int(kMinMatchMax)},
    {VARN_p_targetMatchLength, int(kTargetLengthMin), int(kTargetLengthMax)},
    {VARN_p_strategy, int(kStrategyMin), int(kStrategyMax)},
    {VARN_p_longDistanceMode, 0, 2},
    {VARN_p_ldmHashTableLog, int(kLdmHashLogMin), int(kLdmHashLogMax)},
    {VARN_p_ldmMinMatchLength, int(kLdmMinMatchMin), int(kLdmMinMatchMax)},
    {VARN_p_ldmBucketLog, int(kLdmBucketLogMin), int(kLdmBucketLogMax)},
    {VARN_p_ldmInsertRateLog, int(kLdmInsertRateLogMin), int(kLdmInsertRateLogMax)},
    {VARN_p_storeContentSize, 0, 1},
    {VARN_p_storeChecksum, 0, 1},
    {VARN_p_storeDictID, 0, 1},
    {VARN_p_workerCount, 0, 0},
    {VARN_p_mtJobSize, 0, 0},
    {VARN_p_jobOverlapLog, 0, 0},
    {VARN_p_mtContentCuts, 0, 1},
    {VARN_p_strictWindow, 0, 1},
    {VARN_p_dictAttachMode, 0, 3},
    {VARN_p_literalMode, 0, 2},
    {VARN_p_targetBlockSize, int(kTargetBlockSizeMin), int(kTargetBlockSizeMax)},
    {VARN_p_sourceSizeHint, 0, INT_MAX},
    {VARN_p_dedicatedDictSearch, 0, 1},
    {VARN_p_stableInput, 0, 1},
    {VARN_p_stableOutput, 0, 1},
    {VARN_p_sequenceDelimiters, 0, 1},
    {VARN_p_checkSequences, 0, 1},
    {VARN_p_blockSplitting, 0, 2},
    {VARN_p_rowMatching, 0, 2},
    {VARN_p_prefixDeterminism, 0, 1},
    {VARN_p_prefetchDictTables, 0, 2},
    {VARN_p_producerFallback, 0, 1},
    {VARN_p_blockSizeLimit, int(kBlockSizeLimitMin), int(kBlockSizeLimitMax)},
    {VARN_p_externalRepSearch, 0, 2},
};

// A linear scan, with null for an id that is not in the table; callers turn that null into
// errUnsupportedParameter.
const ParamBounds* findBounds(int id) {
  for (ParamBounds const& b : kBounds)
    if (int(b.id) == id) return &b;
  return nullptr;
}

// Ids that may change on a context whose frame is in progress; they take
// effect at the next frame.
constexpr bool isLiveParameter(int id) {
  // The second half is a range test on enum values, so any id numbered between hashTableLog and
  // strategy becomes live as well. The window log is not named here and stays fixed while a stream
  // runs.
  return id == VARN_p_level || (id >= VARN_p_hashTableLog && id <= VARN_p_strategy);
}

constexpr bool inRange(int v, int lo, int hi) { return v >= lo && v <= hi; }
// Lets 0 through even when lo is above it: with a range of 10 to 30, the values 0, 10 and 30 pass
// while 5 and 31 fail.
constexpr bool zeroOrInRange(int v, int lo, int hi) { return v == 0 || inRange(v, lo, hi); }

constexpr size_t kOutOfBounds = error(VARN_errParameterOutOfBounds);

}  // namespace

// Returns the value as stored, or an error code in the same size_t, so callers must test with
// isError before using the result. Ids come in as int, and one without a case ends in
// errUnsupportedParameter. On-off settings either reject values outside 0 and 1 or, where they
// compare with 0 directly, turn any non-zero value into 1.
size_t setCCtxParameter(CCtxParams& p, int id, int value) {
  switch (id) {
    case VARN_p_frameFormat:
      if (!inRange(value, 0, 1)) return kOutOfBounds;
      p.frameFormat = VARN_Format(value);
      return size_t(value);
    case VARN_p_level: {
      // Clamping comes first and the default replaces 0 afterwards, so a request for level 0
      // stores and returns kDefaultCLevel, and a request above kMaxCLevel stores kMaxCLevel.
      int level = value < kMinCLevel ? kMinCLevel : (value > kMaxCLevel ? kMaxCLevel : value);
      if (level == 0) level = kDefaultCLevel;
      p.level = level;
      // A negative level is reported as 0, since converting it to size_t would give a huge number;
      // the stored level stays negative and getCCtxParameter shows it.
      return level > 0 ? size_t(level) : 0;
    }
    case VARN_p_windowSizeLog:
      if (!zeroOrInRange(value, int(kWindowLogMin), int(kWindowLogMax))) return kOutOfBounds;
      p.compressionParams.windowSizeLog = unsigned(value);
      return size_t(value);
    case VARN_p_hashTableLog:
      if (!zeroOrInRange(value, int(kHashLogMin), int(kHashLogMax))) return kOutOfBounds;
      p.compressionParams.hashTableLog = unsigned(value);
      return size_t(value);
    case VARN_p_chainTableLog:
      if (!zeroOrInRange(value, int(kChainLogMin), int(kChainLogMax))) return kOutOfBounds;
      p.compressionParams.chainTableLog = unsigned(value);
      return size_t(value);
    case VARN_p_searchDepthLog:
      if (!zeroOrInRange(value, int(kSearchLogMin), int(kSearchLogMax))) return kOutOfBounds;
      p.compressionParams.searchDepthLog = unsigned(value);
      return size_t(value);
    case VARN_p_minMatchLength:
      if (!zeroOrInRange(value, int(kMinMatchMin), int(kMinMatchMax))) return kOutOfBounds;
      p.compressionParams.minMatchLength = unsigned(value);
      return size_t(value);
    case VARN_p_targetMatchLength:
      // Zero gets no exemption here, unlike the neighbouring match parameters: it passes only if
      // the range itself includes it. The LDM insert rate below is checked the same way.
      if (!inRange(value, int(kTargetLengthMin), int(kTargetLengthMax))) return kOutOfBounds;
      p.compressionParams.targetMatchLength = unsigned(value);
      return size_t(value);
    case VARN_p_strategy:
      if (!zeroOrInRange(value, int(kStrategyMin), int(kStrategyMax))) return kOutOfBounds;
      p.compressionParams.strategy = unsigned(value);
      return size_t(value);
    case VARN_p_longDistanceMode:
      if (!inRange(value, 0, 2)) return kOutOfBounds;
      p.ldm.mode = uint32_t(value);
      return size_t(value);
    case VARN_p_ldmHashTableLog:
      if (!zeroOrInRange(value, int(kLdmHashLogMin), int(kLdmHashLogMax))) return kOutOfBounds;
      p.ldm.hashLog = uint32_t(value);
      return size_t(value);
    case VARN_p_ldmMinMatchLength:
      if (!zeroOrInRange(value, int(kLdmMinMatchMin), int(kLdmMinMatchMax))) return kOutOfBounds;
      p.ldm.minMatchLength = uint32_t(value);
      return size_t(value);
    case VARN_p_ldmBucketLog:
      if (!zeroOrInRange(value, int(kLdmBucketLogMin), int(kLdmBucketLogMax))) return kOutOfBounds;
      p.ldm.bucketLog = uint32_t(value);
      return size_t(value);
    case VARN_p_ldmInsertRateLog:
      if (!inRange(value, int(kLdmInsertRateLogMin), int(kLdmInsertRateLogMax))) return kOutOfBounds;
      p.ldm.insertRateLog = uint32_t(value);
      return size_t(value);
    case VARN_p_storeContentSize:
      p.frameParams.storeContentSize = value != 0;
      return size_t(p.frameParams.storeContentSize);
    case VARN_p_storeChecksum:
      p.frameParams.storeChecksum = value != 0;
      return size_t(p.frameParams.storeChecksum);
    case VARN_p_storeDictID:
      // The field has the opposite sense of the parameter: a value of 1 stores omitDictID = 0, and
      // a value of 0 stores 1. The result is given in the parameter's sense, so it cannot simply
      // echo the field as the two cases above do.
      p.frameParams.omitDictID = value == 0;
      return size_t(value != 0);
    case VARN_p_workerCount:
    case VARN_p_mtJobSize:
    case VARN_p_jobOverlapLog:
    case VARN_p_mtContentCuts:
      // Single-threaded build: only 0 is accepted, and it changes nothing.
      if (value != 0) return error(VARN_errUnsupportedParameter);
      return 0;
    case VARN_p_strictWindow:
      p.strictWindow = value != 0;
      return size_t(p.strictWindow);
    case VARN_p_dictAttachMode:
      if (!inRange(value, 0, 3)) return kOutOfBounds;
      p.dictAttachMode = VARN_DictAttachMode(value);
      return size_t(value);
    case VARN_p_literalMode:
      if (!inRange(value, 0, 2)) return kOutOfBounds;
      // The cast to the enum does no checking of its own, so the range test has to come before it;
      // the other casts to VARN_Switch, VARN_Format and VARN_DictAttachMode follow the same order.
      p.literalMode = VARN_Switch(value);
      return size_t(value);
    case VARN_p_targetBlockSize:
      if (!zeroOrInRange(value, int(kTargetBlockSizeMin), int(kTargetBlockSizeMax))) return kOutOfBounds;
      p.targetBlockSize = uint64_t(value);
      return size_t(value);
    case VARN_p_sourceSizeHint:
      // Only the lower end is tested, as the upper bound is INT_MAX and no int exceeds it.
      if (value < 0) return kOutOfBounds;
      p.sourceSizeHint = value;
      return size_t(value);
    case VARN_p_dedicatedDictSearch:
      p.dedicatedDictSearch = value != 0;
      return size_t(p.dedicatedDictSearch);
    case VARN_p_stableInput:
      if (!inRange(value, 0, 1)) return kOutOfBounds;
      // The mode is kept as an enum and not as a number; getCCtxParameter turns it back into 0 or
      // 1 by comparing with BufferMode::stable.
      p.inputBufferMode = value != 0 ? BufferMode::stable : BufferMode::buffered;
      return size_t(value);
    case VARN_p_stableOutput:
      if (!inRange(value, 0, 1)) return kOutOfBounds;
      p.outputBufferMode = value != 0 ? BufferMode::stable : BufferMode::buffered;
      return size_t(value);
    case VARN_p_sequenceDelimiters:
      if (!inRange(value, 0, 1)) return kOutOfBounds;
      p.sequenceDelimiters = value != 0;
      return size_t(value);
    case VARN_p_checkSequences:
      if (!inRange(value, 0, 1)) return kOutOfBounds;
      p.checkSequences = value != 0;
      return size_t(value);
    case VARN_p_blockSplitting:
      if (!inRange(value, 0, 2)) return kOutOfBounds;
      p.blockSplitting = VARN_Switch(value);
      return size_t(value);
    case VARN_p_rowMatching:
      if (!inRange(value, 0, 2)) return kOutOfBounds;
      p.rowMatching = VARN_Switch(value);
      return size_t(value);
    case VARN_p_prefixDeterminism:
      if (!inRange(value, 0, 1)) return kOutOfBounds;
      p.prefixDeterminism = value != 0;
      return size_t(value);
    case VARN_p_prefetchDictTables:
      if (!inRange(value, 0, 2)) return kOutOfBounds;
      p.prefetchDictTables = VARN_Switch(value);
      return size_t(value);
    case VARN_p_producerFallback:
      if (!inRange(value, 0, 1)) return kOutOfBounds;
      p.producerFallback = value != 0;
      return size_t(value);
    case VARN_p_blockSizeLimit:
      if (!zeroOrInRange(value, int(kBlockSizeLimitMin), int(kBlockSizeLimitMax))) return kOutOfBounds;
      p.blockSizeLimit = uint64_t(value);
      return size_t(value);
    case VARN_p_externalRepSearch:
      if (!inRange(value, 0, 2)) return kOutOfBounds;
      p.externalRepSearch = VARN_Switch(value);
      return size_t(value);
    default:
      return error(VARN_errUnsupportedParameter);
  }
}

// Reads into a local first and writes *value only when the id is known, so a failed call leaves
// the caller's variable as it was. The result is what was stored, not what was asked for: after
// setting level 0 it gives kDefaultCLevel.
size_t getCCtxParameter(const CCtxParams& p, int id, int* value) {
  int v;
  switch (id) {
    case VARN_p_frameFormat: v = int(p.frameFormat); break;
    case VARN_p_level: v = p.level; break;
    case VARN_p_windowSizeLog: v = int(p.compressionParams.windowSizeLog); break;
    case VARN_p_hashTableLog: v = int(p.compressionParams.hashTableLog); break;
    case VARN_p_chainTableLog: v = int(p.compressionParams.chainTableLog); break;
    case VARN_p_searchDepthLog: v = int(p.compressionParams.searchDepthLog); break;
    case VARN_p_minMatchLength: v = int(p.compressionParams.minMatchLength); break;
    case VARN_p_targetMatchLength: v = int(p.compressionParams.targetMatchLength); break;
    case VARN_p_strategy: v = int(p.compressionParams.strategy); break;
    case VARN_p_longDistanceMode: v = int(p.ldm.mode); break;
    case VARN_p_ldmHashTableLog: v = int(p.ldm.hashLog); break;
    case VARN_p_ldmMinMatchLength: v = int(p.ldm.minMatchLength); break;
    case VARN_p_ldmBucketLog: v = int(p.ldm.bucketLog); break;
    case VARN_p_ldmInsertRateLog: v = int(p.ldm.insertRateLog); break;
    case VARN_p_storeContentSize: v = p.frameParams.storeContentSize; break;
    case VARN_p_storeChecksum: v = p.frameParams.storeChecksum; break;
    // Undoes the inversion made by the setter, so omitDictID = 1 reads as 0.
    case VARN_p_storeDictID: v = !p.frameParams.omitDictID; break;
    // Of the four threading ids that the setter accepts with 0, this is the only one that can be
    // read back.
    case VARN_p_workerCount: v = p.workerCount; break;
    case VARN_p_strictWindow: v = p.strictWindow; break;
    case VARN_p_dictAttachMode: v = int(p.dictAttachMode); break;
    case VARN_p_literalMode: v = int(p.literalMode); break;
    case VARN_p_targetBlockSize: v = int(p.targetBlockSize); break;
    case VARN_p_sourceSizeHint: v = p.sourceSizeHint; break;
    case VARN_p_dedicatedDictSearch: v = int(p.dedicatedDictSearch); break;
    case VARN_p_stableInput: v = p.inputBufferMode == BufferMode::stable; break;
    case VARN_p_stableOutput: v = p.outputBufferMode == BufferMode::stable; break;
    case VARN_p_sequenceDelimiters: v = int(p.sequenceDelimiters); break;
    case VARN_p_checkSequences: v = int(p.checkSequences); break;
    case VARN_p_blockSplitting: v = int(p.blockSplitting); break;
    case VARN_p_rowMatching: v = int(p.rowMatching); break;
    case VARN_p_prefixDeterminism: v = int(p.prefixDeterminism); break;
    case VARN_p_prefetchDictTables: v = int(p.prefetchDictTables); break;
    case VARN_p_producerFallback: v = int(p.producerFallback); break;
    case VARN_p_blockSizeLimit: v = int(p.blockSizeLimit); break;
    case VARN_p_externalRepSearch: v = int(p.externalRepSearch); break;
    default: return error(VARN_errUnsupportedParameter);  // 401, 402, 500 included
  }
  *value = v;
  return 0;
}

// The order of the checks decides which error is seen: an unknown id gives errUnsupportedParameter
// even while a stream runs, and a known id that is not live gives errOperationAtWrongStage. The
// value goes into requested alone, so a live change made in mid-frame waits for the next frame.
size_t setContextParameter(CCtx* cctx, VARN_CParamId id, int value) {
  if (!cctx) return error(VARN_errGeneric);
  if (!findBounds(int(id))) return error(VARN_errUnsupportedParameter);
  if (cctx->stream.stage != StreamingStage::idle && !isLiveParameter(int(id)))
    return error(VARN_errOperationAtWrongStage);
  if (id == VARN_p_workerCount && value != 0 && cctx->own.staticBufferSize != 0)
    return error(VARN_errUnsupportedParameter);
  return setCCtxParameter(cctx->requested, int(id), value);
}

size_t setContextCParams(CCtx* cctx, VARN_CParams cp) {
  if (!cctx) return error(VARN_errGeneric);
  // The whole set is judged before anything is stored. Without this, a bad strategy, stored last,
  // would be refused after the six other values had already changed.
  if (isError(checkCParams(cp))) return error(VARN_errParameterOutOfBounds);
  if (cctx->stream.stage != StreamingStage::idle) return error(VARN_errOperationAtWrongStage);
  VARN_TRY(setContextParameter(cctx, VARN_p_windowSizeLog, int(cp.windowSizeLog)));
  VARN_TRY(setContextParameter(cctx, VARN_p_chainTableLog, int(cp.chainTableLog)));
  VARN_TRY(setContextParameter(cctx, VARN_p_hashTableLog, int(cp.hashTableLog)));
  VARN_TRY(setContextParameter(cctx, VARN_p_searchDepthLog, int(cp.searchDepthLog)));
  VARN_TRY(setContextParameter(cctx, VARN_p_minMatchLength, int(cp.minMatchLength)));
  VARN_TRY(setContextParameter(cctx, VARN_p_targetMatchLength, int(cp.targetMatchLength)));
  VARN_TRY(setContextParameter(cctx, VARN_p_strategy, int(cp.strategy)));
  return 0;
}

// The flags are reduced to 0 or 1 before they are passed on. The dictionary flag is inverted here
// and again in setCCtxParameter, which cancels out: omitDictID = 1 is sent as 0 and stored as 1
// again.
size_t setContextFParams(CCtx* cctx, VARN_FParams fp) {
  if (!cctx) return error(VARN_errGeneric);
  if (cctx->stream.stage != StreamingStage::idle) return error(VARN_errOperationAtWrongStage);
  VARN_TRY(setContextParameter(cctx, VARN_p_storeContentSize, fp.storeContentSize != 0));
  VARN_TRY(setContextParameter(cctx, VARN_p_storeChecksum, fp.storeChecksum != 0));
  VARN_TRY(setContextParameter(cctx, VARN_p_storeDictID, fp.omitDictID == 0));
  return 0;
}

size_t setPledgedSrcSize(CCtx* cctx, unsigned long long pledgedSrcSize) {
  if (!cctx) return error(VARN_errGeneric);
  if (cctx->stream.stage != StreamingStage::idle) return error(VARN_errOperationAtWrongStage);
  // Storing size + 1 keeps 0 free to mean unknown, so a pledge of 0 bytes is stored as 1 and a
  // pledge of 100 as 101. The largest 64-bit value wraps to 0 and thus pledges nothing.
  cctx->frame.pledgedPlusOne = uint64_t(pledgedSrcSize) + 1;
  return 0;
}

}  // namespace varn

using namespace varn;

extern "C" {

// For an unknown id both bounds stay 0 and the error field is set, so callers must look at that
// field before they trust a range of 0 to 0, which is also the true range of some ids.
VARN_API VARN_Bounds VARN_cParam_getBounds(VARN_CParamId id) {
  VARN_Bounds b{0, 0, 0};
  if (const ParamBounds* known = findBounds(int(id))) {
    b.lowerBound = known->lower;
    b.upperBound = known->upper;
  } else {
    b.error = error(VARN_errUnsupportedParameter);
  }
  return b;
}

VARN_API int VARN_minCLevel(void) { return kMinCLevel; }
VARN_API int VARN_maxCLevel(void) { return kMaxCLevel; }
VARN_API int VARN_defaultCLevel(void) { return kDefaultCLevel; }

VARN_API VARN_CParams VARN_getCParams(int level, unsigned long long sizeHint, size_t dictSize) {
  // A hint of 0 means that the size is not known, so this call cannot ask for the parameters of an
  // empty source.
  uint64_t const size = sizeHint == 0 ? kUnknownSrcSize : uint64_t(sizeHint);
  return getCParamsInternal(level, size, dictSize, paramsForQuery);
}

VARN_API VARN_Params VARN_getParams(int level, unsigned long long sizeHint, size_t dictSize) {
  VARN_Params p;
  p.cParams = getCParamsInternal(level, sizeHint == 0 ? kUnknownSrcSize : uint64_t(sizeHint), dictSize,
                                 paramsForQuery);
  p.fParams = VARN_FParams{1, 0, 0};
  return p;
}

VARN_API size_t VARN_checkCParams(VARN_CParams cparams) { return checkCParams(cparams); }

VARN_API unsigned VARN_cycleLog(unsigned chainTableLog, VARN_Strategy strategy) {
  return cycleLog(chainTableLog, unsigned(strategy));
}

// Here the hint is passed on as it is, so 0 is not turned into an unknown size as in
// VARN_getCParams. The public mode is cast to the internal enum, so the values of the two enums
// must stay in step. params must not be null.
VARN_API VARN_CParams VARN_getCParamsFromCCtxParams(const VARN_CCtxParams* params, unsigned long long sizeHint,
                                                    size_t dictSize, VARN_CParamMode mode) {
  return getCParamsFromCCtxParams(*params, uint64_t(sizeHint), dictSize, CParamMode(mode));
}

VARN_API VARN_CParams VARN_adjustCParams(VARN_CParams cparams, unsigned long long srcSize, size_t dictSize) {
  uint64_t const size = srcSize == 0 ? kUnknownSrcSize : uint64_t(srcSize);
  // Clamping first brings each field into its legal range before the set is fitted to the source
  // and dictionary sizes.
  return adjustCParamsInternal(clampCParams(cparams), size, dictSize, paramsForQuery, VARN_switchAuto);
}

// The record comes zeroed, so only the fields with a non-zero default are written. Returns null
// when there is no memory; otherwise the caller owns the set and releases it with
// VARN_freeCCtxParams.
VARN_API VARN_CCtxParams* VARN_createCCtxParams(void) {
  auto* p = static_cast<CCtxParams*>(customCalloc(sizeof(CCtxParams), kDefaultAllocator));
  if (!p) return nullptr;
  p->level = kDefaultCLevel;
  p->frameParams.storeContentSize = 1;
  // Kept in the record because VARN_freeCCtxParams frees the set with the allocator found there.
  p->allocator = kDefaultAllocator;
  return p;
}

VARN_API size_t VARN_freeCCtxParams(VARN_CCtxParams* params) {
  if (!params) return 0;
  customFree(params, params->allocator);
  return 0;
}

// The same as VARN_CCtxParams_init with the default level.
VARN_API size_t VARN_CCtxParams_reset(VARN_CCtxParams* params) {
  if (!params) return error(VARN_errGeneric);
  initCCtxParams(*params, kDefaultCLevel);
  return 0;
}

VARN_API size_t VARN_CCtxParams_init(VARN_CCtxParams* params, int level) {
  if (!params) return error(VARN_errGeneric);
  initCCtxParams(*params, level);
  return 0;
}

// The compression parameters are checked before the set is touched, so a rejected call leaves its
// old contents. The level is passed as 0, since the values come from p and not from a level.
VARN_API size_t VARN_CCtxParams_init_advanced(VARN_CCtxParams* params, VARN_Params p) {
  if (!params) return error(VARN_errGeneric);
  if (isError(checkCParams(p.cParams))) return error(VARN_errParameterOutOfBounds);
  cctxParamsFromParams(*params, p, 0);
  return 0;
}

// There is no stage check, because the set is separate from any context and reaches one only when
// it is handed over.
VARN_API size_t VARN_CCtxParams_setParameter(VARN_CCtxParams* params, VARN_CParamId id, int value) {
  if (!params) return error(VARN_errGeneric);
  return setCCtxParameter(*params, int(id), value);
}

VARN_API size_t VARN_CCtxParams_getParameter(const VARN_CCtxParams* params, VARN_CParamId id, int* value) {
  if (!params || !value) return error(VARN_errGeneric);
  return getCCtxParameter(*params, int(id), value);
}


// Reads the requested set, so during a stream it shows what the next frame will ask for, which may
// differ from what the current one runs with.
VARN_API size_t VARN_CCtx_getParameter(const VARN_CCtx* cctx, VARN_CParamId id, int* value) {
  if (!cctx || !value) return error(VARN_errGeneric);
  return getCCtxParameter(cctx->requested, int(id), value);
}

VARN_API size_t VARN_CCtx_setParametersUsingCCtxParams(VARN_CCtx* cctx, const VARN_CCtxParams* params) {
  if (!cctx || !params) return error(VARN_errGeneric);
  // dict.cdict is set by a referenced dictionary, and also by a loaded one once a streamed frame
  // has digested it. In both cases the parameters cannot be replaced as a whole until the
  // dictionary is dropped; a loaded dictionary not yet digested does not block the call.
  if (cctx->stream.stage != StreamingStage::idle || cctx->dict.cdict) return error(VARN_errOperationAtWrongStage);
  // The set is copied by value, so the caller may change or free its own afterwards.
  cctx->requested = *params;
  return 0;
}



VARN_API size_t VARN_CCtx_setParams(VARN_CCtx* cctx, VARN_Params p) {
  if (!cctx) return error(VARN_errGeneric);
  // Checked here as well as in setContextCParams, because the frame flags are stored first and
  // would otherwise already have changed when a bad compression parameter is found.
  if (isError(checkCParams(p.cParams))) return error(VARN_errParameterOutOfBounds);
  if (cctx->stream.stage != StreamingStage::idle) return error(VARN_errOperationAtWrongStage);
  VARN_TRY(setContextFParams(cctx, p.fParams));
  VARN_TRY(setContextCParams(cctx, p.cParams));
  return 0;
}


VARN_API size_t VARN_CCtx_setParameter(VARN_CCtx* cctx, VARN_CParamId id, int value) {
  return setContextParameter(cctx, id, value);
}

VARN_API size_t VARN_CCtx_setCParams(VARN_CCtx* cctx, VARN_CParams cp) { return setContextCParams(cctx, cp); }

VARN_API size_t VARN_CCtx_setFParams(VARN_CCtx* cctx, VARN_FParams fp) { return setContextFParams(cctx, fp); }

// The pledge goes into the frame record and not into the requested parameters, so it cannot be
// read back with VARN_CCtx_getParameter. It is refused once a stream is running.
VARN_API size_t VARN_CCtx_setPledgedSrcSize(VARN_CCtx* cctx, unsigned long long pledgedSrcSize) {
  return setPledgedSrcSize(cctx, pledgedSrcSize);
}

}  // extern "C"
