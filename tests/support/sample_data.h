// Seeded sample inputs the tests and benchmarks share: text made of a word
// list (plain or with noise), uniform random bytes, a letter cycle,
// literal-like text and skewed or uniform symbols for the entropy coders,
// and a generator of its own for inputs that must be the same bytes on
// every platform. Standard library only, so the tests of the shared library
// and the benchmarks can use it too.
#ifndef VARN_TESTS_SUPPORT_SAMPLE_DATA_H
#define VARN_TESTS_SUPPORT_SAMPLE_DATA_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace varn_test {

using Bytes = std::vector<uint8_t>;

// splitmix64: a generator defined here, not by the platform, for inputs
// whose bytes are pinned (frame digests, the benchmark corpus).
struct SplitMix64 {
  uint64_t s;
  uint64_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t below(uint32_t n) { return uint32_t(next() % n); }
};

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

// Appends words drawn from words to out until it holds at least until
// bytes; before each word, one random byte with odds 1 in noiseOneIn.
template <size_t kCount>
void appendNoisyWords(std::vector<uint8_t>& out, size_t until, std::mt19937& rng, const char* const (&words)[kCount],
                      unsigned noiseOneIn) {
  while (out.size() < until) {
    if (rng() % noiseOneIn == 0) out.push_back(uint8_t(rng()));
    const char* w = words[rng() % kCount];
    out.insert(out.end(), w, w + std::strlen(w));
  }
}

// n bytes of words with noise (see appendNoisyWords): matches at varied
// offsets, broken now and then.
template <size_t kCount>
std::vector<uint8_t> noisyWords(size_t n, uint32_t seed, const char* const (&words)[kCount], unsigned noiseOneIn) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out;
  appendNoisyWords(out, n, rng, words, noiseOneIn);
  out.resize(n);
  return out;
}

// "abc..." repeated with the given period (at most 26): every match at a
// multiple of the period is valid from there on.
inline std::vector<uint8_t> letterCycle(size_t n, unsigned period) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t('a' + i % period);
  return b;
}

// Literal-like test inputs.
inline Bytes makeText(size_t n, uint32_t seed) {
  static const char* const kWords[] = {"the ", "of ", "and ", "compression ", "table ", "stream ",
                                        "a ", "in ", "decoder, ", "symbol ", "is ", "to ", "bits. ",
                                        "Huffman ", "with ", "\n", "42 ", "entropy "};
  Bytes out;
  uint32_t x = seed * 2654435761u + 1;
  while (out.size() < n) {
    x = x * 1103515245u + 12345u;
    const char* w = kWords[(x >> 16) % (sizeof(kWords) / sizeof(kWords[0]))];
    while (*w && out.size() < n) out.push_back(uint8_t(*w++));
  }
  return out;
}

// Bytes with P(s) proportional to p^s over an alphabet (p near 1: near-uniform).
inline Bytes makeSkewed(size_t n, uint32_t seed, double p, unsigned alphabet = 256) {
  Bytes out(n);
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 7;
  auto next = [&]() {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    return double(x >> 11) / double(uint64_t(1) << 53);
  };
  for (size_t i = 0; i < n; ++i) {
    unsigned s = 0;
    while (s + 1 < alphabet && next() < p) ++s;
    out[i] = uint8_t(s);
  }
  return out;
}

inline Bytes makeUniform(size_t n, uint32_t seed, unsigned alphabet = 256) {
  Bytes out(n);
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 11;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    out[i] = uint8_t((x >> 24) % alphabet);
  }
  return out;
}

}  // namespace varn_test

#endif  // VARN_TESTS_SUPPORT_SAMPLE_DATA_H
