// The deprecated buffered interface: round trips in pieces down to one byte,
// frames identical to the streaming interface it translates onto, contexts
// shared with that interface, the parameter set of the advanced init, errors
// with their written-back progress, and custom allocators.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "support/frame_builder.h"
#include "support/raw_frames.h"
#include "varn.h"
#include "varn_buffered.h"
#include "varn_dict.h"

namespace {

using varn_test::Bytes;

// Feeds src in pieces of inPiece bytes and takes output in pieces of outPiece
// bytes, then ends the frame. Every call must make progress or report an
// amount still pending, so the loops are bounded.
Bytes compressBuffered(VBUFF_CCtx* c, const Bytes& src, size_t inPiece, size_t outPiece, bool flushHalfway = false) {
  Bytes out;
  std::vector<uint8_t> buf(outPiece);
  size_t pos = 0;
  size_t idle = 0;
  bool flushed = !flushHalfway;
  while (pos < src.size()) {
    // Both sizes are in/out: they go in as the bytes offered and the room available, and come back
    // as the bytes consumed and written. They must therefore be set afresh for each call, and the
    // min keeps the last piece inside src.
    size_t srcSize = std::min(inPiece, src.size() - pos);
    size_t dstCap = outPiece;
    size_t const r = VBUFF_compressContinue(c, buf.data(), &dstCap, src.data() + pos, &srcSize);
    // The ASSERT macros return without a value and so cannot be used in a function that returns
    // Bytes. EXPECT records the failure, and the separate check leaves with an empty result, which
    // a caller can tell from a frame.
    EXPECT_FALSE(VBUFF_isError(r)) << VBUFF_getErrorName(r);
    if (VBUFF_isError(r)) return {};
    out.insert(out.end(), buf.begin(), buf.begin() + dstCap);
    pos += srcSize;
    // Counts consecutive calls that neither consumed nor wrote; one byte of progress on either
    // side resets it. The fourth such call in a row fails the test and ends the loop, so a stuck
    // stream cannot hang it.
    idle = (srcSize == 0 && dstCap == 0) ? idle + 1 : 0;
    EXPECT_LT(idle, 4u);
    if (idle >= 4) return {};
    // Fires once, after the call that brings pos to half of src. With 5000 bytes in pieces of 1,
    // that is when pos reaches 2500. An empty src does not enter the loop and so gets no flush.
    if (!flushed && pos >= src.size() / 2) {
      // r2 starts at 1 just to enter the loop. A nonzero result means flushed data is still held
      // back for lack of room, so a small outPiece takes many calls.
      for (size_t r2 = 1; r2 != 0;) {
        dstCap = outPiece;
        r2 = VBUFF_compressFlush(c, buf.data(), &dstCap);
        EXPECT_FALSE(VBUFF_isError(r2)) << VBUFF_getErrorName(r2);
        if (VBUFF_isError(r2)) return {};
        out.insert(out.end(), buf.begin(), buf.begin() + dstCap);
      }
      flushed = true;
    }
  }
  // Runs at least once, so an empty src still yields a frame. The result is the amount still
  // pending, and the frame is complete only at 0.
  for (size_t calls = 0;; ++calls) {
    size_t dstCap = outPiece;
    size_t const r = VBUFF_compressEnd(c, buf.data(), &dstCap);
    EXPECT_FALSE(VBUFF_isError(r)) << VBUFF_getErrorName(r);
    if (VBUFF_isError(r)) return {};
    out.insert(out.end(), buf.begin(), buf.begin() + dstCap);
    if (r == 0) break;
    // While something is pending, a call that writes nothing would repeat forever, so it counts as
    // a failure.
    EXPECT_GT(dstCap, 0u);
    if (dstCap == 0) return {};
  }
  return out;
}

// The same sequence of calls through the current streaming interface.
Bytes compressStreaming(VARN_CStream* c, const Bytes& src, size_t inPiece, size_t outPiece, bool flushHalfway = false) {
  Bytes out;
  std::vector<uint8_t> buf(outPiece);
  size_t pos = 0;
  // The flush condition has to stay the same as in compressBuffered: the two outputs are compared
  // byte for byte, and a flush at another position could divide the data differently.
  bool flushed = !flushHalfway;
  while (pos < src.size()) {
    // The buffer describes one piece, with its position starting at 0, so in.pos afterwards is the
    // amount consumed from this piece and can be added to pos.
    VARN_InBuffer in{src.data() + pos, std::min(inPiece, src.size() - pos), 0};
    VARN_OutBuffer o{buf.data(), outPiece, 0};
    size_t const r = VARN_compressStream(c, &o, &in);
    // Errors give an empty result without a test failure of their own. The caller notices because
    // it compares the result with a buffered frame it has already found to be non-empty.
    if (VARN_isError(r)) return {};
    out.insert(out.end(), buf.begin(), buf.begin() + o.pos);
    pos += in.pos;
    if (!flushed && pos >= src.size() / 2) {
      for (size_t r2 = 1; r2 != 0;) {
        VARN_OutBuffer f{buf.data(), outPiece, 0};
        r2 = VARN_flushStream(c, &f);
        if (VARN_isError(r2)) return {};
        out.insert(out.end(), buf.begin(), buf.begin() + f.pos);
      }
      flushed = true;
    }
  }
  // As in compressBuffered, ending is repeated until 0 comes back, and happens at least once even
  // for an empty src.
  for (size_t r = 1; r != 0;) {
    VARN_OutBuffer o{buf.data(), outPiece, 0};
    r = VARN_endStream(c, &o);
    if (VARN_isError(r)) return {};
    out.insert(out.end(), buf.begin(), buf.begin() + o.pos);
  }
  return out;
}

// Decodes every frame of src in pieces; *lastResult gets the final result
// (0 when the last frame ended and was flushed).
Bytes decompressBuffered(VBUFF_DCtx* d, const Bytes& src, size_t inPiece, size_t outPiece, size_t* lastResult) {
  Bytes out;
  std::vector<uint8_t> buf(outPiece);
  size_t pos = 0;
  size_t idle = 0;
  // A nonzero start makes the loop run even when src is empty, so the decoder is asked at least
  // once.
  size_t r = 1;
  // Neither half of the condition is enough alone. A result of 0 can come at the end of one frame
  // with more frames behind it, and used-up input can leave decoded bytes waiting for room in a
  // small output piece.
  while (pos < src.size() || r != 0) {
    // Once src is used up this is 0, and the remaining calls just drain the output.
    size_t srcSize = std::min(inPiece, src.size() - pos);
    size_t dstCap = outPiece;
    r = VBUFF_decompressContinue(d, buf.data(), &dstCap, src.data() + pos, &srcSize);
    // Leaves r holding the error code for the caller and keeps the output of the earlier calls.
    // The sizes of the failing call are not added.
    if (VBUFF_isError(r)) break;
    EXPECT_LE(dstCap, outPiece);
    out.insert(out.end(), buf.begin(), buf.begin() + dstCap);
    pos += srcSize;
    idle = (srcSize == 0 && dstCap == 0) ? idle + 1 : 0;
    // Unlike in compressBuffered, running idle is no test failure here. Truncated input ends this
    // way, with the nonzero r telling the caller that the frame is unfinished.
    if (idle >= 4) break;
  }
  *lastResult = r;
  return out;
}

// The variant for input that must decode completely: a final result other than 0 fails the test,
// with the error's name or, for a mere hint, a note that the frame did not end.
Bytes decompressBuffered(VBUFF_DCtx* d, const Bytes& src, size_t inPiece, size_t outPiece) {
  size_t r = 0;
  Bytes out = decompressBuffered(d, src, inPiece, outPiece, &r);
  EXPECT_EQ(r, 0u) << (VBUFF_isError(r) ? VBUFF_getErrorName(r) : "frame not complete");
  return out;
}

// The expected 0 means the header was read in full. The struct starts zeroed, so a failed read
// does not hand the caller indeterminate fields.
VARN_FrameHeader headerOf(const Bytes& frame) {
  VARN_FrameHeader h{};
  EXPECT_EQ(VARN_getFrameHeader(&h, frame.data(), frame.size()), 0u);
  return h;
}

// A structured dictionary with a known ID, tuned on text like sampleText's.
Bytes structuredDictionary(unsigned id) {
  Bytes const content = varn_test::sampleText(8192, 77);
  Bytes samples;
  std::vector<size_t> sizes;
  for (uint32_t i = 0; i < 40; ++i) {
    Bytes const s = varn_test::sampleText(1500, 100 + i);
    // The samples lie back to back in one buffer, 40 times 1500 or 60000 bytes, and sizes is what
    // tells where one ends and the next begins.
    samples.insert(samples.end(), s.begin(), s.end());
    sizes.push_back(s.size());
  }
  // 16384 is just the capacity offered; the vector is cut to the length really written below.
  Bytes dict(16384);
  VDICT_Params p{3, 0, id};
  size_t const n = VDICT_finalizeDictionary(dict.data(), dict.size(), content.data(), content.size(), samples.data(),
                                            sizes.data(), unsigned(sizes.size()), p);
  EXPECT_FALSE(VDICT_isError(n)) << VDICT_getErrorName(n);
  // On failure n is an error code and not a length, so the result becomes empty instead of being
  // resized to it. A caller can test for that with empty().
  dict.resize(VDICT_isError(n) ? 0 : n);
  return dict;
}

// The deleters let the smart pointers release a context through its own interface, also when an
// ASSERT leaves the test early.
struct CCtxDeleter {
  void operator()(VBUFF_CCtx* c) const { VBUFF_freeCCtx(c); }
};
struct DCtxDeleter {
  void operator()(VBUFF_DCtx* d) const { VBUFF_freeDCtx(d); }
};
using CPtr = std::unique_ptr<VBUFF_CCtx, CCtxDeleter>;
using DPtr = std::unique_ptr<VBUFF_DCtx, DCtxDeleter>;

TEST(Buffered, RecommendedSizesAreTheStreamingOnes) {
  // The values are pinned as literals, so a change to them shows up here. Other tests use the same
  // numbers for their buffers, such as 131591 for compressed output.
  EXPECT_EQ(VBUFF_recommendedCInSize(), 131072u);
  EXPECT_EQ(VBUFF_recommendedCOutSize(), 131591u);
  EXPECT_EQ(VBUFF_recommendedDInSize(), 131075u);
  EXPECT_EQ(VBUFF_recommendedDOutSize(), 131072u);
}

// Round trips over sizes that end inside, at and beyond a block, levels of
// different strategies, and pieces of 1 byte, odd sizes and the recommended
// sizes on both sides; halfway flushes in some cases.
TEST(Buffered, RoundTripsInPieces) {
  struct Case {
    // cin and cout are the input and output pieces for compression, din and dout those for
    // decompression, and flush asks for the flush halfway.
    size_t size;
    int level;
    size_t cin, cout, din, dout;
    bool flush;
  };
  // 131072 fills a block exactly and 131073 goes one byte beyond it. Size 0 checks that empty
  // input still makes a frame, and the last case offers buffers at least as large as the data on
  // both sides.
  const Case cases[] = {
      {0, 3, 1, 1, 1, 1, false},
      {1, 3, 1, 1, 1, 1, false},
      {5000, 1, 1, 1, 1, 1, true},
      {5000, 9, 7, 3, 5, 11, false},
      {5000, 19, 1, 2, 3, 1, true},
      {131072, 3, 131072, 131591, 131075, 131072, false},
      {131073, 3, 4093, 997, 1021, 4099, true},
      {300000, -5, 1, 131591, 1, 131072, false},
      {300000, 3, 131072, 1, 131075, 1, true},
      {300000, 7, 65537, 333, 77777, 12345, false},
      {300000, 12, 300000, 600000, 300000, 300000, true},
  };
  // One pair of contexts serves the whole table, so a case also checks that the init leaves
  // nothing behind from the size, level or flush of the case before.
  CPtr c(VBUFF_createCCtx());
  DPtr d(VBUFF_createDCtx());
  ASSERT_TRUE(c && d);
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "size " << k.size << " level " << k.level << " pieces " << k.cin << "/"
                                    << k.cout << "/" << k.din << "/" << k.dout);
    Bytes const src = varn_test::sampleText(k.size, uint32_t(k.size + 3));
    ASSERT_EQ(VBUFF_compressInit(c.get(), k.level), 0u);
    Bytes const frame = compressBuffered(c.get(), src, k.cin, k.cout, k.flush);
    ASSERT_FALSE(frame.empty());
    // The length of the first frame equals the length of the output: the pieces and the flush made
    // one frame, with nothing after it.
    EXPECT_EQ(VARN_findFrameCompressedSize(frame.data(), frame.size()), frame.size());

