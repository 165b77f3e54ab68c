// Huffman encoding: code lengths against worked cases and the sum rule, the
// canonical values and streams against an independent writer, descriptions
// read back, and block compression decoded back by the Huffman decoders.
// The stream tests run every build of the stream encoder this machine has
// (portable, and BMI2 on x86-64 processors with it): each must write the
// same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "common/cpu.h"
#include "common/error.h"
#include "entropy/huf_compress.h"
#include "support/entropy_writer.h"
#include "support/guarded_buffer.h"
#include "varn_fse.h"
#include "varn_huf.h"

namespace {

using varn_test::Bytes;
using varn_test::GuardedBuffer;
using Table = std::vector<HUF_CElt>;

// Goes into element 0 of a decoding table before a description is read into it. The tables below
// have 4097 elements: this word plus 2^12 cells.
constexpr unsigned kDescriptorFull = 0x0C00000C;  // capacity log 12

// result holds either the table log or an error code, so it has to pass varn::isError before table
// means anything. In table, element 0 holds the table log and symbol s sits at element 1 + s.
struct Built {
  size_t result;
  Table table;
};

// counts must not be empty: the largest symbol is passed as size() - 1, which would wrap. An error
// code comes back in result, so the error tests can use this helper too.
Built build(const std::vector<unsigned>& counts, unsigned maxBits) {
  // Static, so all calls share one workspace and two calls must not overlap. The alignment matters
  // because the builder gives up bytes to align a misaligned workspace, and the size here has none
  // to spare.
  alignas(4) static uint8_t wksp[HUF_BUILD_CTABLE_WORKSPACE_BYTES];
  // The table spans all 256 symbols and starts at zero, so an element beyond the last counted
  // symbol reads as zero unless the builder writes there.
  Built b{0, Table(HUF_CTABLE_ELEMENTS(255), 0)};
  b.result = HUF_buildCTable_wksp(b.table.data(), counts.data(), unsigned(counts.size() - 1),
                                  maxBits, wksp, sizeof(wksp));
  return b;
}

// Entry s is the code length of symbol s in bits, and 0 means that the symbol has no code. n may
// not exceed the number of symbols the table holds.
std::vector<unsigned> lengthsOf(const Table& t, size_t n) {
  std::vector<unsigned> l(n);
  for (size_t s = 0; s < n; ++s) l[s] = HUF_getNbBitsFromCTable(t.data(), unsigned(s));
  return l;
}

// Histogram cut after the largest byte present, so that size() - 1 is the largest symbol, as build
// expects. For example {2, 2, 5} gives {0, 0, 2, 0, 0, 1}.
std::vector<unsigned> countsOf(const Bytes& data) {
  std::vector<unsigned> counts(256, 0);
  for (uint8_t b : data) counts[b]++;
  // The search stops at 0, so empty data still yields one count, a zero, and not an empty vector.
  size_t m = 255;
  while (m > 0 && counts[m] == 0) --m;
  counts.resize(m + 1);
  return counts;
}

// Takes lengths and values from the library's own table, so a mismatch against the independent
// writer points at the stream encoder and not at the building of the code.
varn_test::HuffmanCode codeOf(const Table& t, size_t n) {
  varn_test::HuffmanCode c;
  c.length = lengthsOf(t, n);
  c.value.resize(n);
  for (size_t s = 0; s < n; ++s) c.value[s] = uint32_t(varn::hufEltValue(t[1 + s]));
  return c;
}

TEST(HufBuildCTable, WorkedCases) {
  struct Case {
    std::vector<unsigned> counts;
    unsigned maxBits;
    // Expected both as the return value and in element 0 of the table.
    size_t tableLog;
    std::vector<unsigned> lengths;
    // Left empty where only the lengths are checked. Values given for symbols of length 0 are
    // placeholders and are not compared.
    std::vector<uint32_t> values;
  };
  // Values start at 0 with the longest codes, and moving one bit shorter halves the next free
  // value. For lengths {1, 3, 3, 4, 4, 4, 4}, the 4-bit codes take 0..3, the 3-bit codes start at
  // 4 / 2 = 2 and take 2 and 3, and the 1-bit code gets 4 / 4 = 1.
  const Case cases[] = {
      // Two symbols: two 1-bit codes, the lower symbol takes 0 whatever the counts.
      {{0, 0, 0, 0, 0, 100, 0, 0, 0, 1}, 11, 1, {0, 0, 0, 0, 0, 1, 0, 0, 0, 1},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {{1, 100}, 0, 1, {1, 1}, {0, 1}},
      // A natural tree of depth 6.
      {{32, 16, 8, 4, 2, 1, 1}, 11, 6, {1, 2, 3, 4, 5, 6, 6}, {1, 1, 1, 1, 1, 0, 1}},
      // The same limited to 4 bits: the three longest codes are cut to 4,
      // which overfills the code space by 2 units of 2^-4; the debt is
      // repaid by lengthening symbol 1 from 2 to 3 bits (16 <= 2 * 8).
      {{32, 16, 8, 4, 2, 1, 1}, 4, 4, {1, 3, 3, 4, 4, 4, 4}, {1, 2, 3, 0, 1, 2, 3}},
      // Equal counts: equal lengths, values in increasing symbol order.
      {{5, 5, 5, 5}, 11, 2, {2, 2, 2, 2}, {0, 1, 2, 3}},
      // Counts of 256..511 share one sort bucket, ordered by the quicksort,
      // whose moves decide which of the equal counts 300 get the shorter
      // codes: symbols 0 and 2 (4 bits), not 1 (5 bits).
      {{300, 300, 300, 300, 300, 300, 300, 300, 300, 300, 300, 300, 1000,
        2,   1,   256, 272, 288, 304, 256, 272, 288, 304, 256, 272},
       11, 7, {4, 5, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 3, 7, 7, 5, 5, 5, 4, 6, 5, 5, 4, 5, 5}, {}},
      {{300, 300, 300, 300, 300, 300, 300, 300, 300, 300, 300, 300, 1000,
        2,   1,   256, 272, 288, 304, 256, 272, 288, 304, 256, 272},
       5, 5, {4, 5, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 3, 5, 5, 5, 5, 5, 4, 5, 5, 5, 4, 5, 5}, {}},
  };
  for (const Case& c : cases) {
    Built const b = build(c.counts, c.maxBits);
    ASSERT_EQ(b.result, c.tableLog);
    EXPECT_EQ(b.table[0], c.tableLog);
    EXPECT_EQ(lengthsOf(b.table, c.counts.size()), c.lengths);
    for (size_t s = 0; s < c.counts.size(); ++s) {
      if (c.lengths[s]) {
        if (!c.values.empty()) {
          EXPECT_EQ(varn::hufEltValue(b.table[1 + s]), c.values[s]) << s;
        }
      } else {
        // The whole element has to be zero for an absent symbol, its value as well as its length.
        EXPECT_EQ(b.table[1 + s], 0u) << s;
      }
    }
  }
}

// Kraft sum of the lengths in units of 2^-log: exactly 2^log for a complete code.
uint64_t kraft(const std::vector<unsigned>& lengths, unsigned log) {
  // Lengths {1, 3, 3, 4, 4, 4, 4} at log 4 give 8 + 2 + 2 + 4 * 1 = 16 = 2^4. No length may exceed
  // log, because the unsigned shift count would wrap. Symbols without a code have length 0 and add
  // nothing.
  uint64_t sum = 0;
  for (unsigned l : lengths)
    if (l) sum += uint64_t(1) << (log - l);
  return sum;
}

TEST(HufBuildCTable, DeepTreesAreLimitedAndStayComplete) {
  // Fibonacci counts give a natural tree one level deeper per symbol: n
  // symbols are n - 1 levels deep, so 14 or more need limiting even at 12.
  std::vector<unsigned> fib = {1, 1};
  while (fib.size() < 20) fib.push_back(fib[fib.size() - 1] + fib[fib.size() - 2]);
  // At most 20 symbols are used because the smallest limit below, 5 bits, has room for 32 codes;
  // each pair of n and limit therefore has a valid code.
  for (size_t n : {size_t(14), size_t(15), size_t(20)}) {
    std::vector<unsigned> counts(fib.begin(), fib.begin() + long(n));
    for (unsigned maxBits : {11u, 8u, 6u, 5u}) {
      Built const b = build(counts, maxBits);
      ASSERT_FALSE(varn::isError(b.result)) << n << " " << maxBits;
      // The natural depth, at least 13, is above each limit tried, so the limited code has to use
      // the limit in full.
      ASSERT_EQ(b.result, maxBits) << n << " " << maxBits;
      std::vector<unsigned> const l = lengthsOf(b.table, n);
      // Cutting long codes overfills the code space and the repair lengthens others. A sum above
      // 2^log would be undecodable and one below would leave gaps, so only equality passes.
      EXPECT_EQ(kraft(l, unsigned(b.result)), uint64_t(1) << b.result) << n << " " << maxBits;
      EXPECT_EQ(*std::max_element(l.begin(), l.end()), b.result);
    }
  }
  // 20 Fibonacci symbols are 19 levels deep naturally: with a limit above 12
  // the result would not fit a table.
  std::vector<unsigned> counts(fib.begin(), fib.end());
  // The tree is cut to 13 bits, one more than a table can hold, and the builder reports an error.
  // With 12 the same counts build.
  EXPECT_EQ(varn::errorCode(build(counts, 13).result), VARN_errGeneric);
  EXPECT_EQ(build(counts, 12).result, 12u);
}

// The fixed seed makes each run see the same histograms, so the trial number printed on failure is
// enough to find a case again.
TEST(HufBuildCTable, RandomHistogramsGiveCompleteCanonicalCodes) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 3000; ++trial) {
    size_t const n = 2 + rng() % 255;
    std::vector<unsigned> counts(n, 0);
    for (size_t s = 0; s < n; ++s) {
      // Four shapes of histogram: tiny counts with many ties and gaps, a few powers of two up to
      // 2^19 among small counts for deep trees, a full alphabet with moderate counts, and counts
      // of only 0 and 1.
      switch (trial % 4) {
        case 0: counts[s] = rng() % 3; break;
        case 1: counts[s] = (rng() % 4 == 0) ? 1u << (rng() % 20) : rng() % 5; break;
        case 2: counts[s] = 1 + rng() % 1000; break;
        default: counts[s] = (rng() % 2) ? 1 : 0; break;
      }
    }
    // n is at least 2, so these two increments hit different symbols. They guarantee the two
    // symbols that a code needs, and make n - 1 the largest symbol present.
    counts[n - 1] += 1;
    counts[0] += 1;
    unsigned const cardinality = HUF_cardinality(counts.data(), unsigned(n - 1));
    unsigned const minLog = HUF_minTableLog(cardinality);
    // Draws a limit from 5 to 12 and raises it to the minimum for the alphabet; 256 symbols, for
    // instance, never get less than 9. Without that, large alphabets would fail to build for want
    // of code space.
    unsigned const maxBits = std::max(minLog, 5 + unsigned(rng() % 8));
    Built const b = build(counts, maxBits);
    ASSERT_FALSE(varn::isError(b.result)) << trial;
    unsigned const log = unsigned(b.result);
    ASSERT_LE(log, maxBits);
    std::vector<unsigned> const l = lengthsOf(b.table, n);
    ASSERT_EQ(kraft(l, log), uint64_t(1) << log) << trial;
    // A symbol has a code exactly when it was counted: rare symbols must not be dropped, and
    // absent ones must not take up code space.
    for (size_t s = 0; s < n; ++s) ASSERT_EQ(counts[s] != 0, l[s] != 0) << trial << " " << s;
    for (size_t s = n; s < 256; ++s) ASSERT_EQ(b.table[1 + s], 0u);
    // The canonical values are the ones the format assigns from the weights.
    std::vector<unsigned> weights = varn_test::weightsFromLengths(l);
    weights.resize(n, 0);
    varn_test::HuffmanCode const ref = varn_test::canonicalCode(weights);
    // Symbols of length 0 are skipped, as they have no value to compare.
    for (size_t s = 0; s < n; ++s)
      if (l[s]) {
        ASSERT_EQ(varn::hufEltValue(b.table[1 + s]), ref.value[s]) << trial << " " << s;
      }
    EXPECT_EQ(HUF_validateCTable(b.table.data(), counts.data(), unsigned(n - 1)), 1);
  }
}

