// Digested compression dictionaries: the record, creation and the choices a
// frame start makes with one (the steps themselves: cctx_dict.h).
//
// A VARN_CDict is one Workspace block whose first object is the record
// itself; after it come the copied content (when owned), the entropy
// scratch, then the match-state tables, filled once from the content and
// read-only afterwards. Contexts either search those tables beside their own
// (attach), copy them into their own tables (copy), or insert the content
// again (reload); the choice is made per frame from the pledged size.
#ifndef VARN_COMPRESS_CDICT_H
#define VARN_COMPRESS_CDICT_H

#include <cstddef>
#include <cstdint>

#include "compress/block_state.h"
#include "compress/ldm.h"
#include "compress/match_state.h"
#include "compress/params.h"
#include "compress/workspace.h"
#include "varn.h"

struct VARN_CDict_s {
  const void* content;  // the copy inside the workspace, or the caller's bytes
  size_t contentSize;
  VARN_DictKind kind;
  void* entropyScratch;  // kCDictEntropyScratchBytes, used while reading the tables
  varn::Workspace workspace;
  varn::MatchState matchState;
  varn::BlockEntropyState entropy;
  VARN_CustomMem allocator;
  uint32_t dictId;
  int level;  // 0 when created from explicit parameters
  VARN_Switch rowMatching;
};

namespace varn {

using CDict = VARN_CDict_s;

constexpr size_t kCDictRecordBytes = alignUp(sizeof(CDict), 8);

// Workspace bytes of a digested dictionary apart from its own record:
// entropy scratch, slack, both tables (the chain table always, since a
// dictionary built for dedicated search needs it), row tags for the lazy
// strategies with a window of 2^15 or more, and the copied content.
constexpr size_t kCDictEntropyScratchBytes = 8704;
size_t cdictWorkspaceBytes(const VARN_CParams& cp, size_t dictSize, bool byCopy);
// The record and workspace together (VARN_estimateCDictSize_advanced).
size_t estimateCDictBytes(size_t dictSize, VARN_CParams cparams, VARN_DictStorage storage);

inline const void* cdictContent(const CDict& d) { return d.content; }
inline size_t cdictContentSize(const CDict& d) { return d.contentSize; }
inline VARN_DictKind cdictKind(const CDict& d) { return d.kind; }

// Frees a dynamic dictionary with its own allocator (null: nothing). A
// dictionary in a caller's buffer is left alone: errOutOfMemory.
size_t freeCDict(CDict* cdict);
// Bytes the dictionary holds: its record (unless carved from its own
// workspace) and its workspace. Null: 0.
size_t sizeofCDict(const CDict* cdict);

// Digests dict with a parameter set (level, frame flags, dedicated search,
// row matching, explicit match-finder parameters). Null on any failure; with
// error non-null the failure's code is stored there.
CDict* createCDictInternal(const void* dict, size_t dictSize, VARN_DictStorage storage, VARN_DictKind kind,
                           const CCtxParams& params, VARN_CustomMem mem, size_t* error);

// Whether the dictionary's own parameters drive a frame of pledgedSize bytes
// (small, unknown or not much larger than the dictionary; or no level
// recorded), rather than those of its level for that size.
bool cdictParamsDriveFrame(const CDict& cdict, uint64_t pledgedSize);

// Whether a frame of pledgedSize bytes uses the digested dictionary as such
// (attached or copied) rather than inserting its content again.
bool cdictUsedAsSuch(const CDict& cdict, const CCtxParams& params, uint64_t pledgedSize);
// Whether the dictionary would be attached (rather than copied) for such a
// frame; streaming uses it to pick the parameter mode.
bool cdictWouldAttach(const CDict& cdict, const CCtxParams& params, uint64_t pledgedSize);

}  // namespace varn

#endif  // VARN_COMPRESS_CDICT_H