    // This init returns a size hint and not 0 on success, so the check has to be for an error and
    // not for zero.
    EXPECT_FALSE(VBUFF_isError(VBUFF_decompressInit(d.get())));
    EXPECT_EQ(decompressBuffered(d.get(), frame, k.din, k.dout), src);
  }
}

// Frames of several contexts back to back decode in one run, and the
// decoder needs no new init between frames.
TEST(Buffered, ConcatenatedFramesDecodeInOneRun) {
  CPtr c(VBUFF_createCCtx());
  DPtr d(VBUFF_createDCtx());
  Bytes all, expected;
  // The empty frame stands between two filled ones, so the decoder has to pass from frame to frame
  // without output in between. The expected content adds up to 10 + 0 + 150000 + 999 = 151009
  // bytes.
  for (size_t size : {size_t(10), size_t(0), size_t(150000), size_t(999)}) {
    Bytes const src = varn_test::sampleBinary(size, uint32_t(size));
    ASSERT_EQ(VBUFF_compressInit(c.get(), 3), 0u);
    Bytes const frame = compressBuffered(c.get(), src, 3000, 3001);
    all.insert(all.end(), frame.begin(), frame.end());
    expected.insert(expected.end(), src.begin(), src.end());
  }
  // A skippable frame adds nothing to expected. Being last, it must still bring the final result
  // to 0 for the run to count as complete.
  Bytes const skip = varn_test::skippableFrame(5, Bytes(40, 0xAA));
  all.insert(all.end(), skip.begin(), skip.end());
  // This single init serves all three runs below, so the end of one run must leave the decoder
  // ready for the first frame of the next.
  ASSERT_FALSE(VBUFF_isError(VBUFF_decompressInit(d.get())));
  for (size_t piece : {size_t(1), size_t(17), size_t(131075)}) {
    SCOPED_TRACE(piece);
    EXPECT_EQ(decompressBuffered(d.get(), all, piece, piece), expected);
  }
}

