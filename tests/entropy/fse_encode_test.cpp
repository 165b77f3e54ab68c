// FSE encoding: table-log choice, normalization against worked cases and its
// sum invariant, the description writer against an independent writer and
// the reader, encoding tables and streams decoded back by the block decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "common/error.h"
#include "entropy/fse.h"
#include "entropy/fse_compress.h"
#include "support/entropy_writer.h"
#include "support/guarded_buffer.h"
#include "varn_fse.h"
#include "varn_hist.h"

namespace {

using varn_test::Bytes;
using varn_test::GuardedBuffer;
using Norm = std::vector<int16_t>;

int sumCells(const Norm& n) {
  int s = 0;
  for (int16_t v : n) s += v == -1 ? 1 : v;
  return s;
}

std::vector<unsigned> histogram(const Bytes& data, unsigned* maxSymbol) {
  std::vector<unsigned> counts(256, 0);
  *maxSymbol = 255;
  HIST_count(counts.data(), maxSymbol, data.data(), data.size());
  counts.resize(*maxSymbol + 1);
  return counts;
}

TEST(FseOptimalTableLog, WorkedCases) {
  struct Case {
    unsigned maxLog;
    size_t size;
    unsigned maxSymbol;
    unsigned reduction;
    unsigned expected;
  };
  const Case cases[] = {
      {0, 100000, 255, 2, 11},  // default 11
      {12, 100000, 255, 2, 12},
      {12, 1000, 255, 2, 9},    // highBit(999) = 9, less 2 = 7; alphabet needs min(10, 9) = 9
      {12, 1000, 20, 2, 7},     // 7 from the source; alphabet needs min(10, 6)
      {11, 40, 3, 2, 5},        // 5 - 2 = 3, raised to min(6, 3) = 3, clamped to 5
      {11, 3, 255, 2, 11},      // 1 - 2 wraps: never lowers the requested log
      {6, 255, 12, 2, 5},       // Huffman weights: highBit(254) - 2 = 5
      {11, 5000, 255, 1, 11},   // highBit(4999) = 12, less 1 = 11
      {11, 600, 255, 1, 9},     // highBit(599) = 9 - 1 = 8; alphabet min(10, 9) = 9
      {4, 100000, 255, 2, 9},   // requested 4 is raised to the alphabet's need
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FSE_optimalTableLog_internal(c.maxLog, c.size, c.maxSymbol, c.reduction), c.expected)
        << c.maxLog << " " << c.size << " " << c.maxSymbol << " " << c.reduction;
    if (c.reduction == 2) {
      EXPECT_EQ(FSE_optimalTableLog(c.maxLog, c.size, c.maxSymbol), c.expected);
    }
  }
}

struct NormCase {
  std::vector<unsigned> counts;
  unsigned tableLog;
  bool lowProb;
  Norm expected;
};

