// The compression context: every compression runs on this one object (one
// shot, begin/continue/end, streaming, dictionaries). VARN_CStream is the
// same object.
//
// The context record itself holds parameter sets, counters and the records
// of the subsystems; every table and buffer lives in the one Workspace block,
// carved at each frame start. The memory estimates measure this record, so
// adding a field here is all it takes to keep them exact.
#ifndef VARN_COMPRESS_CCTX_H
#define VARN_COMPRESS_CCTX_H

#include <cstddef>
#include <cstdint>

#include "common/cpu.h"
#include "common/format.h"
#include "common/xxhash.h"
#include "compress/block_state.h"
#include "compress/cctx_fwd.h"
#include "compress/entropy_plan.h"
#include "compress/ldm.h"
#include "compress/match_state.h"
#include "compress/params.h"
#include "compress/seq_store.h"
#include "compress/workspace.h"
#include "varn.h"

namespace varn {

enum CompressionStage : int { stageNone = 0, stageBegun = 1, stageBlocks = 2, stageLastWritten = 3 };
enum StreamingStage : int { streamIdle = 0, streamCollecting = 1, streamDelivering = 2 };

}  // namespace varn

struct VARN_CCtx_s {
  int compressionStage;  // a varn::CompressionStage
  varn::CCtxParams requested;
  varn::CCtxParams applied;
  varn::CCtxParams oneShotParams;
  uint32_t dictId;
  size_t frameDictSize;
  varn::Workspace workspace;
  size_t blockSize;
  uint64_t pledgedPlusOne;  // pledged size + 1; 0 = unknown
  uint64_t consumed;
  uint64_t produced;
  XXH64_state_t checksumState;
  VARN_CustomMem allocator;
  varn::CpuFeatures cpu;  // detected at creation; picks the finder builds
  void* threadPool;
  size_t staticBufferSize;  // non-zero for a context in caller memory

  // Sequence collector (sequence export).
  int collectSequences;
  void* collectorOut;
  size_t collectorNext;
  size_t collectorCapacity;

  int firstBlock;
  int initialized;
  varn::SeqStore seqStore;

  // Long-distance state and referenced sequences go here.
  varn::LdmState ldmState;
  varn::RawSeq* ldmSequences;  // the block's candidates, ldmSequenceCapacity of them
  size_t ldmSequenceCapacity;

  varn::BlockEntropyState* prevBlock;
  varn::BlockEntropyState* nextBlock;
  varn::MatchState matchState;
  void* entropyScratch;  // kEntropyScratchBytes in the workspace

  int bufferedInput;

  // Streaming buffers and stage.
  uint8_t* inputBuffer;
  size_t inputBufferSize;
  size_t compressCursor;
  size_t inputFill;
  size_t inputTarget;
  uint8_t* outputBuffer;
  size_t outputBufferSize;
  size_t outputFill;
  size_t outputFlushed;
  int streamingStage;  // a varn::StreamingStage
  uint32_t frameFinished;
  VARN_InBuffer expectedInput;
  size_t stableInputPending;
  size_t expectedOutputSpace;

  // Local dictionary: owned copy, content, size, kind, digested form.
  void* localDictCopy;
  const void* localDict;
  size_t localDictSize;
  int localDictKind;
  VARN_CDict* localCDict;
  const VARN_CDict* cdict;  // in use: referenced, or the local one once digested
  // Single-use prefix.
  const void* prefix;
  size_t prefixSize;
  int prefixKind;

  unsigned long long traceHandle;

  varn::SplitterScratch splitterScratch;  // block splitter and super-block writer

  // Registered sequence producer; its buffer is reserved at every frame start.
  void* producerState;
  VARN_sequenceProducer_F producerFunction;
  VARN_Sequence* producerBuffer;
  size_t producerCapacity;
  // Sequences referenced for the frame in progress (caller's memory).
  varn::RawSeqStore externalSequences;
};

namespace varn {

// The context's sequence store (read by sequence export and the splitter).
inline SeqStore& getSeqStore(CCtx& cctx) { return cctx.seqStore; }
inline const SeqStore& getSeqStore(const CCtx& cctx) { return cctx.seqStore; }

// Bytes the context record takes from a static buffer (objects are carved in
// multiples of 8).
constexpr size_t kCCtxRecordBytes = alignUp(sizeof(VARN_CCtx_s), 8);

// --- Frame start and dictionaries -------------------------------------------

// Per-frame reset: applies params, sizes or reuses the workspace, resets the
// match state (tables zeroed or kept) and lays out the SeqStore and the
// streaming buffers (buffered: the frame is driven by streaming).
// loadedSize is the size of the dictionary about to be inserted (0 if none).
size_t resetCCtxForFrame(CCtx& cctx, const CCtxParams& params, uint64_t pledgedSize, size_t loadedSize,
                         TablePolicy tables, bool buffered);

// Begins a frame, the one entry every begin, one-shot and streaming path
// takes: trace hook; then a digested dictionary that may be used as such is
// attached or copied (cdict.cpp); otherwise the per-frame reset runs and the
// loose dictionary (or the digested dictionary's content) is inserted.
// pledgedSize is kUnknownSrcSize when unknown.
size_t compressBeginInternal(CCtx& cctx, const void* dict, size_t dictSize, VARN_DictKind kind, LoadMethod method,
                             const VARN_CDict* cdict, const CCtxParams& params, uint64_t pledgedSize,
                             bool buffered);

// Ends a frame: the remaining input as the last chunk, the frame end, the
// pledged-size check and the trace end hook. Bytes written or an error.
size_t compressEndInternal(CCtx& cctx, void* dst, size_t dstCapacity, const void* src, size_t srcSize);

// Releases every dictionary of the context: the owned copy and the digested
// form of the local dictionary (with the context's allocator), the
// reference to a caller's digested dictionary and the prefix.
void clearAllDicts(CCtx& cctx);

}  // namespace varn

#endif  // VARN_COMPRESS_CCTX_H
