// Frame format readers shared by every decoder of the current format: the
// frame header parse, the block header read and the frame scan that measures
// a frame without decoding it.
#ifndef VARN_DECOMPRESS_FRAME_H
#define VARN_DECOMPRESS_FRAME_H

#include <cstddef>
#include <cstdint>

#include "common/format.h"
#include "varn.h"

namespace varn {

constexpr uint64_t kUnknownSize = VARN_unknownSizeMark;
constexpr uint64_t kFailedSize = VARN_failedSizeMark;
inline size_t framePrefixSize(VARN_Format format) { return format == VARN_formatMagicless ? 1 : 5; }

// Smallest header plus one block header: what a one-shot frame needs at least.
inline size_t frameMinimumInput(VARN_Format format) { return framePrefixSize(format) + 1 + kBlockHeaderSize; }

bool isSkippableMagic(uint32_t magic);

// Header size from the descriptor byte, which sits right after the prefix.
// Requires at least the prefix; errWrongSourceSize otherwise.
size_t frameHeaderSize(const void* src, size_t srcSize, VARN_Format format);

// The frame header parse of every decoder: 0 when the record is filled, the
// count of header bytes needed when the input is too short, or an error.
size_t getFrameHeader(VARN_FrameHeader* record, const void* src, size_t srcSize, VARN_Format format);

struct BlockHeader {
  uint32_t type;
  uint32_t lastBlock;
  uint32_t size;  // the 21-bit size field
};

// Reads a 3-byte block header; returns the count of content bytes that follow
// (1 for RLE, the block size otherwise), errWrongSourceSize with fewer than 3
// bytes, errCorruptData for the reserved type.
size_t readBlockHeader(const void* src, size_t srcSize, BlockHeader* header);

// What the queries know about a frame without decoding it.
struct FrameSizeInfo {
  size_t frameBytes;     // bytes of the whole frame, or an error result
  size_t blockCount;     // 0 for a skippable frame
  uint64_t outputBound;  // declared size, else blocks x block maximum; kFailedSize on error
};

// Walks one frame at the start of src: standard format (the queries), or
// the given one, where the magic-less format knows no skippable frames.
FrameSizeInfo scanFrame(const void* src, size_t srcSize);
FrameSizeInfo scanFrame(const void* src, size_t srcSize, VARN_Format format);

}  // namespace varn

#endif  // VARN_DECOMPRESS_FRAME_H
