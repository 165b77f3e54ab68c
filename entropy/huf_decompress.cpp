// Huffman decoding: the X1 (one symbol per lookup) and X2 (up to two symbols
// per lookup) table builders, one-stream and four-stream decoders, the fast
// four-stream loop, the X1/X2 choice, and the exported entry points.
//
// A stream is a backward bit stream (entropy/bitstream.h); the decoder peeks
// tableLog bits, the first code bit most significant, and the cell under
// that index gives the symbol(s) and the bits to consume. A four-stream
// payload is a 6-byte jump table (sizes of streams 1-3) followed by four
// independent streams, each producing a quarter of the output.
//
// Every loop body is written once, as an inline template, and instantiated
// twice (through ScalarBuilds of common/cpu.h): a portable build and, on
// x86-64, a build compiled for BMI2 (shift and trailing-zero instructions
// without flag dependencies). The caller names the build: a decoding
// context from its feature record, the exported entry points from their
// flag word and the processor. Both give identical results.
#include "entropy/huf_decompress.h"

#include <cstring>

#include "entropy/bitstream.h"
#include "common/cpu.h"
#include "common/error.h"
#include "entropy/huf.h"
#include "common/mem.h"
#include "varn_huf.h"

namespace varn {

HufDTableDesc hufGetDesc(const uint32_t* dtable) {
  HufDTableDesc d;
  std::memcpy(&d, dtable, sizeof(d));
  return d;
}

void hufSetDesc(uint32_t* dtable, HufDTableDesc desc) { std::memcpy(dtable, &desc, sizeof(desc)); }

static_assert(sizeof(HufDTableDesc) == 4, "the descriptor is one table word");

namespace {

// ---------------------------------------------------------------------------
// Cells.

// X1: code length in the low byte, symbol in the high byte.
constexpr uint16_t packX1(unsigned nbBits, unsigned symbol) { return uint16_t(nbBits | (symbol << 8)); }
VARN_FORCE_INLINE uint16_t loadX1(const uint8_t* cells, size_t index) {
  uint16_t v;
  std::memcpy(&v, cells + 2 * index, 2);
  return v;
}

// X2: symbols (first in the low byte), bits consumed in byte 2, and in the
// top byte the first symbol's own code length (bits 24-29) and the symbol
// count (bits 30-31). The count on top is one shift from the loaded cell, and
// the fast loop's shift by the bits consumed needs no mask: a 64-bit shift
// takes its count modulo 64 and the byte above starts at bit 8 of (c >> 16).
// The first symbol's length lets the final byte of a stream consume exactly
// its code.
constexpr uint32_t packX2(unsigned sequence, unsigned nbBits, unsigned length, unsigned firstBits) {
  return uint32_t(sequence) | (uint32_t(nbBits) << 16) | (uint32_t(firstBits | (length << 6)) << 24);
}
constexpr unsigned x2Bits(uint32_t c) { return (c >> 16) & 0xFF; }
constexpr unsigned x2Length(uint32_t c) { return c >> 30; }
constexpr unsigned x2FirstBits(uint32_t c) { return (c >> 24) & 0x3F; }
static_assert(x2Length(packX2(0xFFFF, 24, 2, 12)) == 2 && x2Bits(packX2(0xFFFF, 24, 2, 12)) == 24 &&
                  x2FirstBits(packX2(0xFFFF, 24, 2, 12)) == 12,
              "the X2 fields do not overlap");

// The bits an X2 cell consumes, read from memory on their own: a second load
// from the line just read costs one instruction, where taking them from the
// loaded cell costs a copy and a shift beside the shift for the count.
VARN_FORCE_INLINE unsigned loadX2Bits(const uint32_t* cells, size_t index) {
  uint8_t b;
  std::memcpy(&b, reinterpret_cast<const uint8_t*>(cells + index) + (kLittleEndian ? 2 : 1), 1);
  return b;
}

// A shift count kept in a register in the BMI2 build, where shifts by a
// register count (shrx, shlx) leave their source intact; a shift by a
// constant there is a copy and a shift. Other builds keep the constant.
template <Isa kIsa>
VARN_FORCE_INLINE unsigned shiftCount(unsigned n) {
  if constexpr (kIsa == Isa::bmi2) __asm__("" : "+r"(n));
  return n;
}

// Writes `count` copies of a 16-bit cell (count a power of two), 32 bytes at
// a time where possible.
void fillX1(uint8_t* cells, size_t start, size_t count, uint16_t cell) {
  uint8_t* p = cells + 2 * start;
  if (count >= 8) {
    uint64_t const v = uint64_t(cell) * 0x0001000100010001ull;
    uint64_t const v2[2] = {v, v};
    if (count == 8) {
      std::memcpy(p, v2, 16);
      return;
    }
    for (size_t i = 0; i < count; i += 16) {
      std::memcpy(p + 2 * i, v2, 16);
      std::memcpy(p + 2 * i + 16, v2, 16);
    }
  } else if (count == 4) {
    uint64_t const v = uint64_t(cell) * 0x0001000100010001ull;
    std::memcpy(p, &v, 8);
  } else {
    for (size_t i = 0; i < count; ++i) std::memcpy(p + 2 * i, &cell, 2);
  }
}

// The same for 32-bit cells, 16 bytes at a time where possible.
void fillX2(uint32_t* cells, size_t start, size_t count, uint32_t cell) {
  uint32_t* p = cells + start;
  if (count >= 4) {
    uint64_t const v = uint64_t(cell) | (uint64_t(cell) << 32);
    uint64_t const v2[2] = {v, v};
    for (size_t i = 0; i < count; i += 4) std::memcpy(p + i, v2, 16);
  } else if (count == 2) {
    uint64_t const v = uint64_t(cell) | (uint64_t(cell) << 32);
    std::memcpy(p, &v, 8);
  } else {
    for (size_t i = 0; i < count; ++i) p[i] = cell;
  }
}

// Copies a sub-table of count cells (a power of two, at least 2) with
// every cell's first symbol replaced by s1. Two cells per 64-bit word: the
// first symbol is the low byte of each 32-bit half in either byte order.
void copyX2WithFirst(uint32_t* dst, const uint32_t* src, size_t count, unsigned s1) {
  constexpr uint64_t kKeep = 0xFFFFFF00FFFFFF00ull;
  uint64_t const first = uint64_t(s1) * 0x0000000100000001ull;
  if (count >= 4) {
    for (size_t i = 0; i < count; i += 4) {
      uint64_t a, b;
      std::memcpy(&a, src + i, 8);
      std::memcpy(&b, src + i + 2, 8);
      a = (a & kKeep) | first;
      b = (b & kKeep) | first;
      std::memcpy(dst + i, &a, 8);
      std::memcpy(dst + i + 2, &b, 8);
    }
  } else {
    uint64_t a;
    std::memcpy(&a, src, 8);
    a = (a & kKeep) | first;
    std::memcpy(dst, &a, 8);
  }
}

uint8_t* alignTo4(void* workspace, size_t* size) {
  uintptr_t const p = reinterpret_cast<uintptr_t>(workspace);
  size_t const pad = size_t((4 - (p & 3)) & 3);
  *size = *size > pad ? *size - pad : 0;
  return static_cast<uint8_t*>(workspace) + pad;
}

}  // namespace

// ---------------------------------------------------------------------------
// Table builders.

// X1: weights are rescaled up to log min(capacity + 1, 11) when the code is
// shorter, so that more tables reach the fast loop's log; this lengthens the
// lookup window and changes no code. Cells are filled by increasing weight,
// which is the canonical code order.
size_t hufReadDTableX1(uint32_t* dtable, const void* src, size_t srcSize, void* workspace,
                       size_t workspaceSize) {
  if (workspaceSize < kHufX1WorkspaceSize) return error(VARN_errExcessiveTableLog);
  size_t wsize = workspaceSize;
  uint8_t* const ws = alignTo4(workspace, &wsize);
  uint8_t* const statsWs = ws;
  uint8_t* const weights = ws + kHufReadStatsWorkspaceSize;
  uint8_t* const sorted = weights + 256;
  static_assert(kHufReadStatsWorkspaceSize + 512 + 3 <= kHufX1WorkspaceSize, "X1 workspace layout");

  uint32_t rankVal[kHufRankCount];
  uint32_t nbSymbols = 0, tableLog = 0;
  size_t const iSize = readHufStats(weights, 256, rankVal, &nbSymbols, &tableLog, src, srcSize,
                                    statsWs, kHufReadStatsWorkspaceSize);
  if (isError(iSize)) return iSize;

  HufDTableDesc desc = hufGetDesc(dtable);
  unsigned const maxLog = unsigned(desc.capacityLog) + 1;
  unsigned const target = maxLog < kHufFastTableLog ? maxLog : kHufFastTableLog;
  unsigned const codeLog = tableLog;
  // The rescale adds scale to every weight: code lengths stay, each span
  // grows by 2^scale.
  unsigned const scale = codeLog < target ? target - codeLog : 0;
  tableLog = codeLog + scale;
  if (tableLog > maxLog) return error(VARN_errExcessiveTableLog);
  desc.tableType = 0;
  desc.tableLog = uint8_t(tableLog);
  hufSetDesc(dtable, desc);

  // Stable sort by weight (weight 0 first, then 1 .. codeLog).
  uint32_t rankStart[kHufRankCount];
  uint32_t next = 0;
  for (unsigned w = 0; w <= codeLog; ++w) {
    rankStart[w] = next;
    next += rankVal[w];
  }
  for (uint32_t s = 0; s < nbSymbols; ++s) sorted[rankStart[weights[s]]++] = uint8_t(s);

  uint8_t* const cells = reinterpret_cast<uint8_t*>(dtable + 1);
  size_t cell = 0;
  uint32_t pos = rankVal[0];
  for (unsigned w = 1; w <= codeLog; ++w) {
    size_t const span = size_t(1) << (w - 1 + scale);
    unsigned const nbBits = codeLog + 1 - w;
    for (uint32_t k = 0; k < rankVal[w]; ++k) {
      fillX1(cells, cell, span, packX1(nbBits, sorted[pos++]));
      cell += span;
    }
  }
  return iSize;
}

// X2: a T-bit lookup gives the first symbol (code length len1) and, when the
// next code is at most T - len1 bits long, the second one. The span of a
// first symbol is a sub-table indexed by the T - len1 bits after its code:
// its low part (where the next code is too long) holds the first symbol
// alone, the rest the pairs in canonical order. With R0[w] the start of the
// weight-w codes in the T-bit table, weight w2 starts at R0[w2] >> len1 in a
// sub-table; the shift is exact because the code is complete.
size_t hufReadDTableX2(uint32_t* dtable, const void* src, size_t srcSize, void* workspace,
                       size_t workspaceSize) {
  if (workspaceSize < kHufX2WorkspaceSize) return error(VARN_errGeneric);
  size_t wsize = workspaceSize;
  uint8_t* const ws = alignTo4(workspace, &wsize);
  uint8_t* const statsWs = ws;
  uint8_t* const weights = ws + kHufReadStatsWorkspaceSize;
  uint8_t* const sorted = weights + 256;
  static_assert(kHufReadStatsWorkspaceSize + 512 + 3 <= kHufX2WorkspaceSize, "X2 workspace layout");

  HufDTableDesc desc = hufGetDesc(dtable);
  unsigned const capacityLog = desc.capacityLog;
  if (capacityLog > kHufTableLogMax) return error(VARN_errExcessiveTableLog);

  uint32_t rankVal[kHufRankCount];
  uint32_t nbSymbols = 0, codeLog = 0;
  size_t const iSize = readHufStats(weights, 256, rankVal, &nbSymbols, &codeLog, src, srcSize,
                                    statsWs, kHufReadStatsWorkspaceSize);
  if (isError(iSize)) return iSize;
  if (codeLog > capacityLog) return error(VARN_errExcessiveTableLog);
  unsigned const L = codeLog;
  unsigned const T = (L <= kHufFastTableLog && capacityLog > kHufFastTableLog) ? kHufFastTableLog
                                                                              : capacityLog;

  unsigned maxW = L;
  while (rankVal[maxW] == 0) --maxW;  // rankVal[1] >= 2, so this stops at 1 at the latest

  // Sorted list: weights 1 .. maxW, then the absent symbols (ignored).
  uint32_t rankStart[kHufRankCount + 1];
  uint32_t next = 0;
  for (unsigned w = 1; w <= maxW; ++w) {
    rankStart[w] = next;
    next += rankVal[w];
  }
  rankStart[0] = next;
  for (uint32_t s = 0; s < nbSymbols; ++s) sorted[rankStart[weights[s]]++] = uint8_t(s);

  // R0[w]: start of the weight-w codes in the T-bit table.
  uint32_t R0[kHufRankCount + 1];
  R0[1] = 0;
  for (unsigned w = 1; w <= maxW; ++w) R0[w + 1] = R0[w] + (rankVal[w] << (w - 1 + T - L));
  unsigned const minBits = L + 1 - maxW;

  uint32_t* const cells = dtable + 1;
  uint32_t pos1 = 0;
  for (unsigned w1 = 1; w1 <= maxW; ++w1) {
    unsigned const len1 = L + 1 - w1;
    size_t const span = size_t(1) << (T - len1);
    size_t start = R0[w1];
    for (uint32_t k1 = 0; k1 < rankVal[w1]; ++k1, start += span) {
      unsigned const s1 = sorted[pos1++];
      uint32_t const single = packX2(s1, len1, 1, len1);
      if (T - len1 < minBits) {
        fillX2(cells, start, span, single);
        continue;
      }
      if (k1 != 0) {
        // Every first symbol of this weight has the same sub-table but for
        // the first symbol byte: copy the one built for the weight's first.
        copyX2WithFirst(cells + start, cells + R0[w1], span, s1);
        continue;
      }
      uint32_t* const sub = cells + start;
      int const lightest = int(len1 + L + 1) - int(T);
      unsigned const minWeight = lightest > 1 ? unsigned(lightest) : 1;
      fillX2(sub, 0, R0[minWeight] >> len1, single);
      uint32_t pos2 = 0;
      for (unsigned w = 1; w < minWeight; ++w) pos2 += rankVal[w];
      for (unsigned w2 = minWeight; w2 <= maxW; ++w2) {
        unsigned const len2 = L + 1 - w2;
        size_t const n = size_t(1) << (T - len1 - len2);
        size_t at = R0[w2] >> len1;
        for (uint32_t k2 = 0; k2 < rankVal[w2]; ++k2, at += n) {
          unsigned const s2 = sorted[pos2++];
          fillX2(sub, at, n, packX2(s1 | (s2 << 8), len1 + len2, 2, len1));
        }
      }
    }
  }

  desc.tableType = 1;
  desc.tableLog = uint8_t(T);
  hufSetDesc(dtable, desc);
  return iSize;
}

// ---------------------------------------------------------------------------
// Decoding steps and the one-stream procedure.

namespace {

struct X1Decoder {
  static constexpr bool kDouble = false;
  const uint8_t* cells;
  unsigned tableLog;

