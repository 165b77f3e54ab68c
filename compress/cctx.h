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

enum class CompressionStage : uint8_t { none, begun, blocks, lastWritten };
enum class StreamingStage : uint8_t { idle, collecting, delivering };

// The frame in progress: where it stands, its size accounting and checksum.
struct CompressFrame {
  CompressionStage stage = CompressionStage::none;
  bool firstBlock = false;     // no block written yet (an RLE block may not open a frame)
  bool bufferedInput = false;  // the frame is driven by streaming
  uint32_t dictId = 0;
  size_t dictSize = 0;  // of the dictionary the frame was begun with
  size_t blockSize = 0;
  uint64_t pledgedPlusOne = 0;  // pledged size + 1; 0 = unknown
  uint64_t consumed = 0;
  uint64_t produced = 0;
  XXH64_state_t checksumState{};
  unsigned long long traceHandle = 0;
};

// What the context owns and how it frees it.
struct CCtxOwnership {
  VARN_CustomMem allocator{};
  void* threadPool = nullptr;
  size_t staticBufferSize = 0;  // non-zero for a context in caller memory
};

// Sequence export: where the sequences of the blocks compressed are copied.
struct SequenceCollector {
  bool enabled = false;
  void* out = nullptr;
  size_t next = 0;
  size_t capacity = 0;
};

// Long-distance matching: its state and the block's candidates (capacity of
// them, in the workspace).
struct LdmBlockState {
  LdmState state{};
  RawSeq* sequences = nullptr;
  size_t capacity = 0;
};

// Streaming buffers (in the workspace) and stage.
struct CStreamState {
  StreamingStage stage = StreamingStage::idle;
  bool frameFinished = false;
  uint8_t* inputBuffer = nullptr;
  size_t inputBufferSize = 0;
  size_t compressCursor = 0;
  size_t inputFill = 0;
  size_t inputTarget = 0;
  uint8_t* outputBuffer = nullptr;
  size_t outputBufferSize = 0;
  size_t outputFill = 0;
  size_t outputFlushed = 0;
  VARN_InBuffer expectedInput{};
  size_t stableInputPending = 0;
  size_t expectedOutputSpace = 0;
};

// The dictionaries of the context: the local one (owned copy, content, size,
// kind, digested form), the digested one in use (referenced, or the local one
// once digested) and a single-use prefix.
struct CDictRefs {
  void* localCopy = nullptr;
  const void* local = nullptr;
  size_t localSize = 0;
  VARN_DictKind localKind = VARN_detectKind;
  VARN_CDict* localCDict = nullptr;
  const VARN_CDict* cdict = nullptr;
  const void* prefix = nullptr;
  size_t prefixSize = 0;
  VARN_DictKind prefixKind = VARN_detectKind;
};

// A registered sequence producer; its buffer is reserved at every frame start.
struct ProducerState {
  void* state = nullptr;
  VARN_sequenceProducer_F function = nullptr;
  VARN_Sequence* buffer = nullptr;
  size_t capacity = 0;
};

}  // namespace varn

// The parameter sets, then one record per concern; the block pipeline's
// objects (sequence store, entropy states, match state, scratch) point into
// the workspace. Every default of the records is zero bits, so a context is
// created zeroed (calloc, or memset in a static buffer).
struct VARN_CCtx_s {
  varn::CCtxParams requested;
  varn::CCtxParams applied;
  varn::CCtxParams oneShotParams;
  varn::CompressFrame frame;
  varn::CCtxOwnership own;
  varn::CpuFeatures cpu;  // detected at creation; picks the finder builds
  varn::Workspace workspace;
  bool initialized;  // the workspace was laid out for a frame: indices may continue
  varn::SequenceCollector collector;
  varn::SeqStore seqStore;
  varn::LdmBlockState ldm;
  varn::BlockEntropyState* prevBlock;
  varn::BlockEntropyState* nextBlock;
  varn::MatchState matchState;
  void* entropyScratch;  // kEntropyScratchBytes in the workspace
  varn::CStreamState stream;
  varn::CDictRefs dict;
  varn::SplitterScratch splitterScratch;  // block splitter and super-block writer
  varn::ProducerState producer;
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

// --- Life cycle and one-shot frames -----------------------------------------
// The internal forms of the exported context functions, which are shims over
// them; internal code calls these.

// A context on the allocator (null for a half-given allocator or no memory),
// or carved from a caller's 8-aligned buffer (null when it is too small).
CCtx* createCCtx(VARN_CustomMem customMem);
CCtx* initStaticCCtx(void* workspace, size_t workspaceSize);
// Frees a dynamic context and what it owns (null: nothing); a context in a
// caller's buffer is left alone: errOutOfMemory.
size_t freeCCtx(CCtx* cctx);
// Bytes the context holds: record, workspace and the local dictionary.
size_t sizeofCCtx(const CCtx* cctx);
// Abandons the frame, clears the settings and dictionaries, or both; the
// settings only while no stream is running (errOperationAtWrongStage).
size_t resetCCtx(CCtx* cctx, VARN_ResetDirective reset);
// A frame begun, or compressed whole, with the parameters of a level for
// the source and dictionary sizes (dict may be null).
size_t compressBeginAtLevel(CCtx& cctx, const void* dict, size_t dictSize, int level);
size_t compressAtLevel(CCtx& cctx, void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                       const void* dict, size_t dictSize, int level);
// The whole input as one frame with the context's own parameters and
// dictionaries: the frame's size, or an error (errDestinationTooSmall when
// it does not fit); a failed frame is abandoned.
size_t compressFrameInternal(CCtx* cctx, void* dst, size_t dstCapacity, const void* src, size_t srcSize);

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
