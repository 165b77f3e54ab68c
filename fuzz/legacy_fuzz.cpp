// Legacy decoders (0.4 to 0.7) on arbitrary bytes. Byte 0 picks the version
// (bits 0-1) and the path (bits 2-3: one-shot, bufferless, buffered, one-shot
// with a dictionary taken from the input; bit 4 for 0.5 to 0.7: the rest of
// their entry points); bytes 1-2 give the output
// capacity, byte 3 the buffered piece sizes. Input and output lie flush
// against guard pages.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "support/guarded_buffer.h"
#include "varn_legacy.h"

namespace {

using varn_test::GuardedBuffer;

// The caller masks the version to 0..3, so the default case is 0.7. The caller also drops the
// result, because a size and an error are both acceptable for arbitrary bytes. What this path can
// catch is a fault, such as an access running into a guard page.
size_t oneShot(unsigned v, void* d, size_t c, const void* s, size_t n) {
  switch (v) {
    case 0: return VARNv04_decompress(d, c, s, n);
    case 1: return VARNv05_decompress(d, c, s, n);
    case 2: return VARNv06_decompress(d, c, s, n);
    default: return VARNv07_decompress(d, c, s, n);
  }
}

// Cuts the input in two, the first half as dictionary and the rest as frame: 5 bytes give a
// dictionary of 2 and a frame of 3. Each half gets its own guarded buffer, so a read past the end
// of the dictionary faults instead of landing in the frame bytes that follow it in the input.
void withDict(unsigned v, void* d, size_t c, const uint8_t* s, size_t n) {
  size_t const dictSize = n / 2;
  GuardedBuffer dict(s, dictSize);
  GuardedBuffer frame(s + dictSize, n - dictSize);
  switch (v) {
    case 1: {
      VARNv05_DCtx* x = VARNv05_createDCtx();
      VARNv05_decompress_usingDict(x, d, c, frame.data(), frame.size(), dict.data(), dict.size());
      VARNv05_freeDCtx(x);
      break;
    }
    case 2: {
      VARNv06_DCtx* x = VARNv06_createDCtx();
      VARNv06_decompress_usingDict(x, d, c, frame.data(), frame.size(), dict.data(), dict.size());
      VARNv06_freeDCtx(x);
      break;
    }
    case 3: {
      VARNv07_DDict* dd = VARNv07_createDDict(dict.data(), dict.size());
      VARNv07_DCtx* x = VARNv07_createDCtx();
      // Digesting arbitrary bytes may yield no dictionary, in which case decoding is skipped.
      if (dd) VARNv07_decompress_usingDDict(x, d, c, frame.data(), frame.size(), dd);
      VARNv07_freeDCtx(x);
      VARNv07_freeDDict(dd);
      break;
    }
    // Version 0.4 takes its dictionary through the buffered decoder here: init first, then the
    // dictionary, then the data.
    default: {
      VBUFFv04_DCtx* b = VBUFFv04_createDCtx();
      VBUFFv04_decompressInit(b);
      VBUFFv04_decompressWithDictionary(b, dict.data(), dict.size());
      // Both sizes are passed by pointer: they hold the room and the bytes offered going in, and
      // the amounts used coming out. A single call is made, with the whole frame and the full
      // capacity.
      size_t outSize = c, inSize = frame.size();
      VBUFFv04_decompressContinue(b, d, &outSize, frame.data(), &inSize);
      VBUFFv04_freeDCtx(b);
    }
  }
}

// Lets the decoder set the pace: next says how many bytes it wants and cont receives exactly that
// many. Output is appended to one contiguous buffer. The loop ends on an error, on a request for 0
// bytes, or when the request exceeds what is left: with 10 bytes of input and requests of 4, 3 and
// 4, the third stops it, as only 3 remain.
template <class Ctx>
void bufferless(Ctx* x, size_t (*next)(Ctx*), size_t (*cont)(Ctx*, void*, size_t, const void*, size_t),
                uint8_t* out, size_t capacity, const uint8_t* in, size_t size) {
  size_t pos = 0, produced = 0;
  // Each round that continues consumes at least one byte, so the input length already ends the
  // loop; the counter caps the time spent on long inputs.
  for (int guard = 0; guard < 100000; ++guard) {
    size_t const n = next(x);
    if (n == 0 || n > size - pos) return;
    // A guarded buffer of exactly n bytes makes the decoder fault if it reads more than it asked
    // for.
    GuardedBuffer piece(in + pos, n);
    size_t const r = cont(x, out + produced, capacity - produced, piece.data(), n);
    // The 0.7 predicate serves every version passed to this template. For 0.5 and 0.6, entryPoints
    // traps if their own predicate disagrees with it on a result.
    if (VARNv07_isError(r)) return;
    // Checked before adding, so produced stays within capacity and the subtraction above cannot
    // wrap.
    if (r > capacity - produced) __builtin_trap();
    produced += r;
    pos += n;
  }
}

// Feeds pieces of at most inPiece bytes and moves on only by what the decoder consumed, so
// leftover bytes are offered again in the next piece. Once the input runs out, it keeps calling
// with 0 bytes so that pending output can still be flushed. The same output buffer is reused on
// each call and its content is not compared with anything.
template <class Ctx>
void buffered(Ctx* b, size_t (*cont)(Ctx*, void*, size_t*, const void*, size_t*), const uint8_t* in,
              size_t size, size_t inPiece, size_t outPiece) {
  size_t pos = 0;
  GuardedBuffer out(outPiece);
  // Calls that neither consume nor produce are tolerated up to 32 in a row; progress of either
  // kind resets the count. This ends the loop on truncated input, where the decoder keeps asking
  // for more.
  for (int idle = 0; idle < 32;) {
    size_t inSize = inPiece < size - pos ? inPiece : size - pos;
    GuardedBuffer piece(in + pos, inSize);
    size_t outSize = outPiece;
    size_t const r = cont(b, out.data(), &outSize, piece.data(), &inSize);
    if (VARNv07_isError(r) || r == 0) return;
    // The call has overwritten inSize with the amount consumed, so the limit has to come from the
    // piece itself.
    if (outSize > outPiece || inSize > piece.size()) __builtin_trap();
    pos += inSize;
    idle = (inSize || outSize) ? 0 : idle + 1;
  }
}

// The rest of the 0.5 and 0.6 interfaces, which share one shape: frame
// queries, a context prepared with a dictionary and used through
// decompress_usingPreparedDCtx and a copy (both must agree with decoding
// with the same bytes as dictionary), single-block decoding, the buffered
// decoder begun with a dictionary, and the error queries of the family.
#define VARN_LEGACY_API(V, B, P)                                                \
  struct V##Api {                                                               \
    using Ctx = V##_DCtx;                                                       \
    using Buf = B##_DCtx;                                                       \
    using Params = P;                                                           \
    static constexpr auto getFrameParams = V##_getFrameParams;                  \
    static constexpr auto findFrameSizeInfo = V##_findFrameSizeInfoLegacy;      \
    static constexpr auto create = V##_createDCtx;                              \
    static constexpr auto release = V##_freeDCtx;                               \
    static constexpr auto sizeOf = V##_sizeofDCtx;                              \
    static constexpr auto copy = V##_copyDCtx;                                  \
    static constexpr auto beginUsingDict = V##_decompressBegin_usingDict;       \
    static constexpr auto usingPrepared = V##_decompress_usingPreparedDCtx;     \
    static constexpr auto usingDict = V##_decompress_usingDict;                 \
    static constexpr auto decompressDCtx = V##_decompressDCtx;                  \
    static constexpr auto decompressBlock = V##_decompressBlock;                \
    static constexpr auto isError = V##_isError;                                \
    static constexpr auto errorName = V##_getErrorName;                         \
    static constexpr auto bufCreate = B##_createDCtx;                           \
    static constexpr auto bufRelease = B##_freeDCtx;                            \
    static constexpr auto bufInitDict = B##_decompressInitDictionary;           \
    static constexpr auto bufContinue = B##_decompressContinue;                 \
    static constexpr auto bufIsError = B##_isError;                             \
    static constexpr auto bufErrorName = B##_getErrorName;                      \
    static constexpr auto inSize = B##_recommendedDInSize;                      \
    static constexpr auto outSize = B##_recommendedDOutSize;                    \
  };
