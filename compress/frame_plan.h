// Frame planning: the workspace a frame needs (from the same neededSpace()
// that the memory estimates use, so a static context of the estimated size
// always fits), the fitting of the context's workspace to it, and the
// carving of the per-context objects and the per-frame areas.
#ifndef VARN_COMPRESS_FRAME_PLAN_H
#define VARN_COMPRESS_FRAME_PLAN_H

#include <cstddef>
#include <cstdint>

#include "common/format.h"
#include "compress/cctx_fwd.h"
#include "compress/ldm.h"
#include "compress/params.h"
#include "varn.h"

namespace varn {

// The upper bound of a compressed size (valid below 0xFF00FF00FF00FF00).
constexpr size_t compressBoundOf(size_t srcSize) {
  return srcSize + (srcSize >> 8) + (srcSize < kBlockSizeMax ? (kBlockSizeMax - srcSize) >> 11 : 0);
}

// Bytes of one long-distance candidate (distance, literal span, match span)
// and of one sequence given by a registered producer.
constexpr size_t kRawSeqBytes = 12;
constexpr size_t kProducerSeqBytes = 16;

// Workspace bytes a frame needs, from parameters whose switches are resolved
// (row matching on or off; long-distance settings completed when on).
struct NeededSpaceQuery {
  VARN_CParams cp;
  LdmParams ldm;
  bool isStatic;  // the context record lives in the workspace
  VARN_Switch rowMatching;
  size_t inputBufferSize;
  size_t outputBufferSize;
  uint64_t pledgedSize;  // kUnknownSrcSize when unknown
  bool producerRegistered;
  uint64_t blockSizeLimit;  // 0 = 128 KiB
};
size_t neededSpace(const NeededSpaceQuery& q);

// Sizes of a frame's areas and the workspace it needs.
struct FramePlan {
  size_t windowSize;
  size_t blockSize;
  size_t maxSeq;
  size_t inputBufferSize;
  size_t outputBufferSize;
  size_t needed;
};
// applied: the frame's resolved parameter set (compressionParams final,
// rowMatching resolved, long-distance settings completed when on).
FramePlan planFrame(const CCtxParams& applied, uint64_t pledgedSize, bool bufferedInput, bool bufferedOutput,
                    bool isStatic);

// Keeps, grows or shrinks the context's workspace for a frame that needs
// `needed` bytes; after a new block the three per-context objects (block
// states, entropy scratch) are reserved again and *resized is set, which
// forces the indices to restart. A static context that is too small fails
// with errOutOfMemory.
size_t fitWorkspace(CCtx& cctx, size_t needed, bool* resized);

// Reserves the three per-context objects from a workspace in phase 0.
size_t reserveContextObjects(CCtx& cctx);

// The per-frame areas after the match state's tables, in workspace order.
// The long-distance and producer areas are handed back for their owners.
struct FrameAreas {
  void* ldmTable;          // 8 << hashLog bytes, zero-filled
  void* ldmSequences;      // kRawSeqBytes each
  size_t ldmSequenceCapacity;
  void* producerSequences; // kProducerSeqBytes each
  size_t producerCapacity;
  uint8_t* ldmBucketOffsets;  // 1 << (hashLog - bucketLog) bytes, zero-filled
};
// Call after Workspace::clear and resetMatchState; sets up the SeqStore and
// the streaming buffers; errOutOfMemory when anything did not fit.
size_t reserveFrameAreas(CCtx& cctx, const CCtxParams& applied, const FramePlan& plan, FrameAreas* areas);

}  // namespace varn

#endif  // VARN_COMPRESS_FRAME_PLAN_H
