// Dictionaries in streamed frames and in VARN_compress2: a loaded, referenced
// or prefixed dictionary reaches every frame the way the context promises
// (a prefix serves one frame only), a streamed frame decodes whatever the
// cut of input and output, one call with the end directive gives the same
// frame as VARN_compress2, the attach mode set on the context picks the
// path, and a dictionary loaded once is digested once for any number of
// frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "compress/cctx.h"
#include "compress/cdict.h"
#include "support/counting_allocator.h"
#include "support/entropy_writer.h"
#include "support/handles.h"
#include "support/raw_frames.h"
#include "support/structured_dict.h"
#include "varn.h"

namespace {

using varn::isError;
using varn_test::Bytes;
using varn_test::makeText;
using varn_test::putLE;

using varn_test::CCtxPtr;
using varn_test::CDictPtr;
using varn_test::DCtxPtr;

using varn_test::fullDict;

// Decodes with the dictionary as the decoder takes it: loaded bytes, or a
// prefix (empty: none).
size_t decode(const Bytes& frame, const Bytes& dict, bool asPrefix, size_t capacity, Bytes* out) {
  DCtxPtr dctx(VARN_createDCtx());
  if (!dict.empty()) {
    size_t const r = asPrefix ? VARN_DCtx_refPrefix(dctx.get(), dict.data(), dict.size())
                              : VARN_DCtx_loadDictionary(dctx.get(), dict.data(), dict.size());
    if (isError(r)) return r;
  }
  out->assign(capacity + 1, 0);
  size_t const r = VARN_decompressDCtx(dctx.get(), out->data(), out->size(), frame.data(), frame.size());
  if (!isError(r)) out->resize(r);
  return r;
}

void expectDecodes(const Bytes& frame, const Bytes& dict, bool asPrefix, const Bytes& src) {
  Bytes out;
  size_t const r = decode(frame, dict, asPrefix, src.size(), &out);
  ASSERT_FALSE(isError(r)) << VARN_getErrorName(r);
  EXPECT_TRUE(out == src);
}

// One frame streamed with input pieces of inStep and output room of outStep
// bytes per call, then ended.
size_t streamFrame(VARN_CCtx* cctx, const Bytes& src, size_t inStep, size_t outStep, Bytes* frame) {
  frame->assign(VARN_compressBound(src.size()) + 64, 0);
  size_t inPos = 0, outPos = 0;
  while (inPos < src.size()) {
    size_t const piece = inStep < src.size() - inPos ? inStep : src.size() - inPos;
    VARN_InBuffer in{src.data() + inPos, piece, 0};
    size_t const room = outStep < frame->size() - outPos ? outStep : frame->size() - outPos;
    VARN_OutBuffer out{frame->data() + outPos, room, 0};
    size_t const r = VARN_compressStream2(cctx, &out, &in, VARN_keepGoing);
    if (isError(r)) return r;
    inPos += in.pos;
    outPos += out.pos;
  }
  for (int guard = 0; guard < 1 << 22; ++guard) {
    size_t const room = outStep < frame->size() - outPos ? outStep : frame->size() - outPos;
    VARN_OutBuffer out{frame->data() + outPos, room, 0};
    size_t const r = VARN_endStream(cctx, &out);
    if (isError(r)) return r;
    outPos += out.pos;
    if (r == 0) {
      frame->resize(outPos);
      return 0;
    }
  }
  return varn::error(VARN_errGeneric);
}

enum class Use { loadedRaw, loadedFull, loadedByReference, referenced, prefix };

// Sets the dictionary for the next frame; the bytes the decoder needs.
void useDictionary(VARN_CCtx* cctx, Use use, const Bytes& raw, const Bytes& full, const VARN_CDict* cdict) {
  switch (use) {
    case Use::loadedRaw: ASSERT_EQ(VARN_CCtx_loadDictionary(cctx, raw.data(), raw.size()), 0u); break;
    case Use::loadedFull: ASSERT_EQ(VARN_CCtx_loadDictionary(cctx, full.data(), full.size()), 0u); break;
    case Use::loadedByReference:
      ASSERT_EQ(VARN_CCtx_loadDictionary_byReference(cctx, full.data(), full.size()), 0u);
      break;
    case Use::referenced: ASSERT_EQ(VARN_CCtx_refCDict(cctx, cdict), 0u); break;
    case Use::prefix: ASSERT_EQ(VARN_CCtx_refPrefix(cctx, raw.data(), raw.size()), 0u); break;
  }
}

// Every way of giving a context a dictionary, at each level, with pieces of
// any size (down to one byte in and out): the frame decodes with that
// dictionary, and one end call over the whole input equals VARN_compress2.
TEST(CDictStream, EveryDictionaryUseAndCut) {
  Bytes const raw = makeText(30000, 21);
  Bytes const full = fullDict(makeText(30000, 22), 0x5151);
  struct Cut {
    size_t in, out;
  } const cuts[] = {{1, 1}, {7, 100}, {4096, 1 << 20}, {131072, 131591}, {1 << 20, 17}};
  for (int level : {-1, 1, 3, 5}) {
    CDictPtr cdict(VARN_createCDict(full.data(), full.size(), level));
    for (Use use : {Use::loadedRaw, Use::loadedFull, Use::loadedByReference, Use::referenced, Use::prefix}) {
      const Bytes& dict = (use == Use::loadedRaw || use == Use::prefix) ? raw : full;
      for (size_t n : {size_t(0), size_t(3000), size_t(300000)}) {
        Bytes const src = makeText(n, uint32_t(n + 3));
        SCOPED_TRACE("level " + std::to_string(level) + " use " + std::to_string(int(use)) + " input " +
                     std::to_string(n));
        CCtxPtr cctx(VARN_createCCtx());
        ASSERT_FALSE(isError(VARN_CCtx_setParameter(cctx.get(), VARN_p_level, level)));
        ASSERT_FALSE(isError(VARN_CCtx_setParameter(cctx.get(), VARN_p_storeChecksum, 1)));
        useDictionary(cctx.get(), use, raw, full, cdict.get());
        Bytes oneShot(VARN_compressBound(n));
        size_t const c = VARN_compress2(cctx.get(), oneShot.data(), oneShot.size(), src.data(), n);
        ASSERT_FALSE(isError(c)) << VARN_getErrorName(c);
        oneShot.resize(c);
        expectDecodes(oneShot, dict, use == Use::prefix, src);
        if (use == Use::loadedFull || use == Use::referenced) {
          EXPECT_EQ(VARN_getDictID_fromFrame(oneShot.data(), oneShot.size()), 0x5151u);
        }

        // The same frame from one end call on a fresh context.
        CCtxPtr fresh(VARN_createCCtx());
        VARN_CCtx_setParameter(fresh.get(), VARN_p_level, level);
        VARN_CCtx_setParameter(fresh.get(), VARN_p_storeChecksum, 1);
        useDictionary(fresh.get(), use, raw, full, cdict.get());
        Bytes same(VARN_compressBound(n) + 64);
        VARN_OutBuffer out{same.data(), same.size(), 0};
        VARN_InBuffer in{src.data(), n, 0};
        ASSERT_EQ(VARN_compressStream2(fresh.get(), &out, &in, VARN_finishFrame), 0u);
        same.resize(out.pos);
        EXPECT_TRUE(same == oneShot);

        for (const Cut& cut : cuts) {
          if (cut.in < 4096 && n > 3000) continue;  // byte-sized pieces on the small input only
          if (use == Use::prefix) useDictionary(cctx.get(), use, raw, full, cdict.get());
          Bytes frame;
          size_t const r = streamFrame(cctx.get(), src, cut.in, cut.out, &frame);
          ASSERT_FALSE(isError(r)) << VARN_getErrorName(r) << " cut " << cut.in << "/" << cut.out;
          expectDecodes(frame, dict, use == Use::prefix, src);
        }
      }
    }
  }
}

// A prefix serves the next frame only: the second frame decodes without it.
TEST(CDictStream, PrefixServesOneFrame) {
  Bytes const prefix = makeText(20000, 31);
  Bytes const src = makeText(10000, 31);  // the same text: it matches the prefix all along
  CCtxPtr cctx(VARN_createCCtx());
  ASSERT_EQ(VARN_CCtx_refPrefix(cctx.get(), prefix.data(), prefix.size()), 0u);
  Bytes first(VARN_compressBound(src.size())), second(VARN_compressBound(src.size()));
  size_t const a = VARN_compress2(cctx.get(), first.data(), first.size(), src.data(), src.size());
  size_t const b = VARN_compress2(cctx.get(), second.data(), second.size(), src.data(), src.size());
  ASSERT_FALSE(isError(a));
  ASSERT_FALSE(isError(b));
  first.resize(a);
  second.resize(b);
  EXPECT_LT(a * 4, b);  // the first frame is almost all one match
  expectDecodes(first, prefix, true, src);
  expectDecodes(second, Bytes(), false, src);
  Bytes out;
  EXPECT_TRUE(isError(decode(first, Bytes(), false, src.size(), &out)) || out != src);
}

// The attach mode set on the context drives a referenced dictionary, and
// every path gives a frame that decodes with it.
TEST(CDictStream, AttachModeOfTheContext) {
  Bytes const full = fullDict(makeText(20000, 41), 77);
  CDictPtr cdict(VARN_createCDict(full.data(), full.size(), 1));
  Bytes const src = makeText(50000, 42);
  for (int mode : {VARN_attachAuto, VARN_attachForce, VARN_copyForce, VARN_reloadForce}) {
    for (int strict : {0, 1}) {
      CCtxPtr cctx(VARN_createCCtx());
      ASSERT_FALSE(isError(VARN_CCtx_setParameter(cctx.get(), VARN_p_dictAttachMode, mode)));
      ASSERT_FALSE(isError(VARN_CCtx_setParameter(cctx.get(), VARN_p_strictWindow, strict)));
      ASSERT_EQ(VARN_CCtx_refCDict(cctx.get(), cdict.get()), 0u);
      Bytes frame(VARN_compressBound(src.size()));
      size_t const c = VARN_compress2(cctx.get(), frame.data(), frame.size(), src.data(), src.size());
      ASSERT_FALSE(isError(c)) << VARN_getErrorName(c);
      frame.resize(c);
      bool const attached = cctx->matchState.attachedDict == &cdict->matchState;
      EXPECT_EQ(attached, mode == VARN_attachForce && !strict) << mode << " " << strict;
      expectDecodes(frame, full, false, src);
    }
  }
}

using varn_test::CountingAllocator;

// A loaded dictionary is copied once and digested once; later frames of any
// length allocate nothing more.
TEST(CDictStream, LoadedDictionaryIsDigestedOnce) {
  Bytes const full = fullDict(makeText(20000, 51), 9);
  CountingAllocator a;
  VARN_CCtx* cctx = VARN_createCCtx_advanced(a.mem());
  ASSERT_EQ(VARN_CCtx_loadDictionary(cctx, full.data(), full.size()), 0u);
  Bytes frame;
  Bytes const small = makeText(1000, 52);
  ASSERT_EQ(streamFrame(cctx, small, 100, 1 << 20, &frame), 0u);
  expectDecodes(frame, full, false, small);
  size_t const after = a.calls;
  for (size_t n : {size_t(1000), size_t(200000), size_t(1000)}) {
    Bytes const src = makeText(n, uint32_t(n));
    ASSERT_EQ(streamFrame(cctx, src, 65536, 1 << 20, &frame), 0u);
    expectDecodes(frame, full, false, src);
  }
  // The first frame fixed the workspace for small frames; a larger window
  // may grow it once, never the dictionary.
  EXPECT_LE(a.calls, after + 1);
  EXPECT_NE(cctx->dict.localCDict, nullptr);
  VARN_freeCCtx(cctx);
  EXPECT_EQ(a.live, 0u);
}

}  // namespace
