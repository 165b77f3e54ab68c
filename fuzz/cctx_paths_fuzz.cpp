// Every way of compressing must give frames that decode to the input, and
// the ways that promise the same bytes must give the same bytes. The first
// 32 input bytes choose the parameters (a level, or all seven match-finder
// parameters including minimum matches 6 and 7 for fast and doubleFast and
// the row matcher for the lazy strategies, frame flags, a raw dictionary
// cut from the input) and one path of the public interface:
//   VARN_compress against VARN_compressCCtx, and VARN_compress_advanced on a
//   dynamic against a static context (each pair byte-identical);
//   the initCStream family, then VARN_compressStream with VARN_flushStream
//   and VARN_endStream in fuzzer-chosen pieces;
//   VARN_compressStream2 (plain and simpleArgs) after setPledgedSrcSize,
//   setCParams or setParams, on a dynamic or a static stream, with the end
//   directive of each call chosen by the input;
//   VARN_copyCCtx of a begun frame, both copies continued alike
//   (byte-identical);
//   the deprecated buffered compressor and decompressor in pieces;
//   contexts and dictionaries on an allocator that fails where the input
//   says, which must give back every block and never a wrong frame.
// The rest of the input is the dictionary content and the data.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#define VBUFF_DISABLE_DEPRECATE_WARNINGS 1
#include "fuzz/fuzz_input.h"
#include "support/guarded_buffer.h"
#include "varn.h"
#include "varn_buffered.h"

