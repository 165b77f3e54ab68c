// COVER trainer: trained dictionaries are structured dictionaries that
// decode frames and beat no dictionary on held-out records; parameter and
// sample-set errors; the one-dmer corpus; epochs; the optimizer's grid and
// the parameters it reports; shrinking in dictionary selection.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "training_samples.h"
#include "varn.h"
#include "varn_dict.h"

namespace {

using varn_test::SampleSet;

// Value-initialisation leaves the other fields at zero, so a test that needs search steps, a
// training fraction or shrinking has to set them itself.
VDICT_CoverParams coverParams(unsigned k, unsigned d) {
  VDICT_CoverParams p{};
  p.segmentSize = k;
  p.dmerSize = d;
  return p;
}

// The string starts at full capacity because the trainer writes into it, and is then cut to the
// returned size. On failure the function returns an empty string and the reason survives only in
// *result, so callers that check an error kind must pass that pointer.
std::string train(const SampleSet& s, size_t capacity, VDICT_CoverParams p, size_t* result = nullptr) {
  std::string dict(capacity, '\0');
  size_t const r = VDICT_trainFromBuffer_cover(dict.data(), capacity, s.data(), s.sizes.data(), s.count(), p);
  if (result) *result = r;
  if (VDICT_isError(r)) return {};
  dict.resize(r);
  return dict;
}

TEST(Cover, TrainedDictionaryDecodesFramesAndBeatsNoDictionary) {
  // Training and measuring use separate sets, so the gain cannot come from the dictionary simply
  // containing the measured records.
  SampleSet const trainSet = varn_test::makeJsonSamples(1000, 11);
  SampleSet const held = varn_test::makeJsonSamples(200, 12);
  size_t r = 0;
  std::string const dict = train(trainSet, 8192, coverParams(200, 8), &r);
  ASSERT_FALSE(VDICT_isError(r)) << VDICT_getErrorName(r);
  EXPECT_LE(dict.size(), 8192u);
  // An input without a valid dictionary header yields ID 0, so this bound also shows that the
  // output is structured and not raw content.
  EXPECT_GE(VDICT_getDictID(dict.data(), dict.size()), 32768u);
  size_t const raw = held.bytes.size();
  size_t const plain = varn_test::compressAllChecked(held, "");
  size_t const withDict = varn_test::compressAllChecked(held, dict);
  std::printf("COVER k=200 d=8, 8 KiB: %zu bytes -> %zu without dictionary (%.2fx), %zu with (%.2fx)\n", raw,
              plain, double(raw) / plain, withDict, double(raw) / withDict);
  // Cross-multiplying keeps the comparison in integers. With plain = 30000, withDict = 19999
  // passes (59997 < 60000) and 20000 fails.
  EXPECT_LT(withDict * 3, plain * 2);  // at least a third smaller
}

TEST(Cover, ParameterErrors) {
  SampleSet const s = varn_test::makeJsonSamples(20, 13);
  // The rows break one rule each: d of zero, k of zero, k below d (6 < 8), k above the capacity
  // (2000 > 1024), and a capacity one byte under the minimum of 256.
  struct Case {
    unsigned k, d;
    size_t capacity;
    VARN_ErrorKind expected;
  } const cases[] = {
      {100, 0, 1024, VARN_errParameterOutOfBounds},  {0, 8, 1024, VARN_errParameterOutOfBounds},
      {6, 8, 1024, VARN_errParameterOutOfBounds},    {2000, 8, 1024, VARN_errParameterOutOfBounds},
      {200, 8, 255, VARN_errDestinationTooSmall},
  };
  for (const Case& c : cases) {
    size_t r = 0;
    train(s, c.capacity, coverParams(c.k, c.d), &r);
    EXPECT_EQ(VARN_getErrorCode(r), c.expected) << "k=" << c.k << " d=" << c.d << " capacity=" << c.capacity;
  }
  size_t r = 0;
  // This is the other side of the 255-byte row: with the same k and d, a capacity of exactly 256
  // must succeed.
  train(s, 256, coverParams(200, 8), &r);
  EXPECT_FALSE(VDICT_isError(r)) << VDICT_getErrorName(r);
  char buf[1024];
  // The trainer is called directly because train() passes the set's own count and so could not ask
  // for zero samples.
  EXPECT_EQ(VARN_getErrorCode(VDICT_trainFromBuffer_cover(buf, sizeof(buf), s.data(), s.sizes.data(), 0,
                                                          coverParams(100, 8))),
            VARN_errWrongSourceSize);
}

TEST(Cover, FiveSamplesAtLeast) {
  SampleSet const s = varn_test::makeJsonSamples(5, 14);
  size_t r = 0;
  std::string dict(1024, '\0');
  // The buffer holds five samples but only four are announced. Since the next call changes nothing
  // but the count, the count alone decides between error and success.
  r = VDICT_trainFromBuffer_cover(dict.data(), dict.size(), s.data(), s.sizes.data(), 4, coverParams(100, 8));
  EXPECT_EQ(VARN_getErrorCode(r), VARN_errWrongSourceSize);
  r = VDICT_trainFromBuffer_cover(dict.data(), dict.size(), s.data(), s.sizes.data(), 5, coverParams(100, 8));
  EXPECT_FALSE(VDICT_isError(r)) << VDICT_getErrorName(r);
  // Samples shorter than one dmer in total.
  size_t const tiny[5] = {1, 1, 1, 1, 1};
  // Five samples satisfy the count rule, so the error has to come from the total: 5 bytes cannot
  // hold one dmer of 8.
  r = VDICT_trainFromBuffer_cover(dict.data(), dict.size(), "abcde", tiny, 5, coverParams(100, 8));
  EXPECT_EQ(VARN_getErrorCode(r), VARN_errWrongSourceSize);
}

TEST(Cover, OneRepeatedByteGivesOneDmerOfContent) {
  // All positions in these samples hold the same dmer. Once it has been taken there is nothing new
  // to cover, so neither the segment size of 64 nor the spare capacity may fill the dictionary
  // with more copies.
  SampleSet const s = varn_test::makeUniformSamples(20, 100, 'z');
  for (unsigned d : {8u, 12u}) {
    size_t r = 0;
    std::string const dict = train(s, 1024, coverParams(64, d), &r);
    ASSERT_FALSE(VDICT_isError(r)) << VDICT_getErrorName(r);
    size_t const header = VDICT_getDictHeaderSize(dict.data(), dict.size());
    ASSERT_FALSE(VDICT_isError(header));
    // The content length must follow d, 8 bytes and then 12, and not k.
    EXPECT_EQ(dict.size() - header, d);
    EXPECT_EQ(dict.substr(header), std::string(d, 'z'));
  }
}

TEST(Cover, Epochs) {
  struct Case {
    unsigned capacity, dmers, k, passes, count, size;
  } const cases[] = {
      {100000, 10000000, 200, 4, 125, 80000},  // plenty of dmers: capacity / k / passes epochs
      {100000, 100000, 200, 4, 50, 2000},      // epochs of at least 10 k
      {1024, 500, 200, 4, 1, 500},             // fewer dmers than 10 k: one epoch of everything
      {1024, 1, 200, 1, 1, 1},
  };
  for (const Case& c : cases) {
    // Row one: 100000 / 200 / 4 = 125 epochs of 10000000 / 125 = 80000 dmers. Row two also starts
    // at 125, but 100000 / 125 = 800 is below 10 * 200, so the size rises to 2000 and the count
    // falls to 50. In the last two rows 2000 exceeds the dmers available, so the size is capped at
    // 500 and 1, with a single epoch.
    COVER_EpochInfo const e = COVER_computeEpochs(c.capacity, c.dmers, c.k, c.passes);
    EXPECT_EQ(e.count, c.count) << c.capacity << " " << c.dmers;
    EXPECT_EQ(e.size, c.size) << c.capacity << " " << c.dmers;
  }
}

TEST(Cover, OptimizerReportsTheParametersItChose) {
  SampleSet const s = varn_test::makeJsonSamples(300, 15);
  // The structure is both input and output. A segment size of zero leaves k to the search, while d
  // is fixed at 8; the chosen values are written back into p.
  VDICT_CoverParams p{};
  p.dmerSize = 8;
  p.searchSteps = 4;
  p.trainFraction = 0.8;
  p.common.targetLevel = 3;
  std::string dict(4096, '\0');
  size_t const r = VDICT_optimizeTrainFromBuffer_cover(dict.data(), dict.size(), s.data(), s.sizes.data(),
                                                       s.count(), &p);
  ASSERT_FALSE(VDICT_isError(r)) << VDICT_getErrorName(r);
  dict.resize(r);
  EXPECT_EQ(p.dmerSize, 8u);
  EXPECT_EQ(p.searchSteps, 4u);
  EXPECT_DOUBLE_EQ(p.trainFraction, 0.8);
  // This lower bound matters for the next check too: the fields are unsigned, so a k below 50
  // would wrap in the subtraction.
  EXPECT_GE(p.segmentSize, 50u);
  // The step is 1950 / 4 truncated to 487, which makes the candidates 50, 537, 1024, 1511 and
  // 1998.
  EXPECT_EQ((p.segmentSize - 50) % 487, 0u) << p.segmentSize;  // k = 50 + i * (1950 / 4)
  varn_test::compressAllChecked(s, dict);

  VDICT_CoverParams bad{};
  // A fixed k of 4 cannot hold a dmer of 8, so the optimizer must refuse it and not search around
  // it.
  bad.segmentSize = 4;
  bad.dmerSize = 8;
  EXPECT_EQ(VARN_getErrorCode(VDICT_optimizeTrainFromBuffer_cover(dict.data(), 4096, s.data(), s.sizes.data(),
                                                                  s.count(), &bad)),
            VARN_errParameterOutOfBounds);
  bad = VDICT_CoverParams{};
  bad.trainFraction = 1.5;
  EXPECT_EQ(VARN_getErrorCode(VDICT_optimizeTrainFromBuffer_cover(dict.data(), 4096, s.data(), s.sizes.data(),
                                                                  s.count(), &bad)),
            VARN_errParameterOutOfBounds);
}

TEST(Cover, SelectionShrinksWithinTolerance) {
  SampleSet const s = varn_test::makeJsonSamples(60, 16);
  // Offsets are running totals with one entry more than there are samples: sizes 10 and 20 would
  // give 0, 10, 30. The last entry is the end of the data.
  std::vector<size_t> offsets{0};
  for (size_t z : s.sizes) offsets.push_back(offsets.back() + z);
  size_t const capacity = 4096;
  std::string buf(capacity, '\0');
  size_t const contentSize = 3000;
  // The content sits at the very end of the buffer, which leaves the 1096 bytes in front of it
  // free.
  std::memcpy(buf.data() + capacity - contentSize, s.data(), contentSize);
  unsigned char* const content = reinterpret_cast<unsigned char*>(buf.data()) + capacity - contentSize;
  auto const* samples = reinterpret_cast<const unsigned char*>(s.data());
  VDICT_CoverParams p = coverParams(200, 8);
  // The whole set plays every role here: the fraction is 1.0 and the sample count is passed for
  // all three count arguments.
  p.trainFraction = 1.0;

  // Shrinking is still off, because coverParams left shrinkEnabled at zero, so all 3000 content
  // bytes must survive. The result is the baseline for the shrunken one.
  COVER_DictSelection full = COVER_selectDict(content, capacity, contentSize, samples, s.sizes.data(), s.count(),
                                              s.count(), s.count(), p, offsets.data(), 0);
  ASSERT_FALSE(COVER_dictSelectionIsError(full));
  size_t const fullHeader = VDICT_getDictHeaderSize(full.dict, full.dictSize);
  EXPECT_EQ(full.dictSize, fullHeader + contentSize);

  // A generous tolerance takes the first candidate: the last 256 bytes.
  p.shrinkEnabled = 1;
  // The tolerance is a percentage on top of the full dictionary's result: 100 % + 1000 % allows 11
  // times its total, the factor checked below.
  p.shrinkTolerance = 1000;
  COVER_DictSelection small = COVER_selectDict(content, capacity, contentSize, samples, s.sizes.data(), s.count(),
                                               s.count(), s.count(), p, offsets.data(), 0);
  ASSERT_FALSE(COVER_dictSelectionIsError(small));
  size_t const smallHeader = VDICT_getDictHeaderSize(small.dict, small.dictSize);
  EXPECT_EQ(small.dictSize - smallHeader, 256u);
  // Shrinking drops bytes from the front, so what remains must equal the tail of the content.
  EXPECT_EQ(std::memcmp(small.dict + smallHeader, content + contentSize - 256, 256), 0);
  EXPECT_LE(small.totalCompressedSize, full.totalCompressedSize * 11);
  COVER_dictSelectionFree(full);
  COVER_dictSelectionFree(small);

  // Functions returning size_t report an error as the negated kind, which wraps to the top of the
  // range; a kind of value 1 would become the largest size_t.
  COVER_DictSelection const err = COVER_dictSelectionError(size_t(0) - VARN_errGeneric);
  EXPECT_TRUE(COVER_dictSelectionIsError(err));
  // An error selection must be accepted by the free function as well, so callers can release
  // results without checking them first.
  COVER_dictSelectionFree(err);
}

TEST(Cover, BestTrackerKeepsTheSmallestTotal) {
  COVER_Best best;
  COVER_best_init(&best);
  unsigned char a[300], b[200];
  std::memset(a, 1, sizeof(a));
  std::memset(b, 2, sizeof(b));
  // Both k and d differ between the two sets, so the parameters stored later show which job won.
  VDICT_CoverParams pa = coverParams(100, 8), pb = coverParams(200, 6);
  COVER_best_start(&best);
  // The third member is the total compressed size, and that alone ranks the jobs. Dictionary b is
  // shorter than a (200 against 300 bytes) and still loses with 6000 against 5000.
  COVER_best_finish(&best, pa, COVER_DictSelection{a, sizeof(a), 5000});
  COVER_best_start(&best);
  COVER_best_finish(&best, pb, COVER_DictSelection{b, sizeof(b), 6000});  // worse: ignored
  COVER_best_start(&best);
  // A failed job must still be finished, or the pending count would never return to zero. It must
  // leave the best result untouched.
  COVER_best_finish(&best, pb, COVER_dictSelectionError(size_t(0) - VARN_errGeneric));
  // Waiting comes before reading the fields, since a job still pending could change them. Here
  // each start already has its finish.
  COVER_best_wait(&best);
  EXPECT_EQ(best.pendingJobs, 0u);
  EXPECT_EQ(best.dictSize, sizeof(a));
  EXPECT_EQ(best.compressedSize, 5000u);
  EXPECT_EQ(best.parameters.segmentSize, 100u);
  // The tracker stays usable after a wait: 4000 beats 5000, so size and content must now both come
  // from b.
  COVER_best_start(&best);
  COVER_best_finish(&best, pb, COVER_DictSelection{b, sizeof(b), 4000});
  EXPECT_EQ(best.dictSize, sizeof(b));
  EXPECT_EQ(best.dict[0], 2);
  COVER_best_destroy(&best);
  // Null is accepted by both init and destroy.
  COVER_best_init(nullptr);
  COVER_best_destroy(nullptr);
}

}  // namespace
