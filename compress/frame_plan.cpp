// Frame planning: the workspace bytes a frame needs, the fitting of a
// context's workspace to them at each frame start, and the carving of the
// per-context objects and per-frame areas. The memory estimates
// (estimates.cpp) use the same neededSpace().
#include "compress/frame_plan.h"

#include <cstring>

#include "common/error.h"
#include "compress/cctx.h"
#include "compress/match_state.h"
#include "compress/params.h"
#include "compress/workspace.h"

namespace varn {

// Turns a frame's resolved parameters into byte counts and then lays those bytes out in the
// context's workspace. planFrame() derives the window, block and sequence counts and asks
// neededSpace() for the total; fitWorkspace() keeps or replaces the memory block, and
// reserveFrameAreas() carves the areas from it. The sums in neededSpace() mirror the carving, so
// an area that is added or resized on one side has to change on the other too, or a frame can run
// out of room.
size_t neededSpace(const NeededSpaceQuery& q) {
  VARN_CParams const& cp = q.cp;
  uint64_t const fullWindow = uint64_t(1) << cp.windowSizeLog;
  uint64_t window = q.pledgedSize < fullWindow ? q.pledgedSize : fullWindow;
  // An empty frame still gets a window and a block of 1 byte. A pledge of 1000 bytes with
  // windowSizeLog 20 and no block limit gives 1000 for both.
  if (window == 0) window = 1;
  uint64_t const limit = q.blockSizeLimit ? q.blockSizeLimit : kBlockSizeMax;
  size_t const block = size_t(limit < window ? limit : window);
  size_t const maxSeq = seqCapacityFor(block, cp.minMatchLength, q.producerRegistered);

  size_t const objects = (q.isStatic ? kCCtxRecordBytes : 0) + 2 * kBlockStateBytes + kEntropyScratchBytes;
  // The 3 bytes per sequence are the literal length, match length and offset codes, carved as
  // three separate buffers.
  size_t const tokens = (block + kLiteralSlack) + align64(sizeof(StoredSeq) * maxSeq) + 3 * maxSeq;

  bool const rows = q.rowMatching == VARN_switchOn && usesRowMatcher(cp.strategy);
  size_t const hashBytes = size_t(4) << cp.hashTableLog;
  // Slots take 4 bytes, so a log of 17 costs 512 KiB. With row matching the chain table gives way
  // to one tag byte per hash slot.
  size_t const chainBytes = (cp.strategy == VARN_fast || rows) ? 0 : size_t(4) << cp.chainTableLog;
  // Capped at 2^17 slots, 512 KiB, however large the window is.
  size_t const hash3Bytes = cp.minMatchLength == 3 ? size_t(4) << (cp.windowSizeLog < 17 ? cp.windowSizeLog : 17) : 0;
  size_t const tagBytes = rows ? align64(size_t(1) << cp.hashTableLog) : 0;
  size_t const parserBytes = cp.strategy >= VARN_btopt ? kParserAreaBytes : 0;
  size_t const matchState = hashBytes + chainBytes + hash3Bytes + tagBytes + parserBytes + 2 * kWorkspaceAlign;

  size_t const ldmBytes = ldmTableSize(q.ldm) +
      (q.ldm.mode == VARN_switchOn ? align64(kRawSeqBytes * ldmMaxSeqCount(q.ldm, block)) : 0);
  size_t const producerBytes = q.producerRegistered ? align64(kProducerSeqBytes * (block / 3 + 1)) : 0;

  return objects + tokens + matchState + ldmBytes + producerBytes + q.inputBufferSize + q.outputBufferSize;
}

// Repeats the window and block clamping of neededSpace(); both must reach the same block size,
// because the areas are carved from these fields but paid for by that sum.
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
  plan.maxSeq = seqCapacityFor(plan.blockSize, cp.minMatchLength, applied.producerRegistered);
  // A full window of history plus one block being filled: 1 MiB and 128 KiB make 1179648 bytes.
  // Unbuffered input needs none.
  plan.inputBufferSize = bufferedInput ? plan.windowSize + plan.blockSize : 0;
  // For a 128 KiB block this is 131072 + 512 + 1 = 131585 bytes.
  plan.outputBufferSize = bufferedOutput ? compressBoundOf(plan.blockSize) + 1 : 0;
  NeededSpaceQuery q{cp, applied.ldm, isStatic, applied.rowMatching, plan.inputBufferSize,
                     plan.outputBufferSize, pledgedSize, applied.producerRegistered, applied.blockSizeLimit};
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
  // With 1 MiB needed, at least 3 MiB must be free. Dividing the free space, not multiplying the
  // need, keeps the test from overflowing.
  bool const wasteful = ws.available() / 3 >= needed && ws.oversizeCount > 128;
  if (!tooSmall && !wasteful) return 0;
  if (ws.staticMode) return error(VARN_errOutOfMemory);

  ws.release(cctx.own.allocator);
  // These pointed into the block just released. Clearing them first means a failed create() leaves
  // no dangling pointers in the context.
  cctx.prevBlock = cctx.nextBlock = nullptr;
  cctx.entropyScratch = nullptr;
  cctx.initialized = false;
  if (size_t r = ws.create(needed, cctx.own.allocator); isError(r)) return r;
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
    // Zero marks an entry as empty: the long-distance search skips position 0.
    if (a.ldmTable) std::memset(a.ldmTable, 0, tableBytes);
    a.ldmSequenceCapacity = ldmMaxSeqCount(ldm, plan.blockSize);
    a.ldmSequences = ws.carveAligned(kRawSeqBytes * a.ldmSequenceCapacity);
  }
  if (applied.producerRegistered) {
    a.producerCapacity = plan.blockSize / 3 + 1;
    a.producerSequences = ws.carveAligned(kProducerSeqBytes * a.producerCapacity);
  }
  // The slack behind the literals is carved but not counted as capacity.
  store.litCapacity = plan.blockSize;
  store.litBegin = static_cast<uint8_t*>(ws.carveBuffer(plan.blockSize + kLiteralSlack));
  cctx.stream.inputBufferSize = plan.inputBufferSize;
  cctx.stream.inputBuffer = static_cast<uint8_t*>(ws.carveBuffer(plan.inputBufferSize));
  cctx.stream.outputBufferSize = plan.outputBufferSize;
  cctx.stream.outputBuffer = static_cast<uint8_t*>(ws.carveBuffer(plan.outputBufferSize));
  if (ldmOn) {
    // Same clamp as shapeOf() in ldm.cpp. Each bucket has one cursor byte, so hashLog 20 with
    // bucketLog 4 takes 65536 bytes.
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
  // Carve results are not checked one by one; a failure in any of them surfaces here, after areas
  // has been filled in, so areas may hold null pointers on error.
  return ws.failed() ? error(VARN_errOutOfMemory) : 0;
}

}  // namespace varn
