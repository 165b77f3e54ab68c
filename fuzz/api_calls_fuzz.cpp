// The compression and decompression interfaces called in any order with any
// arguments. The input is a list of calls, each with its arguments: every
// parameter near its bounds and far out of them, unknown identifiers and
// directives, calls at the wrong stage, null pointers, dictionaries of any
// bytes, lying pledged sizes, parameter sets and explicit match-finder
// parameters, digested dictionaries made every way (static ones too), and
// the begin/continue/end, init-stream and one-shot families interleaved
// with streaming. The contexts live on an allocator that fails where the
// input says, or in static memory.
//
// Every call must return without a fault, and what it reports must hold
// (positions within the buffers, results within the capacities, a set
// parameter reads back). Afterwards both contexts are reset and must still
// work: the sample compresses in one shot and streamed, and both frames
// decode to it. Every block the allocator handed out must come back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "support/guarded_buffer.h"
#include "varn.h"
#include "varn_buffered.h"

namespace {

using varn_fuzz::check;
using varn_fuzz::FailingAllocator;
using varn_fuzz::FuzzInput;
using Bytes = std::vector<uint8_t>;

// The two entries at the end are cast to VARN_CParamId like the rest, so the parameter calls also
// run with identifiers the library does not know. parameterCall takes its index from one byte
// modulo the length of this list (40 here), so adding or removing an entry changes which parameter
// a stored input selects, and entries past the 256th could not be reached.
constexpr int kCParamIds[] = {
    VARN_p_frameFormat,       VARN_p_level,          VARN_p_windowSizeLog,    VARN_p_hashTableLog,
    VARN_p_chainTableLog,     VARN_p_searchDepthLog, VARN_p_minMatchLength,   VARN_p_targetMatchLength,
    VARN_p_strategy,          VARN_p_longDistanceMode, VARN_p_ldmHashTableLog, VARN_p_ldmMinMatchLength,
    VARN_p_ldmBucketLog,      VARN_p_ldmInsertRateLog, VARN_p_storeContentSize, VARN_p_storeChecksum,
    VARN_p_storeDictID,       VARN_p_workerCount,    VARN_p_mtJobSize,        VARN_p_jobOverlapLog,
    VARN_p_mtContentCuts,     VARN_p_strictWindow,   VARN_p_dictAttachMode,   VARN_p_literalMode,
    VARN_p_targetBlockSize,   VARN_p_sourceSizeHint, VARN_p_dedicatedDictSearch, VARN_p_stableInput,
    VARN_p_stableOutput,      VARN_p_sequenceDelimiters, VARN_p_checkSequences, VARN_p_blockSplitting,
    VARN_p_rowMatching,       VARN_p_prefixDeterminism, VARN_p_prefetchDictTables, VARN_p_producerFallback,
    VARN_p_blockSizeLimit,    VARN_p_externalRepSearch, 3 /* unknown */,        -1 /* unknown */};
constexpr int kDParamIds[] = {VARN_dp_maxWindowLog,   VARN_dp_frameFormat,    VARN_dp_stableOutput,
                              VARN_dp_ignoreChecksum, VARN_dp_multipleDDicts, VARN_dp_plainHuffman,
                              7 /* unknown */};

// A text-like sample: repeats at several distances, so every strategy finds
// matches in it.
Bytes sample(size_t size, uint8_t seed) {
  // The content depends on size and seed alone, so a stored input rebuilds the same sample on each
  // run. Seed 0 also works, since the + 1 starts the generator at 1.
  Bytes out(size);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    // The top four bits of x decide: 12 of their 16 values copy an earlier byte, the other four
    // give a letter from 'a' to 't'. The copy distance is 1 to 64, and i > 64 keeps the index
    // inside the buffer: at i = 65 the longest distance reads out[1].
    out[i] = (i > 64 && (x >> 28) < 12) ? out[i - 1 - (x >> 8) % 64] : uint8_t('a' + (x >> 16) % 20);
  }
  return out;
}

// A parameter value for the given bounds: inside, at, just past or far past.
int valueNear(FuzzInput& in, VARN_Bounds b) {
  // Six of the eight choices are fixed cases and the last two share the default, so about a
  // quarter of the draws land inside the bounds. The other draws go for the edges, zero and
  // arbitrary 32-bit values.
  uint8_t const k = in.byte();
  switch (k % 8) {
    case 0: return b.lowerBound;
    case 1: return b.upperBound;
    // The test against INT32_MIN prevents signed overflow, which is undefined. A parameter whose
    // lower bound is already the smallest int gets the bound itself, and the next case does the
    // same at INT32_MAX.
    case 2: return b.lowerBound > INT32_MIN ? b.lowerBound - 1 : b.lowerBound;
    case 3: return b.upperBound < INT32_MAX ? b.upperBound + 1 : b.upperBound;
    case 4: return int(in.u32());
    case 5: return 0;
    default: {
      // Bounds that carry an error describe no range, so a span must not be computed from them; a
      // 16-bit value is used instead.
      if (b.error) return int(in.u16());
      // The span is taken in 64 bits because the distance between two int bounds, plus one, may
      // not fit an int. With bounds 10 and 31 it is 22, so the remainder below runs from 0 to 21
      // and the result from 10 to 31, both ends included.
      long long const span = (long long)b.upperBound - b.lowerBound + 1;
      return int(b.lowerBound + (long long)(in.u32() % uint64_t(span)));
    }
  }
}

// Explicit match-finder parameters: usually valid (from a level, maybe
// nudged), sometimes anything.
VARN_CParams cparamsFrom(FuzzInput& in) {
  // The bits of k choose independently which fields of the level's parameters are replaced, so
  // several can change together. The replacements stay small, such as a window log of 10 to 19, to
  // keep most contexts cheap enough to build.
  uint8_t const k = in.byte();
  VARN_CParams p = VARN_getCParams(in.range(-7, 22), in.bit() ? in.u16() : 0, in.bit() ? in.u16() : 0);
  if (k & 1) p.windowSizeLog = 10 + in.byte() % 10;
  if (k & 2) p.strategy = 1 + in.byte() % 9;
  if (k & 4) p.minMatchLength = 3 + in.byte() % 5;
  if (k & 8) p.hashTableLog = 6 + in.byte() % 12;
  if (k & 16) p.chainTableLog = 6 + in.byte() % 12;
  if (k & 32) p.searchDepthLog = in.byte() % 32;
  // Both top bits must be set, which holds for a quarter of the values of k. This comes after the
  // nudges because it overwrites the window log, now anything from 0 to 255, and sets a target
  // length of up to 32 bits.
  if ((k & 0xC0) == 0xC0) {
    p.windowSizeLog = in.byte();
    p.targetMatchLength = in.u32();
  }
  return p;
}

// Yields the unknown-size mark, a plausible small size, zero, or a full 64-bit number. Callers
// seldom pass the true size, so most pledges are wrong for the data that follows. In the last case
// the cast widens the first half before it is shifted by 32.
unsigned long long pledgeFrom(FuzzInput& in) {
  switch (in.byte() % 4) {
    case 0: return VARN_unknownSizeMark;
    case 1: return in.u16();
    case 2: return 0;
    default: return (unsigned long long)in.u32() << 32 | in.u32();
  }
}

// Everything the calls act on. Digested dictionaries stay alive to the end,
// since a context may still reference any of them.
constexpr size_t kMaxDicts = 6;

