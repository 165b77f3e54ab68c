// Frame header parse, skippable frames, block headers and the header-only
// queries, as tables of byte strings and their expected answers.
#include <gtest/gtest.h>

#include <cstring>

#include "common/error.h"
#include "decompress/frame.h"
#include "support/raw_frames.h"
#include "varn.h"

namespace {

using varn_test::Bytes;

constexpr uint64_t kUnknown = VARN_unknownSizeMark;

// The argument starts at the frame header descriptor. Header sizes expected by the tests include
// these four bytes, so a descriptor and one size byte make 6.
Bytes withMagic(Bytes rest) {
  Bytes out = {0x28, 0xB5, 0x2F, 0xFD};
  for (uint8_t b : rest) out.push_back(b);
  return out;
}

struct HeaderCase {
  const char* name;
  Bytes input;
  // A positive count is the total input needed, not the bytes still missing: the row that supplies
  // 7 bytes of an 18-byte header expects 18.
  size_t result;  // 0, a positive count or an error
  uint64_t contentSize;
  uint64_t windowBytes;
  // The smaller of the window and 131072 bytes.
  unsigned maxBlockBytes;
  unsigned headerBytes;
  unsigned dictId;
  unsigned checksum;
};

TEST(FrameHeader, ParseTable) {
  using varn::error;
  // The window byte holds an exponent in its upper five bits and eighths in its lower three: 0x13
  // is 1024 << 2 = 4096 plus 3 x 512, or 5632. A two-byte size is stored less 256, so 0xFFFF means
  // 65791. A short input is first matched against the known magics: three matching bytes ask for
  // 5, three zero bytes fail at once.
  const HeaderCase cases[] = {
      {"6-byte header, 1 KiB window", withMagic({0x00, 0x00}), 0, kUnknown, 1024, 1024, 6, 0, 0},
      {"window mantissa", withMagic({0x00, 0x13}), 0, kUnknown, 4096 + 3 * 512, 5632, 6, 0, 0},
      {"single segment, 1-byte size", withMagic({0x20, 0x00}), 0, 0, 0, 0, 6, 0, 0},
      {"single segment, 200 bytes", withMagic({0x20, 200}), 0, 200, 200, 200, 6, 0, 0},
      {"2-byte size holding 0 is 256", withMagic({0x60, 0x00, 0x00}), 0, 256, 256, 256, 7, 0, 0},
      {"2-byte size max", withMagic({0x60, 0xFF, 0xFF}), 0, 65791, 65791, 65791, 7, 0, 0},
      {"4-byte size windowed", withMagic({0x80, 0x50, 0x01, 0x02, 0x03, 0x04}), 0, 0x04030201, 1 << 20, 131072, 10, 0, 0},
      {"8-byte size", withMagic({0xE0, 1, 0, 0, 0, 0, 0, 0, 1}), 0, 0x0100000000000001ull, 0x0100000000000001ull,
       131072, 13, 0, 0},
      {"largest window 0xAF", withMagic({0x00, 0xAF}), 0, kUnknown, (1ull << 31) + 7 * (1ull << 28), 131072, 6, 0, 0},
      {"window 0xB0 too large", withMagic({0x00, 0xB0}), error(VARN_errFrameNeedsTooMuchMemory), 0, 0, 0, 0, 0, 0},
      {"reserved bit 3", withMagic({0x08, 0x00}), error(VARN_errUnsupportedFrameParameter), 0, 0, 0, 0, 0, 0},
      {"bit 4 ignored", withMagic({0x10, 0x00}), 0, kUnknown, 1024, 1024, 6, 0, 0},
      {"checksum flag", withMagic({0x24, 7}), 0, 7, 7, 7, 6, 0, 1},
      {"1-byte dict id", withMagic({0x21, 0x07, 9}), 0, 9, 9, 9, 7, 7, 0},
      {"2-byte dict id", withMagic({0x22, 0x34, 0x12, 9}), 0, 9, 9, 9, 8, 0x1234, 0},
      {"4-byte dict id", withMagic({0x03, 0x00, 1, 2, 3, 4}), 0, kUnknown, 1024, 1024, 10, 0x04030201, 0},
      {"largest header", withMagic({0xC3, 0x00, 1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8}), 0, 0x0807060504030201ull, 1024,
       1024, 18, 0x04030201, 0},
      {"header needs more", withMagic({0xC3, 0x00, 1}), 18, 0, 0, 0, 0, 0, 0},
      {"3 magic bytes", {0x28, 0xB5, 0x2F}, 5, 0, 0, 0, 0, 0, 0},
      {"3 skippable bytes", {0x51, 0x2A, 0x4D}, 5, 0, 0, 0, 0, 0, 0},
      {"3 zero bytes", {0, 0, 0}, error(VARN_errUnknownMagic), 0, 0, 0, 0, 0, 0},
      {"empty", {}, 5, 0, 0, 0, 0, 0, 0},
      {"skippable, 6 bytes", {0x5F, 0x2A, 0x4D, 0x18, 0x10, 0x00}, 8, 0, 0, 0, 0, 0, 0},
      {"legacy magic", {0x27, 0xB5, 0x2F, 0xFD, 0x00, 0x00}, error(VARN_errUnknownMagic), 0, 0, 0, 0, 0, 0},
  };
  for (const HeaderCase& c : cases) {
    VARN_FrameHeader h;
    // Prefilling with a pattern exposes any field the parser leaves unwritten, which a zeroed
    // struct would hide in rows that expect 0.
    std::memset(&h, 0xA5, sizeof h);
    size_t const r = VARN_getFrameHeader(&h, c.input.data(), c.input.size());
    EXPECT_EQ(r, c.result) << c.name << ": " << VARN_getErrorName(r);
    // The fields are checked only after a complete parse. For an error or a request for more
    // input, the zeros in the row are placeholders.
    if (r != 0) continue;
    EXPECT_EQ(h.contentSize, c.contentSize) << c.name;
    EXPECT_EQ(h.windowBytes, c.windowBytes) << c.name;
    EXPECT_EQ(h.maxBlockBytes, c.maxBlockBytes) << c.name;
    EXPECT_EQ(h.headerBytes, c.headerBytes) << c.name;
    EXPECT_EQ(h.dictionaryId, c.dictId) << c.name;
    EXPECT_EQ(h.hasChecksum, c.checksum) << c.name;
    EXPECT_EQ(h.kind, VARN_regularKind) << c.name;
  }
}

TEST(FrameHeader, SkippableRecordAndNullSource) {
  Bytes const skip = varn_test::skippableFrame(3, {1, 2, 3});
  VARN_FrameHeader h;
  ASSERT_EQ(VARN_getFrameHeader(&h, skip.data(), skip.size()), 0u);
  EXPECT_EQ(h.kind, VARN_skippableKind);
  // For this kind the content size is the payload length, unlike VARN_getFrameContentSize, which
  // answers 0 for skippable frames.
  EXPECT_EQ(h.contentSize, 3u);
  EXPECT_EQ(h.headerBytes, 0u);
  EXPECT_EQ(h.windowBytes, 0u);
  EXPECT_EQ(VARN_getFrameHeader(&h, nullptr, 5), varn::error(VARN_errGeneric));
}

TEST(FrameHeader, MagiclessFormat) {
  // Descriptor 0x20 means a single segment with a one-byte size, so the whole header is two bytes.
  Bytes const header = {0x20, 42};
  VARN_FrameHeader h;
  ASSERT_EQ(VARN_getFrameHeader_advanced(&h, header.data(), header.size(), VARN_formatMagicless), 0u);
  EXPECT_EQ(h.contentSize, 42u);
  EXPECT_EQ(h.headerBytes, 2u);
  // Without a magic the smallest useful input is the descriptor alone. Once that byte is there,
  // the parser can ask for the exact total, 2.
  EXPECT_EQ(VARN_getFrameHeader_advanced(&h, header.data(), 0, VARN_formatMagicless), 1u);
  EXPECT_EQ(VARN_getFrameHeader_advanced(&h, header.data(), 1, VARN_formatMagicless), 2u);
  // Skippable frames are not recognised without the magic: the first byte is a descriptor.
  Bytes const skip = varn_test::skippableFrame(0, {});
  ASSERT_EQ(VARN_getFrameHeader_advanced(&h, skip.data(), skip.size(), VARN_formatMagicless), 0u);
  EXPECT_EQ(h.kind, VARN_regularKind);
  // Read as a descriptor, 0x50 selects a two-byte size and no single segment, so the header is
  // descriptor, window byte and two size bytes.
  EXPECT_EQ(h.headerBytes, 4u);
}

TEST(FrameHeader, HeaderSizeQuery) {
  Bytes const h = withMagic({0xC3, 0x00});
  // The descriptor alone settles the size, so five bytes are enough: 4 magic + 1 descriptor + 1
  // window + 4 dictionary id + 8 content size = 18.
  EXPECT_EQ(VARN_frameHeaderSize(h.data(), 5), 18u);
  EXPECT_EQ(VARN_frameHeaderSize(h.data(), 4), varn::error(VARN_errWrongSourceSize));
  Bytes const single = withMagic({0x20});
  // A single segment drops the window byte but always carries a size, here one byte.
  EXPECT_EQ(VARN_frameHeaderSize(single.data(), 5), 6u);
}

TEST(FrameQueries, MagicTests) {
  Bytes const frame = withMagic({0x20, 0});
  Bytes const skip = varn_test::skippableFrame(15, {});
  Bytes const legacy = {0x27, 0xB5, 0x2F, 0xFD};
  EXPECT_EQ(VARN_isFrame(frame.data(), 4), 1u);
  // Three bytes that match the magic are still not a frame, since the test needs all four.
  EXPECT_EQ(VARN_isFrame(frame.data(), 3), 0u);
  EXPECT_EQ(VARN_isFrame(skip.data(), skip.size()), 1u);
  EXPECT_EQ(VARN_isFrame(legacy.data(), 4), 0u);
  EXPECT_EQ(VARN_isSkippableFrame(skip.data(), 4), 1u);
  EXPECT_EQ(VARN_isSkippableFrame(frame.data(), 4), 0u);
}

TEST(SkippableFrame, Read) {
  using varn::error;
  Bytes const frame = varn_test::skippableFrame(9, {'a', 'b', 'c'});
  uint8_t out[8];
  // Starts at a value no variant here uses, so the check fails if the reader does not store one.
  unsigned variant = 99;
  EXPECT_EQ(VARN_readSkippableFrame(out, sizeof out, &variant, frame.data(), frame.size()), 3u);
  EXPECT_EQ(variant, 9u);
  EXPECT_EQ(0, std::memcmp(out, "abc", 3));
  // The variant pointer is optional, and the payload must fit whole: 3 bytes into 2 is an error,
  // not a partial copy.
  EXPECT_EQ(VARN_readSkippableFrame(out, 2, nullptr, frame.data(), frame.size()), error(VARN_errDestinationTooSmall));
  EXPECT_EQ(VARN_readSkippableFrame(out, 8, nullptr, frame.data(), frame.size() - 1), error(VARN_errWrongSourceSize));
  EXPECT_EQ(VARN_readSkippableFrame(out, 8, nullptr, frame.data(), 7), error(VARN_errWrongSourceSize));
  Bytes const empty = varn_test::skippableFrame(4, {});
  variant = 99;
  EXPECT_EQ(VARN_readSkippableFrame(nullptr, 0, &variant, empty.data(), empty.size()), 0u);
  EXPECT_EQ(variant, 4u);
  // Nine bytes, more than the 8-byte skippable header, so the rejection is due to the magic and
  // not the length.
  Bytes const notSkippable = withMagic({0x20, 0, 1, 0, 0});
  EXPECT_EQ(VARN_readSkippableFrame(out, 8, nullptr, notSkippable.data(), notSkippable.size()),
            error(VARN_errUnsupportedFrameParameter));
  // The size field plus 8 is exactly 2^32, so a 32-bit sum would wrap to 0 and seem to fit in
  // these 8 bytes.
  Bytes huge = {0x50, 0x2A, 0x4D, 0x18, 0xF8, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(VARN_readSkippableFrame(out, 8, nullptr, huge.data(), huge.size()), error(VARN_errWrongSourceSize));
}

TEST(FrameQueries, DictIdFromFrame) {
  Bytes const withId = withMagic({0x22, 0x34, 0x12, 9});
  EXPECT_EQ(VARN_getDictID_fromFrame(withId.data(), withId.size()), 0x1234u);
  // This header takes 8 bytes, and although the id itself lies within the first 7, the query
  // answers 0 for any incomplete header.
  EXPECT_EQ(VARN_getDictID_fromFrame(withId.data(), 6), 0u);  // incomplete
  Bytes const skip = varn_test::skippableFrame(0, {1, 2, 3, 4});
  EXPECT_EQ(VARN_getDictID_fromFrame(skip.data(), skip.size()), 0u);
  // Descriptor 0x0A sets reserved bit 3. The query has no error result, so a header it cannot
  // parse looks the same as a frame without an id.
  Bytes const bad = withMagic({0x0A, 0x00, 7});
  EXPECT_EQ(VARN_getDictID_fromFrame(bad.data(), bad.size()), 0u);
}

TEST(BlockHeader, Read) {
  using varn::error;
  varn::BlockHeader b;
  // The header is 24 bits, little-endian: last-block flag in bit 0, type in bits 1 and 2, size
  // from bit 3. For 1000 the value is 8000 + 2 + 1 = 0x1F43, stored as 0x43, 0x1F, 0.
  uint8_t rle[3] = {uint8_t((1000 << 3) | (1 << 1) | 1), uint8_t(1000 >> 5), 0};
  // The return value is the number of bytes stored after the header, which for RLE is the single
  // repeated byte, while b.size holds the expanded length. For raw blocks the two are equal.
  EXPECT_EQ(varn::readBlockHeader(rle, 3, &b), 1u);
  EXPECT_EQ(b.type, varn::kBlockTypeRle);
  EXPECT_EQ(b.size, 1000u);
  EXPECT_EQ(b.lastBlock, 1u);
  uint8_t raw[3] = {uint8_t(5 << 3), 0, 0};
  EXPECT_EQ(varn::readBlockHeader(raw, 3, &b), 5u);
  EXPECT_EQ(b.lastBlock, 0u);
  uint8_t reserved[3] = {uint8_t(3 << 1), 0, 0};
  EXPECT_EQ(varn::readBlockHeader(reserved, 3, &b), error(VARN_errCorruptData));
  EXPECT_EQ(varn::readBlockHeader(raw, 2, &b), error(VARN_errWrongSourceSize));
  // All 21 size bits are set, giving 2097151. The reader returns it as it stands, so the limit on
  // block size is not applied at this level.
  uint8_t maxSize[3] = {0xF8, 0xFF, 0xFF};
  EXPECT_EQ(varn::readBlockHeader(maxSize, 3, &b), (1u << 21) - 1);
}

}  // namespace
