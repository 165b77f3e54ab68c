// The expert entry points that expose pieces of the pipeline: parameter
// resolution of a parameter set, the block-state records, frames begun and
// compressed from a complete parameter set, and the job-pool reference.
// Frames are decoded by the library's decoder, so a begin that loses the
// dictionary or the parameters fails here.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/error.h"
#include "compress/cctx.h"
#include "support/entropy_writer.h"
#include "support/handles.h"
#include "support/structured_dict.h"
#include "varn.h"
#include "varn_huf.h"

namespace {

using varn::isError;
using varn_test::Bytes;
using varn_test::CCtxPtr;
using varn_test::CDictPtr;
using varn_test::makeText;

Bytes decodeWithDict(const Bytes& frame, size_t size, const Bytes& dict) {
  Bytes out(size + 1);
  varn_test::DCtxPtr d(VARN_createDCtx());
  size_t const r = VARN_decompress_usingDict(d.get(), out.data(), out.size(), frame.data(), frame.size(),
                                             dict.data(), dict.size());
  EXPECT_FALSE(isError(r)) << VARN_getErrorName(r);
  out.resize(isError(r) ? 0 : r);
  return out;
}

TEST(ExpertExports, CycleLogHalvesBinaryTreeTables) {
  struct Case {
    unsigned chainLog;
    VARN_Strategy strategy;
    unsigned expected;
  } const cases[] = {{20, VARN_fast, 20}, {20, VARN_lazy2, 20}, {20, VARN_btlazy2, 19},
                     {17, VARN_btopt, 16}, {30, VARN_btultra2, 29}, {6, VARN_greedy, 6}};
  for (const Case& c : cases) EXPECT_EQ(VARN_cycleLog(c.chainLog, c.strategy), c.expected) << c.chainLog;
}

TEST(ExpertExports, CParamsFromParameterSetFollowLevelHintAndExplicitFields) {
  VARN_CCtxParams* p = VARN_createCCtxParams();
  ASSERT_NE(p, nullptr);
  VARN_CCtxParams_setParameter(p, VARN_p_level, 9);
  VARN_CParams const unknown = VARN_getCParamsFromCCtxParams(p, VARN_unknownSizeMark, 0, VARN_paramsForQuery);
  VARN_CParams const level = VARN_getCParams(9, 0, 0);
  EXPECT_EQ(std::memcmp(&unknown, &level, sizeof level), 0);

  // The size hint stands in for an unknown size.
  VARN_CCtxParams_setParameter(p, VARN_p_sourceSizeHint, 5000);
  VARN_CParams const hinted = VARN_getCParamsFromCCtxParams(p, VARN_unknownSizeMark, 0, VARN_paramsForQuery);
  VARN_CParams const small = VARN_getCParams(9, 5000, 0);
  EXPECT_EQ(std::memcmp(&hinted, &small, sizeof small), 0);

  // An explicit field replaces the level's, and adjustment still applies.
  VARN_CCtxParams_setParameter(p, VARN_p_strategy, VARN_btultra);
  VARN_CParams const explicitStrategy = VARN_getCParamsFromCCtxParams(p, 1000, 0, VARN_paramsForContext);
  EXPECT_EQ(explicitStrategy.strategy, unsigned(VARN_btultra));
  EXPECT_EQ(explicitStrategy.windowSizeLog, 10u);
  VARN_freeCCtxParams(p);
}

TEST(ExpertExports, BlockStateResetAndInvalidatedRepeatOffsets) {
  varn::BlockEntropyState state;
  std::memset(&state, 0xA5, sizeof state);
  VARN_reset_compressedBlockState(reinterpret_cast<VARN_BlockEntropyState*>(&state));
  EXPECT_EQ(state.repeatOffsets[0], 1u);
  EXPECT_EQ(state.repeatOffsets[1], 4u);
  EXPECT_EQ(state.repeatOffsets[2], 8u);
  for (uint32_t r : {state.huffmanReuse, state.offsetReuse, state.matchLengthReuse, state.literalLengthReuse})
    EXPECT_EQ(r, uint32_t(VARN_reuseNone));

  // A frame whose repeat offsets were invalidated after the begin still
  // decodes: the encoder never refers to a repeat offset of 0.
  CCtxPtr c(VARN_createCCtx());
  Bytes const src = makeText(300000, 5);
  Bytes frame(VARN_compressBound(src.size()));
  ASSERT_FALSE(isError(VARN_compressBegin(c.get(), 3)));
  VARN_invalidateRepCodes(c.get());
  for (uint32_t r : c->prevBlock->repeatOffsets) EXPECT_EQ(r, 0u);
  size_t const n = VARN_compressEnd(c.get(), frame.data(), frame.size(), src.data(), src.size());
  ASSERT_FALSE(isError(n)) << VARN_getErrorName(n);
  frame.resize(n);
  EXPECT_EQ(decodeWithDict(frame, src.size(), Bytes{}), src);
}

// Each begin form with a dictionary: raw content inserted densely, a
// structured dictionary, a digested one; the frame decodes with the bytes.
TEST(ExpertExports, BeginAndCompressFromAParameterSetKeepTheDictionary) {
  Bytes const content = makeText(20000, 1);
  Bytes const structured = varn_test::fullDict(content, 77);
  Bytes const src = makeText(60000, 2);
  // These entries take the set as it stands: resolved match-finder values.
  VARN_CCtxParams* p = VARN_createCCtxParams();
  VARN_Params level = VARN_getParams(6, src.size(), content.size());
  level.fParams.storeChecksum = 1;
  ASSERT_FALSE(isError(VARN_CCtxParams_init_advanced(p, level)));
  CCtxPtr c(VARN_createCCtx());
  CDictPtr cd(VARN_createCDict(structured.data(), structured.size(), 6));

  for (const Bytes* dict : {&content, &structured}) {
    Bytes frame(VARN_compressBound(src.size()));
    size_t const n = VARN_compress_advanced_internal(c.get(), frame.data(), frame.size(), src.data(), src.size(),
                                                     dict->data(), dict->size(), p);
    ASSERT_FALSE(isError(n)) << VARN_getErrorName(n);
    frame.resize(n);
    EXPECT_EQ(decodeWithDict(frame, src.size(), *dict), src);

    for (const VARN_CDict* cdict : {static_cast<const VARN_CDict*>(nullptr), static_cast<const VARN_CDict*>(cd.get())}) {
      if (cdict && dict != &structured) continue;
      const Bytes* loose = cdict ? nullptr : dict;
      ASSERT_FALSE(isError(VARN_compressBegin_advanced_internal(
          c.get(), loose ? loose->data() : nullptr, loose ? loose->size() : 0, VARN_detectKind, VARN_denseLoad,
          cdict, p, src.size())));
      Bytes f(VARN_compressBound(src.size()) + 64);
      size_t const half = src.size() / 2;
      size_t const a = VARN_compressContinue(c.get(), f.data(), f.size(), src.data(), half);
      ASSERT_FALSE(isError(a)) << VARN_getErrorName(a);
      size_t const b = VARN_compressEnd(c.get(), f.data() + a, f.size() - a, src.data() + half, src.size() - half);
      ASSERT_FALSE(isError(b)) << VARN_getErrorName(b);
      f.resize(a + b);
      EXPECT_EQ(decodeWithDict(f, src.size(), *dict), src);
    }
  }

  EXPECT_TRUE(isError(VARN_compress_advanced_internal(c.get(), nullptr, 0, nullptr, 0, nullptr, 0, nullptr)));
  // A set whose match-finder values are still "from the level" is refused
  // rather than used with zero table sizes.
  VARN_CCtxParams* unresolved = VARN_createCCtxParams();
  Bytes out(VARN_compressBound(src.size()));
  EXPECT_EQ(VARN_getErrorCode(VARN_compress_advanced_internal(c.get(), out.data(), out.size(), src.data(),
                                                              src.size(), nullptr, 0, unresolved)),
            VARN_errParameterOutOfBounds);
  VARN_freeCCtxParams(unresolved);
  // Out-of-bounds match-finder values cannot be set through the setters;
  // a record that holds one anyway is refused by the begin.
  p->compressionParams.windowSizeLog = 40;
  EXPECT_EQ(VARN_getErrorCode(VARN_compressBegin_advanced_internal(c.get(), nullptr, 0, VARN_detectKind,
                                                                   VARN_sparseLoad, nullptr, p, 10)),
            VARN_errParameterOutOfBounds);
  VARN_freeCCtxParams(p);
}

TEST(ExpertExports, ThreadPoolReferenceIsRecordedOnly) {
  CCtxPtr c(VARN_createCCtx());
  int pool = 0;
  EXPECT_EQ(VARN_CCtx_refThreadPool(c.get(), &pool), 0u);
  EXPECT_EQ(c->own.threadPool, &pool);
  EXPECT_EQ(VARN_CCtx_refThreadPool(c.get(), nullptr), 0u);
  Bytes const src = makeText(1000, 4);
  Bytes frame(VARN_compressBound(src.size()));
  size_t const n = VARN_compressCCtx(c.get(), frame.data(), frame.size(), src.data(), src.size(), 3);
  ASSERT_FALSE(isError(n));
}

}  // namespace
