// Contexts pick their kernel builds from the feature record they detected
// when they were created. Forcing a compression context's record to the
// portable set must not change a byte: the frames of every strategy with a
// processor build (fast and double-fast without a dictionary, the sequence
// stream writer, the Huffman literal streams) and of the row finders equal those of the detected record,
// with and without a dictionary. A decompression context (Huffman and
// sequence decoders) gives the same bytes with the detected record, the
// portable one and the plain-Huffman parameter, one-shot and streaming
// through 1-byte pieces. (Here rather than in tests/decompress: the frames
// come from the compressor, which a decoder-only build leaves out.)
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/cpu.h"
#include "compress/cctx.h"
#include "decompress/dctx.h"
#include "support/mixed_archive.h"
#include "varn.h"

namespace varn {
namespace {

using Bytes = std::vector<uint8_t>;

// out cut to the n bytes a call produced; empty, and a failure, on an error.
Bytes resultOf(Bytes out, size_t n) {
  EXPECT_FALSE(VARN_isError(n)) << VARN_getErrorName(n);
  out.resize(VARN_isError(n) ? 0 : n);
  return out;
}

Bytes compressWith(CpuFeatures cpu, int level, const Bytes& src, const Bytes& dict) {
  VARN_CCtx* const cctx = VARN_createCCtx();
  EXPECT_NE(cctx, nullptr);
  EXPECT_EQ(cctx->cpu, detectCpuFeatures()) << "a new context holds the detected record";
  cctx->cpu = cpu;
  Bytes out(VARN_compressBound(src.size()));
  size_t const n = dict.empty()
                       ? VARN_compressCCtx(cctx, out.data(), out.size(), src.data(), src.size(), level)
                       : VARN_compress_usingDict(cctx, out.data(), out.size(), src.data(), src.size(), dict.data(),
                                                 dict.size(), level);
  VARN_freeCCtx(cctx);
  return resultOf(std::move(out), n);
}

TEST(ContextCpuPaths, PortableRecordWritesTheSameFrames) {
  CpuFeatures const detected = detectCpuFeatures();
  Bytes const src = varn_test::mixedArchive(600000, 3);
  Bytes const dict(src.begin() + 100000, src.begin() + 140000);
  for (bool withDict : {false, true}) {
    for (int level : {-5, 1, 2, 3, 5, 7, 9, 12, 16}) {
      SCOPED_TRACE("level " + std::to_string(level) + (withDict ? " with dictionary" : ""));
      Bytes const d = withDict ? dict : Bytes();
      Bytes const fast = compressWith(detected, level, src, d);
      ASSERT_GT(fast.size(), 0u);
      EXPECT_EQ(fast, compressWith(detected.only(Isa::portable), level, src, d));
    }
  }
}

Bytes decodeWith(CpuFeatures cpu, bool plainHuffman, bool stream, const Bytes& frame, size_t size) {
  VARN_DCtx* const dctx = VARN_createDCtx();
  EXPECT_EQ(dctx->cpu, detectCpuFeatures()) << "a new context holds the detected record";
  dctx->cpu = cpu;
  EXPECT_EQ(VARN_DCtx_setParameter(dctx, VARN_dp_plainHuffman, plainHuffman ? 1 : 0), 0u);
  Bytes out(size);
  size_t n;
  if (!stream) {
    n = VARN_decompressDCtx(dctx, out.data(), out.size(), frame.data(), frame.size());
  } else {
    VARN_OutBuffer o{out.data(), out.size(), 0};
    VARN_InBuffer in{frame.data(), 0, 0};
    n = 0;
    while (in.pos < frame.size() && !VARN_isError(n)) {
      in.size = in.pos + 1;
      n = VARN_decompressStream(dctx, &o, &in);
    }
    if (!VARN_isError(n)) n = o.pos;
  }
  VARN_freeDCtx(dctx);
  return resultOf(std::move(out), n);
}

TEST(ContextCpuPaths, EveryRecordDecodesTheSameBytes) {
  CpuFeatures const detected = detectCpuFeatures();
  Bytes const src = varn_test::mixedArchive(300000, 5);
  for (int level : {-5, 1, 3, 9, 19}) {
    Bytes frame(VARN_compressBound(src.size()));
    size_t const n = VARN_compress(frame.data(), frame.size(), src.data(), src.size(), level);
    ASSERT_FALSE(VARN_isError(n));
    frame.resize(n);
    for (bool stream : {false, true}) {
      SCOPED_TRACE("level " + std::to_string(level) + (stream ? " streaming" : " one-shot"));
      EXPECT_EQ(decodeWith(detected, false, stream, frame, src.size()), src);
      EXPECT_EQ(decodeWith(detected.only(Isa::portable), false, stream, frame, src.size()), src);
      EXPECT_EQ(decodeWith(detected, true, stream, frame, src.size()), src);
    }
  }
}

}  // namespace
}  // namespace varn