// The raw pointers are not released by a destructor: LLVMFuzzerTestOneInput frees them before this
// object goes out of scope. The buffers and static memory are members, so they are still there
// while the contexts and dictionaries that point into them are being freed.
struct World {
  FailingAllocator alloc;
  bool staticCCtx = false;
  // Holds the context itself when staticCCtx is set, so it must not be resized after the context
  // is initialised. The uint64_t elements give the block 8-byte alignment.
  std::vector<uint64_t> cctxMemory;
  // One block for each static dictionary. When the outer vector grows it moves the inner ones,
  // which keeps their heap storage at the same address, so dictionaries built earlier stay valid.
  std::vector<std::vector<uint64_t>> staticMemory;
  VARN_CCtx* cctx = nullptr;
  VARN_CCtx* other = nullptr;  // copy target
  VARN_DCtx* dctx = nullptr;
  // The result of the latest creation, null if that failed. Ownership lies with cdicts, so
  // overwriting this pointer loses nothing.
  VARN_CDict* cdict = nullptr;
  // Points into the last block of staticMemory, or is null when the latest initialisation was
  // refused. It is not in cdicts because it must not be freed.
  const VARN_CDict* staticCDict = nullptr;
  std::vector<VARN_CDict*> cdicts;
  std::vector<VARN_DDict*> ddicts;
  VARN_CCtxParams* params = nullptr;
  Bytes dict;      // bytes any dictionary call may take
  Bytes src;       // the sample
  Bytes frame;     // the last complete output of a one-shot call
  // Total input consumed by streaming calls since the last restart. It may run past the end of the
  // sample, so Piece reduces it modulo the sample size.
  size_t srcPos = 0;
  // Calls that write through this buffer mostly place their destination at its end, at size minus
  // capacity, so that a write past the capacity hits the guard. A capacity above 1 << 17 would put
  // that pointer before the start. The sample has at most 10564 bytes and stream outputs at most
  // 65536, which keeps well below it.
  varn_test::GuardedBuffer out{1 << 17};
  // Every one-shot call's input, kept to the end: the begin/continue/end and
  // block calls keep earlier input as history, which the caller must leave
  // in place.
  std::vector<std::unique_ptr<varn_test::GuardedBuffer>> inputs;

  // Null comes out for a third of the byte values, and also while the chosen kind of dictionary
  // has not been made or its last creation failed. Callers pass the result on without a test, so
  // the library has to cope with null.
  const VARN_CDict* anyCDict(FuzzInput& in) const {
    switch (in.byte() % 3) {
      case 0: return cdict;
      case 1: return staticCDict;
      default: return nullptr;
    }
  }
  // The size and the pointer are drawn separately, so a null pointer can come with a non-zero size
  // and a valid pointer with size zero. The bytes belong to World and do not change during the
  // calls, which by-reference dictionaries depend on.
  const uint8_t* dictPtr(FuzzInput& in, size_t* size) const {
    *size = in.bit() ? dict.size() : dict.size() * (in.byte() % 2);
    return in.byte() % 8 == 0 ? nullptr : dict.data();
  }
};

// A piece of the sample as streaming input, flush against a guard page.
struct Piece {
  // The piece is cut at the end of the sample and does not wrap. With a 64-byte sample and srcPos
  // 130 the offset is 2 and at most 62 bytes follow. The offset is below the sample size, so at
  // least one byte is left for a request of one or more.
  varn_test::GuardedBuffer buffer;
  Piece(const World& w, size_t n) : buffer(w.src.data() + (w.srcPos % w.src.size()),
                                           n < w.src.size() - w.srcPos % w.src.size()
                                               ? n
                                               : w.src.size() - w.srcPos % w.src.size()) {}
};

// Applies to failed calls too: streamCall does not look at the result first, so even an error must
// leave both positions within their buffers.
void checkStreamResult(const VARN_InBuffer& in, size_t inSize, const VARN_OutBuffer& o, size_t outSize) {
  check(in.pos <= inSize && o.pos <= outSize);
}

void streamCall(World& w, FuzzInput& in) {
  size_t const want = 1 + in.u16() % 4096;
  Piece p(w, want);
  // Half of the draws give 1 to 64 bytes of room, which forces the stream to stop and resume in
  // the middle of its output. The other half give up to 65536.
  size_t const outSize = in.bit() ? 1 + in.byte() % 64 : 1 + in.u16() % (1 << 17);
  uint8_t* const o = w.out.data() + w.out.size() - outSize;
  VARN_InBuffer ib{p.buffer.data(), p.buffer.size(), 0};
  VARN_OutBuffer ob{o, outSize, 0};
  uint8_t const how = in.byte();
  size_t r;
  switch (how % 6) {
    // One byte supplies both the call and the directive. The division by 6 drops the part that
    // chose the call, and % 4 also gives 3, a directive refusedCall expects to be rejected. For
    // example, 18 selects this case with directive 3.
    case 0: r = VARN_compressStream2(w.cctx, &ob, &ib, VARN_EndDirective(how / 6 % 4)); break;
    case 1: r = VARN_compressStream(w.cctx, &ob, &ib); break;
    case 2: r = VARN_flushStream(w.cctx, &ob); break;
    case 3: r = VARN_endStream(w.cctx, &ob); break;
    case 4: {
      // This form reports through plain positions, which are copied back into ob and ib so that
      // the common check and the advance of srcPos cover it as well.
      size_t dp = ob.pos, sp = ib.pos;
      r = VARN_compressStream2_simpleArgs(w.cctx, o, outSize, &dp, ib.src, ib.size, &sp,
                                          VARN_EndDirective(how / 6 % 3));
      ob.pos = dp;
      ib.pos = sp;
      break;
    }
    default: {
      // A moved buffer, for the stable-buffer checks.
      VARN_InBuffer moved{ib.src, ib.size, ib.size > 0 ? 1u : 0u};
      r = VARN_compressStream2(w.cctx, &ob, &moved, VARN_keepGoing);
      ib = moved;
      break;
    }
  }
  (void)r;
  checkStreamResult(ib, p.buffer.size(), ob, outSize);
  // Input that was not taken is offered again by the next stream call, from this offset and in a
  // new buffer. Flush and end leave ib.pos at 0, so they do not move the sample along.
  w.srcPos += ib.pos;
}

