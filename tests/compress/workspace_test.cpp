// The compression workspace: carving rules, clean and once-zeroed tracking,
// the keep/grow/shrink decision at frame starts, and memory estimates that
// equal what a frame takes, so a static buffer of exactly the estimate works
// and one byte less does not.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <type_traits>
#include <vector>

#include "common/error.h"
#include "compress/cctx.h"
#include "compress/cdict.h"
#include "compress/frame_plan.h"
#include "compress/match_state.h"
#include "compress/params.h"
#include "compress/workspace.h"
#include "varn.h"

namespace varn {
namespace {

// A context is created zeroed (calloc, or memset in a static buffer), which
// equals its defaults only while every record's defaults are zero bits.
// Each record is constructed over zeroed memory: any byte its default
// member initialisers set to non-zero shows.
template <typename... Records>
void expectZeroBitDefaults() {
  // Counts the records so that a failure can name its position in the template argument list.
  int index = 0;
  // The argument is a null pointer that only carries the record type; it is never dereferenced.
  auto check = [&index](auto* tag) {
    using Record = std::remove_pointer_t<decltype(tag)>;
    alignas(Record) unsigned char bytes[sizeof(Record)] = {};
    ::new (static_cast<void*>(bytes)) Record;
    size_t nonZero = 0;
    for (unsigned char b : bytes) nonZero += b != 0;
    EXPECT_EQ(nonZero, 0u) << "record " << index << " of the list";
    ++index;
  };
  (check(static_cast<Records*>(nullptr)), ...);
}

TEST(CCtxRecords, DefaultsAreZeroBits) {
  // Only the records named here are checked, so a context record left out of the list can gain a
  // non-zero default unnoticed.
  expectZeroBitDefaults<CompressFrame, CCtxOwnership, SequenceCollector, LdmBlockState, CStreamState, CDictRefs,
                        ProducerState>();
}

// An allocator that counts calls, to prove that reuse does not allocate.
struct CountingAllocator {
  int allocations = 0;
  int frees = 0;
  static void* alloc(void* opaque, size_t size) {
    // A call is counted before malloc runs, so failed requests count too.
    ++static_cast<CountingAllocator*>(opaque)->allocations;
    return std::malloc(size);
  }
  static void release(void* opaque, void* p) {
    // Releasing null is not counted, which lets a test compare frees with allocations directly.
    if (p) ++static_cast<CountingAllocator*>(opaque)->frees;
    std::free(p);
  }
  // The opaque pointer is this object, so the counter must stay in place and outlive whatever
  // still has to free through it.
  VARN_CustomMem mem() { return VARN_CustomMem{alloc, release, this}; }
};

// A 64-byte aligned buffer with `offset` bytes of misalignment, so the
// workspace's own alignment has work to do.
struct RawBuffer {
  std::vector<uint8_t> storage;
  // Points into storage, so a copied RawBuffer would still refer to the original's memory.
  uint8_t* data;
  // Rounding up takes at most 63 bytes and the largest offset used is 56, so 128 spare bytes cover
  // both.
  RawBuffer(size_t size, size_t offset) : storage(size + 128) {
    uintptr_t const a = (reinterpret_cast<uintptr_t>(storage.data()) + 63) & ~uintptr_t(63);
    data = reinterpret_cast<uint8_t*>(a) + offset;
  }
};

// Objects and tables grow up from the bottom, aligned blocks and buffers grow down from the top.
// The phase only moves forward until a clear, which keeps the objects and gives back the rest.
TEST(Workspace, CarvingFollowsThePhases) {
  RawBuffer buf(4096, 8);
  Workspace ws{};
  ws.init(buf.data, 4096, 1);
  EXPECT_EQ(ws.totalSize(), 4096u);
  EXPECT_EQ(ws.phase, phaseObjects);

  void* o1 = ws.carveObject(5);  // rounded to 8
  void* o2 = ws.carveObject(8);
  EXPECT_EQ(o1, buf.data);
  EXPECT_EQ(static_cast<uint8_t*>(o2), buf.data + 8);

  // The two objects end 16 bytes into a buffer that starts 8 past a 64-byte boundary, so the first
  // table begins at offset 56, the next boundary.
  void* t = ws.carveTable(256);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(t) % 64, 0u) << "the table area starts aligned";
  EXPECT_EQ(ws.phase, phaseTables);
  EXPECT_EQ(ws.carveObject(8), nullptr) << "objects only before the first table";
  // The failure is remembered until a clear, so a caller can carve several areas and check once at
  // the end.
  EXPECT_TRUE(ws.failed());

