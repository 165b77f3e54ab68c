// Frame header parse, skippable frames, block headers and the frame queries
// that read only headers.
//
// The header parse answers in three ways: 0 when the record is filled, a
// positive count of bytes the header needs when the input is too short (so a
// streaming caller knows how much to gather), or an error result.
#include "decompress/frame.h"

#include <cstring>

#include "common/error.h"
#include "common/mem.h"

namespace varn {

namespace {

// Both tables turn a 2-bit code of the descriptor byte into a field width in bytes.
// frameHeaderSize and getFrameHeader share them, so the measured header and the parsed one agree.
// Content-size code 0 has width 0 here, and the single-segment case adds its one byte separately.
constexpr size_t kDictIdFieldSize[4] = {0, 1, 2, 4};
constexpr size_t kContentSizeFieldSize[4] = {0, 2, 4, 8};

// The leading 1..4 bytes of an input agree with the frame magic or a skippable
// magic (whose low 4 bits are free).
bool prefixCouldBeMagic(const uint8_t* src, size_t size) {
  uint8_t magic[4];
  // The magic is written out in little-endian order so that its leading bytes can be compared with
  // a partial input on any host.
  writeLE32(magic, kFrameMagic);
  if (std::memcmp(src, magic, size) == 0) return true;
  uint8_t given[4] = {0, 0, 0, 0};
  std::memcpy(given, src, size);
  uint32_t const value = readLE32(given);
  // The mask keeps just the bits that have arrived: 2 bytes give (1 << 16) - 1 = 0xFFFF. Size 4 is
  // handled apart because shifting a 32-bit value by 32 is undefined.
  uint32_t const mask = kSkippableMagicMask & (size >= 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1);
  return (value & mask) == (kSkippableMagicBase & mask);
}

}  // namespace

bool isSkippableMagic(uint32_t magic) { return (magic & kSkippableMagicMask) == kSkippableMagicBase; }

// Computes the length from the descriptor alone, without looking at the magic or the reserved bit.
// In the standard format, descriptor 0xA3 has dictionary code 3, the single-segment flag and size
// code 2, giving 5 + 0 + 4 + 4 + 0 = 13 bytes.
size_t frameHeaderSize(const void* src, size_t srcSize, VARN_Format format) {
  size_t const prefix = framePrefixSize(format);
  if (srcSize < prefix) return error(VARN_errWrongSourceSize);
  uint8_t const descriptor = static_cast<const uint8_t*>(src)[prefix - 1];
  unsigned const dictIdCode = descriptor & 3;
  unsigned const singleSegment = (descriptor >> 5) & 1;
  unsigned const sizeCode = descriptor >> 6;
  // A single-segment frame has no window byte, but it must state its content size, so size code 0
  // then means a one-byte field instead of none.
  return prefix + (singleSegment ? 0 : 1) + kDictIdFieldSize[dictIdCode] + kContentSizeFieldSize[sizeCode] +
         ((singleSegment && sizeCode == 0) ? 1 : 0);
}

// The 24 bits hold the last-block flag, two type bits and the size: the word 805 gives flag 1,
// type 2 and size 100. For RLE the returned count is 1 while header->size keeps the field as read,
// so the two must not be mixed up.
size_t readBlockHeader(const void* src, size_t srcSize, BlockHeader* header) {
  if (srcSize < kBlockHeaderSize) return error(VARN_errWrongSourceSize);
  uint32_t const word = readLE24(src);
  header->lastBlock = word & 1;
  header->type = (word >> 1) & 3;
  header->size = word >> 3;
  if (header->type == kBlockTypeReserved) return error(VARN_errCorruptData);
  return header->type == kBlockTypeRle ? 1 : header->size;
}

// A positive answer may grow from call to call: first the prefix, then the full length once the
// descriptor byte is visible. The record is complete only when 0 is returned; a positive answer
// can leave it untouched or partly filled.
size_t getFrameHeader(VARN_FrameHeader* record, const void* src, size_t srcSize, VARN_Format format) {
  size_t const prefix = framePrefixSize(format);
  if (src == nullptr && srcSize != 0) return error(VARN_errGeneric);
  const uint8_t* const in = static_cast<const uint8_t*>(src);
  if (srcSize < prefix) {
    // There is nothing to reject yet, either because no byte was given or because the magicless
    // format has no magic to compare.
    if (srcSize == 0 || format == VARN_formatMagicless) return prefix;
    if (prefixCouldBeMagic(in, srcSize)) return prefix;
    return error(VARN_errUnknownMagic);
  }
  // Clearing first gives the early return for skippable frames zeros in the fields it does not
  // set, such as windowBytes and headerBytes.
  std::memset(record, 0, sizeof *record);
  if (format == VARN_formatStandard) {
    uint32_t const magic = readLE32(in);
    if (magic != kFrameMagic) {
      if (!isSkippableMagic(magic)) return error(VARN_errUnknownMagic);
      if (srcSize < kSkippableHeaderSize) return kSkippableHeaderSize;
      // For a skippable frame, contentSize is the length of the user data, not a decompressed
      // size.
      record->contentSize = readLE32(in + 4);
      record->kind = VARN_skippableKind;
      return 0;
    }
  }
  size_t const headerSize = frameHeaderSize(src, srcSize, format);
  // From here on the whole header is present, so the field reads below need no length checks of
  // their own.
  if (srcSize < headerSize) return headerSize;
  record->headerBytes = unsigned(headerSize);

  uint8_t const descriptor = in[prefix - 1];
  unsigned const dictIdCode = descriptor & 3;
  unsigned const checksumFlag = (descriptor >> 2) & 1;
  unsigned const singleSegment = (descriptor >> 5) & 1;
  unsigned const sizeCode = descriptor >> 6;
  if (descriptor & 0x08) return error(VARN_errUnsupportedFrameParameter);

  size_t pos = prefix;
  uint64_t windowSize = 0;
  if (!singleSegment) {
    uint8_t const windowDescriptor = in[pos++];
    // Tested before the shift, which bounds the exponent that the byte can produce.
    if (windowDescriptor > kWindowDescriptorMax) return error(VARN_errFrameNeedsTooMuchMemory);
    unsigned const windowLog = (windowDescriptor >> 3) + kWindowLogAbsoluteMin;
    uint64_t const base = uint64_t(1) << windowLog;
    // The low three bits add eighths of the base: with a base of 1024 and low bits 3, the window
    // is 1024 + 128 * 3 = 1408 bytes.
    windowSize = base + (base / 8) * (windowDescriptor & 7);
  }
  uint32_t dictId = 0;
  switch (dictIdCode) {
    case 1: dictId = in[pos]; break;
    case 2: dictId = readLE16(in + pos); break;
    case 3: dictId = readLE32(in + pos); break;
    default: break;
  }
  pos += kDictIdFieldSize[dictIdCode];
  uint64_t contentSize = kUnknownSize;
  switch (sizeCode) {
    // Without the single-segment flag, code 0 means the field is absent and the size stays
    // kUnknownSize.
    case 0: if (singleSegment) contentSize = in[pos]; break;
    // The two-byte form starts at 256, so a stored 44 means 300 and a stored 0 means 256.
    case 1: contentSize = uint64_t(readLE16(in + pos)) + 256; break;
    case 2: contentSize = readLE32(in + pos); break;
    default: contentSize = readLE64(in + pos); break;
  }
  // A single-segment frame has no window field, so its whole content is the window. The size is
  // always known here because code 0 reads a byte in that case.
  if (singleSegment) windowSize = contentSize;
  record->contentSize = contentSize;
  record->windowBytes = windowSize;
  record->maxBlockBytes = unsigned(windowSize < kBlockSizeMax ? windowSize : kBlockSizeMax);
  record->kind = VARN_regularKind;
  record->dictionaryId = dictId;
  record->hasChecksum = checksumFlag;
  return 0;
}

}  // namespace varn