TEST(HufBuildCTable, Errors) {
  // Four spare bytes, so that the call below that starts at wksp + 1 and claims 3 extra bytes
  // still ends inside the array.
  alignas(4) uint8_t wksp[HUF_BUILD_CTABLE_WORKSPACE_BYTES + 4];
  std::vector<unsigned> counts(256, 3);
  Table t(257);
  EXPECT_EQ(varn::errorCode(HUF_buildCTable_wksp(t.data(), counts.data(), 255, 11, wksp,
                                                 HUF_BUILD_CTABLE_WORKSPACE_BYTES - 1)),
            VARN_errInsufficientWorkspace);
  // Misaligned by one byte: after aligning, 3 bytes are lost.
  EXPECT_EQ(varn::errorCode(HUF_buildCTable_wksp(t.data(), counts.data(), 255, 11, wksp + 1,
                                                 HUF_BUILD_CTABLE_WORKSPACE_BYTES)),
            VARN_errInsufficientWorkspace);
  // The 3 extra bytes make up for those lost to alignment, so the build succeeds. 256 equal counts
  // then give 8-bit codes.
  EXPECT_EQ(HUF_buildCTable_wksp(t.data(), counts.data(), 255, 11, wksp + 1,
                                 HUF_BUILD_CTABLE_WORKSPACE_BYTES + 3),
            8u);
  // 257 counts make the largest symbol 256, one above what a byte can hold.
  std::vector<unsigned> big(257, 1);
  EXPECT_EQ(varn::errorCode(build(big, 11).result), VARN_errExcessiveMaxSymbol);
  // Fewer than two symbols have no code; 256 symbols do not fit in 7 bits.
  EXPECT_EQ(varn::errorCode(build({0, 0, 7, 0}, 11).result), VARN_errGeneric);
  EXPECT_EQ(varn::errorCode(build({0, 0, 0}, 11).result), VARN_errGeneric);
  EXPECT_EQ(varn::errorCode(build(counts, 7).result), VARN_errGeneric);
  // 2^8 = 256, so a limit of 8 bits is just enough when each code has the full length.
  EXPECT_EQ(build(counts, 8).result, 8u);
}

