// Suffix sorting with a caller's allocator record: every failure to allocate
// (the transform's own array, the buckets of a reduced string) is reported as
// -2 with nothing left held, and the array computed once allocation succeeds
// is the one the default record gives. (Agreement with the reference is
// tested through the shared library, tests/api.)
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/alloc.h"
#include "dictbuilder/suffix_array.h"
#include "support/sample_data.h"

namespace {

// Fails every allocation from the given call on; counts blocks held.
struct FailingAllocator {
  size_t failFrom, calls = 0, live = 0;
  static void* alloc(void* opaque, size_t size) {
    auto* a = static_cast<FailingAllocator*>(opaque);
    if (a->calls++ >= a->failFrom) return nullptr;
    ++a->live;
    return std::malloc(size);
  }
  static void release(void* opaque, void* p) {
    if (p) --static_cast<FailingAllocator*>(opaque)->live;
    std::free(p);
  }
  VARN_CustomMem mem() { return VARN_CustomMem{alloc, release, this}; }
};

TEST(SuffixArrayAllocation, EveryFailureIsReportedAndReleasesWhatWasTaken) {
  // Small and large symbols alternate, so every other position starts an LMS
  // substring: the reduced string is half the text, its alphabet (the
  // distinct substrings) far beyond a byte, and no free space is left beside
  // it, so its bucket pointers must be allocated.
  std::vector<uint8_t> text = varn_test::randomBytes(20000, 7);
  for (size_t i = 0; i < text.size(); ++i) text[i] = uint8_t((text[i] & 15) + (i % 2 ? 0 : 16));
  int32_t const n = int32_t(text.size());
  std::vector<int32_t> expected(text.size()), sa(text.size());
  ASSERT_EQ(varn::buildSuffixArray(text.data(), expected.data(), n, varn::kDefaultAllocator), varn::kSuffixOk);
  std::vector<uint8_t> expectedBwt(text.size()), bwt(text.size());
  int32_t const primary = varn::buildBwt(text.data(), expectedBwt.data(), nullptr, n, varn::kDefaultAllocator);
  ASSERT_GT(primary, 0);

  size_t failures = 0;
  for (size_t failFrom = 0;; ++failFrom) {
    FailingAllocator a{failFrom};
    int const r = varn::buildSuffixArray(text.data(), sa.data(), n, a.mem());
    EXPECT_EQ(a.live, 0u) << "after failing from call " << failFrom;
    if (r == varn::kSuffixOk) {
      EXPECT_EQ(sa, expected);
      break;
    }
    ASSERT_EQ(r, varn::kSuffixOutOfMemory);
    ++failures;
  }
  EXPECT_GE(failures, 1u) << "the reduced string's buckets should be allocated";

  for (size_t failFrom = 0;; ++failFrom) {
    FailingAllocator a{failFrom};
    int32_t const r = varn::buildBwt(text.data(), bwt.data(), nullptr, n, a.mem());
    EXPECT_EQ(a.live, 0u) << "after failing from call " << failFrom;
    if (r > 0) {
      EXPECT_EQ(r, primary);
      EXPECT_EQ(bwt, expectedBwt);
      break;
    }
    ASSERT_EQ(r, varn::kSuffixOutOfMemory);
  }
}

}  // namespace