// The buffered calls are translations, so the same calls through the
// streaming interface write the same bytes, for each way of beginning a frame.
TEST(Buffered, FramesIdenticalToTheStreamingInterface) {
  Bytes const src = varn_test::sampleText(200000, 9);
  Bytes const dict = varn_test::sampleText(20000, 10);
  VARN_Params params = VARN_getParams(5, src.size(), dict.size());
  // The order is content size, checksum, omit dictionary ID: this frame stores its size and a
  // checksum and keeps the ID field allowed.
  params.fParams = {1, 1, 0};

  enum Init { level, withDict, advanced };
  for (Init init : {level, withDict, advanced}) {
    for (size_t piece : {size_t(1), size_t(1000), size_t(131072)}) {
      SCOPED_TRACE(testing::Message() << "init " << init << " piece " << piece);
      // New contexts for each combination, so a difference in the bytes comes from this init and
      // these pieces and not from an earlier frame.
      CPtr b(VBUFF_createCCtx());
      VARN_CStream* s = VARN_createCStream();
      switch (init) {
        case level:
          ASSERT_EQ(VBUFF_compressInit(b.get(), 7), 0u);
          ASSERT_EQ(VARN_initCStream(s, 7), 0u);
          break;
        case withDict:
          ASSERT_EQ(VBUFF_compressInitDictionary(b.get(), dict.data(), dict.size(), 4), 0u);
          ASSERT_EQ(VARN_initCStream_usingDict(s, dict.data(), dict.size(), 4), 0u);
          break;
        case advanced:
          ASSERT_EQ(VBUFF_compressInit_advanced(b.get(), dict.data(), dict.size(), params, src.size()), 0u);
          ASSERT_EQ(VARN_initCStream_advanced(s, dict.data(), dict.size(), params, src.size()), 0u);
          break;
      }
      // The extra 13 bytes keep the output pieces out of step with the input pieces, for example
      // 1013 against 1000. Only the middle piece size flushes halfway, so both kinds of run are
      // compared. Both helpers must get the same arguments.
      Bytes const viaBuffered = compressBuffered(b.get(), src, piece, piece + 13, piece == 1000);
      Bytes const viaStream = compressStreaming(s, src, piece, piece + 13, piece == 1000);
      VARN_freeCStream(s);
      // Both helpers return an empty result on error, so without this check two failures would
      // compare as equal.
      ASSERT_FALSE(viaBuffered.empty());
      EXPECT_EQ(viaBuffered, viaStream);

      // Equal bytes do not show that the frame is right, so it is decoded as well. Both dictionary
      // inits need the same dictionary on this side.
      DPtr d(VBUFF_createDCtx());
      if (init == level)
        ASSERT_FALSE(VBUFF_isError(VBUFF_decompressInit(d.get())));
      else
        ASSERT_FALSE(VBUFF_isError(VBUFF_decompressInitDictionary(d.get(), dict.data(), dict.size())));
      EXPECT_EQ(decompressBuffered(d.get(), viaBuffered, 999, 1001), src);
    }
  }
}