void oneShotCall(World& w, FuzzInput& in) {
  size_t const n = in.u16() % (w.src.size() + 1);
  // The buffer is held through a unique_ptr, so its address stays the same when the vector grows,
  // and history kept by the context from earlier calls remains readable.
  w.inputs.push_back(std::make_unique<varn_test::GuardedBuffer>(w.src.data(), n));
  varn_test::GuardedBuffer& s = *w.inputs.back();
  // Either enough room for any outcome or anything from zero up to that bound, so running out of
  // space is a normal result here and no error is checked for.
  size_t const capacity = in.bit() ? VARN_compressBound(n) : in.u16() % (VARN_compressBound(n) + 1);
  uint8_t* const o = w.out.data() + w.out.size() - capacity;
  size_t dictSize;
  const uint8_t* const d = w.dictPtr(in, &dictSize);
  int const level = in.range(-10, 22);
  size_t r;
  switch (in.byte() % 10) {
    case 0: r = VARN_compress2(w.cctx, o, capacity, s.data(), n); break;
    case 1: r = VARN_compressCCtx(w.cctx, o, capacity, s.data(), n, level); break;
    case 2: r = VARN_compress_usingDict(w.cctx, o, capacity, s.data(), n, d, dictSize, level); break;
    case 3: r = VARN_compress_usingCDict(w.cctx, o, capacity, s.data(), n, w.anyCDict(in)); break;
    case 4: {
      VARN_FParams const f{in.bit(), in.bit(), in.bit()};
      r = VARN_compress_usingCDict_advanced(w.cctx, o, capacity, s.data(), n, w.anyCDict(in), f);
      break;
    }
    case 5: {
      // A braced list is evaluated from left to right, so cparamsFrom reads its bytes before the
      // three frame flags are drawn.
      VARN_Params p{cparamsFrom(in), {in.bit(), in.bit(), in.bit()}};
      r = VARN_compress_advanced(w.cctx, o, capacity, s.data(), n, d, dictSize, p);
      break;
    }
    case 6: {
      // The pledge is the true size for one value of the bit and an arbitrary one for the other,
      // so the end call below may rightly be refused for a size that does not match.
      r = VARN_compressBegin_advanced(w.cctx, d, dictSize, VARN_Params{cparamsFrom(in), {1, in.bit(), 0}},
                                      in.bit() ? n : pledgeFrom(in));
      if (!VARN_isError(r)) {
        // An odd size leaves the larger part for the end call: 7 bytes split into 3 and 4. The
        // second output is written straight after the first with the capacity reduced by a, and r
        // then becomes the sum, so that the common check and the saved frame cover both parts.
        size_t const half = n / 2;
        size_t const a = VARN_compressContinue(w.cctx, o, capacity, s.data(), half);
        if (!VARN_isError(a)) {
          check(a <= capacity);
          r = VARN_compressEnd(w.cctx, o + a, capacity - a, s.data() + half, n - half);
          if (!VARN_isError(r)) r += a;
        } else {
          r = a;
        }
      }
      break;
    }
    case 7:
      r = in.bit() ? VARN_compressBegin_usingCDict(w.cctx, w.anyCDict(in))
                   : VARN_compressBegin_usingDict(w.cctx, d, dictSize, level);
      // No continue call comes between, so the end call receives the whole input and must also
      // write the start of the frame.
      if (!VARN_isError(r)) r = VARN_compressEnd(w.cctx, o, capacity, s.data(), n);
      break;
    // Nothing is begun here, so this and the block call below run in whatever stage the earlier
    // calls left the context. Being refused is an acceptable answer.
    case 8:
      r = VARN_compressContinue(w.cctx, o, capacity, s.data(), n);
      break;
    default:
      r = VARN_compressBlock(w.cctx, o, capacity, s.data(), n);
      break;
  }
  if (!VARN_isError(r)) {
    check(r <= capacity);
    // Continue and block results are stored here too, so the saved bytes may be part of a frame, a
    // bare block or nothing. Code that reads w.frame must not expect it to decode. A failed call
    // leaves the previous bytes in place.
    w.frame.assign(o, o + r);
  }
}

// Results are ignored because many of these argument sets may rightly be refused; what counts is
// that the context survives them. The sample position goes back to zero in either case, so the
// next stream call starts from the beginning of the sample.
void initStreamCall(World& w, FuzzInput& in) {
  size_t dictSize;
  const uint8_t* const d = w.dictPtr(in, &dictSize);
  int const level = in.range(-10, 23);
  switch (in.byte() % 8) {
    case 0: VARN_initCStream(w.cctx, level); break;
    case 1: VARN_initCStream_srcSize(w.cctx, level, pledgeFrom(in)); break;
    case 2: VARN_initCStream_usingDict(w.cctx, d, dictSize, level); break;
    case 3: {
      VARN_Params const p{cparamsFrom(in), {in.bit(), in.bit(), in.bit()}};
      VARN_initCStream_advanced(w.cctx, d, dictSize, p, pledgeFrom(in));
      break;
    }
    case 4: VARN_initCStream_usingCDict(w.cctx, w.anyCDict(in)); break;
    case 5: {
      VARN_FParams const f{in.bit(), in.bit(), in.bit()};
      VARN_initCStream_usingCDict_advanced(w.cctx, w.anyCDict(in), f, pledgeFrom(in));
      break;
    }
    case 6: VARN_resetCStream(w.cctx, pledgeFrom(in)); break;
    default:
      // The raw dictionary, the digested one and the parameter set are switched on separately, so
      // conflicting pairs and missing parameters both occur. dictSize is passed even when the
      // pointer is replaced by null.
      VARN_initCStream_internal(w.cctx, in.bit() ? d : nullptr, dictSize, in.bit() ? w.anyCDict(in) : nullptr,
                                in.bit() ? w.params : nullptr, pledgeFrom(in));
      break;
  }
  w.srcPos = 0;
}

void cdictCall(World& w, FuzzInput& in) {
  size_t dictSize;
  const uint8_t* const d = w.dictPtr(in, &dictSize);
  VARN_DictStorage const storage = VARN_DictStorage(in.byte() % 2);
  VARN_DictKind const kind = VARN_DictKind(in.byte() % 4);
  uint8_t const how = in.byte();
  if (how & 0x80) {
    // Static: sized by the estimate (or short of it).
    VARN_CParams const cp = cparamsFrom(in);
    size_t need = VARN_estimateCDictSize_advanced(dictSize, cp, storage);
    // Static blocks come from a plain vector, outside the limit of the failing allocator, so this
    // cap of 64 MiB is what keeps odd parameters from asking for huge memory. Beyond it, or when
    // the estimate is an error, a 4096-byte block is tried.
    if (VARN_isError(need) || need > (size_t(64) << 20)) need = 4096;
    // Takes off an eighth, such as 4096 to 3584. The library is told the reduced size, so it must
    // either manage within it or return null.
    if (how & 0x40) need -= need / 8;
    if (w.staticMemory.size() == kMaxDicts) return;
    // Rounds up to whole 8-byte words so that the block is no smaller than the size passed on:
    // 4095 bytes give 512 words, or 4096 bytes.
    w.staticMemory.emplace_back(need / 8 + 1);
    w.staticCDict = VARN_initStaticCDict(w.staticMemory.back().data(), need, d, dictSize, storage, kind, cp);
    if (w.staticCDict) {
      // A dictionary in static memory belongs to the caller, so freeing it must be refused with
      // this error code and leave it intact. The queries after this line still read it.
      check(VARN_getErrorCode(VARN_freeCDict(const_cast<VARN_CDict*>(w.staticCDict))) == VARN_errOutOfMemory);
      (void)VARN_getCParamsFromCDict(w.staticCDict);
      check(VARN_sizeof_CDict(w.staticCDict) <= need);
    }
    return;
  }
  // When the list is full the current cdict stays in use. Old dictionaries are not evicted to make
  // room, since a context may still refer to them.
  if (w.cdicts.size() == kMaxDicts) return;
  switch (how % 5) {
    case 0: w.cdict = VARN_createCDict(d, dictSize, in.range(-5, 22)); break;
    case 1: w.cdict = VARN_createCDict_byReference(d, dictSize, in.range(-5, 22)); break;
    case 2: w.cdict = VARN_createCDict_advanced(d, dictSize, storage, kind, cparamsFrom(in), w.alloc.mem()); break;
    case 3:
      w.cdict = VARN_createCDict_advanced2(d, dictSize, storage, kind, in.bit() ? w.params : nullptr, w.alloc.mem());
      break;
    default: {
      // An allocator with an allocation function but no release function is incomplete and must be
      // refused. Were it accepted, the block could not be given back.
      VARN_CustomMem half{FailingAllocator::alloc, nullptr, &w.alloc};
      w.cdict = VARN_createCDict_advanced(d, dictSize, storage, kind, cparamsFrom(in), half);
      check(w.cdict == nullptr);
      break;
    }
  }
  if (w.cdict) {
    w.cdicts.push_back(w.cdict);
    (void)VARN_getDictID_fromCDict(w.cdict);
    (void)VARN_getCParamsFromCDict(w.cdict);
  }
}