  VARN_FORCE_INLINE void step(uint8_t*& op, BitReader& r) const {
    uint16_t const c = loadX1(cells, peekBitsNonZero(r, tableLog));
    *op++ = uint8_t(c >> 8);
    consumeBits(r, c & 0xFF);
  }
};

struct X2Decoder {
  static constexpr bool kDouble = true;
  const uint32_t* cells;
  unsigned tableLog;

  // Always stores two bytes; advances by the symbols the cell holds.
  VARN_FORCE_INLINE void step(uint8_t*& op, BitReader& r) const {
    uint32_t const c = cells[peekBitsNonZero(r, tableLog)];
    writeLE16(op, uint16_t(c));
    consumeBits(r, x2Bits(c));
    op += x2Length(c);
  }

  // The last byte of a stream: a pair cell stands for its first symbol only,
  // which consumes exactly that symbol's code.
  VARN_FORCE_INLINE void last(uint8_t*& op, BitReader& r) const {
    uint32_t const c = cells[peekBitsNonZero(r, tableLog)];
    *op++ = uint8_t(c);
    consumeBits(r, x2Length(c) == 1 ? x2Bits(c) : x2FirstBits(c));
  }
};

VARN_FORCE_INLINE bool refilledInProgress(BitReader& r) {
  return refill(r) == BitReaderStatus::inProgress;
}

// Decodes [p, end) from one stream. X1: 4 symbols per refill (4 x 12 bits
// fit the 57 guaranteed), then the last 0-3 symbols from what is loaded. X2:
// 5 steps per refill at table log 11 or less (5 x 11 bits), else 4, while a
// step cannot write past the end; then a step per refill, then steps from
// what is loaded, then the special last byte.
template <class D>
VARN_FORCE_INLINE void decodeStream(uint8_t* p, uint8_t* const end, BitReader& r, D d) {
  if constexpr (!D::kDouble) {
    if (end - p > 3) {
      for (;;) {
        bool const more = refilledInProgress(r);
        if (!(more && end - p > 3)) break;
        d.step(p, r);
        d.step(p, r);
        d.step(p, r);
        d.step(p, r);
      }
    } else {
      refill(r);
    }
    while (p < end) d.step(p, r);
  } else {
    if (end - p >= 8) {
      if (d.tableLog <= 11) {
        for (;;) {
          bool const more = refilledInProgress(r);
          if (!(more && end - p >= 10)) break;
          d.step(p, r);
          d.step(p, r);
          d.step(p, r);
          d.step(p, r);
          d.step(p, r);
        }
      } else {
        for (;;) {
          bool const more = refilledInProgress(r);
          if (!(more && end - p >= 8)) break;
          d.step(p, r);
          d.step(p, r);
          d.step(p, r);
          d.step(p, r);
        }
      }
    } else {
      refill(r);
    }
    if (end - p >= 2) {
      for (;;) {
        bool const more = refilledInProgress(r);
        if (!(more && end - p >= 2)) break;
        d.step(p, r);
      }
      while (end - p >= 2) d.step(p, r);
    }
    if (p < end) d.last(p, r);
  }
}

template <class D>
VARN_FORCE_INLINE size_t decompress1XBody(uint8_t* dst, size_t dstSize, const void* src,
                                          size_t srcSize, D d) {
  BitReader r;
  if (size_t const e = initFromEnd(r, src, srcSize); isError(e)) return e;
  decodeStream(dst, dst + dstSize, r, d);
  if (!isFullyConsumed(r)) return error(VARN_errCorruptData);
  return dstSize;
}

// ---------------------------------------------------------------------------
// Four streams, regular loop.

struct FourStreams {
  const uint8_t* start[4];
  size_t size[4];
  uint8_t* op[4];
  uint8_t* segEnd[4];
};

// Cuts the payload and the output. Fails on a jump table that points past
// the payload.
VARN_FORCE_INLINE size_t splitFourStreams(FourStreams& fs, uint8_t* dst, size_t dstSize,
                                          const uint8_t* src, size_t srcSize) {
  size_t const s1 = readLE16(src), s2 = readLE16(src + 2), s3 = readLE16(src + 4);
  if (6 + s1 + s2 + s3 > srcSize) return error(VARN_errCorruptData);
  fs.size[0] = s1;
  fs.size[1] = s2;
  fs.size[2] = s3;
  fs.size[3] = srcSize - 6 - s1 - s2 - s3;
  fs.start[0] = src + 6;
  for (int i = 1; i < 4; ++i) fs.start[i] = fs.start[i - 1] + fs.size[i - 1];
  size_t const segment = (dstSize + 3) / 4;
  if (3 * segment > dstSize) return error(VARN_errCorruptData);
  for (int i = 0; i < 4; ++i) fs.op[i] = dst + i * segment;
  for (int i = 0; i < 3; ++i) fs.segEnd[i] = fs.op[i + 1];
  fs.segEnd[3] = dst + dstSize;
  return 0;
}

// While every stream has 57 bits ready and stream 4 (the shortest segment)
// has room, 4 symbols or steps from each stream. X1 streams advance in
// lockstep, so none passes its segment; X2 streams advance 1-2 bytes per
// step and may pass theirs on corrupt data, which stays inside the output
// (stream i starts i segments ahead of stream 1) and is reported below.
template <class D>
VARN_FORCE_INLINE size_t decompress4XRegular(uint8_t* dst, size_t dstSize, const uint8_t* src,
                                             size_t srcSize, D d) {
  if (srcSize < 10 || dstSize < 6) return error(VARN_errCorruptData);
  FourStreams fs;
  if (size_t const e = splitFourStreams(fs, dst, dstSize, src, srcSize); isError(e)) return e;
  BitReader r[4];
  for (int i = 0; i < 4; ++i)
    if (size_t const e = initFromEnd(r[i], fs.start[i], fs.size[i]); isError(e)) return e;
  uint8_t* op[4] = {fs.op[0], fs.op[1], fs.op[2], fs.op[3]};
  uint8_t* const oend = dst + dstSize;
  constexpr ptrdiff_t kMargin = D::kDouble ? 7 : 3;

  if (oend - op[3] >= 8) {
    bool ready = true;
    while (ready && oend - op[3] > kMargin) {
      for (int k = 0; k < 4; ++k) {
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) d.step(op[i], r[i]);
      }
      bool all = true;
#pragma GCC unroll 4
      for (int i = 0; i < 4; ++i) all &= refillFast(r[i]) == BitReaderStatus::inProgress;
      ready = all;
    }
  }
  for (int i = 0; i < 3; ++i)
    if (op[i] > fs.segEnd[i]) return error(VARN_errCorruptData);
  for (int i = 0; i < 4; ++i) decodeStream(op[i], fs.segEnd[i], r[i], d);
  for (int i = 0; i < 4; ++i)
    if (!isFullyConsumed(r[i])) return error(VARN_errCorruptData);
  return dstSize;
}

// ---------------------------------------------------------------------------
// Four streams, fast loop (table log 11 only).
//
// Each stream keeps a 64-bit container read from the top, with a sentinel
// bit set below the loaded bits: the bits consumed since the last load are
// the container's trailing zeros, so the reload is one count and one load.
// The number of iterations that need no checks is computed up front: each
// moves a stream's input back by at most 7 bytes (at most 55 bits plus 7
// pending), and writes at most 5 bytes (X1) or 10 bytes (X2) per stream.
// Stream 1's input stays 8 bytes above its start; the others may read up to
// 8 bytes into the stream before them, still inside the payload, which the
// finishing step accounts for.
//
// Returns 0 when it declines (the regular loop runs), else the size to
// produce or an error. Valid payloads decode exactly as on the regular path,
// and the finishing step checks exact consumption the same way.
template <Isa kIsa, class D>
VARN_FORCE_INLINE size_t decompress4XFast(uint8_t* dst, size_t dstSize, const uint8_t* src,
                                          size_t srcSize, D d) {
  if (srcSize < 10) return error(VARN_errCorruptData);
  if (d.tableLog != kHufFastTableLog) return 0;
  size_t const s1 = readLE16(src), s2 = readLE16(src + 2), s3 = readLE16(src + 4);
  if (6 + s1 + s2 + s3 > srcSize) return error(VARN_errCorruptData);
  size_t const s4 = srcSize - 6 - s1 - s2 - s3;
  if (s1 < 16 || s2 < 8 || s3 < 8 || s4 < 8) return 0;
  size_t const segment = (dstSize + 3) / 4;
  if (3 * segment >= dstSize) return 0;

  const uint8_t* const start[4] = {src + 6, src + 6 + s1, src + 6 + s1 + s2, src + 6 + s1 + s2 + s3};
  size_t const size[4] = {s1, s2, s3, s4};
  const uint8_t* ip[4];
  uint64_t bits[4];
  uint8_t* op[4];
  uint8_t* segEnd[4];
  for (int i = 0; i < 4; ++i) {
    ip[i] = start[i] + size[i] - 8;
    uint8_t const lastByte = ip[i][7];
    if (lastByte == 0) return 0;  // no end mark: the regular path reports it
    bits[i] = (readLE64(ip[i]) | 1) << (8 - highBit32(lastByte));
    op[i] = dst + i * segment;
    segEnd[i] = i < 3 ? dst + (i + 1) * segment : dst + dstSize;
  }
  const uint8_t* const ilowest = src + 14;
  uint8_t* const oend = dst + dstSize;
  // A local copy: the byte stores below could otherwise alias the pointer.
  auto const* const cells = d.cells;
  unsigned const indexShift = shiftCount<kIsa>(64 - kHufFastTableLog);

  for (;;) {
    size_t iters = size_t(ip[0] - ilowest) / 7;
    size_t oiters;
    if constexpr (!D::kDouble) {
      oiters = size_t(oend - op[3]) / 5;
    } else {
      size_t room = size_t(segEnd[0] - op[0]);
      for (int i = 1; i < 4; ++i) {
        size_t const r = size_t(segEnd[i] - op[i]);
        room = r < room ? r : room;
      }
      oiters = room / 10;
    }
    iters = oiters < iters ? oiters : iters;
    if (iters * 5 < (D::kDouble ? 10u : 20u)) break;
    if (ip[1] < ip[0] || ip[2] < ip[1] || ip[3] < ip[2]) break;

    for (size_t k = 0; k < iters; ++k) {
      if constexpr (!D::kDouble) {
#pragma GCC unroll 5
        for (int round = 0; round < 5; ++round) {
#pragma GCC unroll 4
          for (int i = 0; i < 4; ++i) {
            uint16_t const c = loadX1(cells, size_t(bits[i] >> indexShift));
            op[i][round] = uint8_t(c >> 8);
            bits[i] <<= (c & 0xFF);
          }
        }
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) op[i] += 5;
      } else {
#pragma GCC unroll 5
        for (int round = 0; round < 5; ++round) {
#pragma GCC unroll 4
          for (int i = 0; i < 4; ++i) {
            size_t const index = size_t(bits[i] >> indexShift);
            uint32_t const c = cells[index];
            writeLE16(op[i], uint16_t(c));
            bits[i] <<= loadX2Bits(cells, index);
            op[i] += x2Length(c);
          }
        }
      }
#pragma GCC unroll 4
      for (int i = 0; i < 4; ++i) {
        unsigned const z = countTrailingZeros64(bits[i]);
        ip[i] -= z >> 3;
        bits[i] = (readLE64(ip[i]) | 1) << (z & 7);
      }
    }
  }

