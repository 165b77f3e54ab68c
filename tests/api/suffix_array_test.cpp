// divsufsort and divbwt, as exported by the shared library, against Debian's
// libdivsufsort as a reference, byte for byte: suffix arrays, and transforms
// with their primary index (with scratch space, without, and in place), on
// random, repetitive, all-equal and real inputs from empty to a megabyte; and
// the argument checks and tiny lengths, whose results the reference fixes.
//
// Both libraries define the same names. The reference is opened privately
// (RTLD_LOCAL) and its functions are taken from its own handle; outside
// AddressSanitizer, which refuses it, RTLD_DEEPBIND also keeps the
// reference's calls to its own names inside it. The names this test calls
// directly are checked to come from libvarn_shared.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/sample_data.h"
#include "varn_suffix.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL;
#else
constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND;
#endif
#else
constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND;
#endif

using SortFn = int (*)(const unsigned char*, int*, int);
using BwtFn = int (*)(const unsigned char*, unsigned char*, int*, int);

struct Reference {
  void* handle = nullptr;
  SortFn sort = nullptr;
  BwtFn bwt = nullptr;
  Reference() {
    handle = dlopen("libdivsufsort.so.3", kOpenFlags);
    if (!handle) return;
    sort = reinterpret_cast<SortFn>(dlsym(handle, "divsufsort"));
    bwt = reinterpret_cast<BwtFn>(dlsym(handle, "divbwt"));
  }
  ~Reference() {
    if (handle) dlclose(handle);
  }
};

const Reference& reference() {
  static Reference r;
  return r;
}

class SuffixArray : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(reference().sort, nullptr) << "libdivsufsort.so.3 (the test reference) not loadable: " << dlerror();
    ASSERT_NE(reference().bwt, nullptr);
  }
};

using Bytes = std::vector<uint8_t>;

// Compares everything both libraries compute for one input.
void expectAgreement(const Bytes& input, const std::string& what) {
  SCOPED_TRACE(what + ", " + std::to_string(input.size()) + " bytes");
  int const n = int(input.size());
  Bytes t = input;
  t.push_back(0);  // a non-null pointer also for the empty input
  std::vector<int> ref(input.size() + 1, -7), ours(input.size() + 1, -7);
  ASSERT_EQ(reference().sort(t.data(), ref.data(), n), 0);
  ASSERT_EQ(divsufsort(t.data(), ours.data(), n), 0);
  ASSERT_TRUE(ref == ours) << "suffix arrays differ";

  Bytes refU(input.size() + 1, 0xA5), u(input.size() + 1, 0x5A);
  int const refPrimary = reference().bwt(t.data(), refU.data(), ref.data(), n);
  refU.back() = 0;
  EXPECT_EQ(divbwt(t.data(), u.data(), ours.data(), n), refPrimary) << "with scratch";
  u.back() = 0;
  EXPECT_TRUE(u == refU) << "transform with scratch";
  std::fill(u.begin(), u.end(), 0);
  EXPECT_EQ(divbwt(t.data(), u.data(), nullptr, n), refPrimary) << "own scratch";
  EXPECT_TRUE(u == refU) << "transform with own scratch";
  Bytes inPlace = t;
  EXPECT_EQ(divbwt(inPlace.data(), inPlace.data(), nullptr, n), refPrimary) << "in place";
  EXPECT_TRUE(inPlace == refU) << "transform in place";
}

TEST_F(SuffixArray, EntryPointsAreTheLibrarysOwn) {
  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&divsufsort), &info), 0);
  EXPECT_NE(std::string(info.dli_fname).find("libvarn_shared"), std::string::npos) << info.dli_fname;
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&divbwt), &info), 0);
  EXPECT_NE(std::string(info.dli_fname).find("libvarn_shared"), std::string::npos) << info.dli_fname;
  EXPECT_NE(reinterpret_cast<void*>(reference().sort), reinterpret_cast<void*>(&divsufsort));
}