TEST(HufBuildCTable, HugeTotalsStillBuild) {
  // Totals beyond 2^30 (very large sample sets) are scaled, not miscoded.
  std::vector<unsigned> counts = {4000000000u, 1, 2, 3000000000u, 0, 5};
  Built const b = build(counts, 11);
  ASSERT_FALSE(varn::isError(b.result));
  std::vector<unsigned> const l = lengthsOf(b.table, counts.size());
  EXPECT_EQ(kraft(l, unsigned(b.result)), uint64_t(1) << b.result);
  EXPECT_EQ(l[4], 0u);
  // The most frequent symbol may not get a longer code than one counted once. This also fails if
  // scaling takes the count of 1 down to nothing while symbol 0 keeps its code, since l[1] would
  // then be 0.
  EXPECT_LE(l[0], l[1]);
}

// result is the size of the description or an error code; bytes stays empty on an error.
struct Described {
  size_t result;
  Bytes bytes;
};

// maxSymbol and log must belong to t. The default capacity is more than either form needs: the
// direct form takes at most 65 bytes, and the other has a first byte below 128.
Described describe(const Table& t, unsigned maxSymbol, unsigned log, size_t capacity = 300) {
  alignas(4) static uint8_t wksp[HUF_WRITE_CTABLE_WORKSPACE_BYTES];
  // The writer is told the exact size of a guarded buffer, so a write past the capacity stops the
  // test instead of going unnoticed.
  GuardedBuffer out(capacity);
  Described d;
  d.result = HUF_writeCTable_wksp(out.data(), capacity, t.data(), maxSymbol, log, wksp, sizeof(wksp));
  // The bytes are copied because the guarded buffer goes away on return.
  if (!varn::isError(d.result)) d.bytes.assign(out.data(), out.data() + d.result);
  return d;
}

TEST(HufWriteCTable, DescriptionsReadBackToTheSameTable) {
  std::mt19937 rng(5);
  // Counted so that the end of the test can show that both forms really occurred; otherwise a
  // writer that always chose one form would pass.
  int fseForms = 0, directForms = 0;
  for (int trial = 0; trial < 2000; ++trial) {
    size_t const n = 2 + rng() % 255;
    std::vector<unsigned> counts(n);
    for (size_t s = 0; s < n; ++s)
      counts[s] = (trial % 3 == 0) ? rng() % 2 : (rng() % 5 == 0 ? rng() % 5000 : rng() % 30);
    // Setting the low bit makes the first and last counts nonzero, so there are always two symbols
    // and n - 1 is the largest.
    counts[n - 1] |= 1;
    counts[0] |= 1;
    Built const b = build(counts, 11);
    ASSERT_FALSE(varn::isError(b.result));
    unsigned const maxSymbol = unsigned(n - 1);
    Described const d = describe(b.table, maxSymbol, unsigned(b.result));
    if (varn::isError(d.result)) {
      // Only weights that neither compress nor fit the direct form fail.
      ASSERT_EQ(varn::errorCode(d.result), VARN_errGeneric);
      // The last symbol's weight is implied and not stored, so maxSymbol is also the number of
      // stored weights. The direct form has room for 128.
      ASSERT_GT(maxSymbol, 128u);
      continue;
    }
    // The first byte tells the forms apart: below 128 it belongs to the compressed weights, while
    // from 128 up it is 127 plus the number of weights stored directly.
    if (d.bytes[0] < 128) {
      fseForms++;
      // The compressed form is only worth choosing if it is smaller than the direct one, which
      // packs two weights into a byte.
      EXPECT_LT(size_t(d.bytes[0]), size_t(maxSymbol / 2));
      EXPECT_GE(d.bytes[0], 2);
    } else {
      directForms++;
      std::vector<unsigned> weights = varn_test::weightsFromLengths(lengthsOf(b.table, n));
      EXPECT_EQ(d.bytes, varn_test::writeWeightsHeader(weights, false)) << trial;
    }
    // Filled with a nonzero pattern, so an element that the reader fails to write or clear shows
    // up in the comparison below.
    Table back(257, 0xDEAD);
    // backMax goes in as the largest symbol the table can take and comes out as the largest one
    // described. zeros starts at a value that cannot be a right answer, so the reader has to set
    // it.
    unsigned backMax = 255, zeros = 9;
    ASSERT_EQ(HUF_readCTable(back.data(), &backMax, d.bytes.data(), d.bytes.size(), &zeros),
              d.bytes.size())
        << trial;
    EXPECT_EQ(backMax, maxSymbol);
    // The flag is 1 when some symbol up to the largest has no code, and 0 otherwise.
    EXPECT_EQ(zeros, unsigned(std::count(counts.begin(), counts.end(), 0u) > 0));
    // Elements 0 to n are the header and the n symbols, and must match the table that was built.
    // The rest must have been cleared, whatever was there before.
    for (size_t e = 0; e < 257; ++e) ASSERT_EQ(back[e], e <= n ? b.table[e] : 0) << trial << " " << e;
  }
  EXPECT_GT(fseForms, 100);
  EXPECT_GT(directForms, 100);
}

