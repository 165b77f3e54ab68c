// The compression context's lifecycle: construction (dynamic and static),
// freeing and size, reset directives, the per-frame reset that sizes the
// workspace and lays out every table, beginning and ending frames, the
// one-shot functions, context copies and progress reporting.
//
// Every path that compresses a frame goes through beginFrame (parameters
// resolved, workspace fitted, match state reset, dictionary inserted) and
// then the block pipeline; one-shot calls are a begin followed by an end
// with the whole input.
#include <cstring>

#include "common/alloc.h"
#include "common/error.h"
#include "common/mem.h"
#include "compress/block_compress.h"
#include "compress/cctx.h"
#include "compress/cctx_dict.h"
#include "compress/cdict.h"
#include "compress/cstream.h"
#include "compress/dict_load.h"
#include "compress/frame_plan.h"
#include "compress/frame_write.h"
#include "compress/match_state.h"
#include "compress/params.h"
#include "compress/sequence_api.h"

namespace varn {
namespace {

// Indices restart once the window's end passes this distance from its origin.
constexpr uint32_t kIndexRestartDistance = 0xDF000000u;
// Dictionaries this large always restart the indices.
constexpr size_t kIndexRestartDictSize = size_t(1) << 29;

void resetRequested(CCtx& cctx) {
  initCCtxParams(cctx.requested, kDefaultCLevel);
}

}  // namespace

void clearAllDicts(CCtx& cctx) {
  customFree(cctx.dict.localCopy, cctx.own.allocator);
  freeCDict(cctx.dict.localCDict);
  cctx.dict = CDictRefs{};
}

// Sizes or reuses the workspace for a frame and lays it out: match-state
// tables, then the SeqStore and streaming areas.
size_t resetCCtxForFrame(CCtx& cctx, const CCtxParams& params, uint64_t pledgedSize, size_t loadedSize,
                         TablePolicy tables, bool buffered) {
  // No frame until this one is laid out: a start that fails below may have
  // given the workspace back (and the block states with it) or left its
  // areas half carved, and nothing may continue on either.
  cctx.frame.stage = CompressionStage::none;
  cctx.frame.firstBlock = true;
  cctx.frame.bufferedInput = buffered;
  cctx.applied = params;
  if (cctx.applied.ldm.mode == VARN_switchOn) ldmAdjustParameters(cctx.applied.ldm, cctx.applied.compressionParams);
  CCtxParams const& applied = cctx.applied;
  VARN_CParams const& cp = applied.compressionParams;

  FramePlan const plan =
      planFrame(applied, pledgedSize, buffered && applied.inputBufferMode == BufferMode::buffered,
                buffered && applied.outputBufferMode == BufferMode::buffered, cctx.own.staticBufferSize != 0);
  Window const& w = cctx.matchState.window;
  IndexPolicy indices = continueIndices;
  if (!cctx.initialized || loadedSize >= kIndexRestartDictSize ||
      uint32_t(w.segmentEnd - w.origin) > kIndexRestartDistance)
    indices = resetIndices;

  bool resized = false;
  VARN_TRY(fitWorkspace(cctx, plan.needed, &resized));
  if (resized) indices = resetIndices;
  cctx.workspace.clear();
  cctx.matchState.prefetchDictTables = applied.prefetchDictTables == VARN_switchOn;

  cctx.frame.pledgedPlusOne = pledgedSize + 1;
  cctx.frame.consumed = cctx.frame.produced = 0;
  if (pledgedSize == kUnknownSrcSize) cctx.applied.frameParams.storeContentSize = 0;
  cctx.frame.blockSize = plan.blockSize;
  XXH64_reset(&cctx.frame.checksumState, 0);
  cctx.frame.dictId = 0;
  cctx.frame.dictSize = 0;
  resetCompressedBlockState(*cctx.prevBlock);

  VARN_TRY(resetMatchState(cctx.matchState, cctx.workspace, cp, applied.rowMatching, tables, indices,
                           forContext));
  FrameAreas areas{};
  VARN_TRY(reserveFrameAreas(cctx, applied, plan, &areas));
  ldmResetState(cctx.ldm.state, areas.ldmTable, areas.ldmBucketOffsets);
  cctx.ldm.sequences = static_cast<RawSeq*>(areas.ldmSequences);
  cctx.ldm.capacity = areas.ldmSequenceCapacity;
  cctx.producer.buffer = static_cast<VARN_Sequence*>(areas.producerSequences);
  cctx.producer.capacity = areas.producerCapacity;
  cctx.externalSequences = RawSeqStore{};
  cctx.initialized = true;
  cctx.frame.stage = CompressionStage::begun;
  return 0;
}

// A digested dictionary that may be used as such is attached or copied
// (cdict.cpp); otherwise its content, or the loose dictionary, is inserted
// into freshly zeroed tables.
size_t compressBeginInternal(CCtx& cctx, const void* dict, size_t dictSize, VARN_DictKind kind, LoadMethod method,
                             const VARN_CDict* cdict, const CCtxParams& params, uint64_t pledgedSize,
                             bool buffered) {
  traceCompressBegin(cctx);
  // A frame begun outside streaming ends a streamed frame in progress: its
  // buffered input lived in the workspace about to be laid out again. (The
  // streaming start comes here with buffered set and sets its own stage.)
  if (!buffered) {
    cctx.stream.stage = StreamingStage::idle;
    cctx.stream.stableInputPending = 0;
  }
  if (cdict && cdictUsedAsSuch(*cdict, params, pledgedSize))
    return resetCCtxUsingCDict(cctx, *cdict, params, pledgedSize, buffered);
  if (cdict) {
    dict = cdictContent(*cdict);
    dictSize = cdictContentSize(*cdict);
    kind = cdictKind(*cdict);
  }
  VARN_TRY(resetCCtxForFrame(cctx, params, pledgedSize, dict ? dictSize : 0, zeroTables, buffered));
  LdmState* const ldm = cctx.applied.ldm.mode == VARN_switchOn ? &cctx.ldm.state : nullptr;
  size_t const dictId = compressInsertDictionary(*cctx.prevBlock, cctx.matchState, ldm, cctx.workspace,
                                                 cctx.applied, dict, dictSize, kind, method, fillForContext,
                                                 cctx.entropyScratch);
  if (isError(dictId)) return dictId;
  cctx.frame.dictId = uint32_t(dictId);
  cctx.frame.dictSize = dict ? dictSize : 0;
  return 0;
}

size_t compressEndInternal(CCtx& cctx, void* dst, size_t dstCapacity, const void* src, size_t srcSize) {
  size_t const cSize = compressContinueInternal(cctx, dst, dstCapacity, src, srcSize, BlockFraming::inFrame, ChunkEnd::last);
  if (isError(cSize)) return cSize;
  size_t const endSize = writeFrameEnd(cctx, static_cast<uint8_t*>(dst) + cSize, dstCapacity - cSize);
  if (isError(endSize)) return endSize;
  if (cctx.frame.pledgedPlusOne != 0 && cctx.frame.pledgedPlusOne != cctx.frame.consumed + 1)
    return error(VARN_errWrongSourceSize);
  traceCompressEnd(cctx, endSize);
  return cSize + endSize;
}

namespace {

size_t beginFrame(CCtx& cctx, const void* dict, size_t dictSize, const CCtxParams& params, uint64_t pledgedSize,
                  bool buffered) {
  return compressBeginInternal(cctx, dict, dictSize, VARN_detectKind, sparseLoad, nullptr, params, pledgedSize,
                               buffered);
}

// A parameter set from a level's parameters for this input and dictionary.
void paramsFromLevel(CCtxParams& out, int level, uint64_t srcSize, size_t dictSize) {
  VARN_Params p;
  p.cParams = getCParamsInternal(level, srcSize, dictSize, paramsForContext);
  p.fParams = VARN_FParams{1, 0, 0};
  cctxParamsFromParams(out, p, level == 0 ? kDefaultCLevel : level);
}

size_t endFrame(CCtx& cctx, void* dst, size_t dstCapacity, const void* src, size_t srcSize) {
  return compressEndInternal(cctx, dst, dstCapacity, src, srcSize);
}

size_t compressWithParams(CCtx& cctx, void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                          const void* dict, size_t dictSize, const CCtxParams& params) {
  VARN_TRY(beginFrame(cctx, dict, dictSize, params, srcSize, false));
  return endFrame(cctx, dst, dstCapacity, src, srcSize);
}

}  // namespace

CCtx* createCCtx(VARN_CustomMem customMem) {
  if (!isValidAllocator(customMem)) return nullptr;
  CCtx* const cctx = static_cast<CCtx*>(customCalloc(sizeof(CCtx), customMem));
  if (!cctx) return nullptr;
  cctx->own.allocator = customMem;
  cctx->cpu = detectCpuFeatures();
  clearAllDicts(*cctx);
  cctx->requested.producerRegistered = false;
  resetRequested(*cctx);
  return cctx;
}

CCtx* initStaticCCtx(void* workspace, size_t workspaceSize) {
  if (!workspace || (reinterpret_cast<uintptr_t>(workspace) & 7) != 0 || workspaceSize <= sizeof(CCtx))
    return nullptr;
  Workspace ws;
  ws.init(workspace, workspaceSize, 1);
  CCtx* const cctx = static_cast<CCtx*>(ws.carveObject(sizeof(CCtx)));
  if (!cctx) return nullptr;
  std::memset(static_cast<void*>(cctx), 0, sizeof(CCtx));  // the defaults of every record
  Workspace::move(cctx->workspace, ws);
  cctx->own.staticBufferSize = workspaceSize;
  cctx->cpu = detectCpuFeatures();
  if (cctx->workspace.available() < kEntropyScratchBytes + 2 * sizeof(BlockEntropyState)) return nullptr;
  if (isError(reserveContextObjects(*cctx))) return nullptr;
  return cctx;
}

size_t freeCCtx(CCtx* cctx) {
  if (!cctx) return 0;
  if (cctx->own.staticBufferSize != 0) return error(VARN_errOutOfMemory);
  VARN_CustomMem const mem = cctx->own.allocator;
  bool const recordInWorkspace = cctx->workspace.owns(cctx);
  clearAllDicts(*cctx);
  cctx->workspace.release(mem);
  if (!recordInWorkspace) customFree(cctx, mem);
  return 0;
}

size_t sizeofCCtx(const CCtx* cctx) {
  if (!cctx) return 0;
  size_t const record = cctx->workspace.owns(cctx) ? 0 : sizeof(CCtx);
  size_t const dictCopy = cctx->dict.localCopy ? cctx->dict.localSize : 0;
  return record + cctx->workspace.totalSize() + dictCopy + sizeofCDict(cctx->dict.localCDict);
}

size_t resetCCtx(CCtx* cctx, VARN_ResetDirective reset) {
  if (!cctx) return 0;
  if (reset == VARN_resetFrameState || reset == VARN_resetEverything) {
    cctx->stream.stage = StreamingStage::idle;
    cctx->frame.pledgedPlusOne = 0;
    // Stable input reported consumed but not compressed belongs to the
    // abandoned frame.
    cctx->stream.stableInputPending = 0;
  }
  if (reset == VARN_resetSettings || reset == VARN_resetEverything) {
    if (cctx->stream.stage != StreamingStage::idle) return error(VARN_errOperationAtWrongStage);
    clearAllDicts(*cctx);
    registerSequenceProducer(*cctx, nullptr, nullptr);
    resetRequested(*cctx);
  }
  return 0;
}

size_t compressBeginAtLevel(CCtx& cctx, const void* dict, size_t dictSize, int level) {
  size_t const counted = dict ? dictSize : 0;
  paramsFromLevel(cctx.oneShotParams, level, kUnknownSrcSize, counted);
  return beginFrame(cctx, dict, dictSize, cctx.oneShotParams, kUnknownSrcSize, false);
}

size_t compressAtLevel(CCtx& cctx, void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                       const void* dict, size_t dictSize, int level) {
  paramsFromLevel(cctx.oneShotParams, level, srcSize, dict ? dictSize : 0);
  return compressWithParams(cctx, dst, dstCapacity, src, srcSize, dict, dictSize, cctx.oneShotParams);
}

// The whole input in one frame with the context's own parameters,
// dictionaries and prefix: one streaming call with the end directive over
// buffers declared stable, so the frame goes straight into dst without the
// streaming buffers. A frame that does not fit is errDestinationTooSmall.
size_t compressFrameInternal(CCtx* cctx, void* dst, size_t dstCapacity, const void* src, size_t srcSize) {
  resetCCtx(cctx, VARN_resetFrameState);
  BufferMode const inMode = cctx->requested.inputBufferMode;
  BufferMode const outMode = cctx->requested.outputBufferMode;
  cctx->requested.inputBufferMode = BufferMode::stable;
  cctx->requested.outputBufferMode = BufferMode::stable;
  VARN_OutBuffer out{dst, dstCapacity, 0};
  VARN_InBuffer in{src, srcSize, 0};
  size_t const r = compressStreamInternal(cctx, &out, &in, VARN_finishFrame);
  cctx->requested.inputBufferMode = inMode;
  cctx->requested.outputBufferMode = outMode;
  // A failed frame is abandoned here, so that the context takes new
  // parameters and dictionaries at once.
  if (isError(r) || r != 0) resetCCtx(cctx, VARN_resetFrameState);
  if (isError(r)) return r;
  if (r != 0) return error(VARN_errDestinationTooSmall);
  return out.pos;
}

}  // namespace varn

