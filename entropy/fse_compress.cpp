// FSE encoding: table-log choice, count normalization, the table description
// writer, encoding tables and the two-state buffer encoder.
//
// Normalization and the description are part of the format: the decoder
// rebuilds its table from the written counts, so both must come out bit for
// bit as described in the header comments below. Everything else (table
// layout, loop shapes) is free as long as the produced stream is the same.
#include "entropy/fse_compress.h"

#include <cstdint>
#include <cstring>

#include "common/error.h"
#include "common/mem.h"

namespace varn {
namespace {

constexpr unsigned kFseMinLog = kFseMinTableLog;   // 5
constexpr unsigned kFseMaxLog = kFseMaxTableLog;   // 12
static_assert(kFseMinLog == 5 && kFseMaxLog == 12, "normalized tables use logs 5..12");

// Highest bit of a value, with 0 counting as 0 (the table-log formulas are
// applied to sizes that may be 0 or 1 by careless callers).
unsigned highBitOrZero(uint64_t v) { return v ? highBit64(v) : 0; }

// Smallest table log that gives every symbol of the alphabet a cell: bounded
// by the source size and by the largest symbol.
unsigned minTableLog(size_t srcSize, unsigned maxSymbol) {
  unsigned const bySource = highBitOrZero(srcSize) + 1;
  unsigned const bySymbols = highBitOrZero(maxSymbol ? maxSymbol : 1) + 2;
  return bySource < bySymbols ? bySource : bySymbols;
}

}  // namespace

unsigned fseOptimalTableLog(unsigned maxTableLog, size_t srcSize, unsigned maxSymbol,
                            unsigned reduction) {
  // Unsigned arithmetic on purpose: a reduction larger than the source's bit
  // count wraps to a huge value, which never lowers the log.
  unsigned const maxBitsSrc = highBitOrZero(srcSize ? srcSize - 1 : 0) - reduction;
  unsigned const minBits = minTableLog(srcSize, maxSymbol);
  unsigned log = maxTableLog ? maxTableLog : kFseDefaultTableLog;
  if (maxBitsSrc < log) log = maxBitsSrc;
  if (minBits > log) log = minBits;
  if (log < kFseMinLog) log = kFseMinLog;
  if (log > kFseMaxLog) log = kFseMaxLog;
  return log;
}

namespace {

// ---------------------------------------------------------------------------
// Normalization.

// Rounding thresholds for small probabilities: a share p < 8 is rounded up
// when the fractional remainder exceeds kRoundUpThreshold[p] / 2^20 of a cell.
// Rounding small shares up more reluctantly than 1/2 keeps rare symbols from
// taking cells that cost the frequent ones more than they save.
constexpr uint32_t kRoundUpThreshold[8] = {0,      473195, 504333, 520860,
                                           550000, 700000, 750000, 830000};

// The secondary method, used when the main pass would take at least half of
// the largest symbol's share away to repair its rounding: symbols at or
// below 1.5 cells of probability get one cell (or the low-probability mark),
// the rest are shared out in proportion to what remains with a running
// rounding, so the total comes out exact.
size_t normalizeSecondary(int16_t* norm, unsigned tableLog, const unsigned* counts, size_t total,
                          unsigned maxSymbol, int16_t lowProb) {
  constexpr int16_t kNotAssigned = -2;
  uint32_t distributed = 0;
  uint32_t const lowThreshold = uint32_t(total >> tableLog);
  uint32_t lowOne = uint32_t((total * 3) >> (tableLog + 1));

  for (unsigned s = 0; s <= maxSymbol; ++s) {
    if (counts[s] == 0) {
      norm[s] = 0;
    } else if (counts[s] <= lowThreshold) {
      norm[s] = lowProb;
      distributed++;
      total -= counts[s];
    } else if (counts[s] <= lowOne) {
      norm[s] = 1;
      distributed++;
      total -= counts[s];
    } else {
      norm[s] = kNotAssigned;
    }
  }
  uint32_t toDistribute = (1u << tableLog) - distributed;
  if (toDistribute == 0) return 0;

  if (total / toDistribute > lowOne) {
    // What is left would still round some symbols to 0: give 1 cell to every
    // symbol at or below 1.5 times the remaining average.
    lowOne = uint32_t((total * 3) / (toDistribute * 2));
    for (unsigned s = 0; s <= maxSymbol; ++s) {
      if (norm[s] == kNotAssigned && counts[s] <= lowOne) {
        norm[s] = 1;
        distributed++;
        total -= counts[s];
      }
    }
    toDistribute = (1u << tableLog) - distributed;
  }

  if (distributed == maxSymbol + 1) {
    // Every symbol already holds its minimum: the rest goes to the most
    // frequent one (first one on ties).
    unsigned maxS = 0;
    uint32_t maxC = 0;
    for (unsigned s = 0; s <= maxSymbol; ++s) {
      if (counts[s] > maxC) {
        maxS = s;
        maxC = counts[s];
      }
    }
    norm[maxS] = int16_t(norm[maxS] + int(toDistribute));
    return 0;
  }

  if (total == 0) {
    // No count left for unassigned symbols (there are none): hand the cells
    // out one at a time over the symbols holding cells, in symbol order.
    bool anyPositive = false;
    for (unsigned s = 0; s <= maxSymbol; ++s) anyPositive |= norm[s] > 0;
    if (!anyPositive) return error(VARN_errGeneric);
    for (unsigned s = 0; toDistribute > 0; s = (s + 1) % (maxSymbol + 1)) {
      if (norm[s] > 0) {
        toDistribute--;
        norm[s]++;
      }
    }
    return 0;
  }

  uint64_t const vStepLog = 62 - tableLog;
  uint64_t const mid = (uint64_t(1) << (vStepLog - 1)) - 1;
  uint64_t const rStep = ((uint64_t(1) << vStepLog) * toDistribute + mid) / uint32_t(total);
  uint64_t running = mid;
  for (unsigned s = 0; s <= maxSymbol; ++s) {
    if (norm[s] != kNotAssigned) continue;
    uint64_t const end = running + counts[s] * rStep;
    uint32_t const weight = uint32_t(end >> vStepLog) - uint32_t(running >> vStepLog);
    if (weight < 1) return error(VARN_errGeneric);
    norm[s] = int16_t(weight);
    running = end;
  }
  return 0;
}

}  // namespace

size_t fseNormalizeCount(int16_t* norm, unsigned tableLog, const unsigned* counts, size_t total,
                         unsigned maxSymbol, bool useLowProb) {
  if (tableLog == 0) tableLog = kFseDefaultTableLog;
  if (tableLog < kFseMinLog) return error(VARN_errGeneric);
  if (tableLog > kFseMaxLog) return error(VARN_errExcessiveTableLog);
  if (maxSymbol > kFseMaxSymbolValue) return error(VARN_errExcessiveMaxSymbol);
  // Counts that do not add up to the total (or an empty total) would only
  // produce a distribution that does not fill the table.
  {
    uint64_t sum = 0;
    for (unsigned s = 0; s <= maxSymbol; ++s) sum += counts[s];
    if (total == 0 || sum != total) return error(VARN_errGeneric);
  }
  if (tableLog < minTableLog(total, maxSymbol)) return error(VARN_errGeneric);

  int16_t const lowProb = useLowProb ? -1 : 1;
  unsigned const scale = 62 - tableLog;
  uint64_t const step = (uint64_t(1) << 62) / uint32_t(total);  // the one division
  uint64_t const vStep = uint64_t(1) << (scale - 20);
  int toDistribute = 1 << tableLog;
  uint32_t const lowThreshold = uint32_t(total >> tableLog);
  unsigned largest = 0;
  int16_t largestP = 0;

  for (unsigned s = 0; s <= maxSymbol; ++s) {
    if (counts[s] == total) return 0;  // one symbol only: the caller codes it as RLE
    if (counts[s] == 0) {
      norm[s] = 0;
      continue;
    }
    if (counts[s] <= lowThreshold) {
      norm[s] = lowProb;
      toDistribute--;
      continue;
    }
    uint64_t const scaled = counts[s] * step;
    int16_t p = int16_t(scaled >> scale);
    if (p < 8) {
      uint64_t const restToBeat = vStep * kRoundUpThreshold[p];
      p = int16_t(p + (scaled - (uint64_t(p) << scale) > restToBeat));
    }
    if (p > largestP) {
      largestP = p;
      largest = s;
    }
    norm[s] = p;
    toDistribute -= p;
  }

  if (-toDistribute >= (norm[largest] >> 1)) {
    if (size_t r = normalizeSecondary(norm, tableLog, counts, total, maxSymbol, lowProb);
        isError(r))
      return r;
  } else {
    norm[largest] = int16_t(norm[largest] + toDistribute);
  }
  return tableLog;
}

// ---------------------------------------------------------------------------
// The table description.

size_t fseNCountWriteBound(unsigned maxSymbol, unsigned tableLog) {
  // 4 bits of accuracy, at most L bits per symbol plus one extra bit for each
  // of the (at most two) symbols written while the full width applies, then
  // a rounded-up byte and the 2 bytes of the last store.
  size_t const bound = ((size_t(maxSymbol) + 1) * tableLog + 4 + 2) / 8 + 1 + 2;
  return maxSymbol ? bound : 512;
}

namespace {

// Writes the description; kChecked adds a room test before every 2-byte
// store (used when the destination is below the bound).
template <bool kChecked>
size_t writeNCountBody(uint8_t* dst, size_t capacity, const int16_t* norm, unsigned maxSymbol,
                       unsigned tableLog) {
  uint8_t* out = dst;
  uint8_t* const end = dst + capacity;
  int const tableSize = 1 << tableLog;
  int remaining = tableSize + 1;  // one extra for accuracy
  int threshold = tableSize;
  unsigned width = tableLog + 1;
  uint32_t bits = 0;
  unsigned bitCount = 0;
  unsigned const alphabetSize = maxSymbol + 1;
  unsigned symbol = 0;
  bool previousIs0 = false;

  auto store2 = [&]() -> bool {
    if (kChecked && size_t(end - out) < 2) return false;
    out[0] = uint8_t(bits);
    out[1] = uint8_t(bits >> 8);
    out += 2;
    return true;
  };

  bits = (tableLog - kFseMinLog) << bitCount;
  bitCount += 4;

  while (symbol < alphabetSize && remaining > 1) {
    if (previousIs0) {
      unsigned start = symbol;
      while (symbol < alphabetSize && norm[symbol] == 0) symbol++;
      if (symbol == alphabetSize) break;  // the counts end inside a zero run
      while (symbol >= start + 24) {
        // Eight 2-bit fields of 3: sixteen one-bits, stored at once.
        start += 24;
        bits += 0xFFFFu << bitCount;
        if (!store2()) return error(VARN_errDestinationTooSmall);
        bits >>= 16;
      }
      while (symbol >= start + 3) {
        start += 3;
        bits += 3u << bitCount;
        bitCount += 2;
      }
      bits += (symbol - start) << bitCount;
      bitCount += 2;
      if (bitCount > 16) {
        if (!store2()) return error(VARN_errDestinationTooSmall);
        bits >>= 16;
        bitCount -= 16;
      }
    }
    {
      int count = norm[symbol++];
      int const max = (2 * threshold - 1) - remaining;
      remaining -= count < 0 ? -count : count;
      count++;  // -1 is written as 0
      if (count >= threshold) count += max;
      bits += uint32_t(count) << bitCount;
      bitCount += width;
      bitCount -= (count < max);
      previousIs0 = (count == 1);
      if (remaining < 1) return error(VARN_errGeneric);
      while (remaining < threshold) {
        width--;
        threshold >>= 1;
      }
    }
    if (bitCount > 16) {
      if (!store2()) return error(VARN_errDestinationTooSmall);
      bits >>= 16;
      bitCount -= 16;
    }
  }

  if (remaining != 1) return error(VARN_errGeneric);  // counts do not fill the table
  if (!store2()) return error(VARN_errDestinationTooSmall);
  out -= 2;
  out += (bitCount + 7) / 8;
  return size_t(out - dst);
}

}  // namespace

size_t fseWriteNCount(void* dst, size_t capacity, const int16_t* norm, unsigned maxSymbol,
                      unsigned tableLog) {
  if (tableLog > kFseMaxLog) return error(VARN_errExcessiveTableLog);
  if (tableLog < kFseMinLog) return error(VARN_errGeneric);
  if (maxSymbol > kFseMaxSymbolValue) return error(VARN_errExcessiveMaxSymbol);
  // Only -1 is a valid negative count; anything below it is not a
  // distribution (and would poison the bit accumulator).
  for (unsigned s = 0; s <= maxSymbol; ++s)
    if (norm[s] < -1) return error(VARN_errGeneric);
  uint8_t* const d = static_cast<uint8_t*>(dst);
  if (capacity < fseNCountWriteBound(maxSymbol, tableLog))
    return writeNCountBody<true>(d, capacity, norm, maxSymbol, tableLog);
  return writeNCountBody<false>(d, capacity, norm, maxSymbol, tableLog);
}

namespace {

// ---------------------------------------------------------------------------
// Encoding tables.

// Step of the symbol spread; odd, so the walk visits every cell once.
constexpr unsigned spreadStep(unsigned tableSize) { return (tableSize >> 1) + (tableSize >> 3) + 3; }

}  // namespace

size_t fseBuildCTable(uint32_t* ct, const int16_t* norm, unsigned maxSymbol, unsigned tableLog,
                      void* workspace, size_t workspaceSize) {
  if (maxSymbol > kFseMaxSymbolValue) return error(VARN_errExcessiveMaxSymbol);
  if (tableLog > kFseMaxLog) return error(VARN_errExcessiveTableLog);
  if (workspaceSize < fseBuildCTableWorkspaceBytes(maxSymbol, tableLog))
    return error(VARN_errExcessiveTableLog);

  uint32_t const tableSize = 1u << tableLog;
  uint32_t const tableMask = tableSize - 1;
  uint32_t const step = spreadStep(tableSize);

  // The counts must fill the table exactly, or the spread and the state
  // table below would run past their arrays.
  {
    uint32_t sum = 0;
    for (unsigned s = 0; s <= maxSymbol; ++s) {
      if (norm[s] < -1) return error(VARN_errGeneric);
      sum += norm[s] == -1 ? 1u : uint32_t(norm[s]);
    }
    if (sum != tableSize) return error(VARN_errGeneric);
  }

  // Workspace: the cell -> symbol map, then the run-length spread source
  // (2^tableLog bytes + 8 of slack for its 8-byte stores).
  uint8_t* const cellSymbol = static_cast<uint8_t*>(workspace);
  uint8_t* const runs = cellSymbol + tableSize;
  uint16_t cumulative[kFseMaxSymbolValue + 2];

  ct[0] = tableLog | (maxSymbol << 16);
  uint8_t* const nextStates = reinterpret_cast<uint8_t*>(ct + 1);
  uint32_t* const transforms = ct + 1 + fseCTableStateWords(tableLog);

  // Start of each symbol's run of states; low-probability symbols take the
  // top cells, from the last one downwards.
  uint32_t highThreshold = tableSize - 1;
  cumulative[0] = 0;
  for (unsigned u = 1; u <= maxSymbol + 1; ++u) {
    if (norm[u - 1] == -1) {
      cumulative[u] = uint16_t(cumulative[u - 1] + 1);
      cellSymbol[highThreshold--] = uint8_t(u - 1);
    } else {
      cumulative[u] = uint16_t(cumulative[u - 1] + norm[u - 1]);
    }
  }
  cumulative[maxSymbol + 1] = uint16_t(tableSize + 1);

  if (highThreshold == tableSize - 1) {
    // No low-probability symbol: lay the symbols out as runs (8 bytes per
    // store), then place run entry k at cell k * step. This is the same walk
    // as below without its skip test.
    uint64_t const add = 0x0101010101010101ull;
    size_t pos = 0;
    uint64_t sv = 0;
    for (unsigned s = 0; s <= maxSymbol; ++s, sv += add) {
      int const n = norm[s];
      writeLE64(runs + pos, sv);
      for (int i = 8; i < n; i += 8) writeLE64(runs + pos + i, sv);
      pos += size_t(n);
    }
    if (tableSize == 1) {
      cellSymbol[0] = runs[0];
    } else {
      size_t position = 0;
      for (size_t k = 0; k < tableSize; k += 2) {
        cellSymbol[position] = runs[k];
        cellSymbol[(position + step) & tableMask] = runs[k + 1];
        position = (position + 2 * step) & tableMask;
      }
    }
  } else {
    uint32_t position = 0;
    for (unsigned s = 0; s <= maxSymbol; ++s) {
      for (int n = 0; n < norm[s]; ++n) {
        cellSymbol[position] = uint8_t(s);
        do {
          position = (position + step) & tableMask;
        } while (position > highThreshold);
      }
    }
  }

  // Next states, grouped by symbol in cell order.
  for (uint32_t u = 0; u < tableSize; ++u) {
    unsigned const s = cellSymbol[u];
    write16(nextStates + 2 * size_t(cumulative[s]++), uint16_t(tableSize + u));
  }
  if (tableLog == 0) write16(nextStates + 2, 0);

  // Symbol transforms.
  unsigned total = 0;
  for (unsigned s = 0; s <= maxSymbol; ++s) {
    int const n = norm[s];
    uint32_t bias;
    int32_t offset;
    if (n == 0) {
      // Costs a full tableLog + 1 bits and lands on state 0: never used for a
      // valid input, but defined so that a stray symbol stays in bounds.
      bias = ((tableLog + 1) << 16) - tableSize;
      offset = 0;
    } else if (n == 1 || n == -1) {
      bias = (tableLog << 16) - tableSize;
      offset = int32_t(total) - 1;
      total += 1;
    } else {
      uint32_t const maxBitsOut = tableLog - highBit32(uint32_t(n - 1));
      uint32_t const minStatePlus = uint32_t(n) << maxBitsOut;
      bias = (maxBitsOut << 16) - minStatePlus;
      offset = int32_t(total) - n;
      total += unsigned(n);
    }
    transforms[2 * s] = uint32_t(offset);
    transforms[2 * s + 1] = bias;
  }
  return 0;
}

size_t fseBuildCTableRle(uint32_t* ct, unsigned symbol) {
  ct[0] = symbol << 16;  // table log 0
  ct[1] = 0;             // the two next-state entries
  uint32_t* const transforms = ct + 2;
  transforms[2 * symbol] = 0;
  transforms[2 * symbol + 1] = 0;
  return 0;
}

namespace {

// ---------------------------------------------------------------------------
// The buffer encoder.

template <bool kUnchecked>
size_t compressUsingCTable(BitWriter& w, const uint8_t* src, size_t size, const uint32_t* ct) {
  auto flush = [&w]() {
    if (kUnchecked) flushBytesUnchecked(w);
    else flushBytes(w);
  };
  const uint8_t* ip = src + size;
  FseCState s1, s2;
  if (size & 1) {
    fseInitCState(s1, ct, *--ip);
    fseInitCState(s2, ct, *--ip);
    fseEncodeSymbol(w, s1, *--ip);
    flush();
  } else {
    fseInitCState(s2, ct, *--ip);
    fseInitCState(s1, ct, *--ip);
  }
  // Join to a multiple of 4 symbols.
  if ((size_t(ip - src)) & 2) {
    fseEncodeSymbol(w, s2, *--ip);
    fseEncodeSymbol(w, s1, *--ip);
    flush();
  }
  // Four symbols of at most 12 bits each between flushes.
  while (ip > src) {
    fseEncodeSymbol(w, s2, *--ip);
    fseEncodeSymbol(w, s1, *--ip);
    fseEncodeSymbol(w, s2, *--ip);
    fseEncodeSymbol(w, s1, *--ip);
    flush();
  }
  fseFlushCState(w, s2);
  fseFlushCState(w, s1);
  return finishWriter(w);
}

}  // namespace

size_t fseCompressUsingCTable(void* dst, size_t capacity, const void* src, size_t size,
                              const uint32_t* ct) {
  if (size <= 2) return 0;
  BitWriter w;
  if (isError(initWriter(w, dst, capacity))) return 0;
  // Unchecked flushes need room for the worst case the table allows: a
  // symbol costs at most tableLog + 1 bits, the two final states tableLog
  // each, and a flush stores 8 bytes past the kept ones.
  unsigned const tableLog = fseCTableLog(ct);
  size_t const worstBits = size * (tableLog + 1) + 2 * tableLog + 8;
  bool const unchecked = capacity >= worstBits / 8 + 8 + 1;
  const uint8_t* const s = static_cast<const uint8_t*>(src);
  return unchecked ? compressUsingCTable<true>(w, s, size, ct)
                   : compressUsingCTable<false>(w, s, size, ct);
}

}  // namespace varn