  ws.clear();
  EXPECT_FALSE(ws.failed());
  EXPECT_EQ(ws.tablesTop, ws.objectsTop);
  void* a = ws.carveAligned(100);  // rounded to 128, from the aligned top down
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 64, 0u);
  // The region ends 8 bytes past a 64-byte boundary; those 8 bytes are skipped, and the 128-byte
  // block ends at the boundary below them.
  uintptr_t const top = reinterpret_cast<uintptr_t>(buf.data + 4096) & ~uintptr_t(63);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a), top - 128);
  // Null is also the answer to an empty request, so failed() and not the pointer tells whether
  // carving went wrong.
  EXPECT_EQ(ws.carveAligned(0), nullptr);
  EXPECT_FALSE(ws.failed()) << "an empty request is not a failure";
  uint8_t* b = static_cast<uint8_t*>(ws.carveBuffer(10));
  EXPECT_EQ(b + 10, static_cast<uint8_t*>(a)) << "buffers are not rounded";
  EXPECT_EQ(ws.phase, phaseBuffers);

  // The free middle is exactly what tables may still take.
  size_t const avail = ws.available();
  // One byte more than the free middle would run into the buffer just carved, so the request is
  // refused.
  EXPECT_EQ(ws.carveTable(avail + 1), nullptr);
  EXPECT_TRUE(ws.failed());
  ws.clear();
  EXPECT_EQ(ws.phase, phaseTables) << "a clear goes back to the table phase";
  EXPECT_NE(ws.carveTable(256), nullptr);
  // Ownership is a matter of address range alone: b still counts although the clear gave it back,
  // and the end address itself is outside.
  EXPECT_TRUE(ws.owns(b));
  EXPECT_FALSE(ws.owns(buf.data + 4096));
}

TEST(Workspace, OverlappingRequestsFail) {
  RawBuffer buf(1024, 0);
  Workspace ws{};
  ws.init(buf.data, 1024, 1);
  ASSERT_NE(ws.carveTable(512), nullptr);
  ASSERT_NE(ws.carveAligned(448), nullptr);
  // 1024 - 512 - 448 leaves 64 bytes. The next request of 65 rounds up to 128 and would overlap
  // the table.
  EXPECT_EQ(ws.available(), 64u);
  EXPECT_EQ(ws.carveAligned(65), nullptr);
  EXPECT_TRUE(ws.failed());
}

TEST(Workspace, TablesAreZeroedOnlyWhereDirty) {
  RawBuffer buf(8192, 0);
  Workspace ws{};
  ws.init(buf.data, 8192, 1);
  // The fill comes after init, so the workspace must treat the region as dirty without having seen
  // its content.
  std::memset(buf.data, 0xAB, 8192);
  auto* t = static_cast<uint8_t*>(ws.carveTable(1024));
  ws.zeroDirtyTables();
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(t[i], 0) << i;

  // The area is now known to be clean: a later frame that reuses it does not
  // zero it again, so what it wrote stays.
  t[5] = 7;
  ws.clear();
  auto* again = static_cast<uint8_t*>(ws.carveTable(1024));
  ASSERT_EQ(again, t);
  // The 7 survives because cleanliness is tracked by position, not content. A table user must
  // therefore cope with values left by an earlier frame, or call forgetClean first.
  ws.zeroDirtyTables();
  EXPECT_EQ(t[5], 7);

  // Forgetting makes the whole table area dirty again.
  ws.forgetClean();
  ws.zeroDirtyTables();
  EXPECT_EQ(t[5], 0);

  // Memory handed to an aligned block leaves the known-clean area.
  ws.clear();
  // 7104 bytes taken from the top leave offsets 0 to 1087 below the block, so the clean mark may
  // not lie above 1088.
  ws.carveAligned(8192 - 1024 - 64);
  EXPECT_LE(ws.cleanTop, ws.buffersBottom);
}

