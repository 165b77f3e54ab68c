// The exported reader of a structured dictionary's entropy section: the
// header size on a valid dictionary, the repeat offsets it holds, and an
// error (never a read past the end) on every cut through the header.
#include <gtest/gtest.h>

#include <vector>

#include "common/error.h"
#include "decompress/dctx.h"
#include "support/entropy_writer.h"
#include "support/structured_dict.h"
#include "varn.h"

namespace {

using varn_test::Bytes;

TEST(DictEntropyExport, ValidAndTruncatedDictionaries) {
  Bytes const content = varn_test::makeText(5000, 3);
  uint32_t const reps[3] = {7, 300, 4999};
  Bytes const dict = varn_test::fullDict(content, 9, varn_test::Coverage::full, reps);
  std::vector<varn::EntropyTables> tables(1);
  auto* t = reinterpret_cast<VARN_EntropyTables*>(tables.data());
  size_t const header = dict.size() - content.size();
  EXPECT_EQ(VARN_loadDEntropy(t, dict.data(), dict.size()), header);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(tables[0].repeatOffsets[i], reps[i]);
  for (size_t cut : {header + 4998, header - 1, header - 12, size_t(9), size_t(8), size_t(0)})
    EXPECT_TRUE(varn::isError(VARN_loadDEntropy(t, dict.data(), cut))) << cut;
}

}  // namespace
