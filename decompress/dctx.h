// The decompression context: every decoding path of the current format works
// on this one object (one-shot, bufferless and buffered streaming, dictionary
// loading). VARN_DStream is the same object.
//
// The context is a record of records (parameters, active tables, history,
// frame progress and state, dictionary references, literal state, ownership,
// streaming buffers), so that a reset or a copy assigns whole records.
#ifndef VARN_DECOMPRESS_DCTX_H
#define VARN_DECOMPRESS_DCTX_H

#include <cstddef>
#include <cstdint>

#include "common/buffer_mode.h"
#include "common/cpu.h"
#include "common/error.h"
#include "common/format.h"
#include "common/xxhash.h"
#include "decompress/frame.h"
#include "entropy/huf.h"
#include "varn.h"

namespace varn {

// One state of a sequence decoding table (literal lengths, offsets, match
// lengths). A table is one header cell holding the table log, then 2^log cells.
// The next state's cell lies nextStateDelta + (the state bits read) cells
// after this one, so that a decoder needs no table base to find it.
struct SeqDecodeCell {
  int16_t nextStateDelta;
  uint8_t extraBits;
  uint8_t stateBits;
  uint32_t valueBase;
};
static_assert(sizeof(SeqDecodeCell) == 8, "sequence cells are 8 bytes");

constexpr size_t kHuffmanDTableWords = 1 + (size_t(1) << kHufTableLogMax);
constexpr size_t kBuildScratchWords = 157;
constexpr size_t kHuffmanScratchBytes = 2560;

// Constants of the literal buffer: fast copies may run 32 bytes past the
// useful end, and the context's own literal buffer holds 64 KiB.
constexpr size_t kCopySlack = 32;
constexpr size_t kLiteralSpillSize = 65536;

// Entropy tables of a frame in progress; a digested dictionary holds the same
// record so that its tables can be used in place.
struct EntropyTables {
  SeqDecodeCell literalLengthCells[1 + (1u << kLitLengthTableLogMax)];
  SeqDecodeCell offsetCells[1 + (1u << kOffsetTableLogMax)];
  SeqDecodeCell matchLengthCells[1 + (1u << kMatchLengthTableLogMax)];
  uint32_t huffmanCells[kHuffmanDTableWords];
  uint32_t repeatOffsets[3];
  uint32_t buildScratch[kBuildScratchWords];
};

// Which frames the context's dictionary serves.
enum class DictUse : uint8_t { noFrame, nextFrame, everyFrame };

// Where the literals of the block in progress are held: in the context's spill
// buffer, in the unwritten part of the output, split between the output's
// tail and the spill buffer, or (a block of literals only) already where the
// block's output goes.
enum class LiteralPlacement : uint8_t { awayFromOutput, withinOutput, spanningBoth, asOutput };

// Bufferless stages (streaming decompression).
enum class BufferlessStage : uint8_t {
  awaitHeaderPrefix,
  awaitFrameHeader,
  awaitBlockHeader,
  awaitBlock,
  awaitLastBlock,
  awaitChecksum,
  awaitSkippableHeader,
  skipContent,
};

// Buffered stages (VARN_decompressStream).
enum class BufferedStage : uint8_t {
  phaseStart,
  phaseGatherHeader,
  phaseDispatch,
  phaseFillInput,
  phaseDrainOutput,
};

// What lies in the destination past the block being decoded: free room the
// block decoder may park literals in (the one-shot decoder); room that may
// hold history or the block's input (the bufferless decoder, whose caller may
// keep a ring buffer there), where literals go only if they touch neither;
// or room left untouched (how a failed bufferless block is decoded again, so
// that its error is the one the block-area placement gives).
enum class RoomPastBlock : uint8_t { free, history, untouched };

// Where a compressed block's size limit comes from: the frame header, or the
// format's largest block for blocks decoded outside a frame (the block-level
// interface).
enum class BlockLimit : uint8_t { frameHeader, formatMax };

struct DDictSet;

constexpr size_t kDefaultWindowByteLimit = (size_t(1) << 27) + 1;

// Decoding parameters; VARN_DCtx_reset of the settings assigns a fresh record.
struct DParams {
  VARN_Format format = VARN_formatStandard;
  size_t windowByteLimit = kDefaultWindowByteLimit;
  BufferMode outBufferMode = BufferMode::buffered;
  bool skipChecksum = false;
  bool selectDictById = false;    // pick among referenced dictionaries by frame ID
  bool plainHuffmanOnly = false;  // no CPU-specific Huffman kernels
};

// The tables the next block decodes with: the context's own or those of a
// digested dictionary. The valid flags say whether a treeless literals
// section or a repeated sequence table may refer to them.
struct ActiveTables {
  const SeqDecodeCell* literalLengths = nullptr;
  const SeqDecodeCell* matchLengths = nullptr;
  const SeqDecodeCell* offsets = nullptr;
  const uint32_t* huffman = nullptr;
  bool literalsValid = false;
  bool sequencesValid = false;