TEST(Workspace, OnceZeroedBlocksKeepContentAcrossClears) {
  RawBuffer buf(8192, 0);
  std::memset(buf.data, 0xCD, 8192);
  Workspace ws{};
  ws.init(buf.data, 8192, 1);
  auto* z = static_cast<uint8_t*>(ws.carveZeroOnce(1000));
  ASSERT_NE(z, nullptr);
  // The request of 1000 was rounded to 1024, and the rounding bytes are zeroed as well.
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(z[i], 0) << "a fresh region is zero";
  z[3] = 9;
  ws.clear();
  // A clear restarts carving from the same top, so an equal request gets the same address back
  // with its old content.
  auto* z2 = static_cast<uint8_t*>(ws.carveZeroOnce(1000));
  ASSERT_EQ(z2, z);
  EXPECT_EQ(z2[3], 9) << "reused memory is not zeroed again";
  // A larger block extends below: only the new part is zeroed.
  ws.clear();
  auto* z3 = static_cast<uint8_t*>(ws.carveZeroOnce(2048));
  // Blocks end at the fixed top, so doubling the size puts the old block in the upper half and
  // 1024 new bytes below it.
  EXPECT_EQ(z3 + 1024, z);
  EXPECT_EQ(z[3], 9);
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(z3[i], 0);
}

TEST(Workspace, MoveAndRelease) {
  CountingAllocator counter;
  Workspace a{};
  ASSERT_EQ(a.create(4096, counter.mem()), 0u);
  EXPECT_EQ(counter.allocations, 1);
  Workspace b{};
  // The move hands over ownership and empties the source, so the block is freed once, through b.
  Workspace::move(b, a);
  EXPECT_EQ(a.base, nullptr);
  EXPECT_EQ(b.totalSize(), 4096u);
  // The allocator is passed in again and must be the one the block was created with.
  b.release(counter.mem());
  EXPECT_EQ(counter.frees, 1);
  EXPECT_EQ(b.base, nullptr);

  VARN_CustomMem const failing{[](void*, size_t) -> void* { return nullptr; }, [](void*, void*) {}, nullptr};
  // The moved-from workspace holds nothing, so it can be created anew without a leak. The failure
  // comes back as an error code in the size_t result.
  EXPECT_EQ(errorCode(a.create(64, failing)), VARN_errOutOfMemory);
}

// --- Context sizing -------------------------------------------------------------

// A context record in plain memory, as the constructors will make it.
struct ContextHolder {
  CCtx* cctx;
  // calloc runs no constructor, which is valid because the records' defaults are zero bits, as
  // DefaultsAreZeroBits checks.
  explicit ContextHolder(VARN_CustomMem mem) : cctx(static_cast<CCtx*>(std::calloc(1, sizeof(CCtx)))) {
    cctx->own.allocator = mem;
  }
  ~ContextHolder() {
    // The workspace goes first, because its descriptor and the allocator that frees it both live
    // inside the record.
    cctx->workspace.release(cctx->own.allocator);
    std::free(cctx);
  }
};

// The frame's applied parameter set of a one-shot compression at a level.
CCtxParams oneShotParams(int level, uint64_t srcSize) {
  VARN_Params p;
  p.cParams = getCParamsInternal(level, srcSize, 0, paramsForContext);
  p.fParams = VARN_FParams{1, 0, 0};
  CCtxParams out;
  // Level 0 means the default level, so it is recorded as 3.
  cctxParamsFromParams(out, p, level == 0 ? 3 : level);
  // Long-distance settings left at 0 are completed before any plan is made, since the plan sizes
  // areas from them.
  if (out.ldm.mode == VARN_switchOn) ldmAdjustParameters(out.ldm, p.cParams);
  return out;
}

// Everything a frame start carves, after the workspace has been sized.
size_t layOutFrame(CCtx& c, const CCtxParams& applied, const FramePlan& plan) {
  // The clear drops the previous frame's tables and buffers and any remembered failure, so the
  // same memory is carved again from the start.
  c.workspace.clear();
  // The match state comes before the frame's other areas. If it does not fit, its error is
  // returned and nothing more is reserved.
  VARN_TRY(resetMatchState(c.matchState, c.workspace, applied.compressionParams, applied.rowMatching, zeroTables,
                           resetIndices, forContext));
  return reserveFrameAreas(c, applied, plan, nullptr);
}