void parameterCall(World& w, FuzzInput& in) {
  uint8_t const how = in.byte();
  int const id = kCParamIds[in.byte() % (sizeof kCParamIds / sizeof kCParamIds[0])];
  VARN_Bounds const b = VARN_cParam_getBounds(VARN_CParamId(id));
  // Drawn before the switch even for the calls that do not use it, so the same number of bytes is
  // read ahead of each case.
  int const value = valueNear(in, b);
  int got = 0;
  switch (how % 8) {
    case 0: {
      size_t const r = VARN_CCtx_setParameter(w.cctx, VARN_CParamId(id), value);
      // An identifier without bounds is unknown, and setting it must fail. The reverse is not
      // checked, because a value for a known parameter may be out of range or come at the wrong
      // stage.
      if (b.error) check(VARN_isError(r));
      break;
    }
    case 1: VARN_CCtx_getParameter(w.cctx, VARN_CParamId(id), &got); break;
    case 2: {
      size_t const r = VARN_CCtxParams_setParameter(in.bit() ? w.params : nullptr, VARN_CParamId(id), value);
      // A null parameter set is an error, so success means w.params itself was changed. What is
      // checked is that the parameter can be read, not that the value is equal. The level and the
      // value 0 are left out of this check.
      if (!VARN_isError(r) && id != VARN_p_level && value != 0 && w.params) {
        check(!VARN_isError(VARN_CCtxParams_getParameter(w.params, VARN_CParamId(id), &got)));
      }
      break;
    }
    case 3:
      switch (in.byte() % 4) {
        case 0: VARN_CCtxParams_reset(in.bit() ? w.params : nullptr); break;
        case 1: VARN_CCtxParams_init(in.bit() ? w.params : nullptr, in.range(-10, 25)); break;
        case 2: VARN_CCtxParams_init_advanced(w.params, VARN_Params{cparamsFrom(in), {in.bit(), in.bit(), 0}}); break;
        default: VARN_CCtx_setParametersUsingCCtxParams(w.cctx, in.bit() ? w.params : nullptr); break;
      }
      break;
    case 4:
      switch (in.byte() % 3) {
        case 0: VARN_CCtx_setCParams(w.cctx, cparamsFrom(in)); break;
        case 1: VARN_CCtx_setFParams(w.cctx, VARN_FParams{in.bit(), in.bit(), in.bit()}); break;
        default: VARN_CCtx_setParams(w.cctx, VARN_Params{cparamsFrom(in), {in.bit(), in.bit(), in.bit()}}); break;
      }
      break;
    case 5: VARN_CCtx_setPledgedSrcSize(w.cctx, pledgeFrom(in)); break;
    case 6: {
      VARN_CCtx_reset(w.cctx, VARN_ResetDirective(in.byte() % 4));
      // Done whatever the reset returned, including for a directive it refused, so streaming
      // starts the sample again.
      w.srcPos = 0;
      break;
    }
    default: {
      // Estimates and queries never allocate and never fault.
      VARN_CParams const cp = cparamsFrom(in);
      (void)VARN_estimateCCtxSize_usingCParams(cp);
      (void)VARN_estimateCStreamSize_usingCParams(cp);
      (void)VARN_estimateCCtxSize_usingCCtxParams(w.params);
      (void)VARN_estimateCStreamSize_usingCCtxParams(w.params);
      (void)VARN_getCParamsFromCCtxParams(w.params, pledgeFrom(in), in.u16(), VARN_CParamMode(in.byte() % 4));
      (void)VARN_adjustCParams(cp, pledgeFrom(in), in.u32());
      (void)VARN_cycleLog(cp.chainTableLog % 31, VARN_Strategy(1 + in.byte() % 9));
      VARN_FrameProgression const fp = VARN_getFrameProgression(w.cctx);
      // Must hold at any point in a frame, and also after a failed call: the context cannot have
      // compressed more than it took in, nor flushed more than it produced.
      check(fp.bytesConsumed <= fp.bytesIngested && fp.bytesFlushed <= fp.bytesProduced);
      (void)VARN_toFlushNow(w.cctx);
      (void)VARN_sizeof_CCtx(w.cctx);
      (void)VARN_getBlockSize(w.cctx);
      break;
    }
  }
}

// Refusal is a valid answer in all these cases, for example for a malformed dictionary or a call
// in the middle of a frame, so no result is checked. The effect shows in later compression calls
// that use the context.
void dictionaryCall(World& w, FuzzInput& in) {
  size_t dictSize;
  const uint8_t* const d = w.dictPtr(in, &dictSize);
  VARN_DictStorage const storage = VARN_DictStorage(in.byte() % 2);
  VARN_DictKind const kind = VARN_DictKind(in.byte() % 4);
  switch (in.byte() % 6) {
    case 0: VARN_CCtx_loadDictionary_advanced(w.cctx, d, dictSize, storage, kind); break;
    case 1: VARN_CCtx_loadDictionary(w.cctx, d, dictSize); break;
    case 2: VARN_CCtx_loadDictionary_byReference(w.cctx, d, dictSize); break;
    case 3: VARN_CCtx_refCDict(w.cctx, w.anyCDict(in)); break;
    case 4: VARN_CCtx_refPrefix_advanced(w.cctx, d, dictSize, kind); break;
    default: VARN_CCtx_refPrefix(w.cctx, d, dictSize); break;
  }
}

// Decoder calls on the last one-shot output and on the dictionary bytes.
void decoderCall(World& w, FuzzInput& in) {
  int const id = kDParamIds[in.byte() % (sizeof kDParamIds / sizeof kDParamIds[0])];
  VARN_Bounds const b = VARN_dParam_getBounds(VARN_DParamId(id));
  size_t dictSize;
  const uint8_t* const d = w.dictPtr(in, &dictSize);
  varn_test::GuardedBuffer f(w.frame.data(), w.frame.size());
  // Can be zero or up to 63 bytes more than the sample, so decoding meets too little room as well
  // as enough.
  size_t const capacity = in.u16() % (w.src.size() + 64);
  uint8_t* const o = w.out.data() + w.out.size() - capacity;
  int got = 0;
  switch (in.byte() % 9) {
    case 0: VARN_DCtx_setParameter(w.dctx, VARN_DParamId(id), valueNear(in, b)); break;
    case 1: VARN_DCtx_getParameter(w.dctx, VARN_DParamId(id), &got); break;
    case 2: VARN_DCtx_reset(w.dctx, VARN_ResetDirective(in.byte() % 4)); break;
    case 3: VARN_DCtx_setMaxWindowSize(w.dctx, in.bit() ? in.u32() : size_t(1) << (in.byte() % 40)); break;
    case 4: VARN_DCtx_setFormat(w.dctx, VARN_Format(in.byte() % 2)); break;
    case 5: {
      VARN_DDict* dd = nullptr;
      // When the list is full or the creation fails, dd stays null and the reference call below
      // gets null for either value of its bit. A dictionary that was made is kept until the
      // decoder has been freed, as the decoder may still refer to it.
      if (w.ddicts.size() < kMaxDicts) {
        dd = VARN_createDDict_advanced(d, dictSize, VARN_DictStorage(in.byte() % 2), VARN_DictKind(in.byte() % 4),
                                       w.alloc.mem());
        if (dd) w.ddicts.push_back(dd);
      }
      VARN_DCtx_refDDict(w.dctx, in.bit() ? dd : nullptr);
      break;
    }
    case 6: VARN_DCtx_loadDictionary_advanced(w.dctx, d, dictSize, VARN_DictStorage(in.byte() % 2),
                                              VARN_DictKind(in.byte() % 4));
      break;
    case 7: {
      size_t const r = VARN_decompressDCtx(w.dctx, o, capacity, f.data(), f.size());
      if (!VARN_isError(r)) check(r <= capacity);
      break;
    }
    default: {
      size_t dp = 0, sp = 0;
      // Often cuts the frame short, so the decoder is left waiting for more input and later calls
      // find it in that state.
      size_t const inSize = in.u16() % (f.size() + 1);
      VARN_decompressStream_simpleArgs(w.dctx, o, capacity, &dp, f.data(), inSize, &sp);
      check(dp <= capacity && sp <= inSize);
      break;
    }
  }
}