  static ActiveTables of(const EntropyTables& t) {
    return ActiveTables{t.literalLengthCells, t.matchLengthCells, t.offsetCells, t.huffmanCells, false, false};
  }
};

// Where matches may reach: the current segment [segmentStart, lastOutputEnd)
// and before it the external segment ending at externalEnd, together back to
// virtualBase (a reference point, not necessarily an address in a buffer).
struct OutputHistory {
  const uint8_t* lastOutputEnd = nullptr;
  const uint8_t* segmentStart = nullptr;
  const uint8_t* virtualBase = nullptr;
  const uint8_t* externalEnd = nullptr;
};

// How far the bufferless decoder is in the frame; every frame begins with a
// fresh record.
struct FrameProgress {
  size_t nextInputSize = 0;
  BufferlessStage stage = BufferlessStage::awaitHeaderPrefix;
  uint32_t pendingBlockType = kBlockTypeReserved;
  size_t rleBlockSize = 0;
  uint64_t consumedBytes = 0;
  uint64_t producedBytes = 0;
};

// The frame's header, the bytes it is assembled from and the checksum of the
// content. The header bytes survive the frame reset: the buffered decoder
// gathers them first and decodes them after the reset.
struct FrameState {
  VARN_FrameHeader header{};
  size_t headerBytes = 0;
  bool verifyChecksum = false;
  XXH64_state_t checksum{};
  uint8_t headerAssembly[VARN_FRAMEHEADERSIZE_MAX]{};
};

// The literals of the block in progress (see LiteralPlacement); valid only
// while that block is decoded.
struct LiteralState {
  const uint8_t* cursor;
  size_t count;
  uint8_t* area;
  uint8_t* areaEnd;
  LiteralPlacement placement;
  uint8_t spill[kLiteralSpillSize + kCopySlack];
};

// The dictionary the context decodes with, by reference.
struct DictRefs {
  const VARN_DDict* active = nullptr;
  uint32_t loadedId = 0;
  bool cold = false;  // not the dictionary of the previous frame: prefetch its tables
  DictUse use = DictUse::noFrame;
};

// What the context owns and frees, and how; a copy never takes any of it.
struct Ownership {
  VARN_CustomMem allocator{};
  size_t staticCapacity = 0;    // non-zero for a context in caller memory
  VARN_DDict* ddict = nullptr;  // a dictionary the context digested
  DDictSet* dictSet = nullptr;  // the referenced dictionaries selectable by ID
};

// The buffered decoder's buffers and position (one allocation: the input
// buffer, then the history buffer).
struct StreamBuffers {
  BufferedStage stage = BufferedStage::phaseStart;
  uint8_t* inputBuffer = nullptr;
  size_t inputBufferSize = 0;
  size_t inputFill = 0;
  uint8_t* outputBuffer = nullptr;
  size_t outputBufferSize = 0;
  size_t unflushedStart = 0;
  size_t decodedEnd = 0;
  size_t headerFill = 0;
  bool heldByte = false;
  int32_t stallCount = 0;
  size_t oversizeStreak = 0;
  VARN_OutBuffer previousOutput{};
};

}  // namespace varn

// A copy (VARN_copyDCtx) takes params through dict and the buffered stage;
// the literal state and scratch are per block, ownership and the streaming
// buffers stay the destination's, and each context reports its own frames to
// the trace hooks.
struct VARN_DCtx_s {
  varn::DParams params;
  varn::ActiveTables active;
  varn::EntropyTables tables;
  varn::OutputHistory history;
  varn::FrameProgress progress;
  varn::FrameState frame;
  varn::DictRefs dict;
  varn::LiteralState literals;
  alignas(8) uint8_t huffmanScratch[varn::kHuffmanScratchBytes];
  varn::Ownership own;
  varn::StreamBuffers stream;
  uint64_t traceHandle;
  varn::CpuFeatures cpu;  // detected at creation; picks the decoder builds
};

namespace varn {

using DCtx = VARN_DCtx_s;

// Context set-up shared by creation and static initialisation.
void initDCtx(DCtx* dctx);

// The per-frame reset (also VARN_decompressBegin): calls the begin hook,
// clears frame state, restores repeat offsets and points the active tables at
// the context's own.
void resetForFrame(DCtx* dctx);

// Makes the destination the current history segment when it does not continue
// the previous output.
void checkContinuity(DCtx* dctx, const void* dst, size_t dstCapacity);

// Decodes the one frame that fills src (in the context's format, so never a
// skippable frame) with the given digested dictionary or none, as the
// one-shot decoder does for each of its frames. errWrongSourceSize when the
// frame does not end exactly at the end of src.
size_t decompressSingleFrame(DCtx* dctx, void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                             const VARN_DDict* ddict);

// Calls the host's end hook when the begin hook asked for it.
void traceFrameEnd(DCtx* dctx, bool streaming, size_t rawBytes, size_t packedBytes);

// Size of the buffered decoder's history buffer for a frame: the window, one
// block and the slack of fast copies, or the whole content when smaller.
// errFrameNeedsTooMuchMemory when it cannot be addressed.
size_t decodingBufferSizeMin(uint64_t windowSize, uint64_t contentSize);

}  // namespace varn

#endif  // VARN_DECOMPRESS_DCTX_H
