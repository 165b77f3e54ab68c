// Shared machinery of the decoders of the older format versions (0.4 to 0.7).
//
// The four formats share their block framing (a 3-byte header, most
// significant bits first: type in bits 6-7 of byte 0, a 19-bit size), their
// Huffman layer and their FSE table descriptions; they differ in the frame
// header, the literals header of 0.4, and the sequences section, which is
// baseline-coded in 0.6 and 0.7 and directly coded (with an extension area
// for long lengths) in 0.4 and 0.5. One context type serves all four; each
// version's file holds its frame parsing, its bufferless stages and its
// exported entry points, and calls the block decoder below with its version.
//
// History pointers are kept as integers: the virtual start of the previous
// segment may lie outside any object (it is only ever compared and
// subtracted), and integer arithmetic keeps that free of undefined behaviour.
#ifndef VARN_LEGACY_LEGACY_COMMON_H
#define VARN_LEGACY_LEGACY_COMMON_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/alloc.h"
#include "common/cpu.h"
#include "common/error.h"
#include "common/xxhash.h"
#include "varn.h"

namespace varn {
namespace legacy {

enum class Version : uint32_t { v04 = 4, v05 = 5, v06 = 6, v07 = 7 };

constexpr size_t kBlockMax = 131072;
constexpr size_t kLiteralSlack = 8;       // zero bytes kept after decoded literals
constexpr unsigned kHufCapacityLog = 12;  // largest Huffman code of every version
constexpr size_t kHufTableWords = 1 + (size_t(1) << kHufCapacityLog);

// Block types of the legacy block header.
enum BlockType : uint32_t { blockCompressed = 0, blockRaw = 1, blockRle = 2, blockEnd = 3 };

struct BlockHeader {
  BlockType type;
  uint32_t size;         // bits 0-18
  uint32_t checksum22;   // bits 0-21 (the 0.7 end block's checksum field)
};

inline BlockHeader readBlockHeader(const uint8_t* p) {
  BlockHeader h;
  h.type = BlockType(p[0] >> 6);
  h.size = (uint32_t(p[0] & 7) << 16) | (uint32_t(p[1]) << 8) | p[2];
  h.checksum22 = (uint32_t(p[0] & 0x3F) << 16) | (uint32_t(p[1]) << 8) | p[2];
  return h;
}

// The entropy state of a frame: sequence tables in the generic FSE cell
// format (common/fse.h), sized for the largest logs of any version (10, 9,
// 10); the frame's Huffman table (0.7: the last one read; older versions: the
// dictionary's) and the table of one literals section (0.6 and older); the
// repeat offsets; and whether the tables may be reused.
struct Tables {
  uint32_t llTable[1 + 1024];
  uint32_t ofTable[1 + 512];
  uint32_t mlTable[1 + 1024];
  uint32_t hufTable[kHufTableWords];
  uint32_t hufSectionTable[kHufTableWords];
  uint32_t rep[3];
  bool hufValid;        // hufTable may serve treeless literals (0.7)
  bool seqTablesValid;  // sequence tables may be repeated (0.7)
  bool tableReuse;      // a full dictionary's tables may be used (0.5, 0.6)
};

// History: the current segment starts at segmentStart; the previous one
// ends at externalEnd and is addressed as if it lay right before
// segmentStart, starting at virtualBase.
struct History {
  uintptr_t segmentStart = 0;
  uintptr_t virtualBase = 0;
  uintptr_t externalEnd = 0;
  uintptr_t lastOutputEnd = 0;
};

// Parameters of the frame in progress.
struct FrameParams {
  uint64_t contentSize = 0;
  uint32_t windowSize = 0;
  uint32_t windowLog = 0;
  uint32_t frameDictId = 0;
  bool checksumFlag = false;
};

// Stages of the bufferless decoders (the skippable ones are 0.7's).
enum class Stage : uint8_t { headerPrefix, headerRest, blockHeader, blockContent, skippableHeader, skippableContent };

// The bufferless stage machine: each frame starts wanting the 5 bytes that
// give the header size.
struct Progress {
  size_t nextInputSize = 5;
  Stage stage = Stage::headerPrefix;
  BlockType pendingType = blockCompressed;
  uint32_t headerSize = 0;
  uint8_t headerBuffer[24]{};
  XXH64_state_t checksumState{};
};

// Literals of the block being decoded (scratch of one block).
struct Literals {
  const uint8_t* ptr;
  size_t size;
  uint8_t buffer[kBlockMax + kLiteralSlack];
};

// The decoding context of every legacy version: the decoding state (copied
// by copyContextState), then the allocator record, the processor features
// (detected at creation; they pick the Huffman decoder builds) and the
// literal scratch.
struct Context {
  Tables tables;
  History history;
  FrameParams frame;
  Progress progress;
  uint32_t dictId;  // of the loaded dictionary (0.7)
  Version version;

