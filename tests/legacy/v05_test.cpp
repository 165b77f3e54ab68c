// Formats 0.5 and 0.4: round trips through the three paths with direct,
// RLE and compressed code tables and long lengths in the extension area,
// and the rules that set each apart: headers, extension values, the
// repeat-offset registers, literals forms, block limits and stream ends.
#include <gtest/gtest.h>

#include "legacy/legacy_encoder.h"
#include "legacy/legacy_paths.h"

namespace legacy_test {
namespace {

// Data with long literal runs and long matches, so that lengths go through
// the extension area with its 255 escapes.
Bytes longRuns() {
  Bytes d = varn_test::makeUniform(70000, 3);
  Bytes const copy(d.begin(), d.begin() + 40000);
  d.insert(d.end(), copy.begin(), copy.end());
  Bytes const text = varn_test::makeText(60000, 8);
  d.insert(d.end(), text.begin(), text.end());
  return d;
}

TEST(LegacyV05V04, RoundTrips) {
  Bytes const text = varn_test::makeText(150000, 31);
  Bytes const runs = longRuns();
  SeqOptions const compressed{Tab::compressed, Tab::compressed, Tab::compressed};
  for (Ver v : {Ver::v05, Ver::v04}) {
    SCOPED_TRACE(int(v));
    for (const Bytes* data : {&text, &runs}) {
      for (SeqOptions opt : {SeqOptions{}, compressed}) {
        Bytes const f1 = encodeFrame(v, *data, 131072, Lit::huf4, opt);
        Bytes const f2 = encodeFrame(v, *data, 5000, Lit::raw, opt);
        if (v == Ver::v05) {
          expectAllPathsOf<Apiv05>(f1, *data, 9);
          expectAllPathsOf<Apiv05>(f2, *data, 9);
        } else {
          expectAllPathsOf<Apiv04>(f1, *data, 9);
          expectAllPathsOf<Apiv04>(f2, *data, 9);
        }
      }
    }
  }
}

TEST(LegacyV05V04, Headers) {
  VARNv05_parameters p{};
  Bytes h = header45(Ver::v05, 26);
  EXPECT_EQ(VARNv05_getFrameParams(&p, h.data(), 4), 5u);
  ASSERT_EQ(VARNv05_getFrameParams(&p, h.data(), h.size()), 0u);
  EXPECT_EQ(p.windowLog, 26u);
  h[4] = 0x10;
  EXPECT_EQ(VARNv05_getFrameParams(&p, h.data(), h.size()), varn::error(VARN_errUnsupportedFrameParameter));
  appendRaw(h, Bytes{1, 2, 3});
  appendEnd(h);
  EXPECT_EQ(decodeOneShot<Apiv05>(h, 10).code(), VARN_errUnsupportedFrameParameter);
  Bytes const v04 = header45(Ver::v04, 20);
  EXPECT_EQ(VARNv05_getFrameParams(&p, v04.data(), v04.size()), varn::error(VARN_errUnknownMagic));
  Bytes rle = header45(Ver::v04, 20);
  appendRle(rle, 'x', 10);
  appendEnd(rle);
  EXPECT_EQ(decodeOneShot<Apiv04>(rle, 10).code(), VARN_errGeneric);
}

// Extension FF 10 00 for a match length: 0.5 reads v = 16 and gives 8, so
// the match is 12 long; 0.4 reads FF 10 00 00 as 16, a match of 20.
TEST(LegacyV05V04, ExtensionValues) {
  Bytes const lits = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  Seq s{8, 12, 8};
  s.viaExtension = true;
  Bytes f5 = header45(Ver::v05, 20);
  appendCompressed(f5, compressedBlock(Ver::v05, lits, Lit::raw, {s}));
  appendEnd(f5);
  Bytes const escape = {0xFF, 0x10, 0x00};
  ASSERT_NE(std::search(f5.begin(), f5.end(), escape.begin(), escape.end()), f5.end());
  EXPECT_EQ(str(decodeOneShot<Apiv05>(f5, 100)), "abcdefghabcdefghabcd");
  s.matchLength = 20;
  Bytes f4 = header45(Ver::v04, 20);
  appendCompressed(f4, compressedBlock(Ver::v04, lits, Lit::raw, {s}));
  appendEnd(f4);
  EXPECT_EQ(str(decodeOneShot<Apiv04>(f4, 100)), "abcdefghabcdefghabcdefghabcd");
}

// With an empty extension area, literal-length code 63 still reads the byte
// at the area end (here the literal-length RLE code, 63: a length of 126),
// while match-length code 127 reads nothing and gives 127 + 4.
TEST(LegacyV05V04, EmptyExtensionArea) {
  struct {
    uint8_t llCode, mlCode;
    size_t litLength, matchLength;
  } const cases[] = {{63, 0, 126, 4}, {5, 127, 5, 131}};
  for (auto const& c : cases) {
    Bytes const lits = varn_test::makeText(c.litLength, 6);
    Bytes block = literalsHeader567(2, lits.size(), 0, false);
    block.insert(block.end(), lits.begin(), lits.end());
    Bytes const seq = {1, 0x54, 0, c.llCode, 1, c.mlCode, 0x01};  // RLE codes, offset code 1, no bits
    block.insert(block.end(), seq.begin(), seq.end());
    Bytes f = header45(Ver::v05, 20);
    appendCompressed(f, block);
    appendEnd(f);
    Bytes expected = lits;
    expected.insert(expected.end(), c.matchLength, lits.back());
    Decoded const d = decodeOneShot<Apiv05>(f, 1000);
    ASSERT_TRUE(d.ok()) << VARN_getErrorName(d.result);
    EXPECT_EQ(d.bytes, expected) << int(c.llCode);
  }
}

// The first sequence of a block with offset code 0 and no literals uses the
// saved register: 1 in 0.5, 4 in 0.4.
TEST(LegacyV05V04, RepeatRegistersStartPerBlock) {
  Bytes const lits = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  for (Ver v : {Ver::v05, Ver::v04}) {
    Bytes f = header45(v, 20);
    appendRaw(f, lits);
    Bytes const block = compressedBlock(v, Bytes{'!', '!', '!'}, Lit::raw, {{0, 4, 0, 0, 0}});
    Bytes padded = block;  // 0.4 blocks need 11 bytes
    appendCompressed(f, block);
    appendEnd(f);
    Decoded const d = v == Ver::v05 ? decodeOneShot<Apiv05>(f, 100) : decodeOneShot<Apiv04>(f, 100);
    ASSERT_TRUE(d.ok()) << VARN_getErrorName(d.result) << int(v);
    EXPECT_EQ(str(d), v == Ver::v05 ? "abcdefghhhhh!!!" : "abcdefghefgh!!!");
  }
}

TEST(LegacyV05V04, V05TablesAndLiteralsRules) {
  Bytes const lits = varn_test::makeText(40, 2);
  std::vector<Seq> const seqs(20, Seq{2, 5, 2});
  SeqOptions const rle{Tab::rle, Tab::rle, Tab::rle};
  // The repeat mode needs a dictionary's permission, even after a block
  // that built tables.
  Bytes f = header45(Ver::v05, 20);
  appendCompressed(f, compressedBlock(Ver::v05, lits, Lit::raw, seqs, rle));
  appendCompressed(f, compressedBlock(Ver::v05, lits, Lit::raw, seqs, {Tab::repeat, Tab::repeat, Tab::repeat}));
  appendEnd(f);
  EXPECT_EQ(decodeOneShot<Apiv05>(f, 1000).code(), VARN_errCorruptData);
  // Four streams whose compressed size equals the regenerated size.
  Bytes stored = literalsHeader567(0, lits.size(), lits.size(), false);
  stored.insert(stored.end(), lits.begin(), lits.end());
  stored.push_back(0);
  Bytes g = header45(Ver::v05, 20);
  appendCompressed(g, stored);
  appendEnd(g);
  EXPECT_EQ(decodeOneShot<Apiv05>(g, 100).code(), VARN_errCorruptData);
  // The 0.6 dictionary magic is content for 0.5: treeless literals fail.
  VARNv05_DCtx* const dctx = VARNv05_createDCtx();
  Bytes dict = {0x36, 0xA4, 0x30, 0xEC, 1, 2, 3, 4};
  Bytes treeless = literalsHeader567(1, 4, 2, true);
  treeless.insert(treeless.end(), {0x80, 0x80, 0});
  Bytes t = header45(Ver::v05, 20);
  appendCompressed(t, treeless);
  appendEnd(t);
  Bytes out(100);
  EXPECT_EQ(VARNv05_decompress_usingDict(dctx, out.data(), out.size(), t.data(), t.size(), dict.data(), dict.size()),
            varn::error(VARN_errCorruptDictionary));
  VARNv05_freeDCtx(dctx);
}

TEST(LegacyV05V04, V04BlockLimitsAndStreamEnd) {
  // 131072 content bytes: raw literals and an empty sequences section.
  Bytes big(131072 - 3 - 7, 'q');
  Bytes block = compressedBlock(Ver::v04, big, Lit::raw, {});
  ASSERT_EQ(block.size(), 131072u);
  Bytes f = header45(Ver::v04, 20);
  appendCompressed(f, block);
  appendEnd(f);
  Decoded const d = decodeOneShot<Apiv04>(f, big.size());
  ASSERT_TRUE(d.ok()) << VARN_getErrorName(d.result);
  EXPECT_EQ(d.bytes, big);

  struct Case {
    const char* name;
    Bytes content;
    VARN_ErrorKind error;
  };
  Bytes const small = compressedBlock(Ver::v04, Bytes{'a', 'b', 'c', 'd', 'e'}, Lit::raw, {});
  Bytes type3 = compressedBlock(Ver::v04, Bytes(12, 'a'), Lit::raw, {});
  type3[0] |= 3;
  Bytes extraBits = compressedBlock(Ver::v04, Bytes(12, 'a'), Lit::raw, {});
  // A stream byte in front of the states' bits: one whole byte left over.
  extraBits.insert(extraBits.end() - 3, 0x00);
  Case const cases[] = {
      {"10-byte block", Bytes(small.begin(), small.begin() + 10), VARN_errCorruptData},
      {"literals type 3", type3, VARN_errCorruptData},
      {"bits left after the last sequence", extraBits, VARN_errCorruptData},
  };
  for (const Case& c : cases) {
    Bytes g = header45(Ver::v04, 20);
    appendCompressed(g, c.content);
    appendEnd(g);
    EXPECT_EQ(decodeOneShot<Apiv04>(g, 200).code(), c.error) << c.name;
  }

  // Compressed literals of equal sizes are stored; mode 3 reads counts like 0.
  Bytes lits = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b'};
  Bytes eq;
  putLE(eq, (uint64_t(lits.size()) << 2) | (uint64_t(lits.size()) << 21), 5);
  eq.insert(eq.end(), lits.begin(), lits.end());
  Bytes const seqs = sequencesSection(Ver::v04, {{12, 6, 12}, {0, 6, 12}, {0, 6, 12}},
                                      {Tab::compressed, Tab::compressed, Tab::compressed});
  eq.insert(eq.end(), seqs.begin(), seqs.end());
  for (uint8_t modes : {uint8_t(0x00), uint8_t(0xFC)}) {
    Bytes e = eq;
    e[5 + lits.size() + 2] = uint8_t((e[5 + lits.size() + 2] & 3) | modes);
    Bytes g = header45(Ver::v04, 20);
    appendCompressed(g, e);
    appendEnd(g);
    Decoded const r = decodeOneShot<Apiv04>(g, 200);
    ASSERT_TRUE(r.ok()) << VARN_getErrorName(r.result) << int(modes);
    EXPECT_EQ(str(r), "0123456789ab0123456789ab012345");
  }
}

TEST(LegacyV05V04, V04BufferedWithRawDictionary) {
  Bytes const dict = varn_test::makeText(5000, 40);
  Bytes const data(dict.begin() + 100, dict.begin() + 3000);
  Bytes all = dict;
  all.insert(all.end(), data.begin(), data.end());
  Parsed const p = parse(all, dict.size(), all.size(), 4, 1u << 20);
  Bytes f = header45(Ver::v04, 20);
  appendCompressed(f, compressedBlock(Ver::v04, p.literals, Lit::raw, p.seqs));
  appendEnd(f);
  VBUFFv04_DCtx* const b = VBUFFv04_createDCtx();
  for (size_t piece : {size_t(1), size_t(10000)}) {
    VBUFFv04_decompressInit(b);
    VBUFFv04_decompressWithDictionary(b, dict.data(), dict.size());
    Bytes out;
    size_t pos = 0;
    for (int guard = 0; guard < 100000; ++guard) {
      uint8_t o[16];
      size_t outSize = std::min(piece, sizeof(o));
      size_t inSize = std::min(piece, f.size() - pos);
      size_t const r = VBUFFv04_decompressContinue(b, o, &outSize, f.data() + pos, &inSize);
      ASSERT_FALSE(VBUFFv04_isError(r)) << VBUFFv04_getErrorName(r);
      out.insert(out.end(), o, o + outSize);
      pos += inSize;
      if (r == 0) break;
    }
    EXPECT_EQ(out, data) << piece;
  }
  // Without the dictionary the matches reach before the frame.
  VBUFFv04_decompressInit(b);
  uint8_t o[4096];
  size_t outSize = sizeof(o), inSize = f.size();
  EXPECT_EQ(VBUFFv04_decompressContinue(b, o, &outSize, f.data(), &inSize), varn::error(VARN_errCorruptData));
  VBUFFv04_freeDCtx(b);
}

}  // namespace
}  // namespace legacy_test
