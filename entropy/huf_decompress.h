// Huffman decoding: table readers and the one- and four-stream decoders,
// for use by the literals decoder and the dictionary loader.
//
// The decoding table (HUF_DTable) is a descriptor word followed by cells.
// Descriptor bytes, in memory order: capacity log (prepared by the owner of
// the table: 2^capacity cell words follow), table type (0 single-symbol X1,
// 1 double-symbol X2), table log built, and a byte left as prepared.
// X1 cells are 16 bits (code length, symbol), two per word; X2 cells are 32
// bits: the 1 or 2 symbols, the bits they consume, the first symbol's code
// length in the low six bits of the top byte and the symbol count above it.
#ifndef VARN_DECOMPRESS_HUF_DECOMPRESS_H
#define VARN_DECOMPRESS_HUF_DECOMPRESS_H

#include <cstddef>
#include <cstdint>

#include "common/cpu.h"
#include "entropy/huf.h"

namespace varn {

constexpr size_t kHufX1WorkspaceSize = 1492;
constexpr size_t kHufX2WorkspaceSize = 2124;

size_t hufReadDTableX1(uint32_t* dtable, const void* src, size_t srcSize, void* workspace,
                       size_t workspaceSize);
size_t hufReadDTableX2(uint32_t* dtable, const void* src, size_t srcSize, void* workspace,
                       size_t workspaceSize);

// The decoders run the build of isa: Isa::bmi2 where this target has that
// build (portable otherwise), the portable build for every other value; a
// decoding context passes the one of its feature record, tests force each.
// Of the flag word only VARN_hufFlagNoFastLoop counts here.
size_t hufDecompress1X(void* dst, size_t dstSize, const void* src, size_t srcSize,
                       const uint32_t* dtable, Isa isa);
size_t hufDecompress4X(void* dst, size_t dstSize, const void* src, size_t srcSize,
                       const uint32_t* dtable, int flags, Isa isa);
// A description read into dtable (capacity prepared), then the rest of src
// decoded as the payload: one stream with an X1 table, or four streams with
// the table kind hufSelectDecoder picks.
size_t hufReadDecompress1X1(uint32_t* dtable, void* dst, size_t dstSize, const void* src, size_t srcSize,
                            void* workspace, size_t workspaceSize, Isa isa);
size_t hufReadDecompress4X(uint32_t* dtable, void* dst, size_t dstSize, const void* src, size_t srcSize,
                           void* workspace, size_t workspaceSize, int flags, Isa isa);
// The same with the table kind chosen by the caller. Either kind decodes
// any payload to the same result (the same bytes, or an error for both).
enum class HufTableType : uint8_t { x1, x2 };
size_t hufReadDecompress4X(HufTableType type, uint32_t* dtable, void* dst, size_t dstSize, const void* src,
                           size_t srcSize, void* workspace, size_t workspaceSize, int flags, Isa isa);
// The build the exported entry points run, having no context: portable
// under VARN_hufFlagNoAsm, otherwise the processor's (asked on each call).
Isa hufIsaForFlags(int flags);

unsigned hufSelectDecoder(size_t dstSize, size_t srcSize);

// Descriptor word access (byte order independent).
struct HufDTableDesc {
  uint8_t capacityLog;
  uint8_t tableType;
  uint8_t tableLog;
  uint8_t reserved;
};
HufDTableDesc hufGetDesc(const uint32_t* dtable);
void hufSetDesc(uint32_t* dtable, HufDTableDesc desc);

}  // namespace varn

#endif  // VARN_DECOMPRESS_HUF_DECOMPRESS_H
