// The host tracing hooks: this test program defines them, so the library
// calls them at every frame start and, when the begin hook returned non-zero,
// at the frame end with a record of the frame.
#include <gtest/gtest.h>

#include "varn.h"

namespace {
int gBegins = 0;
int gEnds = 0;
unsigned long long gHandle = 0;
VARN_TraceRecord gLast;
}  // namespace

extern "C" unsigned long long VARN_trace_decompress_begin(const VARN_DCtx*) {
  ++gBegins;
  return gHandle;
}
extern "C" void VARN_trace_decompress_end(unsigned long long handle, const VARN_TraceRecord* record) {
  EXPECT_EQ(handle, gHandle);
  ++gEnds;
  gLast = *record;
}

namespace {

const unsigned char kFrame[] = {0x28, 0xB5, 0x2F, 0xFD, 0x20, 0x03, 0x19, 0x00, 0x00, 'a', 'b', 'c'};

TEST(TraceHooks, BeginAndEndPerFrame) {
  VARN_DCtx* dctx = VARN_createDCtx();
  char out[16];
  gBegins = gEnds = 0;
  gHandle = 0;  // 0 disables the end call
  ASSERT_EQ(VARN_decompressDCtx(dctx, out, sizeof out, kFrame, sizeof kFrame), 3u);
  EXPECT_EQ(gBegins, 1);
  EXPECT_EQ(gEnds, 0);
  gHandle = 42;
  unsigned char two[2 * sizeof kFrame];
  memcpy(two, kFrame, sizeof kFrame);
  memcpy(two + sizeof kFrame, kFrame, sizeof kFrame);
  ASSERT_EQ(VARN_decompressDCtx(dctx, out, sizeof out, two, sizeof two), 6u);
  EXPECT_EQ(gBegins, 3);
  EXPECT_EQ(gEnds, 2);
  EXPECT_EQ(gLast.libraryVersion, 10505u);
  EXPECT_EQ(gLast.isStreaming, 0u);
  EXPECT_EQ(gLast.rawBytes, 3u);
  EXPECT_EQ(gLast.packedBytes, sizeof kFrame);
  EXPECT_EQ(gLast.decompressionContext, dctx);
  EXPECT_EQ(gLast.compressionContext, nullptr);
  VARN_freeDCtx(dctx);
}

}  // namespace
