// Readers of the entropy table descriptions shared by the decoders and the
// encoders' table checks: the FSE table description (normalized counts) and
// the Huffman weights header.
//
// The FSE description is a forward bit sequence, each byte from its least
// significant bit upwards, fields least significant bit first:
//   4 bits      table log - 5
//   per symbol  a count field of (width - 1) or width bits, where width and
//               the threshold shrink as the remaining probability shrinks;
//               after a count of 0, a zero run of 2-bit fields (3 = three
//               more zeros and the run goes on, 0..2 = that many and stop).
// The description ends at the last bit used, rounded up to a byte.
#include <cstdint>
#include <cstring>

#include "entropy/bitstream.h"
#include "common/error.h"
#include "entropy/fse.h"
#include "entropy/huf.h"
#include "common/mem.h"
#include "varn_fse.h"
#include "varn_huf.h"

namespace varn {

namespace {

// 32 description bits starting at bit position bitPos. The load window
// never leaves the input (size >= 8): near the end it is pinned to the last
// 4 bytes, and bits past the end of the input read as 0. A parse that used
// such bits ends past the input and is rejected by its caller.
VARN_FORCE_INLINE uint32_t peekDescription32(const uint8_t* src, size_t size, size_t bitPos) {
  size_t byte = bitPos >> 3;
  if (byte > size - 4) byte = size - 4;
  size_t const shift = bitPos - 8 * byte;
  if (shift >= 32) return 0;
  return readLE32(src + byte) >> shift;
}

// The parse proper, over an input of at least 8 bytes. Away from the end the
// window holds 25 valid bits, enough for a count field (16 bits at most) and
// for twelve 2-bit zero-run fields (24 bits).
size_t readNCountBody(int16_t* counts, unsigned* maxSymbolValue, unsigned* tableLogOut,
                      const uint8_t* src, size_t size) {
  unsigned const symbolLimit = *maxSymbolValue + 1;
  std::memset(counts, 0, symbolLimit * sizeof(counts[0]));

  unsigned const tableLog = (peekDescription32(src, size, 0) & 0xF) + kFseMinTableLog;
  if (tableLog > kFseMaxDescribedTableLog) return error(VARN_errExcessiveTableLog);
  *tableLogOut = tableLog;
  size_t bitPos = 4;

  int remaining = (1 << tableLog) + 1;
  int threshold = 1 << tableLog;
  unsigned width = tableLog + 1;
  unsigned symbol = 0;
  bool previousZero = false;

  for (;;) {
    if (previousZero) {
      // Count the leading fields of value 3 (pairs of one bits); twelve at a
      // time while the window shows twelve, then the rest and the stop field.
      uint32_t v = peekDescription32(src, size, bitPos);
      unsigned repeats = countTrailingZeros32(~v | 0x80000000u) >> 1;
      while (repeats >= 12) {
        symbol += 3 * 12;
        bitPos += 2 * 12;
        v = peekDescription32(src, size, bitPos);
        repeats = countTrailingZeros32(~v | 0x80000000u) >> 1;
      }
      symbol += 3 * repeats;
      symbol += (v >> (2 * repeats)) & 3;
      bitPos += 2 * repeats + 2;
      if (symbol >= symbolLimit) break;
    }

    uint32_t const v = peekDescription32(src, size, bitPos);
    int const max = 2 * threshold - 1 - remaining;
    int count;
    if (int(v & uint32_t(threshold - 1)) < max) {
      count = int(v & uint32_t(threshold - 1));
      bitPos += width - 1;
    } else {
      count = int(v & uint32_t(2 * threshold - 1));
      if (count >= threshold) count -= max;
      bitPos += width;
    }
    --count;  // raw 0 is the low-probability mark -1
    // Only one description has a count that does not fit the 16-bit counts:
    // table log 15 with a single symbol of count 2^15. No encoder writes it
    // (one symbol is coded as a repeated byte), and storing it would wrap to
    // a negative count, so it is refused.
    if (count > INT16_MAX) return error(VARN_errCorruptData);
    // count <= remaining - 1 by construction of the field, so remaining stays >= 1.
    remaining -= count >= 0 ? count : 1;
    counts[symbol++] = int16_t(count);
    previousZero = count == 0;
    if (remaining < threshold) {
      if (remaining <= 1) break;
      width = highBit32(uint32_t(remaining)) + 1;
      threshold = 1 << (width - 1);
    }
    if (symbol >= symbolLimit) break;
  }

  if (remaining != 1) return error(VARN_errCorruptData);
  if (symbol > symbolLimit) return error(VARN_errInsufficientMaxSymbol);
  if (bitPos > 8 * size) return error(VARN_errCorruptData);
  *maxSymbolValue = symbol - 1;
  return (bitPos + 7) >> 3;
}

}  // namespace

// Short inputs are parsed from a zero-padded copy, so that the parse itself
// can always use 4-byte loads; needing more bytes than were given is corrupt.
size_t readNCount(int16_t* counts, unsigned* maxSymbolValue, unsigned* tableLog, const void* src,
                  size_t srcSize) {
  if (srcSize < 8) {
    uint8_t padded[8] = {0};
    if (srcSize) std::memcpy(padded, src, srcSize);
    size_t const r = readNCountBody(counts, maxSymbolValue, tableLog, padded, sizeof(padded));
    if (isError(r)) return r;
    if (r > srcSize) return error(VARN_errCorruptData);
    return r;
  }
  return readNCountBody(counts, maxSymbolValue, tableLog, static_cast<const uint8_t*>(src), srcSize);
}

// The weights header. Checks every invariant the table builders rely on:
// weights at most 12, a weight sum that makes a code log of 1..12, a power
// of two left over for the implied last weight, and an even number (at
// least two) of weight-1 symbols, so that the code is complete.
size_t readHufStats(uint8_t* weights, size_t weightsCapacity, uint32_t* rankStats,
                    uint32_t* nbSymbols, uint32_t* tableLog, const void* src, size_t srcSize,
                    void* workspace, size_t workspaceSize) {
  if (srcSize == 0) return error(VARN_errWrongSourceSize);
  if (weightsCapacity == 0) return error(VARN_errCorruptData);
  const uint8_t* const ip = static_cast<const uint8_t*>(src);
  size_t const header = ip[0];
  size_t stored;
  size_t bodySize;
  if (header >= 128) {
    stored = header - 127;
    bodySize = (stored + 1) / 2;
    if (bodySize >= srcSize) return error(VARN_errWrongSourceSize);
    if (stored >= weightsCapacity) return error(VARN_errCorruptData);
    for (size_t i = 0; i < stored; i += 2) {
      weights[i] = ip[1 + i / 2] >> 4;
      weights[i + 1] = ip[1 + i / 2] & 15;  // i + 1 <= stored < capacity
    }
  } else {
    bodySize = header;
    if (bodySize >= srcSize) return error(VARN_errWrongSourceSize);
    stored = fseDecompressWksp(weights, weightsCapacity - 1, ip + 1, bodySize, kHufWeightsFseMaxLog,
                               workspace, workspaceSize);
    if (isError(stored)) return stored;
  }

  // The weights are counted in two passes: their union first (one OR each,
  // which the compiler vectorises), which bounds them below 16 so that the
  // counting pass needs no test; the sum comes from the counts.
  unsigned seen = 0;
  for (size_t i = 0; i < stored; ++i) seen |= weights[i];
  if (seen > 15) return error(VARN_errCorruptData);
  uint32_t rank[16] = {};
  for (size_t i = 0; i < stored; ++i) rank[weights[i]]++;
  if (rank[13] | rank[14] | rank[15]) return error(VARN_errCorruptData);
  static_assert(kHufTableLogMax == 12 && kHufRankCount == 13, "weights 0..12 are counted in rank[0..12]");
  uint32_t weightTotal = 0;
  for (size_t w = 0; w < kHufRankCount; ++w) {
    rankStats[w] = rank[w];
    weightTotal += rank[w] * ((1u << w) >> 1);
  }
  if (weightTotal == 0 || weightTotal >= (1u << kHufTableLogMax)) return error(VARN_errCorruptData);

  unsigned const log = highBit32(weightTotal) + 1;
  uint32_t const rest = (1u << log) - weightTotal;
  unsigned const restBit = highBit32(rest);
  if ((1u << restBit) != rest) return error(VARN_errCorruptData);
  unsigned const lastWeight = restBit + 1;
  weights[stored] = uint8_t(lastWeight);
  rankStats[lastWeight]++;

  if (rankStats[1] < 2 || (rankStats[1] & 1)) return error(VARN_errCorruptData);
  *nbSymbols = uint32_t(stored + 1);
  *tableLog = log;
  return bodySize + 1;
}

}  // namespace varn

