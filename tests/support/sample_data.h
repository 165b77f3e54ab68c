// Seeded sample inputs for round-trip tests: text made of a word list, and
// uniform random bytes. Standard library only, so the tests of the shared
// library can use it too.
#ifndef VARN_TESTS_SUPPORT_SAMPLE_DATA_H
#define VARN_TESTS_SUPPORT_SAMPLE_DATA_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace varn_test {

// n bytes of words drawn at random from words (the last one cut short).
template <size_t kCount>
std::vector<uint8_t> wordText(size_t n, uint32_t seed, const char* const (&words)[kCount]) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out;
  while (out.size() < n) {
    const char* w = words[rng() % kCount];
    out.insert(out.end(), w, w + std::strlen(w));
  }
  out.resize(n);
  return out;
}

inline std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(n);
  for (auto& b : out) b = uint8_t(rng());
  return out;
}

}  // namespace varn_test

#endif  // VARN_TESTS_SUPPORT_SAMPLE_DATA_H