// Each use defines a struct, VARNv05Api or VARNv06Api, that entryPoints takes as its template
// argument. The parameter type is passed separately because its name does not follow the same
// pattern in both versions.
VARN_LEGACY_API(VARNv05, VBUFFv05, VARNv05_parameters)
VARN_LEGACY_API(VARNv06, VBUFFv06, VARNv06_frameParams)
#undef VARN_LEGACY_API

template <class Api>
void entryPoints(uint8_t* out, size_t capacity, const uint8_t* s, size_t n, size_t inPiece, size_t outPiece) {
  typename Api::Params params;
  size_t const r = Api::getFrameParams(&params, s, n);
  // Holds for successes and errors alike: both predicates must classify the value the same way,
  // and a name must exist even when the value is no error.
  if (Api::isError(r) != VARNv07_isError(r) || !Api::errorName(r)) __builtin_trap();
  size_t cSize = 0;
  unsigned long long bound = 0;
  Api::findFrameSizeInfo(s, n, &cSize, &bound);
  // The size slot may carry an error code, so it is tested first. A real frame size cannot exceed
  // the bytes supplied.
  if (!Api::isError(cSize) && cSize > n) __builtin_trap();

  // The queries above saw the whole input; from here the first third is the dictionary and the
  // rest the frame, so 10 bytes split into 3 and 7.
  size_t const dictSize = n / 3;
  GuardedBuffer dict(s, dictSize);
  GuardedBuffer frame(s + dictSize, n - dictSize);
  // One context holds the loaded dictionary, x decodes by way of it, and y decodes with the raw
  // dictionary bytes before becoming the target of the copy.
  typename Api::Ctx* prepared = Api::create();
  typename Api::Ctx* x = Api::create();
  typename Api::Ctx* y = Api::create();
  if (!prepared || !x || !y || Api::sizeOf(x) == 0) __builtin_trap();
  GuardedBuffer other(capacity);
  if (!Api::isError(Api::beginUsingDict(prepared, dict.data(), dict.size()))) {
    size_t const a = Api::usingPrepared(x, prepared, out, capacity, frame.data(), frame.size());
    size_t const b = Api::usingDict(y, other.data(), capacity, frame.data(), frame.size(), dict.data(), dict.size());
    // Disagreement counts only when both routes succeed; one failing alone is accepted. A size of
    // 0 skips the byte comparison.
    if (!Api::isError(a) && !Api::isError(b) && (a != b || (a && std::memcmp(out, other.data(), a) != 0)))
      __builtin_trap();
    // Replaces the state y kept from its own decode with the prepared one. The result of the
    // decode that follows is not examined.
    Api::copy(y, prepared);
    Api::decompressDCtx(y, other.data(), capacity, frame.data(), frame.size());
  }
  // One block's content, decoded with no frame around it.
  Api::beginUsingDict(x, nullptr, 0);
  size_t const block = Api::decompressBlock(x, out, capacity, frame.data(), frame.size());
  if (!Api::isError(block) && block > capacity) __builtin_trap();
  Api::release(prepared);
  Api::release(x);
  Api::release(y);

  typename Api::Buf* b = Api::bufCreate();
  if (!b || Api::inSize() == 0 || Api::outSize() == 0) __builtin_trap();
  // Arbitrary dictionary bytes may be refused, so the streaming run depends on success. The
  // buffered family's predicate must agree with the plain one on the same value.
  size_t const init = Api::bufInitDict(b, dict.data(), dict.size());
  if (!Api::bufErrorName(init) || Api::bufIsError(init) != Api::isError(init)) __builtin_trap();
  if (!Api::bufIsError(init)) buffered(b, Api::bufContinue, frame.data(), frame.size(), inPiece, outPiece);
  Api::bufRelease(b);
}

