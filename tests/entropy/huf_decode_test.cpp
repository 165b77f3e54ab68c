// Huffman decoding: the weights header, X1/X2 table shapes, one- and four-
// stream decoding over hand-built and writer-made payloads, every decoding
// path (portable, BMI2, regular and fast four-stream loops) on the same
// inputs, corrupt payloads, and the entry points' shortcuts and errors.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/error.h"
#include "entropy/huf.h"
#include "entropy/huf_decompress.h"
#include "support/entropy_writer.h"
#include "support/guarded_buffer.h"
#include "varn_huf.h"

namespace {

using namespace varn;
using varn_test::Bytes;

constexpr uint32_t kPreparedDesc12 = 0x0C00000C;

struct Table {
  std::vector<uint32_t> cells = std::vector<uint32_t>(4097, 0);
  Table() { cells[0] = kPreparedDesc12; }
  uint32_t* data() { return cells.data(); }
  HufDTableDesc desc() const { return hufGetDesc(cells.data()); }
};

size_t readTable(Table& t, const Bytes& desc, bool x2) {
  std::vector<uint32_t> ws(kHufX2WorkspaceSize / 4);
  varn_test::GuardedBuffer in(desc.data(), desc.size());
  return x2 ? hufReadDTableX2(t.data(), in.data(), in.size(), ws.data(), ws.size() * 4)
            : hufReadDTableX1(t.data(), in.data(), in.size(), ws.data(), ws.size() * 4);
}

struct Stats {
  size_t result;
  std::vector<uint8_t> weights;
  uint32_t rank[13];
  uint32_t nbSymbols;
  uint32_t tableLog;
};

Stats readStats(const Bytes& src) {
  Stats s{};
  s.weights.assign(256, 0xEE);
  varn_test::GuardedBuffer in(src.data(), src.size());
  s.result = HUF_readStats(s.weights.data(), 256, s.rank, &s.nbSymbols, &s.tableLog, in.data(), in.size());
  return s;
}

TEST(HufReadStats, DirectWeights) {
  struct Case {
    const char* name;
    Bytes src;
    size_t expected;
    uint32_t nbSymbols, tableLog, lastWeight;
  };
  Bytes h255(65, 0x11);
  h255[0] = 255;  // 128 weights of 1: S = 128, L = 8, implied weight 8
  std::vector<Case> cases = {
      {"empty", {}, error(VARN_errWrongSourceSize), 0, 0, 0},
      {"h=128 without body", {128}, error(VARN_errWrongSourceSize), 0, 0, 0},
      {"h=128 {1}", {128, 0x10}, 2, 2, 1, 1},
      {"h=255", h255, 65, 129, 8, 8},
      {"h=255 short", Bytes(h255.begin(), h255.end() - 1), error(VARN_errWrongSourceSize), 0, 0, 0},
      {"S=4 implies 3", {130, 0x11, 0x20}, 3, 4, 3, 3},
      {"S=5 rejected", {131, 0x11, 0x21}, error(VARN_errCorruptData), 0, 0, 0},
      {"weight 13", {129, 0x1D}, error(VARN_errCorruptData), 0, 0, 0},
      {"no weight-1 pair", {128, 0x20}, error(VARN_errCorruptData), 0, 0, 0},
      {"all zero", {129, 0x00}, error(VARN_errCorruptData), 0, 0, 0},
      {"S=4096", {129, 0xCC}, error(VARN_errCorruptData), 0, 0, 0},
      {"odd count: last nibble unused", {128, 0x1F}, 2, 2, 1, 1},
  };
  for (const Case& c : cases) {
    Stats const s = readStats(c.src);
    EXPECT_EQ(s.result, c.expected) << c.name;
    if (isError(c.expected)) continue;
    EXPECT_EQ(s.nbSymbols, c.nbSymbols) << c.name;
    EXPECT_EQ(s.tableLog, c.tableLog) << c.name;
    EXPECT_EQ(s.weights[c.nbSymbols - 1], c.lastWeight) << c.name;
    uint32_t total = 0;
    for (int w = 0; w <= 12; ++w) total += s.rank[w];
    EXPECT_EQ(total, c.nbSymbols) << c.name;
  }
  // More stored weights than the capacity.
  uint8_t w[8];
  uint32_t rank[13], n, log;
  uint8_t const src[] = {133, 0x11, 0x11, 0x11};
  EXPECT_EQ(HUF_readStats(w, 4, rank, &n, &log, src, sizeof src), error(VARN_errCorruptData));
  EXPECT_EQ(HUF_readStats(w, 7, rank, &n, &log, src, sizeof src), 4u);
}

TEST(HufReadStats, FseCompressedWeights) {
  for (uint32_t seed = 1; seed < 40; ++seed) {
    Bytes const data = seed % 2 ? varn_test::makeText(2000, seed) : varn_test::makeSkewed(3000, seed, 0.8);
    varn_test::HuffmanCode const code = varn_test::codeForData(data, 11);
    Bytes const header = varn_test::writeWeightsHeader(code.weights, true);
    ASSERT_LT(header[0], 128);
    Stats const s = readStats(header);
    ASSERT_EQ(s.result, header.size()) << seed;
    ASSERT_EQ(s.nbSymbols, code.weights.size());
    EXPECT_EQ(s.tableLog, code.codeLog);
    for (size_t i = 0; i < code.weights.size(); ++i) ASSERT_EQ(s.weights[i], code.weights[i]);
    // The header byte promises more than there is.
    Bytes cut(header.begin(), header.end() - 1);
    EXPECT_EQ(readStats(cut).result, error(VARN_errWrongSourceSize));
  }
}

// Regression: FSE-coded weights that include a weight of 12 (a 1-bit code
// in a 12-bit code) at weight table log 6 need 880 bytes of FSE workspace;
// with 876 such valid headers were refused.
TEST(HufReadStats, FseCodedWeightTwelve) {
  std::vector<unsigned> lengths(13);
  for (unsigned i = 0; i < 12; ++i) lengths[i] = i + 1;
  lengths[12] = 12;
  std::vector<unsigned> const weights = varn_test::weightsFromLengths(lengths);
  Bytes const stored(weights.begin(), weights.end() - 1);
  Bytes const block = varn_test::writeFseBlock(stored, 6);
  Bytes header = {uint8_t(block.size())};
  header.insert(header.end(), block.begin(), block.end());
  Stats const s = readStats(header);
  ASSERT_EQ(s.result, header.size());
  EXPECT_EQ(s.tableLog, 12u);
  EXPECT_EQ(s.rank[12], 1u);
  for (bool x2 : {false, true}) {
    Table t;
    EXPECT_EQ(readTable(t, header, x2), header.size());
  }
}

TEST(HufTables, TableLogs) {
  // Weights {1,1}: L = 1. Stored {1, 2}: L = 2. A code of log 12.
  Bytes const l1 = {128, 0x10};
  std::vector<unsigned> lengths12(13);
  for (unsigned i = 0; i < 12; ++i) lengths12[i] = i + 1;
  lengths12[12] = 12;
  Bytes const l12 = varn_test::writeWeightsHeader(varn_test::weightsFromLengths(lengths12), false);
  struct Case {
    Bytes desc;
    bool x2;
    uint8_t capacity;
    size_t expected;  // table log, or an error
  };
  std::vector<Case> cases = {
      {l1, false, 12, 11}, {l12, false, 12, 12}, {l1, true, 12, 11}, {l12, true, 12, 12},
      {l1, false, 9, 10},  {l1, true, 9, 9},     {l12, false, 10, error(VARN_errExcessiveTableLog)},
      {l12, true, 11, error(VARN_errExcessiveTableLog)}, {l1, true, 13, error(VARN_errExcessiveTableLog)},
  };
  for (const Case& c : cases) {
    Table t;
    t.cells[0] = uint32_t(c.capacity) | (uint32_t(0x5A) << 24);
    size_t const r = readTable(t, c.desc, c.x2);
    if (isError(c.expected)) {
      EXPECT_EQ(r, c.expected);
      continue;
    }
    ASSERT_EQ(r, c.desc.size());
    EXPECT_EQ(t.desc().tableLog, c.expected);
    EXPECT_EQ(t.desc().tableType, c.x2 ? 1 : 0);
    EXPECT_EQ(t.desc().capacityLog, c.capacity);
    EXPECT_EQ(t.desc().reserved, 0x5A);
  }
  Table t;
  std::vector<uint8_t> ws(4096);
  EXPECT_EQ(HUF_readDTableX1_wksp(t.data(), l1.data(), l1.size(), ws.data(), 1491, 0), error(VARN_errExcessiveTableLog));
  EXPECT_EQ(HUF_readDTableX2_wksp(t.data(), l1.data(), l1.size(), ws.data(), 2123, 0), error(VARN_errGeneric));
  // Unaligned workspaces of the minimum size work.
  EXPECT_EQ(HUF_readDTableX1_wksp(t.data(), l1.data(), l1.size(), ws.data() + 1, 1492, 0), 2u);
  EXPECT_EQ(HUF_readDTableX2_wksp(t.data(), l1.data(), l1.size(), ws.data() + 3, 2124, 0), 2u);
}

// Every decoding path of the machine on one payload.
struct PathResult {
  size_t result;
  Bytes out;
};

std::vector<PathResult> decodeAllPaths(const Bytes& payload, size_t dstSize, const Bytes& desc, bool four) {
  std::vector<PathResult> results;
  for (bool x2 : {false, true}) {
    Table t;
    if (readTable(t, desc, x2) != desc.size()) std::abort();
    for (Isa isa : {Isa::portable, Isa::bmi2}) {
      if (isa == Isa::bmi2 && !detectCpuFeatures().has(Isa::bmi2)) continue;
      for (int flags : {0, int(VARN_hufFlagNoFastLoop)}) {
        if (!four && flags == VARN_hufFlagNoFastLoop) continue;
        varn_test::GuardedBuffer in(payload.data(), payload.size());
        varn_test::GuardedBuffer out(dstSize);
        size_t const r = four ? hufDecompress4X(out.data(), dstSize, in.data(), in.size(), t.data(), flags, isa)
                              : hufDecompress1X(out.data(), dstSize, in.data(), in.size(), t.data(), isa);
        results.push_back({r, isError(r) ? Bytes() : Bytes(out.data(), out.data() + dstSize)});
      }
    }
    // The exported entry points, which pick their build from the flag word.
    for (int flags : {0, int(VARN_hufFlagNoAsm)}) {
      varn_test::GuardedBuffer in(payload.data(), payload.size());
      varn_test::GuardedBuffer out(dstSize);
      size_t const r = four ? HUF_decompress4X_usingDTable(out.data(), dstSize, in.data(), in.size(), t.data(), flags)
                            : HUF_decompress1X_usingDTable(out.data(), dstSize, in.data(), in.size(), t.data(), flags);
      results.push_back({r, isError(r) ? Bytes() : Bytes(out.data(), out.data() + dstSize)});
    }
  }
  return results;
}

TEST(HufDecode, HandBuiltOneStream) {
  // Weights {1, 1}: symbol 0 has code '0', symbol 1 code '1'. Bits from the
  // end mark down: 1, 0, 1 -> byte 0b1101.
  Bytes const desc = {128, 0x10};
  for (const PathResult& p : decodeAllPaths({0x0D}, 3, desc, false)) {
    ASSERT_EQ(p.result, 3u);
    EXPECT_EQ(p.out, Bytes({1, 0, 1}));
  }
  // One bit too many, one too few.
  for (const PathResult& p : decodeAllPaths({0x1D}, 3, desc, false)) EXPECT_EQ(p.result, error(VARN_errCorruptData));
  for (const PathResult& p : decodeAllPaths({0x0D}, 4, desc, false)) EXPECT_EQ(p.result, error(VARN_errCorruptData));
  for (const PathResult& p : decodeAllPaths({0x00}, 1, desc, false)) EXPECT_EQ(p.result, error(VARN_errCorruptData));
}

TEST(HufDecode, FourStreamsOfSixAndFiveBytes) {
  Bytes const desc = {128, 0x10};
  Bytes const data = {1, 0, 0, 1, 1, 1};
  varn_test::HuffmanCode const code = varn_test::canonicalCode({1, 1});
  Bytes const payload = varn_test::writeHuffman4Streams(data, code);
  // Streams of 2, 2, 2 and 0 symbols: the last is the 1-byte stream 0x01.
  EXPECT_EQ(payload.back(), 0x01);
  for (const PathResult& p : decodeAllPaths(payload, 6, desc, true)) {
    ASSERT_EQ(p.result, 6u);
    EXPECT_EQ(p.out, data);
  }
  for (const PathResult& p : decodeAllPaths(payload, 5, desc, true)) EXPECT_EQ(p.result, error(VARN_errCorruptData));
  // Jump tables that point past the payload.
  Bytes bad = payload;
  bad[4] = 0xFF;
  for (const PathResult& p : decodeAllPaths(bad, 6, desc, true)) EXPECT_EQ(p.result, error(VARN_errCorruptData));
  // Payloads under 10 bytes.
  for (const PathResult& p : decodeAllPaths(Bytes(payload.begin(), payload.begin() + 9), 6, desc, true))
    EXPECT_EQ(p.result, error(VARN_errCorruptData));
}

// Writer-made payloads over many inputs and code limits, on every path.
TEST(HufDecode, RoundTripsOnEveryPath) {
  std::mt19937 rng(5);
  size_t const sizes[] = {1, 2, 3, 5, 6, 7, 9, 15, 31, 64, 100, 255, 1000, 1500, 4000, 9000, 30000, 131072};
  int trial = 0;
  for (size_t n : sizes) {
    for (int kind = 0; kind < 4; ++kind, ++trial) {
      Bytes data = kind == 0   ? varn_test::makeText(n, trial)
                   : kind == 1 ? varn_test::makeSkewed(n, trial, 0.7)
                   : kind == 2 ? varn_test::makeUniform(n, trial, 2 + rng() % 255)
                               : varn_test::makeSkewed(n, trial, 0.97, 200);
      if (n >= 2) data[n - 1] = uint8_t(data[0] + 1);  // at least two symbols
      else data.push_back(uint8_t(data[0] + 1)), n = 2;
      unsigned const maxBits = 6 + unsigned(trial % 7);  // 6..12
      varn_test::HuffmanCode const code = varn_test::codeForData(data, maxBits);
      bool const fse = trial % 2 && code.weights.size() > 2;
      Bytes const desc = varn_test::writeWeightsHeader(code.weights, fse);
      if (code.weights.size() > 129 && !fse) continue;
      Bytes const one = varn_test::writeHuffmanStream(data.data(), data.size(), code);
      for (const PathResult& p : decodeAllPaths(one, n, desc, false)) {
        ASSERT_EQ(p.result, n) << "1X n=" << n << " kind " << kind;
        ASSERT_EQ(p.out, data);
      }
      if (n < 6) continue;
      Bytes const four = varn_test::writeHuffman4Streams(data, code);
      for (const PathResult& p : decodeAllPaths(four, n, desc, true)) {
        ASSERT_EQ(p.result, n) << "4X n=" << n << " kind " << kind << " maxBits " << maxBits;
        ASSERT_EQ(p.out, data);
      }
    }
  }
}

// All paths and both table kinds agree on corrupt payloads: the same
// success or failure, and the same bytes when they succeed. Buffers sit
// against guard pages, so over-reads and over-writes fault.
TEST(HufDecode, CorruptPayloadsAgreeOnEveryPath) {
  std::mt19937 rng(9);
  for (int trial = 0; trial < 120; ++trial) {
    size_t const n = 6 + rng() % 5000;
    Bytes const data = trial % 2 ? varn_test::makeText(n, trial) : varn_test::makeSkewed(n, trial, 0.75, 40);
    varn_test::HuffmanCode const code = varn_test::codeForData(data, 11);
    Bytes const desc = varn_test::writeWeightsHeader(code.weights, true);
    bool const four = trial % 3 != 0;
    Bytes payload = four ? varn_test::writeHuffman4Streams(data, code)
                         : varn_test::writeHuffmanStream(data.data(), data.size(), code);
    for (int flips = 0; flips < 1 + trial % 3; ++flips) payload[rng() % payload.size()] ^= uint8_t(1u << (rng() % 8));
    size_t const dstSize = trial % 5 == 0 ? n + 1 - rng() % 3 : n;
    auto const results = decodeAllPaths(payload, dstSize, desc, four);
    for (const PathResult& p : results) {
      ASSERT_EQ(isError(p.result), isError(results[0].result)) << trial;
      ASSERT_EQ(p.out, results[0].out) << trial;
    }
  }
}

// Regression: a double-symbol cell at the last byte of a stream used to
// count as exactly consumed when bits of a second code followed the last
// symbol's code; the single-symbol decoder rejects such a stream, and so
// must the double-symbol one.
TEST(HufDecode, TrailingBitsAfterLastSymbolAreRejectedByBothTableKinds) {
  int rejected = 0;
  for (uint32_t seed = 0; seed < 60; ++seed) {
    size_t const n = 7 + seed;
    Bytes const data = varn_test::makeSkewed(n, seed, 0.5, 6);
    Bytes d = data;
    d[0] = 0, d[1] = 1, d[2] = 2;
    varn_test::HuffmanCode const code = varn_test::codeForData(d, 8);
    Bytes const desc = varn_test::writeWeightsHeader(code.weights, false);
    // The last symbol's code followed by k extra zero bits (a prefix of the
    // all-zero longest code).
    for (unsigned k = 1; k < 4; ++k) {
      varn_test::BackwardStream s;
      s.put(0, k);
      for (size_t i = d.size(); i-- > 0;) s.put(code.value[d[i]], code.length[d[i]]);
      Bytes const payload = s.finish();
      for (const PathResult& p : decodeAllPaths(payload, d.size(), desc, false)) {
        EXPECT_EQ(p.result, error(VARN_errCorruptData)) << seed << " " << k;
        ++rejected;
      }
    }
  }
  EXPECT_GT(rejected, 0);
}

TEST(HufDecode, SelectDecoder) {
  struct Case {
    size_t dst, src;
    unsigned expected;
  };
  std::vector<Case> cases = {
      {100, 1, 0},        {255, 20, 0},        {255, 31, 0},  // Q 0 and 1 below 256 bytes
      {100000, 100000, 0}, {100000, 200000, 0},               // row 15
      {100000, 43750, 1},                                     // Q = 7: X2 pays off
      {1000, 437, 0},                                         // Q = 6, small: table time dominates
  };
  for (const Case& c : cases) EXPECT_EQ(HUF_selectDecoder(c.dst, c.src), c.expected) << c.dst << " " << c.src;
}

TEST(HufEntryPoints, ShortcutsAndErrors) {
  Table t;
  std::vector<uint32_t> ws(kHufX2WorkspaceSize / 4);
  size_t const wsBytes = ws.size() * 4;
  uint8_t out[16];
  uint8_t const src[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
  EXPECT_EQ(HUF_decompress1X_DCtx_wksp(t.data(), out, 0, src, 1, ws.data(), wsBytes, 0), error(VARN_errDestinationTooSmall));
  EXPECT_EQ(HUF_decompress1X_DCtx_wksp(t.data(), out, 8, src, 9, ws.data(), wsBytes, 0), error(VARN_errCorruptData));
  ASSERT_EQ(HUF_decompress1X_DCtx_wksp(t.data(), out, 8, src, 8, ws.data(), wsBytes, 0), 8u);
  EXPECT_EQ(Bytes(out, out + 8), Bytes(src, src + 8));
  ASSERT_EQ(HUF_decompress1X_DCtx_wksp(t.data(), out, 16, src, 1, ws.data(), wsBytes, 0), 16u);
  EXPECT_EQ(Bytes(out, out + 16), Bytes(16, 9));
  EXPECT_EQ(HUF_decompress4X_hufOnly_wksp(t.data(), out, 0, src, 1, ws.data(), wsBytes, 0), error(VARN_errDestinationTooSmall));
  EXPECT_EQ(HUF_decompress4X_hufOnly_wksp(t.data(), out, 8, src, 0, ws.data(), wsBytes, 0), error(VARN_errCorruptData));

  // Description and payload in one source; a description that uses it all.
  Bytes const desc = {128, 0x10};
  Bytes whole = desc;
  whole.push_back(0x0D);
  for (auto fn : {HUF_decompress1X1_DCtx_wksp, HUF_decompress1X2_DCtx_wksp}) {
    Table tt;
    ASSERT_EQ(fn(tt.data(), out, 3, whole.data(), whole.size(), ws.data(), wsBytes, 0), 3u);
    EXPECT_EQ(Bytes(out, out + 3), Bytes({1, 0, 1}));
    EXPECT_EQ(fn(tt.data(), out, 3, desc.data(), desc.size(), ws.data(), wsBytes, 0), error(VARN_errWrongSourceSize));
    // The table stays usable with the payload alone.
    ASSERT_EQ(HUF_decompress1X_usingDTable(out, 3, whole.data() + 2, 1, tt.data(), 0), 3u);
  }
  Bytes const data = varn_test::makeText(5000, 3);
  varn_test::HuffmanCode const code = varn_test::codeForData(data, 11);
  Bytes src4 = varn_test::writeWeightsHeader(code.weights, true);
  Bytes const payload = varn_test::writeHuffman4Streams(data, code);
  src4.insert(src4.end(), payload.begin(), payload.end());
  Bytes out4(data.size());
  ASSERT_EQ(HUF_decompress4X_hufOnly_wksp(t.data(), out4.data(), out4.size(), src4.data(), src4.size(), ws.data(), wsBytes, 0),
            data.size());
  EXPECT_EQ(out4, data);
  // The choosing entry points on blocks where each table kind is chosen:
  // small blocks take X1, larger ones at this ratio X2.
  for (size_t n : {200, 5000}) {
    Bytes const d = varn_test::makeText(n, 7);
    varn_test::HuffmanCode const c = varn_test::codeForData(d, 11);
    for (bool four : {false, true}) {
      Bytes block = varn_test::writeWeightsHeader(c.weights, true);
      Bytes const p = four ? varn_test::writeHuffman4Streams(d, c) : varn_test::writeHuffmanStream(d.data(), n, c);
      block.insert(block.end(), p.begin(), p.end());
      Table tt;
      Bytes o(n);
      size_t const r = four ? HUF_decompress4X_hufOnly_wksp(tt.data(), o.data(), n, block.data(), block.size(), ws.data(), wsBytes, 0)
                            : HUF_decompress1X_DCtx_wksp(tt.data(), o.data(), n, block.data(), block.size(), ws.data(), wsBytes, 0);
      ASSERT_EQ(r, n);
      EXPECT_EQ(o, d);
      EXPECT_EQ(tt.desc().tableType, HUF_selectDecoder(n, block.size()));
    }
  }
  // The workspace form of the weights reader.
  uint8_t weights[256];
  uint32_t rank[13], nbSymbols, tableLog;
  EXPECT_EQ(HUF_readStats_wksp(weights, 256, rank, &nbSymbols, &tableLog, desc.data(), desc.size(), ws.data(), 880, 0), 2u);
  // A table that was prepared but never built is refused.
  Table fresh;
  EXPECT_EQ(HUF_decompress4X_usingDTable(out4.data(), out4.size(), payload.data(), payload.size(), fresh.data(), 0),
            error(VARN_errCorruptData));
}

}  // namespace

namespace {

// The library's own encoder: its blocks decode on every path.
TEST(HufDecode, LibraryEncoderBlocksDecodeOnEveryPath) {
  alignas(8) static uint8_t ws[HUF_COMPRESS_WORKSPACE_BYTES];
  int decoded = 0;
  for (int trial = 0; trial < 48; ++trial) {
    size_t const n = trial < 16 ? 8 + size_t(trial) * 13 : size_t(trial) * 2731;
    Bytes const data = trial % 3 == 0   ? varn_test::makeText(n, trial)
                       : trial % 3 == 1 ? varn_test::makeSkewed(n, trial, 0.8)
                                        : varn_test::makeSkewed(n, trial, 0.98, 180);
    for (bool four : {false, true}) {
      Bytes dst(HUF_compressBound(n));
      size_t const r = four ? HUF_compress4X_repeat(dst.data(), dst.size(), data.data(), n, 255, 11, ws, sizeof ws,
                                                    nullptr, nullptr, 0)
                            : HUF_compress1X_repeat(dst.data(), dst.size(), data.data(), n, 255, 11, ws, sizeof ws,
                                                    nullptr, nullptr, 0);
      ASSERT_FALSE(isError(r)) << trial;
      if (r <= 1) continue;  // stored raw or as one repeated byte
      Table probe;
      size_t const h = readTable(probe, Bytes(dst.begin(), dst.begin() + long(r)), false);
      ASSERT_FALSE(isError(h));
      Bytes const desc(dst.begin(), dst.begin() + long(h));
      Bytes const payload(dst.begin() + long(h), dst.begin() + long(r));
      for (const PathResult& p : decodeAllPaths(payload, n, desc, four)) {
        ASSERT_EQ(p.result, n) << trial << (four ? " 4X" : " 1X");
        ASSERT_EQ(p.out, data);
        ++decoded;
      }
    }
  }
  EXPECT_GT(decoded, 0);
}

}  // namespace
