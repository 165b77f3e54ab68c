// Huffman encoding: length-limited canonical codes, their description, and
// the one- and four-stream payload encoders.
//
// The exported HUF_ functions (include/varn_huf.h) are the interface. This
// header adds the table element accessors and the workspace sizes that the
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

}  // namespace varn

#endif  // VARN_COMPRESS_HUF_COMPRESS_H