TEST(FseNormalizeCount, WorkedCases) {
  const NormCase cases[] = {
      // Four symbols below the low threshold (1004 >> 5 = 31); the common one
      // gets 31 and gives back the 3-cell excess.
      {{1, 1, 1, 1, 1000}, 5, true, {-1, -1, -1, -1, 28}},
      {{1, 1, 1, 1, 1000}, 5, false, {1, 1, 1, 1, 28}},
      // Shares of 1.56 cells round up (remainder 0.56 > 0.45); the count-1
      // symbol is above the low threshold (41 >> 6 = 0) and rounds up too.
      {{1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, 6, true,
       {2, 5, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
      // The main pass would take at least half of the largest share back:
      // the secondary method assigns the cells.
      {{8, 8, 1, 1, 1, 1, 8, 8, 0, 1, 8}, 5, true, {5, 6, -1, -1, -1, -1, 5, 6, 0, -1, 5}},
      {{8, 5, 3, 8, 461, 3, 5, 5, 3, 3, 5, 1, 2732, 5, 3, 1, 1, 5, 2685, 1, 1, 8, 3, 1, 1875,
        1, 1, 1, 8, 1, 3, 0, 0, 3, 5, 8, 1, 1446, 1},
       7, true,
       {-1, -1, -1, -1, 5, -1, -1, -1, -1, -1, -1, -1, 28, -1, -1, -1, -1, -1, 29, -1,
        -1, -1, -1, -1, 19, -1, -1, -1, -1, -1, -1, 0,  0,  -1, -1, -1, -1, 15, -1}},
  };
  for (const NormCase& c : cases) {
    size_t total = 0;
    for (unsigned v : c.counts) total += v;
    Norm norm(c.counts.size(), 99);
    size_t const r = FSE_normalizeCount(norm.data(), c.tableLog, c.counts.data(), total,
                                        unsigned(c.counts.size() - 1), c.lowProb);
    ASSERT_EQ(r, c.tableLog) << c.counts.size() << " " << c.lowProb;
    EXPECT_EQ(norm, c.expected);
    EXPECT_EQ(sumCells(norm), 1 << c.tableLog);
  }
}

TEST(FseNormalizeCount, SingleSymbolAndErrors) {
  unsigned const one[] = {0, 0, 50, 0};
  short norm[4];
  EXPECT_EQ(FSE_normalizeCount(norm, 6, one, 50, 3, 1), 0u);  // RLE

  unsigned const counts[] = {10, 20, 30, 40};
  struct Case {
    unsigned tableLog;
    size_t total;
    VARN_ErrorKind expected;
  };
  const Case cases[] = {
      {4, 100, VARN_errGeneric},           // below 5
      {13, 100, VARN_errExcessiveTableLog},
      {0, 100, VARN_errNone},              // 0 means 11
      {5, 99, VARN_errGeneric},            // total does not match the counts
      {5, 0, VARN_errGeneric},             // empty total
  };
  for (const Case& c : cases) {
    size_t const r = FSE_normalizeCount(norm, c.tableLog, counts, c.total, 3, 1);
    EXPECT_EQ(varn::errorCode(r), c.expected) << c.tableLog << " " << c.total;
    if (c.tableLog == 0) {
      EXPECT_EQ(r, 11u);
    }
  }
  // Too small a log for the alphabet: 200 symbols need at least log 9.
  std::vector<unsigned> wide(200, 5);
  std::vector<short> wideNorm(200);
  EXPECT_EQ(varn::errorCode(FSE_normalizeCount(wideNorm.data(), 8, wide.data(), 1000, 199, 1)),
            VARN_errGeneric);
  EXPECT_EQ(FSE_normalizeCount(wideNorm.data(), 9, wide.data(), 1000, 199, 1), 9u);
}

// Random distributions of every shape: the normalized counts always fill the
// table exactly, keep every present symbol, and write/read back unchanged.
TEST(FseNormalizeCount, FillsTheTableAndRoundTripsThroughTheDescription) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 3000; ++trial) {
    unsigned const maxSymbol = 1 + rng() % 255;
    std::vector<unsigned> counts(maxSymbol + 1, 0);
    unsigned const shape = trial % 4;
    size_t total = 0;
    for (unsigned s = 0; s <= maxSymbol; ++s) {
      unsigned c = 0;
      switch (shape) {
        case 0: c = rng() % 4; break;                                  // tiny, many zeros
        case 1: c = (rng() % 3 == 0) ? 0 : 1 + rng() % 5; break;       // flat
        case 2: c = (rng() % 8 == 0) ? rng() % 100000 : rng() % 3; break;  // few dominant
        default: c = rng() % 2000; break;
      }
      counts[s] = c;
      total += c;
    }
    if (counts[maxSymbol] == 0) counts[maxSymbol] = 1, total++;
    if (total < 2) continue;
    unsigned const tableLog = FSE_optimalTableLog(5 + rng() % 8, total, maxSymbol);
    for (bool lowProb : {true, false}) {
      Norm norm(maxSymbol + 1, 0);
      size_t const r =
          FSE_normalizeCount(norm.data(), tableLog, counts.data(), total, maxSymbol, lowProb);
      if (r == 0) continue;  // one symbol holds everything
      ASSERT_EQ(r, tableLog) << trial;
      ASSERT_EQ(sumCells(norm), 1 << tableLog) << trial;
      for (unsigned s = 0; s <= maxSymbol; ++s) {
        ASSERT_EQ(counts[s] == 0, norm[s] == 0) << trial << " " << s;
        if (!lowProb) {
          ASSERT_GE(norm[s], 0);
        }
      }
      // The description: identical to the independent writer, read back the same.
      Bytes const reference = varn_test::writeNCount(norm, tableLog);
      size_t const bound = FSE_NCountWriteBound(maxSymbol, tableLog);
      GuardedBuffer out(bound);
      size_t const written = FSE_writeNCount(out.data(), bound, norm.data(), maxSymbol, tableLog);
      ASSERT_EQ(written, reference.size()) << trial;
      ASSERT_EQ(Bytes(out.data(), out.data() + written), reference) << trial;
      Norm back(256, 0);
      unsigned backMax = 255, backLog = 0;
      ASSERT_EQ(FSE_readNCount(back.data(), &backMax, &backLog, out.data(), written), written);
      EXPECT_EQ(backLog, tableLog);
      EXPECT_EQ(backMax, maxSymbol);
      back.resize(maxSymbol + 1);
      ASSERT_EQ(back, norm) << trial;
    }
  }
}

TEST(FseWriteNCount, ZeroRunsAndTightDestinations) {
  // Zero runs of 24, 25 and 27 symbols (and others) between two symbols.
  for (unsigned run : {1u, 2u, 3u, 23u, 24u, 25u, 26u, 27u, 48u, 49u, 100u, 200u}) {
    Norm norm(run + 2, 0);
    norm[0] = 20;
    norm[run + 1] = 12;
    unsigned const maxSymbol = run + 1;
    Bytes const reference = varn_test::writeNCount(norm, 5);
    // Every capacity from the bound down: either the exact description or
    // errDestinationTooSmall, never a write past the end.
    size_t const bound = FSE_NCountWriteBound(maxSymbol, 5);
    size_t smallestOk = bound;
    for (size_t cap = bound; cap-- > 0;) {
      GuardedBuffer out(cap);
      size_t const r = FSE_writeNCount(out.data(), cap, norm.data(), maxSymbol, 5);
      if (varn::isError(r)) {
        EXPECT_EQ(varn::errorCode(r), VARN_errDestinationTooSmall) << run << " " << cap;
        continue;
      }
      ASSERT_EQ(Bytes(out.data(), out.data() + r), reference) << run << " " << cap;
      smallestOk = cap;
    }
    // The last 2-byte store needs its room: one byte below the need fails.
    GuardedBuffer tight(smallestOk - 1);
    EXPECT_EQ(varn::errorCode(FSE_writeNCount(tight.data(), smallestOk - 1, norm.data(),
                                              maxSymbol, 5)),
              VARN_errDestinationTooSmall);
    Norm back(256);
    unsigned backMax = 255, backLog = 0;
    ASSERT_EQ(FSE_readNCount(back.data(), &backMax, &backLog, reference.data(), reference.size()),
              reference.size());
    EXPECT_EQ(backMax, maxSymbol);
  }
  EXPECT_EQ(FSE_NCountWriteBound(0, 11), 512u);
  EXPECT_EQ(FSE_NCountWriteBound(255, 12), (256u * 12 + 6) / 8 + 3);
}

TEST(FseWriteNCount, Errors) {
  Norm good = {16, 8, -1, 7};
  Norm shortSum = {16, 8, -1, 6};
  Norm overSum = {16, 8, 2, 7};
  Norm badNegative = {16, 8, -2, 9};
  uint8_t out[64];
  struct Case {
    const Norm* norm;
    unsigned tableLog;
    VARN_ErrorKind expected;
  };
  const Case cases[] = {
      {&good, 5, VARN_errNone},          {&good, 13, VARN_errExcessiveTableLog},
      {&good, 4, VARN_errGeneric},       {&shortSum, 5, VARN_errGeneric},
      {&overSum, 5, VARN_errGeneric},    {&badNegative, 5, VARN_errGeneric},
  };
  for (const Case& c : cases)
    EXPECT_EQ(varn::errorCode(FSE_writeNCount(out, sizeof(out), c.norm->data(), 3, c.tableLog)),
              c.expected);
}

// Encodes data with a table normalized from its own histogram; returns the
// description followed by the stream (empty when the encoder returned 0).
Bytes encodeBlock(const Bytes& data, unsigned maxLog, bool lowProb, size_t capacity = 0) {
  unsigned maxSymbol = 0;
  std::vector<unsigned> counts = histogram(data, &maxSymbol);
  unsigned const tableLog = FSE_optimalTableLog(maxLog, data.size(), maxSymbol);
  Norm norm(maxSymbol + 1);
  size_t const r =
      FSE_normalizeCount(norm.data(), tableLog, counts.data(), data.size(), maxSymbol, lowProb);
  EXPECT_FALSE(varn::isError(r));
  if (r == 0) return {};
  std::vector<unsigned> ct(FSE_CTABLE_WORDS(tableLog, maxSymbol));
  std::vector<uint8_t> wksp(FSE_BUILD_CTABLE_WORKSPACE_BYTES(maxSymbol, tableLog));
  EXPECT_EQ(FSE_buildCTable_wksp(ct.data(), norm.data(), maxSymbol, tableLog, wksp.data(),
                                 wksp.size()),
            0u);
  Bytes out(FSE_NCountWriteBound(maxSymbol, tableLog));
  size_t const h = FSE_writeNCount(out.data(), out.size(), norm.data(), maxSymbol, tableLog);
  EXPECT_FALSE(varn::isError(h));
  out.resize(h);
  if (capacity == 0) capacity = FSE_compressBound(data.size());
  GuardedBuffer stream(capacity);
  GuardedBuffer in(data.data(), data.size());
  size_t const s = FSE_compress_usingCTable(stream.data(), capacity, in.data(), in.size(), ct.data());
  EXPECT_FALSE(varn::isError(s));
  if (s == 0) return {};
  out.insert(out.end(), stream.data(), stream.data() + s);
  // The stream is the one the independent (slow) writer produces for these counts.
  if (capacity == FSE_compressBound(data.size()) && data.size() <= 5000) {
    EXPECT_EQ(Bytes(stream.data(), stream.data() + s), varn_test::writeFseStream(data, norm, tableLog));
  }
  return out;
}

Bytes decodeBlock(const Bytes& block, size_t size) {
  Bytes out(size + 8);
  std::vector<unsigned> wksp(varn::fseDecompressWorkspaceSize(12, 255) / 4 + 1);
  size_t const r = FSE_decompress_wksp_bmi2(out.data(), out.size(), block.data(), block.size(), 12,
                                            wksp.data(), wksp.size() * sizeof(unsigned), 0);
  EXPECT_FALSE(varn::isError(r)) << VARN_getErrorString(varn::errorCode(r));
  out.resize(varn::isError(r) ? 0 : r);
  return out;
}

TEST(FseCompress, RoundTripsThroughTheBlockDecoder) {
  std::vector<Bytes> inputs;
  for (size_t size : {size_t(3), size_t(4), size_t(5), size_t(6), size_t(7), size_t(31), size_t(100),
                      size_t(1000), size_t(4097), size_t(128 * 1024)}) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      inputs.push_back(varn_test::makeText(size, seed));
      inputs.push_back(varn_test::makeUniform(size, seed));
      inputs.push_back(varn_test::makeSkewed(size, seed, 0.5));
      inputs.push_back(varn_test::makeSkewed(size, seed, 0.97, 256));
      inputs.push_back(varn_test::makeUniform(size, seed, 2));
    }
    Bytes two(size, 'a');
    two[size / 2] = 'b';
    inputs.push_back(two);
  }
  for (const Bytes& data : inputs) {
    if (std::count(data.begin(), data.end(), data[0]) == long(data.size())) continue;  // RLE
    for (unsigned maxLog : {5u, 9u, 12u}) {
      for (bool lowProb : {true, false}) {
        Bytes const block = encodeBlock(data, maxLog, lowProb);
        ASSERT_FALSE(block.empty()) << data.size();
        ASSERT_EQ(decodeBlock(block, data.size()), data) << data.size() << " log " << maxLog;
      }
    }
  }
}

