// Format 0.7: round trips through the three paths, and the cases where the
// paths differ (checksum, RLE blocks), header limits, table modes, repeat
// offsets, dictionaries and damaged frames.
#include <gtest/gtest.h>

#include "legacy/legacy_encoder.h"
#include "legacy/legacy_paths.h"
#include "support/guarded_buffer.h"

namespace legacy_test {
namespace {

// Encodes 0.7 frames, or assembles them block by block, and checks decoded bytes, header fields
// and exact error codes. Most tests use the decode templates, which take a fresh context per call;
// the truncation and corruption tests call the one-shot function on guarded buffers instead. The
// dictionary test reuses one context across calls with a raw dictionary, none, a structured one
// and a prepared one, so a result there also shows that the call before left nothing behind. The
// last test covers allocation, null arguments, initialisation order and frame size queries.
struct RoundTripCase {
  const char* name;
  Lit lit;
  SeqOptions opt;
  // Content bytes per block before encoding; the last block of a frame takes what remains.
  size_t blockSize;
};

TEST(LegacyV07, RoundTripsOverModesAndBlockSizes) {
  const RoundTripCase cases[] = {
      {"raw literals, predefined", Lit::raw, {}, 4096},
      {"4 Huffman streams, predefined", Lit::huf4, {}, 20000},
      {"1 Huffman stream, compressed tables", Lit::huf1, {Tab::compressed, Tab::compressed, Tab::compressed}, 900},
      {"4 streams, compressed tables, big blocks", Lit::huf4,
       {Tab::compressed, Tab::compressed, Tab::compressed}, 131071},
  };
  Bytes const text = varn_test::makeText(300000, 7);
  Bytes const skewed = varn_test::makeSkewed(50000, 3, 0.2, 40);
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Bytes* data : {&text, &skewed}) {
      Bytes const frame = encodeFrame(Ver::v07, *data, c.blockSize, c.lit, c.opt);
      // The buffered path runs with pieces of 1, 7 and 200000 bytes. The largest is below the size
      // of the text (300000) but above that of the skewed data (50000), so one output is split and
      // the other can fit a single piece.
      expectAllPathsOf<Apiv07>(frame, *data, 7, 200000);
    }
  }
}

TEST(LegacyV07, ChecksumIsComparedOnlyByTheStreamingPaths) {
  Bytes const data = varn_test::makeText(5000, 1);
  Bytes frame = encodeFrame(Ver::v07, data, 4096, Lit::huf4, {}, true);
  // The intact frame has to pass first; otherwise the mismatches below could come from a badly
  // encoded checksum rather than from the flipped bit.
  expectAllPathsOf<Apiv07>(frame, data, 7, 200000);
  frame[frame.size() - 1] ^= 1;  // the end block's checksum bits
  EXPECT_TRUE(decodeOneShot<Apiv07>(frame, data.size()).ok());
  EXPECT_EQ(decodeBufferless<Apiv07>(frame, data.size()).code(), VARN_errChecksumMismatch);
  // Pieces of one byte make the checksum bits arrive apart from the rest of the end block.
  EXPECT_EQ(decodeBuffered<Apiv07>(frame, 1, 1).code(), VARN_errChecksumMismatch);
}

TEST(LegacyV07, RleBlockDecodesOneShotButNotBufferless) {
  Bytes frame = header07(0, false);
  appendRle(frame, 'z', 1000);
  appendEnd(frame);
  Decoded const one = decodeOneShot<Apiv07>(frame, 1000);
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one.bytes, Bytes(1000, 'z'));
  // The bufferless path refuses the block type itself, whatever the capacity: the 1000 bytes
  // offered here were enough for the one-shot path.
  EXPECT_EQ(decodeBufferless<Apiv07>(frame, 1000).code(), VARN_errGeneric);
}

