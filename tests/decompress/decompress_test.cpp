// One-shot decompression of frames made of raw and RLE blocks: the
// multi-frame loop with skippable frames, content-size and checksum checks,
// in-place decoding, and the queries that measure frames.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/error.h"
#include "decompress/dctx.h"
#include "support/guarded_buffer.h"
#include "support/raw_frames.h"
#include "varn.h"

namespace {

using varn::error;
using varn_test::Block;
using varn_test::Bytes;
using varn_test::FrameSpec;
using varn_test::buildFrame;
using varn_test::concat;
using varn_test::rawBlock;
using varn_test::rleBlock;
using varn_test::skippableFrame;

// Seventeen bytes of content, 7 raw, 5 from an RLE run and 5 raw, which is why 17 recurs in the
// tests below. The blocks are split so that every decode crosses raw to RLE and back. With the
// checksum on, the last four bytes of the frame are the checksum, and tests corrupt or cut them
// there.
Bytes helloFrame(Bytes* content = nullptr, bool checksum = true) {
  FrameSpec spec;
  spec.checksum = checksum;
  return buildFrame(spec, {rawBlock("hello, "), rleBlock('z', 5), rawBlock("world")}, content);
}

// One row is one call. The result is either the number of bytes written or an error code, both
// carried in the same size_t, and the output text is compared only when the result is not an
// error.
struct OneShotCase {
  const char* name;
  Bytes input;
  size_t capacity;
  size_t result;
  std::string output;
};

std::vector<OneShotCase> oneShotCases() {
  FrameSpec windowed;
  // Descriptor 0 gives a 1 KiB window, and with no declared size the header is magic, descriptor
  // and window byte, 6 bytes in all. The first block header therefore starts at index 6.
  windowed.windowDescriptor = 0;
  windowed.declareSize = false;
  Bytes const hello = helloFrame();
  Bytes const wrongSize = [] {
    FrameSpec s;
    Bytes f = buildFrame(s, {rawBlock("abc")});
    // Index 5 is the one-byte size field, after four magic bytes and the descriptor.
    f[5] = 4;  // declares 4 bytes, decodes 3
    return f;
  }();
  Bytes const badChecksum = [&] {
    Bytes f = hello;
    // Only the stored checksum changes, so the content still decodes in full and the failure must
    // come from the final comparison.
    f.back() ^= 1;
    return f;
  }();
  // The descriptor still promises a checksum after its four bytes are cut off. The expected error
  // is therefore a checksum mismatch, not a wrong source size.
  Bytes const noChecksumBytes(hello.begin(), hello.end() - 4);
  Bytes reservedBlock = buildFrame(windowed, {rawBlock("ab")});
  // Mask 6 sets bits 1 and 2 of the block header, the type field, and leaves the last-block flag
  // in bit 0 and the size bits above untouched.
  reservedBlock[6] |= 6;  // block type 3
  Bytes const garbage = {1, 2, 3, 4, 5, 6, 7};
  // Position matters for bad bytes: garbage at the start is an unknown magic, but the same garbage
  // after a complete frame is a wrong source size. The 12-byte cut keeps the 6-byte header, a
  // 3-byte block header and 3 of the 7 raw bytes. In the huge skippable row, 0xFFFFFFF8 plus the 8
  // header bytes is exactly 2^32, which would wrap to 0 in 32-bit arithmetic.
  return {
      {"empty input", {}, 16, 0, ""},
      {"one frame", hello, 64, 17, "hello, zzzzzworld"},
      {"exact capacity", hello, 17, 17, "hello, zzzzzworld"},
      {"capacity one short", hello, 16, error(VARN_errDestinationTooSmall), ""},
      {"two frames", concat({hello, hello}), 64, 34, "hello, zzzzzworldhello, zzzzzworld"},
      {"skippable frames around", concat({skippableFrame(0, {9, 9}), hello, skippableFrame(15, {})}), 64, 17,
       "hello, zzzzzworld"},
      {"skippable alone", skippableFrame(1, {1, 2, 3}), 0, 0, ""},
      {"empty frame", buildFrame(FrameSpec{}, {rawBlock("")}), 0, 0, ""},
      {"windowed, no size", buildFrame(windowed, {rawBlock("abc"), rleBlock('x', 2)}), 8, 5, "abcxx"},
      {"1 byte of input", {0x28}, 8, error(VARN_errWrongSourceSize), ""},
      {"4 bytes of input", {0x28, 0xB5, 0x2F, 0xFD}, 8, error(VARN_errWrongSourceSize), ""},
      {"trailing garbage after a frame", concat({hello, garbage}), 64, error(VARN_errWrongSourceSize), ""},
      {"garbage first", concat({garbage, hello}), 64, error(VARN_errUnknownMagic), ""},
      {"trailing 3 bytes", concat({hello, {0, 0, 0}}), 64, error(VARN_errWrongSourceSize), ""},
      {"declared size differs", wrongSize, 8, error(VARN_errCorruptData), ""},
      {"checksum mismatch", badChecksum, 64, error(VARN_errChecksumMismatch), ""},
      {"checksum missing", noChecksumBytes, 64, error(VARN_errChecksumMismatch), ""},
      {"reserved block type", reservedBlock, 8, error(VARN_errCorruptData), ""},
      {"truncated block", Bytes(hello.begin(), hello.begin() + 12), 64, error(VARN_errWrongSourceSize), ""},
      {"header only", Bytes(hello.begin(), hello.begin() + 6), 64, error(VARN_errWrongSourceSize), ""},
      {"skippable truncated", Bytes{0x50, 0x2A, 0x4D, 0x18, 5, 0, 0, 0, 1}, 8, error(VARN_errWrongSourceSize), ""},
      {"skippable huge size", Bytes{0x50, 0x2A, 0x4D, 0x18, 0xF8, 0xFF, 0xFF, 0xFF}, 8,
       error(VARN_errUnsupportedFrameParameter), ""},
      {"skippable 6 bytes", Bytes{0x50, 0x2A, 0x4D, 0x18, 0, 0}, 8, error(VARN_errWrongSourceSize), ""},
      {"dictionary id without dictionary",
       [] {
         FrameSpec s;
         // The frame names dictionary 7 while the table's call supplies none, so it must be
         // refused even though its single raw block needs no dictionary to decode.
         s.dictIdBytes = 1;
         s.dictId = 7;
         return buildFrame(s, {rawBlock("x")});
       }(),
       8, error(VARN_errDictionaryMismatch), ""},
  };
}

TEST(OneShot, Table) {
  for (const OneShotCase& c : oneShotCases()) {
    // The buffer is created with exactly the capacity passed to the decoder, so the zero-capacity
    // rows also run with a zero-size buffer.
    varn_test::GuardedBuffer out(c.capacity);
    varn_test::GuardedBuffer in(c.input.data(), c.input.size());
    size_t const r = VARN_decompress(out.data(), c.capacity, in.data(), in.size());
    EXPECT_EQ(r, c.result) << c.name << ": " << VARN_getErrorName(r);
    // An error code is a huge size_t, so using it as a string length would read far outside the
    // buffer.
    if (!varn::isError(r)) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), r), c.output) << c.name;
    }
  }
}

