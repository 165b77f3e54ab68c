// The copy of caller sequences into the sequence store, seen from inside:
// the offset codes stored with repeat search off and on, the repeat offsets
// left for the next block, and a registered producer beside referenced
// sequences.
#include <gtest/gtest.h>

#include <vector>

#include "common/error.h"
#include "compress/cctx.h"
#include "support/handles.h"
#include "support/sample_data.h"
#include "varn.h"

namespace {

using varn_test::CCtxPtr;

// "abcdefghijkl" repeated: a match at any multiple of 12 is valid.
std::vector<uint8_t> periodic(size_t n) { return varn_test::letterCycle(n, 12); }

TEST(SequenceCopy, RepeatSearchOffWritesDistancesAndKeepsTheLastThree) {
  std::vector<uint8_t> const src = periodic(4000);
  // Distances 12, 24, 12, 36: the third repeats the first.
  VARN_Sequence const seqs[] = {{12, 20, 30, 0}, {24, 5, 40, 0}, {12, 0, 50, 0}, {36, 7, 60, 0}, {0, 8, 0, 0}};
  size_t const block = 20 + 30 + 5 + 40 + 50 + 7 + 60 + 8;
  struct Case {
    VARN_Switch search;
    uint32_t codes[4];
    uint32_t reps[3];
  } const cases[] = {
      {VARN_switchOff, {15, 27, 15, 39}, {36, 12, 24}},
      // On: 12 after 24 with no literals is the second repeat offset (code 1).
      {VARN_switchOn, {15, 27, 1, 39}, {36, 12, 24}},
  };
  for (const Case& k : cases) {
    CCtxPtr c(VARN_createCCtx());
    ASSERT_FALSE(varn::isError(VARN_compressBegin(c.get(), 3)));
    VARN_SequencePosition pos{0, 0, 1000};
    ASSERT_EQ(VARN_copySequencesToSeqStoreExplicitBlockDelim(c.get(), &pos, seqs, 5, src.data() + 1000, block,
                                                             k.search),
              0u);
    varn::SeqStore const& store = c->seqStore;
    ASSERT_EQ(varn::seqCount(store), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(store.seqBegin[i].offsetCode, k.codes[i]) << i;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c->nextBlock->repeatOffsets[i], k.reps[i]) << i;
    EXPECT_EQ(size_t(store.litEnd - store.litBegin), size_t(20 + 5 + 7 + 8));
  }
  // One or two distances keep the older repeat offsets behind them.
  CCtxPtr c(VARN_createCCtx());
  ASSERT_FALSE(varn::isError(VARN_compressBegin(c.get(), 3)));
  VARN_Sequence const two[] = {{12, 20, 30, 0}, {24, 5, 40, 0}, {0, 0, 0, 0}};
  VARN_SequencePosition pos{0, 0, 1000};
  ASSERT_EQ(VARN_copySequencesToSeqStoreExplicitBlockDelim(c.get(), &pos, two, 3, src.data() + 1000, 95,
                                                           VARN_switchOff),
            0u);
  EXPECT_EQ(c->nextBlock->repeatOffsets[0], 24u);
  EXPECT_EQ(c->nextBlock->repeatOffsets[1], 12u);
  EXPECT_EQ(c->nextBlock->repeatOffsets[2], 1u);  // the first of the initial 1, 4, 8
}

size_t literalsOnly(void*, VARN_Sequence* out, size_t, const void*, size_t srcSize, const void*, size_t, int,
                    size_t) {
  out[0] = VARN_Sequence{0, uint32_t(srcSize), 0, 0};
  return 1;
}

TEST(SequenceCopy, ProducerBesideReferencedSequencesIsRefused) {
  std::vector<uint8_t> const src = periodic(5000);
  CCtxPtr c(VARN_createCCtx());
  VARN_registerSequenceProducer(c.get(), nullptr, &literalsOnly);
  // The begin takes the requested parameters, producer included.
  VARN_CCtxParams* p = VARN_createCCtxParams();
  ASSERT_FALSE(varn::isError(VARN_CCtxParams_init_advanced(p, VARN_getParams(3, src.size(), 0))));
  p->producerRegistered = 1;
  ASSERT_FALSE(varn::isError(VARN_compressBegin_advanced_internal(c.get(), nullptr, 0, VARN_detectKind,
                                                                  VARN_sparseLoad, nullptr, p, src.size())));
  std::vector<VARN_RawSeq> raw = {{12, 10, 100}};
  ASSERT_EQ(VARN_referenceExternalSequences(c.get(), raw.data(), raw.size()), 0u);
  std::vector<uint8_t> frame(VARN_compressBound(src.size()));
  EXPECT_EQ(VARN_getErrorCode(VARN_compressEnd(c.get(), frame.data(), frame.size(), src.data(), src.size())),
            VARN_errUnsupportedParameterCombination);
  VARN_freeCCtxParams(p);
}

}  // namespace
