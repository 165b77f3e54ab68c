// Compression dictionaries: round trips with raw and full dictionaries in
// every way a frame can use them (inserted, attached, copied, reloaded), the
// attach / copy / reload decision, the entropy section reader on valid and
// broken dictionaries, digested dictionaries in caller memory, the
// dictionary operations of a context, and the gain on small records.
//
// Frames are decoded by the library's decoder with the same dictionary, so
// a compressor that references history or tables the decoder does not have
// fails here.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/mem.h"
#include "compress/cctx.h"
#include "compress/cctx_dict.h"
#include "compress/cdict.h"
#include "compress/dict_load.h"
#include "compress/params.h"
#include "support/counting_allocator.h"
#include "support/entropy_writer.h"
#include "support/handles.h"
#include "support/raw_frames.h"
#include "support/structured_dict.h"
#include "varn.h"
#include "varn_huf.h"

namespace {

using varn::isError;
using varn_test::Bytes;
using varn_test::makeText;
using varn_test::makeUniform;
using varn_test::putLE;

using varn_test::CCtxPtr;
using varn_test::CDictPtr;
using varn_test::DCtxPtr;

// --- Dictionaries ------------------------------------------------------------

using varn_test::Coverage;
using varn_test::fullDict;

// Text that shares its vocabulary with the dictionaries, plus a stretch of
// noise so that raw blocks and literal-only stretches occur too.
Bytes inputOf(size_t n, uint32_t seed) {
  // The seed drives the text, and seed + 99 drives the noise, so inputs with different seeds
  // differ in both parts.
  Bytes b = makeText(n, seed);
  // Inputs of 4096 bytes or fewer stay pure text. A longer one has a sixteenth of its length
  // overwritten from the middle on: for n = 9000, 562 bytes from offset 4500; for n = 300000,
  // 18750 bytes from offset 150000. The stretch ends at about 9/16 of the input, so the copy stays
  // inside the buffer.
  if (n > 4096) {
    Bytes const noise = makeUniform(n / 16, seed + 99);
    std::memcpy(b.data() + n / 2, noise.data(), noise.size());
  }
  return b;
}

// --- Decoding ----------------------------------------------------------------

// Decodes with the dictionary (empty: none); the result code and the bytes.
size_t decode(const Bytes& frame, const Bytes& dict, size_t capacity, Bytes* out) {
  // A fresh context for each call means that no dictionary or history from an earlier decode can
  // help this one.
  DCtxPtr dctx(VARN_createDCtx());
  // The spare byte lets a frame that decodes to one byte too many show up as a wrong size, and
  // gives an empty input a buffer that is not empty. On failure the vector keeps this size, so
  // callers must look at the result code first.
  out->assign(capacity + 1, 0);
  size_t const r = VARN_decompress_usingDict(dctx.get(), out->data(), out->size(), frame.data(), frame.size(),
                                             dict.empty() ? nullptr : dict.data(), dict.size());
  if (!isError(r)) out->resize(r);
  return r;
}

// The ASSERT macros leave only this helper, not the calling test, so a caller goes on with its
// next case after a failure here. The size is compared before the bytes to give a clearer message.
void expectRoundTrip(const Bytes& frame, const Bytes& dict, const Bytes& src) {
  Bytes out;
  size_t const r = decode(frame, dict, src.size(), &out);
  ASSERT_FALSE(isError(r)) << VARN_getErrorName(r);
  ASSERT_EQ(out.size(), src.size());
  EXPECT_TRUE(out == src);
}

// --- Compressing with a forced attach mode -----------------------------------

enum class Path { attached, copied, reloaded };

// A frame with a digested dictionary, as a one-shot call makes it, but with
// an attach mode; reports which path the frame start took. The frame asks
// for a larger hash table than the dictionary's, which tells a copy (the
// dictionary's tables) from a reload (the frame's own).
size_t compressWithMode(VARN_CCtx* cctx, const VARN_CDict* cdict, const Bytes& src, int attachMode, Bytes* out,
                        Path* path, int strictWindow = 0) {
  // The parameters are built by hand because the attach mode and the strict window have to be set
  // before the frame starts. They go in after cctxParamsFromParams, which fills the structure from
  // the dictionary's own parameters and level.
  varn::CCtxParams params;
  VARN_Params p;
  p.cParams = VARN_getCParamsFromCDict(cdict);
  // With a dictionary hash log of 14, for example, the frame asks for 15. If 14 is in force after
  // the start, the dictionary's tables were copied; if 15 is, the frame kept its own and the
  // content was reloaded.
  p.cParams.hashTableLog += 1;
  p.fParams = VARN_FParams{1, 1, 0};
  varn::cctxParamsFromParams(params, p, cdict->level);
  params.dictAttachMode = VARN_DictAttachMode(attachMode);
  params.strictWindow = strictWindow;
  // The raw dictionary arguments are null and 0 because the digested one takes their place. The
  // pledged size is the exact input size, which feeds the path decision and which the single
  // VARN_compressEnd below then delivers.
  size_t const r = varn::compressBeginInternal(*cctx, nullptr, 0, VARN_detectKind, varn::sparseLoad, cdict, params,
                                               src.size(), false);
  if (isError(r)) return r;
  varn::MatchState const& ms = cctx->matchState;
  // Attachment is tested first, by the address of the dictionary's match state, so that the hash
  // log only has to tell a copy from a reload. The path is read before any input is compressed,
  // and a failed start returns earlier and leaves it unset.
  if (ms.attachedDict == &cdict->matchState) *path = Path::attached;
  else if (cctx->applied.compressionParams.hashTableLog == cdict->matchState.params.hashTableLog) *path = Path::copied;
  else *path = Path::reloaded;
  // The bound gives the end call enough room for the whole frame, even where the input does not
  // compress; the vector is then cut to the bytes written.
  out->assign(VARN_compressBound(src.size()), 0);
  size_t const c = VARN_compressEnd(cctx, out->data(), out->size(), src.data(), src.size());
  if (!isError(c)) out->resize(c);
  return c;
}

// --- Round trips -------------------------------------------------------------

struct DictCase {
  const char* name;
  // Counts the content only. A full dictionary is longer than this by its header and entropy
  // tables, which is why size rules in the tests use dict.size() instead.
  size_t contentSize;
  bool full;
  // Matters for full dictionaries only; dictBytes ignores it for raw ones.
  Coverage coverage;
};

// The sizes straddle the limits that matter: 5 bytes is below the 8 a raw dictionary needs to
// count at all, "full 3" has almost no content but still carries tables, and the 3 MiB ones are
// larger than any input in the list.
constexpr DictCase kDicts[] = {
    {"raw 5", 5, false, Coverage::full},           {"raw 300", 300, false, Coverage::full},
    {"raw 20K", 20000, false, Coverage::full},      {"raw 3M", 3u << 20, false, Coverage::full},
    {"full 3", 3, true, Coverage::full},           {"full 2K", 2000, true, Coverage::full},
    {"full sparse 40K", 40000, true, Coverage::sparse}, {"full 3M", 3u << 20, true, Coverage::sparse},
};
constexpr int kLevels[] = {-5, -1, 1, 2, 3};
// The sizes cover the empty input, inputs too short for much matching, 9000 with its noise and
// just past the 8192-byte cutoff of the fast strategy, and 300000, which spans several blocks and
// passes the 128 KiB mark where content may be reloaded.
constexpr size_t kInputSizes[] = {0, 1, 100, 9000, 70000, 300000};

// The content seed is fixed, so dictionaries of different cases share one text source and differ
// in length, ID and tables. The ID has no effect on a raw dictionary.
Bytes dictBytes(const DictCase& c, uint32_t id) {
  Bytes const content = makeText(c.contentSize, 7);
  return c.full ? fullDict(content, id, c.coverage) : content;
}

// Every level x dictionary x input: the frame carries the dictionary's ID
// and decodes with the dictionary, whichever way the frame start used it.
TEST(CDictRoundTrip, EveryModeLevelDictionaryAndInput) {
  // One context serves all combinations on purpose: tables, repeat offsets or an attached
  // dictionary left over from the previous frame would make a later frame fail to decode.
  CCtxPtr cctx(VARN_createCCtx());
  uint32_t id = 1000;
  for (const DictCase& dc : kDicts) {
    Bytes const dict = dictBytes(dc, ++id);
    // A raw dictionary has no header to hold an ID, so both the digested form and the frames must
    // report 0.
    uint32_t const expectedId = dc.full ? id : 0;
    for (int level : kLevels) {
      CDictPtr cdict(VARN_createCDict(dict.data(), dict.size(), level));
      ASSERT_NE(cdict, nullptr) << dc.name << " level " << level;
      EXPECT_EQ(VARN_getDictID_fromCDict(cdict.get()), expectedId);
      // This one refers to the bytes of dict instead of copying them, so dict has to outlive it.
      // It does, being declared in the enclosing loop.
      CDictPtr byRef(VARN_createCDict_byReference(dict.data(), dict.size(), level));
      ASSERT_NE(byRef, nullptr);
      for (size_t n : kInputSizes) {
        // The largest dictionaries with the largest inputs only: they cost
        // the most and add the index-limit paths.
        if (dc.contentSize > (1u << 20) && n != 300000 && n != 100) continue;
        SCOPED_TRACE(std::string(dc.name) + " level " + std::to_string(level) + " input " + std::to_string(n));
        // The added 50 keeps the seed small and positive for negative levels: n = 0 at level -5
        // gives 45. Without it the unsigned sum would wrap round.
        Bytes const src = inputOf(n, uint32_t(n + level + 50));
        Bytes frame(VARN_compressBound(n));

        // This call gets the plain bytes and must load them for this one frame, while the calls
        // below start from tables digested beforehand. Both have to yield a frame with the same ID
        // that the same dictionary decodes.
        size_t c = VARN_compress_usingDict(cctx.get(), frame.data(), frame.size(), src.data(), n, dict.data(),
                                           dict.size(), level);
        ASSERT_FALSE(isError(c)) << VARN_getErrorName(c);
        frame.resize(c);
        EXPECT_EQ(VARN_getDictID_fromFrame(frame.data(), frame.size()), expectedId);
        expectRoundTrip(frame, dict, src);

        for (const VARN_CDict* d : {static_cast<const VARN_CDict*>(cdict.get()),
                                    static_cast<const VARN_CDict*>(byRef.get())}) {
          // The previous frame shrank the vector to its compressed size, so the full bound has to
          // be restored before the next call writes into it.
          frame.assign(VARN_compressBound(n), 0);
          c = VARN_compress_usingCDict(cctx.get(), frame.data(), frame.size(), src.data(), n, d);
          ASSERT_FALSE(isError(c)) << VARN_getErrorName(c);
          frame.resize(c);
          EXPECT_EQ(VARN_getDictID_fromFrame(frame.data(), frame.size()), expectedId);
          expectRoundTrip(frame, dict, src);
        }

        // The automatic mode is left to the decision tests; forcing the mode makes the expected
        // path independent of the strategy's cutoff.
        for (int mode : {VARN_attachForce, VARN_copyForce, VARN_reloadForce}) {
          Path path;
          c = compressWithMode(cctx.get(), cdict.get(), src, mode, &frame, &path);
          ASSERT_FALSE(isError(c)) << VARN_getErrorName(c) << " mode " << mode;
          expectRoundTrip(frame, dict, src);
          // A dictionary of fewer than 8 bytes carries nothing to attach.
          if (dc.contentSize >= 8 || dc.full) {
            // Inputs of 128 KiB and more, 6 times the dictionary or more,
            // reinsert the content of a dictionary made for a level.
            bool const large = n >= 131072 && n / 6 >= dict.size();
            // Size outranks mode. With 300000 bytes and a 20000-byte dictionary, 300000 / 6 =
            // 50000 is at least 20000, so even attachForce ends in a reload. With a 3 MiB
            // dictionary, 50000 falls short of 3145728 and the mode decides.
            Path const expected = large                    ? Path::reloaded
                                  : mode == VARN_attachForce ? Path::attached
                                  : mode == VARN_copyForce ? Path::copied
                                                           : Path::reloaded;
            // The casts to int make a mismatch print as numbers, since a scoped enum has no stream
            // output of its own.
            EXPECT_EQ(int(path), int(expected)) << "mode " << mode;
          }
        }
      }
    }
  }
}

// A raw dictionary beyond the 2^24 - 2 bytes that tagged tables can index:
// the digested fast and doubleFast dictionaries keep its last bytes, whose
// matches still decode with the whole dictionary.
TEST(CDictRoundTrip, DictionaryBeyondTheTaggedIndexLimit) {
  // 17 MiB is 17825792 bytes, about 1 MiB more than the 16777214 that a tagged index can reach.
  Bytes dict = makeText(17u << 20, 61);
  // Noise hardly repeats within itself or in the text, so a match for these 4096 bytes has to come
  // from the very end of the dictionary, the part that must survive the cut.
  Bytes const tail = makeUniform(4096, 62);  // last bytes that the input repeats
  std::memcpy(dict.data() + dict.size() - tail.size(), tail.data(), tail.size());
  Bytes src = inputOf(100000, 63);
  // The copy covers offsets 1000 to 5095, well before the input's own noise, which starts at
  // 50000, so neither overwrites the other.
  std::memcpy(src.data() + 1000, tail.data(), tail.size());
  CCtxPtr cctx(VARN_createCCtx());
  for (int level : {1, 2}) {
    CDictPtr cdict(VARN_createCDict_byReference(dict.data(), dict.size(), level));
    ASSERT_NE(cdict, nullptr);
    // The window may span at most 16777216 positions, fewer than the dictionary has bytes, so this
    // holds only if the front of the content was dropped.
    EXPECT_LE(cdict->matchState.window.segmentEnd - cdict->matchState.window.origin, 1 << 24);
    // At 100000 bytes the input is below 128 KiB, so the forced mode picks the path, and both ways
    // of using the shortened tables get exercised.
    for (int mode : {VARN_attachForce, VARN_copyForce}) {
      Bytes frame;
      Path path;
      ASSERT_FALSE(isError(compressWithMode(cctx.get(), cdict.get(), src, mode, &frame, &path)));
      // The frame has to come out below 95904 bytes, that is, smaller than the input by more than
      // the length of the repeated tail.
      EXPECT_LT(frame.size(), src.size() - tail.size());
      expectRoundTrip(frame, dict, src);
    }
  }
}

// Frames of several blocks through begin / continue / end: the dictionary's
// tables serve the first block, its history all of them.
TEST(CDictRoundTrip, BeginContinueEndInChunks) {
  Bytes const dict = fullDict(makeText(30000, 3), 77);
  Bytes const src = inputOf(400000, 5);
  CCtxPtr cctx(VARN_createCCtx());
  for (int level : {-1, 1, 3}) {
    CDictPtr cdict(VARN_createCDict(dict.data(), dict.size(), level));
    ASSERT_NE(cdict, nullptr);
    // No input size is given at this start, so the frame begins with an unknown length and the
    // dictionary's path is chosen without it.
    ASSERT_FALSE(isError(VARN_compressBegin_usingCDict(cctx.get(), cdict.get())));
    // The bound is meant for one call over the whole input; the extra 1000 bytes leave room for
    // the headers of the additional blocks that short chunks may cause.
    Bytes frame(VARN_compressBound(src.size()) + 1000);
    size_t pos = 0, in = 0;
    // The chunks add up to 182073 bytes and leave 217927 for the end call. They cover a single
    // byte, a short piece, exactly 128 KiB and an uneven remainder, and they lie one after another
    // in src, so earlier chunks stay readable as history.
    for (size_t chunk : {size_t(1), size_t(1000), size_t(131072), size_t(50000)}) {
      size_t const r = VARN_compressContinue(cctx.get(), frame.data() + pos, frame.size() - pos, src.data() + in,
                                             chunk);
      ASSERT_FALSE(isError(r)) << VARN_getErrorName(r);
      pos += r;
      in += chunk;
    }
    // The end call compresses the rest of the input as well as closing the frame, so its result
    // must be added to pos to get the full frame length.
    size_t const r = VARN_compressEnd(cctx.get(), frame.data() + pos, frame.size() - pos, src.data() + in,
                                      src.size() - in);
    ASSERT_FALSE(isError(r)) << VARN_getErrorName(r);
    frame.resize(pos + r);
    EXPECT_EQ(VARN_getDictID_fromFrame(frame.data(), frame.size()), 77u);
    expectRoundTrip(frame, dict, src);
  }
}

// A frame that names a dictionary ID does not decode without it, nor with a
// different dictionary; omitDictID leaves the ID out.
TEST(CDictFrames, DictionaryIdIsRequiredByTheDecoder) {
  Bytes const content = makeText(10000, 9);
  Bytes const dict = fullDict(content, 0xABCDEF);
  // The content is the same and only the ID differs, in its last bit, so a refusal with this
  // dictionary can come only from the ID comparison.
  Bytes const other = fullDict(content, 0xABCDEE);
  Bytes const src = makeText(5000, 10);
  CCtxPtr cctx(VARN_createCCtx());
  CDictPtr cdict(VARN_createCDict(dict.data(), dict.size(), 3));
  Bytes frame(VARN_compressBound(src.size()));
  size_t const c = VARN_compress_usingCDict(cctx.get(), frame.data(), frame.size(), src.data(), src.size(),
                                            cdict.get());
  ASSERT_FALSE(isError(c));
  frame.resize(c);
  Bytes out;
  EXPECT_TRUE(isError(decode(frame, Bytes(), src.size(), &out)));
  EXPECT_TRUE(isError(decode(frame, other, src.size(), &out)));
  // Decoding with the right dictionary shows that the two refusals above were not due to a damaged
  // frame.
  expectRoundTrip(frame, dict, src);

  Bytes noId(VARN_compressBound(src.size()));
  // The third frame parameter set to 1 leaves out the ID. The frame still depends on the
  // dictionary, but the decoder can no longer tell which one it needs, so the caller has to supply
  // the right one.
  size_t const n = VARN_compress_usingCDict_advanced(cctx.get(), noId.data(), noId.size(), src.data(), src.size(),
                                                     cdict.get(), VARN_FParams{1, 1, 1});
  ASSERT_FALSE(isError(n));
  noId.resize(n);
  EXPECT_EQ(VARN_getDictID_fromFrame(noId.data(), noId.size()), 0u);
  expectRoundTrip(noId, dict, src);
}

// The lazy strategies (hash chains, rows, binary trees) in every mode, and
// digested dictionaries built for dedicated search, which are always
// attached.
TEST(CDictRoundTrip, LazyStrategiesAndDedicatedSearch) {
  // With more than 60000 bytes the dictionary stays outside the large-input rule: 300000 / 6 =
  // 50000 is less than its size, so the longest input here does not force a reload by length.
  Bytes const dict = fullDict(makeText(60000, 12), 99, Coverage::sparse);
  CCtxPtr cctx(VARN_createCCtx());
  // Counts the dictionaries that really got the dedicated layout. The request is only a wish that
  // a strategy may not support, and the check at the end makes sure the layout was reached at
  // least once.
  int dedicatedLayouts = 0;
  for (int level : {4, 5, 6, 9, 12}) {
    for (int dedicated : {0, 1}) {
      varn::CCtxParams params;
      varn::initCCtxParams(params, level);
      // Has to follow initCCtxParams, which sets up the whole structure for the level and would
      // overwrite the flag.
      params.dedicatedDictSearch = dedicated;
      CDictPtr cdict(VARN_createCDict_advanced2(dict.data(), dict.size(), VARN_ownCopy, VARN_detectKind, &params,
                                                VARN_CustomMem{}));
      ASSERT_NE(cdict, nullptr) << level;
      dedicatedLayouts += cdict->matchState.dedicatedLayout;
      for (size_t n : {size_t(100), size_t(20000), size_t(300000)}) {
        SCOPED_TRACE("level " + std::to_string(level) + " dedicated " + std::to_string(dedicated) + " input " +
                     std::to_string(n));
        Bytes const src = inputOf(n, uint32_t(n + level));
        for (int mode : {VARN_attachAuto, VARN_attachForce, VARN_copyForce, VARN_reloadForce}) {
          Bytes frame;
          Path path;
          size_t const c = compressWithMode(cctx.get(), cdict.get(), src, mode, &frame, &path);
          ASSERT_FALSE(isError(c)) << VARN_getErrorName(c) << " mode " << mode;
          expectRoundTrip(frame, dict, src);
          // Tables in the dedicated layout are of no use as a frame's own tables, so copyForce,
          // and attachAuto past its cutoff, must attach as well. Only a reload, which starts from
          // the content again, gets round the attachment.
          if (cdict->matchState.dedicatedLayout && path != Path::reloaded) {
            EXPECT_EQ(int(path), int(Path::attached)) << mode;
          }
        }
      }
    }
  }
  EXPECT_GT(dedicatedLayouts, 0);
}

// --- The attach / copy / reload decision --------------------------------------

struct DecisionCase {
  const char* name;
  int level;           // of the dictionary; 0: explicit parameters
  uint64_t pledged;    // kUnknownSrcSize: unknown
  int attachMode;
  int strictWindow;
  // False means that the content is reloaded with the frame's own parameters; the attach column
  // then has no meaning and is not compared.
  bool usedAsSuch;
  // Tells attaching (true) from copying (false) once the digested tables are used as they are.
  bool attach;
};

// Level 1 is fast (cutoff 8192), level 3 doubleFast (16384); the content is
// 20000 bytes, so inputs of 120000 (= 6 x content) and more are large.
constexpr uint64_t kUnknown = varn::kUnknownSrcSize;
// A reload by size needs both limits: 131071 is above 6 x 20000 = 120000 but below 128 KiB, so the
// tables are still used, while 131072 meets both and reloads. The pairs 8192 / 8193 and 16384 /
// 16385 pin the attach cutoffs as inclusive.
constexpr DecisionCase kDecisions[] = {
    {"fast at the cutoff attaches", 1, 8192, VARN_attachAuto, 0, true, true},
    {"fast one past the cutoff copies", 1, 8193, VARN_attachAuto, 0, true, false},
    {"fast unknown size attaches", 1, kUnknown, VARN_attachAuto, 0, true, true},
    {"doubleFast at its cutoff attaches", 3, 16384, VARN_attachAuto, 0, true, true},
    {"doubleFast past its cutoff copies", 3, 16385, VARN_attachAuto, 0, true, false},
    {"attachForce attaches a large input", 3, 100000, VARN_attachForce, 0, true, true},
    {"copyForce copies a small input", 3, 10, VARN_copyForce, 0, true, false},
    {"strictWindow never attaches", 3, 100, VARN_attachAuto, 1, true, false},
    {"strictWindow beats attachForce", 3, 100, VARN_attachForce, 1, true, false},
    {"reloadForce reloads a small input", 3, 100, VARN_reloadForce, 0, false, false},
    {"reloadForce reloads an unknown size", 3, kUnknown, VARN_reloadForce, 0, false, false},
    {"below 128 KiB is used as such", 3, 131071, VARN_attachAuto, 0, true, false},
    {"a large input reloads", 3, 131072, VARN_attachAuto, 0, false, false},
    {"explicit parameters are used as such", 0, 1u << 24, VARN_attachAuto, 0, true, false},
};

TEST(CDictDecision, AttachCopyOrReload) {
  Bytes const dict = makeText(20000, 1);
  for (const DecisionCase& c : kDecisions) {
    SCOPED_TRACE(c.name);
    // Level 0 in the table selects creation from explicit parameters. They are those of level 3,
    // so that row differs from the level 3 rows in how the dictionary was made and not in its
    // strategy.
    CDictPtr cdict(c.level ? VARN_createCDict(dict.data(), dict.size(), c.level)
                           : VARN_createCDict_advanced(dict.data(), dict.size(), VARN_ownCopy, VARN_detectKind,
                                                       VARN_getCParams(3, 0, dict.size()), VARN_CustomMem{}));
    ASSERT_NE(cdict, nullptr);
    // A dictionary made from explicit parameters records level 0. With no level to choose new
    // parameters from, it is used as it is even for an input of 16 MiB.
    EXPECT_EQ(cdict->level, c.level);
    varn::CCtxParams p;
    // The defaults come first and the row's mode and strict flag second, since the initialisation
    // would reset them. The context's level stays 3 for all rows, so the cutoffs that vary come
    // from the dictionary.
    varn::initCCtxParams(p, 3);
    p.dictAttachMode = VARN_DictAttachMode(c.attachMode);
    p.strictWindow = c.strictWindow;
    // The two questions are asked in the order of a frame start: first whether the digested tables
    // serve at all, then whether to attach or copy them.
    EXPECT_EQ(varn::cdictUsedAsSuch(*cdict, p, c.pledged), c.usedAsSuch);
    if (c.usedAsSuch) {
      EXPECT_EQ(varn::cdictWouldAttach(*cdict, p, c.pledged), c.attach);
    }
  }
}

// The paths seen from the frame: what the decision says is what a frame
// start does, for a fast dictionary around its cutoff.
TEST(CDictDecision, FrameStartFollowsTheDecision) {
  Bytes const dict = makeText(20000, 1);
  CDictPtr cdict(VARN_createCDict(dict.data(), dict.size(), 1));
  CCtxPtr cctx(VARN_createCCtx());
  // The last row reloads through its size: 200000 is above 131072, and 200000 / 6 = 33333 is at
  // least the 20000 bytes of content. The strict row is short enough to attach and copies only
  // because of the flag.
  struct {
    size_t n;
    int mode;
    int strict;
    Path path;
  } const cases[] = {
      {8192, VARN_attachAuto, 0, Path::attached}, {8193, VARN_attachAuto, 0, Path::copied},
      {100, VARN_attachAuto, 1, Path::copied},    {100, VARN_reloadForce, 0, Path::reloaded},
      {200000, VARN_attachAuto, 0, Path::reloaded},
  };
  for (const auto& c : cases) {
    Bytes const src = inputOf(c.n, 4);
    Bytes frame;
    Path path;
    // The observed path comes from the state of the context after a real start, so it checks that
    // the start follows the two decision functions tested above.
    ASSERT_FALSE(isError(compressWithMode(cctx.get(), cdict.get(), src, c.mode, &frame, &path, c.strict)));
    EXPECT_EQ(int(path), int(c.path)) << c.n;
    expectRoundTrip(frame, dict, src);
  }
}

// --- The entropy section ------------------------------------------------------

TEST(CDictEntropy, ReuseStatesFollowCoverage) {
  Bytes const content = makeText(3000, 2);
  varn::BlockEntropyState state;
  // The reader builds its tables in this scratch space, which the caller provides and which is
  // aligned for word access.
  alignas(8) uint8_t scratch[varn::kCDictEntropyScratchBytes];
  Bytes const full = fullDict(content, 5, Coverage::full);
  // On success the return value is the length of everything in front of the content, so the
  // content begins at that offset. The next check confirms it against the known content length.
  size_t const header = varn::loadCEntropy(state, scratch, full.data(), full.size());
  ASSERT_FALSE(isError(header));
  EXPECT_EQ(header, full.size() - content.size());
  // Tables that cover all symbols are marked valid and can be reused without a look at the block's
  // symbols. This must hold for the Huffman table and for each of the three sequence tables.
  EXPECT_EQ(state.huffmanReuse, unsigned(VARN_reuseValid));
  EXPECT_EQ(state.offsetReuse, unsigned(VARN_reuseValid));
  EXPECT_EQ(state.matchLengthReuse, unsigned(VARN_reuseValid));
  EXPECT_EQ(state.literalLengthReuse, unsigned(VARN_reuseValid));
  EXPECT_EQ(state.repeatOffsets[0], 1u);
  EXPECT_EQ(state.repeatOffsets[2], 8u);

  // The same state object is loaded again, so the flags must be set anew; a valid mark left from
  // the first load would fail the checks below.
  Bytes const sparse = fullDict(content, 5, Coverage::sparse);
  ASSERT_FALSE(isError(varn::loadCEntropy(state, scratch, sparse.data(), sparse.size())));
  // A table with gaps cannot encode every symbol, so it is marked for a check against the symbols
  // of a block before it is reused.
  EXPECT_EQ(state.offsetReuse, unsigned(VARN_reuseCheck));
  EXPECT_EQ(state.matchLengthReuse, unsigned(VARN_reuseCheck));
  EXPECT_EQ(state.literalLengthReuse, unsigned(VARN_reuseCheck));
}

TEST(CDictEntropy, BrokenDictionariesAreRejected) {
  Bytes const content = makeText(100, 2);
  uint32_t const zeroRep[3] = {1, 0, 8};
  // The content is 100 bytes, so an offset of 101 would reach one byte before its start. An offset
  // of exactly 100, used in edgeRep, points to the first byte and is allowed.
  uint32_t const farRep[3] = {1, 4, 101};
  uint32_t const edgeRep[3] = {100, 100, 100};
  varn::BlockEntropyState state;
  // With no bytes at all the reader must give up before it touches the scratch space, which is
  // null here as well.
  EXPECT_EQ(VARN_getErrorCode(varn::loadCEntropy(state, nullptr, nullptr, 0)), VARN_errCorruptDictionary);

  struct {
    const char* name;
    Bytes dict;
    bool ok;
  } const cases[] = {
      {"repeat offset 0", fullDict(content, 9, Coverage::full, zeroRep), false},
      {"repeat offset past the content", fullDict(content, 9, Coverage::full, farRep), false},
      {"repeat offsets at the content size", fullDict(content, 9, Coverage::full, edgeRep), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VARN_CDict* d = VARN_createCDict(c.dict.data(), c.dict.size(), 3);
    EXPECT_EQ(d != nullptr, c.ok);
    // Runs for the refused dictionaries too, since freeing null does nothing.
    VARN_freeCDict(d);
    CCtxPtr cctx(VARN_createCCtx());
    Bytes frame(200);
    // Creating a digested dictionary reports failure only as null. Compressing with the raw bytes
    // goes through the same reader and gives the error code, which shows why the dictionary was
    // refused.
    size_t const r = VARN_compress_usingDict(cctx.get(), frame.data(), frame.size(), content.data(), 50,
                                             c.dict.data(), c.dict.size(), 1);
    if (c.ok) {
      EXPECT_FALSE(isError(r));
    } else {
      EXPECT_EQ(VARN_getErrorCode(r), VARN_errCorruptDictionary);
    }
  }

  // Every truncation of the header, and a Huffman table that stops before
  // byte value 255, is refused without reading past the bytes.
  Bytes const valid = fullDict(content, 9);
  size_t const header = valid.size() - content.size();
  // Starts at 8 because fewer bytes count as no dictionary and are ignored instead of refused. It
  // stops short of the full header length, where the section would be complete.
  for (size_t n = 8; n < header; ++n) {
    // Each prefix gets a vector of exactly n bytes, so a memory checker can notice a read past the
    // cut.
    Bytes const cut(valid.begin(), valid.begin() + long(n));
    alignas(8) uint8_t scratch[varn::kCDictEntropyScratchBytes];
    EXPECT_TRUE(isError(varn::loadCEntropy(state, scratch, cut.data(), cut.size()))) << n;
    // The cut bytes still begin like a full dictionary, so detection must report the damage and
    // not fall back to treating them as raw content.
    EXPECT_EQ(VARN_createCDict(cut.data(), cut.size(), 1), nullptr);
  }
  Bytes const narrow = fullDict(content, 9, Coverage::full, nullptr, true);
  EXPECT_EQ(VARN_createCDict(narrow.data(), narrow.size(), 1), nullptr);
}

// Short dictionaries and the three kinds.
TEST(CDictKinds, ShortDictionariesAndKinds) {
  Bytes const seven = makeText(7, 3);
  Bytes const src = makeText(1000, 4);
  Bytes const full = fullDict(makeText(500, 5), 4242);
  // The same bytes appear under different kinds: the full dictionary has ID 4242 when its header
  // is read and ID 0 when it is taken as content, and the 7 bytes are refused only where a full
  // dictionary is required.
  struct {
    const char* name;
    const Bytes* dict;
    VARN_DictKind kind;
    bool ok;
    unsigned id;
  } const cases[] = {
      {"7 bytes, detect: ignored", &seven, VARN_detectKind, true, 0},
      {"7 bytes, requireFull: refused", &seven, VARN_requireFull, false, 0},
      {"7 bytes, contentOnly: ignored", &seven, VARN_contentOnly, true, 0},
      {"full, detect", &full, VARN_detectKind, true, 4242},
      {"full, requireFull", &full, VARN_requireFull, true, 4242},
      {"full, contentOnly: raw bytes", &full, VARN_contentOnly, true, 0},
      {"text, requireFull: refused", &src, VARN_requireFull, false, 0},
  };
  CCtxPtr cctx(VARN_createCCtx());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CDictPtr d(VARN_createCDict_advanced(c.dict->data(), c.dict->size(), VARN_ownCopy, c.kind,
                                         VARN_getCParams(1, 0, c.dict->size()), VARN_CustomMem{}));
    ASSERT_EQ(d != nullptr, c.ok);
    // A refused dictionary is null, and there is nothing further to compress with.
    if (!c.ok) continue;
    EXPECT_EQ(VARN_getDictID_fromCDict(d.get()), c.id);
    Bytes frame(VARN_compressBound(src.size()));
    size_t const r = VARN_compress_usingCDict(cctx.get(), frame.data(), frame.size(), src.data(), src.size(),
                                              d.get());
    ASSERT_FALSE(isError(r));
    frame.resize(r);
    EXPECT_EQ(VARN_getDictID_fromFrame(frame.data(), frame.size()), c.id);
    // contentOnly: the decoder must take the bytes as content too.
    DCtxPtr dctx(VARN_createDCtx());
    // The kind must match on both sides. If the decoder read the header of a dictionary that the
    // compressor took as plain content, its history would start at a different byte and matches
    // would copy the wrong data.
    ASSERT_FALSE(isError(VARN_DCtx_loadDictionary_advanced(dctx.get(), c.dict->data(), c.dict->size(),
                                                           VARN_ownCopy, c.kind)));
    // The output has no spare byte, so decoding also has to work when the buffer is filled
    // exactly.
    Bytes out(src.size());
    EXPECT_EQ(VARN_decompressDCtx(dctx.get(), out.data(), out.size(), frame.data(), frame.size()), src.size());
    EXPECT_TRUE(out == src);
  }
  // A missing digested dictionary is an error at the frame start and does not silently give a
  // frame without one.
  EXPECT_EQ(VARN_getErrorCode(VARN_compressBegin_usingCDict(cctx.get(), nullptr)), VARN_errDictionaryMismatch);
}

// --- Creation, sizes and static dictionaries ------------------------------------

using varn_test::CountingAllocator;

TEST(CDictCreation, OneAllocationSizesAndAllocators) {
  Bytes const dict = makeText(50000, 6);
  CountingAllocator a;
  for (int level : {-1, 1, 3}) {
    VARN_CParams const cp = VARN_getCParams(level, 0, dict.size());
    for (VARN_DictStorage storage : {VARN_ownCopy, VARN_callerOwned}) {
      VARN_CDict* d = VARN_createCDict_advanced(dict.data(), dict.size(), storage, VARN_detectKind, cp, a.mem());
      ASSERT_NE(d, nullptr);
      // The structure, the tables and, with ownCopy, the content share one allocation, so a single
      // release frees them all.
      EXPECT_EQ(a.live, 1u);
      // The estimate is made from the parameters the dictionary ended up with, because creation
      // may adjust the ones passed in.
      EXPECT_LE(VARN_sizeof_CDict(d), VARN_estimateCDictSize_advanced(dict.size(), d->matchState.params, storage));
      // The content pointer equals the caller's only without a copy; in that case the caller has
      // to keep the bytes alive as long as the dictionary.
      EXPECT_EQ(d->content == dict.data(), storage == VARN_callerOwned);
      EXPECT_EQ(VARN_freeCDict(d), 0u);
      EXPECT_EQ(a.live, 0u);
    }
    EXPECT_GE(VARN_estimateCDictSize(dict.size(), level),
              VARN_estimateCDictSize_advanced(dict.size(), VARN_getCParams(level, 0, dict.size()), VARN_callerOwned));
  }
  // An allocator with an allocation function but no release function is refused, as its memory
  // could not be given back in a matching way.
  VARN_CustomMem const half{CountingAllocator::alloc, nullptr, &a};
  EXPECT_EQ(VARN_createCDict_advanced(dict.data(), dict.size(), VARN_ownCopy, VARN_detectKind,
                                      VARN_getCParams(1, 0, 0), half),
            nullptr);
  VARN_CParams wild = VARN_getCParams(1, 0, 0);
  // A hash log of 40 is out of range, and creation has to return null before it tries to size a
  // table from it.
  wild.hashTableLog = 40;
  EXPECT_EQ(VARN_createCDict_advanced(dict.data(), dict.size(), VARN_ownCopy, VARN_detectKind, wild,
                                      VARN_CustomMem{}),
            nullptr);
  EXPECT_EQ(VARN_freeCDict(nullptr), 0u);
  EXPECT_EQ(VARN_sizeof_CDict(nullptr), 0u);
  EXPECT_EQ(VARN_getDictID_fromCDict(nullptr), 0u);
}

// A static dictionary in a buffer of exactly the estimate works; one byte
// less gives null; the library never frees it.
TEST(CDictCreation, StaticDictionaryOfTheEstimatedSize) {
  Bytes const dict = fullDict(makeText(40000, 8), 31337);
  Bytes const src = inputOf(60000, 9);
  for (int level : {-3, 1, 3}) {
    VARN_CParams const cp = VARN_getCParams(level, 0, dict.size());
    for (VARN_DictStorage storage : {VARN_ownCopy, VARN_callerOwned}) {
      size_t const need = VARN_estimateCDictSize_advanced(dict.size(), cp, storage);
      // A vector of 64-bit words gives the alignment a static dictionary needs. The + 1 makes up
      // for the rounding down of the division: 1001 bytes give 126 words, or 1008 bytes.
      std::vector<uint64_t> buffer(need / 8 + 1);
      // Only the stated size is one short, not the buffer, so the refusal has to come from the
      // size check. The same buffer then serves the successful call.
      EXPECT_EQ(VARN_initStaticCDict(buffer.data(), need - 1, dict.data(), dict.size(), storage, VARN_detectKind, cp),
                nullptr);
      const VARN_CDict* d =
          VARN_initStaticCDict(buffer.data(), need, dict.data(), dict.size(), storage, VARN_detectKind, cp);
      ASSERT_NE(d, nullptr);
      // The dictionary object sits at the very start of the caller's memory, so that buffer must
      // outlive each use of d.
      EXPECT_EQ(static_cast<const void*>(d), static_cast<const void*>(buffer.data()));
      EXPECT_EQ(VARN_getDictID_fromCDict(d), 31337u);
      CCtxPtr cctx(VARN_createCCtx());
      Bytes frame(VARN_compressBound(src.size()));
      size_t const r = VARN_compress_usingCDict(cctx.get(), frame.data(), frame.size(), src.data(), src.size(), d);
      ASSERT_FALSE(isError(r));
      frame.resize(r);
      expectRoundTrip(frame, dict, src);
      // Freeing a static dictionary must give an error and leave the memory to its owner. The cast
      // is needed because the init function returns a pointer to const.
      EXPECT_TRUE(isError(VARN_freeCDict(const_cast<VARN_CDict*>(d))));
    }
  }
  // Tagged tables keep 24 bits of log even when the caller asks for more
  // (the tag would otherwise leave the hash); out-of-bounds values give null.
  for (int level : {1, 3}) {
    VARN_CParams big = VARN_getCParams(level, 0, dict.size());
    big.hashTableLog = 25;
    big.chainTableLog = 10;
    VARN_CParams capped = big;
    // The buffer is measured for 2^24 hash entries while the call below asks for 2^25. It can
    // succeed only if the log is lowered before the space is checked. The small chain log keeps
    // the second table from dominating the size.
    capped.hashTableLog = 24;
    size_t const need = VARN_estimateCDictSize_advanced(dict.size(), capped, VARN_callerOwned);
    std::vector<uint64_t> buffer(need / 8 + 1);
    const VARN_CDict* d =
        VARN_initStaticCDict(buffer.data(), need, dict.data(), dict.size(), VARN_callerOwned, VARN_detectKind, big);
    ASSERT_NE(d, nullptr);
    // The stored parameters must show the lowered log, since frames take their table layout from
    // them.
    EXPECT_EQ(VARN_getCParamsFromCDict(d).hashTableLog, 24u);
    CCtxPtr cctx(VARN_createCCtx());
    Bytes frame(VARN_compressBound(src.size()));
    size_t const r = VARN_compress_usingCDict(cctx.get(), frame.data(), frame.size(), src.data(), src.size(), d);
    ASSERT_FALSE(isError(r));
    frame.resize(r);
    expectRoundTrip(frame, dict, src);
    // A log of 31 lies outside the accepted range and is refused, whereas 25 is within it and is
    // just lowered.
    big.hashTableLog = 31;
    EXPECT_EQ(VARN_initStaticCDict(buffer.data(), need, dict.data(), dict.size(), VARN_callerOwned, VARN_detectKind,
                                   big),
              nullptr);
  }

  // 32 bytes cannot hold the dictionary, whatever its parameters. The second call below also
  // starts one byte past an aligned address, with the size reduced to match.
  uint64_t small[4];
  VARN_CParams const cp = VARN_getCParams(1, 0, 0);
  EXPECT_EQ(VARN_initStaticCDict(small, sizeof small, dict.data(), dict.size(), VARN_ownCopy, VARN_detectKind, cp),
            nullptr);
  EXPECT_EQ(VARN_initStaticCDict(reinterpret_cast<uint8_t*>(small) + 1, sizeof small - 1, dict.data(), dict.size(),
                                 VARN_ownCopy, VARN_detectKind, cp),
            nullptr);
}

// --- Dictionaries of a context ------------------------------------------------------

TEST(CDictContext, OperationsReplaceEachOtherAndOwnTheirCopies) {
  Bytes const dict = makeText(20000, 6);
  CountingAllocator a;
  VARN_CCtx* cctx = VARN_createCCtx_advanced(a.mem());
  ASSERT_NE(cctx, nullptr);
  // Live allocations are compared with this count, so the checks do not depend on how many blocks
  // an empty context needs.
  size_t const base = a.live;
  ASSERT_EQ(VARN_CCtx_loadDictionary(cctx, dict.data(), dict.size()), 0u);
  EXPECT_EQ(a.live, base + 1);  // the copy
  EXPECT_NE(cctx->dict.local, static_cast<const void*>(dict.data()));
  EXPECT_GE(VARN_sizeof_CCtx(cctx), dict.size());

  // The streamed frame start digests it once, with the context's allocator.
  varn::CCtxParams params = cctx->requested;
  varn::FrameDictionaries fd;
  ASSERT_EQ(varn::takeFrameDictionaries(*cctx, params, &fd), 0u);
  ASSERT_NE(fd.cdict, nullptr);
  EXPECT_EQ(fd.cdict, cctx->dict.localCDict);
  // The digested form points into the context's copy, so loading costs two allocations and not
  // three. It also means the copy must not be released before the digested form.
  EXPECT_EQ(fd.cdict->content, cctx->dict.local);  // by reference to the copy
  EXPECT_EQ(a.live, base + 2);
  // The second frame start finds the digested form already there, and the live count stays at base
  // + 2.
  ASSERT_EQ(varn::takeFrameDictionaries(*cctx, params, &fd), 0u);
  EXPECT_EQ(a.live, base + 2);

  ASSERT_EQ(VARN_CCtx_loadDictionary_byReference(cctx, dict.data(), dict.size()), 0u);
  EXPECT_EQ(a.live, base);  // copy and digested form released
  EXPECT_EQ(cctx->dict.local, static_cast<const void*>(dict.data()));

  // Made with the default allocator, so the counter a does not see it. The context only refers to
  // it, and the caller keeps ownership.
  CDictPtr cdict(VARN_createCDict(dict.data(), dict.size(), 5));
  ASSERT_EQ(VARN_CCtx_refCDict(cctx, cdict.get()), 0u);
  EXPECT_EQ(cctx->dict.local, nullptr);
  // The settings are taken afresh so that the level checked below comes from this call.
  params = cctx->requested;
  ASSERT_EQ(varn::takeFrameDictionaries(*cctx, params, &fd), 0u);
  EXPECT_EQ(fd.cdict, cdict.get());
  EXPECT_EQ(params.level, 5);  // a referenced dictionary's level drives the frame

  // A prefix replaces the dictionary and serves one frame.
  ASSERT_EQ(VARN_CCtx_refPrefix(cctx, dict.data(), 100), 0u);
  EXPECT_EQ(cctx->dict.cdict, nullptr);
  // Taking the prefix also clears it in the context. The second call below therefore finds none,
  // and a prefix wanted for another frame has to be set again.
  ASSERT_EQ(varn::takeFrameDictionaries(*cctx, params, &fd), 0u);
  EXPECT_EQ(fd.prefix, static_cast<const void*>(dict.data()));
  EXPECT_EQ(fd.prefixSize, 100u);
  EXPECT_EQ(fd.prefixKind, VARN_contentOnly);
  ASSERT_EQ(varn::takeFrameDictionaries(*cctx, params, &fd), 0u);
  EXPECT_EQ(fd.prefix, nullptr);

  // A null pointer clears the dictionary whatever size comes with it, here 5, and no byte is read.
  ASSERT_EQ(VARN_CCtx_loadDictionary(cctx, nullptr, 5), 0u);
  EXPECT_EQ(cctx->dict.local, nullptr);
  ASSERT_EQ(VARN_CCtx_loadDictionary(cctx, dict.data(), dict.size()), 0u);
  // Resetting the settings also drops the loaded dictionary, and the live count returns to base
  // because its copy is freed.
  ASSERT_EQ(VARN_CCtx_reset(cctx, VARN_resetSettings), 0u);
  EXPECT_EQ(a.live, base);

  // No dictionary change while a streamed frame runs.
  ASSERT_EQ(VARN_CCtx_loadDictionary(cctx, dict.data(), dict.size()), 0u);
  // The stage is set by hand to stand for a frame in progress, without having to stream any data.
  cctx->stream.stage = varn::StreamingStage::collecting;
  EXPECT_EQ(VARN_getErrorCode(VARN_CCtx_refCDict(cctx, nullptr)), VARN_errOperationAtWrongStage);
  EXPECT_EQ(VARN_getErrorCode(VARN_CCtx_refPrefix(cctx, dict.data(), 10)), VARN_errOperationAtWrongStage);
  EXPECT_EQ(VARN_getErrorCode(VARN_CCtx_loadDictionary(cctx, dict.data(), 10)), VARN_errOperationAtWrongStage);
  // A refused call must leave the current dictionary in place, since the running frame may still
  // be using it.
  EXPECT_NE(cctx->dict.local, nullptr);
  // Back to idle before the context is freed. The loaded copy is still held at that point, so the
  // live count of 0 afterwards shows that freeing the context releases it too.
  cctx->stream.stage = varn::StreamingStage::idle;
  VARN_freeCCtx(cctx);
  EXPECT_EQ(a.live, 0u);

  // A static context cannot hold a copy.
  std::vector<uint64_t> buffer(VARN_estimateCCtxSize(1) / 8 + 1);
  VARN_CCtx* s = VARN_initStaticCCtx(buffer.data(), buffer.size() * 8);
  ASSERT_NE(s, nullptr);
  // A copy would need an allocation, which a context in a fixed buffer cannot make, while a
  // reference needs no memory. The context s is not freed because it lives in the vector.
  EXPECT_EQ(VARN_getErrorCode(VARN_CCtx_loadDictionary(s, dict.data(), dict.size())), VARN_errOutOfMemory);
  EXPECT_EQ(VARN_CCtx_loadDictionary_byReference(s, dict.data(), dict.size()), 0u);
}

// --- Small data ------------------------------------------------------------------

// Log-like JSON records of 100 to 1000 bytes.
std::vector<Bytes> makeRecords(size_t count, uint32_t seed) {
  static const char* const kLevels[] = {"info", "warn", "error", "debug"};
  static const char* const kServices[] = {"auth", "billing", "search", "gateway", "storage", "scheduler"};
  static const char* const kMessages[] = {"request completed", "cache miss for key", "retrying upstream call",
                                          "user session refreshed", "quota exceeded for tenant",
                                          "connection reset by peer", "slow query detected"};
  std::vector<Bytes> out;
  uint32_t x = seed * 2654435761u + 17;
  // A linear congruential generator with unsigned wraparound. The shift drops the low bits, which
  // repeat with short periods and would show up in the small remainders taken below.
  auto next = [&]() { return x = x * 1103515245u + 12345u, x >> 8; };
  for (size_t i = 0; i < count; ++i) {
    // Adding 10 to the remainders keeps hours, minutes and seconds at two digits. Field names and
    // fixed phrases recur in all records, which is what a dictionary can supply and a single short
    // record cannot.
    std::string r = "{\"ts\":\"2026-12-22T" + std::to_string(10 + next() % 10) + ":" +
                    std::to_string(10 + next() % 50) + ":" + std::to_string(10 + next() % 50) + "." +
                    std::to_string(next() % 1000) + "Z\",\"level\":\"" + kLevels[next() % 4] +
                    "\",\"service\":\"" + kServices[next() % 6] + "\",\"host\":\"node-" +
                    std::to_string(next() % 64) + ".cluster.internal\",\"trace_id\":\"";
    // Sixteen random hexadecimal digits are about 8 bytes of information that no dictionary can
    // predict, so each record keeps a part that has to be stored.
    for (int k = 0; k < 16; ++k) r += "0123456789abcdef"[next() % 16];
    r += "\",\"events\":[";
    // One to eight events make the record length vary. The status is 200, 300, 400 or 500, and the
    // comma is written only from the second event on.
    unsigned const events = 1 + next() % 8;
    for (unsigned e = 0; e < events; ++e) {
      r += std::string(e ? "," : "") + "{\"message\":\"" + kMessages[next() % 7] + "\",\"duration_ms\":" +
           std::to_string(next() % 5000) + ",\"status\":" + std::to_string(200 + (next() % 4) * 100) + "}";
    }
    r += "]}\n";
    out.emplace_back(r.begin(), r.end());
  }
  return out;
}

// Records compressed one by one: a raw dictionary made of other records
// wins by a wide margin at every supported level.
TEST(CDictSmallData, RawDictionaryOfOtherRecordsWinsWidely) {
  std::vector<Bytes> const records = makeRecords(1000, 1);
  // A different seed gives the dictionary other records than the ones measured, so the gain comes
  // from shared structure and not from finding the same record again.
  std::vector<Bytes> const training = makeRecords(200, 2);
  Bytes dict;
  // The records are simply joined, which gives raw content without a header, tables or an ID.
  for (const Bytes& r : training) dict.insert(dict.end(), r.begin(), r.end());
  CCtxPtr cctx(VARN_createCCtx());
  DCtxPtr dctx(VARN_createDCtx());
  for (int level : {-1, 1, 3}) {
    CDictPtr cdict(VARN_createCDict(dict.data(), dict.size(), level));
    size_t raw = 0, plain = 0, withDict = 0;
    // Records are around 1000 bytes at most, so 4096 bytes hold both a frame and its decoded text,
    // and the buffers can serve all records.
    Bytes frame(4096), out(4096);
    for (const Bytes& r : records) {
      raw += r.size();
      size_t c = VARN_compressCCtx(cctx.get(), frame.data(), frame.size(), r.data(), r.size(), level);
      ASSERT_FALSE(isError(c));
      plain += c;
      c = VARN_compress_usingCDict(cctx.get(), frame.data(), frame.size(), r.data(), r.size(), cdict.get());
      ASSERT_FALSE(isError(c));
      withDict += c;
      // Each dictionary frame is decoded and compared, so the size counted for it belongs to a
      // frame that really restores its record.
      size_t const d = VARN_decompress_usingDict(dctx.get(), out.data(), out.size(), frame.data(), c, dict.data(),
                                                 dict.size());
      ASSERT_EQ(d, r.size());
      ASSERT_EQ(std::memcmp(out.data(), r.data(), d), 0);
    }
    // Ratios are taken from the totals, not averaged over records, so longer records weigh more.
    double const plainRatio = double(raw) / double(plain);
    double const dictRatio = double(raw) / double(withDict);
    std::printf("[ small data ] level %d: %zu records, %zu bytes; ratio %.2f without, %.2f with a %zu-byte "
                "dictionary\n",
                level, records.size(), raw, plainRatio, dictRatio, dict.size());
    // The raw total cancels out, so this asks that the dictionary frames together take less than
    // half the bytes of the plain ones: at a plain ratio of 2.0, the dictionary has to give more
    // than 4.0.
    EXPECT_GT(dictRatio, 2.0 * plainRatio) << "level " << level;
  }
}

}  // namespace
