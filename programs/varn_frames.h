// Frame walker of the varn tool's listing (-l): reads one frame at a time from
// a byte source, without decoding blocks, and reports its kind, sizes, window,
// dictionary ID and checksum. Only headers are read: block contents and
// skippable payloads are skipped, so listing a large file reads little of it.
//
// Header-only and templated over the source so that the same walker serves
// files (the tool) and memory (the fuzz target). A Source provides
//   size_t read(void* dst, size_t n)   // bytes read, fewer only at the end
//   bool skip(uint64_t n)              // false when fewer than n bytes remain
// The walker trusts nothing it reads: every size is checked before use.
#ifndef VARN_PROGRAMS_FRAMES_H
#define VARN_PROGRAMS_FRAMES_H

#include <cstdint>
#include <cstring>

#include "varn.h"

namespace varn_cli {

struct FrameInfo {
  bool skippable = false;
  unsigned magicVariant = 0;         // skippable frames: 0..15
  uint64_t compressedSize = 0;       // whole frame, header and checksum included
  uint64_t contentSize = 0;          // skippable: payload size; else VARN_unknownSizeMark when not declared
  uint64_t windowBytes = 0;
  unsigned maxBlockBytes = 0;
  unsigned headerBytes = 0;
  unsigned dictionaryId = 0;
  bool hasChecksum = false;
  uint32_t checksum = 0;             // stored value when hasChecksum
  uint64_t blocks = 0;
  uint64_t compressedBlocks = 0;     // blocks of type "compressed"
  uint64_t plainBytes = 0;           // decoded bytes of the raw and RLE blocks
};

enum class WalkStatus {
  frame,      // one frame read into the FrameInfo
  end,        // the source ended cleanly on a frame boundary
  truncated,  // it ended inside a frame
  notFrame,   // unknown magic number
  corrupt,    // a header that no valid frame has
};

namespace frames_detail {
inline uint32_t le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
}  // namespace frames_detail

template <class Source>
WalkStatus nextFrame(Source& src, FrameInfo& info) {
  using frames_detail::le32;
  info = FrameInfo();
  unsigned char head[VARN_FRAMEHEADERSIZE_MAX];
  size_t have = src.read(head, 4);
  if (have == 0) return WalkStatus::end;
  if (have < 4) return WalkStatus::truncated;
  uint32_t const magic = le32(head);
  if ((magic & VARN_MAGIC_SKIPPABLE_MASK) == VARN_MAGIC_SKIPPABLE_START) {
    if (src.read(head + 4, 4) < 4) return WalkStatus::truncated;
    info.skippable = true;
    info.magicVariant = magic & 15u;
    info.contentSize = le32(head + 4);
    info.headerBytes = VARN_SKIPPABLEHEADERSIZE;
    info.compressedSize = VARN_SKIPPABLEHEADERSIZE + info.contentSize;
    return src.skip(info.contentSize) ? WalkStatus::frame : WalkStatus::truncated;
  }
  if (magic != VARN_MAGIC_NUMBER) return WalkStatus::notFrame;
  if (src.read(head + 4, 1) < 1) return WalkStatus::truncated;
  have = 5;
  size_t const headerSize = VARN_frameHeaderSize(head, have);
  if (VARN_isError(headerSize) || headerSize > sizeof head) return WalkStatus::corrupt;
  if (src.read(head + have, headerSize - have) < headerSize - have) return WalkStatus::truncated;
  VARN_FrameHeader h;
  if (VARN_getFrameHeader(&h, head, headerSize) != 0) return WalkStatus::corrupt;
  info.contentSize = h.contentSize;
  info.windowBytes = h.windowBytes;
  info.maxBlockBytes = h.maxBlockBytes;
  info.headerBytes = h.headerBytes;
  info.dictionaryId = h.dictionaryId;
  info.hasChecksum = h.hasChecksum != 0;
  uint64_t total = headerSize;
  for (;;) {
    unsigned char bh[3];
    if (src.read(bh, 3) < 3) return WalkStatus::truncated;
    uint32_t const word = static_cast<uint32_t>(bh[0]) | static_cast<uint32_t>(bh[1]) << 8 |
                          static_cast<uint32_t>(bh[2]) << 16;
    bool const last = word & 1u;
    unsigned const type = (word >> 1) & 3u;
    uint32_t const size = word >> 3;
    if (type == 3 || size > info.maxBlockBytes) return WalkStatus::corrupt;
    uint32_t const stored = type == 1 ? 1 : size;  // an RLE block stores its byte once
    if (!src.skip(stored)) return WalkStatus::truncated;
    total += 3 + stored;
    ++info.blocks;
    if (type == 2) ++info.compressedBlocks;
    else info.plainBytes += size;
    if (last) break;
  }
  if (info.hasChecksum) {
    unsigned char c[4];
    if (src.read(c, 4) < 4) return WalkStatus::truncated;
    info.checksum = le32(c);
    total += 4;
  }
  info.compressedSize = total;
  return WalkStatus::frame;
}

// Reference mark of a delta-compressed file: a skippable frame written just
// before a frame compressed against a reference file (the reference is the
// frame's history, so the frame itself cannot name it). It lets the tool say
// "this needs a reference" and "this is the wrong reference" before decoding,
// and any other decoder skips it. Payload, little-endian: the tag "VREF", the
// reference size (8 bytes) and the XXH64 of the reference (8 bytes).
constexpr unsigned kReferenceMarkVariant = 12;
constexpr size_t kReferenceMarkPayload = 20;
constexpr size_t kReferenceMarkBytes = VARN_SKIPPABLEHEADERSIZE + kReferenceMarkPayload;

struct ReferenceMark {
  uint64_t size = 0;
  uint64_t hash = 0;
};

inline void putReferenceMarkPayload(unsigned char* p, const ReferenceMark& m) {
  std::memcpy(p, "VREF", 4);
  for (unsigned i = 0; i < 8; ++i) p[4 + i] = static_cast<unsigned char>(m.size >> (8 * i));
  for (unsigned i = 0; i < 8; ++i) p[12 + i] = static_cast<unsigned char>(m.hash >> (8 * i));
}

// True when `src` (n bytes) starts with a complete reference mark.
inline bool readReferenceMark(const unsigned char* src, size_t n, ReferenceMark& m) {
  using frames_detail::le32;
  if (n < kReferenceMarkBytes) return false;
  if (le32(src) != VARN_MAGIC_SKIPPABLE_START + kReferenceMarkVariant) return false;
  if (le32(src + 4) != kReferenceMarkPayload || std::memcmp(src + 8, "VREF", 4) != 0) return false;
  m.size = static_cast<uint64_t>(le32(src + 12)) | static_cast<uint64_t>(le32(src + 16)) << 32;
  m.hash = static_cast<uint64_t>(le32(src + 20)) | static_cast<uint64_t>(le32(src + 24)) << 32;
  return true;
}

}  // namespace varn_cli

#endif
