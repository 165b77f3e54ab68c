// The sequences section of a compressed block: its header (count, modes and
// table descriptions), the sequence decoding tables, and the decoders that
// turn the bit stream into (literal length, match length, offset) triples
// and execute them into the output.
//
// A sequence table is one header cell followed by 2^log cells; the header
// cell keeps the table log in valueBase, a fast-mode flag (every cell reads
// at least one state bit) in nextStateDelta, in extraBits the largest extra
// bit count of its cells, and in stateBits the most bits any of its cells
// reads (extra bits plus state bits).
#ifndef VARN_DECOMPRESS_SEQUENCES_H
#define VARN_DECOMPRESS_SEQUENCES_H

#include <cstddef>
#include <cstdint>

#include "common/format.h"
#include "decompress/dctx.h"

namespace varn {

enum class SeqKind : unsigned { literalLengths = 0, offsets = 1, matchLengths = 2 };

// Scratch bytes the table builder needs: the spreading array of up to 512
// cells plus 8 bytes of slack.
constexpr size_t kSeqTableBuildScratchBytes = (size_t(1) << kLitLengthTableLogMax) + 8;

// The three ready-built tables of the predefined distributions.
extern const SeqDecodeCell* const kPredefinedLiteralLengthTable;
extern const SeqDecodeCell* const kPredefinedOffsetTable;
extern const SeqDecodeCell* const kPredefinedMatchLengthTable;

inline unsigned seqTableLog(const SeqDecodeCell* table) { return table[0].valueBase; }
inline unsigned seqTableMaxBits(const SeqDecodeCell* table) { return table[0].stateBits; }
inline unsigned seqTableMaxExtraBits(const SeqDecodeCell* table) { return table[0].extraBits; }

// Builds the decoding table of one kind from normalized counts (counts of
// symbols 0 .. maxSymbol; -1 marks a low-probability symbol). The counts must
// fill the table exactly, as readNCount guarantees; maxSymbol must not exceed
// the kind's largest code and tableLog its largest table log. table must hold
// 1 + 2^tableLog cells; scratch at least kSeqTableBuildScratchBytes.
// Returns 0, or errGeneric when the arguments break those limits.
size_t buildFseTable(SeqDecodeCell* table, SeqKind kind, const int16_t* counts, unsigned maxSymbol,
                     unsigned tableLog, void* scratch, size_t scratchSize);

// Reads the section header at src (count, modes, table descriptions), points
// the context's three active tables at the tables to use and stores the
// sequence count. Returns the header size or an error.
size_t decodeSeqHeaders(DCtx* dctx, int* nbSeq, const void* src, size_t srcSize);

// Decoder variants (chosen per block, see decompressBlockInternal): the
// regular loop, or the one that prefetches match sources far back. Either
// takes the split-literals body when the block's literals are split.
enum class SeqDecoderKind { regular, prefetching };

// Decodes nbSeq sequences from the bit stream src[0 .. srcSize) and executes
// them, then appends the remaining literals. Uses the literals placed by
// decodeLiteralsBlock. Returns the bytes written or an error. The decoder
// bodies run in the build of the context's feature record (dctx->cpu): BMI2
// where it has it, portable otherwise; tests force each through the record.
size_t decodeSequences(DCtx* dctx, SeqDecoderKind kind, void* dst, size_t dstCapacity, const void* src,
                       size_t srcSize, int nbSeq);

}  // namespace varn

#endif  // VARN_DECOMPRESS_SEQUENCES_H
