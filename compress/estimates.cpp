// The public memory estimates: how large a static context or stream must be
// for a level or a parameter set. They run the frame planner's neededSpace()
// on the parameters a frame would resolve, so a static buffer of the
// estimated size always fits.
#include <cstddef>
#include <cstdint>

#include "common/error.h"
#include "compress/frame_plan.h"
#include "compress/ldm.h"
#include "compress/params.h"
#include "varn.h"

namespace varn {

namespace {

// A parameter set built from match-finder parameters alone, as the estimates
// that take VARN_CParams see it: level 3, automatic switches resolved.
CCtxParams estimateParamsOf(const VARN_CParams& cp) {
  CCtxParams p;
  initCCtxParams(p, kDefaultCLevel);
  p.compressionParams = cp;
  resolveAutoSwitches(p, cp);
  return p;
}

// The long-distance settings a frame of these parameters will run with: a
// frame start completes them, so the estimate does too.
LdmParams completedLdm(const CCtxParams& params, const VARN_CParams& cp) {
  LdmParams ldm = params.ldm;
  if (ldm.mode == VARN_switchOn) ldmAdjustParameters(ldm, cp);
  return ldm;
}

size_t estimateContext(const CCtxParams& params, bool streaming) {
  if (params.workerCount > 0) return error(VARN_errGeneric);
  VARN_CParams const cp = getCParamsFromCCtxParams(params, kUnknownSrcSize, 0, paramsForContext);
  NeededSpaceQuery q{};
  q.cp = cp;
  q.ldm = completedLdm(params, cp);
  q.isStatic = true;
  q.pledgedSize = kUnknownSrcSize;
  q.producerRegistered = params.producerRegistered;
  q.blockSizeLimit = params.blockSizeLimit;
  if (!streaming) {
    q.rowMatching = resolveRowMatching(params.rowMatching, cp);
    return neededSpace(q);
  }
  uint64_t const limit = resolveBlockSizeLimit(params.blockSizeLimit);
  size_t const window = size_t(1) << cp.windowSizeLog;
  size_t const block = size_t(limit < window ? limit : window);
  q.inputBufferSize = params.inputBufferMode == BufferMode::buffered ? window + block : 0;
  q.outputBufferSize = params.outputBufferMode == BufferMode::buffered ? compressBoundOf(block) + 1 : 0;
  // Resolved from the set's own explicit strategy and window.
  q.rowMatching = resolveRowMatching(params.rowMatching, params.compressionParams);
  return neededSpace(q);
}

// Row-capable strategies: the larger of the estimates without and with the
// row matcher, whichever the frame ends up using.
size_t estimateFromCParams(const VARN_CParams& cp, bool streaming) {
  if (!cparamsInBounds(cp, ZeroField::unset)) return error(VARN_errParameterOutOfBounds);
  CCtxParams p = estimateParamsOf(cp);
  if (!usesRowMatcher(cp.strategy)) return estimateContext(p, streaming);
  p.rowMatching = VARN_switchOff;
  size_t const off = estimateContext(p, streaming);
  p.rowMatching = VARN_switchOn;
  size_t const on = estimateContext(p, streaming);
  return off > on ? off : on;
}

constexpr uint64_t kEstimateSizes[4] = {16384, 131072, 262144, kUnknownSrcSize};

// Levels from min(level, 1) up to level: larger levels never report less
// than smaller positive ones. Levels above the maximum share its row.
size_t estimateLevels(int level, bool streaming) {
  if (level > kMaxCLevel) level = kMaxCLevel;
  int const first = level < 1 ? level : 1;
  size_t largest = 0;
  for (int l = first; l <= level; ++l) {
    if (streaming) {
      size_t const e = estimateFromCParams(getCParamsInternal(l, kUnknownSrcSize, 0, paramsForContext), true);
      if (e > largest) largest = e;
      continue;
    }
    for (uint64_t size : kEstimateSizes) {
      size_t const e = estimateFromCParams(getCParamsInternal(l, size, 0, paramsForContext), false);
      if (e > largest) largest = e;
    }
  }
  return largest;
}

}  // namespace
}  // namespace varn

using namespace varn;

extern "C" {

VARN_API size_t VARN_estimateCCtxSize(int level) { return estimateLevels(level, false); }

VARN_API size_t VARN_estimateCCtxSize_usingCParams(VARN_CParams cparams) {
  return estimateFromCParams(cparams, false);
}

VARN_API size_t VARN_estimateCCtxSize_usingCCtxParams(const VARN_CCtxParams* params) {
  if (!params) return error(VARN_errGeneric);
  return estimateContext(*params, false);
}

VARN_API size_t VARN_estimateCStreamSize(int level) { return estimateLevels(level, true); }

VARN_API size_t VARN_estimateCStreamSize_usingCParams(VARN_CParams cparams) {
  return estimateFromCParams(cparams, true);
}

VARN_API size_t VARN_estimateCStreamSize_usingCCtxParams(const VARN_CCtxParams* params) {
  if (!params) return error(VARN_errGeneric);
  return estimateContext(*params, true);
}

}  // extern "C"