// The deprecated buffered interface: one frame through the chosen
// initialiser in pieces, null size pointers refused, and the frame read back
// with the same dictionary unless something failed.
void bufferedCall(World& w, FuzzInput& in) {
  size_t dictSize;
  const uint8_t* const d = w.dictPtr(in, &dictSize);
  size_t const n = in.u16() % (w.src.size() + 1);
  bool const limited = in.bit();
  unsigned const init = in.byte() % 3;
  // Parameters from the input may ask for gigabytes: only the limited
  // allocator takes them.
  VBUFF_CCtx* const c = limited || init == 2 ? VBUFF_createCCtx_advanced(w.alloc.mem()) : VBUFF_createCCtx();
  VBUFF_DCtx* const x = in.bit() ? VBUFF_createDCtx_advanced(w.alloc.mem()) : VBUFF_createDCtx();
  // Room for a flush after every piece: a block header each.
  Bytes packed(VARN_compressBound(n) + 4 * n + 64), back(n + 1);
  // Either creation may fail on the limited allocator. ok then skips the whole round trip, and
  // control still reaches the two free calls at the end.
  bool ok = c && x;
  bool usedDict = false;
  if (ok) {
    size_t r;
    switch (init) {
      case 0: r = VBUFF_compressInit(c, in.range(-5, 19)); break;
      case 1:
        r = VBUFF_compressInitDictionary(c, d, dictSize, in.range(-5, 19));
        usedDict = true;
        break;
      default:
        r = VBUFF_compressInit_advanced(c, d, dictSize, VARN_Params{cparamsFrom(in), {in.bit(), in.bit(), in.bit()}},
                                        in.bit() ? n : pledgeFrom(in));
        usedDict = true;
        break;
    }
    ok = !VBUFF_isError(r);
    // These checks run even when the initialisation failed. When it succeeded, the same context
    // goes on to compress the data below without a new start, so a refused call must not disturb
    // the frame in progress.
    check(VBUFF_isError(VBUFF_compressInitDictionary(nullptr, d, dictSize, 3)));
    check(VBUFF_isError(VBUFF_compressFlush(c, packed.data(), nullptr)));
    check(VBUFF_isError(VBUFF_compressEnd(c, packed.data(), nullptr)));
    size_t none = 0;
    check(VBUFF_isError(VBUFF_compressContinue(c, packed.data(), nullptr, w.src.data(), &none)));
    check(VBUFF_isError(VBUFF_compressContinue(c, packed.data(), &none, w.src.data(), nullptr)));
    check(VBUFF_isError(VBUFF_decompressContinue(x, back.data(), &none, packed.data(), nullptr)));
    check(VBUFF_isError(VBUFF_decompressContinue(x, back.data(), nullptr, packed.data(), &none)));
    check(VBUFF_isError(VBUFF_compressInit_advanced(nullptr, d, dictSize, VARN_getParams(3, 0, 0), 0)));
    check(VBUFF_recommendedCInSize() > 0 && VBUFF_recommendedCOutSize() > 0);
    check(VBUFF_recommendedDInSize() > 0 && VBUFF_recommendedDOutSize() > 0);
  }
  size_t inPos = 0, outPos = 0;
  // From 1 to 4336 bytes, used as the limit for input and output in both directions. A piece of 1
  // drives the interface byte by byte.
  size_t const piece = 1 + in.byte() * 17u;
  // The guard ends the loop if calls keep succeeding without taking input. It is larger than n, so
  // that pieces of one byte, and calls that only write output, still have enough turns.
  for (size_t guard = 0; ok && inPos < n && guard < 4 * n + 64; ++guard) {
    // Both sizes go in as what is available and come back as what was used, so they have to be
    // computed again before each call. Taking the smaller of piece and the remaining space keeps
    // the pointers within their buffers.
    size_t room = packed.size() - outPos < piece ? packed.size() - outPos : piece;
    size_t take = n - inPos < piece ? n - inPos : piece;
    ok = !VBUFF_isError(VBUFF_compressContinue(c, packed.data() + outPos, &room, w.src.data() + inPos, &take));
    inPos += take;
    outPos += room;
    // The bit is read before ok is tested, so the number of bytes taken from the input does not
    // depend on whether the call succeeded.
    if (in.bit() && ok) {
      size_t flushRoom = packed.size() - outPos;
      ok = !VBUFF_isError(VBUFF_compressFlush(c, packed.data() + outPos, &flushRoom));
      outPos += flushRoom;
    }
  }
  // One end call may not write everything that is pending. A result of 0 means the frame is
  // complete; other values ask for another call, 64 at most.
  for (int guard = 0; ok && guard < 64; ++guard) {
    size_t room = packed.size() - outPos;
    size_t const r = VBUFF_compressEnd(c, packed.data() + outPos, &room);
    ok = !VBUFF_isError(r);
    outPos += room;
    if (ok && r == 0) break;
  }
  // The decoder needs the dictionary the compressor was started with, or matches reaching into it
  // could not be resolved.
  if (ok) ok = !VBUFF_isError(usedDict ? VBUFF_decompressInitDictionary(x, d, dictSize) : VBUFF_decompressInit(x));
  size_t srcPos = 0, backPos = 0;
  // Starts non-zero so that an empty output, for which the loop does not run, is not taken for a
  // finished frame. The decoder returns 0 once the frame is complete.
  size_t last = 1;
  for (size_t guard = 0; ok && srcPos < outPos && guard < 4 * outPos + 64; ++guard) {
    size_t room = back.size() - backPos < piece ? back.size() - backPos : piece;
    size_t take = outPos - srcPos < piece ? outPos - srcPos : piece;
    last = VBUFF_decompressContinue(x, back.data() + backPos, &room, packed.data() + srcPos, &take);
    ok = !VBUFF_isError(last);
    srcPos += take;
    backPos += room;
    if (take == 0 && room == 0) break;
  }
  // Compared only after a complete frame with no failed allocation. back has one byte more than
  // the sample part, so output that is too long shows up as a different length instead of being
  // cut to fit.
  if (ok && last == 0 && !w.alloc.failed) check(varn_fuzz::same(back.data(), backPos, w.src.data(), n));
  VBUFF_freeCCtx(c);
  VBUFF_freeDCtx(x);
}