// The rest of the 0.7 interface: frame queries, a context on a counting
// allocator (every block back at the end), a digested dictionary against
// the same bytes loaded per call (they must agree), a copy of a context
// begun with a dictionary, single blocks with inserted raw blocks, and the
// buffered decoder begun with a dictionary.
struct CountingAllocator {
  // Blocks currently allocated. Failed allocations and null releases leave it alone, so it returns
  // to 0 exactly when the two are balanced.
  size_t live = 0;
  static void* alloc(void* opaque, size_t size) {
    void* const p = std::malloc(size);
    if (p) ++static_cast<CountingAllocator*>(opaque)->live;
    return p;
  }
  static void release(void* opaque, void* p) {
    if (p) --static_cast<CountingAllocator*>(opaque)->live;
    std::free(p);
  }
};

void entryPointsV07(uint8_t* out, size_t capacity, const uint8_t* s, size_t n, size_t inPiece, size_t outPiece) {
  LegacyFrameParams params;
  (void)VARNv07_getFrameParams(&params, s, n);
  (void)VARNv07_getDecompressedSize(s, n);
  size_t cSize = 0;
  unsigned long long bound = 0;
  VARNv07_findFrameSizeInfoLegacy(s, n, &cSize, &bound);
  if (!VARNv07_isError(cSize) && cSize > n) __builtin_trap();

  size_t const dictSize = n / 3;
  GuardedBuffer dict(s, dictSize);
  GuardedBuffer frame(s + dictSize, n - dictSize);
  GuardedBuffer other(capacity);
  // Contexts keep using this counter through the opaque pointer, so it is declared outside the
  // block in which they are created and freed.
  CountingAllocator counter;
  {
    VARN_CustomMem const mem{CountingAllocator::alloc, CountingAllocator::release, &counter};
    // Only x, and the buffered decoder further down, use the counting allocator; y and the
    // digested dictionary use the default one.
    VARNv07_DCtx* x = VARNv07_createDCtx_advanced(mem);
    VARNv07_DCtx* y = VARNv07_createDCtx();
    if (!x || !y || VARNv07_sizeofDCtx(x) == 0 || VARNv07_estimateDCtxSize() == 0) __builtin_trap();
    if (VARNv07_DDict* dd = VARNv07_createDDict(dict.data(), dict.size())) {
      size_t const a = VARNv07_decompress_usingDDict(x, out, capacity, frame.data(), frame.size(), dd);
      size_t const b =
          VARNv07_decompress_usingDict(y, other.data(), capacity, frame.data(), frame.size(), dict.data(), dict.size());
      if (!VARNv07_isError(a) && !VARNv07_isError(b) && (a != b || (a && std::memcmp(out, other.data(), a) != 0)))
        __builtin_trap();
      VARNv07_freeDDict(dd);
    }
    // Begins x again after the decode above and copies that fresh state to y before any data is
    // fed. A refused dictionary skips the copy.
    if (!VARNv07_isError(VARNv07_decompressBegin_usingDict(x, dict.data(), dict.size()))) {
      VARNv07_copyDCtx(y, x);
      (void)VARNv07_isSkipFrame(y);
      (void)VARNv07_decompressDCtx(y, other.data(), capacity, frame.data(), frame.size());
    }
    // Blocks of the frame's bytes: a raw block inserted into the history,
    // then the rest decoded as one block's content.
    VARNv07_decompressBegin(x);
    // A quarter of the frame, limited by the output room: 20 frame bytes give 5, or 3 if the
    // capacity is 3.
    size_t const raw = frame.size() / 4 < capacity ? frame.size() / 4 : capacity;
    if (raw) {
      // The raw bytes must already be in the output buffer when they are announced as a block, and
      // the next block is decoded directly behind them.
      std::memcpy(out, frame.data(), raw);
      (void)VARNv07_insertBlock(x, out, raw);
    }
    size_t const r = VARNv07_decompressBlock(x, out + raw, capacity - raw, frame.data() + raw, frame.size() - raw);
    if (!VARNv07_isError(r) && r > capacity - raw) __builtin_trap();
    VARNv07_freeDCtx(x);
    VARNv07_freeDCtx(y);

    VBUFFv07_DCtx* b = VBUFFv07_createDCtx_advanced(mem);
    if (!b || VBUFFv07_recommendedDInSize() == 0 || VBUFFv07_recommendedDOutSize() == 0) __builtin_trap();
    size_t const init = VBUFFv07_decompressInitDictionary(b, dict.data(), dict.size());
    if (!VBUFFv07_getErrorName(init)) __builtin_trap();
    if (!VBUFFv07_isError(init)) buffered(b, VBUFFv07_decompressContinue, frame.data(), frame.size(), inPiece, outPiece);
    VBUFFv07_freeDCtx(b);
  }
  // Everything using the counter has been freed by now, so a leaked block leaves a nonzero count
  // and traps.
  if (counter.live != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  unsigned const version = data[0] & 3;
  unsigned const path = (data[0] >> 2) & 3;
  // Bytes 1 and 2 form a big-endian number that is multiplied by 4, so 1 and 2 give 258 * 4 =
  // 1032. The range is 0 to 262140, which includes an empty output buffer.
  size_t const capacity = (size_t(data[1]) << 8 | data[2]) * 4;
  size_t const inPiece = (data[3] & 15) + 1;
  // Runs from 1 to 15 * 97 + 1 = 1456, while input pieces run from 1 to 16 bytes. Neither can be
  // 0, which would leave the buffered loop unable to progress.
  size_t const outPiece = (data[3] >> 4) * 97 + 1;
  data += 4;
  size -= 4;
  GuardedBuffer in(data, size);
  GuardedBuffer out(capacity);
  // Index -4 is control byte 0, as data has moved past the header. When this branch is taken the
  // path bits have no effect; for 0.4 the bit is ignored and the path is used.
  if (data[-4] & 0x10 && version != 0) {
    if (version == 1) entryPoints<VARNv05Api>(out.data(), capacity, in.data(), size, inPiece, outPiece);
    else if (version == 2) entryPoints<VARNv06Api>(out.data(), capacity, in.data(), size, inPiece, outPiece);
    else entryPointsV07(out.data(), capacity, in.data(), size, inPiece, outPiece);
    return 0;
  }
  switch (path) {
    case 0:
      oneShot(version, out.data(), capacity, in.data(), size);
      break;
    case 1:
      switch (version) {
        case 0: {
          VARNv04_DCtx* x = VARNv04_createDCtx();
          // The 0.4 context is used straight after creation, whereas the other three versions call
          // their begin function first.
          bufferless(x, VARNv04_nextSrcSizeToDecompress, VARNv04_decompressContinue, out.data(), capacity, in.data(), size);
          VARNv04_freeDCtx(x);
          break;
        }
        case 1: {
          VARNv05_DCtx* x = VARNv05_createDCtx();
          VARNv05_decompressBegin(x);
          bufferless(x, VARNv05_nextSrcSizeToDecompress, VARNv05_decompressContinue, out.data(), capacity, in.data(), size);
          VARNv05_freeDCtx(x);
          break;
        }
        case 2: {
          VARNv06_DCtx* x = VARNv06_createDCtx();
          VARNv06_decompressBegin(x);
          bufferless(x, VARNv06_nextSrcSizeToDecompress, VARNv06_decompressContinue, out.data(), capacity, in.data(), size);
          VARNv06_freeDCtx(x);
          break;
        }
        default: {
          VARNv07_DCtx* x = VARNv07_createDCtx();
          VARNv07_decompressBegin(x);
          bufferless(x, VARNv07_nextSrcSizeToDecompress, VARNv07_decompressContinue, out.data(), capacity, in.data(), size);
          VARNv07_freeDCtx(x);
        }
      }
      break;
    case 2:
      switch (version) {
        case 0: {
          VBUFFv04_DCtx* b = VBUFFv04_createDCtx();
          // Each buffered decoder is initialised once, without a dictionary, before its first
          // continue call.
          VBUFFv04_decompressInit(b);
          buffered(b, VBUFFv04_decompressContinue, in.data(), size, inPiece, outPiece);
          VBUFFv04_freeDCtx(b);
          break;
        }
        case 1: {
          VBUFFv05_DCtx* b = VBUFFv05_createDCtx();
          VBUFFv05_decompressInit(b);
          buffered(b, VBUFFv05_decompressContinue, in.data(), size, inPiece, outPiece);
          VBUFFv05_freeDCtx(b);
          break;
        }
        case 2: {
          VBUFFv06_DCtx* b = VBUFFv06_createDCtx();
          VBUFFv06_decompressInit(b);
          buffered(b, VBUFFv06_decompressContinue, in.data(), size, inPiece, outPiece);
          VBUFFv06_freeDCtx(b);
          break;
        }
        default: {
          VBUFFv07_DCtx* b = VBUFFv07_createDCtx();
          VBUFFv07_decompressInit(b);
          buffered(b, VBUFFv07_decompressContinue, in.data(), size, inPiece, outPiece);
          VBUFFv07_freeDCtx(b);
        }
      }
      break;
    default:
      withDict(version, out.data(), capacity, in.data(), size);
  }
  return 0;
}
