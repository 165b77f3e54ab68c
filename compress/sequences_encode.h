// Encoding of a block's sequences section: the codes of every length and
// offset, the coding mode and table description of each of the three code
// kinds, and the interleaved bit stream of all sequences.
//
// The block pipeline writes the sequence count and the modes byte around
// what these functions return, and keeps the previous and next entropy
// states that carry tables and reuse states from block to block.
#ifndef VARN_COMPRESS_SEQUENCES_ENCODE_H
#define VARN_COMPRESS_SEQUENCES_ENCODE_H

#include <cstddef>
#include <cstdint>

#include "common/cpu.h"
#include "common/format.h"
#include "common/mem.h"
#include "compress/block_state.h"
#include "compress/seq_store.h"

namespace varn {

struct SequenceStats {
  uint32_t literalLengthMode;
  uint32_t offsetMode;
  uint32_t matchLengthMode;
  size_t size;                 // bytes of table descriptions written, or an error
  size_t lastDescriptionSize;  // the last description written in compressed mode, or 0
  int longOffsets;             // never set on 64-bit targets
};

namespace lengthcodes {
// Codes of the values below the first range that is a whole power of two,
// derived from the extra-bit counts: each code's range starts where the
// previous one ends.
template <size_t kValues, size_t kCodes>
struct SmallCodes {
  uint8_t code[kValues];
};
template <size_t kValues, size_t kCodes>
constexpr SmallCodes<kValues, kCodes> makeSmallCodes(const uint8_t (&bits)[kCodes]) {
  SmallCodes<kValues, kCodes> t{};
  size_t start = 0;
  for (size_t c = 0; c < kCodes && start < kValues; ++c) {
    size_t const n = size_t(1) << bits[c];
    for (size_t v = start; v < start + n && v < kValues; ++v) t.code[v] = uint8_t(c);
    start += n;
  }
  return t;
}
inline constexpr auto kLitLength = makeSmallCodes<64>(kLitLengthExtraBits);
inline constexpr auto kMatchLength = makeSmallCodes<128>(kMatchLengthExtraBits);
static_assert(kLitLength.code[63] == 24 && kLitLength.code[16] == 16, "literal-length ranges");
static_assert(kMatchLength.code[127] == 42 && kMatchLength.code[32] == 32, "match-length ranges");
}  // namespace lengthcodes

// The codes of a literal length and of a match length less the minimum
// (inline: the optimal parser prices lengths in its innermost loop).
inline uint32_t literalLengthCode(uint32_t v) {
  return v > 63 ? highBit32(v) + 19 : lengthcodes::kLitLength.code[v];
}
inline uint32_t matchLengthCode(uint32_t b) {
  return b > 127 ? highBit32(b) + 36 : lengthcodes::kMatchLength.code[b];
}

// Fills the three code arrays of the store; returns the long-offsets flag.
int seqToCodes(const SeqStore& store);

// Makes the codes (as seqToCodes) and counts them, chooses modes, writes
// descriptions at dst and builds next's three tables. The workspace takes
// table building: at least HIST_WORKSPACE_BYTES, 4-byte aligned.
SequenceStats buildSequencesStatistics(const SeqStore& store, size_t nbSeq, const BlockEntropyState& prev,
                                       BlockEntropyState& next, uint8_t* dst, const uint8_t* dstEnd,
                                       unsigned strategy, void* entropyWorkspace,
                                       size_t entropyWorkspaceSize);

uint32_t selectEncodingType(uint32_t* reuse, const unsigned* counts, unsigned maxCode, size_t mostFrequent,
                            size_t nbSeq, unsigned tableLogLimit, const uint32_t* prevTable,
                            const int16_t* defaultNorm, unsigned defaultNormLog, bool predefinedAllowed,
                            unsigned strategy);

size_t buildCTable(void* dst, size_t capacity, uint32_t* nextTable, unsigned tableLogLimit, uint32_t mode,
                   unsigned* counts, unsigned maxCode, const uint8_t* codes, size_t nbSeq,
                   const int16_t* defaultNorm, unsigned defaultNormLog, unsigned defaultMaxCode,
                   const uint32_t* prevTable, size_t prevTableSize, void* workspace, size_t workspaceSize);

size_t encodeSequences(void* dst, size_t capacity, const uint32_t* matchLengthTable, const uint8_t* mlCodes,
                       const uint32_t* offsetTable, const uint8_t* ofCodes, const uint32_t* litLengthTable,
                       const uint8_t* llCodes, const StoredSeq* seqs, size_t nbSeq, int longOffsets, Isa isa);

// Cost estimates in bits.
size_t fseBitCost(const uint32_t* ctable, const unsigned* counts, unsigned maxCode);
size_t crossEntropyCost(const int16_t* norm, unsigned accuracyLog, const unsigned* counts, unsigned maxCode);

}  // namespace varn

#endif  // VARN_COMPRESS_SEQUENCES_ENCODE_H
