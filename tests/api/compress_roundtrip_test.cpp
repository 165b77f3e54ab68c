// Compression through the public interface: frames of every fast level read
// back by the decoder, frame header choices, output bounds, too-small
// destinations (flush against a guard page), frame-by-frame compression with
// separate chunks and raw dictionaries, and the frame utilities.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/guarded_buffer.h"
#include "support/sample_data.h"
#include "varn.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Text drawn from fifteen short words, so matches are plentiful. The seed selects the sequence,
// which lets tests ask for different texts of the same kind.
Bytes textLike(size_t n, uint32_t seed) {
  static const char* const kWords[] = {"the ", "block ", "frame ", "offset ", "literal ", "match ", "table ",
                                       "window ", "of ", "and ", "sequence ", "a ", "\n", "compress ", "42 "};
  return varn_test::wordText(n, seed, kWords);
}

using varn_test::randomBytes;

// Runs of one byte of random lengths, some long enough to need long lengths.
Bytes runs(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < n) {
    // About one run in eight is 70000 to 70999 bytes long, more than 16 bits can count; the rest
    // are 1 to 300. With only four byte values, neighbouring runs can also join into a longer one.
    size_t const len = (rng() % 8 == 0) ? 70000 + rng() % 1000 : 1 + rng() % 300;
    out.insert(out.end(), len, uint8_t(rng() % 4));
  }
  // The last run usually overshoots, so the result is cut to exactly n bytes.
  out.resize(n);
  return out;
}

// Little-endian records with slowly changing fields: short matches at many
// offsets, repeat offsets, few literals.
Bytes records(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  uint32_t id = 0;
  while (out.size() < n) {
    uint8_t rec[16];
    // The counter is written twice into each 16-byte record, at offsets 0 and 12, `b` takes one of
    // 16 values and `c` never changes. Most of a record therefore repeats the one before it.
    uint32_t const a = id++, b = uint32_t(rng() % 16), c = 0xC0FFEE;
    std::memcpy(rec, &a, 4);
    std::memcpy(rec + 4, &b, 4);
    std::memcpy(rec + 8, &c, 4);
    std::memcpy(rec + 12, &a, 4);
    out.insert(out.end(), rec, rec + 16);
  }
  out.resize(n);
  return out;
}

// Compressible text with incompressible stretches, so blocks switch between
// compressed and raw storage.
Bytes mixed(size_t n, uint32_t seed) {
  Bytes out;
  uint32_t s = seed;
  while (out.size() < n) {
    // The seed advances with each part, so one part in three is random. Starting from 7, the parts
    // are text, text, then random (9 is divisible by 3), which makes 80000 bytes before the
    // pattern starts again.
    Bytes part = (s % 3 == 0) ? randomBytes(20000, s) : textLike(30000, s);
    out.insert(out.end(), part.begin(), part.end());
    ++s;
  }
  out.resize(n);
  return out;
}

// Decodes a whole frame and returns its content, or an empty vector after recording a failure. It
// uses EXPECT because the ASSERT macros need a function that returns void. The output has one byte
// more than expected, so a frame that decodes one byte too long shows up as a difference, and the
// pointer is valid even when nothing is expected.
Bytes decompressAll(const uint8_t* frame, size_t size, size_t expected) {
  Bytes out(expected + 1);
  size_t const r = VARN_decompress(out.data(), out.size(), frame, size);
  EXPECT_FALSE(VARN_isError(r)) << VARN_getErrorName(r);
  if (VARN_isError(r)) return {};
  out.resize(r);
  return out;
}

// Levels from 4 upwards are left to EveryLevelRoundTripsOrReportsAnUnsupportedStrategy, which
// accepts a refusal; the levels listed here must succeed.
constexpr int kFastLevels[] = {-131072, -50, -5, -1, 1, 2, 3};

struct Input {
  const char* name;
  Bytes data;
};

// The sizes are chosen around edges: nothing, a single byte, a few equal bytes, exactly one 128
// KiB block (131072), and one byte more, which leaves a second block of a single byte. The larger
// inputs span several blocks of different kinds.
std::vector<Input> inputs() {
  std::vector<Input> v;
  v.push_back({"empty", {}});
  v.push_back({"one byte", {0x5A}});
  v.push_back({"six equal", Bytes(6, 'x')});
  v.push_back({"text 1000", textLike(1000, 1)});
  v.push_back({"random 5000", randomBytes(5000, 2)});
  v.push_back({"runs 200k", runs(200000, 3)});
  v.push_back({"records 100k", records(100000, 4)});
  v.push_back({"text block", textLike(131072, 5)});
  v.push_back({"text block+1", textLike(131073, 6)});
  v.push_back({"mixed 700k", mixed(700000, 7)});
  v.push_back({"all zero 300k", Bytes(300000, 0)});
  return v;
}