TEST(ContextSizing, ReuseDoesNotAllocateAndShrinksAfter128FrameStarts) {
  CountingAllocator counter;
  ContextHolder h(counter.mem());
  CCtx& c = *h.cctx;
  // An unknown source size keeps level 9 at its full tables, while the 1000-byte hint shrinks
  // those of level 1. The gap makes the block count as oversized for the small frames.
  CCtxParams const big = oneShotParams(9, kUnknownSrcSize);
  CCtxParams const small = oneShotParams(1, 1000);
  FramePlan const bigPlan = planFrame(big, kUnknownSrcSize, false, false, false);
  FramePlan const smallPlan = planFrame(small, 1000, false, false, false);
  // Checks the setup itself: with a smaller gap the block might not count as wasteful, and the
  // shrink below would never be due.
  ASSERT_GE(bigPlan.needed, 3 * smallPlan.needed + 4096);

  bool resized = false;
  ASSERT_EQ(fitWorkspace(c, bigPlan.needed, &resized), 0u);
  EXPECT_TRUE(resized);
  EXPECT_EQ(counter.allocations, 1);
  EXPECT_EQ(c.workspace.totalSize(), bigPlan.needed) << "a new block has exactly the needed size";
  ASSERT_EQ(layOutFrame(c, big, bigPlan), 0u);

  // Each start finds a block far too large and only adds to a count; the block is kept so that a
  // few small frames between big ones do not cause reallocation.
  for (int frame = 1; frame <= 128; ++frame) {
    ASSERT_EQ(fitWorkspace(c, smallPlan.needed, &resized), 0u);
    ASSERT_FALSE(resized) << "frame " << frame;
    ASSERT_EQ(layOutFrame(c, small, smallPlan), 0u);
  }
  EXPECT_EQ(counter.allocations, 1) << "reuse that fits never allocates";
  ASSERT_EQ(fitWorkspace(c, smallPlan.needed, &resized), 0u);
  EXPECT_TRUE(resized) << "the 129th small frame start gives the big block back";
  // Shrinking allocates the smaller block and frees the big one, hence two allocations against one
  // free.
  EXPECT_EQ(counter.allocations, 2);
  EXPECT_EQ(counter.frees, 1);
  EXPECT_EQ(c.workspace.totalSize(), smallPlan.needed);
  ASSERT_EQ(layOutFrame(c, small, smallPlan), 0u);

  // Growing allocates again.
  ASSERT_EQ(fitWorkspace(c, bigPlan.needed, &resized), 0u);
  EXPECT_TRUE(resized);
  EXPECT_EQ(counter.allocations, 3);
}

TEST(ContextSizing, OneShotFramesReuseTheBlockThroughThePublicInterface) {
  CountingAllocator counter;
  VARN_CCtx* c = VARN_createCCtx_advanced(counter.mem());
  ASSERT_NE(c, nullptr);
  std::vector<uint8_t> input(1u << 20);
  for (size_t i = 0; i < input.size(); ++i) input[i] = uint8_t((i * 2654435761u) >> 27);
  std::vector<uint8_t> packed(VARN_compressBound(input.size()));
  ASSERT_FALSE(isError(VARN_compressCCtx(c, packed.data(), packed.size(), input.data(), input.size(), 3)));
  // A baseline is taken because creating the context and its first frame have already allocated;
  // only the difference matters below.
  int const afterBig = counter.allocations;
  for (int frame = 1; frame <= 128; ++frame)
    ASSERT_FALSE(isError(VARN_compressCCtx(c, packed.data(), packed.size(), input.data(), 100, 1)));
  EXPECT_EQ(counter.allocations, afterBig) << "128 frames that fit allocate nothing";
  ASSERT_FALSE(isError(VARN_compressCCtx(c, packed.data(), packed.size(), input.data(), 100, 1)));
  EXPECT_EQ(counter.allocations, afterBig + 1) << "the 129th small frame shrinks the block";
  EXPECT_EQ(VARN_freeCCtx(c), 0u);
  // Freeing the context must return every allocation, the record included.
  EXPECT_EQ(counter.allocations, counter.frees);
}

TEST(ContextSizing, AllocationFailureLeavesTheContextUsable) {
  struct Flaky {
    // The flag is read on each call, so the same allocator can fail first and then recover for the
    // same context.
    bool fail = true;
    static void* alloc(void* o, size_t n) { return static_cast<Flaky*>(o)->fail ? nullptr : std::malloc(n); }
    static void release(void*, void* p) { std::free(p); }
  } flaky;
  ContextHolder h(VARN_CustomMem{Flaky::alloc, Flaky::release, &flaky});
  bool resized = false;
  EXPECT_EQ(errorCode(fitWorkspace(*h.cctx, 100000, &resized)), VARN_errOutOfMemory);
  flaky.fail = false;
  // The retry works on the context that has just failed, so the failed attempt must leave its
  // workspace in a state that can be fitted again.
  EXPECT_EQ(fitWorkspace(*h.cctx, 100000, &resized), 0u);
  EXPECT_TRUE(resized);
}