extern "C" {

VARN_API size_t FSE_readNCount(short* normalizedCounter, unsigned* maxSymbolValuePtr,
                               unsigned* tableLogPtr, const void* rBuffer, size_t rBuffSize) {
  return varn::readNCount(normalizedCounter, maxSymbolValuePtr, tableLogPtr, rBuffer, rBuffSize);
}

VARN_API size_t FSE_readNCount_bmi2(short* normalizedCounter, unsigned* maxSymbolValuePtr,
                                    unsigned* tableLogPtr, const void* rBuffer, size_t rBuffSize,
                                    int bmi2) {
  (void)bmi2;
  return varn::readNCount(normalizedCounter, maxSymbolValuePtr, tableLogPtr, rBuffer, rBuffSize);
}

VARN_API size_t HUF_readStats_wksp(unsigned char* huffWeight, size_t hwSize, unsigned* rankStats,
                                   unsigned* nbSymbolsPtr, unsigned* tableLogPtr, const void* src,
                                   size_t srcSize, void* workSpace, size_t wkspSize, int flags) {
  (void)flags;
  return varn::readHufStats(huffWeight, hwSize, rankStats, nbSymbolsPtr, tableLogPtr, src, srcSize,
                            workSpace, wkspSize);
}

VARN_API size_t HUF_readStats(unsigned char* huffWeight, size_t hwSize, unsigned* rankStats,
                              unsigned* nbSymbolsPtr, unsigned* tableLogPtr, const void* src,
                              size_t srcSize) {
  uint32_t workspace[varn::kHufReadStatsWorkspaceSize / 4];
  return varn::readHufStats(huffWeight, hwSize, rankStats, nbSymbolsPtr, tableLogPtr, src, srcSize,
                            workspace, sizeof(workspace));
}

}  // extern "C"