TEST(CompressRoundTrip, EveryFastLevelAndInputDecodesBack) {
  for (const Input& in : inputs()) {
    for (int level : kFastLevels) {
      SCOPED_TRACE(std::string(in.name) + " level " + std::to_string(level));
      size_t const bound = VARN_compressBound(in.data.size());
      Bytes frame(bound);
      size_t const c = VARN_compress(frame.data(), frame.size(), in.data.data(), in.data.size(), level);
      ASSERT_FALSE(VARN_isError(c)) << VARN_getErrorName(c);
      ASSERT_LE(c, bound);
      // The one-shot call records the content size for the empty input too, where it must read
      // back as 0 and not as unknown.
      EXPECT_EQ(VARN_getFrameContentSize(frame.data(), c), in.data.size());
      EXPECT_EQ(decompressAll(frame.data(), c, in.data.size()), in.data);
    }
  }
}

// One context serves all 16 combinations. Parameters stay set from one frame to the next, so each
// round sets all three again and also shows that an earlier checksum or size setting does not
// linger.
TEST(CompressRoundTrip, ContextParametersChecksumAndContentSize) {
  VARN_CCtx* cctx = VARN_createCCtx();
  ASSERT_NE(cctx, nullptr);
  Bytes const src = mixed(400000, 11);
  for (int level : {-3, 1, 2, 3}) {
    for (int checksum : {0, 1}) {
      for (int contentSize : {0, 1}) {
        SCOPED_TRACE("level " + std::to_string(level) + " checksum " + std::to_string(checksum) + " size " +
                     std::to_string(contentSize));
        ASSERT_FALSE(VARN_isError(VARN_CCtx_setParameter(cctx, VARN_p_level, level)));
        ASSERT_FALSE(VARN_isError(VARN_CCtx_setParameter(cctx, VARN_p_storeChecksum, checksum)));
        ASSERT_FALSE(VARN_isError(VARN_CCtx_setParameter(cctx, VARN_p_storeContentSize, contentSize)));
        Bytes frame(VARN_compressBound(src.size()));
        size_t const c = VARN_compress2(cctx, frame.data(), frame.size(), src.data(), src.size());
        ASSERT_FALSE(VARN_isError(c)) << VARN_getErrorName(c);
        VARN_FrameHeader h;
        ASSERT_EQ(VARN_getFrameHeader(&h, frame.data(), c), 0u);
        EXPECT_EQ(h.hasChecksum, unsigned(checksum));
        // With the size left out, the header parser must report the unknown-size mark, which is
        // different from a recorded size of 0.
        EXPECT_EQ(h.contentSize, contentSize ? src.size() : VARN_unknownSizeMark);
        EXPECT_EQ(decompressAll(frame.data(), c, src.size()), src);
        if (checksum) {
          // Damaging only the stored checksum leaves the blocks intact, so the decoder gets
          // through the content and must fail at the final comparison.
          frame[c - 1] ^= 1;  // the checksum is the last 4 bytes
          Bytes out(src.size());
          EXPECT_EQ(VARN_getErrorCode(VARN_decompress(out.data(), out.size(), frame.data(), c)),
                    VARN_errChecksumMismatch);
        }
      }
    }
  }
  VARN_freeCCtx(cctx);
}

TEST(CompressRoundTrip, WindowAndMatchLengthVariants) {
  // Explicit parameters reach every finder specialisation: hashed lengths
  // 4..7, acceleration, small windows whose limits cut matches.
  Bytes const src = mixed(300000, 21);
  VARN_CCtx* cctx = VARN_createCCtx();
  for (unsigned strategy : {1u, 2u}) {
    for (unsigned minMatch : {3u, 4u, 5u, 6u, 7u}) {
      for (unsigned target : {0u, 1u, 5u}) {
        // Windows of 1 KiB and 128 KiB are both smaller than the 300000-byte source, so older data
        // drops out of reach while compressing.
        for (unsigned windowLog : {10u, 17u}) {
          SCOPED_TRACE("s" + std::to_string(strategy) + " m" + std::to_string(minMatch) + " t" +
                       std::to_string(target) + " w" + std::to_string(windowLog));
          // Supplies a complete set of values first. The compression parameters are then replaced
          // as a whole, so level 1 affects only what remains in `p`.
          VARN_Params p = VARN_getParams(1, src.size(), 0);
          p.cParams = {windowLog, 12, 13, 1, minMatch, target, strategy};
          // With the checksum on, the decoder itself also verifies each of the 60 combinations.
          p.fParams.storeChecksum = 1;
          Bytes frame(VARN_compressBound(src.size()));
          size_t const c =
              VARN_compress_advanced(cctx, frame.data(), frame.size(), src.data(), src.size(), nullptr, 0, p);
          ASSERT_FALSE(VARN_isError(c)) << VARN_getErrorName(c);
          EXPECT_EQ(decompressAll(frame.data(), c, src.size()), src);
        }
      }
    }
  }
  VARN_freeCCtx(cctx);
}

// Pins the exact bytes, so a change to the header or to the empty block shows even if the frame
// still decodes. A null source is accepted with size 0.
TEST(CompressRoundTrip, EmptyInputAtLevel3IsNineBytes) {
  uint8_t frame[64];
  size_t const c = VARN_compress(frame, sizeof frame, nullptr, 0, 3);
  ASSERT_EQ(c, 9u);
  // The last three bytes, 1, 0 and 0, are the same empty last block that VARN_writeLastEmptyBlock
  // produces in SkippableFramesAndEmptyLastBlock.
  uint8_t const expected[9] = {0x28, 0xB5, 0x2F, 0xFD, 0x20, 0x00, 0x01, 0x00, 0x00};
  EXPECT_EQ(0, std::memcmp(frame, expected, 9));
}

