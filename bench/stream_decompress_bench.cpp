// Streaming decompression speed: the buffered decoder with the recommended
// piece sizes, with small pieces, and with a stable output buffer; the
// bufferless decoder; next to the one-shot decoder and a memcpy of the same
// bytes in the same run. Frames come from the test frame builder (greedy
// parse, Huffman literals, FSE sequence tables): 4 MiB of text in one frame
// with its size declared, and the same text in a frame with a 128 KiB window
// and no declared size, so that the buffered decoder works through its
// history buffer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "common/error.h"
#include "varn.h"

// The builder is test support, not part of the library; the benchmark
// compiles it in directly.
#include "support/frame_builder.cpp"

namespace {

using varn_test::Bytes;

using Sample = varn_bench::FrameSample;

// Blocks whose matches stay within the block, in a 128 KiB-window frame.
Bytes windowedFrame(const Bytes& content) {
  varn_test::FrameBuilder b;
  uint32_t rep[3] = {1, 4, 8};
  Bytes body;
  for (size_t start = 0; start < content.size(); start += 131072) {
    size_t const end = std::min(content.size(), start + 131072);
    Bytes const slice(content.begin() + long(start), content.begin() + long(end));
    varn_test::BlockSpec spec;
    std::vector<varn_test::Match> matches;
    varn_test::greedyParse(slice, 0, slice.size(), &spec.literals, &matches);
    spec.sequences = varn_test::encodeOffsets(matches, rep);
    spec.litMode = varn_test::LitMode::huffman4;
    spec.llMode = spec.ofMode = spec.mlMode = varn_test::TableMode::compressed;
    Bytes const block = b.compressedBlock(spec);
    varn_test::appendBlockHeader(body, 2, block.size(), end == content.size());
    body.insert(body.end(), block.begin(), block.end());
  }
  Bytes frame = {0x28, 0xB5, 0x2F, 0xFD, 0x00, 0x38};  // no size, no checksum, window 128 KiB
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

const Sample& sample(int kind) {
  static const Sample samples[2] = {
      [] {
        Sample s;
        s.content = varn_test::sampleText(size_t(4) << 20, 11);
        s.frame = varn_test::compressForTest(s.content, 131072, true);
        return s;
      }(),
      [] {
        Sample s;
        s.content = varn_test::sampleText(size_t(4) << 20, 11);
        s.frame = windowedFrame(s.content);
        return s;
      }(),
  };
  return samples[kind];
}

using varn_bench::setRate;

void BM_memcpy(benchmark::State& state) { varn_bench::memcpyRate(state, sample(int(state.range(0))).content); }

void BM_oneShot(benchmark::State& state) { varn_bench::decodeOneShot(state, sample(int(state.range(0)))); }

// Buffered decoding with input and output pieces of the given sizes (output
// pieces are copied on, as a caller writing to a file would).
void runStream(benchmark::State& state, size_t inPiece, size_t outPiece, bool stable) {
  const Sample& s = sample(int(state.range(0)));
  std::vector<uint8_t> out(s.content.size());
  std::vector<uint8_t> piece(outPiece);
  VARN_DCtx* d = VARN_createDCtx();
  if (stable) VARN_DCtx_setParameter(d, VARN_dp_stableOutput, 1);
  for (auto _ : state) {
    VARN_DCtx_reset(d, VARN_resetFrameState);
    VARN_InBuffer in = {s.frame.data(), 0, 0};
    size_t produced = 0;
    VARN_OutBuffer stableOut = {out.data(), out.size(), 0};
    for (;;) {
      in.size = std::min(s.frame.size(), in.pos + inPiece);
      size_t r;
      if (stable) {
        r = VARN_decompressStream(d, &stableOut, &in);
        produced = stableOut.pos;
      } else {
        VARN_OutBuffer o = {piece.data(), piece.size(), 0};
        r = VARN_decompressStream(d, &o, &in);
        std::memcpy(out.data() + produced, piece.data(), o.pos);
        produced += o.pos;
      }
      if (varn::isError(r)) {
        state.SkipWithError("decode failed");
        break;
      }
      if (r == 0 && in.pos == s.frame.size()) break;
    }
    if (produced != s.content.size()) state.SkipWithError("short output");
    benchmark::DoNotOptimize(out.data());
  }
  VARN_freeDCtx(d);
  setRate(state, s.content.size());
}

void BM_streamRecommended(benchmark::State& state) {
  runStream(state, VARN_DStreamInSize(), VARN_DStreamOutSize(), false);
}
void BM_stream4KiB(benchmark::State& state) { runStream(state, 4096, 4096, false); }
void BM_streamStableOutput(benchmark::State& state) { runStream(state, VARN_DStreamInSize(), 0, true); }

void BM_bufferless(benchmark::State& state) {
  const Sample& s = sample(int(state.range(0)));
  std::vector<uint8_t> out(s.content.size());
  VARN_DCtx* d = VARN_createDCtx();
  for (auto _ : state) {
    VARN_decompressBegin(d);
    size_t pos = 0, produced = 0;
    while (size_t want = VARN_nextSrcSizeToDecompress(d)) {
      size_t const r =
          VARN_decompressContinue(d, out.data() + produced, out.size() - produced, s.frame.data() + pos, want);
      if (varn::isError(r)) {
        state.SkipWithError("decode failed");
        break;
      }
      pos += want;
      produced += r;
    }
    benchmark::DoNotOptimize(out.data());
  }
  VARN_freeDCtx(d);
  setRate(state, s.content.size());
}

// 0: text, size declared; 1: text, 128 KiB window, no size.
BENCHMARK(BM_memcpy)->Arg(0)->Arg(1);
BENCHMARK(BM_oneShot)->Arg(0)->Arg(1);
BENCHMARK(BM_streamRecommended)->Arg(0)->Arg(1);
BENCHMARK(BM_stream4KiB)->Arg(0)->Arg(1);
BENCHMARK(BM_streamStableOutput)->Arg(0)->Arg(1);
BENCHMARK(BM_bufferless)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