TEST(HufWriteCTable, FormsAndErrors) {
  // 128 stored weights of 1 (symbols 0..127 at 8 bits) and symbol 128 at
  // 1 bit: one weight value only, so the direct form with header 255.
  std::vector<unsigned> counts(129, 1);
  // The 128 single counts add up to far less than 1000, so symbol 128 takes one half of the code
  // space with 1 bit and the others share the other half at 8 bits each.
  counts[128] = 1000;
  Built const b = build(counts, 11);
  ASSERT_EQ(b.result, 8u);
  Described const d = describe(b.table, 128, 8);
  // One header byte plus 128 weights at two to a byte: 1 + 64 = 65.
  ASSERT_EQ(d.result, 65u);
  EXPECT_EQ(d.bytes[0], 255);
  // A weight is table log + 1 - length, here 8 + 1 - 8 = 1, and each byte holds two of them.
  for (size_t i = 1; i < 65; ++i) EXPECT_EQ(d.bytes[i], 0x11);
  // One byte short and no room at all: both have to be reported as a small destination, not as
  // weights that cannot be described.
  EXPECT_EQ(varn::errorCode(describe(b.table, 128, 8, 64).result), VARN_errDestinationTooSmall);
  EXPECT_EQ(varn::errorCode(describe(b.table, 128, 8, 0).result), VARN_errDestinationTooSmall);

  // 256 equal counts: table log 8, every weight 1, more than 128 weights.
  std::vector<unsigned> flat(256, 4);
  Built const f = build(flat, 11);
  ASSERT_EQ(f.result, 8u);
  EXPECT_EQ(varn::errorCode(describe(f.table, 255, 8).result), VARN_errGeneric);

  // Two symbols: one stored weight.
  Built const two = build({3, 9}, 11);
  Described const dt = describe(two.table, 1, 1);
  // The header is 127 + 1 = 128. The single weight, 1 + 1 - 1 = 1, goes into the high half of the
  // next byte and the low half is zero.
  EXPECT_EQ(dt.bytes, (Bytes{128, 0x10}));

  alignas(4) uint8_t wksp[HUF_WRITE_CTABLE_WORKSPACE_BYTES];
  uint8_t out[64];
  // Unlike the table builder, the description writer reports a short workspace as the generic
  // error.
  EXPECT_EQ(varn::errorCode(HUF_writeCTable_wksp(out, sizeof(out), two.table.data(), 1, 1, wksp,
                                                 HUF_WRITE_CTABLE_WORKSPACE_BYTES - 1)),
            VARN_errGeneric);
  EXPECT_EQ(varn::errorCode(HUF_writeCTable_wksp(out, sizeof(out), two.table.data(), 256, 1, wksp,
                                                 sizeof(wksp))),
            VARN_errExcessiveMaxSymbol);
  // With 0 as the largest symbol there would be no weight to store, as the last one is always
  // implied.
  EXPECT_EQ(varn::errorCode(HUF_writeCTable_wksp(out, sizeof(out), two.table.data(), 0, 1, wksp,
                                                 sizeof(wksp))),
            VARN_errGeneric);
}

TEST(HufReadCTable, Errors) {
  // A valid description of 11 symbols read into a table for 8.
  std::vector<unsigned> counts(11, 5);
  Built const b = build(counts, 11);
  Described const d = describe(b.table, 10, unsigned(b.result));
  Table t(257);
  // maxSymbol states the room in the table on input: 7 allows symbols 0 to 7, but the description
  // reaches symbol 10.
  unsigned maxSymbol = 7, zeros = 0;
  EXPECT_EQ(varn::errorCode(HUF_readCTable(t.data(), &maxSymbol, d.bytes.data(), d.bytes.size(), &zeros)),
            VARN_errInsufficientMaxSymbol);
  // Set again before each read, because the reader also uses this variable for its result.
  maxSymbol = 10;
  EXPECT_EQ(HUF_readCTable(t.data(), &maxSymbol, d.bytes.data(), d.bytes.size(), &zeros),
            d.bytes.size());
  // Corrupt and truncated descriptions are errors from the reader.
  const Bytes bad[] = {{}, {128}, {129, 0xF0}, {140, 0x11, 0x11}, {5, 1, 2}};
  // In order: no header; one weight announced but no byte for it; a weight of 15, too large for a
  // table of at most 12 bits; 13 weights announced, needing 7 bytes, with 2 present; 5 compressed
  // bytes announced with 2 present.
  for (const Bytes& in : bad) {
    maxSymbol = 255;
    // The input sits in a guarded buffer of its exact size, so reading past a truncated
    // description is caught even if an error is returned in the end.
    GuardedBuffer g(in.data(), in.size());
    EXPECT_TRUE(varn::isError(HUF_readCTable(t.data(), &maxSymbol, g.data(), g.size(), &zeros)));
  }
}