TEST(CompressRoundTrip, BoundHoldsAndHasTheDocumentedValues) {
  EXPECT_EQ(VARN_compressBound(0), 64u);
  // The margin here is 512 bytes, 131072 / 256, while an empty input still gets 64.
  EXPECT_EQ(VARN_compressBound(131072), 131584u);
  // The macro and the function must agree, since callers may size static arrays with the one and
  // pass the other at run time.
  EXPECT_EQ(VARN_compressBound(1000), size_t(VARN_COMPRESSBOUND(1000)));
  // A source size too large to bound must return an error code, not a small number that wrapped
  // round.
  EXPECT_TRUE(VARN_isError(VARN_compressBound(size_t(0xFF00FF00FF00FF00ull))));
  // Incompressible data of many sizes, at the fastest and the default level.
  for (size_t n : {size_t(1), size_t(7), size_t(100), size_t(131071), size_t(131072), size_t(131073),
                   size_t(400000)}) {
    // Random bytes cannot shrink, so the frame is larger than its source and the bound is put
    // under real pressure. The sizes 131071 to 131073 lie on both sides of a block boundary.
    Bytes const src = randomBytes(n, uint32_t(n));
    for (int level : {-1, 3}) {
      // The capacity is exactly the bound and the buffer ends at a guard page, so a write past it
      // stops the test instead of going unnoticed.
      varn_test::GuardedBuffer dst(VARN_compressBound(n));
      size_t const c = VARN_compress(dst.data(), dst.size(), src.data(), n, level);
      ASSERT_FALSE(VARN_isError(c)) << n;
      EXPECT_EQ(decompressAll(dst.data(), c, n), src);
    }
  }
}

TEST(CompressRoundTrip, TooSmallDestinationIsAnErrorNeverAnOverrun) {
  struct Case {
    const char* name;
    Bytes data;
  } const cases[] = {{"text", textLike(20000, 31)}, {"random", randomBytes(3000, 32)},
                     {"multi-block", mixed(300000, 33)}, {"zeros", Bytes(200000, 0)}};
  for (const Case& k : cases) {
    for (int level : {-2, 1, 3}) {
      SCOPED_TRACE(std::string(k.name) + " level " + std::to_string(level));
      Bytes full(VARN_compressBound(k.data.size()));
      // Measured first with ample room; the capacities tried below are derived from this size.
      size_t const need = VARN_compress(full.data(), full.size(), k.data.data(), k.data.size(), level);
      ASSERT_FALSE(VARN_isError(need));
      // Every capacity just below the need, and a few far below it. (The
      // exact need is not always enough: the writers keep working room.)
      for (size_t cap : {need - 1, need - 2, need - 4, need - 5, need / 2, size_t(17), size_t(5), size_t(0)}) {
        varn_test::GuardedBuffer dst(cap);
        size_t const r = VARN_compress(dst.data(), cap, k.data.data(), k.data.size(), level);
        // The exact code matters: a general error, or a success with a cut frame, would both fail
        // here.
        EXPECT_EQ(VARN_getErrorCode(r), VARN_errDestinationTooSmall) << cap;
      }
    }
  }
}

// Levels whose strategy has no finder in the build must say so; the others
// must produce frames that decode.
TEST(CompressRoundTrip, EveryLevelRoundTripsOrReportsAnUnsupportedStrategy) {
  // With seed 41 this is 30000 bytes of text, 20000 random and 10000 of text again, so each
  // strategy meets both kinds of data.
  Bytes const src = mixed(60000, 41);
  Bytes frame(VARN_compressBound(src.size()));
  for (int level = 4; level <= VARN_maxCLevel(); ++level) {
    size_t const r = VARN_compress(frame.data(), frame.size(), src.data(), src.size(), level);
    if (VARN_isError(r)) {
      // Only a refusal for an unsupported strategy is excused; any other error fails the test for
      // that level.
      EXPECT_EQ(VARN_getErrorCode(r), VARN_errUnsupportedParameter) << level;
      continue;
    }
    EXPECT_EQ(decompressAll(frame.data(), r, src.size()), src) << level;
  }
}

// ---------------------------------------------------------------------------
// Frame by frame.

VARN_Params explicitParams(unsigned windowLog, unsigned strategy, int contentSize) {
  // Fixes the table sizes, minimum match length 5 and no target length, so that tests vary only
  // the window, the strategy and whether the content size is stored. The checksum is off, so a
  // frame ends with its last block.
  VARN_Params p;
  p.cParams = {windowLog, 16, 17, 1, 5, 0, strategy};
  p.fParams = {contentSize, 0, 0};
  return p;
}

