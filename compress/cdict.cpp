// Digested compression dictionaries: creation (dynamic and static), sizes
// and queries, and the per-frame choice between attaching a dictionary,
// copying its tables or inserting its content again (the steps that apply
// the choice to a context are in cctx_dict.cpp).
//
// Attaching costs nothing at the frame start but makes every search look in
// two tables, which pays for small inputs; copying costs one table copy and
// then searches at full speed, which pays for larger ones; beyond that the
// dictionary's small tables would limit a large input, so its content is
// inserted into tables sized for the input (reload).
#include "compress/cdict.h"

#include <cstring>

#include "common/alloc.h"
#include "common/error.h"
#include "common/mem.h"
#include "compress/block_compress.h"
#include "compress/dict_load.h"

namespace varn {
namespace {

// Largest pledged size for which a dictionary is attached automatically,
// by the dictionary's strategy (0: no strategy).
constexpr uint64_t kAttachCutoff[kStrategyMax + 1] = {8192, 8192, 16384, 32768, 32768,
                                                      32768, 32768, 32768, 8192, 8192};

// Inputs below this size always use a digested dictionary as such.
constexpr uint64_t kSmallInput = 131072;

// Tables of a digested dictionary for fast and doubleFast hold an 8-bit tag
// below every index, which leaves 24 bits of table log.
VARN_CParams capTaggedLogs(VARN_CParams cp) {
  if (cp.strategy == VARN_fast || cp.strategy == VARN_doubleFast) {
    if (cp.hashTableLog > kTaggedTableLogMax) cp.hashTableLog = kTaggedTableLogMax;
    if (cp.chainTableLog > kTaggedTableLogMax) cp.chainTableLog = kTaggedTableLogMax;
  }
  return cp;
}

CCtxParams paramsFromCParams(const VARN_CParams& cp) {
  CCtxParams p;
  initCCtxParams(p, 0);
  p.compressionParams = cp;
  p.frameParams.storeContentSize = 1;
  return p;
}

// Fills a dictionary whose record is the first object of its workspace.
size_t initCDict(CDict& d, const void* dict, size_t dictSize, VARN_DictStorage storage, VARN_DictKind kind,
                 CCtxParams params) {
  VARN_CParams const& cp = params.compressionParams;
  d.matchState.params = cp;
  d.matchState.dedicatedLayout = params.dedicatedDictSearch;
  if (storage == VARN_callerOwned || dict == nullptr || dictSize == 0) {
    d.content = dict;
  } else {
    void* const copy = d.workspace.carveObject(dictSize);
    if (!copy) return error(VARN_errOutOfMemory);
    std::memcpy(copy, dict, dictSize);
    d.content = copy;
  }
  d.contentSize = dictSize;
  d.kind = kind;
  d.entropyScratch = d.workspace.carveObject(kCDictEntropyScratchBytes);
  if (!d.entropyScratch) return error(VARN_errOutOfMemory);
  resetCompressedBlockState(d.entropy);
  VARN_TRY(resetMatchState(d.matchState, d.workspace, cp, params.rowMatching, zeroTables, resetIndices,
                           forDictionary));
  params.level = kDefaultCLevel;
  params.frameParams.storeContentSize = 1;
  size_t const dictId = compressInsertDictionary(d.entropy, d.matchState, nullptr, d.workspace, params,
                                                 d.content, d.contentSize, kind, denseLoad, fillForDictionary,
                                                 d.entropyScratch);
  if (isError(dictId)) return dictId;
  d.dictId = uint32_t(dictId);
  return 0;
}

// Bytes of a dynamic dictionary's single block: the tables it really
// reserves (no chain table for fast, nor for the row matcher without
// dedicated search; tags only with the row matcher).
size_t cdictBlockBytes(const VARN_CParams& cp, VARN_Switch rowMatching, bool dedicated, size_t dictSize,
                       bool byCopy) {
  bool const rows = rowMatching == VARN_switchOn && usesRowMatcher(cp.strategy);
  bool const noChain = !dedicated && (cp.strategy == VARN_fast || rows);
  return kCDictRecordBytes + kCDictEntropyScratchBytes + (byCopy ? alignUp(dictSize, 8) : 0) +
         (size_t(4) << cp.hashTableLog) + (noChain ? 0 : size_t(4) << cp.chainTableLog) +
         (rows ? align64(size_t(1) << cp.hashTableLog) : 0) + 2 * kWorkspaceAlign;
}

}  // namespace

bool cdictParamsDriveFrame(const CDict& d, uint64_t s) {
  return s < kSmallInput || s == kUnknownSrcSize || s / 6 < d.contentSize || d.level == 0;
}

size_t cdictWorkspaceBytes(const VARN_CParams& cp, size_t dictSize, bool byCopy) {
  bool const rows = usesRowMatcher(cp.strategy) && cp.windowSizeLog >= 15;
  return kCDictEntropyScratchBytes + 2 * kWorkspaceAlign + (size_t(4) << cp.chainTableLog) +
         (size_t(4) << cp.hashTableLog) + (rows ? align64(size_t(1) << cp.hashTableLog) : 0) +
         (byCopy ? alignUp(dictSize, 8) : 0);
}


size_t freeCDict(CDict* cdict) {
  if (cdict == nullptr) return 0;
  if (cdict->workspace.staticMode) return error(VARN_errOutOfMemory);
  VARN_CustomMem const mem = cdict->allocator;
  bool const recordInWorkspace = cdict->workspace.owns(cdict);
  cdict->workspace.release(mem);
  if (!recordInWorkspace) customFree(cdict, mem);
  return 0;
}

CDict* createCDictInternal(const void* dict, size_t dictSize, VARN_DictStorage storage, VARN_DictKind kind,
                           const CCtxParams& requested, VARN_CustomMem mem, size_t* err) {
  size_t dummy;
  size_t& e = err ? *err : dummy;
  e = error(VARN_errOutOfMemory);
  if (!isValidAllocator(mem)) return nullptr;
  if (!cparamsInBounds(requested.compressionParams, ZeroField::unset)) {
    e = error(VARN_errParameterOutOfBounds);
    return nullptr;
  }
  CCtxParams params = requested;
  bool dedicated = false;
  params.compressionParams = cdictCParams(requested, dictSize, &dedicated);
  params.dedicatedDictSearch = dedicated;
  params.rowMatching = resolveRowMatching(params.rowMatching, params.compressionParams);

  size_t const total = cdictBlockBytes(params.compressionParams, params.rowMatching, dedicated, dictSize,
                                       storage == VARN_ownCopy && dict != nullptr);
  Workspace ws;
  if (isError(ws.create(total, mem))) return nullptr;
  CDict* const d = static_cast<CDict*>(ws.carveObject(sizeof(CDict)));
  if (!d) {
    ws.release(mem);
    return nullptr;
  }
  std::memset(d, 0, sizeof(CDict));
  Workspace::move(d->workspace, ws);
  d->allocator = mem;
  d->level = 0;
  d->rowMatching = params.rowMatching;
  size_t const r = initCDict(*d, dict, dictSize, storage, kind, params);
  if (isError(r)) {
    e = r;
    freeCDict(d);
    return nullptr;
  }
  e = 0;
  return d;
}

bool cdictUsedAsSuch(const CDict& d, const CCtxParams& params, uint64_t s) {
  return d.contentSize != 0 && params.dictAttachMode != VARN_reloadForce && cdictParamsDriveFrame(d, s);
}

bool cdictWouldAttach(const CDict& d, const CCtxParams& params, uint64_t s) {
  if (d.matchState.dedicatedLayout) return true;
  unsigned const strategy = d.matchState.params.strategy <= kStrategyMax ? d.matchState.params.strategy : 0;
  bool const small = s == kUnknownSrcSize || s <= kAttachCutoff[strategy];
  return (small || params.dictAttachMode == VARN_attachForce) && params.dictAttachMode != VARN_copyForce &&
         !params.strictWindow;
}

// A copy no address space could hold saturates rather than wrapping to a
// small size that a static buffer would seem to satisfy.
size_t estimateCDictBytes(size_t dictSize, VARN_CParams cparams, VARN_DictStorage storage) {
  bool const byCopy = storage == VARN_ownCopy;
  size_t const tables = kCDictRecordBytes + cdictWorkspaceBytes(cparams, 0, byCopy);
  if (byCopy && dictSize > SIZE_MAX - tables - 7) return SIZE_MAX;
  return kCDictRecordBytes + cdictWorkspaceBytes(cparams, dictSize, byCopy);
}

size_t sizeofCDict(const CDict* cdict) {
  if (!cdict) return 0;
  size_t const record = cdict->workspace.owns(cdict) ? 0 : sizeof(CDict);
  return record + cdict->workspace.totalSize();
}

}  // namespace varn