using namespace varn;

extern "C" {

VARN_API VARN_CCtx* VARN_createCCtx_advanced(VARN_CustomMem customMem) { return createCCtx(customMem); }

VARN_API VARN_CCtx* VARN_createCCtx(void) { return createCCtx(kDefaultAllocator); }

VARN_API VARN_CCtx* VARN_initStaticCCtx(void* workspace, size_t workspaceSize) {
  return initStaticCCtx(workspace, workspaceSize);
}

VARN_API size_t VARN_freeCCtx(VARN_CCtx* cctx) { return freeCCtx(cctx); }

VARN_API size_t VARN_sizeof_CCtx(const VARN_CCtx* cctx) { return sizeofCCtx(cctx); }

VARN_API size_t VARN_CCtx_reset(VARN_CCtx* cctx, VARN_ResetDirective reset) { return resetCCtx(cctx, reset); }

VARN_API size_t VARN_compressBegin_usingDict(VARN_CCtx* cctx, const void* dict, size_t dictSize, int level) {
  return compressBeginAtLevel(*cctx, dict, dictSize, level);
}

VARN_API size_t VARN_compressBegin_usingDict_deprecated(VARN_CCtx* cctx, const void* dict, size_t dictSize,
                                                        int level) {
  return compressBeginAtLevel(*cctx, dict, dictSize, level);
}

VARN_API size_t VARN_compressBegin(VARN_CCtx* cctx, int level) {
  return compressBeginAtLevel(*cctx, nullptr, 0, level);
}

VARN_API size_t VARN_compressBegin_advanced(VARN_CCtx* cctx, const void* dict, size_t dictSize, VARN_Params params,
                                            unsigned long long pledgedSrcSize) {
  if (isError(checkCParams(params.cParams))) return error(VARN_errParameterOutOfBounds);
  cctxParamsFromParams(cctx->oneShotParams, params, 0);
  return beginFrame(*cctx, dict, dictSize, cctx->oneShotParams, pledgedSrcSize, false);
}

VARN_API size_t VARN_compressEnd(VARN_CCtx* cctx, void* dst, size_t dstCapacity, const void* src, size_t srcSize) {
  return endFrame(*cctx, dst, dstCapacity, src, srcSize);
}

VARN_API size_t VARN_compressEnd_public(VARN_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                                        size_t srcSize) {
  return endFrame(*cctx, dst, dstCapacity, src, srcSize);
}

VARN_API size_t VARN_compress_usingDict(VARN_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                                        size_t srcSize, const void* dict, size_t dictSize, int level) {
  return compressAtLevel(*cctx, dst, dstCapacity, src, srcSize, dict, dictSize, level);
}

VARN_API size_t VARN_compressCCtx(VARN_CCtx* cctx, void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                                  int level) {
  return compressAtLevel(*cctx, dst, dstCapacity, src, srcSize, nullptr, 0, level);
}

VARN_API size_t VARN_compress_advanced(VARN_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                                       size_t srcSize, const void* dict, size_t dictSize, VARN_Params params) {
  if (isError(checkCParams(params.cParams))) return error(VARN_errParameterOutOfBounds);
  cctxParamsFromParams(cctx->oneShotParams, params, 0);
  return compressWithParams(*cctx, dst, dstCapacity, src, srcSize, dict, dictSize, cctx->oneShotParams);
}

VARN_API size_t VARN_compress_advanced_internal(VARN_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                                                size_t srcSize, const void* dict, size_t dictSize,
                                                const VARN_CCtxParams* params) {
  if (!params) return error(VARN_errGeneric);
  // The set is used as it stands, so its match-finder values must be
  // resolved: a zero table log would size tables the finders cannot index.
  if (isError(checkCParams(params->compressionParams))) return error(VARN_errParameterOutOfBounds);
  return compressWithParams(*cctx, dst, dstCapacity, src, srcSize, dict, dictSize, *params);
}

VARN_API size_t VARN_compressBegin_advanced_internal(VARN_CCtx* cctx, const void* dict, size_t dictSize,
                                                     VARN_DictKind kind, VARN_LoadMethod loadMethod,
                                                     const VARN_CDict* cdict, const VARN_CCtxParams* params,
                                                     unsigned long long pledgedSrcSize) {
  if (!params) return error(VARN_errGeneric);
  if (isError(checkCParams(params->compressionParams))) return error(VARN_errParameterOutOfBounds);
  return compressBeginInternal(*cctx, dict, dictSize, kind, LoadMethod(loadMethod), cdict, *params,
                               pledgedSrcSize, false);
}

VARN_API size_t VARN_CCtx_refThreadPool(VARN_CCtx* cctx, void* pool) {
  if (!cctx) return error(VARN_errGeneric);
  cctx->own.threadPool = pool;
  return 0;
}

VARN_API size_t VARN_compress2(VARN_CCtx* cctx, void* dst, size_t dstCapacity, const void* src, size_t srcSize) {
  return compressFrameInternal(cctx, dst, dstCapacity, src, srcSize);
}

VARN_API size_t VARN_compress(void* dst, size_t dstCapacity, const void* src, size_t srcSize, int level) {
  CCtx* const cctx = createCCtx(kDefaultAllocator);
  if (!cctx) return error(VARN_errOutOfMemory);
  size_t const r = compressAtLevel(*cctx, dst, dstCapacity, src, srcSize, nullptr, 0, level);
  freeCCtx(cctx);
  return r;
}

VARN_API size_t VARN_copyCCtx(VARN_CCtx* dstCCtx, const VARN_CCtx* srcCCtx, unsigned long long pledgedSrcSize) {
  if (srcCCtx->frame.stage != CompressionStage::begun) return error(VARN_errOperationAtWrongStage);
  uint64_t const pledged = pledgedSrcSize == 0 ? kUnknownSrcSize : pledgedSrcSize;
  // The destination keeps its own allocator: its record, workspace and
  // dictionaries were obtained with it and go back through it when freed
  // (a static source has no allocator to give anyway).

  CCtxParams params = dstCCtx->requested;
  CCtxParams const& s = srcCCtx->applied;
  params.compressionParams = s.compressionParams;
  params.rowMatching = s.rowMatching;
  params.blockSplitting = s.blockSplitting;
  params.ldm = s.ldm;
  params.blockSizeLimit = s.blockSizeLimit;
  params.frameParams = VARN_FParams{pledged != kUnknownSrcSize, 0, 0};
  VARN_TRY(resetCCtxForFrame(*dstCCtx, params, pledged, 0, keepTables, srcCCtx->frame.bufferedInput));

  // The tables hold indices only, so a byte copy carries them over.
  VARN_CParams const& cp = s.compressionParams;
  MatchState& d = dstCCtx->matchState;
  MatchState const& m = srcCCtx->matchState;
  dstCCtx->workspace.forgetClean();
  std::memcpy(d.primaryTable, m.primaryTable, size_t(4) << cp.hashTableLog);
  if (m.secondaryTable && d.secondaryTable) std::memcpy(d.secondaryTable, m.secondaryTable, size_t(4) << cp.chainTableLog);
  if (m.threeByteHashLog && d.threeByteTable)
    std::memcpy(d.threeByteTable, m.threeByteTable, size_t(4) << m.threeByteHashLog);
  // The row finder's tags filter the table's candidates, and its salt went
  // into both: the destination's own would hide or invent candidates.
  if (m.rowTags && d.rowTags) {
    std::memcpy(d.rowTags, m.rowTags, size_t(1) << cp.hashTableLog);
    d.rowSalt = m.rowSalt;
  }
  dstCCtx->workspace.declareClean();
  d.window = m.window;
  d.insertCursor = m.insertCursor;
  d.dictEndIndex = m.dictEndIndex;
  dstCCtx->frame.dictId = srcCCtx->frame.dictId;
  dstCCtx->frame.dictSize = srcCCtx->frame.dictSize;
  std::memcpy(dstCCtx->prevBlock, srcCCtx->prevBlock, sizeof(BlockEntropyState));
  return 0;
}

VARN_API VARN_FrameProgression VARN_getFrameProgression(const VARN_CCtx* cctx) {
  VARN_FrameProgression fp{};
  size_t const buffered = cctx->stream.inputBuffer ? cctx->stream.inputFill - cctx->stream.compressCursor : 0;
  fp.bytesIngested = cctx->frame.consumed + buffered;
  fp.bytesConsumed = cctx->frame.consumed;
  fp.bytesProduced = cctx->frame.produced;
  fp.bytesFlushed = cctx->frame.produced;
  fp.jobId = 0;
  fp.workersActive = 0;
  return fp;
}

}  // extern "C"