TEST(CompressFrames, HeaderFieldsFollowThePledgedSize) {
  VARN_CCtx* cctx = VARN_createCCtx();
  uint8_t out[1024];
  // Pledged 300 with the content size: single segment, 2-byte field 300 - 256.
  ASSERT_EQ(VARN_compressBegin_advanced(cctx, nullptr, 0, explicitParams(20, 1, 1), 300), 0u);
  Bytes const src = textLike(300, 51);
  size_t const c = VARN_compressEnd(cctx, out, sizeof out, src.data(), src.size());
  ASSERT_FALSE(VARN_isError(c));
  // The two bits are the 2-byte size field and the single segment. A single-segment frame has no
  // window byte, so the size follows at once: 300 - 256 = 44, low byte first.
  EXPECT_EQ(out[4], (1 << 6) | (1 << 5));
  EXPECT_EQ(out[5], 44);
  EXPECT_EQ(out[6], 0);
  EXPECT_EQ(decompressAll(out, c, 300), src);

  // Unknown size, window log 23: no content size, window byte 104.
  ASSERT_EQ(VARN_compressBegin_advanced(cctx, nullptr, 0, explicitParams(23, 2, 1), VARN_unknownSizeMark), 0u);
  // The parameters ask for the content size here too, but with an unknown pledged size there is
  // nothing to store, so the descriptor byte is 0.
  size_t const c2 = VARN_compressEnd(cctx, out, sizeof out, src.data(), src.size());
  ASSERT_FALSE(VARN_isError(c2));
  EXPECT_EQ(out[4], 0);
  // 104 is 13 << 3: the window log less 10 (23 - 10 = 13), held in the upper five bits.
  EXPECT_EQ(out[5], 104);
  EXPECT_EQ(decompressAll(out, c2, 300), src);
  VARN_freeCCtx(cctx);
}

// A pledged size of 0 is a real promise of an empty frame and not another way to say unknown:
// ending with nothing succeeds, ending with one byte fails.
TEST(CompressFrames, PledgedSizeIsEnforced) {
  VARN_CCtx* cctx = VARN_createCCtx();
  uint8_t out[256];
  uint8_t const one = 7;
  ASSERT_EQ(VARN_compressBegin_advanced(cctx, nullptr, 0, explicitParams(20, 1, 1), 0), 0u);
  size_t const empty = VARN_compressEnd(cctx, out, sizeof out, nullptr, 0);
  ASSERT_FALSE(VARN_isError(empty));
  EXPECT_EQ(decompressAll(out, empty, 0), Bytes());
  // Ending the frame above closed it, so the second attempt needs a begin of its own.
  ASSERT_EQ(VARN_compressBegin_advanced(cctx, nullptr, 0, explicitParams(20, 1, 1), 0), 0u);
  EXPECT_EQ(VARN_getErrorCode(VARN_compressEnd(cctx, out, sizeof out, &one, 1)), VARN_errWrongSourceSize);
  // Continuing past the pledged size fails at the call that crosses it.
  ASSERT_EQ(VARN_compressBegin_advanced(cctx, nullptr, 0, explicitParams(20, 1, 1), 10), 0u);
  Bytes const src = textLike(20, 52);
  // Ten bytes use up the pledge exactly and are accepted; the single byte after them is the first
  // one over.
  EXPECT_FALSE(VARN_isError(VARN_compressContinue(cctx, out, sizeof out, src.data(), 10)));
  EXPECT_EQ(VARN_getErrorCode(VARN_compressContinue(cctx, out, sizeof out, src.data() + 10, 1)),
            VARN_errWrongSourceSize);
  VARN_freeCCtx(cctx);
}

TEST(CompressFrames, StagesAreChecked) {
  VARN_CCtx* cctx = VARN_createCCtx();
  VARN_CCtx* copy = VARN_createCCtx();
  uint8_t out[4096];
  Bytes const src = textLike(2000, 53);
  // On a new context no frame has begun, so both continuing and ending are refused. Nothing may be
  // compressed before the begin call below, or these two checks would no longer test that.
  EXPECT_EQ(VARN_getErrorCode(VARN_compressContinue(cctx, out, sizeof out, src.data(), src.size())),
            VARN_errOperationAtWrongStage);
  EXPECT_EQ(VARN_getErrorCode(VARN_compressEnd(cctx, out, sizeof out, src.data(), src.size())),
            VARN_errOperationAtWrongStage);
  ASSERT_EQ(VARN_compressBegin(cctx, 1), 0u);
  // A copy taken before anything was compressed makes the same frame.
  ASSERT_EQ(VARN_copyCCtx(copy, cctx, src.size()), 0u);
  size_t const a = VARN_compressContinue(cctx, out, sizeof out, src.data(), src.size());
  ASSERT_FALSE(VARN_isError(a));
  // Copying is only allowed between the begin and the first compressed data. The refusal must
  // leave `copy` as it was, because its earlier frame is completed below.
  EXPECT_EQ(VARN_getErrorCode(VARN_copyCCtx(copy, cctx, 0)), VARN_errOperationAtWrongStage);
  // Ending without input only closes the frame, so the complete frame is the output of both calls
  // together, a + b bytes.
  size_t const b = VARN_compressEnd(cctx, out + a, sizeof out - a, nullptr, 0);
  ASSERT_FALSE(VARN_isError(b));
  EXPECT_EQ(decompressAll(out, a + b, src.size()), src);

  uint8_t out2[4096];
  size_t const c = VARN_compressEnd(copy, out2, sizeof out2, src.data(), src.size());
  ASSERT_FALSE(VARN_isError(c));
  EXPECT_EQ(decompressAll(out2, c, src.size()), src);
  EXPECT_EQ(VARN_getFrameContentSize(out2, c), src.size());
  VARN_freeCCtx(copy);
  VARN_freeCCtx(cctx);
}