TEST(HufTableQueries, SizesAndValidity) {
  std::vector<unsigned> counts = {10, 0, 3, 3, 0, 1};
  Built const b = build(counts, 11);
  std::vector<unsigned> const l = lengthsOf(b.table, counts.size());
  size_t bits = 0;
  for (size_t s = 0; s < counts.size(); ++s) bits += l[s] * counts[s];
  // The estimate is in whole bytes, rounded down, and leaves out the description. Here the codes
  // have 1, 2, 3 and 3 bits: 10 * 1 + 3 * 2 + 3 * 3 + 1 * 3 = 28 bits, so 3 bytes.
  EXPECT_EQ(HUF_estimateCompressedSize(b.table.data(), counts.data(), 5), bits / 8);
  EXPECT_EQ(HUF_cardinality(counts.data(), 5), 4u);
  // The minimum is one bit more than equal-length codes would need: 4 symbols fit in 2 bits and
  // 256 in 8. The builder itself accepts the smaller limit, as the 8-bit tables above show.
  EXPECT_EQ(HUF_minTableLog(4), 3u);
  EXPECT_EQ(HUF_minTableLog(256), 9u);
  EXPECT_EQ(HUF_validateCTable(b.table.data(), counts.data(), 5), 1);
  std::vector<unsigned> more = counts;
  more[4] = 1;  // no code for symbol 4
  EXPECT_EQ(HUF_validateCTable(b.table.data(), more.data(), 5), 0);
  more.resize(200, 0);
  // Takes back the change above, so that symbol 150 is the only one without a code in the next
  // check.
  more[4] = 0;
  more[150] = 2;  // beyond the table's symbols: cleared elements, no code
  EXPECT_EQ(HUF_validateCTable(b.table.data(), more.data(), 199), 0);
  EXPECT_EQ(HUF_compressBound(1000), 1000u + 3 + 137);
}

TEST(HufOptimalTableLog, QuickFormulaAndSearch) {
  alignas(8) static uint8_t wksp[HUF_BUILD_CTABLE_WORKSPACE_BYTES];
  Table scratch(257);
  Bytes const text = varn_test::makeText(20000, 3);
  std::vector<unsigned> counts = countsOf(text);
  unsigned const maxSymbol = unsigned(counts.size() - 1);
  for (unsigned maxLog : {8u, 11u, 12u}) {
    // Without the search flag the answer has to equal the FSE formula with 1 as its last argument;
    // the counts should make no difference.
    EXPECT_EQ(HUF_optimalTableLog(maxLog, text.size(), maxSymbol, wksp, sizeof(wksp),
                                  scratch.data(), counts.data(), 0),
              FSE_optimalTableLog_internal(maxLog, text.size(), maxSymbol, 1));
    unsigned const searched = HUF_optimalTableLog(maxLog, text.size(), maxSymbol, wksp, sizeof(wksp),
                                                  scratch.data(), counts.data(),
                                                  VARN_hufFlagSearchTableLog);
    // A searched log may not fall below the minimum for the alphabet nor exceed the maximum, even
    // though the search is free to pick anything between.
    EXPECT_GE(searched, HUF_minTableLog(HUF_cardinality(counts.data(), maxSymbol)));
    EXPECT_LE(searched, maxLog);
  }
  // An alphabet that needs more bits than allowed: the maximum is returned.
  std::vector<unsigned> flat(256, 10);
  // 256 symbols have a minimum of 9, above the maximum of 7, so the search has no log to try.
  EXPECT_EQ(HUF_optimalTableLog(7, 2560, 255, wksp, sizeof(wksp), scratch.data(), flat.data(),
                                VARN_hufFlagSearchTableLog),
            7u);
}

// ---------------------------------------------------------------------------
// Streams.

struct Decoder {
  // One descriptor element plus 2^12 cells, enough for the largest table log, 12.
  std::vector<HUF_DTable> dtable = std::vector<HUF_DTable>(4097);
  alignas(8) uint8_t wksp[4096];

  // Reads the description with each table kind and decodes the payload.
  Bytes decode(const Bytes& description, const uint8_t* payload, size_t payloadSize, size_t size,
               bool four, bool x2) {
    // Set on each call because one Decoder serves both table kinds in turn, and a read must not
    // depend on what the last one left in element 0.
    dtable[0] = kDescriptorFull;
    size_t const h = x2 ? HUF_readDTableX2_wksp(dtable.data(), description.data(),
                                                description.size(), wksp, sizeof(wksp), 0)
                        : HUF_readDTableX1_wksp(dtable.data(), description.data(),
                                                description.size(), wksp, sizeof(wksp), 0);
    // The reader must use up the whole description, no more and no less, because the payload
    // starts right after it in a block. EXPECT is used since a fatal ASSERT cannot be used in a
    // function that returns a value.
    EXPECT_EQ(h, description.size());
    Bytes out(size);
    size_t const r = four ? HUF_decompress4X_usingDTable(out.data(), size, payload, payloadSize,
                                                         dtable.data(), 0)
                          : HUF_decompress1X_usingDTable(out.data(), size, payload, payloadSize,
                                                         dtable.data(), 0);
    EXPECT_EQ(r, size) << (varn::isError(r) ? VARN_getErrorString(varn::errorCode(r)) : "");
    return out;
  }
};

// 12 is the smallest size that four streams accept and 13 does not divide evenly among them. 128
// KiB is the largest block that the block functions take.
std::vector<Bytes> streamInputs() {
  std::vector<Bytes> inputs;
  for (size_t size : {size_t(2), size_t(12), size_t(13), size_t(100), size_t(1000), size_t(4099),
                      size_t(128 * 1024)}) {
    for (uint32_t seed = 1; seed <= 2; ++seed) {
      inputs.push_back(varn_test::makeText(size, seed));
      inputs.push_back(varn_test::makeSkewed(size, seed, 0.6));
      inputs.push_back(varn_test::makeSkewed(size, seed, 0.98));
      inputs.push_back(varn_test::makeUniform(size, seed, 2));
    }
    Bytes all(size);
    // 7 is odd, so 256 successive positions give 256 different bytes, and i / 256 shifts the
    // pattern from one run of 256 to the next. Sizes below 256 get as many different values as
    // they have bytes.
    for (size_t i = 0; i < size; ++i) all[i] = uint8_t(i * 7 + i / 256);
    inputs.push_back(all);  // every byte value
  }
  return inputs;
}

// The builds of the stream encoder that this machine runs.
std::vector<varn::Isa> encoderBuilds() {
  std::vector<varn::Isa> builds{varn::Isa::portable};
  // Checked at run time, because executing BMI2 instructions on a processor without them would
  // crash the test.
  if (varn::detectCpuFeatures().has(varn::Isa::bmi2)) builds.push_back(varn::Isa::bmi2);
  return builds;
}