// Contexts are shared with the current interface in both directions, also
// between frames of one context.
TEST(Buffered, ContextsAreStreamingContexts) {
  Bytes const src = varn_test::sampleText(70000, 4);

  // The handle goes to functions of both interfaces without a cast, which compiles because the two
  // names stand for compatible types.
  VBUFF_CCtx* b = VBUFF_createCCtx();
  ASSERT_FALSE(VARN_isError(VARN_CCtx_setParameter(b, VARN_p_level, 2)));
  // With room for the worst case, a single finishing call can write the whole frame, which is why
  // its result is required to be 0.
  Bytes first(VARN_compressBound(src.size()));
  size_t dstPos = 0, srcPos = 0;
  size_t const r = VARN_compressStream2_simpleArgs(b, first.data(), first.size(), &dstPos, src.data(), src.size(),
                                                   &srcPos, VARN_finishFrame);
  ASSERT_EQ(r, 0u);
  // dstPos is the true frame length; the rest of the worst-case buffer must go before the bytes
  // are decoded.
  first.resize(dstPos);
  // The next frame of the same context goes through the buffered calls.
  ASSERT_EQ(VBUFF_compressInit(b, 2), 0u);
  Bytes const second = compressBuffered(b, src, 777, 778);
  // Deliberately crossed: a context made by one interface is freed by the other. The same is done
  // with s below and with both decoders.
  EXPECT_EQ(VARN_freeCStream(b), 0u);

  VARN_CStream* s = VARN_createCStream();
  ASSERT_EQ(VARN_initCStream(s, 2), 0u);
  Bytes const third = compressBuffered(s, src, 4096, 131591);
  VBUFF_freeCCtx(s);

  for (const Bytes* frame : std::initializer_list<const Bytes*>{&first, &second, &third}) {
    // No init follows the creation, so this also relies on a new decoder being ready for a frame.
    VBUFF_DCtx* d = VARN_createDStream();
    EXPECT_EQ(decompressBuffered(d, *frame, 500, 70000), src);
    VARN_freeDStream(d);

    VARN_DStream* d2 = VBUFF_createDCtx();
    std::vector<uint8_t> out(src.size());
    // The room equals the content size exactly and the input is the whole frame, so one call has
    // to finish and return 0.
    VARN_OutBuffer o{out.data(), out.size(), 0};
    VARN_InBuffer in{frame->data(), frame->size(), 0};
    EXPECT_EQ(VARN_decompressStream(d2, &o, &in), 0u);
    EXPECT_EQ(o.pos, src.size());
    EXPECT_EQ(out, src);
    VBUFF_freeDCtx(d2);
  }
}

// The advanced init applies the seven match-finder values and the three
// frame flags; a pledged size of 0 leaves the content size out.
TEST(Buffered, AdvancedInitAppliesTheParameterSet) {
  Bytes const src = varn_test::sampleText(50000, 21);
  Bytes const dict = structuredDictionary(0x1234567);
  ASSERT_FALSE(dict.empty());
  struct Case {
    // 0 stands for an unknown size. The cases cross this with the flags and with the dictionary.
    unsigned long long pledged;
    VARN_FParams f;
    bool withDict;
  };
  const Case cases[] = {
      {0, {1, 0, 0}, false},        // unknown size: no content size even when asked for
      {0, {1, 1, 0}, true},
      {src.size(), {1, 0, 0}, false},
      {src.size(), {0, 1, 1}, true},  // size known but not stored; dictionary ID omitted
      {src.size(), {1, 1, 0}, true},
  };
  VARN_CParams cp{};
  cp.windowSizeLog = 17;
  cp.chainTableLog = 16;
  cp.hashTableLog = 15;
  cp.searchDepthLog = 3;
  cp.minMatchLength = 5;
  cp.targetMatchLength = 0;  // not set: the level's value applies
  cp.strategy = VARN_lazy;
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "pledged " << k.pledged << " flags " << k.f.storeContentSize
                                    << k.f.storeChecksum << k.f.omitDictID << " dict " << k.withDict);
    CPtr c(VBUFF_createCCtx());
    const void* dictData = k.withDict ? dict.data() : nullptr;
    size_t const dictSize = k.withDict ? dict.size() : 0;
    ASSERT_EQ(VBUFF_compressInit_advanced(c.get(), dictData, dictSize, VARN_Params{cp, k.f}, k.pledged), 0u);

    // The target match length is left out, because its 0 defers to the level and the test fixes no
    // number for that. The dictionary ID parameter is the opposite of the omit flag, hence the
    // negation.
    const struct {
      VARN_CParamId id;
      int value;
    } expected[] = {{VARN_p_windowSizeLog, 17},  {VARN_p_chainTableLog, 16}, {VARN_p_hashTableLog, 15},
                    {VARN_p_searchDepthLog, 3},  {VARN_p_minMatchLength, 5}, {VARN_p_strategy, VARN_lazy},
                    {VARN_p_storeChecksum, k.f.storeChecksum}, {VARN_p_storeDictID, !k.f.omitDictID}};
    for (const auto& e : expected) {
      // Starts at a value no entry expects, so a getter that reported success without writing
      // would be noticed.
      int v = -1;
      ASSERT_EQ(VARN_CCtx_getParameter(c.get(), e.id, &v), 0u);
      EXPECT_EQ(v, e.value) << "parameter " << e.id;
    }

    Bytes const frame = compressBuffered(c.get(), src, 10000, 131591);
    ASSERT_FALSE(frame.empty());
    VARN_FrameHeader const h = headerOf(frame);
    // Both conditions are needed. The first case asks for the content size but pledges 0, so the
    // header must carry the unknown mark; the fourth pledges 50000 but does not ask, with the same
    // outcome.
    bool const sizeStored = k.pledged != 0 && k.f.storeContentSize;
    EXPECT_EQ(h.contentSize, sizeStored ? src.size() : VARN_unknownSizeMark);
    if (k.pledged == 0) {
      // 2^17 is 131072 bytes, the window log set above. The window is checked only for an unknown
      // size; for a pledged one the test makes no demand.
      EXPECT_EQ(h.windowBytes, 1ull << 17);
    }
    EXPECT_EQ(h.hasChecksum, unsigned(k.f.storeChecksum));
    // 0 means that the header names no dictionary. In the fourth case one was used all the same,
    // so the decoder depends on the caller to supply it.
    EXPECT_EQ(h.dictionaryId, (k.withDict && !k.f.omitDictID) ? 0x1234567u : 0u);

    DPtr d(VBUFF_createDCtx());
    // Without a dictionary this passes null and 0, which the decoder takes as a plain init.
    ASSERT_FALSE(VBUFF_isError(VBUFF_decompressInitDictionary(d.get(), dictData, dictSize)));
    EXPECT_EQ(decompressBuffered(d.get(), frame, 3333, 4444), src);
  }
}