TEST(OneShot, ContextIsReusableAfterErrors) {
  VARN_DCtx* dctx = VARN_createDCtx();
  ASSERT_NE(dctx, nullptr);
  char out[64];
  Bytes bad = helloFrame();
  bad.back() ^= 0xFF;
  // The failure comes at the very end of the frame, after all blocks were decoded, so the context
  // has gone through a whole frame's state before it is used again.
  EXPECT_EQ(VARN_decompressDCtx(dctx, out, sizeof out, bad.data(), bad.size()), error(VARN_errChecksumMismatch));
  Bytes const good = helloFrame();
  EXPECT_EQ(VARN_decompressDCtx(dctx, out, sizeof out, good.data(), good.size()), 17u);
  EXPECT_EQ(0, std::memcmp(out, "hello, zzzzzworld", 17));
  VARN_freeDCtx(dctx);
}

TEST(OneShot, SkipChecksumStillNeedsTheFourBytes) {
  VARN_DCtx* dctx = VARN_createDCtx();
  // The flag turns off the comparison but not the framing: the four bytes must still be present.
  // The damaged frame then yields 17, while the same frame without its last four bytes fails.
  dctx->params.skipChecksum = true;
  char out[64];
  Bytes bad = helloFrame();
  bad.back() ^= 0xFF;
  EXPECT_EQ(VARN_decompressDCtx(dctx, out, sizeof out, bad.data(), bad.size()), 17u);
  Bytes const cut(bad.begin(), bad.end() - 4);
  EXPECT_EQ(VARN_decompressDCtx(dctx, out, sizeof out, cut.data(), cut.size()), error(VARN_errChecksumMismatch));
  VARN_freeDCtx(dctx);
}