// A static context: the record is the first object of the caller's buffer.
size_t initStatic(CCtx*& c, uint8_t* buffer, size_t size) {
  Workspace ws{};
  ws.init(buffer, size, 1);
  // The record is carved from the workspace it will own, so its size is part of what a static
  // buffer must hold.
  c = static_cast<CCtx*>(ws.carveObject(sizeof(CCtx)));
  if (!c) return error(VARN_errOutOfMemory);
  // The record is zeroed before the workspace moves in; the other order would wipe the descriptor.
  std::memset(static_cast<void*>(c), 0, sizeof(CCtx));
  Workspace::move(c->workspace, ws);
  c->own.staticBufferSize = size;
  // These objects must be reserved now, as none can be carved after a frame has taken its first
  // table.
  return reserveContextObjects(*c);
}

TEST(Estimates, StaticContextOfExactlyTheEstimateFitsEveryInputSize) {
  // The sizes lie on and just above 16 KiB, 128 KiB and 256 KiB, where the parameters of a level
  // change.
  uint64_t const sizes[] = {0, 1, 100, 16384, 16385, 131072, 131073, 262144, 262145, 1u << 20, kUnknownSrcSize};
  for (int level : {-5, 1, 2, 3, 4, 5, 7, 9, 12, 13, 16}) {
    size_t const estimate = VARN_estimateCCtxSize(level);
    ASSERT_FALSE(isError(estimate));
    // The buffer starts 0, 8 or 56 bytes past a 64-byte boundary, so the estimate has to include
    // room for the worst alignment loss.
    for (size_t offset : {size_t(0), size_t(8), size_t(56)}) {
      RawBuffer buf(estimate, offset);
      CCtx* c = nullptr;
      ASSERT_EQ(initStatic(c, buf.data, estimate), 0u);
      // One context runs through all sizes, so each frame is also laid out over what the previous
      // one left.
      for (uint64_t size : sizes) {
        CCtxParams const applied = oneShotParams(level, size);
        FramePlan const plan = planFrame(applied, size, false, false, true);
        bool resized = false;
        ASSERT_EQ(fitWorkspace(*c, plan.needed, &resized), 0u) << level << " " << size;
        // A static workspace cannot be replaced, so a fit either keeps the buffer or fails.
        EXPECT_FALSE(resized);
        ASSERT_EQ(layOutFrame(*c, applied, plan), 0u) << "level " << level << " size " << size << " +" << offset;
      }
    }
  }
}

TEST(Estimates, OneByteLessFailsAtTheFrameStart) {
  for (int level : {1, 3}) {  // no row matcher: the estimate is attained exactly
    size_t const estimate = VARN_estimateCCtxSize(level);
    CCtxParams const applied = oneShotParams(level, kUnknownSrcSize);
    FramePlan const plan = planFrame(applied, kUnknownSrcSize, false, false, true);
    EXPECT_EQ(plan.needed, estimate) << "the estimate is what the frame needs";
    RawBuffer buf(estimate, 8);
    CCtx* c = nullptr;
    // The buffer really has the full size and only the stated size is one less. Setting up the
    // context still succeeds; the shortage shows at the frame start.
    ASSERT_EQ(initStatic(c, buf.data, estimate - 1), 0u);
    bool resized = false;
    EXPECT_EQ(errorCode(fitWorkspace(*c, plan.needed, &resized)), VARN_errOutOfMemory);
  }
}

