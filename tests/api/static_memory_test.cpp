// Who owns memory: a static decompression context takes none of its own, a
// copied compression context keeps its own allocator, and an estimate never
// wraps into a size that a too-small buffer would satisfy.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "support/counting_allocator.h"
#include "varn.h"

namespace {

using varn_test::CountingAllocator;

std::vector<uint8_t> compressWithDict(const std::vector<uint8_t>& src, const std::vector<uint8_t>& dict) {
  VARN_CCtx* c = VARN_createCCtx();
  std::vector<uint8_t> out(VARN_compressBound(src.size()));
  size_t const n =
      VARN_compress_usingDict(c, out.data(), out.size(), src.data(), src.size(), dict.data(), dict.size(), 3);
  VARN_freeCCtx(c);
  EXPECT_FALSE(VARN_isError(n));
  out.resize(VARN_isError(n) ? 0 : n);
  return out;
}

// Loading a dictionary or a prefix into a static context used to digest it
// with the default allocator; the context is never freed, so that memory
// leaked. Both are refused now, and a referenced static dictionary serves.
TEST(StaticDCtx, RegressionDictionaryIsRefusedInsteadOfTakenFromTheHeap) {
  std::vector<uint8_t> dict(300), src(2000);
  for (size_t i = 0; i < dict.size(); ++i) dict[i] = uint8_t("static dictionary "[i % 18]);
  for (size_t i = 0; i < src.size(); ++i) src[i] = dict[(i * 7) % dict.size()];
  std::vector<uint8_t> const frame = compressWithDict(src, dict);
  ASSERT_FALSE(frame.empty());

  size_t const need = VARN_estimateDStreamSize(size_t(1) << 17);
  std::vector<uint64_t> memory(need / 8 + 1);
  VARN_DStream* d = VARN_initStaticDStream(memory.data(), need);
  ASSERT_NE(d, nullptr);
  using Call = size_t (*)(VARN_DCtx*, const std::vector<uint8_t>&);
  const Call refusedCalls[] = {
      [](VARN_DCtx* c, const std::vector<uint8_t>& b) { return VARN_DCtx_loadDictionary(c, b.data(), b.size()); },
      [](VARN_DCtx* c, const std::vector<uint8_t>& b) {
        return VARN_DCtx_loadDictionary_byReference(c, b.data(), b.size());
      },
      [](VARN_DCtx* c, const std::vector<uint8_t>& b) {
        return VARN_DCtx_loadDictionary_advanced(c, b.data(), b.size(), VARN_callerOwned, VARN_contentOnly);
      },
      [](VARN_DCtx* c, const std::vector<uint8_t>& b) { return VARN_DCtx_refPrefix(c, b.data(), b.size()); },
      [](VARN_DCtx* c, const std::vector<uint8_t>& b) { return VARN_initDStream_usingDict(c, b.data(), b.size()); },
  };
  for (Call call : refusedCalls) EXPECT_EQ(VARN_getErrorCode(call(d, dict)), VARN_errOutOfMemory);
  // Removing the dictionary stays allowed.
  EXPECT_EQ(VARN_DCtx_loadDictionary(d, nullptr, 0), 0u);
  EXPECT_EQ(VARN_sizeof_DStream(d), VARN_estimateDCtxSize());

  std::vector<uint64_t> dictMemory(VARN_estimateDDictSize(dict.size(), VARN_callerOwned) / 8 + 1);
  const VARN_DDict* dd = VARN_initStaticDDict(dictMemory.data(), dictMemory.size() * 8, dict.data(), dict.size(),
                                              VARN_callerOwned, VARN_detectKind);
  ASSERT_NE(dd, nullptr);
  ASSERT_FALSE(VARN_isError(VARN_initDStream_usingDDict(d, dd)));
  std::vector<uint8_t> out(src.size());
  VARN_InBuffer in{frame.data(), frame.size(), 0};
  VARN_OutBuffer o{out.data(), out.size(), 0};
  EXPECT_EQ(VARN_decompressStream(d, &o, &in), 0u);
  EXPECT_EQ(o.pos, src.size());
  EXPECT_EQ(out, src);
}

// VARN_copyCCtx used to hand the destination the source's allocator, so the
// destination's record, obtained from its own allocator, went back through
// another one (from a static source: the platform's free).
TEST(CopyCCtx, RegressionDestinationKeepsItsOwnAllocator) {
  std::vector<uint8_t> src(5000);
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i % 251 * (i % 7));
  size_t const need = VARN_estimateCCtxSize(3);
  std::vector<uint64_t> memory(need / 8 + 1);
  VARN_CCtx* const staticSource = VARN_initStaticCCtx(memory.data(), need);
  VARN_CCtx* const plainSource = VARN_createCCtx();
  ASSERT_NE(staticSource, nullptr);
  for (VARN_CCtx* source : {staticSource, plainSource}) {
    CountingAllocator counter;
    VARN_CCtx* const dst = VARN_createCCtx_advanced(counter.mem());
    ASSERT_NE(dst, nullptr);
    ASSERT_FALSE(VARN_isError(VARN_compressBegin(source, 3)));
    ASSERT_EQ(VARN_copyCCtx(dst, source, src.size()), 0u);
    std::vector<uint8_t> frame(VARN_compressBound(src.size()));
    size_t const n = VARN_compressEnd(dst, frame.data(), frame.size(), src.data(), src.size());
    ASSERT_FALSE(VARN_isError(n));
    std::vector<uint8_t> back(src.size());
    EXPECT_EQ(VARN_decompress(back.data(), back.size(), frame.data(), n), src.size());
    EXPECT_EQ(back, src);
    EXPECT_EQ(VARN_freeCCtx(dst), 0u);
    EXPECT_EQ(counter.live, 0u);
  }
  VARN_freeCCtx(plainSource);
}

