// The dictionaries of a compression context: loading, referencing a
// digested dictionary or a single-use prefix, and the frame start that uses
// a digested dictionary as such, either attached (the context searches the
// dictionary's tables beside its own) or copied into the context's tables.
#include "compress/cctx_dict.h"

#include <cstring>

#include "common/alloc.h"
#include "common/error.h"
#include "common/mem.h"
#include "compress/cctx.h"

namespace varn {
namespace {

// Keeps one kind of dictionary at a time on a context and starts frames that run on a digested
// one. The load and reference calls drop what cctx.dict held and store pointers there;
// takeFrameDictionaries later digests loaded content and hands the result to its caller. The begin
// calls given a digested dictionary leave cctx.dict alone: they build a parameter set in
// oneShotParams and pass it to compressBeginInternal. When a dictionary's tables are attached or
// copied, the context is reset first, because the reset lays out the workspace those steps rely
// on.
size_t checkStreamIdle(const CCtx* cctx) {
  if (cctx->stream.stage != StreamingStage::idle) return error(VARN_errOperationAtWrongStage);
  return 0;
}

// The attach-time parameters: the dictionary's, fitted to the input without
// letting the dictionary's size inflate the context's own tables.
void attachDictionary(CCtx& cctx, const CDict& d) {
  MatchState& ms = cctx.matchState;
  Window const& dw = d.matchState.window;
  if (dw.segmentEnd == dw.origin + dw.segmentStartIndex) return;  // nothing to search
  ms.attachedDict = &d.matchState;
  uint32_t const dictEnd = uint32_t(dw.segmentEnd - dw.origin);
  Window& w = ms.window;
  // The context's indices continue after the dictionary's, so that a
  // dictionary index maps to one below the context's segment start.
  if (w.segmentStartIndex < dictEnd) {
    // With a dictionary ending at index 5000 and a context segment starting at 2, all three move
    // to 5000, which leaves an empty segment just above the dictionary's indices. This must run
    // before input enters the window, since segmentEnd is set back to the segment's start.
    w.segmentStartIndex = dictEnd;
    w.validStartIndex = dictEnd;
    w.segmentEnd = w.origin + dictEnd;
  }
  // Taken from the segment start and not from dictEnd, because a context whose indices were
  // already higher keeps them.
  ms.dictEndIndex = w.segmentStartIndex;
}

void copyTable(uint32_t* dst, const uint32_t* src, size_t entries, bool tagged) {
  if (!tagged) {
    std::memcpy(dst, src, entries * 4);
    return;
  }
  // A tagged entry holds the index above 8 low tag bits, while the context's table takes the bare
  // index: 0x00123456 becomes 0x1234.
  for (size_t i = 0; i < entries; ++i) dst[i] = src[i] >> 8;
}

// The lengths come from the dictionary's logs, so the context's tables must have been laid out
// with the same ones. The copying branch of resetCCtxUsingCDict ensures this by changing only
// windowSizeLog before the reset.
void copyDictionaryTables(CCtx& cctx, const CDict& d) {
  MatchState& ms = cctx.matchState;
  MatchState const& dms = d.matchState;
  VARN_CParams const& cp = dms.params;
  bool const tagged = cp.strategy == VARN_fast || cp.strategy == VARN_doubleFast;
  cctx.workspace.forgetClean();
  copyTable(ms.primaryTable, dms.primaryTable, size_t(1) << cp.hashTableLog, tagged);
  if (ms.secondaryTable && dms.secondaryTable)
    copyTable(ms.secondaryTable, dms.secondaryTable, size_t(1) << cp.chainTableLog, tagged);
  if (dms.rowTags && ms.rowTags) {
    std::memcpy(ms.rowTags, dms.rowTags, size_t(1) << cp.hashTableLog);
    ms.rowSalt = dms.rowSalt;
  }
  // Nothing is copied into this table, and the reset before the copy kept old contents, so stale
  // indices have to be zeroed. A log of 15 clears 4 << 15 = 131072 bytes.
  if (ms.threeByteHashLog && ms.threeByteTable)
    std::memset(ms.threeByteTable, 0, size_t(4) << ms.threeByteHashLog);
  cctx.workspace.declareClean();
  // The copied entries are indices into the dictionary's window, so they point at the right bytes
  // only once that window is taken over too.
  ms.window = dms.window;
  ms.insertCursor = dms.insertCursor;
  ms.dictEndIndex = dms.dictEndIndex;
}

}  // namespace

size_t resetCCtxUsingCDict(CCtx& cctx, const CDict& d, const CCtxParams& frame, uint64_t s, bool buffered) {
  CCtxParams params = frame;
  VARN_CParams cp = d.matchState.params;
  if (cdictWouldAttach(d, frame, s)) {
    // For a dedicated layout the context's own hash table gets two bits less than the
    // dictionary's, with kHashLogMin as the floor: 17 becomes 15.
    if (d.matchState.dedicatedLayout && usesRowMatcher(cp.strategy))
      cp.hashTableLog = cp.hashTableLog >= kHashLogMin + 2 ? cp.hashTableLog - 2 : kHashLogMin;
    cp = adjustCParamsInternal(cp, s, d.contentSize, paramsForAttach, frame.rowMatching);
    // Set after the adjustment, so the frame's window log stands whatever the adjustment made of
    // it.
    cp.windowSizeLog = frame.compressionParams.windowSizeLog;
    params.compressionParams = cp;
    params.rowMatching = d.rowMatching;
    VARN_TRY(resetCCtxForFrame(cctx, params, s, 0, zeroTables, buffered));
    attachDictionary(cctx, d);
  } else {
    cp.windowSizeLog = frame.compressionParams.windowSizeLog;
    params.compressionParams = cp;
    params.rowMatching = d.rowMatching;
    // Old table contents may stay here because the copy follows; the attaching branch asks for
    // zeroed tables, as the context then fills its own.
    VARN_TRY(resetCCtxForFrame(cctx, params, s, 0, keepTables, buffered));
    copyDictionaryTables(cctx, d);
  }
  cctx.frame.dictId = d.dictId;
  cctx.frame.dictSize = d.contentSize;
  // prevBlock points into the workspace, so this copy has to follow the reset.
  std::memcpy(cctx.prevBlock, &d.entropy, sizeof(BlockEntropyState));
  return 0;
}

size_t compressBeginUsingCDictInternal(CCtx& cctx, const CDict* d, VARN_FParams fparams, uint64_t s) {
  if (!d) return error(VARN_errDictionaryMismatch);
  VARN_Params p;
  p.cParams = cdictParamsDriveFrame(*d, s) ? d->matchState.params : getCParamsInternal(d->level, s, d->contentSize, paramsForQuery);
  p.fParams = fparams;
  // Building the set here leaves cctx.requested, the caller's own settings, untouched.
  CCtxParams& params = cctx.oneShotParams;
  cctxParamsFromParams(params, p, d->level);
  if (s != kUnknownSrcSize) {
    // A window that covers the whole (bounded) input lets the frame refer
    // to the dictionary from anywhere in it.
    uint64_t const limited = s < 524288 ? s : 524288;
    // The smallest log whose power of two holds the input: 100000 gives highBit32(99999) + 1 = 17,
    // and 65536 gives exactly 16. Sizes 0 and 1 are handled apart, as there is no set bit to find.
    // The cap makes 19 the highest result, and a larger window log is never lowered.
    unsigned const log = limited < 2 ? 1 : highBit32(uint32_t(limited - 1)) + 1;
    if (params.compressionParams.windowSizeLog < log) params.compressionParams.windowSizeLog = log;
  }
  return compressBeginInternal(cctx, nullptr, 0, VARN_detectKind, sparseLoad, d, params, s, false);
}

size_t takeFrameDictionaries(CCtx& cctx, CCtxParams& params, FrameDictionaries* out) {
  // Digesting waits for the first frame and uses the settings requested by then; later frames
  // reuse localCDict. The digest is told the content is caller-owned, so the local bytes must
  // outlive it.
  if (cctx.dict.local && !cctx.dict.localCDict) {
    cctx.dict.localCDict = createCDictInternal(cctx.dict.local, cctx.dict.localSize, VARN_callerOwned,
                                               cctx.dict.localKind, cctx.requested, cctx.own.allocator, nullptr);
    if (!cctx.dict.localCDict) return error(VARN_errOutOfMemory);
    cctx.dict.cdict = cctx.dict.localCDict;
  }
  out->cdict = cctx.dict.cdict;
  out->prefix = cctx.dict.prefix;
  out->prefixSize = cctx.dict.prefixSize;
  out->prefixKind = cctx.dict.prefixKind;
  cctx.dict.prefix = nullptr;
  cctx.dict.prefixSize = 0;
  cctx.dict.prefixKind = VARN_detectKind;
  // The local dictionary was digested with the requested settings, so only a referenced one brings
  // a level of its own.
  if (cctx.dict.cdict && cctx.dict.cdict != cctx.dict.localCDict) params.level = cctx.dict.cdict->level;
  return 0;
}

// A stage error leaves the old dictionaries in place, but a failure after clearAllDicts leaves the
// context with none. A null or empty dictionary just clears.
size_t loadCCtxDictionary(VARN_CCtx* cctx, const void* dict, size_t dictSize,
                          VARN_DictStorage storage, VARN_DictKind kind) {
  VARN_TRY(checkStreamIdle(cctx));
  clearAllDicts(*cctx);
  if (dict == nullptr || dictSize == 0) return 0;
  if (storage == VARN_callerOwned) {
    cctx->dict.local = dict;
  } else {
    // A context in a caller's buffer does not allocate, so it can only load by reference.
    if (cctx->own.staticBufferSize != 0) return error(VARN_errOutOfMemory);
    void* const copy = customMalloc(dictSize, cctx->own.allocator);
    if (!copy) return error(VARN_errOutOfMemory);
    std::memcpy(copy, dict, dictSize);
    cctx->dict.localCopy = copy;
    cctx->dict.local = copy;
  }
  cctx->dict.localSize = dictSize;
  cctx->dict.localKind = kind;
  return 0;
}

// The pointer is borrowed, so the dictionary must outlive the frames using it. While it is set,
// VARN_CCtx_setParametersUsingCCtxParams is refused.
size_t refCCtxCDict(CCtx* cctx, const CDict* cdict) {
  VARN_TRY(checkStreamIdle(cctx));
  clearAllDicts(*cctx);
  cctx->dict.cdict = cdict;
  return 0;
}

size_t refCCtxPrefix(VARN_CCtx* cctx, const void* prefix, size_t prefixSize,
                     VARN_DictKind kind) {
  VARN_TRY(checkStreamIdle(cctx));
  clearAllDicts(*cctx);
  if (prefix != nullptr && prefixSize != 0) {
    cctx->dict.prefix = prefix;
    cctx->dict.prefixSize = prefixSize;
    cctx->dict.prefixKind = kind;
  }
  return 0;
}

// The source size serves as the pledged size, which lets the begin step widen the window to suit
// the input.
size_t compressUsingCDictInternal(CCtx& cctx, void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                                  const CDict* cdict, VARN_FParams fparams) {
  VARN_TRY(compressBeginUsingCDictInternal(cctx, cdict, fparams, srcSize));
  return compressEndInternal(cctx, dst, dstCapacity, src, srcSize);
}

}  // namespace varn

