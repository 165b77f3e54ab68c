// The literals section of a compressed block.
//
// Literal blocks too small to gain are not even histogrammed: the minimum
// count grows as the strategy gets faster (64 literals for fast to lazy2).
// Any Huffman failure, like a result that saves too little, falls back to a
// raw section and leaves the Huffman state exactly as the previous block
// left it, so the decoder's notion of the "previous table" stays in step.
#include "compress/literals_encode.h"

#include <cstring>

#include "common/error.h"
#include "common/mem.h"
#include "entropy/huf_compress.h"
#include "varn_huf.h"

namespace varn {
namespace {

// Header of a raw or RLE section: type in bits 0-1, size format in bits 2-3
// (0 or 2 for one byte, 1 for two, 3 for three), size above.
size_t writeShortHeader(uint8_t* op, size_t n, unsigned type) {
  size_t const f = 1 + (n > 31) + (n > 4095);
  switch (f) {
    case 1: op[0] = uint8_t(type + (n << 3)); break;
    case 2: writeLE16(op, uint16_t(type + (1 << 2) + (n << 4))); break;
    default: writeLE24(op, uint32_t(type + (3 << 2) + (n << 4))); break;
  }
  return f;
}

void restoreHuffman(const BlockEntropyState& prev, BlockEntropyState& next) {
  std::memcpy(next.huffmanTable, prev.huffmanTable, sizeof prev.huffmanTable);
  next.huffmanReuse = prev.huffmanReuse;
}

bool allBytesEqual(const uint8_t* p, size_t n) {
  for (size_t i = 1; i < n; ++i)
    if (p[i] != p[0]) return false;
  return true;
}

}  // namespace

size_t noCompressLiterals(void* dst, size_t capacity, const void* src, size_t n) {
  uint8_t* const op = static_cast<uint8_t*>(dst);
  size_t const f = 1 + (n > 31) + (n > 4095);
  if (n + f > capacity) return error(VARN_errDestinationTooSmall);
  writeShortHeader(op, n, 0);
  if (n) std::memcpy(op + f, src, n);
  return f + n;
}

size_t compressRleLiteralsBlock(void* dst, size_t capacity, const void* src, size_t n) {
  (void)capacity;  // at least 4, guaranteed by the caller
  uint8_t* const op = static_cast<uint8_t*>(dst);
  size_t const f = writeShortHeader(op, n, 1);
  op[f] = *static_cast<const uint8_t*>(src);
  return f + 1;
}

size_t compressLiterals(void* dst, size_t capacity, const void* src, size_t n, void* workspace,
                        size_t workspaceSize, const BlockEntropyState& prev, BlockEntropyState& next,
                        unsigned strategy, bool literalCompressionDisabled, bool suspectIncompressible,
                        int cpuHint) {
  uint8_t* const ostart = static_cast<uint8_t*>(dst);
  size_t const h = 3 + (n >= 1024) + (n >= 16384);
  restoreHuffman(prev, next);
  if (literalCompressionDisabled) return noCompressLiterals(dst, capacity, src, n);

  unsigned const shift = 9 - strategy < 3 ? 9 - strategy : 3;
  size_t const minCount = prev.huffmanReuse == VARN_reuseValid ? 6 : size_t(8) << shift;
  if (n < minCount) return noCompressLiterals(dst, capacity, src, n);
  if (capacity < h + 1) return error(VARN_errDestinationTooSmall);

  int flags = 0;
  if (strategy < VARN_lazy && n <= 1024) flags |= VARN_hufFlagPreferReuse;
  if (strategy >= VARN_btultra) flags |= VARN_hufFlagSearchTableLog;
  if (suspectIncompressible) flags |= VARN_hufFlagSuspectIncompressible;
  if (cpuHint) flags |= VARN_hufFlagCpuHint;

  bool const singleStream = n < 256 || (prev.huffmanReuse == VARN_reuseValid && h == 3);
  HuffmanTableReuse reuse = HuffmanTableReuse(prev.huffmanReuse);
  size_t const cSize =
      singleStream
          ? hufCompressBlock(ostart + h, capacity - h, src, n, 255, 11, HufStreams::one, workspace,
                             workspaceSize, next.huffmanTable, &reuse, flags)
          : hufCompressBlock(ostart + h, capacity - h, src, n, 255, 11, HufStreams::four, workspace,
                             workspaceSize, next.huffmanTable, &reuse, flags);
  unsigned const type = reuse != VARN_reuseNone ? 3 : 2;  // treeless when the previous table was used

  unsigned const gainShift = strategy >= VARN_btultra ? strategy - 1 : 6;
  size_t const minGain = (n >> gainShift) + 2;
  if (cSize == 0 || isError(cSize) || cSize >= n - minGain) {
    restoreHuffman(prev, next);
    return noCompressLiterals(dst, capacity, src, n);
  }
  if (cSize == 1) {
    // A 1-byte payload of a short block may be genuine Huffman output.
    if (n >= 8 || allBytesEqual(static_cast<const uint8_t*>(src), n)) {
      restoreHuffman(prev, next);
      return compressRleLiteralsBlock(dst, capacity, src, n);
    }
  }
  if (type == 2) next.huffmanReuse = VARN_reuseCheck;

  switch (h) {
    case 3:
      writeLE24(ostart, uint32_t(type + ((singleStream ? 0u : 1u) << 2) + (n << 4) + (cSize << 14)));
      break;
    case 4:
      writeLE32(ostart, uint32_t(type + (2 << 2) + (n << 4) + (cSize << 18)));
      break;
    default:
      writeLE32(ostart, uint32_t(type + (3 << 2) + (n << 4) + (cSize << 22)));
      ostart[4] = uint8_t(cSize >> 10);
      break;
  }
  return h + cSize;
}

}  // namespace varn