// Names the build to run, while the HUF_compress functions take only flags. This lets a test
// compare the builds on one machine.
size_t encodeStreams(bool four, varn::Isa isa, void* dst, size_t cap, const uint8_t* src, size_t size,
                     const Table& t) {
  return four ? varn::hufCompress4X(dst, cap, src, size, t.data(), isa)
              : varn::hufCompress1X(dst, cap, src, size, t.data(), isa);
}

TEST(HufCompressUsingCTable, StreamsMatchTheIndependentWriterAndDecode) {
  Decoder dec;
  for (const Bytes& data : streamInputs()) {
    std::vector<unsigned> const counts = countsOf(data);
    // Data with a single byte value has no Huffman code, so there is nothing to encode.
    if (HUF_cardinality(counts.data(), unsigned(counts.size() - 1)) < 2) continue;
    for (unsigned maxBits : {6u, 8u, 9u, 10u, 11u, 12u}) {
      Built const b = build(counts, maxBits);
      if (varn::isError(b.result)) continue;  // alphabet too large for maxBits
      unsigned const maxSymbol = unsigned(counts.size() - 1);
      Described const d = describe(b.table, maxSymbol, unsigned(b.result));
      if (varn::isError(d.result)) continue;  // table log 8 over 256 symbols
      varn_test::HuffmanCode const code = codeOf(b.table, counts.size());
      // One counter covers both choices: the low bit selects four streams and v / 2 the build.
      // With two builds, v = 3 means four streams on the second one.
      for (int v = 0; v < 2 * int(encoderBuilds().size()); ++v) {
        bool const four = v & 1;
        varn::Isa const isa = encoderBuilds()[size_t(v / 2)];
        if (four && data.size() < 12) continue;
        size_t const cap = HUF_compressBound(data.size());
        GuardedBuffer out(cap);
        // The input is guarded as well, so an encoder that reads beyond its source is caught too.
        GuardedBuffer in(data.data(), data.size());
        size_t const r = encodeStreams(four, isa, out.data(), cap, in.data(), in.size(), b.table);
        ASSERT_GT(r, 0u) << data.size() << " isa " << int(isa);
        Bytes const payload(out.data(), out.data() + r);
        // The largest inputs are not compared with the reference writer, only decoded back.
        if (data.size() <= 5000) {
          Bytes const ref = four ? varn_test::writeHuffman4Streams(data, code)
                                 : varn_test::writeHuffmanStream(data.data(), data.size(), code);
          ASSERT_EQ(payload, ref) << data.size() << " bits " << maxBits << " four " << four << " isa " << int(isa);
        }
        // Both table kinds have to decode the same payload, so an encoder fault cannot hide behind
        // a matching quirk in one decoder.
        for (bool x2 : {false, true}) {
          ASSERT_EQ(dec.decode(d.bytes, payload.data(), payload.size(), data.size(), four, x2), data)
              << data.size() << " bits " << maxBits << " four " << four << " x2 " << x2;
        }
      }
    }
  }
}

// Every capacity gives either exactly the full payload or 0, and never a
// write past the end (the destination ends at a guard page), in every build.
TEST(HufCompressUsingCTable, TightDestinations) {
  for (size_t size : {size_t(0), size_t(1), size_t(11), size_t(12), size_t(50), size_t(3000)}) {
    Bytes const data = varn_test::makeText(size, 9);
    // The table comes from a larger sample because the shortest inputs, of 0 and 1 bytes, have too
    // few symbols to build one from.
    Bytes const sample = varn_test::makeText(5000, 9);
    Built const b = build(countsOf(sample), 11);
    for (bool four : {false, true}) {
      // The reference payload is written with room to spare, so a tight destination plays no part
      // in it.
      Bytes full(HUF_compressBound(size) + 64);
      size_t const need = four ? HUF_compress4X_usingCTable(full.data(), full.size(), data.data(),
                                                            size, b.table.data(), 0)
                               : HUF_compress1X_usingCTable(full.data(), full.size(), data.data(),
                                                            size, b.table.data(), 0);
      // Below 12 bytes four streams are declined at any capacity, so there is no payload to
      // compare.
      if (four && size < 12) {
        EXPECT_EQ(need, 0u);
        continue;
      }
      // This holds for size 0 too: one stream gives a payload even for empty input, which keeps 0
      // free to mean that nothing was written.
      ASSERT_GT(need, 0u);
      // Runs from need + 39 down to 0, since the capacity is decremented before the body uses it.
      for (size_t cap = need + 40; cap-- > 0;) {
        for (varn::Isa const isa : encoderBuilds()) {
          GuardedBuffer out(cap);
          size_t const r = encodeStreams(four, isa, out.data(), cap, data.data(), size, b.table);
          // 0 is accepted even where the payload would have fitted, as an encoder may want some
          // room beyond it. What is ruled out is a partial or different result.
          if (r == 0) continue;
          ASSERT_EQ(r, need) << size << " " << cap << " isa " << int(isa);
          ASSERT_EQ(0, std::memcmp(out.data(), full.data(), r));
        }
      }
    }
  }
}

TEST(HufCompressUsingCTable, FourStreamLayout) {
  Bytes const data = varn_test::makeText(12, 2);
  std::vector<unsigned> const counts = countsOf(data);
  Built const b = build(counts, 11);
  varn_test::HuffmanCode const code = codeOf(b.table, counts.size());
  uint8_t out[256];
  size_t const r = HUF_compress4X_usingCTable(out, sizeof(out), data.data(), 12, b.table.data(), 0);
  ASSERT_GT(r, 6u);
  // The payload starts with three 16-bit little-endian sizes, 6 bytes in all. The fourth size is
  // not stored, as it follows from the total.
  size_t offset = 6;
  for (int i = 0; i < 4; ++i) {
    // 12 bytes split into four runs of 3, each of which is a complete stream of its own under the
    // same code.
    Bytes const ref = varn_test::writeHuffmanStream(data.data() + 3 * i, 3, code);
    if (i < 3) {
      EXPECT_EQ(size_t(out[2 * i] | (out[2 * i + 1] << 8)), ref.size());
    }
    EXPECT_EQ(Bytes(out + offset, out + offset + ref.size()), ref) << i;
    offset += ref.size();
  }
  // The fourth stream has to end exactly at the returned size, which is how a decoder finds its
  // length.
  EXPECT_EQ(offset, r);
  EXPECT_EQ(HUF_compress4X_usingCTable(out, sizeof(out), data.data(), 11, b.table.data(), 0), 0u);
  // A capacity that is too small gives 0 here, not an error code.
  EXPECT_EQ(HUF_compress4X_usingCTable(out, 16, data.data(), 12, b.table.data(), 0), 0u);
  EXPECT_EQ(HUF_compress1X_usingCTable(out, 8, data.data(), 12, b.table.data(), 0), 0u);
}