// Argument checks come before the length checks; what a call writes for the
// tiny lengths is part of the result.
TEST_F(SuffixArray, ArgumentsAndTinyLengthsAsTheReference) {
  static const unsigned char text[] = "ba";
  struct Case {
    bool nullText, nullOut;
    int n;
  };
  const Case cases[] = {{true, false, 2}, {false, true, 2}, {true, true, 0}, {true, false, 0},
                        {false, true, 0}, {false, false, -1}, {false, false, 0}, {false, false, 1},
                        {false, false, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "null text " << c.nullText << ", null output " << c.nullOut << ", n " << c.n);
    const unsigned char* t = c.nullText ? nullptr : text;
    int refSa[3] = {77, 77, 77}, sa[3] = {77, 77, 77};
    EXPECT_EQ(divsufsort(t, c.nullOut ? nullptr : sa, c.n), reference().sort(t, c.nullOut ? nullptr : refSa, c.n));
    EXPECT_EQ(std::vector<int>(sa, sa + 3), std::vector<int>(refSa, refSa + 3));
    unsigned char refU[3] = {'#', '#', '#'}, u[3] = {'#', '#', '#'};
    int refA[3] = {5, 5, 5}, a[3] = {5, 5, 5};
    EXPECT_EQ(divbwt(t, c.nullOut ? nullptr : u, a, c.n), reference().bwt(t, c.nullOut ? nullptr : refU, refA, c.n));
    EXPECT_EQ(std::string(u, u + 3), std::string(refU, refU + 3));
    if (c.n <= 1) {
      EXPECT_EQ(std::vector<int>(a, a + 3), std::vector<int>(refA, refA + 3)) << "scratch untouched";
    }
    EXPECT_EQ(divbwt(t, c.nullOut ? nullptr : u, nullptr, c.n), reference().bwt(t, c.nullOut ? nullptr : refU, nullptr, c.n));
  }
}

TEST_F(SuffixArray, SmallRandomInputsOverEveryAlphabetSize) {
  std::mt19937 rng(16);
  const unsigned alphabets[] = {1, 2, 3, 4, 16, 256};
  for (int i = 0; i < 800; ++i) {
    size_t const n = i < 600 ? rng() % 24 : rng() % 3000;
    unsigned const alphabet = alphabets[i % 6];
    Bytes t(n);
    for (auto& b : t) b = uint8_t(rng() % alphabet);
    if (i % 5 == 0 && n > 8) {  // a periodic tail after a random head
      size_t const period = 1 + rng() % 6;
      for (size_t k = n / 2 + period; k < n; ++k) t[k] = t[k - period];
    }
    expectAgreement(t, "seed case " + std::to_string(i));
    if (HasFailure()) return;
  }
}

// Fibonacci words have the deepest recursion for their size; the periodic
// and all-equal inputs have long runs of equal suffixes.
Bytes fibonacciWord(size_t n) {
  std::string a = "a", b = "ab";
  while (b.size() < n) {
    std::string c = b + a;
    a = std::move(b);
    b = std::move(c);
  }
  return Bytes(b.begin(), b.begin() + ptrdiff_t(n));
}

Bytes periodic(size_t n, size_t period, uint32_t seed) {
  Bytes t = varn_test::randomBytes(period, seed);
  t.resize(n);
  for (size_t k = period; k < n; ++k) t[k] = t[k - period];
  return t;
}

// The library's own sources: real text.
Bytes sourceText(size_t limit) {
  std::vector<std::filesystem::path> files;
  for (const char* dir : {"compress", "decompress", "common"}) {
    std::filesystem::path const root = std::filesystem::path(VARN_TEST_DATA_DIR) / ".." / ".." / dir;
    for (const auto& e : std::filesystem::directory_iterator(root)) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  Bytes out;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    out.insert(out.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (out.size() >= limit) break;
  }
  out.resize(std::min(out.size(), limit));
  return out;
}

TEST_F(SuffixArray, LargeRandomRepetitiveAllEqualAndRealInputs) {
  Bytes const real = sourceText(1 << 20);
  ASSERT_GT(real.size(), size_t(200000)) << "library sources not found";
  expectAgreement(real, "library sources");
  expectAgreement(varn_test::randomBytes(400000, 1), "random bytes");
  Bytes binary = varn_test::randomBytes(300000, 2);
  for (auto& b : binary) b &= 1;
  expectAgreement(binary, "random bits");
  expectAgreement(Bytes(300000, 'x'), "all equal");
  Bytes alternating = varn_test::randomBytes(200000, 5);  // an LMS substring at every other byte
  for (size_t k = 0; k < alternating.size(); ++k) alternating[k] = uint8_t((alternating[k] & 15) + (k % 2 ? 0 : 16));
  expectAgreement(alternating, "small and large bytes alternating");
  expectAgreement(periodic(300000, 3, 3), "period 3");
  expectAgreement(periodic(300000, 1000, 4), "period 1000");
  expectAgreement(fibonacciWord(200000), "Fibonacci word");
  Bytes doubled(200000);
  for (size_t k = 0; k < doubled.size(); ++k) doubled[k] = real[k % 100000];
  expectAgreement(doubled, "source text twice");
}

}  // namespace