TEST(LegacyV07, WindowDescriptorLimits) {
  // The accepted rows fit an exponent of 10 plus the descriptor shifted right by 3: 0x88 gives 10
  // + 17 = 27, and 0x00 gives 10, a window of 1024. The refused rows lie just above the limit of 1
  // << 27, one step up in the low bits (0x89) and one in the exponent (0x90).
  struct {
    uint8_t descriptor;
    size_t result;
    unsigned window;
  } const cases[] = {{0x88, 0, 1u << 27}, {0x89, varn::error(VARN_errUnsupportedFrameParameter), 0},
                     {0x90, varn::error(VARN_errUnsupportedFrameParameter), 0}, {0x00, 0, 1024}};
  for (auto const& c : cases) {
    Bytes const h = header07(0, false, 0, false, c.descriptor);
    LegacyFrameParams p{};
    EXPECT_EQ(VARNv07_getFrameParams(&p, h.data(), h.size()), c.result) << int(c.descriptor);
    // The window is compared after a success only, as nothing is promised about the fields of a
    // refused header.
    if (c.result == 0) {
      EXPECT_EQ(p.windowSize, c.window);
    }
  }
  Bytes const h = header07(1000, true, 0x1234, true);
  LegacyFrameParams p{};
  EXPECT_EQ(VARNv07_getFrameParams(&p, h.data(), 3), 5u);
  // Five bytes are enough to learn the full header length, so the second request names the exact
  // size and a caller needs no third one.
  EXPECT_EQ(VARNv07_getFrameParams(&p, h.data(), 5), h.size());
  ASSERT_EQ(VARNv07_getFrameParams(&p, h.data(), h.size()), 0u);
  EXPECT_EQ(p.frameContentSize, 1000u);
  EXPECT_EQ(p.dictID, 0x1234u);
  EXPECT_EQ(p.checksumFlag, 1u);
  EXPECT_EQ(VARNv07_getDecompressedSize(h.data(), h.size()), 1000u);
  Bytes const skippable = {0x5A, 0x2A, 0x4D, 0x18, 9, 0, 0, 0};
  // Skippable frames need 8 bytes, 4 of magic and 4 of little-endian length. The 9 content bytes
  // are not in the buffer, which shows that the header alone is enough; the length is returned as
  // the content size, with a window of 0.
  ASSERT_EQ(VARNv07_getFrameParams(&p, skippable.data(), 6), 8u);
  ASSERT_EQ(VARNv07_getFrameParams(&p, skippable.data(), 8), 0u);
  EXPECT_EQ(p.frameContentSize, 9u);
  EXPECT_EQ(p.windowSize, 0u);
  Bytes const current = {0x28, 0xB5, 0x2F, 0xFD, 0, 0};
  // The magic of 0.7 starts with 0x27, as in ContextLifecycle; one differing byte has to be enough
  // for a refusal.
  EXPECT_EQ(VARNv07_getFrameParams(&p, current.data(), current.size()), varn::error(VARN_errUnknownMagic));
}

TEST(LegacyV07, RepeatModeNeedsTablesOfAnEarlierBlock) {
  Bytes const lits = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  std::vector<Seq> const seqs = {{8, 5, 8}};
  Bytes frame = header07(0, false);
  // One table in repeat mode is enough to fail the block, even though the other two are
  // predefined.
  appendCompressed(frame, compressedBlock(Ver::v07, lits, Lit::raw, seqs, {Tab::repeat, Tab::predefined, Tab::predefined}));
  appendEnd(frame);
  EXPECT_EQ(decodeOneShot<Apiv07>(frame, 100).code(), VARN_errCorruptData);

  // After a block with sequences, the repeat mode reuses its tables.
  Bytes ok = header07(0, false);
  SeqOptions const rle{Tab::rle, Tab::rle, Tab::rle};
  // Each RLE table knows a single code, so a later block that repeats these tables can hold only
  // sequences with the same three codes. That is why the second block uses copies of seqs[0].
  appendCompressed(ok, compressedBlock(Ver::v07, lits, Lit::raw, seqs, rle));
  // (Six sequences: a non-empty section needs 4 bytes after the count.)
  Bytes lits6;
  std::string expected = "abcdefghabcde";
  // Both appends belong to the loop body, joined by the comma: each turn adds 8 literals and the
  // 13 bytes that they and a 5-byte match produce.
  for (int i = 0; i < 6; ++i) lits6.insert(lits6.end(), lits.begin(), lits.end()), expected += "abcdefghabcde";
  appendCompressed(ok, compressedBlock(Ver::v07, lits6, Lit::raw, std::vector<Seq>(6, seqs[0]),
                                       {Tab::repeat, Tab::repeat, Tab::repeat}));
  appendEnd(ok);
  Decoded const d = decodeOneShot<Apiv07>(ok, 200);
  ASSERT_TRUE(d.ok()) << VARN_getErrorName(d.result);
  EXPECT_EQ(std::string(d.bytes.begin(), d.bytes.end()), expected);
}