  VARN_CustomMem mem;
  CpuFeatures cpu;
  Literals lit;
};

Context* createContext(Version v, VARN_CustomMem mem);
void freeContext(Context* c);
// Copies the decoding state (tables, history, frame, stage, dictionary ID,
// version) but not the allocator record nor the literal scratch.
void copyContextState(Context* dst, const Context* src);

// Per-frame reset shared by all versions: 5 bytes wanted, stage 0, repeat
// offsets 1 4 8, history cleared, tables invalid, Huffman table prepared.
void resetContext(Context& c);

// Continuity check: a destination that does not continue the last output
// makes the last output the external segment.
void checkContinuity(Context& c, const void* dst);
// Makes content the history in front of the next output (raw dictionary).
void referenceContent(Context& c, const void* content, size_t size);

// Reads a Huffman table description (with the legacy header bytes 242 and
// above for runs of weight 1) into dtable. Returns the description size.
size_t readHufDescription(uint32_t* dtable, const uint8_t* src, size_t size, bool doubleSymbol);

// Reads normalized counts and builds a generic FSE table; errors as the
// readers report them, or errCorruptData for a table log above maxLog.
size_t readFseTable(uint32_t* table, unsigned maxCode, unsigned maxLog, const uint8_t* src, size_t size);

// Decodes one compressed block of the context's version into dst.
size_t decodeBlock(Context& c, void* dst, size_t capacity, const uint8_t* src, size_t srcSize);
// The exported single-block entry of 0.5 to 0.7: decodeBlock after the
// continuity check, with the output end remembered for the next block.
size_t decompressBlockContinued(Context& c, void* dst, size_t capacity, const void* src, size_t srcSize);

// Dictionary entropy of 0.5 to 0.7: Huffman description (double-symbol
// table), offset, match-length and literal-length counts. Returns bytes read
// or an error.
size_t loadDictionaryTables(Context& c, const uint8_t* src, size_t size);

// ---------------------------------------------------------------------------
// Frames of 0.4 to 0.6: a magic, a descriptor (and in 0.6 a content size),
// blocks without checksum; RLE blocks are refused (errGeneric) and a raw or
// compressed block of size 0 ends the frame like an end block.

struct ClassicHeader {
  uint64_t contentSize;
  uint32_t windowLog;
};

// Header size from the first 5 bytes (at least 5 given).
size_t classicHeaderSize(Version v, const uint8_t* src);
// 0, the number of bytes needed, or errUnknownMagic / errUnsupportedFrameParameter.
size_t classicFrameParams(Version v, ClassicHeader* h, const uint8_t* src, size_t size);
size_t classicDecompressFrame(Context& c, void* dst, size_t capacity, const uint8_t* src, size_t size);
size_t classicDecompressContinue(Context& c, void* dst, size_t capacity, const void* src, size_t size);
void classicFindFrameSizeInfo(Version v, const void* src, size_t srcSize, size_t* cSize,
                              unsigned long long* dBound);
// Dictionary of 0.5 and 0.6: magic, entropy tables, content; other bytes are raw content.
size_t classicLoadDictionary(Context& c, const uint8_t* dict, size_t size);
// Frame reset followed by classicLoadDictionary (no dictionary for a null or empty one).
size_t classicBeginUsingDict(Context& c, const void* dict, size_t size);
size_t classicDecompressUsingDict(Context& c, void* dst, size_t capacity, const void* src, size_t size,
                                  const void* dict, size_t dictSize);
// Decodes one frame from the state of prepared (a context that loaded a dictionary).
size_t classicDecompressPrepared(Context& c, const Context& prepared, void* dst, size_t capacity, const void* src,
                                 size_t size);
// One frame through a context of its own, taken from and given back to the default allocator.
size_t classicDecompressOneShot(Version v, void* dst, size_t capacity, const void* src, size_t size);

// Traits of the buffered decoder over the classic bufferless decoder.
template <Version kV>
struct ClassicTraits {
  static size_t frameParams(const uint8_t* h, size_t n, uint32_t* window) {
    ClassicHeader hd;
    size_t const r = classicFrameParams(kV, &hd, h, n);
    if (r == 0) *window = uint32_t(1) << hd.windowLog;
    return r;
  }
  static size_t nextSize(const Context& c) { return c.progress.nextInputSize; }
  static size_t decompressContinue(Context& c, void* dst, size_t cap, const void* src, size_t n) {
    return classicDecompressContinue(c, dst, cap, src, n);
  }
  static size_t headerHint(size_t missing) { return kV == Version::v06 ? missing + 3 : missing; }
  static size_t resultHint(size_t next, size_t buffered) {
    if (kV == Version::v06) return next - buffered;
    return next + (next > 3 ? 3 : 0) - buffered;
  }
};

}  // namespace legacy
}  // namespace varn

#endif  // VARN_LEGACY_LEGACY_COMMON_H