  // Finish each stream with a regular reader rebuilt from the fast state.
  for (int i = 0; i < 4; ++i) {
    if (op[i] > segEnd[i]) return error(VARN_errCorruptData);
    ptrdiff_t const below = ip[i] - start[i];  // negative: the window reaches into the previous stream
    if (below < -8) return error(VARN_errCorruptData);
    unsigned const consumed = countTrailingZeros64(bits[i]);
    ptrdiff_t const bitsLeft = 8 * below + 64 - ptrdiff_t(consumed);
    if (bitsLeft < 0) return error(VARN_errCorruptData);
    BitReader r;
    r.start = start[i];
    r.fastLimit = start[i] + 8;
    if (below >= 0) {
      r.cursor = ip[i];
      r.consumed = consumed;
    } else {
      r.cursor = start[i];
      r.consumed = unsigned(64 - bitsLeft);
    }
    r.container = readLE64(r.cursor);
    decodeStream(op[i], segEnd[i], r, d);
    if (!isFullyConsumed(r)) return error(VARN_errCorruptData);
  }
  return dstSize;
}

// ---------------------------------------------------------------------------
// Kernels: each body instantiated for the portable build and the BMI2 build.

template <Isa kIsa, class D>
VARN_FORCE_INLINE size_t decompress4XBody(uint8_t* dst, size_t dstSize, const uint8_t* src,
                                          size_t srcSize, D d, bool fast) {
  if (fast) {
    size_t const r = decompress4XFast<kIsa>(dst, dstSize, src, srcSize, d);
    if (r != 0) return r;
  }
  return decompress4XRegular(dst, dstSize, src, srcSize, d);
}