// Worked case of the repeat-offset rules (registers start at 1, 4, 8).
TEST(LegacyV07, RepeatOffsetRules) {
  // The sequences take 8 + 0 + 2 + 1 = 11 of these 12 literals; the remaining '!' is output after
  // the last match.
  Bytes const lits = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'x', 'y', 'z', '!'};
  std::vector<Seq> seqs = {
      {8, 3, 8},                        // new offset 8: registers 8 1 4
      {0, 3, 0, 0, 0},                  // code 0, no literals: second register (1), registers 1 8 4
      {2, 4, 0, 1, 1},                  // code 1, extra 1: third register (4), registers 4 1 8
      {1, 3, 0, 0, 0},                  // code 0 with literals: first register (4)
  };
  Bytes frame = header07(0, false);
  appendCompressed(frame, compressedBlock(Ver::v07, lits, Lit::raw, seqs, {Tab::compressed, Tab::compressed, Tab::compressed}));
  appendEnd(frame);
  Decoded const d = decodeOneShot<Apiv07>(frame, 100);
  ASSERT_TRUE(d.ok()) << VARN_getErrorName(d.result);
  // Step by step: abcdefgh and 3 bytes from 8 back give abc; offset 1 repeats c three times; xy
  // and 4 bytes from 4 back give ccxy; z and 3 bytes from 4 back give cxy; then the '!' left over.
  EXPECT_EQ(std::string(d.bytes.begin(), d.bytes.end()), "abcdefghabccccxyccxyzcxy!");
}

TEST(LegacyV07, WeightRunHeaderDescribesThirtyTwoSymbols) {
  // Header byte 250: 31 weights of 1 and the implied last one, so symbols
  // 0..31 all have 5-bit codes.
  Bytes lits;
  // As 7 and 32 share no factor, the values run through all 32 symbols before repeating, and 200
  // literals use every code.
  for (int i = 0; i < 200; ++i) lits.push_back(uint8_t((i * 7) % 32));
  varn_test::HuffmanCode const code = varn_test::canonicalCode(std::vector<unsigned>(32, 1));
  Bytes payload = {250};
  Bytes const stream = varn_test::writeHuffmanStream(lits.data(), lits.size(), code);
  payload.insert(payload.end(), stream.begin(), stream.end());
  // The compressed size covers the weight header byte as well as the stream, so it has to be taken
  // from the payload and not from the stream.
  Bytes block = literalsHeader567(0, lits.size(), payload.size(), true);
  block.insert(block.end(), payload.begin(), payload.end());
  block.push_back(0);  // no sequences
  Bytes frame = header07(0, false);
  appendCompressed(frame, block);
  appendEnd(frame);
  Decoded const d = decodeOneShot<Apiv07>(frame, lits.size());
  ASSERT_TRUE(d.ok()) << VARN_getErrorName(d.result);
  EXPECT_EQ(d.bytes, lits);
}

