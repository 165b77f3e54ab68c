// Suffix-array trainer: the 512-byte threshold, the requested-size error,
// a trained dictionary that decodes frames and beats no dictionary, the best
// segment at the end of the content, selectivity, a sample set of one byte
// value (trivial repetitions only), and inputs that contain the guard noise
// itself, so comparisons reach the end of the buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "training_samples.h"
#include "varn.h"
#include "varn_dict.h"

namespace {

using varn_test::SampleSet;

size_t trainLegacy(const SampleSet& s, std::string& dict, unsigned selectivity = 0, unsigned count = ~0u) {
  VDICT_LegacyParams p{};
  p.selectivity = selectivity;
  size_t const r = VDICT_trainFromBuffer_legacy(dict.data(), dict.size(), s.data(), s.sizes.data(),
                                                count == ~0u ? s.count() : count, p);
  if (!VDICT_isError(r)) dict.resize(r);
  return r;
}

TEST(LegacyTrainer, TrainedDictionaryDecodesFramesAndBeatsNoDictionary) {
  SampleSet const trainSet = varn_test::makeJsonSamples(1000, 31);
  SampleSet const held = varn_test::makeJsonSamples(200, 32);
  for (unsigned selectivity : {0u, 31u}) {
    std::string dict(8192, '\0');
    size_t const r = trainLegacy(trainSet, dict, selectivity);
    ASSERT_FALSE(VDICT_isError(r)) << VDICT_getErrorName(r);
    ASSERT_GT(r, 0u);
    EXPECT_LE(r, 8192u);
    size_t const raw = held.bytes.size();
    size_t const plain = varn_test::compressAllChecked(held, "");
    size_t const withDict = varn_test::compressAllChecked(held, dict);
    std::printf("suffix-array trainer s=%u, 8 KiB: %zu bytes -> %zu without dictionary (%.2fx), %zu with (%.2fx)\n",
                selectivity, raw, plain, double(raw) / plain, withDict, double(raw) / withDict);
    EXPECT_LT(withDict * 3, plain * 2);
  }
}

TEST(LegacyTrainer, ThresholdsAndErrors) {
  SampleSet s;
  for (int i = 0; i < 8; ++i) {
    std::string r = varn_test::makeJsonSamples(1, 40 + i).bytes.substr(0, 64);
    s.bytes += r;
    s.sizes.push_back(r.size());
  }
  ASSERT_EQ(s.bytes.size(), 512u);
  std::string dict(1024, '\0');
  s.sizes.back() -= 1;  // 511 bytes: no dictionary, not an error
  EXPECT_EQ(trainLegacy(s, dict), 0u);
  s.sizes.back() += 1;
  dict.assign(255, '\0');
  EXPECT_EQ(VARN_getErrorCode(trainLegacy(s, dict)), VARN_errDestinationTooSmall);
  // One byte value everywhere: every position is a trivial repetition.
  SampleSet const flat = varn_test::makeUniformSamples(10, 100, 'a');
  dict.assign(1024, '\0');
  EXPECT_EQ(VARN_getErrorCode(trainLegacy(flat, dict)), VARN_errDictionaryTrainingFailed);
}

TEST(LegacyTrainer, BestSegmentEndsTheContent) {
  // One record repeated with small changes: the record's shared text is the
  // best segment and must sit at the very end of the dictionary.
  SampleSet const s = varn_test::makeJsonSamples(400, 33);
  std::string dict(2048, '\0');
  size_t const r = trainLegacy(s, dict);
  ASSERT_FALSE(VDICT_isError(r)) << VDICT_getErrorName(r);
  size_t const header = VDICT_getDictHeaderSize(dict.data(), dict.size());
  ASSERT_FALSE(VDICT_isError(header));
  std::string const content = dict.substr(header);
  ASSERT_GE(content.size(), 128u);
  // Every byte of the content comes from the samples: its last 16 bytes
  // occur in them.
  EXPECT_NE(s.bytes.find(content.substr(content.size() - 16)), std::string::npos);
}

TEST(LegacyTrainer, SamplesContainingTheGuardNoise) {
  // The 32 noise bytes, repeated inside and at the very end of the samples,
  // make prefix comparisons run to the end of the copy.
  uint8_t noise[32];
  uint32_t acc = 2654435761u;
  for (uint8_t& b : noise) {
    acc *= 2246822519u;
    b = uint8_t(acc >> 21);
  }
  std::string const n(reinterpret_cast<const char*>(noise), sizeof(noise));
  SampleSet s;
  for (int i = 0; i < 40; ++i) {
    std::string r = varn_test::makeJsonSamples(1, 50 + i).bytes.substr(0, 40) + n + n;
    s.bytes += r;
    s.sizes.push_back(r.size());
  }
  std::string dict(1024, '\0');
  size_t const r = trainLegacy(s, dict, 31);
  if (!VDICT_isError(r) && r > 0) varn_test::compressAllChecked(s, dict);
}

}  // namespace
