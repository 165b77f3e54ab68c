// The structured dictionary format as the decoder reads it.
//
// Layout, all integers little-endian: magic 0xEC30A437, 32-bit dictionary ID,
// the literals Huffman table description, the normalized counts of offset
// codes (largest code 31, table log at most 8), match-length codes (52, 9)
// and literal-length codes (35, 9), three 32-bit repeat offsets, then the
// content that serves as history before every frame. A buffer that is shorter
// than 8 bytes or does not start with the magic is raw content.
#ifndef VARN_DECOMPRESS_DICT_FORMAT_H
#define VARN_DECOMPRESS_DICT_FORMAT_H

#include <cstddef>
#include <cstdint>

#include "decompress/dctx.h"

namespace varn {

// True when the bytes start like a structured dictionary (at least 8 bytes
// and the magic).
bool hasDictMagic(const void* dict, size_t dictSize);

// Reads the entropy section of a structured dictionary into tables: the
// Huffman table, the three sequence tables and the repeat offsets. Returns
// the size of the dictionary header (magic through repeat offsets), or an
// error; callers report any failure as errCorruptDictionary.
size_t loadDEntropy(EntropyTables* tables, const void* dict, size_t dictSize);

}  // namespace varn

#endif  // VARN_DECOMPRESS_DICT_FORMAT_H