TEST(LegacyV07, FrameFramingErrors) {
  Bytes const data = varn_test::makeText(3000, 5);
  Bytes const frame = encodeFrame(Ver::v07, data, 1000, Lit::huf4);
  // Every truncation fails cleanly on every path.
  for (size_t n = 0; n < frame.size(); ++n) {
    Bytes const cut(frame.begin(), frame.begin() + long(n));
    // The input is sized to the cut, not to the whole frame, so that a read past the truncation
    // point does not land in valid frame bytes.
    varn_test::GuardedBuffer in(cut.data(), cut.size());
    varn_test::GuardedBuffer out(data.size());
    EXPECT_TRUE(VARNv07_isError(VARNv07_decompress(out.data(), out.size(), in.data(), in.size()))) << n;
    // The helper itself reports a wrong source size when the decoder asks for more than is left.
    // What this adds is that the decoder does not signal the end of the frame too early.
    EXPECT_FALSE(decodeBufferless<Apiv07>(cut, data.size()).ok()) << n;
  }
  // Trailing bytes after the end block, and too small a destination.
  Bytes longer = frame;
  longer.push_back(0);
  // The one-shot path takes its input as exactly one frame, so even a single zero byte behind it
  // is an error.
  EXPECT_EQ(decodeOneShot<Apiv07>(longer, data.size()).code(), VARN_errWrongSourceSize);
  EXPECT_EQ(decodeOneShot<Apiv07>(frame, data.size() - 1).code(), VARN_errDestinationTooSmall);
  // A frame naming a dictionary that is not loaded.
  Bytes named = header07(0, false, 77);
  appendRaw(named, Bytes{1, 2, 3});
  appendEnd(named);
  // As with the reserved bit in 0.6, one-shot reports plain corruption where bufferless keeps the
  // specific code.
  EXPECT_EQ(decodeOneShot<Apiv07>(named, 10).code(), VARN_errCorruptData);
  EXPECT_EQ(decodeBufferless<Apiv07>(named, 10).code(), VARN_errDictionaryMismatch);
}

TEST(LegacyV07, CorruptedFramesNeverReadOrWriteOutOfBounds) {
  Bytes const data = varn_test::makeText(20000, 9);
  Bytes const frame = encodeFrame(Ver::v07, data, 8000, Lit::huf4, {Tab::compressed, Tab::compressed, Tab::compressed});
  // A fixed seed gives the same 400 damaged frames on each run, so a failure can be repeated.
  uint32_t seed = 12345;
  for (int round = 0; round < 400; ++round) {
    Bytes bad = frame;
    for (int k = 0; k < 3; ++k) {
      seed = seed * 1103515245u + 12345u;
      // Positions run from 10 to the last byte. The first ten bytes stay intact, so the magic is
      // still accepted and the damage reaches the decoding behind it.
      size_t const at = 10 + (seed >> 8) % (bad.size() - 10);
      bad[at] ^= uint8_t(1u << ((seed >> 4) & 7));
    }
    varn_test::GuardedBuffer in(bad.data(), bad.size());
    varn_test::GuardedBuffer out(data.size());
    size_t const r = VARNv07_decompress(out.data(), out.size(), in.data(), in.size());
    // Success is allowed: flips can cancel each other or change a literal into another valid one,
    // and one-shot compares no checksum. What must hold is that the size stays within the
    // capacity.
    if (!VARNv07_isError(r)) {
      EXPECT_LE(r, data.size());
    }
  }
}