// A later init without a dictionary clears the one loaded before.
TEST(Buffered, InitWithoutDictionaryClearsThePreviousOne) {
  Bytes const src = varn_test::sampleText(30000, 31);
  Bytes const dict = structuredDictionary(77);
  VARN_Params const params = VARN_getParams(3, 0, 0);
  CPtr c(VBUFF_createCCtx());
  ASSERT_EQ(VBUFF_compressInitDictionary(c.get(), dict.data(), dict.size(), 3), 0u);
  // Shows that the dictionary took effect first; otherwise the 0 expected after the next init
  // would prove nothing.
  EXPECT_EQ(headerOf(compressBuffered(c.get(), src, 5000, 5000)).dictionaryId, 77u);
  ASSERT_EQ(VBUFF_compressInit_advanced(c.get(), nullptr, 0, params, 0), 0u);
  Bytes const plain = compressBuffered(c.get(), src, 5000, 5000);
  EXPECT_EQ(headerOf(plain).dictionaryId, 0u);
  DPtr d(VBUFF_createDCtx());
  ASSERT_FALSE(VBUFF_isError(VBUFF_decompressInit(d.get())));
  // A missing ID alone would not show that the old content is gone. Decoding without a dictionary
  // does, since matches into it could not be resolved.
  EXPECT_EQ(decompressBuffered(d.get(), plain, 5000, 5000), src);

  ASSERT_EQ(VBUFF_compressInitDictionary(c.get(), dict.data(), dict.size(), 3), 0u);
  // The second way to clear: a null dictionary through the dictionary init itself, here with no
  // frame between loading and clearing.
  ASSERT_EQ(VBUFF_compressInitDictionary(c.get(), nullptr, 0, 3), 0u);
  EXPECT_EQ(headerOf(compressBuffered(c.get(), src, 5000, 5000)).dictionaryId, 0u);
}

TEST(Buffered, AdvancedInitRefusesMatchFinderValuesOutOfBounds) {
  VARN_CParams const good = VARN_getCParams(3, 0, 0);
  // Copies the valid set and changes one field, so a refusal can be traced to that value.
  auto with = [&](auto change) {
    VARN_CParams p = good;
    change(p);
    return p;
  };
  // Window log, minimum match length and strategy are tried on both sides of their range, for
  // example a minimum match of 2 and of 8; the others on one side.
  const VARN_CParams bad[] = {
      with([](VARN_CParams& p) { p.windowSizeLog = 9; }),
      with([](VARN_CParams& p) { p.windowSizeLog = 32; }),
      with([](VARN_CParams& p) { p.chainTableLog = 5; }),
      with([](VARN_CParams& p) { p.hashTableLog = 31; }),
      with([](VARN_CParams& p) { p.searchDepthLog = 0; }),
      with([](VARN_CParams& p) { p.minMatchLength = 2; }),
      with([](VARN_CParams& p) { p.minMatchLength = 8; }),
      with([](VARN_CParams& p) { p.targetMatchLength = 131073; }),
      with([](VARN_CParams& p) { p.strategy = 0; }),
      with([](VARN_CParams& p) { p.strategy = 10; }),
  };
  // One context takes all the refused sets in turn and is then used for a real frame, so a refusal
  // must not leave it half configured.
  CPtr c(VBUFF_createCCtx());
  for (const VARN_CParams& p : bad) {
    size_t const r = VBUFF_compressInit_advanced(c.get(), nullptr, 0, VARN_Params{p, {1, 0, 0}}, 100);
    ASSERT_TRUE(VBUFF_isError(r));
    EXPECT_EQ(VARN_getErrorCode(r), VARN_errParameterOutOfBounds);
    EXPECT_STREQ(VBUFF_getErrorName(r), VARN_getErrorName(r));
  }
  // The context stays usable after a refused set.
  ASSERT_EQ(VBUFF_compressInit_advanced(c.get(), nullptr, 0, VARN_Params{good, {1, 0, 0}}, 0), 0u);
  Bytes const src = varn_test::sampleText(1000, 5);
  DPtr d(VBUFF_createDCtx());
  EXPECT_EQ(decompressBuffered(d.get(), compressBuffered(c.get(), src, 100, 100), 100, 100), src);
}

