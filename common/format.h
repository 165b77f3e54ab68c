// Facts of the frame format that the encoder and the decoder must agree on:
// magics, frame and block limits, the sequence code tables, their table-log
// limits, the predefined distributions and the coding modes of a sequences
// section. Both directions include this header; nothing here depends on
// either side.
//
// The legacy decoders keep their own frozen copies of the older formats'
// tables; tests that keep a copy as an independent check say so.
#ifndef VARN_COMMON_FORMAT_H
#define VARN_COMMON_FORMAT_H

#include <cstddef>
#include <cstdint>

#include "varn.h"

namespace varn {

// ---------------------------------------------------------------------------
// Frames and blocks.

constexpr uint32_t kFrameMagic = VARN_MAGIC_NUMBER;
constexpr uint32_t kSkippableMagicBase = VARN_MAGIC_SKIPPABLE_START;
constexpr uint32_t kSkippableMagicMask = VARN_MAGIC_SKIPPABLE_MASK;
constexpr size_t kSkippableHeaderSize = 8;             // magic, then a 32-bit content size
constexpr uint32_t kSkippableSizeLimit = 0xFFFFFFF8u;  // this size or more is invalid
constexpr size_t kFrameHeaderSizeMax = VARN_FRAMEHEADERSIZE_MAX;
// A structured dictionary starts with this magic and a 32-bit dictionary ID.
constexpr uint32_t kDictMagic = 0xEC30A437u;
constexpr size_t kDictHeaderPrefix = 8;
constexpr size_t kBlockHeaderSize = 3;
constexpr size_t kChecksumSize = 4;
constexpr unsigned kWindowLogAbsoluteMin = 10;
constexpr unsigned kWindowLogAbsoluteMax = 31;
constexpr uint8_t kWindowDescriptorMax = 0xAF;  // window log 31
constexpr size_t kBlockSizeMax = VARN_BLOCKSIZE_MAX;  // largest decoded block and compressed block content

// Magic, descriptor byte, window byte, 8-byte content size, 4-byte dictionary ID.
static_assert(kFrameHeaderSizeMax == 4 + 1 + 1 + 8 + 4, "largest frame header");
static_assert(kBlockSizeMax < (size_t(1) << 21), "a block size fits the 21-bit field of the block header");
// The window descriptor's exponent (high five bits) adds to the smallest log.
static_assert((kWindowDescriptorMax >> 3) + kWindowLogAbsoluteMin == kWindowLogAbsoluteMax,
              "the largest window descriptor gives the largest window log");
static_assert((kSkippableMagicBase & kSkippableMagicMask) == kSkippableMagicBase, "16 skippable magics");

constexpr uint32_t kBlockTypeRaw = 0;
constexpr uint32_t kBlockTypeRle = 1;
constexpr uint32_t kBlockTypeCompressed = 2;
constexpr uint32_t kBlockTypeReserved = 3;

// Repeat offsets at the start of a frame (and of a dictionary without tables).
inline constexpr uint32_t kStartingRepeatOffsets[3] = {1, 4, 8};

// ---------------------------------------------------------------------------
// Sequence codes.

// Largest code of each kind; the counts are one more.
constexpr unsigned kLitLengthMaxCode = 35;
constexpr unsigned kMatchLengthMaxCode = 52;
constexpr unsigned kOffsetMaxCode = 31;
constexpr unsigned kSeqMaxCode = kMatchLengthMaxCode;  // the largest of the three
constexpr unsigned kLitLengthCodeCount = kLitLengthMaxCode + 1;
constexpr unsigned kMatchLengthCodeCount = kMatchLengthMaxCode + 1;
constexpr unsigned kOffsetCodeCount = kOffsetMaxCode + 1;
static_assert(kSeqMaxCode >= kLitLengthMaxCode && kSeqMaxCode >= kOffsetMaxCode, "largest code of any kind");

// Largest table log a table description may give for each kind.
constexpr unsigned kLitLengthTableLogMax = 9;
constexpr unsigned kOffsetTableLogMax = 8;
constexpr unsigned kMatchLengthTableLogMax = 9;

// Shortest match: match-length code 0 stands for this length.
constexpr unsigned kMinMatchBase = 3;

// Baseline and extra-bit count of every literal-length and match-length
// code. An offset code's extra-bit count is the code itself.
inline constexpr uint32_t kLitLengthBase[kLitLengthCodeCount] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,   9,   10,  11,  12,   13,   14,   15,   16,   18,
    20, 22, 24, 28, 32, 40, 48, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};