// The one- and four-stream loops as bodies for the processor builds, one per
// cell kind.
template <class D>
struct OneStreamLoop {
  template <Isa>
  static VARN_FORCE_INLINE size_t run(uint8_t* dst, size_t dstSize, const uint8_t* src, size_t srcSize, D d) {
    return decompress1XBody(dst, dstSize, src, srcSize, d);
  }
};
template <class D>
struct FourStreamLoops {
  template <Isa kIsa>
  static VARN_FORCE_INLINE size_t run(uint8_t* dst, size_t dstSize, const uint8_t* src, size_t srcSize, D d,
                                      bool fast) {
    return decompress4XBody<kIsa>(dst, dstSize, src, srcSize, d, fast);
  }
};
template <class D>
using OneStreamBuilds = ScalarBuilds<OneStreamLoop<D>, size_t(uint8_t*, size_t, const uint8_t*, size_t, D)>;
template <class D>
using FourStreamBuilds = ScalarBuilds<FourStreamLoops<D>, size_t(uint8_t*, size_t, const uint8_t*, size_t, D, bool)>;

// A table whose log is outside 1..12 was never built by the readers here.
bool tableUsable(const HufDTableDesc& desc) {
  return desc.tableLog >= 1 && desc.tableLog <= kHufTableLogMax;
}

}  // namespace