// Errors of the streaming operations come back unchanged, and the in/out
// sizes are written back on the failing call too (here to the progress the
// stream reports: nothing consumed, nothing written).
TEST(Buffered, CompressionErrorsPassThroughWithSizesWrittenBack) {
  Bytes const src = varn_test::sampleText(1000, 8);
  std::vector<uint8_t> out(131591);

  // More input than pledged.
  {
    VARN_Params const params = VARN_getParams(3, 100, 0);
    CPtr c(VBUFF_createCCtx());
    ASSERT_EQ(VBUFF_compressInit_advanced(c.get(), nullptr, 0, params, 100), 0u);
    size_t dstCap = out.size(), srcSize = src.size();
    size_t r = VBUFF_compressContinue(c.get(), out.data(), &dstCap, src.data(), &srcSize);
    // The excess, 1000 bytes against a pledge of 100, may be reported while taking input or not
    // until the frame ends, and either is accepted. The capacity is set again because the first
    // call replaced it with the amount written.
    if (!VBUFF_isError(r)) {
      dstCap = out.size();
      r = VBUFF_compressEnd(c.get(), out.data(), &dstCap);
    }
    ASSERT_TRUE(VBUFF_isError(r));
    EXPECT_EQ(VARN_getErrorCode(r), VARN_errWrongSourceSize);
    EXPECT_EQ(dstCap, 0u);
  }
  // Parameters cannot change inside a frame: the stream's refusal is passed on.
  {
    CPtr c(VBUFF_createCCtx());
    ASSERT_EQ(VBUFF_compressInit(c.get(), 3), 0u);
    size_t dstCap = out.size(), srcSize = src.size();
    ASSERT_FALSE(VBUFF_isError(VBUFF_compressContinue(c.get(), out.data(), &dstCap, src.data(), &srcSize)));
    // The input has been taken but the frame not ended, and this open frame is what makes the
    // parameter change below come at the wrong stage.
    EXPECT_EQ(srcSize, src.size());
    EXPECT_EQ(VARN_getErrorCode(VARN_CCtx_setParameter(c.get(), VARN_p_windowSizeLog, 20)),
              VARN_errOperationAtWrongStage);
    // Each init starts a new frame, so it is accepted mid-frame.
    EXPECT_EQ(VBUFF_compressInit(c.get(), 1), 0u);
  }
  // A stable output that moves between calls.
  {
    CPtr c(VBUFF_createCCtx());
    ASSERT_EQ(VBUFF_compressInit(c.get(), 3), 0u);
    // Set after the init and before the first data, because parameters are refused once a frame is
    // under way.
    ASSERT_FALSE(VARN_isError(VARN_CCtx_setParameter(c.get(), VARN_p_stableOutput, 1)));
    size_t dstCap = out.size(), srcSize = 10;
    ASSERT_FALSE(VBUFF_isError(VBUFF_compressContinue(c.get(), out.data(), &dstCap, src.data(), &srcSize)));
    dstCap = out.size() - 1;  // less free space than the call before left
    srcSize = 5;
    size_t const r = VBUFF_compressContinue(c.get(), out.data(), &dstCap, src.data() + 10, &srcSize);
    EXPECT_EQ(VARN_getErrorCode(r), VARN_errBufferStabilityViolated);
    EXPECT_EQ(dstCap, 0u);
    EXPECT_EQ(srcSize, 0u);
  }
  // Missing in/out sizes are refused before anything else is touched.
  {
    CPtr c(VBUFF_createCCtx());
    ASSERT_EQ(VBUFF_compressInit(c.get(), 3), 0u);
    // n plays whichever size is present. It must stay 10, unlike with a null context below, where
    // both sizes come back as 0.
    size_t n = 10;
    EXPECT_TRUE(VBUFF_isError(VBUFF_compressContinue(c.get(), out.data(), nullptr, src.data(), &n)));
    EXPECT_EQ(n, 10u);
    EXPECT_TRUE(VBUFF_isError(VBUFF_compressContinue(c.get(), out.data(), &n, src.data(), nullptr)));
    EXPECT_EQ(n, 10u);
    EXPECT_TRUE(VBUFF_isError(VBUFF_compressFlush(c.get(), out.data(), nullptr)));
    EXPECT_TRUE(VBUFF_isError(VBUFF_compressEnd(c.get(), out.data(), nullptr)));
  }
  // Null contexts.
  {
    // Real, nonzero sizes go in, so the zeros checked afterwards must have been written by the
    // call.
    size_t dstCap = out.size(), srcSize = src.size();
    EXPECT_TRUE(VBUFF_isError(VBUFF_compressInit(nullptr, 3)));
    EXPECT_TRUE(VBUFF_isError(VBUFF_compressInitDictionary(nullptr, src.data(), 100, 3)));
    EXPECT_TRUE(VBUFF_isError(VBUFF_compressInit_advanced(nullptr, nullptr, 0, VARN_getParams(3, 0, 0), 0)));
    EXPECT_TRUE(VBUFF_isError(VBUFF_compressContinue(nullptr, out.data(), &dstCap, src.data(), &srcSize)));
    EXPECT_EQ(dstCap, 0u);
    EXPECT_EQ(srcSize, 0u);
    dstCap = out.size();
    EXPECT_TRUE(VBUFF_isError(VBUFF_compressEnd(nullptr, out.data(), &dstCap)));
    EXPECT_EQ(VBUFF_freeCCtx(nullptr), 0u);
  }
}

