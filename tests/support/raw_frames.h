// Test-only writer of frames made of raw and RLE blocks, for decoder tests
// that need frames whose every byte is known.
#ifndef VARN_TESTS_SUPPORT_RAW_FRAMES_H
#define VARN_TESTS_SUPPORT_RAW_FRAMES_H

#include "support/xxhash_reference.h"

#include <cstdint>
#include <string>
#include <vector>

namespace varn_test {

using Bytes = std::vector<uint8_t>;

inline void putLE(Bytes& out, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

struct FrameSpec {
  bool magic = true;            // false: magic-less format
  int windowDescriptor = -1;    // -1: single segment
  int dictIdBytes = 0;          // 0, 1, 2 or 4
  uint32_t dictId = 0;
  int sizeBytes = -1;           // -1: chosen from the content (or none when windowed)
  bool checksum = false;
  bool declareSize = true;
};

struct Block {
  enum Type { raw = 0, rle = 1, compressed = 2, reserved = 3 } type;
  Bytes content;    // raw: the bytes; rle: one byte; compressed: the payload
  uint32_t size;    // decoded size for rle, content size otherwise
};

inline Block rawBlock(const std::string& s) {
  return Block{Block::raw, Bytes(s.begin(), s.end()), uint32_t(s.size())};
}
inline Block rawBlock(const Bytes& b) { return Block{Block::raw, b, uint32_t(b.size())}; }
inline Block rleBlock(uint8_t byte, uint32_t n) { return Block{Block::rle, Bytes{byte}, n}; }

inline void putBlockHeader(Bytes& out, Block::Type type, uint32_t size, bool last) {
  putLE(out, (uint32_t(size) << 3) | (uint32_t(type) << 1) | (last ? 1u : 0u), 3);
}

// Builds the header for content of the given size.
inline Bytes frameHeader(const FrameSpec& spec, uint64_t contentSize) {
  Bytes out;
  if (spec.magic) putLE(out, 0xFD2FB528u, 4);  // written out: an independent check of the magic
  bool const single = spec.windowDescriptor < 0;
  int sizeBytes = spec.sizeBytes;
  if (sizeBytes < 0) {
    if (!spec.declareSize) sizeBytes = 0;
    else if (contentSize < 256 && single) sizeBytes = 1;
    else if (contentSize >= 256 && contentSize < 65536 + 256) sizeBytes = 2;
    else if (contentSize <= 0xFFFFFFFFu) sizeBytes = 4;
    else sizeBytes = 8;
  }
  int sizeCode = sizeBytes == 8 ? 3 : sizeBytes == 4 ? 2 : sizeBytes == 2 ? 1 : 0;
  int dictCode = spec.dictIdBytes == 4 ? 3 : spec.dictIdBytes;
  uint8_t descriptor = uint8_t((sizeCode << 6) | (single ? 0x20 : 0) | (spec.checksum ? 4 : 0) | dictCode);
  out.push_back(descriptor);
  if (!single) out.push_back(uint8_t(spec.windowDescriptor));
  putLE(out, spec.dictId, spec.dictIdBytes);
  if (sizeBytes == 2) putLE(out, contentSize - 256, 2);
  else putLE(out, contentSize, sizeBytes);
  return out;
}

// A whole frame of the given blocks, returning also the decoded content.
inline Bytes buildFrame(const FrameSpec& spec, const std::vector<Block>& blocks, Bytes* contentOut = nullptr) {
  Bytes content;
  for (const Block& b : blocks) {
    if (b.type == Block::raw) content.insert(content.end(), b.content.begin(), b.content.end());
    if (b.type == Block::rle) content.insert(content.end(), b.size, b.content.empty() ? 0 : b.content[0]);
  }
  Bytes out = frameHeader(spec, content.size());
  for (size_t i = 0; i < blocks.size(); ++i) {
    const Block& b = blocks[i];
    putBlockHeader(out, b.type, b.size, i + 1 == blocks.size());
    out.insert(out.end(), b.content.begin(), b.content.end());
  }
  if (spec.checksum) putLE(out, uint32_t(XXH64(content.data(), content.size(), 0)), 4);
  if (contentOut) *contentOut = content;
  return out;
}

inline Bytes skippableFrame(uint32_t variant, const Bytes& content) {
  Bytes out;
  putLE(out, 0x184D2A50u + variant, 4);
  putLE(out, content.size(), 4);
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace varn_test

#endif  // VARN_TESTS_SUPPORT_RAW_FRAMES_H
