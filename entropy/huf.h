// Huffman pieces shared by the encoder and the decoder: limits, the flag word
// and the reader of the table description (the weights header).
//
// Weights run 0..12; for a code log L a symbol of weight w > 0 has a code of
// L + 1 - w bits, and the present symbols satisfy sum 2^(w-1) = 2^L. The
// description stores the weights of symbols 0 .. n-1, directly as nibbles
// (header byte >= 128) or FSE-compressed (header byte < 128); the weight of
// the last symbol n is implied by the sum.
#ifndef VARN_COMMON_HUF_H
#define VARN_COMMON_HUF_H

#include <cstddef>
#include <cstdint>

#include "varn_huf.h"

namespace varn {

constexpr unsigned kHufMaxSymbolValue = 255;
constexpr unsigned kHufTableLogMax = 12;        // longest code
constexpr unsigned kHufDefaultTableLog = 11;
constexpr unsigned kHufFastTableLog = 11;       // the fast four-stream loop's table log
constexpr unsigned kHufWeightsFseMaxLog = 6;    // table log of FSE-compressed weights
// Workspace of the weights reader: the FSE block decoder's need for a table
// of log 6 over the weight values 0..12. (876 bytes would cover weights up
// to 11 only, and refuse FSE-coded headers that carry a weight of 12.)
constexpr size_t kHufReadStatsWorkspaceSize = 880;
constexpr size_t kHufRankCount = kHufTableLogMax + 1;  // weights 0..12

// The descriptor word that a decoding table's owner writes before the first
// read: the capacity log (2^capacityLog cell words follow) in the first byte
// and, as the byte the readers leave as prepared, in the last, so that the
// word is the same in either byte order.
constexpr uint32_t hufPreparedDescriptor(unsigned capacityLog) { return capacityLog * 0x01000001u; }
// The descriptor of a table with room for any code (kHufTableLogMax).
constexpr uint32_t kHufFullTableDescriptor = hufPreparedDescriptor(kHufTableLogMax);
static_assert(kHufFullTableDescriptor == 0x0C00000Cu, "bytes 12, 0, 0, 12, as the public header documents");

// The flag word is VARN_HufFlag (varn_huf.h).

// Reads a weights header. weights gets nbSymbols entries (capacity at least
// 256 for a full alphabet), rankStats[w] the number of symbols of weight w
// (13 entries). The workspace goes to the FSE block decoder
// (kHufReadStatsWorkspaceSize bytes cover every header). Returns the header size.
size_t readHufStats(uint8_t* weights, size_t weightsCapacity, uint32_t* rankStats,
                    uint32_t* nbSymbols, uint32_t* tableLog, const void* src, size_t srcSize,
                    void* workspace, size_t workspaceSize);

}  // namespace varn

#endif  // VARN_COMMON_HUF_H