TEST(Buffered, DecompressionErrorsPassThroughWithSizesWrittenBack) {
  Bytes const src = varn_test::sampleText(20000, 12);
  CPtr c(VBUFF_createCCtx());
  // The frame flags are set by hand to get a checksum into the frame: the first bad frame and the
  // truncated one below depend on it being the last field. The pledge of 0 leaves the content size
  // out.
  ASSERT_EQ(VBUFF_compressInit_advanced(c.get(), nullptr, 0, [] {
              VARN_Params p = VARN_getParams(3, 0, 0);
              p.fParams = {1, 1, 0};
              return p;
            }(), 0), 0u);
  Bytes const good = compressBuffered(c.get(), src, 20000, 131591);
  std::vector<uint8_t> out(src.size());

  struct Case {
    const char* name;
    Bytes frame;
    VARN_ErrorKind code;
  };
  ASSERT_GT(good.size(), 16u);
  Bytes badChecksum = good;
  // Changes one bit in the checksum at the end of the frame, so the blocks still decode and just
  // the final comparison fails.
  badChecksum[good.size() - 1] ^= 1;
  Bytes badMagic = good;
  badMagic[0] ^= 0x40;
  // The index below relies on the header a default FrameSpec builds: byte 6 has to be the first
  // byte of the block header. Setting bits 1 and 2 there makes the two-bit block type 3.
  Bytes reserved = varn_test::buildFrame(varn_test::FrameSpec{}, {varn_test::rawBlock("abc")});
  reserved[6] |= 0x06;  // block type 3: reserved
  // The window asked for is 134217728 + 16777216 = 150994944 bytes, although the content is three
  // bytes long: the refusal comes from the declared window, not from the data.
  varn_test::FrameSpec bigWindow;
  bigWindow.windowDescriptor = 0x89;  // 2^27 + 2^24: above the default limit
  bigWindow.declareSize = false;      // else the whole frame fits the output and needs no window
  Bytes const tooMuchMemory = varn_test::buildFrame(bigWindow, {varn_test::rawBlock("abc")});
  const Case cases[] = {
      {"checksum", badChecksum, VARN_errChecksumMismatch},
      {"magic", badMagic, VARN_errUnknownMagic},
      {"reserved block", reserved, VARN_errCorruptData},
      {"window", tooMuchMemory, VARN_errFrameNeedsTooMuchMemory},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Each bad frame gets its own decoder, so the recovery checked at the end of the loop follows
    // exactly one failure.
    DPtr d(VBUFF_createDCtx());
    ASSERT_FALSE(VBUFF_isError(VBUFF_decompressInit(d.get())));
    size_t dstCap = out.size(), srcSize = k.frame.size();
    size_t const r = VBUFF_decompressContinue(d.get(), out.data(), &dstCap, k.frame.data(), &srcSize);
    ASSERT_TRUE(VBUFF_isError(r));
    EXPECT_EQ(VARN_getErrorCode(r), k.code) << VBUFF_getErrorName(r);
    // The stream stores no positions on error, and neither the caller's
    // capacity nor its size survive as if they had been used.
    EXPECT_EQ(dstCap, 0u);
    EXPECT_EQ(srcSize, 0u);
    // A new init makes the context usable again.
    ASSERT_FALSE(VBUFF_isError(VBUFF_decompressInit(d.get())));
    EXPECT_EQ(decompressBuffered(d.get(), good, 1000, 1000), src);
  }

  // A frame made with a structured dictionary needs it.
  {
    Bytes const dict = structuredDictionary(4242);
    ASSERT_EQ(VBUFF_compressInitDictionary(c.get(), dict.data(), dict.size(), 3), 0u);
    Bytes const frame = compressBuffered(c.get(), src, 20000, 131591);
    DPtr d(VBUFF_createDCtx());
    ASSERT_FALSE(VBUFF_isError(VBUFF_decompressInit(d.get())));
    size_t r = 0;
    // The output does not matter here, only the result: the variant without lastResult would fail
    // the test on the error that is expected.
    decompressBuffered(d.get(), frame, 100, 100, &r);
    EXPECT_EQ(VARN_getErrorCode(r), VARN_errDictionaryMismatch);
    ASSERT_FALSE(VBUFF_isError(VBUFF_decompressInitDictionary(d.get(), dict.data(), dict.size())));
    EXPECT_EQ(decompressBuffered(d.get(), frame, 100, 100), src);
  }

  // No room and no input: the stream gives up after its stall limit.
  {
    DPtr d(VBUFF_createDCtx());
    ASSERT_FALSE(VBUFF_isError(VBUFF_decompressInit(d.get())));
    // Twenty bytes go in with no room for output, which must still be accepted. This leaves the
    // decoder inside a frame before the calls without input begin.
    size_t srcSize = 20, dstCap = 0;
    ASSERT_FALSE(VBUFF_isError(VBUFF_decompressContinue(d.get(), out.data(), &dstCap, good.data(), &srcSize)));
    size_t r = 0;
    // The bound of 16 turns a decoder that does not give up into a failed check instead of an
    // endless loop.
    for (int i = 0; i < 16 && !VBUFF_isError(r); ++i) {
      dstCap = 0;
      // A real variable holding 0 is needed, because a null size pointer would be refused for a
      // different reason.
      size_t none = 0;
      r = VBUFF_decompressContinue(d.get(), out.data(), &dstCap, good.data() + 20, &none);
    }
    EXPECT_EQ(VARN_getErrorCode(r), VARN_errStalledOutputFull);
  }

  // Truncated input is not an error, only an unfinished frame with a hint.
  {
    DPtr d(VBUFF_createDCtx());
    ASSERT_FALSE(VBUFF_isError(VBUFF_decompressInit(d.get())));
    // Three bytes less leaves the checksum incomplete, so the decoder keeps asking for input and
    // the helper stops on its idle count, with r as the hint.
    Bytes const cut(good.begin(), good.end() - 3);
    size_t r = 0;
    Bytes const partial = decompressBuffered(d.get(), cut, 50, 50, &r);
    EXPECT_FALSE(VBUFF_isError(r));
    EXPECT_GT(r, 0u);
    EXPECT_EQ(partial, src);  // the content is all there; only the checksum is missing
  }

  // Missing in/out sizes and null contexts.
  {
    DPtr d(VBUFF_createDCtx());
    size_t n = 10;
    EXPECT_TRUE(VBUFF_isError(VBUFF_decompressContinue(d.get(), out.data(), nullptr, good.data(), &n)));
    EXPECT_TRUE(VBUFF_isError(VBUFF_decompressContinue(d.get(), out.data(), &n, good.data(), nullptr)));
    // One check covers both calls above: neither the missing capacity nor the missing input size
    // may disturb the one that was given.
    EXPECT_EQ(n, 10u);
    EXPECT_TRUE(VBUFF_isError(VBUFF_decompressInit(nullptr)));
    EXPECT_TRUE(VBUFF_isError(VBUFF_decompressInitDictionary(nullptr, good.data(), 10)));
    size_t dstCap = out.size(), srcSize = good.size();
    EXPECT_TRUE(VBUFF_isError(VBUFF_decompressContinue(nullptr, out.data(), &dstCap, good.data(), &srcSize)));
    EXPECT_EQ(VBUFF_freeDCtx(nullptr), 0u);
  }
}

TEST(Buffered, DecompressInitReportsTheFirstInputWanted) {
  DPtr d(VBUFF_createDCtx());
  // The result is the number of bytes wanted first. It is the same with a raw dictionary and with
  // none, as the dictionary does not change the start of a frame.
  EXPECT_EQ(VBUFF_decompressInit(d.get()), 5u);
  Bytes const raw = varn_test::sampleText(3000, 2);
  EXPECT_EQ(VBUFF_decompressInitDictionary(d.get(), raw.data(), raw.size()), 5u);
  EXPECT_EQ(VBUFF_decompressInitDictionary(d.get(), nullptr, 0), 5u);
  // The format is set before the init and must survive it. Without a magic number to read, the
  // hint drops from 5 bytes to 1.
  ASSERT_EQ(VARN_DCtx_setParameter(d.get(), VARN_dp_frameFormat, VARN_formatMagicless), 0u);
  EXPECT_EQ(VBUFF_decompressInit(d.get()), 1u);
}

// A counting allocator: everything taken is given back when the contexts are
// freed, through the allocator each was created with.
struct Counter {
  // live counts bytes, the next two count calls. blocks keeps the size of each outstanding
  // address, because the free callback is given the address alone.
  size_t live = 0;
  size_t allocations = 0;
  size_t frees = 0;
  std::vector<std::pair<void*, size_t>> blocks;
};

void* countingAlloc(void* opaque, size_t size) {
  // opaque is the pointer stored in VARN_CustomMem, which is how two contexts can share these
  // functions and still be counted apart.
  auto* c = static_cast<Counter*>(opaque);
  void* p = std::malloc(size);
  if (!p) return nullptr;
  c->live += size;
  ++c->allocations;
  c->blocks.emplace_back(p, size);
  return p;
}