TEST(FseCompress, SmallInputsAndDestinations) {
  Bytes const data = varn_test::makeText(3000, 5);
  unsigned maxSymbol = 0;
  std::vector<unsigned> counts = histogram(data, &maxSymbol);
  Norm norm(maxSymbol + 1);
  ASSERT_EQ(FSE_normalizeCount(norm.data(), 10, counts.data(), data.size(), maxSymbol, 1), 10u);
  std::vector<unsigned> ct(FSE_CTABLE_WORDS(10, maxSymbol));
  std::vector<uint8_t> wksp(FSE_BUILD_CTABLE_WORKSPACE_BYTES(maxSymbol, 10));
  ASSERT_EQ(FSE_buildCTable_wksp(ct.data(), norm.data(), maxSymbol, 10, wksp.data(), wksp.size()),
            0u);
  uint8_t out[64];
  EXPECT_EQ(FSE_compress_usingCTable(out, sizeof(out), data.data(), 1, ct.data()), 0u);
  EXPECT_EQ(FSE_compress_usingCTable(out, sizeof(out), data.data(), 2, ct.data()), 0u);
  EXPECT_EQ(FSE_compress_usingCTable(out, 8, data.data(), 3, ct.data()), 0u);
  EXPECT_GT(FSE_compress_usingCTable(out, 9 + 4, data.data(), 3, ct.data()), 0u);

  // Every capacity: the full stream or 0, never a write past the end.
  GuardedBuffer full(FSE_compressBound(data.size()));
  size_t const need = FSE_compress_usingCTable(full.data(), full.size(), data.data(), data.size(),
                                               ct.data());
  ASSERT_GT(need, 0u);
  // The writer keeps 8 bytes of room past the kept ones: success needs a
  // capacity of need + 8 or need + 9 (when the end mark completes a byte).
  bool failed = false;
  for (size_t cap = need + 10; cap-- > 0;) {
    GuardedBuffer o(cap);
    size_t const r = FSE_compress_usingCTable(o.data(), cap, data.data(), data.size(), ct.data());
    if (r == 0) {
      failed = true;
      EXPECT_LE(cap, need + 8);
      continue;
    }
    ASSERT_FALSE(failed) << cap;  // once too small, smaller stays too small
    ASSERT_EQ(r, need) << cap;
    ASSERT_EQ(0, std::memcmp(o.data(), full.data(), need));
    EXPECT_GE(cap, need + 8);
  }

  // A table built from other data, where every symbol costs the full table
  // log: destinations near the input size are still never overrun.
  Norm skew(256, 1);
  skew[0] = int16_t(4096 - 255);
  std::vector<unsigned> ct12(FSE_CTABLE_WORDS(12, 255));
  std::vector<uint8_t> wksp12(FSE_BUILD_CTABLE_WORKSPACE_BYTES(255, 12));
  ASSERT_EQ(FSE_buildCTable_wksp(ct12.data(), skew.data(), 255, 12, wksp12.data(), wksp12.size()),
            0u);
  Bytes const noise = varn_test::makeUniform(5000, 3);
  for (size_t cap : {noise.size() + noise.size() / 128 + 12, noise.size() * 3 / 2, noise.size() * 2}) {
    GuardedBuffer o(cap);
    size_t const r = FSE_compress_usingCTable(o.data(), cap, noise.data(), noise.size(), ct12.data());
    if (r) {
      Bytes block = varn_test::writeNCount(skew, 12);
      block.insert(block.end(), o.data(), o.data() + r);
      EXPECT_EQ(decodeBlock(block, noise.size()), noise);
    }
  }
}

