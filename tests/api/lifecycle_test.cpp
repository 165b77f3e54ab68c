// The public interface seen from outside the shared library: context
// lifecycles with default, custom and static memory, context copies, the
// host tracing hooks, the exported hashes and the single-threaded stubs.
#include <gtest/gtest.h>
#include "support/xxhash_reference.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "varn.h"
#include "varn_pool.h"

namespace {

// Passes its own address as the opaque pointer, so the static callbacks can find the counters of
// the instance they serve. The counters track calls, not bytes, and releasing a null pointer would
// count as well.
struct CountingAllocator {
  int allocations = 0;
  int frees = 0;
  static void* alloc(void* opaque, size_t size) {
    static_cast<CountingAllocator*>(opaque)->allocations++;
    return std::malloc(size);
  }
  static void release(void* opaque, void* p) {
    static_cast<CountingAllocator*>(opaque)->frees++;
    std::free(p);
  }
  // The result holds a raw pointer to this object, so the counter must outlive every context
  // created from it.
  VARN_CustomMem mem() { return VARN_CustomMem{alloc, release, this}; }
};

// Decodes to the three bytes abc, hence the 3u expected from each successful decompression.
const unsigned char kFrame[] = {0x28, 0xB5, 0x2F, 0xFD, 0x20, 0x03, 0x19, 0x00, 0x00, 'a', 'b', 'c'};

TEST(DCtxLifecycle, CustomAllocatorOwnsEverything) {
  CountingAllocator counter;
  VARN_DCtx* dctx = VARN_createDCtx_advanced(counter.mem());
  ASSERT_NE(dctx, nullptr);
  // Creation must take exactly one block from the caller's allocator.
  EXPECT_EQ(counter.allocations, 1);
  char out[8];
  EXPECT_EQ(VARN_decompressDCtx(dctx, out, sizeof out, kFrame, sizeof kFrame), 3u);
  EXPECT_EQ(VARN_freeDCtx(dctx), 0u);
  // Compared with the running count rather than 1, so a block allocated while decoding must be
  // released too.
  EXPECT_EQ(counter.frees, counter.allocations);
}

TEST(DCtxLifecycle, HalfAnAllocatorIsRefused) {
  CountingAllocator counter;
  VARN_CustomMem onlyAlloc = {CountingAllocator::alloc, nullptr, &counter};
  VARN_CustomMem onlyFree = {nullptr, CountingAllocator::release, &counter};
  EXPECT_EQ(VARN_createDCtx_advanced(onlyAlloc), nullptr);
  EXPECT_EQ(VARN_createDStream_advanced(onlyFree), nullptr);
  // The refusal has to come before the lone alloc callback is ever called.
  EXPECT_EQ(counter.allocations, 0);
}

TEST(DCtxLifecycle, NullIsAcceptedAndSizesAreSane) {
  EXPECT_EQ(VARN_freeDCtx(nullptr), 0u);
  EXPECT_EQ(VARN_freeDStream(nullptr), 0u);
  EXPECT_EQ(VARN_sizeof_DCtx(nullptr), 0u);
  VARN_DCtx* dctx = VARN_createDCtx();
  EXPECT_EQ(VARN_sizeof_DCtx(dctx), VARN_estimateDCtxSize());
  // The same pointer goes to the stream variant: a context and a stream are one type here, with
  // one size.
  EXPECT_EQ(VARN_sizeof_DStream(dctx), VARN_estimateDCtxSize());
  VARN_freeDCtx(dctx);
}

TEST(DCtxLifecycle, StaticContext) {
  size_t const need = VARN_estimateDCtxSize();
  // 64-bit elements give 8-byte alignment, and the two spare words leave room for the shifted
  // start below. If need were 100, this would be 14 words or 112 bytes, and 4 + 100 still fits.
  std::vector<uint64_t> memory(need / 8 + 2);
  EXPECT_EQ(VARN_initStaticDCtx(memory.data(), need - 1), nullptr);
  // The full size is available from this address, so only the 4-byte misalignment can cause the
  // refusal.
  EXPECT_EQ(VARN_initStaticDCtx(reinterpret_cast<char*>(memory.data()) + 4, need), nullptr);
  VARN_DCtx* dctx = VARN_initStaticDCtx(memory.data(), need);
  ASSERT_NE(dctx, nullptr);
  char out[8];
  EXPECT_EQ(VARN_decompressDCtx(dctx, out, sizeof out, kFrame, sizeof kFrame), 3u);
  // The vector owns this memory, so freeing reports an error code instead of releasing it.
  EXPECT_EQ(VARN_getErrorCode(VARN_freeDCtx(dctx)), VARN_errOutOfMemory);
  // Still usable after the refused free.
  EXPECT_EQ(VARN_decompressDCtx(dctx, out, sizeof out, kFrame, sizeof kFrame), 3u);
  // Reinitializes the same memory, so dctx must not be used after this.
  EXPECT_NE(VARN_initStaticDStream(memory.data(), need), nullptr);
}

TEST(DCtxLifecycle, CopyKeepsDecodingState) {
  VARN_DCtx* a = VARN_createDCtx();
  VARN_DCtx* b = VARN_createDCtx();
  char out[8];
  ASSERT_EQ(VARN_decompressDCtx(a, out, sizeof out, kFrame, sizeof kFrame), 3u);
  // The destination comes first. Both contexts are still freed separately afterwards.
  VARN_copyDCtx(b, a);
  EXPECT_EQ(VARN_decompressDCtx(b, out, sizeof out, kFrame, sizeof kFrame), 3u);
  VARN_freeDCtx(a);
  VARN_freeDCtx(b);
}

TEST(OneShotApi, DecompressAndDictionaryEntryPoints) {
  char out[8];
  EXPECT_EQ(VARN_decompress(out, sizeof out, kFrame, sizeof kFrame), 3u);
  EXPECT_EQ(0, std::memcmp(out, "abc", 3));
  VARN_DCtx* dctx = VARN_createDCtx();
  // A null dictionary of length zero must act like plain decompression.
  EXPECT_EQ(VARN_decompress_usingDict(dctx, out, sizeof out, kFrame, sizeof kFrame, nullptr, 0), 3u);
  EXPECT_EQ(VARN_decompress_usingDDict(dctx, out, sizeof out, kFrame, sizeof kFrame, nullptr), 3u);
  VARN_freeDCtx(dctx);
}

TEST(Hashes, MatchXxHash) {
  const char text[] = "the quick brown fox jumps over the lazy dog";
  // Leaves out the terminating NUL, giving 43 bytes.
  size_t const n = sizeof text - 1;
  EXPECT_EQ(VARN_XXH64(text, n, 0), XXH64(text, n, 0));
  EXPECT_EQ(VARN_XXH32(text, n, 7), XXH32(text, n, 7));
  VARN_XXH64_state_t* s = VARN_XXH64_createState();
  ASSERT_EQ(VARN_XXH64_reset(s, 5), VARN_XXH_OK);
  VARN_XXH64_update(s, text, 10);
  VARN_XXH64_state_t* copy = VARN_XXH64_createState();
  // The copy carries the seed 5 and the first 10 bytes; adding the other 33 to it alone must equal
  // the one-shot hash of the whole text.
  VARN_XXH64_copyState(copy, s);
  VARN_XXH64_update(copy, text + 10, n - 10);
  EXPECT_EQ(VARN_XXH64_digest(copy), XXH64(text, n, 5));
  VARN_XXH64_canonical_t c64;
  VARN_XXH64_canonicalFromHash(&c64, 0x0102030405060708ull);
  // The canonical form is big-endian: the top byte 0x01 comes first on any host.
  EXPECT_EQ(c64.digest[0], 1);
  EXPECT_EQ(VARN_XXH64_hashFromCanonical(&c64), 0x0102030405060708ull);
  VARN_XXH64_freeState(s);
  VARN_XXH64_freeState(copy);
  VARN_XXH32_state_t* s32 = VARN_XXH32_createState();
  VARN_XXH32_reset(s32, 1);
  VARN_XXH32_update(s32, text, n);
  EXPECT_EQ(VARN_XXH32_digest(s32), XXH32(text, n, 1));
  VARN_XXH32_canonical_t c32;
  VARN_XXH32_canonicalFromHash(&c32, 0xA1B2C3D4u);
  EXPECT_EQ(c32.digest[0], 0xA1);
  EXPECT_EQ(VARN_XXH32_hashFromCanonical(&c32), 0xA1B2C3D4u);
  VARN_XXH32_freeState(s32);
}

void bump(void* p) { ++*static_cast<int*>(p); }

TEST(SingleThreadedStubs, PoolRunsJobsAtOnce) {
  POOL_ctx* pool = POOL_create(4, 1);
  ASSERT_NE(pool, nullptr);
  // Different arguments still yield the same pointer, so the pool is shared and is freed just once
  // below.
  EXPECT_EQ(POOL_create_advanced(2, 2, VARN_CustomMem{nullptr, nullptr, nullptr}), pool);
  int n = 0;
  POOL_add(pool, bump, &n);
  // Read without joining first: the job must have run on this thread before POOL_add returned.
  EXPECT_EQ(n, 1);
  EXPECT_EQ(POOL_tryAdd(pool, bump, &n), 1);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(POOL_resize(pool, 8), 0);
  EXPECT_GT(POOL_sizeof(pool), 0u);
  EXPECT_EQ(POOL_sizeof(nullptr), 0u);
  POOL_joinJobs(pool);
  POOL_free(pool);
  EXPECT_EQ(VARNMT_createCCtx_advanced(2, VARN_CustomMem{nullptr, nullptr, nullptr}, nullptr), nullptr);
  EXPECT_EQ(VARN_toFlushNow(nullptr), 0u);
}

}  // namespace