// A copy compresses as its source does, whatever the destination held:
// with the row finder, the copy takes the source's tags and hash salt along
// with its table (kept, the destination's own tags from earlier frames would
// filter the copied candidates).
TEST(CompressFrames, RegressionCopyOfARowFinderContextWritesTheSourceFrame) {
  Bytes const dict = textLike(30000, 71);
  Bytes const src = textLike(20000, 72);
  for (int level : {5, 7, 12}) {
    SCOPED_TRACE("level " + std::to_string(level));
    VARN_CCtx* source = VARN_createCCtx();
    VARN_CCtx* copy = VARN_createCCtx();
    // Switched on explicitly in both contexts, so the test does not depend on which finder a level
    // would pick by itself.
    for (VARN_CCtx* c : {source, copy}) ASSERT_FALSE(VARN_isError(VARN_CCtx_setParameter(c, VARN_p_rowMatching, VARN_switchOn)));
    // The destination first compresses something else at the same level.
    Bytes scratch(VARN_compressBound(dict.size()));
    Bytes const other = textLike(30000, 73);
    // This first frame fills the destination's tables with positions from other text, which the
    // copy below must replace completely.
    ASSERT_FALSE(VARN_isError(VARN_compressBegin(copy, level)));
    ASSERT_FALSE(VARN_isError(VARN_compressEnd(copy, scratch.data(), scratch.size(), other.data(), other.size())));

    ASSERT_EQ(VARN_compressBegin_usingDict(source, dict.data(), dict.size(), level), 0u);
    // A size of 0 does not hold the copy to an empty frame, unlike a pledged 0 in
    // VARN_compressBegin_advanced: 20000 bytes follow and must be accepted.
    ASSERT_EQ(VARN_copyCCtx(copy, source, 0), 0u);
    Bytes a(VARN_compressBound(src.size())), b(a.size());
    size_t const na = VARN_compressEnd(source, a.data(), a.size(), src.data(), src.size());
    size_t const nb = VARN_compressEnd(copy, b.data(), b.size(), src.data(), src.size());
    ASSERT_FALSE(VARN_isError(na));
    ASSERT_FALSE(VARN_isError(nb));
    a.resize(na);
    b.resize(nb);
    // Compares the frames themselves, because a copy that found fewer matches would still write a
    // frame that decodes correctly and only its bytes would differ.
    EXPECT_EQ(a, b);
    VARN_freeCCtx(copy);
    VARN_freeCCtx(source);
  }
}

// A frame begun with a pledged size below the window has block areas of
// that size, so the block-level interface takes no larger block (one that
// size compressed past the end of the literal area).
TEST(CompressFrames, RegressionBareBlockIsBoundByThePledgedFrame) {
  VARN_CCtx* cctx = VARN_createCCtx();
  Bytes const src = textLike(3000, 74);
  Bytes out(VARN_compressBound(src.size()));
  // Stores the content size and takes its compression settings from level 2, so the small block
  // size below comes from the pledged 25 bytes.
  VARN_Params const params{VARN_getCParams(2, 0, 0), {1, 0, 0}};
  ASSERT_EQ(VARN_compressBegin_advanced(cctx, nullptr, 0, params, 25), 0u);
  EXPECT_EQ(VARN_getBlockSize(cctx), 25u);
  // One byte over the limit must be refused before any compression; the next call shows that the
  // limit itself is allowed.
  EXPECT_EQ(VARN_getErrorCode(VARN_compressBlock(cctx, out.data(), out.size(), src.data(), 26)),
            VARN_errWrongSourceSize);
  EXPECT_FALSE(VARN_isError(VARN_compressBlock(cctx, out.data(), out.size(), src.data(), 25)));
  // Without a pledged size the block size is the window's again.
  ASSERT_EQ(VARN_compressBegin_advanced(cctx, nullptr, 0, params, VARN_unknownSizeMark), 0u);
  // Beginning again on the same context must drop the 25-byte limit. The check that `full` covers
  // the source comes first, since the next call passes all 3000 bytes as one block.
  size_t const full = VARN_getBlockSize(cctx);
  EXPECT_GE(full, src.size());
  EXPECT_FALSE(VARN_isError(VARN_compressBlock(cctx, out.data(), out.size(), src.data(), src.size())));
  VARN_freeCCtx(cctx);
}

