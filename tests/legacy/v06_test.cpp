// Format 0.6: round trips through the three paths and what sets it apart
// from 0.7: its header, refused RLE blocks, empty blocks ending a frame,
// stored and single-byte four-stream literals, repeat offsets that restart
// in every block, and dictionary tables valid for one block only.
#include <gtest/gtest.h>

#include "legacy/legacy_encoder.h"
#include "legacy/legacy_paths.h"

namespace legacy_test {
namespace {

// Builds 0.6 frames with the encoder helpers, decodes them and compares the output bytes or the
// exact error code. Where a test needs a shape of its own, it joins a header, hand-made blocks and
// an end block. The decode templates create and free a context per call, so nothing carries over
// between them. The dictionary test instead drives the library functions on one long-lived
// context, and there the order of calls matters: a decode with the dictionary comes first, so that
// the next one can show that the dictionary is gone.
TEST(LegacyV06, RoundTrips) {
  Bytes const text = varn_test::makeText(200000, 17);
  SeqOptions const compressed{Tab::compressed, Tab::compressed, Tab::compressed};
  // The 200000 bytes make 4 blocks here, 200 blocks at size 1000 and 2 at size 131071 (131071 +
  // 68929), so both frequent block starts and nearly full blocks are decoded.
  expectAllPathsOf<Apiv06>(encodeFrame(Ver::v06, text, 50000, Lit::huf4), text, 5);
  expectAllPathsOf<Apiv06>(encodeFrame(Ver::v06, text, 1000, Lit::huf1, compressed), text, 5);
  expectAllPathsOf<Apiv06>(encodeFrame(Ver::v06, text, 131071, Lit::raw, compressed), text, 5);
}

TEST(LegacyV06, HeaderAndBlockFraming) {
  Bytes h = header06(27, 2, 1000);
  VARNv06_frameParams p{};
  // A positive result is the number of input bytes needed to go on, not an error. Four bytes lead
  // to a request for 5; the fifth byte shows that the content size takes two more, hence 7.
  EXPECT_EQ(VARNv06_getFrameParams(&p, h.data(), 4), 5u);
  EXPECT_EQ(VARNv06_getFrameParams(&p, h.data(), 5), 7u);
  ASSERT_EQ(VARNv06_getFrameParams(&p, h.data(), h.size()), 0u);
  EXPECT_EQ(p.windowLog, 27u);
  EXPECT_EQ(p.frameContentSize, 1000u);
  Bytes reserved = header06(20);
  reserved[4] |= 0x20;
  EXPECT_EQ(VARNv06_getFrameParams(&p, reserved.data(), reserved.size()),
            varn::error(VARN_errUnsupportedFrameParameter));
  appendRaw(reserved, Bytes{1, 2, 3});
  appendEnd(reserved);
  // The paths report the same reserved bit differently: one-shot turns the refused header into
  // corrupt data, bufferless passes on the code that the header parser gave above.
  EXPECT_EQ(decodeOneShot<Apiv06>(reserved, 10).code(), VARN_errCorruptData);
  EXPECT_EQ(decodeBufferless<Apiv06>(reserved, 10).code(), VARN_errUnsupportedFrameParameter);

  Bytes rle = header06(20);
  appendRle(rle, 'x', 10);
  appendEnd(rle);
  EXPECT_EQ(decodeOneShot<Apiv06>(rle, 10).code(), VARN_errGeneric);
  EXPECT_EQ(decodeBufferless<Apiv06>(rle, 10).code(), VARN_errGeneric);

  // An empty raw block ends the frame: what follows is not examined.
  Bytes early = header06(20);
  appendRaw(early, Bytes{'a', 'b'});
  appendRaw(early, Bytes{});
  appendRaw(early, Bytes{'c'});
  Decoded const d = decodeOneShot<Apiv06>(early, 10);
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(str(d), "ab");
  EXPECT_EQ(str(decodeBufferless<Apiv06>(early, 10)), "ab");
  size_t cSize = 0;
  unsigned long long bound = 0;
  VARNv06_findFrameSizeInfoLegacy(early.data(), early.size(), &cSize, &bound);
  // The header takes 5 bytes, the first block 3 of block header and 2 of content, and the empty
  // block 3, so 13 in all; the block with 'c' is not counted. The bound is 131072 for the one
  // block with content.
  EXPECT_EQ(cSize, 5u + 5u + 3u);
  EXPECT_EQ(bound, 131072u);
  Bytes const wrong = header07(0, false);
  // On failure the error code arrives through cSize and the bound becomes a mark, so a caller has
  // to test cSize before using either value.
  VARNv06_findFrameSizeInfoLegacy(wrong.data(), wrong.size(), &cSize, &bound);
  EXPECT_EQ(cSize, varn::error(VARN_errUnknownMagic));
  EXPECT_EQ(bound, VARN_failedSizeMark);
}

TEST(LegacyV06, StoredAndSingleByteFourStreamLiterals) {
  Bytes const lits = {'l', 'i', 't', 'e', 'r', 'a', 'l', 's', '!', '?'};
  for (bool stored : {true, false}) {
    // Both blocks regenerate 10 bytes, and the compressed size alone picks the form: 10, equal to
    // the regenerated size, means a plain copy, and 1 means one byte repeated ten times.
    Bytes block = literalsHeader567(0, lits.size(), stored ? lits.size() : 1, false);
    if (stored) block.insert(block.end(), lits.begin(), lits.end());
    else block.push_back('z');
    // A sequence count of 0, so the output is the literals alone.
    block.push_back(0);
    Bytes frame = header06(20);
    appendCompressed(frame, block);
    appendEnd(frame);
    Decoded const d = decodeOneShot<Apiv06>(frame, 20);
    ASSERT_TRUE(d.ok()) << VARN_getErrorName(d.result);
    EXPECT_EQ(str(d), stored ? "literals!?" : "zzzzzzzzzz");
  }
}

TEST(LegacyV06, RepeatOffsetsRestartInEveryBlock) {
  Bytes frame = header06(20);
  appendCompressed(frame, compressedBlock(Ver::v06, Bytes{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, Lit::raw,
                                          {{8, 3, 8}}));
  // Offset code 0 after a literal takes the first register. Restarted, it is 1 and repeats q four
  // times; if the 8 of the first block had survived, the match would copy "efgh" instead.
  appendCompressed(frame, compressedBlock(Ver::v06, Bytes{'q'}, Lit::raw, {{1, 4, 0, 0, 0}}));
  appendEnd(frame);
  Decoded const d = decodeOneShot<Apiv06>(frame, 40);
  ASSERT_TRUE(d.ok()) << VARN_getErrorName(d.result);
  EXPECT_EQ(str(d), "abcdefghabcqqqqq");
}

// A 0.6 dictionary: its Huffman table serves treeless literals, and its
// sequence tables the repeat mode, in the first compressed block only.
TEST(LegacyV06, DictionaryTablesServeTheFirstBlockOnly) {
  Bytes const sample = varn_test::makeText(4000, 21);
  varn_test::HuffmanCode const code = varn_test::codeForData(sample, 11);
  Bytes dict;
  putLE(dict, 0xEC30A436, 4);
  // The last weight is implied and not written, hence the size less one.
  Bytes const weights = varn_test::writeWeightsHeader(code.weights, code.weights.size() - 1 > 114);
  dict.insert(dict.end(), weights.begin(), weights.end());
  // The three count tables stand back to back with nothing to tell them apart, so this order is
  // part of the dictionary format.
  for (int kind : {1, 2, 0}) {
    Bytes const d = varn_test::writeNCount(defaultCounts(kind), kind == 1 ? 5 : 6);
    dict.insert(dict.end(), d.begin(), d.end());
  }
  dict.insert(dict.end(), sample.begin(), sample.end());

  Bytes const lits(sample.begin(), sample.begin() + 600);
  Bytes const stream = varn_test::writeHuffmanStream(lits.data(), lits.size(), code);
  // Literals type 1 carries no Huffman table of its own, so decoding depends on the one loaded
  // from the dictionary. The literals come from the sample that the code was built for, so their
  // symbols all have codes.
  Bytes treeless = literalsHeader567(1, lits.size(), stream.size(), true);
  treeless.insert(treeless.end(), stream.begin(), stream.end());
  treeless.push_back(0);  // no sequences

  VARNv06_DCtx* const dctx = VARNv06_createDCtx();
  Bytes out(2000);
  Bytes one = header06(20);
  appendCompressed(one, treeless);
  appendEnd(one);
  ASSERT_EQ(VARNv06_decompress_usingDict(dctx, out.data(), out.size(), one.data(), one.size(), dict.data(),
                                         dict.size()),
            lits.size());
  EXPECT_TRUE(std::equal(lits.begin(), lits.end(), out.begin()));
  // Same context and same frame, but no dictionary given: the tables loaded by the call above must
  // not be left in use.
  EXPECT_EQ(VARNv06_decompressDCtx(dctx, out.data(), out.size(), one.data(), one.size()),
            varn::error(VARN_errCorruptDictionary));

  Bytes two = header06(20);
  appendCompressed(two, treeless);
  appendCompressed(two, treeless);
  appendEnd(two);
  // Both blocks are identical and the first is known to decode from the frame above, so the error
  // can come only from the second.
  EXPECT_EQ(VARNv06_decompress_usingDict(dctx, out.data(), out.size(), two.data(), two.size(), dict.data(),
                                         dict.size()),
            varn::error(VARN_errCorruptDictionary));

  // A prepared context decodes the one-block frame again.
  VARNv06_DCtx* const prepared = VARNv06_createDCtx();
  ASSERT_EQ(VARNv06_decompressBegin_usingDict(prepared, dict.data(), dict.size()), 0u);
  EXPECT_EQ(VARNv06_decompress_usingPreparedDCtx(dctx, prepared, out.data(), out.size(), one.data(), one.size()),
            lits.size());

  // The later dictionary magic is plain content for 0.6.
  Bytes later = dict;
  // The low byte of the magic comes first, so this turns 0xEC30A436 into 0xEC30A437, the magic of
  // the 0.7 dictionaries. Without its tables recognised, the treeless block has nothing to decode
  // with.
  later[0] = 0x37;
  EXPECT_EQ(VARNv06_decompress_usingDict(dctx, out.data(), out.size(), one.data(), one.size(), later.data(),
                                         later.size()),
            varn::error(VARN_errCorruptDictionary));
  Bytes broken = dict;
  // Keeps the magic and 4 more bytes: recognised as a structured dictionary, but its tables are
  // cut off, so loading itself fails.
  broken.resize(8);
  EXPECT_EQ(VARNv06_decompressBegin_usingDict(dctx, broken.data(), broken.size()),
            varn::error(VARN_errCorruptDictionary));
  VARNv06_freeDCtx(prepared);
  VARNv06_freeDCtx(dctx);
}

TEST(LegacyV06, TruncationsFailCleanly) {
  Bytes const data = varn_test::makeText(3000, 5);
  Bytes const frame = encodeFrame(Ver::v06, data, 1000, Lit::huf4);
  // Covers the empty input up to a frame short of its last byte. The capacity is that of the whole
  // data, so lack of room cannot be the cause of a failure.
  for (size_t n = 0; n < frame.size(); ++n) {
    Bytes const cut(frame.begin(), frame.begin() + long(n));
    EXPECT_FALSE(decodeOneShot<Apiv06>(cut, data.size()).ok()) << n;
  }
}

}  // namespace
}  // namespace legacy_test
