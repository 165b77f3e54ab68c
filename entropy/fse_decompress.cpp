// FSE decoding tables and the decoder of self-contained FSE blocks (a table
// description followed by one backward stream carrying two interleaved
// states), which is how Huffman weights travel when they are FSE-coded.
#include <cstring>

#include "entropy/bitstream.h"
#include "common/error.h"
#include "entropy/fse.h"
#include "common/mem.h"
#include "varn_fse.h"

namespace varn {

namespace {

VARN_FORCE_INLINE uint16_t loadU16(const uint8_t* p) { uint16_t v; std::memcpy(&v, p, 2); return v; }
VARN_FORCE_INLINE void storeU16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// Aligns a caller's workspace to 4 bytes, shrinking its usable size.
VARN_FORCE_INLINE uint8_t* alignWorkspace4(void* workspace, size_t* size) {
  uintptr_t const p = reinterpret_cast<uintptr_t>(workspace);
  size_t const pad = size_t((4 - (p & 3)) & 3);
  if (*size < pad) {
    *size = 0;
    return static_cast<uint8_t*>(workspace);
  }
  *size -= pad;
  return static_cast<uint8_t*>(workspace) + pad;
}

}  // namespace

// Symbols are spread over the table by a fixed odd step (so the walk visits
// every cell once), low-probability symbols taking the top cells; each cell
// then gets the state it leads to from the symbol's running counter x, which
// runs over [count, 2 count): nbBits = tableLog - highBit(x) and
// newState = (x << nbBits) - tableSize, so every next state is below tableSize.
size_t buildFseDTable(uint32_t* dtable, const int16_t* counts, unsigned maxSymbolValue,
                      unsigned tableLog, void* workspace, size_t workspaceSize) {
  if (maxSymbolValue > kFseMaxSymbolValue) return error(VARN_errExcessiveMaxSymbol);
  if (tableLog > 31 || workspaceSize < fseBuildDTableWorkspaceSize(tableLog, maxSymbolValue))
    return error(VARN_errExcessiveMaxSymbol);
  if (tableLog > kFseMaxTableLog) return error(VARN_errExcessiveTableLog);
  // At table logs 1 and 3 the spreading step is even modulo the size: the
  // walk never reaches half the cells, which would keep whatever the table
  // held and index the counters by it, so no table of those logs is built.
  unsigned const walkStep = (1u << tableLog >> 1) + (1u << tableLog >> 3) + 3;
  if (tableLog > 0 && walkStep % 2 == 0) return error(VARN_errGeneric);

  uint8_t* const symbolNext = static_cast<uint8_t*>(workspace);  // 16-bit counters, via memcpy
  uint32_t* const cells = dtable + 1;
  unsigned const tableSize = 1u << tableLog;
  unsigned const tableMask = tableSize - 1;
  unsigned highThreshold = tableSize - 1;

  // Counters, fast-mode flag, low-probability symbols at the top cells. The
  // count total is verified as well, so that no cell is left unset.
  unsigned const largeLimit = tableLog ? 1u << (tableLog - 1) : 0;
  bool fastMode = true;
  size_t total = 0;
  for (unsigned s = 0; s <= maxSymbolValue; ++s) {
    int const c = counts[s];
    if (c == -1) {
      if (total >= tableSize) return error(VARN_errGeneric);
      cells[highThreshold--] = packFseCell(0, s, 0);
      storeU16(symbolNext + 2 * s, 1);
      total += 1;
    } else if (c >= 0) {
      if (unsigned(c) >= largeLimit) fastMode = false;
      storeU16(symbolNext + 2 * s, uint16_t(c));
      total += unsigned(c);
    } else {
      return error(VARN_errGeneric);
    }
  }
  if (total != tableSize) return error(VARN_errGeneric);
  dtable[0] = tableLog | (uint32_t(fastMode ? 1 : 0) << 16);

  // Spread: the first cell of the walk is 0; cells above highThreshold are
  // taken by the low-probability symbols and skipped.
  unsigned const step = (tableSize >> 1) + (tableSize >> 3) + 3;
  unsigned position = 0;
  for (unsigned s = 0; s <= maxSymbolValue; ++s) {
    int const c = counts[s];
    for (int i = 0; i < c; ++i) {
      cells[position] = packFseCell(0, s, 0);
      do {
        position = (position + step) & tableMask;
      } while (position > highThreshold);
    }
  }
  if (position != 0) return error(VARN_errGeneric);

  for (unsigned u = 0; u < tableSize; ++u) {
    unsigned const s = (cells[u] >> 16) & 0xFF;
    unsigned const x = loadU16(symbolNext + 2 * s);
    storeU16(symbolNext + 2 * s, uint16_t(x + 1));
    unsigned const nbBits = tableLog - highBit32(x);
    cells[u] = packFseCell((x << nbBits) - tableSize, s, nbBits);
  }
  return 0;
}

namespace {

// The two-state decoding loops. The bulk loop takes four symbols per refill
// (4 x 12 bits fit the 57 bits a refill guarantees) while at least four
// bytes of output remain; the tail alternates the states one symbol and one
// refill at a time until the reader over-runs, which the encoder arranges to
// happen exactly after the last symbol.
template <bool kFast>
size_t decodeTwoStates(uint8_t* dst, size_t capacity, BitReader& r, const uint32_t* dtable) {
  FseDState s1, s2;
  initDState(s1, r, dtable);
  initDState(s2, r, dtable);
  size_t pos = 0;
  for (;;) {
    bool const more = refill(r) == BitReaderStatus::inProgress;
    if (!(more && pos + 3 < capacity)) break;
    dst[pos + 0] = decodeFseSymbol<kFast>(s1, r);
    dst[pos + 1] = decodeFseSymbol<kFast>(s2, r);
    dst[pos + 2] = decodeFseSymbol<kFast>(s1, r);
    dst[pos + 3] = decodeFseSymbol<kFast>(s2, r);
    pos += 4;
  }
  for (;;) {
    if (capacity - pos < 2) return error(VARN_errDestinationTooSmall);
    dst[pos++] = decodeFseSymbol<kFast>(s1, r);
    if (refill(r) == BitReaderStatus::overrun) {
      dst[pos++] = decodeFseSymbol<kFast>(s2, r);
      break;
    }
    if (capacity - pos < 2) return error(VARN_errDestinationTooSmall);
    dst[pos++] = decodeFseSymbol<kFast>(s2, r);
    if (refill(r) == BitReaderStatus::overrun) {
      dst[pos++] = decodeFseSymbol<kFast>(s1, r);
      break;
    }
  }
  return pos;
}

constexpr size_t kFseCountsBytes = 2 * (kFseMaxSymbolValue + 1);
constexpr size_t kFseMinDecompressWorkspace = kFseCountsBytes + 4;  // counts + one table cell

}  // namespace

size_t fseDecompressWksp(void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                         unsigned maxLog, void* workspace, size_t workspaceSize) {
  if (workspaceSize < kFseMinDecompressWorkspace) return error(VARN_errGeneric);
  size_t wsize = workspaceSize;
  uint8_t* const ws = alignWorkspace4(workspace, &wsize);
  if (wsize < kFseMinDecompressWorkspace) return error(VARN_errGeneric);

  int16_t* const counts = reinterpret_cast<int16_t*>(ws);
  unsigned maxSymbol = kFseMaxSymbolValue;
  unsigned tableLog = 0;
  size_t const descSize = readNCount(counts, &maxSymbol, &tableLog, src, srcSize);
  if (isError(descSize)) return descSize;
  if (tableLog > maxLog) return error(VARN_errExcessiveTableLog);
  if (wsize < fseDecompressWorkspaceSize(tableLog, maxSymbol)) return error(VARN_errExcessiveTableLog);

  uint32_t* const dtable = reinterpret_cast<uint32_t*>(ws + kFseCountsBytes);
  size_t const dtableBytes = 4 * fseDTableCells(tableLog);
  uint8_t* const buildWs = ws + kFseCountsBytes + dtableBytes;
  size_t const buildWsSize = wsize - kFseCountsBytes - dtableBytes;
  if (size_t const r = buildFseDTable(dtable, counts, maxSymbol, tableLog, buildWs, buildWsSize);
      isError(r))
    return r;

  BitReader reader;
  const uint8_t* const stream = static_cast<const uint8_t*>(src) + descSize;
  if (size_t const r = initFromEnd(reader, stream, srcSize - descSize); isError(r)) return r;
  uint8_t* const out = static_cast<uint8_t*>(dst);
  return fseFastMode(dtable) ? decodeTwoStates<true>(out, dstCapacity, reader, dtable)
                             : decodeTwoStates<false>(out, dstCapacity, reader, dtable);
}

}  // namespace varn

extern "C" {

VARN_API size_t FSE_buildDTable_wksp(FSE_DTable* dt, const short* normalizedCounter,
                                     unsigned maxSymbolValue, unsigned tableLog, void* workSpace,
                                     size_t wkspSize) {
  return varn::buildFseDTable(dt, normalizedCounter, maxSymbolValue, tableLog, workSpace, wkspSize);
}

VARN_API size_t FSE_decompress_wksp_bmi2(void* dst, size_t dstCapacity, const void* cSrc,
                                         size_t cSrcSize, unsigned maxLog, void* workSpace,
                                         size_t wkspSize, int bmi2) {
  (void)bmi2;
  return varn::fseDecompressWksp(dst, dstCapacity, cSrc, cSrcSize, maxLog, workSpace, wkspSize);
}

}  // extern "C"