TEST(CompressFrames, SeparateChunksKeepTheirHistory) {
  // Each chunk lives in its own buffer, so matches reach into the previous
  // chunk through the external segment.
  Bytes const whole = records(600000, 61);
  for (unsigned strategy : {1u, 2u}) {
    for (unsigned windowLog : {16u, 20u}) {
      SCOPED_TRACE("strategy " + std::to_string(strategy) + " window " + std::to_string(windowLog));
      VARN_CCtx* cctx = VARN_createCCtx();
      ASSERT_EQ(VARN_compressBegin_advanced(cctx, nullptr, 0, explicitParams(windowLog, strategy, 1),
                                            whole.size()),
                0u);
      // The bound is meant for one call. Eight calls write more, smaller blocks, each with a
      // header of its own, hence the extra room.
      Bytes frame(VARN_compressBound(whole.size()) + 1024);
      size_t pos = 0;
      // All chunks are built before compression starts and live until the frame is finished,
      // because the compressor still reads earlier ones as history.
      std::vector<Bytes> chunks;
      // Very short chunks of 5, 1 and 9 bytes stand between long ones, one of which is exactly a
      // block and another more than a block. They add up to 501087 bytes, leaving 98913 for the
      // closing call.
      size_t const sizes[] = {5, 70000, 1, 131072, 200000, 9, 100000};
      size_t off = 0;
      for (size_t s : sizes) {
        chunks.emplace_back(whole.begin() + off, whole.begin() + off + s);
        off += s;
      }
      Bytes const tail(whole.begin() + off, whole.end());
      for (const Bytes& ch : chunks) {
        size_t const r = VARN_compressContinue(cctx, frame.data() + pos, frame.size() - pos, ch.data(), ch.size());
        ASSERT_FALSE(VARN_isError(r)) << VARN_getErrorName(r);
        pos += r;
      }
      size_t const r = VARN_compressEnd(cctx, frame.data() + pos, frame.size() - pos, tail.data(), tail.size());
      ASSERT_FALSE(VARN_isError(r)) << VARN_getErrorName(r);
      pos += r;
      // The records repeat so strongly that even eight separate pieces must come out below half
      // the source size.
      EXPECT_LT(pos, whole.size() / 2);
      EXPECT_EQ(decompressAll(frame.data(), pos, whole.size()), whole);
      VARN_FrameProgression const fp = VARN_getFrameProgression(cctx);
      // The count runs over all calls of the frame, the closing one included, and can still be
      // read after the frame has ended.
      EXPECT_EQ(fp.bytesConsumed, whole.size());
      VARN_freeCCtx(cctx);
    }
  }
}

// The dictionary and the source are different texts built from the same words, so the source finds
// matches in the dictionary from its very first bytes.
TEST(CompressFrames, RawDictionaryIsTheHistory) {
  Bytes const dict = textLike(50000, 71);
  Bytes const src = textLike(20000, 72);
  VARN_CCtx* cctx = VARN_createCCtx();
  VARN_DCtx* dctx = VARN_createDCtx();
  for (int level : {-1, 1, 3}) {
    Bytes frame(VARN_compressBound(src.size()));
    size_t const c =
        VARN_compress_usingDict(cctx, frame.data(), frame.size(), src.data(), src.size(), dict.data(), dict.size(), level);
    ASSERT_FALSE(VARN_isError(c)) << VARN_getErrorName(c);
    // The output goes into a temporary that lives until the end of this statement; only the size
    // is kept, for the comparison below.
    size_t const plain = VARN_compressCCtx(cctx, Bytes(frame.size()).data(), frame.size(), src.data(), src.size(), level);
    // The dictionary has to earn its place: the frame must be smaller than the one made without it
    // at the same level.
    EXPECT_LT(c, plain);
    Bytes out(src.size());
    // The decoder needs the same dictionary, and its output capacity is exactly the source size,
    // so a longer result would not fit.
    size_t const d = VARN_decompress_usingDict(dctx, out.data(), out.size(), frame.data(), c, dict.data(), dict.size());
    ASSERT_EQ(d, src.size()) << VARN_getErrorName(d);
    EXPECT_EQ(out, src);
  }
  VARN_freeDCtx(dctx);
  VARN_freeCCtx(cctx);
}

TEST(CompressFrames, BlockLevelCompression) {
  VARN_CCtx* cctx = VARN_createCCtx();
  ASSERT_EQ(VARN_compressBegin(cctx, 1), 0u);
  size_t const blockSize = VARN_getBlockSize(cctx);
  // One byte over the block size. The data would compress very well, so the refusal can only come
  // from the length.
  Bytes const big(blockSize + 1, 'a');
  Bytes out(VARN_compressBound(big.size()));
  EXPECT_EQ(VARN_getErrorCode(VARN_compressBlock(cctx, out.data(), out.size(), big.data(), big.size())),
            VARN_errWrongSourceSize);
  Bytes const noise = randomBytes(4000, 81);
  // A result of 0 is not an error: it says that the block did not shrink, nothing usable was
  // written, and the caller has to store the bytes itself.
  EXPECT_EQ(VARN_compressBlock(cctx, out.data(), out.size(), noise.data(), noise.size()), 0u);
  Bytes const text = textLike(4000, 82);
  size_t const c = VARN_compressBlock(cctx, out.data(), out.size(), text.data(), text.size());
  ASSERT_FALSE(VARN_isError(c));
  // Since 0 means not compressible, a real compressed block has to lie strictly between these two
  // limits.
  EXPECT_GT(c, 1u);
  EXPECT_LT(c, text.size());
  VARN_freeCCtx(cctx);
}

