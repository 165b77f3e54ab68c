// divsufsort and divbwt on arbitrary bytes, text, suffix array and transform
// flush against guard pages. The first byte picks a shaping of the rest
// (as is, a small alphabet, or repeated with a period) so that the runs and
// repetitions that drive the recursion are reached quickly. The suffix array
// must be a permutation in strictly increasing suffix order; the transform
// (with scratch, without, and in place) must follow from it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/guarded_buffer.h"
#include "varn_suffix.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Suffix a sorts strictly before suffix b of t (n bytes).
bool before(const uint8_t* t, int n, int a, int b) {
  int const la = n - a, lb = n - b;
  int const c = std::memcmp(t + a, t + b, size_t(la < lb ? la : lb));
  return c < 0 || (c == 0 && la < lb);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1 << 16)) return 0;
  uint8_t const mode = data[0];
  std::vector<uint8_t> shaped(data + 1, data + size);
  switch (mode & 3) {
    case 1:  // alphabet of 2, 3 or 4 symbols
      for (auto& b : shaped) b = uint8_t(b % (2 + (mode >> 2) % 3));
      break;
    case 2: {  // periodic continuation to four times the length
      size_t const period = shaped.size();
      shaped.resize(period * 4);
      for (size_t i = period; i < shaped.size(); ++i) shaped[i] = shaped[i - period];
      break;
    }
    default:
      break;
  }
  int const n = int(shaped.size());
  varn_test::GuardedBuffer text(shaped.data(), shaped.size());
  varn_test::GuardedBuffer saBytes(shaped.size() * sizeof(int));
  int* const sa = reinterpret_cast<int*>(saBytes.data());
  check(divsufsort(text.data(), sa, n) == 0);

  std::vector<uint8_t> seen(shaped.size(), 0);
  int rankOfWhole = -1;
  for (int i = 0; i < n; ++i) {
    check(sa[i] >= 0 && sa[i] < n && !seen[size_t(sa[i])]);
    seen[size_t(sa[i])] = 1;
    if (sa[i] == 0) rankOfWhole = i;
    if (i > 0) check(before(text.data(), n, sa[i - 1], sa[i]));
  }

  // The transform the suffix array implies.
  std::vector<uint8_t> expected;
  if (n > 0) expected.push_back(shaped[size_t(n - 1)]);
  for (int i = 0; i < n; ++i) {
    if (sa[i] != 0) expected.push_back(shaped[size_t(sa[i] - 1)]);
  }
  int const primary = n <= 1 ? n : rankOfWhole + 1;
  varn_test::GuardedBuffer out(shaped.size());
  check(divbwt(text.data(), out.data(), sa, n) == primary);
  check(n == 0 || std::memcmp(out.data(), expected.data(), expected.size()) == 0);
  std::memset(out.data(), 0, shaped.size());
  check(divbwt(text.data(), out.data(), nullptr, n) == primary);
  check(n == 0 || std::memcmp(out.data(), expected.data(), expected.size()) == 0);
  check(divbwt(text.data(), text.data(), nullptr, n) == primary);
  check(n == 0 || std::memcmp(text.data(), expected.data(), expected.size()) == 0);
  return 0;
}
