// The builds of the plain fast and double-fast finders (portable and, where
// the processor has it, BMI2) store the same sequences, leave the same
// tables and return the same repeat offsets, block after block, for every
// hashed length and acceleration.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "common/error.h"
#include "common/cpu.h"
#include "compress/match_double_fast.h"
#include "compress/match_fast.h"
#include "compress/match_finder.h"
#include "compress/match_state.h"
#include "compress/params.h"
#include "compress/seq_store.h"
#include "compress/workspace.h"
#include "support/finder_rig.h"
#include "support/guarded_buffer.h"
#include "support/sample_data.h"

namespace varn {
namespace {

using Bytes = std::vector<uint8_t>;
using varn_test::GuardedBuffer;

// Words with noise, then a stretch of random bytes (acceleration), then
// long runs at a few distances (repeat offsets and the follow-up loop).
Bytes mixedInput(size_t n, uint32_t seed) {
  static const char* const kWords[] = {"north ", "south ", "east ", "west ", "up\n", "down\t", "centre "};
  std::mt19937 rng(seed);
  Bytes out;
  varn_test::appendNoisyWords(out, n / 2, rng, kWords, 12);
  while (out.size() < 3 * n / 4) out.push_back(uint8_t(rng()));
  while (out.size() < n) {
    size_t const distance = 1 + rng() % 40;
    size_t const length = 4 + rng() % 300;
    for (size_t i = 0; i < length && out.size() < n; ++i)
      out.push_back(out.size() >= distance ? out[out.size() - distance] : uint8_t(i));
    out.push_back(uint8_t(rng()));
  }
  out.resize(n);
  return out;
}

// A fast finder's rig: small tables, no rows, a 128 KiB window.
struct Rig : varn_test::FinderRig {
  Rig(unsigned strategy, unsigned minMatch, unsigned targetLength)
      : FinderRig(VARN_CParams{17, 14, 15, 1, minMatch, targetLength, strategy}, VARN_switchOff, forContext,
                  size_t(1) << 20) {}
};

using FinderFor = BlockMatchFinder (*)(Isa);

TEST(FinderBuilds, PortableAndBmi2StoreTheSameSequences) {
  if (!VARN_HAVE_BMI2_PATH || !detectCpuFeatures().has(Isa::bmi2)) GTEST_SKIP() << "no BMI2 build or processor";
  Bytes const data = mixedInput(3 * 40000 + 17, 7);
  struct Case {
    const char* name;
    FinderFor build;
    unsigned strategy;
  };
  const Case kCases[] = {{"fast", fastFinderFor, VARN_fast}, {"doubleFast", doubleFastFinderFor, VARN_doubleFast}};
  for (const Case& c : kCases) {
    BlockMatchFinder const runP = c.build(Isa::portable), runB = c.build(Isa::bmi2);
    ASSERT_NE(runP, runB) << c.name << ": the BMI2 build is a separate function";
    for (unsigned mm : {4u, 5u, 6u, 7u}) {
      for (unsigned target : {0u, 1u, 5u}) {
        SCOPED_TRACE(std::string(c.name) + " minMatch " + std::to_string(mm) + " target " + std::to_string(target));
        Rig portable(c.strategy, mm, target), bmi2(c.strategy, mm, target);
        GuardedBuffer buf(data.data(), data.size());
        windowUpdate(portable.ms.window, buf.data(), buf.size(), false);
        windowUpdate(bmi2.ms.window, buf.data(), buf.size(), false);
        // Offset 40000 disabled at the start of the first block; then the
        // blocks of one segment, tables carried over, the last one short.
        uint32_t repP[3] = {40000, 4, 8}, repB[3] = {40000, 4, 8};
        for (size_t off = 0; off < data.size(); off += 40000) {
          size_t const n = data.size() - off < 40000 ? data.size() - off : 40000;
          resetSeqStore(portable.store);
          resetSeqStore(bmi2.store);
          size_t const lastP = runP(portable.ms, portable.store, repP, buf.data() + off, n);
          size_t const lastB = runB(bmi2.ms, bmi2.store, repB, buf.data() + off, n);
          ASSERT_EQ(lastP, lastB);
          ASSERT_EQ(seqCount(portable.store), seqCount(bmi2.store));
          EXPECT_EQ(0, std::memcmp(portable.store.seqBegin, bmi2.store.seqBegin,
                                   seqCount(portable.store) * sizeof(StoredSeq)));
          size_t const litCount = size_t(portable.store.litEnd - portable.store.litBegin);
          ASSERT_EQ(litCount, size_t(bmi2.store.litEnd - bmi2.store.litBegin));
          EXPECT_EQ(0, std::memcmp(portable.store.litBegin, bmi2.store.litBegin, litCount));
          EXPECT_EQ(0, std::memcmp(repP, repB, sizeof repP));
        }
        size_t const longBytes = sizeof(uint32_t) << portable.ms.params.hashTableLog;
        EXPECT_EQ(0, std::memcmp(portable.ms.primaryTable, bmi2.ms.primaryTable, longBytes));
        if (c.strategy == VARN_doubleFast) {
          size_t const shortBytes = sizeof(uint32_t) << portable.ms.params.chainTableLog;
          EXPECT_EQ(0, std::memcmp(portable.ms.secondaryTable, bmi2.ms.secondaryTable, shortBytes));
        }
      }
    }
  }
}

// The dispatch table takes the build of the context's feature record: BMI2
// only where the record has it, portable for a record forced to portable,
// and the portable finders in every dictionary mode that has no BMI2 build.
TEST(FinderBuilds, DispatchFollowsTheFeatureRecord) {
  CpuFeatures const detected = detectCpuFeatures();
  CpuFeatures const portableOnly = detected.only(Isa::portable);
  for (unsigned strategy : {unsigned(VARN_fast), unsigned(VARN_doubleFast)}) {
    BlockMatchFinder (*const build)(Isa) = strategy == VARN_fast ? fastFinderFor : doubleFastFinderFor;
    EXPECT_EQ(selectBlockCompressor(strategy, VARN_switchOff, noDict, portableOnly), build(Isa::portable));
    EXPECT_EQ(selectBlockCompressor(strategy, VARN_switchOff, noDict, detected),
              build(detected.has(Isa::bmi2) ? Isa::bmi2 : Isa::portable));
    EXPECT_EQ(selectBlockCompressor(strategy, VARN_switchOff, extDict, detected),
              selectBlockCompressor(strategy, VARN_switchOff, extDict, portableOnly));
  }
}

}  // namespace
}  // namespace varn