TEST(LegacyV07, DictionaryRawAndStructured) {
  Bytes const dictContent = varn_test::makeText(4000, 11);
  Bytes data(dictContent.begin() + 1000, dictContent.begin() + 3000);
  // A block whose matches reach into the raw dictionary.
  Bytes all = dictContent;
  all.insert(all.end(), data.begin(), data.end());
  // The dictionary is placed before the data so that matches may start in it; parsing covers only
  // the part from dictContent.size() on.
  Parsed const p = parse(all, dictContent.size(), all.size(), 3, 1u << 20);
  // Without sequences the block would be all literals and would decode with no dictionary at all.
  ASSERT_FALSE(p.seqs.empty());
  Bytes frame = header07(0, false);
  appendCompressed(frame, compressedBlock(Ver::v07, p.literals, Lit::raw, p.seqs));
  appendEnd(frame);

  VARNv07_DCtx* const dctx = VARNv07_createDCtx();
  Bytes out(data.size());
  EXPECT_EQ(VARNv07_decompress_usingDict(dctx, out.data(), out.size(), frame.data(), frame.size(),
                                         dictContent.data(), dictContent.size()),
            data.size());
  EXPECT_EQ(out, data);
  // With no dictionary given, the matches reach before the start of the output. The context was
  // just used with one, so this also shows that the history is not kept. The output was compared
  // earlier because this call may overwrite it.
  EXPECT_TRUE(VARNv07_isError(VARNv07_decompressDCtx(dctx, out.data(), out.size(), frame.data(), frame.size())));

  // A structured dictionary: entropy tables, repeat offsets 1 4 8, content.
  Bytes dict;
  putLE(dict, 0xEC30A437, 4);
  // The dictionary ID, which a frame header can name; the header of "named" below uses the same
  // 0x55.
  putLE(dict, 0x55, 4);
  Bytes const hufLits = varn_test::makeText(3000, 2);
  varn_test::HuffmanCode const code = varn_test::codeForData(hufLits, 11);
  Bytes const weights = varn_test::writeWeightsHeader(code.weights, true);
  dict.insert(dict.end(), weights.begin(), weights.end());
  // The same order of tables as in a 0.6 dictionary, here followed by three 4-byte repeat offsets.
  for (int kind : {1, 2, 0}) {
    Bytes const d = varn_test::writeNCount(defaultCounts(kind), kind == 1 ? 5 : 6);
    dict.insert(dict.end(), d.begin(), d.end());
  }
  putLE(dict, 1, 4);
  putLE(dict, 4, 4);
  putLE(dict, 8, 4);
  // Content goes last, directly before the frame's output in history. Match distances count back
  // from there, so the frame made for the raw dictionary also decodes with this one.
  dict.insert(dict.end(), dictContent.begin(), dictContent.end());

  Bytes named = header07(0, false, 0x55);
  appendRaw(named, Bytes{'q'});
  appendEnd(named);
  // dict stays unchanged until ddict is freed; the damage further down is done to a copy.
  VARNv07_DDict* const ddict = VARNv07_createDDict(dict.data(), dict.size());
  ASSERT_NE(ddict, nullptr);
  // The matching ID lets the frame through, and its one raw byte is the whole result.
  // FrameFramingErrors has the opposite case, an ID with no dictionary loaded.
  EXPECT_EQ(VARNv07_decompress_usingDDict(dctx, out.data(), out.size(), named.data(), named.size(), ddict), 1u);
  EXPECT_EQ(VARNv07_decompress_usingDict(dctx, out.data(), out.size(), frame.data(), frame.size(), dict.data(),
                                         dict.size()),
            data.size());
  // Treeless literals use the dictionary's double-symbol table in every
  // block of the frame (0.7 keeps it); without a dictionary there is none.
  Bytes const tl(hufLits.begin(), hufLits.begin() + 500);
  // These 500 bytes are the start of the text the code was made from, so each symbol has a code.
  Bytes const tlStream = varn_test::writeHuffmanStream(tl.data(), tl.size(), code);
  Bytes treeless = literalsHeader567(1, tl.size(), tlStream.size(), true);
  treeless.insert(treeless.end(), tlStream.begin(), tlStream.end());
  treeless.push_back(0);
  Bytes twice = header07(0, false);
  appendCompressed(twice, treeless);
  appendCompressed(twice, treeless);
  appendEnd(twice);
  Bytes big(2 * tl.size());
  ASSERT_EQ(VARNv07_decompress_usingDDict(dctx, big.data(), big.size(), twice.data(), twice.size(), ddict),
            big.size());
  // Compares the second half, the output of the second block, which is where a table dropped after
  // one block would show.
  EXPECT_TRUE(std::equal(tl.begin(), tl.end(), big.begin() + long(tl.size())));
  EXPECT_EQ(VARNv07_decompressDCtx(dctx, big.data(), big.size(), twice.data(), twice.size()),
            varn::error(VARN_errCorruptDictionary));
  Bytes broken = dict;
  // Offset 8 is the first byte after the 4-byte magic and the 4-byte ID, where the Huffman weights
  // begin.
  broken[8] = 1;  // an FSE weight block of 1 byte
  EXPECT_EQ(VARNv07_decompressBegin_usingDict(dctx, broken.data(), broken.size()),
            varn::error(VARN_errCorruptDictionary));
  EXPECT_EQ(VARNv07_createDDict(broken.data(), broken.size()), nullptr);
  VARNv07_freeDDict(ddict);
  VARNv07_freeDCtx(dctx);
}