Isa hufIsaForFlags(int flags) {
  return (flags & VARN_hufFlagNoAsm) != 0 ? Isa::portable : scalarIsa(detectCpuFeatures());
}

size_t hufDecompress1X(void* dst, size_t dstSize, const void* src, size_t srcSize,
                       const uint32_t* dtable, Isa isa) {
  HufDTableDesc const desc = hufGetDesc(dtable);
  if (!tableUsable(desc)) return error(VARN_errCorruptData);
  uint8_t* const out = static_cast<uint8_t*>(dst);
  const uint8_t* const in = static_cast<const uint8_t*>(src);
  if (desc.tableType == 0)
    return OneStreamBuilds<X1Decoder>::call(isa, out, dstSize, in, srcSize,
                                            X1Decoder{reinterpret_cast<const uint8_t*>(dtable + 1), desc.tableLog});
  return OneStreamBuilds<X2Decoder>::call(isa, out, dstSize, in, srcSize, X2Decoder{dtable + 1, desc.tableLog});
}

size_t hufDecompress4X(void* dst, size_t dstSize, const void* src, size_t srcSize,
                       const uint32_t* dtable, int flags, Isa isa) {
  HufDTableDesc const desc = hufGetDesc(dtable);
  if (!tableUsable(desc)) return error(VARN_errCorruptData);
  uint8_t* const out = static_cast<uint8_t*>(dst);
  const uint8_t* const in = static_cast<const uint8_t*>(src);
  bool const fast = (flags & VARN_hufFlagNoFastLoop) == 0;
  if (desc.tableType == 0)
    return FourStreamBuilds<X1Decoder>::call(
        isa, out, dstSize, in, srcSize, X1Decoder{reinterpret_cast<const uint8_t*>(dtable + 1), desc.tableLog}, fast);
  return FourStreamBuilds<X2Decoder>::call(isa, out, dstSize, in, srcSize, X2Decoder{dtable + 1, desc.tableLog},
                                           fast);
}