// Dictionary sizes near 2^64 used to wrap the estimates to a few kilobytes,
// which VARN_initStaticCDict then accepted as room for the copy.
TEST(Estimates, RegressionDictionarySizesNearTwoTo64Saturate) {
  VARN_CParams const cp = VARN_getCParams(3, 0, 0);
  const size_t sizes[] = {SIZE_MAX, SIZE_MAX - 7, SIZE_MAX - 64};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    EXPECT_EQ(VARN_estimateCDictSize_advanced(size, cp, VARN_ownCopy), SIZE_MAX);
    EXPECT_EQ(VARN_estimateCDictSize(size, 3), SIZE_MAX);
    EXPECT_EQ(VARN_estimateDDictSize(size, VARN_ownCopy), SIZE_MAX);
    // By reference the content is not counted at all.
    EXPECT_LT(VARN_estimateCDictSize_advanced(size, cp, VARN_callerOwned), size_t(1) << 32);
    EXPECT_EQ(VARN_estimateDDictSize(size, VARN_callerOwned), VARN_estimateDDictSize(0, VARN_callerOwned));
  }
  // Just below the saturation point the sums are exact.
  size_t const base = VARN_estimateCDictSize_advanced(0, cp, VARN_ownCopy);
  EXPECT_EQ(VARN_estimateCDictSize_advanced(1 << 20, cp, VARN_ownCopy), base + (1 << 20));

  std::vector<uint64_t> memory(base / 8 + 1);
  const uint8_t content[16] = {1, 2, 3};
  EXPECT_EQ(VARN_initStaticCDict(memory.data(), memory.size() * 8, content, SIZE_MAX - 3, VARN_ownCopy,
                                 VARN_contentOnly, cp),
            nullptr);
}

// Table logs far past their bounds made the estimate shift by more than the
// word width; each such field is refused, and 0 still means "from the level".
TEST(Estimates, RegressionWildTableLogsAreRefused) {
  VARN_CParams const cp = VARN_getCParams(3, 0, 0);
  struct Case {
    const char* field;
    unsigned VARN_CParams::*member;
    unsigned value;
  };
  const Case cases[] = {{"hash log", &VARN_CParams::hashTableLog, 200},
                        {"chain log", &VARN_CParams::chainTableLog, 64},
                        {"window log", &VARN_CParams::windowSizeLog, 99},
                        {"strategy", &VARN_CParams::strategy, 77}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    VARN_CParams wild = cp;
    wild.*c.member = c.value;
    EXPECT_EQ(VARN_getErrorCode(VARN_estimateCDictSize_advanced(4096, wild, VARN_ownCopy)),
              VARN_errParameterOutOfBounds);
    EXPECT_EQ(VARN_getErrorCode(VARN_estimateCCtxSize_usingCParams(wild)), VARN_errParameterOutOfBounds);
  }
  VARN_CParams unset = cp;
  unset.searchDepthLog = 0;
  EXPECT_FALSE(VARN_isError(VARN_estimateCDictSize_advanced(4096, unset, VARN_ownCopy)));
}

}  // namespace
