// Huffman encoding: length-limited canonical codes, their description, and
// the one- and four-stream payload encoders.
//
// The exported HUF_ functions (include/varn_huf.h) are shims over the
// functions declared here, which the library's own encoders call; beside
// them, the table element accessors and the workspace sizes that the
// literals encoder lays out its scratch space with.
//
// An encoding table is an array of 64-bit elements: element 0 is the table
// log, element 1 + s the code of symbol s with its length in bits 0-7 and its
// value left-aligned in the top bits (value << (64 - length)), zero between.
// Left-aligned codes let the stream writer append a code with one shift and
// one OR (see huf_compress.cpp).
#ifndef VARN_COMPRESS_HUF_COMPRESS_H
#define VARN_COMPRESS_HUF_COMPRESS_H

#include <cstddef>
#include <cstdint>

#include "common/cpu.h"
#include "entropy/huf.h"
#include "varn_huf.h"

namespace varn {

constexpr size_t kHufCTableElements = HUF_CTABLE_ELEMENTS(kHufMaxSymbolValue);  // 257
constexpr size_t kHufBuildCTableWorkspaceBytes = HUF_BUILD_CTABLE_WORKSPACE_BYTES;
constexpr size_t kHufWriteCTableWorkspaceBytes = HUF_WRITE_CTABLE_WORKSPACE_BYTES;
constexpr size_t kHufCompressWorkspaceBytes = HUF_COMPRESS_WORKSPACE_BYTES;
constexpr size_t kHufBlockSizeMax = 128 * 1024;

constexpr unsigned hufEltBits(uint64_t elt) { return unsigned(elt & 0xFF); }
constexpr uint64_t hufEltValue(uint64_t elt) {
  return hufEltBits(elt) ? (elt >> (64 - hufEltBits(elt))) : 0;
}
constexpr uint64_t makeHufElt(unsigned nbBits, uint64_t value) {
  return nbBits ? (uint64_t(nbBits) | (value << (64 - nbBits))) : 0;
}

// The internal forms of the HUF_ encoding functions of include/varn_huf.h:
// the same arguments, results and errors (a table is kHufCTableElements
// elements).
size_t hufBuildCTable(uint64_t* ct, const unsigned* counts, unsigned maxSymbol, unsigned maxNbBits,
                      void* workspace, size_t workspaceSize);
size_t hufWriteCTable(void* dst, size_t capacity, const uint64_t* ct, unsigned maxSymbol,
                      unsigned tableLog, void* workspace, size_t workspaceSize);
size_t hufReadCTable(uint64_t* ct, unsigned* maxSymbolPtr, const void* src, size_t srcSize,
                     unsigned* hasZeroWeights);
inline unsigned hufSymbolBits(const uint64_t* ct, unsigned symbol) { return hufEltBits(ct[1 + symbol]); }
unsigned hufCardinality(const unsigned* counts, unsigned maxSymbol);
unsigned hufMinTableLog(unsigned symbolCardinality);
size_t hufEstimateCompressedSize(const uint64_t* ct, const unsigned* counts, unsigned maxSymbol);
bool hufValidateCTable(const uint64_t* ct, const unsigned* counts, unsigned maxSymbol);
unsigned hufOptimalTableLog(unsigned maxTableLog, size_t srcSize, unsigned maxSymbol,
                            void* workspace, size_t workspaceSize, uint64_t* table,
                            const unsigned* counts, int flags);
// One stream or four with a built table, in the build for isa (the results
// are the same in every build).
size_t hufCompress1X(void* dst, size_t capacity, const void* src, size_t size, const uint64_t* ct,
                     Isa isa = Isa::portable);
size_t hufCompress4X(void* dst, size_t capacity, const void* src, size_t size, const uint64_t* ct,
                     Isa isa = Isa::portable);

// A literal block with a fresh table or the previous one (HUF_compress1X_repeat
// and HUF_compress4X_repeat): one stream or four.
enum class HufStreams { one, four };
size_t hufCompressBlock(void* dst, size_t capacity, const void* src, size_t size,
                        unsigned maxSymbol, unsigned tableLog, HufStreams streams, void* workspace,
                        size_t workspaceSize, uint64_t* prevTable, HuffmanTableReuse* reuse,
                        int flags);

}  // namespace varn

#endif  // VARN_COMPRESS_HUF_COMPRESS_H
