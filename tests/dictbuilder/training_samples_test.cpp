// The round-trip helper shared by the trainer tests.
#include "training_samples.h"

#include <gtest/gtest.h>

#include <vector>

namespace varn_test {

// Walks the concatenated samples with a running offset, so sizes 300 and 200 put the second sample
// at byte 300, and gives each its own frame while contexts and digested dictionaries are reused. A
// compression or round-trip failure is recorded without throwing or returning and ends the loop,
// so the frees still run and the total covers just the samples before it.
size_t compressAllChecked(const SampleSet& set, const std::string& dict, int level) {
  VARN_CCtx* cctx = VARN_createCCtx();
  VARN_DCtx* dctx = VARN_createDCtx();
  VARN_CDict* cdict = dict.empty() ? nullptr : VARN_createCDict(dict.data(), dict.size(), level);
  VARN_DDict* ddict = dict.empty() ? nullptr : VARN_createDDict(dict.data(), dict.size());
  EXPECT_TRUE(cctx && dctx);
  if (!dict.empty()) {
    EXPECT_NE(cdict, nullptr);
    EXPECT_NE(ddict, nullptr);
  }
  size_t total = 0;
  size_t offset = 0;
  for (size_t i = 0; i < set.sizes.size(); ++i) {
    const char* src = set.data() + offset;
    size_t const size = set.sizes[i];
    offset += size;
    std::vector<char> frame(VARN_compressBound(size));
    size_t const c = cdict ? VARN_compress_usingCDict(cctx, frame.data(), frame.size(), src, size, cdict)
                           : VARN_compressCCtx(cctx, frame.data(), frame.size(), src, size, level);
    if (VARN_isError(c)) {
      ADD_FAILURE() << "sample " << i << ": " << VARN_getErrorName(c);
      break;
    }
    // The extra byte gives a zero-size sample a real buffer and leaves room for output one byte
    // too long to show up as d != size.
    std::vector<char> back(size + 1);
    size_t const d = ddict ? VARN_decompress_usingDDict(dctx, back.data(), back.size(), frame.data(), c, ddict)
                           : VARN_decompressDCtx(dctx, back.data(), back.size(), frame.data(), c);
    if (d != size || std::string(back.data(), size) != std::string(src, size)) {
      ADD_FAILURE() << "sample " << i << " does not round-trip: " << VARN_getErrorName(d);
      break;
    }
    total += c;
  }
  VARN_freeCDict(cdict);
  VARN_freeDDict(ddict);
  VARN_freeCCtx(cctx);
  VARN_freeDCtx(dctx);
  return total;
}

}  // namespace varn_test
