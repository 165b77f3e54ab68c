// Byte histograms: every counting function against a plain count, the
// largest-symbol contract, workspace checks and the range check.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/error.h"
#include "support/entropy_writer.h"
#include "support/guarded_buffer.h"
#include "varn_hist.h"

namespace {

using varn_test::Bytes;
using varn_test::GuardedBuffer;

// Reference result for one input. counts runs from symbol 0 to the allowed maximum, and both other
// fields stay 0 for empty data.
struct Expected {
  std::vector<unsigned> counts;
  unsigned largestSymbol;
  unsigned largestCount;
};

// Indexes counts by byte without a bounds check, so no byte of data may exceed allowed. The loop
// runs upwards, so the last nonzero slot it meets is the largest symbol: "aab" with 255 allowed
// gives symbol 98 and count 2.
Expected plainCount(const Bytes& data, unsigned allowed) {
  Expected e{std::vector<unsigned>(allowed + 1, 0), 0, 0};
  for (uint8_t b : data) e.counts[b]++;
  for (unsigned s = 0; s <= allowed; ++s) {
    if (e.counts[s]) e.largestSymbol = s;
    if (e.counts[s] > e.largestCount) e.largestCount = e.counts[s];
  }
  return e;
}

// Failure messages print these values as int, from 0 for simple to 4 for plain, so reordering them
// changes what a logged number means.
enum class Fn { simple, fastWksp, wksp, fast, plain };

// The workspace is static and not cleared between calls, so each function must cope with whatever
// an earlier run left there.
size_t run(Fn fn, unsigned* counts, unsigned* maxSymbol, const void* src, size_t size) {
  alignas(4) static unsigned workspace[HIST_WORKSPACE_U32];
  switch (fn) {
    case Fn::simple: return HIST_count_simple(counts, maxSymbol, src, size);
    case Fn::fastWksp:
      return HIST_countFast_wksp(counts, maxSymbol, src, size, workspace, sizeof(workspace));
    case Fn::wksp: return HIST_count_wksp(counts, maxSymbol, src, size, workspace, sizeof(workspace));
    case Fn::fast: return HIST_countFast(counts, maxSymbol, src, size);
    case Fn::plain: return HIST_count(counts, maxSymbol, src, size);
  }
  return 0;
}

TEST(Hist, EveryFunctionMatchesAPlainCount) {
  std::vector<Bytes> inputs;
  // 1499, 1500 and 1501 straddle the size from which the fast form needs its workspace.
  for (size_t size : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), size_t(1499),
                      size_t(1500), size_t(1501), size_t(4103), size_t(128 * 1024)}) {
    inputs.push_back(varn_test::makeText(size, unsigned(size)));
    inputs.push_back(varn_test::makeUniform(size, unsigned(size) + 1));
    inputs.push_back(varn_test::makeSkewed(size, unsigned(size) + 2, 0.7, 40));
    inputs.push_back(Bytes(size, 0xFF));
    // Only symbol 0 occurs, so the second allowed value is 0 and counts shrinks to a single entry.
    inputs.push_back(Bytes(size, 0));
  }
  for (const Bytes& data : inputs) {
    GuardedBuffer in(data.data(), data.size());
    // Counted with 255 allowed, since the largest byte is not yet known and plainCount needs a
    // slot for every byte.
    unsigned const present = plainCount(data, 255).largestSymbol;
    for (Fn fn : {Fn::simple, Fn::fastWksp, Fn::wksp, Fn::fast, Fn::plain}) {
      // Allowed = 255, and allowed = exactly the largest value present.
      for (unsigned allowed : {255u, present}) {
        Expected const e = plainCount(data, allowed);
        // The filler is nonzero so that a slot the function fails to clear or write shows up in
        // the comparison with the reference.
        std::vector<unsigned> counts(allowed + 1, 12345);
        // Passes the limit in and the largest symbol found out, so it must be set again before
        // every call.
        unsigned maxSymbol = allowed;
        size_t const r = run(fn, counts.data(), &maxSymbol, in.data(), in.size());
        ASSERT_FALSE(varn::isError(r)) << int(fn) << " size " << data.size();
        EXPECT_EQ(r, e.largestCount) << int(fn) << " size " << data.size();
        EXPECT_EQ(maxSymbol, e.largestSymbol) << int(fn);
        ASSERT_EQ(counts, e.counts) << int(fn) << " size " << data.size();
      }
    }
  }
}

TEST(Hist, SmallCasesFromTheContract) {
  unsigned counts[256];
  unsigned maxSymbol = 255;
  EXPECT_EQ(HIST_count_simple(counts, &maxSymbol, "", 0), 0u);
  EXPECT_EQ(maxSymbol, 0u);

  // The empty count above lowered this to 0, which would no longer allow the letters below.
  maxSymbol = 255;
  EXPECT_EQ(HIST_count_simple(counts, &maxSymbol, "aab", 3), 2u);
  EXPECT_EQ(maxSymbol, 98u);
  EXPECT_EQ(counts[97], 2u);
  EXPECT_EQ(counts[98], 1u);

  // Empty source through the four-table path (allowed below 255).
  maxSymbol = 10;
  EXPECT_EQ(HIST_count(counts, &maxSymbol, "", 0), 0u);
  EXPECT_EQ(maxSymbol, 0u);
  for (unsigned s = 0; s <= 10; ++s) EXPECT_EQ(counts[s], 0u);
}