// ---------------------------------------------------------------------------
// Block compression.

struct Repeat {
  // Exactly the required size, so the error test can pass one byte less and expect a refusal.
  alignas(8) uint8_t wksp[HUF_COMPRESS_WORKSPACE_BYTES];
  std::vector<HUF_DTable> dtable = std::vector<HUF_DTable>(4097);
  alignas(8) uint8_t dwksp[4096];

  // Returns an error code, 0 for input to be stored another way, 1 when the block is one repeated
  // byte, now in dst[0], or else the size of the block. With prev and reuse left null, no table is
  // carried between calls.
  size_t compress(bool four, void* dst, size_t cap, const Bytes& data, HUF_CElt* prev = nullptr,
                  HuffmanTableReuse* reuse = nullptr, int flags = 0, unsigned maxSymbol = 255,
                  unsigned log = 11) {
    return four ? HUF_compress4X_repeat(dst, cap, data.data(), data.size(), maxSymbol, log, wksp,
                                        sizeof(wksp), prev, reuse, flags)
                : HUF_compress1X_repeat(dst, cap, data.data(), data.size(), maxSymbol, log, wksp,
                                        sizeof(wksp), prev, reuse, flags);
  }

  // src must be a whole block, description first and then payload. A block that reuses a previous
  // table has no description and cannot be read here.
  Bytes decompress(bool four, const uint8_t* src, size_t size, size_t outSize) {
    dtable[0] = kDescriptorFull;
    Bytes out(outSize);
    size_t const r = four ? HUF_decompress4X_hufOnly_wksp(dtable.data(), out.data(), outSize, src,
                                                          size, dwksp, sizeof(dwksp), 0)
                          : HUF_decompress1X_DCtx_wksp(dtable.data(), out.data(), outSize, src,
                                                       size, dwksp, sizeof(dwksp), 0);
    EXPECT_EQ(r, outSize) << (varn::isError(r) ? VARN_getErrorString(varn::errorCode(r)) : "");
    return out;
  }
};

TEST(HufCompressRepeat, RoundTripsOrDeclines) {
  Repeat rep;
  for (const Bytes& data : streamInputs()) {
    for (bool four : {false, true}) {
      for (int flags : {0, int(VARN_hufFlagSearchTableLog), int(VARN_hufFlagSuspectIncompressible)}) {
        size_t const cap = HUF_compressBound(data.size());
        GuardedBuffer out(cap);
        size_t const r = rep.compress(four, out.data(), cap, data, nullptr, nullptr, flags);
        ASSERT_FALSE(varn::isError(r)) << data.size();
        if (r <= 1) continue;  // stored raw by the caller
        // A compressed block has to save at least 2 bytes. For the 2-byte inputs that leaves only
        // results of 0 or 1, which were skipped above.
        ASSERT_LT(r, data.size() - 1);
        ASSERT_EQ(rep.decompress(four, out.data(), r, data.size()), data)
            << data.size() << " four " << four << " flags " << flags;
      }
    }
  }
}

TEST(HufCompressRepeat, OneRepeatedByteAndIncompressibleInputs) {
  Repeat rep;
  uint8_t out[512];
  for (bool four : {false, true}) {
    Bytes const same(1000, 'x');
    std::memset(out, 0, sizeof(out));
    EXPECT_EQ(rep.compress(four, out, sizeof(out), same), 1u);
    EXPECT_EQ(out[0], 'x');
    // A single byte counts as a run of length 1.
    EXPECT_EQ(rep.compress(four, out, sizeof(out), Bytes(1, 'q')), 1u);
    // 200 bytes, no value more than 5 times: 5 <= 200 / 128 + 4.
    Bytes flat(200);
    // Takes each value from 0 to 199 exactly once, for example i = 41 gives 1 * 5 + 1 = 6. The
    // largest count is therefore 1, well within the bound of 5.
    for (size_t i = 0; i < 200; ++i) flat[i] = uint8_t(i % 40 * 5 + i / 40);
    EXPECT_EQ(rep.compress(four, out, sizeof(out), flat), 0u);
    EXPECT_EQ(rep.compress(four, out, sizeof(out), Bytes()), 0u);
    // Even a repeated byte needs one byte of room, so no capacity gives 0 and not 1.
    EXPECT_EQ(rep.compress(four, out, 0, same), 0u);
    // A destination too small for any payload.
    Bytes const text = varn_test::makeText(400, 1);
    EXPECT_EQ(rep.compress(four, out, 40, text), 0u);
  }
}

// Too small a destination for the description or the payload is "store it
// another way" (0), never an error, at every capacity.
TEST(HufCompressRepeat, SmallDestinationsGiveZeroNotErrors) {
  Repeat rep;
  const Bytes inputs[] = {
      {0x0c, 0x0c, 0x0c, 0x0c, 0x0a, 0x8f, 0x0c, 0x8f},  // weights of 143 symbols
      varn_test::makeText(300, 3),
      varn_test::makeSkewed(2000, 3, 0.8),
  };
  for (const Bytes& data : inputs) {
    for (bool four : {false, true}) {
      for (unsigned log : {5u, 11u}) {
        // Trying each capacity puts the end of the buffer at each point of the description, the
        // stream sizes and the payload in turn.
        for (size_t cap = 0; cap <= HUF_compressBound(data.size()); ++cap) {
          GuardedBuffer out(cap);
          size_t const r = rep.compress(four, out.data(), cap, data, nullptr, nullptr, 0, 255, log);
          ASSERT_FALSE(varn::isError(r)) << data.size() << " cap " << cap;
          // Whenever a block does come out, it must be complete, so it is decoded and not just
          // checked for its size.
          if (r > 1) {
            ASSERT_EQ(rep.decompress(four, out.data(), r, data.size()), data) << cap;
          }
        }
      }
    }
  }
}