TEST(FseBuildCTable, RleAndErrors) {
  // The RLE table codes any number of copies of its symbol in 0 bits: the
  // stream is the end mark alone.
  unsigned rle[FSE_CTABLE_WORDS(0, 200)];
  EXPECT_EQ(FSE_buildCTable_rle(rle, 200), 0u);
  for (size_t n : {size_t(3), size_t(4), size_t(1000), size_t(70000)}) {
    Bytes const data(n, 200);
    uint8_t out[16];
    EXPECT_EQ(FSE_compress_usingCTable(out, sizeof(out), data.data(), n, rle), 1u);
    EXPECT_EQ(out[0], 0x01);
  }

  Norm norm = {16, 8, -1, 7};
  std::vector<unsigned> ct(FSE_CTABLE_WORDS(5, 3));
  std::vector<uint8_t> wksp(FSE_BUILD_CTABLE_WORKSPACE_BYTES(3, 5));
  EXPECT_EQ(wksp.size(), size_t((2 * (32 + 3 + 2) + 8) & ~3));
  EXPECT_EQ(varn::errorCode(FSE_buildCTable_wksp(ct.data(), norm.data(), 3, 5, wksp.data(),
                                                 wksp.size() - 1)),
            VARN_errExcessiveTableLog);
  EXPECT_EQ(FSE_buildCTable_wksp(ct.data(), norm.data(), 3, 5, wksp.data(), wksp.size()), 0u);
  Norm bad = {16, 8, -1, 8};  // 33 cells
  EXPECT_EQ(varn::errorCode(FSE_buildCTable_wksp(ct.data(), bad.data(), 3, 5, wksp.data(),
                                                 wksp.size())),
            VARN_errGeneric);
  EXPECT_EQ(FSE_compressBound(1000), 1000u + 7 + 524);
}