inline constexpr uint8_t kLitLengthExtraBits[kLitLengthCodeCount] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
inline constexpr uint32_t kMatchLengthBase[kMatchLengthCodeCount] = {
    3,  4,  5,  6,  7,  8,  9,  10, 11, 12,  13,  14,  15,  16,  17,   18,   19,   20,
    21, 22, 23, 24, 25, 26, 27, 28, 29, 30,  31,  32,  33,  34,  35,   37,   39,   41,
    43, 47, 51, 59, 67, 83, 99, 131, 259, 515, 1027, 2051, 4099, 8195, 16387, 32771, 65539};
inline constexpr uint8_t kMatchLengthExtraBits[kMatchLengthCodeCount] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 4, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Each code's range ends where the next one begins.
template <size_t N>
constexpr bool codesAreContiguous(const uint32_t (&base)[N], const uint8_t (&bits)[N]) {
  for (size_t c = 0; c + 1 < N; ++c)
    if (base[c] + (uint32_t(1) << bits[c]) != base[c + 1]) return false;
  return true;
}
static_assert(codesAreContiguous(kLitLengthBase, kLitLengthExtraBits), "literal-length codes tile the lengths");
static_assert(codesAreContiguous(kMatchLengthBase, kMatchLengthExtraBits), "match-length codes tile the lengths");
static_assert(kMatchLengthBase[0] == kMinMatchBase, "match-length code 0 is the shortest match");

// ---------------------------------------------------------------------------
// Predefined distributions (normalized counts; -1 marks a low-probability
// code, which takes one cell) and their table logs. The offset distribution
// covers codes 0 .. kOffsetDefaultMaxCode only.

constexpr unsigned kLitLengthDefaultLog = 6, kOffsetDefaultLog = 5, kMatchLengthDefaultLog = 6;
constexpr unsigned kOffsetDefaultMaxCode = 28;
inline constexpr int16_t kLitLengthDefaultNorm[kLitLengthCodeCount] = {
    4, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 2, 1, 1, 1, 1, 1, -1, -1, -1, -1};
inline constexpr int16_t kOffsetDefaultNorm[kOffsetDefaultMaxCode + 1] = {
    1, 1, 1, 1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1};
inline constexpr int16_t kMatchLengthDefaultNorm[kMatchLengthCodeCount] = {
    1, 4, 3, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  1,  1,  1,  1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1};

// Cells a distribution takes: its counts, a low-probability code one.
template <size_t N>
constexpr int normalizedTotal(const int16_t (&counts)[N]) {
  int total = 0;
  for (size_t i = 0; i < N; ++i) total += counts[i] < 0 ? 1 : counts[i];
  return total;
}
static_assert(normalizedTotal(kLitLengthDefaultNorm) == 1 << kLitLengthDefaultLog, "predefined literal lengths fill their table");
static_assert(normalizedTotal(kOffsetDefaultNorm) == 1 << kOffsetDefaultLog, "predefined offsets fill their table");
static_assert(normalizedTotal(kMatchLengthDefaultNorm) == 1 << kMatchLengthDefaultLog, "predefined match lengths fill their table");
static_assert(kLitLengthDefaultLog <= kLitLengthTableLogMax && kOffsetDefaultLog <= kOffsetTableLogMax &&
                  kMatchLengthDefaultLog <= kMatchLengthTableLogMax,
              "predefined tables are within the table-log limits");
static_assert(kOffsetDefaultMaxCode <= kOffsetMaxCode, "predefined offsets cover a prefix of the codes");

// Coding mode of one sequence code kind, the 2-bit fields of the modes byte.
enum SeqEncodingMode : uint32_t { modePredefined = 0, modeRle = 1, modeCompressed = 2, modeRepeat = 3 };

}  // namespace varn

#endif  // VARN_COMMON_FORMAT_H
