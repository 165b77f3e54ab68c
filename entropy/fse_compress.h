// FSE encoding: normalization, table descriptions written, encoding tables
// and the encoding state.
//
// The exported FSE_ functions (include/varn_fse.h) are shims over the
// functions declared first here, which the library's own encoders call. This
// header adds what encoders that walk FSE states themselves need (the
// sequences encoder interleaves three states in one stream): the table layout
// accessors and the state operations, all inline.
//
// Encoding table layout, an array of 32-bit words:
//   word 0                 table log (bits 0-15), largest symbol (bits 16-31)
//   words 1 ..             2^tableLog next-state values of 16 bits, in native
//                          order, two per word (one word for table log 0)
//   then per symbol s      word 2s: state offset (signed), word 2s + 1: bias
// A state is a value in [2^tableLog, 2^(tableLog+1)). Encoding symbol s from
// state S writes b = (S + bias[s]) >> 16 low bits of S and moves to
// nextState[(S >> b) + offset[s]].
#ifndef VARN_COMPRESS_FSE_COMPRESS_H
#define VARN_COMPRESS_FSE_COMPRESS_H

#include <cstddef>
#include <cstdint>

#include "entropy/bitstream.h"
#include "entropy/fse.h"
#include "common/mem.h"
#include "varn_fse.h"

namespace varn {

constexpr unsigned kFseDefaultTableLog = 11;

// Words of an encoding table for logs up to tableLog and symbols up to maxSymbol.
constexpr size_t fseCTableSizeWords(unsigned tableLog, unsigned maxSymbol) {
  return FSE_CTABLE_WORDS(tableLog, maxSymbol);
}
constexpr size_t fseBuildCTableWorkspaceBytes(unsigned maxSymbol, unsigned tableLog) {
  return FSE_BUILD_CTABLE_WORKSPACE_BYTES(maxSymbol, tableLog);
}

VARN_FORCE_INLINE unsigned fseCTableLog(const uint32_t* ct) { return ct[0] & 0xFFFF; }
VARN_FORCE_INLINE unsigned fseCTableMaxSymbol(const uint32_t* ct) { return ct[0] >> 16; }
VARN_FORCE_INLINE size_t fseCTableStateWords(unsigned tableLog) {
  return tableLog ? (size_t(1) << tableLog) >> 1 : 1;
}
// Symbol transforms: two words per symbol, the offset then the bias.
VARN_FORCE_INLINE const uint32_t* fseSymbolTransforms(const uint32_t* ct) {
  return ct + 1 + fseCTableStateWords(fseCTableLog(ct));
}
VARN_FORCE_INLINE uint32_t fseSymbolBias(const uint32_t* ct, unsigned symbol) {
  return fseSymbolTransforms(ct)[2 * symbol + 1];
}

struct FseCState {
  size_t value;
  const uint8_t* nextStates;       // 16-bit entries
  const uint32_t* transforms;      // offset, bias per symbol
  unsigned tableLog;
};

VARN_FORCE_INLINE size_t fseNextState(const FseCState& s, size_t index) {
  return read16(s.nextStates + 2 * index);
}

// Starts a state with the first symbol to encode (the last one of the
// input): no bits are written, the state is the smallest one that the
// symbol's transform leads to.
VARN_FORCE_INLINE void fseInitCState(FseCState& s, const uint32_t* ct, unsigned symbol) {
  s.tableLog = fseCTableLog(ct);
  s.nextStates = reinterpret_cast<const uint8_t*>(ct + 1);
  s.transforms = ct + 1 + fseCTableStateWords(s.tableLog);
  int32_t const offset = int32_t(s.transforms[2 * symbol]);
  uint32_t const bias = s.transforms[2 * symbol + 1];
  uint32_t const nbBits = (bias + (1u << 15)) >> 16;
  uint32_t const value = (nbBits << 16) - bias;
  s.value = fseNextState(s, size_t(ptrdiff_t(value >> nbBits) + offset));
}

VARN_FORCE_INLINE void fseEncodeSymbol(BitWriter& w, FseCState& s, unsigned symbol) {
  int32_t const offset = int32_t(s.transforms[2 * symbol]);
  uint32_t const bias = s.transforms[2 * symbol + 1];
  unsigned const nbBits = unsigned((uint32_t(s.value) + bias) >> 16);
  putBits(w, s.value, nbBits);
  s.value = fseNextState(s, size_t(ptrdiff_t(s.value >> nbBits) + offset));
}

// Writes the final state (tableLog bits) so that the decoder can start there.
VARN_FORCE_INLINE void fseFlushCState(BitWriter& w, const FseCState& s) {
  putBits(w, s.value, s.tableLog);
  flushBytes(w);
}

// The internal forms of the FSE_ encoding functions of include/varn_fse.h:
// the same arguments, results and errors. fseOptimalTableLog takes the
// reduction that FSE_optimalTableLog_internal takes (FSE_optimalTableLog:
// kFseDefaultLogReduction).
constexpr unsigned kFseDefaultLogReduction = 2;
unsigned fseOptimalTableLog(unsigned maxTableLog, size_t srcSize, unsigned maxSymbol, unsigned reduction);
size_t fseNormalizeCount(int16_t* norm, unsigned tableLog, const unsigned* counts, size_t total,
                         unsigned maxSymbol, bool useLowProb);
size_t fseNCountWriteBound(unsigned maxSymbol, unsigned tableLog);
size_t fseWriteNCount(void* dst, size_t capacity, const int16_t* norm, unsigned maxSymbol, unsigned tableLog);
size_t fseBuildCTable(uint32_t* ct, const int16_t* norm, unsigned maxSymbol, unsigned tableLog,
                      void* workspace, size_t workspaceSize);
size_t fseBuildCTableRle(uint32_t* ct, unsigned symbol);
size_t fseCompressUsingCTable(void* dst, size_t capacity, const void* src, size_t size, const uint32_t* ct);

}  // namespace varn

#endif  // VARN_COMPRESS_FSE_COMPRESS_H
