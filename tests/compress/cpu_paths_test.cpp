// A compression context picks its finder and encoder builds from the feature
// record it detected when it was created. Forcing that record to the
// portable set must not change a byte: the frames of every strategy with a
// processor build (fast and double-fast without a dictionary, the sequence
// stream writer) and of the row finders equal those of the detected record,
// with and without a dictionary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/cpu.h"
#include "compress/cctx.h"
#include "support/mixed_archive.h"
#include "varn.h"

namespace varn {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes compressWith(CpuFeatures cpu, int level, const Bytes& src, const Bytes& dict) {
  VARN_CCtx* const cctx = VARN_createCCtx();
  EXPECT_NE(cctx, nullptr);
  EXPECT_EQ(cctx->cpu, detectCpuFeatures()) << "a new context holds the detected record";
  cctx->cpu = cpu;
  Bytes out(VARN_compressBound(src.size()));
  size_t const n = dict.empty()
                       ? VARN_compressCCtx(cctx, out.data(), out.size(), src.data(), src.size(), level)
                       : VARN_compress_usingDict(cctx, out.data(), out.size(), src.data(), src.size(), dict.data(),
                                                 dict.size(), level);
  VARN_freeCCtx(cctx);
  EXPECT_FALSE(VARN_isError(n)) << VARN_getErrorName(n);
  out.resize(VARN_isError(n) ? 0 : n);
  return out;
}

TEST(ContextCpuPaths, PortableRecordWritesTheSameFrames) {
  CpuFeatures const detected = detectCpuFeatures();
  Bytes const src = varn_test::mixedArchive(600000, 3);
  Bytes const dict(src.begin() + 100000, src.begin() + 140000);
  for (bool withDict : {false, true}) {
    for (int level : {-5, 1, 2, 3, 5, 7, 9, 12, 16}) {
      SCOPED_TRACE("level " + std::to_string(level) + (withDict ? " with dictionary" : ""));
      Bytes const d = withDict ? dict : Bytes();
      Bytes const fast = compressWith(detected, level, src, d);
      ASSERT_GT(fast.size(), 0u);
      EXPECT_EQ(fast, compressWith(detected.only(Isa::portable), level, src, d));
    }
  }
}

}  // namespace
}  // namespace varn
