// Literals section decoding.
//
// Header, first byte: bits 0-1 the type (raw, RLE, compressed, treeless),
// bits 2-3 the size format. Raw and RLE sections use a 1-, 2- or 3-byte
// header holding the literal count (5, 12 or 20 bits above the four format
// bits; the 1-byte form only spends bit 2, so its count starts at bit 3).
// Compressed and treeless sections hold two sizes, regenerated and
// compressed, in a 3-, 4- or 5-byte header, and one or four Huffman streams.
//
// Where the literals go decides whether sequence execution can use wide
// copies without a second buffer: far enough behind the block's output in
// the destination when it is large, else in the context's 64 KiB spill
// buffer, else split between the end of the block's output area and the
// spill buffer. Raw literals followed by 32 bytes of input are not copied.
// When streaming, the destination beyond the block's output area may hold
// the older history segment (a ring that wrapped) or the block's own input,
// so the literals go there only when their area touches neither.
#include "decompress/literals.h"

#include <cstring>

#include "common/error.h"
#include "common/mem.h"
#include "entropy/huf_decompress.h"

namespace varn {

namespace {

// Capacity beyond which the literals fit in the destination after the
// block's largest output and the copy slack, with 32 bytes of their own slack.
constexpr size_t kWithinOutputOffset = kBlockSizeMax + kCopySlack;
constexpr size_t kWithinOutputMargin = kBlockSizeMax + 2 * kCopySlack;
// How far the destination part of split literals moves up once the last
// 64 KiB went to the spill buffer: it then ends 32 bytes before the end of
// the block's output area.
constexpr size_t kSplitShift = kLiteralSpillSize - kCopySlack;
// From this many literals a four-stream section takes the double-symbol
// table when its codes are short (literalsTableType).
constexpr size_t kLiteralsPairsFrom = 1024;

// True when [lo, hi) overlaps the section's input or the older history
// segment, which ends at externalEnd and reaches segmentStart - virtualBase
// bytes back (kept as integers: virtualBase is only a reference point).
bool touchesHistoryOrInput(const DCtx* dctx, uintptr_t lo, uintptr_t hi, const uint8_t* src, size_t srcSize) {
  uintptr_t const in = reinterpret_cast<uintptr_t>(src);
  if (srcSize != 0 && lo < in + srcSize && in < hi) return true;
  uintptr_t const end = reinterpret_cast<uintptr_t>(dctx->history.externalEnd);
  uintptr_t const length =
      reinterpret_cast<uintptr_t>(dctx->history.segmentStart) - reinterpret_cast<uintptr_t>(dctx->history.virtualBase);
  uintptr_t const start = length > end ? 0 : end - length;
  return length != 0 && lo < end && start < hi;
}

// The placement decision for n literals. wholeFirst: the literals are decoded
// in one piece before a split (Huffman sections), so the area first spans
// the last n bytes of the block's output area.
void placeLiterals(DCtx* dctx, uint8_t* dst, size_t capacity, size_t n, size_t expected, RoomPastBlock past,
                   const uint8_t* src, size_t srcSize, bool wholeFirst) {
  bool within = capacity > n + kWithinOutputMargin && past != RoomPastBlock::untouched;
  if (within && past == RoomPastBlock::history) {
    uintptr_t const lo = reinterpret_cast<uintptr_t>(dst) + kWithinOutputOffset;
    within = !touchesHistoryOrInput(dctx, lo, lo + n + kCopySlack, src, srcSize);
  }
  if (within) {
    dctx->literals.placement = LiteralPlacement::withinOutput;
    dctx->literals.area = dst + kWithinOutputOffset;
    dctx->literals.areaEnd = dctx->literals.area + n;
  } else if (n <= kLiteralSpillSize) {
    dctx->literals.placement = LiteralPlacement::awayFromOutput;
    dctx->literals.area = dctx->literals.spill;
    dctx->literals.areaEnd = dctx->literals.spill + n;
  } else {
    dctx->literals.placement = LiteralPlacement::spanningBoth;
    if (wholeFirst) {
      dctx->literals.area = dst + expected - n;
      dctx->literals.areaEnd = dst + expected;
    } else {
      dctx->literals.area = dst + expected - n + kSplitShift;
      dctx->literals.areaEnd = dst + expected - kCopySlack;
    }
  }
  dctx->literals.cursor = dctx->literals.area;
  dctx->literals.count = n;
}

// The header of a raw or RLE literals section: 1, 2 or 3 bytes by its size
// format, the regenerated size in the bits above the format. Returns the
// header size, or errCorruptData when fewer than the header and minBody
// bytes are given. The caller has checked that 2 bytes are there.
size_t readRawRleHeader(const uint8_t* src, size_t srcSize, size_t minBody, size_t* n) {
  switch ((src[0] >> 2) & 3) {
    case 1:
      if (srcSize < 2 + minBody) return error(VARN_errCorruptData);
      *n = readLE16(src) >> 4;
      return 2;
    case 3:
      if (srcSize < 3 + minBody) return error(VARN_errCorruptData);
      *n = readLE24(src) >> 4;
      return 3;
    default:
      *n = src[0] >> 3;
      return 1;
  }
}

size_t decodeRaw(DCtx* dctx, const uint8_t* src, size_t srcSize, uint8_t* dst, size_t capacity, size_t expected,
                 RoomPastBlock past) {
  size_t n;
  size_t const headerSize = readRawRleHeader(src, srcSize, 0, &n);
  if (isError(headerSize)) return headerSize;
  if (n != 0 && dst == nullptr) return error(VARN_errDestinationTooSmall);
  if (n > expected) return error(VARN_errDestinationTooSmall);
  placeLiterals(dctx, dst, capacity, n, expected, past, src, srcSize, false);
  if (srcSize >= headerSize + n + kCopySlack) {
    // Enough input follows for the wide copies: read the literals in place.
    dctx->literals.placement = LiteralPlacement::awayFromOutput;
    dctx->literals.area = const_cast<uint8_t*>(src + headerSize);
    dctx->literals.cursor = src + headerSize;
    dctx->literals.areaEnd = dctx->literals.area + n;
    return headerSize + n;
  }
  if (srcSize < headerSize + n) return error(VARN_errCorruptData);
  const uint8_t* const lits = src + headerSize;
  if (dctx->literals.placement == LiteralPlacement::spanningBoth) {
    size_t const head = n - kLiteralSpillSize;
    std::memcpy(dctx->literals.area, lits, head);
    std::memcpy(dctx->literals.spill, lits + head, kLiteralSpillSize);
  } else if (n != 0) {
    std::memcpy(dctx->literals.area, lits, n);
  }
  return headerSize + n;
}

size_t decodeRle(DCtx* dctx, const uint8_t* src, size_t srcSize, uint8_t* dst, size_t capacity, size_t expected,
                 RoomPastBlock past) {
  size_t n;
  size_t const headerSize = readRawRleHeader(src, srcSize, 1, &n);
  if (isError(headerSize)) return headerSize;
  if (n != 0 && dst == nullptr) return error(VARN_errDestinationTooSmall);
  if (n > kBlockSizeMax) return error(VARN_errCorruptData);
  if (n > expected) return error(VARN_errDestinationTooSmall);
  placeLiterals(dctx, dst, capacity, n, expected, past, src, srcSize, false);
  uint8_t const value = src[headerSize];
  if (dctx->literals.placement == LiteralPlacement::spanningBoth) {
    std::memset(dctx->literals.area, value, n - kLiteralSpillSize);
    std::memset(dctx->literals.spill, value, kLiteralSpillSize);
  } else if (n != 0) {
    std::memset(dctx->literals.area, value, n);
  }
  return headerSize + 1;
}

void prefetchHuffmanTable(const uint32_t* table) {
  size_t const words = (size_t(1) << (table[0] & 0xFF)) + 1;
  const uint8_t* const p = reinterpret_cast<const uint8_t*>(table);
  for (size_t pos = 0; pos < words * sizeof(uint32_t); pos += 64) VARN_PREFETCH_L2(p + pos);
}

// The table kind for a four-stream section of n literals in packed bytes.
// Measured with bench_entropy_decode's huf4section cases and the decoding
// instruction counts: the double-symbol table, whose build copies a
// sub-table per symbol, pays from about 1 KiB of literals wherever codes are
// short enough to pair (the section packed to three quarters or less), at
// smaller sizes than the general cost model of hufSelectDecoder allows for;
// elsewhere that model decides.
HufTableType literalsTableType(size_t n, size_t packed) {
  if (n >= kLiteralsPairsFrom && packed * 4 <= n * 3) return HufTableType::x2;
  return hufSelectDecoder(n, packed) != 0 ? HufTableType::x2 : HufTableType::x1;
}

size_t decodeHuffman(DCtx* dctx, unsigned type, const uint8_t* src, size_t srcSize, uint8_t* dst,
                     size_t capacity, size_t expected, RoomPastBlock past) {
  if (type == literalsTreeless && !dctx->active.literalsValid) return error(VARN_errCorruptDictionary);
  if (srcSize < 5) return error(VARN_errCorruptData);
  uint32_t const h = readLE32(src);
  unsigned const sizeFormat = (h >> 2) & 3;
  bool const singleStream = sizeFormat == 0;
  size_t headerSize;
  size_t n;
  size_t packed;
  switch (sizeFormat) {
    case 0:
    case 1:
      headerSize = 3;
      n = (h >> 4) & 0x3FF;
      packed = (h >> 14) & 0x3FF;
      break;
    case 2:
      headerSize = 4;
      n = (h >> 4) & 0x3FFF;
      packed = h >> 18;
      break;
    default:
      headerSize = 5;
      n = (h >> 4) & 0x3FFFF;
      packed = (h >> 22) + (size_t(src[4]) << 10);
      break;
  }
  if (n != 0 && dst == nullptr) return error(VARN_errDestinationTooSmall);
  if (n > kBlockSizeMax) return error(VARN_errCorruptData);
  if (!singleStream && n < 6) return error(VARN_errBadLiteralsHeader);
  if (headerSize + packed > srcSize) return error(VARN_errCorruptData);
  if (n > expected) return error(VARN_errDestinationTooSmall);
  // A block of literals only (its sequences section is the single byte 0)
  // has them decoded straight into its output, with nothing to copy after;
  // unless that output overlaps the block's input or history still needed.
  size_t const sectionSize = headerSize + packed;
  uintptr_t const outAt = reinterpret_cast<uintptr_t>(dst);
  if (n != 0 && srcSize == sectionSize + 1 && src[sectionSize] == 0 &&
      !touchesHistoryOrInput(dctx, outAt, outAt + n, src, srcSize)) {
    dctx->literals.placement = LiteralPlacement::asOutput;
    dctx->literals.area = dst;
    dctx->literals.areaEnd = dst + n;
  } else {
    placeLiterals(dctx, dst, capacity, n, expected, past, src, srcSize, true);
  }
  if (dctx->dict.cold && n > 768) prefetchHuffmanTable(dctx->active.huffman);

  Isa const isa = dctx->params.plainHuffmanOnly ? Isa::portable : scalarIsa(dctx->cpu);
  uint8_t* const out = dctx->literals.area;
  const uint8_t* const payload = src + headerSize;
  size_t r;
  if (type == literalsTreeless) {
    r = singleStream ? hufDecompress1X(out, n, payload, packed, dctx->active.huffman, isa)
                     : hufDecompress4X(out, n, payload, packed, dctx->active.huffman, 0, isa);
  } else {
    uint32_t* const own = dctx->tables.huffmanCells;
    r = singleStream ? hufReadDecompress1X1(own, out, n, payload, packed, dctx->huffmanScratch,
                                            sizeof(dctx->huffmanScratch), isa)
                     : hufReadDecompress4X(literalsTableType(n, packed), own, out, n, payload, packed,
                                           dctx->huffmanScratch,
                                           sizeof(dctx->huffmanScratch), 0, isa);
  }
  if (isError(r)) return error(VARN_errCorruptData);

  if (dctx->literals.placement == LiteralPlacement::spanningBoth) {
    // Keep the last 64 KiB in the spill buffer and move the rest up, so
    // that it ends 32 bytes before the end of the block's output area.
    std::memcpy(dctx->literals.spill, dctx->literals.areaEnd - kLiteralSpillSize, kLiteralSpillSize);
    std::memmove(dctx->literals.area + kSplitShift, dctx->literals.area, n - kLiteralSpillSize);
    dctx->literals.area += kSplitShift;
    dctx->literals.areaEnd = dst + expected - kCopySlack;
  }
  dctx->literals.cursor = dctx->literals.area;
  dctx->literals.count = n;
  dctx->active.literalsValid = true;
  if (type == literalsCompressed) dctx->active.huffman = dctx->tables.huffmanCells;
  return sectionSize;
}

}  // namespace

size_t decodeLiteralsBlock(DCtx* dctx, const void* src, size_t srcSize, void* dst, size_t dstCapacity,
                           RoomPastBlock past) {
  if (srcSize < 2) return error(VARN_errCorruptData);
  const uint8_t* const in = static_cast<const uint8_t*>(src);
  uint8_t* const out = static_cast<uint8_t*>(dst);
  size_t const capacity = out ? dstCapacity : 0;
  size_t const expected = capacity < kBlockSizeMax ? capacity : kBlockSizeMax;
  unsigned const type = in[0] & 3;
  switch (type) {
    case literalsRaw: return decodeRaw(dctx, in, srcSize, out, capacity, expected, past);
    case literalsRle: return decodeRle(dctx, in, srcSize, out, capacity, expected, past);
    default: return decodeHuffman(dctx, type, in, srcSize, out, capacity, expected, past);
  }
}

}  // namespace varn
