// Legacy decoders (0.4 to 0.7) on arbitrary bytes. Byte 0 picks the version
// (bits 0-1) and the path (bits 2-3: one-shot, bufferless, buffered, one-shot
// with a dictionary taken from the input); bytes 1-2 give the output
// capacity, byte 3 the buffered piece sizes. Input and output lie flush
// against guard pages.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "support/guarded_buffer.h"
#include "varn_legacy.h"

namespace {

using varn_test::GuardedBuffer;

size_t oneShot(unsigned v, void* d, size_t c, const void* s, size_t n) {
  switch (v) {
    case 0: return VARNv04_decompress(d, c, s, n);
    case 1: return VARNv05_decompress(d, c, s, n);
    case 2: return VARNv06_decompress(d, c, s, n);
    default: return VARNv07_decompress(d, c, s, n);
  }
}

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
      if (dd) VARNv07_decompress_usingDDict(x, d, c, frame.data(), frame.size(), dd);
      VARNv07_freeDCtx(x);
      VARNv07_freeDDict(dd);
      break;
    }
    default: {
      VBUFFv04_DCtx* b = VBUFFv04_createDCtx();
      VBUFFv04_decompressInit(b);
      VBUFFv04_decompressWithDictionary(b, dict.data(), dict.size());
      size_t outSize = c, inSize = frame.size();
      VBUFFv04_decompressContinue(b, d, &outSize, frame.data(), &inSize);
      VBUFFv04_freeDCtx(b);
    }
  }
}

template <class Ctx>
void bufferless(Ctx* x, size_t (*next)(Ctx*), size_t (*cont)(Ctx*, void*, size_t, const void*, size_t),
                uint8_t* out, size_t capacity, const uint8_t* in, size_t size) {
  size_t pos = 0, produced = 0;
  for (int guard = 0; guard < 100000; ++guard) {
    size_t const n = next(x);
    if (n == 0 || n > size - pos) return;
    GuardedBuffer piece(in + pos, n);
    size_t const r = cont(x, out + produced, capacity - produced, piece.data(), n);
    if (VARNv07_isError(r)) return;
    if (r > capacity - produced) __builtin_trap();
    produced += r;
    pos += n;
  }
}

template <class Ctx>
void buffered(Ctx* b, size_t (*cont)(Ctx*, void*, size_t*, const void*, size_t*), const uint8_t* in,
              size_t size, size_t inPiece, size_t outPiece) {
  size_t pos = 0;
  GuardedBuffer out(outPiece);
  for (int idle = 0; idle < 32;) {
    size_t inSize = inPiece < size - pos ? inPiece : size - pos;
    GuardedBuffer piece(in + pos, inSize);
    size_t outSize = outPiece;
    size_t const r = cont(b, out.data(), &outSize, piece.data(), &inSize);
    if (VARNv07_isError(r) || r == 0) return;
    if (outSize > outPiece || inSize > piece.size()) __builtin_trap();
    pos += inSize;
    idle = (inSize || outSize) ? 0 : idle + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  unsigned const version = data[0] & 3;
  unsigned const path = (data[0] >> 2) & 3;
  size_t const capacity = (size_t(data[1]) << 8 | data[2]) * 4;
  size_t const inPiece = (data[3] & 15) + 1;
  size_t const outPiece = (data[3] >> 4) * 97 + 1;
  data += 4;
  size -= 4;
  GuardedBuffer in(data, size);
  GuardedBuffer out(capacity);
  switch (path) {
    case 0:
      oneShot(version, out.data(), capacity, in.data(), size);
      break;
    case 1:
      switch (version) {
        case 0: {
          VARNv04_DCtx* x = VARNv04_createDCtx();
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