TEST(Estimates, StaticContextOfTheEstimateCompressesEveryInputSizeEndToEnd) {
  std::mt19937 rng(17);
  std::vector<uint8_t> input(1u << 20);
  // Of every 1000 bytes, 600 are random letters and 400 repeat bytes from half their position,
  // which were written earlier. The input thus holds matches at many distances beside
  // hard-to-match literals.
  for (size_t i = 0; i < input.size(); ++i) input[i] = i % 1000 < 600 ? uint8_t('a' + rng() % 8) : input[i / 2];
  std::vector<uint8_t> packed(VARN_compressBound(input.size()));
  std::vector<uint8_t> unpacked(input.size());
  for (int level : {-5, 1, 2, 3}) {  // fast and doubleFast in every size class
    size_t const estimate = VARN_estimateCCtxSize(level);
    RawBuffer buf(estimate, 8);
    VARN_CCtx* c = VARN_initStaticCCtx(buf.data, estimate);
    ASSERT_NE(c, nullptr) << level;
    for (size_t size : {size_t(0), size_t(1), size_t(100), size_t(16384), size_t(16385), size_t(131072),
                        size_t(200000), size_t(262145), input.size()}) {
      size_t const n = VARN_compressCCtx(c, packed.data(), packed.size(), input.data(), size, level);
      ASSERT_FALSE(isError(n)) << "level " << level << " size " << size << ": " << VARN_getErrorName(n);
      ASSERT_EQ(VARN_decompress(unpacked.data(), unpacked.size(), packed.data(), n), size);
      ASSERT_EQ(std::memcmp(unpacked.data(), input.data(), size), 0);
    }
    // Freeing is refused with an error code because the memory belongs to the caller.
    EXPECT_EQ(errorCode(VARN_freeCCtx(c)), VARN_errOutOfMemory) << "a static context is never freed";
  }
  // One byte less: the largest frame of the level no longer fits.
  size_t const estimate = VARN_estimateCCtxSize(3);
  RawBuffer buf(estimate, 8);
  VARN_CCtx* c = VARN_initStaticCCtx(buf.data, estimate - 1);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(errorCode(VARN_compressCCtx(c, packed.data(), packed.size(), input.data(), input.size(), 3)),
            VARN_errOutOfMemory);
  // The 1000-byte hint gives level 3 smaller tables, so this frame fits where the 1 MiB one did
  // not.
  size_t const small = VARN_compressCCtx(c, packed.data(), packed.size(), input.data(), 1000, 3);
  EXPECT_FALSE(isError(small)) << "the context stays usable for frames that fit";
}

TEST(Estimates, StreamEstimateFitsABufferedFrame) {
  for (int level : {1, 3, 6}) {
    size_t const estimate = VARN_estimateCStreamSize(level);
    RawBuffer buf(estimate, 8);
    CCtx* c = nullptr;
    ASSERT_EQ(initStatic(c, buf.data, estimate), 0u);
    CCtxParams const applied = oneShotParams(level, kUnknownSrcSize);
    // The plan now includes input and output buffers, which the one-shot plans above leave out.
    FramePlan const plan = planFrame(applied, kUnknownSrcSize, true, true, true);
    EXPECT_GT(plan.inputBufferSize, 0u);
    bool resized = false;
    ASSERT_EQ(fitWorkspace(*c, plan.needed, &resized), 0u) << level;
    ASSERT_EQ(layOutFrame(*c, applied, plan), 0u) << level;
    EXPECT_NE(c->stream.inputBuffer, nullptr);
    EXPECT_NE(c->stream.outputBuffer, nullptr);
  }
}

TEST(Estimates, LevelRangesAndMonotonicity) {
  auto levelAlone = [](int level) {
    size_t largest = 0;
    for (uint64_t size : {uint64_t(16384), uint64_t(131072), uint64_t(262144), kUnknownSrcSize}) {
      // A level has one parameter row per size class, so its need is the largest over the four
      // classes and not simply that of an unknown size.
      size_t const e = VARN_estimateCCtxSize_usingCParams(getCParamsInternal(level, size, 0, paramsForContext));
      if (e > largest) largest = e;
    }
    return largest;
  };
  EXPECT_EQ(VARN_estimateCCtxSize(0), levelAlone(0));
  EXPECT_EQ(VARN_estimateCCtxSize(0), levelAlone(3));
  EXPECT_EQ(VARN_estimateCCtxSize(-5), levelAlone(-5));
  size_t previous = 0;
  for (int level = 1; level <= 22; ++level) {
    // The estimate may not fall as the level rises, so a context sized for one level also covers
    // every lower one from 1 up, even where a single level alone would need less.
    size_t const e = VARN_estimateCCtxSize(level);
    EXPECT_GE(e, previous) << level;
    EXPECT_GE(e, levelAlone(level)) << level;
    previous = e;
  }
  EXPECT_EQ(VARN_estimateCCtxSize(1000), VARN_estimateCCtxSize(22)) << "levels above 22 share its row";
  EXPECT_GE(VARN_estimateCStreamSize(3), VARN_estimateCStreamSize(1));
}

