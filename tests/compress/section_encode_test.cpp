// Literals and sequences section encoding: header sizes, the thresholds and
// fallbacks of the literals encoder (and what they leave in the Huffman
// state), the sequence codes, and the mode decisions on crafted counts.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/cpu.h"
#include "common/error.h"
#include "compress/block_compress.h"
#include "compress/literals_encode.h"
#include "compress/sequences_encode.h"
#include "varn_fse.h"
#include "varn_huf.h"

namespace varn {
namespace {

using Bytes = std::vector<uint8_t>;

struct States {
  BlockEntropyState prev{}, next{};
  alignas(8) uint8_t scratch[kEntropyScratchBytes];
  States() {
    resetCompressedBlockState(prev);
    std::memset(&next, 0xA5, sizeof next);
  }
  bool nextHuffmanIsPrev() const {
    return next.huffmanReuse == prev.huffmanReuse &&
           std::memcmp(next.huffmanTable, prev.huffmanTable, sizeof prev.huffmanTable) == 0;
  }
  size_t literals(uint8_t* dst, size_t cap, const Bytes& lit, unsigned strategy) {
    return compressLiterals(dst, cap, lit.data(), lit.size(), scratch, sizeof scratch, prev, next, strategy, false,
                            false, 0);
  }
};

// A sequence store over n stored sequences and code arrays of n entries.
template <size_t n>
SeqStore storeOver(StoredSeq (&seqs)[n], uint8_t (&ll)[n], uint8_t (&ml)[n], uint8_t (&of)[n]) {
  SeqStore store{};
  store.seqBegin = seqs;
  store.seqEnd = seqs + n;
  store.literalLengthCodes = ll;
  store.matchLengthCodes = ml;
  store.offsetCodes = of;
  return store;
}

// Literals of two byte values: Huffman codes them in about one bit each.
Bytes skewed(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = (i % 3 == 0) ? 'b' : 'a';
  return b;
}

TEST(LiteralsSection, RawHeaderSizes) {
  struct Case {
    size_t n, header;
  } const cases[] = {{0, 1}, {31, 1}, {32, 2}, {4095, 2}, {4096, 3}, {131072, 3}};
  for (const Case& c : cases) {
    Bytes lit(c.n, 7), out(c.n + 8);
    ASSERT_EQ(noCompressLiterals(out.data(), out.size(), lit.data(), c.n), c.n + c.header) << c.n;
    size_t size = 0;
    switch (c.header) {
      case 1: EXPECT_EQ(out[0] & 7, 0); size = out[0] >> 3; break;
      case 2: EXPECT_EQ(out[0] & 15, 4); size = (out[0] | out[1] << 8) >> 4; break;
      default: EXPECT_EQ(out[0] & 15, 12); size = (out[0] | out[1] << 8 | out[2] << 16) >> 4; break;
    }
    EXPECT_EQ(size, c.n);
    EXPECT_EQ(errorCode(noCompressLiterals(out.data(), c.n + c.header - 1, lit.data(), c.n)),
              VARN_errDestinationTooSmall);
  }
  uint8_t rle[4];
  Bytes const lit(5000, 'z');
  ASSERT_EQ(compressRleLiteralsBlock(rle, sizeof rle, lit.data(), lit.size()), 4u);
  EXPECT_EQ(rle[0] & 15, 13);
  EXPECT_EQ(rle[3], 'z');
}

TEST(LiteralsSection, FastStrategyTriesHuffmanFrom64Literals) {
  uint8_t out[256];
  {
    States s;
    EXPECT_EQ(s.literals(out, sizeof out, skewed(63), VARN_fast), 65u) << "raw with a 2-byte header";
    EXPECT_TRUE(s.nextHuffmanIsPrev());
  }
  {
    States s;
    size_t const r = s.literals(out, sizeof out, skewed(64), VARN_fast);
    ASSERT_FALSE(isError(r));
    EXPECT_LT(r, 40u);
    EXPECT_EQ(out[0] & 3, 2) << "compressed with a new table";
    EXPECT_EQ((out[0] >> 2) & 3, 0) << "one stream below 256 literals";
    EXPECT_EQ(s.next.huffmanReuse, unsigned(VARN_reuseCheck));
  }
  {
    // With a valid previous table the threshold drops to 6, and the table
    // is reused without a description (treeless).
    States s;
    ASSERT_FALSE(isError(s.literals(out, sizeof out, skewed(200), VARN_fast)));
    s.prev = s.next;
    s.prev.huffmanReuse = VARN_reuseValid;
    size_t const r = s.literals(out, sizeof out, skewed(10), VARN_fast);
    ASSERT_FALSE(isError(r));
    EXPECT_EQ(out[0] & 3, 3);
    EXPECT_EQ(s.next.huffmanReuse, unsigned(VARN_reuseValid));
  }
}

TEST(LiteralsSection, FallbacksLeaveTheHuffmanStateUnchanged) {
  uint8_t out[8192];
  {
    // One repeated byte: an RLE section of header + 1 bytes.
    States s;
    EXPECT_EQ(s.literals(out, sizeof out, Bytes(500, 'q'), VARN_doubleFast), 3u);
    EXPECT_EQ(out[0] & 3, 1);
    EXPECT_TRUE(s.nextHuffmanIsPrev());
  }
  {
    // Incompressible: raw, and no table left behind.
    States s;
    Bytes noise(4000);
    std::mt19937 rng(5);
    for (auto& b : noise) b = uint8_t(rng());
    EXPECT_EQ(s.literals(out, sizeof out, noise, VARN_fast), 4002u);
    EXPECT_TRUE(s.nextHuffmanIsPrev());
  }
  {
    // No room for the header and one byte.
    States s;
    EXPECT_EQ(errorCode(s.literals(out, 3, skewed(100), VARN_fast)), VARN_errDestinationTooSmall);
  }
  {
    // Disabled literal compression always writes raw.
    States s;
    Bytes const lit = skewed(1000);
    EXPECT_EQ(compressLiterals(out, sizeof out, lit.data(), lit.size(), s.scratch, sizeof s.scratch, s.prev, s.next,
                               VARN_fast, true, false, 0),
              1002u);
  }
}

TEST(SequenceCodes, LengthCodesFollowTheBaselines) {
  struct Case {
    uint32_t value, code;
  } const ll[] = {{0, 0},    {15, 15},  {16, 16},  {17, 16},   {18, 17},   {23, 19},   {24, 20}, {27, 20},
                  {28, 21},  {32, 22},  {39, 22},  {40, 23},   {48, 24},   {63, 24},   {64, 25}, {127, 25},
                  {128, 26}, {4095, 30}, {65535, 34}, {65536, 35}};
  for (const Case& c : ll) EXPECT_EQ(literalLengthCode(c.value), c.code) << c.value;
  // Match length bases (length - 3).
  Case const ml[] = {{0, 0},   {31, 31},  {32, 32},   {33, 32},  {34, 33},  {40, 36},    {43, 36},
                     {44, 37}, {48, 38},  {56, 39},   {64, 40},  {80, 41},  {96, 42},    {127, 42},
                     {128, 43}, {255, 43}, {256, 44}, {65535, 51}, {65536, 52}};
  for (const Case& c : ml) EXPECT_EQ(matchLengthCode(c.value), c.code) << c.value;
}

// The store's codes, made in bulk (with and without counting), agree with
// the single-value functions on every pair of length values around the
// small tables' ends (63/64 for literal lengths, 127/128 for match length
// bases, and the largest 16-bit values), with offsets of every bit width.
TEST(SequenceCodes, BulkCodesAgreeAtEveryTableBoundary) {
  uint16_t const lls[] = {0, 1, 15, 16, 62, 63, 64, 65, 127, 128, 4095, 32768, 65535};
  uint16_t const mls[] = {0, 1, 31, 32, 126, 127, 128, 129, 255, 256, 32768, 65535};
  std::vector<StoredSeq> seqs;
  for (uint16_t l : lls)
    for (uint16_t m : mls) {
      unsigned const bits = unsigned(seqs.size() % 32);
      uint32_t const offset = seqs.size() % 3 ? (uint32_t(1) << bits) | (uint32_t(seqs.size()) & ((1u << bits) - 1))
                                              : uint32_t(seqs.size() % 7 + 1);
      seqs.push_back({offset, l, m});
    }
  size_t const n = seqs.size();
  for (bool counted : {false, true}) {
    std::vector<uint8_t> codes(3 * n, 0xEE);
    SeqStore store{};
    store.seqBegin = seqs.data();
    store.seqEnd = seqs.data() + n;
    store.literalLengthCodes = codes.data();
    store.matchLengthCodes = codes.data() + n;
    store.offsetCodes = codes.data() + 2 * n;
    if (counted) {
      auto states = std::make_unique<BlockEntropyState[]>(2);
      resetCompressedBlockState(states[0]);
      alignas(8) uint8_t ws[kEntropyScratchBytes];
      uint8_t out[1024];
      ASSERT_FALSE(isError(
          buildSequencesStatistics(store, n, states[0], states[1], out, out + sizeof out, VARN_fast, ws, sizeof ws)
              .size));
    } else {
      seqToCodes(store);
    }
    for (size_t i = 0; i < n; ++i) {
      EXPECT_EQ(codes[i], literalLengthCode(seqs[i].literalLength)) << i;
      EXPECT_EQ(codes[n + i], matchLengthCode(seqs[i].matchLengthBase)) << i;
      EXPECT_EQ(codes[2 * n + i], highBit32(seqs[i].offsetCode)) << i;
    }
  }
}

TEST(SequenceCodes, LongLengthsGetTheLastCodes) {
  StoredSeq seqs[2] = {{7, uint16_t(70000 - 65536), 10}, {1003, 2, uint16_t(65539 - 3 - 65536)}};
  uint8_t ll[2], ml[2], of[2];
  SeqStore store = storeOver(seqs, ll, ml, of);
  store.longLengthKind = longLiteral;
  store.longLengthIndex = 0;
  EXPECT_EQ(seqToCodes(store), 0);
  EXPECT_EQ(ll[0], 35);
  EXPECT_EQ(of[0], 2);
  EXPECT_EQ(of[1], 9);
  store.longLengthKind = longMatch;
  store.longLengthIndex = 1;
  seqToCodes(store);
  EXPECT_EQ(ll[0], literalLengthCode(70000 - 65536));
  EXPECT_EQ(ml[1], 52);
}

TEST(SequenceModes, DecisionsOnCraftedCounts) {
  struct Case {
    const char* what;
    unsigned strategy;
    size_t nbSeq;
    size_t mostFrequent;
    bool predefinedAllowed;
    uint32_t reuseIn;
    uint32_t mode;
    uint32_t reuseOut;
  } const cases[] = {
      {"one code, 1 sequence", VARN_fast, 1, 1, true, VARN_reuseValid, modePredefined, VARN_reuseNone},
      {"one code, 2 sequences", VARN_fast, 2, 2, true, VARN_reuseNone, modePredefined, VARN_reuseNone},
      {"one code, 3 sequences", VARN_fast, 3, 3, true, VARN_reuseNone, modeRle, VARN_reuseNone},
      {"one code, no predefined", VARN_doubleFast, 2, 2, false, VARN_reuseNone, modeRle, VARN_reuseNone},
      {"greedy repeat below 1000", VARN_greedy, 999, 100, true, VARN_reuseValid, modeRepeat, VARN_reuseValid},
      {"greedy 1000 is not repeat", VARN_greedy, 1000, 100, true, VARN_reuseValid, modeCompressed, VARN_reuseCheck},
      {"few sequences: predefined", VARN_fast, 71, 30, true, VARN_reuseCheck, modePredefined, VARN_reuseNone},
      {"enough sequences: new table", VARN_fast, 72, 30, true, VARN_reuseNone, modeCompressed, VARN_reuseCheck},
      {"flat counts: predefined", VARN_fast, 5000, 150, true, VARN_reuseNone, modePredefined, VARN_reuseNone},
      {"no predefined: compressed", VARN_fast, 10, 5, false, VARN_reuseValid, modeCompressed, VARN_reuseCheck},
  };
  unsigned counts[kMatchLengthMaxCode + 1] = {};
  counts[0] = 1;
  counts[1] = 1;
  BlockEntropyState prev{};
  for (const Case& c : cases) {
    uint32_t reuse = c.reuseIn;
    uint32_t const mode = selectEncodingType(&reuse, counts, kLitLengthMaxCode, c.mostFrequent, c.nbSeq,
                                             kLitLengthTableLogMax, prev.literalLengthTable, kLitLengthDefaultNorm,
                                             kLitLengthDefaultLog, c.predefinedAllowed, c.strategy);
    EXPECT_EQ(mode, c.mode) << c.what;
    EXPECT_EQ(reuse, c.reuseOut) << c.what;
  }
}

TEST(SequenceModes, StatisticsWriteRleBytesAndAvoidPredefinedForFarOffsets) {
  // Three sequences of one literal length, offsets with codes 29 and 30.
  StoredSeq seqs[40];
  for (int i = 0; i < 40; ++i)
    seqs[i] = {uint32_t((i % 2 ? 1u << 29 : 1u << 30) + 3), 5, uint16_t(i % 5)};
  uint8_t ll[40], ml[40], of[40];
  SeqStore store = storeOver(seqs, ll, ml, of);
  auto states = std::make_unique<BlockEntropyState[]>(2);
  resetCompressedBlockState(states[0]);
  alignas(8) uint8_t ws[kEntropyScratchBytes];
  uint8_t out[512];
  SequenceStats const st =
      buildSequencesStatistics(store, 40, states[0], states[1], out, out + sizeof out, VARN_fast, ws, sizeof ws);
  ASSERT_FALSE(isError(st.size));
  EXPECT_EQ(st.literalLengthMode, uint32_t(modeRle));
  EXPECT_EQ(out[0], 5) << "the RLE byte is the literal-length code";
  EXPECT_EQ(st.offsetMode, uint32_t(modeCompressed)) << "codes above 28 have no predefined cell";
  EXPECT_EQ(st.matchLengthMode, uint32_t(modePredefined)) << "40 sequences are too few for a table";
  EXPECT_GT(st.lastDescriptionSize, 0u);
  EXPECT_EQ(st.size, 1 + st.lastDescriptionSize);

  // The stream of these sequences fits; 8 bytes of room never do.
  uint8_t stream[512];
  size_t const n = encodeSequences(stream, sizeof stream, states[1].matchLengthTable, ml, states[1].offsetTable, of,
                                   states[1].literalLengthTable, ll, seqs, 40, 0, Isa::portable);
  ASSERT_FALSE(isError(n));
  EXPECT_GT(n, 40u * 29 / 8);
  EXPECT_EQ(errorCode(encodeSequences(stream, 8, states[1].matchLengthTable, ml, states[1].offsetTable, of,
                                      states[1].literalLengthTable, ll, seqs, 40, 0, Isa::portable)),
            VARN_errDestinationTooSmall);
  EXPECT_EQ(errorCode(encodeSequences(stream, n - 1, states[1].matchLengthTable, ml, states[1].offsetTable, of,
                                      states[1].literalLengthTable, ll, seqs, 40, 0, Isa::portable)),
            VARN_errDestinationTooSmall);
}

// The statistics count the codes while making them; the one long length
// takes the last code afterwards, and its count must move with it. Three
// sequences of one length code would otherwise look like a single code and
// be described as RLE of the wrong code.
TEST(SequenceModes, RegressionLongLengthCodeIsCounted) {
  struct Case {
    const char* what;
    LongLengthKind kind;
  } const cases[] = {{"long literal length", longLiteral}, {"long match length", longMatch}};
  for (const Case& c : cases) {
    StoredSeq seqs[3];
    for (StoredSeq& q : seqs) q = {uint32_t(1000 + 3), 5, 7};
    uint8_t ll[3], ml[3], of[3];
    SeqStore store = storeOver(seqs, ll, ml, of);
    store.longLengthKind = c.kind;
    store.longLengthIndex = 1;
    auto states = std::make_unique<BlockEntropyState[]>(2);
    resetCompressedBlockState(states[0]);
    alignas(8) uint8_t ws[kEntropyScratchBytes];
    uint8_t out[64];
    SequenceStats const st =
        buildSequencesStatistics(store, 3, states[0], states[1], out, out + sizeof out, VARN_fast, ws, sizeof ws);
    ASSERT_FALSE(isError(st.size)) << c.what;
    bool const literal = c.kind == longLiteral;
    EXPECT_EQ(literal ? ll[1] : ml[1], literal ? kLitLengthMaxCode : kMatchLengthMaxCode) << c.what;
    EXPECT_EQ(literal ? st.literalLengthMode : st.matchLengthMode, uint32_t(modePredefined)) << c.what;
    EXPECT_EQ(literal ? st.matchLengthMode : st.literalLengthMode, uint32_t(modeRle)) << c.what;
    EXPECT_EQ(st.offsetMode, uint32_t(modeRle)) << c.what;
  }
}

// The stream loop's processor builds write the same bytes, and fail alike
// when the stream does not fit. The cases reach each form of the loop: few
// sequences (tables read in place) and many (tables copied), code arrays at
// one spacing (the block store's layout) and apart, extra bits that fit one
// store, need a store before the lengths (31 or more) or a second one before
// the offset (above 56), and room so short that the writer clamps.
TEST(SequenceStream, ProcessorBuildsWriteTheSameStream) {
  enum class Shape { shortFields, longFields, mixed };
  struct Case {
    const char* what;
    size_t nbSeq;
    Shape shape;
    bool oneSpacing;
    LongLengthKind longKind;
  } const cases[] = {
      {"few short sequences", 40, Shape::shortFields, true, longNone},
      {"47: tables in place", 47, Shape::mixed, true, longNone},
      {"49: tables copied", 49, Shape::mixed, true, longNone},
      {"short fields", 3000, Shape::shortFields, true, longNone},
      {"short fields, arrays apart", 3000, Shape::shortFields, false, longNone},
      {"long fields: two extra stores", 3000, Shape::longFields, true, longLiteral},
      {"mixed fields", 5000, Shape::mixed, true, longMatch},
      {"mixed fields, arrays apart", 5000, Shape::mixed, false, longNone},
  };
  std::vector<Isa> builds{Isa::portable};
  if (detectCpuFeatures().has(Isa::bmi2)) builds.push_back(Isa::bmi2);
  std::mt19937 rng(15);
  for (const Case& c : cases) {
    size_t const n = c.nbSeq;
    std::vector<StoredSeq> seqs(n);
    for (StoredSeq& q : seqs) {
      bool const longOne = c.shape == Shape::longFields || (c.shape == Shape::mixed && rng() % 4 == 0);
      if (longOne) {
        q.literalLength = uint16_t(rng() >> (rng() % 16));
        q.matchLengthBase = uint16_t(rng() >> (rng() % 16));
        q.offsetCode = (rng() >> (1 + rng() % 28)) + 4;
      } else {
        q.literalLength = uint16_t(rng() % 20);
        q.matchLengthBase = uint16_t(rng() % 40);
        q.offsetCode = rng() % 3 ? uint32_t(rng() % 3 + 1) : uint32_t(rng() % 65536 + 4);
      }
    }
    // The three code arrays in one buffer: at one spacing, or with the
    // offset codes moved 5 bytes further.
    std::vector<uint8_t> codes(3 * n + 5);
    SeqStore store{};
    store.seqBegin = seqs.data();
    store.seqEnd = seqs.data() + n;
    store.literalLengthCodes = codes.data();
    store.matchLengthCodes = codes.data() + n;
    store.offsetCodes = codes.data() + 2 * n + (c.oneSpacing ? 0 : 5);
    store.longLengthKind = c.longKind;
    store.longLengthIndex = uint32_t(n / 2);
    auto states = std::make_unique<BlockEntropyState[]>(2);
    resetCompressedBlockState(states[0]);
    alignas(8) uint8_t ws[kEntropyScratchBytes];
    uint8_t descriptions[1024];
    SequenceStats const st = buildSequencesStatistics(store, n, states[0], states[1], descriptions,
                                                      descriptions + sizeof descriptions, VARN_fast, ws, sizeof ws);
    ASSERT_FALSE(isError(st.size)) << c.what;
    BlockEntropyState const& t = states[1];
    auto encode = [&](Bytes& out, size_t capacity, Isa isa) {
      out.assign(capacity, 0);
      size_t const r =
          encodeSequences(out.data(), capacity, t.matchLengthTable, store.matchLengthCodes, t.offsetTable,
                          store.offsetCodes, t.literalLengthTable, store.literalLengthCodes, seqs.data(), n, 0, isa);
      if (!isError(r)) out.resize(r);
      return r;
    };
    Bytes reference;
    size_t const size = encode(reference, 12 * n + 64, Isa::portable);
    ASSERT_FALSE(isError(size)) << c.what;
    // Ample room, and capacities around the writer's limit (it keeps 8
    // bytes of slack): each build must succeed or fail as the portable one.
    for (size_t capacity : {12 * n + 64, size + 16, size + 8, size + 7, size, size - 1}) {
      Bytes expected;
      size_t const expectedResult = encode(expected, capacity, Isa::portable);
      for (Isa isa : builds) {
        Bytes out;
        size_t const r = encode(out, capacity, isa);
        std::string const where = std::string(c.what) + ", build " + std::to_string(int(isa)) + ", capacity " +
                                  std::to_string(capacity);
        ASSERT_EQ(isError(r), isError(expectedResult)) << where;
        if (isError(r)) {
          EXPECT_EQ(errorCode(r), errorCode(expectedResult)) << where;
        } else {
          EXPECT_EQ(out, reference) << where;
        }
      }
    }
  }
}

TEST(SequenceModes, CostEstimates) {
  // The predefined literal-length distribution costs exactly its entropy
  // for counts in its own proportions: code 0 has 4/64, i.e. 4 bits.
  unsigned counts[kLitLengthMaxCode + 1] = {};
  counts[0] = 100;
  EXPECT_EQ(crossEntropyCost(kLitLengthDefaultNorm, kLitLengthDefaultLog, counts, kLitLengthMaxCode), 400u);
  // A table that lacks a present code cannot be repeated.
  BlockEntropyState s{};
  uint32_t ws[512];
  ASSERT_EQ(FSE_buildCTable_wksp(s.offsetTable, kOffsetDefaultNorm, kOffsetDefaultMaxCode, kOffsetDefaultLog, ws,
                                 sizeof ws),
            0u);
  unsigned of[kOffsetMaxCode + 1] = {};
  of[3] = 10;
  EXPECT_FALSE(isError(fseBitCost(s.offsetTable, of, 3)));
  of[30] = 1;
  EXPECT_TRUE(isError(fseBitCost(s.offsetTable, of, 30)));
}

}  // namespace
}  // namespace varn