// Arguments the interface refuses: null objects, buffers and results,
// descriptors whose position lies past their size, misaligned or short
// static memory, sizes no memory could hold. A fuzzer-chosen share of the
// calls runs each time; every one must answer with an error (or the
// documented 0 or null), and the contexts must stay usable.
void refusedCall(World& w, FuzzInput& in) {
  uint32_t const pick = in.u32();
  VARN_CCtx* const c = w.cctx;
  VARN_DCtx* const d = w.dctx;
  uint8_t* const o = w.out.data();
  const uint8_t* const s = w.src.data();
  size_t pos = 0, pos2 = 0;
  int value = 0;
  // past claims position 5 of 4 bytes and nullIn claims 4 bytes at a null pointer. fine and room
  // are valid, so a call that mixes them with a bad argument has just that one reason to be
  // refused.
  VARN_InBuffer past{s, 4, 5}, nullIn{nullptr, 4, 0}, fine{s, 4, 0};
  VARN_OutBuffer pastOut{o, 4, 5}, nullOut{nullptr, 4, 0}, room{o, 64, 0};
  auto e = [](size_t r) { check(VARN_isError(r)); };
  switch (pick % 8) {
    case 0:
      e(VARN_compressStream2(c, &room, &past, VARN_keepGoing));
      e(VARN_compressStream2(c, &pastOut, &fine, VARN_keepGoing));
      e(VARN_compressStream2(nullptr, &room, &fine, VARN_flushNow));
      e(VARN_compressStream2(c, nullptr, &fine, VARN_flushNow));
      e(VARN_compressStream2_simpleArgs(c, o, 8, nullptr, s, 4, &pos, VARN_keepGoing));
      e(VARN_CCtx_init_compressStream2(nullptr, VARN_keepGoing, 0));
      e(VARN_CCtx_init_compressStream2(c, VARN_EndDirective(3), 0));
      (void)VARN_CCtx_init_compressStream2(c, VARN_EndDirective(in.byte() % 3), in.u16());
      e(VARN_compressStream(nullptr, &room, &fine));
      e(VARN_flushStream(nullptr, &room));
      e(VARN_endStream(nullptr, &room));
      break;
    case 1:
      e(VARN_initCStream(nullptr, 3));
      e(VARN_initCStream_srcSize(nullptr, 3, 5));
      e(VARN_initCStream_usingDict(nullptr, s, 4, 3));
      e(VARN_initCStream_advanced(nullptr, s, 4, VARN_getParams(3, 0, 0), 0));
      e(VARN_initCStream_usingCDict(nullptr, nullptr));
      e(VARN_initCStream_usingCDict_advanced(nullptr, nullptr, VARN_FParams{}, 0));
      e(VARN_resetCStream(nullptr, 0));
      e(VARN_initCStream_internal(nullptr, s, 4, nullptr, w.params, 0));
      e(VARN_initCStream_internal(c, s, 4, nullptr, nullptr, 0));
      e(VARN_CCtx_setParameter(nullptr, VARN_p_level, 3));
      e(VARN_CCtx_getParameter(nullptr, VARN_p_level, &value));
      e(VARN_CCtx_getParameter(c, VARN_p_level, nullptr));
      e(VARN_CCtx_setPledgedSrcSize(nullptr, 1));
      // Unlike the calls around it, resetting a null context is a successful no-op, so it is
      // compared with 0 and not passed to e.
      check(VARN_CCtx_reset(nullptr, VARN_resetEverything) == 0);
      e(VARN_CCtx_setParametersUsingCCtxParams(nullptr, w.params));
      e(VARN_CCtx_setCParams(nullptr, VARN_getCParams(3, 0, 0)));
      e(VARN_CCtx_setFParams(nullptr, VARN_FParams{}));
      e(VARN_CCtx_setParams(nullptr, VARN_getParams(3, 0, 0)));
      e(VARN_CCtxParams_setParameter(nullptr, VARN_p_level, 3));
      e(VARN_CCtxParams_getParameter(w.params, VARN_p_level, nullptr));
      e(VARN_CCtxParams_reset(nullptr));
      e(VARN_CCtxParams_init(nullptr, 3));
      e(VARN_CCtxParams_init_advanced(nullptr, VARN_getParams(3, 0, 0)));
      check(VARN_freeCCtxParams(nullptr) == 0);
      e(VARN_compress_advanced_internal(c, o, 64, s, 4, nullptr, 0, nullptr));
      e(VARN_compressBegin_advanced_internal(c, nullptr, 0, VARN_detectKind, VARN_sparseLoad, nullptr, nullptr, 0));
      e(VARN_CCtx_refThreadPool(nullptr, nullptr));
      (void)VARN_CCtx_refThreadPool(c, nullptr);
      break;
    case 2:
      check(VARN_sizeof_CCtx(nullptr) == 0 && VARN_sizeof_CStream(nullptr) == 0 && VARN_sizeof_CDict(nullptr) == 0);
      check(VARN_sizeof_DCtx(nullptr) == 0 && VARN_sizeof_DStream(nullptr) == 0 && VARN_sizeof_DDict(nullptr) == 0);
      check(VARN_freeCDict(nullptr) == 0 && VARN_freeDDict(nullptr) == 0 && VARN_freeCStream(nullptr) == 0);
      check(VARN_getDictID_fromCDict(nullptr) == 0 && VARN_getDictID_fromDDict(nullptr) == 0);
      check(VARN_DDict_dictSize(nullptr) == 0 && VARN_DDict_dictContent(nullptr) == nullptr);
      (void)VARN_getCParamsFromCDict(nullptr);
      for (const VARN_DDict* dd : w.ddicts) {
        (void)VARN_getDictID_fromDDict(dd);
        check(VARN_sizeof_DDict(dd) >= VARN_DDict_dictSize(dd));
        (void)VARN_DDict_dictContent(dd);
      }
      check(VARN_initStaticCCtx(nullptr, 1 << 20) == nullptr);
      // Provided o is aligned to 8 bytes, o + 1 and o + 4 are not, and those calls are given ample
      // size. The calls that pass o itself are given too few bytes. Each refusal thus tests one
      // condition.
      check(VARN_initStaticCCtx(o + 1, 1 << 16) == nullptr);
      check(VARN_initStaticCStream(o, 64) == nullptr);
      check(VARN_initStaticDCtx(o + 4, 1 << 16) == nullptr);
      check(VARN_initStaticDStream(nullptr, 1 << 16) == nullptr);
      check(VARN_initStaticCDict(o + 1, 1 << 16, s, 4, VARN_ownCopy, VARN_detectKind, VARN_getCParams(1, 0, 0)) ==
            nullptr);
      check(VARN_initStaticCDict(o, 64, s, 4, VARN_ownCopy, VARN_detectKind, VARN_getCParams(1, 0, 0)) == nullptr);
      check(VARN_initStaticDDict(o + 1, 1 << 16, s, 4, VARN_ownCopy, VARN_detectKind) == nullptr);
      check(VARN_initStaticDDict(o, 8, s, 4, VARN_ownCopy, VARN_detectKind) == nullptr);
      check(VARN_createCCtx_advanced(VARN_CustomMem{nullptr, FailingAllocator::release, &w.alloc}) == nullptr);
      check(VARN_createDDict_advanced(s, 4, VARN_ownCopy, VARN_detectKind,
                                      VARN_CustomMem{FailingAllocator::alloc, nullptr, &w.alloc}) == nullptr);
      break;
    case 3:
      e(VARN_decompressStream(d, &room, &past));
      e(VARN_decompressStream(d, &pastOut, &fine));
      e(VARN_decompressStream(d, &room, &nullIn));
      e(VARN_decompressStream(d, &nullOut, &fine));
      e(VARN_decompressStream(nullptr, &room, &fine));
      e(VARN_decompressStream(d, nullptr, &fine));
      e(VARN_decompressStream_simpleArgs(d, o, 8, &pos, s, 4, nullptr));
      e(VARN_initDStream(nullptr));
      e(VARN_initDStream_usingDict(nullptr, s, 4));
      e(VARN_initDStream_usingDDict(nullptr, nullptr));
      e(VARN_resetDStream(nullptr));
      e(VARN_DCtx_reset(nullptr, VARN_resetSettings));
      e(VARN_DCtx_setParameter(nullptr, VARN_dp_maxWindowLog, 20));
      e(VARN_DCtx_getParameter(nullptr, VARN_dp_maxWindowLog, &value));
      e(VARN_DCtx_getParameter(d, VARN_dp_maxWindowLog, nullptr));
      e(VARN_DCtx_setMaxWindowSize(nullptr, 1 << 20));
      e(VARN_DCtx_setFormat(nullptr, VARN_formatStandard));
      e(VARN_DCtx_loadDictionary(nullptr, s, 4));
      e(VARN_DCtx_refPrefix(nullptr, s, 4));
      e(VARN_DCtx_refDDict(nullptr, nullptr));
      break;
    case 4: {
      e(VARN_decompressBegin(nullptr));
      e(VARN_decompressBegin_usingDict(nullptr, s, 4));
      e(VARN_decompressBegin_usingDDict(nullptr, nullptr));
      check(VARN_nextSrcSizeToDecompress(nullptr) == 0);
      (void)VARN_nextInputType(nullptr);
      e(VARN_insertBlock(nullptr, s, 4));
      e(VARN_insertBlock(d, nullptr, 4));
      e(VARN_decompressBlock(nullptr, o, 64, s, 4));
      e(VARN_decompressContinue(nullptr, o, 64, s, 4));
      // Bufferless decoding fed the wrong amounts, then the right ones.
      check(!VARN_isError(VARN_decompressBegin(d)));
      (void)VARN_nextInputType(d);
      size_t const want = VARN_nextSrcSizeToDecompress(d);
      varn_test::GuardedBuffer f(w.frame.data(), w.frame.size());
      // Offers one byte more than the decoder asked for, or none if the frame is too short for
      // that. With 5 wanted, a 6-byte frame gives 6 and a 5-byte frame gives 0.
      e(VARN_decompressContinue(d, o, 64, f.data(), want + 1 <= f.size() ? want + 1 : 0));
      // Starts again because the refused call may have left the decoder in an error state, and the
      // loop below needs it at the beginning of a frame.
      check(!VARN_isError(VARN_decompressBegin(d)));
      size_t at = 0;
      for (int step = 0; step < 16; ++step) {
        size_t const n = VARN_nextSrcSizeToDecompress(d);
        // Zero means that the frame is finished. at does not exceed f.size(), since n is added
        // only after this test, so the subtraction cannot wrap.
        if (n == 0 || n > f.size() - at) break;
        (void)VARN_nextInputType(d);
        size_t const r = VARN_decompressContinue(d, in.bit() ? nullptr : o, in.bit() ? 0 : w.out.size(), f.data() + at, n);
        if (VARN_isError(r)) break;
        at += n;
      }
      (void)VARN_insertBlock(d, s, in.u16() % w.src.size());
      (void)VARN_decompressBlock(d, in.bit() ? nullptr : o, 64, f.data(), f.size() < 32 ? f.size() : 32);
      // The block calls above may have left the decoder in the middle of something, so it is
      // returned to the start of a frame, and that must succeed in any state.
      check(!VARN_isError(VARN_DCtx_reset(d, VARN_resetFrameState)));
      break;
    }
    case 5: {
      // Frame queries on the last output, cut anywhere, and on nothing.
      size_t const cut = w.frame.empty() ? 0 : in.u16() % (w.frame.size() + 1);
      varn_test::GuardedBuffer f(w.frame.data(), cut);
      VARN_FrameHeader h;
      (void)VARN_getFrameHeader_advanced(&h, f.data(), f.size(), VARN_Format(in.byte() % 2));
      (void)VARN_frameHeaderSize(f.data(), f.size());
      (void)VARN_findFrameCompressedSize(f.data(), f.size());
      (void)VARN_decompressBound(f.data(), f.size());
      (void)VARN_decompressionMargin(f.data(), f.size());
      (void)VARN_getDecompressedSize(f.data(), f.size());
      (void)VARN_getDictID_fromFrame(f.data(), f.size());
      (void)VARN_estimateDStreamSize_fromFrame(f.data(), f.size());
      unsigned variant = 0;
      (void)VARN_readSkippableFrame(o, in.u16() % 64, in.bit() ? &variant : nullptr, f.data(), f.size());
      (void)VARN_writeSkippableFrame(o, in.u16() % 80, s, in.byte() % 64, in.byte() % 20);
      check(VARN_isFrame(nullptr, 4) == 0 && VARN_isSkippableFrame(nullptr, 4) == 0);
      e(VARN_frameHeaderSize(nullptr, 4));
      e(VARN_readSkippableFrame(o, 64, nullptr, nullptr, 0));
      (void)VARN_decodingBufferSize_min(pledgeFrom(in), pledgeFrom(in));
      (void)VARN_estimateDStreamSize(in.bit() ? ~size_t(0) : size_t(in.u32()) << (in.byte() % 32));
      break;
    }
    case 6: {
      // Stable buffers handed back moved.
      VARN_CCtx_setParameter(c, VARN_p_stableInput, 1);
      VARN_CCtx_setParameter(c, VARN_p_stableOutput, 1);
      VARN_InBuffer a{s, 60, 0};  // the sample holds at least 64 bytes
      VARN_OutBuffer b{o, 1 << 16, 0};
      (void)VARN_compressStream2(c, &b, &a, VARN_keepGoing);
      // The same size and position but a base one byte further on, which breaks the promise of a
      // stable input. s + 1 plus 60 bytes still lies within the smallest sample of 64.
      VARN_InBuffer moved{s + 1, 60, a.pos};
      (void)VARN_compressStream2(c, &b, &moved, VARN_keepGoing);
      // Keeps the position but cuts the size to 100, so the output buffer is no longer the one the
      // frame began with. If more than 100 bytes were already written, the position is also past
      // the size.
      VARN_OutBuffer shrunk{o, 100, b.pos};
      (void)VARN_compressStream2(c, &shrunk, &a, VARN_flushNow);
      (void)VARN_flushStream(c, &b);
      (void)VARN_endStream(c, &b);
      VARN_DCtx_setParameter(d, VARN_dp_stableOutput, 1);
      varn_test::GuardedBuffer f(w.frame.data(), w.frame.size());
      VARN_InBuffer fi{f.data(), f.size() / 2, 0};
      VARN_OutBuffer fo{o, w.out.size(), 0};
      (void)VARN_decompressStream(d, &fo, &fi);
      VARN_OutBuffer other{o + 1, w.out.size() - 1, fo.pos};
      fi.size = f.size();
      (void)VARN_decompressStream(d, &other, &fi);
      // Both resets must clear the stable-buffer settings made above. Later stream calls pass a
      // new buffer each time and would break that promise.
      check(!VARN_isError(VARN_DCtx_reset(d, VARN_resetEverything)));
      check(!VARN_isError(VARN_CCtx_reset(c, VARN_resetEverything)));
      break;
    }
    default:
      // Sizes past any memory.
      (void)VARN_estimateCDictSize(~size_t(0) - in.byte(), in.range(-5, 22));
      (void)VARN_estimateDDictSize(~size_t(0) - in.byte(), VARN_ownCopy);
      (void)VARN_estimateCCtxSize(in.range(-200000, 30));
      (void)VARN_estimateCStreamSize(in.range(-200000, 30));
      (void)VARN_compressBound(~size_t(0) - in.u16());
      // 64 bytes are plenty for 4 bytes of content, so it is the variant 16 that must be refused:
      // skippable frames have 16 variants, 0 to 15.
      e(VARN_writeSkippableFrame(o, 64, s, 4, 16));
      (void)VARN_CCtx_setPledgedSrcSize(c, ~0ull - 1);
      e(VARN_CCtx_setParameter(c, VARN_p_workerCount, 1));
      break;
  }
}