TEST(OneShot, NullDestination) {
  Bytes const hello = helloFrame();
  // The claimed capacity of 100 does not excuse a null pointer when there is content to write. The
  // next case shows that null with capacity 0 is accepted for a frame that produces nothing.
  EXPECT_EQ(VARN_decompress(nullptr, 100, hello.data(), hello.size()), error(VARN_errNullDestination));
  Bytes const empty = buildFrame(FrameSpec{}, {rawBlock(""), });
  EXPECT_EQ(VARN_decompress(nullptr, 0, empty.data(), empty.size()), 0u);
}

TEST(OneShot, MagiclessFormat) {
  VARN_DCtx* dctx = VARN_createDCtx();
  // The context and the frame builder must agree on the format: this setting stops the decoder
  // from expecting a magic, and the spec below stops the builder from writing one.
  dctx->params.format = VARN_formatMagicless;
  FrameSpec spec;
  spec.magic = false;
  Bytes content;
  Bytes const frame = buildFrame(spec, {rawBlock("abc"), rleBlock('q', 3)}, &content);
  char out[16];
  EXPECT_EQ(VARN_decompressDCtx(dctx, out, sizeof out, frame.data(), frame.size()), 6u);
  EXPECT_EQ(0, std::memcmp(out, "abcqqq", 6));
  // The multi-frame loop still steps over skippable frames in this format.
  Bytes const withSkip = concat({skippableFrame(2, {1}), frame});
  EXPECT_EQ(VARN_decompressDCtx(dctx, out, sizeof out, withSkip.data(), withSkip.size()), 6u);
  VARN_freeDCtx(dctx);
}

// Decoding in place: the frame sits at the end of the destination buffer,
// with the margin the query asks for, and must not be overwritten before it
// is read.
TEST(OneShot, InPlaceDecoding) {
  std::vector<Block> blocks;
  std::string expected;
  for (int i = 0; i < 6; ++i) {
    // Raw pieces grow from 3000 to 5585 bytes, each with its own letter. Every seventh byte
    // becomes a digit, because a uniform piece would look right even if its bytes had been shifted
    // or partly overwritten.
    std::string piece(3000 + 517 * i, char('a' + i));
    for (size_t k = 0; k < piece.size(); k += 7) piece[k] = char('0' + (k % 10));
    blocks.push_back(rawBlock(piece));
    expected += piece;
    // An RLE block reads 4 bytes and writes 100 or more, so here the output gains on the unread
    // input. Raw blocks alone would never narrow that gap and would not exercise the margin.
    blocks.push_back(rleBlock('#', 100 + i));
    expected += std::string(100 + i, '#');
  }
  FrameSpec spec;
  spec.checksum = true;
  Bytes const frame = buildFrame(spec, blocks);
  size_t const margin = VARN_decompressionMargin(frame.data(), frame.size());
  ASSERT_FALSE(varn::isError(margin));
  size_t const total = expected.size() + margin;
  // Guards the unsigned subtraction below, which would wrap to a huge offset if the frame were
  // larger than the buffer.
  ASSERT_GE(total, frame.size());
  varn_test::GuardedBuffer buffer(total);
  // The frame ends exactly where the buffer ends, which leaves the largest possible gap between
  // the write position at the start and the first byte to read.
  uint8_t* const src = buffer.data() + total - frame.size();
  std::memcpy(src, frame.data(), frame.size());
  size_t const r = VARN_decompress(buffer.data(), total, src, frame.size());
  ASSERT_EQ(r, expected.size()) << VARN_getErrorName(r);
  EXPECT_EQ(0, std::memcmp(buffer.data(), expected.data(), expected.size()));
}