// The encoding table matches the decoding table of the format cell for cell:
// encoding each symbol from every state lands on a state whose decoding cell
// emits that symbol and reads back the written bits.
TEST(FseBuildCTable, InvertsTheDecodingTable) {
  const Norm cases[] = {
      {-1, -1, 30},
      {16, 8, -1, 7},
      {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
      {60, 2, 1, 1},
  };
  for (const Norm& norm : cases) {
    unsigned const tableLog = varn::highBit32(unsigned(sumCells(norm)));
    unsigned const maxSymbol = unsigned(norm.size() - 1);
    std::vector<varn_test::FseRefCell> const dt = varn_test::fseReferenceTable(norm, tableLog);
    std::vector<unsigned> ct(FSE_CTABLE_WORDS(tableLog, maxSymbol));
    std::vector<uint8_t> wksp(FSE_BUILD_CTABLE_WORKSPACE_BYTES(maxSymbol, tableLog));
    ASSERT_EQ(FSE_buildCTable_wksp(ct.data(), norm.data(), maxSymbol, tableLog, wksp.data(),
                                   wksp.size()),
              0u);
    EXPECT_EQ(varn::fseCTableLog(ct.data()), tableLog);
    EXPECT_EQ(varn::fseCTableMaxSymbol(ct.data()), maxSymbol);
    unsigned const size = 1u << tableLog;
    for (unsigned s = 0; s <= maxSymbol; ++s) {
      if (norm[s] == 0) continue;
      for (unsigned u = 0; u < size; ++u) {
        uint8_t buf[32] = {};
        varn::BitWriter w;
        ASSERT_EQ(varn::initWriter(w, buf, sizeof(buf)), 0u);
        varn::FseCState st;
        varn::fseInitCState(st, ct.data(), s);  // sets the table pointers
        st.value = size + u;
        size_t const before = w.bitCount;
        varn::fseEncodeSymbol(w, st, s);
        unsigned const nbBits = unsigned(w.bitCount - before);
        unsigned const bits = unsigned(w.accumulator & ((1u << nbBits) - 1));
        unsigned const next = unsigned(st.value) - size;
        ASSERT_LT(next, size);
        EXPECT_EQ(dt[next].symbol, s);
        EXPECT_EQ(dt[next].nbBits, nbBits);
        EXPECT_EQ(dt[next].newState + bits, u) << "symbol " << s << " state " << u;
      }
    }
  }
}

}  // namespace