TEST(HufCompressRepeat, SuspectIncompressibleSamplesTheEnds) {
  // Compressible middle, noise in the first and last 4 KiB.
  Bytes data = varn_test::makeText(60000, 4);
  Bytes const noise = varn_test::makeUniform(8192, 4);
  std::copy(noise.begin(), noise.begin() + 4096, data.begin());
  std::copy(noise.begin() + 4096, noise.end(), data.end() - 4096);
  Repeat rep;
  std::vector<uint8_t> out(HUF_compressBound(data.size()));
  // The same data compresses when the whole histogram is used, so the 0 below comes from sampling
  // the ends and not from the data as a whole.
  EXPECT_GT(rep.compress(true, out.data(), out.size(), data), 1u);
  EXPECT_EQ(rep.compress(true, out.data(), out.size(), data, nullptr, nullptr,
                         VARN_hufFlagSuspectIncompressible),
            0u);
}

TEST(HufCompressRepeat, TableReuse) {
  Repeat rep;
  Bytes const first = varn_test::makeText(20000, 1);
  Bytes const second = varn_test::makeText(3000, 2);
  std::vector<uint8_t> out(HUF_compressBound(first.size()));
  Table prev(257, 0);
  // Goes in as what is known of prev and comes out as what became of it, so the test sets it again
  // before each later call.
  HuffmanTableReuse reuse = VARN_reuseNone;

  // A new table is copied out and the state says it is not yet usable.
  size_t const r1 = rep.compress(true, out.data(), out.size(), first, prev.data(), &reuse);
  ASSERT_GT(r1, 1u);
  EXPECT_EQ(reuse, VARN_reuseNone);
  ASSERT_EQ(rep.decompress(true, out.data(), r1, first.size()), first);
  unsigned desc = 255, zeros = 0;
  Table fromDesc(257);
  size_t const h = HUF_readCTable(fromDesc.data(), &desc, out.data(), r1, &zeros);
  ASSERT_FALSE(varn::isError(h));
  // prev has to hold the very codes that the block's description gives, or a later block that
  // reuses it could not be decoded. The header element is left out of this check.
  for (unsigned s = 0; s <= desc; ++s) ASSERT_EQ(prev[1 + s], fromDesc[1 + s]);

  // reuseValid + preferReuse: the previous table, no description, even for
  // data a fresh table would code better.
  Table prevCopy = prev;
  reuse = VARN_reuseValid;
  size_t const r2 = rep.compress(true, out.data(), out.size(),
                                 Bytes(second.begin(), second.end()), prev.data(), &reuse,
                                 VARN_hufFlagPreferReuse);
  ASSERT_GT(r2, 1u);
  EXPECT_EQ(reuse, VARN_reuseValid);
  EXPECT_EQ(prev, prevCopy);
  std::vector<uint8_t> direct(out.size());
  // Encoding directly with prev gives the same size and bytes, which shows that the block is
  // payload only.
  EXPECT_EQ(HUF_compress4X_usingCTable(direct.data(), direct.size(), second.data(), second.size(),
                                       prev.data(), 0),
            r2);
  EXPECT_EQ(0, std::memcmp(direct.data(), out.data(), r2));

  // reuseCheck with a byte the previous table cannot code: a new table.
  Bytes withNew = second;
  // Reusing the previous table would lose this byte, so the check has to override preferReuse.
  withNew[100] = 0xF7;
  reuse = VARN_reuseCheck;
  size_t const r3 = rep.compress(true, out.data(), out.size(), withNew, prev.data(), &reuse,
                                 VARN_hufFlagPreferReuse);
  ASSERT_GT(r3, 1u);
  EXPECT_EQ(reuse, VARN_reuseNone);
  // prev now holds the new table, since the old one had no code for this byte.
  EXPECT_NE(HUF_getNbBitsFromCTable(prev.data(), 0xF7), 0u);
  EXPECT_EQ(rep.decompress(true, out.data(), r3, withNew.size()), withNew);

  // reuseCheck without preferReuse: the previous table wins when its
  // estimate is within the description size of the new one.
  prev = prevCopy;
  // Either table may win here, depending on the sizes, so the test accepts both results and uses
  // the state left behind to tell which one it has to match.
  reuse = VARN_reuseCheck;
  size_t const r4 = rep.compress(false, out.data(), out.size(), second, prev.data(), &reuse);
  ASSERT_GT(r4, 1u);
  std::vector<uint8_t> oneStream(out.size());
  size_t const withPrev = HUF_compress1X_usingCTable(oneStream.data(), oneStream.size(),
                                                     second.data(), second.size(), prev.data(), 0);
  if (reuse == VARN_reuseCheck) {
    EXPECT_EQ(r4, withPrev);  // reused: payload only
  } else {
    EXPECT_EQ(reuse, VARN_reuseNone);
    EXPECT_EQ(rep.decompress(false, out.data(), r4, second.size()), second);
  }
}

TEST(HufCompressRepeat, Errors) {
  Repeat rep;
  uint8_t out[64];
  Bytes const text = varn_test::makeText(1000, 1);
  EXPECT_EQ(varn::errorCode(HUF_compress4X_repeat(out, sizeof(out), text.data(), text.size(), 255,
                                                  11, rep.wksp, sizeof(rep.wksp) - 1, nullptr,
                                                  nullptr, 0)),
            VARN_errInsufficientWorkspace);
  // One byte over the largest block. The size is refused even though the data is a single repeated
  // byte, which would otherwise give 1.
  EXPECT_EQ(varn::errorCode(rep.compress(true, out, sizeof(out), Bytes(128 * 1024 + 1, 'a'))),
            VARN_errWrongSourceSize);
  // 13 is above the largest table log, 12, and is refused before any table is built.
  EXPECT_EQ(varn::errorCode(rep.compress(true, out, sizeof(out), text, nullptr, nullptr, 0, 255, 13)),
            VARN_errExcessiveTableLog);
  EXPECT_EQ(varn::errorCode(rep.compress(true, out, sizeof(out), text, nullptr, nullptr, 0, 256)),
            VARN_errExcessiveMaxSymbol);
  // A byte above the allowed largest symbol.
  EXPECT_EQ(varn::errorCode(rep.compress(true, out, sizeof(out), text, nullptr, nullptr, 0, 100)),
            VARN_errInsufficientMaxSymbol);
}

}  // namespace