TEST(Estimates, RowCapableStrategiesTakeTheLargerLayout) {
  // Hash log much larger than the chain log: the row matcher's tags outweigh
  // the chain table it saves.
  VARN_CParams const cp{20, 12, 22, 4, 5, 0, VARN_lazy};
  CCtxParams p = {};
  initCCtxParams(p, 3);
  p.compressionParams = cp;
  p.rowMatching = VARN_switchOn;
  // With one tag byte per hash entry, a hash log of 22 costs 4 MiB of tags, against the 16 KiB of
  // a chain table with log 12.
  size_t const on = VARN_estimateCCtxSize_usingCCtxParams(&p);
  p.rowMatching = VARN_switchOff;
  size_t const off = VARN_estimateCCtxSize_usingCCtxParams(&p);
  EXPECT_GT(on, off);
  // Compression parameters alone do not say whether rows are used, so the estimate takes the
  // larger of the two layouts.
  EXPECT_EQ(VARN_estimateCCtxSize_usingCParams(cp), on);
}

TEST(Estimates, DigestedDictionaryWorkspace) {
  VARN_CParams const lazy{20, 12, 14, 4, 5, 0, VARN_lazy};
  // The terms after the fixed part are a chain table of 2^12 and a hash table of 2^14 four-byte
  // entries, one tag byte per hash entry, and the content of 1001 bytes rounded up to 1008. The
  // sum is 108144.
  EXPECT_EQ(cdictWorkspaceBytes(lazy, 1001, true), 8704u + 128 + 4 * 4096 + 4 * 16384 + 16384 + 1008);
  // With the last argument false the content is not counted, so its length makes no difference.
  EXPECT_EQ(cdictWorkspaceBytes(lazy, 1001, false), 8704u + 128 + 4 * 4096 + 4 * 16384 + 16384);
  VARN_CParams const smallWindow{14, 12, 14, 4, 5, 0, VARN_lazy};
  VARN_CParams const fast{20, 12, 14, 1, 5, 0, VARN_fast};
  EXPECT_EQ(cdictWorkspaceBytes(smallWindow, 0, true), 8704u + 128 + 4 * 4096 + 4 * 16384) << "no rows below 2^15";
  EXPECT_EQ(cdictWorkspaceBytes(fast, 0, true), 8704u + 128 + 4 * 4096 + 4 * 16384) << "chain table always counted";
}

TEST(Estimates, Errors) {
  CCtxParams p = {};
  initCCtxParams(p, 3);
  p.workerCount = 1;
  // Both estimates cover a single-threaded context, so a worker count above 0 is refused instead
  // of being given a size that is too small.
  EXPECT_EQ(errorCode(VARN_estimateCCtxSize_usingCCtxParams(&p)), VARN_errGeneric);
  EXPECT_EQ(errorCode(VARN_estimateCStreamSize_usingCCtxParams(&p)), VARN_errGeneric);
  // Starting from a valid set leaves the hash log as the only possible cause of the error.
  VARN_CParams bad = VARN_getCParams(3, 0, 0);
  bad.hashTableLog = 70;  // would shift out of range
  EXPECT_EQ(errorCode(VARN_estimateCCtxSize_usingCParams(bad)), VARN_errParameterOutOfBounds);
}

TEST(Estimates, LongDistanceSettingsAreCompletedBeforeSizing) {
  // Mode on with every other setting left at 0: the frame completes them,
  // so the estimate covers the completed table (and never divides by a zero
  // minimum match length).
  CCtxParams p = {};
  initCCtxParams(p, 3);
  p.ldm.mode = VARN_switchOn;
  size_t const withLdm = VARN_estimateCCtxSize_usingCCtxParams(&p);
  p.ldm.mode = VARN_switchOff;
  size_t const without = VARN_estimateCCtxSize_usingCCtxParams(&p);
  // Window 27: hash log 20, bucket log 3, 131072 / 64 sequences.
  size_t const ldmBytes = (size_t(8) << 20) + (size_t(1) << 17) + align64(12 * 2048);
  // Subtracting the plain estimate isolates the long-distance areas: 8388608 bytes of hash table,
  // 131072 of bucket offsets and 24576 for 2048 sequences of 12 bytes, 8544256 in all.
  EXPECT_EQ(withLdm - without, ldmBytes);
}

}  // namespace
}  // namespace varn