size_t hufReadDecompress1X1(uint32_t* dtable, void* dst, size_t dstSize, const void* src, size_t srcSize,
                            void* workspace, size_t workspaceSize, Isa isa) {
  size_t const hSize = hufReadDTableX1(dtable, src, srcSize, workspace, workspaceSize);
  if (isError(hSize)) return hSize;
  if (hSize >= srcSize) return error(VARN_errWrongSourceSize);
  return hufDecompress1X(dst, dstSize, static_cast<const uint8_t*>(src) + hSize, srcSize - hSize, dtable, isa);
}

size_t hufReadDecompress4X(uint32_t* dtable, void* dst, size_t dstSize, const void* src, size_t srcSize,
                           void* workspace, size_t workspaceSize, int flags, Isa isa) {
  HufTableType const type = hufSelectDecoder(dstSize, srcSize) != 0 ? HufTableType::x2 : HufTableType::x1;
  return hufReadDecompress4X(type, dtable, dst, dstSize, src, srcSize, workspace, workspaceSize, flags, isa);
}

size_t hufReadDecompress4X(HufTableType type, uint32_t* dtable, void* dst, size_t dstSize, const void* src,
                           size_t srcSize, void* workspace, size_t workspaceSize, int flags, Isa isa) {
  if (dstSize == 0) return error(VARN_errDestinationTooSmall);
  if (srcSize == 0) return error(VARN_errCorruptData);
  size_t const hSize = type == HufTableType::x2 ? hufReadDTableX2(dtable, src, srcSize, workspace, workspaceSize)
                                                : hufReadDTableX1(dtable, src, srcSize, workspace, workspaceSize);
  if (isError(hSize)) return hSize;
  if (hSize >= srcSize) return error(VARN_errWrongSourceSize);
  return hufDecompress4X(dst, dstSize, static_cast<const uint8_t*>(src) + hSize, srcSize - hSize, dtable, flags,
                         isa);
}