TEST(Hist, RangeCheckOfCountWksp) {
  alignas(4) unsigned workspace[HIST_WORKSPACE_U32];
  // One size on each side of 1500 bytes.
  for (size_t size : {size_t(5), size_t(3000)}) {
    Bytes data(size, 3);
    // A single byte sits just one above the allowed 10, and counts has no slot for it.
    data[size / 2] = 11;
    unsigned counts[11];
    for (unsigned& c : counts) c = 777;
    unsigned maxSymbol = 10;
    size_t const r =
        HIST_count_wksp(counts, &maxSymbol, data.data(), size, workspace, sizeof(workspace));
    EXPECT_EQ(varn::errorCode(r), VARN_errInsufficientMaxSymbol) << size;
    for (unsigned c : counts) EXPECT_EQ(c, 777u);  // not written
    // Allowed 11 takes it.
    unsigned counts12[12];
    maxSymbol = 11;
    // All bytes but one are 3, so the largest count is 4 for size 5 and 2999 for size 3000.
    EXPECT_EQ(HIST_count_wksp(counts12, &maxSymbol, data.data(), size, workspace,
                              sizeof(workspace)),
              size - 1);
    EXPECT_EQ(maxSymbol, 11u);
  }
  // With allowed 255 no content fails.
  Bytes const all = varn_test::makeUniform(5000, 9);
  unsigned counts[256];
  unsigned maxSymbol = 255;
  EXPECT_FALSE(varn::isError(
      HIST_count_wksp(counts, &maxSymbol, all.data(), all.size(), workspace, sizeof(workspace))));
}

TEST(Hist, WorkspaceChecks) {
  // The 8 spare bytes keep a full-size workspace at raw + 4 inside the array, and the 8-byte
  // alignment makes each offset below misaligned by a known amount.
  alignas(8) unsigned char raw[HIST_WORKSPACE_BYTES + 8];
  Bytes const data = varn_test::makeText(2000, 3);
  unsigned counts[256];
  unsigned maxSymbol = 255;
  struct Case {
    void* workspace;
    size_t size;
    VARN_ErrorKind expected;
  };
  // Each failing case breaks one condition: the first two have the full size but the wrong
  // alignment, the third is aligned but one byte short. The last shows that 4-byte alignment is
  // enough.
  const Case cases[] = {
      {raw + 1, HIST_WORKSPACE_BYTES, VARN_errGeneric},
      {raw + 2, HIST_WORKSPACE_BYTES, VARN_errGeneric},
      {raw, HIST_WORKSPACE_BYTES - 1, VARN_errInsufficientWorkspace},
      {raw + 4, HIST_WORKSPACE_BYTES, VARN_errNone},
  };
  for (const Case& c : cases) {
    maxSymbol = 255;
    // Uses all 2000 bytes, because a shorter input below 1500 would not look at the workspace.
    EXPECT_EQ(varn::errorCode(HIST_countFast_wksp(counts, &maxSymbol, data.data(), data.size(),
                                                  c.workspace, c.size)),
              c.expected);
    maxSymbol = 255;
    // Only 10 bytes here: unlike the fast form, this one checks its workspace for short inputs
    // too.
    EXPECT_EQ(varn::errorCode(
                  HIST_count_wksp(counts, &maxSymbol, data.data(), 10, c.workspace, c.size)),
              c.expected);
  }
  // Below 1500 bytes the fast form needs no workspace at all.
  maxSymbol = 255;
  EXPECT_EQ(HIST_countFast_wksp(counts, &maxSymbol, data.data(), 1499, nullptr, 0),
            plainCount(Bytes(data.begin(), data.begin() + 1499), 255).largestCount);
}

TEST(Hist, CountsMayShareTheWorkspace) {
  alignas(4) unsigned workspace[HIST_WORKSPACE_U32];
  Bytes const data = varn_test::makeText(10000, 4);
  Expected const e = plainCount(data, 255);
  // Offsets are in unsigned entries, not bytes. The 256 counts lie over the start, the second
  // quarter and entries 768 to 1023 of the workspace, so the function must finish reading its
  // tables there before results replace them.
  for (unsigned offset : {0u, 256u, 768u}) {
    unsigned maxSymbol = 255;
    unsigned* const counts = workspace + offset;
    size_t const r = HIST_countFast_wksp(counts, &maxSymbol, data.data(), data.size(), workspace,
                                         sizeof(workspace));
    EXPECT_EQ(r, e.largestCount);
    EXPECT_EQ(std::vector<unsigned>(counts, counts + 256), e.counts) << offset;
  }
}

}  // namespace