TEST(CompressFrames, LaterRunBlocksAreRleTheFirstIsNot) {
  // Block size 128 KiB: three blocks of zeros; the first cannot be RLE.
  Bytes const src(3 * 131072, 0);
  Bytes frame(VARN_compressBound(src.size()));
  size_t const c = VARN_compress(frame.data(), frame.size(), src.data(), src.size(), 1);
  ASSERT_FALSE(VARN_isError(c));
  VARN_FrameHeader h;
  ASSERT_EQ(VARN_getFrameHeader(&h, frame.data(), c), 0u);
  size_t pos = h.headerBytes;
  unsigned types[3];
  for (unsigned& t : types) {
    // A block header is three bytes, low byte first: bit 0 marks the last block, bits 1 and 2 hold
    // the type and the rest holds the size.
    uint32_t const bh = frame[pos] | (frame[pos + 1] << 8) | (frame[pos + 2] << 16);
    t = (bh >> 1) & 3;
    // In a run block the size field gives the length of the run, while only the repeated byte
    // itself is stored. Stepping by the size field would leave the frame.
    size_t const body = t == 1 ? 1 : bh >> 3;
    pos += 3 + body;
  }
  EXPECT_EQ(types[0], 2u);
  EXPECT_EQ(types[1], 1u);
  EXPECT_EQ(types[2], 1u);
  // Landing exactly on the end proves that there are three blocks and that no checksum follows
  // them.
  EXPECT_EQ(pos, c);
  EXPECT_EQ(decompressAll(frame.data(), c, src.size()), src);
}

// ---------------------------------------------------------------------------
// Tracing: this program defines the compression hooks.

int gTraceBegins = 0, gTraceEnds = 0;
// Value that the begin hook returns. Zero turns the end hook off for that frame, so a test that
// sets another value puts it back to 0 when done.
unsigned long long gTraceHandle = 0;
VARN_TraceRecord gTraceLast;

}  // namespace

// Both hooks stand outside the unnamed namespace and have C linkage, so that the library's
// references resolve to them at link time.
extern "C" unsigned long long VARN_trace_compress_begin(const VARN_CCtx*) {
  ++gTraceBegins;
  return gTraceHandle;
}
extern "C" void VARN_trace_compress_end(unsigned long long handle, const VARN_TraceRecord* record) {
  // The handle must come back unchanged, since it is how a host connects the two calls of a frame.
  EXPECT_EQ(handle, gTraceHandle);
  ++gTraceEnds;
  // Copied by value, so the tests do not depend on how long the library's record lives.
  gTraceLast = *record;
}

