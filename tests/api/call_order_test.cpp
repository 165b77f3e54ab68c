// Calls of one context's families mixed in orders the documentation allows:
// every one-shot and begin call starts a frame of its own, whatever a
// streamed frame was doing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "varn.h"

namespace {

std::vector<uint8_t> text(size_t size, unsigned seed) {
  std::vector<uint8_t> out(size);
  uint32_t x = seed;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    out[i] = i > 32 && (x >> 29) < 5 ? out[i - 1 - (x >> 10) % 32] : uint8_t('a' + (x >> 16) % 16);
  }
  return out;
}

std::vector<uint8_t> decoded(const std::vector<uint8_t>& frame, size_t capacity) {
  std::vector<uint8_t> out(capacity);
  size_t const n = VARN_decompress(out.data(), out.size(), frame.data(), frame.size());
  EXPECT_FALSE(VARN_isError(n)) << VARN_getErrorName(n);
  out.resize(VARN_isError(n) ? 0 : n);
  return out;
}

// A begin call while a streamed frame held buffered input laid the workspace
// out again without that buffer, and the next streaming call copied into a
// null buffer. The begun frame now ends the streamed one.
// A frame start that fails for want of memory leaves no frame behind, even
// after an earlier frame had begun: its workspace (and the block states in
// it) may be gone, so continuing, block calls and copies are refused, and the
// context works again once memory is there.
TEST(CallOrder, RegressionFailedFrameStartLeavesNoFrame) {
  struct Limited {
    size_t limit = size_t(1) << 20;
    static void* alloc(void* opaque, size_t size) {
      return size > static_cast<Limited*>(opaque)->limit ? nullptr : std::malloc(size);
    }
    static void release(void*, void* p) { std::free(p); }
  } mem;
  VARN_CCtx* cctx = VARN_createCCtx_advanced(VARN_CustomMem{Limited::alloc, Limited::release, &mem});
  VARN_CCtx* copy = VARN_createCCtx();
  ASSERT_NE(cctx, nullptr);
  std::vector<uint8_t> const src = text(4000, 5);
  std::vector<uint8_t> out(VARN_compressBound(src.size()));
  ASSERT_EQ(VARN_compressBegin(cctx, 1), 0u);
  EXPECT_EQ(VARN_getErrorCode(VARN_compressBegin(cctx, 19)), VARN_errOutOfMemory);
  EXPECT_EQ(VARN_getErrorCode(VARN_compressBlock(cctx, out.data(), out.size(), src.data(), src.size())),
            VARN_errOperationAtWrongStage);
  EXPECT_EQ(VARN_getErrorCode(VARN_compressContinue(cctx, out.data(), out.size(), src.data(), src.size())),
            VARN_errOperationAtWrongStage);
  EXPECT_EQ(VARN_getErrorCode(VARN_copyCCtx(copy, cctx, 0)), VARN_errOperationAtWrongStage);
  VARN_invalidateRepCodes(cctx);
  mem.limit = ~size_t(0);
  size_t const n = VARN_compressCCtx(cctx, out.data(), out.size(), src.data(), src.size(), 19);
  ASSERT_FALSE(VARN_isError(n));
  out.resize(n);
  EXPECT_EQ(decoded(out, src.size()), src);
  VARN_freeCCtx(copy);
  VARN_freeCCtx(cctx);
}

TEST(CallOrder, RegressionBeginDuringAStreamedFrameAbandonsIt) {
  std::vector<uint8_t> const first = text(3388, 1), middle = text(10000, 2), last = text(5000, 3);
  using Begin = size_t (*)(VARN_CCtx*);
  const Begin begins[] = {
      [](VARN_CCtx* c) { return VARN_compressBegin(c, 5); },
      [](VARN_CCtx* c) { return VARN_compressBegin_usingDict(c, nullptr, 0, 1); },
  };
  for (Begin begin : begins) {
    VARN_CCtx* c = VARN_createCCtx();
    std::vector<uint8_t> tiny(14);
    VARN_InBuffer in{first.data(), first.size(), 0};
    VARN_OutBuffer out{tiny.data(), tiny.size(), 0};
    ASSERT_FALSE(VARN_isError(VARN_compressStream2(c, &out, &in, VARN_keepGoing)));
    ASSERT_EQ(in.pos, first.size());

    ASSERT_EQ(begin(c), 0u);
    std::vector<uint8_t> frame(VARN_compressBound(middle.size()));
    size_t const n = VARN_compressEnd(c, frame.data(), frame.size(), middle.data(), middle.size());
    ASSERT_FALSE(VARN_isError(n));
    frame.resize(n);
    EXPECT_EQ(decoded(frame, middle.size() + 1), middle);

    std::vector<uint8_t> streamed(VARN_compressBound(last.size()));
    VARN_InBuffer in2{last.data(), last.size(), 0};
    VARN_OutBuffer out2{streamed.data(), streamed.size(), 0};
    ASSERT_EQ(VARN_compressStream2(c, &out2, &in2, VARN_finishFrame), 0u);
    streamed.resize(out2.pos);
    EXPECT_EQ(decoded(streamed, last.size() + 1), last);
    VARN_freeCCtx(c);
  }
}

}  // namespace
