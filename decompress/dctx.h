// The decompression context: every decoding path of the current format works
// on this one object (one-shot, bufferless and buffered streaming, dictionary
// loading). VARN_DStream is the same object.
//
// Field order matters in one place: VARN_copyDCtx copies every field from
// literalLengthTable through bufferedStage and leaves the streaming buffers
// and everything after them alone.
#ifndef VARN_DECOMPRESS_DCTX_H
#define VARN_DECOMPRESS_DCTX_H

#include <cstddef>
#include <cstdint>

#include "common/error.h"
#include "common/format.h"
#include "entropy/huf.h"
#include "common/xxhash.h"
#include "decompress/frame.h"
#include "varn.h"

namespace varn {

// One state of a sequence decoding table (literal lengths, offsets, match
// lengths). A table is one header cell holding the table log, then 2^log cells.
struct SeqDecodeCell {
  uint16_t nextStateBase;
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

enum DictUse : int32_t { useEveryFrame = -1, useNoFrame = 0, useNextFrame = 1 };

enum LiteralPlacement : uint32_t { awayFromOutput = 0, withinOutput = 1, spanningBoth = 2 };

// Bufferless stages (streaming decompression).
enum BufferlessStage : uint32_t {
  awaitHeaderPrefix = 0,
  awaitFrameHeader = 1,
  awaitBlockHeader = 2,
  awaitBlock = 3,
  awaitLastBlock = 4,
  awaitChecksum = 5,
  awaitSkippableHeader = 6,
  skipContent = 7,
};

// Buffered stages (VARN_decompressStream).
enum BufferedStage : uint32_t {
  phaseStart = 0,
  phaseGatherHeader = 1,
  phaseDispatch = 2,
  phaseFillInput = 3,
  phaseDrainOutput = 4,
};

struct DDictSet;

constexpr size_t kDefaultWindowByteLimit = (size_t(1) << 27) + 1;

}  // namespace varn

struct VARN_DCtx_s {
  const varn::SeqDecodeCell* literalLengthTable;
  const varn::SeqDecodeCell* matchLengthTable;
  const varn::SeqDecodeCell* offsetTable;
  const uint32_t* huffmanTable;
  varn::EntropyTables tables;
  alignas(8) uint8_t huffmanScratch[varn::kHuffmanScratchBytes];
  const uint8_t* lastOutputEnd;
  const uint8_t* segmentStart;
  const uint8_t* virtualBase;
  const uint8_t* externalEnd;
  size_t nextInputSize;
  VARN_FrameHeader frameHeader;
  uint64_t consumedBytes;
  uint64_t producedBytes;
  uint32_t pendingBlockType;
  uint32_t bufferlessStage;
  uint32_t literalTablesValid;
  uint32_t sequenceTablesValid;
  XXH64_state_t checksumState;
  size_t frameHeaderBytes;
  VARN_Format frameFormat;
  uint32_t skipChecksum;
  uint32_t verifyChecksum;
  const uint8_t* literalCursor;
  VARN_CustomMem allocator;
  size_t literalCount;
  size_t rleBlockSize;
  size_t staticCapacity;
  VARN_DDict* ownedDDict;
  const VARN_DDict* activeDDict;
  uint32_t loadedDictId;
  int32_t dictionaryCold;
  varn::DictUse dictionaryLifetime;
  varn::DDictSet* referencedDicts;
  uint32_t selectDictById;
  uint32_t plainHuffmanOnly;
  uint32_t bufferedStage;
  // --- VARN_copyDCtx stops above this line ---
  uint8_t* inputBuffer;
  size_t inputBufferSize;
  size_t inputFill;
  size_t windowByteLimit;
  uint8_t* outputBuffer;
  size_t outputBufferSize;
  size_t unflushedStart;
  size_t decodedEnd;
  size_t headerFill;
  uint32_t heldByte;
  int32_t stallCount;
  uint32_t outputStability;
  VARN_OutBuffer previousOutput;
  uint8_t* literalArea;
  uint8_t* literalAreaEnd;
  varn::LiteralPlacement literalPlacement;
  uint8_t literalSpill[varn::kLiteralSpillSize + varn::kCopySlack];
  uint8_t headerAssembly[VARN_FRAMEHEADERSIZE_MAX];
  size_t oversizeStreak;
  uint64_t traceHandle;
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