TEST(FrameQueries, ContentSizes) {
  Bytes const hello = helloFrame();
  FrameSpec windowed;
  windowed.windowDescriptor = 0;
  windowed.declareSize = false;
  Bytes const unknown = buildFrame(windowed, {rawBlock("abc"), rleBlock('x', 2)});
  Bytes const skip = skippableFrame(0, {1, 2});

  EXPECT_EQ(VARN_getFrameContentSize(hello.data(), hello.size()), 17u);
  // The unknown mark keeps a frame without a size apart from an empty one.
  // VARN_getDecompressedSize below folds both into 0.
  EXPECT_EQ(VARN_getFrameContentSize(unknown.data(), unknown.size()), VARN_unknownSizeMark);
  // A skippable frame adds nothing to the output, so its two payload bytes are not counted.
  EXPECT_EQ(VARN_getFrameContentSize(skip.data(), skip.size()), 0u);
  // Five bytes stop just before the size field of the 6-byte header.
  EXPECT_EQ(VARN_getFrameContentSize(hello.data(), 5), VARN_failedSizeMark);
  EXPECT_EQ(VARN_getDecompressedSize(unknown.data(), unknown.size()), 0u);
  EXPECT_EQ(VARN_getDecompressedSize(hello.data(), hello.size()), 17u);

  EXPECT_EQ(VARN_findFrameCompressedSize(hello.data(), hello.size()), hello.size());
  Bytes const two = concat({hello, skip, hello});
  // Measures the first frame only, whatever follows it, whereas VARN_findDecompressedSize walks
  // the whole input and adds 17 + 0 + 17.
  EXPECT_EQ(VARN_findFrameCompressedSize(two.data(), two.size()), hello.size());
  EXPECT_EQ(VARN_findFrameCompressedSize(skip.data(), skip.size()), skip.size());
  EXPECT_EQ(VARN_findFrameCompressedSize(hello.data(), hello.size() - 1), error(VARN_errWrongSourceSize));
  EXPECT_EQ(VARN_findDecompressedSize(two.data(), two.size()), 34u);
  EXPECT_EQ(VARN_findDecompressedSize(unknown.data(), unknown.size()), VARN_unknownSizeMark);
  // Two stray bytes are too few to be another frame, and they fail the whole sum instead of
  // returning the 17 already found.
  Bytes const tail = concat({hello, {1, 2}});
  EXPECT_EQ(VARN_findDecompressedSize(tail.data(), tail.size()), VARN_failedSizeMark);

  EXPECT_EQ(VARN_decompressBound(two.data(), two.size()), 34u);
  EXPECT_EQ(VARN_decompressBound(unknown.data(), unknown.size()), 2u * 1024u);  // 2 blocks x 1 KiB window
  EXPECT_EQ(VARN_decompressBound(tail.data(), tail.size()), VARN_failedSizeMark);
  EXPECT_EQ(VARN_decompressBound(nullptr, 0), 0u);

  // Margin: header (6) + checksum (4) + 3 x 3 block headers + 17 (largest block maximum = window).
  EXPECT_EQ(VARN_decompressionMargin(hello.data(), hello.size()), 6u + 4u + 9u + 17u);
  // Per-frame overhead adds up and a skippable frame counts with its full size, but the largest
  // block is added just once: 2 x 19 + 10 + 17 = 65.
  EXPECT_EQ(VARN_decompressionMargin(two.data(), two.size()), 2 * (6u + 4u + 9u) + skip.size() + 17u);
  // The same cut makes VARN_findFrameCompressedSize report a wrong source size, while the margin
  // query reports corrupt data.
  EXPECT_EQ(VARN_decompressionMargin(hello.data(), hello.size() - 1), error(VARN_errCorruptData));
  Bytes const legacy = {0x27, 0xB5, 0x2F, 0xFD, 0, 0, 0, 0, 0};
  EXPECT_EQ(VARN_decompressionMargin(legacy.data(), legacy.size()), error(VARN_errUnknownMagic));
}

}  // namespace