// After any calls: a reset context still compresses the sample in one shot
// and streamed, and a reset decoder reads both frames back.
void checkStillWorks(World& w, FuzzInput& in) {
  // A complete reset drops the parameters, dictionary and pledged size left by earlier calls. With
  // any of them still in force, the plain round trip below could fail for good reason.
  check(!VARN_isError(VARN_CCtx_reset(w.cctx, VARN_resetEverything)));
  check(!VARN_isError(VARN_DCtx_reset(w.dctx, VARN_resetEverything)));
  int const level = in.range(-3, 9);
  check(!VARN_isError(VARN_CCtx_setParameter(w.cctx, VARN_p_level, level)));
  size_t const bound = VARN_compressBound(w.src.size());
  Bytes packed(bound);
  size_t const c = VARN_compress2(w.cctx, packed.data(), bound, w.src.data(), w.src.size());
  // Compression may fail after a refused allocation, or in static memory, which cannot grow to
  // what the chosen level needs. The decoder lives on the allocator in both setups, so its
  // failures are excused by alloc.failed alone.
  auto mayFail = [&w] { return w.alloc.failed || w.staticCCtx; };
  if (VARN_isError(c)) {
    check(mayFail());
    return;
  }
  // The extra byte lets a decoder that writes too much be noticed by its length.
  Bytes back(w.src.size() + 1);
  size_t const d = VARN_decompressDCtx(w.dctx, back.data(), back.size(), packed.data(), c);
  if (VARN_isError(d)) {
    check(w.alloc.failed);
    return;
  }
  check(varn_fuzz::same(back.data(), d, w.src.data(), w.src.size()));

  VARN_InBuffer ib{w.src.data(), w.src.size(), 0};
  VARN_OutBuffer ob{packed.data(), bound, 0};
  size_t r;
  do {
    r = VARN_compressStream2(w.cctx, &ob, &ib, VARN_finishFrame);
  } while (!VARN_isError(r) && r != 0 && ob.pos < ob.size);
  if (VARN_isError(r)) {
    check(mayFail());
    return;
  }
  // The buffer has the size of the worst-case bound, so filling it before the frame is finished is
  // a failure.
  check(r == 0);
  size_t const s = VARN_decompressDCtx(w.dctx, back.data(), back.size(), packed.data(), ob.pos);
  if (VARN_isError(s)) {
    check(w.alloc.failed);
    return;
  }
  check(varn_fuzz::same(back.data(), s, w.src.data(), w.src.size()));
}

}  // namespace