namespace {

TEST(CompressTrace, BeginAndEndPerFrame) {
  Bytes const src = textLike(10000, 95);
  Bytes frame(VARN_compressBound(src.size()));
  VARN_CCtx* cctx = VARN_createCCtx();
  // Other tests in this program compress too and raise the same counters, so only the differences
  // are checked.
  int const begins = gTraceBegins, ends = gTraceEnds;
  gTraceHandle = 0;  // a zero handle: no end call
  ASSERT_FALSE(VARN_isError(VARN_compressCCtx(cctx, frame.data(), frame.size(), src.data(), src.size(), 1)));
  EXPECT_EQ(gTraceBegins, begins + 1);
  EXPECT_EQ(gTraceEnds, ends);
  gTraceHandle = 77;
  size_t const c = VARN_compressCCtx(cctx, frame.data(), frame.size(), src.data(), src.size(), 1);
  ASSERT_FALSE(VARN_isError(c));
  EXPECT_EQ(gTraceBegins, begins + 2);
  EXPECT_EQ(gTraceEnds, ends + 1);
  EXPECT_EQ(gTraceLast.libraryVersion, 10505u);
  EXPECT_EQ(gTraceLast.isStreaming, 0u);
  EXPECT_EQ(gTraceLast.rawBytes, src.size());
  // The record holds the size of the whole frame, which is the value that the compress call
  // returns.
  EXPECT_EQ(gTraceLast.packedBytes, c);
  EXPECT_EQ(gTraceLast.compressionContext, cctx);
  EXPECT_EQ(gTraceLast.decompressionContext, nullptr);
  gTraceHandle = 0;
  VARN_freeCCtx(cctx);
}

// A frame made from caller sequences ends at the host's hook like any other.
TEST(CompressTrace, FrameFromSequencesEndsOnce) {
  char const text[] = "abcabcabcabcabcabcabcabcabcabcabcabcabcabc";
  VARN_Sequence seqs[2] = {{3, 3, 39, 0}, {0, 1, 0, 0}};  // "abc", 39 bytes from 3 back, then the NUL
  unsigned char frame[256];
  VARN_CCtx* cctx = VARN_createCCtx();
  // With delimiters on, the second entry, which has no match, closes the block and carries the
  // last literal. The lengths must cover the source exactly: 3 + 39 + 1 = 43, the size of the
  // array with its NUL.
  ASSERT_FALSE(VARN_isError(VARN_CCtx_setParameter(cctx, VARN_p_sequenceDelimiters, 1)));
  int const begins = gTraceBegins, ends = gTraceEnds;
  gTraceHandle = 77;
  size_t const m = VARN_compressSequences(cctx, frame, sizeof frame, seqs, 2, text, sizeof text);
  ASSERT_FALSE(VARN_isError(m)) << VARN_getErrorName(m);
  EXPECT_EQ(gTraceBegins, begins + 1);
  EXPECT_EQ(gTraceEnds, ends + 1);
  EXPECT_EQ(gTraceLast.rawBytes, sizeof text);
  EXPECT_EQ(gTraceLast.packedBytes, m);
  gTraceHandle = 0;
  char back[sizeof text];
  EXPECT_EQ(VARN_decompress(back, sizeof back, frame, m), sizeof text);
  EXPECT_EQ(memcmp(back, text, sizeof text), 0);
  VARN_freeCCtx(cctx);
}

// ---------------------------------------------------------------------------
// Contexts and frame utilities.

TEST(CompressContext, LifecycleAndStaticContexts) {
  // Null is accepted by both calls, so cleanup code needs no test of its own.
  EXPECT_EQ(VARN_freeCCtx(nullptr), 0u);
  EXPECT_EQ(VARN_sizeof_CCtx(nullptr), 0u);
  // An allocator without its matching release function is refused, since the context could never
  // give its memory back.
  VARN_CustomMem half = {[](void*, size_t n) -> void* { return malloc(n); }, nullptr, nullptr};
  EXPECT_EQ(VARN_createCCtx_advanced(half), nullptr);

  size_t const need = VARN_estimateCCtxSize(3);
  // The element type gives the 8-byte alignment that a static context needs, and the extra element
  // covers the remainder of the division.
  std::vector<uint64_t> buffer(need / 8 + 1);
  VARN_CCtx* s = VARN_initStaticCCtx(buffer.data(), need);
  ASSERT_NE(s, nullptr);
  // Both refused calls, for a misaligned start and for too little room, point at memory where `s`
  // already lives. They must fail without writing to it, because `s` is used next.
  EXPECT_EQ(VARN_initStaticCCtx(reinterpret_cast<uint8_t*>(buffer.data()) + 1, need), nullptr);
  EXPECT_EQ(VARN_initStaticCCtx(buffer.data(), 64), nullptr);
  Bytes const src = mixed(500000, 91);
  Bytes frame(VARN_compressBound(src.size()));
  size_t const c = VARN_compressCCtx(s, frame.data(), frame.size(), src.data(), src.size(), 3);
  ASSERT_FALSE(VARN_isError(c)) << VARN_getErrorName(c);
  EXPECT_EQ(decompressAll(frame.data(), c, src.size()), src);
  // A static context does not own its memory, so freeing it is refused and the vector releases the
  // storage.
  EXPECT_EQ(VARN_getErrorCode(VARN_freeCCtx(s)), VARN_errOutOfMemory);

  // A reused dynamic context gives the same frames as fresh ones.
  VARN_CCtx* cctx = VARN_createCCtx();
  Bytes again(frame.size());
  for (int i = 0; i < 3; ++i) {
    size_t const r = VARN_compressCCtx(cctx, again.data(), again.size(), src.data(), src.size(), 3);
    // The expected size and bytes come from the static context above, so the loop also shows that
    // both kinds of context write the same frame.
    ASSERT_EQ(r, c);
    EXPECT_EQ(0, std::memcmp(again.data(), frame.data(), c));
  }
  EXPECT_GT(VARN_sizeof_CCtx(cctx), 0u);
  EXPECT_EQ(VARN_CCtx_reset(cctx, VARN_resetEverything), 0u);
  // Starts at a value other than the default, so the call has to write the level for the check to
  // pass.
  int level = -1;
  EXPECT_EQ(VARN_CCtx_getParameter(cctx, VARN_p_level, &level), 0u);
  EXPECT_EQ(level, 3);
  VARN_freeCCtx(cctx);
}

TEST(CompressContext, SkippableFramesAndEmptyLastBlock) {
  uint8_t out[64];
  uint8_t const payload[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(VARN_getErrorCode(VARN_writeSkippableFrame(out, sizeof out, payload, 5, 16)),
            VARN_errParameterOutOfBounds);
  // The frame needs 13 bytes, 8 of header and 5 of payload, so a capacity of 12 is one short.
  // Variants run up to 15, which is why 16 was refused above.
  EXPECT_EQ(VARN_getErrorCode(VARN_writeSkippableFrame(out, 12, payload, 5, 0)), VARN_errDestinationTooSmall);
  EXPECT_EQ(VARN_getErrorCode(VARN_writeSkippableFrame(out, 4, payload, ~size_t(0) - 2, 0)),
            VARN_errDestinationTooSmall);
  ASSERT_EQ(VARN_writeSkippableFrame(out, sizeof out, payload, 5, 7), 13u);
  EXPECT_TRUE(VARN_isSkippableFrame(out, 13));
  uint8_t back[5];
  unsigned variant = 0;
  EXPECT_EQ(VARN_readSkippableFrame(back, sizeof back, &variant, out, 13), 5u);
  EXPECT_EQ(variant, 7u);
  EXPECT_EQ(0, std::memcmp(back, payload, 5));

  EXPECT_EQ(VARN_getErrorCode(VARN_writeLastEmptyBlock(out, 2)), VARN_errDestinationTooSmall);
  ASSERT_EQ(VARN_writeLastEmptyBlock(out, 3), 3u);
  // Read with the block header layout, the value 1 means last block, type 0 and size 0.
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 0);
}

}  // namespace