extern "C" {

VARN_API size_t FSE_NCountWriteBound(unsigned maxSymbolValue, unsigned tableLog) {
  return varn::fseNCountWriteBound(maxSymbolValue, tableLog);
}

VARN_API size_t FSE_compressBound(size_t size) { return size + (size >> 7) + 524; }

VARN_API unsigned FSE_optimalTableLog_internal(unsigned maxTableLog, size_t srcSize,
                                               unsigned maxSymbolValue, unsigned reduction) {
  return varn::fseOptimalTableLog(maxTableLog, srcSize, maxSymbolValue, reduction);
}

VARN_API unsigned FSE_optimalTableLog(unsigned maxTableLog, size_t srcSize,
                                      unsigned maxSymbolValue) {
  return varn::fseOptimalTableLog(maxTableLog, srcSize, maxSymbolValue, varn::kFseDefaultLogReduction);
}

VARN_API size_t FSE_normalizeCount(short* normalizedCounter, unsigned tableLog,
                                   const unsigned* counts, size_t total, unsigned maxSymbolValue,
                                   unsigned useLowProbCount) {
  return varn::fseNormalizeCount(normalizedCounter, tableLog, counts, total, maxSymbolValue,
                                 useLowProbCount != 0);
}

VARN_API size_t FSE_writeNCount(void* dst, size_t dstCapacity, const short* normalizedCounter,
                                unsigned maxSymbolValue, unsigned tableLog) {
  return varn::fseWriteNCount(dst, dstCapacity, normalizedCounter, maxSymbolValue, tableLog);
}

VARN_API size_t FSE_buildCTable_wksp(FSE_CTable* ct, const short* normalizedCounter,
                                     unsigned maxSymbolValue, unsigned tableLog, void* workspace,
                                     size_t workspaceSize) {
  return varn::fseBuildCTable(ct, normalizedCounter, maxSymbolValue, tableLog, workspace,
                              workspaceSize);
}

VARN_API size_t FSE_buildCTable_rle(FSE_CTable* ct, unsigned char symbol) {
  return varn::fseBuildCTableRle(ct, symbol);
}

VARN_API size_t FSE_compress_usingCTable(void* dst, size_t dstCapacity, const void* src,
                                         size_t srcSize, const FSE_CTable* ct) {
  return varn::fseCompressUsingCTable(dst, dstCapacity, src, srcSize, ct);
}

}  // extern "C"
