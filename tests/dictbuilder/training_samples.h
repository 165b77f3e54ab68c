// Sample sets for the trainer tests: small JSON-like records that share
// field names, enumerated values and structure but differ in their numbers
// and identifiers, the case dictionaries are made for. Generated from a
// fixed seed so every run sees the same bytes.
#ifndef VARN_TESTS_DICTBUILDER_TRAINING_SAMPLES_H
#define VARN_TESTS_DICTBUILDER_TRAINING_SAMPLES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "varn.h"
#include "varn_dict.h"

namespace varn_test {

struct SampleSet {
  std::string bytes;          // all samples, concatenated
  std::vector<size_t> sizes;  // one per sample
  unsigned count() const { return unsigned(sizes.size()); }
  const char* data() const { return bytes.data(); }
  std::string sample(size_t i) const {
    size_t start = 0;
    for (size_t j = 0; j < i; ++j) start += sizes[j];
    return bytes.substr(start, sizes[i]);
  }
};

class Lcg {
 public:
  explicit Lcg(uint64_t seed) : s_(seed) {}
  uint32_t next() {
    s_ = s_ * 6364136223846793005ull + 1442695040888963407ull;
    return uint32_t(s_ >> 33);
  }
  uint32_t below(uint32_t n) { return next() % n; }

 private:
  uint64_t s_;
};

// One record of roughly 100 to 1000 bytes.
inline std::string makeRecord(Lcg& rng) {
  static const char* const kLevels[] = {"debug", "info", "warning", "error"};
  static const char* const kServices[] = {"checkout", "inventory", "payments", "search", "accounts"};
  static const char* const kRegions[] = {"eu-west", "us-east", "ap-south"};
  static const char* const kWords[] = {"request", "completed", "timeout", "retry", "cache", "miss", "user",
                                       "session", "token", "expired", "order", "shipped", "queue", "latency"};
  std::string r = "{\"timestamp\":\"2026-12-" + std::to_string(10 + rng.below(20)) + "T" +
                  std::to_string(10 + rng.below(14)) + ":" + std::to_string(10 + rng.below(50)) + ":" +
                  std::to_string(10 + rng.below(50)) + "Z\",\"level\":\"" + kLevels[rng.below(4)] +
                  "\",\"service\":\"" + kServices[rng.below(5)] + "\",\"region\":\"" + kRegions[rng.below(3)] +
                  "\",\"requestId\":\"" + std::to_string(rng.next()) + "-" + std::to_string(rng.below(10000)) +
                  "\",\"message\":\"";
  unsigned const words = 4 + rng.below(60);
  for (unsigned w = 0; w < words; ++w) {
    if (w) r += ' ';
    r += kWords[rng.below(14)];
  }
  r += "\",\"durationMs\":" + std::to_string(rng.below(5000)) + ",\"status\":" +
       std::to_string(200 + 100 * rng.below(4)) + ",\"tags\":[\"prod\",\"v2\"]}";
  return r;
}

inline SampleSet makeJsonSamples(size_t n, uint64_t seed = 1) {
  Lcg rng(seed);
  SampleSet set;
  for (size_t i = 0; i < n; ++i) {
    std::string r = makeRecord(rng);
    set.bytes += r;
    set.sizes.push_back(r.size());
  }
  return set;
}

inline SampleSet makeUniformSamples(size_t n, size_t size, char value) {
  SampleSet set;
  for (size_t i = 0; i < n; ++i) {
    set.bytes.append(size, value);
    set.sizes.push_back(size);
  }
  return set;
}

// Compresses every sample of set with the dictionary (or none when dict is
// empty), checks that each frame decodes back with the digested decoder
// dictionary, and returns the total compressed size.
size_t compressAllChecked(const SampleSet& set, const std::string& dict, int level = 3);

}  // namespace varn_test

#endif  // VARN_TESTS_DICTBUILDER_TRAINING_SAMPLES_H