void countingFree(void* opaque, void* address) {
  // Freeing null is allowed and not counted; otherwise frees could exceed allocations without a
  // real mismatch.
  if (!address) return;
  auto* c = static_cast<Counter*>(opaque);
  for (auto it = c->blocks.begin(); it != c->blocks.end(); ++it) {
    if (it->first == address) {
      // The size has to be read before the erase, which invalidates the iterator.
      c->live -= it->second;
      ++c->frees;
      c->blocks.erase(it);
      std::free(address);
      return;
    }
  }
  // Reached for a block freed twice or handed to the other context's allocator. The address is
  // reported and not passed to free.
  ADD_FAILURE() << "free of a block this allocator did not give";
}

TEST(Buffered, CustomAllocatorsGetBackAllTheyGave) {
  // A counter for each context, so memory taken by one and returned through the other is caught.
  Counter cc, dc;
  VARN_CustomMem const cmem{countingAlloc, countingFree, &cc};
  VARN_CustomMem const dmem{countingAlloc, countingFree, &dc};
  Bytes const src = varn_test::sampleText(400000, 17);
  Bytes const dict = structuredDictionary(99);

  // Plain pointers, since the test checks the results of freeing and reads the counters
  // afterwards.
  VBUFF_CCtx* c = VBUFF_createCCtx_advanced(cmem);
  VBUFF_DCtx* d = VBUFF_createDCtx_advanced(dmem);
  ASSERT_TRUE(c && d);
  // Several frames: buffers sized for different windows, dictionaries loaded,
  // replaced and dropped.
  for (int level : {1, 9, 3}) {
    if (level == 9)
      ASSERT_EQ(VBUFF_compressInit(c, level), 0u);
    else
      ASSERT_EQ(VBUFF_compressInitDictionary(c, dict.data(), dict.size(), level), 0u);
    // The same contexts run through all three levels, so growing or replacing a buffer must give
    // the old one back through the same allocator.
    Bytes const frame = compressBuffered(c, src, 65536, 131591);
    if (level == 9)
      ASSERT_FALSE(VBUFF_isError(VBUFF_decompressInit(d)));
    else
      ASSERT_FALSE(VBUFF_isError(VBUFF_decompressInitDictionary(d, dict.data(), dict.size())));
    EXPECT_EQ(decompressBuffered(d, frame, 131075, 131072), src);
  }
  // Without this, a context that ignored the custom allocator would pass the balance checks below
  // with zeros.
  EXPECT_GT(cc.allocations, 0u);
  EXPECT_GT(dc.allocations, 0u);
  EXPECT_EQ(VBUFF_freeCCtx(c), 0u);
  EXPECT_EQ(VBUFF_freeDCtx(d), 0u);
  for (const Counter* k : {&cc, &dc}) {
    EXPECT_EQ(k->live, 0u);
    EXPECT_EQ(k->frees, k->allocations);
  }

  // Exactly one allocator function is refused.
  EXPECT_EQ(VBUFF_createCCtx_advanced(VARN_CustomMem{countingAlloc, nullptr, &cc}), nullptr);
  // A context made with half a pair would have to mix allocators, taking memory from one and
  // returning it to another, so null is expected for both halves and both kinds of context.
  EXPECT_EQ(VBUFF_createCCtx_advanced(VARN_CustomMem{nullptr, countingFree, &cc}), nullptr);
  EXPECT_EQ(VBUFF_createDCtx_advanced(VARN_CustomMem{countingAlloc, nullptr, &dc}), nullptr);
  EXPECT_EQ(VBUFF_createDCtx_advanced(VARN_CustomMem{nullptr, countingFree, &dc}), nullptr);
  // Neither means the platform allocator.
  VBUFF_CCtx* plainC = VBUFF_createCCtx_advanced(VARN_CustomMem{nullptr, nullptr, nullptr});
  VBUFF_DCtx* plainD = VBUFF_createDCtx_advanced(VARN_CustomMem{nullptr, nullptr, nullptr});
  EXPECT_TRUE(plainC && plainD);
  VBUFF_freeCCtx(plainC);
  VBUFF_freeDCtx(plainD);
}

// An allocator that fails makes the call that needed memory fail cleanly.
TEST(Buffered, FailingAllocatorIsReportedNotFatal) {
  struct Budget {
    // Bytes that may still be handed out. Releasing does not add to it, so it limits the total
    // requested over the life of the context and not the amount in use.
    size_t left;
  };
  // The lambdas capture nothing, which lets them convert to plain function pointers; the budget
  // therefore has to arrive through opaque.
  auto alloc = [](void* opaque, size_t size) -> void* {
    auto* b = static_cast<Budget*>(opaque);
    // A refusal leaves the budget as it was, so a smaller request later can still succeed.
    if (size > b->left) return nullptr;
    b->left -= size;
    return std::malloc(size);
  };
  auto release = [](void*, void* p) { std::free(p); };
  Bytes const src = varn_test::sampleText(200000, 3);
  // The growing budgets move the point of failure: 0 refuses a first request of nonzero size,
  // while larger ones can get through creation and perhaps the init before running out.
  for (size_t budget : {size_t(0), size_t(20000), size_t(300000), size_t(2000000)}) {
    SCOPED_TRACE(budget);
    Budget b{budget};
    VARN_CustomMem const mem{alloc, release, &b};
    VBUFF_CCtx* c = VBUFF_createCCtx_advanced(mem);
    // A null context is an accepted outcome for a small budget, and there is nothing to free then.
    if (!c) continue;
    if (VBUFF_compressInit(c, 3) == 0) {
      std::vector<uint8_t> out(131591);
      size_t dstCap = out.size(), srcSize = src.size();
      size_t const r = VBUFF_compressContinue(c, out.data(), &dstCap, src.data(), &srcSize);
      // Success is accepted too, as the budget may be enough. If the call fails, the reason must
      // be memory and not a follow-up error from a half-built state.
      if (VBUFF_isError(r)) {
        EXPECT_EQ(VARN_getErrorCode(r), VARN_errOutOfMemory);
      }
    }
    // Also reached after a failed init or compression, so freeing has to cope with a context that
    // got just part of its memory.
    VBUFF_freeCCtx(c);
  }
}

}  // namespace
