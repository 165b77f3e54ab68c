// The three decoding paths of every legacy version behind one test shape:
// one-shot, bufferless (into one growing output, as its callers must keep
// history addressable) and buffered with chosen input and output pieces.
#ifndef VARN_TESTS_LEGACY_LEGACY_PATHS_H
#define VARN_TESTS_LEGACY_LEGACY_PATHS_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/error.h"
#include "varn_legacy.h"

namespace legacy_test {

using Bytes = std::vector<uint8_t>;

// Result of a path: the bytes, or the error code.
struct Decoded {
  size_t result = 0;  // an error result, or the size
  Bytes bytes;
  bool ok() const { return !varn::isError(result); }
  VARN_ErrorKind code() const { return varn::errorCode(result); }
};

#define VARN_LEGACY_API(N, CTX, BUF, BEGIN)                                                          \
  struct Api##N {                                                                                   \
    using DCtx = CTX;                                                                               \
    using BCtx = BUF;                                                                               \
    static size_t oneShot(void* d, size_t c, const void* s, size_t n) { return VARN##N##_decompress(d, c, s, n); } \
    static DCtx* create() { return VARN##N##_createDCtx(); }                                        \
    static void destroy(DCtx* x) { VARN##N##_freeDCtx(x); }                                         \
    static size_t begin(DCtx* x) { return BEGIN(x); }                                              \
    static size_t next(DCtx* x) { return VARN##N##_nextSrcSizeToDecompress(x); }                    \
    static size_t cont(DCtx* x, void* d, size_t c, const void* s, size_t n) {                       \
      return VARN##N##_decompressContinue(x, d, c, s, n);                                           \
    }                                                                                               \
    static BCtx* bcreate() { return VBUFF##N##_createDCtx(); }                                      \
    static void bdestroy(BCtx* x) { VBUFF##N##_freeDCtx(x); }                                       \
    static size_t binit(BCtx* x) { return VBUFF##N##_decompressInit(x); }                           \
    static size_t bcont(BCtx* x, void* d, size_t* dc, const void* s, size_t* sc) {                  \
      return VBUFF##N##_decompressContinue(x, d, dc, s, sc);                                        \
    }                                                                                               \
  };

inline size_t begin07(VARNv07_DCtx* x) { return VARNv07_decompressBegin(x); }
inline size_t begin06(VARNv06_DCtx* x) { return VARNv06_decompressBegin(x); }
inline size_t begin05(VARNv05_DCtx* x) { return VARNv05_decompressBegin(x); }
VARN_LEGACY_API(v07, VARNv07_DCtx, VBUFFv07_DCtx, begin07)
VARN_LEGACY_API(v06, VARNv06_DCtx, VBUFFv06_DCtx, begin06)
VARN_LEGACY_API(v05, VARNv05_DCtx, VBUFFv05_DCtx, begin05)
VARN_LEGACY_API(v04, VARNv04_DCtx, VBUFFv04_DCtx, VARNv04_resetDCtx)

template <class Api>
Decoded decodeOneShot(const Bytes& frame, size_t capacity) {
  Decoded d;
  d.bytes.resize(capacity);
  d.result = Api::oneShot(d.bytes.data(), capacity, frame.data(), frame.size());
  if (d.ok()) d.bytes.resize(d.result);
  return d;
}

// Bufferless: each call gets exactly the size asked for; output goes to one
// buffer of the given capacity, one block after the other.
template <class Api>
Decoded decodeBufferless(const Bytes& frame, size_t capacity) {
  Decoded d;
  d.bytes.resize(capacity);
  typename Api::DCtx* x = Api::create();
  Api::begin(x);
  size_t pos = 0, out = 0;
  for (;;) {
    size_t const n = Api::next(x);
    if (n == 0) break;
    if (n > frame.size() - pos) {
      d.result = varn::error(VARN_errWrongSourceSize);
      Api::destroy(x);
      return d;
    }
    size_t const r = Api::cont(x, d.bytes.data() + out, capacity - out, frame.data() + pos, n);
    if (varn::isError(r)) {
      d.result = r;
      Api::destroy(x);
      return d;
    }
    pos += n;
    out += r;
  }
  Api::destroy(x);
  d.bytes.resize(out);
  d.result = out;
  return d;
}

// Buffered, in pieces of at most inPiece input and outPiece output bytes.
template <class Api>
Decoded decodeBuffered(const Bytes& frame, size_t inPiece, size_t outPiece) {
  Decoded d;
  typename Api::BCtx* x = Api::bcreate();
  Api::binit(x);
  size_t pos = 0;
  Bytes piece(outPiece);
  int idle = 0;
  for (; idle < 64;) {
    size_t inSize = std::min(inPiece, frame.size() - pos);
    size_t outSize = outPiece;
    size_t const r = Api::bcont(x, piece.data(), &outSize, frame.data() + pos, &inSize);
    if (varn::isError(r)) {
      d.result = r;
      Api::bdestroy(x);
      return d;
    }
    d.bytes.insert(d.bytes.end(), piece.begin(), piece.begin() + long(outSize));
    pos += inSize;
    idle = (inSize || outSize) ? 0 : idle + 1;
    if (r == 0) break;
  }
  Api::bdestroy(x);
  d.result = idle < 64 ? d.bytes.size() : varn::error(VARN_errWrongSourceSize);
  return d;
}

inline std::string str(const Decoded& d) { return std::string(d.bytes.begin(), d.bytes.end()); }

// Expects data back from frame through every path: one-shot, bufferless, and
// buffered in pieces of 1 byte, of middlePiece bytes and of largePiece bytes.
template <class Api>
void expectAllPathsOf(const Bytes& frame, const Bytes& data, size_t middlePiece, size_t largePiece = 300000) {
  Decoded const one = decodeOneShot<Api>(frame, data.size());
  ASSERT_TRUE(one.ok()) << VARN_getErrorName(one.result);
  EXPECT_EQ(one.bytes, data);
  Decoded const bl = decodeBufferless<Api>(frame, data.size());
  ASSERT_TRUE(bl.ok()) << VARN_getErrorName(bl.result);
  EXPECT_EQ(bl.bytes, data);
  for (size_t piece : {size_t(1), middlePiece, largePiece}) {
    Decoded const bu = decodeBuffered<Api>(frame, piece, piece);
    ASSERT_TRUE(bu.ok()) << VARN_getErrorName(bu.result) << " piece " << piece;
    EXPECT_EQ(bu.bytes, data) << "piece " << piece;
  }
}

}  // namespace legacy_test

#endif  // VARN_TESTS_LEGACY_LEGACY_PATHS_H