// Measured costs of building and running each table kind, by compression
// ratio class Q (compressed / decompressed in sixteenths): table time, and
// decode time per 256 output bytes. X2 gets a 1/32 surcharge.
namespace {
struct DecoderCost {
  uint32_t tableTime;
  uint32_t decode256Time;
};
constexpr DecoderCost kDecoderCost[16][2] = {
    {{0, 0}, {1, 1}},
    {{0, 0}, {1, 1}},
    {{150, 216}, {381, 119}},
    {{170, 205}, {514, 112}},
    {{177, 199}, {539, 110}},
    {{197, 194}, {644, 107}},
    {{221, 192}, {735, 107}},
    {{256, 189}, {881, 106}},
    {{359, 188}, {1167, 109}},
    {{582, 187}, {1570, 114}},
    {{688, 187}, {1712, 122}},
    {{825, 186}, {1965, 136}},
    {{976, 185}, {2131, 150}},
    {{1180, 186}, {2070, 175}},
    {{1377, 185}, {1731, 202}},
    {{1412, 185}, {1695, 202}},
};
}  // namespace

unsigned hufSelectDecoder(size_t dstSize, size_t srcSize) {
  uint32_t const D = uint32_t(dstSize);
  uint32_t const Z = uint32_t(srcSize);
  uint32_t const Q = (srcSize >= dstSize) ? 15 : (Z * 16) / D;
  uint32_t const D256 = D >> 8;
  uint32_t const t1 = kDecoderCost[Q][0].tableTime + kDecoderCost[Q][0].decode256Time * D256;
  uint32_t t2 = kDecoderCost[Q][1].tableTime + kDecoderCost[Q][1].decode256Time * D256;
  t2 += t2 >> 5;
  return t2 < t1 ? 1 : 0;
}

}  // namespace varn