namespace {

// Regression: a copy used to take over the source's owned dictionary, its
// allocator and its table pointers, so freeing both contexts freed the
// dictionary twice and the copy decoded through the source's tables.
TEST(CopyDCtx, CopyDoesNotShareOwnershipOrTables) {
  VARN_DCtx* src = VARN_createDCtx();
  VARN_DCtx* dst = VARN_createDCtx();
  ASSERT_NE(src, nullptr);
  ASSERT_NE(dst, nullptr);
  std::string const dict(64, 'd');
  // Gives the source a dictionary of its own, without which the ownership check after the copy
  // would prove nothing.
  ASSERT_FALSE(varn::isError(VARN_DCtx_loadDictionary(src, dict.data(), dict.size())));
  Bytes const frame = helloFrame();
  char out[64];
  ASSERT_EQ(VARN_decompressDCtx(src, out, sizeof out, frame.data(), frame.size()), 17u);
  VARN_copyDCtx(dst, src);
  EXPECT_EQ(dst->own.ddict, nullptr);
  EXPECT_EQ(dst->own.staticCapacity, 0u);
  // The active pointers must lead into the copy's own tables. Pointing at the source's tables
  // would leave them dangling once the source is freed.
  EXPECT_EQ(dst->active.huffman, dst->tables.huffmanCells);
  EXPECT_EQ(dst->active.literalLengths, dst->tables.literalLengthCells);
  EXPECT_EQ(VARN_decompressDCtx(dst, out, sizeof out, frame.data(), frame.size()), 17u);
  EXPECT_EQ(0, std::memcmp(out, "hello, zzzzzworld", 17));
  VARN_freeDCtx(dst);
  VARN_freeDCtx(src);
}

// Regression: the bufferless decoder holds the header prefix it was given in
// the context, and the copy left that behind, so a copy made between the
// prefix and the rest of the header decoded whatever its own memory held.
TEST(CopyDCtx, RegressionCopyBetweenHeaderPiecesKeepsTheHeader) {
  Bytes const frame = helloFrame();
  // Moves the copy to after the first, second or third piece, so it falls at different stages of
  // the decode.
  for (size_t copyAfter = 1; copyAfter <= 3; ++copyAfter) {
    VARN_DCtx* src = VARN_createDCtx();
    VARN_DCtx* dst = VARN_createDCtx();
    ASSERT_NE(src, nullptr);
    ASSERT_NE(dst, nullptr);
    // Filling the target's header bytes with a pattern keeps leftover memory from passing for a
    // valid prefix by luck.
    std::memset(dst->frame.headerAssembly, 0xA5, sizeof dst->frame.headerAssembly);
    ASSERT_EQ(VARN_decompressBegin(src), 0u);
    char out[64];
    size_t pos = 0, written = 0;
    VARN_DCtx* cur = src;
    for (size_t step = 0; pos < frame.size(); ++step) {
      if (step == copyAfter) {
        VARN_copyDCtx(dst, src);
        // From here on the source gets no more input, and the copy must finish the frame into the
        // same output buffer.
        cur = dst;
      }
      size_t const want = VARN_nextSrcSizeToDecompress(cur);
      // A request for 0 bytes means the frame is finished. With input left, it would also stop pos
      // from advancing and the loop would never end.
      ASSERT_NE(want, 0u);
      size_t const r = VARN_decompressContinue(cur, out + written, sizeof out - written, frame.data() + pos, want);
      ASSERT_FALSE(varn::isError(r)) << copyAfter << ": " << VARN_getErrorName(r);
      pos += want;
      written += r;
    }
    EXPECT_EQ(VARN_nextSrcSizeToDecompress(cur), 0u);
    EXPECT_EQ(written, 17u);
    EXPECT_EQ(0, std::memcmp(out, "hello, zzzzzworld", 17));
    VARN_freeDCtx(dst);
    VARN_freeDCtx(src);
  }
}

}  // namespace