using namespace varn;

extern "C" {

// --- Digested dictionaries ---------------------------------------------------------

VARN_API VARN_CDict* VARN_createCDict_advanced2(const void* dict, size_t dictSize, VARN_DictStorage storage,
                                                VARN_DictKind kind, const VARN_CCtxParams* params,
                                                VARN_CustomMem customMem) {
  if (!params) return nullptr;
  return createCDictInternal(dict, dictSize, storage, kind, *params, customMem, nullptr);
}

VARN_API VARN_CDict* VARN_createCDict_advanced(const void* dict, size_t dictSize, VARN_DictStorage storage,
                                               VARN_DictKind kind, VARN_CParams cparams, VARN_CustomMem customMem) {
  CCtxParams const params = paramsFromCParams(cparams);
  return createCDictInternal(dict, dictSize, storage, kind, params, customMem, nullptr);
}

VARN_API VARN_CDict* VARN_createCDict(const void* dict, size_t dictSize, int level) {
  VARN_CParams const cp = getCParamsInternal(level, kUnknownSrcSize, dictSize, paramsForCDict);
  CDict* const d =
      createCDictInternal(dict, dictSize, VARN_ownCopy, VARN_detectKind, paramsFromCParams(cp), kDefaultAllocator, nullptr);
  if (d) d->level = level == 0 ? kDefaultCLevel : level;
  return d;
}

VARN_API VARN_CDict* VARN_createCDict_byReference(const void* dict, size_t dictSize, int level) {
  VARN_CParams const cp = getCParamsInternal(level, kUnknownSrcSize, dictSize, paramsForCDict);
  CDict* const d = createCDictInternal(dict, dictSize, VARN_callerOwned, VARN_detectKind, paramsFromCParams(cp),
                                       kDefaultAllocator, nullptr);
  if (d) d->level = level == 0 ? kDefaultCLevel : level;
  return d;
}

// Explicit fields must be in bounds (0 means "from the level"): the table
// sizes shift by them.
VARN_API size_t VARN_estimateCDictSize_advanced(size_t dictSize, VARN_CParams cparams, VARN_DictStorage storage) {
  if (!cparamsInBounds(cparams, ZeroField::unset)) return error(VARN_errParameterOutOfBounds);
  return estimateCDictBytes(dictSize, cparams, storage);
}

VARN_API size_t VARN_estimateCDictSize(size_t dictSize, int level) {
  VARN_CParams const cp = getCParamsInternal(level, kUnknownSrcSize, dictSize, paramsForCDict);
  return estimateCDictBytes(dictSize, cp, VARN_ownCopy);
}

// The caller's buffer becomes a static workspace whose first object is the
// record. Parameters are used as given, except that out-of-bounds values
// give null and the tagged tables of fast and doubleFast keep their 24-bit
// limit.
VARN_API const VARN_CDict* VARN_initStaticCDict(void* workspace, size_t workspaceSize, const void* dict,
                                                size_t dictSize, VARN_DictStorage storage, VARN_DictKind kind,
                                                VARN_CParams cparams) {
  if (isError(checkCParams(cparams))) return nullptr;
  cparams = capTaggedLogs(cparams);
  VARN_Switch const rows = resolveRowMatching(VARN_switchAuto, cparams);
  size_t const needed = estimateCDictBytes(dictSize, cparams, storage);
  if (!workspace || (reinterpret_cast<uintptr_t>(workspace) & 7) != 0 || workspaceSize < kCDictRecordBytes)
    return nullptr;
  Workspace ws;
  ws.init(workspace, workspaceSize, 1);
  CDict* const d = static_cast<CDict*>(ws.carveObject(sizeof(CDict)));
  if (!d) return nullptr;
  std::memset(d, 0, sizeof(CDict));
  Workspace::move(d->workspace, ws);
  if (workspaceSize < needed) return nullptr;
  d->rowMatching = rows;
  d->level = 0;
  CCtxParams params = paramsFromCParams(cparams);
  params.rowMatching = rows;
  if (isError(initCDict(*d, dict, dictSize, storage, kind, params))) return nullptr;
  return d;
}

VARN_API size_t VARN_freeCDict(VARN_CDict* cdict) { return freeCDict(cdict); }

VARN_API size_t VARN_sizeof_CDict(const VARN_CDict* cdict) { return sizeofCDict(cdict); }

VARN_API unsigned VARN_getDictID_fromCDict(const VARN_CDict* cdict) { return cdict ? cdict->dictId : 0; }

VARN_API VARN_CParams VARN_getCParamsFromCDict(const VARN_CDict* cdict) {
  if (!cdict) return VARN_CParams{};
  return cdict->matchState.params;
}

}  // extern "C"