using namespace varn;

extern "C" {

// --- Dictionaries of a context -------------------------------------------------------

VARN_API size_t VARN_CCtx_loadDictionary_advanced(VARN_CCtx* cctx, const void* dict, size_t dictSize,
                                                  VARN_DictStorage storage, VARN_DictKind kind) {
  return loadCCtxDictionary(cctx, dict, dictSize, storage, kind);
}

VARN_API size_t VARN_CCtx_loadDictionary(VARN_CCtx* cctx, const void* dict, size_t dictSize) {
  return loadCCtxDictionary(cctx, dict, dictSize, VARN_ownCopy, VARN_detectKind);
}

VARN_API size_t VARN_CCtx_loadDictionary_byReference(VARN_CCtx* cctx, const void* dict, size_t dictSize) {
  return loadCCtxDictionary(cctx, dict, dictSize, VARN_callerOwned, VARN_detectKind);
}

VARN_API size_t VARN_CCtx_refCDict(VARN_CCtx* cctx, const VARN_CDict* cdict) { return refCCtxCDict(cctx, cdict); }

VARN_API size_t VARN_CCtx_refPrefix_advanced(VARN_CCtx* cctx, const void* prefix, size_t prefixSize,
                                             VARN_DictKind kind) {
  return refCCtxPrefix(cctx, prefix, prefixSize, kind);
}

VARN_API size_t VARN_CCtx_refPrefix(VARN_CCtx* cctx, const void* prefix, size_t prefixSize) {
  return refCCtxPrefix(cctx, prefix, prefixSize, VARN_contentOnly);
}

// --- Frames with a digested dictionary --------------------------------------------------

VARN_API size_t VARN_compressBegin_usingCDict_advanced(VARN_CCtx* cctx, const VARN_CDict* cdict,
                                                       VARN_FParams fparams, unsigned long long pledgedSrcSize) {
  return compressBeginUsingCDictInternal(*cctx, cdict, fparams, pledgedSrcSize);
}

// The size is unknown here, so the window log is not raised and the frame flags ask for neither
// content size nor checksum.
VARN_API size_t VARN_compressBegin_usingCDict(VARN_CCtx* cctx, const VARN_CDict* cdict) {
  return compressBeginUsingCDictInternal(*cctx, cdict, VARN_FParams{0, 0, 0}, kUnknownSrcSize);
}

VARN_API size_t VARN_compressBegin_usingCDict_deprecated(VARN_CCtx* cctx, const VARN_CDict* cdict) {
  return compressBeginUsingCDictInternal(*cctx, cdict, VARN_FParams{0, 0, 0}, kUnknownSrcSize);
}

VARN_API size_t VARN_compress_usingCDict_advanced(VARN_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                                                  size_t srcSize, const VARN_CDict* cdict, VARN_FParams fparams) {
  return compressUsingCDictInternal(*cctx, dst, dstCapacity, src, srcSize, cdict, fparams);
}

VARN_API size_t VARN_compress_usingCDict(VARN_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                                         size_t srcSize, const VARN_CDict* cdict) {
  return compressUsingCDictInternal(*cctx, dst, dstCapacity, src, srcSize, cdict, VARN_FParams{1, 0, 0});
}

}  // extern "C"