// ---------------------------------------------------------------------------
// Exported entry points.

namespace {

using varn::error;
using varn::isError;

// Reads a description into the table, then decodes the rest as the payload.
template <bool kFour>
size_t readThenDecode(bool doubleTable, HUF_DTable* dctx, void* dst, size_t dstSize,
                      const void* cSrc, size_t cSrcSize, void* workSpace, size_t wkspSize, int flags) {
  size_t const hSize = doubleTable ? varn::hufReadDTableX2(dctx, cSrc, cSrcSize, workSpace, wkspSize)
                                   : varn::hufReadDTableX1(dctx, cSrc, cSrcSize, workSpace, wkspSize);
  if (isError(hSize)) return hSize;
  if (hSize >= cSrcSize) return error(VARN_errWrongSourceSize);
  const uint8_t* const payload = static_cast<const uint8_t*>(cSrc) + hSize;
  varn::Isa const isa = varn::hufIsaForFlags(flags);
  return kFour ? varn::hufDecompress4X(dst, dstSize, payload, cSrcSize - hSize, dctx, flags, isa)
               : varn::hufDecompress1X(dst, dstSize, payload, cSrcSize - hSize, dctx, isa);
}

}  // namespace

extern "C" {

VARN_API size_t HUF_readDTableX1_wksp(HUF_DTable* DTable, const void* src, size_t srcSize,
                                      void* workSpace, size_t wkspSize, int flags) {
  (void)flags;
  return varn::hufReadDTableX1(DTable, src, srcSize, workSpace, wkspSize);
}

VARN_API size_t HUF_readDTableX2_wksp(HUF_DTable* DTable, const void* src, size_t srcSize,
                                      void* workSpace, size_t wkspSize, int flags) {
  (void)flags;
  return varn::hufReadDTableX2(DTable, src, srcSize, workSpace, wkspSize);
}

VARN_API size_t HUF_decompress1X_usingDTable(void* dst, size_t dstSize, const void* cSrc,
                                             size_t cSrcSize, const HUF_DTable* DTable, int flags) {
  return varn::hufDecompress1X(dst, dstSize, cSrc, cSrcSize, DTable, varn::hufIsaForFlags(flags));
}

VARN_API size_t HUF_decompress4X_usingDTable(void* dst, size_t dstSize, const void* cSrc,
                                             size_t cSrcSize, const HUF_DTable* DTable, int flags) {
  return varn::hufDecompress4X(dst, dstSize, cSrc, cSrcSize, DTable, flags, varn::hufIsaForFlags(flags));
}

VARN_API size_t HUF_decompress1X1_DCtx_wksp(HUF_DTable* dctx, void* dst, size_t dstSize,
                                            const void* cSrc, size_t cSrcSize, void* workSpace,
                                            size_t wkspSize, int flags) {
  return varn::hufReadDecompress1X1(dctx, dst, dstSize, cSrc, cSrcSize, workSpace, wkspSize,
                                    varn::hufIsaForFlags(flags));
}

VARN_API size_t HUF_decompress1X2_DCtx_wksp(HUF_DTable* dctx, void* dst, size_t dstSize,
                                            const void* cSrc, size_t cSrcSize, void* workSpace,
                                            size_t wkspSize, int flags) {
  return readThenDecode<false>(true, dctx, dst, dstSize, cSrc, cSrcSize, workSpace, wkspSize, flags);
}

VARN_API size_t HUF_decompress1X_DCtx_wksp(HUF_DTable* dctx, void* dst, size_t dstSize,
                                           const void* cSrc, size_t cSrcSize, void* workSpace,
                                           size_t wkspSize, int flags) {
  if (dstSize == 0) return error(VARN_errDestinationTooSmall);
  if (cSrcSize > dstSize) return error(VARN_errCorruptData);
  if (cSrcSize == dstSize) {
    std::memcpy(dst, cSrc, dstSize);
    return dstSize;
  }
  if (cSrcSize == 1) {
    std::memset(dst, *static_cast<const uint8_t*>(cSrc), dstSize);
    return dstSize;
  }
  bool const x2 = varn::hufSelectDecoder(dstSize, cSrcSize) != 0;
  return readThenDecode<false>(x2, dctx, dst, dstSize, cSrc, cSrcSize, workSpace, wkspSize, flags);
}

VARN_API size_t HUF_decompress4X_hufOnly_wksp(HUF_DTable* dctx, void* dst, size_t dstSize,
                                              const void* cSrc, size_t cSrcSize, void* workSpace,
                                              size_t wkspSize, int flags) {
  return varn::hufReadDecompress4X(dctx, dst, dstSize, cSrc, cSrcSize, workSpace, wkspSize, flags,
                                   varn::hufIsaForFlags(flags));
}

VARN_API unsigned HUF_selectDecoder(size_t dstSize, size_t cSrcSize) {
  return varn::hufSelectDecoder(dstSize, cSrcSize);
}

}  // extern "C"