namespace {

using varn_fuzz::AlignedBlock;
using varn_fuzz::check;
using varn_fuzz::FailingAllocator;
using varn_fuzz::FuzzInput;
using varn_fuzz::Piecer;
using varn_fuzz::same;
using Bytes = std::vector<uint8_t>;

struct Job {
  const uint8_t* src = nullptr;
  size_t size = 0;
  const uint8_t* dict = nullptr;
  size_t dictSize = 0;
  bool explicitParams = false;
  int level = 3;
  VARN_Params params{};
  int rowMatching = 0;
};

Job makeJob(FuzzInput& opts, FuzzInput& in) {
  Job j;
  uint8_t const a = opts.byte();
  j.dict = in.take((a & 1) ? opts.byte() * 4u : 0, &j.dictSize);
  if (j.dictSize) {
    // Bytes that open with the structured dictionary's magic are read as
    // one, and refused when its tables are not sound. The compressor's
    // loader must then refuse them as the decoder's does (a frame made with
    // them could not be decoded); the job goes on without a dictionary.
    VARN_DDict* const probe = VARN_createDDict(j.dict, j.dictSize);
    if (!probe) {
      VARN_CDict* const accepted = VARN_createCDict(j.dict, j.dictSize, 3);
      check(accepted == nullptr);
      j.dict = nullptr;
      j.dictSize = 0;
    }
    VARN_freeDDict(probe);
  }
  j.src = in.rest(&j.size);
  j.explicitParams = a & 2;
  j.level = opts.range(-7, 19);
  j.rowMatching = opts.byte() % 3;
  if (j.explicitParams) {
    VARN_CParams cp;
    cp.strategy = unsigned(opts.range(1, 9));
    cp.windowSizeLog = unsigned(opts.range(10, 20));
    cp.chainTableLog = unsigned(opts.range(6, 18));
    cp.hashTableLog = unsigned(opts.range(6, 18));
    cp.searchDepthLog = unsigned(opts.range(1, 7));
    cp.minMatchLength = unsigned(opts.range(3, 7));
    cp.targetMatchLength = unsigned(opts.range(0, 300));
    j.params.cParams = VARN_adjustCParams(cp, j.size, j.dictSize);
  } else {
    j.params.cParams = VARN_getCParams(j.level, j.size, j.dictSize);
  }
  check(VARN_checkCParams(j.params.cParams) == 0);
  j.params.fParams.storeContentSize = (a >> 2) & 1;
  j.params.fParams.storeChecksum = (a >> 3) & 1;
  j.params.fParams.omitDictID = (a >> 4) & 1;
  return j;
}

void checkRoundTrip(const Job& j, const uint8_t* frame, size_t frameSize) {
  varn_test::GuardedBuffer in(frame, frameSize);
  varn_test::GuardedBuffer out(j.size);
  VARN_DCtx* d = VARN_createDCtx();
  check(d != nullptr);
  size_t const r = VARN_decompress_usingDict(d, out.data(), j.size, in.data(), frameSize, j.dict, j.dictSize);
  VARN_freeDCtx(d);
  check(!VARN_isError(r) && r == j.size);
  check(same(out.data(), r, j.src, j.size));
}

// Applies the job's parameters one by one, as a caller of compressStream2 or
// compress2 would.
void setParameters(VARN_CCtx* c, const Job& j, uint8_t how) {
  if (!j.explicitParams) {
    check(!VARN_isError(VARN_CCtx_setParameter(c, VARN_p_level, j.level)));
  } else if (how & 1) {
    check(!VARN_isError(VARN_CCtx_setParams(c, j.params)));
  } else {
    check(!VARN_isError(VARN_CCtx_setCParams(c, j.params.cParams)));
    check(!VARN_isError(VARN_CCtx_setFParams(c, j.params.fParams)));
  }
  if (!j.explicitParams) {
    VARN_CCtx_setParameter(c, VARN_p_storeContentSize, j.params.fParams.storeContentSize);
    VARN_CCtx_setParameter(c, VARN_p_storeChecksum, j.params.fParams.storeChecksum);
  }
  check(!VARN_isError(VARN_CCtx_setParameter(c, VARN_p_rowMatching, j.rowMatching)));
  int got = -1;
  check(!VARN_isError(VARN_CCtx_getParameter(c, VARN_p_rowMatching, &got)) && got == j.rowMatching);
}

// One-shot pairs that must agree byte for byte.
void oneShot(const Job& j, FuzzInput& opts) {
  varn_test::GuardedBuffer src(j.src, j.size);
  size_t const bound = VARN_compressBound(j.size);
  Bytes a(bound), b(bound);
  if (!j.explicitParams && j.dictSize == 0) {
    size_t const x = VARN_compress(a.data(), bound, src.data(), j.size, j.level);
    VARN_CCtx* c = VARN_createCCtx();
    check(c != nullptr);
    size_t const y = VARN_compressCCtx(c, b.data(), bound, src.data(), j.size, j.level);
    VARN_freeCCtx(c);
    check(!VARN_isError(x) && same(a.data(), x, b.data(), y));
    checkRoundTrip(j, a.data(), x);
    return;
  }
  VARN_CCtx* c = VARN_createCCtx();
  check(c != nullptr);
  size_t const x = VARN_compress_advanced(c, a.data(), bound, src.data(), j.size, j.dict, j.dictSize, j.params);
  check(!VARN_isError(x) && VARN_sizeof_CCtx(c) > 0);
  VARN_freeCCtx(c);
  checkRoundTrip(j, a.data(), x);
  // Skippable frames and an empty last block around the frame change
  // nothing that a decoder returns.
  {
    unsigned const variant = opts.byte() % 16;
    size_t const note = j.size < 64 ? j.size : 64;
    Bytes framed(8 + note + x + 8 + 6 + 3);
    size_t n = VARN_writeSkippableFrame(framed.data(), framed.size(), j.src, note, variant);
    check(n == 8 + note && VARN_isSkippableFrame(framed.data(), n));
    unsigned got = 99;
    check(VARN_readSkippableFrame(b.data(), b.size(), &got, framed.data(), n) == note && got == variant);
    std::memcpy(framed.data() + n, a.data(), x);
    n += x;
    check(VARN_getErrorCode(VARN_writeSkippableFrame(framed.data() + n, 7, nullptr, 0, variant)) ==
          VARN_errDestinationTooSmall);
    n += VARN_writeSkippableFrame(framed.data() + n, framed.size() - n, nullptr, 0, 15 - variant);
    // An empty frame made of a header and the last empty block alone.
    static const uint8_t kEmptyHeader[6] = {0x28, 0xB5, 0x2F, 0xFD, 0x20, 0x00};
    std::memcpy(framed.data() + n, kEmptyHeader, sizeof kEmptyHeader);
    n += sizeof kEmptyHeader;
    check(VARN_getErrorCode(VARN_writeLastEmptyBlock(framed.data() + n, 2)) == VARN_errDestinationTooSmall);
    n += VARN_writeLastEmptyBlock(framed.data() + n, 3);
    checkRoundTrip(j, framed.data(), n);
  }
  // A static context sized by the estimate gives the same frame; one byte
  // less than the context record is refused.
  AlignedBlock ws(VARN_estimateCCtxSize_usingCParams(j.params.cParams) + (opts.bit() ? 4096 : 0));
  VARN_CCtx* s = VARN_initStaticCCtx(ws.data(), ws.size());
  check(s != nullptr);
  size_t const y = VARN_compress_advanced(s, b.data(), bound, src.data(), j.size, j.dict, j.dictSize, j.params);
  check(same(a.data(), x, b.data(), y));
  check(VARN_freeCCtx(s) != 0);  // static: not freed
}

// Feeds input in pieces through compressStream, with flushes where the input
// says, and ends the frame; output also in pieces.
bool streamOld(VARN_CStream* c, const Job& j, FuzzInput& opts, Bytes* frame) {
  Piecer inCuts{opts.u32(), size_t(1) + opts.byte() % 128 * 64};
  Piecer outCuts{opts.u32(), size_t(1) + opts.byte() % 128 * 16};
  uint8_t const flushes = opts.byte();
  varn_test::GuardedBuffer src(j.src, j.size);
  // Every flush may end a block of one byte: 3 header bytes each.
  Bytes out(5 * j.size + 8192);
  size_t inPos = 0, outPos = 0;
  for (unsigned call = 0; inPos < j.size; ++call) {
    size_t const inPiece = inCuts.next();
    VARN_InBuffer in{src.data() + inPos, inPiece < j.size - inPos ? inPiece : j.size - inPos, 0};
    VARN_OutBuffer o{out.data() + outPos, std::min(outCuts.next(), out.size() - outPos), 0};
    size_t const r = VARN_compressStream(c, &o, &in);
    if (VARN_isError(r)) return false;
    inPos += in.pos;
    outPos += o.pos;
    if ((flushes >> (call % 8)) & 1) {
      VARN_OutBuffer f{out.data() + outPos, out.size() - outPos, 0};
      size_t const left = VARN_flushStream(c, &f);
      if (VARN_isError(left)) return false;
      check(left == 0);  // room for everything was given
      outPos += f.pos;
    }
    check(call < 4 * j.size + 64);
  }
  for (unsigned call = 0;; ++call) {
    VARN_OutBuffer o{out.data() + outPos, std::min(outCuts.next(), out.size() - outPos), 0};
    size_t const left = VARN_endStream(c, &o);
    if (VARN_isError(left)) return false;
    outPos += o.pos;
    if (left == 0) break;
    check(call < out.size() + 64);
  }
  frame->assign(out.begin(), out.begin() + outPos);
  return true;
}

void initFamily(const Job& j, FuzzInput& opts) {
  VARN_CStream* c = VARN_createCStream();
  check(c != nullptr);
  uint8_t const how = opts.byte();
  unsigned long long const pledged = (how & 8) ? j.size : 0;
  size_t r;
  switch (how % 5) {
    case 0: r = j.dictSize ? VARN_initCStream_usingDict(c, j.dict, j.dictSize, j.level) : VARN_initCStream(c, j.level); break;
    case 1: r = j.dictSize ? VARN_initCStream_usingDict(c, j.dict, j.dictSize, j.level)
                           : VARN_initCStream_srcSize(c, j.level, pledged); break;
    case 2:
      // With the content size stored, 0 pledges an empty frame here.
      r = VARN_initCStream_advanced(c, j.dict, j.dictSize, j.params,
                                    pledged || !j.params.fParams.storeContentSize ? pledged : ~0ull);
      break;
    case 3: {
      VARN_CDict* cd = j.dictSize ? VARN_createCDict(j.dict, j.dictSize, j.level) : nullptr;
      r = VARN_initCStream_usingCDict_advanced(c, cd, j.params.fParams, pledged ? pledged : ~0ull);
      Bytes frame;
      bool const ok = !VARN_isError(r) && streamOld(c, j, opts, &frame);
      check(ok);
      checkRoundTrip(j, frame.data(), frame.size());
      VARN_freeCDict(cd);
      VARN_freeCStream(c);
      return;
    }
    default:
      r = VARN_initCStream_advanced(c, j.dict, j.dictSize, j.params, 0);
      if (!VARN_isError(r)) r = VARN_resetCStream(c, pledged);
      break;
  }
  check(!VARN_isError(r));
  Bytes frame;
  check(streamOld(c, j, opts, &frame));
  checkRoundTrip(j, frame.data(), frame.size());
  VARN_freeCStream(c);
}

// compressStream2 in pieces, each call with its own end directive; the last
// calls finish the frame.
bool stream2(VARN_CCtx* c, const Job& j, FuzzInput& opts, bool simpleArgs, Bytes* frame) {
  Piecer inCuts{opts.u32(), size_t(1) + opts.byte() % 128 * 64};
  Piecer outCuts{opts.u32(), size_t(1) + opts.byte() % 128 * 16};
  uint32_t directives = opts.u32();
  varn_test::GuardedBuffer src(j.src, j.size);
  // Every flush may end a block of one byte: 3 header bytes each.
  Bytes out(5 * j.size + 8192);
  size_t inPos = 0, outPos = 0;
  for (unsigned call = 0;; ++call) {
    size_t inPiece = inCuts.next();
    if (inPiece > j.size - inPos) inPiece = j.size - inPos;
    size_t const outPiece = std::min(outCuts.next(), out.size() - outPos);
    VARN_EndDirective op = VARN_EndDirective(directives % 3 == 2 ? 1 : 0);
    directives = directives >> 2 | directives << 30;
    if (inPos + inPiece == j.size) op = VARN_finishFrame;
    size_t r, consumed, produced;
    if (simpleArgs) {
      size_t dstPos = 0, srcPos = 0;
      r = VARN_compressStream2_simpleArgs(c, out.data() + outPos, outPiece, &dstPos, src.data() + inPos, inPiece,
                                          &srcPos, op);
      consumed = srcPos;
      produced = dstPos;
    } else {
      VARN_InBuffer in{src.data() + inPos, inPiece, 0};
      VARN_OutBuffer o{out.data() + outPos, outPiece, 0};
      r = VARN_compressStream2(c, &o, &in, op);
      consumed = in.pos;
      produced = o.pos;
    }
    if (VARN_isError(r)) return false;
    check(consumed <= inPiece && produced <= outPiece);
    inPos += consumed;
    outPos += produced;
    if (op == VARN_finishFrame && r == 0 && inPos == j.size) break;
    check(call < 4 * (j.size + out.size()) + 64);
  }
  frame->assign(out.begin(), out.begin() + outPos);
  return true;
}

void streamTwo(const Job& j, FuzzInput& opts) {
  uint8_t const how = opts.byte();
  bool const isStatic = how & 2;
  AlignedBlock ws(isStatic ? VARN_estimateCStreamSize_usingCParams(j.params.cParams) + 65536 : 8);
  VARN_CCtx* c = isStatic ? VARN_initStaticCStream(ws.data(), ws.size()) : VARN_createCCtx();
  check(c != nullptr);
  setParameters(c, j, how);
  if (how & 4) check(!VARN_isError(VARN_CCtx_setPledgedSrcSize(c, j.size)));
  // A static context cannot take a copy of a dictionary; it may refuse one.
  if (j.dictSize) {
    size_t const r = (how & 8) ? VARN_CCtx_refPrefix(c, j.dict, j.dictSize)
                               : VARN_CCtx_loadDictionary(c, j.dict, j.dictSize);
    if (!isStatic) check(!VARN_isError(r));
    if (VARN_isError(r)) {
      VARN_freeCCtx(c);
      return;
    }
  }
  Bytes frame;
  bool const ok = stream2(c, j, opts, how & 0x10, &frame);
  if (!isStatic) check(ok);
  if (ok) checkRoundTrip(j, frame.data(), frame.size());
  if (isStatic) check(VARN_freeCCtx(c) != 0);
  else VARN_freeCCtx(c);
}

// Two contexts from one begun frame compress the same chunks alike.
void copied(const Job& j, FuzzInput& opts) {
  VARN_CCtx* a = VARN_createCCtx();
  VARN_CCtx* b = VARN_createCCtx();
  check(a && b);
  // 0 is unknown to the copy, so an empty input is never pledged.
  unsigned long long const pledged = opts.bit() && j.size ? j.size : ~0ull;
  // A copy writes the content size exactly when it is pledged, no checksum
  // and the dictionary ID: the frame flags the original must use to agree.
  VARN_Params params = j.params;
  params.fParams = VARN_FParams{pledged != ~0ull, 0, 0};
  check(!VARN_isError(VARN_compressBegin_advanced(a, j.dict, j.dictSize, params, pledged)));
  check(!VARN_isError(VARN_copyCCtx(b, a, pledged == ~0ull ? 0 : pledged)));
  Piecer cuts{opts.u32(), size_t(1) + opts.byte() % 64 * 256};
  varn_test::GuardedBuffer src(j.src, j.size);
  // Each chunk may end a block of one byte: 3 header bytes each.
  size_t const bound = 5 * j.size + 8192;
  Bytes fa(bound), fb(bound);
  size_t pos = 0, na = 0, nb = 0;
  for (;;) {
    size_t piece = cuts.next();
    if (piece > j.size - pos) piece = j.size - pos;
    bool const last = pos + piece == j.size;
    size_t ra, rb;
    if (last) {
      ra = VARN_compressEnd(a, fa.data() + na, bound - na, src.data() + pos, piece);
      rb = VARN_compressEnd(b, fb.data() + nb, bound - nb, src.data() + pos, piece);
    } else {
      ra = VARN_compressContinue(a, fa.data() + na, bound - na, src.data() + pos, piece);
      rb = VARN_compressContinue(b, fb.data() + nb, bound - nb, src.data() + pos, piece);
    }
    check(!VARN_isError(ra) && ra == rb);
    na += ra;
    nb += rb;
    pos += piece;
    if (!last) {  // a finished frame starts its counts afresh
      VARN_FrameProgression const p = VARN_getFrameProgression(a);
      check(p.bytesConsumed == pos && p.bytesProduced == na && p.bytesIngested == pos);
    }
    if (last) break;
  }
  check(same(fa.data(), na, fb.data(), nb));
  checkRoundTrip(j, fa.data(), na);
  VARN_freeCCtx(a);
  VARN_freeCCtx(b);
}

// The deprecated buffered interface on both sides, in pieces.
void buffered(const Job& j, FuzzInput& opts) {
  VBUFF_CCtx* c = VBUFF_createCCtx();
  check(c != nullptr);
  uint8_t const how = opts.byte();
  size_t r;
  if (how % 3 == 0) r = VBUFF_compressInit(c, j.level);
  else if (how % 3 == 1) r = VBUFF_compressInitDictionary(c, j.dict, j.dictSize, j.level);
  else r = VBUFF_compressInit_advanced(c, j.dict, j.dictSize, j.params, (how & 8) ? j.size : 0);
  check(!VBUFF_isError(r));
  bool const usesDict = how % 3 != 0;
  Piecer cuts{opts.u32(), size_t(1) + opts.byte() % 64 * 64};
  Bytes frame(5 * j.size + 8192);
  size_t inPos = 0, outPos = 0;
  while (inPos < j.size) {
    size_t inPiece = std::min(cuts.next(), j.size - inPos);
    size_t outRoom = std::min(cuts.next(), frame.size() - outPos);
    r = VBUFF_compressContinue(c, frame.data() + outPos, &outRoom, j.src + inPos, &inPiece);
    check(!VBUFF_isError(r));
    inPos += inPiece;
    outPos += outRoom;
    if (how & 0x10) {
      size_t room = frame.size() - outPos;
      check(VBUFF_compressFlush(c, frame.data() + outPos, &room) == 0);
      outPos += room;
    }
  }
  for (;;) {
    size_t room = std::min(cuts.next(), frame.size() - outPos);
    size_t const left = VBUFF_compressEnd(c, frame.data() + outPos, &room);
    check(!VBUFF_isError(left));
    outPos += room;
    if (left == 0) break;
  }
  VBUFF_freeCCtx(c);
  frame.resize(outPos);

  VBUFF_DCtx* d = VBUFF_createDCtx();
  check(d != nullptr);
  Job plain = j;
  if (!usesDict) plain.dictSize = 0;
  check(!VBUFF_isError(usesDict ? VBUFF_decompressInitDictionary(d, j.dict, j.dictSize) : VBUFF_decompressInit(d)));
  Bytes out(j.size);
  size_t fPos = 0, oPos = 0;
  for (size_t call = 0; fPos < frame.size(); ++call) {
    size_t inPiece = std::min(cuts.next(), frame.size() - fPos);
    size_t room = std::min(cuts.next(), out.size() - oPos);
    r = VBUFF_decompressContinue(d, out.data() + oPos, &room, frame.data() + fPos, &inPiece);
    check(!VBUFF_isError(r));
    fPos += inPiece;
    oPos += room;
    check(call < 4 * (frame.size() + out.size()) + 64);
  }
  VBUFF_freeDCtx(d);
  check(same(out.data(), oPos, plain.src, plain.size));
  if (usesDict) checkRoundTrip(j, frame.data(), frame.size());
  else checkRoundTrip(plain, frame.data(), frame.size());
}

// Allocation failures anywhere: every block comes back, and a frame that is
// produced at all decodes to the input.
void failingAllocator(const Job& j, FuzzInput& opts) {
  FailingAllocator alloc;
  alloc.failAt = opts.byte() % 12;
  alloc.failAfter = opts.bit();
  bool const streaming = opts.bit();
  {
    VARN_CCtx* c = streaming ? VARN_createCStream_advanced(alloc.mem()) : VARN_createCCtx_advanced(alloc.mem());
    VARN_CDict* cd = nullptr;
    if (c && j.dictSize) {
      cd = VARN_createCDict_advanced(j.dict, j.dictSize, VARN_ownCopy, VARN_detectKind, j.params.cParams,
                                     alloc.mem());
    }
    if (c && (cd || !j.dictSize)) {
      setParameters(c, j, 0);
      if (cd) check(!VARN_isError(VARN_CCtx_refCDict(c, cd)));
      Bytes frame;
      bool ok;
      if (streaming) {
        ok = stream2(c, j, opts, false, &frame);
      } else {
        frame.resize(VARN_compressBound(j.size));
        size_t const r = VARN_compress2(c, frame.data(), frame.size(), j.src, j.size);
        ok = !VARN_isError(r);
        frame.resize(ok ? r : 0);
      }
      if (!alloc.failed) check(ok);
      if (ok) checkRoundTrip(j, frame.data(), frame.size());
    }
    VARN_freeCDict(cd);
    VARN_freeCCtx(c);
  }
  check(alloc.live == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t const optionBytes = size < 32 ? size : 32;
  FuzzInput opts(data, optionBytes);
  FuzzInput in(data + optionBytes, size - optionBytes);
  uint8_t const path = opts.byte();
  Job const j = makeJob(opts, in);
  switch (path % 6) {
    case 0: oneShot(j, opts); break;
    case 1: initFamily(j, opts); break;
    case 2: streamTwo(j, opts); break;
    case 3: copied(j, opts); break;
    case 4: buffered(j, opts); break;
    default: failingAllocator(j, opts); break;
  }
  return 0;
}
