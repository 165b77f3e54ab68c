// The compression workspace: carving one block into objects, tables and
// buffers (see workspace.h for the layout), the sizing of a context's
// workspace at each frame start, and the memory estimates that tell a caller
// how large a static context must be. The estimates and the frame start use
// the same neededSpace(), so a static buffer of the estimated size always fits.
#include "compress/workspace.h"

#include <cstring>

#include "common/alloc.h"
#include "common/error.h"
#include "compress/cctx.h"
#include "compress/match_state.h"
#include "compress/params.h"

namespace varn {

uint8_t* Workspace::alignedTop() const {
  uintptr_t const top = reinterpret_cast<uintptr_t>(limit) & ~uintptr_t(kWorkspaceAlign - 1);
  // A block smaller than the alignment distance to its own start has no
  // aligned top inside it; the bottom then serves as an empty top.
  if (top < reinterpret_cast<uintptr_t>(base)) return base;
  return base + (top - reinterpret_cast<uintptr_t>(base));
}

size_t Workspace::create(size_t size, VARN_CustomMem mem) {
  void* block = customMalloc(size, mem);
  if (!block) return error(VARN_errOutOfMemory);
  init(block, size, 0);
  return 0;
}

void Workspace::init(void* block, size_t size, int isStatic) {
  base = static_cast<uint8_t*>(block);
  limit = base + size;
  objectsTop = base;
  cleanTop = base;
  zeroedBottom = alignedTop();
  phase = phaseObjects;
  staticMode = isStatic;
  clear();
  oversizeCount = 0;
}

void Workspace::clear() {
  tablesTop = objectsTop;
  buffersBottom = alignedTop();
  failedFlag = 0;
  if (phase > phaseTables) phase = phaseTables;
}

bool Workspace::enterPhase(int p) {
  if (phase >= p) return true;
  if (phase == phaseObjects) {
    cleanTop = objectsTop;
    zeroedBottom = alignedTop();
    size_t const used = size_t(objectsTop - base);
    uintptr_t const at = reinterpret_cast<uintptr_t>(objectsTop);
    size_t const pad = size_t(alignUp(at, kWorkspaceAlign) - at);
    if (pad > size_t(limit - objectsTop)) {
      failedFlag = 1;
      return false;
    }
    objectsTop = base + used + pad;
    tablesTop = objectsTop;
    if (cleanTop < tablesTop) cleanTop = tablesTop;
    // The top may now lie below the object area in a tiny block: keep the
    // invariant objectsTop <= buffersBottom.
    if (buffersBottom < objectsTop) buffersBottom = objectsTop;
    if (zeroedBottom < objectsTop) zeroedBottom = objectsTop;
  }
  phase = p;
  return true;
}

void* Workspace::carveObject(size_t n) {
  n = alignUp(n, 8);
  if (phase != phaseObjects || n > size_t(limit - objectsTop)) {
    failedFlag = 1;
    return nullptr;
  }
  uint8_t* const block = objectsTop;
  objectsTop += n;
  tablesTop = objectsTop;
  cleanTop = objectsTop;
  if (buffersBottom < objectsTop) buffersBottom = objectsTop;
  return block;
}

void* Workspace::carveTable(size_t n) {
  if (!enterPhase(phaseTables)) return nullptr;
  if (n > size_t(buffersBottom - tablesTop)) {
    failedFlag = 1;
    return nullptr;
  }
  uint8_t* const block = tablesTop;
  tablesTop += n;
  return block;
}

uint8_t* Workspace::carveFromTop(size_t n) {
  if (n > size_t(buffersBottom - tablesTop)) {
    failedFlag = 1;
    return nullptr;
  }
  uint8_t* const block = buffersBottom - n;
  if (block < cleanTop) cleanTop = block;
  buffersBottom = block;
  return block;
}

void* Workspace::carveZeroOnce(size_t n) {
  n = align64(n);
  if (!enterPhase(phaseTables)) return nullptr;
  uint8_t* const block = carveFromTop(n);
  if (!block) return nullptr;
  // Only memory below the once-zeroed mark has never been zeroed.
  if (block < zeroedBottom) {
    uint8_t* const end = block + n < zeroedBottom ? block + n : zeroedBottom;
    std::memset(block, 0, size_t(end - block));
    zeroedBottom = block;
  }
  return block;
}

void* Workspace::carveAligned(size_t n) {
  n = align64(n);
  if (!enterPhase(phaseAligned)) return nullptr;
  if (n == 0) return nullptr;
  return carveFromTop(n);
}

void* Workspace::carveBuffer(size_t n) {
  if (!enterPhase(phaseBuffers)) return nullptr;
  if (n == 0) return nullptr;
  return carveFromTop(n);
}

void Workspace::zeroDirtyTables() {
  if (cleanTop < tablesTop) {
    std::memset(cleanTop, 0, size_t(tablesTop - cleanTop));
    cleanTop = tablesTop;
  }
}

void Workspace::move(Workspace& dst, Workspace& src) {
  dst = src;
  std::memset(&src, 0, sizeof src);
}

void Workspace::release(VARN_CustomMem mem) {
  void* const block = base;
  std::memset(this, 0, sizeof *this);
  customFree(block, mem);
}

// --- Context sizing ------------------------------------------------------------

size_t neededSpace(const NeededSpaceQuery& q) {
  VARN_CParams const& cp = q.cp;
  uint64_t const fullWindow = uint64_t(1) << cp.windowSizeLog;
  uint64_t window = q.pledgedSize < fullWindow ? q.pledgedSize : fullWindow;
  if (window == 0) window = 1;
  uint64_t const limit = q.blockSizeLimit ? q.blockSizeLimit : kBlockSizeMax;
  size_t const block = size_t(limit < window ? limit : window);
  size_t const maxSeq = seqCapacityFor(block, cp.minMatchLength, q.producerRegistered);

  size_t const objects = (q.isStatic ? kCCtxRecordBytes : 0) + 2 * kBlockStateBytes + kEntropyScratchBytes;
  size_t const tokens = (block + kLiteralSlack) + align64(sizeof(StoredSeq) * maxSeq) + 3 * maxSeq;

  bool const rows = q.rowMatching == VARN_switchOn && usesRowMatcher(cp.strategy);
  size_t const hashBytes = size_t(4) << cp.hashTableLog;
  size_t const chainBytes = (cp.strategy == VARN_fast || rows) ? 0 : size_t(4) << cp.chainTableLog;
  size_t const hash3Bytes = cp.minMatchLength == 3 ? size_t(4) << (cp.windowSizeLog < 17 ? cp.windowSizeLog : 17) : 0;
  size_t const tagBytes = rows ? align64(size_t(1) << cp.hashTableLog) : 0;
  size_t const parserBytes = cp.strategy >= VARN_btopt ? kParserAreaBytes : 0;
  size_t const matchState = hashBytes + chainBytes + hash3Bytes + tagBytes + parserBytes + 2 * kWorkspaceAlign;

  size_t const ldmBytes = ldmTableSize(q.ldm) +
      (q.ldm.mode == VARN_switchOn ? align64(kRawSeqBytes * ldmMaxSeqCount(q.ldm, block)) : 0);
  size_t const producerBytes = q.producerRegistered ? align64(kProducerSeqBytes * (block / 3 + 1)) : 0;

  return objects + tokens + matchState + ldmBytes + producerBytes + q.inputBufferSize + q.outputBufferSize;
}

size_t cdictWorkspaceBytes(const VARN_CParams& cp, size_t dictSize, bool byCopy) {
  bool const rows = usesRowMatcher(cp.strategy) && cp.windowSizeLog >= 15;
  return kCDictEntropyScratchBytes + 2 * kWorkspaceAlign + (size_t(4) << cp.chainTableLog) +
         (size_t(4) << cp.hashTableLog) + (rows ? align64(size_t(1) << cp.hashTableLog) : 0) +
         (byCopy ? alignUp(dictSize, 8) : 0);
}

FramePlan planFrame(const CCtxParams& applied, uint64_t pledgedSize, bool bufferedInput, bool bufferedOutput,
                    bool isStatic) {
  VARN_CParams const& cp = applied.compressionParams;
  FramePlan plan;
  uint64_t const fullWindow = uint64_t(1) << cp.windowSizeLog;
  uint64_t window = pledgedSize < fullWindow ? pledgedSize : fullWindow;
  if (window == 0) window = 1;
  uint64_t const limit = resolveBlockSizeLimit(applied.blockSizeLimit);
  plan.windowSize = size_t(window);
  plan.blockSize = size_t(limit < window ? limit : window);
  plan.maxSeq = seqCapacityFor(plan.blockSize, cp.minMatchLength, applied.producerRegistered != 0);
  plan.inputBufferSize = bufferedInput ? plan.windowSize + plan.blockSize : 0;
  plan.outputBufferSize = bufferedOutput ? compressBoundOf(plan.blockSize) + 1 : 0;
  NeededSpaceQuery q{cp, applied.ldm, isStatic, applied.rowMatching, plan.inputBufferSize,
                     plan.outputBufferSize, pledgedSize, applied.producerRegistered != 0, applied.blockSizeLimit};
  plan.needed = neededSpace(q);
  return plan;
}

size_t reserveContextObjects(CCtx& cctx) {
  Workspace& ws = cctx.workspace;
  cctx.prevBlock = static_cast<BlockEntropyState*>(ws.carveObject(sizeof(BlockEntropyState)));
  cctx.nextBlock = static_cast<BlockEntropyState*>(ws.carveObject(sizeof(BlockEntropyState)));
  cctx.entropyScratch = ws.carveObject(kEntropyScratchBytes);
  if (!cctx.prevBlock || !cctx.nextBlock || !cctx.entropyScratch) return error(VARN_errOutOfMemory);
  return 0;
}

// A block far larger than needed is given back only after more than 128
// frame starts, so a context that alternates large and small frames keeps
// its large block. "Available" is the free middle as the previous frame
// left it.
size_t fitWorkspace(CCtx& cctx, size_t needed, bool* resized) {
  Workspace& ws = cctx.workspace;
  *resized = false;
  if (!ws.staticMode) ++ws.oversizeCount;
  bool const tooSmall = ws.totalSize() < needed;
  bool const wasteful = ws.available() / 3 >= needed && ws.oversizeCount > 128;
  if (!tooSmall && !wasteful) return 0;
  if (ws.staticMode) return error(VARN_errOutOfMemory);

  ws.release(cctx.allocator);
  cctx.prevBlock = cctx.nextBlock = nullptr;
  cctx.entropyScratch = nullptr;
  cctx.initialized = 0;
  if (size_t r = ws.create(needed, cctx.allocator); isError(r)) return r;
  if (size_t r = reserveContextObjects(cctx); isError(r)) return r;
  *resized = true;
  return 0;
}

size_t reserveFrameAreas(CCtx& cctx, const CCtxParams& applied, const FramePlan& plan, FrameAreas* areas) {
  Workspace& ws = cctx.workspace;
  SeqStore& store = cctx.seqStore;
  LdmParams const& ldm = applied.ldm;
  bool const ldmOn = ldm.mode == VARN_switchOn;
  FrameAreas a{};

  store.seqBegin = static_cast<StoredSeq*>(ws.carveAligned(sizeof(StoredSeq) * plan.maxSeq));
  store.seqCapacity = plan.maxSeq;
  if (ldmOn) {
    size_t const tableBytes = size_t(8) << ldm.hashLog;
    a.ldmTable = ws.carveAligned(tableBytes);
    if (a.ldmTable) std::memset(a.ldmTable, 0, tableBytes);
    a.ldmSequenceCapacity = ldmMaxSeqCount(ldm, plan.blockSize);
    a.ldmSequences = ws.carveAligned(kRawSeqBytes * a.ldmSequenceCapacity);
  }
  if (applied.producerRegistered) {
    a.producerCapacity = plan.blockSize / 3 + 1;
    a.producerSequences = ws.carveAligned(kProducerSeqBytes * a.producerCapacity);
  }
  store.litCapacity = plan.blockSize;
  store.litBegin = static_cast<uint8_t*>(ws.carveBuffer(plan.blockSize + kLiteralSlack));
  cctx.inputBufferSize = plan.inputBufferSize;
  cctx.inputBuffer = static_cast<uint8_t*>(ws.carveBuffer(plan.inputBufferSize));
  cctx.outputBufferSize = plan.outputBufferSize;
  cctx.outputBuffer = static_cast<uint8_t*>(ws.carveBuffer(plan.outputBufferSize));
  if (ldmOn) {
    unsigned const bucketLog = ldm.bucketLog < ldm.hashLog ? ldm.bucketLog : ldm.hashLog;
    size_t const bucketBytes = size_t(1) << (ldm.hashLog - bucketLog);
    a.ldmBucketOffsets = static_cast<uint8_t*>(ws.carveBuffer(bucketBytes));
    if (a.ldmBucketOffsets) std::memset(a.ldmBucketOffsets, 0, bucketBytes);
  }
  store.literalLengthCodes = static_cast<uint8_t*>(ws.carveBuffer(plan.maxSeq));
  store.matchLengthCodes = static_cast<uint8_t*>(ws.carveBuffer(plan.maxSeq));
  store.offsetCodes = static_cast<uint8_t*>(ws.carveBuffer(plan.maxSeq));
  store.seqEnd = store.seqBegin;
  store.litEnd = store.litBegin;
  store.longLengthKind = longNone;
  store.longLengthIndex = 0;
  if (areas) *areas = a;
  return ws.failed() ? error(VARN_errOutOfMemory) : 0;
}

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

// Explicit fields must be in bounds (0 means "from the level"): the sizes
// below shift by them.
bool explicitFieldsValid(const VARN_CParams& cp) {
  auto ok = [](unsigned v, unsigned lo, unsigned hi) { return v == 0 || (v >= lo && v <= hi); };
  return ok(cp.windowSizeLog, kWindowLogMin, kWindowLogMax) && ok(cp.chainTableLog, kChainLogMin, kChainLogMax) &&
         ok(cp.hashTableLog, kHashLogMin, kHashLogMax) && ok(cp.searchDepthLog, kSearchLogMin, kSearchLogMax) &&
         ok(cp.minMatchLength, kMinMatchMin, kMinMatchMax) &&
         ok(cp.targetMatchLength, kTargetLengthMin, kTargetLengthMax) && ok(cp.strategy, kStrategyMin, kStrategyMax);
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
  q.producerRegistered = params.producerRegistered != 0;
  q.blockSizeLimit = params.blockSizeLimit;
  if (!streaming) {
    q.rowMatching = resolveRowMatching(params.rowMatching, cp);
    return neededSpace(q);
  }
  uint64_t const limit = resolveBlockSizeLimit(params.blockSizeLimit);
  size_t const window = size_t(1) << cp.windowSizeLog;
  size_t const block = size_t(limit < window ? limit : window);
  q.inputBufferSize = params.inputBufferMode == 0 ? window + block : 0;
  q.outputBufferSize = params.outputBufferMode == 0 ? compressBoundOf(block) + 1 : 0;
  // Resolved from the set's own explicit strategy and window.
  q.rowMatching = resolveRowMatching(params.rowMatching, params.compressionParams);
  return neededSpace(q);
}

// Row-capable strategies: the larger of the estimates without and with the
// row matcher, whichever the frame ends up using.
size_t estimateFromCParams(const VARN_CParams& cp, bool streaming) {
  if (!explicitFieldsValid(cp)) return error(VARN_errParameterOutOfBounds);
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
