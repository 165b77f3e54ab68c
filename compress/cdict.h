// Digested compression dictionaries and the dictionary steps of a frame
// start.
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
#include "compress/cctx_fwd.h"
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

inline const void* cdictContent(const CDict& d) { return d.content; }
inline size_t cdictContentSize(const CDict& d) { return d.contentSize; }
inline VARN_DictKind cdictKind(const CDict& d) { return d.kind; }

// Frees a dynamic dictionary with its own allocator (null: nothing). A
// dictionary in a caller's buffer is left alone: errOutOfMemory.
size_t freeCDict(CDict* cdict);

// Digests dict with a parameter set (level, frame flags, dedicated search,
// row matching, explicit match-finder parameters). Null on any failure; with
// error non-null the failure's code is stored there.
CDict* createCDictInternal(const void* dict, size_t dictSize, VARN_DictStorage storage, VARN_DictKind kind,
                           const CCtxParams& params, VARN_CustomMem mem, size_t* error);

// Whether a frame of pledgedSize bytes uses the digested dictionary as such
// (attached or copied) rather than inserting its content again.
bool cdictUsedAsSuch(const CDict& cdict, const CCtxParams& params, uint64_t pledgedSize);
// Whether the dictionary would be attached (rather than copied) for such a
// frame; streaming uses it to pick the parameter mode.
bool cdictWouldAttach(const CDict& cdict, const CCtxParams& params, uint64_t pledgedSize);

// The frame start with a digested dictionary used as such: the context is
// reset for the frame and then refers to the dictionary's tables, or holds a
// copy of them; the previous block state becomes the dictionary's.
size_t resetCCtxUsingCDict(CCtx& cctx, const CDict& cdict, const CCtxParams& params, uint64_t pledgedSize,
                           bool buffered);

// Begins a frame with a digested dictionary whose own parameters (or the
// parameters of its level for a large input) drive the frame.
size_t compressBeginUsingCDictInternal(CCtx& cctx, const CDict* cdict, VARN_FParams fparams, uint64_t pledgedSize);

// The dictionaries of a streamed frame, taken at its start.
struct FrameDictionaries {
  const CDict* cdict;  // the digested dictionary in use, or null
  const void* prefix;
  size_t prefixSize;
  VARN_DictKind prefixKind;
};

// At the start of a streamed frame: digests a loaded local dictionary (once;
// errOutOfMemory when that fails), takes the single-use prefix and clears it
// from the context, and lets a referenced digested dictionary's level replace
// params.level.
size_t takeFrameDictionaries(CCtx& cctx, CCtxParams& params, FrameDictionaries* out);

}  // namespace varn

#endif  // VARN_COMPRESS_CDICT_H
