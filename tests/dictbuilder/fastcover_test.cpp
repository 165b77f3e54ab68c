// FASTCOVER trainer and the plain training entry: dictionaries that decode
// frames and beat no dictionary on held-out records, parameter errors, the
// optimizer's defaults and the parameters it reports, acceleration, and the
// sample-count limit of the plain entry's 75 % training share.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "training_samples.h"
#include "varn.h"
#include "varn_dict.h"

namespace {

using varn_test::SampleSet;

// Zero in the remaining fields stands for "not set", so hashBits and acceleration fall to the
// trainer unless a test fills them in.
VDICT_FastCoverParams fastParams(unsigned k, unsigned d) {
  VDICT_FastCoverParams p{};
  p.segmentSize = k;
  p.dmerSize = d;
  return p;
}

// The size of dict is the capacity on entry and the dictionary's length after success; on error it
// stays as it was. A string that has been trained into must be enlarged again before it is reused.
size_t trainFast(const SampleSet& s, std::string& dict, VDICT_FastCoverParams p) {
  size_t const r =
      VDICT_trainFromBuffer_fastCover(dict.data(), dict.size(), s.data(), s.sizes.data(), s.count(), p);
  if (!VDICT_isError(r)) dict.resize(r);
  return r;
}

TEST(FastCover, TrainedDictionaryDecodesFramesAndBeatsNoDictionary) {
  SampleSet const trainSet = varn_test::makeJsonSamples(1000, 21);
  SampleSet const held = varn_test::makeJsonSamples(200, 22);
  size_t const raw = held.bytes.size();
  // The result without a dictionary does not depend on the acceleration, so it is measured once,
  // outside the loop.
  size_t const plain = varn_test::compressAllChecked(held, "");
  // The values run from 1 to 10, the highest one accepted; 11 is refused in ParameterErrors.
  // Faster settings get no discount and must meet the same bound.
  for (unsigned accel : {1u, 2u, 10u}) {
    VDICT_FastCoverParams p = fastParams(200, 8);
    p.acceleration = accel;
    // A new string is needed in each round because trainFast shrinks it to the trained size.
    std::string dict(8192, '\0');
    size_t const r = trainFast(trainSet, dict, p);
    ASSERT_FALSE(VDICT_isError(r)) << VDICT_getErrorName(r);
    size_t const withDict = varn_test::compressAllChecked(held, dict);
    std::printf("FASTCOVER k=200 d=8 accel=%u, 8 KiB: %zu bytes -> %zu without dictionary (%.2fx), %zu with "
                "(%.2fx)\n",
                accel, raw, plain, double(raw) / plain, withDict, double(raw) / withDict);
    // The dictionary must bring the total below two thirds of the plain one.
    EXPECT_LT(withDict * 3, plain * 2);
  }
}

TEST(FastCover, ParameterErrors) {
  SampleSet const s = varn_test::makeJsonSamples(20, 23);
  // Failing rows: d = 7, hashBits 32, acceleration 11, k = 0, k below d, k above the capacity, and
  // capacity 255. The last two rows must succeed: hashBits of 24, and hashBits of 1 with
  // acceleration 10, where dmers share just two hash values and training still has to finish.
  struct Case {
    unsigned k, d, f, accel;
    size_t capacity;
    VARN_ErrorKind expected;
  } const cases[] = {
      {200, 7, 0, 0, 1024, VARN_errParameterOutOfBounds},  {200, 8, 32, 0, 1024, VARN_errParameterOutOfBounds},
      {200, 8, 0, 11, 1024, VARN_errParameterOutOfBounds}, {0, 8, 0, 0, 1024, VARN_errParameterOutOfBounds},
      {6, 8, 0, 0, 1024, VARN_errParameterOutOfBounds},    {2000, 8, 0, 0, 1024, VARN_errParameterOutOfBounds},
      {200, 6, 0, 0, 255, VARN_errDestinationTooSmall},    {200, 6, 24, 0, 1024, VARN_errNone},
      {200, 6, 1, 10, 1024, VARN_errNone},
  };
  for (const Case& c : cases) {
    VDICT_FastCoverParams p = fastParams(c.k, c.d);
    p.hashBits = c.f;
    p.acceleration = c.accel;
    std::string dict(c.capacity, '\0');
    size_t const r = trainFast(s, dict, p);
    // A successful size maps to VARN_errNone, so good and bad rows can share one comparison.
    EXPECT_EQ(VARN_getErrorCode(r), c.expected) << "k=" << c.k << " d=" << c.d << " f=" << c.f;
  }
  std::string dict(1024, '\0');
  EXPECT_EQ(VARN_getErrorCode(VDICT_trainFromBuffer_fastCover(dict.data(), 1024, s.data(), s.sizes.data(), 0,
                                                              fastParams(200, 8))),
            VARN_errWrongSourceSize);
  // Four samples are refused although the set holds twenty, because the count passed in is what
  // matters.
  EXPECT_EQ(VARN_getErrorCode(VDICT_trainFromBuffer_fastCover(dict.data(), 1024, s.data(), s.sizes.data(), 4,
                                                              fastParams(200, 8))),
            VARN_errWrongSourceSize);
}

TEST(FastCover, OptimizerDefaultsAndReportedParameters) {
  SampleSet const s = varn_test::makeJsonSamples(100, 24);
  VDICT_FastCoverParams p{};
  // Everything else stays zero so that the defaults apply. Level 2 is needed for the line
  // announcing the grid, which is read back from stderr.
  p.common.displayLevel = 2;
  std::string dict(2048, '\0');
  // Capture has to begin before the optimizer runs and end right after it, so that messages holds
  // its output alone.
  testing::internal::CaptureStderr();
  size_t const r =
      VDICT_optimizeTrainFromBuffer_fastCover(dict.data(), dict.size(), s.data(), s.sizes.data(), s.count(), &p);
  std::string const messages = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(VDICT_isError(r)) << VDICT_getErrorName(r);
  // d in {6, 8} times k = 50, 98, ..., 1970: 41 values with a step of 48.
  EXPECT_NE(messages.find("Trying 82 different sets of parameters\n"), std::string::npos) << messages;
  // Inner steps print one level lower: their training lines stay silent.
  EXPECT_EQ(messages.find("Training on"), std::string::npos);
  dict.resize(r);
  EXPECT_TRUE(p.dmerSize == 6 || p.dmerSize == 8) << p.dmerSize;
  // The step is 1950 / 40 truncated to 48. Forty steps from 50 reach 1970, and one more would give
  // 2018, beyond the limit of 2000.
  EXPECT_EQ((p.segmentSize - 50) % 48, 0u) << p.segmentSize;
  EXPECT_LE(p.segmentSize, 2000u);
  // These fields went in as zero, so the values checked here are the defaults, written back for
  // the caller to reuse in a plain training call.
  EXPECT_EQ(p.hashBits, 20u);
  EXPECT_EQ(p.acceleration, 1u);
  EXPECT_EQ(p.searchSteps, 40u);
  EXPECT_DOUBLE_EQ(p.trainFraction, 0.75);
  varn_test::compressAllChecked(s, dict);

  // Each row spoils one setting and leaves the others at zero, meaning default: a fraction above
  // 1, an acceleration above 10, and a k of 4 that is shorter than d = 8.
  struct Bad {
    double fraction;
    unsigned accel, k, d;
  } const bads[] = {{1.5, 0, 0, 0}, {0, 11, 0, 0}, {0, 0, 4, 8}};
  for (const Bad& b : bads) {
    VDICT_FastCoverParams q{};
    q.trainFraction = b.fraction;
    q.acceleration = b.accel;
    q.segmentSize = b.k;
    q.dmerSize = b.d;
    EXPECT_EQ(VARN_getErrorCode(VDICT_optimizeTrainFromBuffer_fastCover(dict.data(), 2048, s.data(),
                                                                        s.sizes.data(), s.count(), &q)),
              VARN_errParameterOutOfBounds);
  }
}

TEST(TrainFromBuffer, SevenSamplesAtLeast) {
  SampleSet const s = varn_test::makeJsonSamples(7, 25);
  std::string dict(1024, '\0');
  // A 75 % share of 6 samples is 4 training samples: too few.
  EXPECT_EQ(VARN_getErrorCode(VDICT_trainFromBuffer(dict.data(), dict.size(), s.data(), s.sizes.data(), 6)),
            VARN_errWrongSourceSize);
  // With seven samples the 75 % share is 5.25, cut to 5, which is just enough to train on.
  size_t const r = VDICT_trainFromBuffer(dict.data(), dict.size(), s.data(), s.sizes.data(), 7);
  ASSERT_FALSE(VDICT_isError(r)) << VDICT_getErrorName(r);
  dict.resize(r);
  varn_test::compressAllChecked(s, dict);
}

TEST(TrainFromBuffer, BeatsNoDictionaryOnHeldOutRecords) {
  SampleSet const trainSet = varn_test::makeJsonSamples(1000, 26);
  SampleSet const held = varn_test::makeJsonSamples(200, 27);
  std::string dict(8192, '\0');
  // This entry takes no tuning parameters, so its own choices must reach the same two-thirds bound
  // as the hand-set trainers. Of the 1000 samples, 750 form the training share.
  size_t const r =
      VDICT_trainFromBuffer(dict.data(), dict.size(), trainSet.data(), trainSet.sizes.data(), trainSet.count());
  ASSERT_FALSE(VDICT_isError(r)) << VDICT_getErrorName(r);
  dict.resize(r);
  size_t const raw = held.bytes.size();
  size_t const plain = varn_test::compressAllChecked(held, "");
  size_t const withDict = varn_test::compressAllChecked(held, dict);
  std::printf("VDICT_trainFromBuffer, 8 KiB: %zu bytes -> %zu without dictionary (%.2fx), %zu with (%.2fx)\n", raw,
              plain, double(raw) / plain, withDict, double(raw) / withDict);
  EXPECT_LT(withDict * 3, plain * 2);
}

}  // namespace