using namespace varn;

extern "C" {

VARN_API size_t VARN_getFrameHeader_advanced(VARN_FrameHeader* header, const void* src, size_t srcSize,
                                             VARN_Format format) {
  // The enum comes from outside, and framePrefixSize treats every value other than magicless as
  // standard, so an unknown value is refused here first.
  if (format != VARN_formatStandard && format != VARN_formatMagicless) return error(VARN_errParameterOutOfBounds);
  return getFrameHeader(header, src, srcSize, format);
}

VARN_API size_t VARN_getFrameHeader(VARN_FrameHeader* header, const void* src, size_t srcSize) {
  return getFrameHeader(header, src, srcSize, VARN_formatStandard);
}

// The magic is not checked, so the result means something only for a buffer already known to start
// a standard frame.
VARN_API size_t VARN_frameHeaderSize(const void* src, size_t srcSize) {
  if (src == nullptr) return error(VARN_errWrongSourceSize);
  return frameHeaderSize(src, srcSize, VARN_formatStandard);
}

// Judges by the first four bytes alone. Skippable frames count as frames too, and a true result
// says nothing about the rest of the header.
VARN_API unsigned VARN_isFrame(const void* buffer, size_t size) {
  if (buffer == nullptr || size < 4) return 0;
  uint32_t const magic = readLE32(buffer);
  return (magic == kFrameMagic || isSkippableMagic(magic)) ? 1 : 0;
}

VARN_API unsigned VARN_isSkippableFrame(const void* buffer, size_t size) {
  if (buffer == nullptr || size < 4) return 0;
  return isSkippableMagic(readLE32(buffer)) ? 1 : 0;
}

// A null dst skips the copy but not the capacity check, so dstCapacity must still cover the
// content. Both outputs are written only after every check has passed.
VARN_API size_t VARN_readSkippableFrame(void* dst, size_t dstCapacity, unsigned* magicVariant,
                                        const void* src, size_t srcSize) {
  if (src == nullptr || srcSize < kSkippableHeaderSize) return error(VARN_errWrongSourceSize);
  const uint8_t* const in = static_cast<const uint8_t*>(src);
  uint32_t const magic = readLE32(in);
  if (!isSkippableMagic(magic)) return error(VARN_errUnsupportedFrameParameter);
  uint32_t const contentSize = readLE32(in + 4);
  if (contentSize >= kSkippableSizeLimit || kSkippableHeaderSize + contentSize > srcSize)
    return error(VARN_errWrongSourceSize);
  if (contentSize > dstCapacity) return error(VARN_errDestinationTooSmall);
  if (dst != nullptr && contentSize != 0) std::memcpy(dst, in + kSkippableHeaderSize, contentSize);
  // The variant is what the free low bits of the magic add to the base, from 0 to 15.
  if (magicVariant != nullptr) *magicVariant = magic - kSkippableMagicBase;
  return contentSize;
}

// Zero has several meanings: the frame names no dictionary, it is skippable, or its header is
// incomplete or invalid. Callers that must tell these apart need VARN_getFrameHeader.
VARN_API unsigned VARN_getDictID_fromFrame(const void* src, size_t srcSize) {
  VARN_FrameHeader header;
  std::memset(&header, 0, sizeof header);
  size_t const r = getFrameHeader(&header, src, srcSize, VARN_formatStandard);
  if (r != 0) return 0;  // incomplete, invalid
  return header.kind == VARN_regularKind ? header.dictionaryId : 0;
}

}  // extern "C"