// Byte 0: the context kind and allocator; byte 1: sample size and seed;
// byte 2: dictionary length; then the dictionary bytes, then the calls.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  FuzzInput in(data, size);
  uint8_t const kind = in.byte();
  uint8_t const srcKnob = in.byte();
  size_t dictSize = 0;
  // Twice a byte allows up to 510 dictionary bytes. dictSize is the length used from here on, and
  // whatever follows in the input becomes calls.
  const uint8_t* const dictBytes = in.take(in.byte() * 2u, &dictSize);
  {
    World w;
    // The low four bits give 64 to 10564 bytes in steps of 700, and the whole byte is the seed:
    // 0x23 gives 2164 bytes with seed 35. The size is never zero, which the modulo in Piece and in
    // refusedCall needs.
    w.src = sample(64 + size_t(srcKnob % 16) * 700, srcKnob);
    w.dict.assign(dictBytes, dictBytes + dictSize);
    w.alloc.limit = size_t(16) << 20;  // parameters may ask for gigabytes
    if (kind & 0x80) {
      w.alloc.failAt = 1 + (kind & 0x1F);
      w.alloc.failAfter = kind & 0x20;
    }
    // The top bit takes precedence: an input that asks for failing allocations gets its context
    // from the allocator, even with bit 0x40 set.
    w.staticCCtx = (kind & 0x40) && !(kind & 0x80);
    if (w.staticCCtx) {
      size_t const need = VARN_estimateCStreamSize(1 + kind % 4);
      w.cctxMemory.resize(need / 8 + 1);
      // The estimate for this level has to be enough, so a null result is a failure here, unlike
      // in cdictCall where the block may be short on purpose.
      w.cctx = VARN_initStaticCStream(w.cctxMemory.data(), need);
      check(w.cctx != nullptr);
    } else {
      w.cctx = VARN_createCCtx_advanced(w.alloc.mem());
    }
    w.other = VARN_createCCtx_advanced(w.alloc.mem());
    w.dctx = VARN_createDCtx_advanced(w.alloc.mem());
    // This takes no allocator, so the parameter set does not count in the balance checked at the
    // end and has to be freed on its own.
    w.params = VARN_createCCtxParams();
    // Creation can fail when allocations do. The calls and the final round trip are then skipped,
    // while the clean-up below still runs on whatever was made.
    if (w.cctx && w.other && w.dctx && w.params) {
      // The limit of 64 bounds the time of one input. Parameter calls have two of the eleven
      // values, since the other calls depend on the settings they make.
      for (unsigned calls = 0; in.left() > 0 && calls < 64; ++calls) {
        switch (in.byte() % 11) {
          case 0: streamCall(w, in); break;
          case 1: oneShotCall(w, in); break;
          case 2: initStreamCall(w, in); break;
          case 3: cdictCall(w, in); break;
          case 4: case 5: parameterCall(w, in); break;
          case 6: dictionaryCall(w, in); break;
          case 7: decoderCall(w, in); break;
          case 8: bufferedCall(w, in); break;
          case 9: refusedCall(w, in); break;
          default:
            VARN_copyCCtx(w.other, w.cctx, pledgeFrom(in));
            break;
        }
      }
      checkStillWorks(w, in);
    }
    // A context in static memory must refuse to be freed. Its storage goes away with cctxMemory.
    if (w.staticCCtx) check(VARN_getErrorCode(VARN_freeCCtx(w.cctx)) == VARN_errOutOfMemory);
    else VARN_freeCCtx(w.cctx);
    VARN_freeCCtx(w.other);
    VARN_freeDCtx(w.dctx);
    // Dictionaries are freed after the contexts, which may refer to them up to their own release.
    for (VARN_CDict* c : w.cdicts) VARN_freeCDict(c);
    for (VARN_DDict* d : w.ddicts) VARN_freeDDict(d);
    VARN_freeCCtxParams(w.params);
    // Has to come after all the releases: a block still counted here is one the library did not
    // give back, including on paths where an allocation failed halfway.
    check(w.alloc.live == 0);
  }
  return 0;
}
