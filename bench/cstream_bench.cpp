// Streaming compression over 8 MiB of text-like data, next to a memcpy of the
// same bytes and the one-shot compressor: buffered input and output with
// input pieces of range(1) bytes and an output buffer of VARN_CStreamOutSize,
// and the stable-buffer mode (no internal buffers). The compressed size is
// reported as a counter (ratio).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "varn.h"
#include "bench/bench_support.h"

namespace {

// Generates one repeatable input and times a plain copy, a single compression call and a piecewise
// stream over it. All of them read the same bytes through corpus(), which builds them on first
// use. Each compression benchmark creates one context, sets its parameters before the timed loop
// and frees it after. The ratio counters divide input by output, so a larger value means tighter
// compression.
constexpr size_t kBytes = 8 << 20;

const std::vector<uint8_t>& corpus() {
  // The lambda runs once, on the first call, and the fixed seed gives the same bytes in every run.
  static const std::vector<uint8_t> text = [] {
    static const char* const kWords[] = {"stream ", "of ",      "the ",      "frame ",  "block ", "with ",  "a ",
                                         "table\n", "literal ", "sequence ", "offset ", "and ",   "match ", "window "};
    std::mt19937 rng(1);
    std::vector<uint8_t> v;
    while (v.size() < kBytes) {
      if (rng() % 8 == 0) v.push_back(uint8_t(rng()));
      const char* w = kWords[rng() % 14];
      v.insert(v.end(), w, w + std::strlen(w));
    }
    // The last word can run past kBytes, so the excess is cut off.
    v.resize(kBytes);
    return v;
  }();
  return text;
}

void BM_Memcpy(benchmark::State& state) { varn_bench::memcpyBytesPerSecond(state, corpus()); }
BENCHMARK(BM_Memcpy);

// range(0): level.
void BM_OneShot(benchmark::State& state) {
  const std::vector<uint8_t>& src = corpus();
  std::vector<uint8_t> dst(VARN_compressBound(src.size()));
  VARN_CCtx* const cctx = VARN_createCCtx();
  VARN_CCtx_setParameter(cctx, VARN_p_level, int(state.range(0)));
  size_t c = 0;
  for (auto _ : state) {
    c = VARN_compress2(cctx, dst.data(), dst.size(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
  }
  if (VARN_isError(c)) state.SkipWithError(VARN_getErrorName(c));
  state.counters["ratio"] = double(src.size()) / double(c);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
  VARN_freeCCtx(cctx);
}
BENCHMARK(BM_OneShot)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

// range(0): level; range(1): input piece size; range(2): 1 for stable buffers.
void BM_Stream(benchmark::State& state) {
  const std::vector<uint8_t>& src = corpus();
  size_t const piece = size_t(state.range(1));
  bool const stable = state.range(2) != 0;
  VARN_CCtx* const cctx = VARN_createCStream();
  VARN_CCtx_setParameter(cctx, VARN_p_level, int(state.range(0)));
  VARN_CCtx_setParameter(cctx, VARN_p_stableInput, stable);
  VARN_CCtx_setParameter(cctx, VARN_p_stableOutput, stable);
  // Stable output has to hold the whole frame, because nothing is drained between calls.
  std::vector<uint8_t> dst(stable ? VARN_compressBound(src.size()) + 1024 : VARN_CStreamOutSize());
  size_t total = 0;
  size_t err = 0;
  for (auto _ : state) {
    total = 0;
    VARN_OutBuffer out{dst.data(), dst.size(), 0};
    VARN_InBuffer in{src.data(), 0, 0};
    for (size_t pos = 0; pos < src.size() && !err; pos += piece) {
      // Stable input keeps its base pointer while the size grows: with 131072-byte pieces, the
      // second is {src, 262144, 131072}, where buffered mode passes {src + 131072, 131072, 0}.
      size_t const n = std::min(piece, src.size() - pos);
      in = stable ? VARN_InBuffer{src.data(), pos + n, pos} : VARN_InBuffer{src.data() + pos, n, 0};
      bool const last = pos + n == src.size();
      for (;;) {
        // Buffered output is dropped after each call, so total sums the calls; stable output keeps
        // its position, which ends up as the total.
        if (!stable) out.pos = 0;
        size_t const r = VARN_compressStream2(cctx, &out, &in, last ? VARN_finishFrame : VARN_keepGoing);
        if (VARN_isError(r)) {
          err = r;
          break;
        }
        if (!stable) total += out.pos;
        // A middle piece is done once its input is consumed; the last one repeats until the return
        // value is 0, since one output buffer may not take all that remains.
        if (last ? r == 0 : in.pos == in.size) break;
      }
    }
    if (stable) total = out.pos;
    benchmark::DoNotOptimize(dst.data());
  }
  if (err) state.SkipWithError(VARN_getErrorName(err));
  state.counters["ratio"] = double(src.size()) / double(total);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
  VARN_freeCStream(cctx);
}
BENCHMARK(BM_Stream)
    ->ArgsProduct({{1, 3}, {4096, 131072}, {0}})
    ->Args({1, 131072, 1})
    ->Args({3, 131072, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