TEST(LegacyV07, ContextLifecycle) {
  // An allocator with an allocation function but no matching free function; creation has to refuse
  // it rather than mix it with a default.
  VARN_CustomMem const half = {[](void*, size_t n) { return malloc(n); }, nullptr, nullptr};
  EXPECT_EQ(VARNv07_createDCtx_advanced(half), nullptr);
  EXPECT_EQ(VBUFFv07_createDCtx_advanced(half), nullptr);
  EXPECT_EQ(VARNv07_freeDCtx(nullptr), 0u);
  EXPECT_EQ(VBUFFv07_freeDCtx(nullptr), 0u);
  EXPECT_EQ(VARNv07_freeDDict(nullptr), 0u);
  EXPECT_EQ(VARNv07_sizeofDCtx(nullptr), 0u);
  // One full block of 131072 bytes plus a 3-byte block header.
  EXPECT_EQ(VBUFFv07_recommendedDInSize(), 131075u);
  EXPECT_EQ(VBUFFv07_recommendedDOutSize(), 131072u);
  VBUFFv07_DCtx* const b = VBUFFv07_createDCtx();
  uint8_t in[4] = {0x27, 0xB5, 0x2F, 0xFD};
  size_t inSize = 4, outSize = 0;
  // The context exists but was not initialised, so even a valid magic is refused until
  // decompressInit has run.
  EXPECT_EQ(VBUFFv07_decompressContinue(b, nullptr, &outSize, in, &inSize),
            varn::error(VARN_errContextNotInitialized));
  VBUFFv07_decompressInit(b);
  // inSize is both input and output: it holds the bytes consumed after a call, so it has to be set
  // again.
  inSize = 4;
  // The result is a hint for the next input size: 1 byte to complete the 5 needed for the header,
  // plus 3 for the block header after it.
  EXPECT_EQ(VBUFFv07_decompressContinue(b, nullptr, &outSize, in, &inSize), 1u + 3u);
  EXPECT_EQ(inSize, 4u);
  VBUFFv07_freeDCtx(b);

  Bytes const data = varn_test::makeText(2000, 4);
  Bytes const frame = encodeFrame(Ver::v07, data, 700, Lit::huf4);
  size_t cSize = 0;
  unsigned long long bound = 0;
  Bytes longer = frame;
  longer.insert(longer.end(), {1, 2, 3});
  VARNv07_findFrameSizeInfoLegacy(longer.data(), longer.size(), &cSize, &bound);
  EXPECT_EQ(cSize, frame.size());
  // 2000 bytes in blocks of 700 make three blocks (700, 700, 600), and the bound counts a full
  // 131072 for each. The 3 trailing bytes are not an error here, unlike in one-shot decoding.
  EXPECT_EQ(bound, 3u * 131072u);
  // One byte short, the end block is incomplete, so no size can be given.
  VARNv07_findFrameSizeInfoLegacy(frame.data(), frame.size() - 1, &cSize, &bound);
  EXPECT_EQ(cSize, varn::error(VARN_errWrongSourceSize));
  EXPECT_EQ(bound, VARN_failedSizeMark);
}

}  // namespace
}  // namespace legacy_test
