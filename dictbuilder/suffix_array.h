// Suffix-array and Burrows-Wheeler construction for the suffix-array trainer
// and the exported divsufsort / divbwt entry points.
#ifndef VARN_DICTBUILDER_SUFFIX_ARRAY_H
#define VARN_DICTBUILDER_SUFFIX_ARRAY_H

#include <cstdint>

#include "varn.h"

namespace varn {

// Results of the construction, as the exported entry points return them.
constexpr int kSuffixOk = 0;
constexpr int kSuffixBadArgument = -1;
constexpr int kSuffixOutOfMemory = -2;

// Sorts the n suffixes of text into sa (n entries, lexicographic order, a
// suffix before every longer one it prefixes). Scratch memory beyond sa comes
// from mem. Returns kSuffixOk, kSuffixBadArgument (null pointer, n < 0) or
// kSuffixOutOfMemory.
int buildSuffixArray(const uint8_t* text, int32_t* sa, int32_t n, VARN_CustomMem mem);

// Writes the Burrows-Wheeler transform of text to out (n bytes; out may be
// text itself) and returns the primary index: the position, in the sorted
// rotation list that has the end of text as its smallest entry, of the row
// for the whole text. The row's character (the end marker) is left out of
// out, so out[0] is the last byte of text. scratch, when not null, holds n
// entries and is overwritten; otherwise n entries are taken from mem.
// n <= 1 copies the text and returns n; errors as buildSuffixArray.
int32_t buildBwt(const uint8_t* text, uint8_t* out, int32_t* scratch, int32_t n, VARN_CustomMem mem);

}  // namespace varn

#endif  // VARN_DICTBUILDER_SUFFIX_ARRAY_H
