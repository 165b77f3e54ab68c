// FSE: table descriptions, decoding tables and the decoding step.
//
// Normalized counts are signed 16-bit values per symbol: k > 0 gives the
// symbol k cells of a 2^tableLog table, 0 means absent, -1 a low-probability
// symbol with exactly one cell. Positive counts plus the number of -1 entries
// add up to 2^tableLog.
//
// A decoding table is 1 + 2^tableLog 32-bit cells. Cell 0 is the header
// (table log in the low 16 bits, fast-mode flag in the high 16 bits); cell
// 1 + u is state u, packed as next-state base (bits 0-15), symbol (16-23)
// and the number of bits to read for the next state (24-31). Packing the
// fields into one word keeps the table a plain uint32_t array with no type
// punning, and a cell is fetched with one load.
#ifndef VARN_COMMON_FSE_H
#define VARN_COMMON_FSE_H

#include <cstddef>
#include <cstdint>

#include "entropy/bitstream.h"

namespace varn {

constexpr unsigned kFseMaxSymbolValue = 255;
constexpr unsigned kFseMinTableLog = 5;
constexpr unsigned kFseMaxDescribedTableLog = 15;  // the 4-bit accuracy field plus 5
constexpr unsigned kFseMaxTableLog = 12;           // largest decoding table

// Decoding table size in 32-bit cells for a table log.
constexpr size_t fseDTableCells(unsigned tableLog) { return 1 + (size_t(1) << tableLog); }

// Scratch bytes the table builder needs: a 16-bit next-state counter per
// symbol and a spreading array of 2^tableLog bytes with 8 bytes of slack.
constexpr size_t fseBuildDTableWorkspaceSize(unsigned tableLog, unsigned maxSymbolValue) {
  return 2 * (size_t(maxSymbolValue) + 1) + (size_t(1) << tableLog) + 8;
}

// Workspace of the block decoder for its largest table: the counts (512
// bytes), the decoding table and the builder's scratch space.
constexpr size_t fseDecompressWorkspaceSize(unsigned tableLog, unsigned maxSymbolValue) {
  return (5 * (size_t(1) << tableLog) + 2 * (size_t(maxSymbolValue) + 1) + 535) & ~size_t(3);
}

// Reads a table description from src[0 .. srcSize). On entry *maxSymbolValue
// is the largest symbol the caller accepts (counts has room for it + 1); on
// success it is the largest symbol described, *tableLog is set, and the
// result is the number of description bytes. Never reads outside the input.
size_t readNCount(int16_t* counts, unsigned* maxSymbolValue, unsigned* tableLog, const void* src,
                  size_t srcSize);

// Builds a decoding table from counts that satisfy the sum invariant (checked
// here too: counts that do not fill the table exactly give errGeneric).
size_t buildFseDTable(uint32_t* dtable, const int16_t* counts, unsigned maxSymbolValue,
                      unsigned tableLog, void* workspace, size_t workspaceSize);

// Decodes a self-contained block: description, then a two-state stream.
size_t fseDecompressWksp(void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                         unsigned maxLog, void* workspace, size_t workspaceSize);

// ---------------------------------------------------------------------------
// The decoding step, shared with decoders that walk an FSE stream themselves.

struct FseCell {
  uint16_t newState;
  uint8_t symbol;
  uint8_t nbBits;
};

constexpr uint32_t packFseCell(unsigned newState, unsigned symbol, unsigned nbBits) {
  return uint32_t(newState) | (uint32_t(symbol) << 16) | (uint32_t(nbBits) << 24);
}
VARN_FORCE_INLINE FseCell unpackFseCell(uint32_t c) {
  return FseCell{uint16_t(c), uint8_t(c >> 16), uint8_t(c >> 24)};
}
VARN_FORCE_INLINE unsigned fseTableLog(const uint32_t* dtable) { return dtable[0] & 0xFFFF; }
VARN_FORCE_INLINE bool fseFastMode(const uint32_t* dtable) { return (dtable[0] >> 16) != 0; }

struct FseDState {
  size_t state;
  const uint32_t* cells;  // dtable + 1
};

VARN_FORCE_INLINE void initDState(FseDState& s, BitReader& r, const uint32_t* dtable) {
  s.state = getBits(r, fseTableLog(dtable));
  refill(r);
  s.cells = dtable + 1;
}

// One step: the current cell's symbol, then the next state from its bits.
// kFast uses the unmasked read, valid when every cell reads at least 1 bit.
template <bool kFast>
VARN_FORCE_INLINE uint8_t decodeFseSymbol(FseDState& s, BitReader& r) {
  uint32_t const c = s.cells[s.state];
  unsigned const nbBits = c >> 24;
  size_t const bits = kFast ? getBitsNonZero(r, nbBits) : getBits(r, nbBits);
  s.state = (c & 0xFFFF) + bits;
  return uint8_t(c >> 16);
}

}  // namespace varn

#endif  // VARN_COMMON_FSE_H
